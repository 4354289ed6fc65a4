/*
 * Checks how the editor bridge reads and writes a mesh renderer's shadow and lightmap settings,
 * and how it binds project shaders to a material. Renderer writes answer at once with a bool,
 * while shader edits go through the engine queue and deliver their reply on the main queue, which
 * the test pumps itself. Shader state is read back by joining the renderer's first material with
 * the catalog bound under the scene's id, so the catalog is bound before the first shader edit and
 * unbound at teardown. Both tests are one long sequence on the same cube, and later checks rely on
 * values left by earlier steps.
 */
#include "BridgeFixture.h"

#include "Assets/Images/PngWriter.h"
#include "Host/MainQueue.h"
#include "Modules/Host/ModuleHost.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Materials/MaterialShaderBinding.h"
#include "Rendering/Materials/MaterialShaderDefinition.h"
#include "Rendering/Renderer.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Serialization/AuthoringProperties.h"
#include "Serialization/SceneCommands.h"

#include <filesystem>

using namespace Solvarin;
using json = nlohmann::json;

namespace {

class MaterialShaderBridgeTest : public BridgeEditingTest {
protected:
    // Creates the cube inside performSync, so the scene is changed on the engine queue. Most
    // callers keep just the UUID and look the entity up again; the optional pointer is for a test
    // that has to reach the entity's components directly.
    std::string cube(const std::string& name, Entity** made = nullptr)
    {
        std::string uuid;
        bridge.performSync([&] {
            Entity* entity = SceneCommands::createCube(scene(), name);
            if (made)
                *made = entity;
            uuid = entity->getUUIDString();
        });
        return uuid;
    }
    // Finds the renderer again on each call. The UUID must name a live entity that has a
    // MeshRenderer, because neither lookup result is checked before it is used.
    MeshRenderer& renderer(const std::string& uuid)
    {
        MeshRenderer* found = nullptr;
        bridge.performSync([&] { found = SceneCommands::getEntityByUUID(scene(), uuid)->getComponent<MeshRenderer>(); });
        return *found;
    }
    /// One catalog shader "SampleGame.Stripes": a three-number "tint", a one-number "speed" and an sRGB
    /// "pattern" texture; plus an unrelated transparent "SampleGame.Glass".
    void bindCatalog()
    {
        auto catalog = std::make_shared<MaterialShaderCatalog>();
        auto stripes = std::make_shared<MaterialShaderDefinition>();
        stripes->id = "SampleGame.Stripes";
        // Defaults are stored four wide whatever the parameter's size. The tint uses three of
        // them, so a fresh binding reads back as [1, 1, 1], and the speed uses one and reads back
        // as 2.
        stripes->parameters = {{"tint", 3, 0, {1, 1, 1, 0}}, {"speed", 1, 16, {2, 0, 0, 0}}};
        stripes->textures = {{"pattern", 0, 1, 0}};
        auto glass = std::make_shared<MaterialShaderDefinition>();
        glass->id = "SampleGame.Glass";
        glass->blendMode = MaterialShaderDefinition::kTransparent;
        (*catalog)[stripes->id] = stripes;
        (*catalog)[glass->id] = glass;
        // The id is kept because shader() and TearDown need the same key that the catalog is bound
        // under.
        bridge.performSync([&] { m_sceneId = scene()->getUUID().value(); });
        ModuleHost::bindMaterialShaders(m_sceneId, catalog);
    }
    void TearDown() override
    {
        // A zero id means bindCatalog did not run and there is nothing to unbind. The binding is
        // made through a static call and is not owned by this fixture, so it has to be dropped
        // here, before the base class tears its part down.
        if (m_sceneId)
            ModuleHost::bindMaterialShaders(m_sceneId, nullptr);
        BridgeEditingTest::TearDown();
    }
    // Sends one shader edit and returns its reply. The text is JSON source, which is why a shader
    // name arrives with its own quotes inside the C++ string. The callback writes to locals by
    // reference, so it has to run before this method returns; the pump below sees to that.
    json edit(const std::string& uuid, const std::string& action, const std::string& name, const std::string& text)
    {
        json reply;
        int calls = 0;
        bridge.editProjectShaderForEntity(uuid, action, name, text, [&](json r) {
            reply = std::move(r);
            ++calls;
        });
        // The empty block waits for the queued edit to finish. After it the work is done but the
        // reply is still parked for the main queue, so the call count must be 0 until the pump and
        // 1 after it.
        bridge.performSync([] {});
        EXPECT_EQ(calls, 0) << "the answer comes on the main queue";
        MainQueue::pump();
        EXPECT_EQ(calls, 1);
        return reply;
    }
    json shader(const std::string& uuid)
    {
        json info;
        bridge.performSync([&] {
            auto* renderer = SceneCommands::getEntityByUUID(scene(), uuid)->getComponent<MeshRenderer>();
            const auto catalog = ModuleHost::materialShaders(m_sceneId);
            // With no catalog bound the lookup yields null, and an empty catalog takes its place
            // so that the material can still be described.
            info = Authoring::shaderProperties(*renderer->getMaterial(0), catalog ? *catalog : MaterialShaderCatalog());
        });
        return info;
    }

