// What the host adds to the sysop's two status rows, which the console draws: the
// caller's minutes left on row 24, in the room between the program's name and the
// caller's, in local play a legend without the chat keys (the caller is the one at
// the keyboard: there is no one else to chat with), and the word that the local
// display is off.
//
// Both draw only once the console has drawn its rows (the text window ends at row
// 23), and put the cursor, its colour and the window back as they found them.
#pragma once

#include <string>

#include "bvsubs/state.h"
#include "platform/screen.h"

namespace bv::host {

// The text of the minutes left that fits width columns ("45 min left", "45 min",
// "45m"), or "" when none fits.
std::string minutes_left_text(int minutes, int width);

void draw_minutes_left(platform::LocalScreen& screen, const State& s, int minutes);
void hide_chat_keys(platform::LocalScreen& screen);

// Turns a copy of the screen into what the sysop sees while the local display is off:
// the text rows blank, the status rows as they stand, and the display key's legend
// reading "[F9]=Display is OFF" in white on red.
void blank_for_display_off(platform::LocalScreen& frame);

}  // namespace bv::host
