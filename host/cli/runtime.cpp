#include "host/cli/runtime.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "host/cli/market_folder.h"
#include "platform/files.h"

namespace bv::host {

std::unique_ptr<platform::Clock> door_clock() {
  const char* start = std::getenv("BRIMVALE_CLOCK");
  return platform::make_system_clock(start != nullptr ? start : "");
}

DoorMachine::DoorMachine(const std::string& dir)
    : own_files_(platform::make_directory_files(dir)),
      own_clock_(door_clock()),
      own_random_(platform::make_random_source()),
      own_market_random_(platform::make_random_source()) {
  own_random_->seed(static_cast<float>(std::random_device{}() >> 8));
  own_market_random_->seed(static_cast<float>(std::random_device{}() >> 8));
  market_dir = dir;
  files = own_files_.get();
  clock = own_clock_.get();
  random = own_random_.get();
  market_random = own_market_random_.get();
}

DoorMachine::~DoorMachine() = default;

std::unique_ptr<DoorMachine> door_machine(const std::string& dir) {
  return std::make_unique<DoorMachine>(dir);
}

std::optional<std::string> missing_market(const std::string& dir) {
  struct stat st {};
  std::string make = " (\"brimvale init --dir " + dir + "\" makes one)";
  if (::stat(dir.c_str(), &st) != 0) return "the market folder " + dir + " does not exist" + make;
  if (!S_ISDIR(st.st_mode)) return "the market folder " + dir + " is not a folder";
  if (!market_exists(dir)) return "there is no market in " + dir + make;
  return std::nullopt;
}

DropInfo caller_without_drop_file(const std::string& name, int minutes, bool graphics, int node,
                                  const std::string& bbs) {
  std::string text = "0\n-1\n38400\n" + bbs + "\n1\n" + name + "\n" + name + "\n100\n" +
                     std::to_string(minutes) + "\n" + (graphics ? "1" : "0") + "\n" +
                     std::to_string(node) + "\n";
  return parse_drop_file(DropInfo::Kind::Door32Sys, text, "local caller");
}

void waiting_for_nodes() {
  std::fprintf(stderr, "brimvale: waiting for the other nodes...\n");
}

}  // namespace bv::host
