#include "host/app.h"

#include <cstdio>

namespace bv::host {

int run_main(int, char**) {
  std::fprintf(stderr, "brimvale: nothing to run yet\n");
  return 1;
}

}  // namespace bv::host
