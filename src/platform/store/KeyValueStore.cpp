#include "platform/store/KeyValueStore.h"

#include <sqlite3.h>
#include <stdio.h>  // renameat2
#include <fcntl.h>  // AT_FDCWD

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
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

// How long a statement waits for another program's lock before failing.
constexpr int kBusyTimeoutMs = 1000;

constexpr const char* kCreateSchema =
    "CREATE TABLE kv ("
    " key TEXT PRIMARY KEY NOT NULL,"
    " kind INTEGER NOT NULL CHECK (kind IN (0, 1)),"
    " int_value INTEGER,"
    " text_value TEXT"
    ") WITHOUT ROWID";
constexpr std::array<const char*, 4> kColumns = {"key", "kind", "int_value", "text_value"};

constexpr const char* kSelectSql = "SELECT kind, int_value, text_value FROM kv WHERE key = ?1";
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

}  // namespace

// Holds the store's lock; error lines raised meanwhile are written once it is
// released, so a log listener may use the store without deadlocking.
class KeyValueStore::Guard {
 public:
  explicit Guard(const KeyValueStore& store) : store_(store), lock_(store.mutex_) {}
  ~Guard() {
    std::vector<std::string> lines;
    lines.swap(store_.logQueue_);
    lock_.unlock();
    for (const std::string& line : lines) Log::Error(line);
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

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
  CloseLocked();
}

void KeyValueStore::Error(std::string line) const { logQueue_.push_back("store: " + std::move(line)); }

bool KeyValueStore::Open(const std::string& filePath) {
  Guard g(*this);
  CloseLocked();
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
  CloseLocked();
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
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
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
  if (!ConfigureLocked(error) || !PrepareStatements(error)) {
    reason = error;
    CloseLocked();
    return false;
  }
  // Checked and sound: a normal close may checkpoint again.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  path_ = absPath;
  return true;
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
  path_ = absPath;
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
    return true;
  }
  Error(absPath + " is damaged (" + reason + ") but no free name to move it to; running with an in-memory store");
  return false;
}

bool KeyValueStore::PrepareStatements(std::string& error) {
  for (auto [sql, stmt] : {std::pair{kSelectSql, &selectStmt_}, std::pair{kUpsertSql, &upsertStmt_},
                           std::pair{kDeleteSql, &deleteStmt_}}) {
    if (int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr); rc != SQLITE_OK) {
      error = "cannot prepare statements: " + ErrMsg(db_, rc);
      return false;
    }
  }
  return true;
}

void KeyValueStore::CloseLocked() {
  if (db_ && !pending_.empty() && !path_.empty() && !FlushPendingLocked()) {
    Error(std::to_string(pending_.size()) + " value(s) could not be saved to " + path_ + " and are lost");
  }
  pending_.clear();
  for (sqlite3_stmt** stmt : {&selectStmt_, &upsertStmt_, &deleteStmt_}) {
    sqlite3_finalize(*stmt);
    *stmt = nullptr;
  }
  if (db_) {
    if (int rc = sqlite3_close(db_); rc != SQLITE_OK) Error("closing " + path_ + ": " + sqlite3_errstr(rc));
  }
  db_ = nullptr;
  path_.clear();
}

void KeyValueStore::OpenInMemoryLocked() {
  std::string error;
  if (OpenConnection(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY, error) &&
      CreateSchemaLocked(error) && PrepareStatements(error)) {
    return;
  }
  // Without even a memory database the values live in the pending map alone.
  Error("cannot make an in-memory database: " + error + "; values are kept in a plain map");
  CloseLocked();
}

