// The market directory's names: found in any letter case, and found again after a
// file has been renamed to another case since it was last looked up.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fakes/temp_dir.h"
#include "platform/files.h"

namespace bv::platform {
namespace {

using bv::testing::TempDir;

TEST(DirectoryFilesTest, NamesResolveInAnyCaseAndFollowARename) {
  TempDir dir;
  dir.write("BVPMSG.dat", std::string("m"));
  auto files = make_directory_files(dir.path());

  EXPECT_EQ(files->resolve("BVPMSG.DAT"), dir.file("BVPMSG.dat"));
  EXPECT_EQ(files->resolve("BVPMSG.DAT"), dir.file("BVPMSG.dat"));  // the remembered spelling
  EXPECT_TRUE(files->exists("bvpmsg.dat"));
  EXPECT_FALSE(files->exists_as_spelled("BVPMSG.DAT"));
  EXPECT_TRUE(files->exists_as_spelled("BVPMSG.dat"));

  ASSERT_EQ(std::rename(dir.file("BVPMSG.dat").c_str(), dir.file("bvpmsg.DAT").c_str()), 0);
  EXPECT_EQ(files->resolve("BVPMSG.DAT"), dir.file("bvpmsg.DAT"));
  ASSERT_EQ(std::remove(dir.file("bvpmsg.DAT").c_str()), 0);
  EXPECT_FALSE(files->exists("BVPMSG.DAT"));
  EXPECT_EQ(files->resolve("BVPMSG.DAT"), dir.file("BVPMSG.DAT"));  // a new file's name
}

}  // namespace
}  // namespace bv::platform
