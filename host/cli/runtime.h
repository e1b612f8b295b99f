// What every way of running the door shares: its clock, its settings, and the door
// information of a caller who comes without a drop file.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/board/dropfile.h"
#include "host/board/settings.h"
#include "platform/clock.h"
#include "platform/machine.h"

namespace bv::host {

// BRIMVALE_CLOCK="MM-DD-YYYY hh:mm:ss" starts the clock at that instant (it runs on
// from there), for tests and demonstrations; otherwise the machine's local time.
std::unique_ptr<platform::Clock> door_clock();

// The real services of the market directory dir, owned for the command that runs:
// its files, door_clock() and two of the system's random sources (seeded from its
// entropy), the routines' and the market's. A subcommand builds one and hands it
// down as the Machine it is.
struct DoorMachine : platform::Machine {
  explicit DoorMachine(const std::string& dir);
  DoorMachine(const DoorMachine&) = delete;
  DoorMachine& operator=(const DoorMachine&) = delete;
  ~DoorMachine();

 private:
  std::unique_ptr<platform::FileSystem> own_files_;
  std::unique_ptr<platform::Clock> own_clock_;
  std::unique_ptr<platform::RandomSource> own_random_;
  std::unique_ptr<platform::RandomSource> own_market_random_;
};

std::unique_ptr<DoorMachine> door_machine(const std::string& dir);

// Why dir holds no market to work on (no such folder, not a folder, no market files
// in it), in one sentence that says what to do; nothing when it holds one.
std::optional<std::string> missing_market(const std::string& dir);

// The door information of a caller without a drop file (local play, the server),
// described as a local DOOR32.SYS would describe him.
DropInfo caller_without_drop_file(const std::string& name, int minutes, bool graphics, int node,
                                  const std::string& bbs);

// Says on stderr that the command waits for the market lock, which another node holds.
void waiting_for_nodes();

}  // namespace bv::host
