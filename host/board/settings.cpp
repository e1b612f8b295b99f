#include "host/board/settings.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/line/text.h"
#include "platform/files.h"

namespace bv::host {
namespace {

enum class Kind { Text, Number, Boolean };

struct Key {
  const char* name = nullptr;
  Kind kind = Kind::Text;
  const char* comment = nullptr;
  std::string Settings::*text = nullptr;
  int Settings::*number = nullptr;
  bool Settings::*flag = nullptr;
  int lo = 0, hi = 0;
  bool hex = false;  // written in hexadecimal in the default file
  bool may_be_empty = true;
  bool commented_out = false;  // the default file shows it as a comment
};

const std::vector<Key>& keys() {
  static const std::vector<Key> table = [] {
    std::vector<Key> t;
    auto make = [](const char* name, Kind kind, const char* comment) {
      Key k;
      k.name = name;
      k.kind = kind;
      k.comment = comment;
      return k;
    };
    auto text = [&](const char* name, std::string Settings::*m, const char* comment,
                    bool may_be_empty = true) {
      Key k = make(name, Kind::Text, comment);
      k.text = m;
      k.may_be_empty = may_be_empty;
      t.push_back(k);
    };
    auto number = [&](const char* name, int Settings::*m, int lo, int hi, const char* comment,
                      bool hex = false) {
      Key k = make(name, Kind::Number, comment);
      k.number = m;
      k.lo = lo;
      k.hi = hi;
      k.hex = hex;
      t.push_back(k);
    };
    auto flag = [&](const char* name, bool Settings::*m, const char* comment) {
      Key k = make(name, Kind::Boolean, comment);
      k.flag = m;
      t.push_back(k);
    };
    text("BBS_NAME", &Settings::bbs_name,
         "The board's name, as the door shows it to callers. Unset, the door takes the\n"
         "# name the board's drop file gives (DOOR32.SYS, DORINFOx.DEF, CHAIN.TXT), else\n"
         "# this one.");
    t.back().commented_out = true;
    text("BBS_ADDRESS", &Settings::bbs_address,
         "How callers reach the board, shown on the market page (index.html); a\n"
         "# telnet://, http:// or https:// address is a link there. Empty for none.");
    text("SYSOP_NAME", &Settings::sysop_name, "The sysop's name.");
    text("PLAYER_NAME", &Settings::player_name,
         "The trader local play (brimvale play) names when it is given no --name;\n"
         "# empty, the first start asks for it (Enter keeps SYSOP_NAME) and writes it here.");
    text("TITLE_FILE", &Settings::title_file,
         "The title screen's text file; a caller with graphics gets the same name\n"
         "# with G appended.",
         false);
    flag("CREDITS", &Settings::credits, "Show the makers' credits when a caller leaves (yes/no).");
    text("AUTHOR", &Settings::author, "The credits: the author's name ...");
    text("PHONE1", &Settings::phone1, "... and two telephone numbers of the maker's board.");
    text("PHONE2", &Settings::phone2, nullptr);
    number("LOCAL_MINUTES", &Settings::local_minutes, 1, 1440,
           "Minutes allowed in local play (1 to 1440).");
    number("SERVER_MINUTES", &Settings::server_minutes, 1, 1440,
           "Minutes allowed to each caller of the stand-alone server (1 to 1440).");
    number("IDLE_MINUTES", &Settings::idle_minutes, 1, 120,
           "Minutes without a key before a caller is put off (1 to 120).");
    number("LOCK_WAIT_SECONDS", &Settings::lock_wait_seconds, 1, 600,
           "Seconds a node waits for another node's work before it tells its caller\n"
           "# the exchange is busy and leaves his command undone (1 to 600).");
    number("MSR_PORT", &Settings::msr_port, 0, 0xFFFF,
           "Addresses of the serial port's modem status and modem control registers\n"
           "# (0 to 0xFFFF; decimal, or hexadecimal after 0x).",
           true);
    number("MCR_PORT", &Settings::mcr_port, 0, 0xFFFF, nullptr, true);
    flag("UTF8", &Settings::utf8, "Send text as UTF-8 instead of the PC character set (yes/no).");
    text("BULLETIN_DIR", &Settings::bulletin_dir,
         "The folder the daily update writes the bulletins into (bulletin.ans,\n"
         "# bulletin.txt, index.html); empty for none. A relative folder is taken from\n"
         "# the market directory.");
    flag("USE_ALIAS", &Settings::use_alias,
         "Name each trader after the caller's alias instead of his real name, from every\n"
         "# drop file that holds both (yes/no). Changing it gives existing callers new\n"
         "# traders.");
    flag("FULL_TELNET", &Settings::full_telnet,
         "On a socket the board hands over (DOOR32.SYS type 2): yes when it is the\n"
         "# caller's own telnet connection, so the door negotiates and doubles 0xFF; no\n"
         "# when the board relays the caller and speaks telnet with him itself (yes/no).");
    return t;
  }();
  return table;
}

// A value as a message quotes it: control characters shown as '?', long ones cut.
std::string shown(const std::string& v) {
  std::string s = controls_marked(v.substr(0, std::min<std::size_t>(v.size(), 40)));
  if (v.size() > 40) s += "...";
  return "\"" + s + "\"";
}

std::optional<long long> parse_number(const std::string& v) {
  if (v.empty()) return std::nullopt;
  int base = 10;
  std::size_t i = 0;
  if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    base = 16;
    i = 2;
  }
  long long n = 0;
  for (; i < v.size(); ++i) {
    int d;
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(v[i])));
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    n = std::min(n * base + d, 1'000'000'000'000LL);
  }
  return n;
}

