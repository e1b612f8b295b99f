#include "host/cli/check.h"

#include <cstdio>
#include <utility>

#include "host/board/settings.h"
#include "host/cli/runtime.h"
#include "host/market/check.h"

namespace bv::host {

int run_check_command(platform::Machine& machine) {
  const std::string& dir = machine.market_dir;
  std::vector<std::string> problems = check_market(*machine.files, dir);
  // The settings file, which the door refuses to start with when it is wrong.
  try {
    settings_of(*machine.files);
  } catch (const SettingsError& e) {
    problems.push_back(e.what());
  }
  for (const std::string& p : problems) std::printf("%s\n", p.c_str());
  if (problems.empty())
    std::printf("market in %s: clean\n", dir.c_str());
  else
    std::printf("market in %s: %zu %s\n", dir.c_str(), problems.size(),
                problems.size() == 1 ? "problem" : "problems");
  std::fflush(stdout);
  return problems.empty() ? 0 : 1;
}

int run_check_command(const std::string& dir) {
  DoorMachine machine(dir);
  return run_check_command(machine);
}

}  // namespace bv::host
