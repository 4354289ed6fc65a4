// The frame's instancing stage: batches from the scene, then the frame slot's instance buffer.
#include "Rendering/Frame/FrameContext.h"

#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/Frame/FrameStages.h"
#include "Rendering/Frame/FrameUploadState.h"
#include "Rendering/Frame/SpatialCapture.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/Renderer.h"
#include "Rendering/Visibility/FrameInstancing.h"

#include <algorithm>
#include <cstring>

namespace Solvarin {

bool Renderer::placeFrameInstances(FrameInstancing& instancing, uint32_t slot)
{
    FrameUploadState::BufferEntry& entry = m_uploads->instanceBuffers[slot % kFrameSlots];
    const uint64_t needed = instancing.neededBytes;
    if (needed > 0 && (!entry.buffer || entry.capacity < needed)) {
        const uint64_t grown = std::max(entry.capacity * 2, needed);
        entry.buffer.reset();
        entry.capacity = 0;
        if (m_device)
            entry.buffer = m_device->newBuffer(static_cast<size_t>(grown), GPU::ResourceOptions::StorageModeShared);
        if (entry.buffer)
            entry.capacity = entry.buffer->length();
    }
    if (needed > 0 && !entry.buffer) {
        // Every batch would read records that were never written: nothing instanced is drawn this frame.
        instancing.instanceBuffer.reset();
        instancing.batches.clear();
        instancing.shadowDraws.clear();
        instancing.draws.clear();
        return false;
    }
    instancing.instanceBuffer = entry.buffer;
    if (!instancing.records.empty())
        std::memcpy(entry.buffer->contents(), instancing.records.data(),
            instancing.records.size() * sizeof(InstanceDataGPU));
    // Nothing reads the records once they are in the buffer: their storage serves the next frame.
    if (!m_uploads->instanceRecordStorage)
        m_uploads->instanceRecordStorage = std::make_shared<std::vector<InstanceDataGPU>>();
    *m_uploads->instanceRecordStorage = std::move(instancing.records);
    m_uploads->instanceRecordStorage->clear();
    instancing.records.clear();
    for (InstancedShadowDraw& draw : instancing.shadowDraws)
        draw.instanceBuffer = entry.buffer;
    return true;
}

GPU::Buffer* Renderer::getInstanceBuffer(uint32_t slot) const
{
    return m_uploads->instanceBuffers[slot % kFrameSlots].buffer.get();
}

uint64_t Renderer::getInstanceBufferCapacity(uint32_t slot) const
{
    return m_uploads->instanceBuffers[slot % kFrameSlots].capacity;
}

void RendererFrameStages::buildFrameInstances(Renderer& self, FrameContext& frame)
{
    FrameInstancingInputs inputs;
    inputs.scene = frame.scene;
    inputs.billboardQuad = self.defaults().billboardQuadMesh();
    inputs.staticLightingActive = frame.staticLightingEnabled;
    inputs.labelFrame = frame.capture && frame.capture->isLabelled() ? frame.capture->frame : nullptr;
    inputs.cameraPosition = frame.cameraPosition;
    inputs.viewForward = frame.cameraForward;
    inputs.uploadMesh = [&self](Mesh* mesh) { self.uploadMesh(mesh); };
    inputs.recycledStorage = self.m_uploads->instanceRecordStorage.get();
    frame.instancing = BuildFrameInstancing(inputs, frame.gather);
    self.frameDriver().frameStatistics().instanceInput = frame.instancing.viewInstanceCount;
    if (!self.placeFrameInstances(frame.instancing, frame.slot)) {
        // Renderers folded into batches go back to their own draws rather than vanish for the frame.
        frame.gather.autoInstancedEntities.clear();
        frame.gather.shadowExcludedUuids.clear();
        self.frameDriver().frameStatistics().instanceInput = 0;
        return;
    }
    // Without GPU culling every batch is drawn straight from the instance buffer.
    frame.instancing.draws = MakeInstancedDraws(frame.instancing.batches);
}

} // namespace Solvarin
