#include "host/market/bulletin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#ifdef BRIMVALE_HAVE_PNG
#include <png.h>
#endif

#include "bvsubs/data/layout.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_random.h"
#include "fakes/temp_dir.h"
#include "host/cli/daily.h"
#include "host/cli/market_folder.h"
#include "host/commands/game.h"
#include "host/fake_dialogue.h"
#include "host/market/daily.h"

namespace bv::host {
namespace {

using testing::FakeDialogue;
using testing::TempDir;

// ---- the fixed market of the golden bulletins ----
//
// Five issues, today's price in slot 60 and yesterday's in slot 59: ABC rises by
// 5.05 %, B&D (a hostile name, listed ten days ago) by 3.57 %, FLT stands, DIP falls
// by 1.25 % and XYZ by 6.74 %. Twelve traders on market day 69 (10 March 2026), two
// of them with hostile names, one long ABC and one short XYZ; three news items, one
// long enough to wrap and one with the hostile issue's name.

constexpr const char* kHostileIssue = "<i>Blink\x1b[5m\x9b\x82 & Co";
constexpr const char* kScriptTrader = "<script>alert(1)</script>";
constexpr const char* kEscapeTrader =
    "ESC\x1b[2J\x82T\x9b"
    "E";

data::IssuePlan issue(const char* ticker, const char* name, float today, float yesterday,
                      float (*day)(int slot)) {
  data::IssuePlan i = FakeDialogue::issue(ticker, name, today, 0);
  for (int k = 1; k <= 58; ++k) i.history[static_cast<std::size_t>(k - 1)] = day(k);
  i.history[58] = yesterday;
  i.history[59] = today;
  i.high = *std::max_element(i.history.begin(), i.history.end());
  i.low = today;
  for (float v : i.history)
    if (v > 0.0f) i.low = std::min(i.low, v);
  return i;
}

std::vector<data::IssuePlan> fixture_issues() {
  return {
      issue("ABC", "Abacus Cables", 13.0f, 12.375f,
            [](int k) { return 10.0f + 0.125f * static_cast<float>((k - 1) / 3); }),
      issue("XYZ", "Xylo Yards", 45.0f, 48.25f,
            [](int k) { return 50.0f - 0.125f * static_cast<float>((k - 1) / 4); }),
      issue("FLT", "Flatland Farms", 20.0f, 20.0f, [](int) { return 20.0f; }),
      issue("B&D", kHostileIssue, 7.25f, 7.0f,
            [](int k) { return k < 51 ? 0.0f : 5.0f + 0.25f * static_cast<float>(k - 51); }),
      issue("DIP", "Dipping Dairies", 29.625f, 30.0f, [](int) { return 30.0f; }),
  };
}

void plant_traders(FakeDialogue& d) {
  d.trader(2, "TEST TRADER", 8000, 10000, 60);
  d.trader(3, "OTHER TRADER", 12000, 10000, 69);  // joined today: one day counts
  d.trader(4, kScriptTrader, 11000, 10000, 40);
  d.trader(5, kEscapeTrader, 13000, 10000, 50);
  d.trader(6, "BOB SHORT", 15000, 10000, 30);
  for (int r = 7; r <= 13; ++r)
    d.trader(static_cast<float>(r), "TRADER " + std::to_string(r),
             10000.0f + 100.0f * static_cast<float>(r - 6), 10000, static_cast<float>(20 + r));
  d.holding(2, 2, 2, 200, 11);   // TEST TRADER: 200 ABC
  d.holding(3, 6, 3, -100, 50);  // BOB SHORT: 100 XYZ short
}

void plant_fixture(FakeDialogue& d) {
  plant_traders(d);
  d.stock_field(1, data::ST_HIGH, 69);  // updated today
  std::ofstream news(d.dir.file(kNewsFile), std::ios::binary);
  news << "C|ABC|Abacus Cables wins the contract to wire every exchange of the northern "
          "provinces, its largest order in years.\n"
       << "C|B&D|" << kHostileIssue << " rises on rumours.\n"
       << "E||Interest rates hold steady.\n";
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The rows of a screen, CR LF cut off; a row without one is kept with "<no CR LF>".
std::vector<std::string> rows(const std::string& screen) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t at; (at = screen.find("\r\n", from)) != std::string::npos; from = at + 2)
    out.push_back(screen.substr(from, at - from));
  if (from < screen.size()) out.push_back(screen.substr(from) + "<no CR LF>");
  return out;
}

// The bytes a screen shows: its colour sequences (ESC [ digits and ';' m) taken out.
// Any other escape is left in, for the checks to find.
std::string without_colours(const std::string& row) {
  std::string out;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (row[i] == '\x1b' && i + 1 < row.size() && row[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < row.size() && (std::isdigit(static_cast<unsigned char>(row[j])) || row[j] == ';'))
        ++j;
      if (j < row.size() && row[j] == 'm') {
        i = j;
        continue;
      }
    }
    out += row[i];
  }
  return out;
}

