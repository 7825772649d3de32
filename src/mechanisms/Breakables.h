// Planks, blocks, stones and lasers that break, drop or burn away what touches
// them. A breakable's effect is its pieces: the level sets it up as debris in
// the plank's or stone's colours, which fall where it broke.
#pragma once

#include "characters/Characters.h"
#include "mechanisms/Prop.h"
#include "platform/render/ShapeRenderer.h"

namespace lw {

// What the wood and stone breakables share: their pieces, and breaking
// (sound, pieces where it stood, the object gone).
class Breakable : public Prop {
 public:
  Ref<ParticleEffect> effect;  // the pieces

  static void Fields(FieldList<Breakable>& f) { f.Add("effect", &Breakable::effect); }

 protected:
  Breakable() = default;
  void CheckData(DataCheck& check) const override;
  // The line or a "Dangerous" object entering the trigger, or the line's body
  // touching solidly: the plank's usual causes.
  static bool LineOrDangerous(const Collider2D& other);
  static bool LineBody(const Collision2D& collision);
  static bool LineCollider(const Collision2D& collision);
  void Break(bool sound = true);
};

// The plain plank.
class WoodBroken : public Breakable {
 public:
  void OnTriggerEnter(Collider2D& other) override;
  void OnCollisionBegin(const Collision2D& collision) override;

 protected:
  virtual void Broken();
};

// A plank that also switches off the laser box that follows it.
class WoodBrokenLv67 : public WoodBroken {
 public:
  Ref<BoxCollider2D> boxLazeFollow;
  static void Fields(FieldList<WoodBrokenLv67>& f) { f.Add("boxLazeFollow", &WoodBrokenLv67::boxLazeFollow); }

 protected:
  void CheckData(DataCheck& check) const override;
  void Broken() override;
};

// Broken only by a "Dangerous" body while the level is undecided.
class WoodBrokenLv78 : public Breakable {
 public:
  void OnCollisionBegin(const Collision2D& collision) override;
};

// A shelf that holds snowballs: the line breaks it and lets them roll.
class WoodLevel14 : public Breakable {
 public:
  std::vector<Ref<Rigidbody2D>> listSnowBall;
  void OnCollisionBegin(const Collision2D& collision) override;
  static void Fields(FieldList<WoodLevel14>& f) { f.Add("listSnowBall", &WoodLevel14::listSnowBall); }

 protected:
  void CheckData(DataCheck& check) const override;
};

// Breaks silently at the line's touch.
class WoodLevel23 : public Breakable {
 public:
  void OnCollisionBegin(const Collision2D& collision) override;
};

// A wall that only a punching glove breaks; it stays active, unseen and
// without its collider, and the glove's collider goes with it.
class WoodLevel26 : public Breakable {
 public:
  Ref<ShapeRenderer> sprite;
  Ref<Collider2D> col;
  void OnTriggerEnter(Collider2D& other) override;
  static void Fields(FieldList<WoodLevel26>& f) { f.Add("sprite", &WoodLevel26::sprite).Add("col", &WoodLevel26::col); }

 protected:
  void CheckData(DataCheck& check) const override;
};

// Breaks when the line enters its trigger.
class WoodLevel30 : public Breakable {
 public:
  void OnTriggerEnter(Collider2D& other) override;
};

// Breaks at the line's touch, with no pieces to show.
class WookBreakLv31 : public Prop {
 public:
  void OnCollisionBegin(const Collision2D& collision) override;
};

// The floor of the girl's gondola: the line breaking it drops her (her mover
// stops, she falls without turning).
class WookBrokenLv53 : public Breakable {
 public:
  Ref<Girl> girlMove;
  void OnTriggerEnter(Collider2D& other) override;
  void OnCollisionBegin(const Collision2D& collision) override;
  static void Fields(FieldList<WookBrokenLv53>& f) { f.Add("girlMove", &WookBrokenLv53::girlMove); }

 protected:
  void CheckData(DataCheck& check) const override;
};

// A stone that knocks away "WoodLevel3" bodies and raises dust on the ground.
class StoneLevel3 : public Breakable {
 public:
  void OnCollisionBegin(const Collision2D& collision) override;
};

// A stone the line sets loose (and makes light); it knocks away "WoodLevel3" bodies.
class StoneLV48 : public Breakable {
 public:
  static constexpr float kLooseMass = 0.65f;
  void OnCollisionBegin(const Collision2D& collision) override;

 protected:
  void CheckData(DataCheck& check) const override;
};

// A skull hanging from something: the line's touch leaves it on its own in the level.
class SkullLevel7 : public Prop {
 public:
  void OnCollisionBegin(const Collision2D& collision) override;
};

// A beam that burns away the line or a "Dangerous" object touching it.
class TrapLazeLv58 : public Prop {
 public:
  Ref<ParticleEffect> effect;  // the burn
  static void Fields(FieldList<TrapLazeLv58>& f) { f.Add("effect", &TrapLazeLv58::effect); }
  void OnCollisionBegin(const Collision2D& collision) override;
  void OnDestroy() override;

 protected:
  void CheckData(DataCheck& check) const override { check.Set(effect, "effect"); }
};

// A laser that burns the line entering it, and goes off a moment later.
class TrapLazeItemLineLv67 : public Prop {
 public:
  Ref<ParticleEffect> effect;  // the burn
  static void Fields(FieldList<TrapLazeItemLineLv67>& f) { f.Add("effect", &TrapLazeItemLineLv67::effect); }
  static constexpr float kBurnDelay = 0.1f;
  void OnTriggerEnter(Collider2D& other) override;

 protected:
  void CheckData(DataCheck& check) const override;
};

}  // namespace lw
