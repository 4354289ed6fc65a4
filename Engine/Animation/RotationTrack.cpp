/*
 * Cleans rotation keys and samples them as a looping track. The sampler relies on what the
 * cleaning establishes: finite, strictly increasing times and unit rotations.
 */
#include "Animation/RotationTrack.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {

namespace {

constexpr float kMinKeyLengthSquared = 1e-8f;
constexpr float kLinearBlendDot = 0.9995f;

Math::Quaternion blend(const Math::Quaternion& a, Math::Quaternion b, float f)
{
    float d = a.dot(b);
    // A quaternion and its negation are the same rotation, so flipping one side selects the
    // shorter arc.
    if (d < 0.0f) {
        b = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    // Near-parallel rotations make sin(theta) approach zero, so the division below is avoided and
    // a normalised linear blend is used.
    if (d > kLinearBlendDot) {
        return Math::Quaternion {
            a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f, a.w + (b.w - a.w) * f}
            .normalized();
    }
    const float theta = std::acos(d);
    const float sinTheta = std::sin(theta);
    const float wa = std::sin((1.0f - f) * theta) / sinTheta;
    const float wb = std::sin(f * theta) / sinTheta;
    return Math::Quaternion {
        a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb}
        .normalized();
}

} // namespace

void SanitizeRotationTrack(std::vector<QuaternionKeyframe>& keys)
{
    // Filtering comes before sorting because a NaN time would break the ordering that the sort
    // requires.
    std::erase_if(keys, [](const QuaternionKeyframe& key) {
        const float lengthSquared = key.value.lengthSquared();
        return !std::isfinite(key.time) || key.time < 0.0f || !std::isfinite(lengthSquared)
            || lengthSquared < kMinKeyLengthSquared;
    });
    std::stable_sort(keys.begin(), keys.end(),
        [](const QuaternionKeyframe& a, const QuaternionKeyframe& b) { return a.time < b.time; });
    keys.erase(std::unique(keys.begin(), keys.end(),
                   [](const QuaternionKeyframe& a, const QuaternionKeyframe& b) { return a.time == b.time; }),
        keys.end());
    for (QuaternionKeyframe& key : keys)
        key.value = key.value.normalized();
}

Math::Quaternion sampleRotationTrack(const std::vector<QuaternionKeyframe>& keys, float time)
{
    if (keys.empty())
        return Math::Quaternion::Identity;
    const float last = keys.back().time;
    float t = std::isfinite(time) ? time : 0.0f;
    // A zero-length track skips fmod, which would give NaN. With the last key at 2, a time of -0.5
    // becomes 1.5 and exactly 2 becomes 0.
    if (last > 0.0f) {
        t = std::fmod(t, last);
        if (t < 0.0f)
            t += last;
    }
    if (t <= keys.front().time)
        return keys.front().value;
    if (t >= last)
        return keys.back().value;
    // The two returns above leave t strictly between the first and last times, so next has a
    // predecessor and is not the end.
    const auto next = std::upper_bound(keys.begin(), keys.end(), t,
        [](float value, const QuaternionKeyframe& key) { return value < key.time; });
    const QuaternionKeyframe& k1 = *next;
    const QuaternionKeyframe& k0 = *(next - 1);
    const float f = (t - k0.time) / (k1.time - k0.time);
    return blend(k0.value, k1.value, f).normalized();
}

} // namespace Solvarin
