// lablet-batch's records in the catalogue database: the check that lets an unchanged source be
// skipped, the record of each disk read, the pruning of sources that are gone, one transaction.
#include "shell/batch_db.hpp"
#include "shell/db_module.hpp"

#include <fcntl.h>
#include <nettle/sha2.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "platform/dos/dos.hpp"
#include "platform/text/cp437.hpp"
#include "shell/catalog_db.hpp"
#include "shell/find_mask.hpp"

namespace lablet {
namespace {

namespace fs = std::filesystem;

// Keeps one run's disk records in SQLite inside a single transaction. ProbeSource gathers what the
// host says of a source; Unchanged compares that with the stored row, and Record replaces the row
// and its file rows after a disk is read. Prune deletes rows whose source is gone, and Commit
// makes the work permanent; without it the destructor rolls back. Record, Prune and Commit first
// ask BatchDbImpl::Open whether the transaction still stands. The signal handler shares just this
// variable with the rest, and Interruption hands its value to the caller.
volatile sig_atomic_t interruption = 0;

// Does nothing but store the number: a handler may interrupt the program anywhere, and an
// assignment to a volatile sig_atomic_t is among the few things allowed there.
void NoteInterruption(int signal_number) { interruption = signal_number; }

// BatchDbImpl::OldActions keeps the former action of each signal at the same index, so
// BatchDb::Open and the destructor must both walk this array.
constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The seconds are widened before the multiplication, so it is done in 64 bits: 2 s and 5 ns give
// 2000000005.
int64_t Nanoseconds(const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// "A:\GAMES\" as the walk gives it: the directory below the root, without the drive the batch
// happened to map the disk to.
std::string DirectoryOnDisk(const std::string& cp437) {
  // Just the colon in second place is tested, so "A:\GAMES\" and "B:\GAMES\" both give "\GAMES\";
  // a text without a drive passes whole. Unchanged puts "A:" back in front when it reads the
  // records.
  const std::string_view dir = cp437.size() >= 2 && cp437[1] == ':' ? std::string_view(cp437).substr(2) : cp437;
  return Cp437ToUtf8(dir);
}

// Lowers a leading ASCII capital so that the text reads on after a colon: "No such file or
// directory" becomes "no such file or directory".
std::string ErrorText(int error_number) {
  std::string text = std::strerror(error_number);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = char(text[0] + 32);
  return text;
}

}  // namespace

// Path and FileName are set before the source is looked at, so a missing source still comes back
// with its key, Known false and the sizes and times at 0.
SourceFacts ProbeSource(const std::string& source) {
  SourceFacts facts;
  std::error_code ec;
  // Normalising works on the text alone: "/d/x/../a.img" becomes "/d/a.img", but symbolic links
  // are not resolved, so two links to one image have two records. Trailing slashes go next, so
  // that "/d/sub/" and "/d/sub" share a key.
  std::string path = fs::absolute(fs::path(source), ec).lexically_normal().string();
  if (ec) path = source;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  facts.Path = path;
  facts.FileName = fs::path(path).filename().string();
  struct stat st {};
  // stat follows a symbolic link, so the size, times and inode are those of the file it leads to.
  if (stat(source.c_str(), &st) != 0) return facts;
  facts.Known = true;
  facts.Kind = S_ISREG(st.st_mode) ? "image" : S_ISBLK(st.st_mode) ? "device" : S_ISDIR(st.st_mode) ? "folder" : "other";
  facts.SizeBytes = int64_t(st.st_size);
  facts.MtimeNs = Nanoseconds(st.st_mtim);
  facts.CtimeNs = Nanoseconds(st.st_ctim);
  facts.Inode = int64_t(st.st_ino);
  facts.Device = int64_t(st.st_dev);
  return facts;
}

// Feeds the file to SHA-256 in pieces of up to 1 MiB, so memory use does not grow with the image.
// An empty file still gives 64 digits; an empty result therefore means failure, which Record
// relies on.
std::string ContentHash(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read it for its hash: " + ErrorText(errno);
    return std::string();
  }
  struct sha256_ctx ctx;
  sha256_init(&ctx);
  std::vector<uint8_t> buffer(1 << 20);
  for (;;) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    // A read broken off by a signal before it delivered data is tried again, not reported as an
    // error.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The reason is taken before close, which may change errno.
      error = "cannot read it for its hash: " + ErrorText(errno);
      close(fd);
      return std::string();
    }
    if (n == 0) break;
    sha256_update(&ctx, size_t(n), buffer.data());
  }
  close(fd);
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  static const char hex[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : digest) {
    // High half first, so a byte 0xA7 is written as "a7".
    text += hex[b >> 4];
    text += hex[b & 15];
  }
  return text;
}

