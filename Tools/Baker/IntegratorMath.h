#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace Solvarin::Baker {

/// Small vector helpers the tracer, lights and integrator share.
using Vec3 = std::array<float, 3>;

inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 operator*(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline Vec3 mul(const Vec3& a, const Vec3& b) { return {a[0] * b[0], a[1] * b[1], a[2] * b[2]}; }
inline float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline float length(const Vec3& a) { return std::sqrt(dot(a, a)); }
/// Unit length; a zero vector stays zero.
inline Vec3 normalize(const Vec3& a)
{
    const float l = length(a);
    return l > 0.0f ? a * (1.0f / l) : a;
}
inline Vec3 fromArray(const float v[3]) { return {v[0], v[1], v[2]}; }

/// An orthonormal frame whose third axis is `n` (unit length).
struct Frame {
    Vec3 t, b, n;
    explicit Frame(const Vec3& normal) : n(normal)
    {
        // Branchless basis (Duff et al.), stable for every unit normal.
        const float sign = std::copysign(1.0f, n[2]);
        const float a = -1.0f / (sign + n[2]);
        const float c = n[0] * n[1] * a;
        t = {1.0f + sign * n[0] * n[0] * a, sign * c, -sign * n[0]};
        b = {c, sign + n[1] * n[1] * a, -n[1]};
    }
    Vec3 toLocal(const Vec3& v) const { return {dot(v, t), dot(v, b), dot(v, n)}; }
    Vec3 toWorld(const Vec3& v) const { return t * v[0] + b * v[1] + n * v[2]; }
};

/// PCG32 (O'Neill): one stream per (state seed, sequence).
class Pcg32 {
public:
    Pcg32(uint64_t seed, uint64_t sequence)
    {
        m_inc = (sequence << 1u) | 1u;
        m_state = 0;
        next();
        m_state += seed;
        next();
    }
    uint32_t next()
    {
        const uint64_t old = m_state;
        m_state = old * 6364136223846793005ULL + m_inc;
        const uint32_t xorshifted = uint32_t(((old >> 18u) ^ old) >> 27u);
        const uint32_t rot = uint32_t(old >> 59u);
        return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
    }
    /// Uniform in [0, 1).
    float uniform() { return float(next() >> 8) * (1.0f / 16777216.0f); }

private:
    uint64_t m_state = 0;
    uint64_t m_inc = 1;
};

} // namespace Solvarin::Baker
