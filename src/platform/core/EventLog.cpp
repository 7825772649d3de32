/*
 * Writes game events to a file as lines of JSON and copies log messages in among them. Open
 * registers a listener with Log that turns each message into a call to Emit, and Close drops both
 * listener and file. They sit in one state behind a mutex, while a per-thread flag stops an event
 * from starting another on its own thread.
 */
#include "platform/core/EventLog.h"

#include <cstdio>
#include <mutex>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"

namespace lw {
namespace {
struct EventLogState {
  // Log lines come from worker threads too (network clients): one writer at a time.
  std::recursive_mutex mutex;
  std::FILE* file = nullptr;
  int logToken = 0;
};
// A line written while writing one (a log line about the file) is dropped.
thread_local bool tWriting = false;
EventLogState& State() {
  static EventLogState s;
  return s;
}
}  // namespace

bool EventLog::Open(const std::string& path) {
  Close();
  auto& s = State();
  std::lock_guard lock(s.mutex);
  s.file = std::fopen(path.c_str(), "w");
  if (!s.file) {
    Log::Error("cannot write the event file " + path);
    return false;
  }
  s.logToken = Log::AddListener([](LogLevel level, std::string_view text) {
    Emit("log", {{"level", level == LogLevel::Error ? "error" : "info"}, {"text", std::string(text)}});
  });
  return true;
}

void EventLog::Close() {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  // Tokens from Log start at 1, so 0 means no listener and a second Close does nothing.
  if (s.logToken) Log::RemoveListener(s.logToken);
  s.logToken = 0;
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
}

bool EventLog::IsOpen() {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  return s.file != nullptr;
}

void EventLog::Emit(const std::string& kind, nlohmann::json fields) {
  auto& s = State();
  if (tWriting) return;
  std::lock_guard lock(s.mutex);
  if (!s.file) return;
  tWriting = true;
  Engine* e = Engine::Current();
  nlohmann::json line = {{"t", e ? e->time() : 0.0}, {"kind", kind}};
  // Copied after "t" and "kind", so a field with either key replaces that value.
  for (auto it = fields.begin(); it != fields.end(); ++it) line[it.key()] = it.value();
  // Compact output escapes line breaks, which keeps one event on one line; invalid UTF-8 is
  // replaced instead of making dump throw.
  const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fprintf(s.file, "%s\n", text.c_str());
  std::fflush(s.file);
  tWriting = false;
}

}  // namespace lw
