#pragma once

// The main pass's per-draw binding, captured once and replayed on a real encoder: the bare side of the
// main-pass benchmarks issues exactly the encoder calls the engine's binding cache lets through for each
// draw, with none of the engine's keying, pipeline look-ups or cache checks in its loop.
#include "Rendering/Frame/MainPass/MainPassDraw.h"
#include "Rendering/FrameLightBuffers.h"
#include "Rendering/GPU/DepthStencilState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/SamplerState.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Renderer.h"
#include "Rendering/Targets/DefaultGPUObjects.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace Solvarin::Bench {

/// Frame-wide inputs of an opaque main-pass draw into a single-sampled target of `renderer`, as its last
/// frame left the light buffers. `project` must outlive the result.
inline MainPassDrawFrame MakeBenchDrawFrame(
    Renderer& renderer, const Scene* scene, ProjectMaterialFrame& project)
{
    MainPassDrawFrame frame;
    frame.renderer = &renderer;
    frame.scene = scene;
    frame.key.sampleCount = 1;
    frame.material = MakeMaterialFrameBindings(renderer, nullptr);
    frame.lessEqualWrite = renderer.defaults().depthStateLessEqualWriteRef();
    frame.lessEqualRead = renderer.defaults().depthStateLessEqualReadRef();
    frame.equalRead = renderer.defaults().depthStateEqualReadRef();
    const FrameLightBuffers& lights = renderer.getFrameLightBuffers();
    frame.lightRecords = lights.current(FrameLightBuffers::Kind::LightRecords);
    frame.clusterParams = lights.current(FrameLightBuffers::Kind::ClusterParamsMain);
    frame.lightCount = lights.current(FrameLightBuffers::Kind::LightCount);
    frame.clusterHeaders = lights.clusterHeaders;
    frame.clusterIndices = lights.clusterLightIndices;
    frame.probeBuffer = renderer.defaults().probeVolumeFallbackBufferRef();
    project.renderer = &renderer;
    frame.project = &project;
    return frame;
}

/// A render pass into a fresh colour (BGRA8) and depth (32-bit float) target of `width` x `height`, both
/// cleared.
inline GPU::RenderPassDescriptor MakeBenchPass(GPU::Device& device, uint32_t width, uint32_t height)
{
    GPU::TextureDescriptor colour
        = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::BGRA8Unorm, width, height, false);
    colour.usage = GPU::TextureUsage::RenderTarget;
    colour.storageMode = GPU::StorageMode::Private;
    GPU::TextureDescriptor depth = colour;
    depth.pixelFormat = GPU::PixelFormat::Depth32Float;
    GPU::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = device.newTexture(colour);
    pass.colorAttachments[0].loadAction = GPU::LoadAction::Clear;
    pass.depthAttachment.texture = device.newTexture(depth);
    pass.depthAttachment.loadAction = GPU::LoadAction::Clear;
    return pass;
}

/// The encoder calls one draw's binding made, in order; replayable on a real encoder.
class CapturedDraw {
public:
    void setRenderPipelineState(const GPU::Ref<GPU::RenderPipelineState>& state)
    {
        add(Kind::Pipeline).pipeline = state;
    }
    void setDepthStencilState(const GPU::Ref<GPU::DepthStencilState>& state)
    {
        add(Kind::Depth).depth = state;
    }
    void setCullMode(GPU::CullMode mode) { add(Kind::Cull).cull = mode; }
    void setDepthBias(float bias, float slope, float clamp)
    {
        Call& c = add(Kind::Bias);
        c.bias[0] = bias;
        c.bias[1] = slope;
        c.bias[2] = clamp;
    }
    void setVertexBuffer(const GPU::Ref<GPU::Buffer>& buffer, size_t offset, uint32_t slot)
    {
        Call& c = add(Kind::VertexBuffer, slot);
        c.buffer = buffer;
        c.offset = offset;
    }
    void setFragmentBuffer(const GPU::Ref<GPU::Buffer>& buffer, size_t offset, uint32_t slot)
    {
        Call& c = add(Kind::FragmentBuffer, slot);
        c.buffer = buffer;
        c.offset = offset;
    }
    void setVertexBytes(const void* bytes, size_t length, uint32_t slot)
    {
        copy(add(Kind::VertexBytes, slot), bytes, length);
    }
    void setFragmentBytes(const void* bytes, size_t length, uint32_t slot)
    {
        copy(add(Kind::FragmentBytes, slot), bytes, length);
    }
    void setFragmentTexture(const GPU::Ref<GPU::Texture>& texture, uint32_t slot)
    {
        add(Kind::Texture, slot).texture = texture;
    }
    void setFragmentSamplerState(const GPU::Ref<GPU::SamplerState>& sampler, uint32_t slot)
    {
        add(Kind::Sampler, slot).sampler = sampler;
    }

