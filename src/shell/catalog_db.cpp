// The catalogue database: finding it, opening it, telling ours from any other file, the schema.
#include "shell/catalog_db.hpp"

#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#ifdef LABLET_FUZZING
#include <map>
#include <utility>
#include <vector>
#endif

namespace lablet {
namespace {

namespace fs = std::filesystem;

// Version 1. Sizes are bytes; times are Unix time (nanoseconds for the host's stamps of a
// source, seconds for the time of cataloguing) but for an entry's date, which is the DOS packed
// date and time of its directory entry. The *_key columns hold folded texts for the searches.
constexpr const char* SchemaSql = R"sql(
CREATE TABLE disks (
  id            INTEGER PRIMARY KEY,
  source        TEXT NOT NULL UNIQUE,
  kind          TEXT NOT NULL,
  source_size   INTEGER NOT NULL,
  source_mtime  INTEGER NOT NULL,
  source_ctime  INTEGER NOT NULL,
  source_inode  INTEGER NOT NULL,
  source_device INTEGER NOT NULL,
  label         TEXT NOT NULL,
  serial        INTEGER,
  size_bytes    INTEGER NOT NULL,
  free_bytes    INTEGER NOT NULL,
  file_count    INTEGER NOT NULL,
  subdirs       INTEGER NOT NULL,
  complete      INTEGER NOT NULL,
  catalogued    INTEGER NOT NULL,
  content_hash  TEXT,
  label_file    TEXT,
  label_key     TEXT NOT NULL,
  name_key      TEXT NOT NULL
);
CREATE INDEX disks_hash ON disks(content_hash) WHERE content_hash IS NOT NULL;
CREATE TABLE files (
  id            INTEGER PRIMARY KEY,
  disk_id       INTEGER NOT NULL REFERENCES disks(id) ON DELETE CASCADE,
  directory     TEXT NOT NULL,
  name          TEXT NOT NULL,
  long_name     TEXT,
  size          INTEGER NOT NULL,
  dos_time      INTEGER NOT NULL,
  attributes    INTEGER NOT NULL,
  name_key      TEXT NOT NULL,
  ext_key       TEXT NOT NULL,
  long_key      TEXT,
  long_ext_key  TEXT
);
CREATE INDEX files_disk ON files(disk_id);
CREATE INDEX files_name ON files(name_key);
CREATE INDEX files_ext ON files(ext_key, name_key);
CREATE INDEX files_long ON files(long_key) WHERE long_key IS NOT NULL;
CREATE INDEX files_long_ext ON files(long_ext_key, long_key) WHERE long_ext_key IS NOT NULL;
)sql";

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr && pw.pw_dir != nullptr &&
      pw.pw_dir[0] == '/')
    return pw.pw_dir;
  return std::string();
}

