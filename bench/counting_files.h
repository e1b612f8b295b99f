// The directory's files with a count of the reads that reach the operating system,
// for the benchmark to show how many system calls a command's scans cost.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/files.h"

namespace bv::bench {

class CountingFiles : public platform::FileSystem {
 public:
  explicit CountingFiles(std::unique_ptr<platform::FileSystem> inner) : inner_(std::move(inner)) {}

  std::unique_ptr<platform::RecordFile> open_random(const std::string& name,
                                                    std::size_t record_length) override {
    return std::make_unique<File>(inner_->open_random(name, record_length), reads_);
  }
  std::optional<std::vector<std::string>> read_lines(const std::string& name) override {
    return inner_->read_lines(name);
  }
  std::string resolve(const std::string& name) override { return inner_->resolve(name); }
  bool exists(const std::string& name) override { return inner_->exists(name); }
  bool exists_as_spelled(const std::string& name) override {
    return inner_->exists_as_spelled(name);
  }
  void remove(const std::string& name) override { inner_->remove(name); }
  void sync_directory() override { inner_->sync_directory(); }

  std::uint64_t reads() const { return reads_; }

 private:
  class File : public platform::RecordFile {
   public:
    File(std::unique_ptr<platform::RecordFile> inner, std::uint64_t& reads)
        : inner_(std::move(inner)), reads_(reads) {}
    void read(long record, std::uint8_t* buffer) override {
      ++reads_;
      inner_->read(record, buffer);
    }
    void write(long record, const std::uint8_t* buffer) override { inner_->write(record, buffer); }
    long records() override { return inner_->records(); }
    std::size_t record_length() const override { return inner_->record_length(); }
    const std::string& path() const override { return inner_->path(); }
    void sync() override { inner_->sync(); }
    std::uint64_t size() override { return inner_->size(); }
    std::size_t read_at(std::uint64_t at, std::uint8_t* buffer, std::size_t n) override {
      ++reads_;
      return inner_->read_at(at, buffer, n);
    }
    void write_at(std::uint64_t at, const std::uint8_t* buffer, std::size_t n) override {
      inner_->write_at(at, buffer, n);
    }
    void truncate(std::uint64_t bytes) override { inner_->truncate(bytes); }

   private:
    std::unique_ptr<platform::RecordFile> inner_;
    std::uint64_t& reads_;
  };

  std::unique_ptr<platform::FileSystem> inner_;
  std::uint64_t reads_ = 0;
};

}  // namespace bv::bench
