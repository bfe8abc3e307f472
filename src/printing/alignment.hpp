// Lining up continuous label stock and calibrating the printer.
#pragma once

#include <cstdint>

#include "platform/real6.hpp"

namespace lablet {

// The Align Label command, one printer job; a rejected write ends the menu.
void AlignLabelMenu();
void PrintPattern();
void NextLabel();
// The Microfeed command: 1/216 inch at once, as one printer job.
void MicrofeedCommand();
char ModeCharDialog();
Real6 AspectDialog();

// Round(216 x aspect) held to the signed 16-bit range of the dialog's denominator.
int16_t AspectDenominator(Real6 aspect);

}  // namespace lablet