// The file in tests/host/golden, or, with BRIMVALE_UPDATE_GOLDEN set, replaces it.
void expect_golden(const std::string& bytes, const std::string& name) {
  const std::string path = std::string(BRIMVALE_GOLDEN_DIR) + "/" + name;
  if (std::getenv("BRIMVALE_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary) << bytes;
    return;
  }
  EXPECT_EQ(bytes, read_file(path))
      << name << " differs from " << path << " (BRIMVALE_UPDATE_GOLDEN=1 rewrites it)";
}

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string quoted(const std::string& s) {
  return "'" + s + "'";
}

// The real binary, its clock pinned to the fixture's day.
Outcome brimvale(const std::vector<std::string>& args) {
  TempDir logs;
  std::string command = "BRIMVALE_CLOCK='03-10-2026 12:00:00' " + quoted(BRIMVALE_BINARY);
  for (const std::string& a : args) command += " " + quoted(a);
  command += " >" + quoted(logs.file("out")) + " 2>" + quoted(logs.file("err")) + " </dev/null";
  Outcome r;
  int raw = std::system(command.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = read_file(logs.file("out"));
  r.err = read_file(logs.file("err"));
  return r;
}

// ---- the screens ----

TEST(BulletinCommand, WritesTheGoldenScreensOfAFixedMarket) {
  FakeDialogue d(fixture_issues());
  plant_fixture(d);
  TempDir out;
  Outcome r = brimvale({"bulletin", "--dir", d.dir.path(), "--out", out.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Market day 69: bulletin.ans, bulletin.txt and index.html written in " +
                       out.path() + ".\n");
  EXPECT_EQ(out.entries(),
            (std::vector<std::string>{"bulletin.ans", "bulletin.txt", "index.html"}));
  expect_golden(read_file(out.file("bulletin.ans")), "bulletin.ans");
  expect_golden(read_file(out.file("bulletin.txt")), "bulletin.txt");
}

TEST(BulletinCommand, RefusesAMissingMarketOrFolder) {
  TempDir empty;
  FakeDialogue d(fixture_issues());
  const std::string gone = d.dir.file("gone");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"bulletin", "--dir", empty.path()},
       "brimvale: there is no market in " + empty.path() + " (\"brimvale init --dir " +
           empty.path() + "\" makes one)\n"},
      {{"bulletin", "--dir", d.dir.path(), "--out", gone},
       "brimvale: the bulletins' folder " + gone + " is not there\n"},
  };
  for (const Case& c : cases) {
    Outcome r = brimvale(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
  }
  EXPECT_EQ(empty.entries(), std::vector<std::string>{});
}

TEST(BulletinScreens, KeepToTheirCharacterSetsAndWidthAndCleanTheMarketsTexts) {
  FakeDialogue d(fixture_issues());
  plant_fixture(d);
  const Bulletin b = read_bulletin(d.lib(), d.clock, "Test Board");
  const std::string ans = bulletin_screen(b), txt = bulletin_text(b);

  for (const std::string& row : rows(txt)) {
    EXPECT_LE(row.size(), 79u) << row;
    for (char c : row) EXPECT_TRUE(c >= 32 && c <= 126) << static_cast<int>(c) << " in " << row;
  }
  for (const std::string& raw : rows(ans)) {
    const std::string row = without_colours(raw);
    EXPECT_LE(row.size(), 79u) << row;
    for (char c : row) {
      auto u = static_cast<unsigned char>(c);
      EXPECT_TRUE(u >= 32 && u != 127 && u != 0x9B) << u << " in " << row;
    }
  }
  // The PC character set's box, never UTF-8 (no lead byte 0xC2..0xF4 before a 0x80..0xBF).
  EXPECT_NE(ans.find("\xC9\xCD\xCD"), std::string::npos);
  EXPECT_EQ(ans.find("\xE2\x95"), std::string::npos);

  // The hostile names, cleaned: control bytes and 0x9B shown as '?', PC letters kept on
  // the ANSI screen only.
  EXPECT_NE(ans.find("ESC?[2J\x82T?E"), std::string::npos);
  EXPECT_NE(txt.find("ESC?[2J?T?E"), std::string::npos);
  EXPECT_NE(txt.find("* <i>Blink?[5m?? & Co rises on rumours."), std::string::npos);
  EXPECT_NE(txt.find(kScriptTrader), std::string::npos);  // plain text: shown as it is
}

TEST(BulletinScreens, RankTheTradersAsTheRankingCommandDoesAndWriteNothing) {
  FakeDialogue d;
  plant_traders(d);
  const auto before = d.snapshot();
  const Bulletin b = read_bulletin(d.lib(), d.clock, "Test Board");
  EXPECT_EQ(d.snapshot(), before);
  EXPECT_EQ(b.traders, 12u);
  ASSERT_EQ(b.ranking.size(), 12u);
  const std::string txt = bulletin_text(b);

  testing::FakeRandom random{0.5f};
  Game game(d, random);
  ASSERT_TRUE(game.dispatch("R"));
  const auto lines = d.lines();
  ASSERT_GE(lines.size(), 14u);
  // R's rows 1..10 are the bulletin's ten, figure for figure; R has the same
  // names as the plain text as long as they are plain ASCII (the text shows the PC
  // character set's letters as '?', R as they are).
  std::size_t compared = 0;
  for (std::size_t i = 0; i < 10; ++i) {
    const std::string& row = lines[2 + i];
    if (std::any_of(row.begin(), row.end(), [](char c) { return (c & 0x80) != 0; })) continue;
    std::string framed = "| " + row + std::string(75 - row.size(), ' ') + " |\r\n";
    EXPECT_NE(txt.find(framed), std::string::npos) << row;
    ++compared;
  }
  EXPECT_GE(compared, 9u);
  // The eleventh is only on the page.
  EXPECT_EQ(txt.find(" 11.  "), std::string::npos);
}

// ---- the page ----

TEST(BulletinPage, ShowsEveryIssueWithAChartAndEscapesTheMarketsTexts) {
  FakeDialogue d(fixture_issues());
  plant_fixture(d);
  const Bulletin b = read_bulletin(d.lib(), d.clock, "Test & Board");
  const std::string page = bulletin_page(b);

  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_NE(page.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"),
            std::string::npos);
  EXPECT_EQ(count(page, "<svg class=\"chart\""), 5u);
  EXPECT_EQ(count(page, "<polyline"), 5u);
  EXPECT_EQ(count(page, "<td class=\"sym\">"), 5u);
  EXPECT_EQ(count(page, "<tr><td class=\"n\">"), 12u);  // every trader: fewer than kPageRanks
  EXPECT_NE(page.find("<td class=\"sym\">ABC</td><td class=\"name\">Abacus Cables</td>"
                      "<td class=\"n\" data-label=\"Price\">13.000</td>"
                      "<td class=\"n up\" data-label=\"Change\">+0.625</td>"
                      "<td class=\"n\" data-label=\"High\">13.000</td>"
                      "<td class=\"n\" data-label=\"Low\">10.000</td>"),
            std::string::npos);
  // Ten days known of B&D: ten points, the first at the chart's eleventh day from the left.
  const std::size_t hostile = page.find("<td class=\"sym\">B&amp;D</td>");
  ASSERT_NE(hostile, std::string::npos);
  const std::size_t points = page.find("points=\"", hostile);
  EXPECT_EQ(page.substr(points, 24), "points=\"100.0,31.0 102.0");

  // Escaped and cleaned, the PC letters in UTF-8: nothing from the files is markup.
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(page.find("&lt;i&gt;Blink?[5m\xC2\xA2\xC3\xA9 &amp; Co"), std::string::npos);
  EXPECT_NE(page.find("ESC?[2J\xC3\xA9T\xC2\xA2"
                      "E"),
            std::string::npos);
  EXPECT_NE(page.find("Test &amp; Board"), std::string::npos);
  std::string lower = page;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* outside :
       {"<script", "http:", "https:", "src=", "url(", "@import", "<link", "<img", "<iframe", "<i>"})
    EXPECT_EQ(lower.find(outside), std::string::npos) << outside;
  for (char c : page) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 32) << int(c);
  EXPECT_NE(page.find("Content-Security-Policy\" content=\"default-src 'none'"), std::string::npos);
}

