// Watches the commits of every SQLite connection opened while the gate
// exists. Open at first; Allow(n) lets n more commits through and refuses
// every later one, so the file is left as a process killed right after its
// n-th commit would leave it. Open() lets every commit through again.
#pragma once

#include <sqlite3.h>

#include <atomic>

namespace lw::testing {

class CommitGate {
 public:
  CommitGate() {
    Open();
    sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(&Hook));
  }
  ~CommitGate() {
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)(void)>(&Hook));
    Open();
  }
  CommitGate(const CommitGate&) = delete;
  CommitGate& operator=(const CommitGate&) = delete;

  void Allow(int n) { Allowed().store(n); }
  void Open() { Allowed().store(-1); }

 private:
  // -1: open; otherwise how many commits may still pass.
  static std::atomic<int>& Allowed() {
    static std::atomic<int> allowed{-1};
    return allowed;
  }
  static int OnCommit(void*) {
    int left = Allowed().load();
    while (left > 0 && !Allowed().compare_exchange_weak(left, left - 1)) {
    }
    return left == 0 ? 1 : 0;  // non-zero turns the commit into a rollback
  }
  static int Hook(sqlite3* db, const char**, const sqlite3_api_routines*) {
    sqlite3_commit_hook(db, &OnCommit, nullptr);
    return SQLITE_OK;
  }
};

}  // namespace lw::testing
