#include "ui/ScaleTween.h"

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"

namespace lw {

void ScaleTween::Play() {
  // Another tween of this object's scale (the opposite one) would fight this one.
  TweenManager& tweens = Engine::Get().tweens();
  tweens.KillTarget(gameObject());
  gameObject()->SetLocalScale(from);
  running_ = tweens.Scale(gameObject(), to, duration).SetDelay(delay).SetEase(ease);
}

ScaleTween* ScaleTween::On(GameObject* object, const std::string& wanted) {
  if (!object) return nullptr;
  for (auto& c : object->components()) {
    auto* t = dynamic_cast<ScaleTween*>(c.get());
    if (t && t->id == wanted) return t;
  }
  return nullptr;
}

LW_REGISTER_COMPONENT(ScaleTween, Component)

}  // namespace lw
