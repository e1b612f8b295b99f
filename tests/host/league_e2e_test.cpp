// A league of two boards through the real program, the mailer played by the test
// (LeagueBoards::carry): files that must be refused, a member that misses nights, and
// the league's ranking as callers of either board see it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "host/league/league_config.h"
#include "host/league/league_file.h"
#include "host/league_boards.h"
#include "platform/files.h"

namespace bv::testing {
namespace {

namespace fs = std::filesystem;
using host::league::LeagueFile;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The bytes a board queued under name for the other board, taken out of its queue.
std::string take_queued(const LeagueBoards::Board& from, const LeagueBoards::Board& to,
                        const std::string& name) {
  // The queue has one folder for each destination, named by the address with dashes for its
  // punctuation: 1:1/2 becomes 1-1-2. The file is read and left in place, so a carry() after this
  // call still finds what the board listed.
  const std::string folder =
      from.dir + "/league.out/" + std::string(to.address == "1:1/2" ? "1-1-2" : "1-1-1");
  const std::string bytes = read_text(folder + "/" + name);
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

// Decodes a sealed file into fields a test can alter and seal again. The key lookup ignores the
// address it is asked about and answers with the key in the sender's own settings, so a file
// sealed with a different key is refused here. The league name must match the one league_init()
// gives.
LeagueFile opened(const std::string& bytes, const LeagueBoards::Board& sender) {
  auto files = platform::make_directory_files(sender.dir);
  const auto config = host::league::load_config(*files);
  auto o = host::league::open_file(
      bytes, [&](const host::league::Address&) { return config->key; }, "Rally Cup");
  EXPECT_TRUE(o.file) << o.refusal;
  return *o.file;
}

// Brings the member to day 70 and holds back the coordinator's day 71, the one day the member
// could apply next. The bad files are mostly altered copies of that day, so each refusal comes
// from the alteration. One receive then meets them all, and the market and traders are compared
// with copies taken before it.
TEST(LeagueE2E, EveryBadFileIsSetAsideWithItsReasonAndChangesNothing) {
  LeagueBoards league("03-10-2027 10:00:00");
  ASSERT_EQ(league.run({"daily", "--dir", league.coordinator.dir}).second, 0);
  // Copied now because the case 0045000E offers this day again once the member has moved on to day
  // 70.
  const std::string day69 = take_queued(league.coordinator, league.member, "00450001.BVD");
  league.carry(league.coordinator, league.member);
  ASSERT_EQ(league.run({"daily", "--dir", league.member.dir}).second, 0);
  league.clock = "03-11-2027 10:00:00";
  ASSERT_EQ(league.run({"daily", "--dir", league.coordinator.dir}).second, 0);
  league.carry(league.coordinator, league.member);
  ASSERT_EQ(league.run({"daily", "--dir", league.member.dir}).second, 0);
  league.clock = "03-12-2027 10:00:00";
  ASSERT_EQ(league.run({"daily", "--dir", league.coordinator.dir}).second, 0);
  // No carry() follows this night, so the member stays at day 70. The first four digits of the
  // name are the day in hex: 0047 is 71.
  const std::string day71 = take_queued(league.coordinator, league.member, "00470001.BVD");
  const LeagueFile good = opened(day71, league.coordinator);
  // The real key lets a forged file pass the signature check, so that it is refused for the reason
  // under test. The second pair is known to neither board.
  const host::league::SecretKey coordinator_key =
      host::league::read_secret_key(league.coordinator.dir);
  host::league::PublicKey other_pub{};
  host::league::SecretKey other_key{};
  host::league::make_key_pair(other_pub, other_key);

  auto flipped = day71;
  // One changed bit is enough: the contents no longer match the signature, though the header still
  // names 1:1/1.
  flipped[host::league::kHeaderBytes + 100] ^= 0x04;
  LeagueFile from_elsewhere = good;
  // The member has no key for 1:9/9, so the expected reason is the unknown sender and not a bad
  // signature, even though other_key seals this file.
  from_elsewhere.sender = {1, 9, 9};
  LeagueFile other_league = good;
  other_league.league = "Other Cup";
  LeagueFile ahead = good;
  // The sequence holds the day this one follows. A member at day 70 takes only a file that follows
  // 70, so 73 after 72 leaves a gap.
  ahead.day = 73;
  ahead.sequence = 72;
  // One byte over the limit, the smallest size that must be refused as oversized.
  std::string oversized = day71;
  oversized.resize(host::league::kMaxFileBytes + 1, 'x');
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason;
  };
  // Each reason is the full text expected after the kept name in the program's output. The last
  // case holds sound bytes and is refused for its name alone; a backslash is an ordinary character
  // in a Linux file name, so the file can be created as written.
  const std::vector<Case> cases = {
      {"0047000A.BVD", flipped, "bad signature from 1:1/1"},
      {"0047000B.BVD", host::league::seal(good, other_key), "bad signature from 1:1/1"},
      {"0047000C.BVD", host::league::seal(from_elsewhere, other_key), "unknown sender 1:9/9"},
      {"0047000D.BVD", host::league::seal(other_league, coordinator_key), "another league"},
      {"0045000E.BVD", day69, "an old day again (day 69, this board has day 70)"},
      {"0049000F.BVD", host::league::seal(ahead, coordinator_key),
       "a day skipped ahead (day 73 follows day 72, this board has day 70)"},
      {"00470010.BVD", day71.substr(0, day71.size() - 10), "truncated"},
      {"00470011.BVD", oversized, "oversized"},
      {"..\\00470001.BVD", day71, "a name with a path in it"},
  };
  for (const Case& c : cases)
    std::ofstream(league.member.inbound + "/" + c.name, std::ios::binary) << c.bytes;
  // A link in the inbound is never followed, even to a sound file.
  const std::string sound = league.root.write("sound.BVD", day71);
  ASSERT_EQ(::symlink(sound.c_str(), (league.member.inbound + "/00470012.BVD").c_str()), 0);
  // Other mail in the inbound is not the league's to touch.
  std::ofstream(league.member.inbound + "/0000abcd.pkt") << "netmail";

  const std::string market = LeagueBoards::shared_market(league.member);
  const std::string traders = read_text(league.member.dir + "/BVTRADER.dat");
  auto [said, status] = league.run({"league", "receive", "--dir", league.member.dir});
  EXPECT_EQ(status, 0) << said;
  // Nine cases and the link make ten. The .pkt file is not counted, and refusals leave the exit
  // status at 0.
  EXPECT_TRUE(has(said, "0 market day(s) applied, 0 standings taken, 10 file(s) set aside."))
      << said;
  EXPECT_EQ(LeagueBoards::shared_market(league.member), market);
  EXPECT_EQ(read_text(league.member.dir + "/BVTRADER.dat"), traders);

  // A sibling of the inbound: member-ftn/in gives member-ftn/bad.
  const std::string bad = fs::path(league.member.inbound).parent_path() / "bad";
  const std::string log = league.log_of(league.member);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string kept = c.name;
    // The kept name cannot begin with a dot or hold a backslash: ..\00470001.BVD becomes
    // _.._00470001.BVD.
    if (kept[0] == '.') kept = "_" + kept;
    for (char& ch : kept)
      if (ch == '\\') ch = '_';
    EXPECT_TRUE(fs::exists(bad + "/" + kept));
    EXPECT_FALSE(fs::exists(league.member.inbound + "/" + c.name));
    EXPECT_TRUE(has(said, "set aside as " + bad + "/" + kept + ": " + c.reason + "\n")) << said;
    // Only the first 55 characters are compared, so a long reason is checked by its beginning: the
    // skipped day is matched up to "(day 73 follow".
    EXPECT_TRUE(has(log, ("League: " + std::string(c.name) + " " + c.reason).substr(0, 55))) << log;
  }
  EXPECT_TRUE(has(said, "00470012.BVD set aside as " + bad + "/00470012.BVD: a link, not a file"));
  EXPECT_TRUE(fs::exists(league.member.inbound + "/0000abcd.pkt"));
  // The sound file itself still applies.
  std::ofstream(league.member.inbound + "/00470001.BVD", std::ios::binary) << day71;
  // The same bytes were refused a moment ago under a bad name. That must leave no mark against day
  // 71 itself.
  auto [applied, ok] = league.run({"league", "receive", "--dir", league.member.dir});
  EXPECT_TRUE(has(applied, "1 market day(s) applied")) << applied;
  EXPECT_EQ(LeagueBoards::shared_market(league.member),
            LeagueBoards::shared_market(league.coordinator));
  auto [status_text, status_ok] = league.run({"league", "status", "--dir", league.member.dir});
  // A later receive that succeeds does not clear the list of files set aside.
  EXPECT_TRUE(has(status_text, "Set aside: " + bad + "/0047000A.BVD\n")) << status_text;
}

TEST(LeagueE2E, AMemberThatMissesThreeNightsStaysPutAndThenCatchesUpInOrder) {
  LeagueBoards league("03-10-2027 02:00:00");
  ASSERT_EQ(league.run({"daily", "--dir", league.coordinator.dir}).second, 0);
  league.carry(league.coordinator, league.member);
  ASSERT_EQ(league.run({"daily", "--dir", league.member.dir}).second, 0);
  ASSERT_EQ(LeagueBoards::shared_market(league.member),
            LeagueBoards::shared_market(league.coordinator));
  const std::string day69 = LeagueBoards::shared_market(league.member);

  for (const char* night : {"03-11-2027 02:00:00", "03-12-2027 02:00:00", "03-13-2027 02:00:00",
                            "03-14-2027 02:00:00"}) {
    league.clock = night;
    ASSERT_EQ(league.run({"daily", "--dir", league.coordinator.dir}).second, 0);
    // Leaves before the member's run, so the coordinator is at day 73 and the member's next run
    // comes after the mail. The three earlier nights are the missed ones.
    if (league.clock == "03-14-2027 02:00:00") break;
    // The mail does not get through: the member goes on at its last day, and says so.
    auto [said, status] = league.run({"daily", "--dir", league.member.dir});
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(has(said, "Market day 69: no new day from the coordinator 1:1/1")) << said;
    EXPECT_EQ(LeagueBoards::shared_market(league.member), day69);
  }
  EXPECT_TRUE(has(league.log_of(league.member), "League: no new day from 1:1/1; stays at day 69"));
  // Four nights of the coordinator, each file listed once.
  const std::vector<std::string> carried = league.carry(league.coordinator, league.member);
  // Days 70 to 73 are 0046 to 0049 in hex, each followed by that night's .BVL. Those count from 2,
  // since the first went out with day 69. Comparing the whole list also fixes the order, oldest
  // first.
  EXPECT_EQ(carried, (std::vector<std::string>{"00460001.BVD", "00020001.BVL", "00470001.BVD",
                                               "00030001.BVL", "00480001.BVD", "00040001.BVL",
                                               "00490001.BVD", "00050001.BVL"}));
  auto [said, status] = league.run({"daily", "--dir", league.member.dir});
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(has(said, "Market day 73: 4 day(s) from the coordinator applied.")) << said;
  EXPECT_EQ(LeagueBoards::shared_market(league.member),
            LeagueBoards::shared_market(league.coordinator));
  const std::string log = league.log_of(league.member);
  std::size_t at = 0;
  for (const char* day : {"70", "71", "72", "73"}) {
    // Each search starts where the last match began, so the days must be logged in ascending
    // order. After a miss the position stays put, and the remaining days are still checked.
    const std::size_t next = log.find(std::string("League: market day ") + day + " from 1:1/1", at);
    EXPECT_NE(next, std::string::npos) << day << "\n" << log;
    at = next == std::string::npos ? at : next;
  }
  EXPECT_EQ(league.run({"check", "--dir", league.member.dir}).second, 0);
}

TEST(LeagueE2E, ATradeOnEitherBoardShowsInBothBoardsLeagueRanking) {
  LeagueBoards league("03-10-2027 10:00:00");
  ASSERT_EQ(league.run({"daily", "--dir", league.coordinator.dir}).second, 0);
  league.carry(league.coordinator, league.member);
  ASSERT_EQ(league.run({"daily", "--dir", league.member.dir}).second, 0);
  trade_and_rank(league, league.member, "Jane Member");
  trade_and_rank(league, league.coordinator, "Carl Coordinator");
  // The order matters: the coordinator needs the member's standings before it sends, or the
  // ranking that goes back would lack the member's trader.
  ASSERT_EQ(league.run({"league", "send", "--dir", league.member.dir}).second, 0);
  league.carry(league.member, league.coordinator);
  ASSERT_EQ(league.run({"league", "receive", "--dir", league.coordinator.dir}).second, 0);
  ASSERT_EQ(league.run({"league", "send", "--dir", league.coordinator.dir}).second, 0);
  league.carry(league.coordinator, league.member);
  ASSERT_EQ(league.run({"league", "receive", "--dir", league.member.dir}).second, 0);

  const std::string header =
      "League Rally Cup: traders of every board by annualised rate of return:\r\n"
      "Rank  Board                Trader                      Net Worth  ROR % p.a.\r\n";
  for (const LeagueBoards::Board* b : {&league.member, &league.coordinator}) {
    SCOPED_TRACE(b->name);
    // A further caller on each board opens a new session, since the first two sessions ended
    // before the standings were exchanged.
    const std::string seen = trade_and_rank(league, *b, "Ann Later");
    const std::size_t at = seen.find(header);
    ASSERT_NE(at, std::string::npos) << seen;
    // Only the text after the header is searched, so a name shown earlier in the session cannot
    // satisfy the checks. Both traders made the same purchase in the same market, hence the equal
    // net worth.
    const std::string table = seen.substr(at + header.size());
    // The coordinator names the boards: its own by its settings, the member as it added it.
    EXPECT_TRUE(has(table, "Member Board         Jane Member                   9794.50")) << table;
    EXPECT_TRUE(has(table, "Brimvale Board       Carl Coordinator              9794.50")) << table;
  }
}

TEST(LeagueE2E, ABoardWithoutALeagueHasNoLCommand) {
  TempDir dir;
  DoorProcess init({"init", "--dir", dir.path()});
  ASSERT_EQ(init.finish(), 0);
  const std::string drop = dir.write("DOOR32.SYS", door32("Jane Smith"));
  DoorProcess door({"door", "--dropfile", drop, "--dir", dir.path()});
  ASSERT_TRUE(door.wait_for("Press [Enter] To Continue..."));
  door.send("\r");
  ASSERT_TRUE(door.wait_for("Press [Enter] to continue..."));
  door.send("\r");
  // The prompt must come straight after the Z line. On a league's board the L line stands between
  // them, as trade_and_rank() expects.
  ASSERT_TRUE(door.wait_for("   Z - playing instructions\r\n\r\nCommand (? for the menu)? "));
  door.send("L\r");
  ASSERT_TRUE(door.wait_for("L\r\n"));
  ASSERT_TRUE(door.wait_for("Command (? for the menu)? "));  // after the bad-command reply
  door.send("Q\r");
  door.finish();
  EXPECT_FALSE(has(door.output(), "[L]eague"));
  EXPECT_FALSE(has(door.output(), "League"));
  // Run without LeagueBoards, whose constructor would put the market in a league. The process is
  // finished before its output is read, so the comparison below covers the whole message.
  auto [said, status] = [&] {
    DoorProcess p({"league", "send", "--dir", dir.path()}, DoorProcess::Io::Pipe, {}, true);
    const int s = p.finish();
    return std::make_pair(p.output(), s);
  }();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(said, "brimvale: the market in " + dir.path() +
                      " is in no league (\"brimvale league init\" makes one)\n");
}

}  // namespace
}  // namespace bv::testing
