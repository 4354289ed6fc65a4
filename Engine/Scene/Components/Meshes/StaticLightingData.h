#pragma once

#include "Core/Math/Vector4.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace Solvarin {

/// One lightmapped index range of a renderer with its own atlas placement and
/// maps. Plain value.
struct StaticLightingSection {
    uint32_t indexStart = 0;
    uint32_t indexCount = 0;
    int32_t lightmapIndex = -1;
    Math::Vector4 lightmapScaleOffset {1.0f, 1.0f, 0.0f, 0.0f};
    std::string lightmap;
    std::string directionalLightmap;
    std::string shadowmask;
    bool operator==(const StaticLightingSection&) const = default;
};

/// A mesh renderer's baked-lighting value. Plain value, copied whole.
struct StaticLightingData {
    bool staticGeometry = false;
    bool contributeGI = true;
    bool receiveGI = true;
    float lightmapScale = 1.0f;
    bool generatedLightmapUVs = false;
    uint32_t generatedLightmapUVVersion = 0;
    float generatedLightmapTexelsPerUnit = 0.0f;
    uint32_t generatedLightmapInnerResolution = 0;
    int32_t lightmapIndex = -1;
    int32_t lightmapUVChannel = 1;
    Math::Vector4 lightmapScaleOffset {1.0f, 1.0f, 0.0f, 0.0f};
    std::string lightmap;
    std::string directionalLightmap;
    std::string shadowmask;
    std::vector<StaticLightingSection> sections;
    bool operator==(const StaticLightingData&) const = default;

    /// True when any field differs from its default (0.0001 tolerance for the
    /// scale and the scale-offset), a map path is set or sections exist. The
    /// generated texels per unit are not part of the test.
    bool hasStaticLightingData() const
    {
        constexpr float eps = 0.0001f;
        const Math::Vector4& so = lightmapScaleOffset;
        return staticGeometry || !contributeGI || !receiveGI || std::fabs(lightmapScale - 1.0f) > eps
            || generatedLightmapUVs || generatedLightmapUVVersion != 0
            || generatedLightmapInnerResolution != 0 || lightmapIndex >= 0 || lightmapUVChannel != 1
            || std::fabs(so.x - 1.0f) > eps || std::fabs(so.y - 1.0f) > eps || std::fabs(so.z) > eps
            || std::fabs(so.w) > eps || !lightmap.empty() || !directionalLightmap.empty()
            || !shadowmask.empty() || !sections.empty();
    }
};

} // namespace Solvarin
