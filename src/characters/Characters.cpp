/*
 * Turns contacts into poses, and poses into the level's result. A trigger handler filters the
 * contact, then calls ShowPoseWin or ShowPoseLose, which play animation and sound through TakePose
 * and stop the character's mover. An other character's win pose starts CheckWinLose half a second
 * later, which may request a win; the girl's lose pose marks her hit at once and requests a loss
 * after the same delay. The flags isDetected and isDead keep a character from reacting or being
 * decided twice.
 */
#include "characters/Characters.h"

#include "audio/SoundManager.h"
#include "characters/CharacterStage.h"
#include "common/TaskUtil.h"
#include "foundations/LevelOutcome.h"
#include "platform/core/EventLog.h"
#include "platform/core/Log.h"
#include "platform/physics/Rigidbody2D.h"

namespace lw {

// Null when there is no level outcome or the played level is not a CharacterStage, so callers must
// check the result.
CharacterStage* CharacterStage::Current() {
  LevelOutcome* outcome = LevelOutcome::Current();
  return outcome ? dynamic_cast<CharacterStage*>(outcome->PlayedLevel()) : nullptr;
}

namespace {
CharacterStage* StageOf(const Ref<Component>& level) { return dynamic_cast<CharacterStage*>(level.get()); }
}  // namespace

template <class PlaySound>
void Characters::TakePose(const AnimCharacter& pose, PlaySound&& playSound) {
  if (pose.animName.empty()) return;
  if (SkeletonAnimation* a = anim.get()) {
    if (pose.flipX) {
      // The flip is read only when the skeleton is built: toggle, then rebuild.
      a->initialFlipX = !a->initialFlipX;
      a->Rebuild();
    }
    // Must follow the rebuild above, which makes the skeleton anew. The sound step below runs even
    // without a skeleton.
    a->SetAnimation(0, pose.animName, pose.loop);
  }
  playSound();
  // Compares squared length with a squared tolerance, so no root is needed: (0, 0) stays put,
  // while (0, 0.5) gives 0.25 and moves. The z coordinate is set to 0.
  if (pose.position.SqrMagnitude() >= 0.00001f * 0.00001f && anim) {
    anim->gameObject()->SetPosition({pose.position.x, pose.position.y, 0});
  }
}

void Characters::StopOwnMover() {
  if (auto* mover = GetComponent<CharacterMover>()) mover->StopMovingForGood();
}

// Without a stage contacts still count; forceUpdateAnim keeps a character reacting after the
// decision.
bool Characters::IgnoresContacts() const {
  CharacterStage* stage = CharacterStage::Current();
  return stage && stage->IsDecided() && !forceUpdateAnim;
}

void Characters::StopOwnBody() {
  if (auto* body = GetComponent<Rigidbody2D>()) {
    body->SetVelocity({0, 0});
    body->SetAngularVelocity(0);
  }
}

void Characters::EmitPose(const std::string& pose) const {
  EventLog::Emit("pose", {{"who", gameObject()->name}, {"pose", pose}});
}

void Characters::ShowPoseWin() {
  if (isDead) return;
  // Only an other character is finished by its win pose; the girl can take hers and stay alive.
  if (dynamic_cast<OtherCharacter*>(this)) {
    isDead = true;
    TaskUtil::Delay(this, [this] { StartRoutine(CheckWinLose()); }, 0.5f);
  }
  EmitPose("win");
  TakePose(animPoseWin, [this] {
    if (auto* sm = SoundManager::instance) {
      for (auto& clip : animPoseWin.audioAnim) sm->PlayAudioClip(clip);
    }
  });
  StopOwnMover();
}

void Characters::ShowPoseLose(int poseLose) {
  if (isDead) return;
  CharacterStage* level = CharacterStage::Current();
  if (dynamic_cast<Girl*>(this)) {
    isDead = true;
    // Marked before the pose is taken, because the sound step below chooses its clips by
    // GirlHit().
    if (level) level->MarkGirlHit();
    TaskUtil::Delay(this, [] {
      // Looked up when the delay ends, not captured, since the outcome may have changed by then.
      if (auto* outcome = LevelOutcome::Current()) outcome->RequestLose();
    }, 0.5f);
  }
  if (!animPoseLose.empty()) {
    // Poses count from 1: with two entries, 1 and 2 are valid, while 0 and 3 are logged and no
    // pose is taken.
    if (poseLose < 1 || poseLose > static_cast<int>(animPoseLose.size())) {
      Log::Error(gameObject()->name + ": lose pose " + std::to_string(poseLose) + " is not among its " +
                 std::to_string(animPoseLose.size()) + " poses");
      return;
    }
    EventLog::Emit("pose", {{"who", gameObject()->name}, {"pose", poseLose}});
    const AnimCharacter& pose = animPoseLose[static_cast<size_t>(poseLose - 1)];
    // TakePose calls this before it returns, so holding pose by reference is fine.
    TakePose(pose, [level, &pose] {
      SoundManager* sm = SoundManager::instance;
      if (!sm || !level) return;
      if (!level->GirlHit()) {
        // Before the girl is hit a lose pose makes her scream or cry.
        if (Girl* girl = level->StageGirl()) {
          if (girl->typeGirlAudio == TypeGirlAudio::SCARE) {
            sm->PlayAudioClip(sm->girlScare);
          } else {
            sm->PlayRandomAudioClip(sm->girlLoseCray);
          }
        }
      } else if (!level->PassAllOtherCharacter()) {
        for (auto& clip : pose.audioAnim) sm->PlayAudioClip(clip);
      }
    });
  } else {
    EventLog::Emit("pose", {{"who", gameObject()->name}, {"pose", poseLose}});
  }
  StopOwnMover();
}

Routine Characters::CheckWinLose() {
  // A handle, not the stage itself: the level may be replaced during the waits.
  LevelOutcome* outcome = LevelOutcome::Current();
  const Ref<Component> level = outcome ? outcome->PlayedLevel() : nullptr;
  if (!StageOf(level)) co_return;
  if (StageOf(level)->HasOtherActions()) {
    // Also ends when the stage is gone, otherwise the wait could outlive its level.
    co_await WaitUntil([level] {
      CharacterStage* stage = StageOf(level);
      return !stage || stage->OtherActionsDone();
    });
  } else {
    co_await WaitForSeconds(0);
    CharacterStage* stage = StageOf(level);
    // With two or more others and some still standing, the delay gives the rest time to fall
    // before the one check below.
    if (stage && stage->OtherCharacterCount() >= 2 && !stage->PassAllOtherCharacter())
      co_await WaitForSeconds(stage->CheckDelay());
  }
  CharacterStage* stage = StageOf(level);
  if (!stage) co_return;
  Girl* girl = stage->StageGirl();
  // The girl may have been hit during the waits; her death rules out the win.
  if (stage->PassAllOtherCharacter() && !(girl && girl->isDead)) {
    if (auto* owner = LevelOutcome::Current()) owner->RequestWin();
  }
}

void Girl::OnTriggerEnter(Collider2D& other) {
  if (isDetected) return;
  // Comes before isDetected is set, so an ignored contact does not use up her first one.
  if (IgnoresContacts()) return;
  // The girl reacts to her first contact only, whatever it is.
  isDetected = true;
  const std::string& tag = other.gameObject()->tag;
  if (tag == "Line" || tag == "Dangerous") {
    ShowPoseLose(1);
    StopOwnBody();
  }
  if (tag == "OtherCharacter") ShowPoseLose(2);
}

void OtherCharacter::OnTriggerEnter(Collider2D& other) {
  if (isDetected) return;
  if (IgnoresContacts()) return;
  const std::string& tag = other.gameObject()->tag;
  if (tag == "Line" || tag == "Dangerous") {
    // Set only for tags it reacts to, unlike the girl's: touching a platform first leaves it open
    // to a later hit.
    isDetected = true;
    ShowPoseWin();
    StopOwnBody();
  }
  if (tag == "Girl") {
    isDetected = true;
    ShowPoseLose(2);
  }
}

LW_REGISTER_COMPONENT(Characters, Component)
LW_REGISTER_COMPONENT(Girl, Characters)
LW_REGISTER_COMPONENT(OtherCharacter, Characters)

}  // namespace lw
