/*
 * Keeps a tree of scene objects, where a parent owns its children and components, and works out
 * world placement and activity from local values on demand. Results are kept until something they
 * depend on changes: a transform change goes through Moved, which stamps a new epoch and
 * invalidates the parts of the subtree that hold kept values or watchers, while an activation
 * change advances one shared counter. Working out a world value calls Arm so that a later move
 * finds it. SetActive and SetParent compare activity before and after, and inform the engine only
 * when it differs.
 */
#include "platform/core/GameObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/core/Engine.h"

namespace lw {
namespace {
template <class T>
bool SameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}
}  // namespace

GameObject::GameObject(std::string n) : name(std::move(n)) {}

GameObject::~GameObject() {
  // Children first, then components, so that references from components to
  // children read as empty during teardown.
  children_.clear();
  components_.clear();
  // Watchers normally leave with their components; any left forget us.
  uint32_t left = 0;
  for (ObjectWatcher* w = watchers_; w;) {
    ObjectWatcher* next = w->next_;
    w->watched_ = nullptr;
    w->next_ = nullptr;
    w = next;
    ++left;
  }
  watchers_ = nullptr;
  // The children took their own counts off the whole chain as they were destroyed, so only this
  // object's leftover watchers remain to subtract from the ancestors.
  if (left && parent_) parent_->RemoveWatched(left);
}

// Only this object's own watchers are told. Placement is untouched, so kept world values stay
// valid and children hear nothing.
void GameObject::SetLayer(int layer) {
  if (layer == layer_) return;
  layer_ = layer;
  Tell();
}

void GameObject::SetLocalPosition(Vec3 p) {
  if (SameBits(p, localPosition_)) return;
  localPosition_ = p;
  Moved();
}

void GameObject::SetLocalRotation(float deg) {
  if (SameBits(deg, localRotation_)) return;
  localRotation_ = deg;
  Moved();
}

void GameObject::SetLocalScale(Vec3 s) {
  if (SameBits(s, localScale_)) return;
  localScale_ = s;
  Moved();
}

void GameObject::Invalidate() {
  kept_ = 0;
  armed_ = false;
  Tell();
  // Below an object that is not armed nothing is kept; only watchers there
  // still need to hear of the move.
  for (auto& c : children_) {
    // An unarmed child with no watchers in its subtree ends the walk there, so moving a large
    // branch that nobody has read or watched costs one check per direct child.
    if (c->armed_ || c->watchedBelow_ != 0) c->Invalidate();
  }
}

void GameObject::Tell() {
  for (ObjectWatcher* w = watchers_; w; w = w->next_) w->OnObjectChanged(*this);
}

void GameObject::AddWatched(uint32_t n) {
  for (GameObject* g = this; g; g = g->parent_) g->watchedBelow_ += n;
}

void GameObject::RemoveWatched(uint32_t n) {
  for (GameObject* g = this; g; g = g->parent_) g->watchedBelow_ -= n;
}

void GameObject::AddWatcher(ObjectWatcher* w) {
  if (w->watched_ == this) return;
  // A watcher has a single next_ link, so it must leave its old list before joining this one;
  // otherwise the old list would run on into the new.
  RemoveWatcher(w);
  w->watched_ = this;
  w->next_ = watchers_;
  watchers_ = w;
  AddWatched(1);
}

void GameObject::RemoveWatcher(ObjectWatcher* w) {
  GameObject* g = w->watched_;
  if (!g) return;
  // Walks the links rather than the watchers, so removing the first entry rewrites watchers_ by
  // the same code that removes a later one.
  for (ObjectWatcher** link = &g->watchers_; *link; link = &(*link)->next_) {
    if (*link == w) {
      *link = w->next_;
      break;
    }
  }
  w->watched_ = nullptr;
  w->next_ = nullptr;
  g->RemoveWatched(1);
}

bool GameObject::activeInHierarchy() const {
  // The epoch starts at 1 and activeAt_ at 0, so the first call on a new object always does the
  // walk.
  if (activeAt_ == activationEpoch_) return activeInHierarchy_;
  bool active = true;
  for (const GameObject* g = this; g && active; g = g->parent_) active = g->activeSelf_;
  activeInHierarchy_ = active;
  activeAt_ = activationEpoch_;
  return active;
}

void GameObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  // Must be read before the flag changes. The epoch then has to advance before the second read, or
  // that would return the kept old answer. Under an inactive parent both reads give false, so the
  // engine is not told.
  const bool wasActive = activeInHierarchy();
  activeSelf_ = active;
  ActivationChanged();
  const bool nowActive = activeInHierarchy();
  if (wasActive != nowActive) OnHierarchyActivation(nowActive);
}

void GameObject::OnHierarchyActivation(bool nowActive) {
  Engine* e = Engine::Current();
  if (!e) return;
  if (nowActive) {
    e->Awaken(this);
  } else {
    e->OnDeactivated(this);
  }
}

