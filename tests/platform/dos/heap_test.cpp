/*
 * Checks the heap through free functions whose settings and block count outlive a single call, so
 * each test puts back what it changed.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/dos/heap.hpp"

namespace lablet {
namespace {

TEST(Heap, LargestFreeBlockIsThatOfA640KMachineUnlessSet) {
  SetLargestFreeBlock(-1);
  EXPECT_EQ(LargestFreeBlock(), 655360);
  SetLargestFreeBlock(2482);
  EXPECT_EQ(LargestFreeBlock(), 2482);
  // Minus one drops the override, so 2482 does not carry over into later tests.
  SetLargestFreeBlock(-1);
  EXPECT_EQ(LargestFreeBlock(), 655360);
}

TEST(Heap, BlocksAreZeroFilledCountedAndFailOnDemand) {
  const int64_t before = HeapBlocksInUse();
  // Two allocations succeed and the third returns null; the failed one adds nothing to the count,
  // hence before + 2 below.
  FailHeapAfter(2);
  void* a = HeapAlloc(49);
  void* b = HeapAlloc(49);
  EXPECT_EQ(HeapAlloc(49), nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  for (int i = 0; i < 49; ++i) EXPECT_EQ(static_cast<unsigned char*>(a)[i], 0);
  EXPECT_EQ(HeapBlocksInUse(), before + 2);
  HeapFree(a, 49);
  HeapFree(b, 49);
  EXPECT_EQ(HeapBlocksInUse(), before);
  FailHeapAfter(-1);
  void* c = HeapAlloc(65024);
  EXPECT_NE(c, nullptr);
  HeapFree(c, 65024);
  // Blocks of every size come back zero-filled, whatever the released one held before.
  for (size_t bytes : {size_t(7), size_t(53), size_t(64), size_t(1000), size_t(65024)}) {
    auto* used = static_cast<unsigned char*>(HeapAlloc(bytes));
    ASSERT_NE(used, nullptr);
    // Dirties the block before its release, so that leftover bytes would show if the next
    // allocation reused the memory.
    std::fill(used, used + bytes, 0xAB);
    HeapFree(used, bytes);
    auto* again = static_cast<unsigned char*>(HeapAlloc(bytes));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::count(again, again + bytes, 0), long(bytes)) << bytes << " bytes";
    HeapFree(again, bytes);
  }
  EXPECT_EQ(HeapBlocksInUse(), before);
}

}  // namespace
}  // namespace lablet
