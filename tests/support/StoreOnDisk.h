// Reads a store file the way another program would, bypassing the store.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

namespace lw::testing {

// What another program sees in the file: the rows of the named keys, as
// "key=value" (texts quoted), "key absent" when there is none.
inline std::string OnDisk(const std::string& file, const std::vector<std::string>& keys) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return "cannot open";
  }
  std::string out;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT kind, int_value, text_value FROM kv WHERE key = ?1", -1, &st, nullptr);
  for (const std::string& key : keys) {
    sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    if (!out.empty()) out += " ";
    if (sqlite3_step(st) != SQLITE_ROW) {
      out += key + " absent";
    } else if (sqlite3_column_int(st, 0) == 0) {
      out += key + "=" + std::to_string(sqlite3_column_int64(st, 1));
    } else {
      out += key + "=\"" + reinterpret_cast<const char*>(sqlite3_column_text(st, 2)) + "\"";
    }
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

}  // namespace lw::testing
