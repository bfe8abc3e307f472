#include "catalog/file_list.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "catalog/disk_info.hpp"
#include "platform/dos/dos.hpp"
#include "platform/dos/heap.hpp"
#include "platform/runtime/fatal.hpp"

namespace lablet {

FileEntry* ListHead = nullptr;
FileEntry* ListCursor = nullptr;

namespace {

// Rows are numbered from 1 in an 8-bit signed count, so a walk records the start directory and
// at most 125 subdirectories; the table itself is reserved larger, once, at start-up.
constexpr int DirTableRows = 256;
constexpr int MaxDirRows = MaxWalkedDirectories;
// FileCount and the walk's entry count are 16-bit signed.
constexpr int MaxListEntries = std::numeric_limits<int16_t>::max();

constexpr bool PoolSizeNodes = PoolsAllowed;

// The nodes of the walk's size index, which is built and cleared once a directory: a released
// node waits on a list for the next, and new ones are cut from blocks of many, so that no node
// costs a call into malloc and free. The blocks go back when the walk is done. Under the
// sanitizers every node is the standard allocator's, so that a use after release is caught.
class SizeNodeStore {
 public:
  static constexpr size_t SlotBytes = 64;

  static void* Take() {
    if (free_ != nullptr) {
      Free* node = free_;
      free_ = node->Next;
      return node;
    }
    if (left_ == 0) {
      blocks_.emplace_back(new Slot[NodesPerBlock]);
      next_ = blocks_.back().get();
      left_ = NodesPerBlock;
    }
    --left_;
    return next_++;
  }
  static void Give(void* p) {
    Free* node = static_cast<Free*>(p);
    node->Next = free_;
    free_ = node;
  }
  // Only once every node has been given back.
  static void ReleaseAll() {
    blocks_.clear();
    blocks_.shrink_to_fit();
    free_ = nullptr;
    next_ = nullptr;
    left_ = 0;
  }

 private:
  struct Free {
    Free* Next;
  };
  struct alignas(16) Slot {
    unsigned char Bytes[SlotBytes];
  };
  static constexpr size_t NodesPerBlock = 256;
  static inline std::vector<std::unique_ptr<Slot[]>> blocks_;
  static inline Free* free_ = nullptr;
  static inline Slot* next_ = nullptr;
  static inline size_t left_ = 0;
};

template <class T>
struct SizeNodeAllocator {
  using value_type = T;
  SizeNodeAllocator() = default;
  template <class U>
  SizeNodeAllocator(const SizeNodeAllocator<U>&) {}
  // One node at a time, as the map asks, from the store; anything else the standard way.
  static constexpr bool Pooled = PoolSizeNodes && sizeof(T) <= SizeNodeStore::SlotBytes && alignof(T) <= 16;
  T* allocate(size_t n) {
    if (!Pooled || n != 1) return std::allocator<T>().allocate(n);
    return static_cast<T*>(SizeNodeStore::Take());
  }
  void deallocate(T* p, size_t n) {
    if (!Pooled || n != 1) {
      std::allocator<T>().deallocate(p, n);
      return;
    }
    SizeNodeStore::Give(p);
  }
  template <class U>
  bool operator==(const SizeNodeAllocator<U>&) const { return true; }
};

using SizeTree =
    std::map<int32_t, FileEntry*, std::less<int32_t>, SizeNodeAllocator<std::pair<const int32_t, FileEntry*>>>;

// For the group being listed, the last entry of each size. A group of a few hundred sizes keeps
// them in two arrays in size order, searched without branches and grown by a short move; past
// that, a tree, into which the arrays move once.
class SizeIndex {
 public:
  void Clear() {
    sizes_.clear();
    lasts_.clear();
    tree_.clear();
    in_tree_ = false;
  }
  // The last entry of the smallest size not below `size` (nullptr: none), after which an entry
  // of `size` goes; `entry` then becomes the last of its size.
  FileEntry* Place(int32_t size, FileEntry* entry) {
    if (in_tree_) {
      const auto not_smaller = tree_.lower_bound(size);
      if (not_smaller == tree_.end()) {
        tree_.emplace_hint(not_smaller, size, entry);
        return nullptr;
      }
      FileEntry* const before = not_smaller->second;
      if (not_smaller->first == size) {
        not_smaller->second = entry;
      } else {
        tree_.emplace_hint(not_smaller, size, entry);
      }
      return before;
    }
    const size_t at = LowerBound(size);
    if (at == sizes_.size()) {
      Insert(at, size, entry);
      return nullptr;
    }
    FileEntry* const before = lasts_[at];
    if (sizes_[at] == size) {
      lasts_[at] = entry;
    } else {
      Insert(at, size, entry);
    }
    return before;
  }
  // Clears the index and gives its blocks back.
  void Release() {
    Clear();
    sizes_.shrink_to_fit();
    lasts_.shrink_to_fit();
    SizeNodeStore::ReleaseAll();
  }

