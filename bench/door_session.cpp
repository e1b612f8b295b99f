/*
 * Runs the door binary as a child process over two pipes, plays a scripted caller against it and
 * times the exchange. Child owns the process and the caller's pipe ends; it gathers the output in
 * one growing string and looks for prompts from the end of the last match. A single session writes
 * the drop file, passes the title, works through the script and quits, and its recorded exchanges
 * let a forked process repeat the same traffic without the door. The many-door run serves its
 * children from one poll loop, and the market check reads the record files directly.
 */
#include "bench/door_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bvsubs/data/channel.h"
#include "bvsubs/data/layout.h"
#include "platform/files.h"

namespace bv::bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kCommandPrompt = "Command (? for the menu)? ";
// The search is case-sensitive, which keeps the two breaks apart: the small c here does not match
// the title's capital C, nor the other way round.
constexpr const char* kPageBreak = "] to continue...";  // "Press [Enter] to continue..."
constexpr const char* kTitleBreak = "Continue...";      // "Press [Enter] To Continue..."
constexpr double kPatience = 300.0;                     // seconds without the awaited text

// Builds eleven lines ending in CR LF, with the caller's name as both the sixth and the seventh.
// The result goes to a binary stream so that the line ends stay as written here.
std::string door32(const std::string& name) {
  std::ostringstream o;
  // Communications type 0 (the door's standard input and output), no handle, ANSI.
  o << "0\r\n-1\r\n38400\r\nBench Board\r\n7\r\n"
    << name << "\r\n"
    << name << "\r\n100\r\n"
    << 120 << "\r\n"
    << 1 << "\r\n1\r\n";
  return o.str();
}

