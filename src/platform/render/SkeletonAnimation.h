// Shows an animated skeleton on its scene object: plays one animation on
// track 0 and turns the posed parts into world-space shapes for the renderer.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/core/ComponentRegistry.h"
#include "platform/render/DrawShape.h"
#include "platform/data/Skeleton.h"

namespace lw {

class SkeletonAnimation : public Component {
 public:
  std::string skeleton;       // resource name: "Girl" is assets/Skeletons/Girl.skel.json
  bool initialFlipX = false;  // mirror in x; read only when the skeleton is built
  std::string animationName;  // played from the start when first built; may be empty
  bool loop = true;           // whether animationName loops
  float timeScale = 1;
  Color tint{1, 1, 1, 1};     // multiplies every part's colour

  static void Fields(FieldList<SkeletonAnimation>& f) {
    f.Add("skeleton", &SkeletonAnimation::skeleton)
        .Add("initialFlipX", &SkeletonAnimation::initialFlipX)
        .Add("animationName", &SkeletonAnimation::animationName)
        .Add("loop", &SkeletonAnimation::loop)
        .Add("timeScale", &SkeletonAnimation::timeScale)
        .Add("tint", &SkeletonAnimation::tint);
  }

  // Built at creation when `skeleton` is set (templates), else before the
  // first frame (objects made in code set their fields after AddComponent).
  void OnCreate() override;
  void OnFirstFrame() override;
  void OnUpdate() override;  // advances the track by the fixed frame time x timeScale

  // Track 0 only. Replaces what plays and restarts at time 0; a non-looping
  // animation holds its last frame. An unknown or empty name, or another
  // track, is logged and changes nothing (false).
  bool SetAnimation(int track, const std::string& name, bool loopAnimation);
  // Reloads the skeleton and reads initialFlipX again; nothing plays
  // afterwards (setup pose) until SetAnimation is called.
  void Rebuild();

  std::string currentAnimation() const;  // empty when nothing plays
  bool currentLoop() const;
  float trackTime() const;  // seconds since SetAnimation (scaled), not wrapped
  bool flipX() const { return builtFlipX_; }  // the flip in effect
  const SkeletonData* skeletonData() const { return data_.get(); }
  bool HasAnimation(const std::string& name) const;

  // The posed parts as world shapes, in draw order, appended to `out`.
  // Nothing when the skeleton did not load or the component is not active.
  void CollectShapes(std::vector<DrawShape>& out) const;
  // The same shapes in a buffer the component keeps (orders from 0), valid
  // until the next call: what the renderer draws each frame. Worked out again
  // only when what they depend on changed: the pose (animation and its local
  // time) and, past it, the placement in the world and the tint.
  std::span<const DrawShape> PosedShapes() const;
  // The current pose (bones in skeleton space, before the object's matrix and flip).
  void ComputePose(SkeletonPose& out) const;
  // The matrix from skeleton space to world space (object matrix and flip).
  Affine2 SkeletonToWorld() const;

 private:
  void Build();
  void EnsureBuilt();
  std::string Describe() const;

  std::shared_ptr<const SkeletonData> data_;
  bool built_ = false;
  bool builtFlipX_ = false;
  const AnimationData* current_ = nullptr;  // points into data_
  bool currentLoop_ = false;
  double time_ = 0;  // double: a long-running loop keeps frame precision
  // What scratch_ and shapes_ were worked out from.
  struct PoseKey {
    const SkeletonData* data = nullptr;
    const AnimationData* animation = nullptr;
    float localTime = 0;
    bool operator==(const PoseKey&) const = default;
  };
  float PoseTime() const;  // the time passed to the pose
  mutable SkeletonPose scratch_;
  mutable std::optional<PoseKey> scratchKey_;  // empty: scratch_ not worked out
  mutable std::vector<DrawShape> shapes_;
  mutable size_t shapeCount_ = 0;
  mutable bool shapesValid_ = false;
  mutable Affine2 shapesToWorld_;
  mutable Color shapesTint_;
};

}  // namespace lw
