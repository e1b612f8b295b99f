/*
 * Converts trader standings to and from a fixed-width byte form and merges them into one league
 * table. On the coordinator the table is computed afresh from its own traders and the stored file
 * of each other board; a member just reads back the single table it was sent. Stored files are
 * reopened with the sender's key on each use, so nothing is cached here. The same lookup supplies
 * the sequence number that decides whether a new file is newer than the one held.
 */
#include "host/league/league_standings.h"

#include <algorithm>

#include "bvsubs/data/codec.h"
#include "host/line/text.h"
#include "host/market/daily.h"
#include "host/market/ranking.h"

namespace bv::host::league {

namespace {

constexpr std::size_t kTraderNameWidth = 25;

void put_single(std::string& out, float v) {
  std::uint8_t b[4];
  data::mbf_encode(v, b);
  out.append(reinterpret_cast<const char*>(b), 4);
}

std::string text_of(const std::uint8_t* p, std::size_t width) {
  return trim_blanks(std::string_view(reinterpret_cast<const char*>(p), width));
}

// Only printable ASCII reaches a table: anything else in a name becomes '?'.
std::string printable(std::string s) {
  // Bytes from 0x80 up are caught whether char is signed or not: as negative values they are below
  // 0x20, as unsigned ones above 0x7E.
  for (char& c : s)
    if (c < 0x20 || c > 0x7E) c = '?';
  return s;
}

}  // namespace

std::string standings_body(const std::vector<Standing>& standings) {
  // Entries past the limit are dropped from the end without notice, so a list that may be longer
  // should come in best first.
  const std::size_t n = std::min(standings.size(), kMaxStandings);
  std::string body;
  put_u32(body, static_cast<std::uint32_t>(n));
  for (std::size_t i = 0; i < n; ++i) {
    const Standing& s = standings[i];
    put_u16(body, s.board.zone);
    put_u16(body, s.board.net);
    put_u16(body, s.board.node);
    body += data::text_pad(s.board_name, kBoardNameWidth);
    body += data::text_pad(s.trader, kTraderNameWidth);
    put_single(body, s.networth);
    put_single(body, s.ror);
  }
  return body;
}

std::optional<std::vector<Standing>> parse_standings(const std::string& body) {
  if (body.size() < 4) return std::nullopt;
  const auto* p = reinterpret_cast<const std::uint8_t*>(body.data());
  const std::uint32_t n = get_u32(p);
  // The count is bounded before it is used, and the length must match it exactly: 2 entries need 4
  // + 2 * 59 = 122 bytes. A count of 0 in a 4-byte body is valid and gives an empty list, which
  // differs from nothing.
  if (n > kMaxStandings || body.size() != 4 + std::size_t{n} * kStandingBytes) return std::nullopt;
  std::vector<Standing> out;
  out.reserve(n);
  for (const std::uint8_t* e = p + 4; out.size() < n; e += kStandingBytes) {
    Standing s;
    // Offsets within an entry follow from the widths: address 0 to 5, board name from 6, trader
    // from 26, net worth at 51, return at 55, next entry at 59. They must move together with
    // standings_body().
    s.board = {get_u16(e), get_u16(e + 2), get_u16(e + 4)};
    s.board_name = printable(text_of(e + 6, kBoardNameWidth));
    s.trader = printable(text_of(e + 26, kTraderNameWidth));
    s.networth = data::mbf_decode(e + 51);
    s.ror = data::mbf_decode(e + 55);
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<Standing> board_standings(Library& lib, const Address& board) {
  const std::vector<TraderValue> table = value_traders(lib);
  const float today = market_day(lib).booking_day();
  std::vector<Standing> out;
  out.reserve(table.size());
  for (const TraderValue& t : table)
    out.push_back(
        {board, "", printable(t.name), t.networth, annualised_return(t.networth, t.joined, today)});
  return out;
}

std::string stored_standings_name(const Config& config, const Address& sender) {
  // A member ignores sender, since it keeps one table. The coordinator's name carries the address:
  // zone 21, net 3, node 7 gives league-21-3-7.std.
  if (!config.is_coordinator()) return "league.std";
  return "league-" + std::to_string(sender.zone) + "-" + std::to_string(sender.net) + "-" +
         std::to_string(sender.node) + ".std";
}

std::optional<LeagueFile> stored_standings(platform::FileSystem& files, const Config& config,
                                           const Address& sender) {
  const std::string name = stored_standings_name(config, sender);
  const auto size = files.file_size(name);
  // The size is tested before the read, so an oversized file is never loaded; it then counts as
  // none held.
  if (!size || *size > kMaxFileBytes) return std::nullopt;
  Opened opened = open_file(
      files.read_file(name), [&](const Address& a) { return config.sender_key(a); }, config.league);
  return std::move(opened.file);
}

std::string standings_order(platform::FileSystem& files, const Config& config,
                            const LeagueFile& file, float market_day) {
  if (static_cast<float>(file.day) > market_day)
    return "a day skipped ahead (day " + std::to_string(file.day) + ", this board has day " +
           plain_number(market_day) + ")";
  // Only the sequence is compared with the held file. With 12 held, 12 is refused and 13 or 15 is
  // taken: a gap does no harm, because each file carries a complete table. With none held, any
  // sequence passes.
  const auto held = stored_standings(files, config, file.sender);
  if (held && file.sequence <= held->sequence)
    return "an old day again (standings " + std::to_string(file.sequence) + ", this board has " +
           std::to_string(held->sequence) + ")";
  return "";
}

std::vector<Standing> league_ranking(Library& lib, const Config& config) {
  platform::FileSystem& files = lib.channels().files();
  std::vector<Standing> all;
  if (!config.is_coordinator()) {
    // Without a stored table that opens and parses, a member's ranking is simply empty.
    if (auto held = stored_standings(files, config, config.coordinator))
      if (auto entries = parse_standings(held->body)) all = std::move(*entries);
    return all;  // in the coordinator's order
  }
  all = board_standings(lib, config.self);
  for (Standing& s : all) s.board_name = config.board_name(config.self);
  for (const Board& b : config.boards) {
    // This board's traders were added above from the live market, so its own entry in the list is
    // skipped to avoid counting them twice.
    if (b.address == config.self) continue;
    auto held = stored_standings(files, config, b.address);
    // A board with no usable file is left out, and the others are still ranked.
    if (!held) continue;
    auto entries = parse_standings(held->body);
    if (!entries) continue;
    for (Standing& s : *entries) {
      // Address and name come from the configuration, replacing whatever the entry says, so
      // traders are listed under the board whose file was looked up.
      s.board = b.address;
      s.board_name = config.board_name(b.address);
      all.push_back(std::move(s));
    }
  }
  // Small entries are sorted in place of the standings with their strings; at remembers the
  // position in all. Each position occurs once, so every standing can be moved out below.
  std::vector<RankEntry> order;
  order.reserve(all.size());
  for (std::size_t i = 0; i < all.size(); ++i)
    order.push_back({all[i].networth, all[i].ror, static_cast<std::uint32_t>(i)});
  std::sort(order.begin(), order.end(), ranks_before);
  std::vector<Standing> ranked;
  ranked.reserve(std::min(order.size(), kMaxStandings));
  for (std::size_t i = 0; i < order.size() && i < kMaxStandings; ++i)
    ranked.push_back(std::move(all[order[i].at]));
  return ranked;
}

BulletinLeague bulletin_league(Library& lib, const Config& config) {
  BulletinLeague out;
  out.name = config.league;
  std::vector<Standing> ranked = league_ranking(lib, config);
  // Cut after ranking, so the page gets the best entries; a shorter ranking is shown whole.
  if (ranked.size() > kPageRanks) ranked.resize(kPageRanks);
  for (Standing& s : ranked)
    out.ranking.push_back({std::move(s.board_name), std::move(s.trader), s.networth, s.ror});
  return out;
}

}  // namespace bv::host::league
