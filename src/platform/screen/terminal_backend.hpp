// The screen on a real terminal through ncursesw. Every cell byte is shown as its code page 437
// glyph, so nothing drawn can reach the terminal as a control code; keys come back as PC codes,
// clicks and the wheel as KeyMouse. The terminal (its mouse reports included) is put back as it
// was found on every way out: StopTerminal, exit(), FatalStop
// (through the backend's Restore), an uncaught exception, and SIGINT, SIGTERM, SIGHUP and
// SIGQUIT, which restore the terminal and end the program with 128 + the signal number.
#pragma once

#include <string>

namespace lablet {

// Takes over the terminal on standard input and output and makes it the current backend.
// False with a one-line reason when there is no usable terminal; nothing is changed then.
bool StartTerminal(std::string& error);
// Restores the terminal and goes back to the headless backend; safe to call more than once.
void StopTerminal();
// The colours the terminal can show (8, 16, 256 ...); 0 when it is not started or has none.
// A terminal with fewer than 8 counts as one without colours.
int TerminalColorCount();
// Whether StartTerminal asks for mouse events (clicks and the wheel, as KeyMouse), where the
// terminal reports them; on unless turned off before the start.
void SetTerminalMouse(bool on);

}  // namespace lablet
