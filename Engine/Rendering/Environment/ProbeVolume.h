#pragma once

// The baked probe volume as the renderer holds it: the GPU records of the probe grid, the CPU copy objects are
// resolved from, the reflection-capture cube array and the baked-fog atlas; and the pure steps of loading a
// probe file (parsing, repair of empty probes, capture slots, fog texels) and of resolving one object's probe.
// Engine thread only.
#include "Core/Math/Vector3.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Solvarin {

namespace GPU {
class Buffer;
class Texture;
} // namespace GPU

/// One probe as the shaders read it (288 bytes): the ambient cube (+X, -X, +Y, -Y, +Z, -Z; rgb in xyz), three
/// reflection slots of three float4 (capture position and index, capture bounds min, capture bounds max) and
/// the file's last three float4, whose first w is the probe's validity weight. Plain data: `{}` gives zeros, a
/// bare declaration leaves the bytes unset (the object resolver fills every byte itself).
struct ProbeAmbientCubeDataGPU {
    float ambientCube[6][4];
    float reflectionSlots[9][4];
    float tail[3][4];

    float weight() const { return tail[0][3]; }
};
static_assert(sizeof(ProbeAmbientCubeDataGPU) == 288, "probe record layout");

/// The per-object probe record (fragment bytes 12, 304 bytes); all zero means no baked probe lighting. Plain
/// data like the probe record: `{}` gives zeros.
struct ObjectProbeDataGPU {
    ProbeAmbientCubeDataGPU probe;
    float diffuseWeight;
    float reflectionWeight;
    float reflectionIntensity;
    float active;
};
static_assert(sizeof(ObjectProbeDataGPU) == 304, "object probe layout");

/// One baked-fog volume (48 bytes): (boundsMin, edgeFade), (boundsMax, 1 / spacing), (dims, atlas z offset).
struct BakedFogVolumeDataGPU {
    float boundsMinEdgeFade[4] {};
    float boundsMaxInverseSpacing[4] {};
    float dimsAtlasZ[4] {};
};
static_assert(sizeof(BakedFogVolumeDataGPU) == 48, "baked fog volume layout");

/// The six float4 of the grid's uniforms (96 bytes): bounds, counts with the loaded marker, then the settings.
struct ProbeVolumeUniforms {
    float rows[6][4] {};
};
static_assert(sizeof(ProbeVolumeUniforms) == 96, "probe volume uniforms layout");

/// The renderer's probe-volume state: the members the frame reads, all released by `clear`.
struct ProbeVolumeResources {
    std::shared_ptr<GPU::Buffer> probeVolumeBuffer;
    std::shared_ptr<GPU::Texture> bakedFogIrradianceTexture;
    std::shared_ptr<GPU::Texture> bakedFogDirectionXTexture;
    std::shared_ptr<GPU::Texture> bakedFogDirectionYTexture;
    std::shared_ptr<GPU::Texture> bakedFogDirectionZTexture;
    std::shared_ptr<GPU::Buffer> bakedFogVolumeBuffer;
    uint32_t bakedFogVolumeCount = 0;
    /// Width, height, depth, 1.0; zero when there is no atlas.
    std::array<float, 4> bakedFogAtlasSize {};
    /// Cube array, six faces per capture.
    std::shared_ptr<GPU::Texture> reflectionProbeTexture;
    std::string probeVolumePath;
    std::string reflectionProbePath;
    /// A manifest that failed, so the same settings do not retry it every frame.
    std::string failedReflectionProbePath;
    /// A probe file that failed, likewise.
    std::string failedProbeVolumePath;
    uint32_t reflectionProbeCount = 0;
    ProbeVolumeUniforms probeVolumeUniforms;
    /// The grid in storage order; the last four floats of each stay zero.
    std::vector<ObjectProbeDataGPU> probeVolumeRecords;

    /// Releases the fog textures and buffer and zeroes their count and size.
    void clearBakedFog();
    /// Releases everything and zeroes the uniforms and records.
    void clear();
    /// What `StaticLightingStage::invalidate` drops: the GPU objects, the paths and the grid's
    /// bounds, counts and loaded marker; the settings rows and the CPU records stay.
    void invalidate();
};

/// One object's probe record from the CPU copy of the grid and its uniforms: the ambient cube blended from the
/// eight probes around `position`, the nearest probe's reflection slots, faded out as the object leaves the
/// grid. The zero record when nothing is loaded, nothing is asked for or the object is too far outside.
ObjectProbeDataGPU ResolveObjectProbe(const std::vector<ObjectProbeDataGPU>& records,
    const ProbeVolumeUniforms& uniforms, const Math::Vector3& position, bool diffuse, bool reflections);

} // namespace Solvarin
