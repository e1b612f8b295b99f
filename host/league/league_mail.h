// The mailer's folders as the league uses them: a Binkley-style outbound the door
// writes into, and the inbound it takes league files from.
//
// Outbound: a file for the board at Z:N/N is written into league.out/Z-N-N/ of the
// market directory and named, as a line "^PATH" (the mailer sends it, then deletes
// it), in the destination's list NNNNnnnn.flo: net and node in hex, in the outbound
// of this board's zone, or for another zone in the outbound's sibling ".ZZZ" (the
// zone in three hex digits). The list is changed only while this program holds the
// destination's busy flag NNNNnnnn.bsy, which the mailer also takes while it is in a
// session with that board, so neither reads the list half written.
//
// Inbound: only names of league files are looked at (other mail is left to its
// tosser). A name is used only as a single entry of the inbound; a file is read only
// when it is a plain file (not a link) of at most kMaxFileBytes, its size checked
// before a byte is read. A file set aside goes to the folder bad/ beside the inbound.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "host/league/league_config.h"

namespace bv::host::league {

// The outbound folder of the zone of to.
std::string zone_outbound(const Config& config, const Address& to);

// Queues bytes under name for the board at to. A second queueing of the same name
// replaces the file and leaves the list as it was.
void queue_file(const Config& config, const std::string& market_dir, const Address& to,
                const std::string& name, const std::string& bytes);

// The inbound's entries that are, or claim to be, league files, by name.
std::vector<std::string> inbound_league_names(const Config& config);

// The bytes of the inbound's entry name, or why it is not read (a refusal).
struct Refused {
  std::string reason;
};
std::variant<std::string, Refused> read_inbound(const Config& config, const std::string& name);

// The folder for the files set aside: bad/ in the inbound's parent folder.
std::string bad_folder(const Config& config);
// Moves the entry into bad_folder() under a name of its own (the entry's name with
// anything but letters, digits, '.', '-' and '_' turned into '_', numbered when taken).
// Returns that name.
std::string set_aside(const Config& config, const std::string& name);
void remove_inbound(const Config& config, const std::string& name);

}  // namespace bv::host::league