namespace {

// The state behind CatalogBatchDb: the connection, the options that decide what counts as
// unchanged, and the statements prepared once and used again for each disk.
struct BatchDbImpl {
  // Declared before the statements and so destroyed after them: they are prepared on its
  // connection.
  std::unique_ptr<CatalogDb> Catalog;
  bool Hash = false;
  bool Verify = false;
  bool IncludeSubs = false;
  // True from BEGIN until COMMIT succeeds or Open finds the transaction ended; the destructor
  // rolls back only while it is true.
  bool InTransaction = false;
  struct sigaction OldActions[std::size(StopSignals)] = {};

  std::unique_ptr<Statement> FindDisk, PutDisk, DropFiles, PutFile, ListFiles;

  // Some failures (a full disk, an I/O error) end the transaction; what follows must not be
  // written outside it, one statement at a time.
  bool Open(std::string& error) {
    // SQLite turns autocommit off at BEGIN and on again when the transaction ends, even when it
    // ended it by itself, so 0 here means that it still stands.
    if (InTransaction && sqlite3_get_autocommit(Catalog->Handle()) == 0) return true;
    // Cleared for good: later calls fail here too, and the destructor has nothing left to roll
    // back.
    InTransaction = false;
    error = "an earlier failure ended the run's transaction: nothing of this run is kept in " + Catalog->Path();
    return false;
  }

  bool Prepare() {
    sqlite3* db = Catalog->Handle();
    // Unchanged reads these columns by position, from 0 for id to 12 for complete; a change to the
    // list must be made there as well.
    FindDisk = std::make_unique<Statement>(db,
        "SELECT id, kind, source_size, source_mtime, source_ctime, source_inode, subdirs, content_hash,"
        " label, serial, size_bytes, free_bytes, complete FROM disks WHERE source = ?1");
    // A source already recorded is updated in place and keeps its id; RETURNING gives the id in
    // both cases, and Record needs it for the file rows.
    PutDisk = std::make_unique<Statement>(db,
        "INSERT INTO disks (source, kind, source_size, source_mtime, source_ctime, source_inode, source_device,"
        " label, serial, size_bytes, free_bytes, file_count, subdirs, catalogued, content_hash, label_file,"
        " label_key, name_key, complete)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19)"
        " ON CONFLICT (source) DO UPDATE SET kind = excluded.kind, source_size = excluded.source_size,"
        " source_mtime = excluded.source_mtime, source_ctime = excluded.source_ctime,"
        " source_inode = excluded.source_inode, source_device = excluded.source_device, label = excluded.label,"
        " serial = excluded.serial, size_bytes = excluded.size_bytes, free_bytes = excluded.free_bytes,"
        " file_count = excluded.file_count, subdirs = excluded.subdirs, catalogued = excluded.catalogued,"
        " content_hash = excluded.content_hash, label_file = excluded.label_file,"
        " label_key = excluded.label_key, name_key = excluded.name_key, complete = excluded.complete"
        " RETURNING id");
    DropFiles = std::make_unique<Statement>(db, "DELETE FROM files WHERE disk_id = ?1");
    PutFile = std::make_unique<Statement>(db,
        "INSERT INTO files (disk_id, directory, name, long_name, size, dos_time, attributes, name_key, ext_key,"
        " long_key, long_ext_key) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    ListFiles = std::make_unique<Statement>(db,
        "SELECT directory, name, long_name, size, dos_time, attributes FROM files WHERE disk_id = ?1 ORDER BY id");
    return FindDisk->Prepared() && PutDisk->Prepared() && DropFiles->Prepared() && PutFile->Prepared() &&
           ListFiles->Prepared();
  }
};

class CatalogBatchDb final : public BatchDb {
 public:
  explicit CatalogBatchDb(std::unique_ptr<BatchDbImpl> impl) : impl_(std::move(impl)) {}
  ~CatalogBatchDb() override;
  const std::string& Path() const override;
  bool Unchanged(const SourceFacts& facts, const std::string& label_file, bool want_entries, CatalogDisk& disk) override;
  bool Record(const SourceFacts& facts, const CatalogDisk& disk, std::string& error) override;
  bool Prune(std::vector<std::string>& removed, std::string& error) override;
  bool Commit(std::string& error) override;
  int Interruption() const override;

