// The order of the file list: by name, or by priority extension and then name.
#pragma once

#include <string_view>

#include "catalog/file_list.hpp"
#include "platform/screen/list_menu.hpp"

namespace lablet {

extern ListMenuRecord ExtensionMenu;

// Re-sorts the whole file list, drops the volume-label entry and sets ListedCount. Should the
// sort engine fail once the feed has begun, the list still holds every entry it could keep (in
// walk order when the failure came before the sort) and FileCount counts exactly its nodes.
void ResortFileList();
// The input and output procedures the re-sort hands to the sort engine.
void FeedEntries();
void RebuildList();
bool EntryLess(const FileEntry& a, const FileEntry& b);
int ExtensionRank(std::string_view name);
void PrepareExtensionMenu();
// Refills ExtensionMenu's entries and colours from Settings, as after Load Config.
void RefreshExtensionMenu();
void SetExtensionsDialog();

}  // namespace lablet
