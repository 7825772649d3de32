// The one owner of the outcome of the level being played. Characters,
// mechanisms and settle watchers ask for a win or a loss here and never reach
// for the game controller themselves; the owner decides whether a request
// counts (a level that is already won or lost stays as it is).
#pragma once

namespace lw {

class Component;

class LevelOutcome {
 public:
  // The registered owner; null when no game scene runs.
  static LevelOutcome* Current() { return Slot(); }
  // The owner registers itself while it lives and clears the slot when it goes
  // (only if it is still the one registered).
  static void Register(LevelOutcome* owner) { Slot() = owner; }
  static void Unregister(LevelOutcome* owner) {
    if (Slot() == owner) Slot() = nullptr;
  }

  virtual void RequestWin() = 0;
  virtual void RequestLose() = 0;
  // The root component of the level being played, or null between levels.
  // Those above the owner read the level's data through their own view of it.
  virtual Component* PlayedLevel() const = 0;

 protected:
  ~LevelOutcome() = default;

 private:
  static LevelOutcome*& Slot() {
    static LevelOutcome* owner = nullptr;
    return owner;
  }
};

}  // namespace lw
