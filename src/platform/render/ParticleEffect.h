// A simple burst or stream of coloured dots: Play, Stop, and moved with its
// object. Dots may be drawn as spinning chips (debris, the pieces of a broken
// plank), and a burst may start with a flash: a bright disc that swells and
// fades where it was played (an explosion).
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
  bool chips = false;       // dots drawn as spinning chips size x size/2.5 instead of discs
  float flashRadius = 0;    // 0: no flash
  float flashTime = 0.15f;  // seconds the flash lasts
  Color flashColor{1, 0.97f, 0.8f, 0.95f};

  struct Dot {
    Vec2 pos, vel;
    float age = 0, life = 1;
    float angle = 0, spin = 0;  // chips: radians, radians per second
  };

  // Starts emitting; the effects of its child objects start with it (sparks,
  // smoke and debris of one explosion).
  void Play();
  void Stop();  // stops emitting; dots in flight fade out
  bool isPlaying() const { return playing_; }
  // The flash now: its centre, radius and colour; false when none shows.
  bool Flash(Vec2& center, float& radius, Color& color) const;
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
        .Add("sortingOrder", &ParticleEffect::sortingOrder)
        .Add("chips", &ParticleEffect::chips)
        .Add("flashRadius", &ParticleEffect::flashRadius, FieldRange{0, FieldRange::kMaxSize})
        .Add("flashTime", &ParticleEffect::flashTime, FieldRange{0, 10, true})
        .Add("flashColor", &ParticleEffect::flashColor);
  }

 private:
  void Emit(int count);
  bool playing_ = false;
  float elapsed_ = 0;
  float carry_ = 0;
  float flashAge_ = -1;  // seconds since the flash started; negative: none
  Vec2 flashAt_;
  std::vector<Dot> dots_;
};

}  // namespace lw
