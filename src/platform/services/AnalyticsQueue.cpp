/*
 * Stores validated analytics events until a reader confirms them, in an SQLite file or, while db_
 * is null, in the memory_ list. Add appends under a rising sequence number, Peek copies the oldest
 * without removing them, and Acknowledge deletes everything up to a given number. Open or
 * OpenInMemory comes first, as it settles installId_, the prefix of each event's id. Public
 * operations hold mutex_ while they touch the store, and OpenLocked relies on its caller for that.
 */
#include "platform/services/AnalyticsQueue.h"

#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "platform/core/Log.h"

namespace lw::services {
namespace {

// Plain ASCII ranges, so the result does not depend on the locale.
bool IsNameChar(char c, bool first) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return letter;
  return letter || (c >= '0' && c <= '9') || c == '_';
}

// Returns the reason for refusal, or an empty string when the name is fine: "level_1" passes,
// while "1level" and "_level" fail on their first character.
std::string CheckName(const std::string& name, size_t max, const char* what) {
  if (name.empty()) return std::string(what) + " is empty";
  if (name.size() > max)
    return std::string(what) + " \"" + name + "\" is longer than " + std::to_string(max) + " characters";
  for (size_t i = 0; i < name.size(); ++i)
    if (!IsNameChar(name[i], i == 0))
      return std::string(what) + " \"" + name + "\" must start with a letter and hold only letters, digits and _";
  return {};
}

// 32 hex digits, 4 random bits each, make a 128-bit id.
std::string RandomId() {
  std::random_device rd;
  std::uniform_int_distribution<int> hex(0, 15);
  std::string id;
  for (int i = 0; i < 32; ++i) id += "0123456789abcdef"[hex(rd)];
  return id;
}

int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

}  // namespace

// Stops at the first broken rule and returns its text; an empty string means the event is
// accepted.
std::string ValidateAnalyticsEvent(const std::string& name, const nlohmann::json& params) {
  if (auto e = CheckName(name, AnalyticsRules::kMaxNameLength, "event name"); !e.empty()) return e;
  if (!params.is_object()) return "parameters of \"" + name + "\" are not an object";
  if (params.size() > AnalyticsRules::kMaxParameters)
    return "\"" + name + "\" has " + std::to_string(params.size()) + " parameters, more than " +
           std::to_string(AnalyticsRules::kMaxParameters);
  for (auto it = params.begin(); it != params.end(); ++it) {
    if (auto e = CheckName(it.key(), AnalyticsRules::kMaxParameterNameLength, "parameter name"); !e.empty())
      return e + " in \"" + name + "\"";
    const auto& v = it.value();
    if (v.is_string()) {
      // size() counts bytes, so a letter that takes two bytes in UTF-8 uses two of the limit.
      if (v.get_ref<const std::string&>().size() > AnalyticsRules::kMaxTextLength)
        return "parameter \"" + it.key() + "\" of \"" + name + "\" is longer than " +
               std::to_string(AnalyticsRules::kMaxTextLength) + " characters";
    } else if (v.is_number()) {
      // JSON has no NaN or infinity; dump() would turn such a value into null.
      if (!std::isfinite(v.get<double>()))
        return "parameter \"" + it.key() + "\" of \"" + name + "\" is not a finite number";
    } else {
      // Booleans, nulls, arrays and nested objects end up here.
      return "parameter \"" + it.key() + "\" of \"" + name + "\" is neither a text nor a number";
    }
  }
  return {};
}

AnalyticsQueue::~AnalyticsQueue() {
  if (db_) sqlite3_close_v2(db_);
}

bool AnalyticsQueue::Open(const std::string& path) {
  std::lock_guard lock(mutex_);
  std::string error;
  if (OpenLocked(path, error)) return true;
  // SQLite can hand back a connection even when opening fails, and it must be closed before the
  // file is renamed or opened again.
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  // Damage: set the file aside once and start a new queue.
  std::error_code ec;
  // Only errors that OpenLocked begins with "damaged" move the file. A plain open failure, such as
  // a missing permission, leaves it where it is.
  if (std::filesystem::exists(path, ec) && error.rfind("damaged", 0) == 0) {
    const std::string aside = path + ".damaged-" + std::to_string(std::time(nullptr));
    std::filesystem::rename(path, aside, ec);
    // SQLite finds these companions by the database's name, so they move along with it and the new
    // file does not meet an old log. One that is absent only sets ec, which is ignored.
    for (const char* suffix : {"-wal", "-shm"}) std::filesystem::rename(path + suffix, aside + suffix, ec);
    Log::Error("analytics queue " + path + " is " + error + "; set aside as " + aside);
    std::string again;
    if (OpenLocked(path, again)) return true;
    error = again;
  }
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  // An id already known is kept; a new one made here is not stored, so it lasts only for this run.
  if (installId_.empty()) installId_ = RandomId();
  Log::Error("analytics queue " + path + ": " + error + "; events are kept in memory for this run");
  return false;
}

void AnalyticsQueue::OpenInMemory() {
  std::lock_guard lock(mutex_);
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  if (installId_.empty()) installId_ = RandomId();
}

