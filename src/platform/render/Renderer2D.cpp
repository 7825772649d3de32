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
#include "platform/ui/UIButtonInput.h"
#include "platform/ui/UIElements.h"
#include "platform/ui/UIIcons.h"
#include "platform/ui/UILayout.h"

namespace lw {
namespace {

constexpr Color kInk{0.1f, 0.11f, 0.18f, 1};
constexpr Color kIconLight{1, 1, 1, 1};

float Luminance(Color c) { return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b; }

Color WithAlpha(Color c, float alpha) {
  c.a *= alpha;
  return c;
}

Color Scaled(Color c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }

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
  if (!(radiusPx > 0.5f)) return 1;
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
  const float hx = std::abs(size.x) * 0.5f, hy = std::abs(size.y) * 0.5f;
  const float r = std::clamp(radius, 0.0f, std::min(hx, hy));
  if (r <= 0) return BoxPoints(size, offset, out);
  const int seg = QuarterSegments(r * pxPerUnit);
  const Vec2 centres[4] = {{hx - r, hy - r}, {-hx + r, hy - r}, {-hx + r, -hy + r}, {hx - r, -hy + r}};
  out.clear();
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i <= seg; ++i) {
      const float t = 0.5f * kPi * (static_cast<float>(k) + static_cast<float>(i) / static_cast<float>(seg));
      out.push_back({offset.x + centres[k].x + r * std::cos(t), offset.y + centres[k].y + r * std::sin(t)});
    }
  }
}

void CirclePoints(Vec2 c, float r, float pxPerUnit, std::vector<Vec2>& out) {
  const int n = 4 * std::max(2, QuarterSegments(r * pxPerUnit));
  out.clear();
  for (int i = 0; i < n; ++i) {
    const float t = 2 * kPi * static_cast<float>(i) / static_cast<float>(n);
    out.push_back({c.x + r * std::cos(t), c.y + r * std::sin(t)});
  }
}

}  // namespace

// Gathers what to draw while the scene is walked.
class Renderer2D::Collector : public SceneVisitor {
 public:
  explicit Collector(Renderer2D& r) : r_(r) {}

  void World(GameObject& g, const Affine2& world) override {
    for (auto& c : g.components()) {
      if (!c->enabled()) continue;
      const Component* comp = c.get();
      if (auto* s = dynamic_cast<const ShapeRenderer*>(comp)) {
        Add(r_.world_, Item::Shape, s->sortingOrder, comp, world, 1);
      } else if (auto* l = dynamic_cast<const LineRenderer*>(comp)) {
        if (l->positionCount() >= 2) Add(r_.world_, Item::Line, l->sortingOrder, comp, world, 1);
      } else if (dynamic_cast<const SkeletonAnimation*>(comp)) {
        Add(r_.world_, Item::Skeleton, 0, comp, world, 1);
      } else if (auto* p = dynamic_cast<const ParticleEffect*>(comp)) {
        if (!p->dots().empty()) Add(r_.world_, Item::Particles, p->sortingOrder, comp, world, 1);
      }
    }
  }

  void UI(GameObject& g, const UIPlacement& place) override {
    if (place.alpha <= 0) return;
    for (auto& c : g.components()) {
      if (!c->enabled()) continue;
      const Component* comp = c.get();
      if (auto* img = dynamic_cast<const Image*>(comp)) {
        Item& it = Add(r_.ui_, Item::UIImage, img->sortingOrder, comp, place.toScreen, place.alpha);
        // A button that cannot be used is shown faded.
        const Button* b = g.GetComponent<Button>();
        it.faded = b && b->enabled() && (!b->interactable || !place.interactable);
      } else if (auto* t = dynamic_cast<const Text*>(comp)) {
        if (!t->text.empty()) Add(r_.ui_, Item::UIText, t->sortingOrder, comp, place.toScreen, place.alpha);
      } else if (auto* s = dynamic_cast<const ShapeRenderer*>(comp)) {
        Add(r_.ui_, Item::UIShape, s->sortingOrder, comp, place.toScreen, place.alpha);
      }
    }
  }

 private:
  Item& Add(std::vector<Item>& list, Item::Kind kind, int order, const Component* c, const Affine2& m, float alpha) {
    list.push_back({kind, order, seq_++, c, m, alpha, false});
    return list.back();
  }
  Renderer2D& r_;
  int seq_ = 0;
};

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
  ui_.clear();
  pressed_ = nullptr;
  if (Engine* e = Engine::Current()) {
    if (auto* input = e->GetSystem<UIButtonInput>()) {
      if (Button* held = input->pressedButton()) pressed_ = held->gameObject();
    }
    Collector collect(*this);
    VisitScene(e->roots(), canvas_.width(), canvas_.height(), collect);
  }
  auto byOrder = [](const Item& a, const Item& b) { return a.order != b.order ? a.order < b.order : a.seq < b.seq; };
  std::sort(world_.begin(), world_.end(), byOrder);
  std::sort(ui_.begin(), ui_.end(), byOrder);
  if (worldVisible) {
    for (const Item& it : world_) DrawItem(it);
  }
  for (const Item& it : ui_) DrawItem(it);
}

