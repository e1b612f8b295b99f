// E: the sysop's editor. An issue's name, price or option bias, a trader's cash, a new
// issue, the system log switched on or off and read. Every change is read again
// after the questions (another node may have written meanwhile) and logged.
#pragma once

#include <optional>
#include <string>

#include "host/commands/command_group.h"

namespace bv::host {

class EditorCommands : CommandGroup {
 public:
  explicit EditorCommands(Dialogue& d) : CommandGroup(d) {}

  void editor();

 private:
  void edit_issue(const std::string& what);
  void edit_cash();
  // A price the exchange can quote, asked by the rule of every question.
  std::optional<float> ask_price(const std::string& prompt);
  void add_issue();
  void switch_log();
  void read_log();
};

}  // namespace bv::host
