#include "host/league/league_file.h"

#include <sodium.h>

#include <cstring>
#include <stdexcept>

namespace bv::host::league {

namespace {

constexpr char kMagic[4] = {'B', 'V', 'L', 'F'};

void need_sodium() {
  if (sodium_init() < 0) throw std::runtime_error("the signing library could not start");
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string_view extension_of(Kind kind) {
  switch (kind) {
    case Kind::MarketDay:
      return "BVD";
    case Kind::BoardStandings:
      return "BVS";
    case Kind::LeagueStandings:
      return "BVL";
  }
  return "BVD";
}

}  // namespace

void put_u16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

std::uint16_t get_u16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t get_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool is_league_name(std::string_view name) {
  if (name.empty() || name.size() > kLeagueNameWidth || name.front() == ' ' || name.back() == ' ')
    return false;
  for (char c : name)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

std::string seal(const LeagueFile& file, const SecretKey& secret) {
  need_sodium();
  if (file.body.size() > kMaxBodyBytes)
    throw std::invalid_argument("a league file of " + std::to_string(file.body.size()) +
                                " bytes is more than a file may carry");
  if (!is_league_name(file.league))
    throw std::invalid_argument("the league's name is not one a file can carry");
  std::string out(kMagic, sizeof kMagic);
  out.push_back(static_cast<char>(kFormatVersion));
  out.push_back(static_cast<char>(file.kind));
  put_u16(out, file.sender.zone);
  put_u16(out, file.sender.net);
  put_u16(out, file.sender.node);
  put_u32(out, file.day);
  put_u32(out, file.sequence);
  out += file.league;
  out.append(kLeagueNameWidth - file.league.size(), ' ');
  put_u32(out, static_cast<std::uint32_t>(file.body.size()));
  out += file.body;
  unsigned char signature[kSignatureBytes];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(out.data()),
                       out.size(), secret.data());
  out.append(reinterpret_cast<const char*>(signature), sizeof signature);
  return out;
}

Opened open_file(std::string_view bytes,
                 const std::function<std::optional<PublicKey>(const Address&)>& key_of,
                 const std::string& league) {
  need_sodium();
  auto refuse = [](std::string why) { return Opened{std::nullopt, std::move(why)}; };
  if (bytes.size() > kMaxFileBytes) return refuse("oversized");
  if (bytes.size() < kHeaderBytes + kSignatureBytes) return refuse("truncated");
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (std::memcmp(p, kMagic, sizeof kMagic) != 0) return refuse("not a league file");
  if (p[4] != kFormatVersion) return refuse("format version " + std::to_string(p[4]));
  const std::uint32_t length = get_u32(p + 52);
  if (length != bytes.size() - kHeaderBytes - kSignatureBytes) return refuse("truncated");
  if (p[5] < 1 || p[5] > 3) return refuse("unknown kind " + std::to_string(p[5]));
  LeagueFile file;
  file.kind = static_cast<Kind>(p[5]);
  file.sender = {get_u16(p + 6), get_u16(p + 8), get_u16(p + 10)};
  const std::optional<PublicKey> key = key_of(file.sender);
  if (!key) return refuse("unknown sender " + file.sender.text());
  const std::size_t signed_bytes = bytes.size() - kSignatureBytes;
  if (crypto_sign_verify_detached(p + signed_bytes, p, signed_bytes, key->data()) != 0)
    return refuse("bad signature from " + file.sender.text());
  std::string name(bytes.substr(20, kLeagueNameWidth));
  name.erase(name.find_last_not_of(' ') + 1);
  if (name != league) return refuse("another league");
  file.day = get_u32(p + 12);
  file.sequence = get_u32(p + 16);
  file.league = std::move(name);
  file.body.assign(bytes.substr(kHeaderBytes, length));
  return {std::move(file), ""};
}

std::string travel_name(const LeagueFile& file) {
  const std::uint32_t number = file.kind == Kind::MarketDay ? file.day : file.sequence;
  char stem[9];
  std::snprintf(stem, sizeof stem, "%04X%04X", static_cast<unsigned>(number & 0xFFFF),
                static_cast<unsigned>(file.sender.node));
  return std::string(stem) + "." + std::string(extension_of(file.kind));
}

NameKind name_kind(std::string_view name) {
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // Where a league extension stands in the name, if anywhere.
  std::size_t at = std::string::npos;
  for (std::string_view ext : {".BVD", ".BVS", ".BVL"}) {
    const std::size_t found = upper.rfind(ext);
    if (found != std::string::npos && (at == std::string::npos || found > at)) at = found;
  }
  if (at == std::string::npos) return NameKind::Other;
  std::string_view rest = std::string_view(upper).substr(at + 4);
  const bool copy_mark =
      rest.empty() || (rest.size() >= 2 && rest[0] == '.' &&
                       rest.substr(1).find_first_not_of("0123456789") == std::string_view::npos);
  if (!copy_mark) return NameKind::Other;
  if (at == 8) {
    bool stem_ok = true;
    for (std::size_t i = 0; i < 8; ++i) stem_ok = stem_ok && is_hex_digit(upper[i]);
    if (stem_ok) return NameKind::League;
  }
  return NameKind::WithPath;
}

std::string hex(const std::uint8_t* bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0xF]);
  }
  return out;
}

std::optional<PublicKey> parse_public_key(std::string_view hex_text) {
  PublicKey key{};
  if (hex_text.size() != key.size() * 2) return std::nullopt;
  for (std::size_t i = 0; i < key.size(); ++i) {
    unsigned v = 0;
    for (char c : hex_text.substr(i * 2, 2)) {
      if (!is_hex_digit(c)) return std::nullopt;
      v = v * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    key[i] = static_cast<std::uint8_t>(v);
  }
  return key;
}

void make_key_pair(PublicKey& pub, SecretKey& secret) {
  need_sodium();
  crypto_sign_keypair(pub.data(), secret.data());
}

}  // namespace bv::host::league
