#include "host/session/session.h"

#include <unistd.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "bvsubs/program_end.h"
#include "bvsubs/terminal/menu.h"
#include "host/commands/game.h"
#include "host/commands/print.h"
#include "host/line/keyboard_line.h"
#include "host/session/status_rows.h"
#include "platform/memory.h"

namespace bv::host {

namespace {

constexpr int kTickMs = 250;

bool is_separator(char c) {
  return c == ' ' || c == ';';
}

// Seconds from a clock reading to another, across midnight.
double seconds_between(double from, double to) {
  double d = to - from;
  return d < 0 ? d + 86400.0 : d;
}

}  // namespace

Session::Session(SessionOptions options, platform::CallerLine* line, platform::Machine& machine)
    : opt_(std::move(options)),
      machine_(machine),
      held_(line == nullptr
                ? nullptr
                : std::make_unique<HeldLine>(*line, kTickMs, [this] { output_stalled(); })),
      line_(held_.get()),
      terminal_(machine_.console),
      clock_(*machine_.clock, *this),
      ports_(line_, static_cast<unsigned>(opt_.settings.msr_port),
             static_cast<unsigned>(opt_.settings.mcr_port)),
      access_(std::make_unique<store::MarketAccess>(machine_, clock_)) {
  // A node that waits too long for the market names the one that holds it.
  access_->set_owner(
      (opt_.local_mode ? std::string("local play") : "node " + std::to_string(opt_.door.node)) +
      " (pid " + std::to_string(::getpid()) + ")");
  if (terminal_ != nullptr)
    keyboard_line_ = std::make_unique<KeyboardLine>(*terminal_, sysop_queue_, opt_.local_mode);
  // The library sees the machine through the session's layers: the held line, the
  // clock that keeps the sysop's screen up, the journaled files.
  platform::Machine p = machine_;
  p.line = opt_.local_mode ? nullptr : line_;
  p.ports = &ports_;
  p.screen = &screen_;
  p.clock = &clock_;
  p.files = &access_->files();
  session::Credits credits{opt_.settings.author, opt_.settings.phone1, opt_.settings.phone2};
  lib_ = std::make_unique<Library>(s_, p, credits);
  platform::CallerLine* input = opt_.local_mode ? keyboard_line_.get() : line_;
  if (input == nullptr) throw std::logic_error("a session needs a caller's line or a keyboard");
  editor_ = std::make_unique<LineEditor>(*input, [this](std::string_view b) { echo(b); });
  if (machine_.market_random == nullptr)
    throw std::logic_error("a session needs the market's random source");
  game_ = std::make_unique<Game>(*this, *machine_.market_random);
}

Session::~Session() = default;

float Session::elapsed() {
  return static_cast<float>(seconds_between(start_seconds_, clock_.seconds()));
}

float Session::idle_seconds() {
  return static_cast<float>(seconds_between(last_key_, clock_.seconds()));
}

void Session::echo(std::string_view bytes) {
  if (s_.LOCAL_MODE == 0.0f && line_ != nullptr) line_->write(bytes);
  if (s_.LOCAL_DISPLAY == 1.0f || s_.LOCAL_MODE == 1.0f) {
    for (char c : bytes) {
      if (c == '\b') {
        if (screen_.col() > 1) screen_.locate(screen_.row(), screen_.col() - 1);
      } else {
        screen_.print(std::string_view(&c, 1), false);
      }
    }
  }
  // The sysop sees the key at once; the caller's line sends it before it next waits
  // for a key, or with what the command prints next.
  show_console();
}

void Session::show_console() {
  if (terminal_ == nullptr) return;
  if (!display_off_) {
    terminal_->present(screen_);
    return;
  }
  platform::LocalScreen frame = screen_;
  blank_for_display_off(frame);
  terminal_->present(frame);
}

// Brings the sysop's screen up to date and sends the caller what the line still
// holds: called before every wait, so neither side waits on output held back.
void Session::present() {
  if (terminal_ != nullptr) {
    if (s_.LOCAL_DISPLAY == 1.0f || s_.LOCAL_MODE == 1.0f) {
      const float left = s_.TIME_ALLOWED - elapsed();
      draw_minutes_left(screen_, s_, left > 0.0f ? static_cast<int>(std::ceil(left / 60.0f)) : 0);
      if (opt_.local_mode) hide_chat_keys(screen_);
    }
    show_console();
  }
  if (line_ != nullptr) line_->flush();
}

void Session::say(const std::string& text, int colour) {
  print_line(*lib_, text, colour);
}

void Session::drop_stacked() {
  s_.CMD_LINE.clear();
}

bool Session::is_sysop() const {
  return opt_.sysop_by_name && terminal::is_sysop(s_);
}

std::string Session::ask_text(const std::string& prompt, std::size_t max_len) {
  std::string rest = s_.CMD_LINE;
  std::size_t a = rest.find_first_not_of(" ;");
  if (a != std::string::npos) {
    s_.CMD_LINE.clear();
    return rest.substr(a, max_len);
  }
  s_.CMD_LINE.clear();
  s_.OUT_TEXT = prompt;
  lib_->PRT_LNX();
  return read_line(max_len);
}

std::string Session::ask(const std::string& prompt) {
  auto strip = [&] {
    std::size_t a = 0;
    while (a < s_.CMD_LINE.size() && is_separator(s_.CMD_LINE[a])) ++a;
    s_.CMD_LINE.erase(0, a);
  };
  strip();
  if (s_.CMD_LINE.empty()) {
    s_.OUT_TEXT = prompt;
    lib_->PRT_LNX();
    s_.CMD_LINE = read_line(kMaxLine);
    strip();
  }
  std::size_t end = 0;
  while (end < s_.CMD_LINE.size() && !is_separator(s_.CMD_LINE[end])) ++end;
  std::string word = s_.CMD_LINE.substr(0, end);
  s_.CMD_LINE.erase(0, end);
  s_.WORK_TEXT = word;
  lib_->LCONV();
  return s_.WORK_TEXT;
}

void Session::pause() {
  if (!s_.CMD_LINE.empty()) return;
  // The listing goes on with the records it holds, whatever is read meanwhile; when
  // it stops, its command unwinds from here with the buffers put back.
  const data::KeptBuffers kept(lib_->channels());
  const std::string answer = wait_for_enter("NQ");
  if (answer == "N" || answer == "Q" || answer == "\x1b") throw ListingStopped{};
}

std::string Session::wait_for_enter(const std::string& stop_keys) {
  struct StopKeys {
    LineEditor& editor;
    StopKeys(LineEditor& e, const std::string& keys) : editor(e) { editor.set_stop_keys(keys); }
    ~StopKeys() { editor.set_stop_keys(""); }
  } keys(*editor_, stop_keys);
  s_.OUT_TEXT = "Press [";
  lib_->PRT_LNX();
  s_.COLOR_NO = 6;
  s_.OUT_TEXT = "Enter";
  lib_->PRT_LNX();
  s_.OUT_TEXT = "] to continue...";
  lib_->PRT_LNX();
  return read_line(kMaxLine);
}

std::string Session::read_line(std::size_t max_len, bool idle) {
  prompt_ = lib_->printer().open_line();
  reprompt_ = false;  // a warning printed before the prompt needs no second prompt
  // A command's piece of work ends here, or a listing's pause left the market free
  // already: either way the line, once typed, belongs to the command's work.
  const bool working = access_->is_open() || work_owed_;
  if (access_->is_open())
    commit_work(idle);
  else if (idle)
    platform::return_free_memory();
  present();
  for (;;) {
    auto got = editor_->read_line(
        max_len, [this](int) { on_tick(); }, kTickMs);
    if (!got) {
      // The caller has gone: the carrier watch finds it and ends the session.
      if (s_.LOCAL_MODE == 0.0f) lib_->DTRCHK();
      throw ProgramEnd{true};
    }
    idle_warned_ = false;
    last_key_ = clock_.seconds();
    // A listing that goes on from what it holds leaves the market free for the other
    // nodes until its command is over.
    const bool from_memory = working && listing_from_memory_;
    work_owed_ = from_memory;
    // From its Enter on, a line belongs to its work: what the caller does meanwhile,
    // a hang-up included, does not change whether it is carried out, unless another
    // node holds the market past the short wait a hang-up leaves it (begin_work).
    if (working && !from_memory && held_) held_->hold();
    echo("\r\n");
    lib_->printer().line_ended();
    if (!working || from_memory || begin_work()) return *got;
    // Another node held the market too long: what was typed is not carried out.
    if (held_) held_->let_out();
    say("The exchange is busy; that was not carried out. Please try again.", 4);
    lib_->printer().reprint(prompt_);
    present();
  }
}

}  // namespace bv::host
