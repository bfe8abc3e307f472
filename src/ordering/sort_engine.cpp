#include "ordering/sort_engine.hpp"

#include <cstring>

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

int SlotOfPage(int page) {
  for (int s = 0; s < SlotCount; ++s) {
    if (SlotTable[s].Page == page) return s;
  }
  return -1;
}

bool PageResident(int k) { return SlotOfPage(k / ItemsPerPage) >= 0; }

void BringIn(int k, int keep_a, int keep_b) {
  if (PageResident(k)) return;
  // A negative item number names page -1, which no slot holds, and so spares nothing.
  const int spare_a = keep_a / ItemsPerPage;
  const int spare_b = keep_b / ItemsPerPage;
  int victim = -1;
  for (int s = 0; s < SlotCount; ++s) {
    if (SlotTable[s].Page != spare_a && SlotTable[s].Page != spare_b) {
      victim = s;
      break;
    }
  }
  if (victim < 0) return;  // at least 3 slots and at most 2 spared pages: never
  if (SlotTable[victim].Dirty) WritePage(victim);
  const int page = k / ItemsPerPage;
  ReadPage(victim, page);
  SlotTable[victim].Page = int16_t(page);
  SlotTable[victim].Dirty = false;
}

uint8_t* ItemAddress(int k) {
  const int slot = SlotOfPage(k / ItemsPerPage);
  if (slot < 0) return nullptr;
  return SlotTable[slot].Buffer + size_t(k % ItemsPerPage) * size_t(ItemSize);
}

void SwapItems(int i, int j) {
  const int slot_i = SlotOfPage(i / ItemsPerPage);
  const int slot_j = SlotOfPage(j / ItemsPerPage);
  if (slot_i < 0 || slot_j < 0) return;
  uint8_t* a = ItemAddress(i);
  uint8_t* b = ItemAddress(j);
  std::memcpy(SwapBuffer, a, size_t(ItemSize));
  std::memcpy(a, b, size_t(ItemSize));
  std::memcpy(b, SwapBuffer, size_t(ItemSize));
  SlotTable[slot_i].Dirty = true;
  SlotTable[slot_j].Dirty = true;
}

// Quicksort over item numbers with an explicit stack. Working on the smaller part first keeps
// the stack at most 15 pairs deep for 32,767 items.
void QuickSort() {
  StackPair stack[QuickSortStackPairs];
  int depth = 0;
  if (ItemsHeld > 0) stack[depth++] = {0, ItemsHeld - 1};
  while (depth > 0) {
    --depth;
    int low = stack[depth].Low;
    int high = stack[depth].High;
    do {
      int i = low;
      int j = high;
      const int m = (i + j) / 2;
      BringIn(m, low, high);
      if (Failed()) return;
      const uint8_t* middle = ItemAddress(m);
      if (middle == nullptr) return;
      std::memcpy(PivotBuffer, middle, size_t(ItemSize));
      do {
        for (;;) {
          BringIn(i, j, m);
          if (Failed()) return;
          const uint8_t* item = ItemAddress(i);
          if (item == nullptr || !Less(item, PivotBuffer)) break;
          ++i;
        }
        for (;;) {
          BringIn(j, i, m);
          if (Failed()) return;
          const uint8_t* item = ItemAddress(j);
          if (item == nullptr || !Less(PivotBuffer, item)) break;
          --j;
        }
        if (i <= j) {
          if (i != j) SwapItems(i, j);
          ++i;
          --j;
        }
      } while (i <= j);
      if (j - low < high - i) {
        if (i < high && depth < QuickSortStackPairs) stack[depth++] = {i, high};
        high = j;
      } else {
        if (low < j && depth < QuickSortStackPairs) stack[depth++] = {low, j};
        low = i;
      }
    } while (low < high);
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
    SlotTable[s].Buffer = static_cast<uint8_t*>(HeapAlloc(size_t(PageBytes)));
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
  for (int s = 0; s < SlotCount; ++s) {
    SlotTable[s].Page = int16_t(s);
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
    SlotTable[last].Page = int16_t(SlotTable[last].Page + 1);
    if (Failed()) return;  // the last slot still holds its page whole; this item is not held
    HeldPage[last] = SlotTable[last].Page;
  }
  uint8_t* page = SlotTable[FillPage < SlotCount ? FillPage : last].Buffer;
  std::memcpy(page + size_t(FillIndex) * size_t(ItemSize), item, size_t(ItemSize));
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
  BringIn(NextOut, ItemsHeld - 1, -ItemsPerPage);
  if (Failed()) return;
  const uint8_t* source = ItemAddress(NextOut);
  if (source == nullptr) return;
  std::memcpy(item, source, size_t(ItemSize));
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
