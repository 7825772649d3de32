// Skeleton data for our characters: a tree of bones, vector parts attached to
// bones, and named animations made of keyframed timelines. Loaded from
// assets/Skeletons/<Name>.skel.json (docs/skeletons.md) and shared read-only
// between every object that shows the same skeleton.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/Affine2.h"
#include "platform/core/Math.h"

namespace lw {

// How a key blends towards the next one.
enum class KeyCurve { Linear, Stepped, Smooth };

struct BoneData {
  std::string name;
  int parent = -1;  // index of an earlier bone; -1 for a root
  float x = 0, y = 0;
  float rotation = 0;  // degrees, counter-clockwise
  float scaleX = 1, scaleY = 1;
  float length = 0;  // for tools and debugging; does not affect drawing
};

struct PartData {
  enum class Shape { Polygon, Circle, Polyline };
  std::string name;
  int bone = 0;
  Shape shape = Shape::Polygon;
  std::vector<Vec2> points;  // polygon and polyline, bone space
  Vec2 center;               // circle, bone space
  float radius = 0;          // circle
  float width = 0;           // polyline
  Color color;
  bool visible = true;
  float outlineWidth = 0;  // 0: no outline
  Color outlineColor{0, 0, 0, 1};
  int order = 0;  // draw order: lower first; ties keep file order
};

// Keys hold offsets from the setup pose: rotate adds degrees, translate adds
// to the bone's position in its parent's space, scale multiplies.
struct FloatKey {
  float time = 0;
  float value = 0;
  KeyCurve curve = KeyCurve::Linear;
};
struct Vec2Key {
  float time = 0;
  Vec2 value;
  KeyCurve curve = KeyCurve::Linear;
};
struct ColorKey {
  float time = 0;
  Color value;
  KeyCurve curve = KeyCurve::Linear;
};
struct BoolKey {
  float time = 0;
  bool value = true;
};

struct BoneTimeline {
  int bone = 0;
  std::vector<FloatKey> rotate;
  std::vector<Vec2Key> translate;
  std::vector<Vec2Key> scale;
};
struct PartTimeline {
  int part = 0;
  std::vector<ColorKey> color;  // replaces the part's colour (alpha included)
  std::vector<BoolKey> visible;
};

struct AnimationData {
  std::string name;
  float duration = 0;
  std::vector<BoneTimeline> bones;
  std::vector<PartTimeline> parts;
};

// One bone's local transform, after the setup pose and an animation are combined.
struct BoneLocal {
  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
  Affine2 Matrix() const { return Affine2::TRS({x, y}, rotation, {scaleX, scaleY}); }
};

// The sampled state of a whole skeleton.
struct SkeletonPose {
  std::vector<BoneLocal> local;
  std::vector<Affine2> world;  // skeleton space (before the object's matrix and flip)
  std::vector<Color> partColor;
  std::vector<bool> partVisible;
};

class SkeletonData {
 public:
  std::string name;      // resource name ("Girl")
  std::string filePath;  // where it was read from, for messages
  std::vector<BoneData> bones;
  std::vector<PartData> parts;
  std::vector<int> drawOrder;  // part indices, in drawing order
  std::vector<AnimationData> animations;

  int FindBone(std::string_view boneName) const;
  int FindPart(std::string_view partName) const;
  const AnimationData* FindAnimation(std::string_view animName) const;

  // The setup pose with `anim` (may be null) applied at `time` seconds. A
  // looping animation wraps its time; otherwise time is clamped to
  // [0, duration], so a finished animation holds its last frame.
  void ComputePose(const AnimationData* anim, float time, bool loop, SkeletonPose& out) const;
};

// Where an animation's clock stands for a track time.
float AnimationLocalTime(const AnimationData& anim, float time, bool loop);

// Values of single timelines at a local time (clamped to the keys at both ends).
float SampleFloat(const std::vector<FloatKey>& keys, float time);
Vec2 SampleVec2(const std::vector<Vec2Key>& keys, float time);
Color SampleColor(const std::vector<ColorKey>& keys, float time);
bool SampleBool(const std::vector<BoolKey>& keys, float time);

// Reads a skeleton from JSON. On any error returns null and appends one line
// per problem to errors, each starting with `fileLabel`.
std::shared_ptr<const SkeletonData> ParseSkeleton(const nlohmann::json& json, const std::string& fileLabel,
                                                  std::vector<std::string>& errors);
std::shared_ptr<const SkeletonData> LoadSkeletonFile(const std::string& path, std::vector<std::string>& errors);

// Checks a skeleton file without keeping it; false with error lines on a fault.
bool ValidateSkeletonFile(const std::string& path, std::vector<std::string>& errors);

// Skeletons by resource name, through Assets::Root(): "Girl" is
// <root>/Skeletons/Girl.skel.json. Loaded once and cached; on failure every
// error is logged and null returned (failures are not cached).
class Skeletons {
 public:
  static std::shared_ptr<const SkeletonData> Load(const std::string& resourceName);
  // The file of a resource name; empty for a name that is not a plain name
  // (letters, digits, '_' and '-'), so a name cannot reach outside the folder.
  static std::string FilePathOf(const std::string& resourceName);
  static void ClearCache();
};

}  // namespace lw
