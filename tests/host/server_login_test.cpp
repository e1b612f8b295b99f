#include "host/session/server_login.h"

#include <gtest/gtest.h>

namespace bv::host {
namespace {

TEST(WrongPasswords, AnAddressIsRefusedWhileItHasSixInTenMinutes) {
  WrongPasswords wrong;
  for (int i = 0; i < kMaxWrongPasswords - 1; ++i) wrong.add("10.0.0.1", 100.0 + i);
  EXPECT_FALSE(wrong.refused("10.0.0.1", 110));
  wrong.add("10.0.0.1", 200);
  EXPECT_TRUE(wrong.refused("10.0.0.1", 200));
  EXPECT_FALSE(wrong.refused("10.0.0.2", 200));  // per address
  EXPECT_TRUE(wrong.refused("10.0.0.1", 699));
  // Ten minutes after the first, it has five again.
  EXPECT_FALSE(wrong.refused("10.0.0.1", 700));
  EXPECT_FALSE(wrong.refused("10.0.0.1", 800.5));
}

TEST(WrongPasswords, LeaveForAnAnswerCountsUntilItIsTakenBack) {
  WrongPasswords wrong;
  // Answers given leave count at once: the seventh of six is refused, and counts nothing.
  for (int i = 0; i < kMaxWrongPasswords; ++i) EXPECT_TRUE(wrong.take_answer("10.0.0.1", 100));
  EXPECT_FALSE(wrong.take_answer("10.0.0.1", 100));
  // A right answer no longer counts, so one more may be judged; right answers alone
  // never shut an address out.
  wrong.take_back("10.0.0.1");
  EXPECT_FALSE(wrong.refused("10.0.0.1", 100));
  EXPECT_TRUE(wrong.take_answer("10.0.0.1", 100));
  EXPECT_TRUE(wrong.refused("10.0.0.1", 100));
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(wrong.take_answer("10.0.0.2", 100));
    wrong.take_back("10.0.0.2");
  }
  EXPECT_FALSE(wrong.refused("10.0.0.2", 100));
}

}  // namespace
}  // namespace bv::host
