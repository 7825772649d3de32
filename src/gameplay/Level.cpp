/*
 * Runs a level's start, hint and outcome, and answers what characters and mechanisms ask about it.
 * The first frame finds the sound and tutorial among the children and clears the action waits;
 * after that the level acts only when called. Win and Lose raise their flag first, then change the
 * poses, and pass control back through a delayed callback.
 */
#include "gameplay/Level.h"

#include "audio/LevelSound.h"
#include "characters/Characters.h"
#include "common/TaskUtil.h"
#include "gameplay/ActionWait.h"
#include "gameplay/GameController.h"
#include "gameplay/GameScreens.h"
#include "gameplay/LevelTutorial.h"
#include "gameplay/OtherAction.h"
#include "platform/ui/SceneActions.h"

namespace lw {

void Level::Fields(FieldList<Level>& f) {
  f.Add("girl", &Level::girl)
      .Add("otherCharacters", &Level::otherCharacters)
      .Add("focus", &Level::focus)
      .Add("timeDelayCheckCompleteLevel", &Level::timeDelayCheckCompleteLevel)
      .Add("otherActions", &Level::otherActions)
      .Add("actionWait", &Level::actionWait)
      .Add("hint", &Level::hint)
      .Add("poseBefore", &Level::poseBefore)
      .Add("poseWin", &Level::poseWin)
      .Add("checkAudioGirlCray", &Level::checkAudioGirlCray)
      .Add("lineHide", &Level::lineHide)
      .Add("drawable", &Level::drawable);
}

void Level::OnFirstFrame() {
  levelSound = gameObject()->GetComponentInChildren<LevelSound>(true);
  tutorial = gameObject()->GetComponentInChildren<LevelTutorial>(true);
  // The tutorial reference is tested when the 0.25 s are over, not when the delay is started.
  TaskUtil::Delay(this, [this] {
    if (tutorial) tutorial->ShowTutorial();
  }, 0.25f);
  // The watcher sits on the controller's line, not in this level's data, and is added before the
  // loops so that they reset it too.
  if (auto* gc = GameController::instance; gc && gc->line) {
    if (auto* watcher = gc->line->GetComponent<LineScroll>()) actionWait.emplace_back(watcher);
  }
  for (auto& a : actionWait) {
    if (a) a->SetPassed(false);
  }
  for (auto& a : actionWait) {
    if (a) a->SetWaiting(false);
  }
}

void Level::UseHint() {
  GameScreens* screens = GameScreens::Current();
  if (GameObject* button = screens ? screens->HintButton() : nullptr; button && button->activeSelf()) button->SetActive(false);
  if (hint) hint->SetActive(true);
}

void Level::HideHint() {
  if (hint) hint->SetActive(false);
}

Girl* Level::StageGirl() const { return girl.get(); }

std::vector<OtherCharacter*> Level::StageOtherCharacters() const {
  std::vector<OtherCharacter*> out;
  // Empty references are skipped, so the result can be shorter than OtherCharacterCount(): three
  // entries with one empty give two pointers but a count of 3.
  for (auto& c : otherCharacters) {
    if (c) out.push_back(c.get());
  }
  return out;
}

GameObject* Level::DrawnLine() const {
  // The player's line belongs to the controller that draws it.
  GameController* gc = GameController::instance;
  return gc ? gc->lineObject() : nullptr;
}

bool Level::OtherActionsDone() const {
  // An empty list, or one holding only empty references, counts as done.
  for (auto& a : otherActions) {
    if (a && !a->doneAction) return false;
  }
  return true;
}

bool Level::PassAllOtherCharacter() const {
  for (auto& c : otherCharacters) {
    if (c && !c->isDead) return false;
  }
  return true;
}

void Level::Win(Callback<> callback) {
  // Raised before the poses change, so whatever asks IsDecided() meanwhile already sees a decided
  // level.
  isWin = true;
  // Swapped only as a pair: if either is missing, both stay as they are.
  if (poseBefore && poseWin) {
    poseBefore->SetActive(false);
    poseWin->SetActive(true);
  }
  if (girl) focus = girl->gameObject();
  if (girl) girl->ShowPoseWin();
  for (auto& c : otherCharacters) {
    if (c) c->ShowPoseWin();
  }
  TaskUtil::Delay(this, std::move(callback), 1.0f);
}

void Level::Lose(Callback<> callback) {
  isLose = true;
  if (girl) focus = girl->gameObject();
  for (auto& c : otherCharacters) {
    if (c) c->ShowPoseLose(1);
  }
  // The others take the lose pose regardless, the girl only when her forceLose is set.
  if (girl && girl->forceLose) girl->ShowPoseLose(1);
  TaskUtil::Delay(this, std::move(callback), 0.1f);
}

LW_REGISTER_COMPONENT(Level, Component)
// A level's own sounds are bound here, where the scene bindings are within reach.
LW_REGISTER_ACTIONS(LevelSound, {"PlayWinSound", [](LevelSound& s) { s.PlayWinSound(); }},
                    {"PlayLoseSound", [](LevelSound& s) { s.PlayLoseSound(); }})

}  // namespace lw
