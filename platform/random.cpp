#include "platform/random.h"

#include <cstring>
#include <random>

namespace bv::platform {

namespace {

class MersenneSource : public RandomSource {
 public:
  void seed(float s) override {
    std::uint32_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    engine_.seed(bits);
  }
  float next() override {
    // 24 random bits make every float of [0, 1) with spacing 2^-24 equally likely
    // and can never reach 1.
    return static_cast<float>(engine_() >> 8) * (1.0f / 16777216.0f);
  }

 private:
  std::mt19937 engine_{5489u};
};

}  // namespace

std::unique_ptr<RandomSource> make_random_source() {
  return std::make_unique<MersenneSource>();
}

}  // namespace bv::platform
