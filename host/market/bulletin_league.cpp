/*
 * Draws the league's table from a Bulletin in two forms, fixed-width text rows and an HTML
 * section. Without a league both give an empty string, so the callers append the result
 * unconditionally. The ranking is taken in the order it comes, and a trader's rank is just its
 * position. The text rows clean their own strings, while the section relies on the escape its
 * caller passes in.
 */
#include "host/market/bulletin_league.h"

#include <algorithm>

#include "bvsubs/terminal/number_format.h"
#include "host/line/text.h"

namespace bv::host {

namespace {

// A row takes 6 columns for the rank, 20, a blank, 25, then masks of 12 and 11: 75 in all.
constexpr std::size_t kBoardWidth = 20;
constexpr std::size_t kTraderWidth = 25;

std::string column(std::string s, std::size_t width) {
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  // Pads a short text and cuts a long one, so the figures after it stay lined up.
  s.resize(width, ' ');
  return s;
}

}  // namespace

std::string league_rows(const Bulletin& b) {
  if (!b.league) return "";
  const BulletinLeague& l = *b.league;
  // The name's own size as width means it is cleaned but neither padded nor cut.
  std::string out =
      "\r\nLeague " + column(l.name, l.name.size()) + ": the best traders of its boards\r\n";
  out += "Rank  Board                Trader                      Net Worth  ROR % p.a.\r\n";
  const std::size_t shown = std::min(l.ranking.size(), kBulletinRanks);
  for (std::size_t i = 0; i < shown; ++i) {
    const BulletinLeagueTrader& t = l.ranking[i];
    out += terminal::render_mask(static_cast<float>(i + 1), "###") + ".  " +
           column(t.board, kBoardWidth) + " " + column(t.trader, kTraderWidth) +
           terminal::render_mask(t.networth, "#########.##") +
           terminal::render_mask(t.ror, "########.##") + "\r\n";
  }
  if (shown == 0) out += "No standings have come in from the league yet.\r\n";
  return out;
}

std::string league_section(const Bulletin& b,
                           const std::function<std::string(const std::string&)>& escape) {
  if (!b.league) return "";
  const BulletinLeague& l = *b.league;
  std::string p = "<section>\n<h2>League " + escape(l.name) + "</h2>\n";
  // This early return must close the section itself.
  if (l.ranking.empty())
    return p + "<p>No standings have come in from the league yet.</p>\n</section>\n";
  p += "<table class=\"ranking\">\n<thead><tr><th class=\"n\">Rank</th><th>Board</th>"
       "<th>Trader</th><th class=\"n\">Net worth</th><th class=\"n\">ROR % p.a.</th></tr>"
       "</thead>\n<tbody>\n";
  const std::size_t shown = std::min(l.ranking.size(), kPageRanks);
  for (std::size_t i = 0; i < shown; ++i) {
    const BulletinLeagueTrader& t = l.ranking[i];
    // Names go through escape; the figures lose their mask's leading blanks, as the cell's class
    // aligns them.
    p += "<tr><td class=\"n\">" + std::to_string(i + 1) + "</td><td>" + escape(t.board) +
         "</td><td>" + escape(t.trader) + "</td><td class=\"n\">" +
         trim_blanks(terminal::render_mask(t.networth, "#########.##")) + "</td><td class=\"n\">" +
         trim_blanks(terminal::render_mask(t.ror, "########.##")) + "</td></tr>\n";
  }
  return p + "</tbody></table>\n</section>\n";
}

}  // namespace bv::host
