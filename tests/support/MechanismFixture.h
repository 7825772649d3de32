// Small fixture levels for the mechanism tests: the plain level of the game
// fixture plus pieces written as JSON, and helpers to find and watch them.
#pragma once

#include <string>

#include "audio/SoundManager.h"
#include "platform/physics/Collider2D.h"
#include "platform/physics/Rigidbody2D.h"
#include "support/GameFixture.h"

namespace lw::testing {

class MechanismFixture : public GameFixture {
 protected:
  // Loads level 7 made of the plain level with these extra children and Level fields.
  void StartWith(const std::string& children, const std::string& levelFields = "") {
    WriteLevel(7, PlainLevel(7, levelFields, children));
    Start(7);
  }
  GameObject* Find(const std::string& path) const { return level()->gameObject()->FindChild(path); }
  template <class T>
  T* Get(const std::string& path) const {
    GameObject* g = Find(path);
    return g ? g->GetComponent<T>() : nullptr;
  }
  int Sounds() const { return SoundManager::instance ? SoundManager::instance->playedCount() : 0; }
  // Runs frames until the condition holds or the time is up; whether it held.
  template <class F>
  bool RunUntil(F&& condition, double limit = 5) {
    const double end = Now() + limit;
    while (!condition() && Now() < end) Frames(1);
    return condition();
  }

  // JSON of a box: static unless a body type is given, solid unless a trigger.
  static std::string Box(const std::string& name, Vec2 at, Vec2 size, const std::string& tag = "Untagged",
                         const std::string& body = "", bool trigger = false, const std::string& extra = "") {
    std::string s = R"({"name": ")" + name + R"(", "tag": ")" + tag + R"(", "position": [)" + Num(at.x) + ", " +
                    Num(at.y) + R"(], "components": [)";
    if (!body.empty()) s += R"({"type": "Rigidbody2D", "bodyType": ")" + body + R"("}, )";
    s += R"({"type": "BoxCollider2D", "size": [)" + Num(size.x) + ", " + Num(size.y) + "], \"isTrigger\": " +
         (trigger ? "true" : "false") + "}";
    if (!extra.empty()) s += ", " + extra;
    return s + "]}";
  }
  static std::string Look(const std::string& name, bool active = true) {
    return R"({"name": ")" + name + R"(", "active": )" + (active ? "true" : "false") +
           R"(, "components": [{"type": "ShapeRenderer"}]})";
  }
  static std::string Num(float v) { return std::to_string(v); }
};

}  // namespace lw::testing
