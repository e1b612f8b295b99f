#include "host/board/passwords.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/line/text.h"
#include "platform/folder_access.h"

namespace bv::host {

namespace {

constexpr std::string_view kHeader = "brimvale passwords 1";

void check_name(const std::string& name, const std::string& where) {
  if (name.empty() || name.size() > kMaxLoginName)
    throw PasswordFileError(where + ": a name must be 1 to " + std::to_string(kMaxLoginName) +
                            " characters");
  for (char c : name)
    if (is_control_byte(c)) throw PasswordFileError(where + ": a name holds a control character");
}

void check_hash(const std::string& hash, const std::string& where) {
  bool ok = hash.rfind("$argon2", 0) == 0 && hash.size() < crypto_pwhash_STRBYTES;
  for (char c : hash) ok = ok && !is_control_byte(c) && c != ' ';
  if (!ok) throw PasswordFileError(where + ": not a password hash");
}

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    std::size_t at = line.find(sep, from);
    parts.push_back(line.substr(from, at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

std::string error_text(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Reads the whole file; nullopt when there is none.
std::optional<std::string> read_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw PasswordFileError(error_text("cannot open", path));
  }
  std::string text;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      throw PasswordFileError(error_text("cannot read", path));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

void write_all(int fd, const std::string& text, const std::string& path) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw PasswordFileError(error_text("cannot write", path));
    done += static_cast<std::size_t>(n);
  }
}

// Replaces the file at path by text: a crash leaves the old file or the new one.
// A temporary file a killed writer left (or anything else of its name, a link
// included) is removed first, and the new one is made afresh, so nothing written
// here goes through a name someone else put in place.
void replace_file(const std::string& dir, const std::string& path, const std::string& text) {
  std::string temp = path + ".tmp";
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT)
    throw PasswordFileError(error_text("cannot remove", temp));
  int fd = platform::open_in_folder(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                    platform::FileAccess::Secret);
  if (fd < 0) throw PasswordFileError(error_text("cannot create", temp));
  try {
    write_all(fd, text, temp);
    if (::fsync(fd) != 0) throw PasswordFileError(error_text("cannot flush", temp));
  } catch (...) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  ::close(fd);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    std::string message = error_text("cannot rename " + temp + " to", path);
    ::unlink(temp.c_str());
    throw PasswordFileError(message);
  }
  int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) throw PasswordFileError(error_text("cannot open", dir));
  int synced = ::fsync(d);
  ::close(d);
  if (synced != 0) throw PasswordFileError(error_text("cannot flush", dir));
}

// The password file's lock, held from before it is read to after it is replaced.
class FileLock {
 public:
  explicit FileLock(const std::string& path) {
    fd_ =
        platform::open_in_folder(path, O_RDWR | O_CREAT | O_CLOEXEC, platform::FileAccess::Secret);
    if (fd_ < 0) throw PasswordFileError(error_text("cannot open", path));
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      std::string message = error_text("cannot lock", path);
      ::close(fd_);
      throw PasswordFileError(message);
    }
  }
  ~FileLock() { ::close(fd_); }  // closing gives the lock back
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

void start_sodium() {
  if (sodium_init() < 0) throw std::runtime_error("the password library cannot start");
}

}  // namespace

PasswordBook parse_passwords(const std::string& text, const std::string& name) {
  PasswordBook book;
  if (!text.empty() && text.back() != '\n')
    throw PasswordFileError(name + ": the last line is cut short");
  std::vector<std::string> lines = split(text, '\n');
  lines.pop_back();  // after the last newline
  if (lines.empty() || lines[0] != kHeader)
    throw PasswordFileError(name + " line 1: not a password file (\"" + std::string(kHeader) +
                            "\" expected)");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string where = name + " line " + std::to_string(i + 1);
    std::vector<std::string> f = split(lines[i], '\t');
    if (f[0] == "sysop" && f.size() == 2) {
      if (book.sysop) throw PasswordFileError(where + ": a second sysop entry");
      check_hash(f[1], where);
      book.sysop = f[1];
    } else if (f[0] == "caller" && f.size() == 3) {
      check_name(f[1], where);
      check_hash(f[2], where);
      if (!book.callers.emplace(f[1], f[2]).second)
        throw PasswordFileError(where + ": " + f[1] + " appears twice");
    } else {
      throw PasswordFileError(where + ": neither a sysop nor a caller entry");
    }
  }
  return book;
}

std::string format_passwords(const PasswordBook& book) {
  std::string text(kHeader);
  text += '\n';
  if (book.sysop) text += "sysop\t" + *book.sysop + "\n";
  for (const auto& [name, hash] : book.callers) text += "caller\t" + name + "\t" + hash + "\n";
  return text;
}

PasswordBook load_passwords(const std::string& dir) {
  std::string path = dir + "/" + kPasswordFileName;
  auto text = read_file(path);
  return text ? parse_passwords(*text, path) : PasswordBook{};
}

void update_passwords(const std::string& dir, const std::function<bool(PasswordBook&)>& change) {
  std::string path = dir + "/" + kPasswordFileName;
  FileLock lock(path + ".lock");
  PasswordBook book = load_passwords(dir);
  if (!change(book)) return;
  std::string where = path + " (new)";
  for (const auto& [name, hash] : book.callers) {
    check_name(name, where);
    check_hash(hash, where);
  }
  if (book.sysop) check_hash(*book.sysop, where);
  replace_file(dir, path, format_passwords(book));
}

std::string hash_password(std::string_view password) {
  start_sodium();
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw std::runtime_error("not enough memory to hash a password");
  return out;
}

bool password_matches(const std::string& hash, std::string_view password) {
  start_sodium();
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace bv::host
