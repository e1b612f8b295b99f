// The caller's line as the door hands it to the library: output translated for the
// caller's terminal, and a hang-up signal counted as a lost carrier.
//
// With graphics, a form feed goes out with "ESC[2J ESC[H" behind it, since modern
// terminals ignore a bare form feed. With utf8, the PC character set is sent as UTF-8
// (and UTF-8 input is read back as PC characters). SIGHUP, how boards tell a door the
// caller has gone, only sets a flag: the next write finds the carrier lost and the
// session ends there, never in the middle of a write.
#pragma once

#include <memory>
#include <string>

#include "platform/line.h"

namespace bv::host {

// Installs the SIGHUP handler and ignores SIGPIPE (a closed peer is a lost carrier).
void watch_hangup();
bool hangup_seen();

class TerminalLine : public platform::CallerLine {
 public:
  TerminalLine(std::unique_ptr<platform::CallerLine> inner, bool graphics, bool utf8)
      : inner_(std::move(inner)), graphics_(graphics), utf8_(utf8) {}

  void write(std::string_view bytes) override;
  void flush() override { inner_->flush(); }
  bool send(int timeout_ms) override { return inner_->send(timeout_ms); }
  int read_byte(int timeout_ms) override;
  bool input_waiting() const override { return !decoded_.empty() || inner_->input_waiting(); }
  bool carrier() override { return !hangup_seen() && inner_->carrier(); }
  void set_dtr(bool on) override { inner_->set_dtr(on); }
  bool dtr() const override { return inner_->dtr(); }
  void close() override { inner_->close(); }
  bool is_open() const override { return inner_->is_open(); }

  void set_graphics(bool on) { graphics_ = on; }

 private:
  std::unique_ptr<platform::CallerLine> inner_;
  bool graphics_;
  bool utf8_;
  std::string pending_;  // a UTF-8 sequence read in part
  std::string decoded_;  // PC characters decoded and not yet taken
  // The output with its screen clears, and as UTF-8: their room kept from write to write.
  std::string cleared_, encoded_;
};

}  // namespace bv::host
