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

// Whether text holds a control byte.
bool has_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return is_control(static_cast<unsigned char>(c)); });
}

// The bytes [from, to) as shown_text() shows them.
void show_in_place(char* from, char* to) {
  for (; from != to; ++from) {
    auto u = static_cast<unsigned char>(*from);
    if (is_control(u)) *from = u == 0 ? ' ' : '?';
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
  // The line is built in the printer's own string, its room kept from line to line.
  built_.assign(s_.OUT_PREFIX);
  // Nothing is drawn on the local screen between the pieces, so only the last colour
  // set there counts.
  int shown = -1;
  for (const Item& p : items) {
    if (is_colour(p.colour)) {
      built_.append(colour_.sequence(p.colour));
      shown = p.colour;
    }
    if (p.kind == Item::Kind::kNumber) append_mask(built_, p.value, p.mask);
    const std::size_t from = built_.size();
    built_.append(p.text);
    if (p.kind == Item::Kind::kFileText)
      show_in_place(built_.data() + from, built_.data() + built_.size());
  }
  built_.append(s_.LINE_END1).append(s_.LINE_END2).append(kChannelLineEnd);
  if (shown >= 0) colour_.show(shown);
  s_.COLOR_NO = 0;
  carrier_.DTRCHK();
  if (line_ != nullptr) line_->write(built_);
  s_.OUT_PREFIX.clear();
  s_.OUT_TEXT.clear();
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
