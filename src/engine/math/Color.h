// Color: a linear RGBA colour with float components, nominally in [0, 1].
#pragma once

#include "engine/math/Mathf.h"
#include "engine/math/Vector4.h"

namespace moon::engine {

struct Color {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 0.0f;

  // Gives transparent black, the same as clear(), whereas the constructor below makes a colour
  // opaque when alpha is omitted.
  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
  constexpr explicit Color(const Vector4& v) : r(v.x), g(v.y), b(v.z), a(v.w) {}
  constexpr explicit operator Vector4() const { return {r, g, b, a}; }

  static constexpr Color red() { return {1, 0, 0, 1}; }
  static constexpr Color green() { return {0, 1, 0, 1}; }
  static constexpr Color blue() { return {0, 0, 1, 1}; }
  static constexpr Color white() { return {1, 1, 1, 1}; }
  static constexpr Color black() { return {0, 0, 0, 1}; }
  // Not pure yellow: green is 235/255 and blue 4/255, so it differs from Color(1, 1, 0).
  static constexpr Color yellow() { return {1, 0.92156863f, 0.015686275f, 1}; }
  static constexpr Color cyan() { return {0, 1, 1, 1}; }
  static constexpr Color magenta() { return {1, 0, 1, 1}; }
  static constexpr Color gray() { return {0.5f, 0.5f, 0.5f, 1}; }
  static constexpr Color grey() { return gray(); }
  static constexpr Color clear() { return {0, 0, 0, 0}; }

  float operator[](int index) const;
  float& operator[](int index);

  // Perceived brightness (Rec. 601 weights).
  constexpr float grayscale() const { return 0.299f * r + 0.587f * g + 0.114f * b; }
  // Alpha is left out, so black() gives 0 although its alpha is 1.
  float maxColorComponent() const { return Mathf::Max(Mathf::Max(r, g), b); }

  // Clamping t keeps the result between the two colours: t = 1.5 returns y.
  static Color Lerp(const Color& x, const Color& y, float t) {
    return LerpUnclamped(x, y, Mathf::Clamp01(t));
  }
  // Alpha is blended like the other components. A t outside [0, 1] extrapolates: going from red 0
  // to red 1 with t = 1.5 gives red 1.5.
  static constexpr Color LerpUnclamped(const Color& x, const Color& y, float t) {
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t,
            x.a + (y.a - x.a) * t};
  }

  // These operators act on alpha too and don't clamp: white() + white() has all four components at
  // 2, and white() * 0.5f is half transparent as well as grey.
  constexpr Color operator+(const Color& o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
  constexpr Color operator-(const Color& o) const { return {r - o.r, g - o.g, b - o.b, a - o.a}; }
  constexpr Color operator*(const Color& o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
  constexpr Color operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
  constexpr Color operator/(float s) const { return {r / s, g / s, b / s, a / s}; }
  // Equality as the engine defines it: that of the four components as a Vector4.
  bool operator==(const Color& o) const { return Vector4(*this) == Vector4(o); }
  bool operator!=(const Color& o) const { return !(*this == o); }
};

// Lets the scalar stand on the left, as in 0.5f * c.
constexpr Color operator*(float s, const Color& c) { return c * s; }

}  // namespace moon::engine
