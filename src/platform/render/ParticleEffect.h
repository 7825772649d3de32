// A simple burst or stream of coloured dots: Play, Stop, and moved with its object.
#pragma once

#include <vector>

#include "platform/core/Math.h"
#include "platform/core/ComponentRegistry.h"

namespace lw {

class ParticleEffect : public Component {
 public:
  int burst = 24;            // dots emitted when it starts playing
  float rate = 0;            // dots per second while playing (0: a burst only)
  float duration = 1.0f;     // seconds of emission; <= 0 plays until stopped
  float lifetime = 0.8f;
  float speed = 3.0f;
  float size = 0.12f;
  float gravity = -4.0f;
  Color color{1, 0.85f, 0.2f, 1};
  Color colorEnd{1, 0.3f, 0.1f, 0};
  bool playOnStart = false;
  int sortingOrder = 50;

  struct Dot {
    Vec2 pos, vel;
    float age = 0, life = 1;
  };

  void Play();
  void Stop();  // stops emitting; dots in flight fade out
  bool isPlaying() const { return playing_; }
  const std::vector<Dot>& dots() const { return dots_; }

  void OnFirstFrame() override;
  void OnUpdate() override;
  static void Fields(FieldList<ParticleEffect>& f) {
    f.Add("burst", &ParticleEffect::burst)
        .Add("rate", &ParticleEffect::rate)
        .Add("duration", &ParticleEffect::duration)
        .Add("lifetime", &ParticleEffect::lifetime)
        .Add("speed", &ParticleEffect::speed)
        .Add("size", &ParticleEffect::size)
        .Add("gravity", &ParticleEffect::gravity)
        .Add("color", &ParticleEffect::color)
        .Add("colorEnd", &ParticleEffect::colorEnd)
        .Add("playOnStart", &ParticleEffect::playOnStart)
        .Add("sortingOrder", &ParticleEffect::sortingOrder);
  }

 private:
  void Emit(int count);
  bool playing_ = false;
  float elapsed_ = 0;
  float carry_ = 0;
  std::vector<Dot> dots_;
};

}  // namespace lw
