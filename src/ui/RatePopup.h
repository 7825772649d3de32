// The rate popup and the controller that decides when to offer it: after the
// wins that lead to levels 6, 16 and 51, each at most once, and never again
// once the player chose to rate. The answer and the last level offered are
// kept in the progress store.
#pragma once

#include "platform/core/ComponentRegistry.h"

namespace lw {

class RatePopup : public Component {
 public:
  Ref<GameObject> container;   // scale 0 when closed
  bool allowClickClose = false;  // true from 1 s after an opening began

  void OnOpen();
  void OnClose();  // ignored until allowClickClose
  void OnRateButtonClick();
  bool isOpen() const { return gameObject()->activeSelf(); }

  static void Fields(FieldList<RatePopup>& f) { f.Add("container", &RatePopup::container); }
};

class RateController : public Component {
 public:
  static RateController* instance;
  Ref<RatePopup> ratePopup;
  static constexpr const char* HasRateKey = "HasRateKey";
  static constexpr const char* RateLevelKey = "RateLevelKey";

  // The player pressed the rate button (stored as 1 or 0).
  static bool HasRate();
  static void SetHasRate(bool value);
  // The level at which the popup was last offered; 0 before the first offer.
  static int RateLevel();
  static void SetRateLevel(int value);

  void OnCreate() override;
  void OnDestroy() override;
  // Offers the popup when the current level is 6, 16 or 51, it was not offered
  // at this level or a later one, and the player has not rated.
  void CheckRateStatus();
  // Opens the popup 0.5 s later.
  void ShowRatePopup();

  static void Fields(FieldList<RateController>& f) { f.Add("ratePopup", &RateController::ratePopup); }
};

}  // namespace lw
