// The mechanism fixture for the prop and character-variant tests, with a
// record of the clips played.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "audio/SoundManager.h"
#include "platform/physics/Collider2D.h"
#include "platform/physics/Rigidbody2D.h"
#include "platform/render/ParticleEffect.h"
#include "support/MechanismFixture.h"

namespace lw::testing {

class PropFixture : public MechanismFixture {
 protected:
  // Runs frames, noting every frame in which clips were played: (time, clips
  // played that frame, the last of them).
  struct Played {
    double t;
    int count;
    std::string last;
  };
  std::vector<Played> RunRecording(double seconds) {
    std::vector<Played> out;
    const double end = Now() + seconds;
    int seen = Sounds();
    while (Now() < end) {
      Frames(1);
      if (Sounds() != seen) out.push_back({Now(), Sounds() - seen, SoundManager::instance->lastClip().name});
      seen = Sounds();
    }
    return out;
  }
  template <class F>
  bool RunUntil(F&& condition, double limit = 5) {
    const double end = Now() + limit;
    while (!condition() && Now() < end) Frames(1);
    return condition();
  }
  // Whether an error line containing the text was logged.
  bool HasError(const std::string& text) const {
    for (auto& e : errors) {
      if (e.find(text) != std::string::npos) return true;
    }
    return false;
  }
  bool EffectShown(const std::string& effectPath) const {
    auto* e = Get<ParticleEffect>(effectPath);
    return e && (e->isPlaying() || !e->dots().empty());
  }

 public:
  static std::string Num(float v) { return std::to_string(v); }
  // A box: static unless a body type is given, solid unless a trigger.
  static std::string Box(const std::string& name, Vec2 at, Vec2 size, const std::string& tag = "Untagged",
                         const std::string& body = "", bool trigger = false, const std::string& extra = "",
                         const std::string& children = "", bool active = true) {
    std::string s = R"({"name": ")" + name + R"(", "tag": ")" + tag + R"(", "active": )" + (active ? "true" : "false") +
                    R"(, "position": [)" + Num(at.x) + ", " + Num(at.y) + R"(], "components": [)";
    if (!body.empty()) s += R"({"type": "Rigidbody2D", "bodyType": ")" + body + R"("}, )";
    s += R"({"type": "BoxCollider2D", "size": [)" + Num(size.x) + ", " + Num(size.y) + "], \"isTrigger\": " +
         (trigger ? "true" : "false") + "}";
    if (!extra.empty()) s += ", " + extra;
    s += "]";
    if (!children.empty()) s += R"(, "children": [)" + children + "]";
    return s + "}";
  }
  // A particle effect object (the sparks or pieces of a prop).
  static std::string Effect(const std::string& name, Vec2 at = {0, 5}) {
    return R"({"name": ")" + name + R"(", "position": [)" + Num(at.x) + ", " + Num(at.y) +
           R"(], "components": [{"type": "ParticleEffect", "burst": 8}]})";
  }
  static std::string Look(const std::string& name, bool active = true) {
    return R"({"name": ")" + name + R"(", "active": )" + (active ? "true" : "false") +
           R"(, "components": [{"type": "ShapeRenderer"}]})";
  }
  // A falling stroke stand-in: a dynamic box tagged "Line".
  static std::string FallingLine(const std::string& name, Vec2 at, Vec2 size = {1.2f, 0.2f}) {
    return Box(name, at, size, "Line", "Dynamic");
  }

  // The four boxes of an outcome charge, disabled.
  static std::string OutcomeBoxes() {
    std::string s;
    for (const char* b : {"Win", "Lose", "Win2", "Win3"})
      s += std::string(R"({"name": ")") + b +
           R"(", "position": [3, -5], "components": [{"type": "BoxCollider2D", "isTrigger": true, "enabled": false}]}, )";
    return s;
  }
};

}  // namespace lw::testing
