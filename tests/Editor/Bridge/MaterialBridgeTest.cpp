/*
 * Edits materials through the bridge by entity UUID and checks both the values reported and which
 * material object each slot ends up holding. The central rule is copy on edit: a material that is
 * used elsewhere is replaced by an instance before it is changed, so pointer comparisons matter as
 * much as values. Setters are queued on the engine queue, and reading the material info afterwards
 * waits for them. Other cases save and load material files in temporary folders, resolve the
 * selected slot across mesh and skinned renderers, and derive foliage distances and impostor
 * atlases.
 */
#include "BridgeFixture.h"

#include "Assets/AssetDatabase.h"
#include "Assets/Images/PngWriter.h"
#include "Bridge/MaterialBinding.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Textures/Texture2D.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"

#include <climits>
#include <filesystem>
#include <vector>

using namespace Solvarin;
namespace fs = std::filesystem;

namespace {

/// Material-slot and asset cases over cubes made in the fixture's scene.
class MaterialBridgeTest : public BridgeEditingTest {
protected:
    /// A cube whose mesh renderer holds `slots` (null entries allowed); its UUID text.
    std::string cube(const std::string& name, const std::vector<std::shared_ptr<Material>>& slots)
    {
        std::string uuid;
        bridge.performSync([&] {
            Entity* entity = SceneCommands::createCube(scene(), name);
            auto* renderer = entity->getComponent<MeshRenderer>();
            for (uint32_t i = 0; i < slots.size(); ++i)
                renderer->setMaterial(i, slots[i]);
            uuid = entity->getUUIDString();
        });
        return uuid;
    }
    // Returns the very object in the mesh renderer's slot, or null for an empty one, so tests can
    // tell a copy from the original by pointer. The entity must exist and have a mesh renderer.
    std::shared_ptr<Material> slotOf(const std::string& uuid, uint32_t slot)
    {
        std::shared_ptr<Material> material;
        bridge.performSync([&] {
            material = SceneCommands::getEntityByUUID(scene(), uuid)->getComponent<MeshRenderer>()->getMaterial(slot);
        });
        return material;
    }
    /// Waits for the queued edits, then reads the selected slot.
    nlohmann::json info(const std::string& uuid) { return bridge.getMaterialInfoForEntity(uuid); }

    std::string png(const std::string& path)
    {
        // Four RGBA pixels, two rows of two: a small but real image that the texture loader can
        // decode.
        const uint8_t pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255};
        EXPECT_TRUE(WriteRGBA8PNG(path, pixels, 2, 2));
        return path;
    }
    std::string assets() { return bridge.getProjectInfo()["assetsPath"].get<std::string>(); }
    std::string root() { return AssetDatabase::getInstance().getRootPath(); }
};

TEST_F(MaterialBridgeTest, EditsCopyASharedMaterialOnceAndLeaveTheOtherEntityAlone)
{
    const auto rock = std::make_shared<Material>("Rock");
    const std::string a = cube("A", {rock});
    const std::string b = cube("B", {rock});

    // Both cubes hold the same material, so this first edit gives A an instance of its own and B
    // keeps the original with its roughness of 0.5.
    bridge.setMaterialScalarForEntity(a, "roughness", 0.2f);
    EXPECT_EQ(info(a)["name"], "Rock (Instance)");
    EXPECT_FLOAT_EQ(info(a)["roughness"].get<float>(), 0.2f);
    EXPECT_EQ(slotOf(b, 0), rock);
    EXPECT_FLOAT_EQ(rock->roughness, 0.5f);
    const auto copy = slotOf(a, 0);
    // A's material is no longer shared, so the second edit changes it in place: same pointer, and
    // no second "(Instance)" in the name.
    bridge.setMaterialScalarForEntity(a, "roughness", 0.3f);
    EXPECT_EQ(info(a)["name"], "Rock (Instance)");
    EXPECT_EQ(slotOf(a, 0), copy);

    // Shared with B in slots 0 and 2: one copy for both slots.
    const std::string c = cube("C", {rock, nullptr, rock});
    bridge.setMaterialColorForEntityAllMaterials(c, "emission", 1, 2, 3, 0);
    ASSERT_NE(slotOf(c, 0), rock);
    EXPECT_EQ(slotOf(c, 0), slotOf(c, 2));
    // An all-materials edit skips empty slots instead of filling them.
    EXPECT_EQ(slotOf(c, 1), nullptr);
    EXPECT_FLOAT_EQ(slotOf(c, 2)->emission.z, 3.0f);
    EXPECT_FLOAT_EQ(rock->emission.z, 0.0f);

    // Used twice by one entity only: the single-slot edit copies for its slot, the AllMaterials form copies nothing.
    const auto own = std::make_shared<Material>("Own");
    const std::string d = cube("D", {own, own});
    // This form has to come first: it needs both slots still holding the same object, and the
    // single-slot edit below separates them.
    bridge.setMaterialScalarForEntityAllMaterials(d, "metallic", 0.4f);
    EXPECT_EQ(slotOf(d, 0), own);
    EXPECT_EQ(slotOf(d, 1), own);
    bridge.setMaterialScalarForEntity(d, "metallic", 0.9f);
    EXPECT_NE(slotOf(d, 0), own);
    EXPECT_EQ(slotOf(d, 1), own);
    // The 0.4 from the first edit is still there, so the 0.9 went only to the copy in slot 0.
    EXPECT_FLOAT_EQ(own->metallic, 0.4f);
}