std::optional<KeyValueStore::Value> KeyValueStore::ReadLocked(std::string_view key) const {
  if (HasNul(key)) {
    Error("a key may not contain a NUL character");
    return std::nullopt;
  }
  if (auto it = pending_.find(key); it != pending_.end()) return it->second;
  if (!db_) return std::nullopt;

  sqlite3_stmt* s = selectStmt_;
  std::optional<Value> result;
  int rc = sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  if (rc == SQLITE_OK) rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) {
    int kind = sqlite3_column_int(s, 0);
    if (kind == kKindInt) {
      long long v = sqlite3_column_int64(s, 1);
      if (v >= INT_MIN && v <= INT_MAX) {
        result = static_cast<int>(v);
      } else {
        Error("value of key \"" + std::string(key) + "\" is out of range; reading the default");
      }
    } else if (kind == kKindText) {
      const unsigned char* t = sqlite3_column_text(s, 2);
      int n = sqlite3_column_bytes(s, 2);
      result = std::string(t ? reinterpret_cast<const char*>(t) : "", static_cast<std::size_t>(n));
    }
  } else if (rc != SQLITE_DONE) {
    Error("cannot read key \"" + std::string(key) + "\": " + ErrMsg(db_, rc));
  }
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  return result;
}

bool KeyValueStore::CommitLocked(std::string_view key, const std::optional<Value>& value, std::string& error) {
  sqlite3_stmt* s = value ? upsertStmt_ : deleteStmt_;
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
  bool ok = rc == SQLITE_DONE;
  if (!ok) error = ErrMsg(db_, rc);
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  return ok;
}

bool KeyValueStore::FlushPendingLocked() {
  if (pending_.empty()) return true;
  if (!db_) return false;
  std::string error;
  int rc = Exec(db_, "BEGIN IMMEDIATE");
  bool ok = rc == SQLITE_OK;
  if (!ok) error = ErrMsg(db_, rc);
  for (auto it = pending_.begin(); ok && it != pending_.end(); ++it) ok = CommitLocked(it->first, it->second, error);
  if (ok) {
    rc = Exec(db_, "COMMIT");
    ok = rc == SQLITE_OK;
    if (!ok) error = ErrMsg(db_, rc);
  }
  if (!ok) {
    if (!sqlite3_get_autocommit(db_)) Exec(db_, "ROLLBACK");
    Error("still cannot save " + std::to_string(pending_.size()) + " value(s) to " + path_ + ": " + error);
    return false;
  }
  pending_.clear();
  return true;
}

void KeyValueStore::WriteLocked(std::string_view key, std::optional<Value>&& value) {
  if (HasNul(key)) {
    Error("a key may not contain a NUL character; nothing stored");
    return;
  }
  // The write joins any that are waiting (superseding one for the same key);
  // usually it is alone and is committed by itself.
  pending_.insert_or_assign(std::string(key), std::move(value));
  if (!db_) return;
  if (pending_.size() > 1) {
    FlushPendingLocked();
    return;
  }
  std::string error;
  if (CommitLocked(key, pending_.begin()->second, error)) {
    pending_.clear();
    return;
  }
  Error("cannot save key \"" + std::string(key) + "\" to " + (path_.empty() ? "memory" : path_) + ": " + error +
        "; keeping it in memory and retrying");
}

bool KeyValueStore::HasKey(std::string_view key) const {
  Guard g(*this);
  return ReadLocked(key).has_value();
}

int KeyValueStore::GetInt(std::string_view key, int defaultValue) const {
  Guard g(*this);
  std::optional<Value> v = ReadLocked(key);
  const int* i = v ? std::get_if<int>(&*v) : nullptr;
  return i ? *i : defaultValue;
}

void KeyValueStore::SetInt(std::string_view key, int value) {
  Guard g(*this);
  std::optional<Value> v(std::in_place, std::in_place_type<int>, value);
  WriteLocked(key, std::move(v));
}

std::string KeyValueStore::GetString(std::string_view key, std::string_view defaultValue) const {
  Guard g(*this);
  std::optional<Value> v = ReadLocked(key);
  const std::string* t = v ? std::get_if<std::string>(&*v) : nullptr;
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

bool KeyValueStore::Save() {
  Guard g(*this);
  if (!db_ || path_.empty()) return false;
  if (!FlushPendingLocked()) return false;
  // Every commit is already durable in the journal; folding it into the main
  // file keeps the journal short. A reader elsewhere may delay that (busy),
  // which loses nothing.
  int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  if (rc != SQLITE_OK && (rc & 0xff) != SQLITE_BUSY) {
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
