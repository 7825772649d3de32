#include "ui/InkMeter.h"

#include <cmath>

#include "gameplay/GameController.h"
#include "platform/core/GameObject.h"

namespace lw {

float InkMeter::Left(float length, float limit) {
  if (!(limit > 0) || !std::isfinite(length)) return 0;
  return Clamp01(1.0f - length / limit);
}

void InkMeter::OnUpdate() {
  GameController* gc = GameController::instance;
  const bool drawing = gc && gc->isMousePressed && !gc->doneDraw() && gc->currentState() == GameController::State::Play;
  if (bar && bar->activeSelf() != drawing) bar->SetActive(drawing);
  if (!drawing && gc) {
    // Hidden until the controller says a stroke may have started.
    gc->drawingChanged.Subscribe(this);
    SleepUpdates();
    return;
  }
  if (!drawing || !fill) return;
  const float left = Left(gc->lengthLine, gc->lengthLineLimit);
  fill->size.x = fullWidth * left;
  // Anchored at the bar's left end.
  Vec3 p = fill->gameObject()->localPosition();
  p.x = -fullWidth * 0.5f * (1.0f - left);
  fill->gameObject()->SetLocalPosition(p);
  // Green while there is ink, amber under a third, red at the end.
  fill->color = left > 0.33f ? Color{0.24f, 0.72f, 0.38f, 1} : left > 0.1f ? Color{1, 0.7f, 0.2f, 1} : Color{0.9f, 0.27f, 0.23f, 1};
}

LW_REGISTER_COMPONENT(InkMeter, Component)

}  // namespace lw
