#include "host/board/dropfile.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/line/text.h"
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
constexpr std::size_t kDoorSysAliasLine = 36;
// DORINFOx.DEF has 13 lines; the boards that write only 12 leave out the last, which
// the door does not read.
constexpr std::size_t kDorinfoLines = 12;
// CHAIN.TXT has 31 lines or more; the door needs none past the 20th, and takes the
// board's name from line 22 when it is there.
constexpr std::size_t kChainLines = 20;
constexpr std::size_t kChainBoardLine = 22;
// PCBOARD.SYS: the additions of 144-byte records, and the bytes that tell WWIV's
// (text digits) from PCBoard 15's and Synchronet's (binary flags).
constexpr std::size_t kLongRecordSize = 144;
constexpr std::size_t kAnsiFlagAt = 128;
constexpr std::size_t kTextFlagsAt[] = {139, 140};
// No drop file comes near this; a bigger file is not one.
constexpr std::uintmax_t kMaxFileSize = 64 * 1024;

const char* kind_name(DropInfo::Kind kind) {
  switch (kind) {
    case DropInfo::Kind::PcboardSys:
      return "PCBOARD.SYS";
    case DropInfo::Kind::Door32Sys:
      return "DOOR32.SYS";
    case DropInfo::Kind::DoorSys:
      return "DOOR.SYS";
    case DropInfo::Kind::DorinfoDef:
      return "DORINFOx.DEF";
    case DropInfo::Kind::ChainTxt:
      return "CHAIN.TXT";
  }
  return "drop file";
}

