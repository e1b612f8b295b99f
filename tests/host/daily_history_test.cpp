// The daily update writes every issue's sixty history slots back: a slot no day moved
// must end as setting it to the value read from it leaves it, whatever its bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "bvsubs/data/codec.h"
#include "bvsubs/data/layout.h"
#include "fakes/fake_random.h"
#include "host/fake_dialogue.h"
#include "host/market/daily.h"

namespace bv::host {
namespace {

using testing::FakeDialogue;
using testing::kAbc;
using Single = std::array<std::uint8_t, 4>;

TEST(DailyHistory, SlotsNoDayMovedEndAsSettingTheirValuesLeavesThem) {
  FakeDialogue d;
  d.stock_field(1, data::ST_HIGH, 68);  // one day to move, into slot 1
  struct Slot {
    int slot;
    Single bytes;
  };
  const Slot planted[] = {
      {10, {0x12, 0x34, 0x56, 0x00}},  // exponent 0 with stray bytes: read as 0
      {11, {0x01, 0x00, 0x00, 0x02}},  // exponent 2: read as a denormal, its last bit lost
      {12, {0x03, 0x00, 0x80, 0x01}},  // exponent 1, negative
      {13, {0x00, 0x00, 0x48, 0x84}},  // -12.5, stored as sound
      {14, {0x00, 0x00, 0x00, 0x00}},  // 0: never filled
  };
  data::RecordChannel& stocks = d.lib().channels()[data::kStocks];
  stocks.get(kAbc);
  for (const Slot& p : planted) {
    const data::Field f = data::ST_HIST(p.slot);
    std::copy(p.bytes.begin(), p.bytes.end(), stocks.buffer().begin() + f.offset);
  }
  stocks.put(kAbc);

  testing::FakeRandom random{0.25f};
  ASSERT_EQ(run_daily_update(d.lib(), random).days_moved, 1);

  std::ifstream in(d.fs->resolve(data::kStockFile), std::ios::binary);
  const std::string file{std::istreambuf_iterator<char>(in), {}};
  const std::size_t record = (static_cast<std::size_t>(kAbc) - 1) * data::kStockLength;
  for (const Slot& p : planted) {
    SCOPED_TRACE(p.slot);
    Single expected;
    data::mbf_encode(data::mbf_decode(p.bytes.data()), expected.data());
    const std::size_t at = record + data::ST_HIST(p.slot).offset;
    EXPECT_EQ(
        Single({static_cast<std::uint8_t>(file[at]), static_cast<std::uint8_t>(file[at + 1]),
                static_cast<std::uint8_t>(file[at + 2]), static_cast<std::uint8_t>(file[at + 3])}),
        expected);
  }
  EXPECT_EQ(d.stock_value(kAbc, data::ST_HIST(1)), 12.0f);  // the day moved
}

}  // namespace
}  // namespace bv::host
