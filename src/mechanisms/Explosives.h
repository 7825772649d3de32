// Bombs and charges. An explosion does its harm only through the blast areas
// (colliders or objects of the level) that it switches on; whom a blast area
// hurts is the tag the level gives it. Each explosion shows its effect (a
// flash, sparks and debris, set up in the level) and plays the bang.
#pragma once

#include "mechanisms/Prop.h"
#include "platform/render/ShapeRenderer.h"

namespace lw {

// A bomb: goes off once, when it lands on the ground or meets a character;
// only a "BoxBoomExplode" contact also switches on its own blast area. Its
// first collider goes off with it, and a bomb whose first collider is off
// does not go off again (its armed blast area meeting a character is no
// second bang).
class Boom : public Prop {
 public:
  Ref<ParticleEffect> effect;
  Ref<BoxCollider2D> boxBoomExplode;  // the blast area, disabled in the template

  void OnCollisionBegin(const Collision2D& collision) override;
  void OnTriggerEnter(Collider2D& other) override;
  void Explode();

  static void Fields(FieldList<Boom>& f) {
    f.Add("effect", &Boom::effect).Add("boxBoomExplode", &Boom::boxBoomExplode);
  }

 protected:
  void CheckData(DataCheck& check) const override;
};

// The charges whose explosion decides between winning and losing boxes: it
// switches on exactly one of boxLose (the girl's protection has gone),
// boxWin2 (the protection stands and switchFllow shows) or boxWin.
class OutcomeCharge : public Prop {
 public:
  Ref<Collider2D> boxWin, boxLose, boxWin2, boxProtectGirl;
  Ref<GameObject> wood;
  Ref<ParticleEffect> effect;
  Ref<GameObject> switchFllow;

  // The box that the explosion switches on at this moment (null when the
  // level data lacks it).
  Collider2D* ChosenBox() const;

  static void Fields(FieldList<OutcomeCharge>& f) {
    f.Add("boxWin", &OutcomeCharge::boxWin)
        .Add("boxLose", &OutcomeCharge::boxLose)
        .Add("boxWin2", &OutcomeCharge::boxWin2)
        .Add("boxProtectGirl", &OutcomeCharge::boxProtectGirl)
        .Add("wood", &OutcomeCharge::wood)
        .Add("effect", &OutcomeCharge::effect)
        .Add("switchFllow", &OutcomeCharge::switchFllow);
  }

 protected:
  OutcomeCharge() = default;
  void CheckData(DataCheck& check) const override;
  void EnableChosenBox() const;
};

// Set off by the line; no flag of its own.
class TNTLevel16 : public OutcomeCharge {
 public:
  void OnTriggerEnter(Collider2D& other) override;
};

// Set off once, by the line or by a "Dangerous" object; the latter also
// switches on boxWin3 and leaves the charge without a body where it stands.
class TrapBoomLv16 : public OutcomeCharge {
 public:
  Ref<Collider2D> boxWin3;
  bool showEf = false;  // has exploded

  void OnTriggerEnter(Collider2D& other) override;
  static void Fields(FieldList<TrapBoomLv16>& f) {
    f.Add("boxWin3", &TrapBoomLv16::boxWin3).Add("showEf", &TrapBoomLv16::showEf);
  }

 protected:
  void CheckData(DataCheck& check) const override;
};

// Set off by the line; its blast area comes on 0.2 s after the bang.
class TNTLevel33 : public Prop {
 public:
  Ref<ShapeRenderer> sprite;
  Ref<Collider2D> col2D;
  Ref<ParticleEffect> effect;
  Ref<GameObject> boxExplode;  // the blast area, inactive in the template

  static constexpr float kBlastDelay = 0.2f;

  void OnTriggerEnter(Collider2D& other) override;
  static void Fields(FieldList<TNTLevel33>& f) {
    f.Add("sprite", &TNTLevel33::sprite)
        .Add("col2D", &TNTLevel33::col2D)
        .Add("effect", &TNTLevel33::effect)
        .Add("boxExplode", &TNTLevel33::boxExplode);
  }

