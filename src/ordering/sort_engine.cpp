#include "ordering/sort_engine.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "ordering/name_order.hpp"
#include "platform/dos/dos.hpp"
#include "platform/dos/heap.hpp"
#include "platform/runtime/fatal.hpp"
#include "platform/text/real6.hpp"

namespace lablet {

namespace {

struct PageSlot {
  uint8_t* Buffer = nullptr;
  int16_t Page = 0;
  bool Dirty = false;
};

struct StackPair {
  int Low = 0;
  int High = 0;
};

constexpr int QuickSortStackPairs = 20;
// Below 11 x 65,534 of usable memory the plan never asks for more; page start blocks are kept
// in 64 bits, so a large item cannot wrap a block number onto another page.
constexpr int MaxBlocksPerPage = 508;

int ItemSize = 0;
int SlotCount = 0;
int BlocksPerPage = 0;
int PageBytes = 0;
int ItemsPerPage = 0;

PageSlot SlotTable[SortSlotCapacity];
// Which slot holds each page (-1: none), kept in step with the slots' Page, so that finding an
// item's page costs no search. Pages of a run number at most SortMaxItems / ItemsPerPage + 1.
std::vector<int8_t> SlotOfPage;
int8_t* SlotOfPageData = nullptr;
int PageCount = 0;
// k div ItemsPerPage by a multiplication: exact for every item number of a run (below 2^15)
// and every page length (below 2^15 items), since the error stays below 1 / ItemsPerPage.
uint64_t PageReciprocal = 0;
// The page whose bytes a slot's buffer really holds (-1: unknown). It differs from the slot's
// Page only after a failed transfer, and is what a salvage after that failure trusts.
int HeldPage[SortSlotCapacity] = {};

int ItemsHeld = 0;
int FillPage = 0;
int FillIndex = 0;
int NextOut = 0;
int SortResult = SortOk;
RecordFile WorkFile;
bool WorkFileOpen = false;
uint8_t* SwapBuffer = nullptr;
uint8_t* PivotBuffer = nullptr;
SortOrderingTest Less = nullptr;

bool Running = false;
bool Salvaging = false;
int SalvageNext = 0;
uint8_t* SalvageBuffer = nullptr;
int SalvageBufferPage = -1;
int64_t PageReads = 0;
int64_t PageWrites = 0;

bool Failed() { return SortResult != SortOk; }

void Fail(int code) {
  if (SortResult == SortOk) SortResult = code;
}

// One page whole, to or from its place in the work file. False when fewer blocks moved.
bool TransferPage(bool write, uint8_t* buffer, int page) {
  if (!WorkFileOpen) return false;
  const int64_t first_block = int64_t(page) * BlocksPerPage;
  int moved = 0;
  if (FileSeek(WorkFile, first_block) != DosOk) return false;
  int rc = DosOk;
  if (write) {
    ++PageWrites;
    rc = FileWrite(WorkFile, buffer, BlocksPerPage, moved);
  } else {
    ++PageReads;
    rc = FileRead(WorkFile, buffer, BlocksPerPage, moved);
  }
  return rc == DosOk && moved == BlocksPerPage;
}

void WritePageAt(uint8_t* buffer, int page) {
  if (Failed()) return;
  if (!TransferPage(true, buffer, page)) Fail(SortWriteFailed);
}

void WritePage(int slot) { WritePageAt(SlotTable[slot].Buffer, SlotTable[slot].Page); }

void ReadPage(int slot, int page) {
  if (Failed()) return;
  if (TransferPage(false, SlotTable[slot].Buffer, page)) {
    HeldPage[slot] = page;
  } else {
    HeldPage[slot] = -1;  // a short read leaves the buffer part old, part new
    Fail(SortReadFailed);
  }
}

int PageOf(int k) {
  // A negative item number names page -1 (only -ItemsPerPage is ever passed).
  if (k < 0) return k / ItemsPerPage;
  return int((uint64_t(k) * PageReciprocal) >> 32);
}

int SlotHolding(int page) {
  return page >= 0 && page < PageCount ? SlotOfPageData[page] : -1;
}

void SetSlotPage(int slot, int page) {
  const int old = SlotTable[slot].Page;
  if (old >= 0 && size_t(old) < SlotOfPage.size() && SlotOfPage[size_t(old)] == slot) SlotOfPage[size_t(old)] = -1;
  SlotTable[slot].Page = int16_t(page);
  if (page >= 0 && size_t(page) < SlotOfPage.size()) SlotOfPage[size_t(page)] = int8_t(slot);
}

// Makes item k's page resident, sparing the pages of items keep_a and keep_b, and gives its
// address; nullptr only when no slot could take it.
uint8_t* BringIn(int k, int keep_a, int keep_b) {
  const int page = PageOf(k);
  int slot = SlotHolding(page);
  if (slot < 0) {
    const int spare_a = PageOf(keep_a);
    const int spare_b = PageOf(keep_b);
    for (int s = 0; s < SlotCount; ++s) {
      if (SlotTable[s].Page != spare_a && SlotTable[s].Page != spare_b) {
        slot = s;
        break;
      }
    }
    if (slot < 0) return nullptr;  // at least 3 slots and at most 2 spared pages: never
    if (SlotTable[slot].Dirty) WritePage(slot);
    ReadPage(slot, page);
    SetSlotPage(slot, page);
    SlotTable[slot].Dirty = false;
  }
  return SlotTable[slot].Buffer + size_t(k - page * ItemsPerPage) * size_t(ItemSize);
}

// Where the items of one resident page lie, for a scan that steps through them: the page of
// each scan position is spared by every other fetch of the partition, so it stays where it is
// until the scan leaves it, and the next item costs an addition.
struct PageCursor {
  int First = 0;   // the first item of the page
  int Last = -1;   // its last item; below First: nothing cached
  uint8_t* Base = nullptr;
  int Slot = -1;
};

// BringIn(k, keep_a, keep_b), served from the cursor while k stays on its page.
inline uint8_t* Fetch(PageCursor& c, int k, int keep_a, int keep_b) {
  if (k >= c.First && k <= c.Last) return c.Base + size_t(k - c.First) * size_t(ItemSize);
  const int page = PageOf(k);
  uint8_t* item = nullptr;
  c.Slot = SlotHolding(page);
  if (c.Slot < 0) {
    item = BringIn(k, keep_a, keep_b);
    c.Slot = SlotHolding(page);
    if (item == nullptr || c.Slot < 0) {
      c.Last = c.First - 1;
      return item;
    }
  }
  c.First = page * ItemsPerPage;
  c.Last = c.First + ItemsPerPage - 1;
  c.Base = SlotTable[c.Slot].Buffer;
  return c.Base + size_t(k - c.First) * size_t(ItemSize);
}

// Copies one item. Items of 32 to 64 bytes (a file-list entry is 53) go as two overlapping
// moves of 32 bytes, which the compiler does in place of a call.
inline void CopyItem(uint8_t* to, const uint8_t* from, size_t size) {
  if (size >= 32 && size <= 64) {
    uint8_t head[32], tail[32];
    std::memcpy(head, from, 32);
    std::memcpy(tail, from + size - 32, 32);
    std::memcpy(to, head, 32);
    std::memcpy(to + size - 32, tail, 32);
  } else {
    std::memcpy(to, from, size);
  }
}

// After a partition of [low, high] that met at i and j: the larger part waits on the stack and
// [low, high] becomes the smaller one, which keeps the stack shallow.
inline void KeepLargerPart(StackPair* stack, int& depth, int& low, int& high, int i, int j) {
  if (j - low < high - i) {
    if (i < high && depth < QuickSortStackPairs) stack[depth++] = {i, high};
    high = j;
  } else {
    if (low < j && depth < QuickSortStackPairs) stack[depth++] = {low, j};
    low = i;
  }
}

// Quicksort over item numbers with an explicit stack. Working on the smaller part first keeps
// the stack at most 15 pairs deep for 32,767 items. `order` puts items to the run's ordering
// test against the pivot: the test itself, or the same test made inline.
template <class PivotOrder>
void QuickSortWith(PivotOrder order) {
  StackPair stack[QuickSortStackPairs];
  int depth = 0;
  if (ItemsHeld > 0) stack[depth++] = {0, ItemsHeld - 1};
  // Kept at hand: the ordering test may be called out of line, after which anything global would
  // be read again.
  const size_t size = size_t(ItemSize);
  const uint8_t* const pivot = PivotBuffer;
  uint8_t* const swap = SwapBuffer;
  while (depth > 0) {
    --depth;
    int low = stack[depth].Low;
    int high = stack[depth].High;
    do {
      int i = low;
      int j = high;
      const int m = (i + j) / 2;
      const uint8_t* middle = BringIn(m, low, high);
      if (Failed() || middle == nullptr) return;
      CopyItem(PivotBuffer, middle, size);
      order.Prepare(pivot);
      // Fetching the middle item may have moved any page but those of low and high.
      PageCursor at_i, at_j;
      // Where the middle item itself now lies: an item never comes before itself, so its own
      // copy in PivotBuffer is not put to the ordering test (a partition meets it once or twice).
      int pivot_at = m;
      do {
        uint8_t* item_i = Fetch(at_i, i, j, m);
        if (Failed()) return;
        while (item_i != nullptr && i != pivot_at && order.ItemBeforePivot(item_i)) {
          ++i;
          if (i <= at_i.Last) {
            item_i += size;
          } else {
            item_i = Fetch(at_i, i, j, m);
            if (Failed()) return;
          }
        }
        uint8_t* item_j = Fetch(at_j, j, i, m);
        if (Failed()) return;
        while (item_j != nullptr && j != pivot_at && order.PivotBeforeItem(item_j)) {
          --j;
          if (j >= at_j.First) {
            item_j -= size;
          } else {
            item_j = Fetch(at_j, j, i, m);
            if (Failed()) return;
          }
        }
        if (i <= j) {
          // The scan of j spared i's page, so both are resident.
          if (i != j && item_i != nullptr && item_j != nullptr) {
            CopyItem(swap, item_i, size);
            CopyItem(item_i, item_j, size);
            CopyItem(item_j, swap, size);
            if (pivot_at == i) {
              pivot_at = j;
            } else if (pivot_at == j) {
              pivot_at = i;
            }
            SlotTable[at_i.Slot].Dirty = true;
            SlotTable[at_j.Slot].Dirty = true;
          }
          ++i;
          --j;
        }
      } while (i <= j);
      KeepLargerPart(stack, depth, low, high, i, j);
    } while (low < high);
  }
}

// Any ordering test, called.
struct CalledOrder {
  SortOrderingTest Less;
  const void* Pivot = nullptr;
  void Prepare(const void* pivot) { Pivot = pivot; }
  bool ItemBeforePivot(const void* item) const { return Less(item, Pivot); }
  bool PivotBeforeItem(const void* item) const { return Less(Pivot, item); }
};

// The file list's order by name, which nearly every run of the program sorts by: made inline,
// with the pivot's name key made once a partition (the pivot's copy stays as it is meanwhile).
struct InlineNameOrder {
  name_order::NameKey Pivot{};
  void Prepare(const void* pivot) { Pivot = name_order::KeyOf(*static_cast<const FileEntry*>(pivot)); }
  bool ItemBeforePivot(const void* item) const {
    return name_order::KeyLess(name_order::KeyOf(*static_cast<const FileEntry*>(item)), Pivot);
  }
  bool PivotBeforeItem(const void* item) const {
    return name_order::KeyLess(Pivot, name_order::KeyOf(*static_cast<const FileEntry*>(item)));
  }
};

// The order by name for a run whose items all lie in their first slots (no work file): the same
// partitions made on 16-byte records, each an item's name key above its item number, then every
// item moved once to where its record ended. The records compare as the names do, and the loop
// below is QuickSortWith's step for step (the same pivots, comparisons, swaps and pushes), so the
// items end where that loop would leave them; no page moves in either. False, with nothing
// touched, when the records cannot be had.
using NameRecord = unsigned __int128;
constexpr NameRecord ItemNumberBits = 0xFFFF;
static_assert(SortMaxItems <= int(ItemNumberBits) + 1, "an item number fits below the key");

uint8_t* ResidentItem(int k) {
  const int page = PageOf(k);
  return SlotTable[page].Buffer + size_t(k - page * ItemsPerPage) * size_t(ItemSize);
}

bool SortResidentByName() {
  const int count = ItemsHeld;
  if (WorkFileOpen || ItemSize != FileEntryBytes) return false;
  for (int page = 0; page * ItemsPerPage < count; ++page) {
    if (page >= SlotCount || SlotHolding(page) != page) return false;
  }
  std::unique_ptr<NameRecord[]> records(new (std::nothrow) NameRecord[size_t(count)]);
  if (records == nullptr) return false;
  NameRecord* const r = records.get();
  for (int k = 0; k < count; ++k) {
    const name_order::NameKey key = name_order::KeyOf(*reinterpret_cast<const FileEntry*>(ResidentItem(k)));
    r[k] = NameRecord(key.Head) << 64 | NameRecord(key.Tail) << 32 | NameRecord(key.Length) << 16 | NameRecord(k);
  }

  StackPair stack[QuickSortStackPairs];
  int depth = 0;
  if (count > 0) stack[depth++] = {0, count - 1};
  while (depth > 0) {
    --depth;
    int low = stack[depth].Low;
    int high = stack[depth].High;
    do {
      int i = low;
      int j = high;
      const int m = (i + j) / 2;
      // Before the pivot: below its key with the lowest item number; after it: above its key
      // with the highest.
      const NameRecord before = r[m] & ~ItemNumberBits;
      const NameRecord after = r[m] | ItemNumberBits;
      int pivot_at = m;
      do {
        while (i != pivot_at && r[i] < before) ++i;
        while (j != pivot_at && r[j] > after) --j;
        if (i <= j) {
          if (i != j) {
            std::swap(r[i], r[j]);
            if (pivot_at == i) {
              pivot_at = j;
            } else if (pivot_at == j) {
              pivot_at = i;
            }
          }
          ++i;
          --j;
        }
      } while (i <= j);
      KeepLargerPart(stack, depth, low, high, i, j);
    } while (low < high);
  }

  // Position p takes the item numbered in r[p]: each cycle of moves goes round once, through the
  // swap buffer, and marks the positions it has filled with their own number.
  const size_t size = size_t(ItemSize);
  for (int start = 0; start < count; ++start) {
    int from = int(r[start] & ItemNumberBits);
    if (from == start) continue;
    CopyItem(SwapBuffer, ResidentItem(start), size);
    int to = start;
    while (from != start) {
      CopyItem(ResidentItem(to), ResidentItem(from), size);
      r[to] = (r[to] & ~ItemNumberBits) | NameRecord(to);
      to = from;
      from = int(r[to] & ItemNumberBits);
    }
    CopyItem(ResidentItem(to), SwapBuffer, size);
    r[to] = (r[to] & ~ItemNumberBits) | NameRecord(to);
  }
  return true;
}

void QuickSort() {
  if (Less == &EntryNameItemsLess) {
    if (!SortResidentByName()) QuickSortWith(InlineNameOrder{});
  } else {
    QuickSortWith(CalledOrder{Less});
  }
}

void ReleaseRun() {
  if (WorkFileOpen) {
    FileClose(WorkFile);
    FileErase(SortWorkFileName);
    RemoveOnStop(nullptr);
    WorkFileOpen = false;
  }
  WorkFile = RecordFile{};
  if (SalvageBuffer != nullptr) {
    HeapFree(SalvageBuffer, size_t(PageBytes));
    SalvageBuffer = nullptr;
  }
  for (int s = SortSlotCapacity - 1; s >= 0; --s) {
    if (SlotTable[s].Buffer != nullptr) HeapFree(SlotTable[s].Buffer, size_t(PageBytes));
    SlotTable[s] = PageSlot{};
  }
  SlotOfPage.clear();
  SlotOfPageData = nullptr;
  PageCount = 0;
  if (PivotBuffer != nullptr) HeapFree(PivotBuffer, size_t(ItemSize));
  if (SwapBuffer != nullptr) HeapFree(SwapBuffer, size_t(ItemSize));
  PivotBuffer = nullptr;
  SwapBuffer = nullptr;
}

// The bytes of page p as they stand now, or nullptr when its only copy cannot be read back.
const uint8_t* SalvagePage(int page) {
  for (int s = 0; s < SlotCount; ++s) {
    if (HeldPage[s] == page) return SlotTable[s].Buffer;
  }
  if (!WorkFileOpen) return nullptr;
  if (SalvageBufferPage == page) return SalvageBuffer;
  if (SalvageBuffer == nullptr) {
    SalvageBuffer = static_cast<uint8_t*>(HeapAlloc(size_t(PageBytes)));
    if (SalvageBuffer == nullptr) return nullptr;
  }
  SalvageBufferPage = -1;
  if (!TransferPage(false, SalvageBuffer, page)) return nullptr;
  SalvageBufferPage = page;
  return SalvageBuffer;
}

}  // namespace

SortPlan ComputeSortPlan(int item_size, int64_t budget) {
  SortPlan plan;
  if (item_size < 2) {
    plan.Result = SortBadItemSize;
    return plan;
  }
  const Real6 size = Real6FromInt(item_size);
  const Real6 usable =
      Real6Sub(Real6Sub(Real6Sub(Real6FromInt(budget), size), size), Real6FromInt(2000));
  const Real6 whole_slots = Real6FromInt(Real6Trunc(Real6Div(usable, Real6FromInt(65534))));
  int64_t slots = Real6Trunc(Real6Add(whole_slots, Real6FromInt(1)));
  if (slots < 3) slots = 3;
  // A budget past what 11 slots can use is cut to what they hold.
  if (slots > SortSlotCapacity) slots = SortSlotCapacity;
  int64_t blocks = Real6Trunc(Real6Div(usable, Real6FromInt(SortBlockBytes))) / slots;
  if (blocks > 20) blocks = blocks / 4 * 4;
  if (blocks > MaxBlocksPerPage) blocks = MaxBlocksPerPage;
  if (blocks <= 0) {
    plan.Result = SortNoMemory;
    return plan;
  }
  const int64_t page_bytes = blocks * SortBlockBytes;
  const int64_t per_page = Real6Trunc(Real6Div(Real6FromInt(page_bytes), size));
  if (per_page <= 0) {
    plan.Result = SortNoMemory;
    return plan;
  }
  plan.SlotCount = int(slots);
  plan.BlocksPerPage = int(blocks);
  plan.PageBytes = int(page_bytes);
  plan.ItemsPerPage = int(per_page);
  return plan;
}

int SortItems(int item_size, SortProcedure input, SortOrderingTest less, SortProcedure output,
              SortProcedure salvage) {
  if (Running) return SortNoMemory;  // one run at a time: the pages are all taken
  PageReads = 0;
  PageWrites = 0;
  const SortPlan plan = ComputeSortPlan(item_size, LargestFreeBlock());
  SortResult = plan.Result;
  if (plan.Result != SortOk) return plan.Result;
  ItemSize = item_size;
  SlotCount = plan.SlotCount;
  BlocksPerPage = plan.BlocksPerPage;
  PageBytes = plan.PageBytes;
  ItemsPerPage = plan.ItemsPerPage;

  // Sized from the largest free block, so only a test that makes the heap refuse gets here.
  bool allocated = true;
  SwapBuffer = static_cast<uint8_t*>(HeapAlloc(size_t(ItemSize)));
  allocated = allocated && SwapBuffer != nullptr;
  PivotBuffer = static_cast<uint8_t*>(HeapAlloc(size_t(ItemSize)));
  allocated = allocated && PivotBuffer != nullptr;
  for (int s = 0; s < SlotCount; ++s) {
    // A page's bytes are written before they are read; its slack and the filler pages are of
    // no account.
    SlotTable[s].Buffer = static_cast<uint8_t*>(HeapAllocUncleared(size_t(PageBytes)));
    allocated = allocated && SlotTable[s].Buffer != nullptr;
  }
  if (!allocated) {
    ReleaseRun();
    SortResult = SortNoMemory;
    return SortNoMemory;
  }

  SortResult = SortOk;
  WorkFileOpen = false;
  ItemsHeld = 0;
  FillIndex = 0;
  FillPage = 0;
  NextOut = 0;
  Less = less;
  SalvageBufferPage = -1;
  PageReciprocal = (uint64_t(1) << 32) / uint64_t(ItemsPerPage) + 1;
  SlotOfPage.assign(size_t(std::max(SlotCount, SortMaxItems / ItemsPerPage + 1) + 1), -1);
  SlotOfPageData = SlotOfPage.data();
  PageCount = int(SlotOfPage.size());
  for (int s = 0; s < SlotCount; ++s) {
    SlotTable[s].Page = -1;
    SetSlotPage(s, s);
    SlotTable[s].Dirty = false;
    HeldPage[s] = s;
  }
  Running = true;

  if (input != nullptr) input();
  if (!Failed()) {
    for (int s = 0; s < SlotCount; ++s) SlotTable[s].Dirty = true;
    if (Less != nullptr) QuickSort();
  }
  NextOut = 0;
  if (!Failed() && output != nullptr) output();
  if (Failed() && salvage != nullptr) {
    Salvaging = true;
    SalvageNext = NextOut;
    salvage();
    Salvaging = false;
  }

  ReleaseRun();
  Running = false;
  Less = nullptr;
  return SortResult;
}

void SortPutItem(const void* item) {
  if (!Running || Salvaging || Failed()) return;
  if (ItemsHeld >= SortMaxItems) {
    Fail(SortTooManyItems);
    return;
  }
  const int last = SlotCount - 1;
  if (FillIndex == 0 && FillPage >= SlotCount) {
    if (FillPage == SlotCount) {
      if (FileCreate(WorkFile, SortWorkFileName, SortBlockBytes) != DosOk) {
        Fail(SortNoWorkFile);
      } else {
        WorkFileOpen = true;
        RemoveOnStop(SortWorkFileName);  // a signal mid-sort must not leave it behind
      }
      // The true pages stay in their slots and are written again before they can be read, so
      // any bytes serve as filler: the slots' own are at hand.
      for (int p = 0; p < last; ++p) WritePageAt(SlotTable[p].Buffer, p);
    }
    WritePage(last);
    SetSlotPage(last, SlotTable[last].Page + 1);
    if (Failed()) return;  // the last slot still holds its page whole; this item is not held
    HeldPage[last] = SlotTable[last].Page;
  }
  uint8_t* page = SlotTable[FillPage < SlotCount ? FillPage : last].Buffer;
  CopyItem(page + size_t(FillIndex) * size_t(ItemSize), static_cast<const uint8_t*>(item), size_t(ItemSize));
  ++ItemsHeld;
  ++FillIndex;
  if (FillIndex == ItemsPerPage) {
    FillIndex = 0;
    ++FillPage;
  }
}

void SortTakeItem(void* item) {
  if (!Running || Salvaging || Failed()) return;
  if (NextOut >= ItemsHeld) return;
  // Items are taken in order, so their page is mostly the one taken from last.
  const int page = PageOf(NextOut);
  const int slot = SlotHolding(page);
  const uint8_t* source =
      slot >= 0 ? SlotTable[slot].Buffer + size_t(NextOut - page * ItemsPerPage) * size_t(ItemSize)
                : BringIn(NextOut, ItemsHeld - 1, -ItemsPerPage);
  if (Failed() || source == nullptr) return;
  CopyItem(static_cast<uint8_t*>(item), source, size_t(ItemSize));
  ++NextOut;
}

bool SortAtEnd() { return !Running || NextOut >= ItemsHeld || Failed(); }

int SortRunResult() { return SortResult; }

bool SortSalvageItem(void* item) {
  if (!Salvaging) return false;
  while (SalvageNext < ItemsHeld) {
    const int page = SalvageNext / ItemsPerPage;
    const uint8_t* bytes = SalvagePage(page);
    if (bytes == nullptr) {
      SalvageNext = (page + 1) * ItemsPerPage;
      continue;
    }
    std::memcpy(item, bytes + size_t(SalvageNext % ItemsPerPage) * size_t(ItemSize),
                size_t(ItemSize));
    ++SalvageNext;
    return true;
  }
  return false;
}

int64_t SortPageReads() { return PageReads; }
int64_t SortPageWrites() { return PageWrites; }

}  // namespace lablet
