// Lining up continuous label stock and calibrating the printer.
#pragma once

#include "platform/real6.hpp"

namespace lablet {

void AlignLabelMenu();
void PrintPattern();
void NextLabel();
char ModeCharDialog();
Real6 AspectDialog();

}  // namespace lablet