TEST_F(MaterialBridgeTest, ScalarSettersClampAsTheirTableSays)
{
    const std::string a = cube("A", {std::make_shared<Material>("M")});
    // The cases run in order on one material. Whole-number properties round and then clamp: 1.5
    // becomes 2, 2.5 becomes 3, and a render mode of 7 is held to 2. A value of 1e30 stops at the
    // largest int rather than overflowing. The two-sided switch turns on at 0.5 and stays off at
    // 0.49. Wind speed may be negative. The unknown property at the end must leave the metallic
    // value of 1 from the first case as it was.
    const struct {
        const char* property;
        float value;
        const char* key;
        double expected;
    } cases[] = {
        {"metallic", 1.7f, "metallic", 1.0},
        {"ior", 0.5f, "ior", 1.0},
        {"heightScale", 0.5f, "heightScale", 0.2f},
        {"terrainBlendSharpness", 0.0f, "terrainBlendSharpness", 0.1f},
        {"renderMode", 1.5f, "renderMode", 2.0},
        {"renderMode", 7.0f, "renderMode", 2.0},
        {"impostorRows", 2.5f, "impostorRows", 3.0},
        {"impostorRows", 0.0f, "impostorRows", 1.0},
        {"impostorCols", 1e30f, "impostorCols", double(INT_MAX)},
        {"windSpeed", -3.0f, "windSpeed", -3.0},
        {"emissionStrength", -1.0f, "emissionStrength", 0.0},
        {"twoSided", 0.5f, "twoSided", 1.0},
        {"twoSided", 0.49f, "twoSided", 0.0},
        {"nonsense", 5.0f, "metallic", 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.property) + " " + std::to_string(c.value));
        bridge.setMaterialScalarForEntity(a, c.property, c.value);
        // Limits such as 0.2f are written as floats in the table because the stored float is
        // widened to double; a plain 0.2 would differ in the late digits.
        EXPECT_DOUBLE_EQ(info(a)[c.key].get<double>(), c.expected);
    }
    // The key counts are pinned, so adding or removing a reported property or texture slot must be
    // matched here.
    EXPECT_EQ(info(a).size(), 48u);
    EXPECT_EQ(info(a)["textures"].size(), 19u);
    EXPECT_EQ(info(a)["missingTextures"], nlohmann::json::array());
}

