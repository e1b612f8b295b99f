#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <fstream>

namespace bv::platform {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path) {
  throw FileError(what + " " + path + ": " + std::strerror(errno));
}

class PosixRecordFile : public RecordFile {
 public:
  PosixRecordFile(int fd, std::string path, std::size_t len)
      : fd_(fd), path_(std::move(path)), len_(len) {}
  ~PosixRecordFile() override { ::close(fd_); }

  void read(long record, std::uint8_t* buffer) override {
    check(record);
    off_t at = static_cast<off_t>(record - 1) * static_cast<off_t>(len_);
    std::size_t got = 0;
    while (got < len_) {
      ssize_t n = ::pread(fd_, buffer + got, len_ - got, at + static_cast<off_t>(got));
      if (n < 0) {
        if (errno == EINTR) continue;
        fail("cannot read", path_);
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    std::memset(buffer + got, 0, len_ - got);
  }

  void write(long record, const std::uint8_t* buffer) override {
    check(record);
    off_t at = static_cast<off_t>(record - 1) * static_cast<off_t>(len_);
    std::size_t put = 0;
    while (put < len_) {
      ssize_t n = ::pwrite(fd_, buffer + put, len_ - put, at + static_cast<off_t>(put));
      if (n < 0) {
        if (errno == EINTR) continue;
        fail("cannot write", path_);
      }
      put += static_cast<std::size_t>(n);
    }
  }

  long records() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) fail("cannot stat", path_);
    return static_cast<long>(st.st_size / static_cast<off_t>(len_));
  }
  std::size_t record_length() const override { return len_; }
  const std::string& path() const override { return path_; }
  void sync() override {
    if (::fsync(fd_) != 0) fail("cannot flush", path_);
  }

 private:
  void check(long record) const {
    if (record < 1) throw FileError("record " + std::to_string(record) + " of " + path_ +
                                    " does not exist (records count from 1)");
  }
  int fd_;
  std::string path_;
  std::size_t len_;
};

class DirectoryFiles : public FileSystem {
 public:
  explicit DirectoryFiles(std::string dir) : dir_(dir.empty() ? "." : std::move(dir)) {}

  std::unique_ptr<RecordFile> open_random(const std::string& name, std::size_t len) override {
    std::string path = resolve(name);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
    if (fd < 0) fail("cannot open", path);
    return std::make_unique<PosixRecordFile>(fd, path, len);
  }

  std::optional<std::vector<std::string>> read_lines(const std::string& name) override {
    if (!exists(name)) return std::nullopt;
    std::string path = resolve(name);
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot open", path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  std::string resolve(const std::string& name) override {
    if (auto found = find_case_insensitive(dir_, name)) return dir_ + "/" + *found;
    return dir_ + "/" + name;
  }

  bool exists(const std::string& name) override {
    return find_case_insensitive(dir_, name).has_value();
  }

 private:
  std::string dir_;
};

class MemoryRecordFile : public RecordFile {
 public:
  MemoryRecordFile(std::string bytes, std::size_t len, std::string name)
      : bytes_(std::move(bytes)), len_(len), name_(std::move(name)) {}
  void read(long record, std::uint8_t* buffer) override {
    std::size_t at = offset(record);
    std::memset(buffer, 0, len_);
    if (at < bytes_.size()) std::memcpy(buffer, bytes_.data() + at, std::min(len_, bytes_.size() - at));
  }
  void write(long record, const std::uint8_t* buffer) override {
    std::size_t at = offset(record);
    if (bytes_.size() < at + len_) bytes_.resize(at + len_, '\0');
    std::memcpy(bytes_.data() + at, buffer, len_);
  }
  long records() override { return static_cast<long>(bytes_.size() / len_); }
  std::size_t record_length() const override { return len_; }
  const std::string& path() const override { return name_; }
  void sync() override {}

 private:
  std::size_t offset(long record) const {
    if (record < 1 || record > (1L << 24))
      throw FileError("record " + std::to_string(record) + " of " + name_ + " does not exist");
    return static_cast<std::size_t>(record - 1) * len_;
  }
  std::string bytes_;
  std::size_t len_;
  std::string name_;
};

}  // namespace

std::unique_ptr<RecordFile> make_memory_record_file(std::string bytes, std::size_t len,
                                                    std::string name) {
  return std::make_unique<MemoryRecordFile>(std::move(bytes), len, std::move(name));
}

std::optional<std::string> find_case_insensitive(const std::string& dir, const std::string& name) {
  std::string exact = dir + "/" + name;
  if (::access(exact.c_str(), F_OK) == 0) return name;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<std::string> match;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      match = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return match;
}

std::unique_ptr<FileSystem> make_directory_files(const std::string& dir) {
  return std::make_unique<DirectoryFiles>(dir);
}

}  // namespace bv::platform