// Owns one forked process and the caller's ends of its pipes. The destructor kills the process
// unless finish() has reaped it, so an object must stay where it was built: destroying a copied or
// moved-from one would end the door.
class Child {
 public:
  Child(const std::string& binary, const std::vector<std::string>& args,
        const std::vector<std::string>& env, const std::string& errors) {
    // In each pair, index 0 is the end to read from and index 1 the end to write to.
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      // The door may run on any processor, whatever the benchmark is pinned to.
      cpu_set_t all;
      CPU_ZERO(&all);
      for (int c = 0; c < CPU_SETSIZE; ++c) CPU_SET(c, &all);
      sched_setaffinity(0, sizeof all, &all);
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      close(to_child[0]);
      close(to_child[1]);
      close(from_child[0]);
      close(from_child[1]);
      // Error text goes to a file of its own so that it cannot mix with the screen output being
      // searched. If the file can't be opened, the child keeps the inherited stderr.
      int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) dup2(err, 2);
      // putenv() keeps the pointer itself, not a copy; the strings live in env, which lasts until
      // execv() replaces the process.
      for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> argv;
      std::string bin = binary;
      argv.push_back(bin.data());
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(bin.c_str(), argv.data());
      // Reached only when execv() fails. _exit() skips the exit handlers and stdio buffers copied
      // from the parent, and finish() then reports 127.
      _exit(127);
    }
    // The parent must drop the child's ends: while it held the write end of from_child, a read
    // would never see the end of the output.
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
    fcntl(out_, F_SETFL, fcntl(out_, F_GETFL) | O_NONBLOCK);
  }
  // A process of the benchmark's own in the door's place: body(in, out) runs in it
  // with the ends of the two pipes, and the process ends when body returns.
  explicit Child(const std::function<void(int, int)>& body) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      close(to_child[1]);
      close(from_child[0]);
      // The body works on the forked copy of the parent's memory, so it can read captured data but
      // nothing it changes reaches the parent.
      body(to_child[0], from_child[1]);
      _exit(0);
    }
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
    fcntl(out_, F_SETFL, fcntl(out_, F_GETFL) | O_NONBLOCK);
  }
  // SIGKILL ends a door that is still waiting for input, and waitpid() then leaves no zombie.
  // After finish() the pid may belong to another process, hence the test of exited_.
  ~Child() {
    if (!exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0) close(in_);
    close(out_);
  }

  void send(const std::string& bytes) {
    // The mark is seen_, the end of the last matched text, not the number of bytes read: output
    // that arrived behind the prompt counts toward the next exchange.
    sent_.push_back({seen_, bytes});
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) throw std::runtime_error("the door stopped reading");
      done += static_cast<std::size_t>(n);
    }
  }

  // Reads until one of the texts appears behind seen_; its index, or -1 on time-out
  // or when the door ends.
  int wait_for(const std::vector<const char*>& texts, double seconds = kPatience) {
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      std::size_t best = std::string::npos;
      int which = -1;
      for (std::size_t i = 0; i < texts.size(); ++i) {
        std::size_t at = output_.find(texts[i], seen_);
        if (at != std::string::npos && at < best) {
          best = at;
          which = static_cast<int>(i);
        }
      }
      if (which >= 0) {
        seen_ = best + std::char_traits<char>::length(texts[static_cast<std::size_t>(which)]);
        return which;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // The time is checked only after the search, so a call with 0 seconds still finds text
      // already taken in, and reads nothing more.
      if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) return -1;
    }
  }

  // Returns the exit code, 128 plus the signal number (137 for signal 9), or -1 if the process is
  // still running at the deadline. It goes on reading while it waits, because a door blocked on a
  // full pipe would never exit.
  int finish(double seconds) {
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      int status = 0;
      rusage usage{};
      if (wait4(pid_, &status, WNOHANG, &usage) == pid_) {
        exited_ = true;
        cpu_ = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
        // The pipe can still hold the last bytes after the process is gone; they are taken in
        // before the caller looks at output().
        while (read_some(20)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (Clock::now() > deadline) return -1;
      read_some(20);
    }
  }

  const std::string& output() const { return output_; }
  int output_fd() const { return out_; }
  pid_t pid() const { return pid_; }
  // Takes in what the door has sent so far, without waiting.
  void take_available() {
    while (read_some(0)) {
    }
  }
  // Each line sent, with how much of the output had been taken in before it.
  const std::vector<std::pair<std::size_t, std::string>>& sent() const { return sent_; }
  // Processor time the door used in all, once it has ended.
  double cpu_seconds() const { return cpu_; }

 private:
  // False stands for a time-out, the end of the output and a read error alike. At most one buffer
  // is read per call, so callers loop to empty the pipe.
  bool read_some(int timeout_ms) {
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[65536];
    ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  bool exited_ = false;
  double cpu_ = 0;
  std::string output_;
  // Everything in output_ before this offset has been matched or passed over; it only moves
  // forward.
  std::size_t seen_ = 0;
  std::vector<std::pair<std::size_t, std::string>> sent_;
};

// The caller's side of a session from the first command prompt to the one after the
// last command: every command sent, every page break answered.
void converse(Child& door, const std::vector<std::string>& script, SessionTiming& t) {
  // The door must be waiting at a command prompt that has already been matched; otherwise the
  // first command would be paired with the old prompt.
  for (const std::string& command : script) {
    door.send(command + "\r");
    for (;;) {
      // The index follows the order of this list: 0 is the command prompt, which ends the command,
      // and 1 a page break.
      int got = door.wait_for({kCommandPrompt, kPageBreak});
      if (got < 0) throw std::runtime_error("no prompt after \"" + command + "\"");
      if (got == 0) break;
      ++t.page_breaks;
      door.send("\r");
    }
  }
}

void write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    // This runs in the forked replay process, where a thrown exception would unwind into the
    // copied parent code; ending the process is how the parent learns of it.
    if (w <= 0) _exit(1);
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

}  // namespace

SessionTiming run_door_session(const std::string& binary, const std::string& dir,
                               const std::string& name, const std::vector<std::string>& script,
                               const std::string& clock_start) {
  SessionTiming t;
  const std::string drop = dir + "/DOOR32.SYS";
  {
    // The inner block closes the stream, so the whole drop file is on disk before the door starts.
    std::ofstream out(drop, std::ios::binary | std::ios::trunc);
    out << door32(name);
  }
  // Taken before the fork, so to_menu includes the start of the process and the title screen.
  auto start = Clock::now();
  auto since = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  Child door(binary, {"door", "--dropfile", drop, "--dir", dir}, {"BRIMVALE_CLOCK=" + clock_start},
             dir + "/door.err");
  try {
    if (door.wait_for({kTitleBreak}) != 0) throw std::runtime_error("no title screen");
    door.send("\r");
    if (door.wait_for({kCommandPrompt}) != 0) throw std::runtime_error("no first prompt");
    t.to_menu = since();
    converse(door, script, t);
    t.to_last = since();
    // Bytes and exchanges are taken before Q is sent. The replay relies on this: its last stretch
    // then ends with the output of the last command, without the farewell.
    t.bytes = door.output().size();
    t.exchanges = door.sent();
    door.send("Q\r");
    if (door.finish(30) != 0) throw std::runtime_error("the door did not end cleanly");
    t.door_cpu = door.cpu_seconds();
    t.ok = true;
  } catch (const std::exception& e) {
    t.error = e.what();
  }
  // Set on failure as well, so that a caller can see how far the session got.
  t.output = door.output();
  return t;
}