TEST_F(MaterialBridgeTest, AlphaAndOpacityDecideTheRenderMode)
{
    const auto material = std::make_shared<Material>("M");
    const std::string a = cube("A", {material});
    // The boundary lies between these two writes: alpha 0.999 still counts as opaque, mode 0, and
    // 0.998 switches to mode 1.
    bridge.setMaterialColorForEntity(a, "albedo", 1, 1, 1, 0.999f);
    EXPECT_EQ(info(a)["renderMode"], 0);
    bridge.setMaterialColorForEntity(a, "albedo", 1, 1, 1, 0.998f);
    EXPECT_EQ(info(a)["renderMode"], 1);

    // Transmission keeps the scalar "alpha" from going opaque, not the colour setter.
    bridge.setMaterialScalarForEntity(a, "transmission", 0.5f);
    bridge.setMaterialScalarForEntity(a, "alpha", 1.0f);
    EXPECT_EQ(info(a)["renderMode"], 1);
    bridge.setMaterialColorForEntity(a, "albedo", 1, 1, 1, 1);
    EXPECT_EQ(info(a)["renderMode"], 0);

    const std::string texture = png(folder / "opacity.png");
    // Loading an opacity texture selects mode 2 by itself, although alpha is 1 at this point.
    // Clearing the texture returns the mode to 0.
    EXPECT_TRUE(bridge.loadTextureForEntity(a, "opacity", texture));
    EXPECT_EQ(info(a)["renderMode"], 2);
    EXPECT_EQ(info(a)["textures"]["opacity"], texture);
    bridge.clearTextureForEntity(a, "opacity");
    EXPECT_EQ(info(a)["renderMode"], 0);
    EXPECT_EQ(info(a)["textures"]["opacity"], "");

    // A valid file for an unknown slot loads and applies nothing; a missing file answers NO.
    EXPECT_TRUE(bridge.loadTextureForEntity(a, "sparkle", texture));
    EXPECT_FALSE(bridge.loadTextureForEntity(a, "albedo", folder / "missing.png"));
    // Well-formed UUID text that names no entity is refused even though the file itself is valid.
    EXPECT_FALSE(bridge.loadTextureForEntity("0123456789abcdef", "albedo", texture));

    bridge.performSync([&] {
        material->albedoTexture = std::make_shared<Texture2D>();
        // A texture with a built-in path is reported as an empty string, the same as an empty
        // slot, so the caller sees only real files.
        material->albedoTexture->path = "builtin://white";
    });
    EXPECT_EQ(info(a)["textures"]["albedo"], "");
}

TEST_F(MaterialBridgeTest, SlotChoiceIsLimitedToTheFirstRenderersSlots)
{
    const auto m0 = std::make_shared<Material>("M0");
    const auto m2 = std::make_shared<Material>("M2");
    const std::string a = cube("A", {m0, std::make_shared<Material>("M1"), m2});
    std::vector<bool> answers;
    // The cube has slots 0 to 2, so 3 is refused and 2 accepted. The info call waits for the
    // queue, so both completions have run, in order, before the answers are compared.
    bridge.selectMaterialSlotForEntity(a, 3, [&](bool ok) { answers.push_back(ok); });
    bridge.selectMaterialSlotForEntity(a, 2, [&](bool ok) { answers.push_back(ok); });
    EXPECT_EQ(info(a)["name"], "M2");
    EXPECT_EQ(answers, (std::vector<bool> {false, true}));

    // A stored slot beyond a shortened list resolves to the last slot.
    std::string skinned;
    bridge.performSync([&] {
        Entity* entity = scene()->createEntity("Skinned");
        auto* renderer = entity->addComponent<SkinnedMeshRenderer>();
        for (uint32_t i = 0; i < 6; ++i)
            renderer->setMaterial(i, std::make_shared<Material>("S" + std::to_string(i)));
        skinned = entity->getUUIDString();
    });
    bridge.selectMaterialSlotForEntity(skinned, 5);
    EXPECT_EQ(info(skinned)["name"], "S5");
    bridge.performSync([&] {
        // The list is shortened behind the bridge's back from six entries to two, while the stored
        // choice is still 5. It resolves to index 1, which holds "S1".
        SceneCommands::getEntityByUUID(scene(), skinned)->getComponent<SkinnedMeshRenderer>()->materials.resize(2);
    });
    EXPECT_EQ(info(skinned)["name"], "S1");

    // A null mesh slot falls back to the skinned renderer's material at the same slot.
    bridge.performSync([&] {
        Entity* entity = SceneCommands::getEntityByUUID(scene(), a);
        entity->getComponent<MeshRenderer>()->setMaterial(1u, nullptr);
        entity->addComponent<SkinnedMeshRenderer>()->setMaterial(1u, m2);
        EXPECT_EQ(GetMaterialBindingForEntityUUID(a).material, m2);
    });
}

