// A board's league settings (league.cfg in the market directory), its signing key
// and what it keeps between sends (league.sta).
//
// league.cfg is text, one setting a line, written by `brimvale league init` and
// `brimvale league member`:
//   league NAME            the league's name, as every file of it carries
//   address Z:N/N          this board
//   coordinator Z:N/N      the board that runs the market's daily update
//   outbound DIR           the mailer's outbound for this board's zone
//   inbound DIR            the mailer's inbound
//   key HEX                this board's public key
//   board Z:N/N HEX NAME   a board of the league and its public key (NAME may be empty)
//
// Promises: the secret key lives in league.key, created readable and writable by its
// owner only; it is read only to sign, refused when others may read it, and never
// printed nor logged. A malformed league.cfg is a LeagueError naming its line.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/league/league_address.h"
#include "host/league/league_file.h"
#include "platform/files.h"

namespace bv::host::league {

inline constexpr const char* kConfigFile = "league.cfg";
inline constexpr const char* kSecretKeyFile = "league.key";
inline constexpr const char* kStateFile = "league.sta";
// The longest board name the league's tables show.
inline constexpr std::size_t kBoardNameWidth = 20;

class LeagueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Board {
  Address address;
  PublicKey key{};
  std::string name;
};

struct Config {
  std::string league;
  Address self;
  Address coordinator;
  std::string outbound;
  std::string inbound;
  PublicKey key{};
  std::vector<Board> boards;

  bool is_coordinator() const { return self == coordinator; }
  const Board* board(const Address& a) const;
  // The key a file from a must be signed with: a member takes files from the
  // coordinator only, the coordinator from its members only.
  std::optional<PublicKey> sender_key(const Address& a) const;
  // Where this board sends: the coordinator to each member, a member to the coordinator.
  std::vector<Address> destinations() const;
  // The name the tables give the board at a: its name in the settings, else its address.
  std::string board_name(const Address& a) const;
};

// The market's league settings, when it has any.
std::optional<Config> load_config(platform::FileSystem& files);
void save_config(platform::FileSystem& files, const Config& config);

// Board names: up to kBoardNameWidth printable ASCII characters.
bool is_board_name(const std::string& name);

// The secret key of the board whose market directory is dir: written once (a
// LeagueError when the file exists), read back only when no one else may read it.
void write_secret_key(const std::string& dir, const SecretKey& secret);
SecretKey read_secret_key(const std::string& dir);

// What a board keeps between sends: its count of standings sent, and the coordinator
// the last market day it sent to each member.
struct SendState {
  std::uint32_t standings_sent = 0;
  std::map<std::string, std::uint32_t> day_sent;  // by Address::text()
};
SendState load_send_state(platform::FileSystem& files);
void save_send_state(platform::FileSystem& files, const SendState& state);

}  // namespace bv::host::league
