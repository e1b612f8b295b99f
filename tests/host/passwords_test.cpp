#include "host/board/passwords.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fakes/temp_dir.h"

namespace bv::host {
namespace {

using bv::testing::TempDir;

// Made once: each hash takes a tenth of a second on purpose.
const std::string& amy_hash() {
  static const std::string hash = hash_password("fish-fingers");
  return hash;
}

TEST(Passwords, AHashMatchesOnlyItsPasswordAndIsSaltedEachTime) {
  EXPECT_EQ(amy_hash().rfind("$argon2id$", 0), 0u) << amy_hash();
  EXPECT_TRUE(password_matches(amy_hash(), "fish-fingers"));
  EXPECT_FALSE(password_matches(amy_hash(), "fish-finger"));
  EXPECT_FALSE(password_matches(amy_hash(), ""));
  EXPECT_FALSE(password_matches("not a hash", "fish-fingers"));
  EXPECT_NE(hash_password("fish-fingers"), amy_hash());
}

TEST(Passwords, TheBookGoesToDiskAndBackWhole) {
  TempDir dir;
  EXPECT_EQ(load_passwords(dir.path()), PasswordBook{});  // no file yet
  PasswordBook book;
  book.sysop = amy_hash();
  book.callers["AMY POND"] = amy_hash();
  book.callers["RORY WILLIAMS-POND JR."] = amy_hash();
  update_passwords(dir.path(), [&](PasswordBook& b) {
    EXPECT_EQ(b, PasswordBook{});
    b = book;
    return true;
  });
  EXPECT_EQ(load_passwords(dir.path()), book);
  EXPECT_EQ(parse_passwords(format_passwords(book), "x"), book);
  EXPECT_EQ(format_passwords(book).rfind("brimvale passwords 1\nsysop\t$argon2id$", 0), 0u);

  struct stat st {};
  ASSERT_EQ(stat(dir.file(kPasswordFileName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // hashes are for the server's eyes only
  EXPECT_FALSE(std::filesystem::exists(dir.file(std::string(kPasswordFileName) + ".tmp")));

  // A change that declines leaves the file as it was.
  update_passwords(dir.path(), [](PasswordBook& b) {
    b.callers.clear();
    return false;
  });
  EXPECT_EQ(load_passwords(dir.path()), book);
}

// A temporary file a killed writer left behind, or a link planted under its name, is
// cleared by the next writer: the book lands in the password file itself, and nothing
// is written through the link.
TEST(Passwords, TheNextWriterClearsWhatAKilledWriteLeft) {
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link" : "a killed write's file");
    TempDir dir, elsewhere;
    const std::string temp = dir.file(std::string(kPasswordFileName) + ".tmp");
    const std::string target = elsewhere.write("precious", "keep me\n");
    if (link)
      ASSERT_EQ(::symlink(target.c_str(), temp.c_str()), 0);
    else
      dir.write(std::string(kPasswordFileName) + ".tmp", "brimvale passwords 1\ncaller\tAM");
    const std::string h = amy_hash();
    update_passwords(dir.path(), [&](PasswordBook& book) {
      book.callers["AMY"] = h;
      return true;
    });
    EXPECT_EQ(load_passwords(dir.path()).callers.at("AMY"), h);
    EXPECT_FALSE(std::filesystem::is_symlink(dir.file(kPasswordFileName)));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temp)));
    bv::testing::Bytes kept = elsewhere.read("precious");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep me\n");
  }
}

TEST(Passwords, ABrokenFileIsAClearErrorAndIsNeverWrittenOver) {
  const std::string h = amy_hash();
  struct Case {
    std::string text, message;
  } cases[] = {
      {"", "pw line 1: not a password file (\"brimvale passwords 1\" expected)"},
      {"brimvale passwords 2\n",
       "pw line 1: not a password file (\"brimvale passwords 1\" expected)"},
      {"brimvale passwords 1\ncaller\tAMY\t" + h, "pw: the last line is cut short"},
      {"brimvale passwords 1\nuser\tAMY\t" + h + "\n",
       "pw line 2: neither a sysop nor a caller entry"},
      {"brimvale passwords 1\ncaller\tAMY\n", "pw line 2: neither a sysop nor a caller entry"},
      {"brimvale passwords 1\n\n", "pw line 2: neither a sysop nor a caller entry"},
      {"brimvale passwords 1\ncaller\tAMY\tfish-fingers\n", "pw line 2: not a password hash"},
      {"brimvale passwords 1\ncaller\t\t" + h + "\n",
       "pw line 2: a name must be 1 to 25 characters"},
      {"brimvale passwords 1\ncaller\t" + std::string(26, 'A') + "\t" + h + "\n",
       "pw line 2: a name must be 1 to 25 characters"},
      {"brimvale passwords 1\ncaller\tA\x1b"
       "B\t" +
           h + "\n",
       "pw line 2: a name holds a control character"},
      {"brimvale passwords 1\ncaller\tAMY\t" + h + "\ncaller\tAMY\t" + h + "\n",
       "pw line 3: AMY appears twice"},
      {"brimvale passwords 1\nsysop\t" + h + "\nsysop\t" + h + "\n",
       "pw line 3: a second sysop entry"},
  };
  for (const auto& c : cases) {
    try {
      parse_passwords(c.text, "pw");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const PasswordFileError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.text;
    }
  }

  TempDir dir;
  const std::string broken = "brimvale passwords 1\ncaller\tAMY\n";
  dir.write(kPasswordFileName, broken);
  EXPECT_THROW(load_passwords(dir.path()), PasswordFileError);
  bool changed = false;
  EXPECT_THROW(update_passwords(dir.path(),
                                [&](PasswordBook&) {
                                  changed = true;
                                  return true;
                                }),
               PasswordFileError);
  EXPECT_FALSE(changed);
  bv::testing::Bytes after = dir.read(kPasswordFileName);
  EXPECT_EQ(std::string(after.begin(), after.end()), broken);
}

}  // namespace
}  // namespace bv::host
