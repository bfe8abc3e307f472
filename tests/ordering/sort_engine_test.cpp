#include "ordering/sort_engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <vector>

#include "catalog/file_list.hpp"
#include "ordering/name_order.hpp"
#include "platform/dos/dos.hpp"
#include "platform/dos/heap.hpp"
#include "platform/runtime/fatal.hpp"
#include "support/test_env.hpp"

namespace lablet {
namespace {

namespace fs = std::filesystem;

// The key the ordering test looks at and the place the item was put at, then room for the
// longest item a test sorts; a run moves only its item size of it.
struct Item {
  uint32_t Key = 0;
  uint32_t Serial = 0;
  uint8_t Fill[56] = {};
};
constexpr int ItemBytes = 16;

// With 16-byte items this budget gives 3 slots of one block: 8 items a page, 24 in memory.
constexpr int64_t ThreeSlotBudget = 2032 + 400;
constexpr int ItemsPerSmallPage = 8;

// What the procedures of a run see; reset by the fixture.
struct RunRecord {
  std::vector<Item> in;
  std::vector<Item> out;
  std::vector<Item> salvaged;
  int puts = 0;
  int output_calls = 0;
  int unchanged_takes = 0;  // takes that left the buffer as it was
  std::function<void(int)> after_put;  // called with the number of items put so far
  std::function<void()> after_takes;   // called when the output procedure has taken all
};
RunRecord run;

bool KeyLess(const void* a, const void* b) {
  uint32_t x = 0, y = 0;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return x < y;
}

void PutAll() {
  for (const Item& item : run.in) {
    SortPutItem(&item);
    ++run.puts;
    if (run.after_put) run.after_put(run.puts);
  }
}

void TakeAll() {
  ++run.output_calls;
  while (!SortAtEnd()) {
    Item item;
    item.Key = 0xDEADBEEF;
    item.Serial = 0xFFFFFFFF;
    SortTakeItem(&item);
    if (item.Serial == 0xFFFFFFFF) {
      ++run.unchanged_takes;
    } else {
      run.out.push_back(item);
    }
  }
  if (run.after_takes) run.after_takes();
}

void SalvageAll() {
  Item item;
  while (SortSalvageItem(&item)) run.salvaged.push_back(item);
}

int SortRun(int item_size = ItemBytes) { return SortItems(item_size, PutAll, KeyLess, TakeAll, SalvageAll); }

std::vector<Item> Items(std::vector<uint32_t> keys) {
  std::vector<Item> items;
  for (uint32_t key : keys) {
    Item item;
    item.Key = key;
    item.Serial = uint32_t(items.size());
    items.push_back(item);
  }
  return items;
}

std::vector<Item> RandomItems(int count, uint32_t key_range, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<uint32_t> keys;
  for (int i = 0; i < count; ++i) keys.push_back(gen() % key_range);
  return Items(keys);
}

std::vector<uint32_t> Serials(const std::vector<Item>& items) {
  std::vector<uint32_t> serials;
  for (const Item& item : items) serials.push_back(item.Serial);
  return serials;
}

// Every input item once, in ascending key order.
void ExpectSortedPermutation(const std::vector<Item>& in, const std::vector<Item>& out) {
  ASSERT_EQ(out.size(), in.size());
  EXPECT_TRUE(std::is_sorted(out.begin(), out.end(),
                             [](const Item& a, const Item& b) { return a.Key < b.Key; }));
  std::vector<uint32_t> a = Serials(in), b = Serials(out);
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b);
  for (const Item& item : out) EXPECT_EQ(item.Key, in[item.Serial].Key);
}

bool WorkFileExists() { return fs::exists(fs::symlink_status(SortWorkFileName)); }

class SortEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run = RunRecord{};
    old_cwd = fs::current_path();
    scratch = testing::MakeScratchDir("sort-engine");
    fs::current_path(scratch);
    ClearFileFaults();
    FailHeapAfter(-1);
    SetLargestFreeBlock(-1);
    blocks_before = HeapBlocksInUse();
  }
  void TearDown() override {
    EXPECT_FALSE(WorkFileExists()) << "a run left its work file behind";
    EXPECT_EQ(HeapBlocksInUse(), blocks_before) << "a run kept heap blocks";
    ClearFileFaults();
    FailHeapAfter(-1);
    SetLargestFreeBlock(-1);
    fs::current_path(old_cwd);
    std::error_code ec;
    fs::remove_all(scratch, ec);
  }

  fs::path old_cwd;
  fs::path scratch;
  int64_t blocks_before = 0;
};

