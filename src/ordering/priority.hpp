// The five priority extensions: their rank in the order of the file list, and the Set Extensions
// dialog that edits them.
#pragma once

#include <string_view>

#include "platform/screen/list_menu.hpp"

namespace lablet {

extern ListMenuRecord ExtensionMenu;

// 1..5 for a name whose extension is that priority extension, 6 for any other.
int ExtensionRank(std::string_view name);
void PrepareExtensionMenu();
// Refills ExtensionMenu's entries and colours from Settings, as after Load Config.
void RefreshExtensionMenu();
void SetExtensionsDialog();

}  // namespace lablet
