// The two bulletin screens, bulletin.ans and bulletin.txt: one layout drawn with two
// sets of glyphs. The ANSI screen frames it with the PC character set's double-line
// box characters and colours each piece with the door's own colour numbers (the
// sequences of COL1); the plain screen draws the frame in ASCII and sends no escape
// sequence. Both are 79 columns wide, so a terminal that wraps at the 80th column
// never breaks a row, and end each row with CR LF, as a board sends text.
#include <algorithm>
#include <array>
#include <string_view>

#include "bvsubs/terminal/colour.h"
#include "bvsubs/terminal/number_format.h"
#include "bvsubs/terminal/printer.h"
#include "host/line/text.h"
#include "host/market/bulletin.h"
#include "host/market/bulletin_league.h"
#include "platform/screen.h"

namespace bv::host {

namespace {

constexpr std::size_t kInner = 77;                 // between the frame's two sides
constexpr std::size_t kContent = kInner - 2;       // a blank at either side
constexpr std::size_t kColumn = (kInner - 1) / 2;  // each of the two columns, 38
constexpr std::size_t kColumnText = kColumn - 2;   // a column's room between its blanks
constexpr std::size_t kTraderName = 25;            // TR_NAME's width

// Colour numbers of the door (the same sequences a caller with graphics gets).
constexpr int kNormal = 0, kFrame = 1, kUp = 2, kFigure = 3, kDown = 4, kTitle = 6, kBright = 7;

struct Glyphs {
  bool ansi;
  char top_left, top_right, bottom_left, bottom_right, across, down;
  char tee_right, tee_left, tee_down, tee_up;  // the frame's joints: ╠ ╣ ╦ ╩
  char bullet;
  std::string_view shades;  // light to dark
};

constexpr Glyphs kScreenGlyphs{true,   '\xC9', '\xBB', '\xC8', '\xBC', '\xCD',        '\xBA',
                               '\xCC', '\xB9', '\xCB', '\xCA', '\xFE', "\xB0\xB1\xB2"};
constexpr Glyphs kTextGlyphs{false, '+', '+', '+', '+', '=', '|', '+', '+', '+', '+', '*', "-=#"};

// Text from the market files as a screen may show it: control bytes, and 0x9B (a
// control sequence introducer on some terminals), become '?'; the plain text keeps
// only printable ASCII.
std::string cleaned(std::string_view text, bool ansi) {
  std::string out = terminal::shown_text(text);  // as the door shows it to a caller
  if (!ansi)
    for (char& c : out)
      if (static_cast<unsigned char>(c) > 127) c = '?';
  return out;
}

std::string cut(std::string s, std::size_t width) {
  if (s.size() > width) s.resize(width);
  return s;
}
std::string padded(std::string s, std::size_t width) {
  s = cut(std::move(s), width);
  s.append(width - s.size(), ' ');
  return s;
}

// v through mask with a "+" in the blank in front of a positive figure.
std::string signed_figure(float v, const char* mask) {
  std::string t = terminal::render_mask(v, mask);
  std::size_t first = t.find_first_not_of(' ');
  if (v > 0.0f && first != std::string::npos && first > 0 &&
      t.find_first_of("123456789") != std::string::npos)
    t[first - 1] = '+';
  return t;
}

int gain(float v) {
  return v > 0.0f ? kUp : (v < 0.0f ? kDown : kFrame);
}

struct Piece {
  std::string text;  // cleaned; one byte a column
  int colour = kNormal;
};
using Pieces = std::vector<Piece>;

const std::array<std::string, 10>& ansi_colours() {
  static const std::array<std::string, 10> table = [] {
    State s;
    platform::LocalScreen screen;
    terminal::Colour(s, screen).COL1();
    std::array<std::string, 10> t;
    for (int n = 0; n < 10; ++n) t[static_cast<std::size_t>(n)] = s.ANSI_COLOR(n);
    return t;
  }();
  return table;
}

// The screen as it is drawn, row by row.
class Sheet {
 public:
  explicit Sheet(const Glyphs& g) : g_(g) {}

