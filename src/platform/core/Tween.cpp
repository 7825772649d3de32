/*
 * Turns elapsed time into eased values and writes them to the tweened targets. The manager owns
 * the tweens and hands out handles that hold just an id, which the handle's setters look up again
 * in the current manager, so a handle whose tween is gone does nothing. Advance drives the work:
 * it waits out the delay, has CaptureStart take the start value, turns progress into an ease value
 * by formula or curve, gives that to ApplyEase and then runs the completion callback. The kill
 * functions just set a flag, and the sweep at the end of Advance removes the tween.
 */
#include "platform/core/Tween.h"

#include <algorithm>
#include <cmath>

#include "platform/core/GameObject.h"
#include "platform/core/CurrentInstance.h"

namespace lw {
namespace {
// Sets how far the back eases overshoot. With this value InBack dips to about -0.1 near t = 0.42,
// and OutBack mirrors that to about 1.1.
constexpr float kBack = 1.70158f;
}  // namespace

float EaseValue(Ease ease, float t) {
  switch (ease) {
    case Ease::Linear: return t;
    case Ease::InQuad: return t * t;
    case Ease::OutQuad: return -t * (t - 2.0f);
    // Two half-size parabolas joined at t = 0.5: t = 0.25 gives u = 0.5 and 0.125, t = 0.75 gives
    // 0.875.
    case Ease::InOutQuad: {
      float u = t * 2.0f;
      if (u < 1.0f) return 0.5f * u * u;
      u -= 1.0f;
      return -0.5f * (u * (u - 2.0f) - 1.0f);
    }
    case Ease::InBack: return t * t * ((kBack + 1.0f) * t - kBack);
    case Ease::OutBack: {
      float u = t - 1.0f;
      return u * u * ((kBack + 1.0f) * u + kBack) + 1.0f;
    }
    case Ease::InOutBack: {
      // The halves are scaled by 0.5, which would also halve the overshoot. The larger factor
      // makes up for it and keeps the dip near 0.1.
      const float s = kBack * 1.525f;
      float u = t * 2.0f;
      if (u < 1.0f) return 0.5f * (u * u * ((s + 1.0f) * u - s));
      u -= 2.0f;
      return 0.5f * (u * u * ((s + 1.0f) * u + s) + 2.0f);
    }
  }
  return t;
}

namespace {
struct EaseNameEntry {
  Ease ease;
  const char* name;
};
// Both name lookups read this table. An ease without a row here could not be found by name, and
// EaseName would report it as "OutQuad".
constexpr EaseNameEntry kEaseNames[] = {
    {Ease::Linear, "Linear"},       {Ease::InQuad, "InQuad"},   {Ease::OutQuad, "OutQuad"},
    {Ease::InOutQuad, "InOutQuad"}, {Ease::InBack, "InBack"},   {Ease::OutBack, "OutBack"},
    {Ease::InOutBack, "InOutBack"},
};
}  // namespace

// The match is case-sensitive. An unknown name gives nullopt, so the caller can tell it from a
// request for the default.
std::optional<Ease> EaseFromName(std::string_view name) {
  if (name.empty() || name == "Default") return kDefaultEase;
  for (auto& e : kEaseNames) {
    if (name == e.name) return e.ease;
  }
  return std::nullopt;
}

const char* EaseName(Ease ease) {
  for (auto& e : kEaseNames) {
    if (e.ease == ease) return e.name;
  }
  return "OutQuad";
}

float AnimationCurve::Evaluate(float time) const {
  if (keys.empty()) return 0.0f;
  if (time <= keys.front().time) return keys.front().value;
  if (time >= keys.back().time) return keys.back().value;
  // The returns above leave a time strictly between the first and last key, so there are at least
  // two keys and the search stops on a valid index.
  size_t k = 1;
  while (k < keys.size() && keys[k].time < time) ++k;
  const CurveKey& k0 = keys[k - 1];
  const CurveKey& k1 = keys[k];
  const float dt = k1.time - k0.time;
  if (dt <= 0.0f) return k1.value;
  const float u = (time - k0.time) / dt;
  const float u2 = u * u, u3 = u2 * u;
  // The tangents are slopes per unit of time, so they are multiplied by dt to fit u's 0 to 1
  // range. With keys (0, 0) and (2, 10) and flat tangents, time 1 gives u = 0.5 and a value of 5.
  return (2 * u3 - 3 * u2 + 1) * k0.value + (u3 - 2 * u2 + u) * dt * k0.outTangent +
         (-2 * u3 + 3 * u2) * k1.value + (u3 - u2) * dt * k1.inTangent;
}

// An empty curve acts as a linear ease. The result at t = 1 is the last key's value, which need
// not be 1.
float AnimationCurve::EaseAt(float t) const {
  if (keys.empty()) return t;
  return Evaluate(t * keys.back().time);
}

// --- handles -------------------------------------------------------------

Tween* TweenHandle::Find() const {
  auto* m = TweenManager::Current();
  return m ? m->Find(id_) : nullptr;
}
TweenHandle& TweenHandle::SetDelay(float seconds) {
  if (auto* t = Find()) t->delay = std::max(0.0f, seconds);
  return *this;
}
// Advance prefers a curve to the named ease, so the curve has to go for this ease to take effect.
TweenHandle& TweenHandle::SetEase(Ease ease) {
  if (auto* t = Find()) {
    t->ease = ease;
    t->curve.reset();
  }
  return *this;
}
TweenHandle& TweenHandle::SetEase(const AnimationCurve& curve) {
  if (auto* t = Find()) t->curve = curve;
  return *this;
}
TweenHandle& TweenHandle::OnComplete(std::function<void()> callback) {
  if (auto* t = Find()) t->onComplete = std::move(callback);
  return *this;
}
// A tween with an id outlives its end: the sweep in Advance keeps it so that Restart can find it.
TweenHandle& TweenHandle::SetId(std::string id) {
  if (auto* t = Find()) t->authoredId = std::move(id);
  return *this;
}
void TweenHandle::Kill() {
  if (auto* m = TweenManager::Current()) m->KillTween(id_);
}
// Stays true during the delay and while paused. Find still returns killed or finished tweens that
// are in the list, hence the two flag checks.
bool TweenHandle::IsActive() const {
  auto* t = Find();
  return t && !t->killed && !t->finished;
}

// --- manager -------------------------------------------------------------

TweenManager::TweenManager() { CurrentInstance<TweenManager>::Enter(this); }
TweenManager::~TweenManager() {
  CurrentInstance<TweenManager>::Leave(this);
}
TweenManager* TweenManager::Current() { return CurrentInstance<TweenManager>::Get(); }

// Ids start at 1 and count up, so a default handle's 0 matches no tween. The handle is made before
// the move, which leaves t null.
TweenHandle TweenManager::Add(std::unique_ptr<Tween> t) {
  t->id = nextId_++;
  TweenHandle h(t->id);
  tweens_.push_back(std::move(t));
  return h;
}

TweenHandle TweenManager::Float(GameObject* target, std::function<float()> getter,
                                std::function<void(float)> setter, float end, float duration) {
  auto t = std::make_unique<Tween>();
  t->target = target;
  // Kept apart from the reference, because a target that has gone would otherwise look the same as
  // a free tween that had none.
  t->hasTarget = target != nullptr;
  t->duration = duration;
  t->kind = Tween::Kind::Float;
  t->getFloat = std::move(getter);
  t->setFloat = std::move(setter);
  t->to.x = end;
  return Add(std::move(t));
}

TweenHandle TweenManager::Vector(GameObject* target, std::function<Vec3()> getter,
                                 std::function<void(Vec3)> setter, Vec3 end, float duration) {
  auto t = std::make_unique<Tween>();
  t->target = target;
  t->hasTarget = target != nullptr;
  t->duration = duration;
  // Both functions share this one value: captureStart fills it when the delay ends and apply reads
  // it on later frames. Captured by value, it would not reach apply.
  auto start = std::make_shared<Vec3>();
  t->captureStart = [start, getter] { *start = getter(); };
  t->apply = [start, setter, end](float e) { setter(*start + (end - *start) * e); };
  return Add(std::move(t));
}

TweenHandle TweenManager::AddTransform(Tween::Kind kind, GameObject* target, Vec3 end, float duration) {
  auto t = std::make_unique<Tween>();
  t->target = target;
  t->hasTarget = target != nullptr;
  t->duration = duration;
  t->kind = kind;
  t->to = end;
  return Add(std::move(t));
}

TweenHandle TweenManager::Move(GameObject* target, Vec3 endWorld, float duration) {
  return AddTransform(Tween::Kind::Move, target, endWorld, duration);
}

TweenHandle TweenManager::LocalMove(GameObject* target, Vec3 endLocal, float duration) {
  return AddTransform(Tween::Kind::LocalMove, target, endLocal, duration);
}

TweenHandle TweenManager::Scale(GameObject* target, Vec3 endLocalScale, float duration) {
  return AddTransform(Tween::Kind::Scale, target, endLocalScale, duration);
}

namespace {
// The transform tweens read and write their target directly: no function
// objects between the frame and the transform.
void CaptureStart(Tween& t) {
  GameObject* g = t.target.get();
  switch (t.kind) {
    case Tween::Kind::Custom:
      if (t.captureStart) t.captureStart();
      return;
    case Tween::Kind::Float: t.from.x = t.getFloat ? t.getFloat() : 0.0f; return;
    case Tween::Kind::Path: {
      t.path.clear();
      const Vec3 here = g ? g->position() : Vec3{};
      // The path starts where the object stands when that differs from the first point.
      if (t.pathPoints.empty() || !(here == t.pathPoints.front())) t.path.push_back(here);
      t.path.insert(t.path.end(), t.pathPoints.begin(), t.pathPoints.end());
      // Entry i is the distance along the path to point i. Points (0,0,0), (3,0,0), (3,4,0) give
      // 0, 3, 7.
      t.pathLengths.assign(1, 0.0f);
      for (size_t i = 1; i < t.path.size(); ++i)
        t.pathLengths.push_back(t.pathLengths.back() + (t.path[i] - t.path[i - 1]).Magnitude());
      t.pathSegment = 1;
      return;
    }
    case Tween::Kind::Move: t.from = g ? g->position() : Vec3{}; return;
    case Tween::Kind::LocalMove: t.from = g ? g->localPosition() : Vec3{}; return;
    case Tween::Kind::Scale: t.from = g ? g->localScale() : Vec3{1, 1, 1}; return;
  }
}

// Where along its path a path tween's target is at ease value e.
void ApplyPath(Tween& t, GameObject& g, float e) {
  const std::vector<Vec3>& path = t.path;
  const std::vector<float>& lengths = t.pathLengths;
  if (path.empty()) return;
  const float total = lengths.back();
  if (path.size() == 1 || total <= 0.0f) {
    g.SetPosition(path.back());
    return;
  }
  // Back eases leave 0 to 1, but there is no path beyond its ends, so the target waits at the end
  // instead of overshooting.
  const float s = std::clamp(e, 0.0f, 1.0f) * total;
  // The first segment whose end is not short of s (or the last). Every
  // segment before the last frame's ends short of s while its start does:
  // the lengths only grow, so the search goes on from there.
  size_t i = t.pathSegment < path.size() && lengths[t.pathSegment - 1] < s ? t.pathSegment : 1;
  while (i + 1 < path.size() && lengths[i] < s) ++i;
  // If s has moved back before this segment's start, through a back ease or a Restart, the next
  // search begins at segment 1 again.
  t.pathSegment = i;
  const float segLen = lengths[i] - lengths[i - 1];
  // With lengths 0, 3, 7 and s = 3.5, the segment is the second and f = 0.5 / 4 = 0.125. Repeated
  // points give a zero length, which must not be divided by.
  const float f = segLen > 0 ? (s - lengths[i - 1]) / segLen : 1.0f;
  const Vec3 a = path[i - 1], b = path[i];
  g.SetPosition(a + (b - a) * f);
}

void ApplyEase(Tween& t, float e) {
  switch (t.kind) {
    case Tween::Kind::Custom:
      if (t.apply) t.apply(e);
      return;
    case Tween::Kind::Float:
      if (t.setFloat) t.setFloat(t.from.x + (t.to.x - t.from.x) * e);
      return;
    default: break;
  }
  GameObject* g = t.target.get();
  if (!g) return;
  if (t.kind == Tween::Kind::Path) {
    ApplyPath(t, *g, e);
    return;
  }
  const Vec3 v = t.from + (t.to - t.from) * e;
  switch (t.kind) {
    case Tween::Kind::Move: g->SetPosition(v); return;
    case Tween::Kind::LocalMove: g->SetLocalPosition(v); return;
    case Tween::Kind::Scale: g->SetLocalScale(v); return;
    default: return;
  }
}
}  // namespace

TweenHandle TweenManager::Path(GameObject* target, std::vector<Vec3> points, float duration) {
  auto t = std::make_unique<Tween>();
  t->target = target;
  t->hasTarget = target != nullptr;
  t->duration = duration;
  t->kind = Tween::Kind::Path;
  t->pathPoints = std::move(points);
  return Add(std::move(t));
}

void TweenManager::Advance(float dt) {
  if (tweens_.empty()) return;
  advancing_ = true;
  const size_t count = tweens_.size();  // tweens made during this pass start next frame
  // A completion callback may call Clear, so the current size is checked as well as the count. New
  // tweens may reallocate the list, but the Tween objects themselves stay where they are.
  for (size_t i = 0; i < count && i < tweens_.size(); ++i) {
    Tween* t = tweens_[i].get();
    if (t->killed) {  // however it was killed, the sweep below drops it
      anyDead_ = true;
      continue;
    }
    if (t->hasTarget && !t->target) {  // its target is gone
      t->killed = true;
      anyDead_ = true;
      continue;
    }
    if (t->finished || t->paused) continue;
    t->elapsed += dt;
    float run = t->elapsed;
    if (!t->delayDone) {
      if (t->elapsed < t->delay) continue;
      t->delayDone = true;
      // Restart clears delayDone but leaves started set, so a replay keeps the first start value.
      if (!t->started) CaptureStart(*t);
      t->started = true;
    }
    run = t->elapsed - t->delay;  // time past the delay counts in the same frame
    bool done = t->duration <= 0.0f || run >= t->duration;
    float tt = t->duration <= 0.0f ? 1.0f : std::min(run / t->duration, 1.0f);
    float e = done ? 1.0f : (t->curve ? t->curve->EaseAt(tt) : EaseValue(t->ease, tt));
    // A curve may end on a value other than 1, so the final frame takes the curve's own end.
    if (done && t->curve) e = t->curve->EaseAt(1.0f);
    ApplyEase(*t, e);
    if (done) {
      // Set before the callback runs, so that a Restart of this tween from inside it is not
      // overwritten and the sweep keeps the tween.
      t->finished = true;
      anyDead_ = true;
      // Copied, because the callback may clear the list and destroy the tween that holds the
      // original.
      std::function<void()> cb = t->onComplete;
      if (cb) cb();
    }
  }
  advancing_ = false;
  // Free tweens are dropped once over; authored ones stay for Restart. No
  // sweep while none was killed, lost its target or came to its end.
  if (!anyDead_) return;
  anyDead_ = false;
  std::erase_if(tweens_, [](const std::unique_ptr<Tween>& t) {
    if (t->killed) return true;
    if (t->hasTarget && !t->target) return true;
    return t->finished && t->authoredId.empty();
  });
}

// Also marks finished authored tweens, which Restart then skips.
void TweenManager::KillTarget(const GameObject* target) {
  for (auto& t : tweens_) {
    if (t->hasTarget && t->target.get() == target) {
      t->killed = true;
      anyDead_ = true;
    }
  }
}

// The delay runs again too. Killed tweens that still await the sweep are passed over.
int TweenManager::Restart(std::string_view authoredId) {
  int n = 0;
  for (auto& t : tweens_) {
    if (t->killed || t->authoredId != authoredId) continue;
    t->elapsed = 0;
    t->delayDone = false;
    t->finished = false;
    ++n;
  }
  return n;
}

int TweenManager::Kill(std::string_view authoredId) {
  int n = 0;
  for (auto& t : tweens_) {
    if (!t->killed && t->authoredId == authoredId) {
      t->killed = true;
      anyDead_ = true;
      ++n;
    }
  }
  return n;
}

void TweenManager::KillTween(uint64_t id) {
  if (Tween* t = Find(id)) {
    t->killed = true;
    anyDead_ = true;
  }
}

Tween* TweenManager::Find(uint64_t id) {
  for (auto& t : tweens_) {
    if (t->id == id) return t.get();
  }
  return nullptr;
}

size_t TweenManager::Count() const {
  size_t n = 0;
  for (auto& t : tweens_) n += (t->killed || t->finished) ? 0 : 1;
  return n;
}

// Drops the tweens at once, without completion. nextId_ keeps counting, so old handles cannot
// match tweens made later.
void TweenManager::Clear() { tweens_.clear(); }

}  // namespace lw
