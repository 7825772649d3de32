// Tweens: a value moves from where it stands to an end value over a duration,
// shaped by an ease. Value = start + (end - start) * e(t), t = elapsed / duration,
// not clamped, so back eases overshoot. A tween dies with its target object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Object.h"

namespace lw {

class GameObject;

enum class Ease { Linear, InQuad, OutQuad, InOutQuad, InBack, OutBack, InOutBack };
constexpr Ease kDefaultEase = Ease::OutQuad;

float EaseValue(Ease ease, float t);
std::optional<Ease> EaseFromName(std::string_view name);
const char* EaseName(Ease ease);

// An authored curve: keys with time, value and tangents, Hermite between keys,
// clamped outside them.
struct CurveKey {
  float time = 0, value = 0, inTangent = 0, outTangent = 0;
};
struct AnimationCurve {
  std::vector<CurveKey> keys;
  float Evaluate(float time) const;
  // As an ease: e(t) = curve(t * last key's time).
  float EaseAt(float t) const;
  bool empty() const { return keys.empty(); }
};

struct Tween {
  uint64_t id = 0;
  std::string authoredId;       // set by authored tweens, for Restart
  Ref<GameObject> target;       // the tween dies with it; empty for free tweens
  bool hasTarget = false;
  float duration = 0;
  float delay = 0;
  Ease ease = kDefaultEase;
  std::optional<AnimationCurve> curve;
  // What it moves: the target's position, local position or local scale
  // (from, to), a float through its getter and setter (from.x, to.x), the
  // target's position along a path, or anything else through the two functions.
  enum class Kind { Custom, Move, LocalMove, Scale, Float, Path } kind = Kind::Custom;
  Vec3 from, to;
  std::function<void()> captureStart;   // Custom: takes the start value when the delay ends
  std::function<void(float e)> apply;   // Custom: writes start + (end - start) * e
  std::function<float()> getFloat;      // Float
  std::function<void(float)> setFloat;
  // Path: the points asked for; the polyline from where the target stood
  // when it started, with the length of the path up to each point; the
  // segment the last frame ended on (the next one starts looking there).
  std::vector<Vec3> pathPoints, path;
  std::vector<float> pathLengths;
  size_t pathSegment = 1;
  std::function<void()> onComplete;
  float elapsed = 0;       // time since the tween was made or restarted, delay included
  bool started = false;    // the start value has been taken at least once
  bool delayDone = false;
  bool finished = false;
  bool killed = false;
  bool paused = false;
};

class TweenHandle {
 public:
  TweenHandle() = default;
  explicit TweenHandle(uint64_t id) : id_(id) {}
  TweenHandle& SetDelay(float seconds);
  TweenHandle& SetEase(Ease ease);
  TweenHandle& SetEase(const AnimationCurve& curve);
  TweenHandle& OnComplete(std::function<void()> callback);
  TweenHandle& SetId(std::string id);
  // Stops where it is; the completion callback does not run.
  void Kill();
  bool IsActive() const;
  uint64_t id() const { return id_; }

 private:
  Tween* Find() const;
  uint64_t id_ = 0;
};

class TweenManager {
 public:
  TweenManager();
  ~TweenManager();
  static TweenManager* Current();

  // A generic tween of a float; getter is read when the delay ends.
  TweenHandle Float(GameObject* target, std::function<float()> getter, std::function<void(float)> setter,
                    float end, float duration);
  TweenHandle Vector(GameObject* target, std::function<Vec3()> getter, std::function<void(Vec3)> setter,
                     Vec3 end, float duration);
  TweenHandle Move(GameObject* target, Vec3 endWorld, float duration);
  TweenHandle LocalMove(GameObject* target, Vec3 endLocal, float duration);
  TweenHandle Scale(GameObject* target, Vec3 endLocalScale, float duration);
  // Moves at constant speed along the polyline through the points (world positions).
  TweenHandle Path(GameObject* target, std::vector<Vec3> points, float duration);

  void Advance(float dt);
  // Kills every tween of the target (no completion).
  void KillTarget(const GameObject* target);
  // Rewinds the authored tweens with this id and plays them again from the
  // start value they took the first time. Returns how many were restarted.
  int Restart(std::string_view authoredId);
  int Kill(std::string_view authoredId);
  void KillTween(uint64_t id);  // what TweenHandle::Kill does
  Tween* Find(uint64_t id);
  size_t Count() const;
  void Clear();

 private:
  TweenHandle Add(std::unique_ptr<Tween> t);
  TweenHandle AddTransform(Tween::Kind kind, GameObject* target, Vec3 end, float duration);
  std::vector<std::unique_ptr<Tween>> tweens_;
  bool anyDead_ = false;  // a tween killed or over since the last sweep
  uint64_t nextId_ = 1;
  bool advancing_ = false;
};

}  // namespace lw
