#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <map>

#include "platform/flush_threads.h"
#include "platform/folder_access.h"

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
    std::size_t got = read_at(offset(record), buffer, len_);
    std::memset(buffer + got, 0, len_ - got);
  }
  void write(long record, const std::uint8_t* buffer) override {
    write_at(offset(record), buffer, len_);
  }
  long records() override { return static_cast<long>(size() / len_); }
  std::size_t record_length() const override { return len_; }
  const std::string& path() const override { return path_; }
  // The bytes and the size, which is all a record file needs to read back: not its
  // times, so fdatasync() rather than fsync().
  void sync() override {
    while (::fdatasync(fd_) != 0) {
      if (errno != EINTR) fail("cannot flush", path_);
    }
  }

  std::uint64_t size() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) fail("cannot stat", path_);
    return static_cast<std::uint64_t>(st.st_size);
  }
  std::size_t read_at(std::uint64_t at, std::uint8_t* buffer, std::size_t n) override {
    std::size_t got = 0;
    while (got < n) {
      ssize_t r = ::pread(fd_, buffer + got, n - got, static_cast<off_t>(at + got));
      if (r < 0) {
        if (errno == EINTR) continue;
        fail("cannot read", path_);
      }
      if (r == 0) break;
      got += static_cast<std::size_t>(r);
    }
    return got;
  }
  void write_at(std::uint64_t at, const std::uint8_t* buffer, std::size_t n) override {
    std::size_t put = 0;
    while (put < n) {
      ssize_t r = ::pwrite(fd_, buffer + put, n - put, static_cast<off_t>(at + put));
      if (r < 0) {
        if (errno == EINTR) continue;
        fail("cannot write", path_);
      }
      put += static_cast<std::size_t>(r);
    }
  }
  void truncate(std::uint64_t bytes) override {
    while (::ftruncate(fd_, static_cast<off_t>(bytes)) != 0) {
      if (errno != EINTR) fail("cannot truncate", path_);
    }
  }

 private:
  std::uint64_t offset(long record) const {
    if (record < 1)
      throw FileError("record " + std::to_string(record) + " of " + path_ +
                      " does not exist (records count from 1)");
    return static_cast<std::uint64_t>(record - 1) * len_;
  }
  int fd_;
  std::string path_;
  std::size_t len_;
};

class DirectoryFiles : public FileSystem {
 public:
  explicit DirectoryFiles(std::string dir) : dir_(dir.empty() ? "." : std::move(dir)) {}
  ~DirectoryFiles() override {
    // Threads made before a fork() are not in the child: its copy is let go unused.
    if (threads_pid_ != ::getpid()) (void)threads_.release();
  }
  DirectoryFiles(const DirectoryFiles&) = delete;
  DirectoryFiles& operator=(const DirectoryFiles&) = delete;

  std::unique_ptr<RecordFile> open_random(const std::string& name, std::size_t len) override {
    std::string path = resolve(name);
    int fd = open_in_folder(path, O_RDWR | O_CREAT | O_CLOEXEC);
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
    if (auto found = find(name)) return dir_ + "/" + *found;
    return dir_ + "/" + name;
  }

  bool exists(const std::string& name) override { return find(name).has_value(); }

  bool exists_as_spelled(const std::string& name) override {
    return ::access((dir_ + "/" + name).c_str(), F_OK) == 0;
  }

  void remove(const std::string& name) override {
    auto found = find(name);
    if (!found) return;
    std::string path = dir_ + "/" + *found;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail("cannot remove", path);
  }

  // Side by side on threads kept for it, the caller's among them: where a flush waits
  // for a device, the device may take them in one go. Where flushes cost next to
  // nothing (tmpfs), handing them to threads would cost more than it saves: then one
  // after the other. The caller's flushes tell which.
  void sync_together(const std::vector<RecordFile*>& files) override {
    if (files.size() < 2 || flush_seconds_ < kThreadWorthSeconds) {
      for (RecordFile* f : files) timed_sync(*f);
      return;
    }
    std::vector<std::exception_ptr> errors(files.size());
    const std::function<void(std::size_t)> flush = [&](std::size_t i) {
      try {
        files[i]->sync();
      } catch (...) {
        errors[i] = std::current_exception();
      }
    };
    if (threads_pid_ != ::getpid()) {
      (void)threads_.release();  // made before a fork(): not in this process
      threads_pid_ = ::getpid();
    }
    if (!threads_) threads_ = std::make_unique<FlushThreads>();
    const auto start = std::chrono::steady_clock::now();
    threads_->run(files.size(), flush);
    // The flushes together, counted as one: they did not wait for one another.
    note_flush(std::chrono::steady_clock::now() - start);
    for (const std::exception_ptr& e : errors)
      if (e) std::rethrow_exception(e);
  }

