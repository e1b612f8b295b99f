#include "host/line/held_line.h"

namespace bv::host {

void HeldLine::write(std::string_view bytes) {
  if (abandoned_) return;
  if (holding_) {
    kept_.append(bytes);
    return;
  }
  inner_.write(bytes);
}

void HeldLine::let_out() {
  if (!holding_) return;
  holding_ = false;
  hand_on();
  send_all();
}

void HeldLine::send_kept() {
  if (abandoned_) return;
  hand_on();
  wait_out();
}

void HeldLine::hand_on() {
  // The kept bytes are taken out first, so that whatever the inner line does meanwhile
  // finds nothing kept; their room comes back for the next piece of work.
  std::string out;
  out.swap(kept_);
  if (!out.empty()) inner_.write(out);
  out.clear();
  if (kept_.empty()) kept_.swap(out);
}

void HeldLine::send_all() {
  if (holding_ || abandoned_) return;
  wait_out();
}

void HeldLine::wait_out() {
  while (!inner_.send(tick_ms_)) {
    if (abandoned_ || !inner_.carrier()) return;
    if (waiting_) waiting_();
  }
}

bool HeldLine::send(int timeout_ms) {
  if (holding_ || abandoned_) return true;
  return inner_.send(timeout_ms);
}

int HeldLine::read_byte(int timeout_ms) {
  if (abandoned_) return kHangup;
  // A key typed ahead is handed out at once; what was written meanwhile (its echo)
  // goes with the first read that waits for the caller.
  if (!inner_.input_waiting()) send_all();
  const int b = inner_.read_byte(timeout_ms);
  if (b >= 0) ++bytes_read_;
  return b;
}

void HeldLine::close() {
  drop();
  send_all();
  inner_.close();
}

}  // namespace bv::host
