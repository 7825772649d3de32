// Switches and the traps they set off. A switch is a trigger area; the line
// (or, for a few, something else) entering it flips the switch's on look to
// its off look, plays the switch sound and releases what it is wired to.
// Unless a class says otherwise nothing guards a switch: every later entry
// sets it off again, sound and push included.
#pragma once

#include <vector>

#include "characters/Characters.h"
#include "mechanisms/Mechanism.h"
#include "platform/physics/Collider2D.h"
#include "platform/physics/Rigidbody2D.h"
#include "platform/render/ParticleEffect.h"
#include "platform/render/SkeletonAnimation.h"

namespace lw {

// Bars that drop across a gap; with isBlockLine they also catch the line,
// which then stays where it is, fixed in the scene, touching nothing.
class Bars : public Mechanism {
 public:
  Ref<GameObject> switchOff, switchOn, barsOff, barsOn;
  bool isBlockLine = false;
  void OnTriggerEnter(Collider2D& other) override;
  static void Fields(FieldList<Bars>& f) {
    f.Add("switchOff", &Bars::switchOff)
        .Add("switchOn", &Bars::switchOn)
        .Add("barsOff", &Bars::barsOff)
        .Add("barsOn", &Bars::barsOn)
        .Add("isBlockLine", &Bars::isBlockLine);
  }

 protected:
  void CheckData(DataCheck& check) const override;
};

// A punching spring, set off only while the level is undecided.
class TrapPunchSpring : public Mechanism {
 public:
  Ref<GameObject> switchOff, switchOn, punchSpringOff, punchSpringOn;
  void OnTriggerEnter(Collider2D& other) override;
  static void Fields(FieldList<TrapPunchSpring>& f) {
    f.Add("switchOff", &TrapPunchSpring::switchOff)
        .Add("switchOn", &TrapPunchSpring::switchOn)
        .Add("punchSpringOff", &TrapPunchSpring::punchSpringOff)
        .Add("punchSpringOn", &TrapPunchSpring::punchSpringOn);
  }

 protected:
  void CheckData(DataCheck& check) const override;
};

// A switch that shoots an arrow: the switch and the bow's string flip, and
// the arrow is released and pushed. TrapSwitchBowLevel61 sets the push,
// TrapBowLevel30 has a fixed one.
class BowSwitch : public Mechanism {
 public:
  Ref<GameObject> switchOn, switchOff, lineOn, lineOff;
  Ref<Rigidbody2D> arrow;
  void OnTriggerEnter(Collider2D& other) override;
  static void Fields(FieldList<BowSwitch>& f) {
    f.Add("switchOn", &BowSwitch::switchOn)
        .Add("switchOff", &BowSwitch::switchOff)
        .Add("lineOn", &BowSwitch::lineOn)
        .Add("lineOff", &BowSwitch::lineOff)
        .Add("arrow", &BowSwitch::arrow);
  }

 protected:
  void CheckData(DataCheck& check) const override;
  virtual Vec2 Push() const = 0;
};

class TrapSwitchBowLevel61 : public BowSwitch {
 public:
  Vec2 forceArrow;
  static void Fields(FieldList<TrapSwitchBowLevel61>& f) { f.Add("forceArrow", &TrapSwitchBowLevel61::forceArrow); }

 protected:
  Vec2 Push() const override { return forceArrow; }
};

class TrapBowLevel30 : public BowSwitch {
 public:
  static constexpr Vec2 kForce{-700, 50};

 protected:
  Vec2 Push() const override { return kForce; }
};

// A silent trip: shoots the arrow; the arrow vanishes when the level is lost.
class TrapBowLevel60 : public Mechanism {
 public:
  Ref<Rigidbody2D> arrow;
  Ref<GameObject> objArrow;
  Vec2 targetArrow;
  bool check = false;  // the arrow has been hidden
  void OnTriggerEnter(Collider2D& other) override;
  void OnUpdate() override;
  static void Fields(FieldList<TrapBowLevel60>& f) {
    f.Add("arrow", &TrapBowLevel60::arrow)
        .Add("objArrow", &TrapBowLevel60::objArrow)
        .Add("targetArrow", &TrapBowLevel60::targetArrow);
  }

