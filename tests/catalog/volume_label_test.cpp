#include "catalog/volume_label.hpp"

#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <functional>
#include <string>

#include "catalog/disk_info.hpp"
#include "catalog/file_list.hpp"
#include "catalog_fixtures.hpp"
#include "platform/dos/dos.hpp"
#include "platform/runtime/notice.hpp"
#include "platform/screen/keys.hpp"
#include "platform/screen/screen.hpp"
#include "shell/settings.hpp"
#include "support/fat_fixtures.hpp"
#include "support/test_env.hpp"

namespace lablet::testing {
namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SetVolIdTest : public ScreenTest {
 protected:
  void TearDown() override {
    if (ListHead != nullptr) FreeFileList();
    UnmapAllDrives();
    ScreenTest::TearDown();
  }

  // A disk read as Read leaves it, with its label in the field.
  fs::path ReadFloppy(const std::string& label, uint8_t convert_under_bar = 1) {
    const fs::path img = MakeFloppy(scratch, "disk.img", label);
    PutFile(img, "::/FILE.TXT", 10);
    ResetCatalog(img);
    Settings.ConvertUnderBar = convert_under_bar;
    ReadDisk();
    return img;
  }

  // Keys that replace the whole field with text and accept it.
  void Retype(std::string_view text) {
    for (int i = 0; i < 12; ++i) Keys({KeyBackspace});
    Type(text);
    Keys({KeyEnter});
  }

  // Runs each step, in turn, when the command waits for a key that the script does not hold.
  void WhenWaiting(std::vector<std::function<int()>> steps) {
    auto queue = std::make_shared<std::deque<std::function<int()>>>(steps.begin(), steps.end());
    keys().OnDry([queue]() -> int {
      if (queue->empty()) {
        ADD_FAILURE() << "the command waited for one key too many";
        throw KeysRanDry{};
      }
      const std::function<int()> step = queue->front();
      queue->pop_front();
      return step();
    });
  }

};

TEST_F(SetVolIdTest, TheTypedLabelIsWhatTheDiskAndTheNextReadShow) {
  struct Case {
    const char* old_label;  // empty: none
    uint8_t convert_under_bar;
    const char* typed;      // nullptr: Enter on the field as it stands
    const char* read_back;  // VolumeId after the re-read, and what mlabel reads
    const char* boot_sector;
  };
  const Case cases[] = {
      {"", 1, "WORK1", "WORK1", "WORK1      "},                      // a disk without a label
      {"OLDLABEL", 1, "ABCDEFGHIJK", "ABCDEFGHIJK", "ABCDEFGHIJK"},  // name 8 + extension 3
      {"OLDLABEL", 1, "", "", "NO NAME    "},                        // an emptied field removes it
      {"MY_DISK", 1, nullptr, "MY DISK", "MY DISK    "},             // the underscore is lost
      {"MY_DISK", 0, nullptr, "MY_DISK", "MY_DISK    "},             // the same label again
      {"OLDLABEL", 1, "work1", "work1", "work1      "},              // case as typed
      {"OLDLABEL", 1, "A B", "A B", "A B        "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.old_label) + " -> " + (c.typed ? c.typed : "(unchanged)"));
    const fs::path img = ReadFloppy(c.old_label, c.convert_under_bar);
    if (c.typed != nullptr) {
      Retype(c.typed);
    } else {
      Keys({KeyEnter});
    }
    SetVolIdCommand();

    EXPECT_EQ(DiskInfo.VolumeId.Str(), c.read_back);
    EXPECT_EQ(MlabelShow(img.string()), c.read_back);
    EXPECT_EQ(BootSectorLabel(img), c.boot_sector);
    EXPECT_TRUE(FsckFindsNoFault(img));
    EXPECT_EQ(keys().KeysLeft(), 0u);
    EXPECT_EQ(OpenWindowCount(), 0);
  }
}

TEST_F(SetVolIdTest, TheFieldShowsTheVolumeIdAndEscWritesNothing) {
  const fs::path img = ReadFloppy("OLDLABEL");
  const std::string before = Bytes(img);
  DiskInfo.DiskFree = 12345;  // a re-read would replace it
  Keys({KeyEnd, 'X', 'Y'});
  WhenWaiting({[this]() -> int {
    EXPECT_EQ(ScreenCell(32, 10).Ch, 0xDA);  // the single-line frame's corner
    EXPECT_EQ(ScreenCell(46, 12).Ch, 0xD9);
    EXPECT_EQ(At(34, 11, 11), "OLDLABELXY ");
    EXPECT_EQ(AttrAt(34, 11), MakeAttr(Settings.HiForeground, Settings.HiBackground));
    return KeyEsc;
  }});
  SetVolIdCommand();

  EXPECT_EQ(Bytes(img), before);
  EXPECT_EQ(DiskInfo.DiskFree, 12345);
  EXPECT_EQ(DiskInfo.VolumeId, "OLDLABEL");
  EXPECT_EQ(OpenWindowCount(), 0);
}

