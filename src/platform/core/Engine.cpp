#include "platform/core/Engine.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/core/ComponentWake.h"
#include "platform/core/CurrentInstance.h"
#include "platform/core/Log.h"

namespace lw {

Engine::Engine(EngineOptions options)
    : options_(options), rng_(options.seed), crossWakes_(std::make_shared<CrossThreadWakes>()) {
  CurrentInstance<Engine>::Enter(this);
}

Engine::~Engine() {
  // Tear the scene down with its destroy steps, newest roots first.
  while (!roots_.empty()) DestroyNow(roots_.back().get());
  routines_.Clear();
  tweens_.Clear();
  CurrentInstance<Engine>::Leave(this);
}

void Engine::NoEngine() { throw std::logic_error("no engine"); }

// --- frame ---------------------------------------------------------------

void Engine::Frame() {
  if (inFrame_) {
    Log::Error("Engine::Frame called inside a frame; return to the loop and let it run the next frame");
    return;
  }
  // Cleared however the frame ends, an exception from a handler included.
  struct FrameScope {
    bool& flag;
    explicit FrameScope(bool& f) : flag(f) { flag = true; }
    ~FrameScope() { flag = false; }
  } scope(inFrame_);
  ++frame_;
  time_ = static_cast<double>(frame_) * options_.frameTime;
  routines_.SetClock(time_, frame_);
  for (auto* s : beginSystems_) s->BeginFrame();
  RunPendingFirstFrames();
  RunUpdates();
  routines_.Resume(time_, frame_);
  tweens_.Advance(options_.frameTime);
  for (auto* s : stepSystems_) s->FixedStep(options_.frameTime);
  if (!destroyComponents_.empty() || !destroyObjects_.empty()) RunDestruction();
  if (pendingScene_) {
    const std::string path = std::move(*pendingScene_);
    pendingScene_.reset();
    LoadSceneNow(path);
  }
  for (auto* s : endSystems_) s->EndFrame();
}

void Engine::RunFrames(int count) {
  for (int i = 0; i < count; ++i) Frame();
}

void Engine::RunSeconds(double seconds) {
  const auto frames = static_cast<int>(std::ceil(seconds / options_.frameTime - 1e-9));
  RunFrames(frames);
}

void Engine::RunPendingFirstFrames() {
  // First-frame steps may create objects whose own first frame must also come
  // before this frame's updates.
  while (!pendingFirstFrame_.empty()) {
    std::vector<Ref<Component>> batch;
    batch.swap(pendingFirstFrame_);
    for (auto& ref : batch) {
      Component* c = ref.get();
      if (!c || c->started_ || c->destroyPending() || !c->isActiveAndEnabled()) continue;
      c->started_ = true;
      liveStale_ = true;
      c->OnFirstFrame();
    }
  }
}

bool Engine::Updatable(const Component* c) {
  return c && c->started_ && !c->updatesAsleep_ && !c->destroyPending_ && !c->gameObject_->destroyPending_ &&
         c->isActiveAndEnabled();
}

void Engine::RebuildLiveUpdates() {
  liveUpdates_.clear();
  livePlaces_.clear();
  for (size_t i = 0; i < updatables_.size(); ++i) {
    if (!Updatable(updatables_[i])) continue;
    liveUpdates_.push_back(updatables_[i]);
    livePlaces_.push_back(i);
  }
  liveChanges_ = updateChanges_;
  liveActivation_ = GameObject::activationEpoch_;
  liveStale_ = false;
}

void Engine::RunUpdates() {
  // Woken from another thread since the last loop: due from this one on.
  if (crossWakes_->pending.load(std::memory_order_acquire)) crossWakes_->Deliver();
  if (liveStale_ || liveChanges_ != updateChanges_ || liveActivation_ != GameObject::activationEpoch_) {
    RebuildLiveUpdates();
  }
  // Components added by an update are appended and wait for their first
  // frame; components destroyed meanwhile leave a null (see DropUpdatables).
  updating_ = true;
  const uint64_t changes = updateChanges_, activation = liveActivation_;
  size_t i = 0;
  // Every entry was Updatable when the list was made, and nothing that
  // decides it has changed while both counters stand.
  for (; i < liveUpdates_.size() && updateChanges_ == changes && GameObject::activationEpoch_ == activation; ++i) {
    Component* c = liveUpdates_[i];
    updatingNow_ = c;
    c->OnUpdate();
  }
  if (updateChanges_ != changes || GameObject::activationEpoch_ != activation) {
    // Something changed under the loop: the rest of the components in
    // creation order, after the last one updated, each tested at its turn
    // (one enabled, activated or woken by an update gets its own this frame).
    for (size_t k = i == 0 ? 0 : livePlaces_[i - 1] + 1; k < updatables_.size(); ++k) {
      Component* c = updatables_[k];
      if (!Updatable(c)) continue;
      updatingNow_ = c;
      c->OnUpdate();
    }
  }
  updatingNow_ = nullptr;
  updating_ = false;
  if (updatablesDirty_) DropUpdatables();
}

void Engine::UpdateListChanged(const Component* c) {
  // A component that sleeps or disables itself from its own update has had
  // its turn: the loop under way is not disturbed.
  if (updating_ && c == updatingNow_) {
    liveStale_ = true;
  } else {
    ++updateChanges_;
  }
}

void Engine::DropUpdatables() {
  ++updateChanges_;
  if (updating_) {
    // The loop holds an index into the list: keep the places, drop the pointers.
    for (Component*& c : updatables_) {
      if (c && c->freeing_) c = nullptr;
    }
    updatablesDirty_ = true;
    return;
  }
  std::erase_if(updatables_, [](Component* c) { return !c || c->freeing_; });
  updatablesDirty_ = false;
}

void Engine::RunDestruction() {
  while (!destroyComponents_.empty() || !destroyObjects_.empty()) {
    std::vector<Ref<Component>> comps;
    comps.swap(destroyComponents_);
    for (auto& r : comps) {
      if (Component* c = r.get()) DestroyComponentNow(c);
    }
    std::vector<Ref<GameObject>> objs;
    objs.swap(destroyObjects_);
    for (auto& r : objs) {
      if (GameObject* g = r.get()) DestroyNow(g);
    }
  }
}

// --- objects -------------------------------------------------------------

GameObject* Engine::CreateObject(std::string name, GameObject* parent) {
  auto obj = std::make_unique<GameObject>(std::move(name));
  GameObject* raw = obj.get();
  raw->Moved();
  if (parent) {
    raw->parent_ = parent;
    GameObject::ActivationChanged();
    parent->children_.push_back(std::move(obj));
  } else {
    roots_.push_back(std::move(obj));
  }
  return raw;
}

void Engine::Adopt(std::unique_ptr<GameObject> root) {
  root->parent_ = nullptr;
  GameObject::ActivationChanged();
  root->Moved();
  roots_.push_back(std::move(root));
}

std::unique_ptr<GameObject> Engine::ReleaseRoot(GameObject* root) {
  auto it = std::find_if(roots_.begin(), roots_.end(), [root](auto& r) { return r.get() == root; });
  if (it == roots_.end()) return nullptr;
  auto out = std::move(*it);
  roots_.erase(it);
  return out;
}

GameObject* Engine::Find(std::string_view path) const {
  size_t slash = path.find('/');
  std::string_view first = path.substr(0, slash);
  for (auto& r : roots_) {
    if (r->name == first && !r->destroyPending_) {
      return slash == std::string_view::npos ? r.get() : r->FindChild(path.substr(slash + 1));
    }
  }
  return nullptr;
}

void Engine::RegisterComponent(Component* c) {
  if (!c->wantsUpdate_) return;
  updatables_.push_back(c);  // due once it has had its first frame
}

void Engine::Awaken(GameObject* subtreeRoot) {
  if (!subtreeRoot->activeInHierarchy()) return;
  std::vector<Ref<Component>> comps;
  std::vector<GameObject*> stack{subtreeRoot};
  while (!stack.empty()) {
    GameObject* g = stack.back();
    stack.pop_back();
    if (!g->activeSelf_ || g->loading_ || g->destroyPending_) continue;
    for (auto& c : g->components_) comps.emplace_back(c.get());
    for (auto it = g->children_.rbegin(); it != g->children_.rend(); ++it) stack.push_back(it->get());
  }
  // Every creation step of the subtree runs before any enable or first-frame
  // step. A creation step may mark its own object (or another) for
  // destruction: what is marked gets no further step.
  for (auto& r : comps) {
    Component* c = r.get();
    if (!c || c->created_ || c->destroyPending() || !c->gameObject_->activeInHierarchy()) continue;
    c->created_ = true;
    c->OnCreate();
  }
  for (auto& r : comps) {
    Component* c = r.get();
    if (!c || !c->created_ || c->destroyPending() || !c->isActiveAndEnabled()) continue;
    if (!c->enableNotified_) {
      c->enableNotified_ = true;
      c->OnEnable();
    }
    if (!c->started_) pendingFirstFrame_.push_back(r);
  }
}

void Engine::OnDeactivated(GameObject* subtreeRoot) {
  std::vector<GameObject*> objs;
  subtreeRoot->CollectSubtree(objs);
  Withdraw(objs);
}

void Engine::Withdraw(const std::vector<GameObject*>& objects) {
  // By handle: an OnDisable may add or destroy components meanwhile.
  std::vector<Ref<Component>> comps;
  for (GameObject* g : objects) {
    tweens_.KillTarget(g);
    for (auto& c : g->components_) comps.emplace_back(c.get());
  }
  for (auto& r : comps) {
    Component* c = r.get();
    if (!c) continue;
    routines_.StopOwnedBy(c);
    if (c->enableNotified_) {
      c->enableNotified_ = false;
      c->OnDisable();
    }
  }
}

void Engine::Destroy(GameObject* object) {
  if (!object || object->destroyPending_) return;
  std::vector<GameObject*> objs;
  object->CollectSubtree(objs);
  for (GameObject* g : objs) g->destroyPending_ = true;
  ++updateChanges_;
  destroyObjects_.emplace_back(object);
  // Out of the world now, so that nothing built in the same frame meets it.
  Withdraw(objs);
}

void Engine::Destroy(Component* component) {
  if (!component || component->destroyPending_) return;
  component->destroyPending_ = true;
  ++updateChanges_;
  destroyComponents_.emplace_back(component);
  routines_.StopOwnedBy(component);
  if (component->enableNotified_) {
    component->enableNotified_ = false;
    component->OnDisable();
  }
}

bool Engine::RefuseNowInFrame() const {
  if (!inFrame_) return false;
  Log::Error("DestroyImmediate called inside a frame; call Engine::Destroy (deferred) instead");
  return true;
}

void Engine::DestroyImmediate(GameObject* object) {
  if (!object) return;
  if (RefuseNowInFrame()) {
    Destroy(object);
  } else {
    DestroyNow(object);
  }
}

void Engine::DestroyImmediate(Component* component) {
  if (!component) return;
  if (RefuseNowInFrame()) {
    Destroy(component);
  } else {
    DestroyComponentNow(component);
  }
}

void Engine::DestroyNow(GameObject* object) {
  std::vector<GameObject*> objs;
  object->CollectSubtree(objs);
  ++updateChanges_;
  std::vector<Ref<Component>> comps;
  for (GameObject* g : objs) {
    g->destroyPending_ = true;
    for (auto& c : g->components_) comps.emplace_back(c.get());
  }
  for (auto& r : comps) {
    Component* c = r.get();
    if (c && c->enableNotified_) {
      c->enableNotified_ = false;
      c->OnDisable();
    }
  }
  for (auto& r : comps) {
    Component* c = r.get();
    if (!c) continue;
    c->destroyPending_ = true;
    routines_.StopOwnedBy(c);
    if (c->created_) c->OnDestroy();
  }
  for (GameObject* g : objs) tweens_.KillTarget(g);
  // Drop the dying components from the update list before they are freed.
  for (auto& r : comps) {
    if (Component* c = r.get()) c->freeing_ = true;
  }
  DropUpdatables();
  if (GameObject* p = object->parent_) {
    auto& siblings = p->children_;
    auto it = std::find_if(siblings.begin(), siblings.end(), [object](auto& c) { return c.get() == object; });
    if (it != siblings.end()) siblings.erase(it);
  } else {
    ReleaseRoot(object).reset();
  }
}

void Engine::DestroyComponentNow(Component* c) {
  GameObject* g = c->gameObject_;
  if (c->enableNotified_) {
    c->enableNotified_ = false;
    c->OnDisable();
  }
  routines_.StopOwnedBy(c);
  if (c->created_) c->OnDestroy();
  c->freeing_ = true;
  DropUpdatables();
  auto& list = g->components_;
  auto it = std::find_if(list.begin(), list.end(), [c](auto& p) { return p.get() == c; });
  if (it != list.end()) list.erase(it);
}

size_t Engine::componentCount() const {
  size_t n = 0;
  std::vector<const GameObject*> stack;
  for (auto& r : roots_) stack.push_back(r.get());
  while (!stack.empty()) {
    const GameObject* g = stack.back();
    stack.pop_back();
    n += g->components_.size();
    for (auto& c : g->children_) stack.push_back(c.get());
  }
  return n;
}

namespace {
Engine::SceneLoader& SceneLoaderSlot() {
  static Engine::SceneLoader loader;
  return loader;
}
}  // namespace

void Engine::SetSceneLoader(SceneLoader loader) { SceneLoaderSlot() = std::move(loader); }

bool Engine::LoadScene(const std::string& resourcePath) {
  if (!SceneLoaderSlot()) {
    Log::Error("Engine::LoadScene(\"" + resourcePath + "\"): no scene loader is registered; link the template loader");
    return false;
  }
  if (inFrame_) {
    // The caller is likely part of the scene that goes: change it at the end
    // of the frame, when no update, routine or handler is running.
    pendingScene_ = resourcePath;
    return true;
  }
  return LoadSceneNow(resourcePath);
}

bool Engine::LoadSceneNow(const std::string& resourcePath) {
  return SceneLoaderSlot()(resourcePath, [this] {
    std::vector<Ref<GameObject>> doomed;
    for (auto& r : roots_) {
      if (!r->survives_) doomed.emplace_back(r.get());
    }
    for (auto& r : doomed) {
      if (GameObject* g = r.get()) DestroyNow(g);
    }
  });
}

// --- randomness ----------------------------------------------------------

int Engine::RandomRange(int min, int max) {
  if (max <= min) return min;
  const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - min);
  return static_cast<int>(min + static_cast<int64_t>(rng_() % span));
}

float Engine::RandomRange(float min, float max) {
  if (max <= min) return min;
  const double u = static_cast<double>(rng_() >> 11) * (1.0 / 9007199254740992.0);
  return static_cast<float>(min + (max - min) * u);
}

void Engine::AddSystem(EngineSystem* system) {
  if (std::find(systems_.begin(), systems_.end(), system) != systems_.end()) return;
  systems_.push_back(system);
  const unsigned steps = system->steps();
  if (steps & EngineSystem::kBeginFrame) beginSystems_.push_back(system);
  if (steps & EngineSystem::kFixedStep) stepSystems_.push_back(system);
  if (steps & EngineSystem::kEndFrame) endSystems_.push_back(system);
}

void Engine::RemoveSystem(EngineSystem* system) {
  std::erase(systems_, system);
  std::erase(beginSystems_, system);
  std::erase(stepSystems_, system);
  std::erase(endSystems_, system);
}

}  // namespace lw