 protected:
  void CheckData(DataCheck& c) const override;
};

// Drops a spike; sparks where the spike lands on a "Platform". It sits on the
// spike's body, whose trigger child is the switch.
class TrapSpikeLevel17 : public Mechanism {
 public:
  Ref<GameObject> switchOn, switchOff;
  Ref<Rigidbody2D> spikeRb;
  Ref<ParticleEffect> effect;
  void OnTriggerEnter(Collider2D& other) override;
  void OnCollisionBegin(const Collision2D& c) override;
  static void Fields(FieldList<TrapSpikeLevel17>& f) {
    f.Add("switchOn", &TrapSpikeLevel17::switchOn)
        .Add("switchOff", &TrapSpikeLevel17::switchOff)
        .Add("spikeRb", &TrapSpikeLevel17::spikeRb)
        .Add("effect", &TrapSpikeLevel17::effect);
  }

 protected:
  void CheckData(DataCheck& check) const override;
};

// An arm that holds a stone; touched once, it drops it.
class TrapStoneLevel9 : public Mechanism {
 public:
  Ref<GameObject> ArmHold, ArmDrop;
  Ref<Rigidbody2D> stone;
  void OnTriggerEnter(Collider2D& other) override;
  static void Fields(FieldList<TrapStoneLevel9>& f) {
    f.Add("ArmHold", &TrapStoneLevel9::ArmHold).Add("ArmDrop", &TrapStoneLevel9::ArmDrop).Add("stone", &TrapStoneLevel9::stone);
  }

 protected:
  void CheckData(DataCheck& check) const override;
};

// A charge on a switch: the charge vanishes, the blast plays and its area
// comes on. TrapTNTLevel25 is set off by the girl, TrapTNTLv50 by the line or a hazard.
class TrapTNT : public Mechanism {
 public:
  Ref<GameObject> switchOn, switchOff, TNT;
  Ref<ParticleEffect> effect;
  Ref<Collider2D> boxExplode;
  void OnTriggerEnter(Collider2D& other) override;
  static void Fields(FieldList<TrapTNT>& f) {
    f.Add("switchOn", &TrapTNT::switchOn)
        .Add("switchOff", &TrapTNT::switchOff)
        .Add("TNT", &TrapTNT::TNT)
        .Add("effect", &TrapTNT::effect)
        .Add("boxExplode", &TrapTNT::boxExplode);
  }

 protected:
  void CheckData(DataCheck& check) const override;
  virtual bool SetsOff(const std::string& tag) const = 0;
};

class TrapTNTLevel25 : public TrapTNT {
 protected:
  bool SetsOff(const std::string& tag) const override { return tag == "Girl"; }
};

class TrapTNTLv50 : public TrapTNT {
 protected:
  bool SetsOff(const std::string& tag) const override { return tag == "Dangerous" || tag == "Line"; }
};

// Anything entering slides two boxes to their marks, in 0.5 s at constant speed.
class TrapSwitchMoveBox : public Mechanism {
 public:
  static constexpr float kSlideSeconds = 0.5f;
  Ref<GameObject> switch_on, switch_off, box_move_1, box_move_2, target_box_1, target_box_2;
  void OnTriggerEnter(Collider2D& other) override;
  static void Fields(FieldList<TrapSwitchMoveBox>& f) {
    f.Add("switch_on", &TrapSwitchMoveBox::switch_on)
        .Add("switch_off", &TrapSwitchMoveBox::switch_off)
        .Add("box_move_1", &TrapSwitchMoveBox::box_move_1)
        .Add("box_move_2", &TrapSwitchMoveBox::box_move_2)
        .Add("target_box_1", &TrapSwitchMoveBox::target_box_1)
        .Add("target_box_2", &TrapSwitchMoveBox::target_box_2);
  }

