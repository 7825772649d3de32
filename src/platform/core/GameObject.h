// A scene object: name, tag, layer, activation, a place in the hierarchy, a 2D
// transform (with a depth coordinate) and any number of components.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/core/Affine2.h"
#include "platform/core/Math.h"
#include "platform/core/Component.h"
#include "platform/core/Object.h"

namespace lw {

class Template;
class GameObject;

// Told, through GameObject::AddWatcher, whenever what a system built from an
// object may be stale: a change of the object's own placement or an
// ancestor's, of its parent or an ancestor's, or of its layer. A set to the
// value already there (to the bit) says nothing. Told at once, possibly many
// times for one change: a watcher only notes it and looks later.
class ObjectWatcher {
 public:
  virtual void OnObjectChanged(GameObject& object) = 0;
  GameObject* watched() const { return watched_; }

 protected:
  ObjectWatcher() = default;
  ~ObjectWatcher() = default;
  ObjectWatcher(const ObjectWatcher&) = delete;
  ObjectWatcher& operator=(const ObjectWatcher&) = delete;

 private:
  friend class GameObject;
  GameObject* watched_ = nullptr;
  ObjectWatcher* next_ = nullptr;
};

class GameObject : public Object {
 public:
  explicit GameObject(std::string name = "GameObject");
  ~GameObject() override;

  std::string name;
  std::string tag = "Untagged";
  // 0 to 31; read here, changed with SetLayer (which tells the watchers).
  const int& layer = layer_;
  void SetLayer(int layer);

  // Activation.
  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const;
  void SetActive(bool active);

  // Hierarchy.
  GameObject* parent() const { return parent_; }
  const std::vector<std::unique_ptr<GameObject>>& children() const { return children_; }
  // Re-attaches under a new parent (nullptr: the scene root). With keepWorld
  // the world placement stays; otherwise the local values stay.
  void SetParent(GameObject* newParent, bool keepWorld = true);
  // Moves the object to the end of its parent's children (drawn over its siblings).
  void SetAsLastSibling();
  GameObject* FindChild(std::string_view path) const;  // "A/B/C"
  GameObject* root();
  bool IsChildOf(const GameObject* ancestor) const;
  std::string Path() const;  // from its root, for messages

  // Transform.
  Vec3 localPosition() const { return localPosition_; }
  float localRotation() const { return localRotation_; }  // degrees about z
  Vec3 localScale() const { return localScale_; }
  // A set to the value there already, to the bit, changes nothing (and
  // counts as no move); -0 and +0, or two different NaNs, do differ.
  void SetLocalPosition(Vec3 p);
  void SetLocalRotation(float deg);
  void SetLocalScale(Vec3 s);
  // Counts every change of any object's placement or parent: a system can
  // skip its per-object checks while it has not moved since it last looked.
  static uint64_t transformEpoch() { return transformEpoch_; }
  // The epoch of the newest change of this object's placement or parent, or
  // of any of its ancestors': while it stays the same, so does the world
  // matrix (and anything a system worked out from this chain). Kept: O(1)
  // while the chain has not moved.
  uint64_t placedAt() const;
  // The same for the chain from this object up to `ancestor`, that one left
  // out (the whole chain when `ancestor` is not above it): what a frame kept
  // relative to an ancestor depends on. A walk up the chain.
  uint64_t placedAtBelow(const GameObject* ancestor) const;
  // World values. Each is kept once worked out, until this object or one
  // above it moves (or the parent changes): then O(1). What they give is, to
  // the bit, what a walk up the chain gives.
  Vec3 position() const;           // world
  float rotation() const;          // world, degrees
  Vec2 lossyScale() const;         // world scale
  void SetPosition(Vec3 world);
  void SetRotation(float worldDeg);
  Affine2 localMatrix() const;
  Affine2 worldMatrix() const;
  Vec2 right() const;  // world direction of the local x axis
  Vec2 up() const;

  // Watching: `w` is told of every change listed at ObjectWatcher, until
  // removed (a watcher watches one object at a time; adding it again, to
  // this or another object, moves it here). Remove before either goes.
  void AddWatcher(ObjectWatcher* w);
  static void RemoveWatcher(ObjectWatcher* w);

  // Components.
  template <class T, class... Args>
  T* AddComponent(Args&&... args);
  template <class T>
  T* GetComponent() const;
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
  template <class T>
  T* GetComponentInParent() const;
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
  // Adds an already constructed component (used by the template loader).
  Component* AddComponentInstance(std::unique_ptr<Component> c, const ComponentType* type, bool wantsUpdate);

  // Lifetime.
  bool destroyPending() const { return destroyPending_; }
  bool survivesSceneChange() const { return survives_; }
  void SetSurvivesSceneChange(bool survives) { survives_ = survives; }
  std::shared_ptr<const Template> sourceTemplate;  // keeps a cached template alive

