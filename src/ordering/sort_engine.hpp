// A sort for records of one fixed size, sized from the memory the heap can still give. Items live
// in fixed-size pages; when they outgrow the pages the engine could afford, pages move out to the
// work file "SOWRK.$$$" in the current directory, which exists only during a run.
//
// Call order: SortItems calls the input procedure (which calls SortPutItem once per item), then
// the ordering test many times, then the output procedure (which asks SortAtEnd before each
// SortTakeItem). Single-threaded and not re-entrant: none of the procedures may start a run.
#pragma once

#include <cstdint>

namespace lablet {

// The run's result: 0, or the code of the first failure.
constexpr int SortOk = 0;
constexpr int SortNoMemory = 3;       // no page can hold one item; no procedure is called
constexpr int SortBadItemSize = 8;    // item size below 2; no procedure is called
constexpr int SortTooManyItems = 9;   // an item put while 32,767 are held; nothing delivered
constexpr int SortWriteFailed = 10;   // a page write moved fewer blocks than a page
constexpr int SortReadFailed = 11;    // a page read moved fewer blocks than a page
constexpr int SortNoWorkFile = 12;    // the work file cannot be created; nothing delivered

constexpr int SortMaxItems = 32767;
constexpr int SortSlotCapacity = 11;
constexpr int SortBlockBytes = 128;
constexpr const char* SortWorkFileName = "SOWRK.$$$";

using SortProcedure = void (*)();
// Gets two references into the engine's memory; reads the items only and keeps no reference.
// A strict order: an item never comes before itself.
using SortOrderingTest = bool (*)(const void* a, const void* b);

// The memory plan a budget gives for an item size. Result is SortOk, SortNoMemory or
// SortBadItemSize; the other fields are meaningful only with SortOk.
struct SortPlan {
  int Result = SortOk;
  int SlotCount = 0;
  int BlocksPerPage = 0;
  int PageBytes = 0;
  int ItemsPerPage = 0;
};
SortPlan ComputeSortPlan(int item_size, int64_t budget);

// Runs a whole sort under the budget LargestFreeBlock() gives and returns its result.
// salvage, when given, is called only when the run fails after the input began (results 9 to
// 12), before the pages are released: it takes back with SortSalvageItem what is still intact.
int SortItems(int item_size, SortProcedure input, SortOrderingTest less, SortProcedure output,
              SortProcedure salvage = nullptr);

// For the input procedure: copies item_size bytes into the engine. Does nothing after a
// failure; the put that fails is not held either.
void SortPutItem(const void* item);
// For the output procedure: the next item in order. After a failure (including one of this
// very take) it does nothing and leaves the buffer unchanged.
void SortTakeItem(void* item);
// True when every item has been taken or the run has failed.
bool SortAtEnd();
// The result so far of the run in progress: lets a procedure tell whether its last put or take
// was held.
int SortRunResult();

// For the salvage procedure: copies the next intact item, in item order from the first one not
// yet taken, and answers true; false when none is left. Before the sort has run, item order is
// the order of the puts. Items of a page whose only copy sits in a work file that cannot be read
// back are skipped, never delivered as garbage.
bool SortSalvageItem(void* item);

// Page transfers of the last run (filler pages included), for measurements.
int64_t SortPageReads();
int64_t SortPageWrites();

}  // namespace lablet