    size_t size() const { return m_calls.size(); }
    void clear() { m_calls.clear(); }

    /// Issues the calls on `encoder`; vertex bytes at `objectSlot` take `object` instead of what was
    /// captured, so every draw writes its own transform.
    void replay(GPU::RenderCommandEncoder& encoder, const void* object, size_t objectLength,
        uint32_t objectSlot) const
    {
        for (const Call& c : m_calls) {
            switch (c.kind) {
            case Kind::Pipeline:
                encoder.setRenderPipelineState(c.pipeline);
                break;
            case Kind::Depth:
                encoder.setDepthStencilState(c.depth);
                break;
            case Kind::Cull:
                encoder.setCullMode(c.cull);
                break;
            case Kind::Bias:
                encoder.setDepthBias(c.bias[0], c.bias[1], c.bias[2]);
                break;
            case Kind::VertexBuffer:
                encoder.setVertexBuffer(c.buffer, c.offset, c.slot);
                break;
            case Kind::FragmentBuffer:
                encoder.setFragmentBuffer(c.buffer, c.offset, c.slot);
                break;
            case Kind::VertexBytes:
                if (c.slot == objectSlot)
                    encoder.setVertexBytes(object, objectLength, c.slot);
                else
                    encoder.setVertexBytes(c.bytes.data(), c.bytes.size(), c.slot);
                break;
            case Kind::FragmentBytes:
                encoder.setFragmentBytes(c.bytes.data(), c.bytes.size(), c.slot);
                break;
            case Kind::Texture:
                encoder.setFragmentTexture(c.texture, c.slot);
                break;
            case Kind::Sampler:
                encoder.setFragmentSamplerState(c.sampler, c.slot);
                break;
            }
        }
    }

private:
    enum class Kind {
        Pipeline,
        Depth,
        Cull,
        Bias,
        VertexBuffer,
        FragmentBuffer,
        VertexBytes,
        FragmentBytes,
        Texture,
        Sampler
    };
    struct Call {
        Kind kind = Kind::Pipeline;
        uint32_t slot = 0;
        size_t offset = 0;
        GPU::Ref<GPU::RenderPipelineState> pipeline;
        GPU::Ref<GPU::DepthStencilState> depth;
        GPU::Ref<GPU::Buffer> buffer;
        GPU::Ref<GPU::Texture> texture;
        GPU::Ref<GPU::SamplerState> sampler;
        GPU::CullMode cull {};
        float bias[3] {};
        std::vector<uint8_t> bytes;
    };

    Call& add(Kind kind, uint32_t slot = 0)
    {
        Call& c = m_calls.emplace_back();
        c.kind = kind;
        c.slot = slot;
        return c;
    }
    static void copy(Call& c, const void* bytes, size_t length)
    {
        c.bytes.resize(length);
        if (length)
            std::memcpy(c.bytes.data(), bytes, length);
    }

    std::vector<Call> m_calls;
};

/// The calls of each of `draws` in turn, through one binding cache as the main pass makes them: the
/// shared per-draw binding, the mesh's vertex buffer, the transform block at vertex bytes 1 and the frame
/// uniforms at vertex buffer 2. A draw the binding skips captures nothing.
inline std::vector<CapturedDraw> CaptureMainPassDraws(const MainPassDrawFrame& frame,
    const std::vector<MainPassDraw>& draws, const std::vector<Math::Matrix4x4>& worlds,
    const GPU::Ref<GPU::Buffer>& frameUniforms)
{
    std::vector<CapturedDraw> captured(draws.size());
    CapturedDraw sink;
    RenderBindingCache<CapturedDraw> cache(&sink);
    for (size_t i = 0; i < draws.size(); ++i) {
        if (BindMainPassDraw(cache, frame, draws[i])) {
            const std::optional<ObjectTransformGPU> object = MakeObjectTransformGPU(worlds[i]);
            cache.setVertexBuffer(draws[i].mesh->vertexBuffer, 0, 0);
            cache.setVertexBytes(&*object, sizeof(ObjectTransformGPU), 1);
            if (frameUniforms)
                cache.setVertexBuffer(frameUniforms, 0, 2);
            captured[i] = sink;
        }
        sink.clear();
    }
    return captured;
}

} // namespace Solvarin::Bench
