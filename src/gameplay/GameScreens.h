// The screens of the game scene as gameplay drives them. The interface above
// gameplay (the UI controller) implements this and registers itself while it
// lives; gameplay never includes the interface. Every call is safe when a
// screen is missing from the scene: it then does nothing.
#pragma once

#include <string>

#include "common/Callback.h"

namespace lw {

class GameObject;

class GameScreens {
 public:
  // The registered screens; null when the scene has none.
  static GameScreens* Current() { return Slot(); }
  static void Register(GameScreens* screens) { Slot() = screens; }
  static void Unregister(GameScreens* screens) {
    if (Slot() == screens) Slot() = nullptr;
  }

  // The in-game bar's hint button, or null.
  virtual GameObject* HintButton() const = 0;
  // The level's name on the in-game bar.
  virtual void SetLevelName(const std::string& name) = 0;
  // Covers the screen, runs `underCover` under full cover and uncovers it.
  virtual void FadeScreen(Callback<> underCover) = 0;
  virtual void OpenLevelSelect(bool scrollToFirst, bool firstOpen) = 0;
  // Closes the in-game bar and opens the win or the lose popup.
  virtual void ShowResult(bool won) = 0;

 protected:
  ~GameScreens() = default;

 private:
  static GameScreens*& Slot() {
    static GameScreens* screens = nullptr;
    return screens;
  }
};

}  // namespace lw
