#include "host/cli/door.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

#include "host/board/dropfile.h"
#include "host/board/settings.h"
#include "host/cli/runtime.h"
#include "host/line/local_terminal.h"
#include "host/line/telnet.h"
#include "host/line/terminal_line.h"
#include "host/market/check.h"
#include "host/session/session.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/line.h"
#include "store/market_access.h"

namespace bv::host {

namespace {

bool is_socket(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

std::string door_line(const DropInfo& door) {
  if (door.kind != DropInfo::Kind::Door32Sys || door.comm_handle < 0) return "stdio";
  // A telnet (2) handle is taken as it stands, and refused if it is no socket. Any
  // other type's handle is the caller's only when it is an inherited socket: WWIV's
  // socket mode writes type 0 and the socket, on a fork with no terminal at all.
  if (door.comm_type == DropInfo::kTelnet || is_socket(door.comm_handle))
    return "socket:" + std::to_string(door.comm_handle);
  return "stdio";
}

namespace {

// What a descriptor is, for a message: "a pipe", "a terminal", ...
std::string what_descriptor_is(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return "not open";
  if (S_ISFIFO(st.st_mode)) return "a pipe";
  if (S_ISCHR(st.st_mode)) return isatty(fd) ? "a terminal" : "a device";
  if (S_ISREG(st.st_mode)) return "a file";
  if (S_ISDIR(st.st_mode)) return "a directory";
  return "not a socket";
}

// The caller's line the options name: "stdio", "socket:FD" (telnet spoken on it) or
// "tty:DEVICE" (a serial port). A descriptor that is not a socket is refused at once:
// read as one, a pipe or a terminal would leave the door waiting for ever.
std::unique_ptr<platform::CallerLine> open_line(const std::string& io, bool& telnet) {
  telnet = false;
  if (io == "stdio") return platform::open_stdio_line();
  if (io.rfind("socket:", 0) == 0) {
    std::string n = io.substr(7);
    char* end = nullptr;
    long fd = std::strtol(n.c_str(), &end, 10);
    if (n.empty() || *end != '\0' || fd < 0 || fd > 65535)
      throw std::runtime_error("the caller's line " + io + ": not a descriptor number");
    if (!is_socket(static_cast<int>(fd))) {
      throw std::runtime_error("the caller's line " + io + ": descriptor " + n +
                               " is not a socket (it is " +
                               what_descriptor_is(static_cast<int>(fd)) + ")");
    }
    telnet = true;
    return platform::adopt_socket_line(static_cast<int>(fd));
  }
  if (io.rfind("tty:", 0) == 0 && io.size() > 4) return platform::open_tty_line(io.substr(4));
  throw std::runtime_error("--io " + io + ": say stdio, socket:FD or tty:DEVICE");
}

// The caller hung up while his door waited for the market, before his session.
struct CallerGone {};

// The machine's clock for a wait before the session: each pause of the wait looks at
// the caller's line first, and a hang-up ends the wait (CallerGone).
class CallerWatchingClock : public platform::Clock {
 public:
  CallerWatchingClock(platform::Clock& inner, platform::CallerLine* line)
      : inner_(inner), line_(line) {}
  std::string date() override { return inner_.date(); }
  std::string time() override { return inner_.time(); }
  double seconds() override { return inner_.seconds(); }
  void sleep(double s) override {
    if (line_ != nullptr && !line_->carrier()) throw CallerGone{};
    inner_.sleep(s);
  }

 private:
  platform::Clock& inner_;
  platform::CallerLine* line_;
};

// Why the market in dir cannot be played, or nothing. The files are looked at under
// the market lock, with a dead node's work rolled back first, as a session would;
// a caller who hangs up meanwhile ends the wait (CallerGone).
std::optional<std::string> market_problem(platform::Machine& machine, platform::CallerLine* line) {
  const std::string& dir = machine.market_dir;
  if (auto missing = missing_market(dir)) return missing;
  CallerWatchingClock clock(*machine.clock, line);
  store::MarketAccess access(machine, clock);
  access.hold();
  auto problem = market_unusable(*machine.files, dir);
  access.release();
  if (problem) return "the market in " + dir + " cannot be used: " + *problem;
  return std::nullopt;
}

// A door that cannot start: the caller reads one plain line (a board shows the caller
// what the door prints, never its standard error), the sysop the whole reason on
// standard error and in brimvale.err of the market folder, with the date and node.
int refuse(const std::string& reason, const std::string& for_caller, platform::CallerLine* line,
           const std::string& dir, int node, platform::Clock& clock) {
  std::string text =
      "\r\nThe exchange cannot open today: " + for_caller + ". Please tell the sysop.\r\n";
  try {
    if (line != nullptr) {
      line->write(text);
      line->flush();
    } else {
      // The board's terminal, as the session would have had it: raw, so that the line
      // ends go out as they are.
      RawInput raw(STDIN_FILENO);
      auto out = platform::open_stdio_line();
      out->write(text);
      out->flush();
    }
  } catch (const std::exception&) {
    // A caller already gone; the sysop still learns why below.
  }
  std::fprintf(stderr, "brimvale: %s\n", reason.c_str());
  append_error_line(dir, clock, node, reason);
  return 1;
}

}  // namespace

int run_door(const DoorOptions& o) {
  // The machine's services, built once for the whole call.
  auto machine = door_machine(o.dir);
  platform::Clock& clock = *machine->clock;
  // Each step that can keep the door from starting, and what the caller is told of it.
  Settings settings;
  std::optional<std::string> settings_error;
  try {
    settings = settings_of(*machine->files);
  } catch (const std::exception& e) {
    settings_error = e.what();
  }
  DropInfo door;
  try {
    door =
        read_drop_file(o.dropfile, settings.use_alias ? TraderName::Alias : TraderName::RealName);
  } catch (const std::exception& e) {
    return refuse(e.what(), "the board's description of this call cannot be read", nullptr, o.dir,
                  0, clock);
  }
  std::string io = o.io.empty() ? door_line(door) : o.io;
  bool telnet = false;
  std::unique_ptr<platform::CallerLine> raw;
  try {
    raw = open_line(io, telnet);
  } catch (const std::exception& e) {
    return refuse(e.what(), "the line to the board cannot be opened", nullptr, o.dir, door.node,
                  clock);
  }
  std::unique_ptr<RawInput> raw_stdin;
  if (io == "stdio") raw_stdin = std::make_unique<RawInput>(STDIN_FILENO);
  if (settings_error) {
    return refuse(*settings_error, "its settings file cannot be read", raw.get(), o.dir, door.node,
                  clock);
  }
  try {
    if (auto problem = market_problem(*machine, raw.get())) {
      return refuse(*problem, "its market files cannot be used", raw.get(), o.dir, door.node,
                    clock);
    }
  } catch (const CallerGone&) {
    // Another node holds the market: what cannot reach the system log is kept here.
    const std::string event = "Carrier lost: " + door.full_name;
    std::fprintf(stderr, "brimvale: not logged: %s\n", event.c_str());
    append_error_line(o.dir, clock, door.node, "not logged: " + event);
    return 0;
  } catch (const std::exception& e) {
    return refuse(e.what(), "its market files cannot be used", raw.get(), o.dir, door.node, clock);
  }
  std::unique_ptr<platform::CallerLine> inner = std::move(raw);
  bool utf8 = o.utf8 || settings.utf8 || door.utf8;
  if (telnet) {
    auto t = std::make_unique<TelnetLine>(
        std::move(inner), settings.full_telnet ? TelnetLine::Mode::Full : TelnetLine::Mode::Answer);
    t->start();
    if (!utf8) {
      t->probe_charset();
      utf8 = t->peer_wants_utf8();
    }
    inner = std::move(t);
  }
  TerminalLine line(std::move(inner), door.graphics, utf8);

  std::unique_ptr<LocalTerminal> terminal;
  int tty_fd = -1;
  if (o.local_display) {
    tty_fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty_fd < 0) throw std::runtime_error("--local-display: this door has no terminal to show");
    terminal = std::make_unique<LocalTerminal>(tty_fd, tty_fd);
  }
  watch_hangup();
  SessionOptions opt;
  opt.market_dir = o.dir;
  opt.door = door;
  opt.settings = settings;
  opt.local_display = o.local_display;
  machine->console = terminal.get();
  int status = 0;
  {
    Session session(opt, &line, *machine);
    status = session.run();
  }
  machine->console = nullptr;
  terminal.reset();
  if (tty_fd >= 0) ::close(tty_fd);
  return status;
}

}  // namespace bv::host
