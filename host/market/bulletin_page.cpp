// The market page, index.html: one self-contained file for the board's web server.
//
// Everything it needs is inside it: the style sheet inline, each issue's 60-day chart
// an inline SVG drawing, no script, and a content security policy that lets a browser
// load nothing else (no script, font, image or style from anywhere). Tables and charts
// scale to a phone's width; the issues' table scrolls sideways inside the page when it
// is wider than the screen. Every text from the market files is cleaned of control
// bytes, turned from the PC character set into UTF-8 and HTML-escaped.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "bvsubs/terminal/number_format.h"
#include "host/line/text.h"
#include "host/market/bulletin.h"
#include "host/market/bulletin_league.h"
#include "platform/cp437.h"

namespace bv::host {

namespace {

constexpr float kChartWidth = 118.0f;  // two units a day
constexpr float kChartHeight = 32.0f;
constexpr float kChartMargin = 1.0f;

constexpr const char* kStyle = R"(
*{box-sizing:border-box}
body{margin:0 auto;max-width:62rem;padding:1rem;font:16px/1.4 system-ui,sans-serif;
background:#fbfbf6;color:#1a1a1a}
header{border-bottom:3px double #335;margin-bottom:1rem}
h1{font-size:1.6rem;margin:0;color:#224}
h2{font-size:1.2rem;margin:1.5rem 0 .5rem;color:#224}
header p{margin:.25rem 0 .5rem}
.wide{overflow-x:auto}
table{border-collapse:collapse;width:100%}
th,td{padding:.3rem .5rem;border-bottom:1px solid #ccd;text-align:left;vertical-align:middle}
th{background:#e8e8f0;white-space:nowrap}
.n{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
.sym{font-weight:bold;font-family:ui-monospace,monospace}
td.up{color:#0a6a0a}td.down{color:#b00}
svg.chart{display:block;width:120px;height:34px}
svg.chart polyline{fill:none;stroke-width:1.5;stroke-linejoin:round;vector-effect:non-scaling-stroke}
svg.chart .up{stroke:#0a8a0a}svg.chart .down{stroke:#c00}svg.chart .flat{stroke:#557}
ul.news{padding-left:1.2rem}
footer{margin-top:2rem;font-size:.85rem;color:#555}
@media (max-width:40rem){
body{padding:.5rem;font-size:14px}th,td{padding:.25rem .3rem}th{white-space:normal}
table.ranking td{overflow-wrap:anywhere}
table.issues thead{display:none}
table.issues tr{display:grid;grid-template-columns:repeat(3,1fr);border-bottom:1px solid #99a;
padding:.3rem 0}
table.issues td{display:block;border:0;text-align:left}
table.issues td[data-label]::before{content:attr(data-label) " ";color:#666;font-size:.8em}
table.issues td.name{grid-column:span 2}
table.issues td.graph{grid-column:span 2}
table.issues svg.chart{width:100%}
}
)";

// A market file's text for the page.
std::string html(const std::string& text) {
  const std::string clean = controls_marked(text);
  std::string out;
  for (char c : platform::cp437_to_utf8(clean)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string figure(float v, const char* mask) {
  return trim_blanks(terminal::render_mask(v, mask));
}

std::string signed_figure(float v, const char* mask) {
  std::string t = figure(v, mask);
  if (v > 0.0f && t.find_first_of("123456789") != std::string::npos) t = "+" + t;
  return t;
}

const char* trend(float v) {
  return v > 0.0f ? "up" : (v < 0.0f ? "down" : "flat");
}

// How to reach the board: a link when it is a telnet or web address, else text.
// Either way every byte is escaped, so the setting can add no markup and no other
// kind of link (a javascript: address stays words on the page).
std::string board_address(const std::string& address) {
  std::string text = html(address);
  const std::string u = upper(address);
  for (std::string_view scheme : {"TELNET://", "HTTP://", "HTTPS://"}) {
    if (u.size() > scheme.size() && u.compare(0, scheme.size(), scheme) == 0 &&
        address.find(' ') == std::string::npos)
      return "<a href=\"" + text + "\">" + text + "</a>";
  }
  return text;
}

// The 60 days as a line across the chart, the highest day at the top; days not
// known (0, or a damaged value) are left out. The line is coloured as the day's change
// beside it is (its last step): a rising day never sits beside a red chart.
std::string chart(const BulletinIssue& i) {
  float high = 0.0f, low = 0.0f;
  bool any = false;
  auto known = [](float v) { return v > 0.0f && std::isfinite(v); };
  for (float v : i.history) {
    if (!known(v)) continue;
    high = any ? std::max(high, v) : v;
    low = any ? std::min(low, v) : v;
    any = true;
  }
  const float step =
      kChartWidth / static_cast<float>(std::max<std::size_t>(i.history.size(), 2) - 1);
  std::string points;
  for (std::size_t d = 0; d < i.history.size(); ++d) {
    const float v = i.history[d];
    if (!known(v)) continue;
    const float span = kChartHeight - 2.0f * kChartMargin;
    const float y =
        high > low ? kChartMargin + (high - v) / (high - low) * span : kChartHeight / 2.0f;
    char xy[48];
    std::snprintf(xy, sizeof xy, "%s%.1f,%.1f", points.empty() ? "" : " ",
                  static_cast<double>(static_cast<float>(d) * step), static_cast<double>(y));
    points += xy;
  }
  std::string label = html(i.ticker) + ", 60 days";
  if (any) label += ": " + figure(low, "#####.###") + " to " + figure(high, "#####.###");
  char box[64];
  std::snprintf(box, sizeof box, "0 0 %.0f %.0f", static_cast<double>(kChartWidth),
                static_cast<double>(kChartHeight));
  std::string svg = std::string("<svg class=\"chart\" viewBox=\"") + box +
                    "\" preserveAspectRatio=\"none\" role=\"img\" aria-label=\"" + label +
                    "\"><title>" + label + "</title>";
  if (any)
    svg += std::string("<polyline class=\"") + trend(i.change) + "\" points=\"" + points + "\"/>";
  return svg + "</svg>";
}

}  // namespace

std::string bulletin_page(const Bulletin& b) {
  std::string day = "market day " + plain_number(b.market_day);
  std::string p;
  p += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  p += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  p += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
       "style-src 'unsafe-inline'\">\n";
  p += "<title>Brimvale Stock Exchange, " + day + "</title>\n";
  p += std::string("<style>") + kStyle + "</style>\n</head>\n<body>\n";

  p += "<header>\n<h1>Brimvale Stock Exchange</h1>\n<p>" + html(b.board) + " &middot; " +
       html(b.date) + " &middot; " + day;
  if (b.last_update == 0.0f)
    p += " &middot; no daily update yet";
  else if (b.last_update != b.market_day)
    p += " &middot; prices of market day " + plain_number(b.last_update);
  p += "</p>\n";
  if (!b.address.empty())
    p += "<p class=\"reach\">Call the board: " + board_address(b.address) + "</p>\n";
  p += "</header>\n";

  p += "<section>\n<h2>The best traders by annualised rate of return</h2>\n";
  if (b.ranking.empty()) {
    p += "<p>No traders have joined the exchange yet.</p>\n";
  } else {
    p += "<div class=\"wide\"><table class=\"ranking\">\n<thead><tr><th class=\"n\">Rank</th>"
         "<th>Trader</th><th class=\"n\">Net worth</th><th class=\"n\">Return % p.a.</th>"
         "</tr></thead>\n<tbody>\n";
    for (std::size_t i = 0; i < b.ranking.size(); ++i) {
      const BulletinTrader& t = b.ranking[i];
      p += "<tr><td class=\"n\">" + std::to_string(i + 1) + "</td><td>" + html(t.name) +
           "</td><td class=\"n\">" + figure(t.networth, "###########.##") + "</td><td class=\"n " +
           trend(t.ror) + "\">" + figure(t.ror, "##########.##") + "</td></tr>\n";
    }
    p += "</tbody></table></div>\n";
    if (b.traders > b.ranking.size())
      p += "<p>The best " + std::to_string(b.ranking.size()) + " of " + std::to_string(b.traders) +
           " traders.</p>\n";
  }
  p += "</section>\n";

  p += "<section>\n<h2>The issues</h2>\n<div class=\"wide\"><table class=\"issues\">\n"
       "<thead><tr><th>Symbol</th><th>Name</th><th class=\"n\">Price</th>"
       "<th class=\"n\">Change</th><th class=\"n\">60-day high</th><th class=\"n\">60-day low</th>"
       "<th>60 days</th></tr></thead>\n<tbody>\n";
  for (const BulletinIssue& i : b.issues) {
    p += "<tr><td class=\"sym\">" + html(i.ticker) + "</td><td class=\"name\">" + html(i.name) +
         "</td><td class=\"n\" data-label=\"Price\">" + figure(i.price, "#####.###") +
         "</td><td class=\"n " + trend(i.change) + "\" data-label=\"Change\">" +
         signed_figure(i.change, "#####.###") + "</td><td class=\"n\" data-label=\"High\">" +
         figure(i.high, "#####.###") + "</td><td class=\"n\" data-label=\"Low\">" +
         figure(i.low, "#####.###") + "</td><td class=\"graph\">" + chart(i) + "</td></tr>\n";
  }
  p += "</tbody></table></div>\n</section>\n";

  p += "<section>\n<h2>The day's news</h2>\n";
  if (b.news.empty()) {
    p += "<p>No news: the market has not moved yet.</p>\n";
  } else {
    p += "<ul class=\"news\">\n";
    for (const NewsLine& n : b.news) p += "<li>" + html(n.text) + "</li>\n";
    p += "</ul>\n";
  }
  p += "</section>\n";
  p += league_section(b, html);
  p += "<footer>As of " + html(b.date) + " " + html(b.time) + ".</footer>\n</body>\n</html>\n";
  return p;
}

}  // namespace bv::host
