#include "bvsubs/reports/exchange_report.h"

#include <cstdint>
#include <string_view>

#include "bvsubs/data/calendar.h"
#include "bvsubs/data/layout.h"
#include "bvsubs/terminal/number_format.h"
#include "platform/files.h"

namespace bv::reports {

namespace {

using data::kOptions;
using data::kOwners;
using data::kStocks;
using data::kTraders;
using terminal::default_form;

const std::string kRule = "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -";

struct SectionText {
  std::string_view word;  // first word of the header, in its own colour
  int colour;
  std::string_view second;
  std::string_view phrase;
};

// In the order of the sections: long, short, call, put.
constexpr SectionText kSections[4] = {
    {"   Long ", 2, "Positions", " shares owned by "},
    {"   Short ", 4, "Positions", " shares shorted by "},
    {"   Call ", 2, "Options", " call options owned by "},
    {"   Put ", 4, "Options", " put options owned by "},
};

// Whether a file still reads as it did when this was made: the generation of its
// spans then (platform/files.h; the journaled files keep one for all of a file's
// spans), which the file moves on whenever a read could give other bytes than its
// copy in memory: another node wrote, the copy was dropped. This node's own writes
// change the copy in place without a move, but the report writes nothing, nor does
// the wait at a page break. A file that hands out no spans cannot tell, and counts
// as changed.
class Unchanged {
 public:
  // Taken before the first read of a scan of records 2 to last; record 2 is read
  // first (as the scan reads it first) when the file holds no span of it yet.
  Unchanged(data::RecordChannel& file, long last) {
    platform::RecordFile* f = file.file();
    if (f == nullptr || last < 2) return;
    platform::RecordSpan at = f->span(2);
    if (at.generation == nullptr) {
      file.get(2);
      at = f->span(2);
    }
    generation_ = at.generation;
    stamp_ = at.stamp;
  }
  bool holds() const { return generation_ != nullptr && *generation_ == stamp_; }

