// The program: command line, the headless runner and the windowed game.
#pragma once

#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace lw {

int RunApp(int argc, char** argv);
// `lumiwen validate [PATH...]`: 0 when every template is sound.
int RunValidate(const std::vector<std::string>& paths);
// `lumiwen store-check`: opens the saved progress in dataDir as the game
// would and prints every value as one JSON object. 0 when it opened clean; 1
// when it was damaged (and set aside), could not be opened, or held an
// unreadable value. A data folder with no store yet prints {}.
int RunStoreCheck(const std::string& dataDir);

}  // namespace lw
