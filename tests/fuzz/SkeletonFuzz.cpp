// Fuzz target: a skeleton file, read by the loader the game uses, then posed
// with every animation at times inside, at the ends of and outside its length,
// looping and not.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/data/Skeleton.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lw::fuzz::QuietLog();
  const std::string path = lw::fuzz::WriteScratchFile("Skeletons/Fuzz.skel.json", data, size);
  std::vector<std::string> errors;
  auto skeleton = lw::LoadSkeletonFile(path, errors);
  if (!skeleton) {
    if (errors.empty()) lw::fuzz::Fail("a refused skeleton gave no error line");
    return 0;
  }
  lw::SkeletonPose pose;
  std::vector<const lw::AnimationData*> anims{nullptr};
  for (const auto& a : skeleton->animations) anims.push_back(&a);
  for (const lw::AnimationData* anim : anims) {
    const float d = anim ? anim->duration : 1.0f;
    for (float t : {0.0f, 0.5f * d, d, d + 0.25f, -1.0f, 1e9f, std::numeric_limits<float>::quiet_NaN()}) {
      for (bool loop : {false, true}) {
        skeleton->ComputePose(anim, t, loop, pose);
        if (pose.world.size() != skeleton->bones.size() || pose.partColor.size() != skeleton->parts.size())
          lw::fuzz::Fail("a pose does not cover every bone and part");
      }
    }
  }
  return 0;
}
