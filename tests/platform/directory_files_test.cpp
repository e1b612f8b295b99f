// The market directory's names: found in any letter case, and found again after a
// file has been renamed to another case since it was last looked up.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

// Files flushed together: every one is flushed, however many, and a failure of one
// is passed on once the others are done.
TEST(DirectoryFilesTest, FilesFlushedTogetherAreAllFlushedAndAFailureIsPassedOn) {
  TempDir dir;
  auto files = make_directory_files(dir.path());
  std::atomic<int> flushed{0};
  class Counted : public RecordFileWrapper {
   public:
    Counted(std::unique_ptr<RecordFile> inner, std::atomic<int>& flushed, bool fails)
        : RecordFileWrapper(std::move(inner)), flushed_(flushed), fails_(fails) {}
    void sync() override {
      RecordFileWrapper::sync();
      ++flushed_;
      if (fails_) throw FileError("cannot flush " + path());
    }

   private:
    std::atomic<int>& flushed_;
    bool fails_;
  };
  for (const int failing : {-1, 0, 2}) {
    SCOPED_TRACE(failing);
    flushed = 0;
    std::vector<std::unique_ptr<RecordFile>> opened;
    std::vector<RecordFile*> all;
    for (int i = 0; i < 4; ++i) {
      auto f = files->open_random("F" + std::to_string(i), 1);
      f->write(1, reinterpret_cast<const std::uint8_t*>("x"));
      opened.push_back(std::make_unique<Counted>(std::move(f), flushed, i == failing));
      all.push_back(opened.back().get());
    }
    if (failing < 0) {
      files->sync_together(all);
    } else {
      EXPECT_THROW(files->sync_together(all), FileError);
    }
    EXPECT_EQ(flushed, 4);
  }
}

}  // namespace
}  // namespace bv::platform
