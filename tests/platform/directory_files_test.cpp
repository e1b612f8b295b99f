// The market directory's files: names found in any letter case, and found again after
// a file has been renamed to another case since it was last looked up; whole files
// read and replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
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

// The whole-file calls: a write replaces the file under the spelling it has, through a
// temporary file that does not stay; reads take a range and never create a file.
TEST(DirectoryFilesTest, WholeFilesAreReadInRangesAndReplacedAtOnce) {
  TempDir dir;
  dir.write("news.TXT", std::string("old"));
  ::mkdir(dir.file("SUB").c_str(), 0755);
  auto files = make_directory_files(dir.path());

  files->write_file("NEWS.txt", "C|ABC|up\n");
  files->write_file("NEW.TXT", "");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"NEW.TXT", "SUB", "news.TXT"}));
  auto listed = files->list();
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, dir.entries());

  EXPECT_EQ(files->read_file("news.txt"), "C|ABC|up\n");
  EXPECT_EQ(files->read_file("NEWS.TXT", 2, 3), "ABC");
  EXPECT_EQ(files->read_file("NEWS.TXT", 100), "");
  EXPECT_EQ(files->file_size("NEWS.TXT"), 9u);
  EXPECT_EQ(files->file_size("NEW.TXT"), 0u);
  EXPECT_EQ(files->file_size("SUB"), std::nullopt);
  EXPECT_EQ(files->file_size("NONE.TXT"), std::nullopt);
  EXPECT_THROW(files->read_file("NONE.TXT"), FileError);
  EXPECT_FALSE(files->exists("NONE.TXT"));

  EXPECT_TRUE(files->directory_exists());
  EXPECT_FALSE(make_directory_files(dir.file("GONE"))->directory_exists());
  // A write that cannot be made says so and leaves no temporary file behind.
  EXPECT_THROW(files->write_file("SUB", "x"), FileError);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"NEW.TXT", "SUB", "news.TXT"}));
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
