// The heap of the program's logic: zero-filled blocks released with their sizes, a count of the
// blocks in use, and the largest free block of a 640 KB machine that sizes the sort's pages.
//
// Small blocks come and go by the tens of thousands (every re-sort releases a file list of up to
// 32,767 entries and builds it again), so blocks of up to 64 bytes are cut from larger chunks and
// a released one waits on a list of its size for the next request of that size: no call into
// malloc for each, and no malloc header beside each. Large blocks are mapped from the kernel.
// Under the sanitizers every block is malloc's, so that a use after release is still caught.
#include "platform/dos/heap.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace lablet {
namespace {

constexpr bool PoolSmallBlocks = PoolsAllowed;

constexpr size_t SmallBlockLimit = 64;
// Blocks this large (the sort engine's pages) come straight from the kernel, which hands them
// out zero-filled and maps each page only when it is first written: a sort of a few thousand
// entries touches a fraction of its ten pages.
constexpr size_t MappedBlockBytes = size_t(16) << 10;
constexpr size_t ChunkBytes = size_t(64) << 10;

int64_t largest_free_block = DefaultLargestFreeBlock;
int allocations_left = -1;
int64_t blocks_in_use = 0;

struct FreeBlock {
  FreeBlock* Next;
};
// Released blocks by size, in steps of 8 bytes so that every block is aligned as malloc's are
// for what such a block may hold.
constexpr size_t SmallBlockStep = 8;
FreeBlock* free_blocks[SmallBlockLimit / SmallBlockStep + 1] = {};
uint8_t* chunk_next = nullptr;  // what is left of the chunk being cut
size_t chunk_left = 0;

// Mapped blocks released lately, kept for the next request of their size (the next sort's
// pages), as many as the largest sort plan takes.
struct MappedBlock {
  void* Block;
  size_t Bytes;
};
constexpr size_t KeptMappedBlocks = 12;
MappedBlock kept_mapped[KeptMappedBlocks] = {};
size_t kept_count = 0;

void* MapBlock(size_t bytes, bool zeroed) {
  for (size_t i = 0; i < kept_count; ++i) {
    if (kept_mapped[i].Bytes != bytes) continue;
    void* block = kept_mapped[i].Block;
    kept_mapped[i] = kept_mapped[--kept_count];
    if (zeroed) std::memset(block, 0, bytes);
    return block;
  }
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

void UnmapBlock(void* block, size_t bytes) {
  if (kept_count < KeptMappedBlocks) {
    kept_mapped[kept_count++] = {block, bytes};
    return;
  }
  munmap(block, bytes);
}


size_t PoolSize(size_t bytes) { return bytes == 0 ? SmallBlockStep : (bytes + SmallBlockStep - 1) / SmallBlockStep * SmallBlockStep; }

void* CutSmallBlock(size_t bytes) {
  const size_t size = PoolSize(bytes);
  FreeBlock*& list = free_blocks[size / SmallBlockStep];
  if (FreeBlock* block = list) {
    list = block->Next;
    return block;
  }
  if (chunk_left < size) {
    // The rest of the old chunk stays unused: a chunk holds over a thousand blocks.
    chunk_next = static_cast<uint8_t*>(std::malloc(ChunkBytes));
    if (chunk_next == nullptr) {
      chunk_left = 0;
      return nullptr;
    }
    chunk_left = ChunkBytes;
  }
  void* block = chunk_next;
  chunk_next += size;
  chunk_left -= size;
  return block;
}

}  // namespace

int64_t LargestFreeBlock() { return largest_free_block; }

void SetLargestFreeBlock(int64_t bytes) { largest_free_block = bytes < 0 ? DefaultLargestFreeBlock : bytes; }

namespace {

void* Allocate(size_t bytes, bool zeroed) {
  if (allocations_left == 0) return nullptr;
  void* block = nullptr;
  if (PoolSmallBlocks && bytes <= SmallBlockLimit) {
    block = CutSmallBlock(bytes);
    if (block != nullptr && zeroed) std::memset(block, 0, PoolSize(bytes));
  } else if (PoolSmallBlocks && bytes >= MappedBlockBytes) {
    block = MapBlock(bytes, zeroed);
  } else {
    block = std::calloc(1, bytes == 0 ? 1 : bytes);
  }
  if (block == nullptr) return nullptr;
  if (allocations_left > 0) --allocations_left;
  ++blocks_in_use;
  return block;
}

}  // namespace

void* HeapAlloc(size_t bytes) { return Allocate(bytes, true); }

void* HeapAllocUncleared(size_t bytes) { return Allocate(bytes, false); }

void HeapFree(void* block, size_t bytes) {
  if (block == nullptr) return;
  if (PoolSmallBlocks && bytes <= SmallBlockLimit) {
    FreeBlock* freed = static_cast<FreeBlock*>(block);
    FreeBlock*& list = free_blocks[PoolSize(bytes) / SmallBlockStep];
    freed->Next = list;
    list = freed;
  } else if (PoolSmallBlocks && bytes >= MappedBlockBytes) {
    UnmapBlock(block, bytes);
  } else {
    std::free(block);
  }
  --blocks_in_use;
}

void FailHeapAfter(int allocations) { allocations_left = allocations < 0 ? -1 : allocations; }

int64_t HeapBlocksInUse() { return blocks_in_use; }

}  // namespace lablet
