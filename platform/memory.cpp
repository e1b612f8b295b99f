#include "platform/memory.h"

#include <cstddef>
#include <cstdlib>  // on glibc, this defines __GLIBC__

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace bv::platform {

namespace {
// Less than this lying free is left for the next command: trimming it would only
// cost that command the page faults of its return.
constexpr std::size_t kWorthReturning = 256 * 1024;
}  // namespace

void return_free_memory() {
#if defined(__GLIBC__)
#if __GLIBC_PREREQ(2, 33)
  if (::mallinfo2().fordblks < kWorthReturning) return;
#endif
  ::malloc_trim(0);
#endif
}

}  // namespace bv::platform