std::optional<bool> parse_boolean(const std::string& v) {
  std::string u = upper(v);
  if (u == "YES" || u == "TRUE" || u == "ON" || u == "1") return true;
  if (u == "NO" || u == "FALSE" || u == "OFF" || u == "0") return false;
  return std::nullopt;
}

std::string hex(int v) {
  std::ostringstream s;
  s << "0x" << std::uppercase << std::hex << v;
  return s.str();
}

}  // namespace

Settings parse_settings(const std::string& text, const std::string& name) {
  Settings s;
  std::map<std::string, int> seen;  // key -> line it was set on
  std::string_view rest = text;
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);  // a byte-order mark
  int line_no = 0;
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view raw = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    ++line_no;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string line = trim_white(raw);
    if (line.empty() || line[0] == '#') continue;

    auto error = [&](const std::string& what) -> SettingsError {
      return SettingsError(name + " line " + std::to_string(line_no) + ": " + what);
    };
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) throw error("expected KEY = value, not " + shown(line));
    std::string key = upper(trim_white(std::string_view(line).substr(0, eq)));
    std::string value = trim_white(std::string_view(line).substr(eq + 1));
    if (key.empty()) throw error("no key before '='");
    auto k =
        std::find_if(keys().begin(), keys().end(), [&](const Key& x) { return key == x.name; });
    if (k == keys().end()) throw error("unknown key " + shown(key));
    if (auto prev = seen.find(key); prev != seen.end()) {
      throw error(key + " is already set on line " + std::to_string(prev->second));
    }
    seen[key] = line_no;

    switch (k->kind) {
      case Kind::Text: {
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
          value = value.substr(1, value.size() - 2);
        }
        for (char c : value)
          if (is_control_byte(c)) throw error(key + " holds a control character");
        if (value.size() > kMaxSettingText) {
          throw error(key + " is longer than " + std::to_string(kMaxSettingText) + " characters");
        }
        if (value.empty() && !k->may_be_empty) throw error(key + " must not be empty");
        s.*(k->text) = value;
        break;
      }
      case Kind::Number: {
        auto n = parse_number(value);
        if (!n || *n < k->lo || *n > k->hi) {
          std::string range = k->hex ? hex(k->lo) + " to " + hex(k->hi)
                                     : std::to_string(k->lo) + " to " + std::to_string(k->hi);
          throw error(key + " must be a whole number from " + range + ", not " + shown(value));
        }
        s.*(k->number) = static_cast<int>(*n);
        break;
      }
      case Kind::Boolean: {
        auto b = parse_boolean(value);
        if (!b) throw error(key + " must be yes or no, not " + shown(value));
        s.*(k->flag) = *b;
        break;
      }
    }
  }
  s.bbs_name_set = seen.count("BBS_NAME") > 0;
  return s;
}

