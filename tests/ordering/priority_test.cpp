/*
 * Checks how the file list is put in order: the rank an extension gets, the comparison of two
 * entries, the re-sort of the whole list, and the menu and dialog that edit the priority
 * extensions. The tests work on globals (ListHead, ListCursor, DiskInfo, Settings, ExtensionMenu)
 * and on switches that make the heap or the work file fail; the fixture resets the list's state,
 * the settings and the switches around each test. A typical test builds a list in walk order,
 * calls ResortFileList or the dialog, and reads the nodes back as names or serials. A test that
 * builds several lists has to free the old one and zero DiskInfo before the next, or the nodes and
 * counts of two cases would mix.
 */
#include "ordering/priority.hpp"
#include "ordering/resort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "catalog/disk_info.hpp"
#include "ordering/sort_engine.hpp"
#include "platform/dos/dos.hpp"
#include "platform/dos/heap.hpp"
#include "platform/screen/keys.hpp"
#include "platform/screen/screen.hpp"
#include "shell/settings.hpp"
#include "support/file_list_builder.hpp"
#include "support/test_env.hpp"

namespace lablet {
namespace {

namespace fs = std::filesystem;

// With 53-byte entries: 3 slots of one block, 2 entries a page, 6 in memory.
constexpr int64_t ThreeSlotBudget = 2106 + 400;

// One file of a test list, by default an ordinary file with only the archive bit.
struct Entry {
  std::string name;
  uint16_t attr = AttrArchive;
  int32_t serial = 0;  // kept in Size, so every entry can be told apart
};

// Builds the list in the given order, as the walk leaves it, and counts it in FileCount.
void MakeList(const std::vector<Entry>& entries) {
  // Expects an empty list: the tail starts at null, so nodes of an earlier case must have been
  // freed by the caller.
  FileEntry* tail = nullptr;
  for (const Entry& e : entries) {
    FileEntry record{};
    record.Name = e.name;
    record.Attr = e.attr;
    record.Size = e.serial;
    record.DirRow = 1;
    ASSERT_NE(testing::AppendFileEntry(tail, record), nullptr);
  }
  ListCursor = ListHead;
}

// Gives each name its position as serial: size() is read before the push, so "AB.COM", "A.TXT" get
// 0 and 1. Two entries of the same name still differ by serial.
std::vector<Entry> Numbered(const std::vector<std::string>& names) {
  std::vector<Entry> entries;
  for (const std::string& name : names) entries.push_back({name, AttrArchive, int32_t(entries.size())});
  return entries;
}

std::vector<std::string> ListNames() {
  std::vector<std::string> names;
  for (FileEntry* e = ListHead; e != nullptr; e = e->Next) names.push_back(e->Name.Str());
  return names;
}

// The serials in list order. Its size also serves as the node count, as it follows the Next links
// and does not rely on DiskInfo.
std::vector<int32_t> ListSerials() {
  std::vector<int32_t> serials;
  // A copy of each size: a packed field cannot be bound to a reference.
  for (FileEntry* e = ListHead; e != nullptr; e = e->Next) serials.push_back(int32_t(e->Size));
  return serials;
}

// Needs at least five strings, since slots 0 to 4 are read without a check of the size. An empty
// string clears its slot.
void SetExtensions(std::vector<std::string> extensions) {
  for (int k = 0; k < 5; ++k) Settings.PriorityExt[k] = extensions[size_t(k)];
}

// Starts each test with zeroed counts and settings, the five usual extensions and no fault armed,
// and ends it with a check for leaked blocks and a work file left behind.
class PriorityTest : public testing::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    InitCatalog();
    DiskInfo = DiskInfoRecord{};
    Settings = SettingsRecord{};
    SetExtensions({"EXE", "COM", "ZIP", "DOC", "TXT"});
    ClearFileFaults();
    FailHeapAfter(-1);
    SetLargestFreeBlock(-1);
    // Taken last, so that what the setup itself allocates is not counted as a leak.
    blocks_before = HeapBlocksInUse();
  }
  // The faults go off before anything else runs, as a test may have ended early with one still
  // armed. The block count has to be compared before FreeFileList, while the nodes are still there
  // to be counted.
  void TearDown() override {
    ClearFileFaults();
    FailHeapAfter(-1);
    SetLargestFreeBlock(-1);
    // symlink_status does not follow links, so even a dangling link under the work file's name
    // would be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(SortWorkFileName)));
    // Every node allocated is in the list, and the engine kept nothing.
    EXPECT_EQ(HeapBlocksInUse() - blocks_before, int64_t(ListSerials().size()));
    if (ListHead != nullptr) FreeFileList();
    UnmapAllDrives();
    ScreenTest::TearDown();
  }

