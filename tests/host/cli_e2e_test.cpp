// The sysop's commands as a sysop meets them: the version, a mistyped command, a
// market folder that is not there, a settings file the door would refuse.
#include <gtest/gtest.h>

#include <fstream>

#include "fakes/temp_dir.h"
#include "host/cli/market_folder.h"
#include "host/door_process.h"

namespace bv::testing {
namespace {

std::pair<std::string, int> brimvale(const std::vector<std::string>& args) {
  DoorProcess p(args, DoorProcess::Io::Pipe, {}, true);
  int status = p.finish();
  return {p.output(), status};
}

TEST(CliE2E, VersionAndAnUnknownCommand) {
  auto [version, ok] = brimvale({"--version"});
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(version.rfind("brimvale ", 0), 0u) << version;
  auto [said, status] = brimvale({"frobnicate", "--dir", "x"});
  EXPECT_EQ(status, 2);
  EXPECT_EQ(said, "brimvale: unknown command 'frobnicate' (brimvale --help lists them)\n");
}

TEST(CliE2E, TheDoorsHelpNamesEveryDropFileItReads) {
  auto [help, status] = brimvale({"door", "--help"});
  EXPECT_EQ(status, 0);
  for (const char* kind : {"DOOR32.SYS", "DOOR.SYS", "PCBOARD.SYS", "CHAIN.TXT", "DORINFOx.DEF"})
    EXPECT_NE(help.find(kind), std::string::npos) << kind << " is missing from\n" << help;
}

TEST(CliE2E, AMissingMarketFolderIsOneClearMessageInEveryCommand) {
  TempDir dir;
  std::string gone = dir.file("gone");
  std::string want = "brimvale: the market folder " + gone +
                     " does not exist (\"brimvale init --dir " + gone + "\" makes one)\n";
  for (const char* command : {"check", "log", "daily", "serve"}) {
    auto [said, status] = brimvale({command, "--dir", gone});
    EXPECT_EQ(status, 1) << command;
    EXPECT_EQ(said, want) << command;
  }
  auto [said, status] = brimvale({"log", "--dir", dir.path()});
  EXPECT_EQ(status, 1);
  EXPECT_EQ(said, "brimvale: there is no market in " + dir.path() + " (\"brimvale init --dir " +
                      dir.path() + "\" makes one)\n");
}

TEST(CliE2E, CheckFindsABrokenSettingsFile) {
  TempDir dir;
  host::init_market(dir.path(), 26, false);
  std::ofstream(dir.file("brimvale.cfg"), std::ios::trunc) << "CREDITS = yes\nIDLE_MINUTES = 0\n";
  auto [said, status] = brimvale({"check", "--dir", dir.path()});
  EXPECT_EQ(status, 1);
  EXPECT_EQ(said, dir.file("brimvale.cfg") +
                      " line 2: IDLE_MINUTES must be a whole number from 1 to 120, not \"0\"\n"
                      "market in " +
                      dir.path() + ": 1 problem\n");
}

}  // namespace
}  // namespace bv::testing
