#include "platform/physics/DynamicReach.h"

#include <box2d/box2d.h>

namespace lw {
namespace {

// A fixture's broad-phase proxies are Box2D's own business; a member pointer
// formed in a derived class reads them without a copy of its headers' layout.
struct FixtureProxies : b2Fixture {
  static constexpr b2FixtureProxy* b2Fixture::*kList = &FixtureProxies::m_proxies;
  static constexpr int32 b2Fixture::*kCount = &FixtureProxies::m_proxyCount;
};

}  // namespace

bool FatBoxOf(const b2World& world, const b2Body& body, b2AABB& box) {
  const b2BroadPhase& bp = world.GetContactManager().m_broadPhase;
  bool any = false;
  for (const b2Fixture* f = body.GetFixtureList(); f; f = f->GetNext()) {
    const int32 n = f->*FixtureProxies::kCount;
    const b2FixtureProxy* proxies = f->*FixtureProxies::kList;
    for (int32 i = 0; i < n; ++i) {
      const b2AABB& a = bp.GetFatAABB(proxies[i].proxyId);
      if (!any) {
        box = a;
        any = true;
        continue;
      }
      box.lowerBound = b2Min(box.lowerBound, a.lowerBound);
      box.upperBound = b2Max(box.upperBound, a.upperBound);
    }
  }
  return any;
}

void DynamicReach::Measure(const b2World& world, Entry& e) {
  b2AABB box;
  e.any = FatBoxOf(world, *e.body, box);
  if (e.any) {
    e.lox = box.lowerBound.x;
    e.loy = box.lowerBound.y;
    e.hix = box.upperBound.x;
    e.hiy = box.upperBound.y;
  }
  e.asleep = !e.body->IsAwake();
  e.step = steps_;
}

bool DynamicReach::AnyNear(const b2World& world, const b2AABB& box) {
  if (listedAt_ != shapes_) {
    entries_.clear();
    for (const b2Body* b = world.GetBodyList(); b; b = b->GetNext()) {
      if (b->GetType() == b2_dynamicBody) entries_.push_back({const_cast<b2Body*>(b), 0, 0, 0, 0, false, false, 0});
    }
    listedAt_ = shapes_;
  }
  bool near = false;
  for (Entry& e : entries_) {
    if (e.step != steps_) {
      // Asleep then and now, across one step: the step did not touch it.
      if (e.step + 1 == steps_ && e.asleep && !e.body->IsAwake()) {
        e.step = steps_;
      } else {
        Measure(world, e);
      }
    }
    // b2TestOverlap on the union: no overlap with it means none with any part.
    if (e.any && !(box.lowerBound.x - e.hix > 0 || box.lowerBound.y - e.hiy > 0 || e.lox - box.upperBound.x > 0 ||
                   e.loy - box.upperBound.y > 0)) {
      near = true;  // the rest stay measured for the next question
    }
  }
  return near;
}

}  // namespace lw
