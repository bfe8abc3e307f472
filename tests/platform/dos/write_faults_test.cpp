// Every write path, cut at every point: the label written on FAT12, FAT16 and FAT32 (a root that
// must grow for it included), a configuration file saved on an image and in a host folder, a file
// replaced. Each path runs once whole to learn its writes, then again with its k-th write failing
// and with the program stopped after k bytes, for every k at which a disk can be left (between
// writes, and between the sectors of one). After each, on an image fsck.fat found clean before:
//   - fsck.fat -n reports nothing but what a write caught half way leaves in places that must
//     agree: the root's label against the boot sector's (or its backup), one FAT copy against the
//     other, a stale free count, and the clusters being taken or given back, unreferenced;
//   - no byte changed outside what the whole run writes: no other entry or chain is touched;
//   - the label: the old or the new one in at least one of its places, never none;
//   - a configuration file: the old record or the new one, never neither, never a mix.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "fat_image_fixture.hpp"
#include "platform/dos/byte_source.hpp"

namespace lablet::testing {
namespace {

namespace fs = std::filesystem;

// ---- A source that fails or stops writes on demand ------------------------------------------

struct WriteRecord {
  uint64_t Offset;
  size_t Bytes;
};

struct Fault {
  int FailWrite = -1;         // this write (0 = the first) fails; the others go through
  int64_t StopAfterBytes = -1;  // after this many bytes nothing more reaches the disk
};

// What the source saw: every write, in order.
std::vector<WriteRecord> writes_seen;

class FaultySource : public ByteSource {
 public:
  FaultySource(std::shared_ptr<ByteSource> inner, Fault fault) : inner_(std::move(inner)), fault_(fault) {}

  uint64_t Size() const override { return inner_->Size(); }
  bool Writable() const override { return inner_->Writable(); }
  std::string WriteRefusal() const override { return inner_->WriteRefusal(); }
  int Read(uint64_t offset, void* buffer, size_t bytes) override { return inner_->Read(offset, buffer, bytes); }

  int Write(uint64_t offset, const void* buffer, size_t bytes) override {
    const int index = int(writes_seen.size());
    writes_seen.push_back({offset, bytes});
    if (index == fault_.FailWrite) return DosGeneralFailure;
    if (fault_.StopAfterBytes < 0) return inner_->Write(offset, buffer, bytes);
    // Stopped: what is past the point never reaches the disk, though the program goes on as a
    // killed one would not; what it does after that is lost with it.
    const uint64_t room = uint64_t(fault_.StopAfterBytes) > written_ ? uint64_t(fault_.StopAfterBytes) - written_ : 0;
    const size_t kept = size_t(std::min<uint64_t>(room, bytes));
    written_ += kept;
    return kept > 0 ? inner_->Write(offset, buffer, kept) : DosOk;
  }
  int Sync() override { return inner_->Sync(); }

