#include "host/session.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <stdexcept>

#include "bvsubs/data/layout.h"
#include "bvsubs/program_end.h"
#include "bvsubs/terminal/menu.h"
#include "bvsubs/trading/account.h"
#include "host/check.h"
#include "host/daily.h"
#include "host/game.h"
#include "host/status_rows.h"
#include "host/system_log.h"
#include "host/text.h"

namespace bv::host {

namespace {

constexpr int kTickMs = 250;

// The sysop's keyboard as a caller's line: the keys a caller could type come through
// as bytes, the sysop's own keys (F8, F9, F10, Esc, Up, Down) are queued for the
// session instead.
class KeyboardLine : public platform::CallerLine {
 public:
  // In local play the caller is at this keyboard: Esc is his (it stops a listing).
  KeyboardLine(platform::Console& terminal, std::deque<Key>& sysop, bool esc_is_callers)
      : terminal_(terminal), sysop_(sysop), esc_is_callers_(esc_is_callers) {}

  void write(std::string_view) override {}
  int read_byte(int timeout_ms) override {
    for (;;) {
      if (auto key = decoder_.next()) {
        switch (key->type) {
          case Key::Type::Char:
            ++keys;
            return key->ch;
          case Key::Type::Enter:
            ++keys;
            return '\r';
          case Key::Type::Backspace:
            ++keys;
            return 8;
          case Key::Type::Other:
            continue;
          case Key::Type::Esc:
            if (!esc_is_callers_) {
              sysop_.push_back(*key);
              return kTimeout;
            }
            ++keys;
            return 0x1b;
          default:
            sysop_.push_back(*key);
            return kTimeout;
        }
      }
      int b = terminal_.read_byte(decoder_.pending() ? LineEditor::kEscapeWaitMs : timeout_ms);
      if (b == -2) {
        gone_ = true;
        return kHangup;
      }
      if (b < 0) {
        if (!decoder_.pending()) return kTimeout;
        decoder_.flush_timeout();
        continue;
      }
      decoder_.feed(static_cast<unsigned char>(b));
    }
  }
  bool carrier() override { return !gone_; }
  void set_dtr(bool) override {}
  bool dtr() const override { return true; }
  void close() override {}
  bool is_open() const override { return true; }

  std::size_t keys = 0;  // keys handed on as the caller's

 private:
  platform::Console& terminal_;
  std::deque<Key>& sysop_;
  KeyDecoder decoder_;
  bool esc_is_callers_;
  bool gone_ = false;
};

bool is_separator(char c) {
  return c == ' ' || c == ';';
}

// Seconds from a clock reading to another, across midnight.
double seconds_between(double from, double to) {
  double d = to - from;
  return d < 0 ? d + 86400.0 : d;
}

// Runs a step of the session's end, where nothing may stop the rest: a lost carrier
// or an error in one step is noted and the next step runs.
template <typename Step>
void quietly(Step step) {
  try {
    step();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brimvale: %s\n", e.what());
  } catch (...) {
  }
}

std::unique_ptr<platform::Machine> machine_of(const std::string& dir, platform::Console* console,
                                              platform::Clock& clock) {
  auto machine = std::make_unique<platform::Machine>(dir, clock);
  machine->set_console(console);
  return machine;
}

}  // namespace

Session::Session(SessionOptions options, platform::CallerLine* line, platform::Machine& machine)
    : Session(std::move(options), line, nullptr, &machine) {}

Session::Session(const SessionOptions& options, platform::CallerLine* line,
                 platform::Console* console, platform::Clock& clock)
    : Session(options, line, machine_of(options.market_dir, console, clock), nullptr) {}

Session::Session(SessionOptions options, platform::CallerLine* line,
                 std::unique_ptr<platform::Machine> own_machine, platform::Machine* machine)
    : opt_(std::move(options)),
      own_machine_(std::move(own_machine)),
      machine_(machine != nullptr ? *machine : *own_machine_),
      held_(line == nullptr
                ? nullptr
                : std::make_unique<HeldLine>(*line, kTickMs, [this] { output_stalled(); })),
      line_(held_.get()),
      terminal_(machine_.console()),
      clock_(machine_.clock(), *this),
      ports_(line_, static_cast<unsigned>(opt_.settings.msr_port),
             static_cast<unsigned>(opt_.settings.mcr_port)),
      access_(std::make_unique<MarketAccess>(machine_, clock_)) {
  // A node that waits too long for the market names the one that holds it.
  access_->set_owner(
      (opt_.local_mode ? std::string("local play") : "node " + std::to_string(opt_.door.node)) +
      " (pid " + std::to_string(::getpid()) + ")");
  if (terminal_ != nullptr)
    keyboard_line_ = std::make_unique<KeyboardLine>(*terminal_, sysop_queue_, opt_.local_mode);
  platform::Platform p;
  p.line = opt_.local_mode ? nullptr : line_;
  p.ports = &ports_;
  p.screen = &screen_;
  p.clock = &clock_;
  p.random = &machine_.random();
  p.files = &access_->files();
  session::Credits credits{opt_.settings.author, opt_.settings.phone1, opt_.settings.phone2};
  lib_ = std::make_unique<Library>(s_, p, credits);
  platform::CallerLine* input = opt_.local_mode ? keyboard_line_.get() : line_;
  if (input == nullptr) throw std::logic_error("a session needs a caller's line or a keyboard");
  editor_ = std::make_unique<LineEditor>(*input, [this](std::string_view b) { echo(b); });
  game_ = std::make_unique<Game>(*this);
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
  if (terminal_ != nullptr) terminal_->present(screen_);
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
    terminal_->present(screen_);
  }
  if (line_ != nullptr) line_->flush();
}