Affine2 GameObject::localMatrix() const {
  // Compared bit for bit: the cache gives exactly what a fresh build would.
  const LocalKey key{localPosition_.x, localPosition_.y, localRotation_, localScale_.x, localScale_.y};
  if (localCached_ && std::memcmp(&key, &localKey_, sizeof key) == 0) return localCache_;
  // Example: going from x 1 to x 3 with the same rotation and scale fails the full comparison but
  // passes this one over the last three floats, so only tx and ty are rewritten.
  if (localCached_ && std::memcmp(&key.rotation, &localKey_.rotation, 3 * sizeof(float)) == 0) {
    // Only moved (a mover, the physics): the translation is copied as is,
    // so the sine and cosine stay.
    localCache_.tx = localPosition_.x;
    localCache_.ty = localPosition_.y;
  } else {
    localCache_ = Affine2::TRS(localPosition_.xy(), localRotation_, {localScale_.x, localScale_.y});
  }
  localKey_ = key;
  localCached_ = true;
  return localCache_;
}

uint64_t GameObject::placedAt() const {
  if (kept_ & kKeptPlaced) return chainPlaced_;
  // The newest stamp in the chain wins: placed_ 5 under a parent whose chain gives 9 yields 9. The
  // recursion also fills in the answer for each ancestor that lacks one.
  chainPlaced_ = parent_ ? std::max(placed_, parent_->placedAt()) : placed_;
  kept_ |= kKeptPlaced;
  Arm();
  return chainPlaced_;
}

uint64_t GameObject::placedAtBelow(const GameObject* ancestor) const {
  uint64_t at = 0;
  for (const GameObject* g = this; g && g != ancestor; g = g->parent_) at = std::max(at, g->placed_);
  return at;
}

// Every world value below is worked out the way a walk up the chain works
// it out, in the same order (a parent's kept sum or product would round
// differently), and kept until Invalidate.
Affine2 GameObject::worldMatrix() const {
  if (kept_ & kKeptMatrix) return worldCache_;
  Affine2 m = localMatrix();
  for (const GameObject* g = parent_; g; g = g->parent_) m = g->localMatrix() * m;
  worldCache_ = m;
  kept_ |= kKeptMatrix;
  // Without this, Invalidate on an ancestor could pass this object by and leave a stale matrix
  // marked as kept.
  Arm();
  return m;
}

Vec3 GameObject::position() const {
  if (kept_ & kKeptPosition) return worldPosition_;
  Vec2 p = parent_ ? parent_->worldMatrix().Apply(localPosition_.xy()) : localPosition_.xy();
  float z = localPosition_.z;
  // Depth is a plain sum along the chain, untouched by rotation or scale: z 2 under a parent at z
  // 3 gives 5.
  for (const GameObject* g = parent_; g; g = g->parent_) z += g->localPosition_.z;
  worldPosition_ = {p.x, p.y, z};
  kept_ |= kKeptPosition;
  Arm();
  return worldPosition_;
}

float GameObject::rotation() const {
  if (kept_ & kKeptRotation) return worldRotation_;
  float r = localRotation_;
  for (const GameObject* g = parent_; g; g = g->parent_) r += g->localRotation_;
  worldRotation_ = r;
  kept_ |= kKeptRotation;
  Arm();
  return r;
}

Vec2 GameObject::lossyScale() const {
  if (kept_ & kKeptScale) return worldScale_;
  Vec2 s{localScale_.x, localScale_.y};
  for (const GameObject* g = parent_; g; g = g->parent_) {
    s.x *= g->localScale_.x;
    s.y *= g->localScale_.y;
  }
  worldScale_ = s;
  kept_ |= kKeptScale;
  Arm();
  return s;
}

void GameObject::SetPosition(Vec3 world) {
  float parentZ = 0;
  for (const GameObject* g = parent_; g; g = g->parent_) parentZ += g->localPosition_.z;
  // Undoes position(): x and y go back through the parent's inverse matrix, while depth only has
  // the ancestors' sum taken off, so world z 5 under a total of 3 becomes local 2.
  Vec2 local = parent_ ? parent_->worldMatrix().Inverse().Apply(world.xy()) : world.xy();
  SetLocalPosition({local.x, local.y, world.z - parentZ});
}

void GameObject::SetRotation(float worldDeg) { SetLocalRotation(worldDeg - (parent_ ? parent_->rotation() : 0.0f)); }

// Normalizing removes the scale; a result no longer than 1e-12 comes back as the zero vector, so
// callers may get no direction.
Vec2 GameObject::right() const { return worldMatrix().ApplyVector({1, 0}).Normalized(); }
Vec2 GameObject::up() const { return worldMatrix().ApplyVector({0, 1}).Normalized(); }

GameObject* GameObject::root() {
  GameObject* g = this;
  while (g->parent_) g = g->parent_;
  return g;
}