TEST_F(MaterialBridgeTest, SavedAssetsAreNumberedSortedAndNeverOverwritten)
{
    const auto rock = std::make_shared<Material>("Rock");
    const std::string a = cube("A", {rock});
    // One texture lies inside the assets folder and one outside, because the saved file records
    // them differently: the first relative to the asset root, the second by its full path.
    const std::string texture = png(assets() + "/Textures/rock.png");
    const std::string outside = png(folder / "outside.png");
    EXPECT_TRUE(bridge.loadTextureForEntity(a, "albedo", texture));
    EXPECT_TRUE(bridge.loadTextureForEntity(a, "normal", outside));

    const std::string first = bridge.createMaterialAssetFromEntity(a, std::string("Rock"));
    // The same name again must not replace the first file, so a number is appended.
    const std::string second = bridge.createMaterialAssetFromEntity(a, std::string("Rock"));
    EXPECT_EQ(first, (fs::path(root()) / "Materials/Rock.smat").lexically_normal().string());
    EXPECT_EQ(second, (fs::path(root()) / "Materials/Rock_1.smat").lexically_normal().string());
    // The space and the slash each become an underscore, so a name cannot place the file in a
    // subfolder.
    EXPECT_EQ(fs::path(bridge.createMaterialAssetFromEntity(a, std::string("My Mat/2"))).filename(), "My_Mat_2.smat");
    // Without a name the material's own name, "Rock", is used. Rock and Rock_1 are taken by now,
    // so the number is 2.
    EXPECT_EQ(fs::path(bridge.createMaterialAssetFromEntity(a, std::nullopt)).filename(), "Rock_2.smat");
    // This file is written straight to disk, not through the bridge, so numbering must look at the
    // files that exist and not only at those it saved itself.
    writeFile(root() + "/Materials/Keep.smat", "mine");
    EXPECT_EQ(fs::path(bridge.createMaterialAssetFromEntity(a, std::string("Keep"))).filename(), "Keep_1.smat");
    EXPECT_EQ(readFile(root() + "/Materials/Keep.smat"), "mine");

    const std::string text = readFile(first);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    // Searching backwards from position 0 is a starts-with test. It fixes the two-space
    // indentation, the spacing and the key order, which parsing the text would lose.
    EXPECT_EQ(text.rfind("{\n  \"name\": \"Rock\",\n  \"properties\": {\n    \"albedo\": [", 0), 0u) << text;
    const nlohmann::json document = nlohmann::json::parse(text);
    EXPECT_EQ(document["version"], 1);
    EXPECT_EQ(document["properties"].size(), 45u);
    // In the file, cull mode is a number while two-sided is a true boolean; the loading test below
    // depends on that difference.
    EXPECT_EQ(document["properties"]["cullMode"], 2);
    EXPECT_EQ(document["properties"]["twoSided"], false);
    EXPECT_EQ(document["textures"].size(), 19u);
    EXPECT_EQ(document["textures"]["albedo"], AssetDatabase::getInstance().getRelativePath(texture));
    EXPECT_EQ(fs::path(document["textures"]["albedo"].get<std::string>()).is_relative(), true);
    EXPECT_EQ(document["textures"]["normal"], outside);
    EXPECT_EQ(document["textures"]["height"], "");
    std::string guid;
    // The saved file can be registered as an asset and gets an identifier. The call runs on the
    // engine queue like other work on engine state.
    bridge.performSync([&] { guid = AssetDatabase::getInstance().registerAsset(first, "material"); });
    EXPECT_FALSE(guid.empty());

    EXPECT_EQ(bridge.createMaterialAssetFromEntity("0123456789abcdef", std::string("Rock")), "");
    // A plain file now occupies the folder's path, so the folder cannot be created. Saving must
    // answer with an empty string and leave that file as it was.
    fs::remove_all(root() + "/Materials");
    writeFile(root() + "/Materials", "a file where the folder belongs");
    EXPECT_EQ(bridge.createMaterialAssetFromEntity(a, std::string("Rock")), "");
    EXPECT_EQ(readFile(root() + "/Materials"), "a file where the folder belongs");
}

