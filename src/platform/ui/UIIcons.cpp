/*
 * Draws the named UI icons as filled shapes and round strokes. DrawUIIcon checks the name and
 * size, builds an IconPen that maps the icon's unit box to the screen, and hands it to the one
 * function that holds that icon's coordinates. The pen carries the current colour, so shapes paint
 * over each other in call order, and holes are made by switching to the background colour last.
 */
#include "platform/ui/UIIcons.h"

#include <array>
#include <cmath>
#include <vector>

#include "platform/core/Affine2.h"
#include "platform/render/Canvas.h"

namespace lw {
namespace {

// Keep this list in step with the chain in DrawUIIcon: a name missing here is rejected before the
// chain is reached, and a name found only here returns true but draws nothing.
constexpr std::array<std::string_view, 11> kNames = {"play",   "back",  "skip",  "hint",  "replay", "next",
                                                     "levels", "music", "sound", "star",  "lock"};

// Draws in the icon's own box: x right, y up, [-1, 1] on both axes. The
// canvas only draws screen shapes as rectangles, so icons go through its world
// calls with a matrix that undoes the current view.
class IconPen {
 public:
  IconPen(Canvas& canvas, Vec2 centerPx, float sizePx, Color color)
      : canvas_(canvas), color_(color) {
    const float half = sizePx * 0.5f;
    // The negative y scale turns the icon's upward y into the screen's downward y. With size 40 at
    // (100, 100), the icon point (1, 1) lands on pixel (120, 80).
    const Affine2 toScreen{half, 0, 0, -half, centerPx.x, centerPx.y};
    m_ = canvas.ViewMatrix().Inverse() * toScreen;
    // Points pass through m_, but stroke widths are given in world units, so they need this
    // separate factor.
    unitToWorld_ = half / canvas.pixelsPerUnit();
  }

  void Fill(std::span<const Vec2> pts) { canvas_.FillConvex(pts, color_, m_); }
  void FillConcave(std::span<const Vec2> pts) { canvas_.FillPolygon(pts, color_, m_); }
  void Circle(Vec2 c, float r) { canvas_.FillCircle(c, r, color_, m_); }
  // Width in icon units; round caps and joins.
  void Stroke(std::span<const Vec2> pts, float width, bool closed = false) {
    canvas_.StrokePolyline(pts, width * unitToWorld_, color_, closed, m_);
  }
  // A filled shape with corners rounded by a stroke of the same colour.
  void SoftFill(std::span<const Vec2> pts, float round) {
    Fill(pts);
    // The stroke straddles the outline, so the shape grows by half of `round`: the tip of Play at
    // 0.66 reaches about 0.73.
    Stroke(pts, round, true);
  }
  void SetColor(Color c) { color_ = c; }

