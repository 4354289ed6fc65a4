/*
 * Describes a render pipeline and holds the object made from that description. A caller fills in a
 * `RenderPipelineDescriptor`, but the constructor of `RenderPipelineState` is private, so creation
 * goes through the two friend device classes. The finished state keeps its own descriptor next to
 * shared handles to the GL program and vertex array. Its public accessors are all const, so code
 * that holds a pipeline can read it but not reconfigure it.
 */
#pragma once

#include "Rendering/GPU/PipelineReflection.h"
#include "Rendering/GPU/VertexDescriptor.h"

#include <array>
#include <optional>
#include <string>

namespace Solvarin::GPU {

class Function;
class DeviceBackend;
struct GLProgram;
struct GLVertexArrayState;

/// One colour attachment's format and blending; Metal's fields and defaults.
struct RenderPipelineColorAttachmentDescriptor {
    PixelFormat pixelFormat = PixelFormat::Invalid;
    bool blendingEnabled = false;
    // With these defaults blending computes source * 1 + destination * 0, which is the source
    // unchanged, so enabling blending without choosing factors has no visible effect.
    BlendFactor sourceRGBBlendFactor = BlendFactor::One;
    BlendFactor destinationRGBBlendFactor = BlendFactor::Zero;
    BlendOperation rgbBlendOperation = BlendOperation::Add;
    BlendFactor sourceAlphaBlendFactor = BlendFactor::One;
    BlendFactor destinationAlphaBlendFactor = BlendFactor::Zero;
    BlendOperation alphaBlendOperation = BlendOperation::Add;
    uint32_t writeMask = ColorWriteMask::All;
};

/// What `Device::newRenderPipelineState` builds.
struct RenderPipelineDescriptor {
    static constexpr uint32_t MaxColorAttachments = 8;
    Ref<Function> vertexFunction;
    Ref<Function> fragmentFunction;
    /// Absent when the vertex function fetches its own data.
    std::optional<VertexDescriptor> vertexDescriptor;
    // Valid indices are 0 to 7, and every slot starts with an Invalid format and blending off.
    std::array<RenderPipelineColorAttachmentDescriptor, MaxColorAttachments> colorAttachments {};
    PixelFormat depthAttachmentPixelFormat = PixelFormat::Invalid;
    PixelFormat stencilAttachmentPixelFormat = PixelFormat::Invalid;
    uint32_t rasterSampleCount = 1;
    bool alphaToCoverageEnabled = false;
    bool rasterizationEnabled = true;
    std::string label;
};

/// A linked program with its fixed-function state and binding table. Any thread.
class RenderPipelineState {
public:
    ~RenderPipelineState();
    RenderPipelineState(const RenderPipelineState&) = delete;
    RenderPipelineState& operator=(const RenderPipelineState&) = delete;

    const RenderPipelineDescriptor& descriptor() const { return m_desc; }
    const std::string& label() const { return m_desc.label; }
    /// The arguments each stage reads (from program reflection).
    const RenderPipelineReflection& reflection() const { return m_reflection; }

    /// Internal GL state (layer use only).
    const std::shared_ptr<GLProgram>& glProgram() const { return m_program; }
    const std::shared_ptr<GLVertexArrayState>& glVertexArray() const { return m_vertexArray; }

private:
    friend class GLDevice;
    friend class NoopDevice;
    RenderPipelineState(std::shared_ptr<DeviceBackend> device, const RenderPipelineDescriptor& desc,
        std::shared_ptr<GLProgram> program);

    // Shared ownership, so the backend lives at least as long as the pipeline.
    std::shared_ptr<DeviceBackend> m_device;
    // Held by value: editing the caller's descriptor later does not reach this pipeline.
    RenderPipelineDescriptor m_desc;
    std::shared_ptr<GLProgram> m_program;
    std::shared_ptr<GLVertexArrayState> m_vertexArray;
    RenderPipelineReflection m_reflection;
};

} // namespace Solvarin::GPU