 private:
  std::unique_ptr<BatchDbImpl> impl_;
};

}  // namespace

std::unique_ptr<BatchDb> BatchDb::Open(const BatchOptions& options, std::string& error) {
  const std::string path = CatalogPathFor(options.Database.value_or("default"), error);
  if (path.empty()) return nullptr;
  auto impl = std::make_unique<BatchDbImpl>();
  impl->Catalog = CatalogDb::Open(path, CatalogMode::Write, options.BusyTimeoutMs, error);
  if (impl->Catalog == nullptr) return nullptr;
  impl->Hash = options.Hash;
  impl->Verify = options.Verify;
  impl->IncludeSubs = options.IncludeSubs;
  // A large page cache keeps a long run from writing the same pages to the log again and again.
  impl->Catalog->Exec("PRAGMA cache_size = -65536");
  // Prepared before the transaction begins, so a failure here leaves nothing to roll back.
  if (!impl->Prepare()) {
    error = impl->Catalog->Failure();
    return nullptr;
  }
  // The write lock now, so that a catalogue in use is reported before any disk is read.
  if (!impl->Catalog->Exec("BEGIN IMMEDIATE")) {
    error = impl->Catalog->Failure();
    return nullptr;
  }
  impl->InTransaction = true;
  // Cleared before the handlers go in, so a signal noted by an earlier run in this process does
  // not stop this one.
  interruption = 0;
  struct sigaction action {};
  action.sa_handler = NoteInterruption;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_RESTART;  // a second signal ends the program at once
  // A signal the run was started to ignore (a background job, nohup) stays ignored.
  for (size_t i = 0; i < std::size(StopSignals); ++i) {
    // Looks first and sets afterwards: replacing the action straight away would catch, for a
    // moment, a signal that is meant to stay ignored.
    sigaction(StopSignals[i], nullptr, &impl->OldActions[i]);
    if (impl->OldActions[i].sa_handler != SIG_IGN) sigaction(StopSignals[i], &action, nullptr);
  }
  return std::make_unique<CatalogBatchDb>(std::move(impl));
}

// The rollback comes before the old signal actions return, so a first stop signal arriving during
// it is merely noted.
CatalogBatchDb::~CatalogBatchDb() {
  if (impl_->InTransaction) impl_->Catalog->Exec("ROLLBACK");
  for (size_t i = 0; i < std::size(StopSignals); ++i) sigaction(StopSignals[i], &impl_->OldActions[i], nullptr);
}

const std::string& CatalogBatchDb::Path() const { return impl_->Catalog->Path(); }

int CatalogBatchDb::Interruption() const { return interruption; }

