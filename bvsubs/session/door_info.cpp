#include "bvsubs/session/door_info.h"

#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bv::session {

namespace {

// Where each field of the door information record is copied, in the record's order.
struct Copy {
  std::string_view field;
  std::string State::*target;
};

constexpr Copy kCopies[] = {
    {"SYS.DISPLAY", &State::SYS_DISPLAY},
    {"SYS.PRINTER", &State::SYS_PRINTER},
    {"SYS.PAGEBELL", &State::SYS_PAGEBELL},
    {"SYS.ALARM", &State::SYS_ALARM},
    {"SYS.SYSOPFLAG", &State::SYS_SYSOPFLAG},
    {"SYS.ERRCORR", &State::SYS_ERRCORR},
    {"SYS.GRAPHICS", &State::SYS_GRAPHICS},
    {"SYS.NODECHAT", &State::SYS_NODECHAT},
    {"SYS.DTESPEED", &State::SYS_DTESPEED},
    {"CONNECT.SPEED", &State::CONNECT_SPEED},
    {"SYS.USERREC", &State::SYS_USERREC},
    {"USER.NAME", &State::USER_NAME},
    {"SYS.PASSWORD", &State::SYS_PASSWORD},
    {"SYS.LOGONMIN", &State::SYS_LOGONMIN},
    {"SYS.USEDMIN", &State::SYS_USEDMIN},
    {"SYS.LOGONTIME", &State::SYS_LOGONTIME},
    {"SYS.ALLOWED", &State::SYS_ALLOWED},
    {"SYS.DLKB", &State::SYS_DLKB},
    {"SYS.CONF", &State::SYS_CONF},
    {"SYS.CONFJOINED", &State::SYS_CONFJOINED},
    {"SYS.CONFSCANNED", &State::SYS_CONFSCANNED},
    {"SYS.CONFADD", &State::SYS_CONFADD},
    {"SYS.CREDIT", &State::SYS_CREDIT},
    {"SYS.LANG", &State::SYS_LANG},
    {"USER.FULLNAME", &State::USER_FULLNAME},
    {"SYS.MINLEFT", &State::SYS_MINLEFT},
    {"SYS.NODE", &State::SYS_NODE},
    {"SYS.EVENTTIME", &State::SYS_EVENTTIME},
    {"SYS.EVENTON", &State::SYS_EVENTON},
    {"SYS.SLIDE", &State::SYS_SLIDE},
    {"SYS.MSGNO", &State::SYS_MSGNO},
    {"SYS.COMPORT", &State::SYS_COMPORT},
    {"SYS.RESERVED", &State::SYS_RESERVED},
};

constexpr bool copies_follow_layout() {
  constexpr std::size_t n = sizeof kCopies / sizeof kCopies[0];
  if (n != sizeof data::kDoorInfoLayout / sizeof data::kDoorInfoLayout[0]) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (kCopies[i].field != data::kDoorInfoLayout[i].name) return false;
  return true;
}
static_assert(copies_follow_layout(), "every door information field has its shared copy");

}  // namespace

data::RecordChannel& DoorInfo::door_channel() const {
  data::RecordChannel& ch = channels_[data::kOwners];
  if (!ch.is_open()) throw DoorInfoError("the door information file is not open on channel 2");
  if (ch.record_length() != data::kDoorInfoLength)
    throw DoorInfoError("channel 2 holds records of " + std::to_string(ch.record_length()) +
                        " bytes, not the 128-byte door information record");
  return ch;
}

void DoorInfo::SYS_FLD() {
  door_channel();
  mapped_ = true;
}

void DoorInfo::SYS_GET() {
  data::RecordChannel& ch = door_channel();
  if (!mapped_) throw DoorInfoError("the door information fields were not mapped (SYS_FLD)");
  // A short file would leave the buffer padded with zero bytes: copying those as
  // the caller's names and speed would be garbage, so it is refused.
  if (ch.records() < 1) {
    std::string name = ch.file() != nullptr ? ch.file()->path() : "the door information file";
    throw DoorInfoError(name + " is shorter than one 128-byte door information record");
  }
  for (std::size_t i = 0; i < std::size(kCopies); ++i)
    s_.*kCopies[i].target = ch.text(data::kDoorInfoLayout[i]);
}

void DoorInfo::WELC() {
  console_.CLR_SCR();
  if (s_.GRAPHICS_MODE == 1.0f) s_.DISPLAY_FILE += "G";

  std::optional<std::vector<std::string>> lines;
  if (!s_.DISPLAY_FILE.empty()) lines = channels_.files().read_lines(s_.DISPLAY_FILE);
  title_found_ = lines.has_value();

  // The title lines bypass the printer: the console device carries out the file's
  // own colour sequences, and the caller gets the lines exactly as they stand.
  if (lines) {
    for (const std::string& text : *lines) {
      s_.OUT_TEXT = text;
      screen_.write_console(s_.OUT_TEXT, true);
      if (s_.LOCAL_MODE == 0.0f) {
        carrier_.DTRCHK();
        if (line_ != nullptr)
          line_->write(s_.OUT_TEXT + s_.LINE_END1 + s_.LINE_END2 + terminal::kChannelLineEnd);
      }
    }
  }

  s_.OUT_TEXT.clear();
  printer_.PRT_LN();
  screen_.locate(22, 1);

  s_.OUT_TEXT = "Press [";
  printer_.PRT_LNX();
  s_.COLOR_NO = 6;
  s_.OUT_TEXT = "Enter";
  printer_.PRT_LNX();
  s_.OUT_TEXT = "] To Continue...";
}

}  // namespace bv::session