 private:
  static constexpr size_t ArraySizes = 512;

  // The first position whose size is not below `size`.
  size_t LowerBound(int32_t size) const {
    size_t length = sizes_.size();
    if (length == 0) return 0;
    const int32_t* base = sizes_.data();
    while (length > 1) {
      const size_t half = length / 2;
      base += base[half] < size ? half : 0;
      length -= half;
    }
    return size_t(base - sizes_.data()) + (*base < size ? 1 : 0);
  }
  void Insert(size_t at, int32_t size, FileEntry* entry) {
    if (sizes_.size() < ArraySizes) {
      sizes_.insert(sizes_.begin() + ptrdiff_t(at), size);
      lasts_.insert(lasts_.begin() + ptrdiff_t(at), entry);
      return;
    }
    for (size_t k = 0; k < sizes_.size(); ++k) tree_.emplace_hint(tree_.end(), sizes_[k], lasts_[k]);
    tree_.emplace(size, entry);
    sizes_.clear();
    lasts_.clear();
    in_tree_ = true;
  }

  std::vector<int32_t> sizes_;
  std::vector<FileEntry*> lasts_;
  SizeTree tree_;
  bool in_tree_ = false;
};

struct DirTableRow {
  std::string Path;     // drive, directories and trailing backslash, whole: never searched cut
  uint8_t EndMark = 1;  // 1: no directory here, the table ends
};

DirTableRow DirTable[DirTableRows + 1];  // index 0 unused, so rows keep their numbers

struct WalkState {
  bool IncludeSubs = false;
  std::string Mask;
  int DirRowCount = 1;
  int CurrentDirRow = 1;
  int EntryCount = 0;
  int WalkResult = 0;
  SearchRec Rec;
  std::vector<WalkFailure> Failures;
  int NotWalked = 0;

  // Rows are walked in turn, so the group of a new entry is always the last one in the list.
  // For that group we keep, per size, the last entry of that size: the place of a new entry is
  // then found without scanning the list, in exactly the order the scan would give.
  int GroupRow = 0;
  FileEntry* GroupBefore = nullptr;  // last entry of the earlier groups; null: group at the head
  FileEntry* Tail = nullptr;
  SizeIndex LastOfSize;

