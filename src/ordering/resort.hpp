// The re-sort of the file list, which Read runs after each walk and the priority toggles run
// again: by name, or by priority extension and then name.
#pragma once

#include "catalog/file_list.hpp"

namespace lablet {

// Re-sorts the whole file list, drops the volume-label entry and sets ListedCount. Should the
// sort engine fail once the feed has begun, the list still holds every entry it could keep (in
// walk order when the failure came before the sort) and FileCount counts exactly its nodes.
void ResortFileList();
// The input and output procedures the re-sort hands to the sort engine.
void FeedEntries();
void RebuildList();
bool EntryLess(const FileEntry& a, const FileEntry& b);

}  // namespace lablet