[[noreturn]] void fail(const std::string& name, const std::string& what) {
  throw DropFileError("drop file " + name + ": " + what);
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

// The lines of a text drop file, which must have at least `needed`; `need` says so in
// the message ("DOOR32.SYS needs").
std::vector<std::string> text_lines(std::string_view bytes, std::size_t needed, const char* need,
                                    const std::string& name) {
  auto lines = split_lines(bytes);
  if (lines.size() < needed) {
    fail(name,
         "has " + std::to_string(lines.size()) + " lines; " + need + " " + std::to_string(needed));
  }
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

int get_uint16(const std::string& record, std::size_t at) {
  return static_cast<std::uint16_t>(get_int16(record, at));
}

// WWIV's 144-byte PCBOARD.SYS, which holds seconds left where the record holds
// minutes: its additions are text digits where the other 144-byte layout has binary
// flags.
bool holds_seconds_left(const std::string& bytes) {
  if (bytes.size() != kLongRecordSize) return false;
  const char ansi = bytes[kAnsiFlagAt];
  return (ansi == '0' || ansi == '1') &&
         std::all_of(std::begin(kTextFlagsAt), std::end(kTextFlagsAt),
                     [&](std::size_t at) { return bytes[at] == '0'; });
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
  if (comm_type == DropInfo::kLocal) return "Local";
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
void build_record(DropInfo& info) {
  info.first_name = cut(info.first_name, kFirstNameWidth);
  info.full_name = cut(info.full_name, kFullNameWidth);
  info.record.assign(DropInfo::kRecordSize, ' ');
  for (std::size_t at : kBinaryInts) put_int16(info.record, at, 0);
  info.record.replace(kMsgNoAt, 4, 4, '\0');
  info.record[kGraphicsAt] = info.graphics ? 'Y' : 'N';
  put_text(info.record, kSpeedAt, kSpeedWidth, info.connect_speed);
  put_text(info.record, kFirstNameAt, kFirstNameWidth, info.first_name);
  put_text(info.record, kFullNameAt, kFullNameWidth, info.full_name);
  put_int16(info.record, kMinutesAt, info.minutes_left);
  info.record[kNodeAt] = node_byte(info.node);
  char port = ' ';
  if (info.comm_type == DropInfo::kLocal) {
    port = '0';
  } else if (info.comm_port >= 1 && info.comm_port <= 9) {
    port = static_cast<char>('0' + info.comm_port);
  }
  info.record[kComPortAt] = port;
}

void require_name(const DropInfo& info, const std::string& name) {
  if (info.full_name.empty()) fail(name, "has no caller name");
}

std::string clean_line(const std::string& line) {
  return trim_white(strip_controls(line));
}

// Sets the trader's name from the real name and the alias, as the sysop chose.
void choose_name(DropInfo& info, TraderName trader, const std::string& name) {
  const std::string& first = trader == TraderName::Alias ? info.alias : info.real_name;
  const std::string& second = trader == TraderName::Alias ? info.real_name : info.alias;
  info.full_name = first.empty() ? second : first;
  require_name(info, name);
  info.first_name = first_word(info.full_name);
}

// A count of seconds, possibly with decimals ("   3600.00"), as whole minutes.
std::optional<long long> seconds_as_minutes(const std::string& line) {
  std::string t = trim_white(line);
  if (auto dot = t.find('.'); dot != std::string::npos) {
    std::string decimals = t.substr(dot + 1);
    if (!std::all_of(decimals.begin(), decimals.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    t.resize(dot);
  }
  auto v = parse_number(t);
  if (!v) return std::nullopt;
  return *v / 60;
}

DropInfo parse_pcboard(const std::string& bytes, const std::string& name) {
  if (bytes.size() < DropInfo::kRecordSize) {
    fail(name, "is " + std::to_string(bytes.size()) + " bytes long; a PCBOARD.SYS record has " +
                   std::to_string(DropInfo::kRecordSize));
  }
  DropInfo info;
  info.kind = DropInfo::Kind::PcboardSys;
  info.record = bytes.substr(0, DropInfo::kRecordSize);
  const std::string& r = info.record;
  info.first_name = trim_white(strip_controls(r.substr(kFirstNameAt, kFirstNameWidth)));
  info.full_name = trim_white(strip_controls(r.substr(kFullNameAt, kFullNameWidth)));
  require_name(info, name);
  info.real_name = info.alias = info.full_name;
  if (info.first_name.empty()) info.first_name = cut(first_word(info.full_name), kFirstNameWidth);
  info.connect_speed = trim_white(strip_controls(r.substr(kSpeedAt, kSpeedWidth)));
  // PCBoard writes 'Y' for graphics; some boards write '1'. 'N', '7' (a 7-bit caller)
  // and anything else mean plain text.
  char g = r[kGraphicsAt];
  info.graphics = g == 'Y' || g == 'y' || g == '1';
  info.minutes_left = static_cast<int>(clamp_minutes(
      holds_seconds_left(bytes) ? get_uint16(r, kMinutesAt) / 60 : get_int16(r, kMinutesAt)));
  info.node = get_small_number(r, kNodeAt);
  info.comm_port = get_small_number(r, kComPortAt);
  info.comm_type = info.comm_port == 0 ? DropInfo::kLocal : DropInfo::kSerial;
  // What the library copies must be as clean as what the host uses.
  put_text(info.record, kFirstNameAt, kFirstNameWidth, info.first_name);
  put_text(info.record, kFullNameAt, kFullNameWidth, info.full_name);
  put_int16(info.record, kMinutesAt, info.minutes_left);
  return info;
}

bool names_wwiv(const std::string& board) {
  std::string u = upper(trim_white(board));
  return u.rfind("WWIV", 0) == 0 && (u.size() == 4 || u[4] == ' ');
}

DropInfo parse_door32(const std::string& bytes, const std::string& name, TraderName trader) {
  auto lines = text_lines(bytes, kDoor32Lines, "DOOR32.SYS needs", name);
  DropInfo info;
  info.kind = DropInfo::Kind::Door32Sys;
  long long type = number_at(lines, 1, "communications type", name);
  if (type < 0 || type > 2) {
    fail(name, "line 1 (communications type) must be 0, 1 or 2, not " + std::to_string(type));
  }
  info.comm_type = static_cast<int>(type);
  long long handle = number_at(lines, 2, "communications handle", name);
  // A negative handle is the door's standard input and output, whatever the type. A
  // local (0) file may still name the caller's socket: WWIV's socket mode does.
  if (handle >= 0) {
    if (handle > 0x7FFFFFFF) {
      fail(name, "line 2 (communications handle) is out of range: " + std::to_string(handle));
    }
    info.comm_handle = static_cast<int>(handle);
  }
  info.connect_speed = speed_field(info.comm_type, lines[2]);
  info.board_name = clean_line(lines[3]);
  info.real_name = clean_line(lines[5]);
  info.alias = clean_line(lines[6]);
  choose_name(info, trader, name);
  long long left = number_at(lines, 9, "minutes left", name);
  if (names_wwiv(lines[3])) left /= 60;  // that board writes seconds there
  info.minutes_left = static_cast<int>(clamp_minutes(left));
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

// The serial port line n names (port 0: a local session); `form` says what the line
// should hold when it holds no port.
void set_port(DropInfo& info, std::optional<int> port, const std::vector<std::string>& lines,
              std::size_t n, const char* form, const std::string& name) {
  if (!port) {
    fail(name, "line " + std::to_string(n) + " (communications port) is not " + form + ": \"" +
                   strip_controls(trim_white(lines[n - 1])) + "\"");
  }
  info.comm_port = *port;
  info.comm_type = info.comm_port == 0 ? DropInfo::kLocal : DropInfo::kSerial;
}

DropInfo parse_door_sys(const std::string& bytes, const std::string& name, TraderName trader) {
  auto lines = text_lines(bytes, kDoorSysLines, "DOOR.SYS needs at least", name);
  DropInfo info;
  info.kind = DropInfo::Kind::DoorSys;
  set_port(info, com_port(lines[0]), lines, 1, "of the form COMn", name);
  info.connect_speed = speed_field(info.comm_type, lines[1]);
  info.node = static_cast<int>(std::clamp<long long>(number_at(lines, 4, "node", name), 0, 65535));
  info.real_name = clean_line(lines[9]);
  if (lines.size() >= kDoorSysAliasLine) info.alias = clean_line(lines[kDoorSysAliasLine - 1]);
  choose_name(info, trader, name);
  info.minutes_left = static_cast<int>(clamp_minutes(number_at(lines, 19, "minutes left", name)));
  // Graphics: "GR" for ANSI, "NG" for none, "7E" for a 7-bit caller, "RIP" for a RIP
  // terminal (which understands ANSI too).
  std::string g = upper(trim_white(lines[19]));
  info.graphics = g == "GR" || g == "RIP" || mentions_utf8(g);
  info.utf8 = mentions_utf8(g);
  build_record(info);
  return info;
}

// The node a DORINFOx.DEF names: its digit (0 to 9, or A to F as some boards write
// nodes 10 to 15), 1 for DORINFO.DEF.
int dorinfo_node(const std::string& path) {
  std::string file = upper(std::filesystem::path(path).filename().string());
  if (file.size() == 12 && file.compare(0, 7, "DORINFO") == 0) {
    char c = file[7];
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  }
  return 1;
}

// The COM port of DORINFOx.DEF line 4: "COMn", "COMn:" or a bare number.
std::optional<int> dorinfo_port(const std::string& line) {
  if (auto port = com_port(line)) return port;
  auto v = parse_number(line);
  if (!v || *v < 0 || *v > 255) return std::nullopt;
  return static_cast<int>(*v);
}

// The leading digits of a speed line ("57600 BAUD,N,8,1"), or the line as it is.
std::string speed_digits(const std::string& line) {
  std::string t = trim_white(line);
  std::size_t n = 0;
  while (n < t.size() && t[n] >= '0' && t[n] <= '9') ++n;
  return n > 0 ? t.substr(0, n) : t;
}

DropInfo parse_dorinfo(const std::string& bytes, const std::string& name) {
  auto lines = text_lines(bytes, kDorinfoLines, "DORINFOx.DEF needs", name);
  DropInfo info;
  info.kind = DropInfo::Kind::DorinfoDef;
  info.board_name = clean_line(lines[0]);
  set_port(info, dorinfo_port(lines[3]), lines, 4, "COMn or a number", name);
  info.connect_speed = speed_field(info.comm_type, speed_digits(lines[4]));
  std::string first = clean_line(lines[6]);
  std::string last = clean_line(lines[7]);
  // Some boards write the first name on both lines for a caller known by one name.
  if (upper(first) == upper(last)) last.clear();
  info.real_name = first.empty() ? last : last.empty() ? first : first + " " + last;
  info.alias = info.real_name;
  choose_name(info, TraderName::RealName, name);
  info.graphics = number_at(lines, 10, "graphics", name) >= 1;
  info.minutes_left = static_cast<int>(clamp_minutes(number_at(lines, 12, "minutes left", name)));
  info.node = dorinfo_node(name);
  build_record(info);
  return info;
}

DropInfo parse_chain(const std::string& bytes, const std::string& name, TraderName trader) {
  auto lines = text_lines(bytes, kChainLines, "CHAIN.TXT needs at least", name);
  DropInfo info;
  info.kind = DropInfo::Kind::ChainTxt;
  info.alias = clean_line(lines[1]);
  info.real_name = clean_line(lines[2]);
  choose_name(info, trader, name);
  info.graphics = number_at(lines, 14, "ANSI", name) != 0;
  bool remote = number_at(lines, 15, "remote", name) != 0;
  std::string speed = upper(trim_white(lines[19]));
  info.comm_type = remote && speed != "KB" ? DropInfo::kSerial : DropInfo::kLocal;
  info.connect_speed = speed_field(info.comm_type, speed);
  auto minutes = seconds_as_minutes(lines[15]);
  if (!minutes) {
    fail(name, "line 16 (seconds left) is not a number: \"" + clean_line(lines[15]) + "\"");
  }
  info.minutes_left = static_cast<int>(clamp_minutes(*minutes));
  if (lines.size() >= kChainBoardLine) info.board_name = clean_line(lines[kChainBoardLine - 1]);
  // CHAIN.TXT names no node.
  info.node = 1;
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

// The one DORINFOx.DEF in dir, "" when there is none; several are an error, since
// only the sysop knows which node's is meant.
std::string only_dorinfo(const std::string& dir) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::string file = entry.path().filename().string();
    if (kind_of_name(file) == DropInfo::Kind::DorinfoDef) found.push_back(file);
  }
  if (found.empty()) return "";
  if (found.size() > 1) {
    std::sort(found.begin(), found.end());
    std::string names;
    for (const auto& f : found) names += (names.empty() ? "" : ", ") + f;
    throw DropFileError("several DORINFOx.DEF files in " + dir + " (" + names +
                        "): name the node's file with --dropfile");
  }
  return dir + "/" + found[0];
}

bool is_number(const std::string& line) {
  return parse_number(line).has_value();
}

// The kind of a file whose name says nothing, from its first lines.
std::optional<DropInfo::Kind> kind_by_content(const std::string& bytes) {
  auto lines = split_lines(bytes.substr(0, std::min<std::size_t>(bytes.size(), 4096)));
  if (!lines.empty() && com_port(lines[0]) && lines.size() >= kDoorSysLines)
    return DropInfo::Kind::DoorSys;
  if (lines.size() >= kDorinfoLines && lines.size() <= kDorinfoLines + 2 &&
      dorinfo_port(lines[3]) && !speed_digits(lines[4]).empty() &&
      is_number(speed_digits(lines[4])))
    return DropInfo::Kind::DorinfoDef;
  if (lines.size() >= 31 && is_number(lines[0]) && !is_number(lines[1]))
    return DropInfo::Kind::ChainTxt;
  if (looks_like_door32(lines)) return DropInfo::Kind::Door32Sys;
  if (bytes.size() >= DropInfo::kRecordSize) return DropInfo::Kind::PcboardSys;
  return std::nullopt;
}

}  // namespace

std::optional<DropInfo::Kind> kind_of_name(const std::string& file_name) {
  std::string u = upper(file_name);
  if (u == "PCBOARD.SYS") return DropInfo::Kind::PcboardSys;
  if (u == "DOOR32.SYS") return DropInfo::Kind::Door32Sys;
  if (u == "DOOR.SYS") return DropInfo::Kind::DoorSys;
  if (u == "CHAIN.TXT") return DropInfo::Kind::ChainTxt;
  if (u == "DORINFO.DEF") return DropInfo::Kind::DorinfoDef;
  if (u.size() == 12 && u.compare(0, 7, "DORINFO") == 0 && u.compare(8, 4, ".DEF") == 0 &&
      std::isalnum(static_cast<unsigned char>(u[7])))
    return DropInfo::Kind::DorinfoDef;
  return std::nullopt;
}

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
    if (is_control_byte(text[i])) continue;
    out += text[i];
  }
  return out;
}

DropInfo parse_drop_file(DropInfo::Kind kind, const std::string& bytes, const std::string& name,
                         TraderName trader) {
  switch (kind) {
    case DropInfo::Kind::PcboardSys:
      return parse_pcboard(bytes, name);
    case DropInfo::Kind::Door32Sys:
      return parse_door32(bytes, name, trader);
    case DropInfo::Kind::DoorSys:
      return parse_door_sys(bytes, name, trader);
    case DropInfo::Kind::DorinfoDef:
      return parse_dorinfo(bytes, name);
    case DropInfo::Kind::ChainTxt:
      return parse_chain(bytes, name, trader);
  }
  fail(name, "is of an unknown kind");
}

DropInfo read_drop_file(const std::string& path, TraderName trader) {
  namespace fs = std::filesystem;
  if (path.empty()) throw DropFileError("no drop file given");
  std::error_code ec;
  std::string file;
  if (fs::is_directory(path, ec)) {
    for (const char* candidate : {"DOOR32.SYS", "PCBOARD.SYS", "DOOR.SYS", "CHAIN.TXT"}) {
      if (auto found = platform::find_case_insensitive(path, candidate)) {
        file = path + "/" + *found;
        break;
      }
    }
    if (file.empty()) file = only_dorinfo(path);
    if (file.empty()) {
      throw DropFileError(
          "no drop file (DOOR32.SYS, PCBOARD.SYS, DOOR.SYS, CHAIN.TXT or DORINFOx.DEF) in " + path);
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
  auto kind = kind_of_name(fs::path(file).filename().string());
  if (!kind) kind = kind_by_content(bytes);
  if (!kind) {
    fail(file,
         "is neither a 128-byte PCBOARD.SYS record nor a DOOR32.SYS, DOOR.SYS, CHAIN.TXT or "
         "DORINFOx.DEF file");
  }
  if (*kind != DropInfo::Kind::PcboardSys && bytes.size() > kMaxFileSize) {
    fail(file, std::string("is too large for a ") + kind_name(*kind) + " file");
  }
  DropInfo info = parse_drop_file(*kind, bytes, file, trader);
  info.path = file;
  return info;
}

}  // namespace bv::host
