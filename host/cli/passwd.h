// "brimvale passwd": the sysop sets a password of the stand-alone server at the local
// terminal, his own (--sysop: the account that alone gets the editor over the server)
// or a caller's (--name: a new one for a caller who forgot his, or the first for a
// trader who played only through a board). The password is typed twice, unechoed.
#pragma once

#include <string>

namespace bv::host {

// Exactly one of sysop and a non-empty name; the exit status.
int run_passwd_command(const std::string& dir, bool sysop, const std::string& name);

}  // namespace bv::host
