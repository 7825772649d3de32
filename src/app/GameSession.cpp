/*
 * Sets up one playable run around an Engine and takes it down again. The constructor fixes the
 * screen size, puts services (if there are none yet) and an audio device in process-wide slots and
 * registers the systems; Start then loads the scene. Drawing is separate from stepping:
 * DrawHeadless makes its canvas and renderer at the first call, and from then on SetScreen refuses
 * changes. Because the slots are shared, the destructor puts the earlier audio device back and
 * clears the requested level.
 */
#include "app/GameSession.h"

#include <algorithm>

#include "platform/render/Canvas.h"
#include "platform/core/Log.h"
#include "platform/render/Renderer2D.h"
#include "platform/core/Screen.h"
#include "platform/services/Runtime.h"
#include "platform/store/KeyValueStore.h"
#include "gameplay/GameController.h"
#include "gameplay/Level.h"
#include "platform/audio/HeadlessAudio.h"
#include "ui/UIController.h"

namespace lw {
namespace {
// The phone-shaped frame of headless runs and screenshots.
constexpr int kHeadlessWidth = 540;
constexpr int kHeadlessHeight = 960;
}  // namespace

GameSession::GameSession(uint64_t seed, const std::string& scene)
    : audio_(std::make_unique<HeadlessAudio>()), engine(EngineOptions{1.0f / 60.0f, seed}), scene_(scene) {
  Screen::Set(kHeadlessWidth, kHeadlessHeight);
  if (!services::ServiceRuntime::Current()) {
    services::RuntimeOptions options;
    options.deliverAnalytics = false;
    ownServices_ = std::make_unique<services::ServiceRuntime>(options, Store());
    services::ServiceRuntime::Install(ownServices_.get());
  }
  // UseAudio leaves previousAudio_ alone, so the destructor restores the device found here even
  // after a swap.
  previousAudio_ = AudioDevice::Install(audio_.get());
  engine.AddSystem(&physics);
  engine.AddSystem(&input);
  engine.AddSystem(&adOverlay);
  engine.AddSystem(&buttons);
  engine.AddSystem(audio_.get());
}

void GameSession::UseAudio(std::unique_ptr<AudioDevice> device) {
  if (!device) return;
  if (!engine.roots().empty()) {
    Log::Error("GameSession: the audio device is chosen before the scene starts; keeping the one in use");
    return;
  }
  // Removed before the assignment below destroys the old device; otherwise the engine would keep a
  // pointer to a deleted system.
  engine.RemoveSystem(audio_.get());
  audio_ = std::move(device);
  AudioDevice::Install(audio_.get());
  engine.AddSystem(audio_.get());
}

GameSession::~GameSession() {
  // The scene goes while physics and input still exist: colliders and bodies
  // leave the world as their objects are destroyed.
  while (!engine.roots().empty()) engine.DestroyImmediate(engine.roots().back().get());
  // The engine is declared before these systems and so is destroyed after them; it must not still
  // point at them.
  engine.RemoveSystem(&buttons);
  engine.RemoveSystem(&adOverlay);
  engine.RemoveSystem(&input);
  engine.RemoveSystem(&physics);
  engine.RemoveSystem(audio_.get());
  AudioDevice::Install(previousAudio_);
  UIController::requestedStartLevel = 0;
  ownServices_.reset();  // uninstalls itself
}

void GameSession::SetScreen(int width, int height) {
  // The canvas takes its size from Screen once, when it is made.
  if (canvas_) {
    Log::Error("GameSession: the screen size is set before the first frame is drawn; keeping " +
               std::to_string(Screen::width) + "x" + std::to_string(Screen::height));
    return;
  }
  Screen::Set(width, height);
}

bool GameSession::Start(int level) {
  // Set before LoadScene, so that it is in place when the scene's objects start; a negative level
  // becomes 0, the stored one.
  UIController::requestedStartLevel = std::max(level, 0);
  if (!engine.LoadScene(scene_)) {
    Log::Error("GameSession: cannot load the game scene '" + scene_ + "'");
    return false;
  }
  return true;
}

bool GameSession::LevelLoaded() const {
  const GameController* gc = GameController::instance;
  return gc && gc->currentLevel;
}

bool GameSession::DrawHeadless() {
  // A failed creation leaves canvas_ null, so the next call tries again.
  if (!canvas_) {
    canvas_ = Canvas::CreateHeadless(Screen::width, Screen::height);
    if (!canvas_) {
      Log::Error("GameSession: no headless canvas to draw on");
      return false;
    }
    renderer_ = std::make_unique<Renderer2D>(*canvas_);
    renderer_->AddScreenPass(&uiPass);
    renderer_->AddScreenPass(&adOverlay);
  }
  renderer_->Draw();
  return true;
}

bool GameSession::Screenshot(const std::string& path) {
  if (!DrawHeadless()) {
    Log::Error("GameSession: no screenshot '" + path + "'");
    return false;
  }
  return canvas_->SavePng(path);
}

bool GameSession::LoadScript(const std::string& file) {
  std::string error;
  auto script = PointerScript::Load(file, &error);
  if (!script) {
    Log::Error(file + ": " + error);
    return false;
  }
  input.SetScript(std::move(*script));
  return true;
}

}  // namespace lw
