#include "platform/store/KeyValueStore.h"

#include <sqlite3.h>
#include <stdio.h>  // renameat2
#include <fcntl.h>  // AT_FDCWD

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/store/DataDir.h"
#include "platform/core/Log.h"

namespace lw {
namespace fs = std::filesystem;

namespace {

// Marks a database file as one of ours ("LWKV"), with the layout version.
constexpr int kApplicationId = 0x4C574B56;
constexpr int kSchemaVersion = 1;

constexpr int kKindInt = 0;
constexpr int kKindText = 1;

// The background writer's pause after a failed attempt doubles from the first
// to the last value.
constexpr int kFirstBackoffMs = 50;
constexpr int kLastBackoffMs = 2000;
// How often the background writer looks again at a lock held elsewhere.
constexpr int kBusyPollMs = 5;
// What of an unreadable value an error line shows.
constexpr std::size_t kShownTextLimit = 40;

constexpr const char* kCreateSchema =
    "CREATE TABLE kv ("
    " key TEXT PRIMARY KEY NOT NULL,"
    " kind INTEGER NOT NULL CHECK (kind IN (0, 1)),"
    " int_value INTEGER,"
    " text_value TEXT"
    ") WITHOUT ROWID";
constexpr std::array<const char*, 4> kColumns = {"key", "kind", "int_value", "text_value"};

constexpr const char* kSelectAllSql = "SELECT key, kind, int_value, text_value FROM kv";
constexpr const char* kUpsertSql =
    "INSERT INTO kv (key, kind, int_value, text_value) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT (key) DO UPDATE SET kind = excluded.kind, int_value = excluded.int_value, "
    "text_value = excluded.text_value";
constexpr const char* kDeleteSql = "DELETE FROM kv WHERE key = ?1";

// The companions SQLite keeps next to a database file; they belong to it and
// move with it.
constexpr std::array<const char*, 3> kCompanions = {"-wal", "-shm", "-journal"};

bool HasNul(std::string_view key) { return key.find('\0') != std::string_view::npos; }

// Errors that mean the file's content is bad, as opposed to the file being out
// of reach for now (locked, no permission, I/O trouble), which must never lead
// to setting a good store aside.
bool IsDamage(int code) {
  int primary = code & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_FORMAT;
}

std::string ErrMsg(sqlite3* db, int code) {
  std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  return text + " (code " + std::to_string(code) + ")";
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

std::string UtcStamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%S", &tm);
  return buf;
}

// Renames without ever replacing an existing file.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // The file system cannot refuse a replacement by itself: check first.
  if (Exists(to)) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::string Errno(int err) { return std::error_code(err, std::generic_category()).message(); }

// Runs one statement that returns no rows worth reading.
int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// Runs a one-row query and hands back its first column as text.
int QueryText(sqlite3* db, const char* sql, std::string& out) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  if (rc != SQLITE_OK) return rc;
  rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(stmt, 0);
    out = t ? reinterpret_cast<const char*>(t) : "";
    rc = SQLITE_OK;
  } else if (rc == SQLITE_DONE) {
    out.clear();
    rc = SQLITE_OK;
  }
  sqlite3_finalize(stmt);
  return rc;
}

int QueryInt(sqlite3* db, const char* sql, long long& out) {
  std::string text;
  int rc = QueryText(db, sql, text);
  if (rc == SQLITE_OK) out = std::strtoll(text.c_str(), nullptr, 10);
  return rc;
}

bool IsBusy(int code) {
  int primary = code & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool PrepareWrites(sqlite3* db, sqlite3_stmt** upsert, sqlite3_stmt** del, std::string& error) {
  for (auto [sql, stmt] : {std::pair{kUpsertSql, upsert}, std::pair{kDeleteSql, del}}) {
    if (int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr); rc != SQLITE_OK) {
      error = "cannot prepare statements: " + ErrMsg(db, rc);
      return false;
    }
  }
  return true;
}

