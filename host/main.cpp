#include "host/cli/app.h"

int main(int argc, char** argv) {
  return bv::host::run_main(argc, argv);
}
