#pragma once

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector3.h"

#include <array>
#include <cstdint>

namespace Solvarin {

class Scene;

/// What the set of pipelines a view needs depends on; the warm-up runs again only when it changes.
struct PipelineWarmupSignature {
    /// Compared, never dereferenced.
    const Scene* scene = nullptr;
    uint32_t sampleCount = 0;
    bool hdr = false;
    /// Depth prepass enabled and no multisampling.
    bool prepassUsable = false;
    bool normalOutput = false;
    bool reflections = false;
    /// An active decal shows or the scene used projected decals.
    bool decalVariant = false;
    uint8_t skinnedMarkFeatureBits = 0;
    /// False until a warm-up stored a signature.
    bool valid = false;

    bool operator==(const PipelineWarmupSignature&) const = default;
};

/// Draw calls and triangles of the main pass by kind of surface; a draw counts in every kind it belongs to.
struct MainPassCategoryStatistics {
    struct Pair {
        uint64_t drawCalls = 0;
        uint64_t triangles = 0;
    };
    /// Reported as "opaqueDrawCalls"/"opaqueTriangles", "transparentDrawCalls"/..., "skinnedDrawCalls"/...,
    /// "cutoutDrawCalls"/..., "foliageDrawCalls"/..., "heightDrawCalls"/... (parallax) and
    /// "terrainDrawCalls"/....
    Pair opaque, transparent, skinned, cutout, foliage, parallax, terrain;
};

/// The sun's shadow pass per cascade, cascade 0 first: its draws and triangles (all and cutout), its
/// casters in all and by kind, and what became of the cascade's cached map this frame (each 1 or 0).
struct ShadowCascadeStatistics {
    using PerCascade = std::array<uint32_t, 4>;
    PerCascade drawCalls {}, triangles {}, cutoutDrawCalls {}, cutoutTriangles {};
    PerCascade casters {}, staticCasters {}, dynamicCasters {}, movedCasters {};
    PerCascade rendered {}, restored {}, captured {}, overlaid {};
};

/// Bits of `FrameStatistics::prepassReasonMask`: what read the depth prepass's output this frame.
namespace PrepassReason {
inline constexpr uint32_t AmbientOcclusion = 1u << 0;
inline constexpr uint32_t Reflections = 1u << 1;
inline constexpr uint32_t MotionBlur = 1u << 2;
inline constexpr uint32_t DepthOfField = 1u << 3;
inline constexpr uint32_t Fog = 1u << 4;
inline constexpr uint32_t Upscaler = 1u << 5;
inline constexpr uint32_t Decals = 1u << 6;
/// The main pass tested its opaque draws against the prepass depth (no multisampling).
inline constexpr uint32_t MainPass = 1u << 7;
/// Another reader of the scene depth: the occlusion-culling depth pyramid or a capture's label export.
inline constexpr uint32_t Depth = 1u << 8;
} // namespace PrepassReason

/// What the last frame wrote about itself: timings in milliseconds, counts, sizes. Cleared at the start of
/// every view that resolved a camera (render scale 1); read by hosts and diagnostics.
struct FrameStatistics {
    double cpuFrameTimeMs = 0.0;
    /// GPU time of the last timed frame (0 before any timing came back).
    double gpuFrameTimeMs = 0.0;
    double drawableAcquireMs = 0.0;
    /// Wait for the command buffer the frame slot last held.
    double slotWaitMs = 0.0;
    uint64_t drawCalls = 0;
    uint64_t triangles = 0;
    uint64_t vertices = 0;
    uint64_t drawnInstances = 0;
    /// Instances of the frame's instanced view batches.
    uint64_t instanceInput = 0;
    /// With GPU culling, the instances the last frame of the same slot kept; else `instanceInput`.
    uint64_t instanceVisible = 0;
    /// CPU time of the culling phases and depth pyramid builds, in milliseconds.
    double hzbCullingMs = 0.0;
    /// The depth prepass's draws and triangles (all and cutout) and its CPU time in milliseconds.
    uint64_t prepassDrawCalls = 0;
    uint64_t prepassTriangles = 0;
    uint64_t prepassCutoutDrawCalls = 0;
    uint64_t prepassCutoutTriangles = 0;
    double prepassCpuMs = 0.0;
    /// Main-pass and prepass pipelines built while the prepass and the main pass encoded their draws: the
    /// ones the pipeline warm-up did not build ahead.
    uint32_t drawPipelineBuilds = 0;
    /// `PrepassReason` bits of the passes that read the prepass (0 when it did not run), and 1 when the
    /// prepass drew alpha-cutout geometry and the main pass tested against its depth.
    uint32_t prepassReasonMask = 0;
    uint32_t prepassForcedByCutout = 0;
    /// CPU time from the view's camera resolution to the first pass (shadows), less the drawable and slot
    /// waits, in milliseconds.
    double setupCpuMs = 0.0;
    /// CPU time of encoding the temporal upscale, in milliseconds; 0 when it did not run.
    double upscaleCpuMs = 0.0;
    /// Bytes of GPU buffers and textures alive at the frame's end, and the device's working-set size.
    uint64_t gpuAllocatedBytes = 0;
    uint64_t gpuWorkingSetBytes = 0;
    /// Entities and batches the main pass drew at least once.
    uint64_t drawnObjects = 0;
    /// CPU time of encoding the main scene pass, in milliseconds.
    double mainPassCpuMs = 0.0;
    MainPassCategoryStatistics categories;
    /// Draws that are not meshes (the dust field).
    uint64_t effectDraws = 0;
    bool ambientDustDrawn = false;
    uint32_t ambientDustParticles = 0;
    float renderScale = 1.0f;
    float dynamicResolutionScale = 1.0f;
    bool passTimingValid = false;
    uint64_t pendingTextureRequests = 0;
    /// Residency requests below the quality cap, and textures detached by residency, this frame.
    uint32_t textureRequestsBelowCap = 0;
    uint32_t texturesDetached = 0;
    uint64_t timedFrameIndex = 0;
    double shadowPassMs = 0.0, prepassMs = 0.0, mainScenePassMs = 0.0, ambientOcclusionMs = 0.0,
           reflectionsMs = 0.0, bloomMs = 0.0, volumesMs = 0.0, finalCompositeMs = 0.0;
    uint32_t renderWidth = 0, renderHeight = 0;
    uint32_t outputWidth = 0, outputHeight = 0;
    uint32_t shadowAtlasSize = 0;
    uint32_t frameIndex = 0;
    /// Sorted transparent items drawn, and per sort key.
    uint32_t sortedItems = 0;
    std::array<uint32_t, 256> sortedItemsPerKey {};
    /// Bit n set for frame feature n (see `FrameFeatures::mask`).
    uint32_t featureMask = 0;
    bool upscaled = false;
    /// CPU time of encoding motion blur and depth of field, and of the ambient occlusion stage (its check
    /// alone when it does not run), in milliseconds.
    double postEffectsCpuMs = 0.0;
    double ssaoCpuMs = 0.0;
    /// CPU time of the reflection and fog blocks in milliseconds, and the fog's volumetric light records.
    double reflectionsCpuMs = 0.0;
    double fogCpuMs = 0.0;
    uint32_t volumetricLightCount = 0;
    /// Light records of the frame (prepared lights), shadow records, the largest shadow tile in texels and
    /// the sun's cascades in use.
    uint32_t lightCount = 0;
    uint32_t shadowEntries = 0;
    uint32_t largestShadowTile = 0;
    uint32_t shadowCascadeCount = 0;
    /// The shadow pass's draws and triangles (all and cutout), and its cascades rendered in full and restored
    /// from their caches.
    uint32_t shadowDrawCalls = 0;
    uint32_t shadowTriangles = 0;
    uint32_t shadowCutoutDrawCalls = 0;
    uint32_t shadowCutoutTriangles = 0;
    uint32_t shadowCascadesRendered = 0;
    uint32_t shadowCascadesRestored = 0;
    ShadowCascadeStatistics shadowCascades;
    /// Spot and area shadow tiles drawn and kept from the last frame, and point-light cubes the same.
    uint32_t shadowTilesDrawn = 0;
    uint32_t shadowTilesKept = 0;
    uint32_t shadowCubesDrawn = 0;
    uint32_t shadowCubesKept = 0;
    /// Portal visibility of the view: whether it ran (0 or 1), its cells, visible cells and usable portals,
    /// the entities left hidden and the states its walk pushed.
    uint32_t portalActive = 0;
    uint32_t portalCells = 0;
    uint32_t portalVisibleCells = 0;
    uint32_t portalCount = 0;
    uint32_t portalHiddenEntities = 0;
    uint32_t portalTraversalSteps = 0;
    /// Module render extensions' encode calls of the frame stages (1, 2, 3 and scene refraction).
    uint32_t extensionEncodeCalls = 0;
    /// The volume pass of the frame: effects kept and drawn, frames still decoding, its GPU bytes, the
    /// process's decoded frame bytes and the payload bytes streamed this frame.
    uint32_t volumeVisible = 0;
    uint32_t volumeDrawn = 0;
    uint32_t volumePending = 0;
    uint64_t volumeResidentBytes = 0;
    uint64_t volumeDecodedBytes = 0;
    uint64_t volumeUploadedBytes = 0;
};

/// GPU pass timing as the completion handler publishes it (under the renderer's timing mutex).
struct GpuPassTimingRecord {
    bool available = false;
    bool passTimesValid = false;
    uint64_t frameIndex = 0;
    float gpuFrameTimeMs = 0.0f;
    float shadowMs = 0.0f, prepassMs = 0.0f, mainSceneMs = 0.0f, ambientOcclusionMs = 0.0f,
          reflectionsMs = 0.0f, bloomMs = 0.0f, volumesMs = 0.0f, finalCompositeMs = 0.0f;
};

/// The dynamic-resolution controller's memory between timed frames.
struct DynamicResolutionState {
    float scale = 1.0f;
    float smoothedGpuMs = 0.0f;
    uint64_t lastControlledFrame = ~uint64_t {0};
    uint32_t overBudgetFrames = 0;
    uint32_t underBudgetFrames = 0;
    uint32_t cooldown = 0;
};

/// Frame-to-frame state of the view: jitter sequence, history flags and the previous camera.
struct ViewTemporalState {
    uint32_t jitterIndex = 0;
    bool historyValid = false;
    bool previousFrameValid = false;
    Math::Matrix4x4 previousJitteredViewProjection = Math::Matrix4x4::Identity;
    Math::Matrix4x4 previousViewProjection = Math::Matrix4x4::Identity;
    Math::Matrix4x4 previousProjection = Math::Matrix4x4::Identity;
    Math::Vector3 previousCameraPosition {0.0f, 0.0f, 0.0f};
    float previousCameraTime = 0.0f;
    Math::Vector3 previousCameraForward {0.0f, 0.0f, 0.0f};
    /// Scene of the previous frame; compared, never dereferenced.
    const Scene* lastScene = nullptr;
};

/// The screen features of one frame, computed once by the view setup and read by the later passes.
struct FrameFeatures {
    bool bloom = false;
    bool toneMapping = false;
    bool colorGrading = false;
    bool vignette = false;
    bool filmGrain = false;
    bool chromaticAberration = false;
    bool impactPulse = false;
    bool fxaa = false;
    bool screenSpaceReflections = false;
    bool motionBlur = false;
    bool depthOfField = false;
    bool ambientOcclusion = false;
    bool contactShadows = false;
    bool normalOutput = false;
    bool fog = false;
    bool volumetricLights = false;
    bool volumetricFog = false;
    bool flashlightOnlyFog = false;
    bool decals = false;
    bool volumeEffects = false;
    bool viewFilter = false;
    bool sortedExtensionData = false;
    bool refractionExtensionData = false;
    bool afterSceneExtension = false;
    bool temporalUpscaling = false;
    bool hdr = false;
    bool intermediateTarget = false;

    /// One bit per feature in declaration order (bloom is bit 0).
    uint32_t mask() const;
};

} // namespace Solvarin
