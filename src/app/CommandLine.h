// The program's command line: what `lumiwen --help` lists, read into options.
//
//   lumiwen [OPTIONS]                    play (in a window, or --headless)
//   lumiwen [OPTIONS] validate [PATH...]
//   lumiwen [OPTIONS] verify-levels [--jobs N] [N...]
//   lumiwen [OPTIONS] bench [--runs N] [N...]
//   lumiwen [OPTIONS] schema
//
// ParseCommandLine only reads: it never prints, exits or touches files, so
// tests and a fuzz target may call it with any input. Every value is checked
// here, with its range: a number that is not one, out of range or not
// finite, an empty path, or a stroke point beyond the world's coordinates is
// an error line that names the option.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Math.h"

namespace lw {

struct AppOptions {
  std::string command;            // "" (play), "validate", "verify-levels", "bench", "schema", "store-check"
  std::vector<std::string> paths;  // validate: files and folders (none: all of the game's data)
  std::vector<int> levels;         // verify-levels, bench: level numbers (none: every level)
  int jobs = 1;                    // verify-levels: processes to share the levels among
  int runs = 3;                    // bench: plays of each level (the first one drawn)
  bool headless = false;
  std::string dataDir;             // "" for the default data folder
  std::string assetsDir;           // "" for the default game data
  uint64_t seed = 1;
  double seconds = -1;             // -1: not given
  long frames = -1;                // -1: not given
  std::string scriptFile;
  std::string eventsFile;
  int level = 0;                   // 0: the level the progress resumes at
  int progress = 0;                // > 0: stored as the furthest and current level first
  std::vector<Vec2> stroke;        // world points; empty: no stroke
  std::string screenshot;
  double screenshotAt = -1;        // -1: not given
  int screenWidth = 540;           // --screen WxH: the window, or the headless frame, in pixels
  int screenHeight = 960;
  bool help = false;               // --help: print CommandLineHelp() and do nothing else
  bool version = false;            // --version: print the version and do nothing else
};

// The largest --seconds and --at (a day of game time) and --frames (as many frames).
inline constexpr double kMaxRunSeconds = 86400;
inline constexpr long kMaxRunFrames = 86400L * 60;
// The most processes verify-levels --jobs may start.
inline constexpr int kMaxVerifyJobs = 64;
// --screen: each side in pixels.
inline constexpr int kMinScreenSide = 120;
inline constexpr int kMaxScreenSide = 4096;
// The most plays of a level bench --runs may ask for.
inline constexpr int kMaxBenchRuns = 100;

struct ParsedCommandLine {
  std::optional<AppOptions> options;  // set when the command line is sound
  std::string error;                  // otherwise one line, naming the option: "--level: ..."
  explicit operator bool() const { return options.has_value(); }
};

// Reads argv[1..argc-1] (argv[0] is the program).
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);
// The same for a list of arguments without the program's name.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);
// What --help prints: every command and option with its range.
std::string CommandLineHelp();

}  // namespace lw
