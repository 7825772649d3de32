#include "ui/Backdrop.h"

#include <array>

#include "foundations/SectionSettings.h"
#include "gameplay/GameController.h"

namespace lw {

namespace {
constexpr Color Hex(unsigned rgb) {
  return {static_cast<float>((rgb >> 16) & 0xff) / 255.0f, static_cast<float>((rgb >> 8) & 0xff) / 255.0f,
          static_cast<float>(rgb & 0xff) / 255.0f, 1};
}
constexpr std::array<Backdrop::Theme, 8> kThemes = {{
    {"meadow", Hex(0xbfe3f5), Hex(0xffe17a), Hex(0xa9d8a8), Hex(0x86c793), Hex(0xffffff)},
    {"desert", Hex(0xf8dcae), Hex(0xffb347), Hex(0xebc38a), Hex(0xdca46a), Hex(0xfff4e0)},
    {"snow", Hex(0xd6e9f6), Hex(0xfffbe6), Hex(0xf1f7fc), Hex(0xd3e4f1), Hex(0xffffff)},
    {"dusk", Hex(0xf3c7ae), Hex(0xff8a5b), Hex(0xa6c2a6), Hex(0x7fa98a), Hex(0xffe6d8)},
    {"night", Hex(0x44558a), Hex(0xf4f1d0), Hex(0x56699c), Hex(0x3f5284), Hex(0x6878a6)},
    {"sea", Hex(0xb3e6f3), Hex(0xfff0a0), Hex(0x7fcbe0), Hex(0x5cb6d2), Hex(0xffffff)},
    {"autumn", Hex(0xf6e2b8), Hex(0xffcf5a), Hex(0xe6b274), Hex(0xd48f55), Hex(0xfff5e6)},
    {"volcano", Hex(0x8a5a66), Hex(0xff8a4d), Hex(0x9a6464), Hex(0x7a4b52), Hex(0xa88088)},
}};

void Paint(const Ref<ShapeRenderer>& shape, Color c) {
  if (shape) shape->color = c;
}
}  // namespace

const Backdrop::Theme& Backdrop::ThemeOf(int level) {
  const int i = ClampInt((level - 1) / 10, 0, static_cast<int>(kThemes.size()) - 1);
  return kThemes[static_cast<size_t>(i)];
}

void Backdrop::Apply(int level) {
  const int index = ClampInt((level - 1) / 10, 0, static_cast<int>(kThemes.size()) - 1);
  if (index == theme_) return;
  theme_ = index;
  const Theme& t = kThemes[static_cast<size_t>(index)];
  if (sky) sky->backgroundColor = t.sky;
  Paint(sun, t.sun);
  Paint(farHills, t.farHills);
  Paint(nearHills, t.nearHills);
  for (auto& c : clouds) Paint(c, t.cloud);
}

void Backdrop::OnFirstFrame() { OnUpdate(); }

void Backdrop::OnUpdate() {
  GameController* gc = GameController::instance;
  // The level on screen, so that a won level keeps its scenery under its
  // popup; between levels (menu, level select) the one the player is at.
  if (gc && gc->loadedLevelID() > 0) {
    Apply(gc->loadedLevelID());
    // Nothing changes the scenery until another level comes on screen (or
    // none, or the controller goes).
    gc->levelShown.Subscribe(this);
    SleepUpdates();
    return;
  }
  Apply(gc ? gc->currentLevelID : SectionSettings::CurrentLevel());
}

LW_REGISTER_COMPONENT(Backdrop, Component)

}  // namespace lw
