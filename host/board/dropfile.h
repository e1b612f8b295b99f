// The board's drop file: what the board tells the door about the caller and the line.
//
// Five kinds are read: PCBOARD.SYS (one 128-byte binary record; a longer file, such as
// the 144-byte record of newer boards, is read for its first 128 bytes), DOOR32.SYS (11
// text lines), DOOR.SYS (the 52-line text file; the first 20 lines are required),
// DORINFOx.DEF (13 lines, x the node's digit or nothing; boards that leave out the
// last line are read too) and CHAIN.TXT (31 lines or more; the first 20 are required).
// Every kind ends up as one DropInfo holding the decoded fields and a 128-byte
// PCBOARD.SYS record, the board's own for PCBOARD.SYS and built from the decoded fields
// for the other kinds, so the library's field copy sees the same record whatever the
// board.
//
// What boards write differently, and how it is read:
// - Lines end in LF, CR LF or a mix of both.
// - DOOR32.SYS line 9 is minutes left, except from a board whose line 4 names it as
//   WWIV, which writes seconds there.
// - DORINFOx.DEF: a caller's first name written on both name lines names him once
//   ("ADA", not "ADA ADA"); an empty last name leaves the first name alone. Graphics
//   1 or 2 both mean ANSI: the boards write 1 for an ANSI caller.
// - CHAIN.TXT: seconds left on line 16, which may carry decimals ("   3600.00").
// - PCBOARD.SYS of 144 bytes comes in two layouts. PCBoard 15 and Synchronet add
//   binary fields after the record (the ANSI flag at 128 a 0 or 1 byte) and keep
//   minutes left at 109; WWIV writes its additions as text digits ('0' or '1' at 128,
//   '0' at 139 and 140) and puts the seconds left at 109, as an unsigned 16-bit
//   count. Seconds are turned into whole minutes (584 is 9).
// - The board's name: DOOR32.SYS line 4, DORINFOx.DEF line 1 and CHAIN.TXT line 22
//   (when the file has it); DOOR.SYS and PCBOARD.SYS hold none.
// - The trader is the caller's real name or his alias, as the sysop chooses, for every
//   kind that holds both (DOOR32.SYS lines 6 and 7, DOOR.SYS lines 10 and 36,
//   CHAIN.TXT lines 3 and 2); when the chosen one is empty the other is taken.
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
//   is wrong with it; no partial DropInfo is ever returned.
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

#include <optional>
#include <stdexcept>
#include <string>

namespace bv::host {

class DropFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What one drop file says (the library's session::DoorInfo is what it makes of the
// record built here).
struct DropInfo {
  enum class Kind { PcboardSys, Door32Sys, DoorSys, DorinfoDef, ChainTxt };
  static constexpr std::size_t kRecordSize = 128;
  // Communications types, as DOOR32.SYS numbers them.
  static constexpr int kLocal = 0;
  static constexpr int kSerial = 1;
  static constexpr int kTelnet = 2;

  Kind kind = Kind::PcboardSys;
  std::string path;        // the file actually read
  std::string record;      // exactly kRecordSize bytes
  std::string full_name;   // the trader's name
  std::string first_name;  // its first word
  // The names as the drop file gives them, cleaned but not cut; the same text twice
  // for the kinds that hold one name.
  std::string real_name;
  std::string alias;
  std::string board_name;     // the board's name as the file gives it, "" when it holds none
  std::string connect_speed;  // as in the record, without its padding
  bool graphics = false;      // the caller takes ANSI colour sequences
  int minutes_left = 0;       // 0..1440
  int node = 0;
  int comm_type = kLocal;
  int comm_port = 0;  // serial port number (COMn), 0 when none
  // DOOR32.SYS line 2: the descriptor the board may have left open for the door (a
  // socket for a telnet caller), whatever line 1 says; -1 when the line is negative.
  int comm_handle = -1;
  bool utf8 = false;  // the board marked the caller's terminal as UTF-8
};

// Which of the caller's names becomes the trader's where a drop file holds both.
enum class TraderName { RealName, Alias };

// path names the drop file or a directory holding one. In a directory the names
// DOOR32.SYS, PCBOARD.SYS, DOOR.SYS, CHAIN.TXT and DORINFOx.DEF are tried in that
// order, in any letter case (several DORINFOx.DEF files are an error: the sysop names
// the node's). The file's name decides its kind; a file of another name is recognised
// by its content.
DropInfo read_drop_file(const std::string& path, TraderName trader = TraderName::RealName);

// Decodes the bytes of a drop file of the given kind; name is the file's path, used in
// messages (and for the node digit of a DORINFOx.DEF).
DropInfo parse_drop_file(DropInfo::Kind kind, const std::string& bytes, const std::string& name,
                         TraderName trader = TraderName::RealName);

// The kind a file name says, whatever its letter case; nothing for another name.
std::optional<DropInfo::Kind> kind_of_name(const std::string& file_name);

// Drops control bytes and escape sequences from text a board supplied.
std::string strip_controls(const std::string& text);

}  // namespace bv::host
