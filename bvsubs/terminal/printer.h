// The line printer: every piece of output goes to the caller's line (behind its
// colour prefix, after the carrier check) and to the local screen.
//
// PRT_LN / PRT_LNX print OUT_TEXT with or without ending the line; PRT_FMT /
// PRT_FMTX print FMT_VALUE through FMT_MASK; XFMT picks the tightest money mask;
// CENTER and HONK are the centred and the attention line. After every print
// OUT_PREFIX is empty and COLOR_NO is 0; after PRT_LN, PRT_LNX, CENTER and HONK
// OUT_TEXT is empty too. A lost carrier ends the program inside the print that
// found it, with nothing of the piece sent.
//
// Every piece is shown through shown_text(): a text from a market file (a name, an
// issue's name, a message) may hold control bytes that would work on the caller's
// terminal; they are shown as '?' and the file keeps them as they are. The one
// control the printer sends on purpose is the console's form feed (clear_screen()).
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bvsubs/session/carrier.h"
#include "bvsubs/state.h"
#include "bvsubs/terminal/colour.h"
#include "bvsubs/terminal/console.h"
#include "bvsubs/terminal/number_format.h"
#include "platform/line.h"
#include "platform/screen.h"

namespace bv::terminal {

// The caller's channel's own line end, sent after LINE_END1 and LINE_END2.
inline constexpr const char* kChannelLineEnd = "\r\n";

// text as a terminal may show it: a zero byte (the padding of a record never written)
// becomes a blank; every other C0 control byte, DEL and 0x9B (the one-byte control
// sequence introducer of 8-bit terminals) becomes '?'. Byte for byte, so columns stay.
std::string shown_text(std::string_view text);

class Printer {
 public:
  Printer(State& s, platform::CallerLine* line, platform::LocalScreen& screen, Colour& colour,
          StatusClock& clock, session::CarrierWatch& carrier)
      : s_(s), line_(line), screen_(screen), colour_(colour), clock_(clock), carrier_(carrier) {}

  void PRT_LN();
  void PRT_LNX();
  void CENTER();
  void HONK();
  void XFMT();
  void PRT_FMT();
  void PRT_FMTX();
  // text printed as PRT_LN (end_line) or PRT_LNX would print it from OUT_TEXT, without
  // the copy into OUT_TEXT: text must not lie in OUT_TEXT or OUT_PREFIX. OUT_TEXT is
  // empty afterwards, as after those.
  void print(std::string_view text, bool end_line);
  // A form feed to both sides, as a line of its own (the console's screen clear).
  void clear_screen();

  // An item of a whole line handed to print_line(): one piece of it, in a colour number
  // (one outside 0..9 sets none). A text from a market file, which may hold control
  // bytes; a text the program made itself (its own words, digits and blanks), which
  // holds none; or a number through a mask, as append_mask() writes it, with the
  // program's own text behind it in the same piece.
  struct Item {
    enum class Kind : unsigned char { kFileText, kOwnText, kNumber };
    static Item file_text(std::string_view text, int colour = 0) {
      return {text, colour, Kind::kFileText, 0.0f, MaskShape("")};
    }
    static Item own_text(std::string_view text, int colour = 0) {
      return {text, colour, Kind::kOwnText, 0.0f, MaskShape("")};
    }
    static Item number(float value, const MaskShape& mask, int colour = 0,
                       std::string_view behind = {}) {
      return {behind, colour, Kind::kNumber, value, mask};
    }
    static Item number(float value, std::string_view mask, int colour = 0,
                       std::string_view behind = {}) {
      return number(value, MaskShape(mask), colour, behind);
    }
    std::string_view text;  // a number's text behind it
    int colour;
    Kind kind;
    float value;
    MaskShape mask;
  };
  // The items printed as print() would print them one after the other, the last ending
  // the line: the same bytes, the same page break before the line (the first item's
  // text waiting in OUT_TEXT) and the same count of lines, OUT_TEXT, OUT_PREFIX and
  // COLOR_NO left as print() leaves them. Without a local screen to draw on, the line is
  // built once in the printer's own buffer (the program's own text not looked at for
  // control bytes) and the caller's line gets it in one write, after one look at the
  // carrier.
  void print_line(std::span<const Item> items);
  void print_line(std::initializer_list<Item> items) {
    print_line(std::span<const Item>(items.begin(), items.size()));
  }
  // The pager's turn that the next line would take before its first piece, whose text
  // is first, taken now if it is due: for a line whose items are read from the files
  // only after the turn, as the pieces of a line printed one by one read them. The
  // line printed next then finds no turn due. A turn taken leaves OUT_TEXT empty.
  void page_turn(std::string_view first);

  // A piece of the line being printed, with the colour number it was printed in.
  struct Piece {
    std::string text;
    float colour = 0;
  };
  // The pieces printed since the last line end: a prompt, when input is awaited.
  std::vector<Piece> open_line() const {
    return {open_line_.begin(), open_line_.begin() + static_cast<std::ptrdiff_t>(open_pieces_)};
  }
  // Prints pieces again as they were first printed, colours included (a prompt after
  // a message broke into it).
  void reprint(const std::vector<Piece>& pieces);
  // The line has been ended outside the printer: the caller's own line end, echoed
  // after his input. A page counts from here.
  void line_ended() {
    open_pieces_ = 0;
    page_lines_ = 0;
  }

  // Paging of a long listing: while a pager is set, the printer calls it before the
  // first piece of a line once a page of lines has been printed since the caller's
  // last input (or since the pager was set or last called). What the pager prints
  // itself is not counted, and it is not called again from inside.
  void set_pager(std::function<void()> pager, int page) {
    pager_ = std::move(pager);
    page_ = page;
    page_lines_ = 0;
  }
  void clear_pager() { pager_ = nullptr; }

 private:
  void emit(std::string_view text, bool end_line);
  void send(std::string_view text, bool end_line);
  void page_break();
  bool turn_due() const {
    return pager_ && !in_pager_ && open_pieces_ == 0 && page_lines_ >= page_;
  }
  State& s_;
  platform::CallerLine* line_;
  platform::LocalScreen& screen_;
  Colour& colour_;
  StatusClock& clock_;
  session::CarrierWatch& carrier_;
  std::string piece_;          // the bytes of one printed piece, its room kept for the next
  std::string shown_;          // a piece that needed cleaning, as shown
  std::string item_;           // an item of print_line() printed on its own, as text
  std::string built_;          // a whole line of print_line(), its room kept from line to line
  std::string_view printing_;  // print()'s text while it is printed
  // The open line's pieces are the first open_pieces_; those behind them keep their
  // room for the next line's.
  std::vector<Piece> open_line_;
  std::size_t open_pieces_ = 0;
  std::function<void()> pager_;
  int page_ = 0;
  int page_lines_ = 0;
  bool in_pager_ = false;
};

}  // namespace bv::terminal
