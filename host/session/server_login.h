// Who is calling the stand-alone server: a name is an identity there, kept by a
// password of the caller's own choosing (host/board/passwords.h holds them).
//
// ServerLogin is the dialogue on a fresh connection. A new name chooses a password,
// typed twice; a known name must give its password, with three answers at most; the
// sysop's name (the settings' SYSOP_NAME) takes only the password "brimvale passwd
// --sysop" set, and without one it cannot log in over the server at all; "SYSOP",
// the name the menu offers the editor to, is the sysop's alone. A trader of the
// market who has no password on the server (he has played through a board) cannot be
// taken over by whoever types his name: the sysop gives him one with "brimvale passwd
// --name". Nothing the caller types as a password is echoed. A name longer than
// kMaxLoginName or a password longer than kMaxPassword is refused whole, with the
// limit, and asked again (a returning caller's takes one of his three answers, and is
// not judged): never taken cut.
//
// The listening process keeps the server's log (each call, its node, address and
// name, and each wrong password) and refuses an address that gave kMaxWrongPasswords
// wrong passwords within kWrongPasswordWindow seconds, counted over all its calls on
// every node: at the call, and before each password answer is judged. The nodes are
// processes of their own: they tell it what happened through one pipe they share
// (NodeReports), a line a report, and before judging an answer each asks it for leave
// and waits for the word on a pipe of its own. The listener counts the answer as a
// wrong one when it gives leave, and takes it back when the node reports the caller
// logged in: so however many calls of one address answer at once, no more than
// kMaxWrongPasswords of their answers are ever judged within the window.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/board/settings.h"
#include "platform/line.h"
#include "platform/machine.h"

namespace bv::host {

// Answer: a password answer is about to be judged (the node waits for leave).
enum class LoginEvent { WrongPassword, LoggedIn, Answer };

// What a caller whose address has given too many wrong passwords is told.
inline constexpr const char* kTooManyWrongPasswords =
    "Too many wrong passwords from your address. Please call again later.";

struct ServerCaller {
  std::string name;    // as the session takes it: upper case, no outer blanks
  bool sysop = false;  // the sysop's account, password given
};

class ServerLogin {
 public:
  using Report = std::function<void(LoginEvent, const std::string& name)>;
  // Asked before each password answer for name is judged: false when the caller's
  // address may give no more answers for now.
  using MayAnswer = std::function<bool(const std::string& name)>;

  // The caller's name is looked up in the market of machine. Without may_answer every
  // answer is judged.
  ServerLogin(platform::CallerLine& line, platform::Machine& machine, Settings settings,
              Report report, MayAnswer may_answer = {});

  // The caller once he has proved who he is; nullopt when he hangs up (or the server
  // hangs up on him: SIGHUP), gives no usable name, or fails at the password. Throws
  // when he stays silent past the idle limit.
  std::optional<ServerCaller> run();
  // Then: does he want ANSI colour? nullopt when he hangs up.
  std::optional<bool> ask_colour();

 private:
  enum class Outcome { Passed, Refused, Gone };
  // The answer, or nullopt when the caller has gone; overlong_ tells whether it was
  // longer than max_len (and so cut, to be refused).
  std::optional<std::string> ask(const std::string& prompt, std::size_t max_len, bool hidden);
  Outcome check_password(const std::string& name, const std::string& hash);
  Outcome choose_password(const std::string& name);
  void say(const std::string& text) { line_.write(text); }

  platform::CallerLine& line_;
  platform::Machine& machine_;
  std::string dir_;
  Settings settings_;
  Report report_;
  MayAnswer may_answer_;
  bool hidden_ = false;
  bool overlong_ = false;
};

// The name as the server takes it from what the caller typed.
std::string login_name(const std::string& typed);

inline constexpr int kMaxWrongPasswords = 6;
inline constexpr double kWrongPasswordWindow = 600;  // seconds

// Wrong passwords per address, for refusing an address that keeps guessing.
class WrongPasswords {
 public:
  void add(const std::string& address, double now);
  // The address gave kMaxWrongPasswords or more in the window ending now.
  bool refused(const std::string& address, double now);
  // Leave for one more answer of the address, counted as a wrong one from now; false
  // (nothing counted) when the address is refused.
  bool take_answer(const std::string& address, double now);
  // An answer given leave turned out right: it no longer counts.
  void take_back(const std::string& address);

 private:
  std::map<std::string, std::deque<double>> times_;
};

struct NodeReport {
  long pid = 0;
  LoginEvent event = LoginEvent::LoggedIn;
  std::string name;
};

// One pipe for all nodes: each writes a report as one line (a write of under
// PIPE_BUF bytes, so lines of two nodes never mix); the listening process reads them.
class NodeReports {
 public:
  NodeReports();
  ~NodeReports();
  NodeReports(const NodeReports&) = delete;
  NodeReports& operator=(const NodeReports&) = delete;

  int read_fd() const { return read_fd_; }
  // In a node: sends one report (never blocks; a full pipe loses it).
  void send(LoginEvent event, const std::string& name) const;
  // In a node: asks leave to judge a password answer for name, and waits at most
  // timeout_ms for the listener's word on reply_fd. No word (a lost report, a listener
  // gone) is no leave.
  bool ask_leave(const std::string& name, int reply_fd, int timeout_ms = 10000) const;
  // In the listener: gives a node its word.
  static void give_word(int reply_fd, bool leave);
  // In a node: the read end is the listener's.
  void close_read_end();
  // In the listener: the whole reports that have come.
  std::vector<NodeReport> take();

 private:
  int read_fd_ = -1, write_fd_ = -1;
  std::string partial_;
};

// One line of the server's log on its standard output, after the date and time.
void server_log(const std::string& text);

}  // namespace bv::host
