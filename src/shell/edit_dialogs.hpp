// The title, library reference and colour dialogs.
#pragma once

#include "platform/screen/menu.hpp"

namespace lablet {

extern MenuDefinition ColorMenu;

void EditTitle();
void EditLibraryRef();
void BuildColorMenu();
void SetColors();

}  // namespace lablet
