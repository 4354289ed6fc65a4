#pragma once

#include "Rendering/GPU/BlitCommandEncoder.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/Texture.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace Solvarin::GPU::Test {

/// One device, queue and test shader library shared by the GPU tests (making an EGL context per test is
/// slow).
struct GPUTestContext {
    Ref<Device> device;
    Ref<CommandQueue> queue;
    Ref<Library> library;

    static GPUTestContext& get()
    {
        static GPUTestContext context = [] {
            GPUTestContext c;
            c.device = Device::createSystemDefaultDevice();
            if (c.device) {
                c.queue = c.device->newCommandQueue();
                std::string error;
                c.library = c.device->newLibraryWithFile(
                    SOLVARIN_BINARY_DIR "/tests/GPUTestShaders.metallib", &error);
                EXPECT_TRUE(c.library) << error;
            }
            return c;
        }();
        return context;
    }
};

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

/// Reads one BGRA8 or RGBA8 texel (4 bytes) of level 0.
inline std::array<uint8_t, 4> readTexel(const Ref<Texture>& texture, uint32_t x, uint32_t y)
{
    std::array<uint8_t, 4> texel {};
    EXPECT_TRUE(texture->getBytes(texel.data(), 4, Region::make2D(x, y, 1, 1), 0));
    return texel;
}

} // namespace Solvarin::GPU::Test