bool CatalogBatchDb::Unchanged(const SourceFacts& facts, const std::string& label_file, bool want_entries, CatalogDisk& disk) {
  // A folder or a device can change without its own times showing it.
  if (impl_->Verify || !facts.Known || facts.Kind != "image") return false;
  Statement& find = *impl_->FindDisk;
  find.Bind(1, facts.Path);
  const bool found = find.Step() == SQLITE_ROW;
  // The columns are read only when a row was found. A record made without a hash does not satisfy
  // a run with --hash, while one that has a hash serves a run without it. The record must also be
  // marked complete and have the same choice of subdirectories; the device number is stored but
  // not compared.
  const bool same = found && find.Text(1) == facts.Kind && find.Int(2) == facts.SizeBytes &&
                    find.Int(3) == facts.MtimeNs && find.Int(4) == facts.CtimeNs && find.Int(5) == facts.Inode &&
                    find.Int(6) == (impl_->IncludeSubs ? 1 : 0) && (!impl_->Hash || !find.IsNull(7)) &&
                    find.Int(12) == 1;
  std::error_code ec;
  // A label file that was deleted, or cannot be looked at, makes the disk count as changed, so
  // that it is read again.
  if (!same || !fs::exists(label_file, ec)) {
    find.Reset();
    return false;
  }
  // The columns belong to the current row, so they are all copied out before the Reset below.
  const int64_t id = find.Int(0);
  disk.Ok = true;
  disk.VolumeId = Utf8ToCp437(find.Text(8));
  disk.HasSerial = !find.IsNull(9);
  disk.Serial = uint32_t(find.Int(9));
  disk.SizeBytes = find.Int(10);
  disk.FreeBytes = find.Int(11);
  disk.LabelFile = label_file;
  find.Reset();
  if (!want_entries) return true;
  Statement& list = *impl_->ListFiles;
  list.Bind(1, id);
  while (list.Step() == SQLITE_ROW) {
    CatalogEntry e;
    // The database holds "\GAMES\"; the entry gets "A:\GAMES\", the form a fresh read gives.
    e.Directory = "A:" + Utf8ToCp437(list.Text(0));
    e.Name = Utf8ToCp437(list.Text(1));
    e.LongName = std::string(list.Text(2));
    e.SizeBytes = list.Int(3);
    e.Time = uint32_t(list.Int(4));
    e.Attr = uint16_t(list.Int(5));
    disk.Entries.push_back(std::move(e));
  }
  list.Reset();
  return true;
}

bool CatalogBatchDb::Record(const SourceFacts& facts, const CatalogDisk& disk, std::string& error) {
  if (!impl_->Open(error)) return false;
  std::string hash;
  // A folder has no single stream of bytes to hash. The hash is made before the first write, so a
  // failure here leaves the earlier record of the source as it was.
  if (impl_->Hash && facts.Known && facts.Kind != "folder") {
    hash = ContentHash(facts.Path, error);
    if (hash.empty()) return false;
  }
  // Volume label entries are left out here and in the loop below, so file_count agrees with the
  // file rows.
  int64_t files = 0;
  for (const CatalogEntry& e : disk.Entries)
    if (!(e.Attr & AttrVolumeId)) ++files;
  const std::string label = Cp437ToUtf8(disk.VolumeId);
  Statement& put = *impl_->PutDisk;
  put.Bind(1, facts.Path).Bind(2, facts.Known ? facts.Kind : std::string("other"));
  put.Bind(3, facts.SizeBytes).Bind(4, facts.MtimeNs).Bind(5, facts.CtimeNs).Bind(6, facts.Inode).Bind(7, facts.Device);
  put.Bind(8, label);
  // NULL means that the disk has no serial number, which keeps it apart from a serial of 0;
  // Unchanged tells them apart again.
  if (disk.HasSerial) {
    put.Bind(9, int64_t(disk.Serial));
  } else {
    put.BindNull(9);
  }
  put.Bind(10, disk.SizeBytes).Bind(11, disk.FreeBytes).Bind(12, files).Bind(13, int64_t(impl_->IncludeSubs ? 1 : 0));
  put.Bind(14, int64_t(time(nullptr)));
  if (hash.empty()) {
    put.BindNull(15);
  } else {
    put.Bind(15, hash);
  }
  put.Bind(16, disk.LabelFile).Bind(17, FoldName(label)).Bind(18, FoldName(facts.FileName));
  // A disk read in part is read again by the next run, which reports what it misses again.
  put.Bind(19, int64_t(disk.Errors.empty() && disk.NotWalked == 0 ? 1 : 0));
  // The first step delivers the id and the second must report the end of the statement. The id is
  // read in between, while its row is current.
  const bool stored = put.Step() == SQLITE_ROW;
  const int64_t disk_id = stored ? put.Int(0) : 0;
  if (!stored || put.Step() != SQLITE_DONE) {
    error = impl_->Catalog->Failure();
    put.Reset();
    return false;
  }
  put.Reset();
  // The old file rows go only now, because the id that finds them comes from the step above. Both
  // changes sit in the run's transaction, so other readers do not see the disk without its files.
  if (!impl_->DropFiles->Bind(1, disk_id).Run()) {
    error = impl_->Catalog->Failure();
    return false;
  }
  Statement& file = *impl_->PutFile;
  std::string directory_cp437, directory;
  for (const CatalogEntry& e : disk.Entries) {
    if (e.Attr & AttrVolumeId) continue;
    // Entries come grouped by directory: its text is made once a group.
    if (e.Directory != directory_cp437) {
      directory_cp437 = e.Directory;
      directory = DirectoryOnDisk(e.Directory);
    }
    const std::string name = Cp437ToUtf8(e.Name);
    const std::string name_key = FoldName(name);
    file.Bind(1, disk_id).BindKept(2, directory).BindKept(3, name);
    file.Bind(5, e.SizeBytes).Bind(6, int64_t(e.Time)).Bind(7, int64_t(e.Attr));
    file.BindKept(8, name_key).BindKept(9, NameExtension(name_key));
    // Stays empty when the long name is missing or equals the 8.3 name. With "Readme.txt" beside
    // "README.TXT" the long name is stored, but its keys are not.
    std::string long_key;
    if (!e.LongName.empty() && e.LongName != name) {
      file.BindKept(4, e.LongName);
      long_key = FoldName(e.LongName);
    }
    // A long name that differs only in case is found through the 8.3 name's keys already.
    if (!long_key.empty() && long_key != name_key) {
      file.BindKept(10, long_key).BindKept(11, NameExtension(long_key));
    }
    if (!file.Run()) {
      error = impl_->Catalog->Failure();
      return false;
    }
  }
  return true;
}

