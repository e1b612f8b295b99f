#include "platform/machine.h"

#include <random>
#include <utility>

namespace bv::platform {

Machine::Machine(std::string dir, std::unique_ptr<Clock> clock) : Machine(std::move(dir), *clock) {
  own_clock_ = std::move(clock);
}

Machine::Machine(std::string dir, Clock& clock)
    : dir_(std::move(dir)),
      own_files_(make_directory_files(dir_)),
      own_random_(make_random_source()),
      files_(own_files_.get()),
      clock_(&clock),
      random_(own_random_.get()) {
  // The library reseeds its draws from the clock; a command that draws on its own
  // (the daily update) starts from the system's entropy.
  own_random_->seed(static_cast<float>(std::random_device{}() >> 8));
}

Machine::Machine(std::string dir, FileSystem& files, Clock& clock, RandomSource& random)
    : dir_(std::move(dir)), files_(&files), clock_(&clock), random_(&random) {}

Machine::~Machine() = default;

}  // namespace bv::platform
