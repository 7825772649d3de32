// The program: command line, the headless runner and the windowed game.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lw {

struct AppOptions {
  std::string command;   // "" (play), "validate", "verify-levels", "schema", "store-check"
  std::vector<std::string> paths;  // for validate
  bool headless = false;
  std::string dataDir;
  std::string assetsDir;
  uint64_t seed = 1;
  double seconds = -1;
  long frames = -1;
  std::string scriptFile;
  std::string eventsFile;
  int level = 0;
  std::string stroke;
  std::string screenshot;
  double screenshotAt = -1;
  bool help = false;
};

// Parses the command line; on a bad argument returns nothing and sets error.
std::optional<AppOptions> ParseArgs(const std::vector<std::string>& args, std::string& error);
int RunApp(int argc, char** argv);
// `lumiwen validate [PATH...]`: 0 when every template is sound.
int RunValidate(const std::vector<std::string>& paths);
// `lumiwen store-check`: opens the saved progress in dataDir as the game
// would and prints every value as one JSON object. 0 when it opened clean; 1
// when it was damaged (and set aside), could not be opened, or held an
// unreadable value. A data folder with no store yet prints {}.
int RunStoreCheck(const std::string& dataDir);

}  // namespace lw
