// The order of file-list entries by name alone, made of a few word comparisons rather than a byte
// loop. Inline, so that the sort engine can make it part of its own loop.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "catalog/file_list.hpp"

namespace lablet {

namespace name_order {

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

inline bool KeyLess(const NameKey& x, const NameKey& y) {
  if (x.Head != y.Head) return x.Head < y.Head;
  if (x.Tail != y.Tail) return x.Tail < y.Tail;
  return x.Length < y.Length;
}

// CompareText on the two names (as far as their field holds them) < 0, a few words at a time.
inline bool EntryNameLess(const FileEntry& a, const FileEntry& b) { return KeyLess(KeyOf(a), KeyOf(b)); }

}  // namespace name_order

using name_order::EntryNameLess;

// EntryNameLess as an ordering test for the sort engine, which knows it and inlines it.
bool EntryNameItemsLess(const void* a, const void* b);

}  // namespace lablet
