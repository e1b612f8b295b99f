// Byte helpers of the data and store tests, and the names they use for the shared
// temporary directory (fakes/temp_dir.h).
#pragma once

#include <string>

#include "fakes/temp_dir.h"

namespace bv::data::test {

using Bytes = bv::testing::Bytes;
using TempDir = bv::testing::TempDir;

// Bytes of a string, for building expected records by hand.
inline Bytes bytes_of(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// a followed by b.
inline Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace bv::data::test