namespace {

struct SettingsFile {
  std::string path;  // the file found, or the name asked for when there is none
  std::optional<std::string> text;
};

// The settings file at path (its name looked up in any letter case), read whole.
SettingsFile read_settings_file(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path p(path);
  std::string dir = p.has_parent_path() ? p.parent_path().string() : ".";
  auto found = platform::find_case_insensitive(dir, p.filename().string());
  if (!found) return {path, std::nullopt};
  std::string file = p.has_parent_path() ? dir + "/" + *found : *found;
  std::error_code ec;
  if (fs::is_directory(file, ec)) throw SettingsError(file + ": is a directory, not a file");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw SettingsError(file + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw SettingsError(file + ": cannot be read");
  return {file, text.str()};
}

}  // namespace

Settings load_settings(const std::string& path) {
  SettingsFile f = read_settings_file(path);
  return f.text ? parse_settings(*f.text, f.path) : Settings{};
}

void save_setting(const std::string& dir, const std::string& key, const std::string& value) {
  auto files = platform::make_directory_files(dir);
  SettingsFile f = read_settings_file(files->resolve(kSettingsFileName));
  files->write_file(kSettingsFileName, with_setting(f.text.value_or(""), key, value, f.path));
}

std::string default_settings_text() {
  const Settings d;
  std::string out =
      "# Brimvale Rally settings. One KEY = value a line; keys in any letter case;\n"
      "# lines starting with # are comments. A text may be put in double quotes.\n";
  for (const Key& k : keys()) {
    if (k.comment != nullptr) out += std::string("\n# ") + k.comment + "\n";
    if (k.commented_out) out += "# ";
    out += k.name;
    out += " = ";
    switch (k.kind) {
      case Kind::Text:
        out += d.*(k.text);
        break;
      case Kind::Number:
        out += k.hex ? hex(d.*(k.number)) : std::to_string(d.*(k.number));
        break;
      case Kind::Boolean:
        out += d.*(k.flag) ? "yes" : "no";
        break;
    }
    out += "\n";
  }
  return out;
}

Settings settings_of(const std::string& dir) {
  auto files = platform::make_directory_files(dir);
  return load_settings(files->resolve(kSettingsFileName));
}

std::string with_setting(const std::string& text, const std::string& key, const std::string& value,
                         const std::string& name) {
  const std::string wanted = upper(key);
  std::string out;
  bool replaced = false;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    std::size_t end = nl == std::string::npos ? text.size() : nl;
    std::string_view raw(text.data() + at, end - at);
    const bool cr = !raw.empty() && raw.back() == '\r';
    std::string line = trim_white(cr ? raw.substr(0, raw.size() - 1) : raw);
    std::size_t eq = line.find('=');
    if (!replaced && !line.empty() && line[0] != '#' && eq != std::string::npos &&
        upper(trim_white(std::string_view(line).substr(0, eq))) == wanted) {
      out += wanted + " = " + value + (cr ? "\r" : "");
      replaced = true;
    } else {
      out += raw;
    }
    if (nl != std::string::npos) out += '\n';
    at = end + 1;
  }
  if (!replaced) {
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += wanted + " = " + value + "\n";
  }
  parse_settings(out, name);
  return out;
}

std::string board_name(const Settings& settings, const std::string& from_board) {
  if (settings.bbs_name_set || from_board.empty()) return settings.bbs_name;
  return trim_white(from_board.substr(0, std::min(from_board.size(), kMaxSettingText)));
}

}  // namespace bv::host
