// lablet-batch's run: each source mapped as A:, read, labelled into its own file and, when asked,
// rendered; then one catalogue of all of them.
#include "shell/batch.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>

#include "catalog/disk_info.hpp"
#include "catalog/file_list.hpp"
#include "platform/dos/dos.hpp"
#include "platform/printer/printer_port.hpp"
#include "platform/screen/backend.hpp"
#include "platform/screen/screen.hpp"
#include "platform/text/cp437.hpp"
#include "platform/text/readable.hpp"
#include "preview/render_pool.hpp"
#include "printing/alignment.hpp"
#include "printing/label_job.hpp"
#include "printing/printer_channel.hpp"
#include "shell/batch_db.hpp"
#include "shell/batch_sheet.hpp"
#include "shell/settings.hpp"

namespace lablet {
namespace {

namespace fs = std::filesystem;

constexpr int BatchPictureDpi = 300;

// Read and Load Config wait for a key when a drive is not ready; in a batch nobody is there to
// press one, so every wait is answered with Esc, which gives up wherever giving up is offered.
// The sources are checked before they are read, so the waits without a way out never come.
class NoKeyboard : public HeadlessBackend {
 public:
  NoKeyboard() { SetBackend(this); }
  ~NoKeyboard() override { SetBackend(nullptr); }
  int ReadKey() override { return 27; }
};

std::string Stem(const std::string& source) {
  fs::path p(source);
  while (!p.empty() && !p.has_filename()) p = p.parent_path();  // "dir/" names the folder
  std::string stem = p.stem().string();
  if (stem.empty()) stem = p.filename().string();
  if (stem.empty() || stem == "." || stem == "..") stem = "disk";
  return stem;
}

bool LoadBatchConfig(const BatchOptions& options, std::string& error) {
  if (!options.ConfigFile) {
    InitSettings();
    return true;
  }
  // Load Config would offer to try again; in a batch a file that cannot be read is an error.
  RecordFile file;
  if (FileOpen(file, *options.ConfigFile, SettingsBytes, AccessRead) != DosOk) {
    error = "cannot open the configuration file " + *options.ConfigFile;
    return false;
  }
  const int64_t records = FileRecords(file);
  FileClose(file);
  if (records < 1) {
    error = "the configuration file " + *options.ConfigFile + " is shorter than 1307 bytes";
    return false;
  }
  LoadConfig(*options.ConfigFile);
  return true;
}

// Why drive A: (the source) is not ready, without the mapping that the error line names anyway.
std::string NotReadyCause(const std::string& source) {
  std::string why = DriveNotReadyReason(1);
  // "A: = SOURCE: no such file", or a sentence: "A: = SOURCE is an ext4 file system".
  for (const std::string& mapping : {"A: = " + source + ": ", "A: = " + source + " "}) {
    if (why.compare(0, mapping.size(), mapping) == 0) {
      why.erase(0, mapping.size());
      break;
    }
  }
  if (why.empty()) why = FailureText(DosNotReady);
  if (why == "no such file") why = "no such file or folder";
  return why;
}

// The lines of a source that was read, but not whole: one per directory that failed, and one
// for the directories left out.
void ReportIncompleteRead(const CatalogDisk& disk, std::ostream& err) {
  for (const CatalogError& e : disk.Errors)
    err << "lablet-batch: " << disk.Source << ": cannot read " << Cp437ToUtf8(e.Directory) << ": " << e.Cause << "\n";
  if (disk.NotWalked > 0)
    err << "lablet-batch: " << disk.Source << ": " << disk.NotWalked
        << (disk.NotWalked == 1 ? " directory" : " directories") << " not walked: the limit is "
        << MaxWalkedDirectories << "\n";
}

bool CatalogOneDisk(const BatchOptions& options, const std::string& source, const std::string& name,
                    CatalogDisk& disk) {
  std::string error;
  UnmapAllDrives();
  if (!MapDrive('A', source, error)) {
    disk.Error = error;
    return false;
  }
  Settings.Drive = 1;
  DriveScope scope;  // the disk is opened once for all that is read of it
  if (DiskSize(1) < 0 || DiskFree(1) < 0) {
    disk.Error = NotReadyCause(source);
    return false;
  }
  ReadDisk();
  if (options.Database) disk.HasSerial = DiskSerial(1, disk.Serial) == DosOk;
  for (const WalkFailure& f : WalkFailures()) disk.Errors.push_back({f.Directory, f.DosError, f.Cause});
  disk.NotWalked = DirectoriesNotWalked();
  disk.VolumeId = DiskInfo.VolumeId.Str();
  disk.SizeBytes = DiskInfo.DiskSize;
  disk.FreeBytes = DiskInfo.DiskFree;
  if (options.Title) DiskInfo.DiskTitle = ExpandTitle(*options.Title, disk.VolumeId, name);
  if (options.LibRef) DiskInfo.LibraryRef = *options.LibRef;
  int left = DiskInfo.FileCount;
  // The entries are made only for the catalogue and the database; the progress counts them.
  const bool keep = !options.Catalog.empty() || options.Database;
  if (keep) disk.Entries.reserve(size_t(left > 0 ? left : 0));
  for (const FileEntry* e = ListHead; e != nullptr && left > 0; e = e->Next, --left) {
    ++disk.Files;
    if (!keep) continue;
    CatalogEntry entry;
    entry.Name = e->Name.Str();
    entry.LongName = EntryLongName(*e);
    entry.Directory = DirTablePath(e->DirRow);
    entry.SizeBytes = e->Size;
    entry.Time = e->Time;
    entry.Attr = e->Attr;
    disk.Entries.push_back(std::move(entry));
  }
  return true;
}

bool ReadBack(const std::string& prn, std::vector<uint8_t>& bytes, std::string& error) {
  std::ifstream in(prn, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    error = "cannot read back " + prn;
    return false;
  }
  return true;
}

// The label file of a source, as PrintOneLabel names it.
std::string LabelFilePath(const BatchOptions& options, const std::string& name) {
  return (fs::path(options.OutDir) / (name + "." + options.Format)).string();
}

// The printer's bytes, which every run writes whatever its format.
std::string LabelPrnPath(const BatchOptions& options, const std::string& name) {
  return (fs::path(options.OutDir) / (name + ".prn")).string();
}

// The label's picture is handed to the render pool, which draws it while the next disk is read.
bool PrintOneLabel(const BatchOptions& options, const std::string& name, CatalogDisk& disk,
                   RenderPool* pool, size_t& ticket) {
  const std::string prn = (fs::path(options.OutDir) / (name + ".prn")).string();
  std::error_code ec;
  fs::remove(prn, ec);  // a file target is appended to
  std::string error;
  if (!SetPrinterTarget(prn, error)) {
    disk.Error = error;
    return false;
  }
  BeginPrintJob();
  PrintLabel();
  EndPrintJob(false);
  // The label reaches its file whole when the job ends, so a failed write shows only then.
  const bool failed = PrinterWriteFailed() || PrinterLastJobFailed();
  if (failed) {
    disk.Error = "cannot write " + prn;
    return false;
  }
  disk.LabelFile = prn;
  if (options.Format == "prn") return true;
  RenderJob job;
  if (!ReadBack(prn, job.stream, disk.Error)) return false;
  job.printer.line_unit_denominator = CalibratedLineUnit(Settings.Aspect);
  job.path = LabelFilePath(options, name);
  job.dpi = BatchPictureDpi;
  disk.LabelFile = job.path;
  ticket = pool->Submit(std::move(job));
  return true;
}

// "1.4 MB, 12 files"
std::string SizeAndFiles(int64_t bytes, size_t files) {
  return ReadableSize(bytes) + ", " + GroupedNumber(int64_t(files)) + (files == 1 ? " file" : " files");
}

// One line of progress within 80 columns, however long the source's path: its middle goes.
std::string ProgressLine(const std::string& counter, const std::string& source, const std::string& after) {
  constexpr int ProgressWidth = 79;
  const int room = ProgressWidth - int(counter.size()) - int(after.size());
  return counter + FitText(source, room > 10 ? room : 10, true) + after + "\x1b[K";
}

}  // namespace

int RunBatch(const BatchOptions& options, std::ostream& err, bool show_progress) {
  NoKeyboard keyboard;  // the backend for the whole run, and put back when it ends
  InitScreen();
  std::error_code ec;
  fs::create_directories(options.OutDir, ec);
  if (!fs::is_directory(options.OutDir, ec)) {
    err << "lablet-batch: cannot make the folder " << options.OutDir << "\n";
    return 1;
  }
  std::string error;
  if (!LoadBatchConfig(options, error)) {
    err << "lablet-batch: " << error << "\n";
    return 1;
  }
  if (options.IncludeSubs) Settings.IncludeSubs = 1;
  if (options.UsePriority) Settings.UsePriorityExt = 1;
  Settings.ShowFiles = 1;  // the catalogue is what a batch is for
  NoPrinterCheck = true;   // the label goes to a file, which is always ready
  InitPrinterChannel();
  SetWholeJobFiles(true);  // each label file in one write, not as each primitive hands it over
  InitCatalog();
  std::unique_ptr<BatchDb> db;
  if (options.Database && (db = BatchDb::Open(options, error)) == nullptr) {
    err << "lablet-batch: " << error << "\n";
    return 1;
  }
  std::optional<LabelSheet> sheet;
  std::string sheet_path;
  if (!options.Sheet.empty() || !options.SheetFile.empty()) {
    bool wrong_use = false;
    if (!StartBatchSheet(options, sheet.emplace(), sheet_path, wrong_use, error)) {
      err << "lablet-batch: " << error << "\n";
      return wrong_use ? 2 : 1;
    }
  }

  // Each disk image inside an archive is a source of its own, "ARCHIVE/MEMBER". An archive that
  // holds none stays one source, which then fails with the reason.
  std::vector<std::string> sources;
  for (const std::string& source : options.Sources) {
    std::vector<std::string> members;
    std::string why;
    if (!ArchiveImageMembers(source, members, why) || members.empty()) {
      sources.push_back(source);
      continue;
    }
    for (const std::string& member : members) sources.push_back(source + "/" + member);
  }

  std::vector<CatalogDisk> disks;
  std::unique_ptr<RenderPool> pool;
  if (options.Format != "prn") pool = std::make_unique<RenderPool>();
  std::vector<std::pair<size_t, size_t>> rendering;  // a disk and its picture's ticket
  std::set<std::string> names_used;
  int failed = 0, unchanged = 0;
  int incomplete = 0;
  const size_t total = sources.size();
  int64_t bytes_done = 0;
  size_t files_done = 0;
  for (size_t i = 0; i < total; ++i) {
    if (db && db->Interruption() != 0) break;
    const std::string& source = sources[i];
    const std::string counter = "[" + std::to_string(i + 1) + "/" + std::to_string(total) + "] ";
    if (show_progress) err << "\r" << ProgressLine(counter, source, "") << std::flush;
    std::string name = Stem(source);
    for (int n = 2; names_used.count(name) > 0; ++n) name = Stem(source) + "-" + std::to_string(n);
    names_used.insert(name);

    // Each disk is labelled on its own: nothing of the one before may reach its label.
    DiskInfo = DiskInfoRecord{};
    if (ListHead != nullptr) FreeFileList();
    CatalogDisk disk;
    disk.Source = source;
    const SourceFacts facts = db ? ProbeSource(source) : SourceFacts{};
    if (db && db->Unchanged(facts, LabelFilePath(options, name), !options.Catalog.empty(), disk)) {
      ++unchanged;
      // The sheets hold every source's label: an unchanged disk's comes from its label file.
      if (sheet && !AddLabelFileToSheet(*sheet, LabelPrnPath(options, name),
                                        CalibratedLineUnit(Settings.Aspect), disk.Error)) {
        disk.Ok = false;
        ++failed;
        if (show_progress) err << "\r\x1b[K";
        err << "lablet-batch: " << source << ": " << disk.Error << "\n";
      }
      disks.push_back(std::move(disk));
      continue;
    }
    size_t ticket = SIZE_MAX;
    disk.Ok = CatalogOneDisk(options, source, name, disk) &&
              PrintOneLabel(options, name, disk, pool.get(), ticket);
    if (disk.Ok && sheet)
      disk.Ok = AddLabelFileToSheet(*sheet, LabelPrnPath(options, name),
                                    CalibratedLineUnit(Settings.Aspect), disk.Error);
    if (disk.Ok && db && !db->Record(facts, disk, disk.Error)) disk.Ok = false;
    const bool read_in_part = !disk.Errors.empty() || disk.NotWalked > 0;
    if (!disk.Ok || read_in_part) {
      if (show_progress) err << "\r\x1b[K";
      ReportIncompleteRead(disk, err);
    }
    if (disk.Ok) {
      bytes_done += disk.SizeBytes;
      files_done += disk.Files;
      if (show_progress)
        err << "\r" << ProgressLine(counter, source, ": " + SizeAndFiles(disk.SizeBytes, disk.Files))
            << std::flush;
    }
    if (!disk.Ok) {
      ++failed;
      err << "lablet-batch: " << source << ": " << disk.Error << "\n";
    } else if (read_in_part) {
      ++incomplete;
    }
    if (ticket != SIZE_MAX) rendering.emplace_back(disks.size(), ticket);
    disks.push_back(std::move(disk));
  }
  // The pictures were drawn on every core while the disks were read; a failed one fails its disk.
  for (const auto& [index, ticket] : rendering) {
    const std::string render_error = pool->Wait(ticket);
    if (render_error.empty()) continue;
    CatalogDisk& disk = disks[index];
    disk.Ok = false;
    disk.Error = render_error;
    ++failed;
    bytes_done -= disk.SizeBytes;
    files_done -= disk.Files;
    if (show_progress) err << "\r\x1b[K";
    err << "lablet-batch: " << disk.Source << ": " << render_error << "\n";
  }
  // The last disk's list goes with the run: a caller that runs again starts on a clean catalog.
  if (ListHead != nullptr) FreeFileList();
  UnmapAllDrives();
  if (db && db->Interruption() != 0) {
    if (show_progress) err << "\r\x1b[K";
    err << "lablet-batch: interrupted: the catalogue " << db->Path() << " is left as it was\n";
    return 128 + db->Interruption();
  }
  if (show_progress) {
    err << "\r\x1b[K" << (total - size_t(failed)) << " of " << total << " labels done";
    if (files_done > 0 || bytes_done > 0)
      err << ": " << ReadableSize(bytes_done) << " (" << GroupedNumber(bytes_done) << " bytes) in "
          << GroupedNumber(int64_t(files_done)) << (files_done == 1 ? " file" : " files");
    err << (unchanged > 0 ? " (" + std::to_string(unchanged) + " unchanged)\n" : "\n");
  }
  if (db) {
    std::vector<std::string> removed;
    if ((options.Prune && !db->Prune(removed, error)) || !db->Commit(error)) {
      err << "lablet-batch: " << error << "\n";
      return 1;
    }
    if (show_progress && options.Prune) err << removed.size() << " records of sources that are gone removed\n";
  }

  if (sheet && !sheet->Labels.empty()) {
    if (!WriteSheetPdf(*sheet, sheet_path, error)) {
      err << "lablet-batch: " << error << "\n";
      ++failed;  // the catalogue is still written
    } else if (show_progress) {
      err << sheet->Labels.size() << " labels on " << SheetPageCount(*sheet) << " sheets in "
          << sheet_path << "\n";
    }
  }
  if (!options.Catalog.empty()) {
    const fs::path path = fs::path(options.OutDir) / ("catalog." + options.Catalog);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    WriteCatalog(out, options.Catalog, disks);
    if (!out.flush()) {
      err << "lablet-batch: cannot write " << path.string() << "\n";
      return 1;
    }
  }
  // A catalogue that lacks what could not be read is no success either.
  return failed > 0 || incomplete > 0 ? 1 : 0;
}

}  // namespace lablet
