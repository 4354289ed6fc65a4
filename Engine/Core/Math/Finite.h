#pragma once

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>

namespace Solvarin::Math {

/// True when the value is neither NaN nor infinite.
inline bool finite(float value) { return std::isfinite(value); }
/// True when the value is neither NaN nor infinite.
inline bool finite(double value) { return std::isfinite(value); }
/// True when every component is finite.
inline bool finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
/// True when every component is finite.
inline bool finite(const Quaternion& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}
/// True when x, y and z of a plain vector record (a module's `SVVec3`, a backend's) are finite.
template<class V> bool finiteXyz(const V& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
/// True when all sixteen elements are finite.
inline bool finite(const Matrix4x4& m)
{
    for (float value : m.m) {
        if (!std::isfinite(value))
            return false;
    }
    return true;
}
/// True when every value of the list is finite.
inline bool finite(std::initializer_list<float> values)
{
    for (float value : values) {
        if (!std::isfinite(value))
            return false;
    }
    return true;
}
/// True when the first `count` values are finite.
inline bool finite(const float* values, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i]))
            return false;
    }
    return true;
}
/// `value`, or `fallback` when it is NaN or infinite.
inline float finiteOr(float value, float fallback) { return std::isfinite(value) ? value : fallback; }
/// `value` clamped to [low, high], or `fallback` when it is NaN or infinite.
inline float clampFiniteOr(float value, float fallback, float low, float high)
{
    return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}

} // namespace Solvarin::Math
