// Seesaws fling what lands on them once, with a push given in the level, and
// the effect a prop shows when it vanishes or lands.
#pragma once

#include "mechanisms/Prop.h"

namespace lw {

// Flings the first character that reaches it (solidly or through its
// trigger). A character without a rigid body gets one.
class Seesaw : public Prop {
 public:
  Vec2 force;  // the push, in continuous-force units for one step
  bool isDone = false;

  void OnCollisionBegin(const Collision2D& collision) override;
  void OnTriggerEnter(Collider2D& other) override;
  static void Fields(FieldList<Seesaw>& f) {
    f.Add("force", &Seesaw::force, FieldRange::Coordinate()).Add("isDone", &Seesaw::isDone);
  }

 protected:
  void CheckData(DataCheck& check) const override;

 private:
  void Fling(GameObject* target, bool fromTrigger);
};

// Flings its bomb once, when the line lands on it; the line itself is not pushed.
class SeesawLV49 : public Prop {
 public:
  Vec2 force;
  Ref<GameObject> objBoom;
  bool isDone = false;

  void OnCollisionBegin(const Collision2D& collision) override;
  static void Fields(FieldList<SeesawLV49>& f) {
    f.Add("force", &SeesawLV49::force, FieldRange::Coordinate())
        .Add("objBoom", &SeesawLV49::objBoom)
        .Add("isDone", &SeesawLV49::isDone);
  }

 protected:
  void CheckData(DataCheck& check) const override;
};

// The body of the object, added when it has none.
Rigidbody2D* BodyOrNew(GameObject* g);

enum class TypeShowEffect { Disable = 0, Detection = 1 };
template <>
struct EnumNames<TypeShowEffect> {
  static constexpr const char* names[] = {"Disable", "Detection"};
};

// Disable: the effect plays where the object was whenever the component is
// disabled (its object deactivated or destroyed, with the level too).
// Detection: it plays where the object first touches a "Platform".
class ShowEffect : public Prop {
 public:
  Ref<ParticleEffect> effect;
  TypeShowEffect typeShowEffect = TypeShowEffect::Disable;

  void OnDisable() override;
  void OnCollisionBegin(const Collision2D& collision) override;
  static void Fields(FieldList<ShowEffect>& f) {
    f.Add("effect", &ShowEffect::effect).Add("typeShowEffect", &ShowEffect::typeShowEffect);
  }

 protected:
  void CheckData(DataCheck& check) const override { check.Set(effect, "effect"); }
};

}  // namespace lw
