// A 2D affine transform: (x, y) -> (a x + c y + tx, b x + d y + ty).
// Scene objects keep their world matrix in this form and the canvas takes it
// to place vector art, so both sides agree on one convention:
//   - A * B applies B first, then A (parent * local gives the child's world matrix);
//   - rotations are in degrees, counter-clockwise with y up.
#pragma once

#include <cmath>

#include "platform/core/Math.h"

namespace lw {

struct Affine2 {
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static constexpr Affine2 Identity() { return {}; }
  static constexpr Affine2 Translation(Vec2 t) { return {1, 0, 0, 1, t.x, t.y}; }
  static constexpr Affine2 Scale(Vec2 s) { return {s.x, 0, 0, s.y, 0, 0}; }
  static Affine2 Rotation(float degrees) {
    float cs, sn;
    CosSinDegrees(degrees, cs, sn);
    return {cs, sn, -sn, cs, 0, 0};
  }
  // Translation * Rotation * Scale: scale first, then rotate, then move.
  static Affine2 TRS(Vec2 t, float rotDeg, Vec2 scale) {
    float cs, sn;
    CosSinDegrees(rotDeg, cs, sn);
    return {cs * scale.x, sn * scale.x, -sn * scale.y, cs * scale.y, t.x, t.y};
  }

  constexpr Vec2 Apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // A direction or offset: the linear part only, no translation.
  constexpr Vec2 ApplyVector(Vec2 v) const { return {a * v.x + c * v.y, b * v.x + d * v.y}; }
  constexpr Vec2 translation() const { return {tx, ty}; }

  constexpr Affine2 operator*(const Affine2& o) const {
    return {a * o.a + c * o.b,        b * o.a + d * o.b,        a * o.c + c * o.d,
            b * o.c + d * o.d,        a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
  }
  Affine2& operator*=(const Affine2& o) { return *this = *this * o; }
  constexpr bool operator==(const Affine2&) const = default;

  constexpr float Determinant() const { return a * d - b * c; }
  // False for a matrix that flattens the plane (a zero scale) or holds NaN/inf.
  bool IsInvertible() const { return std::isnormal(Determinant()); }
  // The inverse; a matrix that is not invertible gives the all-zero matrix
  // (every point maps to the origin) instead of infinities.
  Affine2 Inverse() const {
    float det = Determinant();
    if (!std::isnormal(det)) return {0, 0, 0, 0, 0, 0};
    float ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    return {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
  }

 private:
  // Exact values at multiples of 90 degrees, so a quarter turn keeps axis-aligned
  // art axis-aligned instead of leaving 1e-8 residues.
  static void CosSinDegrees(float degrees, float& cs, float& sn) {
    double deg = std::fmod(static_cast<double>(degrees), 360.0);
    if (deg < 0) deg += 360.0;
    if (deg == 0.0) { cs = 1; sn = 0; return; }
    if (deg == 90.0) { cs = 0; sn = 1; return; }
    if (deg == 180.0) { cs = -1; sn = 0; return; }
    if (deg == 270.0) { cs = 0; sn = -1; return; }
    double rad = deg * 3.14159265358979323846 / 180.0;
    cs = static_cast<float>(std::cos(rad));
    sn = static_cast<float>(std::sin(rad));
  }
};

}  // namespace lw
