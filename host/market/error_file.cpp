#include "host/market/error_file.h"

#include <sys/stat.h>

#include <fstream>

namespace bv::host {

void append_error_line(const std::string& dir, platform::Clock& clock, int node,
                       const std::string& text) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  std::ofstream err(dir + "/" + kErrorFileName, std::ios::app | std::ios::binary);
  err << clock.date() << " " << clock.time() << " node " << node << ": " << text << "\n";
}

}  // namespace bv::host
