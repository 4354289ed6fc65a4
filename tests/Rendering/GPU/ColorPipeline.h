#pragma once

// The colour test functions of the GPU test library.

#include "Support/GPUTestContext.h"

#include "Rendering/GPU/BlitCommandEncoder.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/Texture.h"

#include <string>

namespace Solvarin::GPU::Test {

/// Interleaved vertex of the colour test functions: float2 position, float4 colour.
struct ColorVertex {
    float x, y;
    float r, g, b, a;
};

struct Transform {
    float offset[2];
    float scale[2];
};

inline VertexDescriptor colorVertexDescriptor()
{
    VertexDescriptor vd;
    vd.attributes[0] = {VertexFormat::Float2, 0, 0};
    vd.attributes[1] = {VertexFormat::Float4, 8, 0};
    vd.layouts[0].stride = sizeof(ColorVertex);
    return vd;
}

/// The colour pipeline for one target format, optionally with function constant 0.
inline Ref<RenderPipelineState> colorPipeline(PixelFormat format, bool tintOnly = false, uint32_t samples = 1)
{
    auto& ctx = GPUTestContext::get();
    FunctionConstantValues constants;
    constants.setConstantValue(tintOnly, 0);
    std::string error;
    RenderPipelineDescriptor desc;
    desc.vertexFunction = ctx.library->newFunction("test_color_vertex");
    desc.fragmentFunction = ctx.library->newFunction("test_color_fragment", constants, &error);
    desc.vertexDescriptor = colorVertexDescriptor();
    desc.colorAttachments[0].pixelFormat = format;
    desc.rasterSampleCount = samples;
    auto pipeline = ctx.device->newRenderPipelineState(desc, &error);
    EXPECT_TRUE(pipeline) << error;
    return pipeline;
}

} // namespace Solvarin::GPU::Test
