// One run of the game scene with its platform systems: physics, the pointer
// and the renderer. The headless runner, the level verifier, the windowed
// game and the tests all start the game through it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/Engine.h"
#include "platform/input/Input.h"
#include "platform/physics/Physics2D.h"
#include "platform/ui/UIButtonInput.h"
#include "platform/ui/UIRenderer.h"
#include "services/RewardedVideoOverlay.h"
#include "platform/audio/AudioDevice.h"

namespace lw {

class Canvas;
class Renderer2D;
namespace services {
class ServiceRuntime;
}

class GameSession {
 public:
  explicit GameSession(uint64_t seed = 1, const std::string& scene = "Scenes/Game");
  ~GameSession();
  // The size of the headless frame (540 x 960 unless set), or of the window
  // the caller draws into; before the first frame is drawn.
  void SetScreen(int width, int height);
  // Loads the game scene; `level` > 0 starts that level instead of the stored one.
  bool Start(int level = 0);
  // Feeds the pointer from a script file (docs/pointer-script.md); logs and returns false when it is bad.
  bool LoadScript(const std::string& file);
  // Whether the game controller has a level playing (the scene loads one on its first frame).
  bool LevelLoaded() const;
  // Draws the current frame headless and saves it as a PNG.
  bool Screenshot(const std::string& path);
  // Draws the current frame on the headless canvas (made on first use);
  // false and an error line when there is none.
  bool DrawHeadless();
  // Plays on this device instead of the silent one (before Start; the window
  // gives its sound card). The session owns it.
  void UseAudio(std::unique_ptr<AudioDevice> device);
  AudioDevice& audio() { return *audio_; }

 private:
  std::unique_ptr<AudioDevice> audio_;  // outlives every object of the scene
  AudioDevice* previousAudio_ = nullptr;

 public:
  Engine engine;
  Physics2D physics;
  Input input;
  RewardedVideoOverlay adOverlay;  // after the input: it takes the pointer while a video shows
  UIButtonInput buttons;  // after the overlay: it reads the frame's pointer
  UIRenderer uiPass;      // the interface over the world, for every renderer of this session

 private:
  // The services of a session started while none is installed (tests, the
  // level verifier): in memory, nothing sent or written.
  std::unique_ptr<services::ServiceRuntime> ownServices_;
  std::string scene_;
  std::unique_ptr<Canvas> canvas_;
  std::unique_ptr<Renderer2D> renderer_;
};

}  // namespace lw
