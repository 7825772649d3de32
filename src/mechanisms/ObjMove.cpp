#include "mechanisms/ObjMove.h"

#include "characters/Characters.h"
#include "common/TaskUtil.h"
#include "platform/core/Engine.h"
#include "platform/physics/Collider2D.h"

namespace lw {

void TwoPointMover::CheckData(DataCheck& check) const {
  check.Set(pos1, "pos1");
  check.Set(pos2, "pos2");
  check.Set(trapMove, "trapMove");
  check.Positive(speed, "speed");
  check.NotNegative(timeDelay, "timeDelay");
}

void TwoPointMover::OnFirstFrame() {
  if (!dataOk()) return;
  restEndsAt_ = Engine::Get().time() + timeDelay;
  TaskUtil::Delay(this, [this] {
    if (contacMove) target = pos2;
    WakeUpdates();
  }, timeDelay);
}

double TwoPointMover::SecondsUntilActs() const {
  if (!dataOk() || !trapMove || restEndsAt_ < 0) return -1;
  const double left = restEndsAt_ - Engine::Get().time();
  return left > 0 ? left : -1;
}

void TwoPointMover::OnUpdate() {
  // Before the start delay and at rest, the delay's end wakes it; stopped,
  // a saw's contact ending does.
  // Each reference is looked up once a frame.
  GameObject* moving = trapMove.get();
  GameObject* mark = target.get();
  if (!moving || !contacMove || !mark) return SleepUpdates();
  if (StopsBeforeStep()) {
    trapMove.Reset();
    return;
  }
  const Vec2 goal = mark->position().xy();
  const Vec2 next = MoveTowards(moving->position().xy(), goal, speed * Engine::Get().deltaTime());
  moving->SetPosition({next.x, next.y, 0});
  if (Arrived(next, goal)) Turn();
}

bool TwoPointMover::Arrived(Vec2 at, Vec2 goal) {
  // Distance(at, goal) <= 0.005 without its square root on the way: the
  // root rounds too little to cross the threshold from outside this band.
  const float q = (at - goal).SqrMagnitude();
  if (q < 0.0049f * 0.0049f) return true;
  if (q > 0.0051f * 0.0051f) return false;
  return Distance(at, goal) <= 0.005f;
}

void TwoPointMover::Turn() {
  contacMove = false;
  target = target == pos1.get() ? pos2 : pos1;
  if (contacScale && objectScale) {
    Vec3 s = objectScale->localScale();
    objectScale->SetLocalScale({-s.x, s.y, s.z});
  }
  restEndsAt_ = Engine::Get().time() + timeDelay;
  TaskUtil::Delay(this, [this] {
    contacMove = true;
    WakeUpdates();
  }, timeDelay);
}

bool ObjMove::StopsBeforeStep() {
  if (!isCharacter) return false;
  Characters* c = character_.get();
  if (!c || c->destroyPending()) {  // as GetComponent sees it
    c = GetComponent<Characters>();
    character_ = c;
  }
  return c && c->isDead;
}

void TrapSawLv65::OnCollisionBegin(const Collision2D& c) {
  if (!dataOk() || !c.gameObject || c.gameObject->tag != "Dangerous") return;
  trapMove.Reset();
}

void TrapSawLv65::OnCollisionEnd(const Collision2D& c) {
  if (!dataOk() || !c.gameObject || c.gameObject->tag != "Dangerous") return;
  trapMove = gameObject();
  WakeUpdates();
}

LW_REGISTER_COMPONENT(TwoPointMover, Mechanism)
LW_REGISTER_COMPONENT(ObjMove, TwoPointMover)
LW_REGISTER_COMPONENT(TrapBird, TwoPointMover)
LW_REGISTER_COMPONENT(TrapSawLv65, TwoPointMover)

}  // namespace lw