// Stores one value (nullopt: deletes the key) with the given statements.
int WriteRow(sqlite3_stmt* upsert, sqlite3_stmt* del, std::string_view key,
             const std::optional<KeyValueStore::Value>& value) {
  sqlite3_stmt* s = value ? upsert : del;
  int rc = sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  if (rc == SQLITE_OK && value) {
    if (const int* i = std::get_if<int>(&*value)) {
      rc = sqlite3_bind_int(s, 2, kKindInt);
      if (rc == SQLITE_OK) rc = sqlite3_bind_int(s, 3, *i);
      if (rc == SQLITE_OK) rc = sqlite3_bind_null(s, 4);
    } else {
      const std::string& t = std::get<std::string>(*value);
      rc = sqlite3_bind_int(s, 2, kKindText);
      if (rc == SQLITE_OK) rc = sqlite3_bind_null(s, 3);
      if (rc == SQLITE_OK) rc = sqlite3_bind_text(s, 4, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    }
  }
  if (rc == SQLITE_OK) rc = sqlite3_step(s);
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Commits every write of a batch in one transaction, or none of them. get
// hands back the key and the value of an element of the batch.
template <typename Batch, typename Get>
int CommitBatch(sqlite3* db, sqlite3_stmt* upsert, sqlite3_stmt* del, const Batch& batch, Get get,
                std::string& error) {
  int rc = Exec(db, "BEGIN IMMEDIATE");
  for (auto it = batch.begin(); rc == SQLITE_OK && it != batch.end(); ++it) {
    rc = WriteRow(upsert, del, it->first, get(it->second));
  }
  if (rc == SQLITE_OK) rc = Exec(db, "COMMIT");
  if (rc != SQLITE_OK) {
    error = ErrMsg(db, rc);
    if (!sqlite3_get_autocommit(db)) Exec(db, "ROLLBACK");
  }
  return rc;
}

// A stored value as an error line shows it.
std::string Describe(sqlite3_stmt* s, int column) {
  switch (sqlite3_column_type(s, column)) {
    case SQLITE_NULL:
      return "nothing";
    case SQLITE_FLOAT:
      return "the fraction " + std::to_string(sqlite3_column_double(s, column));
    case SQLITE_BLOB:
      return std::to_string(sqlite3_column_bytes(s, column)) + " bytes of binary data";
    case SQLITE_INTEGER:
      return std::to_string(sqlite3_column_int64(s, column));
    default: {
      const unsigned char* t = sqlite3_column_text(s, column);
      std::string text(t ? reinterpret_cast<const char*>(t) : "");
      if (text.size() > kShownTextLimit) text = text.substr(0, kShownTextLimit) + "...";
      return "the text \"" + text + "\"";
    }
  }
}

}  // namespace

// Holds the store's lock; lines logged meanwhile are written once it is
// released, so a log listener may use the store without deadlocking.
class KeyValueStore::Guard {
 public:
  explicit Guard(const KeyValueStore& store) : store_(store), lock_(store.mutex_) {}
  ~Guard() {
    if (!lock_.owns_lock()) lock_.lock();
    std::vector<std::pair<bool, std::string>> lines;
    lines.swap(store_.logQueue_);
    lock_.unlock();
    for (const auto& [isError, line] : lines) Log::Write(isError ? LogLevel::Error : LogLevel::Info, line);
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

  std::unique_lock<std::mutex>& lock() { return lock_; }

 private:
  const KeyValueStore& store_;
  std::unique_lock<std::mutex> lock_;
};

KeyValueStore::KeyValueStore() {
  Guard g(*this);
  OpenInMemoryLocked();
}

KeyValueStore::~KeyValueStore() {
  Guard g(*this);
  EndLocked(g);
}

void KeyValueStore::Error(std::string line) const { logQueue_.emplace_back(true, "store: " + std::move(line)); }
void KeyValueStore::Info(std::string line) const { logQueue_.emplace_back(false, "store: " + std::move(line)); }

KeyValueStore::Transaction::Transaction(KeyValueStore& store) : store_(store) {
  Guard g(store_);
  ++store_.transactionDepth_;
}

KeyValueStore::Transaction::~Transaction() {
  Guard g(store_);
  if (--store_.transactionDepth_ > 0) return;
  Changes changes;
  changes.swap(store_.staged_);
  store_.CommitOrQueueLocked(std::move(changes));
}

bool KeyValueStore::Open(const std::string& filePath) {
  Guard g(*this);
  EndLocked(g);
  setAside_.clear();
  if (filePath.empty()) {
    Error("no file name given; running with an in-memory store");
    OpenInMemoryLocked();
    return false;
  }
  // An absolute path also keeps names such as ":memory:" meaning a file.
  std::error_code ec;
  fs::path abs = fs::absolute(fs::path(filePath), ec);
  if (ec) abs = filePath;
  if (OpenFileLocked(abs.lexically_normal().string())) return true;
  OpenInMemoryLocked();
  return false;
}

void KeyValueStore::OpenInMemory() {
  Guard g(*this);
  EndLocked(g);
  OpenInMemoryLocked();
}

bool KeyValueStore::OpenFileLocked(const std::string& absPath) {
  std::error_code ec;
  fs::file_status st = fs::status(absPath, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    Error("cannot reach " + absPath + ": " + ec.message() + "; running with an in-memory store");
    return false;
  }
  bool exists = fs::exists(st);
  if (exists && !fs::is_regular_file(st)) {
    Error(absPath + " is not a file; running with an in-memory store");
    return false;
  }

  // Which companions were there before we looked: checking a file makes
  // SQLite create its own (empty journal, rebuilt index), which hold nothing
  // of the player's.
  unsigned found = 0;
  for (std::size_t i = 0; i < kCompanions.size(); ++i) {
    if (Exists(absPath + kCompanions[i])) found |= 1u << i;
  }

  if (!exists) {
    // Journal files left without their database would be replayed into the
    // fresh one; they are set aside like a damaged store.
    if (found != 0 && !SetAsideLocked(absPath, "journal files without their database", found)) return false;
  } else {
    std::string reason;
    bool damaged = false;
    if (OpenExistingLocked(absPath, damaged, reason)) return true;
    if (!damaged) {
      Error("cannot open " + absPath + ": " + reason + "; running with an in-memory store");
      return false;
    }
    if (!SetAsideLocked(absPath, reason, found)) return false;
  }

  std::string error;
  if (!CreateFreshLocked(absPath, error)) {
    Error("cannot create " + absPath + ": " + error + "; running with an in-memory store");
    return false;
  }
  return true;
}

bool KeyValueStore::OpenConnection(const std::string& path, int flags, std::string& error) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    error = ErrMsg(db, rc);
    sqlite3_close(db);
    return false;
  }
  sqlite3_extended_result_codes(db, 1);
  // Opening happens before play starts and may wait a moment for a lock;
  // once open, this connection never waits (see ReadyLocked).
  sqlite3_busy_timeout(db, busyTimeoutMs_.load());
  // Our own statements are all there is; nothing may write the file's
  // internals through pragmas.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  db_ = db;
  return true;
}

