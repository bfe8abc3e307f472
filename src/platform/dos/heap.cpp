// The heap of the program's logic: zero-filled blocks released with their sizes, a count of the
// blocks in use, and the largest free block of a 640 KB machine that sizes the sort's pages.
#include "platform/dos/heap.hpp"

#include <cstdlib>

namespace lablet {
namespace {

int64_t largest_free_block = DefaultLargestFreeBlock;
int allocations_left = -1;
int64_t blocks_in_use = 0;

}  // namespace

int64_t LargestFreeBlock() { return largest_free_block; }

void SetLargestFreeBlock(int64_t bytes) { largest_free_block = bytes < 0 ? DefaultLargestFreeBlock : bytes; }

void* HeapAlloc(size_t bytes) {
  if (allocations_left == 0) return nullptr;
  void* block = std::calloc(1, bytes == 0 ? 1 : bytes);
  if (block == nullptr) return nullptr;
  if (allocations_left > 0) --allocations_left;
  ++blocks_in_use;
  return block;
}

void HeapFree(void* block, size_t /*bytes*/) {
  if (block == nullptr) return;
  std::free(block);
  --blocks_in_use;
}

void FailHeapAfter(int allocations) { allocations_left = allocations < 0 ? -1 : allocations; }

int64_t HeapBlocksInUse() { return blocks_in_use; }

}  // namespace lablet