bool AnalyticsQueue::OpenLocked(const std::string& path, std::string& error) {
  // NOMUTEX turns off SQLite's own locking of the connection, so each use of db_ has to be under
  // mutex_.
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    error = db_ ? sqlite3_errmsg(db_) : "cannot open";
    return false;
  }
  // Waits up to 50 ms for a lock held by another connection before a statement fails as busy.
  sqlite3_busy_timeout(db_, 50);
  // Opening does not yet read the file, so content that is no database first shows up here. With
  // WAL and NORMAL a power cut may lose the latest commits but leaves the database consistent.
  if (Exec(db_, "PRAGMA journal_mode = WAL") != SQLITE_OK || Exec(db_, "PRAGMA synchronous = NORMAL") != SQLITE_OK) {
    error = std::string("damaged (") + sqlite3_errmsg(db_) + ")";
    return false;
  }
  // AUTOINCREMENT keeps seq from being reused after rows are deleted. Without it an emptied table
  // would start again at 1 and event ids would repeat.
  if (Exec(db_,
           "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
           "CREATE TABLE IF NOT EXISTS events(seq INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,"
           " params TEXT NOT NULL, time_ms INTEGER NOT NULL);") != SQLITE_OK) {
    error = std::string("damaged (") + sqlite3_errmsg(db_) + ")";
    return false;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT value FROM meta WHERE key = 'install'", -1, &st, nullptr) != SQLITE_OK) {
    error = std::string("damaged (") + sqlite3_errmsg(db_) + ")";
    return false;
  }
  if (sqlite3_step(st) == SQLITE_ROW) installId_ = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  // A new database has no stored id, so one is made and saved, and later runs read the same one
  // back.
  if (installId_.empty()) {
    installId_ = RandomId();
    const std::string sql = "INSERT INTO meta(key, value) VALUES('install', '" + installId_ + "')";
    if (Exec(db_, sql.c_str()) != SQLITE_OK) {
      error = sqlite3_errmsg(db_);
      return false;
    }
  }
  return true;
}

bool AnalyticsQueue::Add(const std::string& name, const nlohmann::json& params, std::int64_t timeMs) {
  // Checked before the lock is taken, as validation touches no shared state.
  if (std::string why = ValidateAnalyticsEvent(name, params); !why.empty()) {
    Log::Error("analytics event refused: " + why);
    return false;
  }
  std::lock_guard lock(mutex_);
  if (!db_) {
    // Same id form as in the database: install id, a dash, then the sequence number.
    memory_.push_back({nextMemorySeq_, installId_ + "-" + std::to_string(nextMemorySeq_), name, params, timeMs});
    ++nextMemorySeq_;
    return true;
  }
  sqlite3_stmt* st = nullptr;
  const std::string text = params.dump();
  bool ok = sqlite3_prepare_v2(db_, "INSERT INTO events(name, params, time_ms) VALUES(?, ?, ?)", -1, &st,
                               nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, text.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 3, timeMs);
    ok = sqlite3_step(st) == SQLITE_DONE;
  }
  // The message is read while the lock is held, before another call on this connection can replace
  // it.
  if (!ok) Log::Error(std::string("analytics event \"") + name + "\" not stored: " + sqlite3_errmsg(db_));
  // Finalizing a null statement does nothing, so this also covers a failed prepare.
  sqlite3_finalize(st);
  return ok;
}

std::vector<QueuedEvent> AnalyticsQueue::Peek(size_t max) const {
  std::lock_guard lock(mutex_);
  std::vector<QueuedEvent> out;
  if (!db_) {
    for (size_t i = 0; i < memory_.size() && i < max; ++i) out.push_back(memory_[i]);
    return out;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT seq, name, params, time_ms FROM events ORDER BY seq LIMIT ?", -1, &st,
                         nullptr) != SQLITE_OK)
    return out;
  sqlite3_bind_int64(st, 1, static_cast<sqlite3_int64>(max));
  while (sqlite3_step(st) == SQLITE_ROW) {
    QueuedEvent e;
    e.seq = sqlite3_column_int64(st, 0);
    // Built from the stored seq, so an event peeked at again after a failed delivery carries the
    // same id and a receiver can recognise the repeat.
    e.id = installId_ + "-" + std::to_string(e.seq);
    e.name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    // Parsing with exceptions off yields a discarded value for bad text. The next line turns that
    // into an empty object, so the event still goes out and can be acknowledged.
    e.params = nlohmann::json::parse(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)), nullptr, false);
    if (!e.params.is_object()) e.params = nlohmann::json::object();
    e.timeMs = sqlite3_column_int64(st, 3);
    out.push_back(std::move(e));
  }
  sqlite3_finalize(st);
  return out;
}

// Works by range: with 4, 5 and 6 queued, acknowledging 5 removes 4 and 5 and leaves 6.
void AnalyticsQueue::Acknowledge(std::int64_t lastSeq) {
  std::lock_guard lock(mutex_);
  if (!db_) {
    std::erase_if(memory_, [&](const QueuedEvent& e) { return e.seq <= lastSeq; });
    return;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, "DELETE FROM events WHERE seq <= ?", -1, &st, nullptr) == SQLITE_OK) {
    sqlite3_bind_int64(st, 1, lastSeq);
    if (sqlite3_step(st) != SQLITE_DONE)
      Log::Error(std::string("analytics queue: acknowledged events not removed: ") + sqlite3_errmsg(db_));
  }
  sqlite3_finalize(st);
}

size_t AnalyticsQueue::size() const {
  std::lock_guard lock(mutex_);
  if (!db_) return memory_.size();
  sqlite3_stmt* st = nullptr;
  // Stays 0 if the count cannot be read, which callers see as an empty queue.
  size_t n = 0;
  if (sqlite3_prepare_v2(db_, "SELECT COUNT(*) FROM events", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    n = static_cast<size_t>(sqlite3_column_int64(st, 0));
  sqlite3_finalize(st);
  return n;
}

}  // namespace lw::services
