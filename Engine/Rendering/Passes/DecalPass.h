#pragma once

// The decal buffer: every visible projected decal drawn as a scissored full-screen triangle into three
// screen-sized targets that the main pass samples. The pass is `RendererFrameStages::encodeDecalBuffer`
// (Rendering/Passes/DecalPass.cpp).
#include "Core/Math/Matrix4x4.h"

#include <cstdint>

namespace Solvarin {

class Decal;

/// A scissor rectangle in pixels, y growing downwards (Metal's scissor layout).
struct DecalScissor {
    uint64_t x = 0, y = 0, width = 0, height = 0;
};

/// Variant bits of a decal: its textures.
enum DecalVariantBits : uint32_t {
    kDecalNormalTexture = 1u << 0,
    kDecalOrmTexture = 1u << 1,
    kDecalMaskTexture = 1u << 2,
};

/// The screen rectangle of the decal's unit box (`decalMatrix` places it in the world) grown by 2 pixels
/// and clamped to the render size. A box crossing the camera plane covers the whole screen. False when the
/// size is 0, the box lies behind the camera or off screen, or the rectangle is empty.
bool ComputeDecalScissor(const Math::Matrix4x4& decalMatrix, const Math::Matrix4x4& viewProjection,
    uint32_t width, uint32_t height, DecalScissor& scissor);

/// Fragment bytes 1 of the decal draw (176 bytes).
struct DecalUniformsGPU {
    float colorOpacity[4] {};
    float tilingOffset[4] {};
    /// softness, surfaceStrength, 0, 0.
    float softnessStrength[4] {};
    /// Columns 0-2: the decal's axes (normalised) for decals with a normal texture; otherwise identity.
    float axes[16] {};
    /// inverse(decal matrix) x inverse(view) x inverse(jittered projection).
    float clipToDecal[16] {};
};
static_assert(sizeof(DecalUniformsGPU) == 176, "decal uniforms are read by decal_fragment");

/// The decal's textures as variant bits.
uint32_t DecalVariantFlags(const Decal& decal);

/// The block of one decal; `inverseViewProjection` is inverse(view) x inverse(jittered projection).
DecalUniformsGPU MakeDecalUniforms(
    const Decal& decal, const Math::Matrix4x4& projection, const Math::Matrix4x4& inverseViewProjection);

} // namespace Solvarin
