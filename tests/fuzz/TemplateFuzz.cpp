// Fuzz target: a level file. The bytes become level 1 (through an asset
// overlay, so prefabs and skeletons still come from the game's data), which the
// game scene loads, builds into objects and plays for a second and a half with
// level 1's reference stroke drawn into it.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "app/LevelVerifier.h"
#include "platform/data/Template.h"

namespace {

const std::vector<lw::Vec2>& Stroke() {
  static const std::vector<lw::Vec2> stroke = [] {
    std::string error;
    auto solution = lw::LevelSolution::Load(1, error);
    if (!solution) lw::fuzz::Fail("level 1's reference stroke: " + error);
    return solution->stroke;
  }();
  return stroke;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lw::fuzz::QuietLog();
  static const bool overlaid = [] {
    Stroke();  // read from the game's data before the overlay covers anything
    lw::Assets::SetOverlay(lw::fuzz::ScratchDir());
    return true;
  }();
  (void)overlaid;
  lw::fuzz::WriteScratchFile("Levels/Level_1.json", data, size);
  lw::Assets::ClearCache();
  lw::ReplayLevel(1, Stroke(), 0.0, 1.5, {});
  return 0;
}
