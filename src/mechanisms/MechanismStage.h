// The level as the mechanisms see it: what the characters read of it
// (characters/CharacterStage.h) and what a trap acts on besides, the player's
// line and the level's cast. The level's root component implements it; a
// mechanism finds it through the outcome owner (foundations/LevelOutcome.h),
// so the mechanisms need nothing above them.
#pragma once

#include <vector>

#include "characters/CharacterStage.h"

namespace lw {

class GameObject;
class OtherCharacter;

class MechanismStage : public CharacterStage {
 public:
  // The stage of the level being played, or null.
  static MechanismStage* Current();

  virtual bool IsLost() const = 0;
  // The level's root object: where a line that leaves a carrier goes back to.
  virtual GameObject* StageObject() const = 0;
  // The other characters of the level (its enemies), in level order; none missing.
  virtual std::vector<OtherCharacter*> StageOtherCharacters() const = 0;
  // The object of the line the player has drawn, or null while there is none.
  virtual GameObject* DrawnLine() const = 0;

 protected:
  ~MechanismStage() = default;
};

}  // namespace lw
