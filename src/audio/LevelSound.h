// A level's own win and lose sounds, played on the output on the same object
// (replacing what that output played). They follow the effects toggle only.
// Nothing in the game calls them: a level's scene events may (bindable as
// "PlayWinSound" and "PlayLoseSound").
#pragma once

#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioSource.h"

namespace lw {

class LevelSound : public Component {
 public:
  Ref<AudioSource> audioSource;  // looked up on the same object on the first frame
  AudioClip winSound;            // or none
  AudioClip loseSound;           // or none

  void OnFirstFrame() override;
  void PlayWinSound();
  void PlayLoseSound();

  static void Fields(FieldList<LevelSound>& f) { f.Add("winSound", &LevelSound::winSound).Add("loseSound", &LevelSound::loseSound); }

 private:
  void PlayOwn(const AudioClip& clip);
};

}  // namespace lw
