#include "mechanisms/ObjMove.h"

#include "characters/Characters.h"
#include "common/TaskUtil.h"
#include "platform/core/Engine.h"

namespace lw {

void ObjMove::OnFirstFrame() {
  TaskUtil::Delay(this, [this] {
    if (contacMove) target = pos2;
  }, timeDelay);
}

void ObjMove::OnUpdate() {
  if (!trapMove || !contacMove || !target) return;
  if (isCharacter) {
    if (auto* c = GetComponent<Characters>(); c && c->isDead) {
      trapMove.Reset();
      return;
    }
  }
  const Vec2 goal = target->position().xy();
  const Vec2 next = MoveTowards(trapMove->position().xy(), goal, speed * Engine::Get().deltaTime());
  trapMove->SetPosition({next.x, next.y, 0});
  if (Distance(next, goal) <= 0.005f) Turn();
}

void ObjMove::Turn() {
  contacMove = false;
  target = target == pos1.get() ? pos2 : pos1;
  if (contacScale && objectScale) {
    Vec3 s = objectScale->localScale();
    objectScale->SetLocalScale({-s.x, s.y, s.z});
  }
  TaskUtil::Delay(this, [this] { contacMove = true; }, timeDelay);
}

LW_REGISTER_COMPONENT(ObjMove, Component)

}  // namespace lw
