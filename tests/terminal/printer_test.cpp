// The line printer as the caller and the sysop see it: bytes on the caller's line,
// cells of the local screen.
#include <gtest/gtest.h>

#include <vector>

#include "bvsubs/program_end.h"
#include "bvsubs/terminal/number_format.h"
#include "fakes/rig.h"

namespace bv::testing {
namespace {

const std::string E = "\x1b";

struct PrinterTest : ::testing::Test {
  Rig r;
};

TEST_F(PrinterTest, LineCarriesPrefixTextBothLineEndsAndChannelEnd) {
  r.s.LINE_END1 = "<1>";
  r.s.LINE_END2 = "<2>";
  r.s.OUT_PREFIX = "P";
  r.piece("Hello", 0, true);
  EXPECT_EQ(r.sent(), "PHello<1><2>\r\n");
  EXPECT_EQ(r.s.OUT_TEXT, "");
  EXPECT_EQ(r.s.OUT_PREFIX, "");
  EXPECT_EQ(r.s.COLOR_NO, 0.0f);

  r.piece("", 0, true);
  EXPECT_EQ(r.sent(), "<1><2>\r\n");
  r.piece("more", 0, false);
  EXPECT_EQ(r.sent(), "more");
}

TEST_F(PrinterTest, ControlBytesInATextAreShownNotObeyedOnBothSides) {
  // A name as a damaged file may hold it: ESC sequences, the 8-bit CSI, a bell, a
  // form feed, a zero byte and DEL. The colour prefix and the line end are the
  // printer's own and pass.
  r.colour.COL1();
  r.s.LOCAL_DISPLAY = 1;
  r.piece(std::string("A\x1b[2JB\x9b"
                      "1mC\a\f\x7f") +
              std::string(1, '\0') + "D",
          0, true);
  std::string out = r.sent();
  EXPECT_EQ(out.substr(out.find('A')), "A?[2JB?1mC??? D\r\n");
  EXPECT_EQ(out.substr(0, out.find('A')).find_first_not_of(E + "[0123456789;m"), std::string::npos);
  EXPECT_EQ(r.screen.row_text(1).substr(0, 16), "A?[2JB?1mC??? D ");
  EXPECT_EQ(terminal::shown_text("caf\x82 \xdb"), "caf\x82 \xdb");  // the PC's own characters stay
  // One control byte anywhere in a longer piece, and the bytes next to the controls'
  // values, which pass.
  const std::string clean = std::string("A \x7e\x80\x9a\x9c\xff") + "0123456789abcdefgh";
  for (char control : {'\x01', '\x1f', '\x7f', '\x9b'})
    for (std::size_t at : {0u, 7u, 8u, 15u, 16u, 23u, 24u}) {
      std::string text = clean;
      text[at] = control;
      r.piece(text, 0, false);
      std::string shown = clean;
      shown[at] = '?';
      const std::string got = r.sent();
      EXPECT_EQ(got.substr(got.size() - shown.size()), shown) << at;
    }
  r.piece(clean, 0, false);
  const std::string got = r.sent();
  EXPECT_EQ(got.substr(got.size() - clean.size()), clean);
  // The console's screen clear is the one form feed that goes out.
  r.s.LOCAL_DISPLAY = 0;
  r.console.CLR_SCR();
  EXPECT_NE(r.sent().find('\f'), std::string::npos);
}

TEST_F(PrinterTest, APagerBreaksAListingEveryPageBetweenLines) {
  int breaks = 0;
  r.printer.set_pager(
      [&] {
        ++breaks;
        r.piece("--more--", 0, true);  // the pager's own line counts for nothing
      },
      2);
  for (int n = 1; n <= 5; ++n) {
    r.piece("L", 3);
    r.piece(std::to_string(n), 0, true);
  }
  EXPECT_EQ(breaks, 2);
  EXPECT_EQ(r.sent(), "L1\r\nL2\r\n--more--\r\nL3\r\nL4\r\n--more--\r\nL5\r\n");
  // The caller's input starts a page afresh; without a pager nothing breaks.
  r.printer.line_ended();
  r.piece("L6", 0, true);
  r.piece("L7", 0, true);
  EXPECT_EQ(breaks, 2);
  r.printer.clear_pager();
  for (int n = 0; n < 5; ++n) r.piece("x", 0, true);
  EXPECT_EQ(breaks, 2);
}

TEST_F(PrinterTest, EachPieceCarriesItsOwnColourSequence) {
  r.colour.COL1();
  r.piece("A", 4);
  r.piece("B");
  r.piece("C", 9, true);
  EXPECT_EQ(r.sent(), E + "[1;33;40m" + E + "[1;31;40mA" + E + "[0;37;40mB" + E + "[1;47m" + E +
                          "[0;31mC\r\n");
  EXPECT_EQ(r.s.GRAPHICS_MODE, 1.0f);
}

TEST_F(PrinterTest, WithoutGraphicsTheCallerGetsBareTextButTheScreenKeepsColour) {
  r.colour.COL0();
  r.s.LOCAL_DISPLAY = 1;
  r.status_clock.SCR_UPDATE();  // the clock of the first print is drawn
  r.piece("Red", 4, true);
  EXPECT_EQ(r.sent(), "Red\r\n");
  EXPECT_EQ(r.screen.cell(1, 1).fg, 12);
  EXPECT_EQ(r.screen.cell(1, 1).bg, 0);
}

TEST_F(PrinterTest, ColourSetDirectlyQueuesBothSequencesColourZeroLast) {
  r.colour.COL1();
  r.s.OUT_PREFIX.clear();
  r.s.COLOR_NO = 2;
  r.colour.COL_SET();
  r.piece("x", 0, true);
  EXPECT_EQ(r.sent(), E + "[1;32;40m" + E + "[0;37;40mx\r\n");
}

TEST_F(PrinterTest, ColourNumbersOutsideTheTableChangeNothing) {
  r.colour.COL1();
  r.s.LOCAL_DISPLAY = 1;
  r.status_clock.SCR_UPDATE();
  r.s.OUT_PREFIX.clear();
  r.piece("a", 3);
  for (float bad : {10.0f, -1.0f, 2.5f}) {
    r.s.COLOR_NO = bad;
    r.s.OUT_TEXT = "b";
    r.printer.PRT_LNX();
    EXPECT_EQ(r.s.COLOR_NO, 0.0f);
  }
  EXPECT_EQ(r.sent(), E + "[1;36;40ma" + "bbb");
  EXPECT_EQ(r.screen.cell(1, 4).fg, 11);  // still the colour of the piece before
}

TEST_F(PrinterTest, HonkRingsTheBellInColourFiveDropsStackedCommandsAndAddsEmptyLine) {
  r.colour.COL1();
  r.s.OUT_PREFIX.clear();
  r.s.CMD_LINE = "B;ABC;100";
  r.s.OUT_TEXT = "Wake up";
  r.printer.HONK();
  EXPECT_EQ(r.sent(), "\a" + E + "[1;35;40mWake up\r\n" + E + "[0;37;40m\r\n");
  EXPECT_EQ(r.s.CMD_LINE, "");

  r.colour.COL0();
  r.printer.HONK();
  EXPECT_EQ(r.sent(), "\a\r\n\r\n");
}

TEST_F(PrinterTest, CenterPadsHalfTheFreeColumns) {
  struct Case {
    std::size_t length;
    std::size_t spaces;
  } cases[] = {{0, 40}, {1, 39}, {78, 1}, {79, 0}, {80, 0}, {95, 0}};
  for (const auto& c : cases) {
    r.s.OUT_TEXT = std::string(c.length, 'x');
    r.printer.CENTER();
    EXPECT_EQ(r.sent(), std::string(c.spaces, ' ') + std::string(c.length, 'x') + "\r\n")
        << c.length;
  }
}

TEST_F(PrinterTest, LocalModeWritesOnlyTheScreenAndStillEmptiesThePrefix) {
  r.s.LOCAL_MODE = 1;
  r.s.LOCAL_DISPLAY = 0;
  r.s.OUT_PREFIX = "\a";
  r.line.drop_carrier();  // never tested in local mode
  r.piece("local", 0, true);
  EXPECT_EQ(r.line.sent, "");
  EXPECT_EQ(r.s.OUT_PREFIX, "");
  EXPECT_EQ(r.row(1), "local");
  EXPECT_EQ(r.screen.row(), 2);
}

TEST_F(PrinterTest, RemoteWithoutDisplayLeavesTheScreenAlone) {
  r.piece("remote", 0, true);
  EXPECT_EQ(r.sent(), "remote\r\n");
  EXPECT_EQ(r.row(1), "");
}

TEST_F(PrinterTest, FormattedNumbersFollowTheSameRulesAndKeepPendingText) {
  r.colour.COL1();
  r.s.OUT_PREFIX.clear();
  r.s.OUT_TEXT = "pending";
  r.s.FMT_VALUE = 5;
  r.s.FMT_MASK = "###.##";
  r.s.COLOR_NO = 2;
  r.printer.PRT_FMTX();
  r.printer.PRT_FMT();
  EXPECT_EQ(r.sent(), E + "[1;32;40m  5.00" + E + "[0;37;40m  5.00\r\n");
  EXPECT_EQ(r.s.OUT_TEXT, "pending");
  EXPECT_EQ(r.s.FMT_VALUE, 5.0f);

  r.s.FMT_VALUE = 2.5e9f;
  r.printer.XFMT();
  EXPECT_EQ(r.s.FMT_MASK, "###.##");
  r.s.FMT_VALUE = -5;
  r.printer.XFMT();
  EXPECT_EQ(r.s.FMT_MASK, "##.##");
}

// A whole line handed to print_line() against the same pieces printed one by one:
// the caller's bytes, the local screen and the shared fields afterwards must agree,
// with graphics or without, a prefix waiting, the line ends set, a name with control
// bytes, numbers negative, zero, carried by their rounding or too wide for their mask.
TEST(PrintLineTest, SendsWhatItsPiecesPrintedOneByOneSend) {
  using Item = terminal::Printer::Item;
  const std::string dirty = std::string("Ann\x1b[2J\x9b\a") + std::string(1, '\0') + "Lee";
  const std::string long_text(200, 'a'), long_name = std::string(300, 'b') + "\x7f";
  struct Case {
    const char* what;
    std::vector<Item> items;
  };
  const std::vector<Case> cases = {
      {"a ranking's line",
       {Item::number(1, "###", 0, ".  "), Item::file_text("Ann Lee  ", 7),
        Item::number(10000.0f, "###########.##", 3), Item::number(-2.5f, "##########.##", 4)}},
      {"control bytes in a name", {Item::file_text(dirty, 2), Item::own_text(" ok", 1)}},
      {"rounding carries and a sign that rounds away",
       {Item::number(9.995f, "##.##", 5), Item::number(-0.004f, "#.##", 6),
        Item::number(0.0f, "###"), Item::number(2.675f, "#.##", 8)}},
      {"too wide for the mask",
       {Item::number(-1234.5f, "##.#", 9), Item::number(99999.0f, "###"),
        Item::number(-0.5f, ".##", -1, " behind")}},
      {"colours outside the table", {Item::own_text("x", 10), Item::file_text("y", -3)}},
      {"one piece", {Item::own_text("alone", 4)}},
      {"longer than the room the printer first makes",
       {Item::own_text(long_text, 1), Item::number(3.4e38f, "#.##", 2, "<"),
        Item::file_text(long_name, 3), Item::number(-1e30f, "###", 4),
        Item::file_text("A NAME OF 25 COLUMNS\x01   ", 5), Item::own_text("sixteen  columns", 6)}},
  };
  for (bool graphics : {true, false})
    for (bool display : {false, true})
      for (const Case& c : cases) {
        Rig fused, apart;
        for (Rig* r : {&fused, &apart}) {
          if (graphics)
            r->colour.COL1();  // which leaves the prefix of the first piece set
          else
            r->s.OUT_PREFIX = "\a";
          r->s.LINE_END1 = "<1>";
          r->s.LINE_END2 = "<2>";
          r->s.LOCAL_DISPLAY = display ? 1 : 0;
          r->piece("open ", 2);  // a line already begun
        }
        fused.printer.print_line(std::span<const Item>(c.items));
        for (std::size_t i = 0; i < c.items.size(); ++i) {
          const Item& p = c.items[i];
          apart.piece(p.kind == Item::Kind::kNumber
                          ? terminal::render_mask(p.value, p.mask.text) + std::string(p.text)
                          : std::string(p.text),
                      p.colour, i + 1 == c.items.size());
        }
        const std::string why = std::string(c.what) + (graphics ? ", graphics" : ", plain") +
                                (display ? ", local display" : "");
        EXPECT_EQ(fused.sent(), apart.sent()) << why;
        EXPECT_EQ(fused.row(1), apart.row(1)) << why;
        for (int col = 1; col <= 40; ++col)
          EXPECT_EQ(fused.screen.cell(1, col).fg, apart.screen.cell(1, col).fg) << why << col;
        EXPECT_EQ(fused.screen.fg(), apart.screen.fg()) << why;
        EXPECT_EQ(fused.s.OUT_TEXT, "") << why;
        EXPECT_EQ(fused.s.OUT_PREFIX, "") << why;
        EXPECT_EQ(fused.s.COLOR_NO, 0.0f) << why;
        EXPECT_TRUE(fused.printer.open_line().empty()) << why;
      }
  // The bytes themselves, once: each piece behind its own colour, the name shown clean.
  Rig r;
  r.colour.COL1();
  r.s.OUT_PREFIX.clear();
  r.printer.print_line({Item::number(12, "###", 0, ".  "),
                        Item::file_text(std::string("A\x1b") + std::string(1, '\0') + "B", 7),
                        Item::number(-0.125f, "###.##", 4)});
  EXPECT_EQ(r.sent(), E + "[0;37;40m 12.  " + E + "[1;37;40mA? B" + E + "[1;31;40m -0.13\r\n");
}

TEST(PrintLineTest, PagesAsLinesOfPiecesDoAndEndsWithTheCarrier) {
  using Item = terminal::Printer::Item;
  Rig r;
  int breaks = 0;
  std::string waiting;  // what each break found in OUT_TEXT
  r.printer.set_pager(
      [&] {
        ++breaks;
        waiting += r.s.OUT_TEXT + "|";  // the line's first piece, as after PRT_LNX
        r.printer.print_line({Item::own_text("--more--")});  // counts for nothing
      },
      2);
  for (int n = 1; n <= 5; ++n)
    if (n % 2 == 0)
      r.piece("L" + std::to_string(n), 0, true);
    else
      r.printer.print_line(
          {Item::number(static_cast<float>(n), "###", 0, "."), Item::own_text("!", 3)});
  EXPECT_EQ(breaks, 2);
  EXPECT_EQ(r.sent(), "  1.!\r\nL2\r\n--more--\r\n  3.!\r\nL4\r\n--more--\r\n  5.!\r\n");
  EXPECT_EQ(waiting, "  3.|  5.|");

  // A listing stopped at its page break leaves the shared fields as the same pieces
  // printed one by one leave them.
  struct Stopped {};
  Rig fused, apart;
  for (Rig* each : {&fused, &apart}) {
    each->colour.COL1();
    each->printer.set_pager([] { throw Stopped{}; }, 0);
  }
  EXPECT_THROW(fused.printer.print_line({Item::number(7, "##", 2, ". "), Item::own_text("x", 4)}),
               Stopped);
  EXPECT_THROW(apart.piece(" 7. ", 2), Stopped);
  EXPECT_EQ(fused.s.OUT_TEXT, apart.s.OUT_TEXT);
  EXPECT_EQ(fused.s.OUT_PREFIX, apart.s.OUT_PREFIX);
  EXPECT_EQ(fused.s.COLOR_NO, apart.s.COLOR_NO);
  EXPECT_EQ(fused.sent(), apart.sent());

  // A lost carrier ends the program inside the line, with nothing of it sent.
  r.printer.clear_pager();
  r.line.drop_carrier();
  EXPECT_THROW(r.printer.print_line({Item::own_text("never"), Item::number(1, "#")}), ProgramEnd);
  EXPECT_EQ(r.line.sent, "");
  EXPECT_FALSE(r.line.is_open());
}

// Modem status bytes as DTRCHK reads them: 127 and above pass, below is a lost carrier.
struct ScriptedPorts : platform::Ports {
  std::uint8_t msr = 0xB0, mcr = 0x0A;
  std::uint8_t in(unsigned a) override { return a == platform::LinePorts::kCom1Msr ? msr : mcr; }
  void out(unsigned a, std::uint8_t v) override {
    if (a == platform::LinePorts::kCom1Mcr) mcr = v;
  }
};

TEST(CarrierTest, StatusByteThresholds) {
  struct Case {
    std::uint8_t msr;
    bool present;
  } cases[] = {{255, true}, {128, true}, {127, true}, {126, false}, {0, false}};
  for (const auto& c : cases) {
    Rig r;
    ScriptedPorts ports;
    ports.msr = c.msr;
    ports.mcr = 0x0A;
    session::CarrierWatch watch{r.s, ports, &r.line, r.screen, r.colour};
    if (c.present) {
      EXPECT_NO_THROW(watch.DTRCHK()) << int(c.msr);
      EXPECT_TRUE(r.line.is_open());
    } else {
      EXPECT_THROW(watch.DTRCHK(), ProgramEnd) << int(c.msr);
      EXPECT_FALSE(r.line.is_open());
      EXPECT_EQ(ports.mcr, 0x0B);  // DTR raised, the other bits kept
    }
  }
}

TEST(CarrierTest, LostCarrierEndsTheProgramInsideThePrintWithNothingSent) {
  Rig r;
  r.s.BBS_NAME = "Night Owl";
  r.s.LOCAL_DISPLAY = 1;
  r.piece("before", 0, true);
  r.sent();
  r.line.drop_carrier();
  r.s.OUT_TEXT = "never sent";
  try {
    r.printer.PRT_LN();
    FAIL() << "the print returned";
  } catch (const ProgramEnd& end) {
    EXPECT_TRUE(end.carrier_lost);
  }
  EXPECT_EQ(r.line.sent, "");
  EXPECT_FALSE(r.line.is_open());
  EXPECT_TRUE(r.line.dtr());
  EXPECT_EQ(r.row(2), "");
  EXPECT_EQ(r.row(3), "Carrier Lost...... Returning to Night Owl");
  EXPECT_EQ(r.screen.cell(3, 1).fg, 12);
  EXPECT_EQ(r.screen.fg(), 7);  // colour 0 again afterwards
}

TEST(CarrierTest, ReleaseWithCarrierOrInLocalModeWritesNothingLocally) {
  for (bool local : {false, true}) {
    Rig r;
    r.s.LOCAL_MODE = local ? 1 : 0;
    if (local) r.line.drop_carrier();
    r.carrier.PRGEXIT();
    EXPECT_FALSE(r.line.is_open());
    EXPECT_TRUE(r.line.dtr());
    for (int row = 1; row <= 3; ++row) EXPECT_EQ(r.row(row), "");
  }
}

}  // namespace
}  // namespace bv::testing
