#include "host/cli/serve.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include "host/board/dropfile.h"
#include "host/board/settings.h"
#include "host/cli/runtime.h"
#include "host/line/telnet.h"
#include "host/line/terminal_line.h"
#include "host/session/server_login.h"
#include "host/session/session.h"
#include "platform/clock.h"
#include "platform/line.h"

namespace bv::host {

namespace {

volatile sig_atomic_t g_stop = 0;  // the signal that stops the server, 0 while it runs
void on_stop(int signal) {
  g_stop = signal;
}

// One caller of the server, in a process of its own: he logs in, then plays exactly
// as under a board.
int serve_caller(int fd, int node, const ServerOptions& o, const NodeReports& reports,
                 int reply_fd) {
  watch_hangup();
  auto telnet = std::make_unique<TelnetLine>(platform::adopt_socket_line(fd));
  telnet->start();
  TelnetLine& t = *telnet;
  // The machine's services, built once for this caller's process.
  auto machine = door_machine(o.dir);
  Settings settings = settings_of(*machine->files);
  const bool utf8_given = o.utf8 || settings.utf8;
  if (!utf8_given) t.probe_charset();
  t.write("\r\nBrimvale Rally on " + settings.bbs_name + ", node " + std::to_string(node) +
          "\r\n\r\n");
  ServerLogin login(
      t, *machine, settings,
      [&](LoginEvent event, const std::string& name) { reports.send(event, name); },
      [&](const std::string& name) { return reports.ask_leave(name, reply_fd); });
  auto caller = login.run();
  if (!caller) return 0;
  auto graphics = login.ask_colour();
  if (!graphics) return 0;
  DropInfo door = caller_without_drop_file(caller->name, settings.server_minutes, *graphics, node,
                                           settings.bbs_name);
  bool utf8 = utf8_given || t.peer_wants_utf8();
  TerminalLine line(std::move(telnet), *graphics, utf8);
  SessionOptions opt;
  opt.market_dir = o.dir;
  opt.door = door;
  opt.settings = settings;
  opt.sysop_by_name = caller->sysop;
  Session session(opt, &line, *machine);
  return session.run();
}

}  // namespace

int run_server(const ServerOptions& o) {
  if (o.nodes < 1 || o.nodes > 99) throw std::runtime_error("--nodes must be from 1 to 99");
  if (o.port < 0 || o.port > 65535)
    throw std::runtime_error("--port must be from 1 to 65535 (or 0 for any free port)");
  int ls = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (ls < 0)
    throw std::runtime_error(std::string("cannot open a socket: ") + std::strerror(errno));
  int on = 1;
  setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(o.port));
  if (inet_pton(AF_INET, o.bind.c_str(), &addr.sin_addr) != 1)
    throw std::runtime_error("--bind " + o.bind + " is not an IPv4 address");
  if (::bind(ls, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(ls, 16) != 0)
    throw std::runtime_error("cannot listen on " + o.bind + ":" + std::to_string(o.port) + ": " +
                             std::strerror(errno));
  // The port listened on, which the system chose when asked for port 0.
  socklen_t bound_len = sizeof addr;
  if (::getsockname(ls, reinterpret_cast<sockaddr*>(&addr), &bound_len) != 0)
    throw std::runtime_error(std::string("cannot read the port listened on: ") +
                             std::strerror(errno));
  const int port = ntohs(addr.sin_port);
  signal(SIGPIPE, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  std::printf("Brimvale Rally listening on %s:%d with %d nodes\n", o.bind.c_str(), port, o.nodes);
  std::fflush(stdout);

  struct Call {
    int node = 0;
    std::string address;
    std::string name;
    int reply_fd = -1;     // the node's word for each password answer goes here
    bool judging = false;  // an answer given leave is being judged
  };
  std::map<pid_t, Call> nodes;  // the process of each busy node
  NodeReports reports;
  WrongPasswords wrong;
  auto now = [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  auto refuse = [](int fd, const char* text) {
    ssize_t ignored = ::send(fd, text, std::strlen(text), MSG_NOSIGNAL);
    (void)ignored;
    ::close(fd);
  };
  auto take_reports = [&] {
    for (const NodeReport& r : reports.take()) {
      auto it = nodes.find(static_cast<pid_t>(r.pid));
      if (it == nodes.end()) continue;
      Call& c = it->second;
      std::string where = "node " + std::to_string(c.node) + ": ";
      if (r.event == LoginEvent::Answer) {
        // Counted as a wrong answer from now, so that answers of other calls from the
        // address in the meantime see it.
        c.judging = wrong.take_answer(c.address, now());
        if (!c.judging)
          server_log(where + "answer for " + r.name + " from " + c.address +
                     " refused: too many wrong passwords");
        NodeReports::give_word(c.reply_fd, c.judging);
      } else if (r.event == LoginEvent::WrongPassword) {
        if (!c.judging) wrong.add(c.address, now());
        c.judging = false;
        server_log(where + "wrong password for " + r.name + " from " + c.address);
      } else {
        if (c.judging) wrong.take_back(c.address);
        c.judging = false;
        c.name = r.name;
        server_log(where + r.name + " logged in from " + c.address);
      }
    }
  };
  auto call_ended = [&](pid_t pid) {
    take_reports();  // what the node said before it ended is in the pipe by now
    auto it = nodes.find(pid);
    if (it == nodes.end()) return;
    const Call& c = it->second;
    server_log("node " + std::to_string(c.node) + ": call from " + c.address + " ended (" +
               (c.name.empty() ? "no name" : c.name) + ")");
    ::close(c.reply_fd);
    nodes.erase(it);
  };
  while (!g_stop) {
    pollfd p[2] = {{ls, POLLIN, 0}, {reports.read_fd(), POLLIN, 0}};
    ::poll(p, 2, 500);
    // Ended calls first, so a node just given up is free for the call waiting.
    pid_t done;
    while ((done = waitpid(-1, nullptr, WNOHANG)) > 0) call_ended(done);
    take_reports();
    if ((p[0].revents & POLLIN) == 0) continue;
    sockaddr_in peer{};
    socklen_t peer_len = sizeof peer;
    int fd = ::accept4(ls, reinterpret_cast<sockaddr*>(&peer), &peer_len, SOCK_CLOEXEC);
    if (fd < 0) continue;
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    std::string address = text;
    if (wrong.refused(address, now())) {
      server_log("call from " + address + " refused: too many wrong passwords");
      refuse(fd, ("\r\n" + std::string(kTooManyWrongPasswords) + "\r\n").c_str());
      continue;
    }
    int node = 0;
    for (int n = 1; n <= o.nodes && node == 0; ++n) {
      bool busy = false;
      for (auto& [pid, call] : nodes) busy = busy || call.node == n;
      if (!busy) node = n;
    }
    if (node == 0) {
      server_log("call from " + address + " refused: all nodes busy");
      refuse(fd, "\r\nAll nodes are busy. Please call again later.\r\n");
      continue;
    }
    int replies[2];
    if (::pipe2(replies, O_CLOEXEC) != 0) {
      server_log("call from " + address + " refused: no pipe for its node");
      refuse(fd, "\r\nAll nodes are busy. Please call again later.\r\n");
      continue;
    }
    pid_t pid = fork();
    if (pid == 0) {
      ::close(ls);
      ::close(replies[1]);
      reports.close_read_end();
      signal(SIGTERM, SIG_DFL);
      signal(SIGINT, SIG_DFL);
      int code = 1;
      try {
        code = serve_caller(fd, node, o, reports, replies[0]);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "brimvale: node %d: %s\n", node, e.what());
      }
      std::fflush(nullptr);
      _exit(code);
    }
    ::close(fd);
    ::close(replies[0]);
    if (pid < 0) ::close(replies[1]);
    if (pid > 0) {
      nodes[pid] = Call{node, address, "", replies[1]};
      server_log("node " + std::to_string(node) + ": call from " + address);
    }
  }
  ::close(ls);
  // Every caller still on is hung up as a lost line would be: his node finishes the
  // work it is in, logs him off and ends.
  const std::size_t on_line = nodes.size();
  for (auto& [pid, node] : nodes) kill(pid, SIGHUP);
  pid_t done;
  while ((done = waitpid(-1, nullptr, 0)) > 0 || (done < 0 && errno == EINTR))
    if (done > 0) call_ended(done);
  server_log(std::string("stopped by ") + (g_stop == SIGINT ? "SIGINT" : "SIGTERM") + ", " +
             std::to_string(on_line) + (on_line == 1 ? " call" : " calls") + " hung up");
  return 0;
}

}  // namespace bv::host