 private:
  const std::uint64_t* generation_ = nullptr;
  std::uint64_t stamp_ = 0;
};

// The records of either section of a file, looked at by its scan: a trader's
// position in the issue, long or short; a trader's calls or puts on it.
struct AnyPosition {
  int issue;
  bool operator()(const data::RecordBytes& r) const {
    return r.whole(data::OW_ISSUE) == issue && r.whole(data::OW_SHARES) != 0 &&
           r.whole(data::OW_TRADER) != 0;
  }
};
struct AnyOption {
  int issue;
  bool operator()(const data::RecordBytes& r) const {
    if (r.whole(data::OP_ISSUE) != issue || r.whole(data::OP_COUNT) <= 0 ||
        r.whole(data::OP_TRADER) == 0)
      return false;
    const std::string_view kind = r.text(data::OP_KIND);
    return kind == "CA" || kind == "PU";
  }
};

}  // namespace

void ExchangeReport::XRPT() {
  out_.text(kRule, 1, End::kLine);
  quote();
  holders(Section::kLong, Section::kShort);
  holders(Section::kCall, Section::kPut);
  out_.text(kRule, 1, End::kLine);
  out_.text("", 0, End::kLine);
}

void ExchangeReport::quote() {
  data::RecordChannel& stock = ch_[kStocks];
  const std::string name = stock.text(data::ST_NAME);
  out_.text("   " + name.substr(0, 3) + "  ", 7);
  out_.text(" " + name.substr(4), 8);
  out_.text("", 0, End::kLine);

  out_.text("   60 Day Hi:", 0);
  out_.text(default_form(stock.num(data::ST_HIGH)), 2);
  out_.text("   60 Day Lo:", 0);
  out_.text(default_form(stock.num(data::ST_LOW)), 4);
  out_.text("   Current:", 0);
  out_.text(default_form(stock.num(data::ST_PRICE)), 7, End::kLine);

  s_.ISSUE_OUTSTANDING = stock.num(data::ST_OUTSTANDING);
  const float shares = shares_outstanding(s_.ISSUE_OUTSTANDING);
  out_.text("   Shares Outstanding:", 0);
  if (shares == 0.0f) {
    out_.text(default_form(shares), 1, End::kLine);
    return;
  }
  out_.text(default_form(shares), 3);
  out_.text("   Market Value: $", 0);
  out_.amount(stock.num(data::ST_PRICE) * shares, 2, End::kLine);
}

// A free record belongs to nobody: whatever it still holds is no position, and there
// is no trader record 0 to name.
bool ExchangeReport::listed(Section section, const data::RecordBytes& r, int issue) {
  if (section == Section::kLong || section == Section::kShort) {
    const int shares = r.whole(data::OW_SHARES);
    return r.whole(data::OW_ISSUE) == issue &&
           (section == Section::kLong ? shares > 0 : shares < 0) && r.whole(data::OW_TRADER) != 0;
  }
  return r.whole(data::OP_ISSUE) == issue && r.whole(data::OP_COUNT) > 0 &&
         r.text(data::OP_KIND) == (section == Section::kCall ? "CA" : "PU") &&
         r.whole(data::OP_TRADER) != 0;
}

void ExchangeReport::holders(Section first, Section second) {
  const bool option = first == Section::kCall;
  data::RecordChannel& file = ch_[option ? kOptions : kOwners];
  const float& count = option ? s_.OPTIONS_COUNT : s_.OWNERS_COUNT;
  const int issue = data::whole_key(s_.ISSUE_REC);

  // The first section: every record read in turn (REC_NO counting them), looked at
  // in place; its holders listed, the second section's noted.
  float last = count;
  noted_.clear();
  const Unchanged since(file, data::last_record(last));
  bool header = true;
  auto take = [&](long n) {
    if (listed(first, data::RecordBytes(file.buffer().data()), issue))
      line(first, n, header);
    else
      noted_.push_back(n);
    return false;
  };
  if (option)
    file.scan(2, data::last_record(last), AnyOption{issue}, take);
  else
    file.scan(2, data::last_record(last), AnyPosition{issue}, take);
  s_.REC_NO = data::loop_end(last);

  // The second section: its noted records read again while the file reads as the
  // first scan found it (and its count stands); from where it may have changed, every
  // record read in turn.
  const bool same_count = count == last;
  last = count;
  const long end = data::last_record(last);
  header = true;
  long from = 2;  // the next record the second section's loop reads
  if (same_count) {
    for (long n : noted_) {
      if (!since.holds()) break;
      file.get(static_cast<float>(n));
      from = n + 1;
      line(second, n, header);
    }
  }
  if (same_count && since.holds()) {
    // The loop's last read: the file's last record, as it stands.
    if (from <= end) file.get(static_cast<float>(end));
  } else {
    file.scan(
        from, end, [&](const data::RecordBytes& r) { return listed(second, r, issue); },
        [&](long n) {
          line(second, n, header);
          return false;
        });
  }
  s_.REC_NO = data::loop_end(last);
}

void ExchangeReport::line(Section section, long n, bool& first) {
  const bool option = section == Section::kCall || section == Section::kPut;
  data::RecordChannel& file = ch_[option ? kOptions : kOwners];
  s_.REC_NO = static_cast<float>(n);
  float trader;
  if (option) {
    trader = file.num(data::OP_TRADER);
    s_.TRADE_QTY = file.num(data::OP_COUNT);
  } else {
    trader = file.num(data::OW_TRADER);
    const float shares = file.num(data::OW_SHARES);
    s_.TRADE_QTY = section == Section::kLong ? shares : -shares;
  }
  if (first) {
    const SectionText& t = kSections[static_cast<int>(section)];
    out_.text("", 0, End::kLine);
    out_.text(t.word, t.colour);
    out_.text(t.second, 0, End::kLine);
    first = false;
  }
  holder_line(section, trader, option);
  s_.FOUND_FLAG = 1.0f;
}

void ExchangeReport::holder_line(Section section, float trader, bool option) {
  using Item = terminal::Printer::Item;
  static constexpr terminal::MaskShape kCount("#####"), kStrike("###");
  static constexpr std::string_view kIndent = "     ";
  const SectionText& t = kSections[static_cast<int>(section)];
  // A page break comes before the line: what the line shows is read after it.
  out_.page_turn(kIndent);
  data::RecordChannel& traders = ch_[kTraders];
  if (!option) {
    traders.get(trader);
    // The name as it lies in the buffer: nothing is read before the line is sent.
    out_.line({Item::own_text(kIndent, 0), Item::number(s_.TRADE_QTY, kCount, 5),
               Item::own_text(t.phrase, 0), Item::file_text(traders.text_view(data::TR_NAME), 7)});
    return;
  }
  data::RecordChannel& options = ch_[kOptions];
  s_.EXPIRY_MONTH = options.num(data::OP_EXPIRY);
  s_.STRIKE_PRICE = options.num(data::OP_STRIKE);
  const char* month = data::month_name(static_cast<int>(s_.EXPIRY_MONTH));
  s_.MONTH_NAME = month;
  const char piece[5] = {' ', month[0], month[1], month[2], ' '};
  traders.get(trader);
  out_.line({Item::own_text(kIndent, 0), Item::number(s_.TRADE_QTY, kCount, 5),
             Item::own_text(std::string_view(piece, sizeof piece), 3),
             Item::number(s_.STRIKE_PRICE, kStrike, 3), Item::own_text(t.phrase, 0),
             Item::file_text(traders.text_view(data::TR_NAME), 7)});
}

}  // namespace bv::reports
