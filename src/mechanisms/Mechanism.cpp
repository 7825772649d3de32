/*
 * Builds the error lines that place a mechanism in its level, switches off a mechanism whose data
 * failed the check, and gives the concrete mechanisms their shared steps. Questions about the
 * level go through the outcome owner and answer null or false when no level is played. CheckTree
 * words its lines as OnDataProblems does but disables nothing.
 */
#include "mechanisms/Mechanism.h"

#include "audio/SoundManager.h"
#include "common/TaskUtil.h"
#include "foundations/LevelOutcome.h"
#include "mechanisms/MechanismStage.h"
#include "platform/core/Log.h"
#include "platform/physics/Rigidbody2D.h"

namespace lw {

MechanismStage* MechanismStage::Current() {
  LevelOutcome* outcome = LevelOutcome::Current();
  // The cast also gives null when the played level does not implement MechanismStage, so callers
  // need just one null test.
  return outcome ? dynamic_cast<MechanismStage*>(outcome->PlayedLevel()) : nullptr;
}

std::string Mechanism::Where() const {
  const GameObject* g = gameObject();
  if (!g) return "?";
  // The level is the nearest object up the tree that carries a level's root component.
  const GameObject* levelRoot = nullptr;
  for (const GameObject* p = g; p; p = p->parent()) {
    if (p->GetComponent<CharacterStage>()) {
      levelRoot = p;
      break;
    }
  }
  std::string path = g->name;
  // Stops at the root's parent, so the root's own name is part of the path: "Gate" becomes
  // "Level_5/Gate". With no level root the loop never runs and the object's bare name stays.
  for (const GameObject* p = g->parent(); p && levelRoot && p != levelRoot->parent(); p = p->parent()) path = p->name + "/" + path;
  return (levelRoot ? levelRoot->name : std::string("(no level)")) + ": " + path;
}

std::vector<std::string> Mechanism::CheckTree(const GameObject& root) {
  std::vector<std::string> lines;
  for (auto* m : root.GetComponentsInChildren<Mechanism>(true)) {
    for (auto& p : m->DataProblems()) lines.push_back(m->Where() + ": " + m->ClassName() + "." + p);
  }
  return lines;
}

void Mechanism::OnDataProblems(const std::vector<std::string>& problems) {
  for (auto& p : problems) Log::Error(Where() + ": " + ClassName() + "." + p + "; the mechanism is left out");
  SetEnabled(false);
}

MechanismStage* Mechanism::CurrentLevel() { return MechanismStage::Current(); }

bool Mechanism::LevelDecided() {
  MechanismStage* lv = CurrentLevel();
  return lv && lv->IsDecided();
}

void Mechanism::PlayClip(AudioClip SoundManager::*clip) {
  if (SoundManager::instance) SoundManager::instance->PlayAudioClip(SoundManager::instance->*clip);
}

void Mechanism::Show(const Ref<GameObject>& look, bool shown) {
  if (look) look->SetActive(shown);
}

void Mechanism::Flip(const Ref<GameObject>& on, const Ref<GameObject>& off) {
  Show(on, false);
  Show(off, true);
}

void Mechanism::Release(Rigidbody2D* body, Vec2 force) {
  if (!body) return;
  // The type changes first, because a static or kinematic body does not respond to forces.
  body->SetBodyType(RigidbodyType2D::Dynamic);
  if (force.x != 0 || force.y != 0) body->AddForce(force, ForceMode2D::Force);
}

void Mechanism::AfterStep(Callback<> action) { TaskUtil::Delay(this, std::move(action), 0); }

LW_REGISTER_COMPONENT(Mechanism, Component)

}  // namespace lw
