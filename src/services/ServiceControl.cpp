/*
 * Start-up runs two independent chains from OnFirstFrame, one for remote configuration and one for
 * push messaging. Service callbacks may arrive on another thread, so a step that changes this
 * component or starts the next stage is queued on ExecuteOnMainThread and runs later from
 * OnUpdate. The callbacks hold that queue weakly and drop their work once it is gone. Messaging is
 * set up only after the dependency check reports Available, while configuration does not wait for
 * that check.
 */
#include "services/ServiceControl.h"

#include <ctime>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/services/Runtime.h"
#include "services/CrossAds.h"
#include "services/ServiceObject.h"

namespace lw {

using services::TaskResult;

ServiceControl* ServiceControl::mInstance = nullptr;

namespace {
// May be null, and queued steps run in a later update, so callers ask again in each step instead
// of keeping the pointer.
services::ServiceRuntime* Runtime() { return services::ServiceRuntime::Current(); }

// The platform's default date-time text of a moment (local time).
std::string DateTimeText(std::chrono::system_clock::time_point t) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  // localtime_r fills the caller's own struct, where localtime would share one static buffer
  // between threads.
  localtime_r(&tt, &local);
  char buf[64];
  std::strftime(buf, sizeof buf, "%c", &local);
  return buf;
}
}  // namespace

// Looks the component up when it is asked for before its first frame. Filling the slot early is
// harmless: BecomeTheOne accepts a slot that already holds the same component. The result can be
// null.
ServiceControl* ServiceControl::Instance() {
  if (!mInstance) mInstance = FindInLoadedScenes<ServiceControl>();
  return mInstance;
}

void ServiceControl::OnFirstFrame() {
  // Also keeps the object across scenes (the last step of the start-up; nothing
  // in between depends on it).
  if (!BecomeTheOne(mInstance, this)) return;
  // Started before the dependency check, so a failed check stops messaging but not the
  // configuration.
  FetchData();
  if (auto* runtime = Runtime()) {
    // The result may come on the service's thread; the rest of the set-up
    // runs on the main thread.
    std::weak_ptr<MainThreadQueue> queue = ExecuteOnMainThread;
    runtime->messaging().CheckAndFixDependencies([this, queue](services::DependencyStatus status) {
      auto q = queue.lock();
      if (!q) return;
      q->Enqueue([this, status] {
        dependencyStatus = status;
        if (status == services::DependencyStatus::Available) {
          InitializeMessaging();
        } else {
          Log::Error(std::string("Could not resolve all app-service dependencies: ") +
                     services::DependencyStatusName(status));
        }
      });
    });
  }
}

void ServiceControl::OnCreate() { ExecuteOnMainThread->DrainedBy(this); }

void ServiceControl::OnUpdate() { ExecuteOnMainThread->DrainThenSleep(*this); }

// A duplicate that lost in BecomeTheOne also ends here. It is not mInstance and never set
// listening_, so it leaves the slot and the survivor's listeners alone.
void ServiceControl::OnDestroy() {
  if (mInstance == this) mInstance = nullptr;
  if (listening_) {
    if (auto* runtime = Runtime()) runtime->messaging().ClearListeners();
  }
}

void ServiceControl::InitializeMessaging() {
  auto* runtime = Runtime();
  if (!runtime) return;
  services::MessagingService& m = runtime->messaging();
  m.SetTokenRegistrationOnInitEnabled(false);
  // The handlers that only log run where the service calls them; they reach
  // `this` only while its queue lives (the listeners are cleared on destroy).
  std::weak_ptr<MainThreadQueue> token = ExecuteOnMainThread;
  // Set before the topic subscription below, so a message from the topic finds its handler in
  // place.
  m.SetListeners(
      [this, token](const std::string& sender, const services::PushMessage& message) {
        if (token.lock()) OnMessageReceived(sender, message);
      },
      [this, token](const std::string& sender, const std::string& value) {
        if (token.lock()) OnTokenReceived(sender, value);
      });
  listening_ = true;
  // This callback and the permission one capture nothing and call a static method, so they may
  // finish after the component is gone.
  m.Subscribe(topic, [](const TaskResult& r) { LogTaskCompletion(r, "SubscribeAsync"); });
  Log::Info("Messaging initialized");
  m.RequestPermission([](const TaskResult& r) { LogTaskCompletion(r, "RequestPermissionAsync"); });
}