  // The counts and the list agree, as the panels and the print job rely on.
  void ExpectSoundList() {
    const size_t nodes = ListSerials().size();
    // The count stops at 32767, the top of a signed 16-bit number, while the list may be longer:
    // 32770 nodes are reported as 32767.
    EXPECT_EQ(size_t(DiskInfo.FileCount), std::min<size_t>(nodes, 32767));
    EXPECT_EQ(DiskInfo.ListedCount, DiskInfo.FileCount);
    EXPECT_EQ(ListCursor, ListHead);
  }

  // Heap blocks in use at the end of SetUp; TearDown expects exactly one more for every node in
  // the list.
  int64_t blocks_before = 0;
};

// Ranks run from 1 to 5 by slot, and 6 means no match. For A.B.ZIP the extension starts after the
// first dot and is cut to "B.Z", so it misses ZIP and gets 6.
TEST_F(PriorityTest, ExtensionRankFollowsTheFirstMatchingEntry) {
  SetExtensions({"EXE", "COM", "ZIP", "COM", "TXT"});
  struct Case {
    const char* name;
    int rank;
  } cases[] = {
      {"A.EXE", 1}, {"A.COM", 2},  // named twice: the lower number wins
      {"A.TXT", 5}, {"A.BAT", 6}, {"COMMAND", 6}, {"README.", 6}, {"A.exe", 6},
      {"A.EXEC", 1},                // the extension is cut to 3 characters
      {"A.B.ZIP", 6},               // the extension begins after the first dot
  };
  for (const Case& c : cases) EXPECT_EQ(ExtensionRank(c.name), c.rank) << c.name;
  // Slots are compared exactly. A cleared slot does not match a name without extension, "exe" and
  // " EXE" do not match EXE, and "EXEC" is not cut to fit as a file's extension is. Only A.EX
  // finds its slot, the fifth.
  SetExtensions({"", "exe", "EXEC", " EXE", "EX"});
  for (const char* name : {"A", "A.EXE", "A.EX"}) {
    EXPECT_EQ(ExtensionRank(name), name == std::string("A.EX") ? 5 : 6) << name;
  }
}

