// Files of the market directory: random-access files of fixed-length records and
// sequential text files read line by line.
//
// Promises: names are looked up case-insensitively in the directory, so
// "BVPMSG.DAT" and "BVPMSG.dat" are one file whatever case a board created it in;
// a random file that does not exist is created empty with the spelling asked for.
// Reading a record beyond the end of a file gives all zero bytes. Every failure of
// the operating system is a FileError naming the file.
//
// Besides the record calls the routines use, a RecordFile offers byte access (size,
// read_at, write_at, truncate) and a FileSystem can remove a file and flush its
// directory: what a layer above needs to keep a journal and a cache of its own (see
// store/journal.h). invalidate() and invalidate_caches() drop whatever such a layer
// holds in memory, so the next read sees what other programs wrote; the plain files
// here cache nothing and ignore them.
//
// A file that holds records in memory may hand out a RecordSpan: a run of whole
// records a reader copies straight out of, without a call per record, for as long as
// the span's generation stands where it stood when the span was handed out. The file
// moves the generation on whenever a read() could give other bytes than the span
// holds (a write held elsewhere, a copy dropped or replaced); a write it applies to
// the span's bytes in place needs no move. The plain files hand out none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace bv::platform {

class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Records first to end - 1 of a file, each record_length() bytes, record `first`
// at bytes; good while *generation == stamp.
struct RecordSpan {
  const std::uint8_t* bytes = nullptr;
  long first = 0;
  long end = 0;
  const std::uint64_t* generation = nullptr;
  std::uint64_t stamp = 0;

  bool holds(long record) const { return record >= first && record < end && *generation == stamp; }
};

class RecordFile {
 public:
  virtual ~RecordFile() = default;
  // Record numbers count from 1. len is the record length the file was opened with.
  virtual void read(long record, std::uint8_t* buffer) = 0;
  virtual void write(long record, const std::uint8_t* buffer) = 0;
  // Records first to first + count - 1 as the file holds them, each with n of its
  // bytes from offset replaced by the next n of bytes: a read, the change and a write
  // each, unless the file can change the bytes where they lie.
  virtual void write_parts(long first, long count, std::size_t offset, const std::uint8_t* bytes,
                           std::size_t n);
  // Whole records the file holds now.
  virtual long records() = 0;
  virtual std::size_t record_length() const = 0;
  virtual const std::string& path() const = 0;
  // Flushes what was written, and the file's size, to stable storage.
  virtual void sync() = 0;

  // Bytes the file holds now.
  virtual std::uint64_t size() { return static_cast<std::uint64_t>(records()) * record_length(); }
  // Up to n bytes from byte offset at; fewer at the end of the file. Returns the count.
  virtual std::size_t read_at(std::uint64_t at, std::uint8_t* buffer, std::size_t n);
  // n bytes at byte offset at, extending the file when they reach beyond its end.
  virtual void write_at(std::uint64_t at, const std::uint8_t* buffer, std::size_t n);
  // Cuts (or extends with zeros) the file to bytes.
  virtual void truncate(std::uint64_t bytes);
  // Drops any copy of the file held in memory.
  virtual void invalidate() {}
  // The records around record (record among them) that reads may copy from memory;
  // an empty span when there is no such copy.
  virtual RecordSpan span(long record) {
    (void)record;
    return {};
  }
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual std::unique_ptr<RecordFile> open_random(const std::string& name,
                                                  std::size_t record_length) = 0;
  // The lines of a text file without their line ends (LF or CR LF);
  // std::nullopt when the file does not exist.
  virtual std::optional<std::vector<std::string>> read_lines(const std::string& name) = 0;
  // The full path a name resolves to (an existing file in any case, else the name).
  virtual std::string resolve(const std::string& name) = 0;
  virtual bool exists(const std::string& name) = 0;
  // Whether a file of exactly this spelling exists: for names only this program
  // creates, where the search in any letter case (a directory read) is not needed.
  virtual bool exists_as_spelled(const std::string& name) { return exists(name); }

  // Removes a file (found case-insensitively); nothing when there is none.
  virtual void remove(const std::string& name);
  // Flushes the directory itself, so that files created or removed stay so.
  virtual void sync_directory();
  // Flushes each of files (opened through this file system) as its sync() would, in
  // no particular order: the directory's own files are flushed side by side, so that
  // the disk may take them in one go. Returns when every flush has ended; throws the
  // first failure.
  virtual void sync_together(const std::vector<RecordFile*>& files);
  // Drops every copy of file contents held in memory (see RecordFile::invalidate).
  virtual void invalidate_caches() {}

