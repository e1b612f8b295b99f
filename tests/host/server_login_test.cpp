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

}  // namespace
}  // namespace bv::host
