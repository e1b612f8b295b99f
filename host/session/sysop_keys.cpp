#include <algorithm>
#include <string>

#include "host/line/keyboard_line.h"
#include "host/line/text.h"
#include "host/session/session.h"

namespace bv::host {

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
      // Off, the terminal shows the status rows and blank text rows; on again, it is
      // drawn whole, as the session stands.
      display_off_ = !display_off_;
      if (terminal_ != nullptr) terminal_->redraw();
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

}  // namespace bv::host
