// The re-sort of the file list: every entry but the volume label goes through the sort engine
// and comes back in order, by name or by priority extension and then name.
#include "ordering/resort.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "catalog/disk_info.hpp"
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

// A name's 12 bytes as two big-endian numbers (bytes 0-7, then 8-11), the bytes past its length
// cleared. Numbers compare as their bytes do, one by one as unsigned values; and where one name
// is the start of the other, the longer one's further bytes are never below the cleared ones, so
// comparing the pairs and then the lengths orders every two names as CompareText does.
struct NameKey {
  uint64_t Head;
  uint32_t Tail;
  uint32_t Length;
};

inline uint64_t BigEndian64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

inline uint32_t BigEndian32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  return v;
}

static_assert(decltype(FileEntry::Name)::Capacity == 12, "a name key covers 12 bytes");

// The bytes a length keeps of each number.
constexpr uint64_t HeadMask[13] = {
    0, 0xFF00000000000000u, 0xFFFF000000000000u, 0xFFFFFF0000000000u, 0xFFFFFFFF00000000u,
    0xFFFFFFFFFF000000u, 0xFFFFFFFFFFFF0000u, 0xFFFFFFFFFFFFFF00u, ~uint64_t(0), ~uint64_t(0),
    ~uint64_t(0), ~uint64_t(0), ~uint64_t(0)};
constexpr uint32_t TailMask[13] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF000000u, 0xFFFF0000u, 0xFFFFFF00u, ~uint32_t(0)};

inline NameKey KeyOf(const FileEntry& entry) {
  const uint32_t length = entry.Name.Length < entry.Name.Capacity ? entry.Name.Length : entry.Name.Capacity;
  return {BigEndian64(entry.Name.Chars) & HeadMask[length], BigEndian32(entry.Name.Chars + 8) & TailMask[length],
          length};
}

// CompareText(NameOf(a), NameOf(b)) < 0, a few words at a time.
inline bool NameLess(const FileEntry& a, const FileEntry& b) {
  const NameKey x = KeyOf(a);
  const NameKey y = KeyOf(b);
  if (x.Head != y.Head) return x.Head < y.Head;
  if (x.Tail != y.Tail) return x.Tail < y.Tail;
  return x.Length < y.Length;
}

// Out of line, so that the comparison by name alone needs no registers saved.
[[gnu::noinline]] bool PriorityLess(const FileEntry& a, const FileEntry& b) {
  const int rank_a = ExtensionRank(NameOf(a));
  const int rank_b = ExtensionRank(NameOf(b));
  if (rank_a != rank_b) return rank_a < rank_b;
  return NameLess(a, b);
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
    // Taken straight into its new node.
    void* block = HeapAlloc(FileEntryBytes);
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
  const int result = SortItems(FileEntryBytes, FeedEntries, EntryItemsLess, RebuildList, SalvageEntries);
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
  return NameLess(a, b);
}

}  // namespace lablet
