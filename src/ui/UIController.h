// The screens of the game scene and the changes between them.
#pragma once

#include "common/Callback.h"
#include "platform/core/ComponentRegistry.h"

namespace lw {

class GamePlay;
class WinPopup;
class LosePopup;
class ListLevel;

class UIController : public Component {
 public:
  static UIController* instance;
  Ref<GameObject> hintObj;  // the HUD's hint button
  Ref<GamePlay> gamePlay;
  Ref<WinPopup> winPopup;
  Ref<LosePopup> losePopup;
  Ref<ListLevel> listLevel;

  // A level asked for on the command line; 0: the stored current level.
  static int requestedStartLevel;

  void OnCreate() override;
  void OnFirstFrame() override;
  void OnDestroy() override;
  // Covers the screen, runs the callback under full cover and uncovers it.
  void StartFadeScreen(Callback<> callback);

  static void Fields(FieldList<UIController>& f);
};

}  // namespace lw
