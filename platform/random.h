// The random generator behind the library's draws: reseeded from a number, then
// uniform single-precision values in [0, 1).
#pragma once

#include <memory>

namespace bv::platform {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void seed(float seed) = 0;
  virtual float next() = 0;  // uniform in [0, 1)
};

std::unique_ptr<RandomSource> make_random_source();

}  // namespace bv::platform
