// The game's log: two levels, one line per message, to standard error and to
// a file in the data folder. Listeners (the headless event writer) see every line.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace lw {

enum class LogLevel { Info, Error };

class Log {
 public:
  static void Info(std::string_view text);
  static void Error(std::string_view text);
  static void Write(LogLevel level, std::string_view text);

  // Opens (appends to) the log file; lines before this go to stderr only.
  static bool OpenFile(const std::string& path);
  static void CloseFile();
  // Silences standard error (tests); the file and listeners still get every line.
  static void SetEchoToStderr(bool echo);

  using Listener = std::function<void(LogLevel, std::string_view)>;
  // Returns a token for RemoveListener.
  static int AddListener(Listener listener);
  static void RemoveListener(int token);
};

}  // namespace lw
