// Fuzz target: a pointer script (the text of --script FILE). A script that
// parses is fed to a pointer frame by frame, as a headless run does.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/input/Pointer.h"
#include "platform/input/PointerScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lw::fuzz::QuietLog();
  std::string error;
  auto script = lw::PointerScript::Parse(std::string_view(reinterpret_cast<const char*>(data), size), &error);
  if (!script) {
    if (error.empty()) lw::fuzz::Fail("a refused script gave no reason");
    return 0;
  }
  for (const auto& e : script->events()) {
    if (!std::isfinite(e.time) || e.time < 0 || !std::isfinite(e.world.x) || !std::isfinite(e.world.y))
      lw::fuzz::Fail("a parsed event has a time or position that the format refuses");
  }
  lw::Pointer pointer;
  const auto toScreen = [](lw::Vec2 w) { return lw::Vec2{w.x * 50 + 270, w.y * 50 + 480}; };
  // At most ten game seconds frame by frame, then everything left at once.
  const double dt = 1.0 / 60.0;
  const double end = std::min(script->endTime(), 10.0);
  for (double now = 0; now <= end + dt; now += dt) {
    script->Feed(now, pointer, toScreen);
    pointer.BeginFrame();
  }
  script->Feed(script->endTime(), pointer, toScreen);
  for (int i = 0; i < 4; ++i) pointer.BeginFrame();
  if (!script->finished()) lw::fuzz::Fail("events are left after the script's end time");
  return 0;
}
