// The tutorial hand: shows up at a start point, presses, glides along the
// path the player should draw, fades out, pauses and repeats until the
// player's finger touches the screen.
#pragma once

#include <vector>

#include "gameplay/LevelTutorial.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/render/LineRenderer.h"
#include "platform/render/ShapeRenderer.h"

namespace lw {

class Tutorial : public LevelTutorial {
 public:
  Ref<GameObject> hand;
  Ref<ShapeRenderer> handSprite;
  Ref<GameObject> startPoint;
  Ref<LineRenderer> pathLine;
  bool completeCycle = false;

  void OnFirstFrame() override;
  void ShowTutorial() override;
  void DisableHand() override;
  void EnableHand();
  std::vector<Vec3> PathArray() const;
  Routine RunTutorial();

  static void Fields(FieldList<Tutorial>& f) {
    f.Add("hand", &Tutorial::hand)
        .Add("handSprite", &Tutorial::handSprite)
        .Add("startPoint", &Tutorial::startPoint)
        .Add("pathLine", &Tutorial::pathLine);
  }

 private:
  void SetHandAlpha(float a);
  float HandAlpha() const;
};

}  // namespace lw
