// Fuzzes the drop-file decoder with arbitrary bytes as each of the three kinds.
//
// A file is either refused with a DropFileError or decoded into a DropInfo that
// keeps the decoder's promises; anything else (a crash, another exception, a broken
// promise) stops the fuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/board/dropfile.h"

namespace {

using bv::host::DropInfo;

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
  }
}

bool clean_name(const std::string& name, std::size_t width) {
  if (name.size() > width) return false;
  if (!name.empty() && (name.front() == ' ' || name.back() == ' ')) return false;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) return false;
  }
  return true;
}

std::string padded(const std::string& text, std::size_t width) {
  std::string s = text.substr(0, width);
  s.resize(width, ' ');
  return s;
}

void check(const DropInfo& info) {
  require(info.record.size() == DropInfo::kRecordSize, "the record is 128 bytes");
  require(!info.full_name.empty(), "a caller name");
  require(clean_name(info.full_name, 25), "full name cut, trimmed, without control bytes");
  require(clean_name(info.first_name, 15), "first name cut, trimmed, without control bytes");
  require(info.record.substr(84, 25) == padded(info.full_name, 25),
          "the record holds the decoded full name");
  require(info.record.substr(25, 15) == padded(info.first_name, 15),
          "the record holds the decoded first name");
  require(info.minutes_left >= 0 && info.minutes_left <= 1440, "minutes left 0..1440");
  auto lo = static_cast<std::uint8_t>(info.record[109]);
  auto hi = static_cast<std::uint8_t>(info.record[110]);
  require((lo | (hi << 8)) == info.minutes_left, "the record holds the clamped minutes");
  require(info.comm_type >= DropInfo::kLocal && info.comm_type <= DropInfo::kTelnet,
          "a known communications type");
  if (info.kind != DropInfo::Kind::PcboardSys)
    require(info.connect_speed.size() <= 5, "the speed fits its field");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (auto kind : {DropInfo::Kind::PcboardSys, DropInfo::Kind::Door32Sys, DropInfo::Kind::DoorSys,
                    DropInfo::Kind::DorinfoDef, DropInfo::Kind::ChainTxt}) {
    try {
      check(bv::host::parse_drop_file(kind, bytes, "fuzz"));
    } catch (const bv::host::DropFileError&) {
      // A refusal is the documented outcome for a bad file.
    }
  }
  std::string stripped = bv::host::strip_controls(bytes);
  for (char c : stripped) {
    auto u = static_cast<unsigned char>(c);
    require(u >= 32 && u != 127, "strip_controls leaves no control byte");
  }
  return 0;
}
