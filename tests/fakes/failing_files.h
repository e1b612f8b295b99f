// A forwarding FileSystem for tests of the journal and the cache: it passes every
// call on to the files it wraps, counts reads, logs every operation that changes the
// disk ("write NAME", "sync NAME", "truncate NAME", "remove NAME", "sync-dir", NAME
// without its directory) and can fail the Nth of them with a FileError, as a crash
// or a full disk would: the way to test crash behaviour without killing processes.
//
// A failing write can be torn (its first half reaches the file), and a failure can be
// sticky (every later operation fails too: the program died there). A watch runs
// before each operation with its log entry: where a test looks at the disk as a node
// killed at that point would leave it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace bv::testing {

class FailingFiles : public platform::FileSystemWrapper {
 public:
  struct Control {
    long operations = 0;  // disk-changing operations so far
    long fail_at = 0;     // the operation number that fails; 0 = none
    bool tear = false;
    bool sticky = false;
    bool failed = false;
    long reads = 0;  // read() and read_at() calls
    std::vector<std::string> log;
    std::function<void(const std::string& what)> watch;

    // Counts one operation; true when it is to fail.
    bool next(const std::string& what) {
      if (watch) watch(what);
      ++operations;
      log.push_back(what);
      if ((failed && sticky) || operations == fail_at) {
        failed = true;
        return true;
      }
      return false;
    }
  };

  explicit FailingFiles(platform::FileSystem& inner)
      : FileSystemWrapper(inner), control_(std::make_shared<Control>()) {}

  // The nth disk-changing operation from now (1 = the next one) fails.
  void fail_at(long n, bool tear = false, bool sticky = true) {
    control_->fail_at = control_->operations + n;
    control_->tear = tear;
    control_->sticky = sticky;
    control_->failed = false;
  }
  void watch(std::function<void(const std::string& what)> f) { control_->watch = std::move(f); }
  void heal() {
    control_->fail_at = 0;
    control_->failed = false;
  }
  bool failed() const { return control_->failed; }
  long operations() const { return control_->operations; }
  long reads() const { return control_->reads; }
  const std::vector<std::string>& log() const { return control_->log; }
  void clear_log() { control_->log.clear(); }

  std::unique_ptr<platform::RecordFile> open_random(const std::string& name,
                                                    std::size_t record_length) override {
    return std::make_unique<File>(inner().open_random(name, record_length), control_);
  }
  void remove(const std::string& name) override {
    if (control_->next("remove " + name)) throw platform::FileError("injected: remove " + name);
    inner().remove(name);
  }
  void sync_directory() override {
    if (control_->next("sync-dir")) throw platform::FileError("injected: sync-dir");
    inner().sync_directory();
  }

 private:
  class File : public platform::RecordFileWrapper {
   public:
    File(std::unique_ptr<platform::RecordFile> inner, std::shared_ptr<Control> control)
        : RecordFileWrapper(std::move(inner)), control_(std::move(control)) {
      const std::string& p = path();
      name_ = p.substr(p.rfind('/') + 1);
    }

    void read(long record, std::uint8_t* buffer) override {
      ++control_->reads;
      inner().read(record, buffer);
    }
    void write(long record, const std::uint8_t* buffer) override {
      std::size_t len = inner().record_length();
      if (control_->next("write " + name_)) {
        if (control_->tear && record >= 1)
          inner().write_at(static_cast<std::uint64_t>(record - 1) * len, buffer, len / 2);
        throw platform::FileError("injected: write " + name_);
      }
      inner().write(record, buffer);
    }
    void sync() override {
      if (control_->next("sync " + name_)) throw platform::FileError("injected: sync " + name_);
      inner().sync();
    }
    std::size_t read_at(std::uint64_t at, std::uint8_t* buffer, std::size_t n) override {
      ++control_->reads;
      return inner().read_at(at, buffer, n);
    }
    void write_at(std::uint64_t at, const std::uint8_t* buffer, std::size_t n) override {
      if (control_->next("write " + name_)) {
        if (control_->tear) inner().write_at(at, buffer, n / 2);
        throw platform::FileError("injected: write " + name_);
      }
      inner().write_at(at, buffer, n);
    }
    void truncate(std::uint64_t bytes) override {
      if (control_->next("truncate " + name_))
        throw platform::FileError("injected: truncate " + name_);
      inner().truncate(bytes);
    }

   private:
    std::shared_ptr<Control> control_;
    std::string name_;
  };

  std::shared_ptr<Control> control_;
};

}  // namespace bv::testing
