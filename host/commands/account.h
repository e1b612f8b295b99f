// I, P, M, X and Z: the caller's own account and the exchange's papers. His status and
// account with his option series, his portfolio with its gain or loss, his broker
// messages (freed once shown), an issue's exchange report, the playing instructions.
#pragma once

#include <optional>
#include <string>

#include "host/commands/command_group.h"

namespace bv::host {

class AccountCommands : CommandGroup {
 public:
  explicit AccountCommands(Dialogue& d) : CommandGroup(d) {}

  void information();
  void portfolio();
  void messages();
  void exchange_report();
  void instructions();

 private:
  void refresh_standing();
};

}  // namespace bv::host