// Opens an existing file and checks it. Returns true when it is a sound store
// of ours (or an empty database, which is given the schema). Otherwise the
// connection is closed and damaged tells whether the content is to blame.
bool KeyValueStore::OpenExistingLocked(const std::string& absPath, bool& damaged, std::string& reason) {
  damaged = false;
  if (!OpenConnection(absPath, SQLITE_OPEN_READWRITE, reason)) return false;
  // While the file is checked, closing must not fold the journal into it: a
  // file set aside keeps exactly the bytes it had.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);

  auto fail = [&](int rc, const std::string& what) {
    reason = what + ": " + ErrMsg(db_, rc);
    damaged = IsDamage(rc);
    CloseLocked();
    return false;
  };
  auto bad = [&](const std::string& what) {
    reason = what;
    damaged = true;
    CloseLocked();
    return false;
  };

  std::string check;
  if (int rc = QueryText(db_, "PRAGMA integrity_check", check); rc != SQLITE_OK) {
    return fail(rc, "integrity check failed");
  }
  if (check != "ok") return bad("integrity check: " + check);

  long long appId = 0, version = 0, objects = 0;
  if (int rc = QueryInt(db_, "PRAGMA application_id", appId); rc != SQLITE_OK) return fail(rc, "header");
  if (int rc = QueryInt(db_, "PRAGMA user_version", version); rc != SQLITE_OK) return fail(rc, "header");
  if (int rc = QueryInt(db_, "SELECT count(*) FROM sqlite_schema", objects); rc != SQLITE_OK) {
    return fail(rc, "schema");
  }

  if (appId == 0 && version == 0 && objects == 0) {
    // An empty database: a store whose creation was cut short. Nothing to keep.
    CloseLocked();
    return CreateFreshLocked(absPath, reason);
  }
  if (appId != kApplicationId) return bad("not a Lumiwen store (application id " + std::to_string(appId) + ")");
  if (version != kSchemaVersion) return bad("unknown store version " + std::to_string(version));

  sqlite3_stmt* info = nullptr;
  if (int rc = sqlite3_prepare_v2(db_, "PRAGMA table_info(kv)", -1, &info, nullptr); rc != SQLITE_OK) {
    return fail(rc, "schema");
  }
  std::vector<std::string> columns;
  int rc;
  while ((rc = sqlite3_step(info)) == SQLITE_ROW) {
    const unsigned char* name = sqlite3_column_text(info, 1);
    columns.emplace_back(name ? reinterpret_cast<const char*>(name) : "");
  }
  sqlite3_finalize(info);
  if (rc != SQLITE_DONE) return fail(rc, "schema");
  if (!std::equal(columns.begin(), columns.end(), kColumns.begin(), kColumns.end())) {
    return bad("unexpected table layout");
  }

  std::string error;
  if (!ConfigureLocked(error) || !PrepareStatements(error) || !LoadValuesLocked(absPath, error)) {
    reason = error;
    CloseLocked();
    return false;
  }
  // Checked and sound: a normal close may checkpoint again.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  ReadyLocked(absPath);
  return true;
}

