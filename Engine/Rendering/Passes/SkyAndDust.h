#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Solvarin {

struct SceneAmbientDustSettings;

/// Bytes of the dust parameter block (vertex bytes 1 of the dust draw).
constexpr size_t kAmbientDustParamsBytes = 80;
/// Most dust particles one frame draws.
constexpr uint32_t kMaxAmbientDustParticles = 4096;
/// Bytes of the ambient cube the dust vertex stage reads (vertex bytes 7).
constexpr size_t kAmbientCubeBytes = 96;

/// Particles the settings ask to draw: 0 when disabled, without particles or too faint to see; at most 4096.
uint32_t AmbientDustDrawCount(const SceneAmbientDustSettings& settings);

/// The dust parameter block with every setting clamped to its range and the render size at least 1.
std::array<float, kAmbientDustParamsBytes / 4> PackAmbientDustParams(
    const SceneAmbientDustSettings& settings, uint32_t renderWidth, uint32_t renderHeight);

} // namespace Solvarin
