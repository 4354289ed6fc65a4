#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Solvarin {

struct AtmosphereLUTs;

/// Bytes of the atmosphere uniform block the four lookup-table kernels read.
constexpr size_t kAtmosphereUniformBlockBytes = 96;
/// Sun angular radius in radians when the light block gives none.
constexpr float kDefaultSunAngularRadius = 0.004675f;

/// Table sizes: transmittance, multiple scattering, sky view (2-D) and aerial perspective (3-D).
constexpr uint32_t kTransmittanceLutWidth = 256, kTransmittanceLutHeight = 64;
constexpr uint32_t kMultiScatteringLutSize = 32;
constexpr uint32_t kSkyViewLutWidth = 200, kSkyViewLutHeight = 100;
constexpr uint32_t kAerialPerspectiveLutSize = 32;

/// Bits of the passes one `EnvironmentStage::updateAtmosphereLUTs` encoded.
namespace AtmospherePass {
constexpr uint32_t Transmittance = 1u << 0;
constexpr uint32_t MultiScattering = 1u << 1;
constexpr uint32_t SkyView = 1u << 2;
constexpr uint32_t AerialPerspective = 1u << 3;
} // namespace AtmospherePass

/// The sun as the light uniform block carries it: A = direction (x, y, z) and intensity, B = colour (r, g, b)
/// and angular radius.
struct AtmosphereSun {
    std::array<float, 4> a {0.0f, -1.0f, 0.0f, 0.0f};
    std::array<float, 4> b {1.0f, 1.0f, 1.0f, 1.0f};
};

/// The sun read from a 32-byte light uniform block; the fallback above when `block` is null.
AtmosphereSun ReadAtmosphereSun(const float* block);

/// The 96-byte block: Earth-like planet and air constants, the sun's angular radius (`sunAngularRadius` when
/// not negative and not NaN, else 0.004675) and the sky-view table's size.
std::array<float, kAtmosphereUniformBlockBytes / 4> PackAtmosphereUniforms(float sunAngularRadius);

/// Viewer height in km for a camera at `cameraY` metres (null: unknown): at least 1 m above the ground.
float AtmosphereViewerHeightKm(const float* cameraY);

/// True when the multiple-scattering and sky-view tables must be computed again: they are not valid, a
/// component of the sun moved by more than 0.0005, or the viewer height changed by more than 10 m.
bool AtmosphereNeedsRecompute(const AtmosphereLUTs& luts, const AtmosphereSun& sun, float viewerHeightKm);

} // namespace Solvarin