// By name, the dot (0x2E) sorts below the letters, so A.TXT comes before AB.COM, and READ before
// READ.ME as the shorter of two equal starts. By priority, Z.EXE (1), A.COM (2) and X.TXT (5)
// lead, and the three names of rank 6 follow in name order.
TEST_F(PriorityTest, ResortOrdersByNameOrByPriorityExtensionAndDropsTheLabel) {
  struct Case {
    const char* name;
    bool use_priority;
    std::vector<std::string> extensions;
    std::vector<Entry> list;
    std::vector<std::string> expected;
  } cases[] = {
      {"by name, dot before letters", false, {"EXE", "COM", "ZIP", "DOC", "TXT"},
       Numbered({"AB.COM", "A.TXT", "READ.ME", "READ"}), {"A.TXT", "AB.COM", "READ", "READ.ME"}},
      {"rank before name; others last in name order", true, {"EXE", "COM", "ZIP", "DOC", "TXT"},
       Numbered({"A.COM", "COMMAND", "B.BAT", "Z.EXE", "X.TXT", "A.BAT"}),
       {"Z.EXE", "A.COM", "X.TXT", "A.BAT", "B.BAT", "COMMAND"}},
      {"an extension named twice ranks by its first entry", true, {"EXE", "COM", "ZIP", "COM", "TXT"},
       Numbered({"A.ZIP", "X.COM"}), {"X.COM", "A.ZIP"}},
      {"a cleared entry matches nothing", true, {"EXE", "", "ZIP", "DOC", "TXT"},
       Numbered({"A.COM", "B.ZIP", "Z.EXE"}), {"Z.EXE", "B.ZIP", "A.COM"}},
      {"the label goes, whatever its other bits",
       false,
       {"EXE", "COM", "ZIP", "DOC", "TXT"},
       {{"MYDISK", AttrVolumeId | AttrArchive, 0}, {"B.TXT", AttrArchive, 1}, {"A.TXT", AttrReadOnly, 2}},
       {"A.TXT", "B.TXT"}},
      {"a list of only the label", false, {"EXE", "COM", "ZIP", "DOC", "TXT"},
       {{"MYDISK", AttrVolumeId, 0}}, {}},
      {"an empty list", true, {"EXE", "COM", "ZIP", "DOC", "TXT"}, {}, {}},
      {"a name in two directories stays twice, side by side", false, {"EXE", "COM", "ZIP", "DOC", "TXT"},
       Numbered({"README.TXT", "B.EXE", "A.EXE", "README.TXT", "Z.DOC"}),
       {"A.EXE", "B.EXE", "README.TXT", "README.TXT", "Z.DOC"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The list, the counts and both settings are set anew, as the cases share one fixture.
    if (ListHead != nullptr) FreeFileList();
    DiskInfo = DiskInfoRecord{};
    Settings.UsePriorityExt = c.use_priority ? 1 : 0;
    SetExtensions(c.extensions);
    MakeList(c.list);
    ResortFileList();
    EXPECT_EQ(ListNames(), c.expected);
    ExpectSoundList();
    EXPECT_EQ(DiskInfo.FileCount, int16_t(c.expected.size()));
    if (c.expected.empty()) {
      EXPECT_EQ(ListHead, nullptr);
    }
  }
}

// Names of any bytes, with any length byte and anything past the length: the order of two entries
// by name is CompareText's on the names as far as their field holds them.
TEST_F(PriorityTest, EntryOrderByNameIsCompareTextsOnEveryInput) {
  // A fixed seed gives the same pairs on every run, so the n printed by a failure leads back to
  // the same input.
  std::mt19937 random(18);
  // Few distinct bytes, so that names often share long starts; 0 and 0xFF at the ends.
  const uint8_t bytes[] = {0x00, 0x01, 'A', 'B', 0x7F, 0x80, 0xFE, 0xFF};
  // Fills all 12 bytes whatever the length will be, so that bytes past the length are junk that
  // must not sway the order.
  auto fill = [&](FileEntry& e, const FileEntry* like) {
    for (int k = 0; k < 12; ++k) e.Name.Chars[k] = bytes[random() % 8];
    if (like != nullptr) {  // the start of the other entry's name, of some length
      // From 0 to 12 bytes; at 12 the two fields are equal and only the lengths can decide.
      const int shared = int(random() % 13);
      std::memcpy(e.Name.Chars, like->Name.Chars, size_t(shared));
    }
    // Picks 0 to 12 become true lengths, 13 is one more than the field holds, and 14 and 15 give
    // 200 to 255, which still fits the length byte.
    const unsigned pick = random() % 16;
    e.Name.Length = uint8_t(pick < 13 ? pick : (pick == 13 ? 13 : 200 + random() % 56));
  };
  // What counts as the name: the bytes up to the length, but never past the 12 of the field. The
  // view points into the entry, so it is good only while the entry lives.
  auto text = [](const FileEntry& e) {
    return std::string_view(reinterpret_cast<const char*>(e.Name.Chars), std::min<size_t>(e.Name.Length, 12));
  };
  for (int n = 0; n < 200000; ++n) {
    FileEntry a{}, b{};
    fill(a, nullptr);
    fill(b, n % 2 == 0 ? &a : nullptr);
    // Both directions are asked, so for equal names EntryLess must say false twice.
    ASSERT_EQ(EntryLess(a, b), CompareText(text(a), text(b)) < 0) << n;
    ASSERT_EQ(EntryLess(b, a), CompareText(text(b), text(a)) < 0) << n;
  }
}

// The files go in as ZED, ALPHA, MID. Neither that order nor the order by rank, which would put
// MID.EXE first, is the one expected, so only a sort by name passes.
TEST_F(PriorityTest, ResortOfARealDiskListsItsFilesInNameOrder) {
  const std::string image = (scratch / "disk.img").string();
  std::string out;
  ASSERT_EQ(testing::Run("mkfs.fat -C -F 12 -n MYDISK " + image + " 1440", &out), 0) << out;
  for (const char* name : {"ZED.TXT", "ALPHA.COM", "MID.EXE"}) {
    ASSERT_EQ(testing::Run("echo x > " + (scratch / name).string() + " && MTOOLS_SKIP_CHECK=1 mcopy -i " +
                               image + " " + (scratch / name).string() + " ::/" + name,
                           &out),
              0)
        << out;
  }
  std::string error;
  ASSERT_TRUE(MapDrive('A', image, error)) << error;
  // Starts at a value other than success, so that the 0 must come from the walk.
  int walk_result = -1;
  WalkDirectories("A:\\*.*", false, walk_result);
  ASSERT_EQ(walk_result, 0);
  ASSERT_EQ(DiskInfo.FileCount, 4);  // the label counts until the re-sort drops it
  ResortFileList();
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"ALPHA.COM", "MID.EXE", "ZED.TXT"}));
  ExpectSoundList();
}

