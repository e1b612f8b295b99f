// The settings file of the market directory, "brimvale.cfg".
//
// A text file of `KEY = value` lines; keys in any letter case; a line whose first
// non-blank character is '#' is a comment; blank lines are ignored. Only whole lines
// are comments, so a value may hold '#'. A value may be put in double quotes to keep
// leading or trailing spaces.
//
// Promises: a missing file gives the defaults; anything else that is wrong (a line
// without '=', an unknown or repeated key, a number that is not one or is out of its
// range, a boolean that is not yes/no/true/false/on/off/1/0, a text with control
// characters or of more than 80 bytes) is a SettingsError naming the file, the line
// number and the fault. No partial Settings is ever returned.
#pragma once

#include <stdexcept>
#include <string>

namespace bv::host {

class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The longest text a setting holds; a board's name from its drop file is cut to it too.
inline constexpr std::size_t kMaxSettingText = 80;

struct Settings {
  // The board's name; unless the file sets it, the one the drop file gives is shown
  // instead (board_name below).
  std::string bbs_name = "Brimvale Board";
  bool bbs_name_set = false;  // the file holds BBS_NAME
  // How callers reach the board, shown on the market page ("" for nothing).
  std::string bbs_address;
  bool credits = true;  // show the makers' credits when the caller leaves
  std::string title_file = "BVTITLE";
  std::string sysop_name = "SYSOP";
  // The trader local play names when brimvale play has no --name; empty until the
  // first start asks for it.
  std::string player_name;
  int local_minutes = 60;      // time allowed in local play, 1..1440
  int server_minutes = 60;     // time allowed per caller of the stand-alone server, 1..1440
  int idle_minutes = 5;        // inactivity before the caller is put off, 1..120
  int lock_wait_seconds = 30;  // a node's longest wait for another node's work, 1..600
  // The credits texts: the author's name and two telephone numbers of the maker's board.
  std::string author = "The Brimvale Developers";
  std::string phone1 = "555-0100";
  std::string phone2 = "555-0101";
  int msr_port = 0x3FE;  // modem status register address, 0..0xFFFF
  int mcr_port = 0x3FC;  // modem control register address, 0..0xFFFF
  bool utf8 = false;     // send the local and caller screens as UTF-8 instead of CP437
  // The folder brimvale daily writes the bulletins into (empty: none); a relative
  // one is taken from the market directory.
  std::string bulletin_dir;
  // The trader is the caller's alias, not his real name, in every drop file that holds
  // both.
  bool use_alias = false;
  // On a socket the board hands over: full telnet (the door's own negotiation, 0xFF
  // doubled) for a board that passes the caller's raw telnet connection; otherwise the
  // door only answers the telnet commands that come, for a board that relays the
  // caller and speaks telnet with him itself.
  bool full_telnet = false;

  bool operator==(const Settings&) const = default;
};

inline constexpr const char* kSettingsFileName = "brimvale.cfg";

// Reads the file at path (its name looked up in any letter case).
Settings load_settings(const std::string& path);

// The same, from the text of a file; name is used in messages.
Settings parse_settings(const std::string& text, const std::string& name);

// A commented settings file with every key at its default.
std::string default_settings_text();

// The text of a settings file with key set to value: the line that sets it replaced,
// or a line added at the end; every other byte kept. A SettingsError, as
// parse_settings gives it, when the result is not a valid file.
std::string with_setting(const std::string& text, const std::string& key, const std::string& value,
                         const std::string& name);

// Sets key to value in the settings file of the market directory dir (made when there
// is none), as with_setting says; the file is replaced whole, never left half written.
void save_setting(const std::string& dir, const std::string& key, const std::string& value);

// The settings file of the market directory dir (defaults when there is none).
Settings settings_of(const std::string& dir);

// The board's name the door shows: BBS_NAME when the file sets it, else the name the
// board gave (from_board, e.g. a drop file's; cleaned of control bytes by its reader),
// cut to kMaxSettingText, else the default.
std::string board_name(const Settings& settings, const std::string& from_board);

}  // namespace bv::host
