// A flat list of vector shapes in world space: what an animated skeleton (or
// anything else made of vector parts) hands to the renderer each frame.
#pragma once

#include <span>
#include <vector>

#include "platform/core/Affine2.h"
#include "platform/core/Math.h"

namespace lw {

class Canvas;

struct DrawShape {
  enum Kind { Polygon, Circle, Polyline } kind = Polygon;
  std::vector<Vec2> points;  // world; Polygon: an outline (either winding, may be concave or cross itself); Polyline: the path
  Vec2 center;               // Circle, world
  float radius = 0;          // Circle, world units
  float width = 0;           // Polyline, world units
  Color color;
  // Polygon, optional: `points` are this outline placed by `placement` (the
  // outline must outlive the draw). The fill is then cut into triangles from
  // the outline itself, once, however the shape moves from frame to frame.
  std::span<const Vec2> outline;
  Affine2 placement = Affine2::Identity();
  // Draw order within the producer's own list (lower first). Lists are
  // already in this order; a renderer draws a list as given.
  int order = 0;
};

// Draws shapes in sequence on the canvas (points are world points).
void DrawShapes(Canvas& canvas, std::span<const DrawShape> shapes);

}  // namespace lw
