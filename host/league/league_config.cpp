#include "host/league/league_config.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

namespace bv::host::league {

namespace {

std::string rest_after(const std::string& line, std::size_t words) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < words; ++i) {
    at = line.find(' ', at);
    if (at == std::string::npos) return "";
    at = line.find_first_not_of(' ', at);
    if (at == std::string::npos) return "";
  }
  return line.substr(at);
}

Address address_at(const std::string& text, std::size_t line) {
  auto a = parse_address(text);
  if (!a)
    throw LeagueError(std::string(kConfigFile) + " line " + std::to_string(line) + ": \"" + text +
                      "\" is not an address of the form Z:N/N");
  return *a;
}

PublicKey key_at(const std::string& text, std::size_t line) {
  auto k = parse_public_key(text);
  if (!k)
    throw LeagueError(std::string(kConfigFile) + " line " + std::to_string(line) +
                      ": not a public key (64 hex digits)");
  return *k;
}

}  // namespace

const Board* Config::board(const Address& a) const {
  for (const Board& b : boards)
    if (b.address == a) return &b;
  return nullptr;
}

std::optional<PublicKey> Config::sender_key(const Address& a) const {
  if (a == self) return std::nullopt;
  if (!is_coordinator() && !(a == coordinator)) return std::nullopt;
  const Board* b = board(a);
  if (b == nullptr) return std::nullopt;
  return b->key;
}

std::vector<Address> Config::destinations() const {
  std::vector<Address> to;
  if (!is_coordinator()) {
    to.push_back(coordinator);
    return to;
  }
  for (const Board& b : boards)
    if (!(b.address == self)) to.push_back(b.address);
  return to;
}

std::string Config::board_name(const Address& a) const {
  const Board* b = board(a);
  return b != nullptr && !b->name.empty() ? b->name : a.text();
}

bool is_board_name(const std::string& name) {
  if (name.size() > kBoardNameWidth) return false;
  for (char c : name)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

std::optional<Config> load_config(platform::FileSystem& files) {
  auto lines = files.read_lines(kConfigFile);
  if (!lines) return std::nullopt;
  Config c;
  bool have[6] = {};
  for (std::size_t n = 0; n < lines->size(); ++n) {
    const std::string& line = (*lines)[n];
    const std::size_t number = n + 1;
    if (line.empty() || line[0] == '#') continue;
    const std::string word = line.substr(0, line.find(' '));
    const std::string value = rest_after(line, 1);
    if (word == "league") {
      if (!is_league_name(value))
        throw LeagueError(std::string(kConfigFile) + " line " + std::to_string(number) +
                          ": not a league name");
      c.league = value;
      have[0] = true;
    } else if (word == "address") {
      c.self = address_at(value, number);
      have[1] = true;
    } else if (word == "coordinator") {
      c.coordinator = address_at(value, number);
      have[2] = true;
    } else if (word == "outbound") {
      c.outbound = value;
      have[3] = !value.empty();
    } else if (word == "inbound") {
      c.inbound = value;
      have[4] = !value.empty();
    } else if (word == "key") {
      c.key = key_at(value, number);
      have[5] = true;
    } else if (word == "board") {
      std::istringstream in(value);
      std::string address, key;
      in >> address >> key;
      Board b{address_at(address, number), key_at(key, number), rest_after(value, 2)};
      if (c.board(b.address) != nullptr)
        throw LeagueError(std::string(kConfigFile) + " line " + std::to_string(number) + ": " +
                          b.address.text() + " is listed twice");
      c.boards.push_back(std::move(b));
    } else {
      throw LeagueError(std::string(kConfigFile) + " line " + std::to_string(number) +
                        ": unknown setting \"" + word + "\"");
    }
  }
  static const char* const kNames[] = {"league",   "address", "coordinator",
                                       "outbound", "inbound", "key"};
  for (std::size_t i = 0; i < 6; ++i)
    if (!have[i]) throw LeagueError(std::string(kConfigFile) + " has no " + kNames[i] + " line");
  return c;
}

void save_config(platform::FileSystem& files, const Config& c) {
  std::string text = "# This board's league (brimvale league init, brimvale league member)\n";
  text += "league " + c.league + "\n";
  text += "address " + c.self.text() + "\n";
  text += "coordinator " + c.coordinator.text() + "\n";
  text += "outbound " + c.outbound + "\n";
  text += "inbound " + c.inbound + "\n";
  text += "key " + hex(c.key.data(), c.key.size()) + "\n";
  for (const Board& b : c.boards) {
    text += "board " + b.address.text() + " " + hex(b.key.data(), b.key.size());
    if (!b.name.empty()) text += " " + b.name;
    text += "\n";
  }
  files.write_file(kConfigFile, text);
}

void write_secret_key(const std::string& dir, const SecretKey& secret) {
  const std::string path = dir + "/" + kSecretKeyFile;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    throw LeagueError(errno == EEXIST ? path + " exists already: this board has a key"
                                      : path + ": " + std::strerror(errno));
  const std::string text = hex(secret.data(), secret.size()) + "\n";
  const bool ok = ::fchmod(fd, 0600) == 0 &&
                  ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                  ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) {
    ::unlink(path.c_str());
    throw LeagueError(path + " could not be written");
  }
}

SecretKey read_secret_key(const std::string& dir) {
  const std::string path = dir + "/" + kSecretKeyFile;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw LeagueError(path + ": " + std::strerror(errno));
  struct stat st {};
  char text[2 * sizeof(SecretKey) + 2] = {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const ssize_t got = regular ? ::read(fd, text, sizeof text) : -1;
  ::close(fd);
  if (!regular) throw LeagueError(path + " is not a plain file");
  if ((st.st_mode & 077) != 0)
    throw LeagueError(path + " may be read by others; \"chmod 600 " + path + "\" first");
  SecretKey secret{};
  const std::size_t digits = 2 * secret.size();
  if (got < static_cast<ssize_t>(digits) ||
      sodium_hex2bin(secret.data(), secret.size(), text, digits, nullptr, nullptr, nullptr) != 0)
    throw LeagueError(path + " does not hold a key");
  sodium_memzero(text, sizeof text);
  return secret;
}

SendState load_send_state(platform::FileSystem& files) {
  SendState state;
  auto lines = files.read_lines(kStateFile);
  if (!lines) return state;
  for (const std::string& line : *lines) {
    std::istringstream in(line);
    std::string word, a;
    std::uint32_t n = 0;
    if (line.rfind("standings ", 0) == 0 && (in >> word >> n)) state.standings_sent = n;
    if (line.rfind("sent ", 0) == 0 && (in >> word >> a >> n)) state.day_sent[a] = n;
  }
  return state;
}

void save_send_state(platform::FileSystem& files, const SendState& state) {
  std::string text = "standings " + std::to_string(state.standings_sent) + "\n";
  for (const auto& [to, day] : state.day_sent)
    text += "sent " + to + " " + std::to_string(day) + "\n";
  files.write_file(kStateFile, text);
}

}  // namespace bv::host::league