 protected:
  void CheckData(DataCheck& check) const override;
};

// Breaks a wooden block 0.1 s after the switch.
class TrapSwitchLv54 : public Mechanism {
 public:
  static constexpr float kBreakDelay = 0.1f;
  Ref<GameObject> switch_on, switch_off, result_on, result_off, objWook;
  Ref<ParticleEffect> effect;
  void OnTriggerEnter(Collider2D& other) override;
  static void Fields(FieldList<TrapSwitchLv54>& f) {
    f.Add("switch_on", &TrapSwitchLv54::switch_on)
        .Add("switch_off", &TrapSwitchLv54::switch_off)
        .Add("result_on", &TrapSwitchLv54::result_on)
        .Add("result_off", &TrapSwitchLv54::result_off)
        .Add("objWook", &TrapSwitchLv54::objWook)
        .Add("effect", &TrapSwitchLv54::effect);
  }

 protected:
  void CheckData(DataCheck& check) const override;
};

// Stops a walking enemy 0.25 s after the switch, while the level is undecided.
class TrapSwitchLv56 : public Mechanism {
 public:
  static constexpr float kStopDelay = 0.25f;
  Ref<GameObject> switch_on, switch_off, result_on, result_off;
  Ref<OtherCharacter> otherCharacterFllow;
  void OnTriggerEnter(Collider2D& other) override;
  static void Fields(FieldList<TrapSwitchLv56>& f) {
    f.Add("switch_on", &TrapSwitchLv56::switch_on)
        .Add("switch_off", &TrapSwitchLv56::switch_off)
        .Add("result_on", &TrapSwitchLv56::result_on)
        .Add("result_off", &TrapSwitchLv56::result_off)
        .Add("otherCharacterFllow", &TrapSwitchLv56::otherCharacterFllow);
  }

 protected:
  void CheckData(DataCheck& check) const override;
};

// Lights a row of charges: four blasts 0.2 s apart; the blast area comes on with the last.
class TrapSwitchBoomLv73 : public Mechanism {
 public:
  static constexpr float kStep = 0.2f;
  Ref<GameObject> switch_on, switch_off, boxDead;
  std::vector<Ref<ParticleEffect>> lstEffect;  // at least 4
  std::vector<Ref<GameObject>> objTnt;         // at least 6
  void OnTriggerEnter(Collider2D& other) override;
  static void Fields(FieldList<TrapSwitchBoomLv73>& f) {
    f.Add("switch_on", &TrapSwitchBoomLv73::switch_on)
        .Add("switch_off", &TrapSwitchBoomLv73::switch_off)
        .Add("boxDead", &TrapSwitchBoomLv73::boxDead)
        .Add("lstEffect", &TrapSwitchBoomLv73::lstEffect)
        .Add("objTnt", &TrapSwitchBoomLv73::objTnt);
  }

 protected:
  void CheckData(DataCheck& check) const override;

 private:
  void Blast(size_t effect);
};

// A spring that shows itself pressed while the line is inside its trigger.
class SpringScriptLv37 : public Mechanism {
 public:
  Ref<GameObject> springOn, springOff;
  void OnTriggerEnter(Collider2D& other) override;
  void OnTriggerExit(Collider2D& other) override;
  static void Fields(FieldList<SpringScriptLv37>& f) {
    f.Add("springOn", &SpringScriptLv37::springOn).Add("springOff", &SpringScriptLv37::springOff);
  }

 protected:
  void CheckData(DataCheck& check) const override;
};

// A cannon that fires once when the line enters its trigger.
class CannonLevel35 : public Mechanism {
 public:
  static constexpr Vec2 kForce{500, 300};
  bool isDetection = false;  // it has fired
  Ref<Rigidbody2D> rbGun;
  Ref<SkeletonAnimation> animCannon;
  void OnTriggerEnter(Collider2D& other) override;
  static void Fields(FieldList<CannonLevel35>& f) {
    f.Add("rbGun", &CannonLevel35::rbGun).Add("animCannon", &CannonLevel35::animCannon);
  }

 protected:
  void CheckData(DataCheck& check) const override;
};

}  // namespace lw
