#include "host/league/league_mail.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace bv::host::league {

namespace {

// How long a send waits for the mailer to end its session with a destination.
constexpr auto kBusyWait = std::chrono::seconds(30);
constexpr auto kBusyPoll = std::chrono::milliseconds(50);

[[noreturn]] void fail(const std::string& what) {
  throw LeagueError(what + ": " + std::strerror(errno));
}

void make_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) fail(path);
}

void sync_folder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail(path);
  ::fsync(fd);
  ::close(fd);
}

void write_all(int fd, const std::string& bytes, const std::string& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      fail(path);
    }
    done += static_cast<std::size_t>(n);
  }
}

// Writes a whole file by a temporary name and a rename, flushed.
void write_whole(const std::string& folder, const std::string& name, const std::string& bytes) {
  const std::string path = folder + "/" + name;
  const std::string temp = path + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail(temp);
  write_all(fd, bytes, temp);
  if (::fsync(fd) != 0 || ::close(fd) != 0) fail(temp);
  if (::rename(temp.c_str(), path.c_str()) != 0) fail(path);
  sync_folder(folder);
}

std::string read_small(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return text;
    fail(path);
  }
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

// Holds a destination's busy flag for the length of a change to its list.
class BusyFlag {
 public:
  explicit BusyFlag(std::string path) : path_(std::move(path)) {
    const auto until = std::chrono::steady_clock::now() + kBusyWait;
    for (;;) {
      const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd >= 0) {
        const std::string pid = std::to_string(::getpid()) + "\n";
        write_all(fd, pid, path_);
        ::close(fd);
        return;
      }
      if (errno != EEXIST) fail(path_);
      if (std::chrono::steady_clock::now() >= until)
        throw LeagueError("the mailer has held " + path_ + " too long; nothing was queued");
      std::this_thread::sleep_for(kBusyPoll);
    }
  }
  ~BusyFlag() { ::unlink(path_.c_str()); }
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;

 private:
  std::string path_;
};

std::string parent_of(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string zone_outbound(const Config& config, const Address& to) {
  std::string base = config.outbound;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (to.zone == config.self.zone) return base;
  char zone[8];
  std::snprintf(zone, sizeof zone, ".%03x", static_cast<unsigned>(to.zone));
  return base + zone;
}

void queue_file(const Config& config, const std::string& market_dir, const Address& to,
                const std::string& name, const std::string& bytes) {
  const std::string queue = market_dir + "/league.out";
  const std::string folder = queue + "/" + std::to_string(to.zone) + "-" + std::to_string(to.net) +
                             "-" + std::to_string(to.node);
  make_folder(queue);
  make_folder(folder);
  const std::string outbound = zone_outbound(config, to);
  make_folder(outbound);
  char* real = ::realpath(folder.c_str(), nullptr);
  if (real == nullptr) fail(folder);
  const std::string line = "^" + std::string(real) + "/" + name;
  std::free(real);

  const std::string stem = outbound + "/" + to.outbound_stem();
  BusyFlag busy(stem + ".bsy");
  write_whole(folder, name, bytes);
  const std::string list = read_small(stem + ".flo");
  // The list names the file once, however often it is queued before it is sent.
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find('\n', at);
    if (end == std::string::npos) end = list.size();
    std::string entry = list.substr(at, end - at);
    if (!entry.empty() && entry.back() == '\r') entry.pop_back();
    if (entry == line) return;
    at = end + 1;
  }
  const std::string path = stem + ".flo";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) fail(path);
  std::string text = (!list.empty() && list.back() != '\n' ? "\n" : "") + line + "\n";
  write_all(fd, text, path);
  if (::fsync(fd) != 0 || ::close(fd) != 0) fail(path);
  sync_folder(outbound);
}

std::vector<std::string> inbound_league_names(const Config& config) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(config.inbound.c_str());
  if (dir == nullptr) {
    if (errno == ENOENT) return names;
    fail(config.inbound);
  }
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (name_kind(name) != NameKind::Other) names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::variant<std::string, Refused> read_inbound(const Config& config, const std::string& name) {
  if (name_kind(name) == NameKind::WithPath || name.find('/') != std::string::npos)
    return Refused{"a name with a path in it"};
  const std::string path = config.inbound + "/" + name;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Refused{errno == ELOOP ? "a link, not a file" : std::strerror(errno)};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Refused{"not a plain file"};
  }
  if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) {
    ::close(fd);
    return Refused{"oversized"};
  }
  std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t got = 0;
  ssize_t n;
  while (got < bytes.size() && (n = ::read(fd, bytes.data() + got, bytes.size() - got)) > 0)
    got += static_cast<std::size_t>(n);
  ::close(fd);
  if (got > kMaxFileBytes) return Refused{"oversized"};  // it grew while being read
  bytes.resize(got);
  return bytes;
}

std::string bad_folder(const Config& config) {
  return parent_of(config.inbound) + "/bad";
}

std::string set_aside(const Config& config, const std::string& name) {
  const std::string folder = bad_folder(config);
  make_folder(folder);
  std::string safe = name;
  for (char& c : safe)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
          c == '-' || c == '_'))
      c = '_';
  if (safe.empty() || safe[0] == '.') safe.insert(0, "_");
  std::string target = safe;
  struct stat st {};
  for (int n = 1; ::lstat((folder + "/" + target).c_str(), &st) == 0; ++n)
    target = safe + "." + std::to_string(n);
  const std::string from = config.inbound + "/" + name;
  if (::rename(from.c_str(), (folder + "/" + target).c_str()) != 0) fail(from);
  sync_folder(folder);
  sync_folder(config.inbound);
  return target;
}

void remove_inbound(const Config& config, const std::string& name) {
  const std::string path = config.inbound + "/" + name;
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail(path);
  sync_folder(config.inbound);
}

}  // namespace bv::host::league