TEST(BulletinPage, SaysHowToReachTheBoardAsALinkOnlyForATelnetOrWebAddress) {
  FakeDialogue d(fixture_issues());
  struct Case {
    std::string address, shown;
  } cases[] = {
      {"telnet://bbs.example.org:2323",
       "<a href=\"telnet://bbs.example.org:2323\">telnet://bbs.example.org:2323</a>"},
      {"HTTPS://example.org/?a=1&b=\"<x>",
       "<a href=\"HTTPS://example.org/?a=1&amp;b=&quot;&lt;x&gt;\">"
       "HTTPS://example.org/?a=1&amp;b=&quot;&lt;x&gt;</a>"},
      {"javascript:alert(1)", "javascript:alert(1)"},
      {"http://", "http://"},
      {"http://a b", "http://a b"},
      {"bbs.example.org, port 23", "bbs.example.org, port 23"},
  };
  for (const Case& c : cases) {
    Settings settings;
    settings.bbs_address = c.address;
    const std::string page = bulletin_page(read_bulletin(d.lib(), d.clock, settings));
    EXPECT_NE(page.find("<p class=\"reach\">Call the board: " + c.shown + "</p>\n"),
              std::string::npos)
        << c.address;
    EXPECT_EQ(count(page, "<a "), c.shown.rfind("<a ", 0) == 0 ? 1u : 0u) << c.address;
  }
  EXPECT_EQ(bulletin_page(read_bulletin(d.lib(), d.clock, Settings{})).find("Call the board"),
            std::string::npos);
}

