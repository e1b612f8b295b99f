// Who may open the files the door creates, decided by the folder they are made in.
//
// A market folder shared by nodes that run as different Unix users of one group is
// made group-writable (usually with the setgid bit, so that new files take its
// group). Promises, for a file created through open_in_folder():
// - in a folder its group may write, the file is readable and writable by the
//   group whatever the creating process's umask, and belongs to the folder's group
//   (the setgid bit does that; without it the door gives the file the folder's group
//   when its user is a member), so another node's user is never refused;
// - a secret (the telnet server's password file and its lock) is never readable by
//   others: owner only, or owner and group in such a folder;
// - in a folder its group may not write, a file gets the mode the umask leaves of
//   0664 (a secret 0600), as before.
// Only a file this call creates, or truncates to rewrite whole, is changed: an
// existing file keeps the mode and group its sysop gave it.
#pragma once

#include <string>

namespace bv::platform {

enum class FileAccess { Shared, Secret };

// ::open(path, flags, mode) with the mode the access and the folder ask for (above).
// Returns the descriptor, or -1 with errno set as ::open() leaves it.
int open_in_folder(const std::string& path, int flags, FileAccess access = FileAccess::Shared);

}  // namespace bv::platform