 protected:
  void CheckData(DataCheck& check) const override;
};

// Three charges that go off one after the other: the first at once, the
// second 0.2 s and the third 0.4 s later. What the third one does is the
// level's own (Last()).
class ChainCharge : public Prop {
 public:
  Ref<ParticleEffect> effect_1, effect_2, effect_3;
  Ref<GameObject> tnt_2, tnt_3;
  Ref<ShapeRenderer> tnt_1;

  static constexpr float kSecondDelay = 0.2f;
  static constexpr float kThirdDelay = 0.4f;

  static void Fields(FieldList<ChainCharge>& f) {
    f.Add("effect_1", &ChainCharge::effect_1)
        .Add("effect_2", &ChainCharge::effect_2)
        .Add("effect_3", &ChainCharge::effect_3)
        .Add("tnt_2", &ChainCharge::tnt_2)
        .Add("tnt_3", &ChainCharge::tnt_3)
        .Add("tnt_1", &ChainCharge::tnt_1);
  }

 protected:
  ChainCharge() = default;
  void CheckData(DataCheck& check) const override;
  // Starts the chain: the first bang now, the two others delayed.
  void SetOff();
  virtual void Last() = 0;
};

// The chain drops the thorns once the plank holding them is blown; every
// entry of the line starts the whole chain again.
class TrapBoomLv63 : public ChainCharge {
 public:
  Ref<ParticleEffect> effect_wook;
  Ref<GameObject> wook;
  Ref<Rigidbody2D> thornFall;

  void OnTriggerEnter(Collider2D& other) override;
  static void Fields(FieldList<TrapBoomLv63>& f) {
    f.Add("effect_wook", &TrapBoomLv63::effect_wook)
        .Add("wook", &TrapBoomLv63::wook)
        .Add("thornFall", &TrapBoomLv63::thornFall);
  }

 protected:
  void CheckData(DataCheck& check) const override;
  void Last() override;
};

// The chain, once, set off by the line or an enemy; its last charge brings
// up the blast area.
class TrapBoomLv80 : public ChainCharge {
 public:
  Ref<GameObject> boxBoom;
  bool isExplo = false;

  void OnTriggerEnter(Collider2D& other) override;
  static void Fields(FieldList<TrapBoomLv80>& f) {
    f.Add("boxBoom", &TrapBoomLv80::boxBoom).Add("isExplo", &TrapBoomLv80::isExplo);
  }

 protected:
  void CheckData(DataCheck& check) const override;
  void Last() override;
};

// A bomb set off by a "CheckBoomLevel49" sensor; its blast area is off from
// its first frame and comes on 0.15 s after the bang.
class ColliderBoomLv49 : public Prop {
 public:
  Ref<ParticleEffect> effectBoom;
  Ref<Collider2D> boxDangerous;
  bool isExplode = false;

  static constexpr float kBlastDelay = 0.15f;

  void OnFirstFrame() override;
  void OnTriggerEnter(Collider2D& other) override;
  static void Fields(FieldList<ColliderBoomLv49>& f) {
    f.Add("effectBoom", &ColliderBoomLv49::effectBoom)
        .Add("boxDangerous", &ColliderBoomLv49::boxDangerous)
        .Add("isExplode", &ColliderBoomLv49::isExplode);
  }

 protected:
  void CheckData(DataCheck& check) const override;
};

// The plank that holds a bomb: the line breaks it, the bomb falls, and the
// plank lets everything through from then on.
class TrapWookLv16 : public Prop {
 public:
  Ref<ParticleEffect> effect;
  Ref<Rigidbody2D> rgbBoom;

  void OnCollisionBegin(const Collision2D& collision) override;
  static void Fields(FieldList<TrapWookLv16>& f) {
    f.Add("effect", &TrapWookLv16::effect).Add("rgbBoom", &TrapWookLv16::rgbBoom);
  }

 protected:
  void CheckData(DataCheck& check) const override;
};

}  // namespace lw
