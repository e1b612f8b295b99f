// A market folder shared by nodes that run as different Unix users of one group: every
// file the door, the nightly update, the bulletins and the password book create there
// keeps the folder's group and is readable and writable by the group, even under a
// umask that would keep the group out; the password book never opens to others.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fakes/temp_dir.h"
#include "host/board/passwords.h"
#include "host/door_process.h"

namespace bv::testing {
namespace {

// The process's umask for the length of a test (the door processes inherit it).
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t old_;
};

struct stat stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

std::string door32(const std::string& name) {
  return "0\r\n-1\r\n38400\r\nTest Board\r\n7\r\n" + name + "\r\n" + name +
         "\r\n100\r\n30\r\n0\r\n2\r\n";
}

// What a board's nodes and its nightly event leave in the market folder: a market,
// a caller's session (journal, lock, log, messages), a door that could not start
// (error file), the nightly update, the bulletins and a password of the server.
void use_market(const TempDir& dir, const std::string& market) {
  DoorProcess init({"init", "--dir", market});
  ASSERT_EQ(init.finish(), 0) << init.output();
  const std::string drop = dir.write("DOOR32.SYS", door32("Jane Smith"));
  DoorProcess door({"door", "--dropfile", drop, "--dir", market});
  ASSERT_TRUE(door.wait_for("Press [Enter] To Continue...")) << door.output();
  door.send("\r");
  ASSERT_TRUE(door.wait_for("Press [Enter] to continue..."));
  door.send("\r");
  ASSERT_TRUE(door.wait_for("Command (? for the menu)? "));
  door.send("B;AMR;100\r");
  ASSERT_TRUE(door.wait_for("Total cost of this transaction: "));
  door.send("Q\r");
  ASSERT_EQ(door.finish(), 0) << door.output();
  DoorProcess refused({"door", "--dropfile", dir.file("NO-SUCH.SYS"), "--dir", market});
  EXPECT_EQ(refused.finish(), 1);
  DoorProcess daily({"daily", "--dir", market}, DoorProcess::Io::Pipe,
                    {"BRIMVALE_CLOCK=12-23-2026 00:05:00"});
  ASSERT_EQ(daily.finish(), 0) << daily.output();
  DoorProcess bulletin({"bulletin", "--dir", market});
  ASSERT_EQ(bulletin.finish(), 0) << bulletin.output();
  host::update_passwords(market, [](host::PasswordBook& b) {
    b.callers["Jane Smith"] = host::hash_password("a secret");
    return true;
  });
}

TEST(SharedFolderE2E, FilesInAGroupWritableSetgidFolderAreTheGroupsWhateverTheUmask) {
  TempDir dir;
  const std::string market = dir.file("market");
  ASSERT_EQ(::mkdir(market.c_str(), 0700), 0);
  // Root may give the folder any group; another user, one of his own.
  const gid_t group = ::geteuid() == 0 ? 4242 : ::getegid();
  ASSERT_EQ(::chown(market.c_str(), static_cast<uid_t>(-1), group), 0);
  ASSERT_EQ(::chmod(market.c_str(), 02770), 0);
  {
    Umask strict(077);
    use_market(dir, market);
  }
  const std::vector<std::string> secrets = {"brimvale.pwd", "brimvale.pwd.lock"};
  std::vector<std::string> seen;
  for (const auto& e : std::filesystem::directory_iterator(market)) {
    const std::string name = e.path().filename().string();
    seen.push_back(name);
    const struct stat st = stat_of(e.path().string());
    EXPECT_EQ(st.st_gid, group) << name;
    const bool secret = std::find(secrets.begin(), secrets.end(), name) != secrets.end();
    if (secret)
      EXPECT_EQ(st.st_mode & 07777, 0660u) << name;
    else
      EXPECT_EQ(st.st_mode & 0770, 0660u) << name << " mode " << std::oct << (st.st_mode & 07777);
  }
  // Each kind of file the door makes was among them.
  for (const char* name : {"BVTRADER.dat", "BVSMSG.dat", "BVLOCK", "BVJOURNAL", "brimvale.cfg",
                           "brimvale.err", "bulletin.ans", "index.html", "brimvale.pwd"})
    EXPECT_NE(std::find(seen.begin(), seen.end(), name), seen.end()) << name;
}

TEST(SharedFolderE2E, AFolderTheGroupCannotWriteKeepsTheUmasksModesAndThePasswordsPrivate) {
  TempDir dir;
  const std::string market = dir.file("market");
  ASSERT_EQ(::mkdir(market.c_str(), 0755), 0);
  {
    Umask usual(022);
    use_market(dir, market);
  }
  EXPECT_EQ(stat_of(market + "/BVTRADER.dat").st_mode & 07777, 0644u);
  EXPECT_EQ(stat_of(market + "/bulletin.ans").st_mode & 07777, 0644u);
  EXPECT_EQ(stat_of(market + "/brimvale.err").st_mode & 07777, 0644u);
  EXPECT_EQ(stat_of(market + "/brimvale.pwd").st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace bv::testing
