// A one-line field editor.
#pragma once

#include <string>

namespace lablet {

// Shows text (cut to max_length) at (col, row) padded to max_length in the given colours, with
// the cursor after its last character. Printable keys insert at the cursor (nothing beyond
// max_length), Left and Right move, Home goes to the first character and End after the last,
// Backspace deletes the character before the cursor and Del the one under it. Enter stores the
// edited text in text and clears escaped; Esc sets escaped and leaves text unchanged. A click in
// the field moves the cursor to it (or after the last character).
void EditField(int col, int row, int max_length, int fg, int bg, std::string& text, bool& escaped);

}  // namespace lablet
