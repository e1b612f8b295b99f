// The sysop's terminal for local play and for watching a door session: the local
// screen drawn with its status rows, and the keyboard read a key at a time.
//
// Promises: while a LocalTerminal lives the terminal is raw (no echo, no line
// buffering, no signals from keys) and on its alternate screen; it is restored when
// the object dies, and also when the program is ended by SIGTERM, SIGINT, SIGQUIT or
// SIGHUP (the handler restores it, then lets the signal do what it would have done).
#pragma once

#include "platform/console.h"
#include "platform/screen.h"
#include "platform/terminal_renderer.h"

namespace bv::host {

class LocalTerminal : public platform::Console {
 public:
  LocalTerminal(int in_fd, int out_fd);
  ~LocalTerminal() override;
  LocalTerminal(const LocalTerminal&) = delete;
  LocalTerminal& operator=(const LocalTerminal&) = delete;

  void present(const platform::LocalScreen& screen) override;
  void redraw() override { renderer_.invalidate(); }
  int read_byte(int timeout_ms) override;

 private:
  int in_fd_;
  platform::TerminalRenderer renderer_;
};

// A door's standard input on a pseudo-terminal, as boards run stdio doors: raw for
// the length of the session (the door echoes for itself, Enter may come as a lone
// CR), restored when the object dies or a terminating signal arrives. Nothing
// happens when the descriptor is not a terminal.
class RawInput {
 public:
  explicit RawInput(int fd);
  ~RawInput();
  RawInput(const RawInput&) = delete;
  RawInput& operator=(const RawInput&) = delete;
};

}  // namespace bv::host
