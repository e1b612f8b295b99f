// Broker messages, the system log and the new-member text: the bytes on disk and
// the lines the caller receives.
#include "bvsubs/messages/messages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "bvsubs/data/codec.h"
#include "reports/report_fixture.h"

namespace bv::testing {
namespace {

// Low byte first, as the record fields are stored: 32767 becomes ff 7f.
std::string le16(int n) {
  return std::string{static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff)};
}

// A broker message record as stored: addressee, flag, 74 characters of text.
std::string message(int trader, int flag, const std::string& text) {
  // The parts add up to 2 + 2 + 74 = 78 bytes. The text must not exceed 74 characters, because the
  // unsigned subtraction would wrap round.
  return le16(trader) + le16(flag) + text + std::string(74 - text.size(), ' ');
}

// Members are destroyed in reverse order, so the channels go before the file system they refer to,
// and the directory goes last.
struct MessagesTest : ::testing::Test {
  TempDir dir;
  std::unique_ptr<platform::FileSystem> fs = platform::make_directory_files(dir.path());
  data::Channels ch{*fs};
  Rig r;
  messages::Messages msgs{r.s, ch, r.printer, r.clock};

  // Creates the market files afresh, so a second call within a test puts the message file back to
  // its header alone.
  void open_market(bool syslog) {
    data::MarketPlan plan;
    plan.base_year = 25;
    plan.hist_index = 3;
    plan.syslog = syslog;
    plan.issues.push_back({"BVR", "Brimvale Rail", 45.5f, {}, 50.0f, 40.0f, 0, 0.0f});
    data::create_market(*fs, plan);
    data::MarketFiles(r.s, ch).XDAT();
    r.colour.COL0();
  }

