// The "current" engine, world, scheduler, tween manager and input are the
// newest still alive, whatever order they are destroyed in.
#include <gtest/gtest.h>

#include <memory>

#include "platform/core/Engine.h"
#include "platform/input/Input.h"
#include "platform/physics/Physics2D.h"

using namespace lw;

namespace {

TEST(CurrentInstanceTest, OlderOneDestroyedFirstLeavesTheNewerCurrent) {
  auto a = std::make_unique<Engine>();
  auto physicsA = Physics2D::Install(*a);
  auto inputA = std::make_unique<Input>();
  auto b = std::make_unique<Engine>();
  auto physicsB = Physics2D::Install(*b);
  auto inputB = std::make_unique<Input>();
  inputA.reset();
  physicsA.reset();
  a.reset();
  EXPECT_EQ(Engine::Current(), b.get());
  EXPECT_EQ(RoutineScheduler::Current(), &b->routines());
  EXPECT_EQ(TweenManager::Current(), &b->tweens());
  EXPECT_EQ(Physics2D::Current(), physicsB.get());
  EXPECT_EQ(Input::Current(), inputB.get());
  // A newest one destroyed hands back to the one before it, if that is still alive.
  auto c = std::make_unique<Engine>();
  c.reset();
  EXPECT_EQ(Engine::Current(), b.get());
  EXPECT_EQ(TweenManager::Current(), &b->tweens());
  inputB.reset();
  physicsB.reset();
  b.reset();
  EXPECT_EQ(Engine::Current(), nullptr);
  EXPECT_EQ(RoutineScheduler::Current(), nullptr);
  EXPECT_EQ(TweenManager::Current(), nullptr);
  EXPECT_EQ(Physics2D::Current(), nullptr);
  EXPECT_EQ(Input::Current(), nullptr);
}

}  // namespace