// With marks at 500 and 900, the forked process sends bytes 0 to 499, waits for the first line,
// sends 500 to 899, waits for the second, and then sends the rest up to session.bytes. The script
// must be the one the session ran, or the lengths awaited will not fit.
double replay_transport(const SessionTiming& session, const std::vector<std::string>& script) {
  const std::string& out = session.output;
  const auto& sent = session.exchanges;
  if (sent.empty()) throw std::runtime_error("the session sent nothing to replay");
  // In the door's place: before each line the caller sent, the bytes the door had
  // sent by then, and nothing else.
  Child door([&](int in, int to) {
    std::size_t from = 0;
    for (const auto& [until, line] : sent) {
      write_all(to, out.data() + from, until - from);
      from = until;
      std::size_t got = 0;
      char buf[256];
      // Input is counted, not parsed: the caller repeats the recorded lines, so their lengths
      // alone show when a line is complete.
      while (got < line.size()) {
        const ssize_t n = ::read(in, buf, std::min(sizeof buf, line.size() - got));
        if (n <= 0) return;
        got += static_cast<std::size_t>(n);
      }
    }
    write_all(to, out.data() + from, session.bytes - from);  // up to the last prompt
  });
  if (door.wait_for({kTitleBreak}) != 0) throw std::runtime_error("the replay has no title");
  door.send("\r");
  if (door.wait_for({kCommandPrompt}) != 0) throw std::runtime_error("the replay has no menu");
  // Only needed because converse() counts page breaks into it; the title and first prompt are
  // already past when the clock starts.
  SessionTiming t;
  const auto start = Clock::now();
  converse(door, script, t);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The memory of a process from /proc/PID/smaps_rollup, its threads from its status.
DoorMemory memory_of(pid_t pid) {
  // A file that can't be opened, as when the process is gone, leaves its figures at 0.
  DoorMemory m;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) m.threads = std::atoi(line.c_str() + 8);
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    double kb = 0;
    // Skips lines without a number as their second word, such as the address range that heads the
    // file.
    if (!(words >> key >> kb)) continue;
    if (key == "Rss:") m.resident = kb * 1024;
    if (key == "Private_Clean:" || key == "Private_Dirty:") m.priv += kb * 1024;
  }
  return m;
}

