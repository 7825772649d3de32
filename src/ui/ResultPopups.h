// The win and lose popups. Both pick a random title, play the result jingle,
// fade their content in, shrink the finished level by 10 % and slide it so
// that the girl stands on the popup's board, and scale in three buttons one
// after another. The win popup adds celebration effects, records the whole
// game won after the last level and asks the rate controller whether to offer
// the rate popup; the lose popup offers a skip for a rewarded video. Every
// button goes through the screen-change cover.
#pragma once

#include <string>
#include <vector>

#include "platform/core/ComponentRegistry.h"
#include "platform/render/ParticleEffect.h"
#include "platform/ui/UIElements.h"

namespace lw {

// What both popups share.
class ResultPopup : public Component {
 public:
  Ref<CanvasGroup> container;        // alpha 0 when closed
  Ref<GameObject> boardShowLevel;    // where the girl is to stand
  Ref<Text> tittle;
  Ref<GameObject> replayButton, selectLevelButton;
  std::vector<std::string> tittleRandoms;

  bool isOpen() const { return gameObject()->activeSelf(); }
  // The level select at the current level, under the cover; the level goes.
  void OnClickSelectLevel();

 protected:
  // Steps shared by both openings: root on, a random title, the fade, the
  // level's slide and shrink (then `shrunk`), the buttons one after another
  // (then `buttonsIn`), the last one being `third`.
  void Open(GameObject* third, std::function<void()> shrunk, std::function<void()> buttonsIn);
  void CloseCommon(GameObject* third);
  virtual void OnClose() = 0;
};

class WinPopup : public ResultPopup {
 public:
  std::vector<Ref<ParticleEffect>> fxWin;
  Ref<GameObject> nextButton;

  void OnOpen();
  void OnClose() override;
  void OnClickNextLevel();
  void OnClickReplayLevel();

  static void Fields(FieldList<WinPopup>& f);
};

class LosePopup : public ResultPopup {
 public:
  Ref<GameObject> skipButton;

  void OnOpen();
  void OnClose() override;
  void OnClickReplayLevel();
  void OnClickSkipLevel();

  static void Fields(FieldList<LosePopup>& f);

 private:
  void SkipLevel();
};

}  // namespace lw