TEST_F(MaterialBridgeTest, AppliedAssetsClampSkipWrongKindsAndRefuseNonObjects)
{
    const auto shared = std::make_shared<Material>("Shared");
    const std::string a = cube("A", {shared, shared, shared});
    const std::string texture = png(assets() + "/Textures/albedo.png");
    const std::string path = folder / "m.smat";
    // Every property tests one rule. Metallic 3 clamps to 1, rows 0 to 1, and columns 1e300 to the
    // largest int. Text for roughness keeps 0.5, and a two-entry emission is ignored. A number
    // does not count as a boolean, so two-sided stays off, but a boolean does count as a number,
    // so cull mode becomes 1. The file asks for render mode 0, yet its opacity texture makes it
    // cutout. A texture entry of 5 or a missing file leaves that slot null.
    writeFile(path,
        R"({"name":"Applied","properties":{"metallic":3,"impostorRows":0,"impostorCols":1e300,"roughness":"x",)"
        R"("albedo":[1,"a",0,1],"emission":[1,2],"twoSided":1,"renderMode":0,"cullMode":true},)"
        R"("textures":{"albedo":")" + AssetDatabase::getInstance().getRelativePath(texture)
            + R"(","opacity":")" + texture + R"(","normal":5,"height":"missing.png"}})");
    ASSERT_TRUE(bridge.applyMaterialAssetToAllMaterials(path, a));
    const auto m = slotOf(a, 0);
    EXPECT_EQ(m->name, "Applied");
    EXPECT_FLOAT_EQ(m->metallic, 1.0f);
    EXPECT_EQ(m->impostorRows, 1);
    EXPECT_EQ(m->impostorCols, INT_MAX);
    EXPECT_FLOAT_EQ(m->roughness, 0.5f);
    EXPECT_FLOAT_EQ(m->albedo.y, 1.0f);
    EXPECT_FLOAT_EQ(m->emission.x, 0.0f);
    EXPECT_FALSE(m->twoSided);
    EXPECT_EQ(m->cullMode, 1);
    EXPECT_EQ(m->renderMode, Material::kCutout);
    // The path in the file was relative, so loading must have resolved it against the asset root.
    ASSERT_TRUE(m->albedoTexture);
    EXPECT_EQ(m->normalTexture, nullptr);
    EXPECT_EQ(m->heightTexture, nullptr);
    // Three slots: the file's material in slot 0 and two distinct copies.
    EXPECT_EQ(slotOf(a, 1)->name, "Applied (Instance)");
    EXPECT_EQ(slotOf(a, 2)->name, "Applied (Instance)");
    EXPECT_NE(slotOf(a, 1), slotOf(a, 2));
    EXPECT_NE(slotOf(a, 1), m);

    for (const char* bad : {"not json", "[1,2]", "\"text\"", ""}) {
        SCOPED_TRACE(bad);
        // The same path is overwritten each time: broken text, an array, a string and an empty
        // file are all refused.
        writeFile(path, bad);
        EXPECT_FALSE(bridge.applyMaterialAsset(path, a));
    }
    EXPECT_FALSE(bridge.applyMaterialAsset(folder / "absent.smat", a));
    // After five refusals slot 0 still holds the object from the successful load, so a failed load
    // changes nothing there.
    EXPECT_EQ(slotOf(a, 0), m);
}

TEST_F(MaterialBridgeTest, ApplyingToSlotTwoLengthensAShorterSkinnedList)
{
    const std::string a
        = cube("A", {std::make_shared<Material>("0"), std::make_shared<Material>("1"), std::make_shared<Material>("2")});
    // The skinned renderer gets a single material at index 0, while the mesh renderer has three.
    bridge.performSync([&] {
        SceneCommands::getEntityByUUID(scene(), a)->addComponent<SkinnedMeshRenderer>()->setMaterial(
            std::make_shared<Material>("S"));
    });
    bridge.selectMaterialSlotForEntity(a, 2);
    const std::string path = folder / "m.smat";
    // A file with only a name is enough; properties and textures are optional.
    writeFile(path, R"({"name":"Applied"})");
    ASSERT_TRUE(bridge.applyMaterialAsset(path, a));
    bridge.performSync([&] {
        Entity* entity = SceneCommands::getEntityByUUID(scene(), a);
        const auto* skinned = entity->getComponent<SkinnedMeshRenderer>();
        // The list grows from one entry to three to reach the selected slot. The gap at index 1
        // stays null, and index 2 holds the same object as the mesh renderer's slot, not a copy.
        ASSERT_EQ(skinned->materials.size(), 3u);
        EXPECT_EQ(skinned->materials[0]->name, "S");
        EXPECT_EQ(skinned->materials[1], nullptr);
        EXPECT_EQ(skinned->materials[2], entity->getComponent<MeshRenderer>()->getMaterial(2));
        EXPECT_EQ(skinned->materials[2]->name, "Applied");
        EXPECT_EQ(entity->getComponent<MeshRenderer>()->getMaterial(1)->name, "1");
    });
}

