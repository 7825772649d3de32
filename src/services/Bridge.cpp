#include "services/Bridge.h"

#include <cstdio>

#include "platform/core/Analytics.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"

namespace lw {

Bridge* Bridge::instance = nullptr;

void Bridge::OnCreate() {
  if (instance && instance != this) {
    Engine::Get().Destroy(gameObject());  // one bridge lives for the whole game
    return;
  }
  instance = this;
  gameObject()->root()->SetSurvivesSceneChange(true);
}

void Bridge::OnDestroy() {
  if (instance == this) instance = nullptr;
}

void Bridge::OnUpdate() {
  ExecuteOnMainThread.Drain();
  QueueAnalyticsEvent.Drain();
}

std::string Bridge::LevelText(int level) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", level);
  return buf;
}

void Bridge::ShowReward(Callback<> action) {
  // Until the rewarded-video service is wired in, the reward is handed over
  // on the next update, as the service's grant would be.
  Log::Info("rewarded video: no ads service, reward granted");
  ExecuteOnMainThread.Enqueue([action] { action(); });
}

void Bridge::SendEventLoadLevel(int level) {
  const std::string text = LevelText(level);
  Log::Info("Load Level " + text);
  QueueAnalyticsEvent.Enqueue([text] {
    Analytics::LogEvent("LevelLoaded_" + text);
    Log::Info("Done SendEventLoadLevel " + text);
  });
}

void Bridge::SendEventCompleteLevel(int level) { Log::Info("Complete " + LevelText(level)); }
void Bridge::SendEventFailLevel(int level) { Log::Info("Fail " + LevelText(level)); }
void Bridge::SendEventWatchHintLevel(int level) { Log::Info("Watch Hint " + LevelText(level)); }

LW_REGISTER_COMPONENT(Bridge, Component)

}  // namespace lw
