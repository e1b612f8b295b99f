#include "host/league/league_address.h"

#include <charconv>
#include <cstdio>

namespace bv::host::league {

namespace {

std::optional<std::uint16_t> part(std::string_view text) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  if (text.empty() || text.size() > 5) return std::nullopt;
  auto [at, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || at != end || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::string Address::text() const {
  return std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
}

std::string Address::outbound_stem() const {
  char stem[9];
  std::snprintf(stem, sizeof stem, "%04x%04x", net, node);
  return stem;
}

std::optional<Address> parse_address(std::string_view text) {
  const std::size_t colon = text.find(':');
  const std::size_t slash = text.find('/');
  if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon)
    return std::nullopt;
  auto zone = part(text.substr(0, colon));
  auto net = part(text.substr(colon + 1, slash - colon - 1));
  auto node = part(text.substr(slash + 1));
  if (!zone || !net || !node || *zone == 0) return std::nullopt;
  return Address{*zone, *net, *node};
}

}  // namespace bv::host::league
