#pragma once

// Surface variants of the main-pass fragment functions. A software rasteriser runs both sides of every
// branch, so code whose result the host already knows still costs its full price per fragment. A variant
// compiles such code out: each bit stands for a fact of the frame or of the draw under which the removed code
// gives exactly what the variant puts in its place, so every variant draws the same picture as the full
// function. Facts are read from the very bytes the draw's buffers carry; whatever cannot be told for sure
// leaves its bit clear. Engine thread only.
#include "Core/Math/Matrix4x4.h"

#include <array>
#include <cstdint>
#include <span>

namespace Solvarin {

struct LightGPUData;
struct MaterialUniformsGPU;
struct ObjectProbeDataGPU;

/// The variant bits; bits 0-7 set function constants 24-31, bits 8 and 9 constants 22 and 23, bits 10-12
/// constants 13-15, bits 13-15 constants 32-34 and bit 16 constant 35 (see `buildMaterialPipelineVariant`).
namespace MainPassSurfaceVariant {
/// Every clustered light record is the sun's own (skipped by the cluster loop), or there is none.
inline constexpr uint32_t kNoLocalLights = 1u << 0;
/// The inset shadow block holds no record.
inline constexpr uint32_t kNoInsetShadows = 1u << 1;
/// No reflection capture reaches the draw (probe reflections off, or the object's record has none).
inline constexpr uint32_t kNoCaptures = 1u << 2;
/// The object's probe record carries no diffuse weight.
inline constexpr uint32_t kNoObjectProbe = 1u << 3;
/// The environment's IBL is ready.
inline constexpr uint32_t kIblReady = 1u << 4;
/// The environment's IBL is not ready.
inline constexpr uint32_t kIblMissing = 1u << 5;
/// The material samples no metallic, roughness, occlusion or ORM map.
inline constexpr uint32_t kNoSurfaceMaps = 1u << 6;
/// The material is not a cutout.
inline constexpr uint32_t kNoCutout = 1u << 7;
/// The sun's cascade block counts no cascade (real-time shadows off): the sun's shadow lookup gives 1.
inline constexpr uint32_t kNoSunCascades = 1u << 8;
/// No occlusion pass ran, so the screen-space occlusion and contact-shadow texture is the white default.
inline constexpr uint32_t kNoScreenTerms = 1u << 9;
/// Local lights are shaded, but none that reaches the shadow lookup names a shadow record, so each one's
/// lookup gives only its inset maps' visibility. Never set beside `kNoLocalLights`, which removes the loop
/// whole.
inline constexpr uint32_t kNoLocalShadows = 1u << 10;
/// Local lights are shaded, and every directional record among them is surely the sun's, which the loop
/// skips. Never set beside `kNoLocalLights`.
inline constexpr uint32_t kNoShadedDirectional = 1u << 11;
/// Local lights are shaded, and none is a spot light, so no record takes the cone's falloff. Never set beside
/// `kNoLocalLights`.
inline constexpr uint32_t kNoSpotLights = 1u << 12;
/// Local lights are shaded, and the first record is surely the sun's and unbounded: the clustering lists
/// every unbounded record in every cluster in record order, so each list starts with it and the loop, which
/// would skip it, starts past it. Never set beside `kNoLocalLights`.
inline constexpr uint32_t kSunRecordFirst = 1u << 13;
/// Some shaded light names a shadow record, but none of them a cube (a point light's): the cube lookup goes.
inline constexpr uint32_t kNoPointShadows = 1u << 14;
/// Some shaded light names a shadow record, but none of them an atlas tile (a spot or area light's): the tile
/// lookup goes.
inline constexpr uint32_t kNoProjectedShadows = 1u << 15;
/// Local lights are shaded, and all the records fit the uniform block the cluster loop then reads them from
/// (`kMainPassUniformLightRecords`), the same bytes as the storage buffer it reads otherwise.
inline constexpr uint32_t kLightRecordsInUniformBlock = 1u << 16;
} // namespace MainPassSurfaceVariant

/// What the frame's fragment inputs hold, as the main pass binds them.
struct MainPassVariantFrameInputs {
    /// The clustered light records (fragment buffer 4).
    std::span<const LightGPUData> lights;
    /// The view matrix of the frame uniforms.
    Math::Matrix4x4 view = Math::Matrix4x4::Identity;
    /// The sun block's direction and intensity (fragment buffer 2, first row).
    std::array<float, 4> sunDirectionIntensity {};
    /// The first float of the inset shadow block (records written); null when the block is not readable.
    const float* insetRecordsWritten = nullptr;
    /// The probe volume block (fragment bytes 10).
    std::array<float, 24> probeVolume {};
    /// The IBL flag of the environment block (row 4, y); null when the block is not readable.
    const float* iblReadyFlag = nullptr;
    /// The cascade count of the sun's cascade block (fragment buffer 14).
    int32_t sunCascadeCount = 0;
    /// The occlusion pass's texture is bound at fragment texture 17 (else the white default is).
    bool screenTermsProduced = false;
};

/// The bits that hold for every draw of the frame.
uint32_t MainPassFrameVariantBits(const MainPassVariantFrameInputs& inputs);

/// The frame's bits with the draw's own: its material block and object probe record.
uint32_t MainPassDrawVariantBits(
    uint32_t frameBits, const MaterialUniformsGPU& material, const ObjectProbeDataGPU& probe);

} // namespace Solvarin