 private:
  std::shared_ptr<ByteSource> inner_;
  Fault fault_;
  uint64_t written_ = 0;
};

void InjectFaults(const Fault& fault) {
  writes_seen.clear();
  SetFileSourceWrapper([fault](std::shared_ptr<ByteSource> inner) -> std::shared_ptr<ByteSource> {
    return std::make_shared<FaultySource>(std::move(inner), fault);
  });
}

// ---- Images and what they hold --------------------------------------------------------------

std::string ReadWhole(const std::string& path, size_t most = SIZE_MAX) {
  std::string bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  bytes.resize(size_t(std::min<int64_t>(lseek(fd, 0, SEEK_END), int64_t(std::min<size_t>(most, INT64_MAX)))));
  const ssize_t n = pread(fd, bytes.data(), bytes.size(), 0);
  bytes.resize(n > 0 ? size_t(n) : 0);
  close(fd);
  return bytes;
}

void PutBack(const std::string& path, const std::string& bytes, const std::vector<WriteRecord>& where) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (const WriteRecord& w : where)
    ASSERT_EQ(pwrite(fd, bytes.data() + w.Offset, w.Bytes, off_t(w.Offset)), ssize_t(w.Bytes));
  close(fd);
}

// The places of an image the label lives in.
struct Geometry {
  bool Fat32 = false;
  uint64_t BootLabel = 0x2B;
  uint64_t BackupLabel = 0;  // 0: none
  uint64_t FatOffset = 0, FatBytes = 0;
  int FatCopies = 0;
};

Geometry GeometryOf(const std::string& image) {
  const std::string b = ReadWhole(image, 512);
  auto u16 = [&](size_t at) { return unsigned(uint8_t(b[at])) | unsigned(uint8_t(b[at + 1])) << 8; };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  Geometry g;
  const unsigned bps = u16(0x0B), reserved = u16(0x0E);
  g.Fat32 = u16(0x16) == 0;
  g.BootLabel = g.Fat32 ? 0x47 : 0x2B;
  if (g.Fat32 && u16(0x32) != 0) g.BackupLabel = uint64_t(u16(0x32)) * bps + 0x47;
  g.FatOffset = uint64_t(reserved) * bps;
  g.FatBytes = uint64_t(g.Fat32 ? u32(0x24) : u16(0x16)) * bps;
  g.FatCopies = uint8_t(b[0x10]);
  return g;
}

// What fsck.fat -n says beyond its first and last lines, one line each.
std::vector<std::string> FsckReport(const std::string& image) {
  std::string output;
  RunTool("fsck.fat -n " + Quote(image), &output);
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.rfind("fsck.fat ", 0) == 0 || line == "Leaving filesystem unchanged." ||
        line.find(image + ":") == 0)
      continue;
    lines.push_back(line);
  }
  return lines;
}

// The reports a write caught half way may leave; `clusters` is how many clusters the whole write
// takes or gives back (an unreferenced chain of theirs is reclaimed).
bool ExpectedReport(const std::string& line, int clusters) {
  static const std::regex allowed[] = {
      std::regex("FATs differ but appear to be intact\\."), std::regex("  Using first FAT\\."),
      std::regex("Volume label '.*' stored in root directory and label '.*' stored in boot sector and different\\."),
      std::regex("  Auto-copying volume label from root directory to boot sector\\."),
      std::regex("Volume label '.*' stored in boot sector, but not in root directory\\.?"),
      std::regex("There is no label in boot sector, but there is volume label '.*' stored in root directory"),
      std::regex("  Auto-copying volume label from root directory to boot sector\\."),
      std::regex("  Auto-removing volume label from boot sector\\."),
      std::regex("Free cluster summary wrong \\(\\d+ vs\\. really \\d+\\)"), std::regex("  Auto-correcting\\."),
      std::regex("There are differences between boot sector and its backup\\."),
      std::regex("This is mostly harmless\\..*"), std::regex("Differences: \\(offset:original/backup\\)"),
      std::regex("  Not automatically fixing this\\."),
  };
  std::smatch m;
  // The bytes where the boot sector and its backup differ, which must be those of the label
  // (offsets 71 to 81 of a FAT32 boot sector).
  if (std::regex_match(line, std::regex("\\s*,?\\s*(\\d+:[0-9a-f]{2}/[0-9a-f]{2},?\\s*)+"))) {
    const std::regex pair("(\\d+):[0-9a-f]{2}/[0-9a-f]{2}");
    for (auto it = std::sregex_iterator(line.begin(), line.end(), pair); it != std::sregex_iterator(); ++it) {
      const int offset = std::stoi((*it)[1]);
      if (offset < 71 || offset > 81) return false;
    }
    return true;
  }
  if (std::regex_match(line, m, std::regex("Reclaimed (\\d+) unused clusters? \\(\\d+ bytes\\)\\.")))
    return std::stoi(m[1]) <= clusters;
  return std::any_of(std::begin(allowed), std::end(allowed), [&](const std::regex& r) { return std::regex_match(line, r); });
}

// Clusters whose entry in the first FAT differs between two images.
int ChangedClusters(const std::string& a, const std::string& b, const Geometry& g) {
  const size_t width = g.Fat32 ? 4 : 2;  // for FAT12 a byte pair covers one entry or two
  std::set<size_t> entries;
  for (size_t i = 0; i < g.FatBytes; ++i)
    if (a[g.FatOffset + i] != b[g.FatOffset + i]) entries.insert(i / width);
  return int(entries.size()) + 1;
}