// A path as a URI for SQLite, so that the database can be opened as immutable.
std::string FileUri(const std::string& path) {
  std::string uri = "file:";
  const std::string absolute = fs::absolute(path).string();
  for (unsigned char c : absolute) {
    if (std::isalnum(c) || std::strchr("/-._~", c) != nullptr) {
      uri += char(c);
    } else {
      static const char hex[] = "0123456789ABCDEF";
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri + "?immutable=1";
}

#ifdef LABLET_FUZZING
// A fuzz run opens the same catalogue again and again: its connections and their prepared
// statements are kept for the next run instead of being closed and parsed again. A connection
// goes back only when it holds no transaction; its statements only when reset.
std::multimap<std::pair<std::string, int>, sqlite3*>& IdleConnections() {
  static auto* idle = new std::multimap<std::pair<std::string, int>, sqlite3*>;
  return *idle;
}
std::map<std::pair<sqlite3*, std::string>, std::vector<sqlite3_stmt*>>& IdleStatements() {
  static auto* idle = new std::map<std::pair<sqlite3*, std::string>, std::vector<sqlite3_stmt*>>;
  return *idle;
}
std::map<sqlite3*, std::pair<std::string, int>>& ConnectionNames() {
  static auto* names = new std::map<sqlite3*, std::pair<std::string, int>>;
  return *names;
}

// Whether a connection came from those kept.
std::map<sqlite3*, bool>& KeptConnections() {
  static auto* kept = new std::map<sqlite3*, bool>;
  return *kept;
}
bool KeptConnection(sqlite3* db) {
  auto it = KeptConnections().find(db);
  return it != KeptConnections().end() && it->second;
}

void CloseConnection(sqlite3* db) {
  auto& statements = IdleStatements();
  for (auto it = statements.lower_bound({db, std::string()}); it != statements.end() && it->first.first == db;) {
    for (sqlite3_stmt* stmt : it->second) sqlite3_finalize(stmt);
    it = statements.erase(it);
  }
  ConnectionNames().erase(db);
  KeptConnections().erase(db);
  sqlite3_close_v2(db);
}

void PutConnectionBack(sqlite3* db) {
  auto name = ConnectionNames().find(db);
  if (db == nullptr || name == ConnectionNames().end() || sqlite3_get_autocommit(db) == 0) {
    if (db != nullptr) CloseConnection(db);
    return;
  }
  for (sqlite3_stmt* stmt = sqlite3_next_stmt(db, nullptr); stmt != nullptr; stmt = sqlite3_next_stmt(db, stmt))
    if (sqlite3_stmt_busy(stmt)) return CloseConnection(db);
  IdleConnections().emplace(name->second, db);
}
#endif

sqlite3* OpenConnection(const std::string& name, int flags, int busy_timeout_ms) {
  sqlite3* db = nullptr;
#ifdef LABLET_FUZZING
  auto idle = IdleConnections().find({name, flags});
  if (idle != IdleConnections().end()) {
    db = idle->second;
    IdleConnections().erase(idle);
    KeptConnections()[db] = true;
    sqlite3_busy_timeout(db, busy_timeout_ms);
    return db;
  }
#endif
  // A connection is used by one thread only: no locks around every call.
  sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (db != nullptr) {
    sqlite3_busy_timeout(db, busy_timeout_ms);
    sqlite3_extended_result_codes(db, 1);
#ifdef LABLET_FUZZING
    ConnectionNames()[db] = {name, flags};
    KeptConnections()[db] = false;
#endif
  }
  return db;
}

}  // namespace

// ---- Where the catalogue is ----------------------------------------------------------------------

std::string DefaultCatalogPath(std::string& error) {
  // A relative data folder is no folder at all, as the XDG rules have it.
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return (fs::path(data) / "lablet" / "catalog.sqlite").string();
  const std::string home = HomeFolder();
  if (home.empty()) {
    error = "no home folder to keep the default catalogue in: set HOME or XDG_DATA_HOME, or name a file";
    return std::string();
  }
  return (fs::path(home) / ".local" / "share" / "lablet" / "catalog.sqlite").string();
}

std::string CatalogPathFor(const std::string& typed, std::string& error) {
  return typed == "default" ? DefaultCatalogPath(error) : typed;
}

// ---- Statements -----------------------------------------------------------------------------------

Statement::Statement(sqlite3* db, std::string_view sql) {
#ifdef LABLET_FUZZING
  db_ = db;
  sql_ = sql;
  auto idle = IdleStatements().find({db, sql_});
  if (idle != IdleStatements().end() && !idle->second.empty()) {
    stmt_ = idle->second.back();
    idle->second.pop_back();
    return;
  }
#endif
  if (sqlite3_prepare_v3(db, sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK)
    stmt_ = nullptr;
}

Statement::~Statement() {
#ifdef LABLET_FUZZING
  if (stmt_ != nullptr && ConnectionNames().count(db_) != 0) {
    Reset();
    IdleStatements()[{db_, sql_}].push_back(stmt_);
    return;
  }
#endif
  sqlite3_finalize(stmt_);
}

Statement& Statement::Bind(int index, int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
  // An empty view may have no data at all, which SQLite would bind as NULL, not as "".
  sqlite3_bind_text(stmt_, index, text.data() != nullptr ? text.data() : "", int(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::BindKept(int index, std::string_view text) {
  sqlite3_bind_text(stmt_, index, text.data() != nullptr ? text.data() : "", int(text.size()), SQLITE_STATIC);
  return *this;
}

Statement& Statement::BindNull(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

int Statement::Step() { return stmt_ == nullptr ? SQLITE_MISUSE : sqlite3_step(stmt_); }

bool Statement::Run() {
  int rc = SQLITE_ROW;
  while (rc == SQLITE_ROW) rc = Step();
  Reset();
  return rc == SQLITE_DONE;
}

void Statement::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Statement::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }
std::string_view Statement::Text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return text == nullptr ? std::string_view() : std::string_view(text, size_t(sqlite3_column_bytes(stmt_, column)));
}

// ---- Opening -----------------------------------------------------------------------------------------

std::string CatalogFailureText(const std::string& path, int code, std::string_view detail) {
  switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "the catalogue " + path + " is locked by another program; try again when it is done";
    case SQLITE_READONLY:
      return "the catalogue " + path + " is read-only";
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return "the catalogue " + path + ": permission denied";
    case SQLITE_NOTADB:
      return path + " is not a Lablet catalogue (not an SQLite database); it was left as it is";
    case SQLITE_CORRUPT:
      return "the catalogue " + path + " is damaged";
    case SQLITE_FULL:
      return "the disk that holds the catalogue " + path + " is full";
    case SQLITE_CANTOPEN:
      return "cannot open the catalogue " + path;
    default:
      return "the catalogue " + path + ": " + std::string(detail);
  }
}

std::string CatalogDb::Failure() const {
  std::string text = CatalogFailureText(path_, sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
  const int host_error = sqlite3_system_errno(db_);
  const int code = sqlite3_errcode(db_);
  if (host_error != 0 && (code == SQLITE_CANTOPEN || code == SQLITE_IOERR)) text += ": " + std::string(std::strerror(host_error));
  return text;
}

bool CatalogDb::Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Reads who made the file without writing a byte: ours (of which schema), empty, or another's.
bool CatalogDb::Check(CatalogMode mode, bool& empty, std::string& error) {
  empty = false;
  Statement identity(db_, "SELECT (SELECT application_id FROM pragma_application_id),"
                          " (SELECT user_version FROM pragma_user_version),"
                          " (SELECT count(*) FROM sqlite_schema)");
  const int rc = identity.Step();
  if (rc != SQLITE_ROW) {
    error = Failure();
    return false;
  }
  const int64_t application_id = identity.Int(0), version = identity.Int(1), objects = identity.Int(2);
  if (application_id == 0 && objects == 0) {
    empty = true;
    if (mode == CatalogMode::Read) {
      error = "the catalogue " + path_ + " is empty: lablet-batch --db " + path_ + " SOURCE... fills it";
      return false;
    }
    return true;
  }
  if (application_id != CatalogApplicationId) {
    error = path_ + " is not a Lablet catalogue (an SQLite database of another program); it was left as it is";
    return false;
  }
  if (version > CatalogSchemaVersion) {
    error = "the catalogue " + path_ + " was made by a newer Lablet (schema version " + std::to_string(version) +
            "; this one knows " + std::to_string(CatalogSchemaVersion) + "); it was left as it is";
    return false;
  }
  if (version < 1) {
    error = "the catalogue " + path_ + " carries no schema version; it was left as it is";
    return false;
  }
  return true;
}

bool CatalogDb::CreateSchema(std::string& error) {
  // Another run may have made it since the check; the write lock settles who does.
  if (!Exec("BEGIN IMMEDIATE")) {
    error = Failure();
    return false;
  }
  bool empty = false;
  if (!Check(CatalogMode::Write, empty, error)) {
    Exec("ROLLBACK");
    return false;
  }
  if (empty) {
    const std::string stamp = "PRAGMA application_id = " + std::to_string(CatalogApplicationId) +
                              "; PRAGMA user_version = " + std::to_string(CatalogSchemaVersion) + ";";
    if (!Exec(SchemaSql) || !Exec(stamp.c_str())) {
      error = Failure();
      Exec("ROLLBACK");
      return false;
    }
  }
  if (!Exec("COMMIT")) {
    error = Failure();
    Exec("ROLLBACK");
    return false;
  }
  return true;
}

std::unique_ptr<CatalogDb> CatalogDb::Open(const std::string& path, CatalogMode mode, int busy_timeout_ms,
                                           std::string& error) {
  struct stat st {};
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    error = path + " is a folder, not a catalogue";
    return nullptr;
  }
  if (mode == CatalogMode::Read && !exists) {
    error = "no catalogue at " + path + ": lablet-batch --db " + path + " SOURCE... makes one";
    return nullptr;
  }
  if (mode == CatalogMode::Write && !exists) {
    std::error_code ec;
    const fs::path folder = fs::path(path).parent_path();
    if (!folder.empty()) fs::create_directories(folder, ec);
  }
  const int flags = mode == CatalogMode::Read ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  std::unique_ptr<CatalogDb> catalog(new CatalogDb(OpenConnection(path, flags, busy_timeout_ms), path));
  if (catalog->db_ == nullptr) {
    error = "cannot open the catalogue " + path + ": out of memory";
    return nullptr;
  }
#ifdef LABLET_FUZZING
  catalog->kept_ = KeptConnection(catalog->db_);
#endif
  if (mode == CatalogMode::Write && sqlite3_db_readonly(catalog->db_, "main") == 1) {
    error = "the catalogue " + path + " is read-only";
    return nullptr;
  }
  bool empty = false;
#ifdef LABLET_FUZZING
  // A kept connection was checked and set up when it was first opened, and nothing but this
  // program changes its file.
  if (catalog->kept_) {
    catalog->good_ = true;
    return catalog;
  }
#endif
  if (!catalog->Check(mode, empty, error)) {
    // A reader that may not make the shared-memory file beside a database in WAL mode reads it as
    // a file nobody changes: one that no writer has open, since a writer would have made it.
    const int code = sqlite3_errcode(catalog->db_) & 0xFF;
    if (mode != CatalogMode::Read || (code != SQLITE_CANTOPEN && code != SQLITE_READONLY)) return nullptr;
    catalog.reset(new CatalogDb(
        OpenConnection(FileUri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, busy_timeout_ms), path));
    if (catalog->db_ == nullptr || !catalog->Check(mode, empty, error)) return nullptr;
  }
#ifdef LABLET_FUZZING
  catalog->good_ = mode == CatalogMode::Read;
#endif
  if (mode == CatalogMode::Read) return catalog;
  // WAL: readers go on while a run writes, and a run that ends half way leaves nothing behind.
  if (!catalog->Exec("PRAGMA journal_mode = WAL") || !catalog->Exec("PRAGMA synchronous = NORMAL") ||
      !catalog->Exec("PRAGMA foreign_keys = ON")) {
    error = catalog->Failure();
    return nullptr;
  }
  if (empty && !catalog->CreateSchema(error)) return nullptr;
#ifdef LABLET_FUZZING
  catalog->good_ = true;
#endif
  return catalog;
}

CatalogDb::~CatalogDb() {
#ifdef LABLET_FUZZING
  // Only one that opened and passed its checks is kept.
  if (good_) {
    PutConnectionBack(db_);
  } else if (db_ != nullptr) {
    CloseConnection(db_);
  }
#else
  sqlite3_close_v2(db_);
#endif
}

}  // namespace lablet