void Session::say(const std::string& text, int colour) {
  s_.COLOR_NO = static_cast<float>(colour);
  s_.OUT_TEXT = text;
  lib_->PRT_LN();
}

void Session::drop_stacked() {
  s_.CMD_LINE.clear();
}

bool Session::is_sysop() const {
  return opt_.sysop_by_name && terminal::is_sysop(s_);
}

void Session::log_event(const std::string& text) {
  if (access_->is_open()) {
    log_line(*lib_, text);
    return;
  }
  unlogged_.push_back(text);
  if (open_segment()) close_segment();
}

void Session::write_unlogged() {
  if (!files_open_) return;
  for (const std::string& text : unlogged_) log_line(*lib_, text);
  unlogged_.clear();
}

// The session is over: the market is waited for once more, quietly, for what is
// still to be logged.
void Session::log_at_end() {
  if (!unlogged_.empty() && files_open_) {
    quietly([&] {
      if (open_segment(true)) close_segment();
    });
  }
  for (const std::string& text : unlogged_)
    std::fprintf(stderr, "brimvale: not logged: %s\n", text.c_str());
  unlogged_.clear();
}

void Session::reload_shared() {
  // Other nodes may have appended records or run the daily update since this node
  // last held the lock: the counts, today's history slot and the caller's own
  // record are read again before anything is booked on them.
  data::Channels& ch = lib_->channels();
  {
    const data::KeptBuffers kept(ch);  // the headers are read past the command's records
    ch[data::kOptions].get(1);
    s_.OPTIONS_COUNT = ch[data::kOptions].num(data::OP_TRADER);
    ch[data::kStocks].get(1);
    s_.HIST_INDEX = ch[data::kStocks].num(data::ST_HIST_INDEX);
    ch[data::kOwners].get(1);
    s_.OWNERS_COUNT = ch[data::kOwners].num(data::OW_TRADER);
    ch[data::kTraders].get(1);
    s_.TRADERS_COUNT = ch[data::kTraders].num(data::TR_COUNT);
  }
  if (s_.TRADER_REC >= 2.0f) ch[data::kTraders].get(s_.TRADER_REC);
}

bool Session::open_segment(bool quiet) {
  bool told = false;
  const double bound = opt_.settings.lock_wait_seconds;
  // A wait the caller would hardly notice is not worth a line: with many nodes
  // trading, most pieces of work wait a few milliseconds for another's.
  constexpr double kTellAfterSeconds = 0.5;
  const bool got = access_->open_within(bound, [&](double waited) {
    if (quiet || told || waited < kTellAfterSeconds) return;
    told = true;
    say("Another node is trading; one moment please...", 3);
    if (held_) held_->send_kept();
    present();
  });
  if (!got) {
    std::string holder = access_->owner();
    unlogged_.push_back("Busy " + std::to_string(opt_.settings.lock_wait_seconds) +
                        " s: " + (holder.empty() ? std::string("another node") : holder) +
                        " held the market");
    return false;
  }
  if (held_) held_->hold();
  if (files_open_) reload_shared();
  write_unlogged();
  return true;
}

// The work is committed and the lock given back before the caller hears of it; a
// failed commit leaves nothing in the files, and its output is never sent.
void Session::close_segment() {
  try {
    access_->close();
  } catch (...) {
    if (held_) held_->drop();
    throw;
  }
  if (held_) held_->let_out();
}

