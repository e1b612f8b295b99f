// The stand-alone server's own file of callers' passwords, "brimvale.pwd" in the market
// directory. The market's files never hold a password: their layouts are the game's.
//
// The file is text, one entry a line, after a first line that names the format:
//
//   brimvale passwords 1
//   sysop<TAB>HASH            the sysop's account (its name is the settings' SYSOP_NAME)
//   caller<TAB>NAME<TAB>HASH  one caller of the server, NAME as he logs in
//
// HASH is a salted, slow hash in the libsodium string form (crypto_pwhash_str, its
// INTERACTIVE limits): the file never holds a password itself. A NAME is 1 to 25
// bytes without control characters, and appears once.
//
// Promises: a missing file is an empty book; a file that breaks any rule above is a
// PasswordFileError naming the file and the line, and nothing is ever written over
// it. update_passwords() reads the file again and writes it whole under a lock of its
// own ("brimvale.pwd.lock", held only while the file is read and written, never while
// a hash is made), so two nodes never lose each other's entries; it writes a temporary
// file, flushes it to disk, renames it over the old one and flushes the directory, so
// a crash leaves the old file or the new one, never half of either. The temporary file
// ("brimvale.pwd.tmp") a killed writer leaves is removed by the next writer, which
// makes its own afresh.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace bv::host {

class PasswordFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kPasswordFileName = "brimvale.pwd";
inline constexpr std::size_t kMaxLoginName = 25;  // the door information's name field
inline constexpr std::size_t kMinPassword = 6;
inline constexpr std::size_t kMaxPassword = 64;

struct PasswordBook {
  std::optional<std::string> sysop;            // the sysop's hash, once it is set
  std::map<std::string, std::string> callers;  // name -> hash

  bool operator==(const PasswordBook&) const = default;
};

// The book in a file's text; name is used in messages.
PasswordBook parse_passwords(const std::string& text, const std::string& name);
std::string format_passwords(const PasswordBook& book);

// The book of the market directory dir (empty when it has no password file).
PasswordBook load_passwords(const std::string& dir);
// Under the file's lock: reads the book again, lets change alter it and writes it
// back whole. When change returns false (or throws) the file stays as it was.
void update_passwords(const std::string& dir, const std::function<bool(PasswordBook&)>& change);

// A new salted hash of password (about a tenth of a second of work, on purpose).
std::string hash_password(std::string_view password);
// The password is the one hash was made from.
bool password_matches(const std::string& hash, std::string_view password);

}  // namespace bv::host