// Loads every value into memory. An integer row whose value is not a whole
// number in range is reported here, once, and left out: it reads as the
// default until it is written again.
bool KeyValueStore::LoadValuesLocked(const std::string& absPath, std::string& error) {
  values_.clear();
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db_, kSelectAllSql, -1, &s, nullptr);
  while (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
    const char* k = static_cast<const char*>(sqlite3_column_blob(s, 0));
    std::string key(k ? k : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
    if (sqlite3_column_int(s, 1) == kKindText) {
      const unsigned char* t = sqlite3_column_text(s, 3);
      int n = sqlite3_column_bytes(s, 3);
      values_.insert_or_assign(std::move(key),
                               std::string(t ? reinterpret_cast<const char*>(t) : "", static_cast<std::size_t>(n)));
    } else if (sqlite3_column_type(s, 2) != SQLITE_INTEGER) {
      Error("value of key \"" + key + "\" in " + absPath + " is not a whole number (" + Describe(s, 2) +
            "); reading the default until it is written again");
    } else if (long long v = sqlite3_column_int64(s, 2); v < INT_MIN || v > INT_MAX) {
      Error("value of key \"" + key + "\" in " + absPath + " is out of range (" + std::to_string(v) +
            "); reading the default until it is written again");
    } else {
      values_.insert_or_assign(std::move(key), static_cast<int>(v));
    }
    rc = SQLITE_OK;
  }
  bool ok = rc == SQLITE_DONE;
  if (!ok) error = "cannot read the values: " + ErrMsg(db_, rc);
  sqlite3_finalize(s);
  return ok;
}

// The file is open and its values are loaded: from now on the calling
// threads' connection never waits for another program's lock; a write that
// meets one goes to the background writer instead.
void KeyValueStore::ReadyLocked(const std::string& absPath) {
  sqlite3_busy_timeout(db_, 0);
  path_ = absPath;
}

// WAL journal with full syncs: every commit is on disk when the statement
// returns, and a kill in the middle of one leaves the previous state.
bool KeyValueStore::ConfigureLocked(std::string& error) {
  std::string mode;
  if (int rc = QueryText(db_, "PRAGMA journal_mode = WAL", mode); rc != SQLITE_OK) {
    error = "cannot switch to the WAL journal: " + ErrMsg(db_, rc);
    return false;
  }
  if (mode != "wal") {
    error = "the file system does not allow the WAL journal (journal mode " + mode + ")";
    return false;
  }
  if (int rc = Exec(db_, "PRAGMA synchronous = FULL"); rc != SQLITE_OK) {
    error = "cannot set full syncs: " + ErrMsg(db_, rc);
    return false;
  }
  return true;
}

bool KeyValueStore::CreateSchemaLocked(std::string& error) {
  // One transaction: a store is either complete or an empty database, which
  // the next open takes for a store not yet created.
  const std::string sql = std::string("BEGIN IMMEDIATE; ") + kCreateSchema +
                          "; PRAGMA application_id = " + std::to_string(kApplicationId) +
                          "; PRAGMA user_version = " + std::to_string(kSchemaVersion) + "; COMMIT";
  if (int rc = Exec(db_, sql.c_str()); rc != SQLITE_OK) {
    error = "cannot create the table: " + ErrMsg(db_, rc);
    Exec(db_, "ROLLBACK");
    return false;
  }
  return true;
}

