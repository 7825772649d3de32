// A scale tween authored with the scene: `id` names it ("Out", "In"), Play()
// restarts it from the beginning (from `from` to `to` after `delay`).
#pragma once

#include <string>

#include "platform/core/ComponentRegistry.h"
#include "platform/core/Tween.h"

namespace lw {

class ScaleTween : public Component {
 public:
  std::string id;
  Vec3 from{0, 0, 1};
  Vec3 to{1, 1, 1};
  float duration = 0.25f;
  float delay = 0;
  Ease ease = Ease::OutBack;

  void Play();
  // The scale tween on `object` with this id, or null.
  static ScaleTween* On(GameObject* object, const std::string& id);

  static void Fields(FieldList<ScaleTween>& f) {
    f.Add("id", &ScaleTween::id)
        .Add("from", &ScaleTween::from)
        .Add("to", &ScaleTween::to)
        .Add("duration", &ScaleTween::duration)
        .Add("delay", &ScaleTween::delay)
        .Add("ease", &ScaleTween::ease);
  }

 private:
  TweenHandle running_;
};

}  // namespace lw
