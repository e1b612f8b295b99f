// A step of a session's end.
#pragma once

#include <cstdio>
#include <exception>

namespace bv::host {

// Runs a step of the session's end, where nothing may stop the rest: a lost carrier
// or an error in one step is noted and the next step runs.
template <typename Step>
void quietly(Step step) {
  try {
    step();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brimvale: %s\n", e.what());
  } catch (...) {
  }
}

}  // namespace bv::host
