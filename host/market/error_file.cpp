#include "host/market/error_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/folder_access.h"

namespace bv::host {

void append_error_line(const std::string& dir, platform::Clock& clock, int node,
                       const std::string& text) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  const std::string line =
      clock.date() + " " + clock.time() + " node " + std::to_string(node) + ": " + text + "\n";
  const int fd = platform::open_in_folder(dir + "/" + kErrorFileName,
                                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC);
  if (fd < 0) return;
  // One write of a line opened for appending: nodes failing at once never mix lines.
  while (::write(fd, line.data(), line.size()) < 0 && errno == EINTR) {
  }
  ::close(fd);
}

}  // namespace bv::host
