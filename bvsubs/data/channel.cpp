/*
 * Gives numbered channels on record files, each with a buffer for one record: a get fills it,
 * set() changes fields in it, and put() writes it back whole. To save reads, a channel remembers
 * spans, runs of records that the file offers in memory, with one current span and a few kept
 * ones. Opening, adopting or closing a file drops them all. KeptBuffers saves the buffers of the
 * open channels and puts them back when it is destroyed.
 */
#include "bvsubs/data/channel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "bvsubs/data/codec.h"

namespace bv::data {

namespace detail {

// Misuse of a field raises logic_error, a mistake in the program, unlike the FileError used for
// bad record numbers.
void not_a_field(const Field& f, std::string_view channel) {
  throw std::logic_error(std::string(f.name) + " is not a field of the record open on " +
                         std::string(channel));
}

void text_field(const Field& f) {
  throw std::logic_error(std::string(f.name) + " is a text field");
}

}  // namespace detail

// Spans go first because they point into memory of the file about to be replaced.
void RecordChannel::open(platform::FileSystem& fs, const std::string& name, std::size_t len) {
  forget_span();
  file_ = fs.open_random(name, len);
  buffer_.assign(len, 0);
  name_ = name;
}

void RecordChannel::adopt(std::unique_ptr<platform::RecordFile> file, const std::string& name) {
  forget_span();
  // The length is read before the move, which leaves file empty.
  buffer_.assign(file->record_length(), 0);
  file_ = std::move(file);
  name_ = name;
}

void RecordChannel::close() {
  forget_span();
  file_.reset();
  buffer_.clear();
}

void RecordChannel::forget_span() {
  span_ = {};
  // A low bound above the high one makes an empty range, so no record number lies in it.
  span_low_ = 1.0f;
  span_high_ = 0.0f;
  for (platform::RecordSpan& k : kept_) k = {};
}

void RecordChannel::get_elsewhere(float record) {
  const long n = record_number(record);
  for (platform::RecordSpan& k : kept_) {
    if (k.generation == nullptr || !k.holds(n)) continue;
    // Kept spans are the ones get_record() took, so their numbers are whole singles.
    std::swap(k, span_);
    // The swap keeps the former current span among the kept ones. For a span of records 33 to 64,
    // first is 33 and end 65, and record 40 starts 7 record lengths in.
    span_low_ = static_cast<float>(span_.first);
    span_high_ = static_cast<float>(span_.end);
    copy_in(span_.bytes + static_cast<std::size_t>(n - span_.first) * buffer_.size());
    return;
  }
  get_record(n);
}

long RecordChannel::record_number(float record) const {
  if (!file_) throw platform::FileError("no file is open on this channel");
  // The finite test catches NaN, which passes both comparisons. A fraction goes to the nearest
  // whole number, halves to the even one by default: 2.5 reads record 2 and 3.5 record 4.
  if (!std::isfinite(record) || record < 1.0f || record > 2147483647.0f)
    throw platform::FileError("record " + std::to_string(record) + " of " + name_ +
                              " does not exist");
  return static_cast<long>(std::nearbyint(record));
}

void RecordChannel::get_record(long n) {
  if (!file_) throw platform::FileError("no file is open on this channel");
  file_->read(n, buffer_.data());
  // The old span is kept only while its generation still equals its stamp; the slots are refilled
  // in turn.
  if (span_high_ > span_low_ && *span_.generation == span_.stamp) {
    kept_[next_kept_] = span_;
    next_kept_ = (next_kept_ + 1) % kKeptSpans;
  }
  span_ = file_->span(n);
  // Record numbers of a span are whole singles only below 2^24.
  if (span_.end > span_.first && span_.first >= 1 && span_.end <= (1L << 24) &&
      span_.generation != nullptr) {
    span_low_ = static_cast<float>(span_.first);
    span_high_ = static_cast<float>(span_.end);
  } else {
    span_ = {};
    span_low_ = 1.0f;
    span_high_ = 0.0f;
  }
}

void RecordChannel::put(float record) {
  long n = record_number(record);
  file_->write(n, buffer_.data());
}

void RecordChannel::put_parts(float first, long count, std::size_t offset,
                              const std::uint8_t* bytes, std::size_t n) {
  if (count <= 0) return;
  const long from = record_number(first);
  // Testing offset first keeps the unsigned subtraction from wrapping round to a huge size.
  if (offset > buffer_.size() || n > buffer_.size() - offset)
    throw std::logic_error("bytes " + std::to_string(offset) + " to " + std::to_string(offset + n) +
                           " lie outside a record of " + name_);
  // Written as a subtraction so that the test itself adds nothing to a large from; record
  // 2147483647 allows a count of 1.
  if (count > 2147483647L - from + 1)
    throw platform::FileError("record " + std::to_string(from + count - 1) + " of " + name_ +
                              " does not exist");
  file_->write_parts(from, count, offset, bytes, n);
}

long RecordChannel::records() const {
  return file_ ? file_->records() : 0;
}

void RecordChannel::set(const Field& f, float value) {
  check(f);
  // The value is encoded here first, so one that doesn't fit its field throws before the record
  // buffer has changed.
  std::uint8_t bytes[4];
  try {
    switch (f.kind) {
      case Kind::Single:
        mbf_encode(value, bytes);
        break;
      case Kind::Integer:
        int16_encode(value, bytes);
        break;
      case Kind::Text:
        throw std::logic_error(std::string(f.name) + " is a text field");
    }
  } catch (const FieldError& e) {
    throw FieldError(std::string(f.name) + ": " + e.what());
  }
  std::memcpy(buffer_.data() + f.offset, bytes, f.width);
}

// Text longer than the field is cut and shorter text is filled with blanks: ABC in a width of 5
// becomes ABC and two blanks. The blanks must come after the move, as they could overwrite value.
void RecordChannel::set(const Field& f, std::string_view value) {
  check(f);
  if (f.kind != Kind::Text) throw std::logic_error(std::string(f.name) + " is not a text field");
  // As text_pad() pads it, written in place; value may lie in the buffer itself.
  const std::size_t n = std::min(value.size(), f.width);
  std::uint8_t* to = buffer_.data() + f.offset;
  std::memmove(to, value.data(), n);
  std::memset(to + n, ' ', f.width - n);
}

KeptBuffers::KeptBuffers(Channels& ch) : ch_(ch) {
  for (int c = 1; c <= 7; ++c)
    if (ch_[c].is_open()) kept_[c] = ch_[c].buffer();
}

// Channels 1 to 7 all exist, so the lookups below cannot throw either.
KeptBuffers::~KeptBuffers() {  // NOLINT(bugprone-exception-escape)
  // A channel closed since then, or reopened with another record length, is left as it is.
  for (int c = 1; c <= 7; ++c) {
    RecordChannel& channel = ch_[c];
    // Same size, so the copy allocates nothing and cannot throw.
    if (channel.is_open() && !kept_[c].empty() && channel.buffer().size() == kept_[c].size())
      std::copy(kept_[c].begin(), kept_[c].end(), channel.buffer().begin());
  }
}

RecordChannel& Channels::operator[](int channel) {
  if (channel < 1 || channel > 7) throw std::out_of_range("no channel " + std::to_string(channel));
  return channels_[channel];
}

void Channels::open(int channel, const std::string& name, std::size_t len) {
  (*this)[channel].open(fs_, name, len);
}

void Channels::adopt(int channel, std::unique_ptr<platform::RecordFile> file,
                     const std::string& name) {
  (*this)[channel].adopt(std::move(file), name);
}

void Channels::close(int channel) {
  (*this)[channel].close();
}

void Channels::close_all() {
  for (auto& c : channels_) c.close();
}

}  // namespace bv::data
