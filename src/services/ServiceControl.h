// Starts the app services once per run: fetches the remote configuration,
// activates it and hands the cross-promotion list ("ad_inhouse") to the
// cross-promotion controller; sets up push messaging where the platform has
// it (topic subscription, notification permission, incoming-message lines).
#pragma once

#include <memory>
#include <string>

#include "common/MainThreadQueue.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/services/Messaging.h"
#include "platform/services/RemoteConfig.h"

namespace lw {

class ServiceControl : public Component {
 public:
  static ServiceControl* mInstance;
  static ServiceControl* Instance();

  services::DependencyStatus dependencyStatus = services::DependencyStatus::UnavailableOther;
  std::string topic = "com.brannox.lumiwen";
  std::shared_ptr<MainThreadQueue> ExecuteOnMainThread = std::make_shared<MainThreadQueue>();

  void OnCreate() override;
  void OnFirstFrame() override;
  void OnUpdate() override;
  void OnDestroy() override;

  // One configuration pass: defaults, fetch, then FetchComplete.
  void FetchData();
  void FetchComplete(const services::TaskResult& fetch);
  // Logs how an operation ended; true only when it completed.
  static bool LogTaskCompletion(const services::TaskResult& task, const std::string& operation);
  virtual void OnMessageReceived(const std::string& sender, const services::PushMessage& message);
  virtual void OnTokenReceived(const std::string& sender, const std::string& token);

 private:
  void InitializeMessaging();
  void ActivateStep();
  // Actions queued from service threads hold the queue weakly: it is drained
  // only by this component's update, so `this` is alive whenever one runs.
  bool listening_ = false;
};

}  // namespace lw