bool GameObject::IsChildOf(const GameObject* ancestor) const {
  for (const GameObject* g = this; g; g = g->parent_) {
    if (g == ancestor) return true;
  }
  return false;
}

std::string GameObject::Path() const {
  std::string p = name;
  for (const GameObject* g = parent_; g; g = g->parent_) p = g->name + "/" + p;
  return p;
}

// Empty parts and "." are skipped, so "A//B" equals "A/B" and an empty path returns this object.
// Each step takes the first child of that name without backtracking: if two children are called A
// and only the second has a B, "A/B" gives null.
GameObject* GameObject::FindChild(std::string_view path) const {
  const GameObject* g = this;
  while (!path.empty() && g) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    const GameObject* next = nullptr;
    for (auto& c : g->children_) {
      if (c->name == part) {
        next = c.get();
        break;
      }
    }
    g = next;
  }
  return const_cast<GameObject*>(g);
}

void GameObject::SetAsLastSibling() {
  if (!parent_) return;
  auto& siblings = parent_->children_;
  auto it = std::find_if(siblings.begin(), siblings.end(), [this](auto& c) { return c.get() == this; });
  if (it == siblings.end() || it + 1 == siblings.end()) return;
  // Ownership is taken out before the erase, since erasing a slot that still held the pointer
  // would destroy this object.
  std::unique_ptr<GameObject> self = std::move(*it);
  siblings.erase(it);
  siblings.push_back(std::move(self));
}

void GameObject::SetParent(GameObject* newParent, bool keepWorld) {
  if (newParent == parent_) return;
  if (newParent && newParent->IsChildOf(this)) return;  // would make a cycle
  Engine* engine = Engine::Current();
  const bool wasActive = activeInHierarchy();
  // World values are read while the old chain is intact; after the move they could no longer be
  // worked out.
  const Vec3 worldPos = position();
  const float worldRot = rotation();
  const Vec2 worldScale = lossyScale();

  std::unique_ptr<GameObject> self;
  if (parent_) {
    auto& siblings = parent_->children_;
    auto it = std::find_if(siblings.begin(), siblings.end(), [this](auto& c) { return c.get() == this; });
    if (it != siblings.end()) {
      self = std::move(*it);
      siblings.erase(it);
    }
  } else if (engine) {
    self = engine->ReleaseRoot(this);
  }
  if (!self) return;  // not owned by anything we know: leave it alone
  // Counts leave the old ancestors while parent_ still points at them, and join the new ones once
  // it is replaced.
  if (watchedBelow_ != 0 && parent_) parent_->RemoveWatched(watchedBelow_);
  // Also disarms this object and its armed descendants, so it can go under an unarmed parent
  // without breaking the rule that an armed object's parent is armed.
  Moved();
  parent_ = newParent;
  if (watchedBelow_ != 0 && newParent) newParent->AddWatched(watchedBelow_);
  ActivationChanged();
  if (newParent) {
    newParent->children_.push_back(std::move(self));
  } else if (engine) {
    engine->Adopt(std::move(self));
  }
  if (keepWorld) {
    SetPosition(worldPos);
    SetRotation(worldRot);
    Vec2 ps = newParent ? newParent->lossyScale() : Vec2{1, 1};
    // World scale 6 under a parent scale of 2 gives local 3. A parent scale of 0 cannot be divided
    // out, so the world figure is used as the local one. Local z scale is left alone.
    localScale_.x = ps.x != 0 ? worldScale.x / ps.x : worldScale.x;
    localScale_.y = ps.y != 0 ? worldScale.y / ps.y : worldScale.y;
    // The scale was written directly, past SetLocalScale, so the values kept since the reparenting
    // have to be dropped here.
    Moved();
  }
  const bool nowActive = activeInHierarchy();
  // Comes last, so the engine sees the object with its new parent and final placement.
  if (wasActive != nowActive) OnHierarchyActivation(nowActive);
}

// Takes ownership; the returned pointer is only a view of it. The back pointer and type are set
// before the engine sees the component, and registration comes before Awaken. While loading_ is
// set, or the object is inactive, the component is registered but not awakened here.
Component* GameObject::AddComponentInstance(std::unique_ptr<Component> c, const ComponentType* type,
                                            bool wantsUpdate) {
  Component* raw = c.get();
  raw->gameObject_ = this;
  raw->type_ = type;
  raw->wantsUpdate_ = wantsUpdate;
  components_.push_back(std::move(c));
  if (Engine* e = Engine::Current()) {
    e->RegisterComponent(raw);
    if (activeInHierarchy() && !loading_) e->Awaken(this);
  }
  return raw;
}

// Appends to out without clearing it, each parent ahead of its children.
void GameObject::CollectSubtree(std::vector<GameObject*>& out) {
  out.push_back(this);
  for (auto& c : children_) c->CollectSubtree(out);
}

}  // namespace lw
