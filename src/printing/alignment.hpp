// Lining up continuous label stock and calibrating the printer.
#pragma once

#include <cstdint>

#include "platform/text/real6.hpp"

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
// The printer's ESC 3 denominator that the calibration stands for, as a preview reads the stream:
// AspectDenominator when the dialog could have set it (100..216), else 216.
int CalibratedLineUnit(Real6 aspect);

}  // namespace lablet