 private:
  friend class Engine;
  friend class Component;
  friend struct TemplateInstantiator;
  void CollectSubtree(std::vector<GameObject*>& out);
  void OnHierarchyActivation(bool nowActive);

  // A change of this object's own placement or parent: the kept world
  // values here and below go stale, and the watchers here and below hear of it.
  void Moved() {
    placed_ = ++transformEpoch_;
    Invalidate();
  }
  void Invalidate();
  // Kept world values hold here (some of them, say the bits in kept_), or
  // maybe below: a move must walk down here. An object's parent is armed
  // whenever it is.
  void Arm() const {
    for (const GameObject* g = this; g && !g->armed_; g = g->parent_) g->armed_ = true;
  }
  void Tell();  // this object's own watchers
  void AddWatched(uint32_t n);
  void RemoveWatched(uint32_t n);
  // A change of any object's own activation or parent: every object's kept
  // answer to activeInHierarchy() is stale.
  static void ActivationChanged() { ++activationEpoch_; }

  static inline uint64_t transformEpoch_ = 0;
  static inline uint64_t activationEpoch_ = 1;
  // activeInHierarchy() as of activationEpoch_ == activeAt_ (the update loop
  // asks it for every component every frame; activations are rare).
  mutable uint64_t activeAt_ = 0;
  mutable bool activeInHierarchy_ = false;
  uint64_t placed_ = 0;
  int layer_ = 0;
  // The local matrix, kept with the values it was made from (rebuilt when
  // they differ in any bit).
  struct LocalKey {
    float x, y, rotation, sx, sy;  // rotation, sx, sy in a row: compared as one
  };
  mutable LocalKey localKey_{};
  mutable Affine2 localCache_{};
  mutable bool localCached_ = false;
  // World values worked out since the chain last moved, by bit.
  enum : uint8_t { kKeptMatrix = 1, kKeptPosition = 2, kKeptRotation = 4, kKeptScale = 8, kKeptPlaced = 16 };
  mutable uint8_t kept_ = 0;
  mutable bool armed_ = false;
  mutable Affine2 worldCache_{};
  mutable Vec3 worldPosition_{};
  mutable float worldRotation_ = 0;
  mutable Vec2 worldScale_{};
  mutable uint64_t chainPlaced_ = 0;
  ObjectWatcher* watchers_ = nullptr;
  uint32_t watchedBelow_ = 0;  // watchers on this object and below it
  bool activeSelf_ = true;
  bool destroyPending_ = false;
  bool survives_ = false;
  bool loading_ = false;  // being built by the template loader: no steps yet
  GameObject* parent_ = nullptr;
  std::vector<std::unique_ptr<GameObject>> children_;
  std::vector<std::unique_ptr<Component>> components_;
  Vec3 localPosition_{};
  float localRotation_ = 0;
  Vec3 localScale_{1, 1, 1};
};

template <class T>
T* Component::GetComponent() const {
  return gameObject_ ? gameObject_->GetComponent<T>() : nullptr;
}

template <class T>
T* GameObject::GetComponent() const {
  for (auto& c : components_) {
    if (c->destroyPending_) continue;
    if (auto* t = dynamic_cast<T*>(c.get())) return t;
  }
  return nullptr;
}

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy()) return nullptr;
  if (auto* t = GetComponent<T>()) return t;
  for (auto& child : children_) {
    if (auto* t = child->GetComponentInChildren<T>(includeInactive)) return t;
  }
  return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponentsInChildren(bool includeInactive) const {
  std::vector<T*> out;
  std::vector<const GameObject*> stack{this};
  while (!stack.empty()) {
    const GameObject* g = stack.back();
    stack.pop_back();
    if (!includeInactive && !g->activeInHierarchy()) continue;
    for (auto& c : g->components_) {
      if (c->destroyPending_) continue;
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    }
    for (auto it = g->children_.rbegin(); it != g->children_.rend(); ++it) stack.push_back(it->get());
  }
  return out;
}

template <class T>
T* GameObject::GetComponentInParent() const {
  for (const GameObject* g = this; g; g = g->parent_) {
    if (auto* t = g->GetComponent<T>()) return t;
  }
  return nullptr;
}

// Whether T overrides the per-frame update (idle components are not visited each frame).
template <class T>
constexpr bool OverridesUpdate() {
  return !std::is_same_v<decltype(&T::OnUpdate), decltype(&Component::OnUpdate)>;
}

template <class T, class... Args>
T* GameObject::AddComponent(Args&&... args) {
  auto c = std::make_unique<T>(std::forward<Args>(args)...);
  return static_cast<T*>(AddComponentInstance(std::move(c), nullptr, OverridesUpdate<T>()));
}

}  // namespace lw
