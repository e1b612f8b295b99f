// The machine a test hands down: the real files of a (temporary) directory, the
// test's clock, and random sources of the test's or scripted ones of its own (the
// routines' draws, the market's).
#pragma once

#include <memory>
#include <string>

#include "fakes/fake_random.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace bv::testing {

struct DirectoryMachine : platform::Machine {
  DirectoryMachine(const std::string& dir, platform::Clock& test_clock)
      : DirectoryMachine(dir, test_clock, own_random_) {}
  DirectoryMachine(const std::string& dir, platform::Clock& test_clock,
                   platform::RandomSource& test_random)
      : own_files_(platform::make_directory_files(dir)) {
    market_dir = dir;
    files = own_files_.get();
    clock = &test_clock;
    random = &test_random;
    market_random = &own_market_random_;
  }
  DirectoryMachine(const DirectoryMachine&) = delete;
  DirectoryMachine& operator=(const DirectoryMachine&) = delete;

 private:
  std::unique_ptr<platform::FileSystem> own_files_;
  FakeRandom own_random_;
  FakeRandom own_market_random_;
};

}  // namespace bv::testing
