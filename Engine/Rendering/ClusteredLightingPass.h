#pragma once

#include "Rendering/GPU/GPUTypes.h"

#include <array>
#include <cstdint>
#include <string>

namespace Solvarin {

namespace GPU {
class Buffer;
class CommandBuffer;
class ComputePipelineState;
class Device;
class Library;
} // namespace GPU
class GpuMemorySnapshot;

namespace Math {
struct Matrix4x4;
} // namespace Math

/// The 176-byte constant block of the cluster kernels (compute buffer 4); the frame writes blocks of the same
/// layout for the main pass.
struct ClusterParamsGPU {
    /// Column-major.
    float projection[16] {};
    float inverseProjection[16] {};
    uint32_t gridX = 16;
    uint32_t gridY = 9;
    uint32_t gridZ = 24;
    uint32_t lightCount = 0;
    uint32_t lightsPerCluster = 16;
    float viewportWidth = 0.0f;
    float viewportHeight = 0.0f;
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
    uint32_t reserved[3] {};

    /// A block for a projection (its inverse computed here), grid, capacity and view.
    static ClusterParamsGPU make(const Math::Matrix4x4& projection, uint32_t gridX, uint32_t gridY,
        uint32_t gridZ, uint32_t lightCount, uint32_t lightsPerCluster, uint32_t viewportWidth,
        uint32_t viewportHeight, float nearPlane, float farPlane);
};

static_assert(sizeof(ClusterParamsGPU) == 176, "cluster parameter block layout");

/// Light-clustering compute pass over a froxel grid (16 x 9 x 24 by default). Each of four frame slots has
/// its own header, light index and overflow buffers so the GPU can read one slot while another is written.
/// Owned by the renderer; frame-encoding thread only.
class ClusteredLightingPass {
public:
    static constexpr uint32_t kFrameSlots = 4;

    /// The surface variant feeds the main pass (kernel "cluster_build_surface"), the plain one the baked
    /// volumetric fog ("cluster_build"). No device, no buffers.
    explicit ClusteredLightingPass(bool surfaceVariant);
    /// Calls `shutdown`.
    ~ClusteredLightingPass();
    ClusteredLightingPass(const ClusteredLightingPass&) = delete;
    ClusteredLightingPass& operator=(const ClusteredLightingPass&) = delete;

    /// Stores the device and grid, allocates the buffers and builds the kernel's pipeline. False, with a
    /// "ClusteredLightingPass: " line on standard error, without a library, without the kernel or when the
    /// pipeline does not build.
    bool initialize(const GPU::Ref<GPU::Device>& device, const GPU::Ref<GPU::Library>& library,
        uint32_t gridX, uint32_t gridY, uint32_t gridZ);
    /// Stores the grid and capacity (light words per cluster, clamped to 1..16), then re-allocates.
    void setGrid(uint32_t gridX, uint32_t gridY, uint32_t gridZ, uint32_t lightsPerCluster);
    /// (Re)creates the twelve per-slot buffers; nothing without a device.
    void allocateBuffers();
    /// Makes slot `slot & 3` current.
    void setFrameSlot(uint32_t slot);
    /// Releases the buffers and the pipeline and clears the current buffers.
    void shutdown();
    /// Forgets the current buffer pointers (the slots keep theirs).
    void clearCurrentBuffers();
    /// Encodes one "Clustered Lighting Build" compute pass binning `lightCount` records of `lights` (stride
    /// 176) into the current slot's buffers. Nothing is encoded without a command buffer, light buffer,
    /// pipeline or current buffers. The surface variant first grows the slot's light index buffer to hold
    /// the light mask; when that fails the header buffer is zeroed (no cluster sees a light) and nothing is
    /// encoded.
    void dispatch(GPU::CommandBuffer* commandBuffer, uint32_t lightCount, const Math::Matrix4x4& projection,
        float nearPlane, float farPlane, uint32_t viewportWidth, uint32_t viewportHeight,
        const GPU::Ref<GPU::Buffer>& lights);

    bool isSurfaceVariant() const { return m_surfaceVariant; }
    uint32_t clusterCount() const { return m_gridX * m_gridY * m_gridZ; }
    uint32_t gridX() const { return m_gridX; }
    uint32_t gridY() const { return m_gridY; }
    uint32_t gridZ() const { return m_gridZ; }
    uint32_t frameSlot() const { return m_frameSlot; }
    uint32_t lightsPerCluster() const { return m_lightsPerCluster; }
    GPU::ComputePipelineState* pipeline() const { return m_pipeline.get(); }
    GPU::Buffer* headerBuffer() const { return m_headerBuffer.get(); }
    GPU::Buffer* lightIndexBuffer() const { return m_lightIndexBuffer.get(); }
    GPU::Buffer* overflowBuffer() const { return m_overflowBuffer.get(); }
    const GPU::Ref<GPU::Buffer>& headerBufferRef() const { return m_headerBuffer; }
    const GPU::Ref<GPU::Buffer>& lightIndexBufferRef() const { return m_lightIndexBuffer; }
    /// Lists each frame slot's header, index and overflow buffers under "cluster_buffers", named `label`
    /// followed by " headers", " indices" or " overflow" and " slot " with the slot number.
    void collectGpuMemory(GpuMemorySnapshot& snapshot, const std::string& label) const;

private:
    bool m_surfaceVariant;
    GPU::Ref<GPU::Device> m_device;
    GPU::Ref<GPU::ComputePipelineState> m_pipeline;
    GPU::Ref<GPU::Buffer> m_headerBuffer;
    GPU::Ref<GPU::Buffer> m_lightIndexBuffer;
    GPU::Ref<GPU::Buffer> m_overflowBuffer;
    uint32_t m_gridX = 16;
    uint32_t m_gridY = 9;
    uint32_t m_gridZ = 24;
    uint32_t m_lightsPerCluster = 16;
    uint32_t m_frameSlot = 0;
    std::array<GPU::Ref<GPU::Buffer>, kFrameSlots> m_headerBuffers {};
    std::array<GPU::Ref<GPU::Buffer>, kFrameSlots> m_lightIndexBuffers {};
    std::array<GPU::Ref<GPU::Buffer>, kFrameSlots> m_overflowBuffers {};
};

} // namespace Solvarin
