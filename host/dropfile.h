// The board's drop file: what the board tells the door about the caller and the line.
//
// Three kinds are read: PCBOARD.SYS (one 128-byte binary record), DOOR32.SYS (11 text
// lines) and DOOR.SYS (the 52-line text file; the first 20 lines are required). Every
// kind ends up as one DoorInfo holding the decoded fields and a 128-byte PCBOARD.SYS
// record, the board's own for PCBOARD.SYS and built from the decoded fields for the
// other kinds, so the library's field copy sees the same record whatever the board.
//
// Promises:
// - Names never carry control bytes (below 32, 127) or escape sequences: they are
//   stripped, in the decoded fields and in the record alike, so nothing the board
//   wrote can reach another caller's terminal. Leading and trailing spaces are cut.
//   The letter case is the board's.
// - The first name is cut to 15 bytes and the full name to 25, the widths of the
//   record, so the host and the library always see the same names.
// - minutes_left is clamped to 0..1440 (negative or absurd values never overflow); the
//   record's minutes field holds the clamped value.
// - A missing, short or unreadable file is a DropFileError naming the file and what
//   is wrong with it; no partial DoorInfo is ever returned.
//
// The record built for DOOR32.SYS and DOOR.SYS: spaces everywhere except
//   11 graphics letter 'Y' (ANSI) or 'N';
//   18 connect speed, 5 bytes, left-aligned and space-padded ("Local" for a local
//      session; a speed of more than 5 digits is written in thousands, "115K");
//   25 first name, 15 bytes, and 84 full name, 25 bytes, space-padded;
//   109 minutes left, 2-byte little-endian signed integer;
//   111 node: an ASCII digit for nodes 0 to 9, a binary byte for larger nodes up to
//      255 (except 48..57, which would read back as digits), else a space;
//   125 communications port as an ASCII digit ('0' local), a space if above 9;
//   the other binary integer fields (23, 52, 54, 61, 63, 76, 78) and the 4-byte
//   message number (121) hold zero bytes.
#pragma once

#include <stdexcept>
#include <string>

namespace bv::host {

class DropFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DoorInfo {
  enum class Kind { PcboardSys, Door32Sys, DoorSys };
  static constexpr std::size_t kRecordSize = 128;
  // Communications types, as DOOR32.SYS numbers them.
  static constexpr int kLocal = 0;
  static constexpr int kSerial = 1;
  static constexpr int kTelnet = 2;

  Kind kind = Kind::PcboardSys;
  std::string path;    // the file actually read
  std::string record;  // exactly kRecordSize bytes
  std::string full_name;
  std::string first_name;
  std::string connect_speed;  // as in the record, without its padding
  bool graphics = false;      // the caller takes ANSI colour sequences
  int minutes_left = 0;       // 0..1440
  int node = 0;
  int comm_type = kLocal;
  int comm_port = 0;     // serial port number (COMn), 0 when none
  int comm_handle = -1;  // DOOR32.SYS's inherited descriptor, -1 when none
  bool utf8 = false;     // the board marked the caller's terminal as UTF-8
};

// path names the drop file or a directory holding one. In a directory the names
// DOOR32.SYS, PCBOARD.SYS and DOOR.SYS are tried in that order, in any letter case.
// A file of another name is recognised by its content.
DoorInfo read_drop_file(const std::string& path);

// Decodes the bytes of a drop file of the given kind; name is used in messages.
DoorInfo parse_drop_file(DoorInfo::Kind kind, const std::string& bytes, const std::string& name);

// Drops control bytes and escape sequences from text a board supplied.
std::string strip_controls(const std::string& text);

}  // namespace bv::host
