#include "host/dropfile.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/text.h"
#include "platform/files.h"

namespace bv::host {
namespace {

// Offsets and widths of the PCBOARD.SYS fields the door decodes or builds.
constexpr std::size_t kGraphicsAt = 11;
constexpr std::size_t kSpeedAt = 18, kSpeedWidth = 5;
constexpr std::size_t kFirstNameAt = 25, kFirstNameWidth = 15;
constexpr std::size_t kFullNameAt = 84, kFullNameWidth = 25;
constexpr std::size_t kMinutesAt = 109;
constexpr std::size_t kNodeAt = 111;
constexpr std::size_t kComPortAt = 125;
// Binary integer fields (2 bytes each) and the 4-byte message number, zero in a
// record built for another kind of drop file.
constexpr std::size_t kBinaryInts[] = {23, 52, 54, 61, 63, 76, 78};
constexpr std::size_t kMsgNoAt = 121;

constexpr int kMaxMinutes = 1440;
constexpr std::size_t kDoor32Lines = 11;
constexpr std::size_t kDoorSysLines = 20;
// No drop file comes near this; a bigger file is not one.
constexpr std::uintmax_t kMaxFileSize = 64 * 1024;

const char* kind_name(DoorInfo::Kind kind) {
  switch (kind) {
    case DoorInfo::Kind::PcboardSys:
      return "PCBOARD.SYS";
    case DoorInfo::Kind::Door32Sys:
      return "DOOR32.SYS";
    case DoorInfo::Kind::DoorSys:
      return "DOOR.SYS";
  }
  return "drop file";
}

[[noreturn]] void fail(const std::string& name, const std::string& what) {
  throw DropFileError("drop file " + name + ": " + what);
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool mentions_utf8(const std::string& s) {
  std::string u = upper(s);
  return u.find("UTF-8") != std::string::npos || u.find("UTF8") != std::string::npos;
}

// Lines ending in LF, CR LF or a lone CR; a DOS end-of-file mark ends the text.
std::vector<std::string> split_lines(std::string_view bytes) {
  if (auto eof = bytes.find('\x1a'); eof != std::string_view::npos) bytes = bytes.substr(0, eof);
  std::vector<std::string> lines;
  std::string cur;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(cur);
      cur.clear();
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

// A whole number, optionally signed; values beyond the range of long long saturate.
std::optional<long long> parse_number(std::string_view text) {
  std::string t = trim_white(text);
  if (t.empty()) return std::nullopt;
  std::size_t i = 0;
  bool negative = false;
  if (t[0] == '+' || t[0] == '-') {
    negative = t[0] == '-';
    i = 1;
  }
  if (i == t.size()) return std::nullopt;
  constexpr long long kCap = 1'000'000'000'000LL;  // far above any field's range
  long long v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    v = std::min(kCap, v * 10 + (t[i] - '0'));
  }
  return negative ? -v : v;
}

long long clamp_minutes(long long v) {
  return std::clamp<long long>(v, 0, kMaxMinutes);
}

// The numeric field on line n (1-based) of a text drop file.
long long number_at(const std::vector<std::string>& lines, std::size_t n, const char* what,
                    const std::string& name) {
  auto v = parse_number(lines[n - 1]);
  if (!v) {
    fail(name, "line " + std::to_string(n) + " (" + what + ") is not a number: \"" +
                   strip_controls(trim_white(lines[n - 1])) + "\"");
  }
  return *v;
}

std::string first_word(const std::string& full) {
  std::size_t sp = full.find(' ');
  return sp == std::string::npos ? full : full.substr(0, sp);
}

std::string cut(const std::string& s, std::size_t width) {
  return trim_white(s.substr(0, std::min(width, s.size())));
}

void put_text(std::string& record, std::size_t at, std::size_t width, const std::string& text) {
  std::string field = text.substr(0, std::min(width, text.size()));
  field.resize(width, ' ');
  record.replace(at, width, field);
}

void put_int16(std::string& record, std::size_t at, int value) {
  auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
  record[at] = static_cast<char>(v & 0xFF);
  record[at + 1] = static_cast<char>(v >> 8);
}

int get_int16(const std::string& record, std::size_t at) {
  auto lo = static_cast<std::uint8_t>(record[at]);
  auto hi = static_cast<std::uint8_t>(record[at + 1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
}

// A one-byte number field: an ASCII digit, a space or NUL for none, else binary.
int get_small_number(const std::string& record, std::size_t at) {
  auto c = static_cast<unsigned char>(record[at]);
  if (c >= '0' && c <= '9') return c - '0';
  if (c == ' ') return 0;
  return c;
}

char node_byte(int node) {
  if (node >= 0 && node <= 9) return static_cast<char>('0' + node);
  if (node >= 10 && node <= 255 && !(node >= '0' && node <= '9')) return static_cast<char>(node);
  return ' ';
}

// The connect speed as the record's 5-byte field shows it.
std::string speed_field(int comm_type, const std::string& given) {
  if (comm_type == DoorInfo::kLocal) return "Local";
  std::string s = strip_controls(trim_white(given));
  bool digits =
      !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (digits && s.size() > kSpeedWidth) {
    std::string k = s.substr(0, s.size() - 3);
    return k.size() + 1 > kSpeedWidth ? "9999K" : k + "K";
  }
  return cut(s, kSpeedWidth);
}

// Fills in the record and the derived fields from the decoded ones for the text kinds.
void build_record(DoorInfo& info) {
  info.first_name = cut(info.first_name, kFirstNameWidth);
  info.full_name = cut(info.full_name, kFullNameWidth);
  info.record.assign(DoorInfo::kRecordSize, ' ');
  for (std::size_t at : kBinaryInts) put_int16(info.record, at, 0);
  info.record.replace(kMsgNoAt, 4, 4, '\0');
  info.record[kGraphicsAt] = info.graphics ? 'Y' : 'N';
  put_text(info.record, kSpeedAt, kSpeedWidth, info.connect_speed);
  put_text(info.record, kFirstNameAt, kFirstNameWidth, info.first_name);
  put_text(info.record, kFullNameAt, kFullNameWidth, info.full_name);
  put_int16(info.record, kMinutesAt, info.minutes_left);
  info.record[kNodeAt] = node_byte(info.node);
  char port = ' ';
  if (info.comm_type == DoorInfo::kLocal) {
    port = '0';
  } else if (info.comm_port >= 1 && info.comm_port <= 9) {
    port = static_cast<char>('0' + info.comm_port);
  }
  info.record[kComPortAt] = port;
}

void require_name(const DoorInfo& info, const std::string& name) {
  if (info.full_name.empty()) fail(name, "has no caller name");
}

DoorInfo parse_pcboard(const std::string& bytes, const std::string& name) {
  if (bytes.size() < DoorInfo::kRecordSize) {
    fail(name, "is " + std::to_string(bytes.size()) + " bytes long; a PCBOARD.SYS record has " +
                   std::to_string(DoorInfo::kRecordSize));
  }
  DoorInfo info;
  info.kind = DoorInfo::Kind::PcboardSys;
  info.record = bytes.substr(0, DoorInfo::kRecordSize);
  const std::string& r = info.record;
  info.first_name = trim_white(strip_controls(r.substr(kFirstNameAt, kFirstNameWidth)));
  info.full_name = trim_white(strip_controls(r.substr(kFullNameAt, kFullNameWidth)));
  require_name(info, name);
  if (info.first_name.empty()) info.first_name = cut(first_word(info.full_name), kFirstNameWidth);
  info.connect_speed = trim_white(strip_controls(r.substr(kSpeedAt, kSpeedWidth)));
  // PCBoard writes 'Y' for graphics; some boards write '1'. 'N', '7' (a 7-bit caller)
  // and anything else mean plain text.
  char g = r[kGraphicsAt];
  info.graphics = g == 'Y' || g == 'y' || g == '1';
  info.minutes_left = static_cast<int>(clamp_minutes(get_int16(r, kMinutesAt)));
  info.node = get_small_number(r, kNodeAt);
  info.comm_port = get_small_number(r, kComPortAt);
  info.comm_type = info.comm_port == 0 ? DoorInfo::kLocal : DoorInfo::kSerial;
  // What the library copies must be as clean as what the host uses.
  put_text(info.record, kFirstNameAt, kFirstNameWidth, info.first_name);
  put_text(info.record, kFullNameAt, kFullNameWidth, info.full_name);
  put_int16(info.record, kMinutesAt, info.minutes_left);
  return info;
}

DoorInfo parse_door32(const std::string& bytes, const std::string& name) {
  auto lines = split_lines(bytes);
  if (lines.size() < kDoor32Lines) {
    fail(name, "has " + std::to_string(lines.size()) + " lines; DOOR32.SYS needs " +
                   std::to_string(kDoor32Lines));
  }
  DoorInfo info;
  info.kind = DoorInfo::Kind::Door32Sys;
  long long type = number_at(lines, 1, "communications type", name);
  if (type < 0 || type > 2) {
    fail(name, "line 1 (communications type) must be 0, 1 or 2, not " + std::to_string(type));
  }
  info.comm_type = static_cast<int>(type);
  long long handle = number_at(lines, 2, "communications handle", name);
  if (info.comm_type != DoorInfo::kLocal) {
    if (handle < 0 || handle > 0x7FFFFFFF) {
      fail(name, "line 2 (communications handle) is out of range: " + std::to_string(handle));
    }
    info.comm_handle = static_cast<int>(handle);
  }
  info.connect_speed = speed_field(info.comm_type, lines[2]);
  info.full_name = trim_white(strip_controls(lines[5]));
  if (info.full_name.empty()) info.full_name = trim_white(strip_controls(lines[6]));
  require_name(info, name);
  info.first_name = first_word(info.full_name);
  info.minutes_left = static_cast<int>(clamp_minutes(number_at(lines, 9, "minutes left", name)));
  // Emulation: 0 plain text, 1 ANSI, 2 Avatar, 3 RIP, 4 full graphics; every one
  // but plain text understands ANSI colour sequences.
  std::string emulation = trim_white(lines[9]);
  std::size_t digits = 0;
  while (digits < emulation.size() && emulation[digits] >= '0' && emulation[digits] <= '9') {
    ++digits;
  }
  if (digits == 0) {
    fail(name, "line 10 (emulation) is not a number: \"" + strip_controls(emulation) + "\"");
  }
  info.graphics = parse_number(emulation.substr(0, digits)).value_or(0) >= 1;
  info.utf8 = mentions_utf8(emulation);
  info.node = static_cast<int>(std::clamp<long long>(number_at(lines, 11, "node", name), 0, 65535));
  build_record(info);
  return info;
}

std::optional<int> com_port(const std::string& line) {
  std::string t = upper(trim_white(line));
  if (t.size() < 4 || t.compare(0, 3, "COM") != 0) return std::nullopt;
  std::string digits = t.substr(3);
  if (!digits.empty() && digits.back() == ':') digits.pop_back();
  auto v = parse_number(digits);
  if (!v || *v < 0 || *v > 255 || digits[0] == '+' || digits[0] == '-') return std::nullopt;
  return static_cast<int>(*v);
}

DoorInfo parse_door_sys(const std::string& bytes, const std::string& name) {
  auto lines = split_lines(bytes);
  if (lines.size() < kDoorSysLines) {
    fail(name, "has " + std::to_string(lines.size()) + " lines; DOOR.SYS needs at least " +
                   std::to_string(kDoorSysLines));
  }
  DoorInfo info;
  info.kind = DoorInfo::Kind::DoorSys;
  auto port = com_port(lines[0]);
  if (!port) {
    fail(name, "line 1 (communications port) is not of the form COMn: \"" +
                   strip_controls(trim_white(lines[0])) + "\"");
  }
  info.comm_port = *port;
  info.comm_type = info.comm_port == 0 ? DoorInfo::kLocal : DoorInfo::kSerial;
  info.connect_speed = speed_field(info.comm_type, lines[1]);
  info.node = static_cast<int>(std::clamp<long long>(number_at(lines, 4, "node", name), 0, 65535));
  info.full_name = trim_white(strip_controls(lines[9]));
  require_name(info, name);
  info.first_name = first_word(info.full_name);
  info.minutes_left = static_cast<int>(clamp_minutes(number_at(lines, 19, "minutes left", name)));
  // Graphics: "GR" for ANSI, "NG" for none, "7E" for a 7-bit caller, "RIP" for a RIP
  // terminal (which understands ANSI too).
  std::string g = upper(trim_white(lines[19]));
  info.graphics = g == "GR" || g == "RIP" || mentions_utf8(g);
  info.utf8 = mentions_utf8(g);
  build_record(info);
  return info;
}

bool looks_like_door32(const std::vector<std::string>& lines) {
  if (lines.empty()) return false;
  std::string first = trim_white(lines[0]);
  return first == "0" || first == "1" || first == "2";
}

std::string read_bytes(const std::string& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) fail(path, "cannot be read: " + ec.message());
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(path, "cannot be opened");
  // Only the first few kilobytes can matter; a PCBOARD.SYS uses its first 128 bytes.
  std::string bytes(static_cast<std::size_t>(std::min(size, kMaxFileSize + 1)), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

std::optional<DoorInfo::Kind> kind_by_name(const std::string& file_name) {
  std::string u = upper(file_name);
  if (u == "PCBOARD.SYS") return DoorInfo::Kind::PcboardSys;
  if (u == "DOOR32.SYS") return DoorInfo::Kind::Door32Sys;
  if (u == "DOOR.SYS") return DoorInfo::Kind::DoorSys;
  return std::nullopt;
}

}  // namespace

std::string strip_controls(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == 0x1b) {
      // ESC [ parameters final, ESC O x, or ESC and one byte: all dropped.
      if (i + 1 < text.size() && text[i + 1] == '[') {
        i += 2;
        while (i < text.size()) {
          auto p = static_cast<unsigned char>(text[i]);
          if (p >= 0x40 && p <= 0x7e) break;
          if (p < 0x20 || p > 0x3f) {  // not a parameter or intermediate byte
            --i;
            break;
          }
          ++i;
        }
      } else if (i + 1 < text.size() && text[i + 1] == 'O') {
        i += 2;
      } else {
        ++i;
      }
      continue;
    }
    if (c < 32 || c == 127) continue;
    out += static_cast<char>(c);
  }
  return out;
}

DoorInfo parse_drop_file(DoorInfo::Kind kind, const std::string& bytes, const std::string& name) {
  switch (kind) {
    case DoorInfo::Kind::PcboardSys:
      return parse_pcboard(bytes, name);
    case DoorInfo::Kind::Door32Sys:
      return parse_door32(bytes, name);
    case DoorInfo::Kind::DoorSys:
      return parse_door_sys(bytes, name);
  }
  fail(name, "is of an unknown kind");
}

DoorInfo read_drop_file(const std::string& path) {
  namespace fs = std::filesystem;
  if (path.empty()) throw DropFileError("no drop file given");
  std::error_code ec;
  std::string file;
  if (fs::is_directory(path, ec)) {
    for (const char* candidate : {"DOOR32.SYS", "PCBOARD.SYS", "DOOR.SYS"}) {
      if (auto found = platform::find_case_insensitive(path, candidate)) {
        file = path + "/" + *found;
        break;
      }
    }
    if (file.empty()) {
      throw DropFileError("no drop file (DOOR32.SYS, PCBOARD.SYS or DOOR.SYS) in " + path);
    }
  } else {
    fs::path p(path);
    std::string dir = p.has_parent_path() ? p.parent_path().string() : ".";
    auto found = platform::find_case_insensitive(dir, p.filename().string());
    if (!found) throw DropFileError("drop file " + path + " does not exist");
    file = p.has_parent_path() ? dir + "/" + *found : *found;
  }
  if (fs::is_directory(file, ec)) fail(file, "is a directory");

  std::string bytes = read_bytes(file);
  auto kind = kind_by_name(fs::path(file).filename().string());
  if (!kind) {
    auto lines = split_lines(bytes.substr(0, std::min<std::size_t>(bytes.size(), 512)));
    if (!lines.empty() && com_port(lines[0])) {
      kind = DoorInfo::Kind::DoorSys;
    } else if (looks_like_door32(lines)) {
      kind = DoorInfo::Kind::Door32Sys;
    } else if (bytes.size() >= DoorInfo::kRecordSize) {
      kind = DoorInfo::Kind::PcboardSys;
    } else {
      fail(file, "is neither a 128-byte PCBOARD.SYS record nor a DOOR32.SYS or DOOR.SYS file");
    }
  }
  if (*kind != DoorInfo::Kind::PcboardSys && bytes.size() > kMaxFileSize) {
    fail(file, std::string("is too large for a ") + kind_name(*kind) + " file");
  }
  DoorInfo info = parse_drop_file(*kind, bytes, file);
  info.path = file;
  return info;
}

}  // namespace bv::host
