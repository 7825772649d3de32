#include "characters/Characters.h"

#include "audio/SoundManager.h"
#include "common/TaskUtil.h"
#include "gameplay/GameController.h"
#include "gameplay/Level.h"
#include "gameplay/OtherAction.h"
#include "mechanisms/ObjMove.h"
#include "platform/core/EventLog.h"
#include "platform/core/Log.h"
#include "platform/physics/Rigidbody2D.h"

namespace lw {

namespace {
Level* CurrentLevel() {
  auto* gc = GameController::instance;
  return gc ? gc->currentLevel.get() : nullptr;
}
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
    a->SetAnimation(0, pose.animName, pose.loop);
  }
  playSound();
  if (pose.position.SqrMagnitude() >= 0.00001f * 0.00001f && anim) {
    anim->gameObject()->SetPosition({pose.position.x, pose.position.y, 0});
  }
}

void Characters::StopOwnMover() {
  if (auto* mover = GetComponent<ObjMove>()) mover->trapMove.Reset();
}

bool Characters::IgnoresContacts() const {
  Level* level = CurrentLevel();
  return level && (level->isWin || level->isLose) && !forceUpdateAnim;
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
  Level* level = CurrentLevel();
  if (dynamic_cast<Girl*>(this)) {
    isDead = true;
    if (level) level->checkAudioGirlCray = true;
    TaskUtil::Delay(this, [] {
      if (auto* gc = GameController::instance) gc->DOLose();
    }, 0.5f);
  }
  if (!animPoseLose.empty()) {
    if (poseLose < 1 || poseLose > static_cast<int>(animPoseLose.size())) {
      Log::Error(gameObject()->name + ": lose pose " + std::to_string(poseLose) + " is not among its " +
                 std::to_string(animPoseLose.size()) + " poses");
      return;
    }
    EventLog::Emit("pose", {{"who", gameObject()->name}, {"pose", poseLose}});
    const AnimCharacter& pose = animPoseLose[static_cast<size_t>(poseLose - 1)];
    TakePose(pose, [level, &pose] {
      SoundManager* sm = SoundManager::instance;
      if (!sm || !level) return;
      if (!level->checkAudioGirlCray) {
        // Before the girl is hit a lose pose makes her scream or cry.
        if (Girl* girl = level->girl.get()) {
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
  Ref<Level> level = CurrentLevel();
  if (!level) co_return;
  if (!level->otherActions.empty()) {
    co_await WaitUntil([level] {
      if (!level) return true;
      for (auto& a : level->otherActions) {
        if (a && !a->doneAction) return false;
      }
      return true;
    });
  } else {
    co_await WaitForSeconds(0);
    if (level && level->otherCharacters.size() >= 2 && !level->PassAllOtherCharacter())
      co_await WaitForSeconds(level->timeDelayCheckCompleteLevel);
  }
  if (!level) co_return;
  Girl* girl = level->girl.get();
  if (level->PassAllOtherCharacter() && !(girl && girl->isDead)) {
    if (auto* gc = GameController::instance) gc->DOWin();
  }
}

void Girl::OnTriggerEnter(Collider2D& other) {
  if (isDetected) return;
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
