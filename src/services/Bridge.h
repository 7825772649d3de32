// One facade over the outside services: rewarded videos, analytics and the
// level reports.
#pragma once

#include <string>

#include "common/Callback.h"
#include "common/MainThreadQueue.h"
#include "platform/core/ComponentRegistry.h"

namespace lw {

class Bridge : public Component {
 public:
  static Bridge* instance;
  MainThreadQueue ExecuteOnMainThread;
  MainThreadQueue QueueAnalyticsEvent;

  void OnCreate() override;
  void OnDestroy() override;
  void OnUpdate() override;

  // Runs the action on the main thread once the player has watched a rewarded
  // video to its reward: later, and maybe after a scene change (the bridge
  // survives it). An action that refers to a scene object holds a Ref and
  // checks it, never a raw pointer.
  void ShowReward(Callback<> action);
  void SendEventLoadLevel(int level);
  void SendEventCompleteLevel(int level);
  void SendEventFailLevel(int level);
  void SendEventWatchHintLevel(int level);
  static std::string LevelText(int level);  // two digits below 10
};

}  // namespace lw
