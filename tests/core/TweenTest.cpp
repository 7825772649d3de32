// Ease values, delays, completion, kill, restart and a tween's life with its target.
#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/core/Tween.h"

using namespace lw;

namespace {

TEST(Ease, ValuesAtQuarterHalfAndEnd) {
  struct Case {
    Ease ease;
    float at25, at50, at100;
  } cases[] = {
      {Ease::Linear, 0.25f, 0.5f, 1.0f},
      {Ease::InQuad, 0.0625f, 0.25f, 1.0f},
      {Ease::OutQuad, 0.4375f, 0.75f, 1.0f},
      {Ease::InOutQuad, 0.125f, 0.5f, 1.0f},
      // t^2((s+1)t - s) with s = 1.70158: dips below 0 first.
      {Ease::InBack, 0.0625f * (2.70158f * 0.25f - 1.70158f), 0.25f * (2.70158f * 0.5f - 1.70158f), 1.0f},
      // u^2((s+1)u + s) + 1, u = t - 1: overshoots past 1.
      {Ease::OutBack, 0.5625f * (2.70158f * -0.75f + 1.70158f) + 1, 0.25f * (2.70158f * -0.5f + 1.70158f) + 1, 1.0f},
  };
  for (auto& c : cases) {
    EXPECT_NEAR(EaseValue(c.ease, 0.25f), c.at25, 1e-5) << EaseName(c.ease);
    EXPECT_NEAR(EaseValue(c.ease, 0.5f), c.at50, 1e-5) << EaseName(c.ease);
    EXPECT_NEAR(EaseValue(c.ease, 1.0f), c.at100, 1e-5) << EaseName(c.ease);
    EXPECT_NEAR(EaseValue(c.ease, 0.0f), 0.0f, 1e-6) << EaseName(c.ease);
  }
  EXPECT_LT(EaseValue(Ease::InBack, 0.25f), 0.0f);
  EXPECT_GT(EaseValue(Ease::OutBack, 0.75f), 1.0f);
  EXPECT_EQ(EaseFromName(""), Ease::OutQuad);  // the default ease
  EXPECT_EQ(EaseFromName("InOutBack"), Ease::InOutBack);
  EXPECT_FALSE(EaseFromName("Bouncy"));
}

TEST(Curve, HermiteBetweenKeysClampedOutside) {
  AnimationCurve c;
  c.keys = {{0, 0, 0, 0}, {1, 1, 0, 0}};
  EXPECT_NEAR(c.Evaluate(0.5f), 0.5f, 1e-6);  // flat tangents: smoothstep
  EXPECT_NEAR(c.Evaluate(0.25f), 3 * 0.0625f - 2 * 0.015625f, 1e-6);
  EXPECT_EQ(c.Evaluate(-1), 0);
  EXPECT_EQ(c.Evaluate(2), 1);
  AnimationCurve steep;
  // Rises with slope 2 and comes back with slope -2: at the middle
  // (u^3 - 2u^2 + u) * 2 * 2 + (u^3 - u^2) * 2 * -2 = 0.5 + 0.5.
  steep.keys = {{0, 0, 0, 2}, {2, 0, -2, 0}};
  EXPECT_NEAR(steep.Evaluate(1), 1.0f, 1e-5);
  // As an ease the curve is read at t * last key time.
  EXPECT_NEAR(steep.EaseAt(0.5f), steep.Evaluate(1), 1e-6);
}

class TweenTest : public ::testing::Test {
 protected:
  Engine engine;
  GameObject* obj = engine.CreateObject("o");
};

TEST_F(TweenTest, MoveReachesEndAndCompletesOnce) {
  int done = 0;
  engine.tweens().Move(obj, {6, 0, 0}, 0.5f).SetEase(Ease::Linear).OnComplete([&] { ++done; });
  engine.RunFrames(15);  // half way
  EXPECT_NEAR(obj->position().x, 3, 1e-4);
  engine.RunFrames(15);
  EXPECT_NEAR(obj->position().x, 6, 1e-5);
  engine.RunFrames(10);
  EXPECT_EQ(done, 1);
}

TEST_F(TweenTest, DelayTakesStartValueWhenItEndsAndCarriesLeftoverTime) {
  float v = 0;
  engine.tweens()
      .Float(obj, [&] { return v; }, [&](float x) { v = x; }, 10.0f, 1.0f)
      .SetDelay(0.5f)
      .SetEase(Ease::Linear);
  engine.RunFrames(10);
  v = 4;  // changed during the delay: this is the start value
  engine.RunFrames(20);  // 0.5 s: delay just ended, no time past it
  EXPECT_NEAR(v, 4, 1e-3);
  engine.RunFrames(30);
  EXPECT_NEAR(v, 7, 1e-3);
}

TEST_F(TweenTest, ZeroDurationJumpsToEnd) {
  engine.tweens().Scale(obj, {2, 2, 1}, 0);
  engine.Frame();
  EXPECT_EQ(obj->localScale().x, 2);
}

TEST_F(TweenTest, KillStopsWithoutCompletion) {
  int done = 0;
  auto h = engine.tweens().Move(obj, {10, 0, 0}, 1).OnComplete([&] { ++done; });
  engine.RunFrames(30);
  h.Kill();
  float x = obj->position().x;
  engine.RunFrames(60);
  EXPECT_EQ(obj->position().x, x);
  EXPECT_EQ(done, 0);
}

TEST_F(TweenTest, DeactivatingOrDestroyingTheTargetEndsItForGood) {
  int done = 0;
  engine.tweens().Move(obj, {10, 0, 0}, 0.5f).OnComplete([&] { ++done; });
  engine.RunFrames(5);
  obj->SetActive(false);
  obj->SetActive(true);
  float x = obj->position().x;
  engine.RunSeconds(1);
  EXPECT_EQ(obj->position().x, x);
  EXPECT_EQ(done, 0);
  GameObject* other = engine.CreateObject("other");
  engine.tweens().Move(other, {10, 0, 0}, 0.5f).OnComplete([&] { ++done; });
  engine.Destroy(other);
  engine.RunSeconds(1);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(engine.tweens().Count(), 0u);
}

TEST_F(TweenTest, RestartReplaysFromTheFirstStartValueDelayIncluded) {
  obj->SetPosition({1, 0, 0});
  engine.tweens().Move(obj, {5, 0, 0}, 0.25f).SetDelay(0.25f).SetEase(Ease::Linear).SetId("slide");
  engine.RunSeconds(1);
  EXPECT_NEAR(obj->position().x, 5, 1e-5);
  obj->SetPosition({3, 0, 0});
  EXPECT_EQ(engine.tweens().Restart("slide"), 1);
  engine.RunFrames(10);  // inside the delay again: untouched
  EXPECT_NEAR(obj->position().x, 3, 1e-5);
  engine.RunFrames(10);  // 5 frames past the delay: from 1, not 3
  EXPECT_NEAR(obj->position().x, 1 + 4 * (5.0f / 15.0f), 1e-3);
  EXPECT_EQ(engine.tweens().Restart("nothing"), 0);
}

TEST_F(TweenTest, PathMovesAtConstantSpeedFromWhereTheObjectStands) {
  obj->SetPosition({0, 0, 0});
  // Path (0,0) -> (0,4)... the object stands elsewhere: (0,0) is prepended as the start.
  engine.tweens().Path(obj, {{3, 0, 0}, {3, 3, 0}}, 1).SetEase(Ease::Linear);
  engine.RunFrames(30);  // half of length 6: the corner
  EXPECT_NEAR(obj->position().x, 3, 1e-3);
  EXPECT_NEAR(obj->position().y, 0, 1e-3);
  engine.RunFrames(15);
  EXPECT_NEAR(obj->position().y, 1.5f, 1e-3);
  engine.RunFrames(20);
  EXPECT_NEAR(obj->position().y, 3, 1e-5);
}

// An authored ease may run out along the path and come back: each frame's
// place is found afresh, whichever segment the last frame ended on.
TEST_F(TweenTest, PathFollowsAnEaseThatTurnsBack) {
  obj->SetPosition({0, 0, 0});
  AnimationCurve outAndBack;
  outAndBack.keys = {{0, 0, 0, 0}, {0.5f, 1, 0, 0}, {1, 0.25f, 0, 0}};
  // Length 4: (0,0) (1,0) (2,0) (2,1) (2,2).
  engine.tweens().Path(obj, {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {2, 2, 0}}, 1).SetEase(outAndBack);
  struct Stop {
    int frames;  // run before the check
    Vec2 at;
  };
  const Stop stops[] = {
      {30, {2, 2}},    // the far end
      {15, {2, 0.5f}},  // e = 0.625: back on the third segment
      {15, {1, 0}},    // e = 0.25 at the end: the first point
  };
  for (const Stop& s : stops) {
    engine.RunFrames(s.frames);
    EXPECT_NEAR(obj->position().x, s.at.x, 1e-4) << "after " << engine.frameCount() << " frames";
    EXPECT_NEAR(obj->position().y, s.at.y, 1e-4) << "after " << engine.frameCount() << " frames";
  }
}

}  // namespace
