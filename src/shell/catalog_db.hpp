// The catalogue database: one SQLite file that holds every disk lablet-batch has read, with every
// entry of its file list, for lablet-find to search. The schema is the manual's (LABLET.DOC, THE
// CATALOGUE DATABASE). The file carries an application id, so that a database of another
// program is never taken for ours, and a schema version, so that a later release can migrate it;
// a file that is not ours, or is of a newer schema, is refused and never altered.
//
// Texts are UTF-8 in the database; search keys are folded (shell/find_mask.hpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace lablet {

constexpr int CatalogSchemaVersion = 1;
constexpr int32_t CatalogApplicationId = 0x4C61424C;  // "LaBL"

// --db default: $XDG_DATA_HOME/lablet/catalog.sqlite, or ~/.local/share/lablet/catalog.sqlite.
// Empty, with the reason, when neither a data folder nor a home folder is known.
std::string DefaultCatalogPath(std::string& error);
// "default" or a path as typed, to the file meant.
std::string CatalogPathFor(const std::string& typed, std::string& error);

// One prepared statement. A statement that did not prepare fails every step.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool Prepared() const { return stmt_ != nullptr; }
  Statement& Bind(int index, int64_t value);
  Statement& Bind(int index, std::string_view text);
  // Text that stays where it is until the statement is reset: not copied.
  Statement& BindKept(int index, std::string_view text);
  Statement& BindNull(int index);
  int Step();  // SQLITE_ROW, SQLITE_DONE or the failure
  // Steps to the end and resets for the next use; false on failure.
  bool Run();
  void Reset();

  bool IsNull(int column) const;
  int64_t Int(int column) const;
  std::string_view Text(int column) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
#ifdef LABLET_FUZZING
  sqlite3* db_ = nullptr;
  std::string sql_;
#endif
};

enum class CatalogMode {
  Read,   // the file must exist; nothing is written
  Write,  // made when missing, with its folder, and given the schema when empty
};

class CatalogDb {
 public:
  // Opens and checks the catalogue; null with the reason in words when it cannot be used. A
  // database busy in another program is waited for up to busy_timeout_ms.
  static std::unique_ptr<CatalogDb> Open(const std::string& path, CatalogMode mode, int busy_timeout_ms,
                                         std::string& error);
  ~CatalogDb();
  CatalogDb(const CatalogDb&) = delete;
  CatalogDb& operator=(const CatalogDb&) = delete;

  sqlite3* Handle() const { return db_; }
  const std::string& Path() const { return path_; }
#ifdef LABLET_FUZZING
  // The connection was kept from a run before (the fuzz build keeps them), with what was
  // registered on it then.
  bool Kept() const { return kept_; }
#endif

  // Runs statements that return no rows; false with Failure() on error.
  bool Exec(const char* sql);
  // The last failure of the connection in words, naming the file: "... is locked by another
  // program", "... is read-only", "the disk that holds ... is full".
  std::string Failure() const;

 private:
  CatalogDb(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  bool Check(CatalogMode mode, bool& empty, std::string& error);
  bool CreateSchema(std::string& error);

  sqlite3* db_ = nullptr;
  std::string path_;
#ifdef LABLET_FUZZING
  bool kept_ = false;
  bool good_ = false;  // opened and checked: kept for the next run
#endif
};

// The words for a failure of SQLite with this result code on the catalogue at path.
std::string CatalogFailureText(const std::string& path, int code, std::string_view detail);

}  // namespace lablet
