/*
 * Simulates coloured dots in world space: Play emits a burst, OnUpdate adds the steady stream,
 * moves the dots and drops the expired ones. Once nothing is playing, flashing or flying, the
 * component leaves the update list, so Play has to wake it.
 */
#include "platform/render/ParticleEffect.h"

#include <cmath>

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"

namespace lw {

void ParticleEffect::Play() {
  WakeUpdates();
  playing_ = true;
  elapsed_ = 0;
  carry_ = 0;
  if (flashRadius > 0) {
    flashAge_ = 0;
    flashAt_ = gameObject()->position().xy();
  }
  Emit(burst);
  // Effects on direct children start too, and each passes it on to its own children; a child
  // without an effect ends the chain.
  for (auto& child : gameObject()->children()) {
    for (auto& c : child->components()) {
      if (auto* sub = dynamic_cast<ParticleEffect*>(c.get())) sub->Play();
    }
  }
}

bool ParticleEffect::Flash(Vec2& center, float& radius, Color& color) const {
  // This also turns away a flashTime of zero before the division below.
  if (flashAge_ < 0 || flashAge_ >= flashTime || flashRadius <= 0) return false;
  const float t = flashAge_ / flashTime;
  center = flashAt_;
  radius = flashRadius * (0.45f + 0.55f * std::sqrt(t));
  color = flashColor;
  color.a *= 1 - t * t;
  return true;
}

void ParticleEffect::Stop() { playing_ = false; }

void ParticleEffect::OnFirstFrame() {
  if (playOnStart) Play();
}

void ParticleEffect::Emit(int count) {
  Engine& e = Engine::Get();
  const Vec2 origin = gameObject()->position().xy();
  for (int i = 0; i < count; ++i) {
    const float angle = e.RandomRange(0.0f, 2 * kPi);
    const float v = speed * e.RandomRange(0.4f, 1.0f);
    Dot d{origin, {std::cos(angle) * v, std::sin(angle) * v}, 0, lifetime * e.RandomRange(0.6f, 1.0f)};
    if (chips) {
      d.angle = e.RandomRange(0.0f, kPi);
      d.spin = e.RandomRange(-12.0f, 12.0f);
    }
    dots_.push_back(d);
  }
}

void ParticleEffect::OnUpdate() {
  // Idle, nothing ages: off the update list until the next Play.
  if (!playing_ && flashAge_ < 0 && dots_.empty()) {
    SleepUpdates();
    return;
  }
  const float dt = Engine::Get().deltaTime();
  if (playing_) {
    elapsed_ += dt;
    if (rate > 0) {
      carry_ += rate * dt;
      // Whole dots leave now and the fraction waits: at rate 10 and dt 0.25, 2.5 gives 2 dots and
      // keeps 0.5, so the next frame gives 3.
      const int n = static_cast<int>(carry_);
      carry_ -= static_cast<float>(n);
      Emit(n);
    }
    if (duration > 0 && elapsed_ >= duration) playing_ = false;
  }
  if (flashAge_ >= 0) {
    flashAge_ += dt;
    if (flashAge_ >= flashTime) flashAge_ = -1;
  }
  for (auto& d : dots_) {
    d.age += dt;
    d.angle += d.spin * dt;
    d.vel.y += gravity * dt;
    d.pos += d.vel * dt;
  }
  std::erase_if(dots_, [](const Dot& d) { return d.age >= d.life; });
}

LW_REGISTER_COMPONENT(ParticleEffect, Component)

}  // namespace lw
