/*
 * Answers messaging requests at once with "unavailable", on the caller's thread and before the
 * call returns, so callers need no special path for a platform without push.
 */
#include "platform/services/Messaging.h"

#include <mutex>

#include "platform/core/Log.h"

namespace lw::services {

// The return after the switch serves a value outside the enumerators, such as one cast from a
// number.
const char* DependencyStatusName(DependencyStatus s) {
  switch (s) {
    case DependencyStatus::Available: return "Available";
    case DependencyStatus::UnavailableDisabled: return "UnavailableDisabled";
    case DependencyStatus::UnavailableInvalid: return "UnavailableInvalid";
    case DependencyStatus::UnavailableMissing: return "UnavailableMissing";
    case DependencyStatus::UnavailablePermission: return "UnavailablePermission";
    case DependencyStatus::UnavailableUpdaterequired: return "UnavailableUpdaterequired";
    case DependencyStatus::UnavailableUpdating: return "UnavailableUpdating";
    case DependencyStatus::UnavailableOther: return "UnavailableOther";
  }
  return "UnavailableOther";
}

void UnavailableMessaging::CheckAndFixDependencies(std::function<void(DependencyStatus)> done) {
  static std::once_flag said;
  // The flag is static, so the line is logged once per process, however many objects or calls
  // there are; `done` still runs on each call.
  std::call_once(said, [] { Log::Info("push messaging: not available on this platform"); });
  if (done) done(DependencyStatus::UnavailableOther);
}

namespace {
TaskResult Unavailable() {
  TaskResult r = TaskResult::Fail("push messaging is not available on this platform");
  // Fail leaves errorCode empty, which would read as an error not of the service's own kind.
  r.errorCode = "Unavailable";
  return r;
}
}  // namespace

void UnavailableMessaging::Subscribe(const std::string&, TaskCallback done) {
  if (done) done(Unavailable());
}

void UnavailableMessaging::RequestPermission(TaskCallback done) {
  if (done) done(Unavailable());
}

}  // namespace lw::services