// A chart says what the figure beside it says: the day's change, even where the 60
// days fell (REB) or rose (SLP) the other way.
TEST(BulletinPage, EachChartIsColouredAsTheDaysChange) {
  FakeDialogue d({
      issue("REB", "Rebound Mills", 11.0f, 10.0f,
            [](int k) { return 30.0f - 0.25f * static_cast<float>(k); }),
      issue("SLP", "Slipping Silks", 39.0f, 40.0f,
            [](int k) { return 10.0f + 0.5f * static_cast<float>(k); }),
      issue("FLT", "Flatland Farms", 20.0f, 20.0f, [](int k) { return 10.0f + k; }),
  });
  const std::string page = bulletin_page(read_bulletin(d.lib(), d.clock, "Test Board"));
  for (const auto& [ticker, trend] :
       {std::pair{"REB", "up"}, std::pair{"SLP", "down"}, std::pair{"FLT", "flat"}}) {
    const std::size_t row = page.find(std::string("<td class=\"sym\">") + ticker);
    ASSERT_NE(row, std::string::npos) << ticker;
    const std::string tr = page.substr(row, page.find("</tr>", row) - row);
    EXPECT_NE(tr.find(std::string("<td class=\"n ") + trend + "\" data-label=\"Change\">"),
              std::string::npos)
        << tr;
    EXPECT_NE(tr.find(std::string("<polyline class=\"") + trend + "\""), std::string::npos) << tr;
  }
}

// ---- the page in a real browser ----

std::string find_chromium() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');)
    for (const char* name : {"chromium", "chromium-browser"}) {
      std::string file = dir + "/" + name;
      if (::access(file.c_str(), X_OK) == 0) return file;
    }
  return "";
}

