// lablet-batch's side of the catalogue database (shell/catalog_db.hpp): which sources are as
// their record has them, the records of the disks a run reads, the sources that are gone. A run
// is one transaction: it takes the catalogue's write lock when it opens it, and what it did
// becomes visible at once when it commits, or not at all. SIGINT, SIGTERM and SIGHUP ask the
// run to stop after the source it is on; the transaction then rolls back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/batch_catalog.hpp"
#include "shell/batch_options.hpp"

namespace lablet {

class CatalogDb;

// What the host says of a source before it is read.
struct SourceFacts {
  std::string Path;      // absolute and normalised: the key of its record
  std::string FileName;  // the last part of Path
  bool Known = false;    // the host could tell (the source exists)
  std::string Kind;      // "image", "device" or "folder"
  int64_t SizeBytes = 0;
  int64_t MtimeNs = 0;
  int64_t CtimeNs = 0;
  int64_t Inode = 0;
  int64_t Device = 0;
};

SourceFacts ProbeSource(const std::string& source);

class BatchDb {
 public:
  // Opens the catalogue options.Database names (made when missing) and begins the run's
  // transaction; null with the reason when it cannot be used.
  static std::unique_ptr<BatchDb> Open(const BatchOptions& options, std::string& error);
  // Rolls back what was not committed and puts the signal handlers back.
  virtual ~BatchDb() = default;
  BatchDb(const BatchDb&) = delete;
  BatchDb& operator=(const BatchDb&) = delete;

  virtual const std::string& Path() const = 0;

  // True when the source is an image whose size, times and inode are those of its record, read
  // whole and as this run would read it (with or without subdirectories, hashed when --hash
  // asks), and label_file exists: it need not be opened. `disk` is then filled from the record (the
  // entries only when want_entries). Always false with --verify.
  virtual bool Unchanged(const SourceFacts& facts, const std::string& label_file, bool want_entries, CatalogDisk& disk) = 0;
  // Records the disk just read from the source, in place of any earlier record of it.
  virtual bool Record(const SourceFacts& facts, const CatalogDisk& disk, std::string& error) = 0;
  // Removes the records of sources that no longer exist; `removed` receives their paths.
  virtual bool Prune(std::vector<std::string>& removed, std::string& error) = 0;
  virtual bool Commit(std::string& error) = 0;

  // The signal that asked the run to stop, or 0.
  virtual int Interruption() const = 0;

 protected:
  // The catalogue itself is a class of batch_db.cpp's, so that a program that loads the
  // database as a module reaches it through this interface alone.
  BatchDb() = default;
};

// The SHA-256 of a file's whole content in hexadecimal; empty, with the reason, on failure.
std::string ContentHash(const std::string& path, std::string& error);

}  // namespace lablet
