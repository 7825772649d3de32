// Fuzz target: a drawn stroke, at any coordinates. The bytes are read as
// little-endian float pairs (x, y) in world units, NaN, infinities and huge
// values included. The stroke is turned into the line's outline as the game
// does, split into convex pieces (each checked against the promise that Box2D
// keeps it as given), and made the dynamic body of a line that falls onto a
// ground for half a second.
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "platform/core/Engine.h"
#include "platform/physics/Collider2D.h"
#include "platform/physics/Physics2D.h"
#include "platform/physics/PolygonDecomposition.h"
#include "platform/physics/Rigidbody2D.h"
#include "platform/render/LineRenderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lw::fuzz::QuietLog();
  std::vector<lw::Vec2> stroke;
  for (size_t i = 0; i + 8 <= size; i += 8) {
    float xy[2];
    std::memcpy(xy, data + i, sizeof xy);
    stroke.push_back({xy[0], xy[1]});
  }
  const std::vector<lw::Vec2> outline = lw::StrokeOutline(stroke, lw::LineRenderer{}.startWidth * 0.5f);
  if (stroke.size() >= 2 && outline.size() != 2 * stroke.size()) lw::fuzz::Fail("the outline lost points");
  for (const auto& piece : lw::DecomposeOutline(outline)) {
    if (!lw::IsBox2DSafeConvex(piece)) lw::fuzz::Fail("a convex piece is not safe for Box2D");
  }

  lw::Engine engine;
  std::unique_ptr<lw::Physics2D> physics = lw::Physics2D::Install(engine);
  lw::GameObject* ground = engine.CreateObject("Ground");
  ground->SetPosition(lw::Vec2{0, -3});
  ground->AddComponent<lw::BoxCollider2D>()->SetSize({20, 1});
  lw::GameObject* line = engine.CreateObject("Line");
  line->AddComponent<lw::PolygonCollider2D>()->SetPoints(outline);
  auto* body = line->AddComponent<lw::Rigidbody2D>();
  body->SetCollisionDetection(lw::CollisionDetectionMode2D::Continuous);
  body->SetMaterial(lw::PhysicsMaterial2D{0.15f, 0});
  body->SetGravityScale(2);
  engine.RunFrames(30);
  return 0;
}
