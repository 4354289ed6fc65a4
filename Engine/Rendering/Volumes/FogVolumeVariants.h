#pragma once

#include <array>
#include <cstdint>

namespace Solvarin {

/// Features of the fog build kernel a pipeline variant compiles in (bits of the variant index). A variant
/// without a feature is only used for blocks that leave it off; the full set serves any block.
enum FogVolumeFeature : uint32_t {
    FogVolumeSunShadow = 1u << 0,
    FogVolumeLocalLights = 1u << 1,
    FogVolumeFlashlight = 1u << 2,
    FogVolumeBakedLighting = 1u << 3,
    FogVolumeHistory = 1u << 4,
    FogVolumeHeightFog = 1u << 5,
};
constexpr uint32_t kFogVolumeVariantCount = 64;
constexpr uint32_t kFogVolumeAllFeatures = kFogVolumeVariantCount - 1;

/// The kernel's `#define` names for the feature bits, in bit order.
inline const std::array<const char*, 6>& FogVolumeFeatureDefines()
{
    static const std::array<const char*, 6> kNames = {"SV_FOG_SUN_SHADOW", "SV_FOG_LOCAL_LIGHTS",
        "SV_FOG_FLASHLIGHT", "SV_FOG_BAKED", "SV_FOG_HISTORY", "SV_FOG_HEIGHT"};
    return kNames;
}

} // namespace Solvarin
