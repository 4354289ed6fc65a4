#pragma once

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector3.h"
#include "Rendering/GPU/GPUTypes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

namespace Solvarin {

namespace GPU {
class Buffer;
class CommandBuffer;
class CounterSampleBuffer;
class Device;
class Library;
class Texture;
} // namespace GPU

class GpuMemorySnapshot;
class LightingSystem;
class Scene;

/// What the renderer hands the volume pass for one view. Borrowed pointers live for the call.
struct VolumeRenderInputs {
    /// Projection (without jitter) x view.
    Math::Matrix4x4 viewProjection = Math::Matrix4x4::Identity;
    Math::Matrix4x4 projection = Math::Matrix4x4::Identity;
    /// The projection of the second inverse matrix of the parameters (the jittered projection).
    Math::Matrix4x4 secondaryProjection = Math::Matrix4x4::Identity;
    Math::Matrix4x4 view = Math::Matrix4x4::Identity;
    Math::Vector3 cameraPosition {0.0f, 0.0f, 0.0f};
    /// Sub-pixel jitter in pixels divided by the render size.
    std::array<float, 2> jitter {0.0f, 0.0f};
    const LightingSystem* lights = nullptr;
    GPU::Ref<GPU::Buffer> shadowData;
    GPU::Ref<GPU::Texture> shadowAtlas;
    std::array<GPU::Ref<GPU::Texture>, 4> pointShadows {};
    GPU::Ref<GPU::Texture> fogVolume;
    std::array<float, 2> fogRange {0.1f, 100.0f};
    GPU::Ref<GPU::CounterSampleBuffer> timestampBuffer;
    /// Start and end sample indices; all bits set takes no sample.
    std::array<uint32_t, 2> timestampIndices {~0u, ~0u};
    /// The renderer's render-target pool as a number (used up to 2).
    uint32_t pool = 0;
    /// Candidates are gathered only when the scene is known to hold volume effects.
    bool hasVolumes = false;
    /// The colour is this frame's upscale output (no background snapshot is taken then).
    bool upscaled = false;
    const std::unordered_set<std::string>* excludedNames = nullptr;
};

/// Draws the scene's animated sparse volumes into a view: streams decoded frames into GPU brick atlases
/// under fixed byte budgets, caches self-shadow volumes, ray-integrates up to `maxVolumes` effects at reduced
/// resolution and composites them with a heat-haze refraction. Created on the renderer's device and shader
/// library and initialised at once (a failed initialisation draws nothing, for good); destroying it releases
/// its GPU resources. Frame-encoding thread only.
class VolumeRenderPass {
public:
    /// Fixed limits, set by the constructor.
    struct Budget {
        /// Most volumes drawn in one view per frame.
        uint32_t maxVolumes = 8;
        /// Cap on the GPU bytes of the frame and optical-depth caches together.
        uint64_t maxResidentBytes = 128ull * 1024 * 1024;
        /// Cap on decoded payload bytes streamed to the GPU in one frame.
        uint64_t maxUploadBytesPerFrame = 16ull * 1024 * 1024;
        /// Size of the volume targets relative to the view (used clamped to 0.25..1).
        float resolutionScale = 1.0f;
    };

    /// Figures of the latest `render`.
    struct Stats {
        uint32_t visibleVolumes = 0;
        uint32_t drawnVolumes = 0;
        uint32_t pendingFrames = 0;
        uint64_t residentBytes = 0;
        uint64_t decodedBytes = 0;
        uint64_t uploadedBytes = 0;
    };

    VolumeRenderPass(const GPU::Ref<GPU::Device>& device, const GPU::Ref<GPU::Library>& library);
    ~VolumeRenderPass();
    VolumeRenderPass(const VolumeRenderPass&) = delete;
    VolumeRenderPass& operator=(const VolumeRenderPass&) = delete;

    const Budget& budget() const { return m_budget; }
    /// True once the implementation holds a device.
    bool isReady() const;

    /// Draws the scene's volume effects over `colour` (full size) against `depth`; returns the colour the
    /// frame continues with: `colour` itself, or the pass's own composite texture of that pool. Any failure
    /// returns `colour` unchanged.
    GPU::Ref<GPU::Texture> render(GPU::CommandBuffer* commandBuffer, Scene* scene, const GPU::Ref<GPU::Texture>& colour,
        const GPU::Ref<GPU::Texture>& depth, const VolumeRenderInputs& inputs);
    /// Lists the pass's targets, fixed resources and cache entries.
    void collectGpuMemory(GpuMemorySnapshot& snapshot) const;
    const Stats& stats() const;
    /// The latest failure text.
    const std::string& error() const;
    /// Any frame-cache, optical-depth or residency entry left: the renderer keeps calling the pass until they
    /// expire.
    bool hasCachedFrames() const;

    class Impl;
    /// The implementation (its internal header is `VolumeRenderPassImpl.h`); for the frame and tests.
    Impl& impl() { return *m_impl; }

private:
    Budget m_budget;
    std::unique_ptr<Impl> m_impl;
};

} // namespace Solvarin