bool KeyValueStore::CreateFreshLocked(const std::string& absPath, std::string& error) {
  if (!OpenConnection(absPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error)) return false;
  if (!ConfigureLocked(error) || !CreateSchemaLocked(error) || !PrepareStatements(error)) {
    CloseLocked();
    return false;
  }
  // The new file's name must survive a power loss too.
  SyncDirectory(fs::path(absPath).parent_path().string());
  values_.clear();
  ReadyLocked(absPath);
  return true;
}

// Moves the file and the companions it had (bits of `found`, in kCompanions
// order) to "<name>.damaged-<stamp>[.<n>]"; never replaces or deletes any of
// them. Companions that only our check created are removed when they hold
// nothing (an empty journal, the rebuildable index), else moved too. False
// (with an error line) when something could not be moved: then no fresh store
// may be made in its place.
bool KeyValueStore::SetAsideLocked(const std::string& absPath, const std::string& reason, unsigned found) {
  const std::string stem = absPath + ".damaged-" + UtcStamp();
  const bool mainExists = Exists(absPath);

  std::vector<const char*> toMove;
  for (std::size_t i = 0; i < kCompanions.size(); ++i) {
    const std::string companion = absPath + kCompanions[i];
    if (!Exists(companion)) continue;
    std::error_code ec;
    bool ours = (found & (1u << i)) == 0 &&
                (std::string_view(kCompanions[i]) == "-shm" || fs::file_size(companion, ec) == 0);
    if (ours && fs::remove(companion, ec)) continue;
    toMove.push_back(kCompanions[i]);
  }

  for (int n = 0; n < 1000; ++n) {
    std::string aside = n == 0 ? stem : stem + "." + std::to_string(n);
    bool taken = Exists(aside);
    for (const char* suffix : kCompanions) taken = taken || Exists(aside + suffix);
    if (taken) continue;

    if (mainExists) {
      int err = RenameNoReplace(absPath, aside);
      if (err == EEXIST) continue;
      if (err != 0) {
        Error(absPath + " is damaged (" + reason + ") but cannot be moved to " + aside + ": " + Errno(err) +
              "; running with an in-memory store");
        return false;
      }
    }
    std::string suffixes;
    for (const char* suffix : toMove) {
      const std::string from = absPath + suffix;
      if (int err = RenameNoReplace(from, aside + suffix); err != 0) {
        Error(absPath + " is damaged (" + reason + "); " + (mainExists ? "moved it to " + aside + " but " : "") +
              "cannot move " + from + ": " + Errno(err) + "; running with an in-memory store");
        return false;
      }
      suffixes += (suffixes.empty() ? "" : ", ") + std::string(suffix);
    }
    SyncDirectory(fs::path(absPath).parent_path().string());
    std::string what = !mainExists       ? "moved its leftover " + suffixes + " to " + aside + "-*"
                       : suffixes.empty() ? "moved it to " + aside
                                          : "moved it (with its " + suffixes + ") to " + aside;
    Error(absPath + " is damaged (" + reason + "); " + what + " and started a fresh store");
    setAside_ = mainExists ? aside : aside + suffixes.substr(0, suffixes.find(','));
    return true;
  }
  Error(absPath + " is damaged (" + reason + ") but no free name to move it to; running with an in-memory store");
  return false;
}

bool KeyValueStore::PrepareStatements(std::string& error) {
  return PrepareWrites(db_, &upsertStmt_, &deleteStmt_, error);
}

void KeyValueStore::CloseLocked() {
  for (sqlite3_stmt** stmt : {&upsertStmt_, &deleteStmt_}) {
    sqlite3_finalize(*stmt);
    *stmt = nullptr;
  }
  if (db_) {
    if (int rc = sqlite3_close(db_); rc != SQLITE_OK) Error("closing " + path_ + ": " + sqlite3_errstr(rc));
  }
  db_ = nullptr;
  path_.clear();
}

void KeyValueStore::EndLocked(Guard& g) {
  StopWriterLocked(g);
  if (!pending_.empty()) {
    Error(std::to_string(pending_.size()) + " value(s) could not be saved to " + path_ + " and are lost");
  }
  pending_.clear();
  staged_.clear();
  values_.clear();
  CloseLocked();
}

void KeyValueStore::OpenInMemoryLocked() {
  // In memory the values live in values_ alone.
  CloseLocked();
  values_.clear();
}