void ServiceControl::FetchData() {
  std::map<std::string, std::string> defaults{{"ad_inhouse", ""}};
  Log::Info("Fetching data...");
  auto* runtime = Runtime();
  if (!runtime) {
    Log::Error("ServiceControl: no services runtime; no remote configuration in this run");
    return;
  }
  // The cache expiry is the settings' minimum fetch interval (0 unless set:
  // always ask the server).
  const std::chrono::seconds expiry(runtime->settings().minimumFetchIntervalSeconds);
  std::weak_ptr<MainThreadQueue> queue = ExecuteOnMainThread;
  // The result of setting the defaults is ignored: the fetch follows either way. It is queued so
  // that Fetch is called from the main thread, and its own callback locks the queue afresh.
  runtime->remoteConfig().SetDefaults(defaults, [this, queue, expiry](const TaskResult&) {
    auto q = queue.lock();
    if (!q) return;
    q->Enqueue([this, queue, expiry] {
      auto* rt = Runtime();
      if (!rt) return;
      rt->remoteConfig().Fetch(expiry, [this, queue](const TaskResult& fetch) {
        if (auto q2 = queue.lock()) q2->Enqueue([this, fetch] { FetchComplete(fetch); });
      });
    });
  });
}

// The task's state is only logged. What happens next depends on the status that Info() reports,
// and only Success leads to activation.
void ServiceControl::FetchComplete(const TaskResult& fetch) {
  switch (fetch.state) {
    case TaskResult::State::Canceled: Log::Info("Fetch canceled."); break;
    case TaskResult::State::Failed: Log::Info("Fetch encountered an error."); break;
    case TaskResult::State::Completed: Log::Info("Fetch completed successfully!"); break;
  }
  auto* runtime = Runtime();
  if (!runtime) return;
  const services::FetchInfo info = runtime->remoteConfig().Info();
  using services::FetchFailureReason;
  using services::LastFetchStatus;
  switch (info.status) {
    case LastFetchStatus::Success:
      // Queued rather than called, so activation runs as a step of the main-thread queue whichever
      // thread called FetchComplete.
      ExecuteOnMainThread->Enqueue([this] { ActivateStep(); });
      break;
    case LastFetchStatus::Failure:
      // Any other failure reason passes without a log line.
      if (info.reason == FetchFailureReason::Throttled)
        Log::Info("Fetch throttled until " + DateTimeText(info.throttledEnd));
      else if (info.reason == FetchFailureReason::Error)
        Log::Info("Fetch failed for unknown reason");
      break;
    case LastFetchStatus::Pending:
      Log::Info("Latest Fetch call still pending.");
      break;
    default:
      Log::Info("default roi");
      break;
  }
}

// Logs every key but acts on "ad_inhouse" alone.
void ServiceControl::ActivateStep() {
  auto* runtime = Runtime();
  if (!runtime) return;
  services::RemoteConfigService& rc = runtime->remoteConfig();
  rc.Activate(nullptr);
  // Read at once, without waiting for the activation to finish.
  for (const std::string& key : rc.Keys()) {
    Log::Info("key: " + key);
    if (key != "ad_inhouse") continue;
    const auto value = rc.GetValue(key);
    // The value is dropped, not kept for later, when the controller does not exist yet.
    // InitCrossAds only queues its work, so the list is not handled inside this loop.
    if (value && !value->empty() && BXcrossinstall::instance) BXcrossinstall::instance->InitCrossAds(*value);
  }
}

bool ServiceControl::LogTaskCompletion(const TaskResult& task, const std::string& operation) {
  switch (task.state) {
    case TaskResult::State::Canceled:
      Log::Info(operation + " canceled.");
      return false;
    case TaskResult::State::Failed:
      Log::Info(operation + " encounted an error.");
      // With code "Timeout" and text "no reply" this logs "Error.Timeout: no reply"; without a
      // code it logs the text alone.
      Log::Info((task.errorCode.empty() ? "" : "Error." + task.errorCode + ": ") + task.error);
      return false;
    case TaskResult::State::Completed:
      Log::Info(operation + " completed");
      return true;
  }
  // Reached only if the state holds none of the three values above.
  return false;
}

// Runs on the service's calling thread. It only reads its arguments and logs, so it needs no
// queue; an override that touches the component's state has to enqueue that part.
void ServiceControl::OnMessageReceived(const std::string& sender, const services::PushMessage& message) {
  Log::Info("Received a new message");
  // One of the two is enough to log both lines, the missing one as empty text. A message with data
  // only skips them.
  if (message.title || message.body) {
    Log::Info("title: " + message.title.value_or(""));
    Log::Info("body: " + message.body.value_or(""));
  }
  if (!sender.empty()) Log::Info("from: " + sender);
  if (!message.link.empty()) Log::Info("link: " + message.link);
  if (!message.data.empty()) {
    Log::Info("data:");
    for (const auto& kv : message.data) Log::Info("  " + kv.first + ": " + kv.second);
  }
}

// Both parameters are unnamed because neither is used; the token's value is not written to the
// log.
void ServiceControl::OnTokenReceived(const std::string&, const std::string&) {
  Log::Info("Received Registration Token");
  // The token would go to the attribution service as the device's push
  // token; this platform has none, so it is dropped here, on the main thread.
  ExecuteOnMainThread->Enqueue([] { Log::Info("push token: no attribution service on this platform"); });
}

LW_REGISTER_COMPONENT(ServiceControl, Component)

}  // namespace lw
