#include "common/TaskUtil.h"

#include <cmath>

#include "platform/core/Component.h"

namespace lw {

RoutineHandle TaskUtil::Delay(Component* owner, Callback<> action, float seconds) {
  if (!owner) return {};
  return owner->StartRoutine(IEDelay(seconds, std::move(action)));
}

Routine TaskUtil::IEDelay(float seconds, Callback<> action) {
  co_await WaitForSeconds(seconds);
  action();
}

float TaskUtil::Round(float value, int digits) {
  const float scale = std::pow(10.0f, static_cast<float>(digits));
  const float v = value * scale;
  // Nearest integer with ties to even; the tie test looks at v's fraction in
  // double precision, so 0.5625 * 100 = 56.25 is no tie and 55.5 is.
  const double dv = static_cast<double>(v);
  const double fl = std::floor(dv);
  const double frac = dv - fl;
  double r;
  if (frac > 0.5) {
    r = fl + 1;
  } else if (frac < 0.5) {
    r = fl;
  } else {
    r = std::fmod(fl, 2.0) == 0.0 ? fl : fl + 1;
  }
  return static_cast<float>(r) / scale;
}

}  // namespace lw
