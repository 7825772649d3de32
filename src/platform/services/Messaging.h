// Push messaging as the game reaches it: a dependency check, automatic token
// registration, message and token notifications, topic subscription and the
// notification permission. Results may come on any thread.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/services/RemoteConfig.h"  // TaskResult

namespace lw::services {

enum class DependencyStatus { Available, UnavailableDisabled, UnavailableInvalid, UnavailableMissing,
                              UnavailablePermission, UnavailableUpdaterequired, UnavailableUpdating,
                              UnavailableOther };
const char* DependencyStatusName(DependencyStatus s);

struct PushMessage {
  std::optional<std::string> title, body;  // the notification part, when there is one
  std::string link;
  std::map<std::string, std::string> data;
};

class MessagingService {
 public:
  virtual ~MessagingService() = default;
  virtual void CheckAndFixDependencies(std::function<void(DependencyStatus)> done) = 0;
  virtual void SetTokenRegistrationOnInitEnabled(bool enabled) = 0;
  virtual void SetListeners(std::function<void(const std::string& sender, const PushMessage&)> message,
                            std::function<void(const std::string& sender, const std::string& token)> token) = 0;
  virtual void ClearListeners() = 0;
  virtual void Subscribe(const std::string& topic, TaskCallback done) = 0;
  virtual void RequestPermission(TaskCallback done) = 0;
};

// This platform has no push service: the dependency check says so (once,
// UnavailableOther) and every other call fails without reaching anything.
class UnavailableMessaging : public MessagingService {
 public:
  void CheckAndFixDependencies(std::function<void(DependencyStatus)> done) override;
  void SetTokenRegistrationOnInitEnabled(bool) override {}
  void SetListeners(std::function<void(const std::string&, const PushMessage&)>,
                    std::function<void(const std::string&, const std::string&)>) override {}
  void ClearListeners() override {}
  void Subscribe(const std::string&, TaskCallback done) override;
  void RequestPermission(TaskCallback done) override;
};

}  // namespace lw::services
