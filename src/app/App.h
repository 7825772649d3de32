// The program: command line, the headless runner and the windowed game.
#pragma once

#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace lw {

int RunApp(int argc, char** argv);
// `lumiwen validate [PATH...]`: 0 when every template is sound.
int RunValidate(const std::vector<std::string>& paths);

}  // namespace lw