// ---- The write paths ----------------------------------------------------------------------------

enum class Outcome { Label, File };

struct WritePath {
  std::string Image;            // the image the write goes to; empty for a host folder
  std::function<int()> Write;   // through the DOS services, as the commands make it
  Outcome Checks = Outcome::File;
  std::string OldLabel, NewLabel;          // 11 bytes each
  std::string FileName;                    // in mtools' form ("::/LABLET.CFG"), or a host path
  std::string OldContent, NewContent;      // OldContent empty: there was no such file
  bool OldExisted = false;
};

class WriteFaultsTest : public FatImageTest {
 protected:
  void TearDown() override {
    SetFileSourceWrapper(nullptr);
    FatImageTest::TearDown();
  }

  std::string LabelIn(const std::string& bytes, uint64_t at) const { return bytes.substr(at, 11); }

  // The label the root holds, as mlabel reads it, padded to 11 bytes; "" for none.
  std::string RootLabel(const std::string& image) {
    std::string shown = MlabelShow(image);
    if (shown.empty()) return "";
    shown.resize(11, ' ');
    return shown;
  }

  // What must hold after the path was cut at some point.
  void CheckCut(const WritePath& path, const std::string& pristine, const std::string& whole,
                const std::vector<WriteRecord>& all_writes, const Geometry& g, int clusters, const std::string& how) {
    SCOPED_TRACE(how);
    const std::string now = ReadWhole(path.Image);
    ASSERT_EQ(now.size(), pristine.size());
    // Nothing outside what the whole run writes: the stretches between its writes compared whole.
    std::vector<std::pair<uint64_t, uint64_t>> written;
    for (const WriteRecord& w : all_writes) written.push_back({w.Offset, w.Offset + w.Bytes});
    std::sort(written.begin(), written.end());
    uint64_t from = 0;
    written.push_back({now.size(), now.size()});
    for (const auto& [begin, end] : written) {
      if (begin > from && std::memcmp(now.data() + from, pristine.data() + from, begin - from) != 0) {
        ADD_FAILURE() << "bytes between " << from << " and " << begin << " changed outside the path's writes";
        break;
      }
      from = std::max(from, end);
    }
    for (const std::string& line : FsckReport(path.Image)) {
      EXPECT_TRUE(ExpectedReport(line, clusters)) << "fsck.fat: " << line;
    }
    if (path.Checks == Outcome::Label) {
      const std::set<std::string> places{RootLabel(path.Image), LabelIn(now, g.BootLabel),
                                         g.BackupLabel ? LabelIn(now, g.BackupLabel) : std::string()};
      EXPECT_TRUE(places.count(path.OldLabel) || places.count(path.NewLabel))
          << "neither the old label nor the new one is on the disk";
    } else {
      std::string content;
      const int rc = RunTool("mtype -i " + Quote(path.Image) + " " + Quote(path.FileName) + " 2>/dev/null", &content);
      if (rc != 0) {
        EXPECT_FALSE(path.OldExisted) << "the old file is gone and no new one is there";
      } else {
        EXPECT_TRUE((path.OldExisted && content == path.OldContent) || content == path.NewContent)
            << "the file holds neither the old record nor the new one (" << content.size() << " bytes)";
      }
    }
    (void)whole;
  }

