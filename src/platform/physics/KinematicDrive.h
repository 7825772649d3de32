// Carrying a kinematic body moved by code with the step instead of placing it
// before: the step integrates a kinematic body (c += h v) and brings its
// fixtures up to date itself, so a body given the right velocity ends the
// step where placing it would have left it, without a transform set, a
// fixture sync and a wake query of its own.
//
// A plan holds the velocity that lands the body, to the bit, on the centre
// and angle that a teleport to (position, angle) followed by a step at rest
// would leave (signed zeros included), and what to check after the step.
#pragma once

class b2Body;
struct b2Vec2;

namespace lw {

struct KinematicDrivePlan {
  float vx = 0, vy = 0;  // the velocity for the step
  float cx = 0, cy = 0;  // where the step must leave the body's centre
  float angle = 0;       // and its angle
  float px = 0, py = 0;  // the body's origin there
  float fromX = 0, fromY = 0;  // the centre it leaves
  float placedX = 0, placedY = 0;  // where a placement would set its origin
};

// Plans the drive of `body` (kinematic, at rest, its centre at its origin)
// to where a placement of its object at `object`, turned by `angle`
// (radians), puts it: the body origin at object + rotated `origin`, in one
// step of `h` seconds. False when no velocity lands it exactly, when the body
// turns (a rotation is placed), or when the step would clamp the move.
bool PlanKinematicDrive(const b2Body& body, const b2Vec2& object, const b2Vec2& origin, float angle, float h,
                        KinematicDrivePlan& plan);

// After the step: whether the body is where the plan said.
bool KinematicDriveLanded(const b2Body& body, const KinematicDrivePlan& plan);

}  // namespace lw
