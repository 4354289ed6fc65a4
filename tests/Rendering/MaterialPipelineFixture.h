#pragma once

#include "Core/Log.h"
#include "Modules/ModuleHost.h"
#include "Rendering/Material.h"
#include "Rendering/MaterialPipelineCache.h"
#include "Rendering/MaterialShaderBinding.h"
#include "Rendering/MaterialShaderDefinition.h"
#include "Rendering/Renderer.h"
#include "Scene/Scene.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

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
    return "SOLVARIN-SHADER-LIBRARY 1\nfunction " + entry + " fragment " + std::to_string(source.size()) + "\n"
        + source + "\nend\n";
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
    std::shared_ptr<const MaterialShaderDefinition> addDefinition(const std::string& id, const std::string& library,
        const std::string& entry, uint32_t blendMode = MaterialShaderDefinition::kOpaque)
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

    Renderer renderer;
    Scene scene {"Pipelines"};
    ModuleHost::ExecutionScope onSceneThread;
    std::shared_ptr<MaterialShaderCatalog> catalog;
    TempFolder folder;
};

} // namespace MaterialPipelineTest