const KeyValueStore::Value* KeyValueStore::ReadLocked(std::string_view key) const {
  if (HasNul(key)) {
    Error("a key may not contain a NUL character");
    return nullptr;
  }
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

void KeyValueStore::WriteLocked(std::string_view key, std::optional<Value>&& value) {
  if (HasNul(key)) {
    Error("a key may not contain a NUL character; nothing stored");
    return;
  }
  if (value) {
    values_.insert_or_assign(std::string(key), *value);
  } else if (auto it = values_.find(key); it != values_.end()) {
    values_.erase(it);
  }
  if (transactionDepth_ > 0) {
    staged_.insert_or_assign(std::string(key), std::move(value));
    return;
  }
  Changes changes;
  changes.emplace(std::string(key), std::move(value));
  CommitOrQueueLocked(std::move(changes));
}

// Commits the changes together, at once, or hands them to the background
// writer: when the file refuses them, and whenever earlier values still wait
// there (committing now would put these on disk before those).
void KeyValueStore::CommitOrQueueLocked(Changes&& changes) {
  if (changes.empty() || !db_) return;
  if (pending_.empty()) {
    std::string error;
    int rc = changes.size() == 1
                 ? WriteRow(upsertStmt_, deleteStmt_, changes.begin()->first, changes.begin()->second)
                 : CommitBatch(db_, upsertStmt_, deleteStmt_, changes, [](const auto& v) -> const auto& { return v; },
                               error);
    if (rc == SQLITE_OK) return;
    if (error.empty()) error = ErrMsg(db_, rc);
    const std::string what = changes.size() == 1
                                 ? "key \"" + changes.begin()->first + "\""
                                 : std::to_string(changes.size()) + " values written together";
    Error("cannot save " + what + " to " + path_ + " now: " + error +
          "; keeping it in memory and saving it in the background");
  }
  for (auto& [key, value] : changes) pending_.insert_or_assign(key, Waiting{std::move(value), ++nextSeq_});
  if (!writer_.joinable()) {
    stopWriter_ = false;
    writer_ = std::thread(&KeyValueStore::WriterLoop, this);
  }
  wakeWriter_.notify_all();
}

int KeyValueStore::BusyWait(void* store, int attempt) {
  auto* self = static_cast<KeyValueStore*>(store);
  if (self->stopWriter_.load() || attempt * kBusyPollMs >= self->busyTimeoutMs_.load()) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(kBusyPollMs));
  return 1;
}

// The background writer: commits what waits in pending_ on a connection of its
// own, all of it in one transaction, waiting for the file's lock up to the busy
// timeout and pausing with a growing back-off after a failure. It never holds
// the store's lock while it waits for the file.
void KeyValueStore::WriterLoop() {
  sqlite3* db = nullptr;
  sqlite3_stmt* upsert = nullptr;
  sqlite3_stmt* del = nullptr;
  std::string lastError;
  int backoffMs = kFirstBackoffMs;
  bool failed = false;
  for (;;) {
    Pending batch;
    std::string path;
    {
      Guard g(*this);
      wakeWriter_.wait(g.lock(), [this] { return stopWriter_.load() || !pending_.empty(); });
      if (stopWriter_.load()) break;
      batch = pending_;
      path = path_;
    }

    std::string error;
    int rc = SQLITE_OK;
    if (!db) {
      rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
      if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_handler(db, &KeyValueStore::BusyWait, this);
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        rc = Exec(db, "PRAGMA synchronous = FULL");
      }
      if (rc == SQLITE_OK && !PrepareWrites(db, &upsert, &del, error)) rc = SQLITE_ERROR;
      if (rc != SQLITE_OK) {
        if (error.empty()) error = ErrMsg(db, rc);
        for (sqlite3_stmt** stmt : {&upsert, &del}) {
          sqlite3_finalize(*stmt);
          *stmt = nullptr;
        }
        sqlite3_close(db);
        db = nullptr;
      }
    }
    if (rc == SQLITE_OK) {
      rc = CommitBatch(db, upsert, del, batch, [](const Waiting& w) -> const auto& { return w.value; }, error);
    }

    Guard g(*this);
    if (rc == SQLITE_OK) {
      // Values written again meanwhile stay for the next round.
      for (const auto& [key, waiting] : batch) {
        auto it = pending_.find(key);
        if (it != pending_.end() && it->second.seq == waiting.seq) pending_.erase(it);
      }
      if (failed) Info("saved " + std::to_string(batch.size()) + " waiting value(s) to " + path);
      failed = false;
      lastError.clear();
      backoffMs = kFirstBackoffMs;
      writerDone_.notify_all();
      continue;
    }
    // A lock held elsewhere was reported when the write was refused; other
    // failures are reported whenever they change.
    if (!IsBusy(rc) && error != lastError) {
      Error("still cannot save " + std::to_string(batch.size()) + " value(s) to " + path + ": " + error +
            "; retrying");
    }
    lastError = error;
    failed = true;
    writerDone_.notify_all();
    wakeWriter_.wait_for(g.lock(), std::chrono::milliseconds(backoffMs),
                         [this] { return stopWriter_.load() || retryNow_; });
    retryNow_ = false;
    backoffMs = std::min(backoffMs * 2, kLastBackoffMs);
  }
  for (sqlite3_stmt* stmt : {upsert, del}) sqlite3_finalize(stmt);
  sqlite3_close(db);
}

