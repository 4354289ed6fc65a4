#pragma once

// One frame of a render extension as the extension framework runs it, for the resource services tests:
// a command buffer, the frame's lease slot, the instance's storage owner, a module context with packets
// and an open encode scope whose handles come from a small recording issuer.
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Resources/MetalFrameResources.h"
#include "Rendering/Resources/MetalResourceStorage.h"

#include <memory>
#include <optional>
#include <vector>

namespace Solvarin::Test {

/// Hands out handles 1, 2, 3... for buffer ranges and 1001, 1002... for textures and keeps the objects.
class RecordingHandles : public MetalFrameResources::HandleIssuer {
public:
    struct Range {
        uint64_t offset, length;
    };
    uint64_t bufferHandle(const GPU::Ref<GPU::Buffer>& buffer, uint64_t offset, uint64_t length) override
    {
        buffers.push_back(buffer);
        ranges.push_back({offset, length});
        return buffers.size();
    }
    uint64_t textureHandle(const GPU::Ref<GPU::Texture>& texture) override
    {
        textures.push_back(texture);
        return 1000 + textures.size();
    }
    GPU::Ref<GPU::Buffer> buffer(uint64_t handle) const
    {
        return handle >= 1 && handle <= buffers.size() ? buffers[handle - 1] : nullptr;
    }
    GPU::Ref<GPU::Texture> texture(uint64_t handle) const
    {
        return handle > 1000 && handle <= 1000 + textures.size() ? textures[handle - 1001] : nullptr;
    }

    std::vector<GPU::Ref<GPU::Buffer>> buffers;
    std::vector<Range> ranges;
    std::vector<GPU::Ref<GPU::Texture>> textures;
};

/// A frame on `device`: `begin` opens the scope, `end` closes it, commits and waits; the lease finishes in
/// the completion handler as the framework does it. The owner lives across frames.
struct ModuleGpuFrame {
    explicit ModuleGpuFrame(GPU::Device& device, const char* label = "fx.glow")
        : device(device)
        , queue(device.newCommandQueue())
        , owner(MetalResourceStorage::makeOwner(device))
        , label(label)
    {
    }
    ~ModuleGpuFrame()
    {
        if (scope)
            end();
    }

    void begin()
    {
        commandBuffer = queue->commandBuffer();
        lease.reset();
        context = {};
        context.size = sizeof(SVMetalFrameContext);
        context.stage = SV_METAL_STAGE_OPAQUE;
        context.sceneId = sceneId;
        context.packets = packets.empty() ? nullptr : packets.data();
        context.packetCount = uint32_t(packets.size());
        MetalFrameResources::FrameObjects objects;
        objects.commandBuffer = commandBuffer.get();
        objects.colorTexture = colorTexture.get();
        objects.handles = &handles;
        scope.emplace(device, &context, lease, owner, label, objects);
    }
    /// Closes the scope, commits and waits for completion; the lease is finished by then.
    void end()
    {
        scope.reset();
        commandBuffer->addCompletedHandler(
            [held = lease](GPU::CommandBuffer&) { MetalFrameResources::complete(held); });
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
    }
    const SVMetalResourceServices& api() const { return *MetalFrameResources::api(); }

    GPU::Device& device;
    GPU::Ref<GPU::CommandQueue> queue;
    std::shared_ptr<MetalResourceStorage::Owner> owner;
    const char* label;
    uint64_t sceneId = 0;
    std::vector<SVRenderPacket> packets;
    GPU::Ref<GPU::Texture> colorTexture;
    GPU::Ref<GPU::CommandBuffer> commandBuffer;
    std::shared_ptr<MetalFrameResources::Lease> lease;
    SVMetalFrameContext context {};
    RecordingHandles handles;
    std::optional<MetalFrameResources::EncodeScope> scope;
};

} // namespace Solvarin::Test