  // The names beside the 8.3 ones, by directory row and 8.3 name, which are unique together:
  // the texts one after another in one string, and a table of where each lies, put in order of
  // row and name when first looked in. A folder of tens of thousands of long names takes a
  // few dozen bytes a name.
  struct LongNameRef {
    uint32_t At = 0;      // the 8.3 name, then the long name, in LongNameText
    uint8_t Row = 0;
    uint8_t NameLength = 0;
    uint16_t LongLength = 0;
  };
  std::string LongNameText;
  std::vector<LongNameRef> LongNames;
  bool LongNamesSorted = true;
};

WalkState Walk;

std::string_view ShortOf(const WalkState::LongNameRef& r) {
  return std::string_view(Walk.LongNameText).substr(r.At, r.NameLength);
}

void ForgetLongNames() {
  Walk.LongNameText.clear();
  Walk.LongNameText.shrink_to_fit();
  Walk.LongNames.clear();
  Walk.LongNames.shrink_to_fit();
  Walk.LongNamesSorted = true;
}

void KeepLongName(int row, std::string_view name, std::string_view long_name) {
  WalkState::LongNameRef ref;
  ref.At = uint32_t(Walk.LongNameText.size());
  ref.Row = uint8_t(row);
  ref.NameLength = uint8_t(name.size());
  ref.LongLength = uint16_t(std::min<size_t>(long_name.size(), 0xFFFF));
  Walk.LongNameText.append(name).append(long_name.substr(0, ref.LongLength));
  if (!Walk.LongNames.empty()) {
    const WalkState::LongNameRef& last = Walk.LongNames.back();
    if (last.Row > ref.Row || (last.Row == ref.Row && ShortOf(last) >= name)) Walk.LongNamesSorted = false;
  }
  Walk.LongNames.push_back(ref);
}

void ResetWalk(bool include_subs) {
  Walk.IncludeSubs = include_subs;
  Walk.DirRowCount = 1;
  Walk.CurrentDirRow = 1;
  Walk.EntryCount = 0;
  Walk.WalkResult = 0;
  Walk.Rec = SearchRec{};
  Walk.Failures.clear();
  Walk.NotWalked = 0;
  Walk.GroupRow = 0;
  Walk.GroupBefore = nullptr;
  Walk.Tail = nullptr;
  Walk.LastOfSize.Clear();
  ForgetLongNames();
}

// Links new into the list: its directory's group, after every entry of that group whose size is
// not below its own (so equal sizes keep the order DOS returned them in), before the first
// smaller one, or at the end of the group.
void InsertEntry(FileEntry* entry) {
  entry->Next = nullptr;
  const int32_t size = entry->Size;  // a copy: the packed field may not be aligned
  if (entry->DirRow != Walk.GroupRow) {
    Walk.GroupRow = entry->DirRow;
    Walk.GroupBefore = Walk.Tail;
    Walk.LastOfSize.Clear();
  }
  FileEntry* const not_smaller = Walk.LastOfSize.Place(size, entry);
  FileEntry* before = not_smaller != nullptr ? not_smaller : Walk.GroupBefore;
  if (before == nullptr) {
    entry->Next = ListHead;
    ListHead = entry;
  } else {
    entry->Next = before->Next;
    before->Next = entry;
  }
  if (entry->Next == nullptr) Walk.Tail = entry;
}

void RecordSubdirectory(std::string_view name) {
  // Further subdirectories are left unwalked; the walk goes on with the rows it has.
  if (!Walk.IncludeSubs) return;
  if (Walk.DirRowCount >= MaxDirRows) {
    ++Walk.NotWalked;
    return;
  }
  const std::string& parent = DirTable[Walk.CurrentDirRow].Path;
  ++Walk.DirRowCount;
  DirTableRow& row = DirTable[Walk.DirRowCount];
  row.Path.reserve(parent.size() + name.size() + 1);
  row.Path.assign(parent).append(name).append("\\");
  row.EndMark = 0;
  DirTable[Walk.DirRowCount + 1].EndMark = 1;
  // Its turn comes after the rows before it: meanwhile it can be listed on another processor.
  SearchAhead(row.Path + Walk.Mask, AttrAnyFile);
}

void TakeEntry() {
  const SearchRec& rec = Walk.Rec;
  if (rec.Name.At(0) == '.') return;
  // Only a plain directory is walked; one with any further bit (hidden, archive...) is listed.
  if (rec.Attr == AttrDirectory) {
    RecordSubdirectory(rec.Name.View());
    return;
  }
  if (Walk.EntryCount >= MaxListEntries) return;

  void* block = HeapAllocUncleared(FileEntryBytes);  // cleared as the entry is made
  if (block == nullptr) OutOfHeapStop();
  FileEntry* entry = new (block) FileEntry{};
  entry->Next = nullptr;
  entry->Name = rec.Name;
  entry->ReservedText = "";
  // The record's size field is 32-bit signed; a larger file keeps its place among the largest.
  entry->Size = rec.Size > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                : rec.Size < 0                                 ? 0
                                                               : int32_t(rec.Size);
  entry->Attr = rec.Attr;
  entry->Time = rec.Time;
  entry->ReservedWord1 = 0;
  entry->DirRow = int8_t(Walk.CurrentDirRow);
  entry->ReservedByte1 = 0;
  entry->ReservedByte2 = 0;
  entry->ReservedWord2 = 0xFFFF;
  entry->ReservedWord3 = 0xFFFF;

  if (Walk.EntryCount == 0) {
    ListHead = entry;
    Walk.Tail = entry;
    Walk.GroupRow = entry->DirRow;
    Walk.GroupBefore = nullptr;
    Walk.LastOfSize.Clear();
    Walk.LastOfSize.Place(int32_t(entry->Size), entry);
  } else {
    InsertEntry(entry);
  }
  if (!rec.LongName.empty()) KeepLongName(Walk.CurrentDirRow, rec.Name.View(), rec.LongName);
  ListCursor = entry;
  ++DiskInfo.FileCount;
  ++Walk.EntryCount;
}

void WalkOneDirectory(const std::string& path, std::string_view mask) {
  std::string filespec;
  filespec.reserve(path.size() + mask.size());
  filespec.assign(path).append(mask);
  int error = FindFirst(filespec, AttrAnyFile, Walk.Rec);
  if (error == 0) {
    TakeEntry();
    while ((error = FindNext(Walk.Rec)) == 0) TakeEntry();
  }
  Walk.Rec.State.reset();
  int result = (error == DosNoMoreFiles || error == 0) ? 0 : error;
  // A read that failed part way may end the search as if it were complete; it still failed.
  const int io_error = TakeIoResult();
  if (result == 0 && io_error != 0) result = io_error;
  Walk.WalkResult = result;
  // The words come from the search just made: nothing of the disk was asked since.
  if (result != 0) Walk.Failures.push_back(WalkFailure{path, result, FailureText(result)});
}

}  // namespace

void InitCatalog() {
  for (DirTableRow& row : DirTable) {
    row.Path.clear();
    row.EndMark = 1;
  }
  ListHead = nullptr;
  ListCursor = nullptr;
  ResetWalk(false);
}

void WalkDirectories(std::string_view start_spec, bool include_subs, int& walk_result) {
  if (ListHead != nullptr) FreeFileList();

  const size_t cut = start_spec.find_last_of("\\/:");
  const std::string_view directory =
      cut == std::string_view::npos ? std::string_view() : start_spec.substr(0, cut + 1);
  const std::string_view mask =
      cut == std::string_view::npos ? start_spec : start_spec.substr(cut + 1);

  ResetWalk(include_subs);
  Walk.Mask.assign(mask);
  DiskInfo.FileCount = 0;
  DirTable[1].Path.assign(directory);
  DirTable[1].EndMark = 0;
  DirTable[2].EndMark = 1;

  while (DirTable[Walk.CurrentDirRow].EndMark == 0) {
    WalkOneDirectory(DirTable[Walk.CurrentDirRow].Path, mask);
    ++Walk.CurrentDirRow;
  }
  EndSearchAhead();
  walk_result = Walk.WalkResult;
  Walk.LastOfSize.Release();
}

const std::vector<WalkFailure>& WalkFailures() { return Walk.Failures; }
int DirectoriesNotWalked() { return Walk.NotWalked; }

std::string EntryLongName(const FileEntry& entry) {
  if (Walk.LongNames.empty()) return std::string();
  const uint8_t row = uint8_t(entry.DirRow);
  const std::string_view name = entry.Name.View();
  if (!Walk.LongNamesSorted) {
    std::sort(Walk.LongNames.begin(), Walk.LongNames.end(), [](const auto& a, const auto& b) {
      return a.Row != b.Row ? a.Row < b.Row : ShortOf(a) < ShortOf(b);
    });
    Walk.LongNamesSorted = true;
  }
  const auto found = std::lower_bound(Walk.LongNames.begin(), Walk.LongNames.end(), std::make_pair(row, name),
                                      [](const WalkState::LongNameRef& r, const std::pair<uint8_t, std::string_view>& k) {
                                        return r.Row != k.first ? r.Row < k.first : ShortOf(r) < k.second;
                                      });
  if (found == Walk.LongNames.end() || found->Row != row || ShortOf(*found) != name) return std::string();
  return std::string(Walk.LongNameText, found->At + found->NameLength, found->LongLength);
}

std::string DirTablePath(int row) {
  if (row < 1 || row > Walk.DirRowCount || row > DirTableRows) return std::string();
  return DirTable[row].Path;
}

void FreeFileList() {
  ListCursor = ListHead;
  while (ListCursor != nullptr) {
    ListHead = ListCursor->Next;
    HeapFree(ListCursor, FileEntryBytes);
    ListCursor = ListHead;
  }
  ListHead = nullptr;
  Walk.Tail = nullptr;
  Walk.GroupBefore = nullptr;
  Walk.LastOfSize.Release();
  ForgetLongNames();
}

void OutOfHeapStop() { FatalStop("\nERROR - out of Heap memory.\nExecution terminated.\n", 1); }

}  // namespace lablet
