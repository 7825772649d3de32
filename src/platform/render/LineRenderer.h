// A polyline drawn through its points (world space unless useWorldSpace is
// off, then in the object's space), with a width.
#pragma once

#include <vector>

#include "platform/core/Math.h"
#include "platform/core/ComponentRegistry.h"

namespace lw {

class LineRenderer : public Component {
 public:
  float startWidth = 0.15f;
  Color color{0.15f, 0.15f, 0.2f, 1};
  bool useWorldSpace = true;
  int sortingOrder = 10;

  int positionCount() const { return static_cast<int>(positions_.size()); }
  // Growing keeps the old points and adds points at the origin; shrinking drops the tail.
  void SetPositionCount(int n) { positions_.resize(n > 0 ? static_cast<size_t>(n) : 0); }
  Vec3 GetPosition(int i) const { return positions_.at(static_cast<size_t>(i)); }
  void SetPosition(int i, Vec3 p) {
    if (i >= 0 && static_cast<size_t>(i) < positions_.size()) positions_[static_cast<size_t>(i)] = p;
  }
  const std::vector<Vec3>& positions() const { return positions_; }
  void SetPositions(std::vector<Vec3> p) { positions_ = std::move(p); }

  static void Fields(FieldList<LineRenderer>& f) {
    f.Add("startWidth", &LineRenderer::startWidth)
        .Add("color", &LineRenderer::color)
        .Add("useWorldSpace", &LineRenderer::useWorldSpace)
        .Add("sortingOrder", &LineRenderer::sortingOrder)
        .Add("positions", &LineRenderer::positions_);
  }

 private:
  std::vector<Vec3> positions_;
};

}  // namespace lw
