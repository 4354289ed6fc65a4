/*
 * Provides the three-component float vector that the quaternion, matrix and ray types build on,
 * with component-wise arithmetic, products, interpolation and named directions. The arithmetic
 * returns new values, and the compound assignments are written in terms of it. Operations that
 * need a square root are not constexpr.
 */
#pragma once

#include <cmath>

namespace Solvarin::Math {

/// Three 32-bit floats (x, y, z). Right-handed space: +X right, +Y up, forward −Z.
struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_)
        : x(x_)
        , y(y_)
        , z(z_)
    {
    }

    // These are defined below the struct, where the type is complete and constexpr objects of it
    // can exist.
    static const Vector3 Zero;
    static const Vector3 One;
    static const Vector3 UnitX;
    static const Vector3 UnitY;
    static const Vector3 UnitZ;
    /// (0, 0, −1): the direction every camera, light and object looks along.
    static const Vector3 Forward;
    static const Vector3 Back;
    static const Vector3 Up;
    static const Vector3 Down;
    static const Vector3 Right;
    static const Vector3 Left;

    constexpr Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vector3 operator-() const { return {-x, -y, -z}; }
    constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    // There is no test for s = 0, which gives infinities or NaN; normalized checks its length
    // before it divides.
    constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
    /// Component-wise product.
    constexpr Vector3 operator*(const Vector3& o) const { return {x * o.x, y * o.y, z * o.z}; }
    // The sum is built in full before it is assigned, so v += v is fine.
    constexpr Vector3& operator+=(const Vector3& o) { return *this = *this + o; }
    constexpr Vector3& operator-=(const Vector3& o) { return *this = *this - o; }
    constexpr Vector3& operator*=(float s) { return *this = *this * s; }
    constexpr Vector3& operator/=(float s) { return *this = *this / s; }
    // Exact comparison: values that differ by rounding alone are unequal.
    constexpr bool operator==(const Vector3& o) const = default;

    // The range is not checked: 0 is x, 1 is y, and any other index lands on z.
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    /// Dot product.
    constexpr float dot(const Vector3& o) const { return x * o.x + y * o.y + z * o.z; }
    /// Right-handed cross product this × o.
    constexpr Vector3 cross(const Vector3& o) const
    {
        // Operand order matters: UnitX × UnitY is (0, 0, 1), and swapping them flips the sign.
        // Parallel operands give zero.
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    /// Squared length.
    constexpr float lengthSquared() const { return dot(*this); }
    /// Euclidean length.
    float length() const { return std::sqrt(lengthSquared()); }
    /// v/|v| when |v|² > 0, otherwise `Vector3::Zero`.
    Vector3 normalized() const
    {
        // (0, 3, 4) has squared length 25 and becomes (0, 0.6, 0.8). A NaN length fails the test
        // as well and gives zero.
        const float n = lengthSquared();
        return n > 0.0f ? *this / std::sqrt(n) : Vector3();
    }

    static constexpr float Dot(const Vector3& a, const Vector3& b) { return a.dot(b); }
    static constexpr Vector3 Cross(const Vector3& a, const Vector3& b) { return a.cross(b); }
    /// Linear interpolation a + (b − a)·t, t not clamped.
    static constexpr Vector3 Lerp(const Vector3& a, const Vector3& b, float t) { return a + (b - a) * t; }
    static constexpr Vector3 Min(const Vector3& a, const Vector3& b)
    {
        // Each component is chosen on its own, so the result can differ from both inputs: (1, 5,
        // 2) and (3, 4, 2) give (1, 4, 2). A comparison with NaN is false and takes b's component.
        return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z};
    }
    static constexpr Vector3 Max(const Vector3& a, const Vector3& b)
    {
        // As in Min, ties and NaN take b's component.
        return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z};
    }
};

constexpr Vector3 operator*(float s, const Vector3& v)
{
    return v * s;
}

inline constexpr Vector3 Vector3::Zero {0.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::One {1.0f, 1.0f, 1.0f};
inline constexpr Vector3 Vector3::UnitX {1.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::UnitY {0.0f, 1.0f, 0.0f};
inline constexpr Vector3 Vector3::UnitZ {0.0f, 0.0f, 1.0f};
inline constexpr Vector3 Vector3::Forward {0.0f, 0.0f, -1.0f};
// Right × Up equals Back, not Forward, which follows from a right-handed space that looks along
// −Z.
inline constexpr Vector3 Vector3::Back {0.0f, 0.0f, 1.0f};
inline constexpr Vector3 Vector3::Up {0.0f, 1.0f, 0.0f};
inline constexpr Vector3 Vector3::Down {0.0f, -1.0f, 0.0f};
inline constexpr Vector3 Vector3::Right {1.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::Left {-1.0f, 0.0f, 0.0f};

} // namespace Solvarin::Math
