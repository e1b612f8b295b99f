// An open random file of fixed-length records with its one record buffer, and the
// table of the program's channels.
//
// A read fills the buffer (all zero bytes beyond the end of the file); a write
// writes the whole buffer. Fields are views of the buffer, read and set through the
// layout's names; setting a value the field cannot hold throws FieldError and
// leaves the buffer as it was.
//
// Reads are cheap where the file keeps its records in memory (the journaled market
// files): the channel holds the file's span of the records around the last one read
// and copies the next records straight out of it, without a call into the file,
// while the span stays good (platform/files.h). The spans of the last few records
// read elsewhere in the file are kept too, for a file read in no order (the names of
// a listing's holders). A scan of a whole file can go further
// and look at records in place (scan()), filling the buffer only with the records it
// takes, and leaving it as the plain loop of reads would have.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bvsubs/data/codec.h"
#include "bvsubs/data/layout.h"
#include "platform/files.h"

namespace bv::data {

namespace detail {

[[noreturn]] void not_a_field(const Field& f, std::string_view channel);
[[noreturn]] void text_field(const Field& f);

inline float decode(const Field& f, const std::uint8_t* record) {
  const std::uint8_t* p = record + f.offset;
  switch (f.kind) {
    case Kind::Single:
      return mbf_decode(p);
    case Kind::Integer:
      return int16_decode(p);
    case Kind::Text:
      break;
  }
  text_field(f);
}

}  // namespace detail

// A record looked at where it lies, during a scan: the fields of its layout, read
// as the channel's num() and text() read them from the buffer.
class RecordBytes {
 public:
  explicit RecordBytes(const std::uint8_t* bytes) : bytes_(bytes) {}
  float num(const Field& f) const { return detail::decode(f, bytes_); }
  // The whole number an integer field holds, for comparing with whole_key().
  int whole(const Field& f) const {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(
        bytes_[f.offset] | static_cast<unsigned>(bytes_[f.offset + 1]) << 8));
  }
  std::string_view text(const Field& f) const {
    return {reinterpret_cast<const char*>(bytes_ + f.offset), f.width};
  }
  // The record's bytes as stored, for a key made of several fields at once.
  const std::uint8_t* data() const { return bytes_; }

 private:
  const std::uint8_t* bytes_;
};

class RecordChannel {
 public:
  void open(platform::FileSystem& fs, const std::string& name, std::size_t record_length);
  // Opens a file the caller already holds (the door information, say).
  void adopt(std::unique_ptr<platform::RecordFile> file, const std::string& name);
  void close();
  bool is_open() const { return file_ != nullptr; }

  // GET: record n into the buffer. PUT: the buffer into record n.
  void get(float record) {
    if (record >= span_low_ && record < span_high_) {
      const long n = static_cast<long>(record);
      if (static_cast<float>(n) == record && *span_.generation == span_.stamp) {
        copy_in(span_.bytes + static_cast<std::size_t>(n - span_.first) * buffer_.size());
        return;
      }
    }
    get_elsewhere(record);
  }
  void put(float record);
  // PUTs of count records from first as the file holds them, each with n bytes from
  // offset replaced by the next n of bytes (the fields there, as stored): the buffer
  // is neither read nor changed. For a pass that stores a few fields in many records.
  void put_parts(float first, long count, std::size_t offset, const std::uint8_t* bytes,
                 std::size_t n);
  // Records the file holds now.
  long records() const;

  float num(const Field& f) const {
    check(f);
    return detail::decode(f, buffer_.data());
  }
  std::string text(const Field& f) const { return std::string(text_view(f)); }
  // The text field as it lies in the buffer, good until the buffer changes.
  std::string_view text_view(const Field& f) const {
    check(f);
    return {reinterpret_cast<const char*>(buffer_.data() + f.offset), f.width};
  }
  void set(const Field& f, float value);
  void set(const Field& f, std::string_view value);

  // The reads of records first..last in turn, get() by get(), for a scan that wants
  // few of them. want(RecordBytes) looks at each record where it lies; it may do
  // anything but read or write this channel or its file. For each record it wants,
  // the buffer is filled with it and take(n) runs, which may do anything a loop body
  // may; a take returning true ends the scan there. Returns the record the scan ended
  // at, or 0 when it ran to the end. The buffer is left as the plain loop's reads
  // leave it: holding the record the scan ended at, else the last record read (as
  // it was when read); untouched when first > last.
  template <class Want, class Take>
  long scan(long first, long last, Want&& want, Take&& take);

