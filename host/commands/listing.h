// What the commands' listings share: the page the printer waits after, the width of
// an issue's name, the forms of figures in a listing, and the scopes that keep a
// listing's file and pager for the length of one command.
#pragma once

#include <cstddef>
#include <string>

#include "bvsubs/data/channel.h"
#include "bvsubs/data/layout.h"
#include "bvsubs/library.h"
#include "host/commands/dialogue.h"

namespace bv::host {

inline constexpr int kPageLines = 20;
inline constexpr std::size_t kIssueNameWidth = 28;

// v through mask with a "+" in front of a positive figure.
std::string with_sign(float v, const char* mask);
// s cut or filled with blanks to width.
std::string pad(const std::string& s, std::size_t width);
// The colour of a gain (2), a loss (4) or neither (1).
int gain_colour(float v);
// The issue's name without its ticker, as the stock record holds it after it.
std::string issue_name(const data::RecordChannel& stocks);

// Channel 6 for the length of one command: closed however the command ends.
class MessageFile {
 public:
  MessageFile(data::Channels& ch, const char* name, std::size_t length) : ch_(ch) {
    ch_.open(data::kMessages, name, length);
  }
  ~MessageFile() { ch_.close(data::kMessages); }
  MessageFile(const MessageFile&) = delete;
  MessageFile& operator=(const MessageFile&) = delete;
  data::RecordChannel& operator*() { return ch_[data::kMessages]; }

 private:
  data::Channels& ch_;
};

// For the length of a listing the printer waits for the caller after every
// kPageLines lines, wherever they come from (the host or a library routine).
class Paging {
 public:
  Paging(Library& lib, Dialogue& d) : printer_(lib.printer()) {
    printer_.set_pager([&d] { d.pause(); }, kPageLines);
  }
  ~Paging() { printer_.clear_pager(); }
  Paging(const Paging&) = delete;
  Paging& operator=(const Paging&) = delete;

 private:
  terminal::Printer& printer_;
};

}  // namespace bv::host