// Works in two passes: it first collects the sources that are gone, then deletes them, so the
// table is not changed while it is being listed. The deletions last only if Commit follows.
bool CatalogBatchDb::Prune(std::vector<std::string>& removed, std::string& error) {
  if (!impl_->Open(error)) return false;
  std::vector<std::pair<int64_t, std::string>> gone;
  {
    Statement all(impl_->Catalog->Handle(), "SELECT id, source FROM disks ORDER BY source");
    int rc = SQLITE_ROW;
    while ((rc = all.Step()) == SQLITE_ROW) {
      const std::string source(all.Text(1));
      struct stat st {};
      // Only a source that is not there: one that cannot be looked at now may still exist.
      if (stat(source.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) gone.emplace_back(all.Int(0), source);
    }
    // A listing that broke off ends the call before a single record is deleted.
    if (rc != SQLITE_DONE) {
      error = impl_->Catalog->Failure();
      return false;
    }
  }
  Statement drop_disk(impl_->Catalog->Handle(), "DELETE FROM disks WHERE id = ?1");
  for (const auto& [id, source] : gone) {
    // File rows go first, then the disk they refer to.
    if (!impl_->DropFiles->Bind(1, id).Run() || !drop_disk.Bind(1, id).Run()) {
      error = impl_->Catalog->Failure();
      return false;
    }
    removed.push_back(source);
  }
  return true;
}

// After a failed COMMIT the flag stays set, so the destructor rolls back. After a successful one
// Open refuses further Record and Prune calls, which makes this the last step of a run.
bool CatalogBatchDb::Commit(std::string& error) {
  if (!impl_->Open(error)) return false;
  if (!impl_->Catalog->Exec("COMMIT")) {
    error = impl_->Catalog->Failure();
    return false;
  }
  impl_->InTransaction = false;
  return true;
}

std::unique_ptr<BatchDb> OpenCatalogBatchDb(const BatchOptions& options, std::string& error) {
  return BatchDb::Open(options, error);
}

}  // namespace lablet