  // Runs the path whole, then cut at every point; each cut on the image as it was.
  void Exhaust(const WritePath& path) {
    ASSERT_TRUE(FsckClean(path.Image));
    const std::string pristine = ReadWhole(path.Image);
    const Geometry g = GeometryOf(path.Image);
    const std::vector<std::string> names_before = MdirNames(path.Image);
    const bool has_hello = std::count(names_before.begin(), names_before.end(), "HELLO.TXT") == 1;
    const std::string hello = has_hello ? Mtype(path.Image, "::/HELLO.TXT") : std::string();
    InjectFaults({});
    ASSERT_EQ(path.Write(), DosOk);
    SetFileSourceWrapper(nullptr);
    const std::vector<WriteRecord> all_writes = writes_seen;
    ASSERT_FALSE(all_writes.empty());
    // Whole, the write is clean and leaves every other file as it was; cut, it may change only
    // what it writes whole.
    ExpectClean(path.Image);
    std::vector<std::string> names_after = MdirNames(path.Image);
    std::erase(names_after, "LABLET.CFG");
    std::vector<std::string> names_expected = names_before;
    std::erase(names_expected, "LABLET.CFG");
    EXPECT_EQ(names_after, names_expected);
    if (has_hello) {
      EXPECT_EQ(Mtype(path.Image, "::/HELLO.TXT"), hello);
    }
    const std::string whole = ReadWhole(path.Image);
    const int clusters = ChangedClusters(pristine, whole, g);
    size_t total = 0;
    for (const WriteRecord& w : all_writes) total += w.Bytes;

    // The points to cut at: before each write, and inside a write at each sector boundary it
    // crosses. Nothing else can be left on a disk: a program that is killed has made each of its
    // writes whole or not at all, and a power failure tears a write only between sectors.
    std::vector<int64_t> stops;
    int64_t at = 0;
    for (const WriteRecord& w : all_writes) {
      stops.push_back(at);
      for (size_t j = 1; j < w.Bytes; ++j)
        if ((w.Offset + j) % 512 == 0) stops.push_back(at + int64_t(j));
      at += int64_t(w.Bytes);
    }
    for (size_t k = 0; k < all_writes.size(); ++k) {
      PutBack(path.Image, pristine, all_writes);
      InjectFaults({int(k), -1});
      path.Write();
      SetFileSourceWrapper(nullptr);
      CheckCut(path, pristine, whole, all_writes, g, clusters, "write " + std::to_string(k) + " failed");
      if (HasFailure()) return;
    }
    for (int64_t k : stops) {
      PutBack(path.Image, pristine, all_writes);
      InjectFaults({-1, k});
      path.Write();
      SetFileSourceWrapper(nullptr);
      CheckCut(path, pristine, whole, all_writes, g, clusters, "stopped after " + std::to_string(k) + " of " +
                                                                 std::to_string(total) + " bytes");
      if (HasFailure()) return;
    }
  }

  WritePath LabelPath(const std::string& image, const std::string& old_label, const std::string& new_label) {
    Map('A', image);
    WritePath p;
    p.Image = image;
    p.Checks = Outcome::Label;
    p.OldLabel = old_label;
    p.NewLabel = new_label;
    p.Write = [new_label] { return ReplaceDiskLabel(1, new_label); };
    return p;
  }

  WritePath FilePath(const std::string& image, const std::string& name, const std::string& content) {
    Map('A', image);
    WritePath p;
    p.Image = image;
    p.FileName = "::/" + name;
    std::string old;
    p.OldExisted = RunTool("mtype -i " + Quote(image) + " " + Quote(p.FileName) + " 2>/dev/null", &old) == 0;
    p.OldContent = old;
    p.NewContent = content;
    p.Write = [name, content] { return FileReplace("A:\\" + name, content.data(), content.size()); };
    return p;
  }

  // A settings record's worth of bytes, different for every seed.
  static std::string Record(char seed) {
    std::string r(1307, '\0');
    for (size_t i = 0; i < r.size(); ++i) r[i] = char(seed + i * 7);
    return r;
  }
};

const char* const kLabelled[] = {"floppy", "fat16", "fat32"};

std::string Build(const ImageKind& kind, const fs::path& dir) { return kind.build(dir); }

TEST_F(WriteFaultsTest, TheLabelWrittenOverAnOldOne) {
  for (const ImageKind& kind : kImages) {
    if (std::find_if(std::begin(kLabelled), std::end(kLabelled), [&](const char* n) { return kind.name == std::string(n); }) ==
        std::end(kLabelled))
      continue;
    SCOPED_TRACE(kind.name);
    const std::string img = Build(kind, scratch.path);
    if (kind.name != std::string("floppy")) Populate(img);  // the floppy has its files
    std::string old_label(kind.label);
    old_label.resize(11, ' ');
    Exhaust(LabelPath(img, old_label, "NEW LABEL  "));
    if (HasFailure()) return;
  }
}