    // Stays 0 until bindCatalog runs.
    uint64_t m_sceneId = 0;
};

TEST_F(MaterialShaderBridgeTest, TheRendererDictionaryClampsClearsAndRefusesMixedRenderers)
{
    Entity* made = nullptr;
    const std::string uuid = cube("Crate", &made);
    // Fills the record with values that differ from the cleared state checked further down, so a
    // field that the reset forgets would show up.
    StaticLightingData baked;
    baked.staticGeometry = true;
    baked.lightmapIndex = 3;
    baked.lightmapScaleOffset = {0.5f, 0.5f, 0.25f, 0.25f};
    baked.lightmap = "Lightmaps/a.ktx2";
    baked.directionalLightmap = "Lightmaps/d.ktx2";
    baked.shadowmask = "Lightmaps/s.ktx2";
    baked.sections.push_back({0, 36, 3, {1, 1, 0, 0}, "x", "", ""});
    bridge.performSync([&] { made->getComponent<MeshRenderer>()->setStaticLighting(baked); });

    // Only a shadow flag: the static-lighting record is untouched.
    EXPECT_TRUE(bridge.setMeshRendererInfo(uuid, {{"castsShadows", false}}));
    EXPECT_FALSE(renderer(uuid).getCastShadows());
    // Compares the whole record, so a shadow write that rebuilt the lighting data from defaults
    // would fail here.
    EXPECT_EQ(renderer(uuid).getStaticLighting(), baked);
    const json info = bridge.getMeshRendererInfo(uuid);
    EXPECT_EQ(info["castsShadows"], false);
    EXPECT_EQ(info["staticGeometry"], true);
    EXPECT_EQ(info["lightmapIndex"], 3);

    // The scale is clamped to 0 through 16: 20 is stored as 16, -1 as 0, and 2.5 passes unchanged.
    for (const auto& [given, stored] : {std::pair {20.0f, 16.0f}, std::pair {-1.0f, 0.0f}, std::pair {2.5f, 2.5f}}) {
        SCOPED_TRACE(given);
        EXPECT_TRUE(bridge.setMeshRendererInfo(uuid, {{"lightmapScale", given}}));
        EXPECT_FLOAT_EQ(renderer(uuid).getStaticLighting().lightmapScale, stored);
    }
    EXPECT_EQ(renderer(uuid).getStaticLighting().lightmap, baked.lightmap) << "a true static flag keeps the bake";

    EXPECT_TRUE(bridge.setMeshRendererInfo(uuid, {{"staticGeometry", false}}));
    // Turning the static flag off drops the whole bake: the index returns to -1, the scale and
    // offset to the identity {1, 1, 0, 0}, and the map paths and sections are emptied.
    const StaticLightingData cleared = renderer(uuid).getStaticLighting();
    EXPECT_FALSE(cleared.staticGeometry);
    EXPECT_EQ(cleared.lightmapIndex, -1);
    EXPECT_EQ(cleared.lightmapScaleOffset, (Math::Vector4 {1, 1, 0, 0}));
    EXPECT_TRUE(cleared.lightmap.empty() && cleared.directionalLightmap.empty() && cleared.shadowmask.empty());
    EXPECT_TRUE(cleared.sections.empty());

    // Wrong kinds are skipped, never fatal.
    EXPECT_TRUE(bridge.setMeshRendererInfo(uuid, {{"receiveShadows", "no"}, {"lightmapScale", json::array()}}));
    // The text "no" is not read as a false flag, so the earlier true remains although the call
    // itself succeeds.
    EXPECT_TRUE(renderer(uuid).getReceiveShadows());

    // An entity with both renderer kinds is refused in both directions: the read gives an empty
    // object and the write returns false.
    bridge.performSync([&] { made->addComponent<SkinnedMeshRenderer>(); });
    EXPECT_EQ(bridge.getMeshRendererInfo(uuid), json::object());
    EXPECT_FALSE(bridge.setMeshRendererInfo(uuid, {{"castsShadows", true}}));
    // Still false from the first write of this test, which shows that the refused write of true
    // changed nothing.
    EXPECT_FALSE(renderer(uuid).getCastShadows());
    EXPECT_FALSE(bridge.setMeshRendererInfo(kUnknownUuid, {{"castsShadows", true}}));

    // The material section carries the dictionary under "renderer".
    const std::string plain = cube("Plain");
    json section;
    // The section is delivered like a shader edit: the empty sync lets the engine queue finish,
    // then the pump runs the callback that fills the local.
    bridge.readInspectorForEntity(plain, "material", [&](json reply) { section = std::move(reply); });
    bridge.performSync([] {});
    MainQueue::pump();
    EXPECT_EQ(section["renderer"]["receiveGI"], true) << section.dump();
}

TEST_F(MaterialShaderBridgeTest, ProjectShaderEditsSelectSetParametersAndTexturesAsUndoableSteps)
{
    // Must come before the first shader() call, which looks the catalog up by the scene id stored
    // here.
    bindCatalog();
    const std::string uuid = cube("Crate");
    const std::string other = cube("Other");
    // The two cubes share one material: the first edit gives the crate its own copy.
    std::shared_ptr<Material> shared;
    bridge.performSync([&] {
        shared = renderer(uuid).getMaterial(0);
        SceneCommands::getEntityByUUID(scene(), other)->getComponent<MeshRenderer>()->setMaterial(shared);
    });

    json info = shader(uuid);
    EXPECT_EQ(info["selected"], "");
    EXPECT_EQ(info["available"], true);
    ASSERT_EQ(info["catalog"].size(), 2u);
    // Glass is listed first although bindCatalog inserted Stripes before it, so the row order does
    // not follow insertion.
    EXPECT_EQ(info["catalog"][0]["id"], "SampleGame.Glass");
    EXPECT_EQ(info["catalog"][0]["policy"], 1);

    // One message serves the refused selections and the refused parameter writes, so these checks
    // cannot tell the causes apart by text.
    const json rejected = {{"ok", false}, {"message", "Shader edit rejected. Check the shader, parameter type and material render mode."}};
    EXPECT_EQ(edit(uuid, "select", "", "\"SampleGame.Glass\""), rejected) << "an opaque material refuses a transparent shader";
    EXPECT_EQ(edit(uuid, "select", "", "\"Nothing.Here\""), rejected);
    EXPECT_EQ(edit(uuid, "select", "", "42"), rejected);
    EXPECT_EQ(edit(uuid, "parameter", "tint", "[1, 2, 3]"), rejected) << "no binding yet";
    EXPECT_EQ(bridge.getEditorHistoryState()["canUndo"], false) << "a refused edit opens no step";

    EXPECT_EQ(edit(uuid, "select", "", "\"SampleGame.Stripes\"")["ok"], true);
    EXPECT_EQ(bridge.getEditorHistoryState()["undoLabel"], "Edit Project Shader");
    info = shader(uuid);
    EXPECT_EQ(info["selected"], "SampleGame.Stripes");
    ASSERT_EQ(info["parameters"].size(), 2u);
    // Selecting a shader fills the binding with the defaults from its definition, before a
    // parameter has been written.
    EXPECT_EQ(info["parameters"][0]["value"], json({1.0, 1.0, 1.0}));
    EXPECT_EQ(info["parameters"][1]["value"], 2.0);
    EXPECT_EQ(shader(other)["selected"], "") << "the other cube keeps the shared material";

    // A wrong element count, one element of the wrong kind and an unknown name are refused as a
    // whole; no partial tint is stored.
    EXPECT_EQ(edit(uuid, "parameter", "tint", "[1, 2]"), rejected);
    EXPECT_EQ(edit(uuid, "parameter", "tint", "[1, \"2\", 3]"), rejected);
    EXPECT_EQ(edit(uuid, "parameter", "glow", "1"), rejected);
    EXPECT_EQ(edit(uuid, "parameter", "speed", "0.5")["ok"], true);
    EXPECT_EQ(edit(uuid, "parameter", "tint", "[0.25, 0.5, 1]")["ok"], true);
    info = shader(uuid);
    // These fractions are exact in binary, so they survive the trip through float and can be
    // compared without a tolerance.
    EXPECT_EQ(info["parameters"][0]["value"], json({0.25, 0.5, 1.0}));
    EXPECT_EQ(info["parameters"][1]["value"], 0.5);

    // A file that fails to load and a slot that the shader does not declare give different
    // messages, unlike the parameter errors.
    const json unloadable = {{"ok", false}, {"message", "Texture could not be loaded."}};
    EXPECT_EQ(edit(uuid, "texture", "pattern", "\"Textures/missing.png\""), unloadable);
    EXPECT_EQ(edit(uuid, "texture", "nothing", "\"\"")["message"], "Shader or material unavailable.");
    // A renderer or its texture loader may be absent where the test runs. The successful load is
    // checked just when both exist; the other steps do not depend on it.
    bool loader = false;
    bridge.performSync([&] { loader = Engine::getInstance().getRenderer() && Engine::getInstance().getRenderer()->getTextureLoader(); });
    if (loader) {
        std::filesystem::create_directories(folder.path() / "Game" / "Assets" / "Textures");
        // Four RGBA pixels of 4 bytes make the 16 bytes of a 2 by 2 image.
        const uint8_t pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255};
        ASSERT_TRUE(WriteRGBA8PNG((folder.path() / "Game" / "Assets" / "Textures" / "p.png").string(), pixels, 2, 2));
        const json loaded = edit(uuid, "texture", "pattern", "\"Textures/p.png\"");
        EXPECT_EQ(loaded["ok"], true) << loaded.dump();
        if (loaded["ok"] == true) {
            EXPECT_EQ(shader(uuid)["textures"][0]["path"], "Textures/p.png") << "kept as written";
            EXPECT_EQ(shader(uuid)["textures"][0]["flags"], 1);
        }
    }
    EXPECT_EQ(edit(uuid, "texture", "pattern", "\"\"")["ok"], true);
    EXPECT_EQ(shader(uuid)["textures"][0]["path"], "");

    // Unbinding the catalog leaves the binding: unavailable, no rows.
    ModuleHost::bindMaterialShaders(m_sceneId, std::make_shared<MaterialShaderCatalog>());
    // The selected id comes from the material, while the parameter rows come from the catalog's
    // definition. With an empty catalog the id is therefore still reported, but there is nothing
    // to build rows from.
    info = shader(uuid);
    EXPECT_EQ(info["available"], false);
    EXPECT_EQ(info["selected"], "SampleGame.Stripes");
    EXPECT_TRUE(info["parameters"].empty());
    EXPECT_EQ(edit(uuid, "select", "", "\"\"")["ok"], true);
    EXPECT_EQ(shader(uuid)["selected"], "");
    EXPECT_EQ(shader(uuid)["available"], true);
}

} // namespace
