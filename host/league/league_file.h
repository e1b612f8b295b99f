// The league's signed file: the envelope every file between the boards of a league
// travels in (docs/LEAGUE.md gives the same table for sysops).
//
//   offset  size  field      encoding
//   0       4     magic      "BVLF"
//   4       1     version    1
//   5       1     kind       1 market day, 2 a board's standings, 3 the league's standings
//   6       2     zone       sender's address, unsigned 16-bit little-endian
//   8       2     net
//   10      2     node
//   12      4     day        market day the file is of, unsigned 32-bit little-endian
//   16      4     sequence   market day: the day sent before it to this destination (0: the
//                            first); standings: the sender's count of standings sent
//   20      32    league     the league's name, printable ASCII padded with blanks
//   52      4     length     bytes of the body, unsigned 32-bit little-endian
//   56      n     body       by kind (league_market.h, league_standings.h)
//   56 + n  64    signature  Ed25519 (crypto_sign_detached) of bytes 0 .. 56 + n - 1
//
// A file is kHeaderBytes + n + kSignatureBytes bytes, at most kMaxFileBytes.
//
// Promises: open_file() hands out a file only when every byte of it is as sealed by
// the key of the board its header names; anything else (too short or too long, a
// length that is not the file's, another magic or version, an unknown kind or
// sender, a signature that does not verify, another league) is refused with one
// short reason, before any of its body is looked at.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/league/league_address.h"

namespace bv::host::league {

inline constexpr std::size_t kHeaderBytes = 56;
inline constexpr std::size_t kSignatureBytes = 64;
inline constexpr std::size_t kMaxFileBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxBodyBytes = kMaxFileBytes - kHeaderBytes - kSignatureBytes;
inline constexpr std::size_t kLeagueNameWidth = 32;
inline constexpr std::uint8_t kFormatVersion = 1;

enum class Kind : std::uint8_t { MarketDay = 1, BoardStandings = 2, LeagueStandings = 3 };

using PublicKey = std::array<std::uint8_t, 32>;
using SecretKey = std::array<std::uint8_t, 64>;

struct LeagueFile {
  Kind kind = Kind::MarketDay;
  Address sender;
  std::uint32_t day = 0;
  std::uint32_t sequence = 0;
  std::string league;
  std::string body;
};

// The file's bytes, signed with secret. A body past kMaxBodyBytes or a league name
// that is_league_name() refuses is a std::invalid_argument.
std::string seal(const LeagueFile& file, const SecretKey& secret);

struct Opened {
  std::optional<LeagueFile> file;
  std::string refusal;  // why not, when there is no file
};
// key_of gives the key of a board the league knows, nothing for any other.
Opened open_file(std::string_view bytes,
                 const std::function<std::optional<PublicKey>(const Address&)>& key_of,
                 const std::string& league);

// 1 to 32 printable ASCII characters, neither starting nor ending with a blank.
bool is_league_name(std::string_view name);

// The 8.3 name a file travels under: for a market day its day, for standings their
// sequence (4 hex digits, the lowest), then the sender's node (4) and the kind (BVD
// market day, BVS a board's standings, BVL the league's). Two files a board sends
// never share a name before the sequence wraps, so the mailer never renames one.
std::string travel_name(const LeagueFile& file);
// What a name in an inbound is: a league file's (travel_name's form in either
// letter case, with a mailer's ".N" of a second copy behind it), one that claims to
// be but carries a path or odd characters, or none of the league's.
enum class NameKind { League, WithPath, Other };
NameKind name_kind(std::string_view name);

// Keys as the sysop copies them: lower-case hex.
std::string hex(const std::uint8_t* bytes, std::size_t n);
std::optional<PublicKey> parse_public_key(std::string_view hex_text);

// A new key pair (libsodium's crypto_sign_keypair).
void make_key_pair(PublicKey& pub, SecretKey& secret);

// Little-endian fields, for the bodies too.
void put_u16(std::string& out, std::uint16_t v);
void put_u32(std::string& out, std::uint32_t v);
std::uint16_t get_u16(const std::uint8_t* p);
std::uint32_t get_u32(const std::uint8_t* p);

}  // namespace bv::host::league
