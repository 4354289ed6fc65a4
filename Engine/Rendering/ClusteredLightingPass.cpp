/*
 * Sorts lights into a 3D grid of clusters with a compute kernel, so that later shading can look up
 * the lights of one cluster. Buffers exist once per frame slot, and a separate set of current
 * references names the slot in use, which setFrameSlot switches and dispatch binds. Initialization
 * sizes the buffers from the grid and then builds the pipeline. A frame selects its slot first and
 * dispatches afterwards, because dispatch may replace the index buffer of the current slot.
 */
#include "Rendering/ClusteredLightingPass.h"

#include "Core/Log.h"
#include "Core/Math/Matrix4x4.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/ComputeCommandEncoder.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Solvarin {

namespace {

// Zero becomes 1 and 40 becomes 16, so the plain variant gets at least one index word per cluster.
uint32_t clampCapacity(uint32_t capacity)
{
    return std::clamp(capacity, 1u, 16u);
}

} // namespace

ClusterParamsGPU ClusterParamsGPU::make(const Math::Matrix4x4& projection, uint32_t gridX, uint32_t gridY,
    uint32_t gridZ, uint32_t lightCount, uint32_t lightsPerCluster, uint32_t viewportWidth,
    uint32_t viewportHeight, float nearPlane, float farPlane)
{
    // The reserved words keep their zero initializers, so the bytes handed to the encoder are
    // fully defined.
    ClusterParamsGPU block;
    const Math::Matrix4x4 inverse = projection.inversed();
    std::memcpy(block.projection, projection.m, sizeof(block.projection));
    std::memcpy(block.inverseProjection, inverse.m, sizeof(block.inverseProjection));
    block.gridX = gridX;
    block.gridY = gridY;
    block.gridZ = gridZ;
    block.lightCount = lightCount;
    block.lightsPerCluster = lightsPerCluster;
    block.viewportWidth = static_cast<float>(viewportWidth);
    block.viewportHeight = static_cast<float>(viewportHeight);
    block.nearPlane = nearPlane;
    block.farPlane = farPlane;
    return block;
}

ClusteredLightingPass::ClusteredLightingPass(bool surfaceVariant)
    : m_surfaceVariant(surfaceVariant)
{
}

ClusteredLightingPass::~ClusteredLightingPass()
{
    shutdown();
}

bool ClusteredLightingPass::initialize(const GPU::Ref<GPU::Device>& device,
    const GPU::Ref<GPU::Library>& library, uint32_t gridX, uint32_t gridY, uint32_t gridZ)
{
    m_device = device;
    m_gridX = gridX;
    m_gridY = gridY;
    m_gridZ = gridZ;
    m_lightsPerCluster = clampCapacity(m_lightsPerCluster);
    // Runs before the library checks, so the buffers can exist even when this call returns false;
    // without a pipeline dispatch encodes nothing.
    allocateBuffers();

    const char* kernel = m_surfaceVariant ? "cluster_build_surface" : "cluster_build";
    if (!library) {
        Log::write(LogLevel::Error, "ClusteredLightingPass: missing Metal library");
        return false;
    }
    auto function = library->newFunction(kernel);
    if (!function) {
        Log::write(LogLevel::Error, std::string("ClusteredLightingPass: missing ") + kernel + " shader");
        return false;
    }
    std::string error;
    m_pipeline = device ? device->newComputePipelineState(function, &error) : nullptr;
    if (!m_pipeline && !error.empty()) {
        Log::write(LogLevel::Error, "ClusteredLightingPass: pipeline error " + error);
        return false;
    }
    return m_pipeline != nullptr;
}

void ClusteredLightingPass::setGrid(uint32_t gridX, uint32_t gridY, uint32_t gridZ, uint32_t lightsPerCluster)
{
    m_gridX = gridX;
    m_gridY = gridY;
    m_gridZ = gridZ;
    m_lightsPerCluster = clampCapacity(lightsPerCluster);
    allocateBuffers();
}

void ClusteredLightingPass::allocateBuffers()
{
    if (!m_device)
        return;
    const size_t clusters = clusterCount();
    // The surface variant starts with 16 words whatever the capacity, which is enough for zero
    // lights; dispatch adds the mask words. The default grid has 16 * 9 * 24 = 3456 clusters,
    // giving 3456 * 16 * 4 = 221184 bytes.
    const size_t words = m_surfaceVariant ? 16 : m_lightsPerCluster;
    for (uint32_t slot = 0; slot < kFrameSlots; ++slot) {
        m_headerBuffers[slot] = m_device->newBuffer(clusters * 16, GPU::ResourceOptions::StorageModeShared);
        m_lightIndexBuffers[slot]
            = m_device->newBuffer(clusters * words * 4, GPU::ResourceOptions::StorageModeShared);
        m_overflowBuffers[slot] = m_device->newBuffer(4, GPU::ResourceOptions::StorageModeShared);
    }
    // The current references still hold the previous buffers here and must be pointed at the new
    // ones.
    setFrameSlot(m_frameSlot);
}

