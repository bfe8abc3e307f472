/*
 * Tests the DOS file services against a folder of the host mapped as drive A. Most tests call
 * MakeDrive first, which fills a "drive" folder under the scratch path and maps it, then work
 * through DOS names and compare the return codes with what the host folder really holds. Two tests
 * fork a child that gives up root, so that file modes count, and pass its findings back in the
 * exit status. The last groups cover drives with nothing mapped, the program path, and how a typed
 * name picks one entry among several spellings.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>

#include "dos_test_util.hpp"

namespace lablet::testing {
namespace {

namespace fs = std::filesystem;

// Relative names in these tests resolve against the scratch folder, so "drive\..." and a bare
// "HERE.TXT" work only while that is the current directory.
class HostDirTest : public DosTest {
 protected:
  // The stream is a temporary, so it is flushed and closed before the call returns and the
  // services see the bytes at once. An existing file is emptied first.
  void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  // A file that cannot be opened reads as an empty string, so a comparison with non-empty content
  // also fails when the file is missing.
  std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A drive folder with a file of each kind the listing must tell apart.
  fs::path MakeDrive() {
    const fs::path root = scratch.path / "drive";
    fs::create_directories(root / "sub");
    Write(root / "b.txt", "abc");
    Write(root / "A.TXT", "");
    Write(root / "Long File Name.text", "hello\r\n");
    Write(root / ".hidden", "h");
    Write(root / "sub" / "inner.txt", "i");
    // Link targets are relative to the link's own folder: "link" reaches the directory sub, while
    // "dangling" has no target at all.
    fs::create_symlink("sub", root / "link");
    fs::create_symlink("nowhere", root / "dangling");
    Map('A', root.string());
    return root;
  }
};

TEST_F(HostDirTest, ListsInNameOrderWithShortNamesAndAttributes) {
  MakeDrive();
  const std::vector<Found> found = FindAll("A:\\*.*", AttrAnyFile);
  // The order is that of the host names by byte value, not of the short names: ".hidden" comes
  // before "A.TXT", and capital "Long" before small "b.txt". Attributes add up: 22h is archive 20h
  // plus hidden 02h, and 30h, for the link to a directory, is archive plus directory 10h.
  struct Want {
    const char* name;
    uint8_t attr;
    int64_t size;
  } want[] = {{"HIDDEN~1", 0x22, 1}, {"A.TXT", 0x20, 0},    {"LONGFI~1.TEX", 0x20, 7}, {"B.TXT", 0x20, 3},
              {"DANGLING", 0x20, 0}, {"LINK", 0x30, 0},     {"SUB", 0x10, 0}};
  // Must stop the test on a mismatch, because the loop below indexes want by the number of entries
  // found.
  ASSERT_EQ(found.size(), std::size(want));
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].Name, want[i].name);
    EXPECT_EQ(found[i].Attr, want[i].attr) << want[i].name;
    EXPECT_EQ(found[i].Size, want[i].size) << want[i].name;
    EXPECT_NE(found[i].Time, 0u) << want[i].name;
  }
  // Normal files only, then directories as well.
  EXPECT_EQ(Names(FindAll("A:\\*.*", 0)),
            (std::vector<std::string>{"A.TXT", "LONGFI~1.TEX", "B.TXT", "DANGLING"}));
  EXPECT_EQ(Names(FindAll("A:\\*.TXT", AttrDirectory)), (std::vector<std::string>{"A.TXT", "B.TXT"}));
  // A subdirectory lists "." and ".." ahead of its files; the listing of the root above has
  // neither.
  EXPECT_EQ(Names(FindAll("A:\\SUB\\*.*", AttrAnyFile)), (std::vector<std::string>{".", "..", "INNER.TXT"}));
  // The label search finds nothing in a folder that is not a mount root.
  int rc = 0;
  EXPECT_TRUE(FindAll("A:\\*.*", AttrVolumeId, &rc).empty());
  EXPECT_EQ(rc, DosNoMoreFiles);
}

TEST_F(HostDirTest, NotWritableEntriesAreReadOnly) {
  const fs::path root = MakeDrive();
  chmod((root / "b.txt").c_str(), 0444);
  // The child must be able to pass through the scratch folder after it has become another user.
  chmod(scratch.path.c_str(), 0755);
  // Root may write everything; the check runs as nobody so that the mode counts. The child
  // reports the attribute it found, and 80h when opening for writing was refused.
  const pid_t child = fork();
  if (child == 0) {
    // The group goes first, since a process that has given up root may no longer change it. Exit
    // code 0 on failure can't match what the parent expects. Without root to begin with, the owner
    // is held by mode 0444 just the same.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(0);
    SearchRec rec;
    if (FindFirst("A:\\B.TXT", AttrAnyFile, rec) != DosOk) _exit(0);
    RecordFile file;
    const bool refused = FileOpen(file, "A:\\B.TXT", 1, AccessReadWrite) == DosAccessDenied;
    const bool readable = FileOpen(file, "A:\\B.TXT", 1, AccessRead) == DosOk;
    // Uses _exit so that the child doesn't run the parent's test teardown. A status keeps only
    // eight bits; the expected value is 80h + 20h + 01h = A1h, so the bit for the refusal doesn't
    // collide with the attributes.
    _exit(rec.Attr | (refused && readable ? 0x80 : 0));
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0x80 | AttrArchive | AttrReadOnly);
}

TEST_F(HostDirTest, ReadOnlyTreesAreWalkedAndReadOnlyFilesNotReplaced) {
  const fs::path root = MakeDrive();
  chmod((root / "b.txt").c_str(), 0444);
  chmod((root / "sub").c_str(), 0555);
  chmod(root.c_str(), 0777);  // the folder itself would allow a rename over b.txt
  chmod(scratch.path.c_str(), 0755);
  // As nobody, so that the modes count. Bits of the exit code: 1 the directory came back as
  // a plain directory, 2 the replace was refused.
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(0);
    SearchRec rec;
    // Compares the whole attribute, so a directory of mode 0555 that came back with the read-only
    // bit would fail here.
    const bool plain_dir = FindFirst("A:\\SUB", AttrAnyFile, rec) == DosOk && rec.Attr == AttrDirectory;
    const bool refused = FileReplace("A:\\B.TXT", "new", 3) == DosAccessDenied;
    _exit((plain_dir ? 1 : 0) | (refused ? 2 : 0));
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(Slurp(root / "b.txt"), "abc");
  // Deleting inner.txt needs write permission on its folder, so the mode is put back for the
  // cleanup.
  chmod((root / "sub").c_str(), 0755);
}

TEST_F(HostDirTest, NamesResolveByCaseAliasAndHostPath) {
  const fs::path root = MakeDrive();
  Write(root / "sub" / "lablet.cfg", "cfg");
  const std::string upper_host = UpperCase((root / "sub" / "lablet.cfg").string());
  // The same two files by short name, by forward slashes and another case, through "..", by host
  // path, by that path in capitals, and relative to the current directory. Opening and searching
  // must both accept each form.
  for (const std::string& name : {std::string("A:\\LONGFI~1.TEX"), std::string("a:/long file name.TEXT"),
                                  std::string("A:\\SUB\\LABLET.CFG"), std::string("A:\\sub\\..\\sub\\lablet.cfg"),
                                  (root / "sub" / "lablet.cfg").string(), upper_host,
                                  std::string("drive\\SUB\\Lablet.Cfg")}) {
    RecordFile file;
    EXPECT_EQ(FileOpen(file, name, 1, AccessRead), DosOk) << name;
    SearchRec rec;
    EXPECT_EQ(FindFirst(name, AttrAnyFile, rec), DosOk) << name;
  }
  SearchRec rec;
  ASSERT_EQ(FindFirst(upper_host, AttrAnyFile, rec), DosOk);
  EXPECT_EQ(rec.Name, "LABLET.CFG");
  RecordFile file;
  // The host does have scratch/drive/b.txt, so passing ".." on to the host would find the file.
  EXPECT_EQ(FileOpen(file, "A:\\..\\drive\\b.txt", 1, AccessRead), DosPathNotFound);  // never above the root
  EXPECT_EQ(FileOpen(file, "A:\\SUB", 1, AccessRead), DosAccessDenied);
  EXPECT_EQ(FileOpen(file, "A:\\NOPE.TXT", 1, AccessRead), DosFileNotFound);
}

TEST_F(HostDirTest, CreateNeverFollowsALinkAtTheLastPart) {
  const fs::path root = MakeDrive();
  Write(root / "target", "keep");
  fs::create_symlink("target", root / "SOWRK.$$$");
  RecordFile file;
  // The refusal has to come before anything is emptied; following the link would have cut target
  // to nothing.
  EXPECT_EQ(FileCreate(file, "A:\\SOWRK.$$$", 128), DosAccessDenied);
  EXPECT_EQ(Slurp(root / "target"), "keep");
  // An existing name in another case is the file that gets emptied; none is added.
  Write(root / "work.dat", "old");
  // With records of one byte, the three records written below are the three bytes of "new".
  ASSERT_EQ(FileCreate(file, "A:\\WORK.DAT", 1), DosOk);
  int moved = 0;
  EXPECT_EQ(FileWrite(file, "new", 3, moved), DosOk);
  FileClose(file);
  EXPECT_EQ(Slurp(root / "work.dat"), "new");
  EXPECT_FALSE(fs::exists(root / "WORK.DAT"));
}

TEST_F(HostDirTest, RecordFilesWorkOnAHostDirectory) {
  const fs::path root = MakeDrive();
  RecordFile file;
  ASSERT_EQ(FileCreate(file, "A:\\SOWRK.$$$", 128), DosOk);
  std::string blocks(6 * 128, '\0');
  // Each record is filled with its own digit, '0' to '5', so a read from the wrong record shows.
  for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = char(i / 128 + '0');
  int moved = 0;
  ASSERT_EQ(FileWrite(file, blocks.data(), 6, moved), DosOk);
  EXPECT_EQ(moved, 6);
  EXPECT_EQ(FileRecords(file), 6);
  // Positions count records, not bytes: record 4 of 128 bytes starts at byte 512.
  ASSERT_EQ(FileSeek(file, 4), DosOk);
  std::string back(3 * 128, '\0');
  // A read past the end is no error: it returns DosOk and tells through moved how many whole
  // records came.
  EXPECT_EQ(FileRead(file, back.data(), 3, moved), DosOk);
  EXPECT_EQ(moved, 2);  // only two records left
  EXPECT_EQ(back.substr(0, 256), blocks.substr(4 * 128));
  EXPECT_EQ(FileFlush(file), DosOk);
  EXPECT_EQ(FileClose(file), DosOk);
  EXPECT_EQ(FileClose(file), DosInvalidHandle);
  EXPECT_EQ(FileRead(file, back.data(), 1, moved), DosInvalidHandle);
  EXPECT_EQ(Slurp(root / "SOWRK.$$$"), blocks);
  EXPECT_EQ(FileErase("A:\\sowrk.$$$"), DosOk);
  EXPECT_FALSE(fs::exists(root / "SOWRK.$$$"));
  EXPECT_EQ(FileErase("A:\\sowrk.$$$"), DosFileNotFound);
  EXPECT_EQ(FileErase("A:\\SUB"), DosAccessDenied);
}

TEST_F(HostDirTest, AFifoUnderTheNameIsRefusedWithoutWaiting) {
  const fs::path root = MakeDrive();
  // A plain open of a FIFO for reading waits for a writer, so a service that didn't guard against
  // it would hang the test instead of failing it.
  ASSERT_EQ(mkfifo((root / "LABLET.CFG").c_str(), 0644), 0);
  RecordFile file;
  EXPECT_EQ(FileOpen(file, "A:\\LABLET.CFG", 1307, AccessReadWrite), DosAccessDenied);
  EXPECT_EQ(FileOpen(file, "A:\\LABLET.CFG", 1307, AccessRead), DosAccessDenied);
}

TEST_F(HostDirTest, ReplaceWritesBesideAndRenamesIntoPlace) {
  const fs::path root = MakeDrive();
  Write(root / "real.cfg", "old");
  chmod((root / "real.cfg").c_str(), 0640);
  fs::create_symlink("real.cfg", root / "LABLET.CFG");
  // The replace goes through the link to real.cfg: the link stays a link, and the new content
  // takes over the old file's mode 0640.
  ASSERT_EQ(FileReplace("A:\\LABLET.CFG", "new content", 11), DosOk);
  EXPECT_TRUE(fs::is_symlink(root / "LABLET.CFG"));
  EXPECT_EQ(Slurp(root / "real.cfg"), "new content");
  struct stat st {};
  stat((root / "real.cfg").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  FileFaults faults;
  faults.FailReplaceAfter = 0;
  SetFileFaults(faults);
  // A replace that fails must leave the earlier content whole.
  EXPECT_EQ(FileReplace("A:\\LABLET.CFG", "x", 1), DosDiskFull);
  EXPECT_EQ(Slurp(root / "real.cfg"), "new content");
  ClearFileFaults();
  ASSERT_EQ(FileReplace("A:\\SUB\\FRESH.CFG", "f", 1), DosOk);
  EXPECT_EQ(Slurp(root / "sub" / "FRESH.CFG"), "f");
  // Looks for temporary files left behind, by the failed replace as well as the good ones, in sub
  // too because FRESH.CFG was written there.
  for (const auto& entry : fs::recursive_directory_iterator(root))
    EXPECT_EQ(entry.path().filename().string().rfind(".lablet-", 0), std::string::npos) << entry.path();
}

TEST_F(HostDirTest, HostNamesComeBesideTheEightThreeNamesAndThereIsNoSerial) {
  MakeDrive();
  SearchRec rec;
  std::vector<std::pair<std::string, std::string>> names;
  for (int rc = FindFirst("A:\\*.*", AttrAnyFile, rec); rc == DosOk; rc = FindNext(rec))
    names.emplace_back(rec.Name.Str(), rec.LongName);
  // "b.txt" carries its host name because the short form loses the case; "A.TXT" is already its
  // own short name.
  EXPECT_EQ(names, (std::vector<std::pair<std::string, std::string>>{{"HIDDEN~1", ".hidden"},
                                                                      {"A.TXT", ""},
                                                                      {"LONGFI~1.TEX", "Long File Name.text"},
                                                                      {"B.TXT", "b.txt"},
                                                                      {"DANGLING", "dangling"},
                                                                      {"LINK", "link"},
                                                                      {"SUB", "sub"}}));
  uint32_t serial = 0;
  EXPECT_EQ(DiskSerial(1, serial), DosNoMoreFiles);
}

TEST_F(HostDirTest, SpaceComesFromTheFilesystem) {
  const fs::path root = MakeDrive();
  struct statvfs vfs {};
  ASSERT_EQ(statvfs(root.c_str(), &vfs), 0);
  // statvfs counts f_blocks in units of f_frsize, not f_bsize. Both are widened before multiplying
  // so that a large disk doesn't overflow.
  EXPECT_EQ(DiskSize(1), int64_t(vfs.f_blocks) * int64_t(vfs.f_frsize));
  // Other programs may change the free space between two calls, so only its range is checked.
  const int64_t free_bytes = DiskFree(1);
  EXPECT_GE(free_bytes, 0);
  EXPECT_LE(free_bytes, DiskSize(1));
}

TEST_F(HostDirTest, LabelOfAPlainFolderIsNoneAndCannotBeWritten) {
  MakeDrive();
  std::string raw11;
  EXPECT_EQ(FindDiskLabel(1, raw11), DosNoMoreFiles);
  EXPECT_EQ(DeleteDiskLabel(1), DosNoMoreFiles);
  EXPECT_EQ(CreateDiskLabel(1, "NEWLABEL"), DosWriteProtected);
  EXPECT_EQ(ReplaceDiskLabel(1, "NEWLABEL"), DosWriteProtected);
}

TEST_F(HostDirTest, CurrentDirectoryIsDriveZeroAndCWithNothingMapped) {
  Write(scratch.path / "here.txt", "x");
  EXPECT_GT(DiskSize(0), 0);
  EXPECT_GT(DiskSize(3), 0);
  EXPECT_EQ(DiskSize(1), -1);
  EXPECT_EQ(Names(FindAll("C:\\*.*", AttrAnyFile)), std::vector<std::string>{"HERE.TXT"});
  EXPECT_EQ(Names(FindAll("*.*", AttrAnyFile)), std::vector<std::string>{"HERE.TXT"});
  SearchRec rec;
  EXPECT_EQ(FindFirst("HERE.TXT", AttrAnyFile, rec), DosOk);
  // A search for a missing name ends with DosNoMoreFiles, where FileOpen reports DosFileNotFound.
  EXPECT_EQ(FindFirst("LABLET.CFG", AttrAnyFile, rec), DosNoMoreFiles);
  EXPECT_EQ(DriveMapping('C'), "");
  MakeDrive();
  EXPECT_EQ(DriveMapping('a'), (scratch.path / "drive").string());
  // Once A is mapped, C no longer stands for the current directory, but drive 0 still has a size.
  EXPECT_EQ(DiskSize(3), -1);
  EXPECT_GT(DiskSize(0), 0);
}

TEST_F(HostDirTest, ProgramPathIsTheRunningExecutableUnlessSet) {
  EXPECT_EQ(ProgramPath(), fs::canonical("/proc/self/exe").string());
  SetProgramPath("/opt/lablet/lablet");
  EXPECT_EQ(ProgramPath(), "/opt/lablet/lablet");
  SetProgramPath("");
}

}  // namespace
}  // namespace lablet::testing

namespace lablet::testing {
namespace {

// A name typed whole: exactly, then without regard to case, then by its 8.3 name, whether the
// folder holds one spelling of it, several, or only a long name.
TEST_F(HostDirTest, TypedNamesFindTheEntryThatAListingWould) {
  // The expected name is the one a full listing gives, so its tail tells two spellings apart. With
  // "Lablet.cfg" and "lablet.cfg", the capital sorts first and gets LABLET.CFG, the other
  // LABLET~1.CFG. Typing "lablet.cfg" hits the second exactly; "LABLET.CFG" matches neither
  // exactly and takes the first.
  struct Case {
    std::vector<std::string> files;
    const char* typed;
    const char* found;  // nullptr: nothing
  } cases[] = {
      {{"LABLET.CFG"}, "LABLET.CFG", "LABLET.CFG"},
      {{"lablet.cfg"}, "LABLET.CFG", "LABLET.CFG"},
      {{"lablet.cfg"}, "Lablet.Cfg", "LABLET.CFG"},
      {{"Lablet.cfg", "lablet.cfg"}, "LABLET.CFG", "LABLET.CFG"},
      {{"Lablet.cfg", "lablet.cfg"}, "lablet.cfg", "LABLET~1.CFG"},
      {{"LABLET.CFG", "lablet.cfg"}, "lablet.cfg", "LABLET~1.CFG"},
      {{"LABLET.CFG", "lablet.cfg"}, "Lablet.Cfg", "LABLET.CFG"},
      {{"Long File Name.text"}, "LONGFI~1.TEX", "LONGFI~1.TEX"},
      {{"Long File Name.text"}, "long file name.TEXT", "LONGFI~1.TEX"},
      // Names of few letters are looked for by their spellings, not by reading the folder.
      {{"Ab.c"}, "AB.C", "AB.C"},
      {{"AB.C", "ab.c"}, "ab.c", "AB~1.C"},
      {{"AB.C", "ab.c"}, "aB.C", "AB.C"},
      {{"x1"}, "X2", nullptr},
      {{"other.cfg", "LABLET.CFG.OLD"}, "LABLET.CFG", nullptr},
      {{}, "LABLET.CFG", nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path dir = scratch.path / ("case" + std::to_string(n++));
    fs::create_directories(dir);
    for (const std::string& f : c.files) Write(dir / f, "x");
    // Each name is typed as a host path and on the mapped drive, and both must give the same
    // answer.
    for (const std::string& typed : {(dir / c.typed).string(), "A:\\" + std::string(c.typed)}) {
      Map('A', dir.string());
      SCOPED_TRACE(typed);
      const std::vector<Found> found = FindAll(typed, AttrAnyFile);
      if (c.found == nullptr) {
        EXPECT_TRUE(found.empty());
      } else {
        // A name without wildcards yields one entry even where the folder holds two spellings of
        // it.
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].Name, c.found);
        EXPECT_EQ(found[0].Attr, AttrArchive);
        EXPECT_EQ(found[0].Size, 1);
      }
    }
  }
  // The folders on the way are matched the same way.
  fs::create_directories(scratch.path / "Mixed" / "inner");
  Write(scratch.path / "Mixed" / "inner" / "f.txt", "x");
  // Maps the scratch folder itself, so that "Mixed" and "inner" are folders on the way and must be
  // matched without regard to case.
  Map('A', scratch.path.string());
  EXPECT_EQ(Names(FindAll("A:\\MIXED\\INNER\\F.TXT", AttrAnyFile)), std::vector<std::string>{"F.TXT"});
}

}  // namespace
}  // namespace lablet::testing
