#pragma once

// The sun's cascade records as the main pass's fragment functions read them: a uniform block of fixed size,
// since a software rasteriser turns every storage read of a fragment function into a load per pixel, while a
// uniform block's rows are shared by all of them. Engine thread only.
#include "Core/Math/Matrix4x4.h"
#include "Rendering/LightingSystem.h"

#include <array>
#include <cstdint>
#include <span>

namespace Solvarin {

/// Fragment buffer 14 of the main pass: how many cascades the sun's shadow has (0: none), then their records.
struct SunCascadeBlockGPU {
    int32_t count = 0;
    int32_t reserved[3] {};
    ShadowGPUData cascades[4] {};
};

static_assert(sizeof(SunCascadeBlockGPU) == 464, "SunCascadeBlockGPU is read by the shaders as 464 bytes");

/// The block for a frame: the first light record (of at most 64) that the fragment functions take for the
/// sun, by their own test (a directional record pointing, in view space, along the lit sun block's
/// direction), and the shadow records its index and cascade count name. Records past the end of `records`
/// read as zeros, as the storage buffer reads them.
SunCascadeBlockGPU MakeSunCascadeBlock(std::span<const LightGPUData> lights, const Math::Matrix4x4& view,
    const std::array<float, 4>& sunDirectionIntensity, std::span<const ShadowGPUData> records);

} // namespace Solvarin
