/*
 * Sets one server password, the sysop's or a named caller's, typed twice at a terminal with the
 * echo off. The options, the market, the terminal and the name are checked before the first
 * prompt, and the password book is changed only once both entries agree. The book receives a hash,
 * not the password.
 */
#include "host/cli/passwd.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "host/board/passwords.h"
#include "host/cli/market_folder.h"
#include "host/cli/runtime.h"
#include "host/session/server_login.h"
#include "platform/files.h"

namespace bv::host {

namespace {

// The terminal's modes before the echo went off, for the interrupt handler.
termios g_saved{};

// Puts the echo back, then raises the same signal with its default action, so the process still
// ends by that signal and its parent can see so.
void restore_and_die(int sig) {
  tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
  signal(sig, SIG_DFL);
  raise(sig);
}

// One line from the terminal with its echo off; the echo comes back whatever happens,
// Ctrl-C included.
std::string read_unechoed(const std::string& prompt) {
  if (tcgetattr(STDIN_FILENO, &g_saved) != 0)
    throw std::runtime_error("passwd needs a terminal to type the password at");
  termios quiet = g_saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // Installed after g_saved is filled, since the handler writes it back, and before the echo goes
  // off, so an interrupt cannot leave the terminal silent.
  signal(SIGINT, restore_and_die);
  signal(SIGTERM, restore_and_die);
  // The echo goes off (dropping what was typed before) before the prompt is shown, so
  // nothing typed after the prompt is lost or shown.
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  std::printf("%s", prompt.c_str());
  std::fflush(stdout);
  std::string line;
  // The result is kept, not acted on yet: the terminal must be restored before anything throws.
  bool got = static_cast<bool>(std::getline(std::cin, line));
  tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  // The Enter that ended the line was not echoed.
  std::printf("\n");
  if (!got) throw std::runtime_error("no password given");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

int run_passwd_command(const std::string& dir, bool sysop, const std::string& typed_name) {
  // Equal when both are given or neither is; exactly one gets past.
  if (sysop == !typed_name.empty())
    throw std::runtime_error("passwd: say --sysop or --name NAME (one of them)");
  if (!market_exists(dir))
    throw std::runtime_error("no market in " + dir + " (run \"brimvale init\" first)");
  if (!isatty(STDIN_FILENO))
    throw std::runtime_error("passwd needs a terminal to type the password at");
  std::string name =
      login_name(sysop ? settings_of(*platform::make_directory_files(dir)).sysop_name : typed_name);
  if (name.empty() || name.size() > kMaxLoginName)
    throw std::runtime_error("passwd: a name is 1 to " + std::to_string(kMaxLoginName) +
                             " characters");
  std::string whose = sysop ? "the sysop (" + name + ")" : name;
  std::string password = read_unechoed("New server password for " + whose + ": ");
  if (password.size() < kMinPassword || password.size() > kMaxPassword)
    throw std::runtime_error("a password is " + std::to_string(kMinPassword) + " to " +
                             std::to_string(kMaxPassword) + " characters");
  if (read_unechoed("The same password again: ") != password)
    throw std::runtime_error("the two passwords differ; nothing was changed");
  std::string hash = hash_password(password);
  update_passwords(dir, [&](PasswordBook& book) {
    // A caller with no entry gets one; an existing hash is replaced.
    if (sysop)
      book.sysop = hash;
    else
      book.callers[name] = hash;
    return true;
  });
  std::printf("The server's password for %s is set.\n", whose.c_str());
  return 0;
}

}  // namespace bv::host
