// The in-game bar: the level's name and its buttons.
#pragma once

#include "platform/core/ComponentRegistry.h"
#include "platform/ui/UIElements.h"

namespace lw {

class GamePlay : public Component {
 public:
  Ref<Text> levelName;
  void OnOpen();   // shows the bar; the controller's state becomes Play
  void OnClose();  // hides the bar; the controller's state becomes UI

  // The bar's buttons (bound by name in the scene). Both act only while a
  // level is in play, undecided, and no outcome is awaited (the line not yet
  // released); any other click is ignored.
  //
  // Back: under the fading cover, the level select opens at the current
  // level, the bar closes and the level goes; the select music starts at
  // once. A build without a level select screen keeps the level and says so
  // in the log.
  void OnClickSelectLevel();
  // Skip: the controller's rewarded skip to the next level.
  void OnClickSkipLevel();
  // Whether the bar's buttons take a click now.
  bool ButtonsLive() const;

  static void Fields(FieldList<GamePlay>& f) { f.Add("levelName", &GamePlay::levelName); }
};

}  // namespace lw
