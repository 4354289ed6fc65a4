#pragma once

#include "Rendering/GPU/GPUTypes.h"

#include <array>

namespace Solvarin::GPU {

class CounterSampleBuffer;
class Texture;

/// Where a render pass writes one attachment and what it does at the start and end; Metal's defaults.
struct RenderPassAttachmentDescriptor {
    Ref<Texture> texture;
    uint32_t level = 0;
    uint32_t slice = 0;
    uint32_t depthPlane = 0;
    LoadAction loadAction = LoadAction::DontCare;
    StoreAction storeAction = StoreAction::Store;
    Ref<Texture> resolveTexture;
    uint32_t resolveLevel = 0;
    uint32_t resolveSlice = 0;
};

struct RenderPassColorAttachmentDescriptor : RenderPassAttachmentDescriptor {
    ClearColor clearColor {0, 0, 0, 1};
};

struct RenderPassDepthAttachmentDescriptor : RenderPassAttachmentDescriptor {
    double clearDepth = 1.0;
};

struct RenderPassStencilAttachmentDescriptor : RenderPassAttachmentDescriptor {
    uint32_t clearStencil = 0;
};

/// Timestamp samples taken at the start and end of a pass; `CounterDontSample` leaves one out.
struct RenderPassSampleBufferAttachmentDescriptor {
    static constexpr uint32_t CounterDontSample = ~0u;
    Ref<CounterSampleBuffer> sampleBuffer;
    uint32_t startOfVertexSampleIndex = CounterDontSample;
    uint32_t endOfVertexSampleIndex = CounterDontSample;
    uint32_t startOfFragmentSampleIndex = CounterDontSample;
    uint32_t endOfFragmentSampleIndex = CounterDontSample;
};

/// The targets of one render pass.
struct RenderPassDescriptor {
    static constexpr uint32_t MaxColorAttachments = 8;
    std::array<RenderPassColorAttachmentDescriptor, MaxColorAttachments> colorAttachments {};
    RenderPassDepthAttachmentDescriptor depthAttachment;
    RenderPassStencilAttachmentDescriptor stencilAttachment;
    /// Used only when there is no attachment.
    uint32_t renderTargetWidth = 0, renderTargetHeight = 0;
    uint32_t renderTargetArrayLength = 0;
    std::array<RenderPassSampleBufferAttachmentDescriptor, 4> sampleBufferAttachments {};
};

/// Timestamp samples taken at the start and end of a compute or blit pass.
struct PassSampleBufferAttachmentDescriptor {
    static constexpr uint32_t CounterDontSample = ~0u;
    Ref<CounterSampleBuffer> sampleBuffer;
    uint32_t startOfEncoderSampleIndex = CounterDontSample;
    uint32_t endOfEncoderSampleIndex = CounterDontSample;
};

/// Options of a compute pass.
struct ComputePassDescriptor {
    std::array<PassSampleBufferAttachmentDescriptor, 4> sampleBufferAttachments {};
};

/// Options of a blit pass.
struct BlitPassDescriptor {
    std::array<PassSampleBufferAttachmentDescriptor, 4> sampleBufferAttachments {};
};

} // namespace Solvarin::GPU
