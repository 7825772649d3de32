/*
 * Runs one level from load to result. LoadLevel resets the line, swaps the level template and
 * enters Play; OnUpdate then gathers pointer positions into a single stroke and, on release, gives
 * it an outline and a body and starts CheckCompleteLevel. That routine sets the level's waiting
 * actions going and falls back to a loss after a timeout, while outcomes decided elsewhere arrive
 * through LevelOutcome. DOWin and DOLose refuse a level already marked won or lost, and a win
 * moves currentLevelID on at once, so the level on screen is tracked apart in loadedLevelID_.
 */
#include "gameplay/GameController.h"

#include <algorithm>
#include <cstdio>

#include "audio/SoundManager.h"
#include "common/TaskUtil.h"
#include "foundations/SectionSettings.h"
#include "gameplay/ActionWait.h"
#include "gameplay/Level.h"
#include "platform/core/Camera.h"
#include "platform/core/Engine.h"
#include "platform/core/EventLog.h"
#include "platform/input/Input.h"
#include "platform/core/Log.h"
#include "platform/physics/Physics2D.h"
#include "platform/physics/PolygonDecomposition.h"
#include "platform/physics/Rigidbody2D.h"
#include "platform/ui/SceneActions.h"
#include "platform/ui/UILayout.h"
#include "platform/data/Template.h"
#include "gameplay/GameScreens.h"
#include "gameplay/LevelTutorial.h"
#include "services/Bridge.h"

