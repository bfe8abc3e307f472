/*
 * Builds FAT images with mkfs.fat and mtools, changes raw bytes in them, and reads them back
 * through the same family of tools. External commands go through RunTool, which fixes the
 * environment and hands over to Run; the floppy and FAT16/FAT32 builders supply shell steps that
 * Steps joins into one script. The byte-level helpers open the image directly, and the FAT12 pair
 * works out its offsets from the boot sector on each call, so nothing is cached between calls.
 */
#include "support/fat_fixtures.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/test_env.hpp"

namespace lablet::testing {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(const std::string& tag) {
  std::string base = (fs::temp_directory_path() / ("lablet-" + tag + "-XXXXXX")).string();
  // mkdtemp replaces the XXXXXX in place, so base holds the real name afterwards. On failure path
  // stays empty, which the destructor takes as nothing to remove.
  if (mkdtemp(base.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a scratch folder";
    return;
  }
  path = base;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  if (!path.empty()) {
    // A test may have taken write permission away; give it back so everything goes.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
}

std::string Quote(const std::string& text) {
  std::string out = "'";
  // A single-quoted shell string cannot hold a quote, so each one closes the string, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

int RunTool(const std::string& command, std::string* output) {
  // The parentheses make one group of the command, so the 2>&1 that Run appends covers all of its
  // steps and not just the last.
  return Run("export MTOOLS_SKIP_CHECK=1 SOURCE_DATE_EPOCH=946684800 TZ=UTC; (" + command + ")", output);
}

namespace {

std::string Steps(const fs::path& dir, const std::string& image, const std::vector<std::string>& steps) {
  // An earlier image goes first because mkfs.fat -C creates the file and refuses one that exists.
  // Joining with && stops the script at the first step that fails.
  std::string script = "cd " + Quote(dir.string()) + " && rm -f " + Quote(image);
  for (const std::string& step : steps) script += " && " + step;
  std::string output;
  if (RunTool(script, &output) != 0) {
    ADD_FAILURE() << "building " << image << " failed:\n" << output;
    return "";
  }
  return (dir / image).string();
}

}  // namespace

std::string BuildImage(const fs::path& dir, const std::string& name, const std::string& mkfs_args, int size_kib) {
  return Steps(dir, name, {"mkfs.fat -C --invariant " + mkfs_args + " " + Quote(name) + " " +
                           std::to_string(size_kib) + " >/dev/null"});
}

std::string BuildLabelledFloppy(const fs::path& dir) {
  return Steps(dir, "floppy.img", {
      "printf 'hello\\r\\n' > hello.txt",
      "mkfs.fat -C --invariant -F 12 -n MYLABEL floppy.img 1440 >/dev/null",
      "mcopy -i floppy.img hello.txt ::/HELLO.TXT",
      "mmd -i floppy.img ::/SUBDIR",
      "mcopy -i floppy.img hello.txt ::/SUBDIR/INNER.TXT",
      "mcopy -i floppy.img hello.txt ::/HIDDEN.TXT",
      "mattrib -i floppy.img +h ::/HIDDEN.TXT",
      "mcopy -i floppy.img hello.txt ::/IO.SYS",
      "mattrib -i floppy.img +s +h +r ::/IO.SYS",
      "mcopy -i floppy.img hello.txt '::/Long File Name.text'",
  });
}

std::string BuildUnlabelledFloppy(const fs::path& dir) { return BuildImage(dir, "nolabel.img", "-F 12", 1440); }
std::string BuildFat16Image(const fs::path& dir) { return BuildImage(dir, "fat16.img", "-F 16 -n FAT16VOL", 20480); }
// -s 1 keeps the cluster count above 65,525, so the image is FAT32 by count as well as by name.
std::string BuildFat32Image(const fs::path& dir) { return BuildImage(dir, "fat32.img", "-F 32 -s 1 -n FAT32VOL", 40960); }

std::string BuildDiskFixture(const fs::path& dir, const std::string& kind) {
  const fs::path made = dir / kind;
  // An image already in dir is returned as it stands, including changes a test has made to it
  // since.
  if (fs::exists(made)) return made.string();
  std::string output;
  if (RunTool("bash " + Quote(std::string(LABLET_SOURCE_DIR) + "/tools/make-disk-fixtures.sh") + " " +
                  Quote(dir.string()) + " " + Quote(kind),
              &output) != 0) {
    ADD_FAILURE() << "building " << kind << " failed:\n" << output;
    return "";
  }
  return made.string();
}

std::string ExtractBytes(const std::string& path, uint64_t offset, uint64_t length, const std::string& out) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(std::streamoff(offset));
  std::string bytes(size_t(length), '\0');
  in.read(bytes.data(), std::streamsize(length));
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), std::streamsize(in.gcount()));
  // A short read sets the fail bit, so a range running past the end of the file gives "" even
  // though the bytes found were written to out.
  if (!in || !file) {
    ADD_FAILURE() << "cannot copy " << length << " bytes of " << path;
    return "";
  }
  return out;
}

bool PatchFile(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes) {
  // Opening for both reading and writing keeps the rest of the contents; a missing file is not
  // created and gives false.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  if (!file) return false;
  file.seekp(std::streamoff(offset));
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(file);
}

namespace {

struct Fat12Geometry {
  uint64_t first_fat = 0, fat_bytes = 0;
  unsigned copies = 0;
};

// The boot sector fields are little-endian. With 512-byte sectors, 1 reserved sector and 9 sectors
// per FAT, first_fat is 512 and fat_bytes 4608, so a second copy starts at 5120. An image that
// cannot be opened leaves zeros, which SetFat12Link refuses.
Fat12Geometry Fat12Of(const std::string& image) {
  uint8_t boot[32] = {};
  std::ifstream(image, std::ios::binary).read(reinterpret_cast<char*>(boot), sizeof boot);
  const unsigned sector = boot[11] | boot[12] << 8, reserved = boot[14] | boot[15] << 8;
  return {uint64_t(reserved) * sector, uint64_t(boot[22] | boot[23] << 8) * sector, boot[16]};
}

}  // namespace

uint32_t Fat12Link(const std::string& image, uint32_t cluster) {
  const Fat12Geometry g = Fat12Of(image);
  std::ifstream in(image, std::ios::binary);
  // Entries are 12 bits, so two share three bytes. Cluster 4 starts at byte 6 of the FAT and takes
  // the lower 12 bits of the pair read; cluster 5 starts at byte 7 and takes the upper 12.
  in.seekg(std::streamoff(g.first_fat + cluster + cluster / 2));
  uint8_t b[2] = {};
  in.read(reinterpret_cast<char*>(b), 2);
  const uint32_t v = b[0] | b[1] << 8;
  return cluster & 1 ? v >> 4 : v & 0xFFF;
}

bool SetFat12Link(const std::string& image, uint32_t cluster, uint32_t value) {
  const Fat12Geometry g = Fat12Of(image);
  if (g.copies == 0 || g.fat_bytes == 0) return false;
  for (unsigned copy = 0; copy < g.copies; ++copy) {
    const uint64_t at = g.first_fat + copy * g.fat_bytes + cluster + cluster / 2;
    std::fstream io(image, std::ios::in | std::ios::out | std::ios::binary);
    io.seekg(std::streamoff(at));
    uint8_t b[2] = {};
    io.read(reinterpret_cast<char*>(b), 2);
    // One nibble of the pair belongs to the neighbouring entry and must be kept. Writing 0xABC to
    // an odd cluster puts C in the high nibble of b[0] and AB in b[1]; to an even one, BC in b[0]
    // and A in the low nibble of b[1].
    if (cluster & 1) {
      b[0] = uint8_t((b[0] & 0x0F) | (value << 4 & 0xF0));
      b[1] = uint8_t(value >> 4);
    } else {
      b[0] = uint8_t(value);
      b[1] = uint8_t((b[1] & 0xF0) | (value >> 8 & 0x0F));
    }
    // The read moved the position on by two, so it is set back before the write.
    io.seekp(std::streamoff(at));
    io.write(reinterpret_cast<char*>(b), 2);
    if (!io) return false;
  }
  return true;
}

bool FsckClean(const std::string& image, std::string* report) {
  return RunTool("fsck.fat -n " + Quote(image), report) == 0;
}

std::vector<std::string> MdirNames(const std::string& image, const std::string& dir) {
  std::string output;
  if (RunTool("mdir -a -i " + Quote(image) + " " + Quote(dir), &output) != 0) {
    ADD_FAILURE() << "mdir failed:\n" << output;
    return {};
  }
  std::vector<std::string> names;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    // Entry lines start with the name in column 1: 8 characters, a blank, 3 characters.
    if (line.size() < 12 || line[0] == ' ' || line[8] != ' ' || line.rfind("Directory for", 0) == 0) continue;
    auto trim = [](std::string s) {
      while (!s.empty() && s.back() == ' ') s.pop_back();
      return s;
    };
    const std::string base = trim(line.substr(0, 8));
    const std::string ext = trim(line.substr(9, 3));
    names.push_back(ext.empty() ? base : base + "." + ext);
  }
  return names;
}

