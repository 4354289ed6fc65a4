#include "Rendering/Frame/MainPass/SunCascadeBlock.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {

namespace {

/// The fragment functions' safeNormalize with a zero fallback, in float as they compute it.
std::array<float, 3> sunBlockNormalized(float x, float y, float z)
{
    const float length = std::sqrt(x * x + y * y + z * z);
    if (!(length > 1e-8f))
        return {0.0f, 0.0f, 0.0f};
    return {x / length, y / length, z / length};
}

/// The fragment functions' isSunRecord; every comparison is theirs, so a NaN goes the way it goes there.
bool sunBlockIsSunRecord(const LightGPUData& light, const Math::Matrix4x4& view, const std::array<float, 4>& sun)
{
    if (light.type > 0.5f || sun[3] <= 0.0f)
        return false;
    const Math::Vector3 sunView = view.transformDirection({sun[0], sun[1], sun[2]});
    const auto l = sunBlockNormalized(light.viewDirection.x, light.viewDirection.y, light.viewDirection.z);
    const auto s = sunBlockNormalized(sunView.x, sunView.y, sunView.z);
    return l[0] * s[0] + l[1] * s[1] + l[2] * s[2] > 0.999f;
}

} // namespace

SunCascadeBlockGPU MakeSunCascadeBlock(std::span<const LightGPUData> lights, const Math::Matrix4x4& view,
    const std::array<float, 4>& sunDirectionIntensity, std::span<const ShadowGPUData> records)
{
    SunCascadeBlockGPU block;
    const size_t count = std::min<size_t>(lights.size(), 64);
    for (size_t i = 0; i < count; ++i) {
        const LightGPUData& light = lights[i];
        if (!sunBlockIsSunRecord(light, view, sunDirectionIntensity))
            continue;
        // The shader truncates both floats to integers and reads zeros past the end of the records.
        const float first = light.shadowIndex, cascades = light.shadowCountOrIes;
        if (!(first > -1.0f) || !(cascades >= 1.0f))
            return block;
        block.count = static_cast<int32_t>(std::min(cascades, 4.0f));
        for (int32_t c = 0; c < block.count && first < 1e9f; ++c) {
            const int64_t index = static_cast<int64_t>(first) + c;
            if (index < static_cast<int64_t>(records.size()))
                block.cascades[c] = records[static_cast<size_t>(index)];
        }
        return block;
    }
    return block;
}

} // namespace Solvarin
