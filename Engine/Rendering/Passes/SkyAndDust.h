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

/// Variants of the sky's fragment function: each bit (function constant n for bit n) stands for a fact of the
/// frame under which the code it removes gives what the variant puts in its place, so every variant draws what
/// the full function draws. A software rasteriser runs both sides of every branch, so this is the saving.
namespace SkyboxVariant {
inline constexpr uint8_t kProcedural = 1u << 0;
inline constexpr uint8_t kEnvironment = 1u << 1;
/// No pixel of the view looks within the sun disc.
inline constexpr uint8_t kNoSunDisc = 1u << 2;
/// An 8-bit target: tone map and encode.
inline constexpr uint8_t kToneMapped = 1u << 3;
inline constexpr uint8_t kUntoneMapped = 1u << 4;
inline constexpr uint32_t kCount = 32;
} // namespace SkyboxVariant

/// What the sky's fragment function reads, as bound for the frame: the environment block (144 bytes), the
/// frame uniforms (inverse view at float 80, inverse projection at float 96) and the sun block (8 floats).
/// A null block leaves its bits clear.
struct SkyboxVariantInputs {
    const float* environment = nullptr;
    const float* frame = nullptr;
    const float* sun = nullptr;
};

uint8_t SkyboxVariantBits(const SkyboxVariantInputs& inputs);

} // namespace Solvarin
