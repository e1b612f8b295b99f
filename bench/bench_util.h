// Small pieces every part of the benchmark uses: its scratch directories (the tests' own), the
// median of a measurement's runs and a time as the summaries print it.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/fakes/temp_dir.h"

namespace bv::bench {

// A directory of its own under a base, removed with everything in it.
using bv::testing::TempDir;

// The median of the runs' times: what a run takes, without the odd run another
// program on the machine slowed down.
inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// A time as the summaries show it.
inline std::string figure(double seconds) {
  char buf[32];
  if (seconds >= 1.0)
    std::snprintf(buf, sizeof buf, "%.2f s", seconds);
  else if (seconds >= 1e-3)
    std::snprintf(buf, sizeof buf, "%.2f ms", seconds * 1e3);
  else
    std::snprintf(buf, sizeof buf, "%.1f us", seconds * 1e6);
  return buf;
}

}  // namespace bv::bench