// Runs the browser headless on page with extra, at most a minute; its output to out.
int chromium(const std::string& browser, const TempDir& work, const std::string& page,
             const std::string& extra, const std::string& out) {
  std::string command = "timeout -k 5 60 " + quoted(browser) +
                        " --headless --disable-gpu --hide-scrollbars --no-first-run"
                        " --user-data-dir=" +
                        quoted(work.file("profile")) + (::geteuid() == 0 ? " --no-sandbox" : "") +
                        " " + extra + " " + quoted("file://" + page) + " >" + quoted(out) + " 2>" +
                        quoted(work.file("browser.log")) + " </dev/null";
  int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(BulletinPage, RendersInAHeadlessBrowserWithAChartPerIssue) {
  const std::string browser = find_chromium();
  if (browser.empty())
    GTEST_SKIP() << "chromium is not installed (scripts/setup installs Debian's package): "
                    "the market page is not rendered";
  FakeDialogue d(fixture_issues());
  plant_fixture(d);
  TempDir work;
  write_bulletins(read_bulletin(d.lib(), d.clock, "Test Board"),
                  *platform::make_directory_files(work.path()), work.path());
  const std::string page = work.file("index.html");

  ASSERT_EQ(chromium(browser, work, page, "--dump-dom", work.file("dom.html")), 0)
      << read_file(work.file("browser.log"));
  const std::string dom = read_file(work.file("dom.html"));
  EXPECT_EQ(count(dom, "<svg class=\"chart\""), 5u);
  EXPECT_EQ(count(dom, "<polyline"), 5u);
  EXPECT_NE(dom.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_EQ(dom.find("<script"), std::string::npos);

#ifdef BRIMVALE_HAVE_PNG
  // A phone's width and a desktop's: the page draws its text and both kinds of chart.
  for (const auto& [width, height] : {std::pair{390, 844}, std::pair{1280, 900}}) {
    const std::string shot = work.file("shot.png");
    std::string size = std::to_string(width) + "," + std::to_string(height);
    ASSERT_EQ(chromium(browser, work, page, "--window-size=" + size + " --screenshot=" + shot,
                       work.file("shot.log")),
              0)
        << read_file(work.file("browser.log"));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, shot.c_str())) << size;
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << size;
    EXPECT_EQ(image.width, static_cast<png_uint_32>(width));
    EXPECT_EQ(image.height, static_cast<png_uint_32>(height));
    std::size_t drawn = 0, green = 0, red = 0;
    const std::size_t n = pixels.size() / 3;
    for (std::size_t i = 0; i < n; ++i) {
      const int r = pixels[3 * i], g = pixels[3 * i + 1], b = pixels[3 * i + 2];
      if (r != pixels[0] || g != pixels[1] || b != pixels[2]) ++drawn;
      if (g > r + 60 && g > b + 60) ++green;
      if (r > g + 80 && r > b + 80) ++red;
    }
    EXPECT_GT(drawn, n / 50) << size << ": the screenshot is blank";
    EXPECT_GT(green, 20u) << size;
    EXPECT_GT(red, 20u) << size;
    std::remove(shot.c_str());
  }
#else
  std::printf("brimvale: built without libpng: the screenshot is not looked at\n");
#endif
}

// ---- brimvale daily ----

void set_bulletin_dir(const std::string& market, const std::string& folder) {
  const std::string path = market + "/" + kSettingsFileName;
  std::string text = read_file(path);
  const std::size_t at = text.find("\nBULLETIN_DIR =");
  ASSERT_NE(at, std::string::npos);
  text = text.substr(0, at) + "\nBULLETIN_DIR = " + folder + "\n" +
         text.substr(text.find('\n', at + 1) + 1);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(DailyBulletins, AreWrittenAfterTheUpdateWhereTheSettingsNameAFolder) {
  TempDir dir;
  init_market(dir.path(), 26, false);
  testing::FakeClock clock(3, 10, 2026, 8 * 3600.0);
  testing::FakeRandom random{0.5f};
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run_daily_command(dir.path(), clock, random), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout().find("bulletins"), std::string::npos);
  const auto market = dir.entries();
  EXPECT_EQ(std::count(market.begin(), market.end(), "bulletin.ans"), 0);

  // A relative folder is the market directory's.
  set_bulletin_dir(dir.path(), "www");
  ASSERT_EQ(::mkdir(dir.file("www").c_str(), 0755), 0);
  clock.set_date(3, 12, 2026);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run_daily_command(dir.path(), clock, random), 0);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("The bulletins are written in " +
                                                          dir.path() + "/www.\n"),
            std::string::npos);
  EXPECT_EQ(std::vector<std::string>({"bulletin.ans", "bulletin.txt", "index.html"}), [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("www")))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }());
  const std::string txt = read_file(dir.file("www/bulletin.txt"));
  EXPECT_NE(txt.find("03-12-2026   Market day 71 |"), std::string::npos);
  EXPECT_EQ(count(read_file(dir.file("www/index.html")), "<svg class=\"chart\""), 20u);

  // A folder that is not there: the update stands; the status and stderr say so.
  set_bulletin_dir(dir.path(), "gone");
  clock.set_date(3, 13, 2026);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run_daily_command(dir.path(), clock, random), 1);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "brimvale: the bulletins were not written: the bulletins' folder " + dir.path() +
                "/gone is not there\n");
  auto files = platform::make_directory_files(dir.path());
  data::RecordChannel stocks;
  stocks.open(*files, data::kStockFile, data::kStockLength);
  stocks.get(1);
  EXPECT_EQ(stocks.num(data::ST_HIGH), 72.0f);
}

}  // namespace
}  // namespace bv::host
