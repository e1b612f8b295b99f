// The sysop's guide and the manual page against the program: every settings key is
// documented in both, and the systemd units the guide gives pass systemd's own check.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "fakes/temp_dir.h"
#include "host/board/settings.h"

namespace bv::testing {
namespace {

std::string read_doc(const std::string& name) {
  std::ifstream in(std::string(BRIMVALE_DOCS_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Guide, EverySettingsKeyIsInTheManualPageAndTheGuide) {
  const std::string manual = read_doc("brimvale.1.in");
  const std::string guide = read_doc("SYSOP.md");
  std::istringstream lines(host::default_settings_text());
  int keys = 0;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t eq = line.find(" = ");
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    ++keys;
    EXPECT_NE(manual.find(key), std::string::npos) << key << " is not in the manual page";
    EXPECT_NE(guide.find("`" + key + "`"), std::string::npos) << key << " is not in the guide";
  }
  EXPECT_GT(keys, 0);
}

// The guide's units: each ```ini block after the /etc/systemd/system/NAME it is for.
std::map<std::string, std::string> units_of(const std::string& guide) {
  std::map<std::string, std::string> units;
  const std::string folder = "/etc/systemd/system/";
  std::size_t at = 0;
  while ((at = guide.find("```ini\n", at)) != std::string::npos) {
    const std::size_t named = guide.rfind(folder, at);
    const std::size_t end = guide.find("```", at + 7);
    if (named == std::string::npos || end == std::string::npos) break;
    const std::size_t name_end = guide.find('`', named);
    units[guide.substr(named + folder.size(), name_end - named - folder.size())] =
        guide.substr(at + 7, end - at - 7);
    at = end + 3;
  }
  return units;
}

TEST(Guide, TheServiceAndTimerUnitsPassSystemdAnalyzeVerify) {
  if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "systemd-analyze is not installed (Debian's systemd package has it)";
  const auto units = units_of(read_doc("SYSOP.md"));
  for (const char* name : {"brimvale.service", "brimvale-daily.service", "brimvale-daily.timer"})
    ASSERT_EQ(units.count(name), 1u) << name << " is not in the guide";
  // The units as a sysop installs them, with the program where this build has it
  // (verify checks that the command exists).
  TempDir dir;
  std::string files;
  for (auto [name, text] : units) {
    const std::string installed = "/usr/local/bin/brimvale";
    for (std::size_t at; (at = text.find(installed)) != std::string::npos;)
      text.replace(at, installed.size(), BRIMVALE_BINARY);
    files += " " + dir.write(name, text);
  }
  FILE* p = ::popen(("systemd-analyze verify" + files + " 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string said;
  char buffer[512];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) said.append(buffer, n);
  const int status = ::pclose(p);
  EXPECT_EQ(status, 0) << said;
  EXPECT_EQ(said, "") << "systemd-analyze verify has something to say about the guide's units";
}

}  // namespace
}  // namespace bv::testing
