/*
 * Each frame turns the watched mechanism's countdown into a shake or blink of the look. The first
 * cueing frame saves the look's position and activation, and Stop puts back the one that the style
 * changes.
 */
#include "mechanisms/ThreatCue.h"

#include <cmath>

#include "platform/core/Engine.h"

namespace lw {

namespace {
constexpr float kShakeAmplitude = 0.05f;  // units
constexpr float kShakeHz = 16;
constexpr float kBlinkHz = 6;
}  // namespace

void ThreatCue::CheckData(DataCheck& check) const {
  check.Set(threat, "threat");
  check.Set(look, "look");
  check.Positive(lead, "lead");
}

void ThreatCue::OnUpdate() {
  // Each reference is looked up once a frame.
  Mechanism* watched = threat.get();
  GameObject* shown = look.get();
  if (!watched || !shown) return;
  const double left = watched->SecondsUntilActs();
  if (left <= 0 || left > lead) {
    Stop(*shown);
    return;
  }
  // Saving again on a later frame would take an already shaken position as the rest, and the look
  // would drift.
  if (!cueing_) {
    cueing_ = true;
    rest_ = shown->localPosition();
    shown_ = shown->activeSelf();
  }
  const double t = Engine::Get().time();
  if (style == CueStyle::Shake) {
    const float dx = kShakeAmplitude * static_cast<float>(std::sin(t * kShakeHz * 2 * 3.14159265358979));
    shown->SetLocalPosition({rest_.x + dx, rest_.y, rest_.z});
  } else {
    // At 6 Hz, t = 0.05 gives 0.3, shown; t = 0.1 gives 0.6, hidden.
    const bool on = std::fmod(t * kBlinkHz, 1.0) < 0.5;
    shown->SetActive(on);
  }
}

void ThreatCue::Stop(GameObject& shown) {
  if (!cueing_) return;
  cueing_ = false;
  if (style == CueStyle::Shake) {
    shown.SetLocalPosition(rest_);
  } else {
    shown.SetActive(shown_);
  }
}

LW_REGISTER_COMPONENT(ThreatCue, Mechanism)

}  // namespace lw
