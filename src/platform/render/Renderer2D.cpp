/*
 * Walks the live object tree on each Draw, gathers what can be drawn into a flat list, sorts it
 * and sends it to the canvas, then lets the screen passes draw on top. The view is set before the
 * world is drawn, because curves are cut into chords according to the view's scale. Collect fills
 * world_ and numbers the items through seq_; DrawItem then draws them one by one. points_ is
 * shared scratch, overwritten by whichever line or shape is being drawn, so nothing may rely on it
 * between calls.
 */
#include "platform/render/Renderer2D.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Camera.h"
#include "platform/render/Canvas.h"
#include "platform/render/LineRenderer.h"
#include "platform/core/Log.h"
#include "platform/render/ParticleEffect.h"
#include "platform/core/Screen.h"
#include "platform/render/ShapeRenderer.h"
#include "platform/render/SkeletonAnimation.h"

namespace lw {
namespace {

Color LerpColor(Color a, Color b, float t) {
  return {Lerp(a.r, b.r, t), Lerp(a.g, b.g, t), Lerp(a.b, b.b, t), Lerp(a.a, b.a, t)};
}

// Longest axis scale of a matrix.
float MaxScale(const Affine2& m) {
  return std::sqrt(std::max(m.a * m.a + m.b * m.b, m.c * m.c + m.d * m.d));
}

bool FinitePositive(float v) { return std::isfinite(v) && v > 0; }

// Chords per quarter circle for a corner of this many pixels: under about a
// quarter pixel of error, and never more than needed.
int QuarterSegments(float radiusPx) {
  // Written as a negated test so that a NaN radius leaves here too.
  if (!(radiusPx > 0.5f)) return 1;
  // A chord spanning angle s strays r(1 - cos(s/2)) from its arc, and the step is the s that makes
  // this a quarter pixel. For 10 pixels, acos(0.975) is about 0.224 and the step 0.448, so 1.571 /
  // 0.448 rounds up to 4 chords.
  const double step = 2.0 * std::acos(std::max(-1.0, 1.0 - 0.25 / static_cast<double>(radiusPx)));
  return std::clamp(static_cast<int>(std::ceil(0.5 * kPi / step)), 1, 64);
}

void BoxPoints(Vec2 size, Vec2 offset, std::vector<Vec2>& out) {
  const float hx = size.x * 0.5f, hy = size.y * 0.5f;
  out = {{offset.x - hx, offset.y - hy}, {offset.x + hx, offset.y - hy},
         {offset.x + hx, offset.y + hy}, {offset.x - hx, offset.y + hy}};
}

// A box with round corners, counter-clockwise; a capsule is the same with
// the radius at half the short side.
void RoundedBoxPoints(Vec2 size, Vec2 offset, float radius, float pxPerUnit, std::vector<Vec2>& out) {
  // Absolute halves keep the clamp's upper limit from going below zero when a size is negative,
  // which std::clamp does not allow.
  const float hx = std::abs(size.x) * 0.5f, hy = std::abs(size.y) * 0.5f;
  const float r = std::clamp(radius, 0.0f, std::min(hx, hy));
  if (r <= 0) return BoxPoints(size, offset, out);
  const int seg = QuarterSegments(r * pxPerUnit);
  // Listed in the order of the angles below: corner k covers quarter turn k, so the outline runs
  // one way round.
  const Vec2 centres[4] = {{hx - r, hy - r}, {-hx + r, hy - r}, {-hx + r, -hy + r}, {hx - r, -hy + r}};
  out.clear();
  for (int k = 0; k < 4; ++k) {
    // Both ends of each arc are included, because the straight sides come from joining one
    // corner's last point to the next one's first. With 4 chords a corner that makes 20 points.
    for (int i = 0; i <= seg; ++i) {
      const float t = 0.5f * kPi * (static_cast<float>(k) + static_cast<float>(i) / static_cast<float>(seg));
      out.push_back({offset.x + centres[k].x + r * std::cos(t), offset.y + centres[k].y + r * std::sin(t)});
    }
  }
}

void CirclePoints(Vec2 c, float r, float pxPerUnit, std::vector<Vec2>& out) {
  // At least 8 corners, however small the circle.
  const int n = 4 * std::max(2, QuarterSegments(r * pxPerUnit));
  out.clear();
  for (int i = 0; i < n; ++i) {
    const float t = 2 * kPi * static_cast<float>(i) / static_cast<float>(n);
    out.push_back({c.x + r * std::cos(t), c.y + r * std::sin(t)});
  }
}

}  // namespace


// Compares the address of the dynamic type with those already seen and runs the casts only on a
// miss. A class derived from one of the four draws like its base. The answer -1 is stored too, so
// classes that draw nothing also skip the casts next time.
int Renderer2D::DrawnAs(const Component& comp) {
  const std::type_info* type = &typeid(comp);
  for (const auto& [known, kind] : drawnAs_) {
    if (known == type) return kind;
  }
  int kind = -1;
  if (dynamic_cast<const ShapeRenderer*>(&comp)) {
    kind = Item::Shape;
  } else if (dynamic_cast<const LineRenderer*>(&comp)) {
    kind = Item::Line;
  } else if (dynamic_cast<const SkeletonAnimation*>(&comp)) {
    kind = Item::Skeleton;
  } else if (dynamic_cast<const ParticleEffect*>(&comp)) {
    kind = Item::Particles;
  }
  drawnAs_.emplace_back(type, kind);
  return kind;
}

// Visits parents before children, so seq_ follows tree order. An inactive or pass-owned object
// returns before its children are reached, which leaves out the whole subtree.
void Renderer2D::Collect(GameObject& g, const Affine2& parentWorld) {
  if (!g.activeSelf()) return;
  for (ScreenPass* pass : passes_) {
    if (pass->Owns(g)) return;
  }
  const Affine2 world = parentWorld * g.localMatrix();
  for (auto& c : g.components()) {
    if (!c->enabled()) continue;
    const Component* comp = c.get();
    auto add = [&](Item::Kind kind, int order) { world_.push_back({kind, order, seq_++, comp, world}); };
    const int kind = DrawnAs(*comp);
    if (kind == Item::Shape) {
      // The static casts here and in DrawItem rely on DrawnAs having matched the class by
      // dynamic_cast.
      add(Item::Shape, static_cast<const ShapeRenderer*>(comp)->sortingOrder);
    } else if (kind == Item::Line) {
      auto* l = static_cast<const LineRenderer*>(comp);
      if (l->positionCount() >= 2) add(Item::Line, l->sortingOrder);
    } else if (kind == Item::Skeleton) {
      add(Item::Skeleton, 0);
    } else if (kind == Item::Particles) {
      auto* p = static_cast<const ParticleEffect*>(comp);
      Vec2 fc;
      float fr;
      Color fcol;
      if (!p->dots().empty() || p->Flash(fc, fr, fcol)) add(Item::Particles, p->sortingOrder);
    }
  }
  // Children by index: drawing must not change the hierarchy, but an index
  // stays valid even if a vector grows behind our back.
  const auto& kids = g.children();
  for (size_t i = 0; i < kids.size(); ++i) Collect(*kids[i], world);
}

Renderer2D::Renderer2D(Canvas& canvas) : canvas_(canvas) {}

void Renderer2D::EndFrame() {
  if (canvas_.headless()) return;
  Draw();
  canvas_.Present();
}

void Renderer2D::Draw() {
  Screen::Set(canvas_.width(), canvas_.height());
  Camera* cam = Camera::main();
  canvas_.Clear(cam ? cam->backgroundColor : kNoCameraColor);
  bool worldVisible = false;
  if (cam) {
    const Vec2 c = cam->gameObject()->position().xy();
    if (FinitePositive(cam->orthographicSize) && std::isfinite(c.x) && std::isfinite(c.y)) {
      canvas_.SetView(c, cam->orthographicSize);
      worldVisible = true;
    } else if (reported_.insert("camera").second) {
      Log::Error("Renderer2D: the main camera '" + cam->gameObject()->Path() +
                 "' needs a positive orthographicSize and a finite position; the world is not drawn");
    }
  }

  world_.clear();
  seq_ = 0;
  Engine* e = Engine::Current();
  if (e) {
    for (auto& root : e->roots()) Collect(*root, Affine2::Identity());
  }
  // No two items share a seq, so the order is total and the unstable std::sort gives a repeatable
  // result. Orders 10, 0, 0 with seq 0, 1, 2 are drawn as seq 1, 2, 0.
  auto byOrder = [](const Item& a, const Item& b) { return a.order != b.order ? a.order < b.order : a.seq < b.seq; };
  std::sort(world_.begin(), world_.end(), byOrder);
  if (worldVisible) {
    for (const Item& it : world_) DrawItem(it);
  }
  if (e) {
    for (ScreenPass* pass : passes_) pass->Draw(*this, e->roots());
  }
}

void Renderer2D::ReportOnce(const std::string& key, const std::string& message) {
  if (reported_.insert(key).second) Log::Error(message);
}

void Renderer2D::DrawItem(const Item& it) {
  switch (it.kind) {
    case Item::Shape:
      DrawShapeRenderer(*static_cast<const ShapeRenderer*>(it.component), it.matrix, 1, 1);
      break;
    case Item::Line: {
      auto* l = static_cast<const LineRenderer*>(it.component);
      points_.clear();
      for (const Vec3& p : l->positions()) points_.push_back(p.xy());
      // World-space points are already placed; the object's matrix would move them a second time.
      const Affine2 m = l->useWorldSpace ? Affine2::Identity() : it.matrix;
      canvas_.StrokePolyline(points_, l->startWidth, l->color, false, m);
      break;
    }
    case Item::Skeleton:
      DrawShapes(canvas_, static_cast<const SkeletonAnimation*>(it.component)->PosedShapes());
      break;
    case Item::Particles: {
      auto* p = static_cast<const ParticleEffect*>(it.component);
      Vec2 fc;
      float fr;
      Color fcol;
      // The flash goes first so that the dots lie over it.
      if (p->Flash(fc, fr, fcol) && FinitePositive(fr)) canvas_.FillCircle(fc, fr, fcol);
      const float radius = p->size * 0.5f;
      if (!FinitePositive(radius)) break;
      for (const auto& d : p->dots()) {
        // Share of life used up: 0 gives color, 1 gives colorEnd. A dot with no life counts as
        // finished, which avoids dividing by zero.
        const float t = d.life > 0 ? d.age / d.life : 1.0f;
        const Color c = LerpColor(p->color, p->colorEnd, t);
        if (!p->chips) {
          canvas_.FillCircle(d.pos, radius, c);
          continue;
        }
        // A chip: a small plank piece turning as it flies.
        const Vec2 ax{std::cos(d.angle) * radius, std::sin(d.angle) * radius};
        // The short axis is the long one turned a quarter turn and cut to 0.4: at size 0.12 a chip
        // is 0.12 long and 0.048 wide.
        const Vec2 ay{-ax.y * 0.4f, ax.x * 0.4f};
        const Vec2 quad[4] = {d.pos - ax - ay, d.pos + ax - ay, d.pos + ax + ay, d.pos - ax + ay};
        canvas_.FillConvex(quad, c);
      }
      break;
    }
  }
}

void Renderer2D::DrawShapeRenderer(const ShapeRenderer& shape, const Affine2& m, float widthScale, float alpha) {
  const ShapeRenderer* s = &shape;
  const Color fill = WithAlpha(s->color, alpha);
  // Pixels per shape unit through both the matrix and the view, so a curve gets more chords the
  // larger it appears.
  const float pxPerUnit = MaxScale(canvas_.ViewMatrix() * m);
  switch (s->shape) {
    case ShapeKind::Box:
      BoxPoints(s->size, s->offset, points_);
      break;
    case ShapeKind::RoundedBox:
      RoundedBoxPoints(s->size, s->offset, s->radius, pxPerUnit, points_);
      break;
    case ShapeKind::Capsule:
      RoundedBoxPoints(s->size, s->offset, 0.5f * std::min(std::abs(s->size.x), std::abs(s->size.y)), pxPerUnit,
                       points_);
      break;
    case ShapeKind::Circle:
      points_.clear();
      break;
    case ShapeKind::Polygon:
      points_.clear();
      for (Vec2 p : s->points) points_.push_back(p + s->offset);
      break;
  }
  if (s->shape == ShapeKind::Circle) {
    canvas_.FillCircle(s->offset, s->radius, fill, m);
  } else if (s->shape == ShapeKind::Polygon) {
    canvas_.FillPolygon(points_, fill, m);
  } else {
    canvas_.FillConvex(points_, fill, m);
  }
  if (!FinitePositive(s->outlineWidth)) return;
  // An outline without a colour of its own is a darker shade of the fill.
  const Color outline = s->outlineColor.a > 0 ? WithAlpha(s->outlineColor, alpha) : Scaled(fill, 0.62f);
  if (s->shape == ShapeKind::Circle) {
    if (!FinitePositive(s->radius)) return;
    // The fill needed no points, so the ring is built only when there is an outline to stroke.
    CirclePoints(s->offset, s->radius, pxPerUnit, points_);
  }
  if (points_.size() >= 2) canvas_.StrokePolyline(points_, s->outlineWidth * widthScale, outline, true, m);
}

}  // namespace lw
