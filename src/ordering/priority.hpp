// The order of the file list: by name, or by priority extension and then name.
#pragma once

#include <string_view>

#include "catalog/file_list.hpp"
#include "platform/list_menu.hpp"

namespace lablet {

extern ListMenuRecord ExtensionMenu;

void ResortFileList();
bool EntryLess(const FileEntry& a, const FileEntry& b);
int ExtensionRank(std::string_view name);
void PrepareExtensionMenu();
void SetExtensionsDialog();

}  // namespace lablet