TEST_F(MaterialBridgeTest, AutoLodFollowsSizeAndCameraDistance)
{
    const std::string a = cube("A", {std::make_shared<Material>("M")});
    // At distance 100 the four values are 60, 80, 100 and 120 percent of it. At distance 2 the
    // same shares would give only 1.2 to 2.4, but the answer is 15 to 45, so a close camera does
    // not shrink the range to nothing.
    const struct {
        float distance;
        float expected[4];
    } cases[] = {{100.0f, {60, 80, 100, 120}}, {2.0f, {15, 25, 35, 45}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        bridge.performSync([&] {
            Camera* camera = SceneManager::getInstance().getSceneCamera();
            ASSERT_TRUE(camera);
            // The distances depend on the camera, so it is moved inside an engine-queue block that
            // completes before they are requested.
            camera->getEntity()->getTransform()->setPosition(Math::Vector3(0, 0, c.distance));
        });
        const nlohmann::json lod = bridge.getFoliageAutoLodForEntity(a);
        ASSERT_EQ(lod.size(), 4u);
        EXPECT_NEAR(lod["lodFadeStart"].get<float>(), c.expected[0], 1e-3);
        EXPECT_NEAR(lod["lodFadeEnd"].get<float>(), c.expected[1], 1e-3);
        EXPECT_NEAR(lod["billboardStart"].get<float>(), c.expected[2], 1e-3);
        EXPECT_NEAR(lod["billboardEnd"].get<float>(), c.expected[3], 1e-3);
    }
    EXPECT_EQ(bridge.getFoliageAutoLodForEntity("0123456789abcdef"), nlohmann::json::object());
}

TEST_F(MaterialBridgeTest, ImpostorBakeLimitsItsArgumentsAndRefusesBeforeCopying)
{
    const auto shared = std::make_shared<Material>("Leaf");
    const std::string a = cube("A", {shared});
    const std::string b = cube("B", {shared});

    // Far above any device's largest texture side: refused with the shared material untouched.
    EXPECT_FALSE(bridge.bakeImpostorAtlasForEntity(a, 1 << 20, 1, 256));
    // The refusal must come before copy on edit, otherwise a failed bake would leave A with a
    // needless instance.
    EXPECT_EQ(slotOf(a, 0), shared);

    // Counts of 0 and -3 are both raised to 1. The tile size of 16 is raised to 32, so an atlas of
    // one tile is 32 pixels wide.
    ASSERT_TRUE(bridge.bakeImpostorAtlasForEntity(a, 0, -3, 16));
    const auto baked = slotOf(a, 0);
    ASSERT_NE(baked, shared);
    EXPECT_EQ(baked->impostorRows, 1);
    EXPECT_EQ(baked->impostorCols, 1);
    ASSERT_TRUE(baked->albedoTexture);
    EXPECT_EQ(baked->albedoTexture->width, 32u);
    // The bake also prepares the material for showing the atlas: cutout mode, an alpha cutoff of
    // 0.3 and the billboard turned on.
    EXPECT_EQ(baked->renderMode, Material::kCutout);
    EXPECT_FLOAT_EQ(baked->alphaCutoff, 0.3f);
    EXPECT_TRUE(baked->billboardEnabled);
    // The bake copied the shared material first, so B still holds the original with its impostor
    // switch off.
    EXPECT_EQ(slotOf(b, 0), shared);
    EXPECT_FALSE(shared->impostorEnabled);

    // A skinned-only entity gets distances but no bake.
    std::string skinned;
    bridge.performSync([&] {
        Entity* entity = scene()->createEntity("Skinned");
        auto* renderer = entity->addComponent<SkinnedMeshRenderer>();
        // The entity has both a mesh and a material, so the refusal below is not caused by missing
        // data.
        renderer->setMesh(Mesh::CreateCube(1.0f));
        renderer->setMaterial(std::make_shared<Material>("S"));
        skinned = entity->getUUIDString();
    });
    EXPECT_EQ(bridge.getFoliageAutoLodForEntity(skinned).size(), 4u);
    EXPECT_FALSE(bridge.bakeImpostorAtlasForEntity(skinned, 2, 2, 64));
}

} // namespace
