// Level data with values the physics cannot take (tests/fixtures/out-of-range):
// each file, and a part of the one error line it must give.
#pragma once

namespace lw::testing {

// Pairs a fixture file with the error text expected for it, in one table that a test can loop
// over. Most texts name the object's path, the field, the allowed range and the value found.
struct OutOfRangeFixture {
  const char* file;
  const char* error;
};

// The 1e+39 entries exceed what a float holds (about 3.4e+38) but fit a double, and the message
// must still show the number. The infinite position is refused by the JSON parser itself, so its
// text has no object path.
inline constexpr OutOfRangeFixture kOutOfRangeFixtures[] = {
    {"polygon-far-point.json", "Bad/Rock: PolygonCollider2D.points: must be in [-1000, 1000], found 1e+19"},
    {"box-huge-size.json", "Bad/Crate: BoxCollider2D.size: must be in (0, 100], found 1e+19"},
    {"box-zero-size.json", "Bad/Crate: BoxCollider2D.size: must be in (0, 100], found 0"},
    {"circle-negative-radius.json", "Bad/Ball: CircleCollider2D.radius: must be in (0, 100], found -0.5"},
    {"circle-float-overflow.json", "Bad/Ball: CircleCollider2D.radius: must be in (0, 100], found 1e+39"},
    {"collider-far-offset.json", "Bad/Crate: BoxCollider2D.offset: must be in [-1000, 1000], found -5000"},
    {"object-far-position.json", "Bad/Crate: position: must be in [-10000, 10000], found 1e+19"},
    {"object-infinite-position.json", "invalid JSON: [json.exception.out_of_range.406] number overflow"},
    {"object-huge-scale.json", "Bad/Crate: scale: must be in [-100, 100], found 1000000"},
    {"object-huge-rotation.json", "Bad/Crate: rotation: must be in [-3600, 3600], found 1e+30"},
    {"mass-float-overflow.json", "Bad/Crate: Rigidbody2D.mass: expected a finite number, found -1e+39"},
};

}  // namespace lw::testing
