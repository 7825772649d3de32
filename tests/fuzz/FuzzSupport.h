// Helpers shared by the fuzz targets in this folder. Each target defines
// LLVMFuzzerTestOneInput; the same source links either with libFuzzer (clang,
// scripts/fuzz) or with ReplayMain.cpp, which feeds it the saved corpus as an
// ordinary test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lw::fuzz {

// Silences the log's standard-error echo once: bad input is expected to be
// reported, and a line per input would drown the fuzzer's own output.
// LUMIWEN_FUZZ_VERBOSE=1 in the environment keeps the echo (to see why an
// input is refused).
void QuietLog();

// A folder of this process's own under the system's temporary folder,
// created on first use and removed at exit.
const std::string& ScratchDir();

// Writes the bytes to <ScratchDir()>/<relativePath> (folders created) and
// returns the full path. Aborts when the file cannot be written: the target
// would otherwise test nothing.
std::string WriteScratchFile(const std::string& relativePath, const uint8_t* data, size_t size);

// Reports a broken promise of the code under test and aborts, so that both
// libFuzzer and the corpus replay treat the input as a crash.
[[noreturn]] void Fail(const std::string& what);

}  // namespace lw::fuzz
