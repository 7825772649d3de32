// Two-point movers: carry a trap, an enemy or the girl back and forth between
// two marks at constant speed, resting at each. Emptying trapMove stops one for good.
#pragma once

#include "characters/Characters.h"
#include "platform/core/ComponentRegistry.h"

namespace lw {

class ObjMove : public Component, public CharacterMover {
 public:
  Ref<GameObject> pos1;
  Ref<GameObject> pos2;
  Ref<GameObject> target;  // the mark travelled to; empty until the start delay has passed
  float speed = 1;
  float timeDelay = 0;
  Ref<GameObject> trapMove;
  bool contacMove = true;
  bool contacScale = false;
  Ref<GameObject> objectScale;
  bool isCharacter = false;

  void OnFirstFrame() override;
  void OnUpdate() override;
  void StopMovingForGood() override { trapMove.Reset(); }

  static void Fields(FieldList<ObjMove>& f) {
    f.Add("pos1", &ObjMove::pos1)
        .Add("pos2", &ObjMove::pos2)
        .Add("speed", &ObjMove::speed)
        .Add("timeDelay", &ObjMove::timeDelay)
        .Add("trapMove", &ObjMove::trapMove)
        .Add("contacScale", &ObjMove::contacScale)
        .Add("objectScale", &ObjMove::objectScale)
        .Add("isCharacter", &ObjMove::isCharacter);
  }

 private:
  void Turn();
};

}  // namespace lw
