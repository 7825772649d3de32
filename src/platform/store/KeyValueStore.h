// The persistent key-value store: integers and texts by string key, on SQLite.
//
// Every write is committed at once (WAL journal, synchronous=FULL), so a value
// that a setter has stored survives a crash or a kill at any later moment, and
// a power loss too. Reads see writes at once. A key holds either an integer or
// a text; reading it as the other kind gives the default.
//
// A damaged file (not a database, failing its integrity check, or not one of
// ours) is never deleted: it and its -wal/-shm companions are renamed to
// "<name>.damaged-<UTC yyyymmddThhmmss>" (plus ".<n>" if that name is taken,
// the companions keeping their "-wal"/"-shm" suffix so the aside copy still
// opens as a whole), one error line names both paths, and a fresh store takes
// its place.
//
// If a write cannot be committed (disk full, the file locked by another
// program), an error line is logged and the value is kept in memory, so reads
// still see it; it is retried at the next write and at Save(), which reports
// false until it has reached the disk.
//
// Safe to call from several threads; every operation holds the store's lock.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace lw {

class KeyValueStore {
 public:
  KeyValueStore();  // in-memory until Open
  ~KeyValueStore();
  KeyValueStore(const KeyValueStore&) = delete;
  KeyValueStore& operator=(const KeyValueStore&) = delete;

  // Opens the store file, creating it if absent; a damaged file is set aside
  // and replaced by a fresh store (true: the store is then on disk). On a
  // failure that is not damage (the folder is missing or not writable, the
  // file is locked, an I/O error) an error line is logged, the file is left
  // untouched, the store runs in memory and false is returned.
  bool Open(const std::string& filePath);
  // Drops the file (if any) and continues with an empty in-memory store.
  void OpenInMemory();

  bool HasKey(std::string_view key) const;
  int GetInt(std::string_view key, int defaultValue = 0) const;
  void SetInt(std::string_view key, int value);
  std::string GetString(std::string_view key, std::string_view defaultValue = "") const;
  void SetString(std::string_view key, std::string_view value);
  void DeleteKey(std::string_view key);

  // Writes committed so far are already durable; Save also folds the journal
  // into the main file. True when every value written is durable on disk:
  // false for an in-memory store, or while a failed write is still pending.
  bool Save();

  // The store file's absolute path; "" while in memory.
  const std::string& path() const { return path_; }

 private:
  using Value = std::variant<int, std::string>;
  // Writes the database refused: the value (nullopt for a deletion) waits here
  // until it can be committed.
  using Pending = std::map<std::string, std::optional<Value>, std::less<>>;
  class Guard;

  bool OpenFileLocked(const std::string& absPath);
  bool OpenConnection(const std::string& path, int flags, std::string& error);
  bool OpenExistingLocked(const std::string& absPath, bool& damaged, std::string& reason);
  bool ConfigureLocked(std::string& error);
  bool CreateSchemaLocked(std::string& error);
  bool CreateFreshLocked(const std::string& absPath, std::string& error);
  bool SetAsideLocked(const std::string& absPath, const std::string& reason, unsigned found);
  bool PrepareStatements(std::string& error);
  void CloseLocked();
  void OpenInMemoryLocked();

  std::optional<Value> ReadLocked(std::string_view key) const;
  void WriteLocked(std::string_view key, std::optional<Value>&& value);
  bool CommitLocked(std::string_view key, const std::optional<Value>& value, std::string& error);
  bool FlushPendingLocked();
  // Queues an error line; it is written when the lock is released.
  void Error(std::string line) const;

  mutable std::mutex mutex_;
  mutable std::vector<std::string> logQueue_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* selectStmt_ = nullptr;
  sqlite3_stmt* upsertStmt_ = nullptr;
  sqlite3_stmt* deleteStmt_ = nullptr;
  std::string path_;
  Pending pending_;
};

// The game's store: a process-wide in-memory one until replaced.
KeyValueStore& Store();
// Makes store the game's store (not owned; it must outlive its use);
// nullptr restores the default in-memory one.
void SetStore(KeyValueStore* store);

}  // namespace lw
