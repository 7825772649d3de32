// What a write costs the calling thread: on a free file (one durable commit),
// two values in one transaction, and while another program holds the file's
// lock (the write is handed to the background writer).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/store/KeyValueStore.h"
#include "platform/core/Log.h"
using namespace lw;

namespace {

// A store file in a folder of its own, removed afterwards.
struct StoreFile {
  StoreFile() {
    std::string templ = (std::filesystem::temp_directory_path() / "lumiwen-kvbench-XXXXXX").string();
    if (::mkdtemp(templ.data())) dir = templ;
    file = dir + "/store.db";
  }
  ~StoreFile() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir, file;
};

void BM_SetIntOnAFreeFile(benchmark::State& state) {
  StoreFile f;
  KeyValueStore s;
  if (!s.Open(f.file)) state.SkipWithError("cannot open the store");
  int v = 0;
  for (auto _ : state) s.SetInt("BiggestPlayLevelKey", ++v);
}
BENCHMARK(BM_SetIntOnAFreeFile)->Unit(benchmark::kMicrosecond);

void BM_TwoValuesInOneTransaction(benchmark::State& state) {
  StoreFile f;
  KeyValueStore s;
  if (!s.Open(f.file)) state.SkipWithError("cannot open the store");
  int v = 0;
  for (auto _ : state) {
    KeyValueStore::Transaction t(s);
    s.SetInt("BiggestPlayLevelKey", ++v);
    s.SetInt("CurrentLevelKey", v);
  }
}
BENCHMARK(BM_TwoValuesInOneTransaction)->Unit(benchmark::kMicrosecond);

void BM_SetIntWhileAnotherProgramHoldsTheLock(benchmark::State& state) {
  StoreFile f;
  Log::SetEchoToStderr(false);  // the refused write is logged once
  KeyValueStore s;
  if (!s.Open(f.file)) state.SkipWithError("cannot open the store");
  s.SetBusyTimeout(60000);  // the background writer keeps waiting for the lock
  sqlite3* other = nullptr;
  sqlite3_open(f.file.c_str(), &other);
  sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
  int v = 0;
  for (auto _ : state) s.SetInt("BiggestPlayLevelKey", ++v);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  if (!s.Save()) state.SkipWithError("the waiting value did not reach the disk");
  Log::SetEchoToStderr(true);
}
BENCHMARK(BM_SetIntWhileAnotherProgramHoldsTheLock)->Unit(benchmark::kMicrosecond);

}  // namespace
