#include "host/runtime.h"

#include <cstdlib>

#include "platform/files.h"

namespace bv::host {

std::unique_ptr<platform::Clock> door_clock() {
  const char* start = std::getenv("BRIMVALE_CLOCK");
  return platform::make_system_clock(start != nullptr ? start : "");
}

Settings settings_of(const std::string& dir) {
  auto files = platform::make_directory_files(dir);
  return load_settings(files->resolve(kSettingsFileName));
}

DoorInfo caller_without_drop_file(const std::string& name, int minutes, bool graphics, int node,
                                  const std::string& bbs) {
  std::string text = "0\n-1\n38400\n" + bbs + "\n1\n" + name + "\n" + name + "\n100\n" +
                     std::to_string(minutes) + "\n" + (graphics ? "1" : "0") + "\n" +
                     std::to_string(node) + "\n";
  return parse_drop_file(DoorInfo::Kind::Door32Sys, text, "local caller");
}

}  // namespace bv::host