int64_t MdirFreeBytes(const std::string& image) {
  std::string output;
  RunTool("mdir -a -i " + Quote(image) + " ::/", &output);
  const size_t at = output.find(" bytes free");
  if (at == std::string::npos) return -1;
  // Digits are gathered from this line alone, skipping the blanks that group them: "1 457 664
  // bytes free" gives 1457664.
  size_t start = output.rfind('\n', at);
  start = start == std::string::npos ? 0 : start + 1;
  std::string digits;
  for (size_t i = start; i < at; ++i)
    if (output[i] >= '0' && output[i] <= '9') digits += output[i];
  return digits.empty() ? -1 : std::stoll(digits);
}

std::string MlabelShow(const std::string& image) {
  std::string output;
  RunTool("mlabel -s -i " + Quote(image) + " ::", &output);
  const std::string marker = "Volume label is ";
  const size_t at = output.find(marker);
  if (at == std::string::npos) return "";
  std::string label = output.substr(at + marker.size());
  while (!label.empty() && (label.back() == '\n' || label.back() == ' ')) label.pop_back();
  return label;
}

std::string Mtype(const std::string& image, const std::string& file) {
  std::string output;
  // Error text is dropped inside the command, since Run would otherwise mix it into the file's
  // bytes.
  if (RunTool("mtype -i " + Quote(image) + " " + Quote(file) + " 2>/dev/null", &output) != 0)
    ADD_FAILURE() << "mtype " << file << " failed:\n" << output;
  return output;
}

}  // namespace lablet::testing