 private:
  Canvas& canvas_;
  Color color_;
  Affine2 m_;
  float unitToWorld_ = 1;
};

// Returns segments + 1 points with both ends included; `segments` must be above zero because it
// divides. Angles run counterclockwise from the right, since y points up.
std::vector<Vec2> Arc(Vec2 c, float r, float fromDeg, float toDeg, int segments) {
  std::vector<Vec2> pts;
  pts.reserve(static_cast<size_t>(segments) + 1);
  for (int i = 0; i <= segments; ++i) {
    const float t = (fromDeg + (toDeg - fromDeg) * static_cast<float>(i) / static_cast<float>(segments)) * kDeg2Rad;
    pts.push_back({c.x + r * std::cos(t), c.y + r * std::sin(t)});
  }
  return pts;
}

// An arrow pointing right (or left when mirrored), drawn with round strokes.
void Arrow(IconPen& pen, float dir) {
  const Vec2 shaft[] = {{-0.62f * dir, 0}, {0.52f * dir, 0}};
  const Vec2 head[] = {{0.1f * dir, 0.46f}, {0.58f * dir, 0}, {0.1f * dir, -0.46f}};
  pen.Stroke(shaft, 0.26f);
  pen.Stroke(head, 0.26f);
}

void Play(IconPen& pen) {
  const Vec2 tri[] = {{-0.42f, -0.62f}, {0.66f, 0}, {-0.42f, 0.62f}};
  pen.SoftFill(tri, 0.14f);
}

void Skip(IconPen& pen) {
  const Vec2 a[] = {{-0.86f, -0.5f}, {-0.16f, 0}, {-0.86f, 0.5f}};
  const Vec2 b[] = {{-0.2f, -0.5f}, {0.5f, 0}, {-0.2f, 0.5f}};
  const Vec2 bar[] = {{0.6f, -0.5f}, {0.8f, -0.5f}, {0.8f, 0.5f}, {0.6f, 0.5f}};
  pen.SoftFill(a, 0.1f);
  pen.SoftFill(b, 0.1f);
  pen.SoftFill(bar, 0.1f);
}

void Hint(IconPen& pen, Color background) {
  pen.Circle({0, 0.22f}, 0.5f);
  const Vec2 neck[] = {{-0.3f, -0.02f}, {0.3f, -0.02f}, {0.22f, -0.4f}, {-0.22f, -0.4f}};
  pen.Fill(neck);
  const Vec2 base1[] = {{-0.2f, -0.55f}, {0.2f, -0.55f}};
  const Vec2 base2[] = {{-0.1f, -0.74f}, {0.1f, -0.74f}};
  pen.Stroke(base1, 0.13f);
  pen.Stroke(base2, 0.13f);
  pen.SetColor(background);  // the glint on the glass
  pen.Stroke(Arc({0, 0.22f}, 0.3f, 105, 165, 8), 0.1f);
}

void Replay(IconPen& pen) {
  const float r = 0.55f;
  // 410 is 50 degrees plus a full turn. Starting at 130, the arc therefore runs 280 degrees the
  // long way round and leaves an 80 degree gap at the top; ending at 50 would draw just the gap.
  const float endDeg = 410;
  pen.Stroke(Arc({0, 0}, r, 130, endDeg, 28), 0.22f);
  const float t = endDeg * kDeg2Rad;
  const Vec2 radial{std::cos(t), std::sin(t)};
  const Vec2 tangent{-radial.y, radial.x};  // the way the arc runs
  const Vec2 p = radial * r;
  // The base of the arrowhead spans the ring, 0.3 to each side of its centre line, and the tip
  // lies 0.34 further along the tangent.
  const Vec2 head[] = {p + radial * 0.3f - tangent * 0.05f, p + tangent * 0.34f, p - radial * 0.3f - tangent * 0.05f};
  pen.SoftFill(head, 0.08f);
}

void Levels(IconPen& pen) {
  for (float cx : {-0.38f, 0.38f}) {
    for (float cy : {-0.38f, 0.38f}) {
      // Each tile runs from 0.14 to 0.62 off the axes, and its rounding adds 0.07, which leaves a
      // gap of 0.14 between neighbours.
      const float h = 0.24f;
      const Vec2 sq[] = {{cx - h, cy - h}, {cx + h, cy - h}, {cx + h, cy + h}, {cx - h, cy + h}};
      pen.SoftFill(sq, 0.14f);
    }
  }
}

void Music(IconPen& pen) {
  pen.Circle({-0.42f, -0.5f}, 0.23f);
  pen.Circle({0.38f, -0.36f}, 0.23f);
  const Vec2 stem1[] = {{-0.24f, -0.5f}, {-0.24f, 0.55f}};
  const Vec2 stem2[] = {{0.56f, -0.36f}, {0.56f, 0.69f}};
  pen.Stroke(stem1, 0.1f);
  pen.Stroke(stem2, 0.1f);
  const Vec2 beam[] = {{-0.29f, 0.44f}, {0.61f, 0.6f}, {0.61f, 0.82f}, {-0.29f, 0.66f}};
  pen.SoftFill(beam, 0.06f);
}

void Sound(IconPen& pen) {
  const Vec2 cone[] = {{-0.75f, -0.24f}, {-0.38f, -0.24f}, {0.02f, -0.62f},
                       {0.02f, 0.62f},   {-0.38f, 0.24f},  {-0.75f, 0.24f}};
  pen.SoftFill(cone, 0.1f);
  pen.Stroke(Arc({0.05f, 0}, 0.36f, -42, 42, 10), 0.12f);
  pen.Stroke(Arc({0.05f, 0}, 0.66f, -45, 45, 14), 0.12f);
}

void Star(IconPen& pen) {
  std::vector<Vec2> pts;
  for (int i = 0; i < 10; ++i) {
    // Even points are tips and odd ones notches, 36 degrees apart from the top. The outline is
    // concave, hence FillConcave. The 0.06 shift evens out the height: the top tip sits at 0.80
    // and the lower ones near -0.76.
    const float r = i % 2 == 0 ? 0.86f : 0.37f;
    const float t = (90.0f + 36.0f * static_cast<float>(i)) * kDeg2Rad;
    pts.push_back({r * std::cos(t), r * std::sin(t) - 0.06f});
  }
  pen.FillConcave(pts);
  pen.Stroke(pts, 0.08f, true);
}

void Lock(IconPen& pen, Color background) {
  std::vector<Vec2> shackle = Arc({0, 0.26f}, 0.32f, 0, 180, 16);
  // The legs go on at opposite ends to keep the line continuous: up the right side, over the arc,
  // down the left. They end at -0.05, below the body's top edge at 0.08, so the body drawn next
  // covers their ends.
  shackle.insert(shackle.begin(), Vec2{0.32f, -0.05f});
  shackle.push_back({-0.32f, -0.05f});
  pen.Stroke(shackle, 0.17f);
  const Vec2 body[] = {{-0.58f, -0.74f}, {0.58f, -0.74f}, {0.58f, 0.08f}, {-0.58f, 0.08f}};
  pen.SoftFill(body, 0.2f);
  // The keyhole must follow the body, or the body would paint over it.
  pen.SetColor(background);
  pen.Circle({0, -0.26f}, 0.12f);
  const Vec2 slot[] = {{-0.05f, -0.52f}, {0.05f, -0.52f}, {0.05f, -0.26f}, {-0.05f, -0.26f}};
  pen.Fill(slot);
}

}  // namespace

std::span<const std::string_view> UIIconNames() { return kNames; }

bool DrawUIIcon(Canvas& canvas, std::string_view name, Vec2 centerPx, float sizePx, Color color,
                Color background) {
  bool known = false;
  for (auto n : kNames) known = known || n == name;
  // Tested before the size, so an unknown name returns false even when nothing would be visible.
  if (!known) return false;
  // The negated comparison also catches NaN. The result is true because the name exists;
  // UIRenderer reports false as a missing icon.
  if (!(sizePx > 0) || !std::isfinite(sizePx) || color.a <= 0) return true;
  IconPen pen(canvas, centerPx, sizePx, color);
  if (name == "play") Play(pen);
  else if (name == "back") Arrow(pen, -1);
  else if (name == "next") Arrow(pen, 1);
  else if (name == "skip") Skip(pen);
  else if (name == "hint") Hint(pen, background);
  else if (name == "replay") Replay(pen);
  else if (name == "levels") Levels(pen);
  else if (name == "music") Music(pen);
  else if (name == "sound") Sound(pen);
  else if (name == "star") Star(pen);
  else if (name == "lock") Lock(pen, background);
  return true;
}

}  // namespace lw
