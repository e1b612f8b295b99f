// One caller's session in the door, from the title screen to the farewell, in the
// library's order: initialisation and colours, the door information, the market
// files, the title screen, the trader record (or a new member), the command loop with
// its time warnings, and the leaving sequence.
//
// The session owns the shared state, the local screen and the library. Every way out
// (Q, time up, inactivity, a lost carrier, F8) ends in ProgramEnd inside the library;
// run() catches it, closes every file and returns the exit status.
//
// The market is shared with other nodes, and the session holds it only to compute
// and write: each piece of work runs under the market lock with its output kept back
// (host/line/held_line.h), and that output goes to the caller once the work is committed
// and the lock given back. So a caller is told of a trade only once it is on disk, a
// caller who does not read holds up no one but himself, and the farewell's pause
// runs with the market free. A wait for the lock is bounded by the LOCK_WAIT_SECONDS
// setting; a wait for the caller, to type or to take output, runs the idle limit and
// the time limit on the clock.
//
// Its work is kept in a file a job: session.cpp (the parts, and the questions and
// lines the caller answers), lifecycle.cpp (title to farewell: start, new member,
// command loop, the ways out), work.cpp (the market lock and journal around each
// piece of work, and the events it logs), sysop_keys.cpp (each tick of a wait: the
// sysop's keys and chat, the idle warning, the clock); the sysop's keyboard as a
// line is host/line/keyboard_line.h.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bvsubs/library.h"
#include "bvsubs/state.h"
#include "host/board/dropfile.h"
#include "host/board/settings.h"
#include "host/commands/dialogue.h"
#include "host/line/held_line.h"
#include "host/line/line_editor.h"
#include "host/line/local_terminal.h"
#include "platform/machine.h"
#include "store/market_access.h"

namespace bv::host {

class Game;

struct SessionOptions {
  std::string market_dir = ".";
  DropInfo door;               // the caller as the board describes him
  bool local_mode = false;     // local play: no caller on a line
  bool local_display = false;  // the sysop watches on the local terminal
  // A caller of the sysop's name is the sysop: a board vouches for its callers' names;
  // the stand-alone server only once he has given the sysop's password.
  bool sysop_by_name = true;
  Settings settings;
};

class Session : public Dialogue {
 public:
  // A session on the machine's services; its console (if any) is the sysop's
  // keyboard and local screen. line is none in local play.
  Session(SessionOptions options, platform::CallerLine* line, platform::Machine& machine);
  ~Session() override;

  // Runs the whole session; the exit status for the program.
  int run();

  Library& lib() override { return *lib_; }
  std::string ask(const std::string& prompt) override;
  std::string ask_text(const std::string& prompt, std::size_t max_len) override;
  void pause() override;
  void say(const std::string& text, int colour = 0) override;
  void drop_stacked() override;
  bool is_sysop() const override;
  void present() override;
  // Shows the sysop's console the screen, or its blank frame while the display is off.
  void show_console();
  void listing_from_memory(bool on) override { listing_from_memory_ = on; }

  // Why the door ended the session itself (the time limit, the idle limit), or "":
  // local play repeats it once the terminal is the shell's again.
  const std::string& end_reason() const { return end_reason_; }

  // The bytes typed at the keyboard in local play reach the session as a line.
  static constexpr std::size_t kMaxLine = 160;

