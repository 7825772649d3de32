// The girl and the other characters: animated skeletons that take poses and
// react to what touches them. A pose call also does the character's part in
// deciding the level.
#pragma once

#include <string>
#include <vector>

#include "platform/core/ComponentRegistry.h"
#include "platform/render/SkeletonAnimation.h"
#include "platform/audio/AudioClip.h"

namespace lw {

// Something that moves a character's object about (a two-point mover). A
// character that takes a pose stops the mover on its object for good.
class CharacterMover {
 public:
  virtual void StopMovingForGood() = 0;

 protected:
  ~CharacterMover() = default;
};

// One pose of a character (level data).
struct AnimCharacter {
  std::string animName;  // empty: the record shows no pose
  bool loop = false;
  bool flipX = false;    // mirror the character when the pose starts (relative)
  Vec2 position;         // world position to move to; (0, 0) leaves it where it is
  std::vector<AudioClip> audioAnim;  // voices and sounds of the pose, in order
  static void Fields(FieldList<AnimCharacter>& f) {
    f.Add("animName", &AnimCharacter::animName)
        .Add("loop", &AnimCharacter::loop)
        .Add("flipX", &AnimCharacter::flipX)
        .Add("position", &AnimCharacter::position)
        .Add("audioAnim", &AnimCharacter::audioAnim);
  }
};

class Characters : public Component {
 public:
  Ref<SkeletonAnimation> anim;
  AnimCharacter animPoseWin;
  std::vector<AnimCharacter> animPoseLose;  // pose n is entry n - 1
  bool isDead = false;
  bool isDetected = false;
  bool forceUpdateAnim = false;

  virtual void ShowPoseWin();
  virtual void ShowPoseLose(int poseLose);
  Routine CheckWinLose();

  static void Fields(FieldList<Characters>& f) {
    f.Add("anim", &Characters::anim)
        .Add("animPoseWin", &Characters::animPoseWin)
        .Add("animPoseLose", &Characters::animPoseLose)
        .Add("isDead", &Characters::isDead)
        .Add("isDetected", &Characters::isDetected)
        .Add("forceUpdateAnim", &Characters::forceUpdateAnim);
  }

 protected:
  // Flip, animation, the given sound step and the move of one pose record.
  template <class PlaySound>
  void TakePose(const AnimCharacter& pose, PlaySound&& playSound);
  void StopOwnMover();
  // Whether the level is decided and this character no longer reacts.
  bool IgnoresContacts() const;
  void StopOwnBody();
  void EmitPose(const std::string& pose) const;
};

enum class TypeGirlAudio { CRAY = 0, SCARE = 1 };
template <>
struct EnumNames<TypeGirlAudio> {
  static constexpr const char* names[] = {"CRAY", "SCARE"};
};

class Girl : public Characters {
 public:
  bool forceLose = false;
  TypeGirlAudio typeGirlAudio = TypeGirlAudio::CRAY;
  void OnTriggerEnter(Collider2D& other) override;
  static void Fields(FieldList<Girl>& f) {
    f.Add("forceLose", &Girl::forceLose).Add("typeGirlAudio", &Girl::typeGirlAudio);
  }
};

class OtherCharacter : public Characters {
 public:
  void OnTriggerEnter(Collider2D& other) override;
};

}  // namespace lw
