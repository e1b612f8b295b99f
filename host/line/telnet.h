// The telnet protocol over a caller's line: what a socket caller sees as the door.
//
// TelnetLine wraps another line (the socket) and is itself a caller's line, so the
// library and the line editor never see the protocol. On start (done by the first
// read or write if the host does not call start()) it offers WILL ECHO and WILL SGA
// (the door echoes and sends without go-aheads), asks DO SGA, and asks for the
// terminal type (DO TTYPE) and the environment (DO NEW-ENVIRON) to learn whether the
// terminal wants UTF-8. It answers the peer's negotiation by the RFC 1143 rules:
// ECHO, SGA and BINARY are agreed, everything else refused.
//
// Promises on input: commands and subnegotiations never reach read_byte; IAC IAC is
// a 0xFF data byte; CR NUL and CR LF are one CR (Enter); IAC EC (erase character)
// is a backspace (8). On output: 0xFF is doubled; other bytes go out as they are.
//
// A passive line (Mode::Answer) is for a socket a board hands over after speaking
// telnet with the caller itself, often through a relay of its own: it sends nothing
// of its own accord (no opening negotiation, 0xFF not doubled), so nothing stray
// reaches the caller, and it still takes apart and answers by the same rules whatever
// commands arrive.
// carrier(), dtr(), set_dtr(), close() and is_open() are the wrapped line's.
//
// probe_charset() asks the terminal itself whether it shows UTF-8: it prints a rule
// character (U+2500, three bytes) at the start of the line and asks for the cursor's
// place (ESC [ 6 n). A UTF-8 terminal moves one column, a terminal showing each byte
// as a character three; a terminal that does not answer within the wait is taken as
// it said in the negotiation. The report never reaches read_byte (one that comes too
// late is an escape sequence the key decoder drops whole); other bytes typed during
// the wait are kept, in order.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/line.h"

struct telnet_t;
union telnet_event_t;

namespace bv::host {

class TelnetLine : public platform::CallerLine {
 public:
  enum class Mode { Full, Answer };

  // Borrows the line, which must outlive this object.
  explicit TelnetLine(platform::CallerLine& inner, Mode mode = Mode::Full);
  // Owns the line.
  explicit TelnetLine(std::unique_ptr<platform::CallerLine> inner, Mode mode = Mode::Full);
  ~TelnetLine() override;
  TelnetLine(const TelnetLine&) = delete;
  TelnetLine& operator=(const TelnetLine&) = delete;

  // Sends the door's opening negotiation; only the first call does anything, and
  // nothing on a passive line.
  void start();

  void write(std::string_view bytes) override;
  void flush() override { inner_.flush(); }
  bool send(int timeout_ms) override { return inner_.send(timeout_ms); }
  // Waits up to timeout_ms in all for a data byte; protocol bytes that come in the
  // meantime are handled and do not restart the wait.
  int read_byte(int timeout_ms) override;
  bool input_waiting() const override { return !data_.empty() || inner_.input_waiting(); }
  bool carrier() override { return inner_.carrier(); }
  void set_dtr(bool on) override { inner_.set_dtr(on); }
  bool dtr() const override { return inner_.dtr(); }
  void close() override { inner_.close(); }
  bool is_open() const override { return inner_.is_open(); }

  // The terminal's type as the peer reported it ("" until it does).
  const std::string& terminal_type() const { return terminal_type_; }
  // The terminal answered the probe as a UTF-8 terminal; without an answer, its type
  // or locale names UTF-8.
  bool peer_wants_utf8() const { return probed_ ? *probed_ : utf8_; }

  // How long probe_charset() waits for the terminal's answer.
  static constexpr int kProbeWaitMs = 1000;
  // Prints the probe, waits up to wait_ms for the cursor report, erases the probe.
  void probe_charset(int wait_ms = kProbeWaitMs);

 private:
  static void on_event(telnet_t* telnet, telnet_event_t* event, void* self);
  void handle(telnet_event_t& event);
  void take_data(const char* buffer, std::size_t size);

  std::unique_ptr<platform::CallerLine> owned_;
  platform::CallerLine& inner_;
  telnet_t* telnet_ = nullptr;
  Mode mode_;
  bool started_ = false;
  bool after_cr_ = false;  // the last data byte was CR
  std::deque<unsigned char> data_;
  std::string terminal_type_;
  bool utf8_ = false;
  std::optional<bool> probed_;  // the probe's finding, once the terminal answered
};

}  // namespace bv::host
