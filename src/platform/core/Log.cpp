/*
 * Sends each message to standard error, an optional file and any registered listeners. One mutex
 * guards the shared state, so output from several threads does not mix within a line. Write
 * formats and prints under that lock, then calls the listeners after releasing it.
 */
#include "platform/core/Log.h"

#include <cstdio>
#include <mutex>
#include <vector>

namespace lw {
namespace {

struct LogState {
  std::mutex mutex;
  std::FILE* file = nullptr;
  bool echo = true;
  // Starts at 1, which leaves 0 free for callers to mean no listener.
  int nextToken = 1;
  std::vector<std::pair<int, Log::Listener>> listeners;
};

LogState& State() {
  static LogState state;
  return state;
}

}  // namespace

void Log::Info(std::string_view text) { Write(LogLevel::Info, text); }
void Log::Error(std::string_view text) { Write(LogLevel::Error, text); }

void Log::Write(LogLevel level, std::string_view text) {
  auto& s = State();
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(s.mutex);
    // One message is one line: embedded line breaks become spaces.
    std::string line(text);
    for (char& c : line) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    const char* prefix = level == LogLevel::Error ? "[error] " : "[info] ";
    if (s.echo) std::fprintf(stderr, "%s%s\n", prefix, line.c_str());
    if (s.file) {
      std::fprintf(s.file, "%s%s\n", prefix, line.c_str());
      std::fflush(s.file);
    }
    listeners.reserve(s.listeners.size());
    // Copied so the calls can run unlocked: the mutex is not recursive, and a listener that logs
    // or removes itself would otherwise block. A listener removed meanwhile may still get this
    // message.
    for (auto& [token, l] : s.listeners) listeners.push_back(l);
  }
  // Listeners receive the original text, line breaks included and without the prefix.
  for (auto& l : listeners) l(level, text);
}

bool Log::OpenFile(const std::string& path) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  if (s.file) std::fclose(s.file);
  // If this fails, the earlier file is already closed and messages go on without one.
  s.file = std::fopen(path.c_str(), "a");
  return s.file != nullptr;
}

void Log::CloseFile() {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
}

void Log::SetEchoToStderr(bool echo) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  s.echo = echo;
}

int Log::AddListener(Listener listener) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  int token = s.nextToken++;
  s.listeners.emplace_back(token, std::move(listener));
  return token;
}

void Log::RemoveListener(int token) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  std::erase_if(s.listeners, [token](auto& p) { return p.first == token; });
}

}  // namespace lw
