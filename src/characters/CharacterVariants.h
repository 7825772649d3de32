// The characters of single levels: a girl or an enemy that reacts to contact
// in its own way. A variant that defines a trigger reaction replaces its base
// class's contact rule; a solid-collision reaction is added on top (the base
// classes have none). Everything else (poses, flags, the character's place in
// the level) is the base class's.
#pragma once

#include <functional>

#include "characters/Characters.h"
#include "common/DataCheck.h"

namespace lw {

// What the variants share: their checks and steps.
class CharacterVariant {
 public:
  // Reports the problems of a variant's level data: a collider, its `anim`,
  // with `solid` a solid collider (for its solid-collision reactions), and
  // what `own` finds in its own fields.
  static void Check(const Characters& c, bool solid, const std::function<void(DataCheck&)>& own = {});
};

// The other body of a collision (the object carrying the other collider's
// rigid body, or the collider's own object), by tag.
bool BodyTagged(const Collision2D& collision, std::initializer_list<const char*> tags);
bool ColliderTagged(const Collider2D* collider, std::initializer_list<const char*> tags);

// Solid hits hurt her too, once.
class GirlLv25 : public Girl {
 public:
  bool isDetectedGirlLv25 = false;
  void OnCreate() override;
  void OnCollisionBegin(const Collision2D& collision) override;
  static void Fields(FieldList<GirlLv25>& f) { f.Add("isDetectedGirlLv25", &GirlLv25::isDetectedGirlLv25); }
};

// Rides a gondola: any first solid contact sets her off; landing on a
// platform stops her mover. Her trigger hurts her whenever it is touched.
class GirlLv53 : public Girl {
 public:
  void OnCreate() override;
  void OnTriggerEnter(Collider2D& other) override;
  void OnCollisionBegin(const Collision2D& collision) override;
};

// In armour: only the line hurts her, and only as her first contact.
class GirlLv55 : public Girl {
 public:
  void OnCreate() override;
  void OnTriggerEnter(Collider2D& other) override;
};

// Defeated when it lands on a platform; it then stops dead and no longer collides.
class OtherCharacterLevel31 : public OtherCharacter {
 public:
  void OnCreate() override;
  void OnCollisionBegin(const Collision2D& collision) override;
};

// Also defeated by a solid hit of a "Dangerous" object.
class OtherCharacterLevel69 : public OtherCharacter {
 public:
  void OnCreate() override;
  void OnCollisionBegin(const Collision2D& collision) override;
};

// Asleep: the girl does not wake it; the line and hazards defeat it.
class OtherCharacterLv33 : public OtherCharacter {
 public:
  void OnCreate() override;
  void OnTriggerEnter(Collider2D& other) override;
};

// Also defeated by a solid hit of the line.
class OtherCharacterLv41 : public OtherCharacter {
 public:
  void OnCreate() override;
  void OnCollisionBegin(const Collision2D& collision) override;
};

// Also defeated by a solid hit of the line or a "Dangerous" object.
class OtherCharacterLv48 : public OtherCharacter {
 public:
  void OnCreate() override;
  void OnCollisionBegin(const Collision2D& collision) override;
};

// The girl defeats it by touching it; hazards only by a solid hit.
class OtherCharacterLv53 : public OtherCharacterLv48 {
 public:
  void OnTriggerEnter(Collider2D& other) override;
};

// Shielded: hazards through its trigger, the line only by a solid hit.
class OtherCharacterLv54 : public OtherCharacter {
 public:
  void OnCreate() override;
  void OnTriggerEnter(Collider2D& other) override;
  void OnCollisionBegin(const Collision2D& collision) override;
};

// Frozen: the line, hazards and the girl all defeat it.
class OtherCharacterLv56 : public OtherCharacter {
 public:
  void OnCreate() override;
  void OnTriggerEnter(Collider2D& other) override;
};

// The archer: its arrow goes when it is defeated.
class OtherCharacterLv59 : public OtherCharacter {
 public:
  Ref<GameObject> objArrow;
  void OnCreate() override;
  void OnTriggerEnter(Collider2D& other) override;
  static void Fields(FieldList<OtherCharacterLv59>& f) { f.Add("objArrow", &OtherCharacterLv59::objArrow); }
};

// Reacts to every entry, also after the level is decided or it is defeated.
class OtherCharacterLv77 : public OtherCharacter {
 public:
  void OnCreate() override;
  void OnTriggerEnter(Collider2D& other) override;
};

// Shows its dead-body box when defeated.
class OtherCharacterLv80 : public OtherCharacter {
 public:
  Ref<GameObject> boxOtherDead;  // inactive in the template
  void OnCreate() override;
  void OnTriggerEnter(Collider2D& other) override;
  static void Fields(FieldList<OtherCharacterLv80>& f) { f.Add("boxOtherDead", &OtherCharacterLv80::boxOtherDead); }
};

// The ghoul of the finale: the girl does not wake it; its death rattle cuts its groan.
class OtherCharacterLv80_2 : public OtherCharacter {
 public:
  void OnCreate() override;
  void OnTriggerEnter(Collider2D& other) override;
};

}  // namespace lw
