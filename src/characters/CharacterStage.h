// The level as the characters see it: the data of the level being played that
// a character's poses and checks read. The level's root component implements
// it; a character finds it through the outcome owner (foundations/LevelOutcome.h),
// so the characters need nothing above them.
#pragma once

#include <cstddef>

namespace lw {

class Girl;

class CharacterStage {
 public:
  // The stage of the level being played, or null.
  static CharacterStage* Current();

  virtual bool IsDecided() const = 0;  // won or lost
  virtual Girl* StageGirl() const = 0;
  virtual bool PassAllOtherCharacter() const = 0;
  virtual size_t OtherCharacterCount() const = 0;
  // Whether every falling object of the level has landed (true when it has none).
  virtual bool OtherActionsDone() const = 0;
  virtual bool HasOtherActions() const = 0;
  virtual float CheckDelay() const = 0;  // the level's delay before its outcome check, seconds
  // Set once the girl has been hit: from then on the lose poses play their own sounds.
  virtual bool GirlHit() const = 0;
  virtual void MarkGirlHit() = 0;

 protected:
  ~CharacterStage() = default;
};

}  // namespace lw
