// Files of the market directory: random-access files of fixed-length records and
// sequential text files read line by line.
//
// Promises: names are looked up case-insensitively in the directory, so
// "BVPMSG.DAT" and "BVPMSG.dat" are one file whatever case a board created it in;
// a random file that does not exist is created empty with the spelling asked for.
// Reading a record beyond the end of a file gives all zero bytes. Every failure of
// the operating system is a FileError naming the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace bv::platform {

class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RecordFile {
 public:
  virtual ~RecordFile() = default;
  // Record numbers count from 1. len is the record length the file was opened with.
  virtual void read(long record, std::uint8_t* buffer) = 0;
  virtual void write(long record, const std::uint8_t* buffer) = 0;
  // Whole records the file holds now.
  virtual long records() = 0;
  virtual std::size_t record_length() const = 0;
  virtual const std::string& path() const = 0;
  // Flushes what was written to stable storage.
  virtual void sync() = 0;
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
