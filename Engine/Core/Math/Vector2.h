/*
 * Provides a two-component float vector with component-wise arithmetic, a dot product, length and
 * normalising. Everything but the square-root operations can run in constant expressions.
 */
#pragma once

#include <cmath>

namespace Solvarin::Math {

/// Two 32-bit floats (x, y). Plain value.
struct Vector2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vector2() = default;
    constexpr Vector2(float x_, float y_)
        : x(x_)
        , y(y_)
    {
    }

    // The constants are declared here and defined after the struct, because a constexpr object
    // needs its type to be complete.
    static const Vector2 Zero;
    static const Vector2 One;
    static const Vector2 UnitX;
    static const Vector2 UnitY;

    constexpr Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
    constexpr Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
    constexpr Vector2 operator-() const { return {-x, -y}; }
    constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
    constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
    constexpr Vector2 operator*(const Vector2& o) const { return {x * o.x, y * o.y}; }
    // The compound forms go through the matching binary operator, so a change there carries over
    // to both.
    constexpr Vector2& operator+=(const Vector2& o) { return *this = *this + o; }
    constexpr Vector2& operator-=(const Vector2& o) { return *this = *this - o; }
    constexpr Vector2& operator*=(float s) { return *this = *this * s; }
    constexpr Vector2& operator/=(float s) { return *this = *this / s; }
    // The comparison is exact, without a tolerance, and a NaN component makes a vector unequal
    // even to itself.
    constexpr bool operator==(const Vector2& o) const = default;

    /// Dot product.
    constexpr float dot(const Vector2& o) const { return x * o.x + y * o.y; }
    /// Squared length.
    constexpr float lengthSquared() const { return dot(*this); }
    /// Euclidean length.
    float length() const { return std::sqrt(lengthSquared()); }
    /// v/|v| when |v|² > 0, otherwise zero.
    Vector2 normalized() const
    {
        // (3, 4) has squared length 25 and becomes (0.6, 0.8). Components so small that their
        // squares underflow to zero give the zero vector.
        const float n = lengthSquared();
        return n > 0.0f ? *this / std::sqrt(n) : Vector2();
    }
};

constexpr Vector2 operator*(float s, const Vector2& v)
{
    return v * s;
}

inline constexpr Vector2 Vector2::Zero {0.0f, 0.0f};
inline constexpr Vector2 Vector2::One {1.0f, 1.0f};
inline constexpr Vector2 Vector2::UnitX {1.0f, 0.0f};
inline constexpr Vector2 Vector2::UnitY {0.0f, 1.0f};

} // namespace Solvarin::Math
