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
  if (!threat || !look) return;
  const double left = threat->SecondsUntilActs();
  if (left <= 0 || left > lead) {
    Stop();
    return;
  }
  if (!cueing_) {
    cueing_ = true;
    rest_ = look->localPosition();
    shown_ = look->activeSelf();
  }
  const double t = Engine::Get().time();
  if (style == CueStyle::Shake) {
    const float dx = kShakeAmplitude * static_cast<float>(std::sin(t * kShakeHz * 2 * 3.14159265358979));
    look->SetLocalPosition({rest_.x + dx, rest_.y, rest_.z});
  } else {
    const bool on = std::fmod(t * kBlinkHz, 1.0) < 0.5;
    look->SetActive(on);
  }
}

void ThreatCue::Stop() {
  if (!cueing_) return;
  cueing_ = false;
  if (style == CueStyle::Shake) {
    look->SetLocalPosition(rest_);
  } else {
    look->SetActive(shown_);
  }
}

LW_REGISTER_COMPONENT(ThreatCue, Mechanism)

}  // namespace lw
