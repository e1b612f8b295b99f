// Fuzzes the record encodings and record access with arbitrary bytes.
//
// - Every 4 bytes decode as an MBF single, and the value stores again: the same bytes
//   whenever the exponent byte is 3 or more (the normal range of a float), the same
//   value always. Every 4 bytes taken as a float either store and read back as that
//   value (0 below MBF's smallest magnitude) or are a FieldError.
// - Every 2 bytes decode as an integer that stores as the same bytes; a float stores
//   as its nearest whole number or is a FieldError.
// - The bytes as a file of each market layout and of the door information record:
//   every record, including ones beyond the end, reads, every field decodes and
//   stores back unchanged, and the door information fields copy as SYS_GET copies
//   them, 128 bytes in all.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bvsubs/data/channel.h"
#include "bvsubs/data/codec.h"
#include "bvsubs/data/layout.h"
#include "platform/files.h"

namespace {

using namespace bv::data;

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
  }
}

void mbf_round_trip(const std::uint8_t in[4]) {
  float v = mbf_decode(in);
  require(std::isfinite(v), "an MBF single is finite");
  std::uint8_t out[4];
  mbf_encode(v, out);  // a decoded value always stores: no FieldError expected here
  if (in[3] == 0) {
    require(v == 0.0f && std::memcmp(out, "\0\0\0\0", 4) == 0, "exponent 0 is the value 0");
  } else if (in[3] >= 3) {
    require(std::memcmp(in, out, 4) == 0, "a normal MBF single stores as the same bytes");
  }
  require(mbf_decode(out) == v, "a decoded MBF single stores as the same value");
}

void float_to_mbf(const std::uint8_t in[4]) {
  float v;
  std::memcpy(&v, in, 4);
  std::uint8_t out[4];
  try {
    mbf_encode(v, out);
  } catch (const FieldError&) {
    require(!std::isfinite(v) || std::fabs(v) >= 0x1p127f, "only what MBF cannot hold is refused");
    return;
  }
  float back = mbf_decode(out);
  if (std::fabs(v) < 0x1p-128f)
    require(back == 0.0f, "below 2^-128 stores as 0");
  else
    require(back == v, "a float MBF holds reads back exactly");
}

void int16_round_trip(const std::uint8_t in[2], const std::uint8_t as_float[4]) {
  float v = int16_decode(in);
  std::uint8_t out[2];
  int16_encode(v, out);
  require(std::memcmp(in, out, 2) == 0, "an integer stores as the same bytes");

  float f;
  std::memcpy(&f, as_float, 4);
  try {
    int16_encode(f, out);
  } catch (const FieldError&) {
    require(!std::isfinite(f) || std::nearbyint(f) < -32768.0f || std::nearbyint(f) > 32767.0f,
            "only what 2 bytes cannot hold is refused");
    return;
  }
  require(int16_decode(out) == std::nearbyint(f), "a float stores as its nearest whole number");
}

template <std::size_t N>
void read_every_field(const std::string& bytes, const Field (&layout)[N], std::size_t length) {
  RecordChannel ch;
  ch.adopt(bv::platform::make_memory_record_file(bytes, length, "fuzz"), "fuzz");
  const long records = ch.records();
  require(records == static_cast<long>(bytes.size() / length), "whole records counted");
  // Every record, and one beyond the end (zero bytes).
  for (long r = 1; r <= records + 1 && r <= 64; ++r) {
    ch.get(static_cast<float>(r));
    const std::vector<std::uint8_t> before = ch.buffer();
    for (const Field& f : layout) {
      if (f.kind == Kind::Text) {
        std::string t = ch.text(f);
        require(t.size() == f.width, "a text field is its width");
        ch.set(f, t);
      } else {
        ch.set(f, ch.num(f));
      }
    }
    if (length == kStockLength) {
      for (int slot = 1; slot <= static_cast<int>(kHistorySlots); ++slot)
        ch.set(ST_HIST(slot), ch.num(ST_HIST(slot)));
    }
    // MBF singles with exponent 1 or 2 may lose their lowest fraction bits; every
    // other field stores back byte for byte.
    for (const Field& f : layout) {
      if (f.kind == Kind::Single && before[f.offset + 3] != 0 && before[f.offset + 3] < 3) continue;
      if (f.kind == Kind::Single && before[f.offset + 3] == 0) continue;
      require(std::memcmp(before.data() + f.offset, ch.buffer().data() + f.offset, f.width) == 0,
              "a field read and stored again is unchanged");
    }
    ch.put(static_cast<float>(r));
  }
  require(ch.records() == std::max(records, std::min(records + 1, 64L)),
          "writing one record beyond the end grows the file by one record");
}

// The door information copy: every field, in order, exactly covering the record.
void copy_door_info(const std::string& bytes) {
  RecordChannel ch;
  ch.adopt(bv::platform::make_memory_record_file(bytes, kDoorInfoLength, "fuzz"), "fuzz");
  ch.get(1);
  std::string copied;
  for (const Field& f : kDoorInfoLayout) copied += ch.text(f);
  require(copied.size() == kDoorInfoLength, "the fields cover the record");
  std::string expected = bytes.substr(0, std::min(bytes.size(), kDoorInfoLength));
  expected.resize(kDoorInfoLength, '\0');
  require(copied == expected, "the copy is the record's bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i + 4 <= size && i < 4096; i += 4) {
    mbf_round_trip(data + i);
    float_to_mbf(data + i);
    int16_round_trip(data + i, data + i);
  }
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  read_every_field(bytes, kTraderLayout, kTraderLength);
  read_every_field(bytes, kOwnerLayout, kOwnerLength);
  read_every_field(bytes, kStockLayout, kStockLength);
  read_every_field(bytes, kOptionLayout, kOptionLength);
  read_every_field(bytes, kMessageLayout, kMessageLength);
  read_every_field(bytes, kLogLayout, kLogLength);
  read_every_field(bytes, kDoorInfoLayout, kDoorInfoLength);
  copy_door_info(bytes);
  std::string padded = text_pad(bytes, 25);
  require(padded.size() == 25 && padded.compare(0, std::min<std::size_t>(size, 25), bytes, 0,
                                                std::min<std::size_t>(size, 25)) == 0,
          "text is cut or padded to its width");
  return 0;
}
