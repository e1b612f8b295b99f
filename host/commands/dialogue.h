// The question protocol between the menu commands and whoever puts the questions to
// the caller (the session): the commands ask through it and never see the session.
#pragma once

#include <cstddef>
#include <string>

#include "bvsubs/library.h"

namespace bv::host {

// Thrown by Dialogue::pause when the caller stops a listing: the command that lists
// ends there and the command prompt returns.
struct ListingStopped {};

// What the game's commands need from the session: questions that take the caller's
// stacked words first, and the library.
class Dialogue {
 public:
  virtual ~Dialogue() = default;
  virtual Library& lib() = 0;
  // The next stacked word of the caller's line; when none is left, prints prompt
  // (colour 0 behind a blank line when asked) and reads a new line to take it from.
  virtual std::string ask(const std::string& prompt) = 0;
  // Everything the caller typed for this question, separators inside included.
  virtual std::string ask_text(const std::string& prompt, std::size_t max_len) = 0;
  // Waits for Enter before a long listing goes on; N, Q or Esc stop the listing
  // (ListingStopped). Stacked words answer it at once.
  virtual void pause() = 0;
  // A one-line message in colour, ending the line.
  virtual void say(const std::string& text, int colour = 0) = 0;
  // Drops what the caller typed ahead, after a refusal.
  virtual void drop_stacked() = 0;
  virtual bool is_sysop() const = 0;
  // Refreshes what the sysop's screen shows.
  virtual void present() = 0;
  // on: the listing's pages from here print what it holds in memory and read no file,
  // so its pauses need not take the market again and other nodes trade meanwhile.
  // The market is taken again once the command is over. off ends the promise.
  virtual void listing_from_memory(bool on) { (void)on; }
};

// The promise of listing_from_memory for a scope: a listing that stops at a pause
// unwinds through it.
class ListingFromMemory {
 public:
  explicit ListingFromMemory(Dialogue& d) : d_(d) { d_.listing_from_memory(true); }
  ~ListingFromMemory() { d_.listing_from_memory(false); }
  ListingFromMemory(const ListingFromMemory&) = delete;
  ListingFromMemory& operator=(const ListingFromMemory&) = delete;

 private:
  Dialogue& d_;
};

}  // namespace bv::host