TEST(SortPlanTest, BudgetGivesSlotsPagesAndItems) {
  struct Case {
    int item_size;
    int64_t budget;
    SortPlan plan;
  } cases[] = {
      {49, 300000, {SortOk, 5, 464, 59392, 1212}},   // 2,327 blocks div 5 = 465, cut to 464
      {49, 2482, {SortOk, 3, 1, 128, 2}},            // the smallest budget that sorts 49 bytes
      {49, 2481, {SortNoMemory, 0, 0, 0, 0}},
      {49, 655360, {SortOk, 10, 508, 65024, 1327}},  // the default budget
      {53, 655360, {SortOk, 10, 508, 65024, 1226}},  // a FileEntry of this host
      {49, 2098 + 57 * 128, {SortOk, 3, 19, 2432, 49}},   // 20 blocks or fewer stay as they are
      {49, 2098 + 60 * 128, {SortOk, 3, 20, 2560, 52}},
      {49, 2098 + 69 * 128, {SortOk, 3, 20, 2560, 52}},   // 23 blocks lowered to 20
      {200, 2800, {SortNoMemory, 0, 0, 0, 0}},       // a page of 128 bytes holds no 200-byte item
      {49, 1000, {SortNoMemory, 0, 0, 0, 0}},        // usable memory below 0
      {49, 3000000, {SortOk, 11, 508, 65024, 1327}}, // more than 11 slots could use
      {1, 655360, {SortBadItemSize, 0, 0, 0, 0}},
      {0, 655360, {SortBadItemSize, 0, 0, 0, 0}},
      {-5, 655360, {SortBadItemSize, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "item " << c.item_size << " budget " << c.budget);
    const SortPlan plan = ComputeSortPlan(c.item_size, c.budget);
    EXPECT_EQ(plan.Result, c.plan.Result);
    if (c.plan.Result != SortOk) continue;
    EXPECT_EQ(plan.SlotCount, c.plan.SlotCount);
    EXPECT_EQ(plan.BlocksPerPage, c.plan.BlocksPerPage);
    EXPECT_EQ(plan.PageBytes, c.plan.PageBytes);
    EXPECT_EQ(plan.ItemsPerPage, c.plan.ItemsPerPage);
  }
}

TEST_F(SortEngineTest, PlanWithoutPageCallsNoProcedure) {
  struct Case {
    int item_size;
    int64_t budget;
    int result;
  } cases[] = {{0, 655360, SortBadItemSize}, {1, 655360, SortBadItemSize},
               {-1, 655360, SortBadItemSize}, {ItemBytes, 2000, SortNoMemory}};
  run.in = Items({3, 1, 2});
  for (const Case& c : cases) {
    SetLargestFreeBlock(c.budget);
    EXPECT_EQ(SortRun(c.item_size), c.result);
    EXPECT_EQ(run.puts, 0);
    EXPECT_EQ(run.output_calls, 0);
    EXPECT_TRUE(run.salvaged.empty());
  }
}

TEST_F(SortEngineTest, HeapThatRefusesThePagesGivesNoMemory) {
  FailHeapAfter(3);  // both item buffers and one page of the ten
  run.in = Items({3, 1, 2});
  EXPECT_EQ(SortRun(), SortNoMemory);
  EXPECT_EQ(run.puts, 0);
  EXPECT_EQ(run.output_calls, 0);
}

TEST_F(SortEngineTest, InputsComeOutCompleteAndInOrder) {
  std::vector<uint32_t> ascending, descending, equal, organ;
  for (uint32_t k = 0; k < 80; ++k) {
    ascending.push_back(k);
    descending.push_back(80 - k);
    equal.push_back(7);
    organ.push_back(k < 40 ? k : 80 - k);
  }
  struct Case {
    const char* name;
    int64_t budget;
    std::vector<Item> items;
  } cases[] = {
      {"none", -1, {}},
      {"one", -1, Items({42})},
      {"random in memory", -1, RandomItems(5000, 1000, 1)},
      // Ten pages in a 3-slot plan: the work file holds most of them.
      {"ascending, ten pages", ThreeSlotBudget, Items(ascending)},
      {"descending, ten pages", ThreeSlotBudget, Items(descending)},
      {"all equal, ten pages", ThreeSlotBudget, Items(equal)},
      {"rise and fall, ten pages", ThreeSlotBudget, Items(organ)},
      {"random, ten pages", ThreeSlotBudget, RandomItems(80, 30, 2)},
      {"random, many pages", ThreeSlotBudget, RandomItems(3000, 100000, 3)},
      {"random, 32,767 items", -1, RandomItems(32767, 5000, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run = RunRecord{};
    run.in = c.items;
    SetLargestFreeBlock(c.budget);
    EXPECT_EQ(SortRun(), SortOk);
    EXPECT_EQ(run.output_calls, 1);
    EXPECT_EQ(run.unchanged_takes, 0);
    ExpectSortedPermutation(run.in, run.out);
    EXPECT_TRUE(run.salvaged.empty());
  }
}

// Items the ordering test cannot tell apart come out where the partitioning leaves them, with the
// middle item of each range as the pivot; the disk traffic follows from the victim rule. The
// figures were worked out from the partition loop, the push rule and the victim choice.
TEST_F(SortEngineTest, EqualKeysAndPageTrafficFollowPartitioningAndVictimRule) {
  std::vector<uint32_t> all_equal(8, 7), pattern, rising, falling;
  for (uint32_t k = 0; k < 80; ++k) {
    pattern.push_back(k * 7 % 5);
    rising.push_back(k);
    falling.push_back(80 - k);
  }
  std::vector<uint32_t> long_fall;
  for (uint32_t k = 0; k < 7680; ++k) long_fall.push_back(7680 - k);
  struct Case {
    const char* name;
    int item_size;
    int64_t budget;
    std::vector<uint32_t> keys;
    std::vector<uint32_t> serials;  // empty: as the same items sorted in memory
    int64_t reads;
    int64_t writes;
  } cases[] = {
      // Pairs swapped from both ends inwards, then each half the same way.
      {"eight equal items", ItemBytes, -1, all_equal, {5, 4, 7, 6, 1, 0, 3, 2}, 0, 0},
      {"two equal pairs", ItemBytes, -1, {2, 1, 2, 1}, {3, 1, 0, 2}, 0, 0},
      // 3 slots of 8 items: 2 filler pages and 7 pages passed on while feeding.
      {"equal keys through the work file", ItemBytes, ThreeSlotBudget, pattern, {}, 34, 37},
      {"rising through the work file", ItemBytes, ThreeSlotBudget, rising, {}, 34, 12},
      {"falling through the work file", ItemBytes, ThreeSlotBudget, falling, {}, 35, 20},
      // 4 slots of 768 items: the victim is always among the first three.
      {"falling past four slots", 64, 198740, long_fall, {}, 30, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> expected = c.serials;
    if (expected.empty()) {
      run = RunRecord{};
      run.in = Items(c.keys);
      SetLargestFreeBlock(-1);
      ASSERT_EQ(SortRun(c.item_size), SortOk);
      ASSERT_EQ(SortPageReads(), 0);
      expected = Serials(run.out);
    }
    run = RunRecord{};
    run.in = Items(c.keys);
    SetLargestFreeBlock(c.budget);
    EXPECT_EQ(SortRun(c.item_size), SortOk);
    EXPECT_EQ(Serials(run.out), expected);
    EXPECT_EQ(SortPageReads(), c.reads);
    EXPECT_EQ(SortPageWrites(), c.writes);
  }
}

// File-list entries by name, which the engine recognises and sorts its own way while they all lie
// in memory: every entry ends exactly where the same order, called as any other test, leaves it
// (names from few letters, so that many are equal; the serial kept in Size).
std::vector<FileEntry> entries_in, entries_out;
void PutEntries() {
  for (const FileEntry& e : entries_in) SortPutItem(&e);
}
void TakeEntries() {
  while (!SortAtEnd()) {
    FileEntry e{};
    SortTakeItem(&e);
    entries_out.push_back(e);
  }
}
bool NameLessCalled(const void* a, const void* b) {
  return EntryNameLess(*static_cast<const FileEntry*>(a), *static_cast<const FileEntry*>(b));
}

TEST_F(SortEngineTest, EntriesByNameEndWhereTheCalledOrderLeavesThem) {
  struct Case {
    const char* name;
    int count;
    int letters;  // 1: every name the same
    int64_t budget;
  } cases[] = {
      {"one", 1, 3, -1},
      {"all equal", 700, 1, -1},
      {"many equal, one page part full", 5000, 3, -1},
      {"every slot full", 12260, 4, -1},
      {"through the work file", 3000, 3, 20000},
  };
  std::mt19937 random(53);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    entries_in.clear();
    for (int k = 0; k < c.count; ++k) {
      FileEntry e{};
      std::string name;
      for (size_t n = 1 + random() % 3; n > 0; --n) name += char('A' + random() % unsigned(c.letters));
      e.Name = name + (random() % 2 == 0 ? ".TXT" : "");
      e.Size = k;
      entries_in.push_back(e);
    }
    SetLargestFreeBlock(c.budget);
    std::vector<int32_t> orders[2];
    int64_t reads[2] = {}, writes[2] = {};
    for (int called = 0; called < 2; ++called) {
      entries_out.clear();
      ASSERT_EQ(SortItems(FileEntryBytes, PutEntries, called != 0 ? NameLessCalled : EntryNameItemsLess, TakeEntries),
                SortOk);
      ASSERT_EQ(entries_out.size(), entries_in.size());
      for (const FileEntry& e : entries_out) {
        orders[called].push_back(int32_t(e.Size));
        EXPECT_EQ(std::memcmp(&e, &entries_in[size_t(e.Size)], sizeof e), 0);
      }
      reads[called] = SortPageReads();
      writes[called] = SortPageWrites();
    }
    EXPECT_EQ(orders[0], orders[1]);
    EXPECT_EQ(reads[0], reads[1]);
    EXPECT_EQ(writes[0], writes[1]);
    EXPECT_TRUE(std::is_sorted(entries_out.begin(), entries_out.end(),
                               [](const FileEntry& a, const FileEntry& b) { return EntryNameLess(a, b); }));
  }
}

TEST_F(SortEngineTest, OneItemIsDeliveredUnchanged) {
  Item item;
  item.Key = 9;
  for (int i = 0; i < 8; ++i) item.Fill[i] = uint8_t(0xA0 + i);
  run.in = {item};
  EXPECT_EQ(SortRun(), SortOk);
  ASSERT_EQ(run.out.size(), 1u);
  EXPECT_EQ(std::memcmp(&run.out[0], &item, ItemBytes), 0);
}

TEST_F(SortEngineTest, NoItemsMeansAtEndAtOnceAndNoDisk) {
  EXPECT_EQ(SortRun(), SortOk);
  EXPECT_EQ(run.output_calls, 1);
  EXPECT_TRUE(run.out.empty());
  EXPECT_EQ(SortPageWrites(), 0);
  EXPECT_EQ(SortPageReads(), 0);
}

TEST_F(SortEngineTest, WorkFileBeginsWithTheItemAfterTheSlotsAreFull) {
  // 5 slots of 1,212 49-byte items: 6,060 fit, the 6,061st makes the work file.
  SetLargestFreeBlock(300000);
  constexpr int InMemory = 6060;
  for (int extra : {0, 1}) {
    SCOPED_TRACE(extra);
    run = RunRecord{};
    run.in = RandomItems(InMemory + extra, 1 << 30, 5);
    bool existed_early = false;
    int64_t writes_at_creation = -1;
    int64_t file_bytes_at_creation = -1;
    run.after_put = [&](int puts) {
      if (puts < InMemory + 1) existed_early = existed_early || WorkFileExists();
      if (puts == InMemory + 1) {
        writes_at_creation = SortPageWrites();
        file_bytes_at_creation = int64_t(fs::file_size(SortWorkFileName));
      }
    };
    EXPECT_EQ(SortRun(49), SortOk);
    EXPECT_FALSE(existed_early);
    if (extra == 0) {
      EXPECT_EQ(SortPageWrites(), 0);
      EXPECT_EQ(SortPageReads(), 0);
    } else {
      EXPECT_EQ(writes_at_creation, 5);  // 4 filler pages, then the last slot's page
      EXPECT_EQ(file_bytes_at_creation, 5 * 59392);
    }
    ASSERT_EQ(run.out.size(), run.in.size());
  }
}

TEST_F(SortEngineTest, AStopWhileTheWorkFileExistsRemovesItAndOnlyThen) {
  // The program's stops (a signal, a fatal error) remove the work file of the run in progress.
  SetLargestFreeBlock(300000);
  run.in = RandomItems(6061, 1 << 30, 7);
  bool removed_by_stop = false;
  run.after_put = [&](int puts) {
    if (puts != 6061) return;
    EXPECT_TRUE(WorkFileExists());
    RemoveFileOnStop();
    removed_by_stop = !WorkFileExists();
  };
  SortRun(49);  // the run fails once its file is gone; what matters is the stop's work
  EXPECT_TRUE(removed_by_stop);
  // After the run a file of that name is someone else's.
  { std::ofstream(SortWorkFileName) << "not ours"; }
  RemoveFileOnStop();
  EXPECT_TRUE(WorkFileExists());
  fs::remove(SortWorkFileName);
}

TEST_F(SortEngineTest, FeedingWritesEachPageInOrderAsTheNextBegins) {
  SetLargestFreeBlock(ThreeSlotBudget);
  run.in = RandomItems(10 * ItemsPerSmallPage, 1000, 6);
  int checked = 0;
  run.after_put = [&](int puts) {
    // The first item of page p (p >= 3) pushes page p - 1 out of the last slot to its place.
    if (puts <= 3 * ItemsPerSmallPage || (puts - 1) % ItemsPerSmallPage != 0) return;
    const int page = (puts - 1) / ItemsPerSmallPage - 1;
    std::ifstream file(SortWorkFileName, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), size_t(page + 1) * 128);
    for (int i = 0; i < ItemsPerSmallPage; ++i) {
      const Item& item = run.in[size_t(page * ItemsPerSmallPage + i)];
      EXPECT_EQ(std::memcmp(bytes.data() + page * 128 + i * ItemBytes, &item, ItemBytes), 0);
    }
    ++checked;
  };
  EXPECT_EQ(SortRun(), SortOk);
  EXPECT_EQ(checked, 7);
  ExpectSortedPermutation(run.in, run.out);
}

TEST_F(SortEngineTest, SlotsPastTheThirdKeepTheirPagesForTheWholeRun) {
  // 5 slots of 3,264 items. Only slots 0 to 2 are ever victims, so slot 3 keeps page 3 (whose
  // copy in the work file is the filler written from it) and slot 4 the last page filled, which
  // is never written at all.
  SetLargestFreeBlock(264168);
  const SortPlan plan = ComputeSortPlan(ItemBytes, 264168);
  ASSERT_EQ(plan.SlotCount, 5);
  ASSERT_EQ(plan.ItemsPerPage, 3264);
  const size_t page_bytes = size_t(plan.PageBytes);
  run.in = RandomItems(30000, 1 << 30, 11);  // pages 0 to 9
  std::vector<char> file_at_end;
  run.after_takes = [&] {
    std::ifstream file(SortWorkFileName, std::ios::binary);
    file_at_end.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(SortRun(), SortOk);
  ExpectSortedPermutation(run.in, run.out);
  ASSERT_EQ(file_at_end.size(), 9 * page_bytes);  // pages 0 to 8
  for (size_t i = 0; i < 3264; ++i) {
    uint32_t serial = 0;
    std::memcpy(&serial, file_at_end.data() + 3 * page_bytes + i * ItemBytes + 4, 4);
    EXPECT_EQ(serial, 3 * 3264 + i);
  }
}

// Failures after the input began. Each leaves the input procedure to run to its end, delivers
// nothing more, and hands the salvage what is still intact.
TEST_F(SortEngineTest, FailuresStopTheRunAndSalvageWhatIsIntact) {
  const int pages = 10;
  const int feed_writes = 2 + (pages - 3);  // 2 filler pages, then each page the last slot passes on
  enum Salvage { PutOrder, EverySerial, DistinctSubset };
  struct Case {
    const char* name;
    FileFaults faults;
    int items;
    int result;
    Salvage salvage;
    int held;  // items the engine took before the failure
  } cases[] = {
      // The 25th item would begin page 3 of 3 slots and so makes the work file.
      {"work file cannot be created", {.FailCreateAfter = 0}, pages * 8, SortNoWorkFile, PutOrder, 24},
      {"filler page write moves too little", {.ShortWriteAfter = 0}, pages * 8, SortWriteFailed,
       PutOrder, 24},
      // Fillers 0 and 1 and pages 2 and 3 are written; page 4, pushed out by item 41, is not.
      {"later page write while feeding", {.ShortWriteAfter = 4}, pages * 8, SortWriteFailed,
       PutOrder, 40},
      {"victim write while sorting", {.ShortWriteAfter = feed_writes}, pages * 8, SortWriteFailed,
       EverySerial, pages * 8},
      {"first read while sorting", {.ShortReadAfter = 0}, pages * 8, SortReadFailed,
       DistinctSubset, pages * 8},
      {"32,768th put", {}, 32768, SortTooManyItems, PutOrder, 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run = RunRecord{};
    run.in = RandomItems(c.items, 500, 7);
    SetLargestFreeBlock(ThreeSlotBudget);
    SetFileFaults(c.faults);
    EXPECT_EQ(SortRun(), c.result);
    ClearFileFaults();
    EXPECT_EQ(run.puts, c.items);
    EXPECT_EQ(run.output_calls, 0);
    EXPECT_TRUE(run.out.empty());
    EXPECT_FALSE(WorkFileExists());
    std::vector<uint32_t> got = Serials(run.salvaged);
    for (const Item& item : run.salvaged) {
      ASSERT_LT(item.Serial, run.in.size());
      EXPECT_EQ(item.Key, run.in[item.Serial].Key);
    }
    std::vector<uint32_t> put = Serials(run.in);
    if (c.salvage == PutOrder) {
      // Everything that was held, in the order it was put.
      put.resize(size_t(c.held));
      EXPECT_EQ(got, put);
    } else {
      std::sort(got.begin(), got.end());
      EXPECT_TRUE(std::adjacent_find(got.begin(), got.end()) == got.end());
      EXPECT_LE(got.size(), size_t(c.held));
      if (c.salvage == EverySerial) {
        EXPECT_EQ(got, put);
      }
    }
  }
}

TEST_F(SortEngineTest, ReadFailureWhileDeliveringEndsTakesAndSalvagesTheRestInOrder) {
  SetLargestFreeBlock(ThreeSlotBudget);
  run.in = RandomItems(10 * ItemsPerSmallPage, 1000, 8);
  ASSERT_EQ(SortRun(), SortOk);
  const int64_t reads = SortPageReads();
  ASSERT_GT(reads, 0);

  const std::vector<Item> in = run.in;
  run = RunRecord{};
  run.in = in;
  SetFileFaults({.ShortReadAfter = int(reads - 1)});  // the last read, which delivery makes
  EXPECT_EQ(SortRun(), SortReadFailed);
  ClearFileFaults();
  EXPECT_EQ(run.output_calls, 1);
  EXPECT_EQ(run.unchanged_takes, 1);  // the take that failed left its buffer alone
  EXPECT_GT(run.out.size(), 0u);
  EXPECT_LT(run.out.size(), in.size());
  // What was taken and what was salvaged after it are one ascending run of distinct items.
  std::vector<Item> all = run.out;
  all.insert(all.end(), run.salvaged.begin(), run.salvaged.end());
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                             [](const Item& a, const Item& b) { return a.Key < b.Key; }));
  std::set<uint32_t> distinct;
  for (const Item& item : all) distinct.insert(item.Serial);
  EXPECT_EQ(distinct.size(), all.size());
}

TEST_F(SortEngineTest, PlantedLinkIsNeitherFollowedNorTruncated) {
  {
    std::ofstream other("precious.txt");
    other << "keep me";
  }
  fs::create_symlink("precious.txt", SortWorkFileName);
  SetLargestFreeBlock(ThreeSlotBudget);
  run.in = RandomItems(10 * ItemsPerSmallPage, 1000, 9);
  EXPECT_EQ(SortRun(), SortNoWorkFile);
  EXPECT_TRUE(fs::is_symlink(SortWorkFileName));
  std::ifstream other("precious.txt");
  std::string text((std::istreambuf_iterator<char>(other)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "keep me");
  fs::remove(SortWorkFileName);
}

TEST_F(SortEngineTest, StaleWorkFileOfAnEarlierRunIsReplacedAndRemoved) {
  {
    std::ofstream stale(SortWorkFileName);
    stale << std::string(100000, 'x');
  }
  SetLargestFreeBlock(ThreeSlotBudget);
  run.in = RandomItems(10 * ItemsPerSmallPage, 1000, 10);
  EXPECT_EQ(SortRun(), SortOk);
  ExpectSortedPermutation(run.in, run.out);
}

}  // namespace
}  // namespace lablet