 private:
  void start();
  void command_loop();
  void new_member();
  // Prints "Press [Enter] to continue..." and reads the answer; stop_keys as the
  // line editor takes them.
  std::string wait_for_enter(const std::string& stop_keys);
  // idle: the command prompt, where the caller may think for minutes; the heap's free
  // pages go back to the system before the prompt goes out.
  std::string read_line(std::size_t max_len, bool idle = false);
  // Runs at each tick of a wait for a key: the sysop's keys, the time limit, the idle
  // limit.
  void on_tick();
  // Commits the open piece of work and sends its output, then says goodbye; a
  // session the door ends itself says why just before the farewell.
  [[noreturn]] void leave(const std::string& reason = "");
  void redraw_clock();
  // The caller has taken no output for a tick: ends the session when he has been
  // idle too long or his time is up.
  void output_stalled();
  float idle_seconds();
  // Writes the events that could not be logged when they happened (the market was
  // busy, or the session was ending); at the end, what cannot be written goes to
  // the standard error.
  void write_unlogged();
  // At the end the market is waited for at most kLastLogWaitSeconds: the caller has
  // gone or said goodbye, and the board waits for the door to return. What still
  // cannot be logged goes to standard error and to brimvale.err.
  static constexpr int kLastLogWaitSeconds = 2;
  void log_at_end();
  void check_time();
  void sysop_key(const Key& key);
  void chat();
  void echo(std::string_view bytes);
  void log_event(const std::string& text);
  // Each piece of work between two inputs of the caller runs under the market lock
  // as one transaction: begun when the caller's input arrives, committed before the
  // door waits for the next. Other nodes trade while this caller types. The pauses
  // of a listing that prints from memory (listing_from_memory) begin nothing: its
  // command's piece of work goes on once the listing is over (resume_work).
  // False, with the caller told unless quiet, when another node held the market
  // longer than the setting allows: then the wait is logged and nothing is begun.
  // max_wait_seconds: the longest wait for the market, the LOCK_WAIT_SECONDS setting
  // unless given. A caller who hangs up during the wait (unless quiet) shortens it to
  // kLastLogWaitSeconds from the moment it is seen; should the market not come by
  // then, the session ends (ProgramEnd) with nothing of his work begun.
  bool begin_work(bool quiet = false, std::optional<int> max_wait_seconds = std::nullopt);
  // Ends the session of a caller who has gone, as the carrier watch does.
  [[noreturn]] void leave_for_gone_caller();
  // idle: before a wait at the command prompt; the heap's free pages go back to the
  // system between the commit and the output let out.
  void commit_work(bool idle = false);
  void reload_shared();
  // After a command whose listing left the market free at its pauses: the market
  // taken again before anything else reads or writes it. When another node holds it
  // too long, the next line the caller types takes it.
  void resume_work();
  float elapsed();

  // The door's clock as the library sees it: while a routine waits on it (the
  // farewell's pause) the sysop's screen is kept up to date.
  class PresentingClock : public platform::Clock {
   public:
    PresentingClock(platform::Clock& inner, Session& session) : inner_(inner), session_(session) {}
    std::string date() override { return inner_.date(); }
    std::string time() override { return inner_.time(); }
    double seconds() override { return inner_.seconds(); }
    void sleep(double s) override {
      session_.present();
      inner_.sleep(s);
    }

   private:
    platform::Clock& inner_;
    Session& session_;
  };

  SessionOptions opt_;
  platform::Machine& machine_;
  std::unique_ptr<HeldLine> held_;  // the caller's line, output kept back under the lock
  platform::CallerLine* line_;      // held_, or none in local play without a line
  platform::Console* terminal_;     // the sysop's console, or none
  PresentingClock clock_;
  State s_;
  platform::LocalScreen screen_;
  platform::LinePorts ports_;
  std::unique_ptr<store::MarketAccess> access_;  // the lock and the journal of each piece of work
  std::unique_ptr<platform::CallerLine> keyboard_line_;  // local play: the keyboard
  std::unique_ptr<Library> lib_;
  std::unique_ptr<LineEditor> editor_;
  std::unique_ptr<Game> game_;
  std::deque<Key> sysop_queue_;  // the sysop's keys, taken at the next tick
  double start_seconds_ = 0;
  double last_key_ = 0;        // clock seconds when the caller last typed
  std::size_t keys_seen_ = 0;  // bytes the input line had given at the last tick
  std::vector<std::string> unlogged_;
  bool files_open_ = false;  // XDAT has run: the counts can be reloaded
  bool idle_warned_ = false;
  bool in_chat_ = false;
  bool reprompt_ = false;
  // F9: the sysop's terminal shows blank text rows, while the screen model keeps
  // following the session, so that it is all there when the display comes back.
  bool display_off_ = false;
  bool listing_from_memory_ = false;  // the listing at a pause reads no more files
  bool work_owed_ = false;            // a listing's pause left the market free within a command
  std::string end_reason_;
  // The question waiting for the caller as it was printed, shown again after a warning.
  std::vector<terminal::Printer::Piece> prompt_;
};

}  // namespace bv::host
