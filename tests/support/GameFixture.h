// A running game scene for gameplay tests: the real game scene and prefabs,
// with levels written by each test into a folder searched first.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/GameSession.h"
#include "gameplay/GameController.h"
#include "gameplay/Level.h"
#include "platform/core/Camera.h"
#include "platform/input/Input.h"
#include "platform/store/KeyValueStore.h"
#include "platform/core/Log.h"
#include "platform/data/Template.h"
#include "platform/services/Runtime.h"
#include "support/InstantReward.h"

namespace lw::testing {

class GameFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetEchoToStderr(false);
    logToken_ = Log::AddListener([this](LogLevel level, std::string_view text) {
      // This platform has no push messaging; the game says so once a run and goes on.
      if (text == kNoMessagingLine) return;
      std::lock_guard lock(logMutex_);  // network clients log from their threads
      (level == LogLevel::Error ? errors : infos).emplace_back(text);
    });
    overlay_ = std::filesystem::temp_directory_path() /
               ("lumiwen-game-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(overlay_ / "Levels");
    Assets::SetRoot(LUMIWEN_SOURCE_ASSETS);
    Assets::SetOverlay(overlay_.string());
    store.OpenInMemory();
    SetStore(&store);
  }
  void TearDown() override {
    session.reset();
    SetStore(nullptr);
    Assets::SetOverlay("");
    Assets::ClearCache();
    std::filesystem::remove_all(overlay_);
    Log::RemoveListener(logToken_);
    Log::SetEchoToStderr(true);
  }

  // Writes Levels/Level_<n>.json into the overlay.
  void WriteLevel(int n, const std::string& json) {
    std::ofstream(overlay_ / "Levels" / ("Level_" + std::to_string(n) + ".json")) << json;
  }

  // A level with ground, a drawing area over the upper part, the girl on the
  // left and the given extra children and Level fields.
  static std::string PlainLevel(int n, const std::string& levelFields = "", const std::string& extraChildren = "") {
    return R"({"name": "Level_)" + std::to_string(n) + R"(",
      "components": [{"type": "Level", "girl": "Girl", "hint": "Hint", "drawable": ["DrawArea/Marker"])" +
           (levelFields.empty() ? "" : ", " + levelFields) + R"(}],
      "children": [
        {"name": "Ground", "template": "Prefabs/Ground", "position": [0, -7]},
        {"name": "DrawArea", "layer": "Drawable", "position": [0, 1],
         "components": [{"type": "BoxCollider2D", "isTrigger": true, "size": [9, 10]}],
         "children": [{"name": "Marker", "components": [{"type": "ShapeRenderer"}]}]},
        {"name": "Girl", "template": "Prefabs/Girl", "position": [-3.5, -6]},
        {"name": "Hint", "active": false}
        )" + (extraChildren.empty() ? "" : ", " + extraChildren) + R"(
      ]})";
  }

  // Starts the scene on level n (the scene loads it on its first frame).
  // Rewarded videos are earned at once (InstantReward) unless a test puts
  // another provider in `Services()` before its first frame.
  void Start(int level) {
    session = std::make_unique<GameSession>(1);
    if (instantRewards) {
      auto ads = std::make_unique<InstantReward>();
      rewards = ads.get();
      Services().SetRewardedVideo(std::move(ads));
    }
    ASSERT_TRUE(session->Start(level));
    session->engine.Frame();
    gc = GameController::instance;
    ASSERT_NE(gc, nullptr);
  }
  void Frames(int n) { session->engine.RunFrames(n); }
  void Seconds(double s) { session->engine.RunSeconds(s); }
  double Now() const { return session->engine.time(); }

  Vec2 ToScreen(Vec2 world) const { return Camera::main()->WorldToScreenPoint(world); }
  void Down(Vec2 w) { Input::pointer().QueueDown(ToScreen(w)); Frames(1); }
  void Move(Vec2 w) { Input::pointer().QueueMove(ToScreen(w)); Frames(1); }
  void Up(Vec2 w) { Input::pointer().QueueUp(ToScreen(w)); Frames(1); }
  // Down at the first point, one move a frame through all points (so the
  // first point is drawn too), one still frame, then up.
  void Stroke(const std::vector<Vec2>& pts) {
    Down(pts.front());
    for (auto& p : pts) Move(p);
    Move(pts.back());
    Up(pts.back());
  }
  static std::vector<Vec2> HorizontalStroke(float x0, float x1, float y, float step = 0.2f) {
    std::vector<Vec2> pts;
    for (float x = x0; x <= x1 + 1e-4f; x += step) pts.push_back({x, y});
    return pts;
  }
  Level* level() const { return gc ? gc->currentLevel.get() : nullptr; }
  int CountLines(const std::vector<std::string>& lines, const std::string& text) const {
    int n = 0;
    for (auto& l : lines) n += l == text ? 1 : 0;
    return n;
  }

  static services::ServiceRuntime& Services() { return *services::ServiceRuntime::Current(); }
  static constexpr const char* kNoMessagingLine = "Could not resolve all app-service dependencies: UnavailableOther";

  KeyValueStore store;
  std::unique_ptr<GameSession> session;
  bool instantRewards = true;        // false: the runtime's own provider (the house ads)
  InstantReward* rewards = nullptr;  // the session's provider
  GameController* gc = nullptr;
  std::vector<std::string> errors, infos;

 private:
  std::filesystem::path overlay_;
  int logToken_ = 0;
  std::mutex logMutex_;
};

}  // namespace lw::testing
