#include "bvsubs/terminal/printer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "bvsubs/terminal/number_format.h"

namespace bv::terminal {

namespace {

bool is_control(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == 0x9B;
}

// Whether text holds a control byte. A printed piece almost never does, so the text is
// looked at eight bytes at a time: in a word w, (w - ones * n) & ~w & highs is non-zero
// exactly when some byte of w is below n (n at most 0x80), and a byte equal to b is a
// zero byte of w ^ (ones * b).
inline bool has_control(std::string_view text) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  const auto below = [](std::uint64_t w, std::uint64_t n) { return (w - ones * n) & ~w & highs; };
  const char* p = text.data();
  std::size_t left = text.size();
  std::uint64_t found = 0;
  for (; left >= 8; p += 8, left -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    found |= below(w, 0x20) | below(w ^ (ones * 0x7F), 1) | below(w ^ (ones * 0x9B), 1);
  }
  if (found != 0) return true;
  for (; left > 0; ++p, --left)
    if (is_control(static_cast<unsigned char>(*p))) return true;
  return false;
}

// The bytes [from, to) as shown_text() shows them.
void show_in_place(char* from, char* to) {
  for (; from != to; ++from) {
    auto u = static_cast<unsigned char>(*from);
    if (is_control(u)) *from = u == 0 ? ' ' : '?';
  }
}

// text copied to out: a line's pieces are short (a colour's sequence, a name, a few
// words), so up to 32 bytes go as two fixed copies that may overlap, with no call.
inline void copy_short(char* out, std::string_view text) {
  const char* from = text.data();
  const std::size_t n = text.size();
  if (n >= 16 && n <= 32) {
    std::memcpy(out, from, 16);
    std::memcpy(out + n - 16, from + n - 16, 16);
  } else if (n >= 8 && n < 16) {
    std::memcpy(out, from, 8);
    std::memcpy(out + n - 8, from + n - 8, 8);
  } else if (n >= 4 && n < 8) {
    std::memcpy(out, from, 4);
    std::memcpy(out + n - 4, from + n - 4, 4);
  } else if (n > 0 && n < 4) {
    out[0] = from[0];
    out[n / 2] = from[n / 2];
    out[n - 1] = from[n - 1];
  } else if (n > 32) {
    std::memcpy(out, from, n);
  }
}

bool is_colour(int n) {
  return n >= 0 && n <= 9;
}

}  // namespace

std::string shown_text(std::string_view text) {
  std::string out(text);
  show_in_place(out.data(), out.data() + out.size());
  return out;
}

void Printer::emit(std::string_view text, bool end_line) {
  if (has_control(text)) {
    shown_ = shown_text(text);
    send(shown_, end_line);
    return;
  }
  send(text, end_line);
}

void Printer::print(std::string_view text, bool end_line) {
  // A page break finds the text in OUT_TEXT, as PRT_LN and PRT_LNX leave it there.
  struct Printing {
    std::string_view& at;
    Printing(std::string_view& a, std::string_view text) : at(a) { at = text; }
    ~Printing() { at = {}; }
  } printing(printing_, text);
  emit(text, end_line);
  s_.OUT_TEXT.clear();
}

void Printer::print_line(std::span<const Item> items) {
  if (items.empty()) return;
  const auto as_text = [this](const Item& p) -> std::string_view {
    if (p.kind != Item::Kind::kNumber) return p.text;
    item_.clear();
    append_mask(item_, p.value, p.mask);
    return item_.append(p.text);
  };
  // The local screen takes every piece on its own, with the clock's redraw between
  // them (which may queue a colour for the caller): each is printed as print() prints.
  if (s_.LOCAL_DISPLAY == 1.0f || s_.LOCAL_MODE == 1.0f) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      s_.COLOR_NO = static_cast<float>(items[i].colour);
      print(as_text(items[i]), i + 1 == items.size());
    }
    return;
  }
  if (turn_due()) page_turn(as_text(items.front()));
  if (!in_pager_) ++page_lines_;
  open_pieces_ = 0;
  // The line is written straight into the printer's own buffer, its room made before
  // each piece.
  char* at = built_.data();
  const auto copy = [&](std::string_view text) {
    at = built_.room(at, text.size());
    copy_short(at, text);
    at += text.size();
  };
  copy(s_.OUT_PREFIX);
  // Nothing is drawn on the local screen between the pieces, so only the last colour
  // set there counts.
  int shown = -1;
  for (const Item& p : items) {
    if (is_colour(p.colour)) {
      copy(colour_.sequence(p.colour));
      shown = p.colour;
    }
    switch (p.kind) {
      case Item::Kind::kNumber:
        at = put_mask(built_.room(at, mask_room(p.mask)), p.value, p.mask);
        copy(p.text);
        break;
      case Item::Kind::kOwnText:
        copy(p.text);
        break;
      case Item::Kind::kFileText:
        copy(p.text);
        if (has_control(p.text)) show_in_place(at - p.text.size(), at);
        break;
    }
  }
  copy(s_.LINE_END1);
  copy(s_.LINE_END2);
  copy(kChannelLineEnd);
  if (shown >= 0) colour_.show(shown);
  s_.COLOR_NO = 0;
  carrier_.DTRCHK();
  if (line_ != nullptr) line_->write(std::string_view(built_.data(), at));
  s_.OUT_PREFIX.clear();
  s_.OUT_TEXT.clear();
}