TEST_F(PriorityTest, EngineWithoutMemoryLeavesTheListAsItWas) {
  // Less than the 2506 of ThreeSlotBudget, so the engine cannot start. The list then stays as the
  // walk left it, label included, and the count remains 3.
  SetLargestFreeBlock(2000);
  MakeList({{"MYDISK", AttrVolumeId, 0}, {"B.TXT", AttrArchive, 1}, {"A.TXT", AttrArchive, 2}});
  ResortFileList();
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"MYDISK", "B.TXT", "A.TXT"}));
  EXPECT_EQ(DiskInfo.FileCount, 3);
  EXPECT_EQ(DiskInfo.ListedCount, 3);
}

// The engine failing once the feed has begun: the list keeps every entry it can, never one twice,
// and FileCount counts exactly the nodes.
TEST_F(PriorityTest, FailedSortLeavesASoundList) {
  // What must be left of the entries, the label aside: all in walk order, all in whatever order,
  // some but not all in name order, or just some without repeats.
  enum Kept { AllInWalkOrder, AllInAnyOrder, SortedPart, SomeDistinct };
  struct Case {
    const char* name;
    FileFaults faults;
    int heap_after;  // allocations that still succeed; -1 all
    int entries;
    int64_t budget;
    Kept kept;
  } cases[] = {
      {"work file cannot be created", {.FailCreateAfter = 0}, -1, 20, ThreeSlotBudget, AllInWalkOrder},
      {"filler page write", {.ShortWriteAfter = 0}, -1, 20, ThreeSlotBudget, AllInWalkOrder},
      {"later page write while feeding", {.ShortWriteAfter = 3}, -1, 20, ThreeSlotBudget, AllInWalkOrder},
      // Ten pages: 2 filler pages and 7 passed on while feeding, then the sort's first victim.
      {"victim write while sorting", {.ShortWriteAfter = 9}, -1, 20, ThreeSlotBudget, AllInAnyOrder},
      {"read while sorting", {.ShortReadAfter = 0}, -1, 20, ThreeSlotBudget, SomeDistinct},
      {"read while delivering", {.ShortReadAfter = -2}, -1, 20, ThreeSlotBudget, SortedPart},
      {"more entries than the engine holds", {}, -1, 32770, -1, AllInWalkOrder},
      {"no memory for a new node", {}, 2 + 3 + 5, 20, ThreeSlotBudget, SortedPart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Entry> entries = {{"MYDISK", AttrVolumeId, -1}};
    // Names fall as the walk goes on, so a finished sort reverses the walk order.
    for (int i = 0; i < c.entries; ++i) {
      // Numbers from 99999 down to 67230 for the longest case keep five digits, so text order
      // equals number order. With 20 entries, F99980.TXT (serial 19) sorts first and F99999.TXT
      // (serial 0) last.
      entries.push_back({"F" + std::to_string(99999 - i) + ".TXT", AttrArchive, int32_t(i)});
    }
    if (ListHead != nullptr) FreeFileList();
    DiskInfo = DiskInfoRecord{};
    FileFaults faults = c.faults;
    // -2 is a marker of this table, not a fault setting: which read is the last is known only
    // after a run without faults, made here first with the same list and budget.
    if (faults.ShortReadAfter == -2) {
      // The last read of a run that succeeds is one that delivery makes.
      MakeList(entries);
      SetLargestFreeBlock(c.budget);
      ResortFileList();
      // The fault counts the reads that still succeed, so with 12 reads in all, 11 pass and the
      // twelfth fails.
      faults.ShortReadAfter = int(SortPageReads() - 1);
      ASSERT_GT(faults.ShortReadAfter, 0);
    }
    if (ListHead != nullptr) FreeFileList();
    DiskInfo = DiskInfoRecord{};
    MakeList(entries);
    // Counted with the list built, label node included, and before any fault is armed.
    const int64_t blocks_with_list = HeapBlocksInUse();
    SetLargestFreeBlock(c.budget);
    SetFileFaults(faults);
    // Armed only after the list is built, or MakeList would use up the allocations meant for the
    // re-sort.
    if (c.heap_after >= 0) FailHeapAfter(c.heap_after);
    ResortFileList();
    ClearFileFaults();
    FailHeapAfter(-1);
    EXPECT_FALSE(fs::exists(fs::symlink_status(SortWorkFileName)));

    ExpectSoundList();
    const std::vector<int32_t> serials = ListSerials();
    // The label's node must be gone, and one block for every entry lost. With 20 entries, a
    // re-sort that keeps 5 must end 1 + 15 blocks lower; a higher figure is a leak.
    EXPECT_EQ(HeapBlocksInUse(), blocks_with_list - 1 - (c.entries - int64_t(serials.size())));
    std::set<int32_t> distinct(serials.begin(), serials.end());
    EXPECT_EQ(distinct.size(), serials.size()) << "an entry appears twice";
    for (int32_t s : serials) {
      EXPECT_GE(s, 0);  // never the label, never a made-up entry
      EXPECT_LT(s, c.entries);
    }
    std::vector<int32_t> walk_order;
    for (int i = 0; i < c.entries; ++i) walk_order.push_back(i);
    switch (c.kept) {
      case AllInWalkOrder:
        EXPECT_EQ(serials, walk_order);
        break;
      case AllInAnyOrder:
        // A set iterates in rising order, so equality with 0, 1, 2, ... means that no entry is
        // missing, whatever the list's order.
        EXPECT_EQ(std::vector<int32_t>(distinct.begin(), distinct.end()), walk_order);
        break;
      case SortedPart:
        EXPECT_GT(serials.size(), 0u);
        EXPECT_LT(serials.size(), size_t(c.entries));
        // Name order is falling serial order here, so the serials must rise when read from the
        // back.
        EXPECT_TRUE(std::is_sorted(serials.rbegin(), serials.rend()));
        break;
      case SomeDistinct:
        break;
    }
  }
}

TEST_F(PriorityTest, PrepareAndRefreshFillTheMenuFromSettings) {
  // Four different colours, so that a menu field filled from the wrong setting shows up.
  Settings.Foreground = 2;
  Settings.Background = 1;
  Settings.HiForeground = 14;
  Settings.HiBackground = 4;
  // A leftover past the fifth item, which preparing the menu must blank.
  ExtensionMenu.Items[7] = "junk";
  PrepareExtensionMenu();
  EXPECT_EQ(ExtensionMenu.Title, "Priority Extensions");
  EXPECT_EQ(ExtensionMenu.Subtitle, "Press ESC to exit");
  const char* expected[5] = {"EXE", "COM", "ZIP", "DOC", "TXT"};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(ExtensionMenu.Items[k], expected[k]);
  for (int k = 5; k < ListMenuItems; ++k) EXPECT_TRUE(ExtensionMenu.Items[k].Empty());
  EXPECT_EQ(ExtensionMenu.ItemCount, 5);
  EXPECT_EQ(ExtensionMenu.Columns, 1);
  EXPECT_EQ(ExtensionMenu.PickMode, 1);
  EXPECT_EQ(ExtensionMenu.Left, 28);
  EXPECT_EQ(ExtensionMenu.Top, 7);
  EXPECT_EQ(ExtensionMenu.FrameStyle, 7);
  EXPECT_EQ(ExtensionMenu.PickFore, 14);
  EXPECT_EQ(ExtensionMenu.PickBack, 4);
  EXPECT_EQ(ExtensionMenu.ItemFore, 2);
  EXPECT_EQ(ExtensionMenu.ItemBack, 1);
  EXPECT_EQ(ExtensionMenu.MarkFore, 14);
  EXPECT_EQ(ExtensionMenu.Indent, 7);
  EXPECT_EQ(ExtensionMenu.EscAllowed, 1);

  // A loaded configuration brings other extensions and colours.
  SetExtensions({"PAS", "", "C", "H", "OBJ"});
  Settings.HiForeground = 11;
  RefreshExtensionMenu();
  EXPECT_EQ(ExtensionMenu.Items[0], "PAS");
  EXPECT_TRUE(ExtensionMenu.Items[1].Empty());
  EXPECT_EQ(ExtensionMenu.Items[4], "OBJ");
  EXPECT_EQ(ExtensionMenu.PickFore, 11);
}

// Looks at the screen while the dialog is still open. Once the '2' is used up, the dialog's next
// wait for a key runs the OnDry callback, which checks the picture and hands back Esc to end the
// dialog.
TEST_F(PriorityTest, DialogShowsTheFieldOverTheChosenExtension) {
  PrepareExtensionMenu();
  GotoXY(5, 20);
  Keys({'2'});
  bool looked = false;
  keys().OnDry([&]() -> int {
    // One Esc must be enough; a dialog that asks for another key gets an exception instead of an
    // endless supply.
    if (looked) throw KeysRanDry{};
    looked = true;
    EXPECT_EQ(At(28, 8, 53).find("Priority Extensions") != std::string::npos, true) << Row(8);
    EXPECT_EQ(At(37, 11, 5), "1 EXE");
    EXPECT_EQ(At(37, 12, 2), "2 ");
    EXPECT_EQ(At(39, 12, 3), "   ");  // the field starts empty, over COM
    EXPECT_EQ(AttrAt(39, 12), MakeAttr(Settings.HiForeground, Settings.HiBackground));
    EXPECT_EQ(At(37, 15, 5), "5 TXT");
    return KeyEsc;
  });
  SetExtensionsDialog();
  // Without this, a dialog that never asked for a second key would pass with none of the screen
  // checks run.
  EXPECT_TRUE(looked);
  // The field was drawn blank over COM, yet leaving with Esc must keep the stored value.
  EXPECT_EQ(Settings.PriorityExt[1], "COM");
  EXPECT_EQ(Row(12), std::string(80, ' '));  // the dialog clears the screen when it ends
  EXPECT_EQ(WhereX(), 5);
  EXPECT_EQ(WhereY(), 20);
}

// With PAS in the third slot the ranks are C.EXE 1, B.PAS 3 and A.BAT 6. With EXE cleared all
// three rank 6, which leaves plain name order. The untouched walk order differs from both, so a
// re-sort that should not have happened is seen.
TEST_F(PriorityTest, DialogStoresClearsAndReSortsOnlyWhenSomethingWasStored) {
  // Walk order, with extensions ranked EXE, COM, ZIP, DOC, TXT.
  const std::vector<std::string> walk = {"B.PAS", "C.EXE", "A.BAT"};
  struct Case {
    const char* name;
    std::vector<int> keys;
    int listed;  // ListedCount before the dialog
    std::vector<std::string> extensions;
    std::vector<std::string> order;
  } cases[] = {
      {"typed lower case, stored upper case, list re-sorted", {'3', 'p', 'a', 's', KeyEnter, KeyEsc}, 3,
       {"EXE", "COM", "PAS", "DOC", "TXT"}, {"C.EXE", "B.PAS", "A.BAT"}},
      {"an empty field clears the entry", {'1', KeyEnter, KeyEsc}, 3, {"", "COM", "ZIP", "DOC", "TXT"},
       {"A.BAT", "B.PAS", "C.EXE"}},
      {"Esc in the list at once: nothing stored, no re-sort", {KeyEsc}, 3,
       {"EXE", "COM", "ZIP", "DOC", "TXT"}, walk},
      {"Esc in the field at once: nothing stored, no re-sort", {'2', 'x', KeyEsc}, 3,
       {"EXE", "COM", "ZIP", "DOC", "TXT"}, walk},
      {"stored, then Esc in a later field: the dialog ends and re-sorts",
       {'3', 'p', 'a', 's', KeyEnter, '1', 'y', KeyEsc}, 3, {"EXE", "COM", "PAS", "DOC", "TXT"},
       {"C.EXE", "B.PAS", "A.BAT"}},
      {"Enter takes the entry picked last", {'3', 'p', 'a', 's', KeyEnter, KeyEnter, 'b', 'a', 't', KeyEnter, KeyEsc},
       3, {"EXE", "COM", "BAT", "DOC", "TXT"}, {"C.EXE", "A.BAT", "B.PAS"}},
      {"nothing read yet: stored, no re-sort", {'3', 'p', 'a', 's', KeyEnter, KeyEsc}, 0,
       {"EXE", "COM", "PAS", "DOC", "TXT"}, walk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (ListHead != nullptr) FreeFileList();
    DiskInfo = DiskInfoRecord{};
    SetExtensions({"EXE", "COM", "ZIP", "DOC", "TXT"});
    Settings.UsePriorityExt = 1;
    PrepareExtensionMenu();
    MakeList(Numbered(walk));
    // Overrides the count after the list is built: with 0 the dialog must take the disk as not
    // read, though three nodes are there to show by their order whether a re-sort ran.
    DiskInfo.ListedCount = int16_t(c.listed);
    GotoXY(10, 3);
    for (int key : c.keys) keys().PushKey(key);
    SetExtensionsDialog();
    // Keys left over would mean that the dialog ended sooner than the case intends.
    EXPECT_EQ(keys().KeysLeft(), 0u);
    for (int k = 0; k < 5; ++k) {
      EXPECT_EQ(Settings.PriorityExt[k].Str(), c.extensions[size_t(k)]);
      // The menu must show what was stored, so that opening the dialog again starts from the
      // current extensions.
      EXPECT_EQ(ExtensionMenu.Items[k].Str(), c.extensions[size_t(k)]);
    }
    EXPECT_EQ(ListNames(), c.order);
    EXPECT_EQ(WhereX(), 10);
    EXPECT_EQ(WhereY(), 3);
    for (int row = 1; row <= ScreenRows; ++row) EXPECT_EQ(Row(row), std::string(80, ' ')) << row;
  }
}

}  // namespace
}  // namespace lablet
