#pragma once

// Descriptor pieces shared by the renderer's pipeline builders (internal to Rendering).

#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/VertexDescriptor.h"

#include <string>

namespace Solvarin::PipelineDescriptors {

/// Colour blending of one attachment; RGB and alpha always add.
enum class Blend {
    None,
    /// Source alpha over one minus source alpha for RGB; alpha keeps the defaults (one, zero).
    Alpha,
    /// Source alpha over one minus source alpha for RGB; one over one minus source alpha for alpha.
    AlphaBoth,
    Premultiplied,
    Additive,
};

inline void applyBlend(GPU::RenderPipelineColorAttachmentDescriptor& attachment, Blend blend)
{
    using F = GPU::BlendFactor;
    attachment.blendingEnabled = blend != Blend::None;
    attachment.rgbBlendOperation = GPU::BlendOperation::Add;
    attachment.alphaBlendOperation = GPU::BlendOperation::Add;
    switch (blend) {
    case Blend::None:
        break;
    case Blend::Alpha:
        attachment.sourceRGBBlendFactor = F::SourceAlpha;
        attachment.destinationRGBBlendFactor = F::OneMinusSourceAlpha;
        break;
    case Blend::AlphaBoth:
        attachment.sourceRGBBlendFactor = F::SourceAlpha;
        attachment.destinationRGBBlendFactor = F::OneMinusSourceAlpha;
        attachment.sourceAlphaBlendFactor = F::One;
        attachment.destinationAlphaBlendFactor = F::OneMinusSourceAlpha;
        break;
    case Blend::Premultiplied:
        attachment.sourceRGBBlendFactor = F::One;
        attachment.destinationRGBBlendFactor = F::OneMinusSourceAlpha;
        attachment.sourceAlphaBlendFactor = F::One;
        attachment.destinationAlphaBlendFactor = F::OneMinusSourceAlpha;
        break;
    case Blend::Additive:
        attachment.sourceRGBBlendFactor = F::One;
        attachment.destinationRGBBlendFactor = F::One;
        attachment.sourceAlphaBlendFactor = F::One;
        attachment.destinationAlphaBlendFactor = F::One;
        break;
    }
}

/// The 80-byte mesh `Vertex` in buffer 0 (attributes 0 to 6, the second uv set as attribute 6 unless
/// `withSecondUv` is false); skinned adds the 32-byte joints and weights stream in buffer 4.
inline GPU::VertexDescriptor meshVertexLayout(bool skinned, bool withSecondUv)
{
    using GPU::VertexFormat;
    GPU::VertexDescriptor layout;
    const auto attribute = [&](uint32_t index, VertexFormat format, uint32_t offset, uint32_t buffer) {
        layout.attributes[index] = {format, offset, buffer};
    };
    attribute(0, VertexFormat::Float3, 0, 0);
    attribute(1, VertexFormat::Float3, 12, 0);
    attribute(2, VertexFormat::Float2, 24, 0);
    if (withSecondUv)
        attribute(6, VertexFormat::Float2, 32, 0);
    attribute(3, VertexFormat::Float3, 40, 0);
    attribute(4, VertexFormat::Float3, 52, 0);
    attribute(5, VertexFormat::Float4, 64, 0);
    layout.layouts[0] = {80, GPU::VertexStepFunction::PerVertex, 1};
    if (skinned) {
        attribute(7, VertexFormat::UInt4, 0, 4);
        attribute(8, VertexFormat::Float4, 16, 4);
        layout.layouts[4] = {32, GPU::VertexStepFunction::PerVertex, 1};
    }
    return layout;
}

/// Adds the instance records of vertex buffer 1 (144 bytes each, one per instance) as attributes 7-14: the
/// world matrix's four columns, the normal matrix's first three and the lightmap scale and offset, as the
/// instanced main and prepass vertex functions read them.
inline void addInstanceRecordAttributes(GPU::VertexDescriptor& layout)
{
    constexpr uint32_t kInstanceBuffer = 1, kRecordBytes = 144;
    for (uint32_t column = 0; column < 7; ++column)
        layout.attributes[7 + column] = {GPU::VertexFormat::Float4, 16 * column, kInstanceBuffer};
    layout.attributes[14] = {GPU::VertexFormat::Float4, 128, kInstanceBuffer};
    layout.layouts[kInstanceBuffer] = {kRecordBytes, GPU::VertexStepFunction::PerInstance, 1};
}

/// The mesh layout with the instance records of vertex buffer 1 (see `addInstanceRecordAttributes`).
inline GPU::VertexDescriptor instancedMeshVertexLayout()
{
    GPU::VertexDescriptor layout = meshVertexLayout(false, true);
    addInstanceRecordAttributes(layout);
    return layout;
}

/// The debug renderer's 28-byte vertices: position float3 and colour float4 in buffer 0.
inline GPU::VertexDescriptor lineVertexLayout()
{
    GPU::VertexDescriptor layout;
    layout.attributes[0] = {GPU::VertexFormat::Float3, 0, 0};
    layout.attributes[1] = {GPU::VertexFormat::Float4, 12, 0};
    layout.layouts[0] = {28, GPU::VertexStepFunction::PerVertex, 1};
    return layout;
}

/// A layer error as one log line's text: compiler logs end in a newline the log adds itself.
inline std::string errorText(std::string error)
{
    while (!error.empty() && (error.back() == '\n' || error.back() == '\r' || error.back() == ' '))
        error.pop_back();
    return error;
}

} // namespace Solvarin::PipelineDescriptors
