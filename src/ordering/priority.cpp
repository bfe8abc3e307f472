#include "ordering/priority.hpp"

#include <cstring>
#include <new>
#include <string>

#include "catalog/disk_info.hpp"
#include "ordering/sort_engine.hpp"
#include "platform/dos/dos.hpp"
#include "platform/screen/edit_field.hpp"
#include "platform/dos/heap.hpp"
#include "platform/screen/screen.hpp"
#include "platform/text/text.hpp"
#include "shell/settings.hpp"

namespace lablet {

ListMenuRecord ExtensionMenu;

namespace {

constexpr int PriorityExtCount = 5;
constexpr int UnrankedExtension = 6;
constexpr int ExtensionLength = 3;
constexpr int16_t MaxFileCount = 32767;

// The menu stands at column 28, row 7, with an indent of 7: entry k's number is at column 37 of
// row 10 + k, so the field over its extension starts two columns further on.
constexpr int ExtensionFieldColumn = 39;
constexpr int ExtensionFieldRowBase = 10;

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

bool EntryItemsLess(const void* a, const void* b) {
  return EntryLess(*static_cast<const FileEntry*>(a), *static_cast<const FileEntry*>(b));
}

// Links a copy of record after the node made before (ListCursor), or as ListHead.
void AppendEntry(const FileEntry& record) {
  void* block = HeapAlloc(FileEntryBytes);
  if (block == nullptr) {
    NodeLost = true;
    return;
  }
  FileEntry* node = new (block) FileEntry(record);
  node->Next = nullptr;
  if (ListHead == nullptr) {
    ListHead = node;
  } else if (ListCursor != nullptr) {
    ListCursor->Next = node;
  }
  ListCursor = node;
  ++NodesMade;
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
    FileEntry record{};
    SortTakeItem(&record);
    if (SortRunResult() != SortOk) break;  // the take failed and gave nothing
    AppendEntry(record);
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

int ExtensionRank(std::string_view name) {
  const size_t dot = name.find('.');
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1, ExtensionLength);
  for (int k = 0; k < PriorityExtCount; ++k) {
    const CountedString<255>& entry = Settings.PriorityExt[k];
    if (!entry.Empty() && entry.View() == extension) return k + 1;
  }
  return UnrankedExtension;
}

bool EntryLess(const FileEntry& a, const FileEntry& b) {
  if (Settings.UsePriorityExt != 0) {
    const int rank_a = ExtensionRank(NameOf(a));
    const int rank_b = ExtensionRank(NameOf(b));
    if (rank_a != rank_b) return rank_a < rank_b;
  }
  return CompareText(NameOf(a), NameOf(b)) < 0;
}

void PrepareExtensionMenu() {
  ClearListMenu(ExtensionMenu);
  ExtensionMenu.Title = "Priority Extensions";
  ExtensionMenu.Subtitle = "Press ESC to exit";
  for (int k = 0; k < PriorityExtCount; ++k) ExtensionMenu.Items[k] = Settings.PriorityExt[k];
  ExtensionMenu.ItemCount = PriorityExtCount;
  ExtensionMenu.Columns = 1;
  ExtensionMenu.PickMode = 1;
  ExtensionMenu.Left = 28;
  ExtensionMenu.Top = 7;
  ExtensionMenu.FrameStyle = 7;
  ExtensionMenu.PickFore = Settings.HiForeground;
  ExtensionMenu.PickBack = Settings.HiBackground;
  ExtensionMenu.ItemFore = Settings.Foreground;
  ExtensionMenu.ItemBack = Settings.Background;
  ExtensionMenu.MarkFore = Settings.HiForeground;
  ExtensionMenu.Indent = 7;
  ExtensionMenu.EscAllowed = 1;
}

void RefreshExtensionMenu() { PrepareExtensionMenu(); }

void SetExtensionsDialog() {
  const int col = WhereX();
  const int row = WhereY();
  int pick = 1;
  bool stored = false;
  for (;;) {
    bool escaped = false;
    ListMenu(ExtensionMenu, 0, pick, escaped);
    if (escaped || pick < 1 || pick > PriorityExtCount) break;
    std::string text;
    bool field_escaped = false;
    EditField(ExtensionFieldColumn, ExtensionFieldRowBase + pick, ExtensionLength, Settings.HiForeground,
              Settings.HiBackground, text, field_escaped);
    GotoXY(col, row);
    if (field_escaped) break;
    const std::string extension = UpperCase(text.substr(0, ExtensionLength));
    Settings.PriorityExt[pick - 1] = extension;
    ExtensionMenu.Items[pick - 1] = extension;
    stored = true;
  }
  if (stored && DiskInfo.ListedCount > 0) ResortFileList();
  ClearScreen();
  GotoXY(col, row);
}

}  // namespace lablet