  std::vector<std::uint8_t>& buffer() { return buffer_; }
  const std::vector<std::uint8_t>& buffer() const { return buffer_; }
  std::size_t record_length() const { return buffer_.size(); }
  platform::RecordFile* file() { return file_.get(); }

 private:
  long record_number(float record) const;
  // A get() outside the span: from a kept span that holds the record, else the file.
  void get_elsewhere(float record);
  void get_record(long n);
  void forget_span();
  bool span_holds(long n) const { return span_.end > 0 && span_.holds(n); }
  void check(const Field& f) const {
    if (f.record_length != buffer_.size()) detail::not_a_field(f, name_);
  }
  void copy_in(const std::uint8_t* record) { std::memcpy(buffer_.data(), record, buffer_.size()); }

  std::unique_ptr<platform::RecordFile> file_;
  std::vector<std::uint8_t> buffer_;
  std::string name_;
  // The file's span around the last record read through the file; its first and end
  // as singles for get(), an empty range when there is none.
  platform::RecordSpan span_;
  float span_low_ = 1.0f;
  float span_high_ = 0.0f;
  // The spans span_ held before, the oldest replaced first; each good while its own
  // generation check holds. An empty one has no generation.
  static constexpr std::size_t kKeptSpans = 8;
  platform::RecordSpan kept_[kKeptSpans];
  std::size_t next_kept_ = 0;
};

// What an integer field holds exactly when its num() equals v: v itself when v is a
// whole number a 2-byte field can hold, else a number no such field holds. So
// record.whole(f) == whole_key(v) exactly when record.num(f) == v.
inline int whole_key(float v) {
  if (!(v >= -32768.0f && v <= 32767.0f)) return 1 << 20;
  const int n = static_cast<int>(v);
  return static_cast<float>(n) == v ? n : 1 << 20;
}

// The records a loop "for n = 2 to last" counted in single precision reads, 2 to
// last_record(last), and the value its counter is left with, loop_end(last). Single
// precision counts whole numbers only up to 2^24, where such a loop would stop
// counting; the scans stop there.
inline long last_record(float last) {
  if (!(last >= 1.0f)) return 1;
  if (last >= 16777216.0f) return 16777216L;
  return static_cast<long>(last);
}
inline float loop_end(float last) {
  const long n = last_record(last);
  return n < 2 ? 2.0f : static_cast<float>(n + 1);
}

template <class Want, class Take>
long RecordChannel::scan(long first, long last, Want&& want, Take&& take) {
  const std::size_t len = buffer_.size();
  const std::uint8_t* behind = nullptr;  // the last record read, when it lies in the span
  for (long n = first; n <= last;) {
    if (span_holds(n)) {
      const long stop = std::min(last + 1, span_.end);
      const std::uint8_t* p = span_.bytes + static_cast<std::size_t>(n - span_.first) * len;
      bool found = false;
      for (; n < stop; ++n, p += len) {
        if (want(RecordBytes(p))) {
          found = true;
          break;
        }
      }
      if (!found) {
        behind = p - len;
        continue;
      }
      copy_in(p);
    } else {
      get_record(n);
      if (!want(RecordBytes(buffer_.data()))) {
        behind = nullptr;
        ++n;
        continue;
      }
    }
    behind = nullptr;
    if (take(n)) return n;
    ++n;
  }
  if (behind != nullptr) copy_in(behind);
  return 0;
}

// Channel numbers shared by the host and the library.
enum Channel : int {
  kTraders = 1,   // "BVTRADER.dat", 48
  kOwners = 2,    // "BVOWNERS.dat", 12 (the door information file before it)
  kLine = 3,      // the caller's line, not a file
  kStocks = 4,    // "BVSTOCKS.dat", 320
  kOptions = 5,   // "BVOPTION.dat", 16
  kMessages = 6,  // "BVPMSG.dat" 78, "BVSMSG.dat" 72, the title file
  kConsole = 7,   // the console device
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

// The record buffers of the open channels, put back as they were when this goes: for
// a wait inside a piece of work (a listing's pause), while which other records are
// read through the same channels (the counts, when the market lock is taken again).
// A channel closed or opened on another file meanwhile is left as it is.
class KeptBuffers {
 public:
  explicit KeptBuffers(Channels& ch);
  ~KeptBuffers();  // NOLINT(bugprone-exception-escape): see the definition
  KeptBuffers(const KeptBuffers&) = delete;
  KeptBuffers& operator=(const KeptBuffers&) = delete;

 private:
  Channels& ch_;
  std::vector<std::uint8_t> kept_[8];
};

}  // namespace bv::data
