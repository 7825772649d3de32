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
  static void Fields(FieldList<GamePlay>& f) { f.Add("levelName", &GamePlay::levelName); }
};

}  // namespace lw
