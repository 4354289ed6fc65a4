/*
 * Inverts and normalises quaternions, and converts them from and to Euler angles and from an axis
 * with an angle or a viewing direction. Inverting and normalising fall back to the identity on
 * degenerate input, while the builders return their result without normalising it.
 */
#include "Core/Math/Quaternion.h"

#include <cmath>

namespace Solvarin::Math {

Quaternion Quaternion::inverse() const
{
    const float n = lengthSquared();
    // Comparisons with NaN are false, so the floor test alone would let a NaN norm through.
    if (!std::isfinite(n) || n <= NormFloor)
        return Identity;
    const float k = 1.0f / n;
    return {-x * k, -y * k, -z * k, w * k};
}

Quaternion Quaternion::normalized() const
{
    const float n = lengthSquared();
    if (!std::isfinite(n) || n <= NormFloor)
        return Identity;
    const float k = 1.0f / std::sqrt(n);
    const Quaternion r {x * k, y * k, z * k, w * k};
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.z) || !std::isfinite(r.w))
        return Identity;
    return r;
}

Vector3 Quaternion::toEulerAngles() const
{
    const float s = 2.0f * (w * y - x * z);
    const float halfPi = 1.5707964f;
    // Rounding can push s just past ±1, where asin returns NaN, so the pole angle is set directly
    // with the sign of s.
    const float ay = std::fabs(s) >= 1.0f ? std::copysign(halfPi, s) : std::asin(s);
    const float ax = std::atan2(2.0f * (w * x + y * z), 1.0f - 2.0f * (x * x + y * y));
    const float az = std::atan2(2.0f * (w * z + x * y), 1.0f - 2.0f * (y * y + z * z));
    return {ax, ay, az};
}

Quaternion Quaternion::FromEulerAngles(const Vector3& e)
{
    const float cx = std::cos(e.x * 0.5f), sx = std::sin(e.x * 0.5f);
    const float cy = std::cos(e.y * 0.5f), sy = std::sin(e.y * 0.5f);
    const float cz = std::cos(e.z * 0.5f), sz = std::sin(e.z * 0.5f);
    // This is qZ·qY·qX multiplied out; with e = (π/2, 0, 0) it gives about (0.707, 0, 0, 0.707).
    return {sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz, cx * cy * sz - sx * sy * cz,
        cx * cy * cz + sx * sy * sz};
}

Quaternion Quaternion::LookRotation(const Vector3& forward, const Vector3& up)
{
    const float fl = forward.lengthSquared();
    const Vector3 f = fl > 0.0f ? forward / std::sqrt(fl) : Vector3();
    Vector3 r = f.cross(up);
    const float rl = r.lengthSquared();
    // An up vector parallel to forward has a zero cross product, which leaves r and u as zero
    // vectors instead of NaN.
    r = rl > 0.0f ? r / std::sqrt(rl) : Vector3();
    const Vector3 u = r.cross(f);

    // The columns are right, up and minus forward. Forward (0, 0, -1) with up (0, 1, 0) gives the
    // identity matrix, so t = 3, s = 4 and w = 1.
    const float m00 = r.x, m01 = u.x, m02 = -f.x;
    const float m10 = r.y, m11 = u.y, m12 = -f.y;
    const float m20 = r.z, m21 = u.z, m22 = -f.z;

    const float t = m00 + m11 + m22;
    if (t > 0.0f) {
        const float s = 2.0f * std::sqrt(t + 1.0f);
        return {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, s * 0.25f};
    }
    if (m00 > m11 && m00 > m22) {
        const float s = 2.0f * std::sqrt(1.0f + m00 - m11 - m22);
        return {s * 0.25f, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    }
    if (m11 > m22) {
        const float s = 2.0f * std::sqrt(1.0f + m11 - m00 - m22);
        return {(m01 + m10) / s, s * 0.25f, (m12 + m21) / s, (m02 - m20) / s};
    }
    const float s = 2.0f * std::sqrt(1.0f + m22 - m00 - m11);
    return {(m02 + m20) / s, (m12 + m21) / s, s * 0.25f, (m10 - m01) / s};
}

Quaternion Quaternion::FromAxisAngle(const Vector3& axis, float angle)
{
    const Vector3 a = axis.normalized();
    // A zero axis stays zero when normalised, so then just the cosine in w remains.
    const float s = std::sin(angle * 0.5f);
    return {a.x * s, a.y * s, a.z * s, std::cos(angle * 0.5f)};
}

} // namespace Solvarin::Math
