#include "platform/folder_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace bv::platform {

namespace {

constexpr mode_t kGroupReadWrite = S_IRGRP | S_IWGRP;

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Gives a file just made the group access and the group its folder asks for. A
// failure leaves the file as the umask made it: the open itself has succeeded, and a
// node that cannot open the file later says so with its name.
void share_with_folder(int fd, const std::string& path, FileAccess access) {
  struct stat folder {};
  struct stat file {};
  if (::stat(folder_of(path).c_str(), &folder) != 0 || (folder.st_mode & S_IWGRP) == 0) return;
  if (::fstat(fd, &file) != 0) return;
  if (file.st_gid != folder.st_gid) (void)::fchown(fd, static_cast<uid_t>(-1), folder.st_gid);
  const mode_t mode = access == FileAccess::Secret ? (S_IRUSR | S_IWUSR | kGroupReadWrite)
                                                   : ((file.st_mode & 0777) | kGroupReadWrite);
  (void)::fchmod(fd, mode);
}

}  // namespace

int open_in_folder(const std::string& path, int flags, FileAccess access) {
  const mode_t mode = access == FileAccess::Secret ? (S_IRUSR | S_IWUSR) : 0664;
  if ((flags & O_CREAT) == 0) return ::open(path.c_str(), flags);
  for (;;) {
    // Exclusively first, to learn whether this call is the one that makes the file.
    int fd = ::open(path.c_str(), flags | O_EXCL, mode);
    if (fd >= 0) {
      share_with_folder(fd, path, access);
      return fd;
    }
    if (errno != EEXIST || (flags & O_EXCL) != 0) return -1;
    fd = ::open(path.c_str(), flags & ~O_CREAT);
    if (fd >= 0) {
      if ((flags & O_TRUNC) != 0) share_with_folder(fd, path, access);
      return fd;
    }
    if (errno != ENOENT) return -1;
    // Removed between the two opens: make it again.
  }
}

}  // namespace bv::platform
