// Where the broad phase may find the world's dynamic bodies: for each, the
// box around its fixtures' fat boxes (what a broad-phase query tests). A body
// moved by code asks whether any dynamic body is within reach of where it
// went before it pays for a tree query that would wake them; the answer
// "none" is exact, "some" only says that the query is worth asking.
//
// A dynamic body's fat boxes change when it is stepped while awake, and when
// its fixtures, type, enabled flag or place change outside the step: the
// world says so (ShapesChanged, Stepped). A body asleep through a whole step
// is not touched by it, so its box stays for the next step.
#pragma once

#include <cstdint>
#include <vector>

class b2Body;
class b2World;
struct b2AABB;

namespace lw {

class DynamicReach {
 public:
  // A dynamic body's fixtures, type, enabled flag or place changed outside
  // the step, or bodies were made or destroyed.
  void ShapesChanged() { ++shapes_; }
  // The world stepped.
  void Stepped() { ++steps_; }
  // Whether some dynamic body's broad-phase box may overlap `box` (boxes that
  // only touch overlap, as in the broad phase). False: none does.
  bool AnyNear(const b2World& world, const b2AABB& box);

 private:
  struct Entry {
    b2Body* body;
    float lox, loy, hix, hiy;
    bool any;            // it has proxies (an enabled body with fixtures)
    bool asleep;         // when measured
    uint64_t step;       // steps_ when measured (0: never)
  };
  void Measure(const b2World& world, Entry& e);
  std::vector<Entry> entries_;
  uint64_t shapes_ = 1, listedAt_ = 0;
  uint64_t steps_ = 1;
};

// The box around the broad-phase (fat) boxes of a body's fixtures; false
// when it has none in the broad phase.
bool FatBoxOf(const b2World& world, const b2Body& body, b2AABB& box);

}  // namespace lw
