// The heap as the program's logic sees it: blocks allocated and released with their sizes, and
// the largest free block of a 640 KB machine, which sizes the sort engine's pages.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lablet {

constexpr int64_t DefaultLargestFreeBlock = 655360;

// Whether blocks may be kept in pools of our own: not under AddressSanitizer, where every block
// must be malloc's so that a use after release is still caught.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool PoolsAllowed = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool PoolsAllowed = false;
#else
inline constexpr bool PoolsAllowed = true;
#endif
#else
inline constexpr bool PoolsAllowed = true;
#endif

// 655,360 bytes unless a test set another figure.
int64_t LargestFreeBlock();
void SetLargestFreeBlock(int64_t bytes);  // below 0: back to the default

// nullptr when no block is left (or a test says so). The block is zero-filled.
void* HeapAlloc(size_t bytes);
// The same without the filling, for a block whose every byte is written before it is read (or
// whose bytes are of no account, as a sort page's slack).
void* HeapAllocUncleared(size_t bytes);
void HeapFree(void* block, size_t bytes);

// Test hook: the next `allocations` allocations succeed, every later one fails; -1 never fails.
void FailHeapAfter(int allocations);
// Blocks allocated and not yet released, for tests that look for leaks.
int64_t HeapBlocksInUse();

}  // namespace lablet
