// What the board shows of the market between calls: three files written from one
// consistent read of the market.
//
// - bulletin.ans: a screen in ANSI colour in the PC character set, at most 79
//   columns wide, that a board shows as it stands (a bulletin or a menu entry);
// - bulletin.txt: the same screen in plain ASCII, for plain-text boards and mail;
// - index.html: one self-contained page for the board's web server (bulletin_page.cpp).
//
// Promises:
// - The market is only read: the files are written after the read, outside the
//   market lock, each to a temporary name in the same folder and renamed over the
//   old one, so a board or a web server reads either the old file or the new one whole.
// - The ranking is the R command's: the valuation of every trader (value_traders) and
//   the ranking's measure and order (host/market/ranking.h), counted on today's market day.
//   Nothing is stored, unlike R, which stores each trader's net worth and return.
// - Texts from the market files (trader and issue names, the news) reach the files
//   cleaned: no control byte (nor 0x9B, a control introducer on some terminals) in
//   the screens, no byte above 127 in the plain text, HTML-escaped on the page.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bvsubs/library.h"
#include "host/board/settings.h"
#include "host/market/daily.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace bv::host {

inline constexpr const char* kBulletinScreenFile = "bulletin.ans";
inline constexpr const char* kBulletinTextFile = "bulletin.txt";
inline constexpr const char* kBulletinPageFile = "index.html";

// How many of the best traders each shows.
inline constexpr std::size_t kBulletinRanks = 10;
inline constexpr std::size_t kPageRanks = 50;
// How many risers and how many fallers the screens show.
inline constexpr std::size_t kBulletinMovers = 5;

struct BulletinTrader {
  std::string name;  // TR_NAME without trailing blanks, as stored
  float networth = 0;
  float ror = 0;
};

struct BulletinIssue {
  std::string ticker;  // as stored
  std::string name;
  float price = 0;
  float change = 0;  // since the day before (0 when that day is not known)
  float percent = 0;
  float high = 0, low = 0;     // ST_HIGH and ST_LOW: the 60-day high and low
  std::vector<float> history;  // the 60 days, oldest first; 0 where a day is not known
};

// The league's ranking, on a board that plays in a league (host/league/): its best
// traders across the boards, best first.
struct BulletinLeagueTrader {
  std::string board;
  std::string trader;
  float networth = 0;
  float ror = 0;
};
struct BulletinLeague {
  std::string name;
  std::vector<BulletinLeagueTrader> ranking;  // at most kPageRanks
};

struct Bulletin {
  std::string board;    // the board's name (settings, BBS_NAME)
  std::string address;  // how to reach the board (settings, BBS_ADDRESS), "" for none
  std::string date;     // the clock's "MM-DD-YYYY" and "hh:mm:ss" at the read
  std::string time;
  float market_day = 0;   // today's market day
  float last_update = 0;  // the market day of the last daily update; 0: never
  std::size_t traders = 0;
  std::vector<BulletinTrader> ranking;   // the best kPageRanks at most, best first
  std::vector<BulletinIssue> issues;     // in the order of the stock file
  std::vector<NewsLine> news;            // the last update's news
  std::optional<BulletinLeague> league;  // only on a league's board
};

// Reads the bulletin's figures from the open market of lib (XDAT done) as the
// clock's day finds them; changes no record. The channel buffers and the calendar's
// fields (XDAY) are left as the reads leave them.
Bulletin read_bulletin(Library& lib, platform::Clock& clock, const std::string& board);
// The same, with the board's name and address from its settings.
Bulletin read_bulletin(Library& lib, platform::Clock& clock, const Settings& settings);

// The risers (change above 0, largest per cent first) or the fallers (below 0,
// largest fall first) of the day, at most n, the stock file's order between equals.
std::vector<const BulletinIssue*> movers(const Bulletin& b, bool risers, std::size_t n);

// The three files' contents.
std::string bulletin_screen(const Bulletin& b);  // bulletin.ans
std::string bulletin_text(const Bulletin& b);    // bulletin.txt
std::string bulletin_page(const Bulletin& b);    // index.html

// Writes the three files into folder, the files of the folder called name (which must
// exist), each by a temporary name and a rename. Throws platform::FileError naming the
// file that failed.
void write_bulletins(const Bulletin& b, platform::FileSystem& folder, const std::string& name);

// The folder the settings name for the bulletins (BULLETIN_DIR, a relative one taken
// from the market directory dir), or nothing when they name none.
std::optional<std::string> bulletin_folder(const std::string& dir, const Settings& settings);

// The bulletins of `brimvale daily`, when the settings name their folder: read from
// the market as the update leaves it, before it is committed, and written once the
// lock is given back. A fault here never undoes the update: it is told on stderr.
class DailyBulletins {
 public:
  // Reads the settings among files, those of the market in dir (a SettingsError when
  // they are malformed).
  DailyBulletins(platform::FileSystem& files, const std::string& dir);
  void read(Library& lib, platform::Clock& clock);
  // The league's table for the bulletins read (nothing when none were).
  void add_league(BulletinLeague league) {
    if (bulletin_) bulletin_->league = std::move(league);
  }
  // The files of a folder of the machine, opened by the command that runs.
  using OpenFolder = std::function<std::unique_ptr<platform::FileSystem>(const std::string&)>;
  // Writes the files read, if any, into their folder opened through open, and says
  // where on stdout; false after a fault.
  bool write(const OpenFolder& open);

 private:
  std::optional<std::string> folder_;
  Settings settings_;
  std::optional<Bulletin> bulletin_;
  std::string fault_;
};

}  // namespace bv::host
