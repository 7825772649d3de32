// The persistent key-value store: integers and texts by string key, on SQLite.
//
// Every write is committed at once (WAL journal, synchronous=FULL), so a value
// that a setter has stored survives a crash or a kill at any later moment, and
// a power loss too. Values that belong together are written inside one
// Transaction and reach the disk in one commit: all of them or none. Reads
// are answered from memory (every value is loaded when the store opens) and
// see writes at once; values another program writes to the file while it is
// open are not seen until it is opened again. A key holds either an integer
// or a text; reading it as the other kind gives the default. A stored integer
// that is not a whole number in range (another program wrote text there) is
// reported once, with its key, when the store opens, and reads as the default
// until it is written again.
//
// A damaged file (not a database, failing its integrity check, or not one of
// ours) is never deleted: it and its -wal/-shm companions are renamed to
// "<name>.damaged-<UTC yyyymmddThhmmss>" (plus ".<n>" if that name is taken,
// the companions keeping their "-wal"/"-shm" suffix so the aside copy still
// opens as a whole), one error line names both paths, and a fresh store takes
// its place.
//
// No write ever waits for the file: if it cannot be committed at once (another
// program holds the lock, the disk is full) an error line is logged, the value
// is kept in memory, so reads still see it, and a background writer with its
// own connection commits it, retrying with back-off. While values wait there,
// later writes join them in order and are committed with them, never before
// them. Save() and closing wait up to the busy timeout for the writer; what is
// still waiting then is reported (Save returns false and keeps it; closing
// logs how many values are lost).
//
// Safe to call from several threads; every operation holds the store's lock,
// and none holds it while waiting for the file's.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace lw {

class KeyValueStore {
 public:
  using Value = std::variant<int, std::string>;
  using ValueMap = std::map<std::string, Value, std::less<>>;

  // Groups writes: every value written to the store while a Transaction is
  // alive (from any thread; a nested one joins the outermost) reaches the disk
  // in the one commit made when the outermost ends, so a crash leaves all of
  // them or none. Reads see them at once.
  class Transaction {
   public:
    explicit Transaction(KeyValueStore& store);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

   private:
    KeyValueStore& store_;
  };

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
  // Where the last Open moved a damaged file; "" if it moved none.
  const std::string& setAsidePath() const { return setAside_; }
  // Drops the file (if any) and continues with an empty in-memory store.
  void OpenInMemory();

  bool HasKey(std::string_view key) const;
  int GetInt(std::string_view key, int defaultValue = 0) const;
  void SetInt(std::string_view key, int value);
  std::string GetString(std::string_view key, std::string_view defaultValue = "") const;
  void SetString(std::string_view key, std::string_view value);
  void DeleteKey(std::string_view key);

  // Writes committed so far are already durable; Save waits (up to the busy
  // timeout) for values the background writer still holds and folds the
  // journal into the main file. True when every value written is durable on
  // disk: false for an in-memory store, or while a write is still waiting.
  bool Save();

  // Every value, by key.
  ValueMap Values() const;

  // How long the background writer waits for another program's lock on each
  // attempt, and Save() and closing wait for the writer (default 1 s).
  void SetBusyTimeout(int ms);

  // The store file's absolute path; "" while in memory.
  const std::string& path() const { return path_; }

 private:
  // A write: the value, or nullopt for a deletion.
  using Changes = std::map<std::string, std::optional<Value>, std::less<>>;
  struct Waiting {
    std::optional<Value> value;
    std::uint64_t seq = 0;  // orders the writes of one key
  };
  using Pending = std::map<std::string, Waiting, std::less<>>;
  class Guard;

  bool OpenFileLocked(const std::string& absPath);
  bool OpenConnection(const std::string& path, int flags, std::string& error);
  bool OpenExistingLocked(const std::string& absPath, bool& damaged, std::string& reason);
  bool ConfigureLocked(std::string& error);
  bool CreateSchemaLocked(std::string& error);
  bool CreateFreshLocked(const std::string& absPath, std::string& error);
  bool SetAsideLocked(const std::string& absPath, const std::string& reason, unsigned found);
  bool PrepareStatements(std::string& error);
  bool LoadValuesLocked(const std::string& absPath, std::string& error);
  void ReadyLocked(const std::string& absPath);
  // Closes the connection.
  void CloseLocked();
  // Stops the writer (after waiting for it), reports what is lost, forgets
  // every value and closes.
  void EndLocked(Guard& g);
  void OpenInMemoryLocked();

  const Value* ReadLocked(std::string_view key) const;
  void WriteLocked(std::string_view key, std::optional<Value>&& value);
  void CommitOrQueueLocked(Changes&& changes);
  bool WaitForWriterLocked(Guard& g);
  void StopWriterLocked(Guard& g);
  void WriterLoop();
  static int BusyWait(void* store, int attempt);
  // Queue a log line; it is written when the lock is released.
  void Error(std::string line) const;
  void Info(std::string line) const;

  mutable std::mutex mutex_;
  mutable std::vector<std::pair<bool, std::string>> logQueue_;  // (is an error, line)
  // The connection of the calling threads; it never waits for a lock.
  sqlite3* db_ = nullptr;
  sqlite3_stmt* upsertStmt_ = nullptr;
  sqlite3_stmt* deleteStmt_ = nullptr;
  std::string path_;
  std::string setAside_;
  ValueMap values_;
  int transactionDepth_ = 0;
  Changes staged_;  // written inside the open transaction
  Pending pending_;  // refused by the file; the writer commits them
  std::uint64_t nextSeq_ = 0;
  std::atomic<int> busyTimeoutMs_{1000};

  std::thread writer_;
  std::condition_variable wakeWriter_;
  std::condition_variable writerDone_;  // pending_ shrank, or the writer gave up a round
  std::atomic<bool> stopWriter_{false};
  bool retryNow_ = false;
};

// The game's store: a process-wide in-memory one until replaced.
KeyValueStore& Store();
// Makes store the game's store (not owned; it must outlive its use);
// nullptr restores the default in-memory one.
void SetStore(KeyValueStore* store);

}  // namespace lw