TEST_F(SetVolIdTest, ACharacterALabelCannotHoldIsRefusedAndNothingIsWritten) {
  struct Case {
    std::string typed;
    const char* message;
  };
  const Case cases[] = {
      {"A.B", "A volume label cannot hold that character."},
      {"WILD*", "A volume label cannot hold that character."},
      {"PIPE|", "A volume label cannot hold that character."},
      {" LEAD", "A volume label cannot begin with a blank."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const fs::path img = ReadFloppy("OLDLABEL");
    const std::string before = Bytes(img);
    Retype(c.typed);
    WhenWaiting({[this, &c]() -> int {
                   const std::string message = c.message;
                   EXPECT_EQ(At(19, 14, int(message.size())), message);
                   EXPECT_EQ(AttrAt(19, 14), 0x4F);
                   return KeyEnter;
                 },
                 [this, &c]() -> int {
                   // Back in the field, with the text as it was typed.
                   EXPECT_EQ(At(34, 11, int(c.typed.size())), c.typed);
                   return KeyEsc;
                 }});
    SetVolIdCommand();
    EXPECT_EQ(Bytes(img), before);
    EXPECT_EQ(WriteVolumeLabel(c.typed), 13);
    EXPECT_EQ(Bytes(img), before);
    EXPECT_EQ(OpenWindowCount(), 0);
  }
  // Bytes no key types but another tool's label may hold: shown in the field, and refused
  // with the message rather than left unwritten without a word.
  for (const char* read : {"AB\x7F", "\xE5OLD"}) {
    SCOPED_TRACE(read);
    const fs::path img = ReadFloppy("OLDLABEL");
    const std::string before = Bytes(img);
    DiskInfo.VolumeId = read;
    Keys({KeyEnter});
    bool refused = false;
    WhenWaiting({[this, &refused]() -> int {
                   EXPECT_EQ(At(19, 14, 42), "A volume label cannot hold that character.");
                   refused = true;
                   return KeyEnter;
                 },
                 []() -> int { return KeyEsc; }});
    SetVolIdCommand();
    EXPECT_TRUE(refused);
    EXPECT_EQ(Bytes(img), before);
    EXPECT_EQ(WriteVolumeLabel(read), 13);
  }
  // No key types a control character, but a label handed over with one is refused as well.
  const fs::path img = ReadFloppy("OLDLABEL");
  const std::string before = Bytes(img);
  EXPECT_EQ(WriteVolumeLabel("BELL\x07"), 13);
  EXPECT_EQ(Bytes(img), before);
}

TEST_F(SetVolIdTest, TheDiskIsReadAgainWhileTheWindowIsStillOpen) {
  const fs::path img = ReadFloppy("OLDLABEL");
  DiskInfo.VolumeId = "OLD.LA.BEL";  // every dot is left out of the field
  WhenWaiting({[&]() -> int {
                 EXPECT_EQ(At(34, 11, 11), "OLDLABEL   ");
                 fs::remove(img);  // the disk taken out before Enter
                 return KeyEnter;
               },
               [this]() -> int {
                 // The re-read's window, over the one of the field.
                 EXPECT_EQ(At(18, 11, 43), "My circuits tell me the drive is not ready.");
                 EXPECT_EQ(OpenWindowCount(), 2);
                 return KeyEsc;
               }});
  SetVolIdCommand();
  EXPECT_EQ(DiskInfo.VolumeId, "OLD.LA.BEL");
  EXPECT_EQ(OpenWindowCount(), 0);
}

TEST_F(SetVolIdTest, AWriteThatFailsKeepsTheOldLabelAndRow25SaysWhy) {
  struct Case {
    const char* what;
    std::function<fs::path()> make;  // the drive, ready to be read
    const char* old_label;
    const char* why;
  };
  const Case cases[] = {
      {"a read-only image",
       [&] {
         const fs::path img = MakeFloppy(scratch, "ro.img", "OLDLABEL");
         ::chmod(img.c_str(), 0444);
         return img;
       },
       "OLDLABEL", "the image cannot be written: permission denied"},
      {"a fixed root without a free slot",
       [&] {
         const fs::path img = BuildImage(scratch, "full.img", "-F 12 -r 16", 1440);
         for (int i = 0; i < 16; ++i) PutFile(img, "::/F" + std::to_string(i) + ".TXT", 1);
         ::chmod(img.c_str(), 0666);  // writable by whoever runs the command
         return img;
       },
       "", "no free slot in the root directory"},
      {"a host folder that is no file system's root",
       [&] {
         HostFile(scratch / "folder" / "FILE.TXT", 1);
         return scratch / "folder";
       },
       "", "only a file system's root folder has a label"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path drive = c.make();
    const std::string before = fs::is_regular_file(drive) ? Bytes(drive) : std::string();
    ResetCatalog(drive);
    // As a user whom the modes bind: the field, the write, the re-read, and nothing more.
    const std::string seen = AsUnprivileged([&] {
      ReadDisk();
      DiskInfo.DiskFree = 12345;
      Retype("NEWNAME");
      SetVolIdCommand();  // no window but the field: a key more would fail the test
      return DiskInfo.VolumeId.Str() + "|" + (DiskInfo.DiskFree != 12345 ? "read again" : "not read") + "|" +
             CurrentNotice() + "|" + (CurrentNoticeKind() == NoticeKind::Failure ? "failure" : "success");
    });
    EXPECT_EQ(seen, std::string(c.old_label) + "|read again|Volume label not written: " + c.why + "|failure");
    if (!before.empty()) {
      EXPECT_EQ(Bytes(drive), before);
      EXPECT_EQ(MlabelShow(drive.string()), c.old_label);
    }
  }
}

}  // namespace
}  // namespace lablet::testing
