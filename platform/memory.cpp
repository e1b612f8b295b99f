#include "platform/memory.h"

#include <cstdlib>  // on glibc, this defines __GLIBC__

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace bv::platform {

void return_free_memory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace bv::platform
