// Builds a file list by hand, as the walk leaves it, for tests and benches of what reads it.
#pragma once

#include <new>

#include "catalog/disk_info.hpp"
#include "catalog/file_list.hpp"
#include "platform/dos/heap.hpp"

namespace lablet::testing {

// Appends a heap node holding `record` after `tail` (or as the head when tail is null) and counts
// it in FileCount. Returns the new node, or nullptr when the heap refused it.
inline FileEntry* AppendFileEntry(FileEntry*& tail, const FileEntry& record) {
  void* block = HeapAlloc(FileEntryBytes);
  if (block == nullptr) return nullptr;
  FileEntry* node = new (block) FileEntry(record);
  node->Next = nullptr;
  if (tail == nullptr) {
    ListHead = node;
  } else {
    tail->Next = node;
  }
  tail = node;
  ++DiskInfo.FileCount;
  return node;
}

}  // namespace lablet::testing
