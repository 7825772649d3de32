// Shows the player that a threat is about to act: in the last `lead` seconds
// before the watched mechanism sets off on its own (a gate lifts, a beam
// comes on), its look shakes or blinks; at any other time the look is left
// as the level placed it.
#pragma once

#include "mechanisms/Mechanism.h"

namespace lw {

enum class CueStyle { Shake, Blink };
template <>
struct EnumNames<CueStyle> {
  static constexpr const char* names[] = {"Shake", "Blink"};
};

class ThreatCue : public Mechanism {
 public:
  Ref<Mechanism> threat;
  Ref<GameObject> look;
  float lead = 0.6f;  // seconds of warning
  CueStyle style = CueStyle::Shake;

  void OnUpdate() override;
  bool cueing() const { return cueing_; }

  static void Fields(FieldList<ThreatCue>& f) {
    f.Add("threat", &ThreatCue::threat).Add("look", &ThreatCue::look).Add("lead", &ThreatCue::lead).Add("style", &ThreatCue::style);
  }

 protected:
  void CheckData(DataCheck& check) const override;

 private:
  void Stop(GameObject& shown);
  bool cueing_ = false;
  Vec3 rest_;        // the look's local position before it shook
  bool shown_ = true;  // the look's activation before it blinked
};

}  // namespace lw