  // Whole files: the text files beside the records, and reads that must neither
  // create a file nor open it for writing (the market check).
  // Whether the directory itself is there.
  virtual bool directory_exists();
  // The names of the directory's entries, without "." and "..".
  virtual std::vector<std::string> list();
  // The size of a regular file (found case-insensitively); std::nullopt when there is
  // none of that name or the name is not a regular file.
  virtual std::optional<std::uint64_t> file_size(const std::string& name);
  // Up to max bytes of a file from byte offset at (fewer at its end).
  virtual std::string read_file(const std::string& name, std::uint64_t at = 0,
                                std::size_t max = SIZE_MAX);
  // Writes a whole file: the bytes go to a temporary name beside it, are flushed and
  // renamed over it (found case-insensitively, else created as spelled), so a reader
  // finds the old file or the new one, never a part.
  virtual void write_file(const std::string& name, const std::string& bytes);
};

// Layers over the files (a test's fault or power-cut layer, the benchmark's counting)
// derive from these and override only what they change: every other call passes on
// to the layer below, and a method added to the interfaces cannot be forgotten in
// one of them.
//
// A wrapped record file hands out no span of its own (the base's empty one), so every
// read goes through the layer's read() or read_at(). A wrapper flushes files together
// one after the other (the base's sync_together), each through the layer's sync().
class RecordFileWrapper : public RecordFile {
 public:
  explicit RecordFileWrapper(std::unique_ptr<RecordFile> inner) : inner_(std::move(inner)) {}
  void read(long record, std::uint8_t* buffer) override { inner_->read(record, buffer); }
  void write(long record, const std::uint8_t* buffer) override { inner_->write(record, buffer); }
  long records() override { return inner_->records(); }
  std::size_t record_length() const override { return inner_->record_length(); }
  const std::string& path() const override { return inner_->path(); }
  void sync() override { inner_->sync(); }
  std::uint64_t size() override { return inner_->size(); }
  std::size_t read_at(std::uint64_t at, std::uint8_t* buffer, std::size_t n) override {
    return inner_->read_at(at, buffer, n);
  }
  void write_at(std::uint64_t at, const std::uint8_t* buffer, std::size_t n) override {
    inner_->write_at(at, buffer, n);
  }
  void truncate(std::uint64_t bytes) override { inner_->truncate(bytes); }
  void invalidate() override { inner_->invalidate(); }

 protected:
  RecordFile& inner() { return *inner_; }

 private:
  std::unique_ptr<RecordFile> inner_;
};

class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& inner) : inner_(inner) {}
  std::unique_ptr<RecordFile> open_random(const std::string& name,
                                          std::size_t record_length) override {
    return inner_.open_random(name, record_length);
  }
  std::optional<std::vector<std::string>> read_lines(const std::string& name) override {
    return inner_.read_lines(name);
  }
  std::string resolve(const std::string& name) override { return inner_.resolve(name); }
  bool exists(const std::string& name) override { return inner_.exists(name); }
  bool exists_as_spelled(const std::string& name) override {
    return inner_.exists_as_spelled(name);
  }
  void remove(const std::string& name) override { inner_.remove(name); }
  void sync_directory() override { inner_.sync_directory(); }
  void invalidate_caches() override { inner_.invalidate_caches(); }
  bool directory_exists() override { return inner_.directory_exists(); }
  std::vector<std::string> list() override { return inner_.list(); }
  std::optional<std::uint64_t> file_size(const std::string& name) override {
    return inner_.file_size(name);
  }
  std::string read_file(const std::string& name, std::uint64_t at, std::size_t max) override {
    return inner_.read_file(name, at, max);
  }
  void write_file(const std::string& name, const std::string& bytes) override {
    inner_.write_file(name, bytes);
  }

 protected:
  FileSystem& inner() { return inner_; }

 private:
  FileSystem& inner_;
};

// A record file held in memory, starting with bytes (a record read beyond them gives
// zeros; writes change only the copy).
std::unique_ptr<RecordFile> make_memory_record_file(std::string bytes, std::size_t record_length,
                                                    std::string name);

// Files in the directory dir.
std::unique_ptr<FileSystem> make_directory_files(const std::string& dir);

// The name of an entry of dir equal to name but for letter case; the exact
// spelling wins when several match. std::nullopt when none does.
std::optional<std::string> find_case_insensitive(const std::string& dir, const std::string& name);

}  // namespace bv::platform