  // Reads through a stream of its own, so a test sees only what has reached the disk, not what a
  // channel still buffers. A missing file reads as empty.
  std::string file(const std::string& name) {
    std::ifstream in(dir.path() + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream(dir.path() + "/" + name, std::ios::binary | std::ios::trunc) << bytes;
  }
  // Records count from 1 and the first is the header, so record 3 starts at byte 156. Asking for a
  // record that starts beyond the end of the file throws.
  std::string pmsg_record(int n) { return file("BVPMSG.dat").substr((n - 1) * 78, 78); }
  std::string log_record(int n) { return file("BVSMSG.dat").substr((n - 1) * 72, 72); }

  // For PMES, TRADER_REC is the addressee, not the sender.
  void pmes(int trader, const std::string& text) {
    r.s.TRADER_REC = static_cast<float>(trader);
    r.s.OUT_TEXT = text;
    msgs.PMES();
  }
};

// The count in the header is the number of the last record, header included, so one message makes
// it 2.
TEST_F(MessagesTest, FirstMessageGoesToRecordTwoAndRaisesTheCount) {
  open_market(false);
  const std::string header_before = pmsg_record(1);
  pmes(3, "Your order for 100 BVR was filled.");

  EXPECT_EQ(file("BVPMSG.dat").size(), 2u * 78u);
  EXPECT_EQ(pmsg_record(2), message(3, 1, "Your order for 100 BVR was filled."));
  // Only the count of the header changes.
  EXPECT_EQ(pmsg_record(1), le16(2) + header_before.substr(2));
  // PMES leaves the text in place for its caller, whereas SMSG empties it once the line is logged.
  EXPECT_EQ(r.s.OUT_TEXT, "Your order for 100 BVR was filled.");
  EXPECT_FALSE(ch[data::kMessages].is_open());
}

TEST_F(MessagesTest, FreeRecordIsReusedAndTheCountStays) {
  open_market(false);
  std::string bytes = le16(10) + std::string(76, ' ');
  // Addressee 0 marks a free record. Records 5 and 9 are free here, and the lower one must be
  // taken.
  for (int n = 2; n <= 10; ++n)
    bytes += message(n == 5 || n == 9 ? 0 : 2, 0, "old " + std::to_string(n));
  write_file("BVPMSG.dat", bytes);

  pmes(4, "new");
  const std::string after = file("BVPMSG.dat");
  EXPECT_EQ(after.size(), 10u * 78u);
  EXPECT_EQ(pmsg_record(5), message(4, 1, "new"));
  EXPECT_EQ(pmsg_record(1), bytes.substr(0, 78));
  EXPECT_EQ(pmsg_record(9), message(0, 0, "old 9"));
}

// Margin calls post many messages in a row: with the run's remembered place each
// lands where lone calls put it, free records first (a message to trader 0 leaving
// its record free), then behind the last.
TEST_F(MessagesTest, PostingRunStoresWhereLoneCallsWould) {
  open_market(false);
  std::string bytes = le16(8) + std::string(76, ' ');
  for (int n = 2; n <= 8; ++n)
    bytes += message(n == 3 || n == 6 ? 0 : 2, 0, "old " + std::to_string(n));
  // Starting from records 3 and 6 free, the two gaps are filled first and only the last message
  // extends the file, raising the count from 8 to 9.
  const std::string expected =
      le16(9) + std::string(76, ' ') + message(2, 0, "old 2") + message(7, 1, "to 7") +
      message(2, 0, "old 4") + message(2, 0, "old 5") + message(9, 1, "to 9") +
      message(2, 0, "old 7") + message(2, 0, "old 8") + message(4, 1, "to 4");
  for (bool run : {false, true}) {
    SCOPED_TRACE(run ? "in a run" : "lone calls");
    write_file("BVPMSG.dat", bytes);
    std::optional<messages::PostingRun> posting;
    if (run) posting.emplace(msgs);
    pmes(7, "to 7");     // record 3
    // A message to 0 is written but leaves its record free, so the remembered place must not move
    // past record 6.
    pmes(0, "to none");  // record 6, which stays free
    pmes(9, "to 9");     // record 6 again
    pmes(4, "to 4");     // behind the last: record 9, count 9
    // The run is still alive at this point, so its messages must reach the file as they are posted
    // and not when it ends.
    EXPECT_EQ(file("BVPMSG.dat"), expected);
  }
}

// In a run the message file and the log stay open on the run's own channels: messages
// and log lines in turn land as lone calls put them, whatever channel 6 holds is left
// as it is, and a run begun inside the run goes on with it.
TEST_F(MessagesTest, PostingRunTakesLogLinesInTurnAsLoneCallsDo) {
  open_market(true);
  std::string bytes = le16(5) + std::string(76, ' ');
  for (int n = 2; n <= 5; ++n) bytes += message(n == 3 ? 0 : 2, 0, "old " + std::to_string(n));
  const std::string log_before = file("BVSMSG.dat");
  // A fixed time makes the log lines of both passes identical byte for byte.
  r.clock.set(6, 1, 2025, 8 * 3600);
  std::string lone_messages, lone_log;
  for (bool run : {false, true}) {
    SCOPED_TRACE(run ? "in a run" : "lone calls");
    write_file("BVPMSG.dat", bytes);
    write_file("BVSMSG.dat", log_before);
    // Occupies the channel that lone calls use with an unrelated file, so that a run touching it
    // would show.
    ch.open(data::kMessages, "TITLE.DAT", 80);
    {
      std::optional<messages::PostingRun> posting;
      if (run) posting.emplace(msgs);
      pmes(7, "to 7");  // record 3
      r.s.OUT_TEXT = "line one";
      msgs.SMSG();
      {
        // The end of this inner run must not end the outer one: the log line and the message after
        // the block still belong to it.
        std::optional<messages::PostingRun> inner;
        if (run) inner.emplace(msgs);
        pmes(8, "to 8");  // behind the last: record 6
      }
      r.s.OUT_TEXT = "line two";
      msgs.SMSG();
      pmes(9, "to 9");  // record 7
      // Lone calls open the message channel for themselves and close it again; a run leaves the
      // unrelated file open on it.
      EXPECT_EQ(ch[data::kMessages].is_open(), run);
    }
    // The run ended with the block above, so this call must find its place from the file again,
    // including what the run added.
    pmes(4, "after");  // record 8, a lone call again
    EXPECT_EQ(pmsg_record(3), message(7, 1, "to 7"));
    EXPECT_EQ(pmsg_record(7), message(9, 1, "to 9"));
    if (!run) {
      // The lone pass comes first and its files become the yardstick for the run.
      lone_messages = file("BVPMSG.dat");
      lone_log = file("BVSMSG.dat");
      EXPECT_EQ(lone_messages.size(), 8u * 78u);
    } else {
      EXPECT_EQ(file("BVPMSG.dat"), lone_messages);
      EXPECT_EQ(file("BVSMSG.dat"), lone_log);
    }
  }
  const std::string line = "06-01 at 08:00 - line two";
  EXPECT_EQ(log_record(3), line + std::string(72 - line.size(), ' '));
}

TEST_F(MessagesTest, TextIsCutTo74Characters) {
  open_market(false);
  // Eighty characters, of which the last six, mnopqr, do not fit the record. OUT_TEXT itself must
  // keep them.
  const std::string text80 =
      "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqr";
  pmes(2, text80);
  EXPECT_EQ(pmsg_record(2).substr(4), text80.substr(0, 74));
  EXPECT_EQ(r.s.OUT_TEXT, text80);
}

TEST_F(MessagesTest, FileCreatedEmptyGetsItsFirstMessageBehindTheHeader) {
  open_market(false);
  // Without a header there is no count to read, yet the message must not land in record 1.
  write_file("BVPMSG.dat", "");
  pmes(3, "hello");
  EXPECT_EQ(pmsg_record(2), message(3, 1, "hello"));
  EXPECT_EQ(pmsg_record(1).substr(0, 2), le16(2));
}

TEST_F(MessagesTest, CountThatCannotGrowLeavesTheFileAsItWas) {
  open_market(false);
  // Every record up to the highest a count can name is taken.
  std::string full = le16(32767) + std::string(76, ' ');
  // With no free record the message would need number 32768, one more than a signed 16-bit count
  // can hold.
  for (int n = 2; n <= 32767; ++n) full += message(2, 1, "m");
  write_file("BVPMSG.dat", full);
  r.s.TRADER_REC = 2;
  r.s.OUT_TEXT = "x";
  EXPECT_THROW(msgs.PMES(), data::FieldError);
  // Compared as a plain truth value, so a failure does not print two strings of about 2.5 million
  // bytes.
  EXPECT_TRUE(file("BVPMSG.dat") == full);
  EXPECT_FALSE(ch[data::kMessages].is_open());

  // An addressee the field cannot hold is refused before the entry is written too.
  open_market(false);
  // Also too large for 16 signed bits, but this time the file has room: only the header's 78 bytes
  // may remain.
  r.s.TRADER_REC = 40000;
  EXPECT_THROW(msgs.PMES(), data::FieldError);
  EXPECT_EQ(file("BVPMSG.dat").size(), 78u);
}

TEST_F(MessagesTest, PmsgShowsEveryMessageOfTheCallerEachTimeAndMarksItShown) {
  open_market(false);
  pmes(3, "first for Bob");
  pmes(2, "for Alice");
  pmes(3, "second for Bob");
  // Reading the output also empties it, so the next call returns just what PMSG sends.
  r.sent();

  r.s.TRADER_REC = 3;
  msgs.PMSG();
  // Each line is four spaces and the full 74 stored characters, padding included: 13 + 61 for the
  // first message, 14 + 60 for the second.
  const std::string expected =
      "Checking for messages from your broker...\r\n"
      "    first for Bob" +
      std::string(61, ' ') +
      "\r\n"
      "    second for Bob" +
      std::string(60, ' ') + "\r\n";
  EXPECT_EQ(r.sent(), expected);
  // Showing a message changes its flag from 1 to 0 and nothing else; the one for trader 2 keeps
  // its 1.
  EXPECT_EQ(pmsg_record(2), message(3, 0, "first for Bob"));
  EXPECT_EQ(pmsg_record(3), message(2, 1, "for Alice"));
  EXPECT_EQ(pmsg_record(4), message(3, 0, "second for Bob"));
  EXPECT_FALSE(ch[data::kMessages].is_open());

  // Shown messages are not freed: they come again, and nothing else is created.
  msgs.PMSG();
  EXPECT_EQ(r.sent(), expected);
  EXPECT_EQ(pmsg_record(2), message(3, 0, "first for Bob"));
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().filename().string().starts_with("BVPMSG")) ++files;
  EXPECT_EQ(files, 1);
}

TEST_F(MessagesTest, PmsgWithoutMessagesSaysNoneReceivedInColourOne) {
  open_market(false);
  pmes(2, "for Alice");
  // Colour one is already set, yet the first line is expected in colour 0, so PMSG has to choose
  // the colour of both lines itself.
  r.colour.COL1();
  r.s.OUT_PREFIX.clear();
  r.s.TRADER_REC = 4;
  msgs.PMSG();
  EXPECT_EQ(r.sent(),
            "\x1b[0;37;40mChecking for messages from your broker...\r\n"
            "\x1b[1;34;40m  None received!\r\n");
  EXPECT_EQ(pmsg_record(2), message(2, 1, "for Alice"));
}

TEST_F(MessagesTest, SmsgAppendsDatedLinesAndRewritesTheHeader) {
  open_market(true);
  std::string header = log_record(1);
  header.replace(2, 70, std::string(70, 'X'));  // stray bytes behind the count
  write_file("BVSMSG.dat", header);

  // This is 09:07:42; the stamp drops the seconds and does not round them.
  r.clock.set(12, 25, 2025, 9 * 3600 + 7 * 60 + 42);
  r.s.OUT_TEXT = "BOB BAKER bought 100 BVR";
  msgs.SMSG();
  EXPECT_EQ(r.s.OUT_TEXT, "");
  // Unlike PMES, which keeps the rest of its header, SMSG writes the whole record anew and blanks
  // what stood behind the count.
  EXPECT_EQ(log_record(1), le16(2) + std::string(70, ' '));
  const std::string line = "12-25 at 09:07 - BOB BAKER bought 100 BVR";
  EXPECT_EQ(log_record(2), line + std::string(72 - line.size(), ' '));
  EXPECT_FALSE(ch[data::kMessages].is_open());

  r.clock.set(1, 2, 2026, 23 * 3600 + 59 * 60);
  // The stamp takes 17 of the 72 characters, so 55 of these 60 fit and five are cut.
  r.s.OUT_TEXT = std::string(60, 'e');
  msgs.SMSG();
  EXPECT_EQ(log_record(1), le16(3) + std::string(70, ' '));
  EXPECT_EQ(log_record(3), "01-02 at 23:59 - " + std::string(55, 'e'));
  EXPECT_EQ(file("BVSMSG.dat").size(), 3u * 72u);
}

TEST_F(MessagesTest, SmsgWithTheLogOffWritesNothingAndKeepsTheText) {
  open_market(false);
  const std::string log_before = file("BVSMSG.dat");
  // Loads an issue first, so that the header SMSG reads into the same buffer shows up in the
  // checks below. That read happens even with the log off.
  ch[data::kStocks].get(2);
  r.s.OUT_TEXT = "event";
  msgs.SMSG();
  EXPECT_EQ(r.s.OUT_TEXT, "event");
  EXPECT_EQ(file("BVSMSG.dat"), log_before);
  // The issue buffer holds the market header now.
  EXPECT_EQ(ch[data::kStocks].num(data::ST_PRICE), 3.0f);
  EXPECT_EQ(ch[data::kStocks].text(data::ST_NAME), std::string(32, ' '));
}

TEST_F(MessagesTest, SmsgIntoAnEmptyLogAndAFullOne) {
  open_market(true);
  write_file("BVSMSG.dat", "");
  r.clock.set(3, 4, 2025, 10 * 3600);
  r.s.OUT_TEXT = "start";
  msgs.SMSG();
  EXPECT_EQ(log_record(1), le16(2) + std::string(70, ' '));
  EXPECT_EQ(log_record(2).substr(0, 22), "03-04 at 10:00 - start");

  // The count alone makes the log full; the records it names need not exist. The text is emptied
  // only after a successful write, so it survives the failure.
  const std::string full = le16(32767) + std::string(70, ' ');
  write_file("BVSMSG.dat", full);
  r.s.OUT_TEXT = "lost";
  EXPECT_THROW(msgs.SMSG(), data::FieldError);
  EXPECT_EQ(file("BVSMSG.dat"), full);
  EXPECT_EQ(r.s.OUT_TEXT, "lost");
}

TEST_F(MessagesTest, FmsgPutsMonthDayAndTimeInFront) {
  // No market is opened here: FMSG needs only the clock and the text.
  r.clock.set(7, 4, 2025, 8 * 3600 + 5 * 60 + 59);
  r.s.OUT_TEXT = "x";
  msgs.FMSG();
  EXPECT_EQ(r.s.OUT_TEXT, "07-04 at 08:05 - x");
}

TEST_F(MessagesTest, NewMemberTextKeepsTheNameAndTrailingSpaces) {
  r.colour.COL0();
  // The name is padded to 15 characters and goes out untrimmed, which puts the comma after the
  // blanks.
  r.s.USER_NAME = "JOHN           ";
  msgs.NEWMSG1();
  EXPECT_EQ(r.sent(),
            "  JOHN           , there is no record of you in the Brimvale Stock Exchange.\r\n"
            "You must therefore be registered as an exchange member in good standing    \r\n"
            "before you can begin trading in securities. You will begin with $10,000 (in\r\n"
            "play money of course) which you may use as you wish. The Brimvale Stock\r\n"
            "Exchange also allows margin credit in an amount not to exceed your net     \r\n"
            "worth. The participants will be judged on their annualized rate of return  \r\n"
            "on their original $10,000. Use the [Z] command for additional instructions.\r\n"
            "\r\n");
}

}  // namespace
}  // namespace bv::testing
