// The machine's services for the work on one market directory: the directory (where
// the market lock is taken) and its files, the clock, the random source and, where
// there is one, the sysop's console. The command that runs builds one Machine and hands it down; a
// session, the market access and the sysop's commands take their services from it and make none of
// their own, so a test builds the same parts on fakes.
#pragma once

#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/random.h"

namespace bv::platform {

class Machine {
 public:
  // The files of the directory dir and the system's random source (seeded from its
  // entropy), with clock.
  Machine(std::string dir, std::unique_ptr<Clock> clock);
  Machine(std::string dir, Clock& clock);
  // Services the caller keeps (tests put fakes there); dir is still the directory
  // whose lock guards the files.
  Machine(std::string dir, FileSystem& files, Clock& clock, RandomSource& random);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const std::string& market_dir() const { return dir_; }
  // The market directory's files as they are on disk (the journal goes above them).
  FileSystem& files() { return *files_; }
  Clock& clock() { return *clock_; }
  RandomSource& random() { return *random_; }

  // The sysop's console, when the command has one (local play, a watched door).
  Console* console() const { return console_; }
  void set_console(Console* console) { console_ = console; }

 private:
  std::string dir_;
  std::unique_ptr<FileSystem> own_files_;
  std::unique_ptr<Clock> own_clock_;
  std::unique_ptr<RandomSource> own_random_;
  FileSystem* files_;
  Clock* clock_;
  RandomSource* random_;
  Console* console_ = nullptr;
};

}  // namespace bv::platform
