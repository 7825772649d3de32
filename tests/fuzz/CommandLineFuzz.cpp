// Fuzz target: the program's command line. The bytes are split at NUL bytes
// into arguments after the program name. Only the parsing is run: what a
// parsed line then does (open a window, write files it names) is not fuzzed.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "app/CommandLine.h"

namespace {

// The command-line entry under test, in the program's argc/argv form.
void ParseCommandLineEntry(int argc, char** argv) {
  const lw::ParsedCommandLine parsed = lw::ParseCommandLine(argc, argv);
  if (!parsed && parsed.error.empty()) lw::fuzz::Fail("a refused command line gave no reason");
  if (parsed && !parsed.error.empty()) lw::fuzz::Fail("an accepted command line came with an error");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lw::fuzz::QuietLog();
  std::vector<std::string> args{"lumiwen"};
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (!current.empty()) args.push_back(current);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ParseCommandLineEntry(static_cast<int>(args.size()), argv.data());
  return 0;
}
