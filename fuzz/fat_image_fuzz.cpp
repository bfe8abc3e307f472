// Feeds arbitrary bytes to the FAT reader as a disk image: mapped as A:, it is measured, walked
// directory by directory, its files read, its label found and rewritten, and files written and
// erased on it. Every walk is bounded; the image must keep its size whatever it holds. The image
// is a file in memory, so nothing is left behind however the run ends.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_images.hpp"
#include "platform/dos/dos.hpp"

namespace {

lablet::fuzzing::MemoryImage& Image() {
  static lablet::fuzzing::MemoryImage image("lablet-fat-fuzz");
  return image;
}

void ReadFile(const std::string& name) {
  lablet::RecordFile file;
  if (lablet::FileOpen(file, name, 512, lablet::AccessRead) != lablet::DosOk) return;
  std::vector<uint8_t> buffer(512 * 16);
  int moved = 0;
  for (int i = 0; i < 8; ++i) {
    if (lablet::FileRead(file, buffer.data(), 16, moved) != lablet::DosOk || moved == 0) break;
  }
  lablet::FileRecords(file);
  lablet::FileClose(file);
}

void Walk() {
  std::vector<std::string> dirs{"A:\\"};
  for (size_t d = 0; d < dirs.size() && d < 24; ++d) {
    lablet::SearchRec rec;
    int rc = lablet::FindFirst(dirs[d] + "*.*", lablet::AttrAnyFile, rec);
    for (int n = 0; rc == lablet::DosOk && n < 300; ++n) {
      const std::string name = rec.Name.Str();
      for (char c : name)
        if (static_cast<uint8_t>(c) < 0x20) __builtin_trap();  // no control byte may come out
      if (rec.Attr == lablet::AttrDirectory && !name.empty() && name[0] != '.') {
        dirs.push_back(dirs[d] + name + "\\");
      } else if (!(rec.Attr & (lablet::AttrDirectory | lablet::AttrVolumeId)) && n < 40) {
        ReadFile(dirs[d] + name);
      }
      rc = lablet::FindNext(rec);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lablet::fuzzing::MemoryImage& image = Image();
  image.Reset(size);
  image.Write(0, data, size);
  const std::string& path = image.Path();
  std::string error;
  lablet::UnmapAllDrives();
  lablet::MapDrive('A', path, error);

  lablet::DiskSize(1);
  lablet::DiskFree(1);
  std::string raw11;
  lablet::FindDiskLabel(1, raw11);
  lablet::SearchRec rec;
  lablet::FindFirst("A:\\*.*", lablet::AttrVolumeId, rec);
  Walk();
  lablet::TakeIoResult();

  // Writes: a label, a file of records, a replaced file, and their removal.
  lablet::ReplaceDiskLabel(1, "FUZZ LABEL");
  lablet::RecordFile file;
  if (lablet::FileCreate(file, "A:\\FZ.TMP", 600) == lablet::DosOk) {
    std::vector<uint8_t> records(600 * 3, 0x5A);
    int moved = 0;
    lablet::FileWrite(file, records.data(), 3, moved);
    lablet::FileSeek(file, 1);
    lablet::FileRead(file, records.data(), 2, moved);
    lablet::FileClose(file);
  }
  lablet::FileReplace("A:\\CFG.TMP", "settings", 8);
  Walk();
  lablet::FileErase("A:\\FZ.TMP");
  lablet::FileErase("A:\\CFG.TMP");
  lablet::ReplaceDiskLabel(1, "           ");

  if (image.Size() != size) __builtin_trap();  // wrote outside
  lablet::UnmapAllDrives();
  return 0;
}