void Renderer2D::DrawItem(const Item& it) {
  switch (it.kind) {
    case Item::Shape:
      DrawShapeRenderer(it, it.matrix, 1);
      break;
    case Item::UIShape: {
      // Canvas units through the UI placement; the canvas's world calls get a
      // matrix that undoes the view, and widths are turned into world units.
      const Affine2 m = canvas_.ViewMatrix().Inverse() * it.matrix;
      DrawShapeRenderer(it, m, UIScale(it.matrix) / canvas_.pixelsPerUnit());
      break;
    }
    case Item::Line: {
      auto* l = static_cast<const LineRenderer*>(it.component);
      points_.clear();
      for (const Vec3& p : l->positions()) points_.push_back(p.xy());
      const Affine2 m = l->useWorldSpace ? Affine2::Identity() : it.matrix;
      canvas_.StrokePolyline(points_, l->startWidth, l->color, false, m);
      break;
    }
    case Item::Skeleton:
      shapes_.clear();
      static_cast<const SkeletonAnimation*>(it.component)->CollectShapes(shapes_);
      DrawShapes(canvas_, shapes_);
      break;
    case Item::Particles: {
      auto* p = static_cast<const ParticleEffect*>(it.component);
      const float radius = p->size * 0.5f;
      if (!FinitePositive(radius)) break;
      for (const auto& d : p->dots()) {
        const float t = d.life > 0 ? d.age / d.life : 1.0f;
        canvas_.FillCircle(d.pos, radius, LerpColor(p->color, p->colorEnd, t));
      }
      break;
    }
    case Item::UIImage:
      DrawImage(it);
      break;
    case Item::UIText:
      DrawText(it);
      break;
  }
}

void Renderer2D::DrawShapeRenderer(const Item& it, const Affine2& m, float widthScale) {
  auto* s = static_cast<const ShapeRenderer*>(it.component);
  const Color fill = WithAlpha(s->color, it.alpha);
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
  const Color outline = s->outlineColor.a > 0 ? WithAlpha(s->outlineColor, it.alpha) : Scaled(fill, 0.62f);
  if (s->shape == ShapeKind::Circle) {
    if (!FinitePositive(s->radius)) return;
    CirclePoints(s->offset, s->radius, pxPerUnit, points_);
  }
  if (points_.size() >= 2) canvas_.StrokePolyline(points_, s->outlineWidth * widthScale, outline, true, m);
}

void Renderer2D::DrawImage(const Item& it) {
  auto* img = static_cast<const Image*>(it.component);
  const ScreenRect r = ImageRect(*img, it.matrix);
  if (!(r.w > 0) || !(r.h > 0)) return;
  Color c = img->color;
  if (it.faded) {
    c = WithAlpha(Scaled(c, 0.78f), 0.5f);
  } else if (pressed_ && pressed_ == img->gameObject()) {
    c = Scaled(c, 0.85f);  // a button being pressed darkens a little
  }
  const Color fill = WithAlpha(c, it.alpha);
  canvas_.FillRoundRectScreen(r.x, r.y, r.w, r.h, img->cornerRadius * UIScale(it.matrix), fill);
  if (img->icon.empty()) return;
  const Color ink = Luminance(c) > 0.8f ? kInk : kIconLight;
  const Color iconColor{ink.r, ink.g, ink.b, fill.a};
  const Vec2 centre{r.x + r.w * 0.5f, r.y + r.h * 0.5f};
  if (!DrawUIIcon(canvas_, img->icon, centre, 0.56f * std::min(r.w, r.h), iconColor, fill) &&
      reported_.insert("icon:" + img->icon).second) {
    Log::Error("Renderer2D: '" + img->gameObject()->Path() + "' asks for the icon '" + img->icon +
               "', which does not exist; it is drawn without one");
  }
}

void Renderer2D::DrawText(const Item& it) {
  auto* t = static_cast<const Text*>(it.component);
  const float sizePx = t->fontSize * std::sqrt(it.matrix.c * it.matrix.c + it.matrix.d * it.matrix.d);
  if (!FinitePositive(sizePx)) return;
  const Vec2 anchor = it.matrix.Apply({0, 0});
  const Color c = WithAlpha(t->color, it.alpha);
  // Light text gets a soft shadow so it reads on the bright sky.
  if (Luminance(t->color) > 0.7f) {
    const Color shadow{kInk.r, kInk.g, kInk.b, 0.3f * c.a};
    canvas_.DrawTextScreen(t->text, {anchor.x, anchor.y + sizePx * 0.06f}, sizePx, shadow, 0.5f, 0.5f, t->bold);
  }
  canvas_.DrawTextScreen(t->text, anchor, sizePx, c, 0.5f, 0.5f, t->bold);
}

}  // namespace lw
