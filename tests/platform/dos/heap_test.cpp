#include <gtest/gtest.h>

#include "platform/dos/heap.hpp"

namespace lablet {
namespace {

TEST(Heap, LargestFreeBlockIsThatOfA640KMachineUnlessSet) {
  SetLargestFreeBlock(-1);
  EXPECT_EQ(LargestFreeBlock(), 655360);
  SetLargestFreeBlock(2482);
  EXPECT_EQ(LargestFreeBlock(), 2482);
  SetLargestFreeBlock(-1);
  EXPECT_EQ(LargestFreeBlock(), 655360);
}

TEST(Heap, BlocksAreZeroFilledCountedAndFailOnDemand) {
  const int64_t before = HeapBlocksInUse();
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
}

}  // namespace
}  // namespace lablet
