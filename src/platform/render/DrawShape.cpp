/*
 * Draws a list of shapes in the order given, one canvas call for each, passing over those that are
 * fully transparent or too incomplete to show.
 */
#include "platform/render/DrawShape.h"

#include "platform/render/Canvas.h"

namespace lw {

void DrawShapes(Canvas& canvas, std::span<const DrawShape> shapes) {
  for (const DrawShape& s : shapes) {
    if (s.color.a <= 0) continue;
    switch (s.kind) {
      case DrawShape::Polygon:
        if (s.points.size() < 3) break;
        // An unset outline has size 0, so it never matches the three or more points here.
        if (s.outline.size() == s.points.size()) {
          canvas.FillPlacedPolygon(s.outline, s.placement, s.color);
        } else {
          canvas.FillPolygon(s.points, s.color);
        }
        break;
      case DrawShape::Circle:
        if (s.radius > 0) canvas.FillCircle(s.center, s.radius, s.color);
        break;
      case DrawShape::Polyline:
        if (s.points.size() >= 2 && s.width > 0) canvas.StrokePolyline(s.points, s.width, s.color);
        break;
    }
  }
}

}  // namespace lw
