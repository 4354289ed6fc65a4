#include "Rendering/ClusteredLightingPass.h"

#include "Core/Log.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"

#include <algorithm>
#include <cstdio>

namespace Solvarin {

namespace {

uint32_t clampCapacity(uint32_t capacity)
{
    return std::clamp(capacity, 1u, 16u);
}

} // namespace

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
    const size_t words = m_surfaceVariant ? 16 : m_lightsPerCluster;
    for (uint32_t slot = 0; slot < kFrameSlots; ++slot) {
        m_headerBuffers[slot] = m_device->newBuffer(clusters * 16, GPU::ResourceOptions::StorageModeShared);
        m_lightIndexBuffers[slot]
            = m_device->newBuffer(clusters * words * 4, GPU::ResourceOptions::StorageModeShared);
        m_overflowBuffers[slot] = m_device->newBuffer(4, GPU::ResourceOptions::StorageModeShared);
    }
    setFrameSlot(m_frameSlot);
}

void ClusteredLightingPass::setFrameSlot(uint32_t slot)
{
    m_frameSlot = slot & 3;
    m_headerBuffer = m_headerBuffers[m_frameSlot];
    m_lightIndexBuffer = m_lightIndexBuffers[m_frameSlot];
    m_overflowBuffer = m_overflowBuffers[m_frameSlot];
}

void ClusteredLightingPass::clearCurrentBuffers()
{
    m_headerBuffer.reset();
    m_lightIndexBuffer.reset();
    m_overflowBuffer.reset();
}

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