void Printer::LineBuffer::grow(std::size_t used, std::size_t more) {
  const std::size_t size = std::max(2 * size_, used + more + 256);
  auto bytes = std::make_unique_for_overwrite<char[]>(size);
  if (used > 0) std::memcpy(bytes.get(), bytes_.get(), used);
  bytes_ = std::move(bytes);
  size_ = size;
}

void Printer::page_turn(std::string_view first) {
  if (!turn_due()) return;
  s_.OUT_TEXT.assign(first);  // as print() leaves it for the pager
  page_break();
  s_.OUT_TEXT.clear();
}

void Printer::clear_screen() {
  send("\f", true);
}

void Printer::reprint(const std::vector<Piece>& pieces) {
  // A copy, so that whatever pieces refers to may change under the sends below.
  const std::vector<Piece> again = pieces;  // NOLINT(performance-unnecessary-copy-initialization)
  for (const Piece& p : again) {
    s_.COLOR_NO = p.colour;
    send(p.text, false);
  }
}

// The pager at a page break, as from the start of a line: the colour and prefix of
// the piece that waits for it are put back afterwards.
void Printer::page_break() {
  struct InPager {
    bool& flag;
    explicit InPager(bool& f) : flag(f) { flag = true; }
    ~InPager() { flag = false; }
  } in(in_pager_);
  const float colour = s_.COLOR_NO;
  std::string prefix = std::move(s_.OUT_PREFIX);
  s_.COLOR_NO = 0;
  s_.OUT_PREFIX.clear();
  pager_();
  page_lines_ = 0;
  s_.COLOR_NO = colour;
  s_.OUT_PREFIX = std::move(prefix);
}

void Printer::send(std::string_view text, bool end_line) {
  if (turn_due()) {
    const std::string held(text);  // text may lie in OUT_TEXT, which the pager uses
    if (printing_.data() != nullptr) {
      s_.OUT_TEXT.assign(printing_);
      printing_ = {};
    }
    page_break();
    send(held, end_line);
    return;
  }
  if (end_line && !in_pager_) ++page_lines_;
  if (end_line) {
    open_pieces_ = 0;
  } else {
    if (open_pieces_ == open_line_.size()) open_line_.emplace_back();
    Piece& p = open_line_[open_pieces_++];
    p.text.assign(text);
    p.colour = s_.COLOR_NO;
  }
  colour_.COL_SET();
  clock_.SCR_UPDATE();
  if (s_.LOCAL_MODE == 0.0f) {
    carrier_.DTRCHK();
    piece_.assign(s_.OUT_PREFIX).append(text);
    if (end_line) piece_.append(s_.LINE_END1).append(s_.LINE_END2).append(kChannelLineEnd);
    if (line_ != nullptr) line_->write(piece_);
  }
  s_.OUT_PREFIX.clear();
  if (s_.LOCAL_DISPLAY == 1.0f || s_.LOCAL_MODE == 1.0f) screen_.print(text, end_line);
}

void Printer::PRT_LN() {
  emit(s_.OUT_TEXT, true);
  s_.OUT_TEXT.clear();
}

void Printer::PRT_LNX() {
  emit(s_.OUT_TEXT, false);
  s_.OUT_TEXT.clear();
}

void Printer::CENTER() {
  float free = 80.0f - static_cast<float>(s_.OUT_TEXT.size());
  float spaces = std::floor(free * 0.5f);
  // A text wider than the line is printed as it stands.
  if (spaces > 0.0f) s_.OUT_TEXT.insert(0, static_cast<std::size_t>(spaces), ' ');
  PRT_LN();
}

void Printer::HONK() {
  s_.COLOR_NO = 5;
  s_.OUT_PREFIX += '\a';
  PRT_LN();
  s_.CMD_LINE.clear();
  PRT_LN();
}

void Printer::XFMT() {
  std::string mask = tightest_mask(s_.FMT_VALUE);
  if (!mask.empty()) s_.FMT_MASK = mask;
}

void Printer::PRT_FMT() {
  emit(render_mask(s_.FMT_VALUE, s_.FMT_MASK), true);
}

void Printer::PRT_FMTX() {
  emit(render_mask(s_.FMT_VALUE, s_.FMT_MASK), false);
}

}  // namespace bv::terminal
