#include "platform/render/SkeletonAnimation.h"

#include <array>
#include <cmath>

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"

namespace lw {

LW_REGISTER_COMPONENT(SkeletonAnimation, Component)

namespace {

Color Multiply(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

// Uniform scale of a matrix's linear part (exact for rotation x uniform scale, mirrored or not).
float ScaleOf(const Affine2& m) { return std::sqrt(std::abs(m.Determinant())); }

// True when the matrix keeps circles round (a rotation with a uniform scale, possibly mirrored).
bool KeepsCircles(const Affine2& m) {
  const float size = std::abs(m.a) + std::abs(m.b) + std::abs(m.c) + std::abs(m.d);
  const float tol = 1e-4f * size;
  const bool direct = std::abs(m.a - m.d) <= tol && std::abs(m.b + m.c) <= tol;
  const bool mirrored = std::abs(m.a + m.d) <= tol && std::abs(m.b - m.c) <= tol;
  return direct || mirrored;
}

constexpr int kCircleSegments = 32;

// cos and sin of each of a ring's corners, worked out once.
const std::array<Vec2, kCircleSegments>& UnitRing() {
  static const std::array<Vec2, kCircleSegments> ring = [] {
    std::array<Vec2, kCircleSegments> r{};
    for (int i = 0; i < kCircleSegments; ++i) {
      const float a = 2 * kPi * static_cast<float>(i) / kCircleSegments;
      r[static_cast<size_t>(i)] = {std::cos(a), std::sin(a)};
    }
    return r;
  }();
  return ring;
}

void RingPoints(const Affine2& m, Vec2 center, float radius, bool closeIt, std::vector<Vec2>& out) {
  out.clear();
  for (Vec2 u : UnitRing()) out.push_back(m.Apply({center.x + radius * u.x, center.y + radius * u.y}));
  if (closeIt) out.push_back(out.front());
}

}  // namespace

void SkeletonAnimation::OnCreate() {
  if (!skeleton.empty()) EnsureBuilt();
}

void SkeletonAnimation::OnFirstFrame() { EnsureBuilt(); }

void SkeletonAnimation::EnsureBuilt() {
  if (built_) return;
  Build();
  if (data_ && !animationName.empty()) SetAnimation(0, animationName, loop);
}

void SkeletonAnimation::Build() {
  built_ = true;
  current_ = nullptr;
  currentLoop_ = false;
  time_ = 0;
  builtFlipX_ = initialFlipX;
  data_.reset();
  if (skeleton.empty()) {
    Log::Error("SkeletonAnimation on " + Describe() + ": no skeleton is set; it draws nothing");
    return;
  }
  data_ = Skeletons::Load(skeleton);  // logs its own errors
}

void SkeletonAnimation::Rebuild() { Build(); }

std::string SkeletonAnimation::Describe() const { return gameObject() ? gameObject()->Path() : std::string("?"); }

bool SkeletonAnimation::SetAnimation(int track, const std::string& name, bool loopAnimation) {
  if (track != 0) {
    Log::Error("SkeletonAnimation on " + Describe() + ": track " + std::to_string(track) +
               " is not supported (only track 0); animation " + name + " not set");
    return false;
  }
  EnsureBuilt();
  if (name.empty()) {
    Log::Error("SkeletonAnimation on " + Describe() + ": animation name is empty; nothing set on skeleton " +
               skeleton);
    return false;
  }
  const AnimationData* anim = data_ ? data_->FindAnimation(name) : nullptr;
  if (!anim) {
    Log::Error("animation " + name + " not found in skeleton " + skeleton + " (on " + Describe() + ")" +
               (data_ ? "" : ": the skeleton did not load"));
    return false;
  }
  current_ = anim;
  currentLoop_ = loopAnimation;
  time_ = 0;
  return true;
}

void SkeletonAnimation::OnUpdate() {
  if (!current_) return;
  Engine* engine = Engine::Current();
  if (!engine) return;
  const double step = static_cast<double>(engine->deltaTime()) * static_cast<double>(timeScale);
  if (!std::isfinite(step)) return;
  time_ = std::max(0.0, time_ + step);
}

std::string SkeletonAnimation::currentAnimation() const { return current_ ? current_->name : std::string(); }
bool SkeletonAnimation::currentLoop() const { return current_ && currentLoop_; }
float SkeletonAnimation::trackTime() const { return static_cast<float>(time_); }

bool SkeletonAnimation::HasAnimation(const std::string& name) const {
  return data_ && data_->FindAnimation(name) != nullptr;
}

float SkeletonAnimation::PoseTime() const {
  if (!current_) return 0;
  // Wrap in double first so a long loop does not lose precision in float.
  const double d = current_->duration;
  return currentLoop_ && d > 0 ? static_cast<float>(std::fmod(time_, d)) : static_cast<float>(time_);
}

void SkeletonAnimation::ComputePose(SkeletonPose& out) const {
  if (!data_) {
    out = {};
    return;
  }
  data_->ComputePose(current_, PoseTime(), currentLoop_, out);
}

Affine2 SkeletonAnimation::SkeletonToWorld() const {
  Affine2 m = gameObject() ? gameObject()->worldMatrix() : Affine2::Identity();
  if (builtFlipX_) m = m * Affine2::Scale({-1, 1});
  return m;
}

void SkeletonAnimation::CollectShapes(std::vector<DrawShape>& out) const {
  const int base = static_cast<int>(out.size());
  for (const DrawShape& s : PosedShapes()) {
    out.push_back(s);
    out.back().order += base;
  }
}

std::span<const DrawShape> SkeletonAnimation::PosedShapes() const {
  if (!data_ || !isActiveAndEnabled()) {
    shapeCount_ = 0;
    shapesValid_ = false;
    return {};
  }
  // The pose is a function of the animation and its local time alone (a
  // held last frame, a paused track and the setup pose keep theirs); the
  // shapes of the pose, its placement and the tint.
  const PoseKey key{data_.get(), current_,
                    current_ ? AnimationLocalTime(*current_, PoseTime(), currentLoop_) : 0.0f};
  const Affine2 toWorld = SkeletonToWorld();
  if (scratchKey_ == key) {
    if (shapesValid_ && shapesToWorld_ == toWorld && shapesTint_ == tint) return {shapes_.data(), shapeCount_};
  } else {
    ComputePose(scratch_);
    scratchKey_ = key;
  }
  shapeCount_ = 0;
  shapesValid_ = true;
  shapesToWorld_ = toWorld;
  shapesTint_ = tint;
  // At most two shapes a part; the buffer and its points are kept from frame
  // to frame, so a steady frame allocates nothing.
  if (shapes_.size() < 2 * data_->drawOrder.size()) shapes_.resize(2 * data_->drawOrder.size());
  auto next = [this](DrawShape::Kind kind, Color color, int order) -> DrawShape& {
    DrawShape& s = shapes_[shapeCount_++];
    s.kind = kind;
    s.points.clear();
    s.center = {};
    s.radius = 0;
    s.width = 0;
    s.color = color;
    s.outline = {};
    s.placement = Affine2::Identity();
    s.order = order;
    return s;
  };
  for (int pi : data_->drawOrder) {
    const PartData& part = data_->parts[pi];
    if (!scratch_.partVisible[pi]) continue;
    const Color color = Multiply(scratch_.partColor[pi], tint);
    if (color.a <= 0) continue;
    const Affine2 m = toWorld * scratch_.world[part.bone];
    const float scale = ScaleOf(m);
    const bool outlined = part.outlineWidth > 0;
    Color outline = Multiply(part.outlineColor, tint);
    outline.a *= scratch_.partColor[pi].a;  // a fading part fades its outline with it
    const int order = static_cast<int>(shapeCount_);
    switch (part.shape) {
      case PartData::Shape::Polygon: {
        DrawShape& s = next(DrawShape::Polygon, color, order);
        for (Vec2 p : part.points) s.points.push_back(m.Apply(p));
        // Cut from the part's own outline while the bone only turns and
        // scales it evenly: the ear clipper picks the same ears for a
        // similar shape, so the pixels stay those of the placed outline. A
        // squashed part is cut afresh (its ears would change).
        if (KeepsCircles(m)) {
          s.outline = part.points;
          s.placement = m;
        }
        if (outlined) {
          DrawShape& o = next(DrawShape::Polyline, outline, order + 1);
          o.points.assign(s.points.begin(), s.points.end());
          o.points.push_back(s.points.front());
          o.width = part.outlineWidth * scale;
        }
        break;
      }
      case PartData::Shape::Circle: {
        DrawShape& s = next(DrawShape::Circle, color, order);
        if (KeepsCircles(m)) {
          s.center = m.Apply(part.center);
          s.radius = part.radius * scale;
        } else {
          // A squashed bone turns the circle into an ellipse: send its outline.
          s.kind = DrawShape::Polygon;
          RingPoints(m, part.center, part.radius, false, s.points);
        }
        if (outlined) {
          DrawShape& o = next(DrawShape::Polyline, outline, order + 1);
          RingPoints(m, part.center, part.radius, true, o.points);
          o.width = part.outlineWidth * scale;
        }
        break;
      }
      case PartData::Shape::Polyline: {
        // A thick line's outline is a wider line of the outline colour under it.
        DrawShape* o = outlined ? &next(DrawShape::Polyline, outline, order) : nullptr;
        DrawShape& s = next(DrawShape::Polyline, color, outlined ? order + 1 : order);
        s.width = part.width * scale;
        for (Vec2 p : part.points) s.points.push_back(m.Apply(p));
        if (o) {
          o->points.assign(s.points.begin(), s.points.end());
          o->width = (part.width + 2 * part.outlineWidth) * scale;
        }
        break;
      }
    }
  }
  return {shapes_.data(), shapeCount_};
}

}  // namespace lw
