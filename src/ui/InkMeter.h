// The ink meter of the in-game bar: while a stroke is drawn, a thin bar shows
// how much of the stroke's length limit is left. It only shows; it changes
// nothing of the drawing.
#pragma once

#include "platform/core/ComponentRegistry.h"
#include "platform/ui/UIElements.h"

namespace lw {

class InkMeter : public Component {
 public:
  Ref<GameObject> bar;  // shown while drawing
  Ref<Image> fill;      // its width is the share left of `fullWidth`
  float fullWidth = 600;

  // Asleep while no stroke is drawn (woken by the controller's drawingChanged).
  void OnUpdate() override;
  // The share of the limit left for a stroke of `length`, 0..1.
  static float Left(float length, float limit);

  static void Fields(FieldList<InkMeter>& f) {
    f.Add("bar", &InkMeter::bar).Add("fill", &InkMeter::fill).Add("fullWidth", &InkMeter::fullWidth);
  }
};

}  // namespace lw
