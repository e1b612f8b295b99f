// A whole caller's session through the real door: `brimvale door` over a pipe pair
// with a DOOR32.SYS drop file, a scripted caller who answers every prompt as soon as
// it appears (Enter at each "Press [Enter]" page break) and the market clock pinned.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace bv::bench {

struct SessionTiming {
  bool ok = false;
  std::string error;
  double to_menu = 0;     // seconds from the start to the first command prompt
  double to_last = 0;     // seconds from the start to the prompt after the last command
  std::size_t bytes = 0;  // bytes the door sent up to then
  int page_breaks = 0;    // "Press [Enter]" answers given
  double door_cpu = 0;    // processor seconds of the door process, farewell included
  std::string output;     // what the door sent, for checks
  // Each line the caller sent, with the bytes of output taken in before it.
  std::vector<std::pair<std::size_t, std::string>> exchanges;
};

// Runs binary as a door on the market in dir for the caller name, sends each
// command line of script (stacked words, without the line end) and times the
// session up to the prompt that follows the last one. Then the caller quits with Q;
// the farewell and its pause of 2.5 seconds are not timed.
SessionTiming run_door_session(const std::string& binary, const std::string& dir,
                               const std::string& name, const std::vector<std::string>& script,
                               const std::string& clock_start);

// The same conversation without the door: a process that sends, before each line of
// the caller's, exactly the bytes the door had sent by then. Seconds from the first
// command prompt to the prompt after the last command: what the pipes and the
// switching between the two processes cost a session of this size, whatever the door.
double replay_transport(const SessionTiming& session, const std::vector<std::string>& script);

// Many doors at once on the market in dir, each for a caller of its own ("NODE n"),
// logged in together and then each sending the script's lines one after the other,
// every line as soon as the prompt after the last one appears; then each quits.
struct DoorMemory {
  double resident = 0;  // bytes resident (Rss)
  double priv = 0;      // bytes resident and not shared with any other process
  int threads = 0;      // the process's threads, itself included
};
struct DoorsAtOnce {
  bool ok = false;
  std::string error;
  double seconds = 0;                   // the first line sent to the last line's prompt
  std::vector<double> command_seconds;  // each line, sent to the prompt after it
  std::vector<DoorMemory> memory;       // each door's, at its prompt after the script
};
// The callers are names (one door each), or "NODE 0" to "NODE n-1" when names is
// empty.
DoorsAtOnce run_doors_at_once(const std::string& binary, const std::string& dir, int nodes,
                              const std::vector<std::string>& script,
                              const std::string& clock_start,
                              const std::vector<std::string>& names = {});

// Whether the books of a market where nodes callers each ended up with shares_each
// shares of issue 2 hold exactly: one trader record a node, each with its shares,
// the outstanding count equal to the holdings, and the binary's check of the
// whole market content. What is wrong goes to *error.
bool market_books_hold(const std::string& binary, const std::string& dir, int nodes,
                       float shares_each, std::string* error);

}  // namespace bv::bench