namespace lw {

GameController* GameController::instance = nullptr;

namespace {
constexpr float kStrokeDepth = 90.0f;
constexpr float kMinMoveSquared = 0.0009f;  // 0.03 world units
constexpr float kMinStrokeLength = 0.03f;
constexpr float kAspectSplit = 0.56f;
}  // namespace

void GameController::OnCreate() {
  Input::SetMultiTouchEnabled(false);
  instance = this;
  LevelOutcome::Register(this);
  if (unlockAllLevel) {
    SectionSettings::Transaction progress;
    SectionSettings::SetBiggestPlayLevel(SectionSettings::TotalLevel());
    SectionSettings::SetCurrentLevel(SectionSettings::TotalLevel());
  }
  // Read after the unlock above, so that with unlockAllLevel set the game resumes on the last
  // level.
  currentLevelID = SectionSettings::CurrentLevel();
}

void GameController::OnDestroy() {
  // The static pointers are cleared before the signals are raised, so a listener that looks for
  // the controller no longer finds this one.
  if (instance == this) instance = nullptr;
  LevelOutcome::Unregister(this);
  levelShown.Raise();
  drawingChanged.Raise();
}

Component* GameController::PlayedLevel() const { return currentLevel.get(); }

float GameController::CurrentScreenAspect() const {
  Camera* cam = Camera::main();
  // Two decimals make the aspect comparable with kAspectSplit. Without a camera 0.5625 becomes
  // 56.25, rounds to 56 and gives 0.56, which equals the split: OnFirstFrame then leaves the
  // scaler's match as it is and CalibrationUI moves nothing.
  return TaskUtil::Round(cam ? cam->aspect() : 0.5625f, 2);
}

void GameController::OnFirstFrame() {
  const float shape = CurrentScreenAspect();
  if (canvasScaler) {
    if (shape < kAspectSplit) canvasScaler->matchWidthOrHeight = 0;
    if (shape > kAspectSplit) canvasScaler->matchWidthOrHeight = 1;
  }
  CalibrationUI(shape);
  if (line) line->SetPositionCount(0);
  isMousePressed = false;
  ClearStroke();
}

void GameController::CalibrationUI(float shape) {
  GameScreens* screens = GameScreens::Current();
  GameObject* hintButton = screens ? screens->HintButton() : nullptr;
  if (shape >= kAspectSplit || !hintButton) return;
  Vec3 p = hintButton->localPosition();
  // The narrower the screen, the further the button moves: a shape of 0.46 adds 0.54 * 250 = 135
  // to y. The shift is relative to the current position, so a second call would add it again.
  p.y += (1.0f - shape) * 250.0f;
  p.z = 0;
  hintButton->SetLocalPosition(p);
}

void GameController::RemoveLineBody() {
  GameObject* lineObj = lineObject();
  if (!lineObj) return;
  // Deferred (this runs inside the frame), but out of the world at once.
  if (auto* body = lineObj->GetComponent<Rigidbody2D>()) Engine::Get().Destroy(body);
}

// --- level lifecycle -----------------------------------------------------

void GameController::LoadLevel(int id) {
  SetCurrentState(State::Play);
  isCheckStateLevel = false;
  GameObject* lineObj = lineObject();
  if (lineObj) {
    lineObj->SetActive(true);
    line->SetPositionCount(0);
    // The body of the last stroke may have moved and turned the line object, so its transform is
    // put back before new points are drawn.
    lineObj->SetPosition({0, 0, 0});
    lineObj->SetRotation(0);
    lineObj->SetLocalScale({1, 1, 1});
    if (auto* col = lineObj->GetComponent<Collider2D>(); col && col->isTrigger) col->SetTrigger(false);
  }
  // Three coincident points enclose no area, so the outline of the previous stroke does not linger
  // until the next one is released.
  if (polCollider) polCollider->SetPoints({{0, 0}, {0, 0}, {0, 0}});
  RemoveLineBody();
  isMousePressed = false;
  SetDoneDraw(false);
  GameScreens* screens = GameScreens::Current();
  if (screens) screens->SetLevelName("Level " + std::to_string(id));
  const std::string path = std::string(LevelPath) + std::to_string(id);
  DestroyLevel();

  auto tpl = Assets::Exists(path) ? Assets::Load(path) : nullptr;
  // The old level is already destroyed here, so a failed load leaves no level on screen;
  // currentLevelID keeps its former value.
  if (!tpl) {
    Log::Error("level template \"" + path + "\" could not be loaded");
    SetCurrentState(State::UI);  // nothing to draw in
    if (screens) screens->LevelUnavailable(id);
    return;
  }
  GameObject* levelObj = Assets::Instantiate(tpl, levelParent.get());
  currentLevelPrefab = levelObj;
  loadedLevelID_ = levelObj ? id : 0;
  levelShown.Raise();
  currentLevel = levelObj ? levelObj->GetComponent<Level>() : nullptr;
  if (!currentLevel) Log::Error("level template \"" + path + "\" has no Level on its root");
  if (lineObj && levelObj) lineObj->SetParent(levelObj, true);
  currentLevelID = id;
  // True only while level 79 of 80 is the one loaded. Once currentLevelID has moved on to 80, this
  // flag is what tells "79 was just finished" from "80 was just finished", since the clamp keeps
  // the number at 80 in both cases.
  playBeforeLastLevel = id == SectionSettings::TotalLevel() - 1;
  GameObject* hintButton = screens ? screens->HintButton() : nullptr;
  if (hintButton) {
    if (auto* b = hintButton->GetComponent<Button>()) b->interactable = true;
  }
  if (coroutineCompleteLevel.IsRunning()) coroutineCompleteLevel.Stop();
  // The handle is emptied, not just stopped: the release of the next stroke starts a check only
  // when the handle's id is 0.
  coroutineCompleteLevel = RoutineHandle();
  if (hintButton) hintButton->SetActive(true);
  if (currentLevelID <= 2 && currentLevel) currentLevel->UseHint();
  if (Bridge::instance) Bridge::instance->SendEventLoadLevel(currentLevelID);
  EventLog::Emit("level", {{"action", "load"}, {"level", id}});
}

void GameController::DestroyLevel() {
  // The pen marker belongs to a stroke of the level that goes.
  if (objPen) objPen->SetActive(false);
  if (GameObject* lineObj = lineObject()) {
    // LoadLevel hangs the line under the level, so it must move back to its own parent before the
    // level is destroyed, or it would be destroyed along with it.
    lineObj->SetParent(lineParent.get(), true);
    line->SetPositionCount(0);
    lineObj->SetPosition({0, 0, 0});
    lineObj->SetRotation(0);
    lineObj->SetLocalScale({1, 1, 1});
  }
  if (GameObject* lvl = currentLevelPrefab.get()) {
    EventLog::Emit("level", {{"action", "destroy"}, {"level", loadedLevelID_}});
    Engine::Get().Destroy(lvl);
  }
  currentLevelPrefab.Reset();
  loadedLevelID_ = 0;
  levelShown.Raise();
  Assets::UnloadUnused();
}

void GameController::NextLevelData() {
  // Both levels reach the disk together: a kill between them would resume on
  // the level just won with the next one unlocked.
  SectionSettings::Transaction progress;
  // The unlock advances only when the furthest level is the one finished. With 10 unlocked,
  // finishing 10 gives 11 for both values, while finishing 5 again leaves 10 unlocked and makes 6
  // current. Finishing 80 leaves both at 80.
  const int total = SectionSettings::TotalLevel();
  if (currentLevelID == SectionSettings::BiggestPlayLevel())
    SectionSettings::SetBiggestPlayLevel(ClampInt(SectionSettings::BiggestPlayLevel() + 1, 0, total));
  currentLevelID = ClampInt(currentLevelID + 1, 0, total);
  SectionSettings::SetCurrentLevel(currentLevelID);
}

void GameController::ReloadLevel() {
  const int total = SectionSettings::TotalLevel();
  {
    // The inner block ends the transaction before LoadLevel runs, so the progress is not held back
    // while the level loads.
    SectionSettings::Transaction progress;
    if (currentLevelID == SectionSettings::BiggestPlayLevel())
      SectionSettings::SetBiggestPlayLevel(ClampInt(SectionSettings::BiggestPlayLevel(), 0, total));
    currentLevelID = ClampInt(currentLevelID, 0, total);
    SectionSettings::SetCurrentLevel(currentLevelID);
  }
  LoadLevel(currentLevelID);
  SetCurrentState(State::Play);
}

void GameController::ReplayLevel() {
  // After a win currentLevelID is already one ahead, so the level just played is one below it:
  // winning 12 makes it 13 and loads 12. Winning 79 gives 80 with playBeforeLastLevel set and
  // loads 79; winning 80 leaves the number at 80, so that is loaded as it stands.
  if (currentLevelID != SectionSettings::TotalLevel() || playBeforeLastLevel) {
    LoadLevel(currentLevelID - 1);
  } else {
    LoadLevel(currentLevelID);
  }
}

void GameController::NextLevel() { LoadLevel(currentLevelID); }

void GameController::OnSkipLevelButtonClick() {
  // The bridge outlives the scene and grants later: hold a handle, the
  // controller may be gone by then.
  Ref<GameController> self = this;
  if (Bridge::instance) Bridge::instance->ShowReward([self] {
    if (self) self->SkipNewLevel();
  });
}

void GameController::WatchHintVideo() {
  // A hint is refused once the stroke has been released or the level decided, as it could no
  // longer help.
  if (currentState_ != State::Play || !currentLevel || currentLevel->isWin || currentLevel->isLose || isCheckStateLevel)
    return;
  if (!Bridge::instance) return;
  Ref<GameController> self = this;
  Bridge::instance->ShowReward([self] {
    if (!self) return;
    // The level is looked up when the reward is granted, not when it was asked for, so the hint
    // goes to whichever level is current by then.
    if (self->currentLevel) self->currentLevel->UseHint();
    if (auto* sm = SoundManager::instance) sm->PlayAudioClip(sm->hintButton);
    if (Bridge::instance) Bridge::instance->SendEventWatchHintLevel(self->currentLevelID);
  });
}

void GameController::SkipNewLevel() {
  SetCurrentState(State::UI);
  NextLevelData();
  auto continuation = [this] {
    // NextLevelData has already advanced the number. Skipping 79 gives 80 with playBeforeLastLevel
    // set, so 80 is loaded; skipping 80 leaves 80 without the flag, and with no further level the
    // level select opens instead.
    if (currentLevelID != SectionSettings::TotalLevel() || playBeforeLastLevel) {
      LoadLevel(currentLevelID);
    } else {
      if (GameScreens* screens = GameScreens::Current()) screens->OpenLevelSelect(true, false);
      if (auto* sm = SoundManager::instance) sm->PlayBackgroundSound(sm->listMusicSelectLevel);
    }
  };
  // The switch is handed to the fade when there are screens to run it; otherwise it happens at
  // once.
  if (GameScreens* screens = GameScreens::Current()) {
    screens->FadeScreen(continuation);
  } else {
    continuation();
  }
}

void GameController::DOWin() {
  Level* level = currentLevel.get();
  if (!level || level->isWin || level->isLose) return;
  EventLog::Emit("outcome", {{"result", "win"}, {"level", currentLevelID}});
  // 1 s after the level's own second: the bar closes and the win popup opens.
  level->Win([this] { TaskUtil::Delay(this, [this] { ShowResult(true); }, 1.0f); });
  if (Bridge::instance) Bridge::instance->SendEventCompleteLevel(currentLevelID);
  // Comes last because it changes currentLevelID: the log entry and the report above must still
  // carry the number of the level won.
  NextLevelData();
}

void GameController::DOLose() {
  Level* level = currentLevel.get();
  if (!level || level->isWin || level->isLose) return;
  EventLog::Emit("outcome", {{"result", "lose"}, {"level", currentLevelID}});
  // Progress is left alone on a loss, so currentLevelID still names the level played. The popup
  // delay belongs to this controller and lapses if the controller is destroyed or deactivated
  // first.
  level->Lose([this] { TaskUtil::Delay(this, [this] { ShowResult(false); }, 0.1f); });
  if (Bridge::instance) Bridge::instance->SendEventFailLevel(currentLevelID);
}

void GameController::ShowResult(bool won) {
  if (GameScreens* screens = GameScreens::Current()) screens->ShowResult(won);
  RemoveLineBody();  // the level may be decided before the finger lifted: only where one exists
}

Routine GameController::CheckCompleteLevel() {
  // Held as a handle for the whole routine, because the level may be destroyed during either wait;
  // it is tested again after each one.
  Ref<Level> level = currentLevel;
  if (!level) co_return;
  const float delay = level->timeDelayCheckCompleteLevel;
  co_await WaitForSeconds(delay);
  // The delay is reported on its own line; it is no error.
  char number[32];
  std::snprintf(number, sizeof number, "%g", static_cast<double>(delay));
  Log::Info(number);
  if (!level) co_return;
  // With waiting actions present and lineHide set, the level is lost right after the first delay.
  // Otherwise the actions start waiting and may decide the level themselves.
  if (!level->actionWait.empty() && level->lineHide) {
    if (!level->isWin && !level->isLose) DOLose();
  } else {
    for (auto& a : level->actionWait) {
      if (a) a->SetWaiting(true);
    }
  }
  // The time limit for a level nothing has decided: with a first delay of 2 s, the loss comes 7 s
  // after the routine began. It also covers a level whose actionWait is empty.
  co_await WaitForSeconds(5.0);
  if (level && !level->isWin && !level->isLose) DOLose();
}

// --- drawing -------------------------------------------------------------

void GameController::SetCurrentState(State state) {
  currentState_ = state;
  WakeIfDrawable();
}

void GameController::SetDoneDraw(bool done) {
  doneDraw_ = done;
  WakeIfDrawable();
}

// Both setters end here because OnUpdate puts itself to sleep; writing either field directly could
// leave the update asleep while a stroke should be drawn.
void GameController::WakeIfDrawable() {
  drawingChanged.Raise();
  if (currentState_ == State::Play && !doneDraw_) WakeUpdates();
}

void GameController::OnUpdate() {
  // Nothing below acts outside Play or once the stroke is done.
  if (currentState_ != State::Play || doneDraw_) {
    SleepUpdates();
    return;
  }
  Pointer& pointer = Input::pointer();
  if (Camera* cam = Camera::main()) {
    const Vec3 w = cam->ScreenToWorldPoint({pointer.position().x, pointer.position().y, 0});
    mousePos = {w.x, w.y, kStrokeDepth};
  }
  // A press on the interface (a button of the bar) is the interface's, not a stroke.
  const bool pressOnUI = pointer.GetButtonDown() && HitTestUIFromBottom(pointer.position()).overUI;
  // The interface is tested only in the frame of the press, so a stroke already begun is not cut
  // off by passing over a button.
  if (pointer.GetButtonDown() && !isMousePressed && !doneDraw_ && !pressOnUI) {
    // Case A: a stroke starts; no point in this frame.
    isMousePressed = true;
    drawingChanged.Raise();
    lengthLine = 0;
    if (line) line->SetPositionCount(0);
    ClearStroke();
    if (currentLevel && currentLevel->tutorial) currentLevel->tutorial->DisableHand();
    if (objPen) objPen->SetActive(true);
  } else if (pointer.GetButton() && isMousePressed && Drawable() && !doneDraw_) {
    // Case B: drawing. The limit is tested before the point is added, so the
    // point that carries the stroke past it is still taken.
    if (GetLengthLine() >= lengthLineLimit) return;
    if (line && line->positionCount() > 0) {
      const Vec3 last = line->GetPosition(line->positionCount() - 1);
      // Distance is measured from the last point taken, not from the last frame, so slow movement
      // adds up until it counts. A step of 0.02 gives 0.0004, below 0.0009, and is skipped.
      if ((mousePos - last).SqrMagnitude() <= kMinMoveSquared) return;
    }
    pointsList.push_back(mousePos);
    if (line) {
      // The renderer's count follows pointsList, so only the newest slot has to be written.
      line->SetPositionCount(static_cast<int>(pointsList.size()));
      line->SetPosition(line->positionCount() - 1, mousePos);
    }
    if (objPen) objPen->SetPosition(mousePos);
    if (auto* sm = SoundManager::instance) sm->PlaySoundDraw();
  } else if (pointer.GetButtonUp() && isMousePressed && !doneDraw_) {
    // Case C: release.
    if (lengthLine <= kMinStrokeLength) {
      // A tap or a tiny stroke is wiped and does not use up the level's one stroke: done is not
      // set, so drawing can go on.
      lengthLine = 0;
      if (line) line->SetPositionCount(0);
      ClearStroke();
      return;
    }
    isMousePressed = false;
    SetDoneDraw(true);
    if (objPen) objPen->SetActive(false);
    if (currentLevel) {
      for (auto& d : currentLevel->drawable) {
        if (d) d->SetActive(false);
      }
      currentLevel->HideHint();
    }
    // The outline and body are in place before the completion check starts counting.
    AddPhysicForLine();
    if (coroutineCompleteLevel.id() == 0) coroutineCompleteLevel = StartRoutine(CheckCompleteLevel());
    isCheckStateLevel = true;
  }
}

bool GameController::Drawable() {
  Physics2D* physics = Physics2D::Current();
  if (!physics) return false;
  const Vec2 p = mousePos.xy();
  // A line from a point to itself tests that single point against the drawing layer.
  RaycastHit2D hit = physics->Linecast(p, p, drawLayer);
  if (!hit) return false;
  // The first collider hit is kept, and later points count only on that same one, so a stroke
  // begun in one area cannot continue in another.
  if (!currentDrawale) currentDrawale = hit.collider;
  return hit.collider == currentDrawale.get();
}

void GameController::ClearStroke() {
  // The points and their running sum must be cleared together. GetLengthLine notices only a list
  // shorter than what it has counted, so a refilled list of equal or greater size would keep the
  // old length.
  pointsList.clear();
  summedPoints_ = 0;
  summedLength_ = 0;
}

float GameController::GetLengthLine() {
  // The stroke only grows between clears: the sum goes on from the points
  // already counted, in the same order, so it is the very sum a walk of the
  // whole list would give. A list that shrank behind our back is counted again.
  if (pointsList.size() < summedPoints_) {
    summedPoints_ = 0;
    summedLength_ = 0;
  }
  // Segment j joins points j - 1 and j, hence the start at 1 or later. With 3 points counted and 5
  // in the list, j runs over 3 and 4 and adds the two new segments; an empty list or a single
  // point adds nothing.
  for (size_t j = std::max<size_t>(summedPoints_, 1); j < pointsList.size(); ++j)
    summedLength_ += (pointsList[j].xy() - pointsList[j - 1].xy()).Magnitude();
  summedPoints_ = pointsList.size();
  lengthLine = summedLength_;
  return lengthLine;
}

void GameController::AddPhysicForLine() {
  const size_t n = pointsList.size();
  // Fewer than two points form no segment, so neither outline nor body is made.
  if (n < 2 || !line) return;
  std::vector<Vec2> stroke;
  stroke.reserve(n);
  for (const Vec3& p : pointsList) stroke.push_back(p.xy());
  if (polCollider) polCollider->SetPoints(StrokeOutline(stroke, line->startWidth * 0.5f));
  GameObject* lineObj = lineObject();
  // A body already on the line is kept with its settings, so there is never a second one.
  if (lineObj && !lineObj->GetComponent<Rigidbody2D>()) {
    auto* body = lineObj->AddComponent<Rigidbody2D>();
    body->SetBodyType(RigidbodyType2D::Dynamic);
    PhysicsMaterial2D material;
    material.friction = 0.15f;
    body->SetMaterial(material);
    // Continuous detection keeps a thin, fast-falling line from passing through other colliders
    // between two physics steps.
    body->SetCollisionDetection(CollisionDetectionMode2D::Continuous);
    // The body's own linear drag is passed back in, so only the second value changes, to 0.
    body->SetDrag(body->linearDrag, 0);
    body->SetMass(1);
    body->SetGravityScale(2);
  }
  EventLog::Emit("stroke", {{"points", n}, {"outline", polCollider ? polCollider->pointCount() : 0}});
  if (auto* sm = SoundManager::instance) sm->PlayAudioClip(sm->dropLine);
}

LW_REGISTER_ACTIONS(GameController, {"OnSkipLevelButtonClick", [](GameController& c) { c.OnSkipLevelButtonClick(); }},
                    {"WatchHintVideo", [](GameController& c) { c.WatchHintVideo(); }})
LW_REGISTER_COMPONENT(GameController, Component)

}  // namespace lw
