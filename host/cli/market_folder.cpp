#include "host/cli/market_folder.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "bvsubs/data/channel.h"
#include "host/board/settings.h"
#include "host/market/default_market.h"
#include "platform/files.h"

namespace bv::host {

namespace {

// Flushes a directory the market has just been moved into. It is in place by now, so
// a directory that cannot be flushed fails nothing: its entries are as safe as its
// file system keeps them.
void flush_entries(platform::FileSystem& files) {
  try {
    files.sync_directory();
  } catch (const platform::FileError&) {
  }
}

// A folder the new market is built in, removed with what it holds unless kept. Built
// for a folder that is there already, it takes that folder's group and mode, so the
// files made in it get the access the market folder asks for (platform/folder_access.h)
// and keep it when they are moved into place.
class Aside {
 public:
  explicit Aside(std::string pattern, const std::string& for_folder = "")
      : path_(std::move(pattern)) {
    if (::mkdtemp(path_.data()) == nullptr) {
      const int err = errno;
      path_.clear();
      throw std::runtime_error(std::string("cannot make a folder to build it in: ") +
                               std::strerror(err));
    }
    struct stat like {};
    if (!for_folder.empty() && ::stat(for_folder.c_str(), &like) == 0) {
      // A group the user is no member of, or a mode he may not set, leaves the
      // folder private: the market is built as before.
      (void)::chown(path_.c_str(), static_cast<uid_t>(-1), like.st_gid);
      (void)::chmod(path_.c_str(), like.st_mode & 07777);
    }
    files_ = platform::make_directory_files(path_);
  }
  ~Aside() {
    if (path_.empty()) return;
    try {
      for (const std::string& name : files_->list()) files_->remove(name);
    } catch (const platform::FileError&) {
    }
    ::rmdir(path_.c_str());
  }
  Aside(const Aside&) = delete;
  Aside& operator=(const Aside&) = delete;
  const std::string& path() const { return path_; }
  platform::FileSystem& files() { return *files_; }
  void keep() { path_.clear(); }

 private:
  std::string path_;
  std::unique_ptr<platform::FileSystem> files_;
};

std::runtime_error not_created(const std::string& dir, const std::exception& e) {
  return std::runtime_error("no market was created in " + dir + ": " + e.what());
}

}  // namespace

bool market_exists(const std::string& dir) {
  return platform::find_case_insensitive(dir, "BVSTOCKS.dat").has_value();
}

void init_market(const std::string& dir, int two_digit_year, bool force, float first_day) {
  if (market_exists(dir) && !force)
    throw std::runtime_error("a market already exists in " + dir +
                             " (use --force to replace it with a new one)");
  try {
    Aside aside(dir + "/BVNEW-XXXXXX", dir);
    auto target = platform::make_directory_files(dir);
    build_market(aside.files(), two_digit_year, force || !target->exists(kSettingsFileName),
                 first_day);
    // Into place file by file, under the names the directory already uses; the issue
    // file last, since it is what makes a market.
    std::vector<std::string> names = aside.files().list();
    std::stable_partition(names.begin(), names.end(),
                          [](const std::string& n) { return n != data::kStockFile; });
    for (const std::string& name : names) {
      const std::string from = aside.path() + "/" + name;
      const std::string to = target->resolve(name);
      if (::rename(from.c_str(), to.c_str()) != 0)
        throw std::runtime_error("cannot move " + name + " into place: " + std::strerror(errno));
    }
    flush_entries(*target);
  } catch (const std::exception& e) {
    throw not_created(dir, e);
  }
}

void init_market_folder(const std::string& dir, int two_digit_year, float first_day) {
  std::string base = dir;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  try {
    Aside aside(base + ".new-XXXXXX");
    build_market(aside.files(), two_digit_year, true, first_day);
    if (::rename(aside.path().c_str(), base.c_str()) != 0)
      throw std::runtime_error("cannot move it into place: " + std::string(std::strerror(errno)));
    aside.keep();
    const std::size_t slash = base.rfind('/');
    const std::string parent =
        slash == std::string::npos ? "." : base.substr(0, slash + (slash == 0));
    flush_entries(*platform::make_directory_files(parent));
  } catch (const std::exception& e) {
    throw not_created(dir, e);
  }
}

}  // namespace bv::host
