#pragma once

#include "Rendering/Resources/MetalFrameResources.h"
#include "Rendering/Resources/ModuleGpuHandles.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct SVGpuTable;

namespace Solvarin {

namespace GPU {
class Buffer;
class CommandBuffer;
class CommandEncoder;
class ComputePipelineState;
class Device;
class Library;
class RenderPipelineState;
class Texture;
} // namespace GPU

/// The engine side of `SVGpuTable`: the C functions render extensions call to make pipelines at create
/// and to encode GPU work inside their encode calls. Every function finds the calling thread's current
/// `CallScope`, requires its first argument to be that scope's call record (the create info or the frame
/// context the module received), looks its handles up in the scope's handle table under the scope's
/// owner, checks its ranges, and records into the scope's command buffer only when everything holds;
/// otherwise it returns 0 and records nothing.
class ModuleGpuTable {
public:
    /// The table (static, never freed); the create info's device field points to it.
    static const SVGpuTable* api();

    /// Binds the GPU table to one call into a module, on the calling thread; the innermost open scope is the
    /// current one and scopes nest strictly. Made by the render extensions around each create and encode
    /// call; takes no lock the module could wait on. Open it before the resource services' encode scope and
    /// hand it to that scope as its `HandleIssuer`, so the slots' buffers and textures are handles of this
    /// call.
    class CallScope : public MetalFrameResources::HandleIssuer {
    public:
        /// A create call: `createInfo` is the record the module's create function receives.
        CallScope(ModuleGpuHandles& handles, uint64_t owner, GPU::Device& device, const void* createInfo);
        /// An encode call: `context` is the frame context the module's encode function receives (for a
        /// sorted or refraction frame, the context inside it); work is recorded into `commandBuffer`.
        CallScope(ModuleGpuHandles& handles, uint64_t owner, GPU::Device& device, const void* context,
            std::shared_ptr<GPU::CommandBuffer> commandBuffer);
        /// Ends an encoder left open, expires the owner's frame handles and makes the previous scope current.
        ~CallScope() override;
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;

        /// The calling thread's innermost scope, or null.
        static CallScope* current();

        /// Handles valid for this call only (frame lifetime of the scope's owner), for the frame context's
        /// command buffer, its textures and the buffer slices the resource services answer; 0 for null.
        uint64_t frameCommandBuffer();
        uint64_t frameTexture(const std::shared_ptr<GPU::Texture>& texture);
        uint64_t frameBuffer(const std::shared_ptr<GPU::Buffer>& buffer, uint64_t offset, uint64_t length);
        /// The same for the resource services.
        uint64_t bufferHandle(const std::shared_ptr<GPU::Buffer>& buffer, uint64_t offset, uint64_t length) override
        {
            return frameBuffer(buffer, offset, length);
        }
        uint64_t textureHandle(const std::shared_ptr<GPU::Texture>& texture) override { return frameTexture(texture); }

        /// Called when the module function returned: ends an encoder it left open. False when there was one
        /// (the call then fails), true otherwise.
        bool finish();

        bool isEncode() const { return m_encode; }
        const void* call() const { return m_call; }
        uint64_t owner() const { return m_owner; }
        ModuleGpuHandles& handles() const { return m_handles; }
        GPU::Device& device() const { return m_device; }
        const std::shared_ptr<GPU::CommandBuffer>& commandBuffer() const { return m_commandBuffer; }

    private:
        friend struct ModuleGpuCalls;
        enum class EncoderKind { None, Render, Compute, Blit };

        ModuleGpuHandles& m_handles;
        uint64_t m_owner;
        GPU::Device& m_device;
        const void* m_call;
        std::shared_ptr<GPU::CommandBuffer> m_commandBuffer;
        bool m_encode;
        CallScope* m_previous;

        // The open encoder, owned by the command buffer; valid until it ends.
        EncoderKind m_encoderKind = EncoderKind::None;
        GPU::CommandEncoder* m_encoder = nullptr;
        uint64_t m_passColorFormat = 0, m_passDepthFormat = 0;
        uint32_t m_passWidth = 0, m_passHeight = 0;
        // The bound pipelines; the recorded commands keep them alive.
        const GPU::RenderPipelineState* m_renderPipeline = nullptr;
        const GPU::ComputePipelineState* m_computePipeline = nullptr;
        uint32_t m_transientTextures = 0;

        // The ranges of this call's buffer handles, made a block at a time: a frame may name thousands.
        struct RangeBlock {
            std::array<ModuleGpuBufferRange, 64> ranges;
        };
        std::shared_ptr<RangeBlock> m_rangeBlock;
        uint32_t m_rangesUsed = 0;

        /// Objects this call looked up already. A handle the call may use stays valid until the call ends
        /// unless the module releases it through this scope (which forgets it here), so a hit skips the
        /// table's lock and reference counting.
        template<class T, size_t N> struct Recent {
            uint64_t handle[N] {};
            uint32_t kind[N] {};
            std::shared_ptr<T> object[N];
            uint32_t next = 0;
        };
        Recent<GPU::Texture, 4> m_recentTextures;
        Recent<ModuleGpuBufferRange, 4> m_recentBuffers;
        Recent<GPU::RenderPipelineState, 2> m_recentRenderPipelines;
        Recent<GPU::ComputePipelineState, 2> m_recentComputePipelines;
    };
};

} // namespace Solvarin
