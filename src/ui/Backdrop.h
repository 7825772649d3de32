// The scenery behind every screen and level: a sky, a sun (a moon at night),
// far and near hills and clouds, drawn in the world behind everything. Its
// theme follows the level the player is at and changes every ten levels
// (meadow, desert, snow, dusk, night, sea, autumn, volcano).
#pragma once

#include <vector>

#include "platform/core/Camera.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/render/ShapeRenderer.h"

namespace lw {

class Backdrop : public Component {
 public:
  Ref<Camera> sky;  // its background colour is the sky
  Ref<ShapeRenderer> sun, farHills, nearHills;
  std::vector<Ref<ShapeRenderer>> clouds;

  struct Theme {
    const char* name;
    Color sky, sun, farHills, nearHills, cloud;
  };
  // The theme of level `level` (1-based; out of range clamps).
  static const Theme& ThemeOf(int level);
  void Apply(int level);
  int appliedLevelTheme() const { return theme_; }

  void OnFirstFrame() override;
  void OnUpdate() override;

  static void Fields(FieldList<Backdrop>& f) {
    f.Add("sky", &Backdrop::sky)
        .Add("sun", &Backdrop::sun)
        .Add("farHills", &Backdrop::farHills)
        .Add("nearHills", &Backdrop::nearHills)
        .Add("clouds", &Backdrop::clouds);
  }

 private:
  int theme_ = -1;
};

}  // namespace lw
