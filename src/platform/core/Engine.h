// The frame loop and the registry of live scene objects. One Engine exists at
// a time (the program makes one; each test makes its own).
//
// One frame: systems read input; pending first-frame steps run; per-frame
// updates; routines resume and tweens advance; systems step physics and
// dispatch contacts; destruction requested during the frame happens; systems draw.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/core/GameObject.h"
#include "platform/core/Routine.h"
#include "platform/core/Tween.h"

namespace lw {

class Template;

// A piece of the platform that takes part in every frame (input, physics, drawing).
class EngineSystem {
 public:
  virtual ~EngineSystem() = default;
  virtual void BeginFrame() {}          // step 1: input
  virtual void FixedStep(float /*dt*/) {}  // step 5: physics and contacts
  virtual void EndFrame() {}            // step 6, after destruction: drawing
};

struct EngineOptions {
  float frameTime = 1.0f / 60.0f;  // fixed game time per frame
  uint64_t seed = 1;
};

class Engine {
 public:
  explicit Engine(EngineOptions options = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  static Engine& Get();  // the live engine
  static Engine* Current();

  // Frame.
  void Frame();
  void RunFrames(int count);
  void RunSeconds(double seconds);
  uint64_t frameCount() const { return frame_; }
  double time() const { return time_; }  // game time at this frame, seconds
  float deltaTime() const { return options_.frameTime; }
  void SetFrameTime(float dt) { options_.frameTime = dt; }
  int targetFrameRate = 60;

  // Objects.
  GameObject* CreateObject(std::string name, GameObject* parent = nullptr);
  // Marks for destruction at the end of the frame (children and components too).
  void Destroy(GameObject* object);
  void Destroy(Component* component);
  // Destroys at once (outside the frame loop only: tests, shutdown, scene change).
  void DestroyImmediate(GameObject* object);
  const std::vector<std::unique_ptr<GameObject>>& roots() const { return roots_; }
  GameObject* Find(std::string_view path) const;
  // Destroys every root that does not survive scene changes, then instantiates
  // the scene template. Returns false (and logs) when it cannot be loaded; the
  // current scene then stays. Needs a scene loader (the template loader sets one).
  bool LoadScene(const std::string& resourcePath);

  // Reads the scene at `resourcePath`; once it is known to load, calls
  // `clearScene` and then builds the scene. False (logged) when it cannot be
  // read or built. The engine does not know scene files: whoever reads them
  // (the template loader) registers this, once per process.
  using SceneLoader = std::function<bool(const std::string& resourcePath, const std::function<void()>& clearScene)>;
  static void SetSceneLoader(SceneLoader loader);

  // Randomness and clock.
  // Uniform integer in [min, max); min when max <= min.
  int RandomRange(int min, int max);
  float RandomRange(float min, float max);
  void Seed(uint64_t seed) { rng_.seed(seed); }
  std::function<std::chrono::system_clock::time_point()> clock = [] { return std::chrono::system_clock::now(); };

  RoutineScheduler& routines() { return routines_; }
  TweenManager& tweens() { return tweens_; }

  void AddSystem(EngineSystem* system);
  void RemoveSystem(EngineSystem* system);
  template <class T>
  T* GetSystem() const {
    for (auto* s : systems_) {
      if (auto* t = dynamic_cast<T*>(s)) return t;
    }
    return nullptr;
  }

  // Called by GameObject and the loader.
  void Adopt(std::unique_ptr<GameObject> root);
  std::unique_ptr<GameObject> ReleaseRoot(GameObject* root);
  void RegisterComponent(Component* c);
  // Runs creation steps (and enable) of the components of an active subtree
  // that have not had them, creation steps first for the whole subtree.
  void Awaken(GameObject* subtreeRoot);
  void OnDeactivated(GameObject* subtreeRoot);
  void DestroyNow(GameObject* object);
  void DestroyComponentNow(Component* c);

  size_t componentCount() const;

 private:
  void RunPendingFirstFrames();
  void RunUpdates();
  void RunDestruction();

  EngineOptions options_;
  uint64_t frame_ = 0;
  double time_ = 0;
  std::mt19937_64 rng_;
  RoutineScheduler routines_;
  TweenManager tweens_;
  std::vector<std::unique_ptr<GameObject>> roots_;
  std::vector<Component*> updatables_;  // creation order; nulls compacted after the frame
  std::vector<Ref<Component>> pendingFirstFrame_;
  std::vector<Ref<GameObject>> destroyObjects_;
  std::vector<Ref<Component>> destroyComponents_;
  std::vector<EngineSystem*> systems_;
  bool updatablesDirty_ = false;
  Engine* previous_ = nullptr;
};

}  // namespace lw