  void sync_directory() override {
    int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail("cannot open directory", dir_);
    int rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    // Some file systems cannot flush a directory (EINVAL); their entries are as safe
    // as they get.
    if (rc != 0 && err != EINVAL) {
      errno = err;
      fail("cannot flush directory", dir_);
    }
  }

  bool directory_exists() override {
    struct stat st {};
    return ::stat(dir_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  std::vector<std::string> list() override {
    DIR* d = ::opendir(dir_.c_str());
    if (d == nullptr) fail("cannot read directory", dir_);
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    return names;
  }

  std::optional<std::uint64_t> file_size(const std::string& name) override {
    auto found = find(name);
    struct stat st {};
    if (!found || ::stat((dir_ + "/" + *found).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
  }

  std::string read_file(const std::string& name, std::uint64_t at, std::size_t max) override {
    const std::string path = resolve(name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot open", path);
    std::string bytes;
    // On a page boundary: a read from the page cache into a buffer a few bytes past
    // one copies several times slower on some machines.
    alignas(4096) char buffer[64 * 1024];
    while (bytes.size() < max) {
      const std::size_t want = std::min(sizeof buffer, max - bytes.size());
      const ssize_t r = ::pread(fd, buffer, want, static_cast<off_t>(at + bytes.size()));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        fail("cannot read", path);
      }
      if (r == 0) break;
      bytes.append(buffer, static_cast<std::size_t>(r));
    }
    ::close(fd);
    return bytes;
  }

  // Through a temporary name of this process in the same directory, flushed to the
  // disk before the rename puts it in place; the temporary file goes again on failure.
  void write_file(const std::string& name, const std::string& bytes) override {
    const std::string path = resolve(name);
    const std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
    int fd = open_in_folder(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
    if (fd < 0) fail("cannot write", temp);
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<std::size_t>(n);
      if (n == 0) errno = ENOSPC;
    }
    int err = ok ? 0 : errno;
    if (ok && ::fdatasync(fd) != 0) {
      ok = false;
      err = errno;
    }
    if (::close(fd) != 0 && ok) {
      ok = false;
      err = errno;
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
      ok = false;
      err = errno;
    }
    if (!ok) {
      ::unlink(temp.c_str());
      errno = err;
      fail("cannot write", path);
    }
  }

 private:
  // find_case_insensitive, remembering the spelling each name was last found under:
  // a file opened again and again (a message file at every call) is then found with
  // one or two access() calls instead of a read of the whole directory.
  std::optional<std::string> find(const std::string& name) {
    const std::string exact = dir_ + "/" + name;
    if (::access(exact.c_str(), F_OK) == 0) return name;
    auto known = spelled_.find(name);
    if (known != spelled_.end() && ::access((dir_ + "/" + known->second).c_str(), F_OK) == 0)
      return known->second;
    auto found = find_case_insensitive(dir_, name);
    if (found)
      spelled_[name] = *found;
    else
      spelled_.erase(name);
    return found;
  }

  // A flush this long makes flushing side by side worth a thread.
  static constexpr double kThreadWorthSeconds = 50e-6;

  // A flush, keeping a running mean of what flushes take here.
  void timed_sync(RecordFile& f) {
    const auto start = std::chrono::steady_clock::now();
    f.sync();
    note_flush(std::chrono::steady_clock::now() - start);
  }
  void note_flush(std::chrono::steady_clock::duration took) {
    flush_seconds_ += (std::chrono::duration<double>(took).count() - flush_seconds_) / 4;
  }

  std::string dir_;
  std::map<std::string, std::string> spelled_;
  double flush_seconds_ = 0;  // mean time of a flush of a file here
  std::unique_ptr<FlushThreads> threads_;
  pid_t threads_pid_ = ::getpid();
};

class MemoryRecordFile : public RecordFile {
 public:
  MemoryRecordFile(std::string bytes, std::size_t len, std::string name)
      : bytes_(std::move(bytes)), len_(len), name_(std::move(name)) {}
  void read(long record, std::uint8_t* buffer) override {
    std::size_t at = offset(record);
    std::memset(buffer, 0, len_);
    if (at < bytes_.size())
      std::memcpy(buffer, bytes_.data() + at, std::min(len_, bytes_.size() - at));
  }
  void write(long record, const std::uint8_t* buffer) override {
    std::size_t at = offset(record);
    if (bytes_.size() < at + len_) grow(at + len_);
    std::memcpy(bytes_.data() + at, buffer, len_);
  }
  long records() override { return static_cast<long>(bytes_.size() / len_); }
  std::size_t record_length() const override { return len_; }
  const std::string& path() const override { return name_; }
  void sync() override {}

  std::uint64_t size() override { return bytes_.size(); }
  std::size_t read_at(std::uint64_t at, std::uint8_t* buffer, std::size_t n) override {
    if (at >= bytes_.size()) return 0;
    std::size_t got = std::min<std::size_t>(n, bytes_.size() - static_cast<std::size_t>(at));
    std::memcpy(buffer, bytes_.data() + at, got);
    return got;
  }
  void write_at(std::uint64_t at, const std::uint8_t* buffer, std::size_t n) override {
    if (at + n > kMaxBytes) throw FileError("cannot write beyond 2^24 records of " + name_);
    std::size_t end = static_cast<std::size_t>(at) + n;
    if (bytes_.size() < end) grow(end);
    std::memcpy(bytes_.data() + at, buffer, n);
  }
  void truncate(std::uint64_t bytes) override {
    if (bytes > kMaxBytes) throw FileError("cannot extend " + name_);
    grow(static_cast<std::size_t>(bytes));
  }
  // The whole file: writes change the bytes in place, a change of size may move them.
  RecordSpan span(long record) override {
    const long whole = static_cast<long>(bytes_.size() / len_);
    if (record < 1 || record > whole) return {};
    return {reinterpret_cast<const std::uint8_t*>(bytes_.data()), 1, whole + 1, &generation_,
            generation_};
  }

 private:
  void grow(std::size_t size) {
    bytes_.resize(size, '\0');
    ++generation_;
  }
  std::size_t offset(long record) const {
    if (record < 1 || record > (1L << 24))
      throw FileError("record " + std::to_string(record) + " of " + name_ + " does not exist");
    return static_cast<std::size_t>(record - 1) * len_;
  }
  static constexpr std::uint64_t kMaxBytes = std::uint64_t{1} << 32;
  std::string bytes_;
  std::size_t len_;
  std::string name_;
  std::uint64_t generation_ = 0;
};

}  // namespace

void RecordFile::write_parts(long first, long count, std::size_t offset, const std::uint8_t* bytes,
                             std::size_t n) {
  std::vector<std::uint8_t> whole(record_length());
  if (offset > whole.size() || n > whole.size() - offset)
    throw FileError("bytes " + std::to_string(offset) + " to " + std::to_string(offset + n) +
                    " lie outside a record of " + path());
  for (long i = 0; i < count; ++i) {
    read(first + i, whole.data());
    std::memcpy(whole.data() + offset, bytes + static_cast<std::size_t>(i) * n, n);
    write(first + i, whole.data());
  }
}

std::size_t RecordFile::read_at(std::uint64_t, std::uint8_t*, std::size_t) {
  throw FileError("byte reads are not supported by " + path());
}
void RecordFile::write_at(std::uint64_t, const std::uint8_t*, std::size_t) {
  throw FileError("byte writes are not supported by " + path());
}
void RecordFile::truncate(std::uint64_t) {
  throw FileError("truncation is not supported by " + path());
}
void FileSystem::remove(const std::string& name) {
  throw FileError("cannot remove " + name + ": not supported here");
}
void FileSystem::sync_directory() {}
bool FileSystem::directory_exists() {
  return true;
}
std::vector<std::string> FileSystem::list() {
  throw FileError("cannot list the files: not supported here");
}
std::optional<std::uint64_t> FileSystem::file_size(const std::string& name) {
  if (!exists(name)) return std::nullopt;
  return open_random(name, 1)->size();
}
std::string FileSystem::read_file(const std::string& name, std::uint64_t at, std::size_t max) {
  auto file = open_random(name, 1);
  const std::uint64_t size = file->size();
  std::string bytes(
      at >= size ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(max, size - at)), '\0');
  bytes.resize(file->read_at(at, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
  return bytes;
}
void FileSystem::write_file(const std::string& name, const std::string&) {
  throw FileError("cannot write " + name + ": not supported here");
}
void FileSystem::sync_together(const std::vector<RecordFile*>& files) {
  for (RecordFile* f : files) f->sync();
}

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
