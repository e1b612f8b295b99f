// An open random file of fixed-length records with its one record buffer, and the
// table of the program's channels.
//
// A read fills the buffer (all zero bytes beyond the end of the file); a write
// writes the whole buffer. Fields are views of the buffer, read and set through the
// layout's names; setting a value the field cannot hold throws FieldError and
// leaves the buffer as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bvsubs/data/layout.h"
#include "platform/files.h"

namespace bv::data {

class RecordChannel {
 public:
  void open(platform::FileSystem& fs, const std::string& name, std::size_t record_length);
  // Opens a file the caller already holds (the door information, say).
  void adopt(std::unique_ptr<platform::RecordFile> file, const std::string& name);
  void close();
  bool is_open() const { return file_ != nullptr; }

  // GET: record n into the buffer. PUT: the buffer into record n.
  void get(float record);
  void put(float record);
  // Records the file holds now.
  long records() const;

  float num(const Field& f) const;
  std::string text(const Field& f) const;
  void set(const Field& f, float value);
  void set(const Field& f, std::string_view value);

  std::vector<std::uint8_t>& buffer() { return buffer_; }
  const std::vector<std::uint8_t>& buffer() const { return buffer_; }
  std::size_t record_length() const { return buffer_.size(); }
  platform::RecordFile* file() { return file_.get(); }

 private:
  long record_number(float record) const;
  void check(const Field& f) const;
  std::unique_ptr<platform::RecordFile> file_;
  std::vector<std::uint8_t> buffer_;
  std::string name_;
};

// Channel numbers shared by the host and the library.
enum Channel : int {
  kTraders = 1,  // "BVTRADER.dat", 48
  kOwners = 2,   // "BVOWNERS.dat", 12 (the door information file before it)
  kLine = 3,     // the caller's line, not a file
  kStocks = 4,   // "BVSTOCKS.dat", 320
  kOptions = 5,  // "BVOPTION.dat", 16
  kMessages = 6, // "BVPMSG.dat" 78, "BVSMSG.dat" 72, the title file
  kConsole = 7,  // the console device
};

inline constexpr const char* kTraderFile = "BVTRADER.dat";
inline constexpr const char* kOwnerFile = "BVOWNERS.dat";
inline constexpr const char* kStockFile = "BVSTOCKS.dat";
inline constexpr const char* kOptionFile = "BVOPTION.dat";
inline constexpr const char* kMessageFile = "BVPMSG.dat";
inline constexpr const char* kLogFile = "BVSMSG.dat";

// The random-file channels of the program, opened and closed by number.
class Channels {
 public:
  explicit Channels(platform::FileSystem& fs) : fs_(fs) {}
  RecordChannel& operator[](int channel);
  void open(int channel, const std::string& name, std::size_t record_length);
  void adopt(int channel, std::unique_ptr<platform::RecordFile> file, const std::string& name);
  void close(int channel);
  void close_all();
  platform::FileSystem& files() { return fs_; }

 private:
  platform::FileSystem& fs_;
  RecordChannel channels_[8];
};

}  // namespace bv::data