  // A frame row: left corner or joint, the line across (with a joint in the middle
  // when middle is not 0), right corner or joint.
  void rule(char left, char right, char middle = 0) {
    std::string across(kInner, g_.across);
    if (middle != 0) across[kColumn] = middle;
    put(std::string(1, left) + across + right, kFrame);
    end_row();
  }
  // A row of pieces across the whole width.
  void row(const Pieces& pieces) {
    side();
    fill(pieces, kContent);
    side();
    end_row();
  }
  // A row of two columns.
  void columns(const Pieces& left, const Pieces& right) {
    side();
    fill(left, kColumnText);
    side();
    fill(right, kInner - kColumn - 1 - 2);
    side();
    end_row();
  }
  std::string take() {
    if (g_.ansi) out_ += "\x1b[0m";
    return std::move(out_);
  }

 private:
  // Blanks show in any colour (every colour used has the same background).
  void put(const std::string& text, int colour) {
    const bool blank = text.find_first_not_of(' ') == std::string::npos;
    if (g_.ansi && colour != current_ && !blank) {
      out_ += ansi_colours()[static_cast<std::size_t>(colour)];
      current_ = colour;
    }
    out_ += text;
  }
  void side() { put(std::string(1, g_.down), kFrame); }
  // The pieces between two blanks, cut or filled with blanks to width.
  void fill(const Pieces& pieces, std::size_t width) {
    put(" ", kNormal);
    std::size_t left = width;
    for (const Piece& p : pieces) {
      std::string t = cut(p.text, left);
      if (t.empty()) continue;
      left -= t.size();
      put(t, p.colour);
    }
    put(std::string(left + 1, ' '), kNormal);
  }
  void end_row() { out_ += "\r\n"; }

