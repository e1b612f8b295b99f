#include "bvsubs/data/channel.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "bvsubs/data/codec.h"

namespace bv::data {

void RecordChannel::open(platform::FileSystem& fs, const std::string& name, std::size_t len) {
  file_ = fs.open_random(name, len);
  buffer_.assign(len, 0);
  name_ = name;
}

void RecordChannel::adopt(std::unique_ptr<platform::RecordFile> file, const std::string& name) {
  buffer_.assign(file->record_length(), 0);
  file_ = std::move(file);
  name_ = name;
}

void RecordChannel::close() {
  file_.reset();
  buffer_.clear();
}

long RecordChannel::record_number(float record) const {
  if (!file_) throw platform::FileError("no file is open on this channel");
  if (!std::isfinite(record) || record < 1.0f || record > 2147483647.0f)
    throw platform::FileError("record " + std::to_string(record) + " of " + name_ +
                              " does not exist");
  return static_cast<long>(std::nearbyint(record));
}

void RecordChannel::get(float record) { file_->read(record_number(record), buffer_.data()); }

void RecordChannel::put(float record) {
  long n = record_number(record);
  file_->write(n, buffer_.data());
}

long RecordChannel::records() const { return file_ ? file_->records() : 0; }

void RecordChannel::check(const Field& f) const {
  if (f.record_length != buffer_.size())
    throw std::logic_error(std::string(f.name) + " is not a field of the record open on " + name_);
}

float RecordChannel::num(const Field& f) const {
  check(f);
  const std::uint8_t* p = buffer_.data() + f.offset;
  switch (f.kind) {
    case Kind::Single: return mbf_decode(p);
    case Kind::Integer: return int16_decode(p);
    case Kind::Text: break;
  }
  throw std::logic_error(std::string(f.name) + " is a text field");
}

std::string RecordChannel::text(const Field& f) const {
  check(f);
  return std::string(reinterpret_cast<const char*>(buffer_.data() + f.offset), f.width);
}

void RecordChannel::set(const Field& f, float value) {
  check(f);
  std::uint8_t bytes[4];
  try {
    switch (f.kind) {
      case Kind::Single: mbf_encode(value, bytes); break;
      case Kind::Integer: int16_encode(value, bytes); break;
      case Kind::Text: throw std::logic_error(std::string(f.name) + " is a text field");
    }
  } catch (const FieldError& e) {
    throw FieldError(std::string(f.name) + ": " + e.what());
  }
  std::memcpy(buffer_.data() + f.offset, bytes, f.width);
}

void RecordChannel::set(const Field& f, std::string_view value) {
  check(f);
  if (f.kind != Kind::Text) throw std::logic_error(std::string(f.name) + " is not a text field");
  std::string padded = text_pad(value, f.width);
  std::memcpy(buffer_.data() + f.offset, padded.data(), f.width);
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

void Channels::close(int channel) { (*this)[channel].close(); }

void Channels::close_all() {
  for (auto& c : channels_) c.close();
}

}  // namespace bv::data
