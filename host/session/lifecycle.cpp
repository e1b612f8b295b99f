#include <cstdio>
#include <stdexcept>
#include <string>

#include "bvsubs/data/layout.h"
#include "bvsubs/program_end.h"
#include "bvsubs/trading/account.h"
#include "host/commands/game.h"
#include "host/commands/print.h"
#include "host/line/text.h"
#include "host/market/check.h"
#include "host/market/daily.h"
#include "host/session/quietly.h"
#include "host/session/session.h"

namespace bv::host {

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

void Session::output_stalled() {
  show_console();
  const bool time_up = elapsed() >= s_.TIME_ALLOWED;
  if (!time_up && idle_seconds() < static_cast<float>(opt_.settings.idle_minutes * 60)) return;
  // Nothing more can reach this caller: the session ends without its farewell.
  held_->abandon();
  unlogged_.push_back(std::string(time_up ? "Time up" : "Idle") +
                      " (not reading): " + trim_blanks(s_.USER_FULLNAME));
  throw ProgramEnd{};
}

void Session::leave(const std::string& reason) {
  commit_work();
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
  s_.BBS_NAME = board_name(opt_.settings, opt_.door.board_name);
  s_.SYSOP_NAME = opt_.settings.sysop_name;
  s_.CREDITS_FLAG = opt_.settings.credits ? 1.0f : 0.0f;
  s_.DISPLAY_FILE = opt_.settings.title_file;
  s_.TIME_ALLOWED = static_cast<float>(opt_.door.minutes_left) * 60.0f;
  start_seconds_ = clock_.seconds();
  last_key_ = start_seconds_;

  if (!begin_work()) {
    say("The exchange is busy. Please call again in a few minutes.", 4);
    lib_->PRGEXIT();
    throw ProgramEnd{};
  }
  if (auto problem = market_unusable(*machine_.files, opt_.market_dir))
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
  game_->menu_additions();
  for (;;) {
    check_time();
    s_.WORK_TEXT = s_.CMD_LINE;
    lib_->FMT0();
    s_.CMD_LINE = s_.WORK_TEXT;
    if (s_.CMD_LINE.empty()) {
      s_.OUT_TEXT = "";
      lib_->PRT_LN();
      print_piece(*lib_, "Command (? for the menu)? ", 3);
      s_.CMD_LINE = read_line(kMaxLine, true);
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
      game_->menu_additions();
      continue;
    }
    if (word == "Q") {
      log_event("Log-off: " + trim_blanks(s_.USER_FULLNAME));
      leave();
    }
    if (!game_->dispatch(word)) lib_->BADCOM();
    resume_work();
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
    quietly([&] { commit_work(); });
    if (end.carrier_lost) {
      // Gone while his first work waited, the caller is known by the board's name.
      std::string name = trim_blanks(s_.USER_FULLNAME);
      unlogged_.push_back("Carrier lost: " +
                          (name.empty() ? trim_blanks(opt_.door.full_name) : name));
    }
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
