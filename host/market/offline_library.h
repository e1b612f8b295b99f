// The library with no caller, for the sysop's commands that work on a market rather
// than with a caller (the daily update, the bulletins): set up as a session starts
// (INIT, COL0), in local mode with no local display, so nothing it does is printed.
#pragma once

#include <memory>

#include "bvsubs/library.h"
#include "bvsubs/state.h"
#include "platform/machine.h"

namespace bv::host {

class OfflineLibrary {
 public:
  // draws: the routines' random source.
  OfflineLibrary(platform::FileSystem& files, platform::Clock& clock,
                 platform::RandomSource& draws) {
    const platform::Machine machine{
        .files = &files, .clock = &clock, .random = &draws, .ports = &ports_, .screen = &screen_};
    lib_ = std::make_unique<Library>(s_, machine);
    lib_->INIT();
    lib_->COL0();
    s_.LOCAL_MODE = 1.0f;
    s_.LOCAL_DISPLAY = 0.0f;
  }
  OfflineLibrary(const OfflineLibrary&) = delete;
  OfflineLibrary& operator=(const OfflineLibrary&) = delete;

  Library& lib() { return *lib_; }

 private:
  State s_;
  platform::LocalScreen screen_;
  platform::LinePorts ports_{nullptr};
  std::unique_ptr<Library> lib_;
};

}  // namespace bv::host
