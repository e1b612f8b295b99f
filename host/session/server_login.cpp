/*
 * Logs a caller in by name and password before the game starts, and carries word of logins between
 * the processes of the nodes and the server. ServerLogin::run asks for a name, then sends it to
 * check_password if the password book knows it or to choose_password if it is new; both read their
 * answers through ask. NodeReports sends each event as one text line down a pipe, and take turns
 * those lines back into reports. WrongPasswords keeps the times of password answers by address and
 * says when an address has had too many within the window.
 */
#include "host/session/server_login.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "bvsubs/data/channel.h"
#include "bvsubs/data/layout.h"
#include "host/board/dropfile.h"
#include "host/board/passwords.h"
#include "host/line/line_editor.h"
#include "host/line/terminal_line.h"
#include "host/line/text.h"
#include "store/market_access.h"

namespace bv::host {

namespace {

constexpr const char* kSysopMenuName = "SYSOP";  // the name the menu shows the editor to
constexpr int kTries = 3;
// What is read for a name: room for blanks around the longest, so that a name is
// judged by its own length once they are trimmed.
constexpr std::size_t kMaxTypedName = 2 * kMaxLoginName;

// The text has no full stop because each place that uses it adds its own ending.
std::string longest_password() {
  return "A password is at most " + std::to_string(kMaxPassword) + " characters";
}

// A trader of that name is in the market (a board's caller, or one from before the
// server kept passwords).
bool trader_in_market(platform::Machine& machine, const std::string& name) {
  store::MarketAccess access(machine);
  access.open();
  data::RecordChannel traders;
  traders.open(access.files(), data::kTraderFile, data::kTraderLength);
  traders.get(1);
  long count = static_cast<long>(traders.num(data::TR_COUNT));
  bool found = false;
  // Record 1 is the header and its count is the number of the last trader's record, so a count of
  // 3 means records 2 and 3 are looked at. The second bound keeps the loop inside the file if the
  // header claims more than is there.
  for (long r = 2; r <= count && r <= traders.records() && !found; ++r) {
    traders.get(static_cast<float>(r));
    found = trim_blanks(traders.text_view(data::TR_NAME)) == name;
  }
  traders.close();
  access.close();
  return found;
}

}  // namespace

// The one form in which names are compared and stored: " Ann Blake " becomes "ANN BLAKE". The
// sysop's name from the settings goes through it too, so the two can be matched directly.
std::string login_name(const std::string& typed) {
  return upper(trim_blanks(strip_controls(typed)));
}

ServerLogin::ServerLogin(platform::CallerLine& line, platform::Machine& machine, Settings settings,
                         Report report, MayAnswer may_answer)
    : line_(line),
      machine_(machine),
      dir_(machine.market_dir),
      settings_(std::move(settings)),
      report_(std::move(report)),
      may_answer_(std::move(may_answer)) {}

// Returns nothing only when the server is closing; a caller who stays idle too long ends the login
// with an exception instead. An empty answer is a real answer and comes back as an empty string.
std::optional<std::string> ServerLogin::ask(const std::string& prompt, std::size_t max_len,
                                            bool hidden) {
  say(prompt);
  hidden_ = hidden;
  // The editor echoes through this function, so a hidden answer is still edited as usual but none
  // of it is written to the caller.
  LineEditor editor(line_, [this](std::string_view b) {
    if (!hidden_) line_.write(b);
  });
  // Thrown from the tick function to get out of read_line, and caught just below, so that it
  // cannot be taken for the idle error, which goes on to the caller of ask.
  struct ServerClosing {};
  std::optional<std::string> got;
  try {
    got = editor.read_line(max_len, [&](int ticks) {
      if (hangup_seen()) throw ServerClosing{};
      if (ticks * LineEditor::kDefaultTickMs / 1000 >= settings_.idle_minutes * 60)
        throw std::runtime_error(hidden ? "no password given" : "no answer given");
    });
  } catch (const ServerClosing&) {
    got.reset();
  }
  // An answer that was cut short still comes back as text, so whoever calls ask must look at
  // overlong_ before using it. The next ask overwrites it.
  overlong_ = editor.cut_short();
  hidden_ = false;
  if (got) say("\r\n");
  return got;
}

ServerLogin::Outcome ServerLogin::check_password(const std::string& name, const std::string& hash) {
  for (int tries = 1; tries <= kTries; ++tries) {
    auto typed = ask("Password? ", kMaxPassword, true);
    if (!typed) return Outcome::Gone;
    if (overlong_) {
      // No password is that long: the answer is not judged, and takes a try.
      say(longest_password() + (tries < kTries ? ".\r\n" : ": goodbye.\r\n"));
      continue;
    }
    // Leave is asked before the password is compared, so a caller who is refused learns nothing
    // about whether this answer was right.
    if (may_answer_ && !may_answer_(name)) {
      say(std::string(kTooManyWrongPasswords) + "\r\n");
      return Outcome::Refused;
    }
    if (password_matches(hash, *typed)) return Outcome::Passed;
    report_(LoginEvent::WrongPassword, name);
    say(tries < kTries ? "Wrong password.\r\n" : "Three wrong passwords: goodbye.\r\n");
  }
  return Outcome::Refused;
}

ServerLogin::Outcome ServerLogin::choose_password(const std::string& name) {
  say("You are new here: choose a password, and give it at every call.\r\n");
  for (int tries = 1; tries <= kTries; ++tries) {
    auto first = ask("Your password (" + std::to_string(kMinPassword) + " to " +
                         std::to_string(kMaxPassword) + " characters)? ",
                     kMaxPassword, true);
    if (!first) return Outcome::Gone;
    if (overlong_) {
      say(longest_password() + ", please.\r\n");
      continue;
    }
    // Only the lower limit needs a test here, since ask has already marked anything above the
    // upper one.
    if (first->size() < kMinPassword) {
      say("At least " + std::to_string(kMinPassword) + " characters, please.\r\n");
      continue;
    }
    auto second = ask("The same password again? ", kMaxPassword, true);
    if (!second) return Outcome::Gone;
    if (overlong_ || *second != *first) {
      say("The two passwords differ.\r\n");
      continue;
    }
    // The hash is made before the book is opened for the update, so that step only has to insert
    // it.
    std::string hash = hash_password(*first);
    bool taken = false;
    update_passwords(dir_, [&](PasswordBook& book) {
      // The name was free when run loaded the book, but another node may have registered it while
      // this caller was typing. emplace leaves an existing entry alone, so the first to finish
      // keeps the name and its password.
      taken = !book.callers.emplace(name, hash).second;
      return !taken;
    });
    if (taken) {
      say("Another caller has just taken that name.\r\n");
      return Outcome::Refused;
    }
    return Outcome::Passed;
  }
  say("No password chosen: goodbye.\r\n");
  return Outcome::Refused;
}

std::optional<ServerCaller> ServerLogin::run() {
  const std::string sysop_name = login_name(settings_.sysop_name);
  // These tries are for names that cannot be used. Once a password has been asked for, any outcome
  // but Passed ends the login.
  for (int tries = 0; tries < kTries; ++tries) {
    auto typed = ask("Your full name? ", kMaxTypedName, false);
    if (!typed) return std::nullopt;
    std::string name = login_name(*typed);
    if (overlong_ || name.size() > kMaxLoginName) {
      say("A name of at most " + std::to_string(kMaxLoginName) + " characters, please.\r\n");
      continue;
    }
    if (name.empty()) {
      say("A name, please.\r\n");
      continue;
    }
    // Read again for each name, so a password set since the last try counts.
    PasswordBook book = load_passwords(dir_);
    Outcome outcome;
    bool sysop = name == sysop_name;
    // The sysop is tested first, so a sysop whose own name is the reserved one can still log in.
    // The sysop's hash is kept apart from the callers', and an account without one cannot be
    // opened by choosing a password here.
    if (sysop) {
      if (!book.sysop) {
        say("The sysop's account has no password on this server yet.\r\n");
        continue;
      }
      outcome = check_password(name, *book.sysop);
    } else if (name == kSysopMenuName) {
      say("That name is kept for the sysop.\r\n");
      continue;
    } else if (auto known = book.callers.find(name); known != book.callers.end()) {
      // An existing trader without a password must not reach choose_password, or whoever typed the
      // name first would take over that trader's account.
      outcome = check_password(name, known->second);
    } else if (trader_in_market(machine_, name)) {
      say("That trader has no password on this server yet: please ask the sysop for one.\r\n");
      continue;
    } else {
      outcome = choose_password(name);
    }
    if (outcome != Outcome::Passed) return std::nullopt;
    report_(LoginEvent::LoggedIn, name);
    return ServerCaller{name, sysop};
  }
  return std::nullopt;
}

std::optional<bool> ServerLogin::ask_colour() {
  auto yn = ask("Do you want ANSI colour (Y/n)? ", 3, false);
  if (!yn) return std::nullopt;
  // Enter alone means yes, as the capital Y in the prompt shows; any other answer not starting
  // with y or Y means no.
  return yn->empty() || (*yn)[0] == 'y' || (*yn)[0] == 'Y';
}

void WrongPasswords::add(const std::string& address, double now) {
  times_[address].push_back(now);
}

// Times are added at the back, so the oldest are at the front and pruning stops at the first one
// still inside the window. An address with none left is erased, which keeps the map from growing
// with every address ever seen.
bool WrongPasswords::refused(const std::string& address, double now) {
  auto it = times_.find(address);
  if (it == times_.end()) return false;
  auto& times = it->second;
  while (!times.empty() && times.front() <= now - kWrongPasswordWindow) times.pop_front();
  if (times.empty()) {
    times_.erase(it);
    return false;
  }
  return static_cast<int>(times.size()) >= kMaxWrongPasswords;
}

// The answer is counted before anyone knows if it is right, so several nodes answering at once
// from one address cannot all slip in under the limit. take_back removes one such entry again.
bool WrongPasswords::take_answer(const std::string& address, double now) {
  if (refused(address, now)) return false;
  add(address, now);
  return true;
}

void WrongPasswords::take_back(const std::string& address) {
  auto it = times_.find(address);
  if (it == times_.end() || it->second.empty()) return;
  it->second.pop_back();
  if (it->second.empty()) times_.erase(it);
}

NodeReports::NodeReports() {
  int fds[2];
  // Non-blocking at both ends: take can read until the pipe is empty and return, and a node never
  // waits on a full pipe.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::runtime_error("cannot open the nodes' report pipe");
  read_fd_ = fds[0];
  write_fd_ = fds[1];
}

NodeReports::~NodeReports() {
  if (read_fd_ >= 0) ::close(read_fd_);
  ::close(write_fd_);
}

void NodeReports::close_read_end() {
  if (read_fd_ >= 0) ::close(read_fd_);
  // Marks the end as closed, so the destructor does not close the same number again after it may
  // have been reused.
  read_fd_ = -1;
}

void NodeReports::send(LoginEvent event, const std::string& name) const {
  const char* kind = event == LoginEvent::WrongPassword ? " W "
                     : event == LoginEvent::Answer      ? " A "
                                                        : " L ";
  std::string line = std::to_string(::getpid()) + kind + name + "\n";
  // The line goes out in a single write, which a pipe keeps whole up to PIPE_BUF bytes, so lines
  // from several nodes do not mix. A report that cannot be written is dropped.
  ssize_t ignored = ::write(write_fd_, line.data(), line.size());
  (void)ignored;
}

std::vector<NodeReport> NodeReports::take() {
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(read_fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    partial_.append(buf, static_cast<std::size_t>(n));
  }
  std::vector<NodeReport> reports;
  std::size_t end;
  // Only finished lines are taken; the rest stays in partial_ for the next call. In "123 W ANN"
  // the first blank is at 3, the kind at 4 and the name starts at 6.
  while ((end = partial_.find('\n')) != std::string::npos) {
    std::string line = partial_.substr(0, end);
    partial_.erase(0, end + 1);
    std::size_t a = line.find(' ');
    if (a == std::string::npos || a + 2 >= line.size()) continue;
    NodeReport r;
    r.pid = std::strtol(line.c_str(), nullptr, 10);
    const char kind = line[a + 1];
    r.event = kind == 'W'   ? LoginEvent::WrongPassword
              : kind == 'A' ? LoginEvent::Answer
                            : LoginEvent::LoggedIn;
    r.name = line.substr(std::min(a + 3, line.size()));
    reports.push_back(r);
  }
  return reports;
}

// Sends the question as an Answer report and waits for the one letter that give_word writes.
// Silence until the timeout, a closed pipe or any letter but Y all count as no.
bool NodeReports::ask_leave(const std::string& name, int reply_fd, int timeout_ms) const {
  send(LoginEvent::Answer, name);
  pollfd p{reply_fd, POLLIN, 0};
  int ready;
  while ((ready = ::poll(&p, 1, timeout_ms)) < 0 && errno == EINTR) {
  }
  char word = 0;
  return ready > 0 && ::read(reply_fd, &word, 1) == 1 && word == 'Y';
}

void NodeReports::give_word(int reply_fd, bool leave) {
  const char word = leave ? 'Y' : 'N';
  ssize_t ignored = ::write(reply_fd, &word, 1);
  (void)ignored;
}

void server_log(const std::string& text) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  std::printf("%s %s\n", stamp, text.c_str());
  // Output to a file or pipe is held in a buffer, so without the flush a line could appear long
  // after its time stamp.
  std::fflush(stdout);
}

}  // namespace bv::host