void Session::leave(const std::string& reason) {
  close_segment();
  if (!reason.empty()) {
    // Said after the credits screen (which clears the screen) and before the
    // farewell, which gives the line back: it stays on the caller's screen.
    end_reason_ = reason;
    if (s_.CREDITS_FLAG == 1.0f) lib_->USEREXIT();
    s_.CREDITS_FLAG = 0.0f;
    say(reason, 4);
  }
  lib_->PROGEXIT();
  throw ProgramEnd{};  // PROGEXIT ends the program itself
}

void Session::output_stalled() {
  if (terminal_ != nullptr) terminal_->present(screen_);
  const bool time_up = elapsed() >= s_.TIME_ALLOWED;
  if (!time_up && idle_seconds() < static_cast<float>(opt_.settings.idle_minutes * 60)) return;
  // Nothing more can reach this caller: the session ends without its farewell.
  held_->abandon();
  unlogged_.push_back(std::string(time_up ? "Time up" : "Idle") +
                      " (not reading): " + trim_blanks(s_.USER_FULLNAME));
  throw ProgramEnd{};
}

std::string Session::read_line(std::size_t max_len) {
  prompt_ = lib_->printer().open_line();
  reprompt_ = false;  // a warning printed before the prompt needs no second prompt
  bool segment = access_->is_open();
  if (segment) close_segment();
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
    // From its Enter on, a line belongs to its work: what the caller does meanwhile,
    // a hang-up included, does not change whether it is carried out.
    if (segment && held_) held_->hold();
    echo("\r\n");
    lib_->printer().line_ended();
    if (!segment || open_segment()) return *got;
    // Another node held the market too long: what was typed is not carried out.
    if (held_) held_->let_out();
    say("The exchange is busy; that was not carried out. Please try again.", 4);
    lib_->printer().reprint(prompt_);
    present();
  }
}

void Session::check_time() {
  s_.TIME_USED = elapsed();
  lib_->WARN_MSG();
  if (s_.WARN_PENDING == 1.0f) {
    lib_->WARN_PRT();
    if (s_.WARN_LEVEL == 5.0f) {
      log_event("Time up: " + trim_blanks(s_.USER_FULLNAME));
      leave("Your time for this call is up: the exchange has closed your session.");
    }
    reprompt_ = true;
  }
}

void Session::on_tick() {
  while (!sysop_queue_.empty()) {
    Key k = sysop_queue_.front();
    sysop_queue_.pop_front();
    sysop_key(k);
  }
  if (terminal_ != nullptr && !opt_.local_mode) {
    // Watching a door: the keyboard is the sysop's alone.
    keyboard_line_->read_byte(0);
  }
  // Idle time is the clock's since the caller's last key (seen within a tick): not
  // a count of ticks, which protocol bytes such as telnet no-operations would cut
  // short, and protocol bytes are no keys.
  const std::size_t keys =
      opt_.local_mode ? static_cast<KeyboardLine&>(*keyboard_line_).keys : held_->bytes_read();
  if (keys != keys_seen_) {
    keys_seen_ = keys;
    last_key_ = clock_.seconds();
  }
  check_time();
  redraw_clock();
  float idle_s = idle_seconds();
  float limit = static_cast<float>(opt_.settings.idle_minutes * 60);
  if (!idle_warned_ && idle_s >= limit - 60) {
    idle_warned_ = true;
    echo("\r\n");
    s_.OUT_PREFIX += '\a';
    say("Are you still there? Press Enter within a minute or the exchange will close.", 4);
    reprompt_ = true;
  }
  if (idle_s >= limit) {
    echo("\r\n");
    log_event("Idle: " + trim_blanks(s_.USER_FULLNAME));
    leave("No key for " + std::to_string(opt_.settings.idle_minutes) +
          " minutes: the exchange has closed your session.");
  }
  if (reprompt_) {
    reprompt_ = false;
    lib_->printer().reprint(prompt_);
  }
  present();
}

// The console's clock is redrawn by its printers; while the caller is idle nothing
// is printed, so each tick redraws it here, leaving the caller's colour and the
// output's prefix as they were.
void Session::redraw_clock() {
  if (terminal_ == nullptr) return;
  const float colour = s_.COLOR_NO;
  const std::string prefix = s_.OUT_PREFIX;
  const int fg = screen_.fg(), bg = screen_.bg();
  lib_->SCR_UPDATE();
  s_.COLOR_NO = colour;
  s_.OUT_PREFIX = prefix;
  screen_.set_colour(fg, bg);
}

