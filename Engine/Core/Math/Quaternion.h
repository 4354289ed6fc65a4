#pragma once

#include "Core/Math/Vector3.h"

namespace Solvarin::Math {

/// Rotation quaternion stored (x, y, z, w): vector part first, scalar last.
/// Not kept at unit length; the operations say when they normalise.
struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    /// The identity (0, 0, 0, 1).
    constexpr Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_)
        : x(x_)
        , y(y_)
        , z(z_)
        , w(w_)
    {
    }

    /// (0, 0, 0, 1).
    static const Quaternion Identity;

    /// Squared norms at or below this count as degenerate.
    static constexpr float NormFloor = 1e-12f;

    /// Hamilton product this·b: rotates by b first, then by this. Not normalised.
    constexpr Quaternion operator*(const Quaternion& b) const
    {
        return {w * b.x + x * b.w + y * b.z - z * b.y, w * b.y - x * b.z + y * b.w + z * b.x,
            w * b.z + x * b.y - y * b.x + z * b.w, w * b.w - x * b.x - y * b.y - z * b.z};
    }

    /// v rotated by this quaternion: v + 2w(u × v) + 2(u × (u × v)), u the vector
    /// part. No normalisation.
    constexpr Vector3 operator*(const Vector3& v) const
    {
        const Vector3 u {x, y, z};
        const Vector3 uv = u.cross(v);
        const Vector3 uuv = u.cross(uv);
        return v + uv * (2.0f * w) + uuv * 2.0f;
    }

    constexpr bool operator==(const Quaternion& o) const = default;

    /// Squared norm x² + y² + z² + w².
    constexpr float lengthSquared() const { return x * x + y * y + z * z + w * w; }
    /// Component-wise dot product.
    constexpr float dot(const Quaternion& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }

    /// Conjugate divided by the squared norm; Identity for a degenerate or
    /// non-finite quaternion.
    Quaternion inverse() const;
    /// Unit-length copy; Identity when degenerate or the result is not finite.
    Quaternion normalized() const;
    /// Euler angles (radians) of the X-then-Y-then-Z convention. Y is clamped to
    /// ±π/2 with no further gimbal handling.
    Vector3 toEulerAngles() const;

    /// qZ·qY·qX: rotate about X by e.x, then Y by e.y, then Z by e.z (fixed axes, radians).
    static Quaternion FromEulerAngles(const Vector3& e);
    /// Rotation whose local −Z points along forward and local +Y is as close to up
    /// as forward allows. Not normalised; degenerate input gives a non-unit result.
    static Quaternion LookRotation(const Vector3& forward, const Vector3& up);
    /// Rotation by angle (radians) about axis (normalised here).
    static Quaternion FromAxisAngle(const Vector3& axis, float angle);
};

inline constexpr Quaternion Quaternion::Identity {0.0f, 0.0f, 0.0f, 1.0f};

} // namespace Solvarin::Math
