/*
 * Checks 2D affine transforms: the order in which scale, rotation and translation act, how
 * products chain, and how inverses behave. Points are pushed through the matrices and compared
 * with results worked out by hand, within a tolerance where rounding is expected and exactly where
 * it isn't.
 */
#include "platform/core/Affine2.h"

#include <gtest/gtest.h>

namespace lw {
namespace {

void ExpectNear(Vec2 a, Vec2 b, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
}

TEST(Affine2Test, TrsScalesThenRotatesCounterClockwiseThenMoves) {
  Affine2 m = Affine2::TRS({10, 20}, 90, {2, 3});
  ExpectNear(m.Apply({1, 0}), {10, 22});   // x scaled by 2, turned onto +y
  ExpectNear(m.Apply({0, 1}), {7, 20});    // y scaled by 3, turned onto -x
  // Quarter turns are exact.
  EXPECT_EQ(Affine2::Rotation(90).Apply({1, 0}), (Vec2{0, 1}));
  EXPECT_EQ(Affine2::Rotation(-90).Apply({1, 0}), (Vec2{0, -1}));
  // 540 degrees is a full turn plus a half turn, so exactness must also hold for angles beyond one
  // turn.
  EXPECT_EQ(Affine2::Rotation(540).Apply({1, 0}), (Vec2{-1, 0}));
  ExpectNear(Affine2::Rotation(30).Apply({1, 0}), {std::cos(30 * kDeg2Rad), std::sin(30 * kDeg2Rad)});
  EXPECT_EQ(Affine2::TRS({}, 0, {1, 1}), Affine2::Identity());
}

TEST(Affine2Test, CompositionAppliesTheRightHandSideFirst) {
  Affine2 parent = Affine2::TRS({5, 0}, 90, {2, 2});
  Affine2 child = Affine2::TRS({1, 0}, 0, {1, 1});
  Vec2 p{0.5f, 0.25f};
  ExpectNear((parent * child).Apply(p), parent.Apply(child.Apply(p)));
  // The child moves the origin to (1, 0); the parent doubles it to (2, 0), turns it to (0, 2) and
  // moves it to (5, 2).
  ExpectNear((parent * child).Apply({0, 0}), {5, 2});
  Affine2 acc = parent;
  acc *= child;
  EXPECT_EQ(acc, parent * child);
  ExpectNear(parent.ApplyVector({1, 0}), {0, 2});  // no translation for directions
}

TEST(Affine2Test, InverseUndoesTheTransformAndSingularGivesZero) {
  const Affine2 cases[] = {Affine2::TRS({3, -4}, 37, {1.5f, 0.25f}), Affine2::TRS({0, 1}, -120, {-1, 2}),
                           Affine2{1, 2, 3, 4, 5, 6}};
  for (const Affine2& m : cases) {
    ASSERT_TRUE(m.IsInvertible());
    Affine2 inv = m.Inverse();
    for (Vec2 p : {Vec2{0, 0}, Vec2{1, -2}, Vec2{-7.5f, 3}}) {
      // The tolerance is wider than the default because two transforms add up their rounding, and
      // undoing a scale of 0.25 multiplies errors by four.
      ExpectNear(inv.Apply(m.Apply(p)), p, 1e-4f);
      ExpectNear(m.Apply(inv.Apply(p)), p, 1e-4f);
    }
  }
  // A zero x scale squeezes the plane onto a line, so no inverse exists and the result is all
  // zeros.
  Affine2 flat = Affine2::TRS({1, 2}, 30, {0, 1});
  EXPECT_FALSE(flat.IsInvertible());
  EXPECT_EQ(flat.Inverse(), (Affine2{0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace lw
