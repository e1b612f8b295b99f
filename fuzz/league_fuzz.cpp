// Fuzzes what a board reads of a league file from its inbound, with arbitrary bytes.
//
// - The bytes as a file: open_file() hands out a file or one reason, never both, and
//   never a file whose signature the key does not verify (the bytes were not sealed
//   with it, so every one is refused unless they are a sealed file's copy).
// - The bytes as a sealed file's body: the signature verifies, the body comes back
//   as sealed, and the standings parser either refuses it or reads entries whose
//   count and size agree with the body's length, every name printable.
// - The bytes as an inbound entry's name: classified without reading past it, and a
//   name the inbound takes as a league file's is plain 8.3 with a copy mark at most.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/league/league_file.h"
#include "host/league/league_standings.h"

namespace {

using namespace bv::host::league;

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
  }
}

struct Keys {
  PublicKey pub{};
  SecretKey secret{};
  Keys() { make_key_pair(pub, secret); }
};

bool printable(const std::string& s) {
  for (char c : s)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Keys keys;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  auto key_of = [](const Address&) -> std::optional<PublicKey> { return keys.pub; };

  const Opened raw = open_file(bytes, key_of, "Fuzz League");
  require(raw.file.has_value() != !raw.refusal.empty(), "a file or a reason");

  if (size <= kMaxBodyBytes) {
    const LeagueFile file{Kind::BoardStandings, {1, 2, 3}, 7, 9, "Fuzz League", bytes};
    const Opened sealed = open_file(seal(file, keys.secret), key_of, "Fuzz League");
    require(sealed.file && sealed.file->body == bytes, "a sealed body opens as sealed");
    if (auto entries = parse_standings(bytes)) {
      require(bytes.size() == 4 + entries->size() * kStandingBytes, "entries fill the body");
      require(entries->size() <= kMaxStandings, "at most kMaxStandings entries");
      for (const Standing& s : *entries)
        require(printable(s.trader) && printable(s.board_name), "names are printable");
    }
  }

  if (name_kind(bytes) == NameKind::League) {
    require(bytes.size() == 12 || (bytes.size() > 13 && bytes[12] == '.'), "an 8.3 name");
    require(bytes.find('/') == std::string::npos && bytes.find('\\') == std::string::npos,
            "no path in a league name");
  }
  return 0;
}