  const Glyphs& g_;
  std::string out_;
  int current_ = -1;
};

// The words of text in lines of at most width columns (a longer word is cut).
std::vector<std::string> wrapped(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    while (word.size() > width) {
      if (!line.empty()) lines.push_back(std::move(line));
      line.clear();
      lines.push_back(word.substr(0, width));
      word.erase(0, width);
    }
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(std::move(line));
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::string price_text(const BulletinIssue& i) {
  return trim_blanks(terminal::render_mask(i.price, "####.###"));
}
std::string percent_text(const BulletinIssue& i) {
  return trim_blanks(signed_figure(i.percent, "####.##")) + "%";
}
std::string right_aligned(const std::string& s, std::size_t width) {
  return std::string(width - std::min(width, s.size()), ' ') + s;
}

// The columns the movers' tickers and figures take: the widest shown, so that they
// line up in both columns. An issue's name has the rest of its column, so it is cut
// only where the figures leave it too little room.
struct MoverWidths {
  std::size_t ticker = 0, price = 0, percent = 0;
};

MoverWidths mover_widths(const std::vector<const BulletinIssue*>& issues, bool ansi) {
  MoverWidths w;
  for (const BulletinIssue* i : issues) {
    w.ticker = std::max(w.ticker, cleaned(i->ticker, ansi).size());
    w.price = std::max(w.price, price_text(*i).size());
    w.percent = std::max(w.percent, percent_text(*i).size());
  }
  return w;
}

Pieces mover(const BulletinIssue& i, bool ansi, const MoverWidths& w) {
  // A blank after the ticker and before the price, two before the change.
  const std::size_t taken = w.ticker + 1 + 1 + w.price + 2 + w.percent;
  const std::size_t room = kColumnText - std::min(kColumnText, taken);
  return {{padded(cleaned(i.ticker, ansi), w.ticker), kFigure},
          {" " + padded(cleaned(i.name, ansi), room) + " ", kNormal},
          {right_aligned(price_text(i), w.price), kBright},
          {"  " + right_aligned(percent_text(i), w.percent), gain(i.change)}};
}

std::string draw(const Bulletin& b, const Glyphs& g) {
  const bool ansi = g.ansi;
  Sheet sheet(g);
  std::string shades(g.shades);
  std::string dark(g.shades.rbegin(), g.shades.rend());

  sheet.rule(g.top_left, g.top_right);
  std::string day = b.date + "   Market day " + plain_number(b.market_day);
  std::string title = "BRIMVALE STOCK EXCHANGE";
  std::size_t title_width = dark.size() + title.size() + shades.size() + 2;
  sheet.row({{dark + " ", kFrame},
             {title, kTitle},
             {" " + shades, kFrame},
             {std::string(kContent - title_width - day.size(), ' '), kNormal},
             {day, kBright}});
  std::string prices;
  if (b.last_update == 0.0f)
    prices = "no daily update yet";
  else if (b.last_update != b.market_day)
    prices = "prices of market day " + plain_number(b.last_update);
  std::string board = cut(cleaned(b.board, ansi), kContent - prices.size() - 1);
  sheet.row({{board, kFigure},
             {std::string(kContent - board.size() - prices.size(), ' '), kNormal},
             {prices, kNormal}});

  sheet.rule(g.tee_right, g.tee_left);
  sheet.row({{"The ten best traders by annualised rate of return", kTitle}});
  sheet.row({{"Rank  Trader" + std::string(24, ' ') + "Net Worth   ROR % p.a.", kNormal}});
  const std::size_t ranks = std::min(b.ranking.size(), kBulletinRanks);
  for (std::size_t i = 0; i < ranks; ++i) {
    const BulletinTrader& t = b.ranking[i];
    sheet.row({{terminal::render_mask(static_cast<float>(i + 1), "###") + ".  ", kNormal},
               {padded(cleaned(t.name, ansi), kTraderName), kBright},
               {terminal::render_mask(t.networth, "###########.##"), kFigure},
               {terminal::render_mask(t.ror, "##########.##"), gain(t.ror)}});
  }
  if (ranks == 0) sheet.row({{"No traders have joined the exchange yet.", kFrame}});

  sheet.rule(g.tee_right, g.tee_left, g.tee_down);
  sheet.columns({{"The day's biggest risers", kTitle}}, {{"The day's biggest fallers", kTitle}});
  const auto up = movers(b, true, kBulletinMovers);
  const auto down = movers(b, false, kBulletinMovers);
  std::vector<const BulletinIssue*> shown = up;
  shown.insert(shown.end(), down.begin(), down.end());
  const MoverWidths widths = mover_widths(shown, ansi);
  const std::size_t rows = std::max<std::size_t>({up.size(), down.size(), 1});
  for (std::size_t i = 0; i < rows; ++i) {
    Pieces left, right;
    if (i < up.size()) left = mover(*up[i], ansi, widths);
    if (i < down.size()) right = mover(*down[i], ansi, widths);
    if (i == 0 && up.empty()) left = {{"No issue rose.", kFrame}};
    if (i == 0 && down.empty()) right = {{"No issue fell.", kFrame}};
    sheet.columns(left, right);
  }

  sheet.rule(g.tee_right, g.tee_left, g.tee_up);
  sheet.row({{"The day's news", kTitle}});
  for (const NewsLine& n : b.news) {
    const auto lines = wrapped(cleaned(n.text, ansi), kContent - 2);
    for (std::size_t i = 0; i < lines.size(); ++i)
      sheet.row({{i == 0 ? std::string(1, g.bullet) + " " : "  ", n.company ? kFigure : kTitle},
                 {lines[i], kNormal}});
  }
  if (b.news.empty()) sheet.row({{"No news: the market has not moved yet.", kFrame}});
  sheet.rule(g.bottom_left, g.bottom_right);
  return sheet.take();
}

}  // namespace

std::string bulletin_screen(const Bulletin& b) {
  return draw(b, kScreenGlyphs) + league_rows(b);
}

std::string bulletin_text(const Bulletin& b) {
  return draw(b, kTextGlyphs) + league_rows(b);
}

}  // namespace bv::host
