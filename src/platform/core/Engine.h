// The frame loop and the registry of live scene objects. One Engine exists at
// a time (the program makes one; each test makes its own).
//
// One frame: systems read input; pending first-frame steps run; per-frame
// updates; routines resume and tweens advance; systems step physics and
// dispatch contacts; destruction requested during the frame happens (and a
// scene change asked for during it); systems draw.
//
// Inside a frame (from an update, a routine, a contact handler, a system)
// nothing is destroyed or loaded "now": Destroy marks and takes the object out
// of the world at once, the memory goes at the end of the frame; a LoadScene
// waits for the end of the frame; DestroyImmediate is refused with an error
// line and does what Destroy does. InFrame() tells which side of that line a
// caller is on.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/core/CurrentInstance.h"
#include "platform/core/GameObject.h"
#include "platform/core/Routine.h"
#include "platform/core/Tween.h"

namespace lw {

class Template;
struct CrossThreadWakes;

// A piece of the platform that takes part in every frame (input, physics, drawing).
class EngineSystem {
 public:
  virtual ~EngineSystem() = default;
  virtual void BeginFrame() {}          // step 1: input
  virtual void FixedStep(float /*dt*/) {}  // step 5: physics and contacts
  virtual void EndFrame() {}            // step 6, after destruction: drawing

  // The steps above that the system takes part in, asked once when it is
  // added: the frame calls it in those alone. A system that overrides a step
  // names it here (all three unless it says otherwise).
  enum Step : unsigned { kBeginFrame = 1u, kFixedStep = 2u, kEndFrame = 4u, kAllSteps = 7u };
  virtual unsigned steps() const { return kAllSteps; }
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
  static Engine& Get() {  // the live engine
    Engine* e = CurrentInstance<Engine>::Get();
    if (!e) NoEngine();
    return *e;
  }
  static Engine* Current() { return CurrentInstance<Engine>::Get(); }

  // Frame. Not re-entrant: a Frame() asked for inside a frame is refused with an error line.
  void Frame();
  // True from the start of Frame() to its end, drawing included: "now"
  // operations are not allowed (see the top of this file).
  bool InFrame() const { return inFrame_; }
  void RunFrames(int count);
  void RunSeconds(double seconds);
  uint64_t frameCount() const { return frame_; }
  double time() const { return time_; }  // game time at this frame, seconds
  float deltaTime() const { return options_.frameTime; }
  void SetFrameTime(float dt) { options_.frameTime = dt; }
  int targetFrameRate = 60;

  // Objects.
  GameObject* CreateObject(std::string name, GameObject* parent = nullptr);
  // Marks for destruction (children and components too). From the mark on the
  // object is out of the world, as if deactivated: its components are
  // disabled (colliders leave physics, touching pairs get their end/exit
  // events with the next dispatch), its routines and tweens stop, and it gets
  // no further updates or contacts. Its memory goes at the end of the frame,
  // after OnDestroy; until then Refs to it still read. Safe anywhere.
  void Destroy(GameObject* object);
  void Destroy(Component* component);
  // Destroys at once. Outside a frame only (tests, tools, shutdown): inside
  // one it logs "DestroyImmediate called inside a frame; call Engine::Destroy
  // (deferred) instead" and does what Destroy does.
  void DestroyImmediate(GameObject* object);
  void DestroyImmediate(Component* component);
  const std::vector<std::unique_ptr<GameObject>>& roots() const { return roots_; }
  GameObject* Find(std::string_view path) const;
  // Destroys every root that does not survive scene changes, then instantiates
  // the scene template. Returns false (and logs) when it cannot be loaded; the
  // current scene then stays. Needs a scene loader (the template loader sets one).
  // Inside a frame it only asks: true means the change happens at the end of
  // this frame, after destruction and before drawing (a scene that cannot be
  // loaded then is logged, and the current one stays).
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
  // Something that decides whether `c` gets its update changed (its enabled
  // flag, its sleep): the update list is looked at again.
  void UpdateListChanged(const Component* c);
  // Runs creation steps (and enable) of the components of an active subtree
  // that have not had them, creation steps first for the whole subtree.
  void Awaken(GameObject* subtreeRoot);
  void OnDeactivated(GameObject* subtreeRoot);

  size_t componentCount() const;

  // Where wakes from other threads wait for the next update loop (see UpdateWaker).
  const std::shared_ptr<CrossThreadWakes>& crossThreadWakes() const { return crossWakes_; }

 private:
  [[noreturn]] static void NoEngine();  // Get with none alive: throws
  void RunPendingFirstFrames();
  void RunUpdates();
  // Updated when its turn comes: started, enabled, active, awake, not dying.
  static bool Updatable(const Component* c);
  void RebuildLiveUpdates();
  void RunDestruction();
  // What deactivation does to a set of objects: tweens and routines stop,
  // enabled components get OnDisable.
  void Withdraw(const std::vector<GameObject*>& objects);
  // The "now" paths: only at a safe point (outside a frame, or at the end of one).
  bool RefuseNowInFrame() const;  // inside a frame: logs what to call instead
  void DestroyNow(GameObject* object);
  void DestroyComponentNow(Component* c);
  void DropUpdatables();
  bool LoadSceneNow(const std::string& resourcePath);

  EngineOptions options_;
  uint64_t frame_ = 0;
  double time_ = 0;
  std::mt19937_64 rng_;
  RoutineScheduler routines_;
  TweenManager tweens_;
  std::vector<std::unique_ptr<GameObject>> roots_;
  // Creation order. Entries of components destroyed while the loop runs are
  // nulled, and the nulls compacted after it.
  std::vector<Component*> updatables_;
  // The entries of updatables_ that were Updatable when it was last looked
  // at, in the same order, with their places in it. Looked at again before an
  // update loop when anything that decides it changed since: a component
  // registered, started, enabled or disabled, put to sleep or woken, marked
  // or dropped (updateChanges_, liveStale_), or any activation
  // (GameObject::activationEpoch_). While nothing changes the loop visits
  // these alone, with no per-component test; a change inside the loop sends
  // the rest of it back to updatables_, each tested at its turn.
  std::vector<Component*> liveUpdates_;
  std::vector<size_t> livePlaces_;
  uint64_t updateChanges_ = 0;  // a change that can matter to the loop under way
  uint64_t liveChanges_ = 0;    // updateChanges_ when liveUpdates_ was made
  uint64_t liveActivation_ = 0;
  bool liveStale_ = true;       // a change that matters from the next loop on
  const Component* updatingNow_ = nullptr;  // whose OnUpdate runs
  std::vector<Ref<Component>> pendingFirstFrame_;
  std::vector<Ref<GameObject>> destroyObjects_;
  std::vector<Ref<Component>> destroyComponents_;
  std::vector<EngineSystem*> systems_;
  std::shared_ptr<CrossThreadWakes> crossWakes_;
  // systems_ by step, each in the order they were added.
  std::vector<EngineSystem*> beginSystems_, stepSystems_, endSystems_;
  std::optional<std::string> pendingScene_;  // asked for inside the frame
  bool updatablesDirty_ = false;
  bool updating_ = false;
  bool inFrame_ = false;
};

}  // namespace lw
