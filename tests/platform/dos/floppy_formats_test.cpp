// Floppy image formats read through libdsk, chosen by content: each format made by libdsk's own
// dsktrans from a raw floppy reads as mtools reads that raw floppy, without a word on the
// console; writes go back into the image file, which dsktrans then turns back into a raw
// image that fsck.fat and mtools accept.
#include <filesystem>
#include <fstream>

#include "fat_image_fixture.hpp"
#include "teledisk_advanced.hpp"

namespace lablet::testing {
namespace {

namespace fs = std::filesystem;

// dsktrans's types, with names that say nothing of the format (the content decides).
const char* const kFormats[] = {"imd", "tele", "copyqm", "dsk", "edsk", "ldbs"};

class FloppyFormatsTest : public FatImageTest {
 protected:
  // The raw floppy turned into `type`, under a name without an extension.
  std::string Convert(const std::string& raw, const std::string& type) {
    const std::string out = (scratch.path / ("disk-" + type)).string();
    std::string output;
    EXPECT_EQ(RunTool("dsktrans -itype raw -otype " + type + " -format ibm1440 " + Quote(raw) + " " + Quote(out) +
                          " >/dev/null 2>&1",
                      &output),
              0)
        << output;
    return out;
  }
  // The image back as a raw floppy, for the tools.
  std::string BackToRaw(const std::string& image, const std::string& type) {
    const std::string out = image + ".raw";
    fs::remove(out);
    EXPECT_EQ(RunTool("dsktrans -itype " + type + " -otype raw " + Quote(image) + " " + Quote(out) + " >/dev/null 2>&1"), 0);
    return out;
  }
  static std::string ReadAll(const std::string& name) {
    RecordFile file;
    if (FileOpen(file, name, 1, AccessRead) != DosOk) return "(cannot open)";
    std::string bytes(size_t(FileRecords(file)), '\0');
    int moved = 0;
    FileRead(file, bytes.data(), int(bytes.size()), moved);
    FileClose(file);
    bytes.resize(size_t(moved));
    return bytes;
  }
};

TEST_F(FloppyFormatsTest, EveryFormatReadsAsMtoolsReadsTheRawFloppyAndSaysNothing) {
  const std::string raw = BuildLabelledFloppy(scratch.path);
  ASSERT_FALSE(raw.empty());
  for (const char* type : kFormats) {
    SCOPED_TRACE(type);
    Map('A', Convert(raw, type));
    ::testing::internal::CaptureStderr();
    const std::vector<Found> root = FindAll("A:\\*.*", AttrAnyFile);
    const int64_t free_bytes = DiskFree(1);
    std::string raw11;
    const int label_rc = FindDiskLabel(1, raw11);
    const std::string inner = ReadAll("A:\\SUBDIR\\INNER.TXT");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(DriveNotReadyReason(1), "");
    EXPECT_EQ(Names(root, false), MdirNames(raw, "::/"));
    EXPECT_EQ(Names(FindAll("A:\\SUBDIR\\*.*", AttrAnyFile)), MdirNames(raw, "::/SUBDIR"));
    EXPECT_EQ(free_bytes, MdirFreeBytes(raw));
    EXPECT_EQ(label_rc, DosOk);
    EXPECT_EQ(raw11, "MYLABEL    ");
    EXPECT_EQ(inner, Mtype(raw, "::/SUBDIR/INNER.TXT"));
  }
}

TEST_F(FloppyFormatsTest, WritesGoBackIntoTheImageWhereLibdskWritesTheFormat) {
  const std::string raw = BuildLabelledFloppy(scratch.path);
  ASSERT_FALSE(raw.empty());
  const std::string record(1307, 'c');
  for (const char* type : kFormats) {
    SCOPED_TRACE(type);
    const std::string image = Convert(raw, type);
    Map('A', image);
    {
      DriveScope command;  // the image is read once and written back within the command
      EXPECT_EQ(ReplaceDiskLabel(1, "WRITTEN"), DosOk);
      EXPECT_EQ(FileReplace("A:\\LABLET.CFG", record.data(), record.size()), DosOk);
    }
    const std::string back = BackToRaw(image, type);
    EXPECT_EQ(MlabelShow(back), "WRITTEN");
    EXPECT_EQ(Mtype(back, "::/LABLET.CFG"), record);
    EXPECT_EQ(Mtype(back, "::/HELLO.TXT"), "hello\r\n");
    ExpectClean(back);
    // Nothing is left beside the image.
    int others = 0;
    for (const auto& entry : fs::directory_iterator(scratch.path))
      others += entry.path().filename().string().rfind(".lablet-", 0) == 0;
    EXPECT_EQ(others, 0);
  }
}

TEST_F(FloppyFormatsTest, AWriteThroughASymbolicLinkReplacesItsTarget) {
  const std::string raw = BuildLabelledFloppy(scratch.path);
  ASSERT_FALSE(raw.empty());
  const std::string image = Convert(raw, "imd");
  const std::string link = (scratch.path / "link.imd").string();
  fs::create_symlink(image, link);
  Map('A', link);
  EXPECT_EQ(ReplaceDiskLabel(1, "LINKED"), DosOk);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(MlabelShow(BackToRaw(image, "imd")), "LINKED");
}

// libdsk reads TeleDisk's advanced compression but cannot write it: a write fails as on a
// write-protected disk, the image stays as it was, and the failure says why.
TEST_F(FloppyFormatsTest, AdvancedTeleDiskReadsButRefusesWritesSayingWhy) {
  const std::string raw = BuildLabelledFloppy(scratch.path);
  ASSERT_FALSE(raw.empty());
  const std::string plain = Convert(raw, "tele");
  std::ifstream in(plain, std::ios::binary);
  const std::string advanced = TeleDiskAdvanced(std::string(std::istreambuf_iterator<char>(in), {}));
  const std::string image = (scratch.path / "advanced.td0").string();
  std::ofstream(image, std::ios::binary) << advanced;
  Map('A', image);
  EXPECT_EQ(Names(FindAll("A:\\*.*", AttrAnyFile), false), MdirNames(raw, "::/"));
  EXPECT_EQ(ReadAll("A:\\HELLO.TXT"), "hello\r\n");

  EXPECT_EQ(ReplaceDiskLabel(1, "NEVER"), DosWriteProtected);
  EXPECT_EQ(FailureText(DosWriteProtected), "libdsk reads TeleDisk (advanced compression) images but cannot write them");
  EXPECT_EQ(FileReplace("A:\\LABLET.CFG", "x", 1), DosWriteProtected);
  std::ifstream after(image, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), advanced);
  std::string raw11;
  EXPECT_EQ(FindDiskLabel(1, raw11), DosOk);
  EXPECT_EQ(raw11, "MYLABEL    ");
}

// libdsk divides by zero on a YAZE header of zeros: it runs apart, so the drive is only not
// ready, and the program goes on.
TEST_F(FloppyFormatsTest, AnImageThatBreaksLibdskIsNotReadyAndNothingElse) {
  const std::string image = (scratch.path / "zeros.ydsk").string();
  std::ofstream(image, std::ios::binary) << "<CPM_Disk>" << std::string(4086, '\0');
  Map('A', image);
  EXPECT_EQ(DiskSize(1), -1);
  // "(floating point exception)"; a sanitizer build's helper reports the fault and exits instead.
  const std::string reason = "A: = " + image + " is a YAZE image that libdsk fails on (";
  EXPECT_EQ(DriveNotReadyReason(1).substr(0, reason.size()), reason);
  const std::string raw = BuildLabelledFloppy(scratch.path);
  Map('A', Convert(raw, "imd"));
  EXPECT_GT(DiskSize(1), 0);
}

TEST_F(FloppyFormatsTest, AnImageWithoutAFatVolumeSaysWhichFormatItIs) {
  const std::string blank = (scratch.path / "cpm.imd").string();
  ASSERT_EQ(RunTool("dskform -type imd -format pcw180 " + Quote(blank) + " >/dev/null 2>&1"), 0);
  Map('A', blank);
  EXPECT_EQ(DiskSize(1), -1);
  EXPECT_EQ(DriveNotReadyReason(1), "A: = " + blank + " is an ImageDisk image that holds no FAT volume");
}

}  // namespace
}  // namespace lablet::testing
