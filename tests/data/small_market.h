// The small market the routines' and the host's tests play on, in a temporary
// directory: issue record 2 is ABC "Abacus Cables" at 12.50 (400 shares outstanding),
// record 3 XYZ "Xylo Yards" at 45.00 (none), each with its history at the price, base
// year 26.
//
// A test fixture derives from SmallMarket<itself> and gives it the shared state, the
// open channels and the caller's output (state(), channels(), sent()). SmallMarket
// creates the market's files, plants records through the open channels (raising the
// header counts with them, as the routines expect), and reads them back from disk
// through fresh channels or as raw bytes.
#pragma once

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bvsubs/data/channel.h"
#include "bvsubs/data/layout.h"
#include "bvsubs/data/market_builder.h"
#include "bvsubs/state.h"
#include "fakes/temp_dir.h"
#include "platform/files.h"

namespace bv::testing {

inline constexpr float kAbc = 2, kXyz = 3;

template <class Fixture>
class SmallMarket {
 public:
  static data::IssuePlan issue(const char* ticker, const char* name, float price,
                               float outstanding) {
    data::IssuePlan i;
    i.ticker = ticker;
    i.name = name;
    i.price = price;
    i.history.fill(price);
    i.high = price;
    i.low = price;
    i.outstanding = outstanding;
    return i;
  }
  static std::vector<data::IssuePlan> default_issues() {
    return {issue("ABC", "Abacus Cables", 12.5f, 400.0f), issue("XYZ", "Xylo Yards", 45.0f, 0.0f)};
  }
  static data::MarketPlan plan(std::vector<data::IssuePlan> issues = default_issues()) {
    data::MarketPlan p;
    p.base_year = 26;
    p.issues = std::move(issues);
    return p;
  }
  // Writes the market's files.
  void create(const data::MarketPlan& p) { data::create_market(*fs, p); }

  // ---- planting records ----
  // A trader record with its name, cash and net worth, and one more field's value.
  void trader_with(float rec, const std::string& name, float cash, float networth,
                   const data::Field& field, float value) {
    data::RecordChannel& t = self().channels()[data::kTraders];
    clear(t);
    t.set(data::TR_NAME, name);
    t.set(data::TR_CASH, cash);
    t.set(data::TR_NETWORTH, networth);
    t.set(field, value);
    t.put(rec);
    self().state().TRADERS_COUNT = raise(t, data::TR_COUNT, rec);
  }
  void holding(float rec, float owner, float issue, float shares, float price, float tag = 0) {
    data::RecordChannel& o = self().channels()[data::kOwners];
    clear(o);
    o.set(data::OW_TRADER, owner);
    o.set(data::OW_ISSUE, issue);
    o.set(data::OW_SHARES, shares);
    o.set(data::OW_TAG, tag);
    o.set(data::OW_PRICE, price);
    o.put(rec);
    self().state().OWNERS_COUNT = raise(o, data::OW_TRADER, rec);
  }
  void option(float rec, float owner, float issue, const char* kind, float expiry, float strike,
              float count, float price) {
    data::RecordChannel& o = self().channels()[data::kOptions];
    clear(o);
    o.set(data::OP_TRADER, owner);
    o.set(data::OP_ISSUE, issue);
    o.set(data::OP_COUNT, count);
    o.set(data::OP_EXPIRY, expiry);
    o.set(data::OP_STRIKE, strike);
    o.set(data::OP_KIND, kind);
    o.set(data::OP_PRICE, price);
    o.put(rec);
    self().state().OPTIONS_COUNT = raise(o, data::OP_TRADER, rec);
  }
  // Sets a field of an issue record (or the header, record 1).
  void stock_field(float rec, const data::Field& f, float v) {
    data::RecordChannel& st = self().channels()[data::kStocks];
    st.get(rec);
    st.set(f, v);
    st.put(rec);
  }

  // ---- reading records back from disk through a fresh channel ----
  float disk(const char* file, std::size_t length, float rec, const data::Field& f) {
    data::RecordChannel c;
    c.open(*fs, file, length);
    c.get(rec);
    return c.num(f);
  }
  std::string disk_text(const char* file, std::size_t length, float rec, const data::Field& f) {
    data::RecordChannel c;
    c.open(*fs, file, length);
    c.get(rec);
    return c.text(f);
  }
  float trader_field(float rec, const data::Field& f) {
    return disk(data::kTraderFile, data::kTraderLength, rec, f);
  }
  float owner_field(float rec, const data::Field& f) {
    return disk(data::kOwnerFile, data::kOwnerLength, rec, f);
  }
  float stock_value(float rec, const data::Field& f) {
    return disk(data::kStockFile, data::kStockLength, rec, f);
  }
  float option_field(float rec, const data::Field& f) {
    return disk(data::kOptionFile, data::kOptionLength, rec, f);
  }
  float message_field(float rec, const data::Field& f) {
    return disk(data::kMessageFile, data::kMessageLength, rec, f);
  }
  // The system log's lines (records 2..count), trailing blanks cut.
  std::vector<std::string> log_lines() {
    data::RecordChannel c;
    c.open(*fs, data::kLogFile, data::kLogLength);
    c.get(1);
    std::vector<std::string> out;
    const float count = c.num(data::SM_COUNT);
    for (float r = 2; r <= count; ++r) {
      c.get(r);
      std::string t = c.text(data::SM_TEXT);
      t.erase(t.find_last_not_of(' ') + 1);
      out.push_back(t);
    }
    return out;
  }

  // ---- raw bytes on disk ----
  Bytes file_bytes(const char* file) {
    std::ifstream in(fs->resolve(file), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  Bytes record(const char* file, std::size_t length, long rec) {
    Bytes all = file_bytes(file);
    std::size_t at = static_cast<std::size_t>(rec - 1) * length;
    if (at + length > all.size()) return {};
    return Bytes(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + length));
  }
  Bytes holding_bytes(long rec) { return record(data::kOwnerFile, data::kOwnerLength, rec); }
  Bytes option_bytes(long rec) { return record(data::kOptionFile, data::kOptionLength, rec); }
  std::size_t size_of(const char* file) { return file_bytes(file).size(); }
  // Every market file's bytes, to show that a refused command wrote nothing.
  std::vector<Bytes> snapshot() {
    std::vector<Bytes> files;
    for (const char* f : {data::kTraderFile, data::kOwnerFile, data::kStockFile, data::kOptionFile,
                          data::kMessageFile})
      files.push_back(file_bytes(f));
    return files;
  }

  // The caller's output since the last call, one entry per line.
  std::vector<std::string> lines() {
    std::string sent = self().sent();
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at; (at = sent.find("\r\n", from)) != std::string::npos; from = at + 2)
      out.push_back(sent.substr(from, at - from));
    if (from < sent.size()) out.push_back(sent.substr(from) + "<no line end>");
    return out;
  }

  TempDir dir;
  std::unique_ptr<platform::FileSystem> fs = platform::make_directory_files(dir.path());

 private:
  Fixture& self() { return static_cast<Fixture&>(*this); }
  static void clear(data::RecordChannel& c) { c.buffer().assign(c.record_length(), 0); }
  // Raises the header count of a counted file to rec when it is below; the count.
  static float raise(data::RecordChannel& c, const data::Field& count, float rec) {
    c.get(1);
    if (c.num(count) < rec) {
      c.set(count, rec);
      c.put(1);
    }
    return c.num(count);
  }
};

}  // namespace bv::testing