TEST_F(WriteFaultsTest, TheLabelOfADiskWithoutOne) {
  const std::string img = BuildUnlabelledFloppy(scratch.path);
  Populate(img);
  Exhaust(LabelPath(img, "NO NAME    ", "FIRST      "));
}

TEST_F(WriteFaultsTest, TheLabelForWhichAFat32RootMustGrow) {
  // One cluster of 512 bytes holds 16 entries: a root full of files takes the label in a new one.
  const std::string img = BuildImage(scratch.path, "full-root.img", "-F 32 -s 1", 40960);
  std::string make = "cd " + Quote(scratch.path.string()) + " && printf 'x' > x";
  for (int i = 0; i < 16; ++i) make += " && mcopy -i full-root.img x ::/F" + std::to_string(i) + ".TXT";
  ASSERT_EQ(RunTool(make), 0);
  Exhaust(LabelPath(img, "NO NAME    ", "GROWN      "));
}

TEST_F(WriteFaultsTest, AConfigurationSavedOnAnImage) {
  for (const ImageKind& kind : kImages) {
    if (kind.name == std::string("nolabel")) continue;
    SCOPED_TRACE(kind.name);
    const std::string img = Build(kind, scratch.path);
    if (kind.name != std::string("floppy")) Populate(img);
    Exhaust(FilePath(img, "LABLET.CFG", Record('a')));
    if (HasFailure()) return;
  }
}

TEST_F(WriteFaultsTest, AFileReplacedOnAnImage) {
  for (const ImageKind& kind : kImages) {
    if (kind.name == std::string("nolabel")) continue;
    SCOPED_TRACE(kind.name);
    const std::string img = Build(kind, scratch.path);
    if (kind.name != std::string("floppy")) Populate(img);
    Map('A', img);
    ASSERT_EQ(FileReplace("A:\\LABLET.CFG", Record('o').data(), 1307), DosOk);
    ExpectClean(img);
    Exhaust(FilePath(img, "LABLET.CFG", Record('n')));
    if (HasFailure()) return;
  }
}

TEST_F(WriteFaultsTest, AConfigurationSavedInAHostFolder) {
  // The new record goes to a file of its own, flushed and renamed over the old one: every step
  // failing, and the program stopped after every byte of the new file.
  const fs::path cfg = scratch.path / "LABLET.CFG";
  const std::string old_record = Record('o'), new_record = Record('n');
  for (bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "over an old file" : "a new file");
    auto reset = [&] {
      for (const auto& entry : fs::directory_iterator(scratch.path))
        if (entry.path().filename().string().rfind(".lablet-", 0) == 0) fs::remove(entry.path());
      fs::remove(cfg);
      if (existed) std::ofstream(cfg, std::ios::binary) << old_record;
    };
    auto check = [&](const std::string& how) {
      SCOPED_TRACE(how);
      if (!fs::exists(cfg)) {
        EXPECT_FALSE(existed) << "the old file is gone and no new one is there";
        return;
      }
      const std::string now = ReadWhole(cfg.string());
      EXPECT_TRUE((existed && now == old_record) || now == new_record) << now.size() << " bytes";
    };
    // Six steps: the write, the mode, the flush, the close, the rename, and one past them.
    for (int k = 0; k <= 5; ++k) {
      reset();
      FileFaults faults;
      faults.FailHostStepAfter = k;
      SetFileFaults(faults);
      const int rc = FileReplace(cfg.string(), new_record.data(), new_record.size());
      ClearFileFaults();
      check("step " + std::to_string(k) + " failed, the replace gave " + std::to_string(rc));
      if (k == 5) {
        EXPECT_EQ(rc, DosOk);
      }
    }
    for (int64_t k = 0; k <= int64_t(new_record.size()); ++k) {
      reset();
      FileFaults faults;
      faults.StopHostAfterBytes = k;
      SetFileFaults(faults);
      FileReplace(cfg.string(), new_record.data(), new_record.size());
      ClearFileFaults();
      check("stopped after " + std::to_string(k) + " bytes");
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace lablet::testing
