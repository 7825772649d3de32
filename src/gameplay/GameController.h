// The gameplay controller of the game scene: the play state, loading and
// unloading levels, the one line the player draws and its body, and turning a
// win or a loss into stored progress, a report and the result popup.
#pragma once

#include <string>
#include <vector>

#include "common/Callback.h"
#include "foundations/LevelOutcome.h"
#include "platform/core/Math.h"
#include "platform/physics/Collider2D.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/ComponentWake.h"
#include "platform/render/LineRenderer.h"
#include "platform/core/Routine.h"
#include "platform/ui/UIElements.h"

namespace lw {

class Level;

// The owner of the level outcome while it lives (foundations/LevelOutcome.h).
class GameController : public Component, public LevelOutcome {
 public:
  enum class State { UI = 0, Play = 1 };

  static GameController* instance;

  // Drawing happens in the Play state; the update sleeps in any other, and
  // once the stroke is done, until a level or the Play state comes back.
  State currentState() const { return currentState_; }
  void SetCurrentState(State state);
  Ref<LineRenderer> line;
  Ref<GameObject> objPen;
  LayerMask drawLayer;
  bool isMousePressed = false;
  std::vector<Vec3> pointsList;
  Vec3 mousePos;
  float lengthLine = 0;
  float lengthLineLimit = 12;
  Ref<PolygonCollider2D> polCollider;
  bool doneDraw() const { return doneDraw_; }  // the stroke of this level is drawn
  Ref<GameObject> lineParent;
  Ref<Level> currentLevel;
  Ref<GameObject> currentLevelPrefab;
  Ref<GameObject> levelParent;
  static constexpr const char* LevelPath = "Levels/Level_";
  Ref<CanvasScaler> canvasScaler;
  bool playBeforeLastLevel = false;
  int currentLevelID = 1;
  bool unlockAllLevel = false;
  bool isCheckStateLevel = false;
  RoutineHandle coroutineCompleteLevel;
  Ref<Collider2D> currentDrawale;

  void OnCreate() override;
  void OnFirstFrame() override;
  void OnUpdate() override;
  void OnDestroy() override;

  void LoadLevel(int id);
  void DestroyLevel();
  void NextLevelData();
  void ReloadLevel();
  void ReplayLevel();
  void NextLevel();
  void OnSkipLevelButtonClick();
  void WatchHintVideo();
  void SkipNewLevel();
  void DOWin();
  void DOLose();
  void RequestWin() override { DOWin(); }
  void RequestLose() override { DOLose(); }
  Component* PlayedLevel() const override;
  // The length of pointsList, kept in lengthLine.
  float GetLengthLine();
  bool Drawable();
  void AddPhysicForLine();
  float CurrentScreenAspect() const;
  void CalibrationUI(float shape);
  Routine CheckCompleteLevel();

  GameObject* lineObject() const { return line ? line->gameObject() : nullptr; }

  static void Fields(FieldList<GameController>& f) {
    f.Add("line", &GameController::line)
        .Add("objPen", &GameController::objPen)
        .Add("drawLayer", &GameController::drawLayer)
        .Add("lengthLineLimit", &GameController::lengthLineLimit)
        .Add("polCollider", &GameController::polCollider)
        .Add("lineParent", &GameController::lineParent)
        .Add("levelParent", &GameController::levelParent)
        .Add("canvasScaler", &GameController::canvasScaler)
        .Add("unlockAllLevel", &GameController::unlockAllLevel);
  }

 public:
  // The number of the level on screen (0 when none is): currentLevelID moves
  // on to the next level as soon as one is won, while the won one stays up
  // under its popup.
  int loadedLevelID() const { return loadedLevelID_; }
  // Raised when loadedLevelID() changes, and when the controller goes.
  WakeSignal levelShown;
  // Raised when a stroke may start or stop being drawn: a press starts one,
  // the state or the stroke's done flag changes, the controller goes.
  WakeSignal drawingChanged;

 private:
  void RemoveLineBody();
  void SetDoneDraw(bool done);
  // Awake while a stroke can be drawn or is being drawn.
  void WakeIfDrawable();
  // Empties pointsList and the running sum of its length.
  void ClearStroke();
  size_t summedPoints_ = 0;  // the points of pointsList that summedLength_ has counted
  float summedLength_ = 0;
  State currentState_ = State::UI;
  bool doneDraw_ = false;
  // The number of the level template now instantiated (currentLevelID moves on
  // to the next level as soon as one is won or skipped); 0 when none is.
  int loadedLevelID_ = 0;
  // The end of both result continuations: HUD closed, popup opened, line body removed.
  void ShowResult(bool won);
};

}  // namespace lw
