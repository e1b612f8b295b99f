// A small market in a temporary directory for the report tests: three issues, four
// traders, holdings and options written record by record through the channels,
// then opened by XDAT as a session opens them.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bvsubs/data/channel.h"
#include "bvsubs/data/layout.h"
#include "bvsubs/data/market_builder.h"
#include "bvsubs/data/market_files.h"
#include "fakes/rig.h"
#include "fakes/temp_dir.h"
#include "platform/files.h"

namespace bv::testing {

inline std::array<float, data::kHistorySlots> history(float today, float other) {
  std::array<float, data::kHistorySlots> h;
  h.fill(other);
  h[2] = today;  // slot 3, the fixture's HIST_INDEX
  return h;
}

// The lines the caller received, without their "\r\n".
inline std::vector<std::string> lines_of(const std::string& sent) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t end; (end = sent.find("\r\n", at)) != std::string::npos; at = end + 2)
    out.push_back(sent.substr(at, end - at));
  if (at < sent.size()) out.push_back(sent.substr(at));
  return out;
}

// The trader names as stored: 25 characters, space-padded.
inline std::string name25(const std::string& n) {
  return n + std::string(25 - n.size(), ' ');
}

struct MarketFixture : ::testing::Test {
  TempDir dir;
  std::unique_ptr<platform::FileSystem> fs = platform::make_directory_files(dir.path());
  data::Channels ch{*fs};
  Rig r;

  // Issues: 2 BVR (price 45.5, today's history price 46.25), 3 OIL (history
  // price 1234.5), 4 EMP (nobody holds it, no shares outstanding).
  void SetUp() override {
    data::MarketPlan plan;
    plan.base_year = 25;
    plan.hist_index = 3;
    plan.issues.push_back(
        {"BVR", "Brimvale Rail", 45.5f, history(46.25f, 44.0f), 52.25f, 38.125f, 0, 1500.0f});
    plan.issues.push_back(
        {"OIL", "Northern Oil", 1200.0f, history(1234.5f, 1190.0f), 1250.0f, 1100.0f, 0, 30.0f});
    plan.issues.push_back({"EMP", "Empty Works", 7.5f, history(7.5f, 7.0f), 8.0f, 0.5f, 0, 0.0f});
    data::create_market(*fs, plan);
    data::MarketFiles(r.s, ch).XDAT();
  }

  void trader(int rec, const std::string& name) {
    auto& c = ch[data::kTraders];
    c.buffer().assign(c.record_length(), 0);
    c.set(data::TR_NAME, name);
    c.set(data::TR_CASH, 10000.0f);
    c.put(static_cast<float>(rec));
  }
  void holding(int rec, int trader, int issue, int shares, float price) {
    auto& c = ch[data::kOwners];
    c.buffer().assign(c.record_length(), 0);
    c.set(data::OW_TRADER, static_cast<float>(trader));
    c.set(data::OW_ISSUE, static_cast<float>(issue));
    c.set(data::OW_SHARES, static_cast<float>(shares));
    c.set(data::OW_PRICE, price);
    c.put(static_cast<float>(rec));
  }
  void option(int rec, int trader, int issue, int count, int expiry, int strike,
              const std::string& kind) {
    auto& c = ch[data::kOptions];
    c.buffer().assign(c.record_length(), 0);
    c.set(data::OP_TRADER, static_cast<float>(trader));
    c.set(data::OP_ISSUE, static_cast<float>(issue));
    c.set(data::OP_COUNT, static_cast<float>(count));
    c.set(data::OP_EXPIRY, static_cast<float>(expiry));
    c.set(data::OP_STRIKE, static_cast<float>(strike));
    c.set(data::OP_KIND, kind);
    c.set(data::OP_PRICE, 1.5f);
    c.put(static_cast<float>(rec));
  }
  void count(int channel, const data::Field& field, int n) {
    auto& c = ch[channel];
    c.get(1);
    c.set(field, static_cast<float>(n));
    c.put(1);
  }

  // Traders 2 ALICE, 3 BOB, 4 CAROL. Holdings and options as listed; the counts are
  // written to the headers and loaded again by XDAT.
  void populate() {
    trader(2, "ALICE ANDERS");
    trader(3, "BOB BAKER");
    trader(4, "CAROL CHEN");
    count(data::kTraders, data::TR_COUNT, 4);

    holding(2, 2, 2, 100, 40.5f);    // Alice long BVR
    holding(3, 3, 2, -50, 48.0f);    // Bob short BVR
    holding(4, 0, 2, 30, 41.0f);     // a free record that still holds shares
    holding(5, 4, 2, 0, 45.0f);      // Carol, nothing held
    holding(6, 3, 3, 10, 1000.25f);  // Bob long OIL
    holding(7, 2, 2, 25, 44.0f);     // Alice's second block of BVR
    holding(8, 4, 3, -20, 1200.0f);  // Carol short OIL
    holding(9, 4, 2, -20, 50.0f);    // Carol short BVR
    count(data::kOwners, data::OW_TRADER, 9);

    option(2, 2, 2, 5, 12, 50, "CA");    // Alice calls
    option(3, 3, 2, 3, 1, 40, "PU");     // Bob puts
    option(4, 4, 2, 2, 13, 1000, "CA");  // month out of range, strike too wide
    option(5, 2, 2, 0, 12, 50, "CA");    // count 0
    option(6, 3, 2, 4, 2, 45, "XX");     // neither call nor put
    option(7, 4, 3, 1, 2, 1200, "PU");   // another issue
    count(data::kOptions, data::OP_TRADER, 7);

    data::MarketFiles(r.s, ch).XDAT();
  }

  void select_issue(int rec) {
    r.s.ISSUE_REC = static_cast<float>(rec);
    ch[data::kStocks].get(r.s.ISSUE_REC);
  }
};

}  // namespace bv::testing
