#pragma once

#include "Core/Log.h"
#include "Modules/Host/ModuleHost.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Materials/MaterialPipelineCache.h"
#include "Rendering/Materials/MaterialShaderBinding.h"
#include "Rendering/Materials/MaterialShaderDefinition.h"
#include "Rendering/Renderer.h"
#include "Scene/Scene.h"
#include "Support/GPUTestContext.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace MaterialPipelineTest {

using namespace Solvarin;

/// A project fragment function that reads nothing the renderer binds: fits any opaque definition.
inline const char* const kPlainFragment = R"(#version 450
layout(location = 0) in vec4 v_color;
layout(location = 0) out vec4 o_color;
void main()
{
    o_color = vec4(1.0, 0.0, 0.0, 1.0) * v_color;
}
)";

/// Reads a block at buffer 31, which the material contract does not offer.
inline const char* const kOffContractFragment = R"(#version 450
layout(location = 0) in vec4 v_color;
layout(location = 0) out vec4 o_color;
layout(std140, binding = 31) uniform Extra {
    vec4 value;
} u_extra;
void main()
{
    o_color = u_extra.value * v_color;
}
)";

/// A shader library file in the engine's format holding one fragment function.
inline std::string fragmentLibrary(const std::string& entry, const std::string& source)
{
    return "SOLVARIN-SHADER-LIBRARY 1\nfunction " + entry + " fragment " + std::to_string(source.size())
        + "\n" + source + "\nend\n";
}

/// A started renderer (skipped without a GPU), a scene whose project catalog holds the definitions the test
/// adds, and shader banks written to a temporary folder.
class MaterialPipelineRendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            LogCapture quiet;
            if (!renderer.initialize(nullptr))
                GTEST_SKIP() << "no GPU device";
        }
        catalog = std::make_shared<MaterialShaderCatalog>();
        ModuleHost::bindMaterialShaders(scene.getUUID().value(), catalog);
    }

    void TearDown() override
    {
        ModuleHost::bindMaterialShaders(scene.getUUID().value(), nullptr);
        LogCapture quiet;
        renderer.shutdown();
    }

    /// Writes a bank with `source` as `entry` and returns its path.
    std::string writeBank(const std::string& file, const std::string& entry, const std::string& source)
    {
        const std::string path = folder / file;
        writeFile(path, fragmentLibrary(entry, source));
        return path;
    }

    /// A definition in the scene's catalog (replacing one of the same id).
    std::shared_ptr<const MaterialShaderDefinition> addDefinition(const std::string& id,
        const std::string& library, const std::string& entry,
        uint32_t blendMode = MaterialShaderDefinition::kOpaque)
    {
        auto definition = std::make_shared<MaterialShaderDefinition>();
        definition->id = id;
        definition->library = library;
        definition->entry = entry;
        definition->version = 3;
        definition->blendMode = blendMode;
        (*catalog)[id] = definition;
        return definition;
    }

    /// An opaque material bound to the definition.
    static std::shared_ptr<Material> materialFor(const MaterialShaderDefinition& definition)
    {
        auto material = std::make_shared<Material>("Material");
        auto binding = std::make_shared<MaterialShaderBinding>();
        binding->id = definition.id;
        binding->version = definition.version;
        material->setProjectShader(binding);
        return material;
    }

    /// A normalised project key for the definition.
    static PipelineStateKey projectKey(const std::shared_ptr<const MaterialShaderDefinition>& definition,
        uint8_t sampleCount = 1, uint8_t hdr = 0)
    {
        PipelineStateKey key;
        key.definition = definition;
        key.sampleCount = sampleCount;
        key.hdrTarget = hdr;
        key.normalize();
        return key;
    }

    /// Draws one triangle over a 4 x 4 BGRA8 target with `pipeline` (identity transforms, white vertex
    /// colour, `bind` adds the draw's own bindings), runs `beforeCommit`, commits, waits and returns the
    /// BGRA bytes of texel (1, 1).
    std::array<uint8_t, 4> drawOnce(const GPU::Ref<GPU::RenderPipelineState>& pipeline,
        const std::function<void(GPU::RenderCommandEncoder&)>& bind,
        const std::function<void()>& beforeCommit = {})
    {
        GPU::Device& device = *renderer.getDevice();
        auto colourDesc = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::BGRA8Unorm, 4, 4, false);
        colourDesc.usage = GPU::TextureUsage::RenderTarget | GPU::TextureUsage::ShaderRead;
        auto colour = device.newTexture(colourDesc);
        auto depthDesc = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::Depth32Float, 4, 4, false);
        depthDesc.usage = GPU::TextureUsage::RenderTarget;
        auto depth = device.newTexture(depthDesc);
        EXPECT_TRUE(colour && depth);
        if (!colour || !depth)
            return {};

        std::vector<float> vertices;
        for (auto [x, y] : {std::pair {-1.0f, -1.0f}, {3.0f, -1.0f}, {-1.0f, 3.0f}}) {
            const float v[20] = {x, y, 0.5f, 0, 0, 1, 0.5f, 0.5f, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1, 1};
            vertices.insert(vertices.end(), v, v + 20);
        }
        auto vertexBuffer = device.newBuffer(vertices.data(), vertices.size() * sizeof(float), 0);
        float object[32] = {};
        float frame[120] = {};
        for (int i = 0; i < 4; ++i) {
            object[i * 5] = object[16 + i * 5] = 1.0f;
            frame[64 + i * 5] = 1.0f; // view-projection at byte 256
        }

        auto commandBuffer = renderer.getCommandQueue()->commandBuffer();
        GPU::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = colour;
        pass.colorAttachments[0].loadAction = GPU::LoadAction::Clear;
        pass.colorAttachments[0].clearColor = {0, 0, 0, 0};
        pass.depthAttachment.texture = depth;
        pass.depthAttachment.loadAction = GPU::LoadAction::Clear;
        auto* encoder = commandBuffer->renderCommandEncoder(pass);
        EXPECT_NE(encoder, nullptr);
        if (!encoder)
            return {};
        encoder->setRenderPipelineState(pipeline);
        encoder->setVertexBuffer(vertexBuffer, 0, 0);
        encoder->setVertexBytes(object, sizeof(object), 1);
        encoder->setVertexBytes(frame, sizeof(frame), 2);
        bind(*encoder);
        encoder->drawPrimitives(GPU::PrimitiveType::Triangle, 0, 3);
        encoder->endEncoding();
        if (beforeCommit)
            beforeCommit();
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        EXPECT_EQ(commandBuffer->status(), GPU::CommandBufferStatus::Completed);
        return GPU::Test::readTexel(colour, 1, 1);
    }

    Renderer renderer;
    Scene scene {"Pipelines"};
    ModuleHost::ExecutionScope onSceneThread;
    std::shared_ptr<MaterialShaderCatalog> catalog;
    TempFolder folder;
};

} // namespace MaterialPipelineTest