// When names is not empty it must hold at least nodes entries, since it is indexed by node.
// Failures after this point are reported in r.error with the figures gathered so far.
DoorsAtOnce run_doors_at_once(const std::string& binary, const std::string& dir, int nodes,
                              const std::vector<std::string>& script,
                              const std::string& clock_start,
                              const std::vector<std::string>& names) {
  DoorsAtOnce r;
  std::vector<std::unique_ptr<Child>> doors;
  try {
    for (int n = 0; n < nodes; ++n) {
      const std::string drop = dir + "/DOOR32." + std::to_string(n);
      {
        std::ofstream out(drop, std::ios::binary | std::ios::trunc);
        out << door32(names.empty() ? "NODE " + std::to_string(n)
                                    : names[static_cast<std::size_t>(n)]);
      }
      // Held by pointer so that growth of the vector moves no Child, whose destructor would kill
      // its door.
      doors.push_back(std::make_unique<Child>(
          binary, std::vector<std::string>{"door", "--dropfile", drop, "--dir", dir},
          std::vector<std::string>{"BRIMVALE_CLOCK=" + clock_start},
          dir + "/door" + std::to_string(n) + ".err"));
    }
    // A new caller's title screen and the pages of the welcome after it.
    for (auto& d : doors) {
      for (;;) {
        const int got = d->wait_for({kCommandPrompt, kTitleBreak, kPageBreak});
        if (got < 0) throw std::runtime_error("no first prompt: " + d->output());
        if (got == 0) break;
        d->send("\r");
      }
    }
    struct Node {
      // Index of the script line whose prompt is awaited; it equals script.size() once the door is
      // through.
      std::size_t next = 0;
      Clock::time_point sent;
    };
    std::vector<Node> state(doors.size());
    const auto start = Clock::now();
    auto send_next = [&](std::size_t i) {
      state[i].sent = Clock::now();
      doors[i]->send(script[state[i].next] + "\r");
    };
    std::size_t running = 0;
    for (std::size_t i = 0; i < doors.size(); ++i)
      if (!script.empty()) {
        send_next(i);
        ++running;
      }
    auto last = start;
    while (running > 0) {
      std::vector<pollfd> fds;
      // Rebuilt in the order of doors, so fds[i] always belongs to doors[i].
      for (auto& d : doors) fds.push_back({d->output_fd(), POLLIN, 0});
      if (poll(fds.data(), fds.size(), static_cast<int>(kPatience * 1000)) <= 0)
        throw std::runtime_error("the doors stopped answering");
      for (std::size_t i = 0; i < doors.size(); ++i) {
        if (fds[i].revents == 0) continue;
        doors[i]->take_available();
        if (state[i].next >= script.size()) continue;
        // One read can bring several texts, and poll() does not report bytes already taken in, so
        // matching goes on until nothing is left to answer.
        for (;;) {
          const int got = doors[i]->wait_for({kCommandPrompt, kPageBreak}, 0.0);
          if (got < 0) break;
          if (got == 1) {
            doors[i]->send("\r");
            continue;
          }
          last = Clock::now();
          // Times are stored in the order the prompts arrive across the doors, not grouped by
          // door, and include the page breaks answered on the way.
          r.command_seconds.push_back(std::chrono::duration<double>(last - state[i].sent).count());
          if (++state[i].next < script.size()) {
            send_next(i);
          } else {
            --running;
            break;
          }
        }
      }
    }
    r.seconds = std::chrono::duration<double>(last - start).count();
    // Measured before any door is told to quit, while all of them are still in memory together.
    for (auto& d : doors) r.memory.push_back(memory_of(d->pid()));
    for (auto& d : doors) d->send("Q\r");
    for (auto& d : doors)
      if (d->finish(60) != 0) throw std::runtime_error("a door did not end cleanly");
    r.ok = true;
  } catch (const std::exception& e) {
    r.error = e.what();
  }
  return r;
}

bool market_books_hold(const std::string& binary, const std::string& dir, int nodes,
                       float shares_each, std::string* error) {
  auto wrong = [&](const std::string& what) {
    *error = what;
    return false;
  };
  auto files = platform::make_directory_files(dir);
  data::RecordChannel traders, owners, stocks;
  traders.open(*files, data::kTraderFile, data::kTraderLength);
  owners.open(*files, data::kOwnerFile, data::kOwnerLength);
  stocks.open(*files, data::kStockFile, data::kStockLength);
  traders.get(1);
  // Record 1 holds the number of the last trader record, itself counted: 3 traders give a count of
  // 4 and occupy records 2 to 4.
  const int count = static_cast<int>(traders.num(data::TR_COUNT));
  if (count - 1 != nodes) return wrong(std::to_string(count - 1) + " traders");
  // Sized so that a trader's record number is its index; places 0 and 1 stay unused.
  std::vector<float> shares(static_cast<std::size_t>(count + 1), 0.0f);
  owners.get(1);
  const int holdings = static_cast<int>(owners.num(data::OW_TRADER));
  float held = 0;
  for (int r = 2; r <= holdings; ++r) {
    owners.get(static_cast<float>(r));
    const int owner = static_cast<int>(owners.num(data::OW_TRADER));
    // The range test guards the index into shares, and holdings of other issues are passed over.
    if (owner >= 2 && owner <= count && owners.num(data::OW_ISSUE) == 2.0f) {
      shares[static_cast<std::size_t>(owner)] += owners.num(data::OW_SHARES);
      held += owners.num(data::OW_SHARES);
    }
  }
  for (int t = 2; t <= count; ++t)
    if (shares[static_cast<std::size_t>(t)] != shares_each)
      return wrong("trader " + std::to_string(t) + " holds " +
                   std::to_string(shares[static_cast<std::size_t>(t)]));
  stocks.get(2);
  // Compared exactly: whole share counts add without rounding in single precision up to 2^24.
  if (stocks.num(data::ST_OUTSTANDING) != held || held != shares_each * static_cast<float>(nodes))
    return wrong("outstanding " + std::to_string(stocks.num(data::ST_OUTSTANDING)) + ", held " +
                 std::to_string(held));
  Child check(binary, {"check", "--dir", dir}, {}, dir + "/check.err");
  // A time-out gives -1 and so counts as a failed check too.
  const int status = check.finish(60);
  if (status != 0) return wrong("check: " + check.output());
  return true;
}

}  // namespace bv::bench
