// A board's address in its mail network (zone:net/node), and the names a
// Binkley-style outbound gives a destination.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bv::host::league {

struct Address {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;

  friend bool operator==(const Address&, const Address&) = default;
  // "Z:N/N"
  std::string text() const;
  // The destination's list name without its extension: net and node, four hex
  // digits each ("00020003" for 1:2/3).
  std::string outbound_stem() const;
};

// "Z:N/N" with each part 0..65535 and the zone at least 1; nothing for anything else
// (a point, a domain, blanks).
std::optional<Address> parse_address(std::string_view text);

}  // namespace bv::host::league
