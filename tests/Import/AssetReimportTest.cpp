/*
 * Checks that reimporting a model, texture or HDRI replaces the loaded asset inside a live scene
 * and leaves everything else as it was. The model tests write an OBJ file, import it, record what
 * each renderer holds, rewrite the file, reimport by GUID and compare pointers with the record.
 * ReplaceMaterialTexture is tested directly on materials, without a scene. The texture and HDRI
 * tests share one engine that runs for the whole suite, so renderer state carries over from one
 * test to the next unless it is reset.
 */
#include "StoneMossMaterials.h"

#include "Support/AssetProjectFixture.h"
#include "Support/CapturedLog.h"
#include "Support/Quietly.h"

#include "Assets/AssetDatabase.h"
#include "Import/AssetReimport.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Renderer.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Runtime/Engine.h"
#include "Scene/Components/Meshes/InstancedMeshRenderer.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/ModelMeshReference.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Serialization/SceneCommands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using namespace Solvarin;
namespace fs = std::filesystem;

namespace {

// OBJ vertex numbers run on through the whole file, so "Right" starts at vertex 4 and "Top" at 7.
// Unmerged, the three objects become meshes 0, 1 and 2; merged by material they become two groups,
// Stone and Moss.
const char* kThreeMeshes = "mtllib rock.mtl\n"
                           "o Left\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl Stone\nf 1 2 3\n"
                           "o Right\nv 2 0 0\nv 3 0 0\nv 2 1 0\nusemtl Stone\nf 4 5 6\n"
                           "o Top\nv 0 5 0\nv 1 5 0\nv 0 6 0\nusemtl Moss\nf 7 8 9\n";
// The same model after "Top" was deleted and "Left" grew a triangle.
const char* kTwoMeshes = "mtllib rock.mtl\n"
                         "o Left\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nusemtl Stone\nf 1 2 3\nf 2 4 3\n"
                         "o Right\nv 2 0 0\nv 3 0 0\nv 2 1 0\nusemtl Stone\nf 4 5 6\n";
using Solvarin::Testing::kMtl;

// Holds shared pointers and not raw ones: while a record keeps the old mesh alive, a new mesh
// cannot be allocated at the same address, so a changed pointer reliably means a changed asset.
struct Binding {
    std::shared_ptr<Mesh> mesh;
    std::shared_ptr<Material> material;
};

// Records the mesh and the first material of each entity that has a MeshRenderer; other entities
// get no entry. The tests look entities up with at(), which throws if a renderer has vanished
// since the earlier record.
std::map<Entity*, Binding> bindings(Scene& scene)
{
    std::map<Entity*, Binding> out;
    for (const auto& e : scene.getEntities())
        if (auto* r = e->getComponent<MeshRenderer>())
            out[e.get()] = {r->getMesh(), r->getMaterial(0)};
    return out;
}

// Finds an entity by the mesh index stored in its model reference, the number an unmerged reimport
// binds by. Returns the first match, or null when no reference has that index.
Entity* meshEntity(Scene& scene, int32_t meshIndex)
{
    for (const auto& e : scene.getEntities())
        if (auto* ref = e->getComponent<ModelMeshReference>(); ref && ref->meshIndex == meshIndex)
            return e.get();
    return nullptr;
}

// Puts a three-mesh model into the project before each test and gives the tests short ways to
// import and reimport it into one scene.
class ModelReimportTest : public AssetProjectTest {
protected:
    void SetUp() override
    {
        AssetProjectTest::SetUp();
        writeFile(asset("Models/rock.obj"), kThreeMeshes);
        writeFile(asset("Models/rock.mtl"), kMtl);
    }
    // With `merge` false each mesh gets its own entity; with it true, meshes of one material share
    // one. The tests never register the model themselves, so its GUID is looked up after the
    // import.
    std::string importRock(bool merge)
    {
        ModelImportSettings settings;
        settings.preserveNodeHierarchy = true;
        settings.mergeStaticMeshes = merge;
        quietly([&] { EXPECT_TRUE(SceneCommands::importModel(&scene, asset("Models/rock.obj"), settings, "")); });
        return AssetDatabase::getInstance().getGuidForPath(asset("Models/rock.obj"));
    }
    bool reimport(const std::string& guid)
    {
        bool result = false;
        quietly([&] { result = SceneCommands::reimportModelAsset(&scene, guid); });
        return result;
    }
    Scene scene {"Level"};
};

// "Top" has two reasons to be left alone: its reference is pointed at another file, and mesh 2 no
// longer exists after the rewrite. "Left" and "Right" keep indices 0 and 1 and must get new
// assets.
TEST_F(ModelReimportTest, RebindsByMeshIndexAndLeavesDeletedMeshesAlone)
{
    const std::string guid = importRock(false);
    ASSERT_FALSE(guid.empty());
    const auto before = bindings(scene);
    ASSERT_EQ(before.size(), 3u);
    Entity* top = meshEntity(scene, 2);
    ASSERT_TRUE(top);
    top->getComponent<ModelMeshReference>()->sourcePath = "elsewhere.obj";
    const size_t entityCount = scene.getEntities().size();
    // Removed so that the check at the end can tell that the reimport wrote the cache again.
    fs::remove(AssetDatabase::getInstance().importCachePathForGuid(guid));

    writeFile(asset("Models/rock.obj"), kTwoMeshes);
    // The reimport call takes only the GUID, so changed settings have to be stored in the database
    // first. The flipUVs check below shows that they reached both the import and the references.
    ModelImportSettings changed;
    changed.preserveNodeHierarchy = true;
    changed.flipUVs = true;
    AssetDatabase::getInstance().updateModelImportSettings(guid, changed);
    EXPECT_TRUE(reimport(guid));

    const auto after = bindings(scene);
    EXPECT_EQ(scene.getEntities().size(), entityCount);
    for (const auto& [entity, was] : before) {
        SCOPED_TRACE(entity->getName());
        const auto* ref = entity->getComponent<ModelMeshReference>();
        if (entity == top) {
            EXPECT_EQ(after.at(entity).mesh, was.mesh);
            EXPECT_EQ(after.at(entity).material, was.material);
            EXPECT_EQ(ref->sourcePath, "elsewhere.obj");
            continue;
        }
        EXPECT_NE(after.at(entity).mesh, was.mesh);
        // The material is replaced as well, even though its name, Stone, is the same in both
        // versions of the file.
        EXPECT_NE(after.at(entity).material, was.material);
        EXPECT_EQ(after.at(entity).material->name, "Stone");
        EXPECT_EQ(ref->sourcePath, asset("Models/rock.obj"));
        EXPECT_TRUE(ref->importOptions.flipUVs);
    }
    // Two triangles of three indices each: the mesh comes from the rewritten file, as the first
    // version of "Left" had only 3.
    EXPECT_EQ(meshEntity(scene, 0)->getComponent<MeshRenderer>()->getMesh()->indices.size(), 6u);
    EXPECT_TRUE(fs::exists(AssetDatabase::getInstance().importCachePathForGuid(guid)));
}

// A merged group stands for several meshes, so it is found again by its material index and not by
// a mesh index.
TEST_F(ModelReimportTest, MergedGroupsRebindByMaterialIndex)
{
    const std::string guid = importRock(true);
    std::map<int32_t, Entity*> byMaterial;
    for (const auto& e : scene.getEntities())
        if (auto* ref = e->getComponent<ModelMeshReference>()) {
            ASSERT_TRUE(ref->merged);
            byMaterial[ref->materialIndex] = e.get();
        }
    // Three meshes but two materials: "Left" and "Right" share the Stone group, and "Top" alone
    // makes up the Moss group.
    ASSERT_EQ(byMaterial.size(), 2u);
    const auto before = bindings(scene);

    writeFile(asset("Models/rock.obj"), kTwoMeshes);
    EXPECT_TRUE(reimport(guid));
    const auto after = bindings(scene);
    for (const auto& [materialIndex, entity] : byMaterial) {
        SCOPED_TRACE(materialIndex);
        const bool stoneStillThere = after.at(entity).material->name == "Stone";
        // The Moss group lost its only mesh: no fresh entry, so it stays.
        EXPECT_EQ(after.at(entity).mesh != before.at(entity).mesh, stoneStillThere);
    }
}

// Each case must return false and leave the main scene's bindings as they were, including the
// cases that pass another scene or none.
TEST_F(ModelReimportTest, RefusalsChangeNothingAndSayNothing)
{
    const std::string guid = importRock(false);
    const std::string textureGuid = AssetDatabase::getInstance().registerAsset(png("Textures/a.png"), "texture");
    const auto before = bindings(scene);
    Scene empty("Empty");
    struct Case {
        const char* label;
        Scene* scene;
        std::string guid;
        bool damageModel;
    };
    // The damaged model comes last because its file is not restored afterwards.
    const Case cases[] = {
        {"null scene", nullptr, guid, false},
        {"empty guid", &scene, "", false},
        {"unknown guid", &scene, "00000000000000ff", false},
        {"malformed guid", &scene, "not-a-guid", false},
        {"texture guid", &scene, textureGuid, false},
        {"empty scene", &empty, guid, false},
        {"model that no longer imports", &scene, guid, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.damageModel)
            writeFile(asset("Models/rock.obj"), "v 1 2\nf 9 9 9 9\n\x01\x02");
        CapturedLog::beginErrors();
        CapturedLog::beginInfo();
        const bool result = SceneCommands::reimportModelAsset(c.scene, c.guid);
        const std::string info = CapturedLog::endInfo();
        const std::string errors = CapturedLog::endErrors();
        EXPECT_FALSE(result);
        // Silence is required only where the request itself is unusable. An empty scene and a
        // model that fails to import may log something.
        if (!c.damageModel && std::string(c.label) != "empty scene") {
            EXPECT_EQ(info, "");
            EXPECT_EQ(errors, "");
        }
        const auto after = bindings(scene);
        for (const auto& [entity, was] : before) {
            EXPECT_EQ(after.at(entity).mesh, was.mesh);
            EXPECT_EQ(after.at(entity).material, was.material);
        }
    }
}

// Slots are matched by the path text of the texture they hold, not by pointer: each matching slot
// below gets a texture object of its own with the same path.
TEST(ReplaceMaterialTexture, MatchingSlotsInOrderByExactPath)
{
    auto textureFrom = [](const std::string& path) {
        auto t = std::make_shared<Texture2D>();
        t->path = path;
        return t;
    };
    const std::string path = "/p/Assets/Textures/rock.png";
    auto fresh = textureFrom(path);
    auto editable = textureFrom(path);
    auto other = textureFrom("/p/Assets/Textures/moss.png");
    // Leads to the same file as `path` but is spelled differently. The slot must keep it, since
    // paths are compared as text without being normalised.
    auto spelledOtherwise = textureFrom("/p/Assets/Textures/../Textures/rock.png");

    auto owned = Material::CreateDefault();
    Material& material = *owned;
    material.albedoTexture = textureFrom(path);
    material.emissionTexture = textureFrom(path);
    // Set beforehand so that the reset is visible: a new emission texture must clear the flag.
    material.emissionTextureColorValid = true;
    material.terrainControlTexture = textureFrom(path);
    material.terrainLayer2ORMTexture = textureFrom(path);
    material.normalTexture = other;
    material.roughnessTexture = spelledOtherwise;

    // True means that at least one slot was replaced. The control map takes the editable copy,
    // while the other matching slots share `fresh`.
    EXPECT_TRUE(ReplaceMaterialTexture(&material, path, fresh, editable));
    EXPECT_EQ(material.albedoTexture, fresh);
    EXPECT_EQ(material.emissionTexture, fresh);
    EXPECT_FALSE(material.emissionTextureColorValid);
    EXPECT_EQ(material.terrainControlTexture, editable);
    EXPECT_EQ(material.terrainLayer2ORMTexture, fresh);
    EXPECT_EQ(material.normalTexture, other);
    EXPECT_EQ(material.roughnessTexture, spelledOtherwise);
    EXPECT_FALSE(material.metallicTexture);

    // Without an editable copy the control map takes the new texture like any slot.
    material.terrainControlTexture = textureFrom(path);
    EXPECT_TRUE(ReplaceMaterialTexture(&material, path, fresh, nullptr));
    EXPECT_EQ(material.terrainControlTexture, fresh);

    auto untouched = Material::CreateDefault();
    untouched->albedoTexture = other;
    // False covers both "no slot matched" and unusable arguments: a null material, an empty path
    // or a null new texture.
    EXPECT_FALSE(ReplaceMaterialTexture(untouched.get(), path, fresh, nullptr));
    EXPECT_FALSE(ReplaceMaterialTexture(nullptr, path, fresh, nullptr));
    EXPECT_FALSE(ReplaceMaterialTexture(&material, "", fresh, nullptr));
    EXPECT_FALSE(ReplaceMaterialTexture(&material, path, nullptr, nullptr));
    EXPECT_EQ(untouched->albedoTexture, other);
}

// Texture and environment reimports need the engine's renderer.
class RendererReimportTest : public AssetProjectTest {
protected:
    // Starting the engine once per suite means that a test which changes the renderer's state has
    // to undo it itself, as the HDRI test does at its end.
    static void SetUpTestSuite() { quietly([] { Engine::getInstance().initialize(nullptr, true); }); }
    static void TearDownTestSuite() { quietly([] { Engine::getInstance().shutdown(); }); }
    Renderer& renderer() { return *Engine::getInstance().getRenderer(); }
    TextureLoader& loader() { return *renderer().getTextureLoader(); }
    // The renderer and the test share the returned material, so the tests can watch its slots
    // change without going back through the scene.
    std::shared_ptr<Material> materialOn(const std::string& name)
    {
        auto material = Material::CreateDefault();
        scene.createEntityWithState(name, true)->addComponent<MeshRenderer>()->setMaterial(material);
        return material;
    }
    Scene scene {"Level"};
};

// Places the old texture in four materials, reached through plain, skinned and instanced
// renderers, to show that the reimport visits each kind.
TEST_F(RendererReimportTest, TextureReachesEveryRendererAndTheTerrainGetsAnEditableCopy)
{
    ASSERT_NE(Engine::getInstance().getRenderer(), nullptr);
    const std::string path = png("Textures/rock.png");
    const std::string guid = AssetDatabase::getInstance().registerAsset(path, "texture");
    auto old = loader().loadTextureUncompressed(path, true, false);
    ASSERT_TRUE(old);

    auto albedo = materialOn("Wall");
    albedo->albedoTexture = old;
    auto terrain = materialOn("Ground");
    terrain->terrainControlTexture = old;
    auto skinnedMaterial = Material::CreateDefault();
    skinnedMaterial->aoTexture = old;
    scene.createEntityWithState("Figure", true)->addComponent<SkinnedMeshRenderer>()->setMaterial(skinnedMaterial);
    auto instancedMaterial = Material::CreateDefault();
    instancedMaterial->heightTexture = old;
    scene.createEntityWithState("Grass", true)
        ->addComponent<InstancedMeshRenderer>()
        ->setMaterial(instancedMaterial);

    // Rewrites the image at the same path, so the GUID registered above still leads to it.
    png("Textures/rock.png", 0, 0, 255);
    bool result = false;
    quietly([&] { result = SceneCommands::reimportTextureAsset(&scene, guid); });
    EXPECT_TRUE(result);
    ASSERT_TRUE(albedo->albedoTexture);
    EXPECT_NE(albedo->albedoTexture, old);
    EXPECT_EQ(albedo->albedoTexture->path, path);
    // One reload serves all of these materials: they end up with the same new object, not with one
    // each.
    EXPECT_EQ(skinnedMaterial->aoTexture, albedo->albedoTexture);
    EXPECT_EQ(instancedMaterial->heightTexture, albedo->albedoTexture);
    ASSERT_TRUE(terrain->terrainControlTexture);
    EXPECT_NE(terrain->terrainControlTexture, old);
    // The terrain's control map must be a separate object, so that changing it does not alter the
    // texture the other materials share.
    EXPECT_NE(terrain->terrainControlTexture, albedo->albedoTexture);
}

TEST_F(RendererReimportTest, TextureFailuresLeaveSlotsAlone)
{
    const std::string path = png("Textures/rock.png");
    const std::string guid = AssetDatabase::getInstance().registerAsset(path, "texture");
    auto old = loader().loadTextureUncompressed(path, true, false);
    auto material = materialOn("Wall");
    material->albedoTexture = old;

    // Used by no material: false, but the loader's entry is reloaded all the same.
    const std::string unusedPath = png("Textures/unused.png");
    const std::string unusedGuid = AssetDatabase::getInstance().registerAsset(unusedPath, "texture");
    auto cached = loader().loadTexture(unusedPath, true, false, false);
    // Starts as true, so the false expected below can only come from the call.
    bool result = true;
    quietly([&] { result = SceneCommands::reimportTextureAsset(&scene, unusedGuid); });
    EXPECT_FALSE(result);
    // `cached` keeps the old texture alive, so a different pointer here proves that the loader's
    // entry was replaced.
    EXPECT_NE(loader().loadTexture(unusedPath, true, false, false), cached);

    // A damaged file: false, the slot keeps its texture.
    writeFile(path, "not an image");
    quietly([&] { result = SceneCommands::reimportTextureAsset(&scene, guid); });
    EXPECT_FALSE(result);
    EXPECT_EQ(material->albedoTexture, old);

    // The last three refusals: an asset of another kind, a GUID that was never registered, and no
    // scene.
    const std::string hdriGuid = AssetDatabase::getInstance().registerAsset(asset("Sky.hdr"), "hdri");
    EXPECT_FALSE(SceneCommands::reimportTextureAsset(&scene, hdriGuid));
    EXPECT_FALSE(SceneCommands::reimportTextureAsset(&scene, "ffffffffffffffff"));
    EXPECT_FALSE(SceneCommands::reimportTextureAsset(nullptr, guid));
}

TEST_F(RendererReimportTest, HdriReloadsOnlyWhenItIsTheCurrentEnvironment)
{
    const std::string sky = asset("HDRI/Sky.hdr");
    // copy_file does not create missing folders, so the parent has to exist first.
    fs::create_directories(fs::path(sky).parent_path());
    fs::copy_file(SOLVARIN_FIXTURES_DIR "/../../samples/SampleProject/Assets/Textures/Sky.hdr", sky);
    const std::string guid = AssetDatabase::getInstance().registerAsset(sky, "hdri");
    ASSERT_FALSE(guid.empty());

    const uint64_t loads = renderer().environment().lighting().getLoadCount();
    // An HDRI that is not the current environment counts as a success without being loaded: the
    // load count stays the same.
    EXPECT_TRUE(SceneCommands::reimportHdriAsset(&scene, guid));
    EXPECT_EQ(renderer().environment().lighting().getLoadCount(), loads);

    quietly([&] { ASSERT_TRUE(renderer().environment().loadEnvironmentMap(sky, "")); });
    const uint64_t active = renderer().environment().lighting().getLoadCount();
    bool result = false;
    quietly([&] { result = SceneCommands::reimportHdriAsset(&scene, guid); });
    EXPECT_TRUE(result);
    // Exactly one more load: the reimport refreshes the active environment once.
    EXPECT_EQ(renderer().environment().lighting().getLoadCount(), active + 1);

    // Starts like an HDR file but has no usable image after the header, so the reimport has to
    // fail.
    writeFile(sky, "#?RADIANCE\nbroken");
    quietly([&] { result = SceneCommands::reimportHdriAsset(&scene, guid); });
    EXPECT_FALSE(result);
    // Despite the variable's name this GUID belongs to a texture, which is the wrong kind for an
    // HDRI reimport.
    const std::string modelGuid = AssetDatabase::getInstance().registerAsset(png("Textures/a.png"), "texture");
    EXPECT_FALSE(SceneCommands::reimportHdriAsset(&scene, modelGuid));
    // The engine outlives this test, so the environment is reset for whatever runs next.
    quietly([&] { renderer().environment().reset(); });
}

} // namespace
