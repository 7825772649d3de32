// A particle effect leaves the update list once nothing of it is left to age,
// and a Play brings it back with its dots aging as they did before it slept.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "platform/core/Engine.h"
#include "platform/render/ParticleEffect.h"

using namespace lw;

namespace {

// Runs a function in its next update, then is dropped.
class Once : public Component {
 public:
  std::function<void()> then;
  void OnUpdate() override {
    if (then) std::exchange(then, nullptr)();
  }
};

TEST(ParticleEffectTest, SleepsWhenIdleAndAgesAgainFromThePlayOn) {
  Engine engine;
  const float dt = engine.deltaTime();
  // Created before the effect: its Play lands ahead of the effect's turn.
  auto* early = engine.CreateObject("Early")->AddComponent<Once>();
  auto* fx = engine.CreateObject("Sparks")->AddComponent<ParticleEffect>();
  auto* late = engine.CreateObject("Late")->AddComponent<Once>();
  fx->burst = 3;
  fx->lifetime = 0.1f;
  fx->duration = 0.05f;
  fx->flashRadius = 1;
  fx->flashTime = 0.2f;
  engine.Frame();
  EXPECT_TRUE(fx->updatesAsleep()) << "never played: nothing to age";

  fx->Play();
  EXPECT_FALSE(fx->updatesAsleep());
  engine.Frame();
  ASSERT_EQ(fx->dots().size(), 3u);
  EXPECT_FLOAT_EQ(fx->dots().front().age, dt);
  // The dots die within their lifetime, but the flash lasts longer: awake until it is over.
  engine.RunSeconds(0.12);
  EXPECT_TRUE(fx->dots().empty());
  EXPECT_FALSE(fx->updatesAsleep());
  engine.RunSeconds(0.1);
  EXPECT_TRUE(fx->updatesAsleep());

  // Played by an update before its own: aged in that same frame.
  early->then = [fx] { fx->Play(); };
  engine.Frame();
  ASSERT_EQ(fx->dots().size(), 3u);
  EXPECT_FLOAT_EQ(fx->dots().front().age, dt);

  // Played by an update after its own: aged from the next frame.
  engine.RunSeconds(0.3);
  ASSERT_TRUE(fx->updatesAsleep());
  late->then = [fx] { fx->Play(); };
  engine.Frame();
  ASSERT_EQ(fx->dots().size(), 3u);
  EXPECT_EQ(fx->dots().front().age, 0.0f);
  engine.Frame();
  EXPECT_FLOAT_EQ(fx->dots().front().age, dt);
}

}  // namespace
