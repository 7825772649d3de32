// A sprite drawn as vector art: a box, a rounded box, a circle or a polygon in
// the object's space, filled with a colour and optionally outlined.
#pragma once

#include <vector>

#include "platform/core/Math.h"
#include "platform/core/ComponentRegistry.h"

namespace lw {

enum class ShapeKind { Box, RoundedBox, Circle, Polygon, Capsule };
template <>
struct EnumNames<ShapeKind> {
  static constexpr const char* names[] = {"Box", "RoundedBox", "Circle", "Polygon", "Capsule"};
};

class ShapeRenderer : public Component {
 public:
  ShapeKind shape = ShapeKind::Box;
  Vec2 size{1, 1};         // box, rounded box, capsule
  Vec2 offset{0, 0};
  float radius = 0.5f;     // circle; the corner radius of a rounded box
  std::vector<Vec2> points;  // polygon
  Color color{1, 1, 1, 1};
  Color outlineColor{0, 0, 0, 0};
  float outlineWidth = 0;
  int sortingOrder = 0;

  static void Fields(FieldList<ShapeRenderer>& f) {
    f.Add("shape", &ShapeRenderer::shape)
        .Add("size", &ShapeRenderer::size)
        .Add("offset", &ShapeRenderer::offset)
        .Add("radius", &ShapeRenderer::radius)
        .Add("points", &ShapeRenderer::points)
        .Add("color", &ShapeRenderer::color)
        .Add("outlineColor", &ShapeRenderer::outlineColor)
        .Add("outlineWidth", &ShapeRenderer::outlineWidth)
        .Add("sortingOrder", &ShapeRenderer::sortingOrder);
  }
};

}  // namespace lw
