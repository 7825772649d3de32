// Two-point movers: carry a trap, an enemy or the girl back and forth between
// two marks at constant speed, resting at each. The mover places its object
// directly; it does not push a body. Emptying a mover's trapMove stops it for
// good; characters and other mechanisms stop an ObjMove through CharacterMover.
#pragma once

#include "characters/Characters.h"
#include "mechanisms/Mechanism.h"

namespace lw {

class TwoPointMover : public Mechanism {
 public:
  Ref<GameObject> pos1;
  Ref<GameObject> pos2;
  Ref<GameObject> target;  // the mark travelled to; empty until the start delay has passed
  float speed = 1;
  float timeDelay = 0;
  Ref<GameObject> trapMove;
  bool contacMove = true;  // false while resting at a mark
  bool contacScale = false;
  Ref<GameObject> objectScale;

  void OnFirstFrame() override;
  void OnUpdate() override;
  // Until the start delay or the rest at a mark ends; negative while it travels or once stopped.
  double SecondsUntilActs() const override;

  static void Fields(FieldList<TwoPointMover>& f) {
    f.Add("pos1", &TwoPointMover::pos1)
        .Add("pos2", &TwoPointMover::pos2)
        .Add("speed", &TwoPointMover::speed)
        .Add("timeDelay", &TwoPointMover::timeDelay)
        .Add("trapMove", &TwoPointMover::trapMove)
        .Add("contacScale", &TwoPointMover::contacScale)
        .Add("objectScale", &TwoPointMover::objectScale);
  }

 protected:
  void CheckData(DataCheck& check) const override;
  // Whether the mover stops before stepping this frame (ObjMove: its character is dead).
  virtual bool StopsBeforeStep() { return false; }

 private:
  void Turn();
  // Distance(at, goal) <= 0.005, to the bit.
  static bool Arrived(Vec2 at, Vec2 goal);
  double restEndsAt_ = -1;  // game time the start delay or the current rest ends
};

// The mover of characters and the traps they ride: a character that takes a
// pose stops the ObjMove on its object (never a TrapBird or a saw).
class ObjMove : public TwoPointMover, public CharacterMover {
 public:
  bool isCharacter = false;  // stop for good once the character on this object is dead
  void StopMovingForGood() override { trapMove.Reset(); }
  static void Fields(FieldList<ObjMove>& f) { f.Add("isCharacter", &ObjMove::isCharacter); }

 protected:
  bool StopsBeforeStep() override;

 private:
  Ref<Characters> character_;  // found once; looked for again while there is none
};

// A mover for birds and flying emitters: never stopped by a character.
class TrapBird : public TwoPointMover {};

// A saw on a track: it halts while a "Dangerous" body holds it, and once that
// contact ends it moves its own object from then on.
class TrapSawLv65 : public TwoPointMover {
 public:
  void OnCollisionBegin(const Collision2D& c) override;
  void OnCollisionEnd(const Collision2D& c) override;
};

}  // namespace lw
