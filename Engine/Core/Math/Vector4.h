/*
 * Provides the four-component float vector that matrices multiply and hand out as columns. All
 * four components take part in the arithmetic, the dot product and the length, so w is never
 * treated apart except by xyz.
 */
#pragma once

#include "Core/Math/Vector3.h"

#include <cmath>

namespace Solvarin::Math {

/// Four 32-bit floats (x, y, z, w); also colours (r, g, b, a) and viewports.
struct Vector4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    // Starts at 0, unlike the w of Quaternion, which starts at 1.
    float w = 0.0f;

    constexpr Vector4() = default;
    constexpr Vector4(float x_, float y_, float z_, float w_)
        : x(x_)
        , y(y_)
        , z(z_)
        , w(w_)
    {
    }
    // With w_ = 1 an affine matrix translates the vector as a point; with w_ = 0 it leaves out the
    // translation, as for a direction.
    constexpr Vector4(const Vector3& v, float w_)
        : x(v.x)
        , y(v.y)
        , z(v.z)
        , w(w_)
    {
    }

    static const Vector4 Zero;
    static const Vector4 One;
    static const Vector4 UnitX;
    static const Vector4 UnitY;
    static const Vector4 UnitZ;
    static const Vector4 UnitW;

    constexpr Vector4 operator+(const Vector4& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    // Subtracting two points with w = 1 leaves w = 0, which is a direction.
    constexpr Vector4 operator-(const Vector4& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    constexpr Vector4 operator-() const { return {-x, -y, -z, -w}; }
    constexpr Vector4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    // w is divided too, so dividing (2, 4, 6, 2) by its own w gives (1, 2, 3, 1).
    constexpr Vector4 operator/(float s) const { return {x / s, y / s, z / s, w / s}; }
    constexpr Vector4 operator*(const Vector4& o) const { return {x * o.x, y * o.y, z * o.z, w * o.w}; }
    constexpr Vector4& operator+=(const Vector4& o) { return *this = *this + o; }
    constexpr Vector4& operator-=(const Vector4& o) { return *this = *this - o; }
    constexpr Vector4& operator*=(float s) { return *this = *this * s; }
    constexpr bool operator==(const Vector4& o) const = default;

    /// The x, y, z part.
    constexpr Vector3 xyz() const { return {x, y, z}; }
    /// Dot product.
    constexpr float dot(const Vector4& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
    // w counts as well: (3, 4, 0, 1) gives 26, not 25. Use xyz() for the spatial length.
    constexpr float lengthSquared() const { return dot(*this); }
    float length() const { return std::sqrt(lengthSquared()); }
};

constexpr Vector4 operator*(float s, const Vector4& v)
{
    return v * s;
}

inline constexpr Vector4 Vector4::Zero {0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Vector4 Vector4::One {1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Vector4 Vector4::UnitX {1.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Vector4 Vector4::UnitY {0.0f, 1.0f, 0.0f, 0.0f};
inline constexpr Vector4 Vector4::UnitZ {0.0f, 0.0f, 1.0f, 0.0f};
inline constexpr Vector4 Vector4::UnitW {0.0f, 0.0f, 0.0f, 1.0f};

} // namespace Solvarin::Math
