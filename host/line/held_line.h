// The caller's line as a session uses it while the market is shared: output made
// under the market lock is kept back, and every wait for the caller to take output
// runs the session's clock.
//
// Promises:
// - between hold() and let_out() nothing written reaches the caller and the line
//   reports its carrier present, so a piece of work runs to its end whatever the
//   caller does meanwhile; let_out() hands the kept bytes on, drop() forgets them;
// - no call waits on the caller for longer than one tick without running the
//   session's waiting callback, which may throw to end the wait (and the session);
// - after abandon() nothing more is sent and nothing waits: a caller who does not
//   read cannot hold the door in its last steps.
#pragma once

#include <functional>
#include <string>

#include "platform/line.h"

namespace bv::host {

class HeldLine : public platform::CallerLine {
 public:
  // Runs once a tick while output waits for the caller.
  using Waiting = std::function<void()>;

  HeldLine(platform::CallerLine& inner, int tick_ms, Waiting waiting)
      : inner_(inner), tick_ms_(tick_ms), waiting_(std::move(waiting)) {}

  void hold() { holding_ = true; }
  // Hands on what was kept and sends it, waiting as the session allows.
  void let_out();
  // The same without ending the hold: for a word to the caller while his work waits
  // to begin.
  void send_kept();
  void drop() {
    kept_.clear();
    holding_ = false;
  }
  void abandon() {
    drop();
    abandoned_ = true;
  }
  bool holding() const { return holding_; }
  bool abandoned() const { return abandoned_; }
  // Data bytes read so far: the caller's keys, not the line's protocol.
  std::size_t bytes_read() const { return bytes_read_; }

  void write(std::string_view bytes) override;
  void flush() override { send_all(); }
  bool send(int timeout_ms) override;
  int read_byte(int timeout_ms) override;
  bool input_waiting() const override { return !abandoned_ && inner_.input_waiting(); }
  bool carrier() override { return holding_ || (!abandoned_ && inner_.carrier()); }
  // Whether the caller is there, as the line itself tells it even while held.
  bool caller_present() { return !abandoned_ && inner_.carrier(); }
  void set_dtr(bool on) override { inner_.set_dtr(on); }
  bool dtr() const override { return inner_.dtr(); }
  void close() override;
  bool is_open() const override { return inner_.is_open(); }

 private:
  void send_all();
  void wait_out();
  void hand_on();  // what was kept, to the inner line

  platform::CallerLine& inner_;
  int tick_ms_;
  Waiting waiting_;
  std::string kept_;
  bool holding_ = false;
  bool abandoned_ = false;
  std::size_t bytes_read_ = 0;
};

}  // namespace bv::host
