// The reference solution of the level a benchmark's argument names.
#pragma once

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "app/LevelVerifier.h"
#include "platform/core/Log.h"
#include "platform/store/KeyValueStore.h"

namespace lw::bench {

// Quiet logs, then the solution of level state.range(0); none, and the
// benchmark skipped with the reason, when it cannot be read.
inline std::optional<LevelSolution> SolutionOrSkip(benchmark::State& state) {
  Log::SetEchoToStderr(false);
  const int level = static_cast<int>(state.range(0));
  std::string error;
  auto sol = LevelSolution::Load(level, error);
  if (!sol) state.SkipWithError(("no solution for level " + std::to_string(level) + ": " + error).c_str());
  return sol;
}

// The game's saved state, in memory, for the lifetime of the object.
struct ScopedMemoryStore {
  KeyValueStore store;
  ScopedMemoryStore() {
    store.OpenInMemory();
    SetStore(&store);
  }
  ~ScopedMemoryStore() { SetStore(nullptr); }
  ScopedMemoryStore(const ScopedMemoryStore&) = delete;
  ScopedMemoryStore& operator=(const ScopedMemoryStore&) = delete;
};

}  // namespace lw::bench