void Session::sysop_key(const Key& key) {
  switch (key.type) {
    case Key::Type::F8:
      echo("\r\n");
      say("The sysop is returning you to the board.", 6);
      log_event("Returned by the sysop: " + trim_blanks(s_.USER_FULLNAME));
      leave();
      break;
    case Key::Type::F9:
      s_.LOCAL_DISPLAY = s_.LOCAL_DISPLAY == 1.0f ? 0.0f : 1.0f;
      break;
    case Key::Type::F10:
      if (!opt_.local_mode) chat();
      break;
    case Key::Type::Up:
      s_.TIME_ALLOWED += 60.0f;
      break;
    case Key::Type::Down:
      s_.TIME_ALLOWED = std::max(0.0f, s_.TIME_ALLOWED - 60.0f);
      break;
    default:
      break;
  }
}

void Session::chat() {
  if (in_chat_) return;
  in_chat_ = true;
  echo("\r\n");
  say("*** The sysop wants a word with you (chat) ***", 6);
  for (;;) {
    present();
    while (!sysop_queue_.empty()) {
      Key k = sysop_queue_.front();
      sysop_queue_.pop_front();
      if (k.type == Key::Type::Esc) {
        say("", 0);
        say("*** Chat ended, back to the exchange ***", 6);
        in_chat_ = false;
        reprompt_ = true;
        return;
      }
      if (k.type == Key::Type::F8) sysop_key(k);
    }
    auto take = [&](int b) {
      if (b == '\r')
        echo("\r\n");
      else if (b == 8 || b == 127)
        echo("\b \b");
      else if (b >= 32)
        echo(std::string(1, static_cast<char>(b)));
    };
    int c = line_->read_byte(50);
    if (c == platform::CallerLine::kHangup || !line_->carrier()) lib_->DTRCHK();
    if (c >= 0) take(c);
    int k = keyboard_line_->read_byte(50);
    if (k >= 0) take(k);
  }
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

void Session::new_member() {
  lib_->NEWMSG1();
  data::RecordChannel& traders = lib_->channels()[data::kTraders];
  traders.get(1);
  float count = traders.num(data::TR_COUNT);
  if (count < 1.0f) count = 1.0f;
  if (count >= data::kMaxRecord) {
    say("The exchange has no room for new members. Please ask the sysop.", 4);
    leave();
  }
  float rec = count + 1.0f;
  const float joined = market_day(*lib_).booking_day();
  // The entry is written before the header count that makes it visible.
  traders.buffer().assign(traders.record_length(), 0);
  traders.set(data::TR_NAME, s_.USER_FULLNAME);
  traders.set(data::TR_CASH, trading::kStartingCash);
  traders.set(data::TR_NETWORTH, trading::kStartingCash);
  traders.set(data::TR_ROR, 0.0f);
  traders.set(data::TR_AUX1, joined);  // the market day the trader joined
  traders.put(rec);
  traders.get(1);
  traders.set(data::TR_COUNT, rec);
  traders.put(1);
  s_.TRADERS_COUNT = rec;
  s_.TRADER_REC = rec;
  s_.FOUND_FLAG = 1;
  traders.get(rec);
  log_event("New member: " + trim_blanks(s_.USER_FULLNAME));
  if (s_.CMD_LINE.empty()) {
    const data::KeptBuffers kept(lib_->channels());
    wait_for_enter("");
  }
}

void Session::start() {
  lib_->INIT();
  if (opt_.door.graphics)
    lib_->COL1();
  else
    lib_->COL0();
  s_.LOCAL_MODE = opt_.local_mode ? 1.0f : 0.0f;
  s_.LOCAL_DISPLAY = opt_.local_display ? 1.0f : 0.0f;
  s_.LINE_END1.clear();
  s_.LINE_END2.clear();
  s_.MSR_PORT = static_cast<float>(opt_.settings.msr_port);
  s_.MCR_PORT = static_cast<float>(opt_.settings.mcr_port);
  s_.BBS_NAME = opt_.settings.bbs_name;
  s_.SYSOP_NAME = opt_.settings.sysop_name;
  s_.CREDITS_FLAG = opt_.settings.credits ? 1.0f : 0.0f;
  s_.DISPLAY_FILE = opt_.settings.title_file;
  s_.TIME_ALLOWED = static_cast<float>(opt_.door.minutes_left) * 60.0f;
  start_seconds_ = clock_.seconds();
  last_key_ = start_seconds_;

  if (!open_segment()) {
    say("The exchange is busy. Please call again in a few minutes.", 4);
    lib_->PRGEXIT();
    throw ProgramEnd{};
  }
  if (auto problem = market_unusable(machine_.files(), opt_.market_dir))
    throw std::runtime_error("the market in " + opt_.market_dir + " cannot be used: " + *problem +
                             " (run \"brimvale check\" there)");
  data::Channels& ch = lib_->channels();
  ch.adopt(data::kOwners,
           platform::make_memory_record_file(
               opt_.door.record, data::kDoorInfoLength,
               opt_.door.path.empty() ? "door information" : opt_.door.path),
           "door information");
  lib_->SYS_FLD();
  ch[data::kOwners].get(1);
  lib_->SYS_GET();
  ch.close(data::kOwners);
  std::string full = trim_blanks(s_.USER_FULLNAME);
  std::size_t space = full.find(' ');
  s_.USER_NAME2 = space == std::string::npos ? "" : trim_blanks(full.substr(space + 1));
  s_.STATUS_FIELD = opt_.local_mode ? "LOCAL" : "NODE" + std::to_string(opt_.door.node);

  lib_->XDAT();
  files_open_ = true;

  lib_->WELC();
  if (!lib_->door_info().title_found())
    std::fprintf(stderr, "brimvale: title file %s not found in %s\n", s_.DISPLAY_FILE.c_str(),
                 opt_.market_dir.c_str());
  lib_->PRT_LNX();
  // The reply to the title screen goes through the first command-word split, the one
  // that keeps a word whole; nothing is asked there, so nothing is lost by it.
  s_.CMD_LINE = read_line(kMaxLine);
  s_.CMD_WORD.clear();
  lib_->CMD0();
  s_.CMD_LINE.clear();

  lib_->GETREC();
  if (s_.FOUND_FLAG == 0.0f) new_member();
  game_->start_of_session();
  log_event("Log-on: " + trim_blanks(s_.USER_FULLNAME));
}

void Session::command_loop() {
  lib_->MAINMENU();
  for (;;) {
    check_time();
    s_.WORK_TEXT = s_.CMD_LINE;
    lib_->FMT0();
    s_.CMD_LINE = s_.WORK_TEXT;
    if (s_.CMD_LINE.empty()) {
      s_.OUT_TEXT = "";
      lib_->PRT_LN();
      s_.COLOR_NO = 3;
      s_.OUT_TEXT = "Command (? for the menu)? ";
      lib_->PRT_LNX();
      s_.CMD_LINE = read_line(kMaxLine);
      s_.WORK_TEXT = s_.CMD_LINE;
      lib_->FMT0();
      s_.CMD_LINE = s_.WORK_TEXT;
      if (s_.CMD_LINE.empty()) continue;
    }
    s_.CMD_WORD.clear();
    lib_->CMD0();
    s_.WORK_TEXT = s_.CMD_WORD;
    lib_->LCONV();
    std::string word = s_.WORK_TEXT;
    if (word == "?") {
      lib_->MAINMENU();
      continue;
    }
    if (word == "Q") {
      log_event("Log-off: " + trim_blanks(s_.USER_FULLNAME));
      leave();
    }
    if (!game_->dispatch(word)) lib_->BADCOM();
  }
}

int Session::run() {
  int status = 0;
  try {
    start();
    command_loop();
  } catch (const ProgramEnd& end) {
    // The work done up to the end is kept: a piece of work runs whole under the lock
    // whatever the caller does meanwhile, so none is cut off half-booked.
    quietly([&] { close_segment(); });
    if (end.carrier_lost) unlogged_.push_back("Carrier lost: " + trim_blanks(s_.USER_FULLNAME));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brimvale: %s\n", e.what());
    // What the failed piece of work printed is never sent: it did not happen.
    if (held_) held_->drop();
    quietly([&] { access_->abandon(); });
    quietly([&] {
      s_.OUT_PREFIX.clear();
      s_.OUT_TEXT = "";
      lib_->PRT_LN();
      if (files_open_) say("Your last command could not be recorded, so it did not happen.", 4);
      say("The exchange has a problem with its files and must close. Please tell the sysop.", 4);
      lib_->PRGEXIT();
    });
    status = 1;
  }
  log_at_end();
  quietly([&] { lib_->channels().close_all(); });
  quietly([&] { present(); });
  return status;
}

}  // namespace bv::host
