/*
 * Gives the characters of particular levels their own reactions to touching lines, dangers,
 * platforms and each other. The OnCreate methods report setup problems through
 * CharacterVariant::Check. The trigger and collision handlers read the tag of what was touched,
 * then show a pose or call Defeat, often followed by StopOwnBody. Most of them return early when
 * Guarded() holds, so a handled contact is not answered twice.
 */
#include "characters/CharacterVariants.h"

#include "audio/SoundManager.h"
#include "platform/physics/Collider2D.h"
#include "platform/physics/Rigidbody2D.h"

namespace lw {

namespace {

// Taking a member pointer instead of a clip lets callers name a field without first checking that
// the manager exists.
template <class Clip>
void PlayClip(Clip SoundManager::*clip) {
  if (SoundManager* sm = SoundManager::instance) sm->PlayAudioClip(sm->*clip);
}

// The pain-voice swap: only when the checked voice still sounds is it cut
// and the clip played.
template <class Clip>
void SwapPainVoice(Clip SoundManager::*clip) {
  if (SoundManager* sm = SoundManager::instance) sm->SwapVoice(sm->*clip);
}

bool Tagged(const GameObject* g, std::initializer_list<const char*> tags) {
  if (!g) return false;
  for (const char* t : tags) {
    if (g->tag == t) return true;
  }
  return false;
}

// One collider that is not a trigger is enough, on the object or on a child. A failure is only
// recorded in check; CharacterVariant::Check reports it later.
void CheckSolid(const Characters& c, DataCheck& check) {
  for (Collider2D* col : c.gameObject()->GetComponentsInChildren<Collider2D>(true)) {
    if (!col->isTrigger) return;
  }
  check.Fail("needs a solid collider on its object or a child (its solid-collision reaction never runs)");
}

}  // namespace

// Problems from the shared tests, the optional solid test and the variant's own test are gathered
// first and reported together. The result is not returned to the caller, so handlers still test
// references such as objArrow for null.
void CharacterVariant::Check(const Characters& c, bool solid, const std::function<void(DataCheck&)>& own) {
  DataCheck check;
  check.Has<Collider2D>(c.gameObject(), "a collider", true);
  check.Set(c.anim, "anim");
  if (solid) CheckSolid(c, check);
  if (own) own(check);
  DataCheck::Report(c.type() ? c.type()->name : std::string("character"), c.gameObject(), check.problems);
}

// Looks at the collision's gameObject, whereas ColliderTagged looks at the object holding the
// collider. The two can carry different tags, so swapping one helper for the other may change
// which contacts count.
bool BodyTagged(const Collision2D& collision, std::initializer_list<const char*> tags) {
  return Tagged(collision.gameObject, tags);
}

bool ColliderTagged(const Collider2D* collider, std::initializer_list<const char*> tags) {
  return collider && Tagged(collider->gameObject(), tags);
}

// --- girls -----------------------------------------------------------------

void GirlLv25::OnCreate() { CharacterVariant::Check(*this, true); }

void GirlLv25::OnCollisionBegin(const Collision2D& collision) {
  // isDetectedGirlLv25 is set only by a Line or Dangerous contact. Touching an OtherCharacter
  // leaves it clear, so this flag does not block a later line hit.
  if (isDetectedGirlLv25 || IgnoresContacts()) return;
  if (BodyTagged(collision, {"Line", "Dangerous"})) {
    isDetectedGirlLv25 = true;
    ShowPoseLose(1);
    StopOwnBody();
  }
  if (BodyTagged(collision, {"OtherCharacter"})) ShowPoseLose(2);
}

void GirlLv53::OnCreate() { CharacterVariant::Check(*this, true); }

void GirlLv53::OnTriggerEnter(Collider2D& other) {
  if (ColliderTagged(&other, {"Line", "Dangerous"})) {
    ShowPoseLose(1);
    StopOwnBody();
  }
  if (ColliderTagged(&other, {"OtherCharacter"})) ShowPoseLose(2);
}

void GirlLv53::OnCollisionBegin(const Collision2D& collision) {
  if (Guarded()) return;
  // Set before the tag is tested, so the first contact with anything, whatever its tag, marks her
  // as detected.
  isDetected = true;
  if (BodyTagged(collision, {"Line", "Dangerous"})) {
    ShowPoseLose(1);
    StopOwnBody();
  }
  if (BodyTagged(collision, {"Platform"})) {
    if (auto* mover = GetComponent<CharacterMover>()) mover->StopMovingForGood();
    Animate("ngo-ngac-1", true);
  }
}

void GirlLv55::OnCreate() { CharacterVariant::Check(*this, false); }

void GirlLv55::OnTriggerEnter(Collider2D& other) {
  if (Guarded()) return;
  isDetected = true;
  if (!ColliderTagged(&other, {"Line"})) return;
  ShowPoseLose(1);
  Animate("bi-de", false);
  if (SoundManager* sm = SoundManager::instance) {
    // The second pain clip is the one played, so a list with fewer than two clips adds no voice
    // here instead of being read past its end.
    if (sm->girlLosePain.size() >= 2) sm->PlayAudioClip(sm->girlLosePain[1]);
  }
  StopOwnBody();
}

// --- enemies ---------------------------------------------------------------

void OtherCharacterLevel31::OnCreate() {
  CharacterVariant::Check(*this, false, [this](DataCheck& check) {
    // The landing turns the object's own collider into a trigger, so one is required on the object
    // itself.
    check.Has<Collider2D>(gameObject(), "a collider");
  });
}

void OtherCharacterLevel31::OnCollisionBegin(const Collision2D& collision) {
  if (Guarded() || !ColliderTagged(collision.collider, {"Platform"})) return;
  Defeat();
  if (auto* own = gameObject()->GetComponent<Collider2D>()) own->SetTrigger(true);
  if (auto* rb = GetComponent<Rigidbody2D>()) {
    // A kinematic body ignores gravity and forces but keeps moving at its velocity, so both
    // velocities are zeroed to hold it where it landed.
    rb->SetBodyType(RigidbodyType2D::Kinematic);
    rb->SetVelocity({0, 0});
    rb->SetAngularVelocity(0);
  }
}

void OtherCharacterLevel69::OnCreate() { CharacterVariant::Check(*this, true); }

void OtherCharacterLevel69::OnCollisionBegin(const Collision2D& collision) {
  if (Guarded()) return;
  if (ColliderTagged(collision.collider, {"Dangerous"})) Defeat();
}

void OtherCharacterLv33::OnCreate() { CharacterVariant::Check(*this, false); }

void OtherCharacterLv33::OnTriggerEnter(Collider2D& other) {
  if (Guarded()) return;
  if (ColliderTagged(&other, {"Dangerous"})) {
    Defeat();
    StopOwnBody();
  }
  // An object holds a single tag, so at most one of the two branches runs for a contact.
  if (ColliderTagged(&other, {"Line"})) {
    Defeat();
    Animate("bi-da-de", false);
    SwapPainVoice(&SoundManager::enemyPain);
    StopOwnBody();
  }
}

void OtherCharacterLv41::OnCreate() { CharacterVariant::Check(*this, true); }

void OtherCharacterLv41::OnCollisionBegin(const Collision2D& collision) {
  if (Guarded()) return;
  if (ColliderTagged(collision.collider, {"Line"})) Defeat();
}

void OtherCharacterLv48::OnCreate() { CharacterVariant::Check(*this, true); }

void OtherCharacterLv48::OnCollisionBegin(const Collision2D& collision) {
  if (Guarded()) return;
  if (ColliderTagged(collision.collider, {"Dangerous", "Line"})) Defeat();
}

// There is no OnCreate here: the base, OtherCharacterLv48, supplies the setup check and the solid
// reaction to Dangerous and Line, and this adds a trigger reaction.
void OtherCharacterLv53::OnTriggerEnter(Collider2D& other) {
  if (Guarded()) return;
  if (ColliderTagged(&other, {"Girl", "Line"})) Defeat();
}

void OtherCharacterLv54::OnCreate() { CharacterVariant::Check(*this, true); }

void OtherCharacterLv54::OnTriggerEnter(Collider2D& other) {
  if (Guarded()) return;
  if (ColliderTagged(&other, {"Dangerous"})) {
    Defeat();
    StopOwnBody();
  }
}

// A line counts only as a solid contact and a danger only as a trigger, so the two handlers never
// answer to the same tag.
void OtherCharacterLv54::OnCollisionBegin(const Collision2D& collision) {
  if (Guarded() || !BodyTagged(collision, {"Line"})) return;
  Defeat();
  PlayClip(&SoundManager::enemyPain);
  Animate("bi-da-de", false);
  StopOwnBody();
}

void OtherCharacterLv56::OnCreate() { CharacterVariant::Check(*this, false); }

void OtherCharacterLv56::OnTriggerEnter(Collider2D& other) {
  if (Guarded()) return;
  if (ColliderTagged(&other, {"Line", "Dangerous", "Girl"})) {
    Defeat();
    StopOwnBody();
  }
}

void OtherCharacterLv59::OnCreate() {
  CharacterVariant::Check(*this, false, [this](DataCheck& check) {
    check.Set(objArrow, "objArrow");
  });
}

void OtherCharacterLv59::OnTriggerEnter(Collider2D& other) {
  if (Guarded()) return;
  if (ColliderTagged(&other, {"Line", "Dangerous"})) {
    Defeat();
    if (objArrow) objArrow->SetActive(false);
    StopOwnBody();
  }
  if (ColliderTagged(&other, {"Girl"})) {
    isDetected = true;
    ShowPoseLose(2);
  }
}

void OtherCharacterLv77::OnCreate() { CharacterVariant::Check(*this, false); }

void OtherCharacterLv77::OnTriggerEnter(Collider2D& other) {
  if (ColliderTagged(&other, {"Line", "Dangerous"})) {
    isDetected = true;
    ShowPoseWin();
    StopOwnBody();
  }
  if (ColliderTagged(&other, {"Girl"})) {
    isDetected = true;
    ShowPoseLose(2);
  }
}

void OtherCharacterLv80::OnCreate() {
  CharacterVariant::Check(*this, false, [this](DataCheck& check) {
    check.Set(boxOtherDead, "boxOtherDead");
    // The box is switched on at the moment of defeat; if it were active from the start, that
    // switch would change nothing.
    if (boxOtherDead && boxOtherDead->activeSelf()) check.Fail("boxOtherDead: must be inactive in the template");
  });
}

void OtherCharacterLv80::OnTriggerEnter(Collider2D& other) {
  if (Guarded()) return;
  if (ColliderTagged(&other, {"Line", "Dangerous"})) {
    if (boxOtherDead) boxOtherDead->SetActive(true);
    Defeat();
    StopOwnBody();
  }
  if (ColliderTagged(&other, {"Girl"})) {
    isDetected = true;
    ShowPoseLose(2);
  }
}

void OtherCharacterLv80_2::OnCreate() { CharacterVariant::Check(*this, false); }

void OtherCharacterLv80_2::OnTriggerEnter(Collider2D& other) {
  if (Guarded()) return;
  if (ColliderTagged(&other, {"Line"})) {
    Defeat();
    // Started before the swap below, which acts only while a voice still sounds; in the reverse
    // order zombieDie could be left out.
    PlayClip(&SoundManager::enemyPain);
    Animate("bi-da-de", false);
    SwapPainVoice(&SoundManager::zombieDie);
    StopOwnBody();
  }
  if (ColliderTagged(&other, {"Dangerous"})) {
    Defeat();
    StopOwnBody();
  }
}

LW_REGISTER_COMPONENT(GirlLv25, Girl)
LW_REGISTER_COMPONENT(GirlLv53, Girl)
LW_REGISTER_COMPONENT(GirlLv55, Girl)
LW_REGISTER_COMPONENT(OtherCharacterLevel31, OtherCharacter)
LW_REGISTER_COMPONENT(OtherCharacterLevel69, OtherCharacter)
LW_REGISTER_COMPONENT(OtherCharacterLv33, OtherCharacter)
LW_REGISTER_COMPONENT(OtherCharacterLv41, OtherCharacter)
LW_REGISTER_COMPONENT(OtherCharacterLv48, OtherCharacter)
LW_REGISTER_COMPONENT(OtherCharacterLv53, OtherCharacterLv48)
LW_REGISTER_COMPONENT(OtherCharacterLv54, OtherCharacter)
LW_REGISTER_COMPONENT(OtherCharacterLv56, OtherCharacter)
LW_REGISTER_COMPONENT(OtherCharacterLv59, OtherCharacter)
LW_REGISTER_COMPONENT(OtherCharacterLv77, OtherCharacter)
LW_REGISTER_COMPONENT(OtherCharacterLv80, OtherCharacter)
LW_REGISTER_COMPONENT(OtherCharacterLv80_2, OtherCharacter)

}  // namespace lw
