// The re-sort of the file list: every entry but the volume label goes through the sort engine
// and comes back in order, by name or by priority extension and then name.
#include "ordering/resort.hpp"

#include <new>
#include <string_view>

#include "catalog/disk_info.hpp"
#include "ordering/name_order.hpp"
#include "ordering/priority.hpp"
#include "ordering/sort_engine.hpp"
#include "platform/dos/dos.hpp"
#include "platform/dos/heap.hpp"
#include "platform/text/text.hpp"
#include "shell/settings.hpp"

namespace lablet {

namespace {

constexpr int16_t MaxFileCount = 32767;

// Entries the engine did not hold because its run had failed: kept whole, in walk order, to
// follow whatever the engine gives back.
FileEntry* KeptHead = nullptr;
FileEntry* KeptTail = nullptr;
int KeptCount = 0;
int NodesMade = 0;
bool NodeLost = false;

// A name as long as its field can hold, whatever its length byte says.
std::string_view NameOf(const FileEntry& entry) {
  const int length = entry.Name.Length < entry.Name.Capacity ? entry.Name.Length : entry.Name.Capacity;
  return {reinterpret_cast<const char*>(entry.Name.Chars), size_t(length)};
}

// Out of line, so that the comparison by name alone needs no registers saved.
[[gnu::noinline]] bool PriorityLess(const FileEntry& a, const FileEntry& b) {
  const int rank_a = ExtensionRank(NameOf(a));
  const int rank_b = ExtensionRank(NameOf(b));
  if (rank_a != rank_b) return rank_a < rank_b;
  return EntryNameLess(a, b);
}

bool EntryItemsLess(const void* a, const void* b) {
  return EntryLess(*static_cast<const FileEntry*>(a), *static_cast<const FileEntry*>(b));
}

// Links node after the node made before (ListCursor), or as ListHead.
void LinkEntry(FileEntry* node) {
  node->Next = nullptr;
  if (ListHead == nullptr) {
    ListHead = node;
  } else if (ListCursor != nullptr) {
    ListCursor->Next = node;
  }
  ListCursor = node;
  ++NodesMade;
}

// Links a copy of record after the node made before, or as ListHead.
void AppendEntry(const FileEntry& record) {
  void* block = HeapAlloc(FileEntryBytes);
  if (block == nullptr) {
    NodeLost = true;
    return;
  }
  LinkEntry(new (block) FileEntry(record));
}

void KeepEntry(FileEntry* node) {
  node->Next = nullptr;
  if (KeptHead == nullptr) {
    KeptHead = node;
  } else {
    KeptTail->Next = node;
  }
  KeptTail = node;
  ++KeptCount;
}

void SalvageEntries() {
  FileEntry record{};
  while (SortSalvageItem(&record)) AppendEntry(record);
}

}  // namespace

void FeedEntries() {
  if (ListHead == nullptr) return;
  ListCursor = ListHead;
  while (ListCursor != nullptr) {
    FileEntry* node = ListCursor;
    FileEntry* next = node->Next;
    if ((node->Attr & AttrVolumeId) != 0) {
      if (DiskInfo.FileCount > 0) --DiskInfo.FileCount;
      HeapFree(node, FileEntryBytes);
    } else {
      SortPutItem(node);
      if (SortRunResult() == SortOk) {
        HeapFree(node, FileEntryBytes);
      } else {
        KeepEntry(node);  // the engine has failed and did not take this one
      }
    }
    ListCursor = next;
  }
  ListHead = nullptr;
}

void RebuildList() {
  while (!SortAtEnd()) {
    // Taken straight into its new node, whose every byte the take writes.
    void* block = HeapAllocUncleared(FileEntryBytes);
    if (block == nullptr) {
      FileEntry record{};
      SortTakeItem(&record);
      if (SortRunResult() != SortOk) break;
      NodeLost = true;
      continue;
    }
    SortTakeItem(block);
    if (SortRunResult() != SortOk) {  // the take failed and gave nothing
      HeapFree(block, FileEntryBytes);
      break;
    }
    LinkEntry(static_cast<FileEntry*>(block));
  }
}

void ResortFileList() {
  KeptHead = nullptr;
  KeptTail = nullptr;
  KeptCount = 0;
  NodesMade = 0;
  NodeLost = false;
  ListCursor = ListHead;
  // By name alone, the engine's loop makes the test inline.
  const SortOrderingTest less = Settings.UsePriorityExt != 0 ? EntryItemsLess : EntryNameItemsLess;
  const int result = SortItems(FileEntryBytes, FeedEntries, less, RebuildList, SalvageEntries);
  const bool feed_began = result != SortNoMemory && result != SortBadItemSize;
  if (feed_began && (result != SortOk || NodeLost)) {
    // What the engine gave back, then what it never took; FileCount counts exactly these nodes.
    if (KeptHead != nullptr) {
      if (ListHead == nullptr) {
        ListHead = KeptHead;
      } else {
        ListCursor->Next = KeptHead;
      }
    }
    const int nodes = NodesMade + KeptCount;
    DiskInfo.FileCount = int16_t(nodes < MaxFileCount ? nodes : MaxFileCount);
  }
  KeptHead = nullptr;
  KeptTail = nullptr;
  ListCursor = ListHead;
  DiskInfo.ListedCount = DiskInfo.FileCount;
}

bool EntryLess(const FileEntry& a, const FileEntry& b) {
  if (Settings.UsePriorityExt != 0) return PriorityLess(a, b);
  return EntryNameLess(a, b);
}

bool EntryNameItemsLess(const void* a, const void* b) {
  return EntryNameLess(*static_cast<const FileEntry*>(a), *static_cast<const FileEntry*>(b));
}

}  // namespace lablet
