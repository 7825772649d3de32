#include "platform/render/ParticleEffect.h"

#include <cmath>

#include "platform/core/Engine.h"

namespace lw {

void ParticleEffect::Play() {
  playing_ = true;
  elapsed_ = 0;
  carry_ = 0;
  Emit(burst);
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
    dots_.push_back({origin, {std::cos(angle) * v, std::sin(angle) * v}, 0, lifetime * e.RandomRange(0.6f, 1.0f)});
  }
}

void ParticleEffect::OnUpdate() {
  const float dt = Engine::Get().deltaTime();
  if (playing_) {
    elapsed_ += dt;
    if (rate > 0) {
      carry_ += rate * dt;
      const int n = static_cast<int>(carry_);
      carry_ -= static_cast<float>(n);
      Emit(n);
    }
    if (duration > 0 && elapsed_ >= duration) playing_ = false;
  }
  for (auto& d : dots_) {
    d.age += dt;
    d.vel.y += gravity * dt;
    d.pos += d.vel * dt;
  }
  std::erase_if(dots_, [](const Dot& d) { return d.age >= d.life; });
}

LW_REGISTER_COMPONENT(ParticleEffect, Component)

}  // namespace lw