// Waits, up to the busy timeout, until the background writer has committed
// everything that waits. True when nothing waits any more.
bool KeyValueStore::WaitForWriterLocked(Guard& g) {
  if (pending_.empty()) return true;
  retryNow_ = true;
  wakeWriter_.notify_all();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMs_.load());
  return writerDone_.wait_until(g.lock(), deadline, [this] { return pending_.empty(); });
}

void KeyValueStore::StopWriterLocked(Guard& g) {
  if (!writer_.joinable()) return;
  WaitForWriterLocked(g);
  stopWriter_ = true;
  wakeWriter_.notify_all();
  g.lock().unlock();
  writer_.join();
  g.lock().lock();
  stopWriter_ = false;
}

bool KeyValueStore::HasKey(std::string_view key) const {
  Guard g(*this);
  return ReadLocked(key) != nullptr;
}

int KeyValueStore::GetInt(std::string_view key, int defaultValue) const {
  Guard g(*this);
  const Value* v = ReadLocked(key);
  const int* i = v ? std::get_if<int>(v) : nullptr;
  return i ? *i : defaultValue;
}

void KeyValueStore::SetInt(std::string_view key, int value) {
  Guard g(*this);
  std::optional<Value> v(std::in_place, std::in_place_type<int>, value);
  WriteLocked(key, std::move(v));
}

std::string KeyValueStore::GetString(std::string_view key, std::string_view defaultValue) const {
  Guard g(*this);
  const Value* v = ReadLocked(key);
  const std::string* t = v ? std::get_if<std::string>(v) : nullptr;
  return t ? *t : std::string(defaultValue);
}

void KeyValueStore::SetString(std::string_view key, std::string_view value) {
  Guard g(*this);
  std::optional<Value> v(std::in_place, std::in_place_type<std::string>, value);
  WriteLocked(key, std::move(v));
}

void KeyValueStore::DeleteKey(std::string_view key) {
  Guard g(*this);
  std::optional<Value> none;
  WriteLocked(key, std::move(none));
}

KeyValueStore::ValueMap KeyValueStore::Values() const {
  Guard g(*this);
  return values_;
}

void KeyValueStore::SetBusyTimeout(int ms) { busyTimeoutMs_.store(std::max(ms, 0)); }

bool KeyValueStore::Save() {
  Guard g(*this);
  if (!db_ || path_.empty()) return false;
  if (!WaitForWriterLocked(g)) {
    Error(std::to_string(pending_.size()) + " value(s) still wait to be saved to " + path_ +
          "; keeping them in memory and retrying");
    return false;
  }
  // Every commit is already durable in the journal; folding it into the main
  // file keeps the journal short. A reader elsewhere may delay that (busy),
  // which loses nothing.
  int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  if (rc != SQLITE_OK && !IsBusy(rc)) {
    Error("checkpoint of " + path_ + " failed: " + ErrMsg(db_, rc));
    return false;
  }
  return true;
}

namespace {

KeyValueStore& DefaultStore() {
  static KeyValueStore store;
  return store;
}

std::atomic<KeyValueStore*> currentStore{nullptr};

}  // namespace

KeyValueStore& Store() {
  KeyValueStore* s = currentStore.load(std::memory_order_acquire);
  return s ? *s : DefaultStore();
}

void SetStore(KeyValueStore* store) { currentStore.store(store, std::memory_order_release); }

}  // namespace lw
