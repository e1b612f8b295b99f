// The PC character set (code page 437) and UTF-8.
//
// The local screen and the caller's output hold PC bytes; a modern terminal shows
// UTF-8. cp437_to_utf8 of one byte gives the glyph a PC shows in a text cell, control
// positions included (0x01 is a smiling face, 0x7F a house); the string form is for
// an output stream and passes the stream's controls (NUL, BEL, BS, TAB, LF, FF, CR,
// ESC) through as they are. utf8_to_cp437 turns a UTF-8 terminal's input back into
// PC bytes: ASCII as it is, the glyphs of 0x80..0xFF to their bytes, and every other
// character or broken sequence to '?'. The glyphs of the control positions map to
// '?' too, so typed text never turns into control bytes.
#pragma once

#include <string>
#include <string_view>

namespace bv::platform {

std::string cp437_to_utf8(unsigned char c);
std::string cp437_to_utf8(std::string_view text);
// The same put at the end of out, whose room is kept.
void append_cp437_as_utf8(std::string& out, std::string_view text);
std::string utf8_to_cp437(std::string_view text);

}  // namespace bv::platform