void ClusteredLightingPass::setFrameSlot(uint32_t slot)
{
    // The mask wraps a running frame number into the four slots, so 5 selects slot 1. It relies on
    // kFrameSlots being 4.
    m_frameSlot = slot & 3;
    m_headerBuffer = m_headerBuffers[m_frameSlot];
    m_lightIndexBuffer = m_lightIndexBuffers[m_frameSlot];
    m_overflowBuffer = m_overflowBuffers[m_frameSlot];
}

// Dispatch returns early after this until setFrameSlot or allocateBuffers restores the references.
void ClusteredLightingPass::clearCurrentBuffers()
{
    m_headerBuffer.reset();
    m_lightIndexBuffer.reset();
    m_overflowBuffer.reset();
}

void ClusteredLightingPass::dispatch(GPU::CommandBuffer* commandBuffer, uint32_t lightCount,
    const Math::Matrix4x4& projection, float nearPlane, float farPlane, uint32_t viewportWidth,
    uint32_t viewportHeight, const GPU::Ref<GPU::Buffer>& lights)
{
    if (!commandBuffer || !lights || !m_pipeline || !m_overflowBuffer || !m_headerBuffer
        || !m_lightIndexBuffer)
        return;
    if (m_surfaceVariant) {
        // Room for 16 indices and a bit mask over every light per cluster.
        const size_t required = static_cast<size_t>(clusterCount()) * ((lightCount + 31) / 32 + 16) * 4;
        if (m_lightIndexBuffer->length() < required) {
            GPU::Ref<GPU::Buffer> grown
                = m_device ? m_device->newBuffer(required, GPU::ResourceOptions::StorageModeShared) : nullptr;
            if (!grown) {
                // The main pass must then see no lights rather than stale or partial lists.
                if (void* headers = m_headerBuffer->contents())
                    std::memset(headers, 0, m_headerBuffer->length());
                return;
            }
            m_lightIndexBuffer = grown;
            // The slot must keep the larger buffer too, otherwise the next setFrameSlot would
            // bring back the small one.
            m_lightIndexBuffers[m_frameSlot] = grown;
        }
    }

    GPU::ComputeCommandEncoder* encoder = commandBuffer->computeCommandEncoder();
    if (!encoder)
        return;
    encoder->setLabel("Clustered Lighting Build");
    encoder->setComputePipelineState(m_pipeline);
    encoder->setBuffer(lights, 0, 0);
    encoder->setBuffer(m_headerBuffer, 0, 1);
    encoder->setBuffer(m_lightIndexBuffer, 0, 2);
    // The CPU clears the counter while encoding, not when the GPU runs the pass, so earlier GPU
    // work on this slot must have finished.
    if (void* overflow = m_overflowBuffer->contents())
        std::memset(overflow, 0, sizeof(uint32_t));
    encoder->setBuffer(m_overflowBuffer, 0, 3);
    const ClusterParamsGPU params = ClusterParamsGPU::make(projection, m_gridX, m_gridY, m_gridZ, lightCount,
        m_lightsPerCluster, viewportWidth, viewportHeight, nearPlane, farPlane);
    encoder->setBytes(&params, sizeof(params), 4);
    // Group counts round up to cover a partial group: 16 x 9 x 24 gives 2 x 2 x 24 groups, whose
    // threads span 16 rows although the grid has 9.
    encoder->dispatchThreadgroups({(m_gridX + 7) / 8, (m_gridY + 7) / 8, m_gridZ}, {8, 8, 1});
    encoder->endEncoding();
}

// Dropping the device as well means a later setGrid only stores its numbers and allocates nothing.
void ClusteredLightingPass::shutdown()
{
    clearCurrentBuffers();
    for (uint32_t slot = 0; slot < kFrameSlots; ++slot) {
        m_headerBuffers[slot].reset();
        m_lightIndexBuffers[slot].reset();
        m_overflowBuffers[slot].reset();
    }
    m_pipeline.reset();
    m_device.reset();
}

} // namespace Solvarin
