// The DOS services over the volumes: disk space, Find First and Find Next, the label, files of
// fixed-size records, the program's path, and the faults tests ask for.
#include "platform/dos/dos.hpp"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/dos/dos_names.hpp"
#include "platform/dos/search_ahead.hpp"
#include "platform/dos/volume.hpp"

namespace lablet {

// The whole listing is taken at Find First and only walked afterwards, so later changes to the
// folder do not show. Copies of a SearchRec share this state, and with it the place in the
// listing.
struct SearchState {
  std::vector<VolumeEntry> Found;
  size_t Next = 0;
  int End = DosNoMoreFiles;  // what Find Next says after the last entry: 18, or the fault
};

// Held through a shared_ptr in RecordFile: copies of a RecordFile share one position and one open
// file, which is let go with the last of them.
struct OpenFile {
  std::unique_ptr<VolumeFile> File;
  int Access = AccessReadWrite;
  int64_t Position = 0;  // bytes
};

namespace {

// One value for the whole process, without a lock. SearchFolder may run on a worker, so it hands
// its fault back in Rc and NoteRc, and FindFirst does the noting.
int io_result = 0;
// Each thread keeps its own: a search made ahead notes its failure on a worker, and the Find
// First that takes the listing notes it again on the program's thread.
thread_local int failure_code = DosOk;
thread_local std::string failure_cause;
// The counts are run down in place by FaultFires and HostBytesAllowed, so a test sets them anew
// before each case.
FileFaults faults;
std::string program_path;

constexpr size_t LabelBytes = 11;

void Fill(SearchRec& rec, const VolumeEntry& e) {
  rec.Attr = e.Attr;
  rec.Time = e.Time;
  rec.Size = e.Size;
  rec.Name = e.Short;
  // The same record is filled again by each Find Next, so an old long name must be cleared, not
  // just left unset.
  if (e.Name.empty() || e.Name == e.Short) {
    rec.LongName.clear();
  } else {
    rec.LongName = e.Name;
  }
}

// An entry matches when each of its hidden, system, directory and label bits is in the mask.
bool AttrMatches(uint8_t attr, uint8_t mask) {
  // The general rule below would let a plain file (20h) through a mask of 08h, since it has no
  // significant bit set; this mask asks for labels alone.
  if (mask == AttrVolumeId) return (attr & AttrVolumeId) != 0;
  const uint8_t significant = AttrHidden | AttrSystem | AttrVolumeId | AttrDirectory;
  // A hidden file 22h against mask 10h leaves 02h and is refused; against 12h it leaves 0 and
  // matches. Read-only and archive bits never count.
  return (attr & significant & ~mask) == 0;
}

// Gives exactly 11 bytes: "GAMES" gets six blanks, longer input is cut. IsValidLabel reads the
// first byte unchecked and relies on this.
std::string PadLabel(std::string_view raw11) {
  std::string label(raw11.substr(0, LabelBytes));
  label.resize(LabelBytes, ' ');
  return label;
}

bool IsBlankLabel(const std::string& label) { return label.find_first_not_of(' ') == std::string::npos; }

// A label other tools can read back: no control bytes, none of the characters DOS keeps out
// of names, and no leading blank. Lower case is kept as typed, as DOS and Windows do.
bool IsValidLabel(const std::string& label) {
  // A first byte E5h would have to be stored as 05h, which checkers take for a broken label.
  if (label[0] == ' ' || uint8_t(label[0]) == 0xE5) return false;
  for (char ch : label) {
    const uint8_t c = uint8_t(ch);
    // strchr also finds the terminating zero, but a zero byte is already refused by the test for
    // control bytes. Bytes from 80h up are accepted.
    if (c < 0x20 || c == 0x7F || std::strchr("\"*+,./:;<=>?[\\]|", c) != nullptr) return false;
  }
  return true;
}

int64_t Space(int drive, bool free) {
  ForgetFailure();
  std::shared_ptr<Volume> volume;
  if (OpenDriveVolume(drive, volume) != DosOk) return -1;
  int64_t total = 0, available = 0;
  if (volume->Space(total, available) != DosOk) return -1;
  return free ? available : total;
}

}  // namespace

// ---- Shared with the volumes ------------------------------------------------------------------

void NoteIoError(int code) {
  io_result = code;
  // A caller that still needs its volume after this holds its own shared_ptr, as FindFirst does.
  if (code != DosOk) ForgetScopedVolumes();
}

void NoteFailure(int dos_error, std::string cause) {
  failure_code = dos_error;
  failure_cause = std::move(cause);
}

void ForgetFailure() {
  failure_code = DosOk;
  failure_cause.clear();
}

std::string FailureText(int dos_error) {
  // The noted cause is used only for the very code it was noted with; a question about another
  // code gets the general words, not a cause that belongs elsewhere.
  if (dos_error != DosOk && dos_error == failure_code && !failure_cause.empty()) return failure_cause;
  switch (dos_error) {
    case DosOk: return "no error";
    case DosFileNotFound: return "no such file";
    case DosPathNotFound: return "no such folder";
    case DosTooManyFiles: return "too many open files";
    case DosAccessDenied: return "access denied";
    case DosInvalidHandle: return "the file is not open";
    case DosNoMoreFiles: return "no more files";
    case DosReadFault: return "read error";
    case DosDiskFull: return "the disk is full";
    case DosWriteProtected: return "the disk is write-protected";
    case DosNotReady: return "the drive is not ready";
    case DosGeneralFailure: return "the disk is damaged or cannot be read";
    default: return "DOS error " + std::to_string(dos_error);
  }
}

bool SyncHostFile(int fd, bool data_only) {
#ifdef LABLET_FUZZING
  (void)fd, (void)data_only;
  return true;
#else
  // fdatasync leaves out metadata that is not needed to read the data back, such as the
  // modification time; fsync writes that too.
  return (data_only ? fdatasync(fd) : fsync(fd)) == 0;
#endif
}

// With a count of 2, two calls pass and leave 1, then 0; the third fires. Zero is not counted
// further, so each later call fires too until the faults are set again. A negative count never
// fires.
bool FaultFires(int& remaining) {
  if (remaining < 0) return false;
  if (remaining == 0) return true;
  --remaining;
  return false;
}

bool HostStepFails() { return FaultFires(faults.FailHostStepAfter); }

// With 10 bytes left, a write of 8 passes whole and leaves 2; the next write of 8 is allowed 2 and
// sets stopped. A write that uses up the count exactly sets it as well, though all its bytes were
// allowed.
size_t HostBytesAllowed(size_t bytes, bool& stopped) {
  stopped = false;
  if (faults.StopHostAfterBytes < 0) return bytes;
  const size_t allowed = std::min<size_t>(bytes, size_t(faults.StopHostAfterBytes));
  faults.StopHostAfterBytes -= int64_t(allowed);
  stopped = faults.StopHostAfterBytes == 0;
  return allowed;
}

// Packs local time. 15 March 2024, 13:45:30 gives the date 44<<9 | 3<<5 | 15 = 586Fh and the time
// 13<<11 | 45<<5 | 15 = 6DAFh. Seconds are halved to fit five bits, so odd seconds are lost.
uint32_t DosTimeFromUnix(int64_t seconds) {
  const time_t t = time_t(seconds);
  struct tm local {};
  // 1 January 1980 at midnight, the earliest date the format can hold: month and day count from 1,
  // so an all-zero date would name no day.
  if (localtime_r(&t, &local) == nullptr) return (1u << 5 | 1u) << 16;
  int year = local.tm_year + 1900;
  // A DOS date holds 1980 to 2107.
  if (year < 1980) return (1u << 5 | 1u) << 16;
  // Only the year is cut back; month, day and time stay as they are.
  if (year > 2107) year = 2107;
  const uint32_t date = uint32_t((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  const uint32_t clock = uint32_t(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  return date << 16 | clock;
}

uint32_t DosTimeNow() { return DosTimeFromUnix(int64_t(time(nullptr))); }

// ---- Disk space -------------------------------------------------------------------------------

int64_t DiskSize(int drive) { return Space(drive, false); }
int64_t DiskFree(int drive) { return Space(drive, true); }

// ---- Find First / Find Next ---------------------------------------------------------------------

FolderSearch SearchFolder(Volume& volume, const PathParts& dir, const std::string& mask, uint8_t attr_mask) {
  FolderSearch search;
  if (attr_mask == AttrVolumeId) {
    std::string raw11;
    const int rc = volume.FindLabel(raw11);
    if (rc == DosOk && MaskMatches(mask, reinterpret_cast<const uint8_t*>(raw11.data()))) {
      VolumeEntry label;
      label.Short = LabelFindName(raw11);
      label.Attr = AttrVolumeId;
      search.Found.push_back(label);
    } else if (rc != DosOk && rc != DosNoMoreFiles) {
      // A disk without a label is no fault: the search goes back empty and FindFirst answers 18.
      search.Rc = rc;
      search.NoteRc = true;
    }
    return search;
  }
  std::vector<VolumeEntry> entries;
  // A plain name needs only its own entry, which a host folder finds without being read whole.
  const bool wild = HasWildcards(mask);
  const int rc = wild ? volume.List(dir, entries) : volume.FindName(dir, mask, entries);
  if (rc != DosOk) {
    search.Rc = rc;
    // A missing folder is an ordinary answer for the caller, not a drive fault, so it does not
    // become the pending I/O error.
    search.NoteRc = rc != DosPathNotFound;
    // Entries read before the fault go on through the filter below, and Rc travels with them.
    if (entries.empty()) return search;
  }
  if (wild) {
    // Filtered where they lie: a folder of thousands of entries is never copied.
    const NameMask names(mask);
    // Wild cards are matched against the 11 raw bytes of the 8.3 name, so a long name is found
    // through its alias only. The cheaper attribute test comes first.
    std::erase_if(entries, [&](const VolumeEntry& e) { return !AttrMatches(e.Attr, attr_mask) || !names.Matches(e.Raw); });
    search.Found = std::move(entries);
  } else {
    // FindName has matched the name already, without regard to attributes; only those are left to
    // test.
    for (VolumeEntry& e : entries)
      if (AttrMatches(e.Attr, attr_mask)) search.Found.push_back(std::move(e));
  }
  return search;
}

// Lists the whole folder and keeps at most one entry, the best match by MatchPart. The code
// returned is that of List even on a hit, so a folder read in part can give both an entry and a
// fault.
int Volume::FindName(const PathParts& dir, const std::string& part, std::vector<VolumeEntry>& found) {
  std::vector<VolumeEntry> entries;
  const int rc = List(dir, entries);
  std::vector<NameCandidate> names;
  std::vector<size_t> index;
  for (size_t i = 0; i < entries.size(); ++i) {
    // A label is no file and must not answer to a name. Skipping it shifts the candidates, so
    // index leads from a candidate back to its entry.
    if (entries[i].Attr & AttrVolumeId) continue;
    names.push_back({entries[i].Name, entries[i].Short});
    index.push_back(i);
  }
  const int hit = MatchPart(names, part);
  found.clear();
  if (hit >= 0) found.push_back(std::move(entries[index[size_t(hit)]]));
  return rc;
}

namespace {

// The volume and the folder a filespec searches, and its mask; false with rc when the search
// ends before any folder is listed.
bool ResolveSearch(std::string_view filespec, std::shared_ptr<Volume>& volume, PathParts& parts,
                   std::string& mask, int& rc) {
  rc = OpenNameVolume(filespec, volume, parts);
  if (rc != DosOk) return false;
  const bool ends_in_separator = !filespec.empty() && (filespec.back() == '\\' || filespec.back() == '/');
  // A name that ends in a separator, or has no parts at all, names a folder but nothing to look
  // for in it. The answer is 18, which FindFirst does not note as an I/O error.
  if (parts.empty() || ends_in_separator) {
    rc = DosNoMoreFiles;
    return false;
  }
  // The last part is the mask and the rest the folder: parts GAMES and *.TXT leave GAMES in parts
  // and *.TXT in mask.
  mask = parts.back();
  parts.pop_back();
  return true;
}

// The filespec goes in byte for byte, so Find First must spell it as SearchAhead did: "a:\*.*" and
// "A:\*.*" make different keys.
std::string AheadKey(std::string_view filespec, uint8_t attr_mask) {
  std::string key(filespec);
  key.push_back('\0');
  key.push_back(char(attr_mask));
  return key;
}

}  // namespace

// The cause of a failure is kept per thread, so it is copied into the result before the worker
// forgets it; FindFirst notes it again on its own thread.
FolderSearch SearchFolderAhead(Volume& volume, const PathParts& dir, const std::string& mask, uint8_t attr_mask) {
  ForgetFailure();
  FolderSearch search = SearchFolder(volume, dir, mask, attr_mask);
  search.FailureCode = failure_code;
  search.FailureCause = failure_cause;
  ForgetFailure();
  return search;
}

void SearchAhead(std::string_view filespec, uint8_t attr_mask) {
  std::shared_ptr<Volume> volume;
  PathParts parts;
  std::string mask;
  int rc = DosOk;
  // A failure here is dropped: nothing is queued, and the Find First that follows meets the same
  // failure and reports it.
  if (!ResolveSearch(filespec, volume, parts, mask, rc) || !volume->ListsConcurrently()) return;
  QueueSearchAhead(AheadKey(filespec, attr_mask), std::move(volume), std::move(parts), std::move(mask), attr_mask);
}

void EndSearchAhead() { DropSearchesAhead(); }

int FindFirst(std::string_view filespec, uint8_t attr_mask, SearchRec& rec) {
  io_result = 0;
  ForgetFailure();
  // Dropped before anything can fail, so that Find Next after a failed Find First answers 18 and
  // does not go on with an older search.
  rec.State.reset();
  std::shared_ptr<Volume> volume;
  PathParts parts;
  std::string mask;
  int rc = DosOk;
  if (!ResolveSearch(filespec, volume, parts, mask, rc)) {
    if (rc != DosNoMoreFiles) NoteIoError(rc);
    return rc;
  }
  FolderSearch search;
  if (!TakeSearchAhead(AheadKey(filespec, attr_mask), search)) {
    // A search made here notes its own failure on this thread; only a listing taken from a worker
    // needs the noting below.
    search = SearchFolder(*volume, parts, mask, attr_mask);
  } else if (search.FailureCode != DosOk) {
    NoteFailure(search.FailureCode, std::move(search.FailureCause));
  }
  auto state = std::make_shared<SearchState>();
  if (search.Rc != DosOk) {
    if (search.NoteRc) NoteIoError(search.Rc);
    if (search.Found.empty()) return search.Rc;
    // Read in part: what was read is found, and the fault ends the search.
    state->End = search.Rc;
  }
  state->Found = std::move(search.Found);
  // A fault without entries has returned above, so End is still 18 here: nothing matched.
  if (state->Found.empty()) return state->End;
  Fill(rec, state->Found.front());
  state->Next = 1;
  rec.State = std::move(state);
  return DosOk;
}

int FindNext(SearchRec& rec) {
  SearchState* state = rec.State.get();
  if (state == nullptr) return DosNoMoreFiles;
  // Next stays where it is, so each further call gives the same end code.
  if (state->Next >= state->Found.size()) return state->End;
  Fill(rec, state->Found[state->Next++]);
  return DosOk;
}

int TakeIoResult() {
  const int code = io_result;
  io_result = 0;
  return code;
}

// ---- The volume label -------------------------------------------------------------------------

int FindDiskLabel(int drive, std::string& raw11) {
  ForgetFailure();
  std::shared_ptr<Volume> volume;
  const int rc = OpenDriveVolume(drive, volume);
  return rc != DosOk ? rc : volume->FindLabel(raw11);
}

int DeleteDiskLabel(int drive) {
  ForgetFailure();
  std::shared_ptr<Volume> volume;
  int rc = OpenDriveVolume(drive, volume);
  if (rc != DosOk) return rc;
  std::string old;
  // A disk without a label leaves here with 18, and nothing is written.
  if ((rc = volume->FindLabel(old)) != DosOk) return rc;
  return volume->WriteLabel(std::string(LabelBytes, ' '));
}

int CreateDiskLabel(int drive, std::string_view raw11) {
  ForgetFailure();
  std::shared_ptr<Volume> volume;
  int rc = OpenDriveVolume(drive, volume);
  if (rc != DosOk) return rc;
  const std::string label = PadLabel(raw11);
  // Eleven blanks create nothing: the disk stays without a label.
  if (IsBlankLabel(label)) return DosOk;
  if (!IsValidLabel(label)) return DosAccessDenied;
  std::string old;
  rc = volume->FindLabel(old);
  if (rc == DosOk) return DosAccessDenied;  // a disk holds one label
  if (rc != DosNoMoreFiles) return rc;
  return volume->WriteLabel(label);
}

int ReplaceDiskLabel(int drive, std::string_view raw11) {
  ForgetFailure();
  std::shared_ptr<Volume> volume;
  const int rc = OpenDriveVolume(drive, volume);
  if (rc != DosOk) return rc;
  const std::string label = PadLabel(raw11);
  // Blanks pass because they ask for removal; IsValidLabel alone would refuse them for their
  // leading blank.
  if (!IsBlankLabel(label) && !IsValidLabel(label)) return DosAccessDenied;
  return volume->WriteLabel(label);
}

// ---- The volume serial number -----------------------------------------------------------------

int DiskSerial(int drive, uint32_t& serial) {
  std::shared_ptr<Volume> volume;
  const int rc = OpenDriveVolume(drive, volume);
  return rc != DosOk ? rc : volume->FindSerial(serial);
}

// ---- Files of fixed-size records ------------------------------------------------------------

namespace {

// Called only once the volume has opened the file. The new OpenFile starts at position 0.
int Attach(RecordFile& file, std::unique_ptr<VolumeFile> opened, int record_size, int access) {
  auto handle = std::make_shared<OpenFile>();
  handle->File = std::move(opened);
  handle->Access = access;
  file.RecordSize = record_size;
  file.Handle = std::move(handle);
  return DosOk;
}

}  // namespace

int FileOpen(RecordFile& file, std::string_view name, int record_size, int access) {
  ForgetFailure();
  // The old handle goes before any check, so a failed open leaves the record file closed, not on
  // its former file.
  file.Handle.reset();
  if (record_size <= 0 || access < AccessRead || access > AccessReadWrite) return DosAccessDenied;
  if (FaultFires(faults.FailOpenAfter)) return DosAccessDenied;
  std::shared_ptr<Volume> volume;
  PathParts parts;
  int rc = OpenNameVolume(name, volume, parts);
  if (rc != DosOk) return rc;
  std::unique_ptr<VolumeFile> opened;
  if ((rc = volume->Open(parts, access, opened)) != DosOk) return rc;
  return Attach(file, std::move(opened), record_size, access);
}

int FileCreate(RecordFile& file, std::string_view name, int record_size) {
  ForgetFailure();
  file.Handle.reset();
  if (record_size <= 0) return DosAccessDenied;
  if (FaultFires(faults.FailCreateAfter)) return DosAccessDenied;
  std::shared_ptr<Volume> volume;
  PathParts parts;
  int rc = OpenNameVolume(name, volume, parts);
  if (rc != DosOk) return rc;
  std::unique_ptr<VolumeFile> opened;
  if ((rc = volume->Create(parts, opened)) != DosOk) return rc;
  return Attach(file, std::move(opened), record_size, AccessReadWrite);
}

int FileSeek(RecordFile& file, int64_t record) {
  if (!file.IsOpen()) return DosInvalidHandle;
  // Keeps the product below from overflowing: with 128-byte records the last one allowed is
  // 72057594037927935. The end of the file is not checked here.
  if (record < 0 || record > INT64_MAX / file.RecordSize) return DosAccessDenied;
  file.Handle->Position = record * file.RecordSize;
  return DosOk;
}

int FileRead(RecordFile& file, void* buffer, int count, int& moved) {
  ForgetFailure();
  moved = 0;
  if (!file.IsOpen()) return DosInvalidHandle;
  OpenFile& f = *file.Handle;
  if (f.Access == AccessWrite) return DosAccessDenied;
  if (count <= 0) return DosOk;
  // The record is left out before the read, so the caller sees a short count with no error, much
  // as at the end of a file.
  if (FaultFires(faults.ShortReadAfter)) --count;
  size_t done = 0;
  const int rc = f.File->Read(uint64_t(f.Position), buffer, size_t(count) * size_t(file.RecordSize), done);
  // Only whole records count: 300 bytes read at 128 a record give moved 2 and advance the position
  // by 256. The other 44 bytes are in the buffer but not reported.
  moved = int(done / size_t(file.RecordSize));
  f.Position += int64_t(moved) * file.RecordSize;
  return rc;
}

int FileWrite(RecordFile& file, const void* buffer, int count, int& moved) {
  ForgetFailure();
  moved = 0;
  if (!file.IsOpen()) return DosInvalidHandle;
  OpenFile& f = *file.Handle;
  if (f.Access == AccessRead) return DosAccessDenied;
  if (count <= 0) return DosOk;
  const bool short_write = FaultFires(faults.ShortWriteAfter);
  const int placing = short_write ? count - 1 : count;
  size_t done = 0;
  int rc = DosOk;
  // A short write of a single record places nothing, so the volume is not called; moved stays 0
  // and the result is 101.
  if (placing > 0) rc = f.File->Write(uint64_t(f.Position), buffer, size_t(placing) * size_t(file.RecordSize), done);
  moved = int(done / size_t(file.RecordSize));
  f.Position += int64_t(moved) * file.RecordSize;
  // A write that fell short without an error of its own is reported as a full disk; a code from
  // the volume is passed on as it is.
  return rc == DosOk && moved < count ? DosDiskFull : rc;
}

int FileFlush(RecordFile& file) {
  if (!file.IsOpen()) return DosInvalidHandle;
  return file.Handle->File->Flush();
}

int64_t FileRecords(RecordFile& file) {
  if (!file.IsOpen()) return -1;
  const int64_t bytes = file.Handle->File->Length();
  // A trailing piece is left out: 300 bytes at 128 a record are 2 records.
  return bytes < 0 ? -1 : bytes / file.RecordSize;
}

int FileClose(RecordFile& file) {
  if (!file.IsOpen()) return DosInvalidHandle;
  // The file itself is let go only when no copy of the handle remains. DosOk says nothing about
  // the data reaching the disk; FileFlush reports that.
  file.Handle.reset();
  return DosOk;
}

int FileErase(std::string_view name) {
  ForgetFailure();
  std::shared_ptr<Volume> volume;
  PathParts parts;
  const int rc = OpenNameVolume(name, volume, parts);
  return rc != DosOk ? rc : volume->Erase(parts);
}

int FileReplace(std::string_view name, const void* bytes, size_t count) {
  ForgetFailure();
  // Tested before the volume is opened, so the old file is not touched.
  if (FaultFires(faults.FailReplaceAfter)) return DosDiskFull;
  std::shared_ptr<Volume> volume;
  PathParts parts;
  const int rc = OpenNameVolume(name, volume, parts);
  return rc != DosOk ? rc : volume->Replace(parts, bytes, count);
}

// ---- The program itself -------------------------------------------------------------------------

std::string ProgramPath() {
  if (!program_path.empty()) return program_path;
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  // readlink adds no terminating zero, so the text is built from the length it returns. Failure
  // gives an empty path.
  return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

void SetProgramPath(std::string_view path) { program_path = std::string(path); }

void SetFileFaults(const FileFaults& new_faults) { faults = new_faults; }
void ClearFileFaults() { faults = FileFaults{}; }

}  // namespace lablet
