/*
 * Writes materials to JSON and rebuilds them, checking what the reader assumes for absent keys,
 * how it limits values, and how texture references survive. DeserializeMaterial is run both
 * without a loader, which yields textures that carry only a path, and with one, which loads the
 * files on the GPU. SerializeMaterial then runs again on several results, because a load followed
 * by a save must not lose a reference. The texture tests rely on the asset project of the fixture,
 * whose png helper supplies the image files.
 */
#include "Serialization/Records/MaterialRecords.h"

#include "Support/AssetProjectFixture.h"
#include "Core/Log.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Support/GPUTestContext.h"

using namespace Solvarin;
using namespace Solvarin::SceneSerialization;

namespace {

using MaterialRecords = AssetProjectTest;

TEST_F(MaterialRecords, EmptyRecordReadsTheDefaultMaterial)
{
    // Null and an empty array count as an empty record and do not throw.
    for (const json& record : {json::object(), json(nullptr), json::array()}) {
        SCOPED_TRACE(record.dump());
        const auto m = DeserializeMaterial(record, nullptr);
        EXPECT_EQ(m->name, "Default");
        // The 0.8 grey is the reader's own fallback and not the starting colour of a Material
        // built in code, which is white.
        EXPECT_EQ(m->albedo, Math::Vector4(0.8f, 0.8f, 0.8f, 1.0f));
        EXPECT_EQ(m->metallic, 0.0f);
        EXPECT_EQ(m->roughness, 0.5f);
        EXPECT_EQ(m->cullMode, 2);
        EXPECT_EQ(m->impostorRows, 8);
        EXPECT_EQ(m->impostorCols, 8);
        EXPECT_EQ(m->transmission, 0.0f);
        EXPECT_EQ(m->projectShader, nullptr);
    }
}

// Puts values beyond their limits into one record and expects the nearest allowed value, not the
// default, for each field that has a limit.
TEST_F(MaterialRecords, ValuesAreClampedToTheirLimits)
{
    const json record = {{"metallic", 2}, {"roughness", -1}, {"ao", 3}, {"ior", 0.5}, {"heightScale", 1},
        {"impostorRows", 0}, {"impostorCols", -4}, {"terrainBlendSharpness", 0}, {"emissionStrength", -2},
        {"windScale", -1}, {"lodFadeEnd", -3}, {"terrainSlopeEnd", 2}, {"clearcoat", true},
        {"normalScale", -5}, {"renderMode", 7}};
    const auto m = DeserializeMaterial(record, nullptr);
    EXPECT_EQ(m->metallic, 1.0f);
    EXPECT_EQ(m->roughness, 0.0f);
    EXPECT_EQ(m->ao, 1.0f);
    EXPECT_EQ(m->ior, 1.0f);
    EXPECT_FLOAT_EQ(m->heightScale, 0.2f);
    // Zero is not treated as a missing key: it is raised to 1, whereas an absent key gives 8.
    EXPECT_EQ(m->impostorRows, 1);
    EXPECT_EQ(m->impostorCols, 1);
    EXPECT_FLOAT_EQ(m->terrainBlendSharpness, 0.1f);
    EXPECT_EQ(m->emissionStrength, 0.0f);
    EXPECT_EQ(m->windScale, 0.0f);
    EXPECT_EQ(m->lodFadeEnd, 0.0f);
    EXPECT_EQ(m->terrainSlopeEnd, 1.0f);
    EXPECT_EQ(m->clearcoat, 1.0f); // booleans convert to numbers
    // These two have no limit in the reader, so a negative scale and a mode of 7 come through
    // unchanged.
    EXPECT_EQ(m->normalScale, -5.0f);
    EXPECT_EQ(m->renderMode, 7);
}

// Older records have no transmission key. For them the reader assumes 1 when the material is
// transparent, with renderMode 1, and its name points to glass in any letter case.
TEST_F(MaterialRecords, LegacyTransparentGlassGetsFullTransmission)
{
    // A material record and the transmission that reading it must give.
    struct Case {
        json record;
        float transmission;
    };
    // The presence of the transmission key decides, not its value: a stored 0 on a windshield
    // stays 0, and a stored 5 is merely cut to 1. Without the key, both conditions are needed, so
    // Glass with mode 0 and Water with mode 1 stay at 0.
    const Case cases[] = {
        {{{"name", "Car Windshield"}, {"renderMode", 1}}, 1.0f},
        {{{"name", "WINDOW pane"}, {"renderMode", 1}}, 1.0f},
        {{{"name", "windscreen"}, {"renderMode", 1}}, 1.0f},
        {{{"name", "Car Windshield"}, {"renderMode", 1}, {"transmission", 0}}, 0.0f},
        {{{"name", "Glass"}, {"renderMode", 0}}, 0.0f},
        {{{"name", "Water"}, {"renderMode", 1}}, 0.0f},
        {{{"name", "Glass"}, {"renderMode", 1}, {"transmission", 5}}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record.dump());
        EXPECT_EQ(DeserializeMaterial(c.record, nullptr)->transmission, c.transmission);
    }
}

TEST_F(MaterialRecords, VectorsNeedEnoughElementsAndKeysTheirType)
{
    // Too few elements make the reader ignore the key and keep the default, while surplus elements
    // are dropped: 2, 3, 4 gives 2, 3.
    EXPECT_EQ(DeserializeMaterial({{"uvTiling", {2}}}, nullptr)->uvTiling, Math::Vector2(1.0f, 1.0f));
    EXPECT_EQ(DeserializeMaterial({{"uvTiling", {2, 3, 4}}}, nullptr)->uvTiling, Math::Vector2(2.0f, 3.0f));
    // A vector key that holds no array at all is ignored as well, unlike the name and twoSided
    // keys below, which throw for a wrong type.
    EXPECT_EQ(DeserializeMaterial({{"uvOffset", "x"}}, nullptr)->uvOffset, Math::Vector2(0.0f, 0.0f));
    EXPECT_EQ(
        DeserializeMaterial({{"albedo", {1, 2}}}, nullptr)->albedo, Math::Vector4(0.8f, 0.8f, 0.8f, 1.0f));
    EXPECT_THROW(DeserializeMaterial({{"name", 5}}, nullptr), json::type_error);
    EXPECT_THROW(DeserializeMaterial({{"twoSided", 1}}, nullptr), json::type_error);
    // The length is sufficient here, so the elements are read, and the string among them throws.
    EXPECT_THROW(DeserializeMaterial({{"uvTiling", {"a", 1}}}, nullptr), json::type_error);
}

// Sets fields of several types, sends the record through JSON text and compares the rebuilt
// material. A new serialized field should be added both to the setup and to the comparison, with a
// value that differs from its default.
TEST_F(MaterialRecords, WrittenMaterialReadsBackFieldForField)
{
    Material m("Brick");
    m.albedo = {0.1f, 0.2f, 0.3f, 0.4f};
    m.metallic = 0.25f;
    m.roughness = 0.75f;
    m.emission = {1, 2, 3};
    m.emissionStrength = 2.5f;
    m.ior = 1.33f;
    m.uvTiling = {2, 3};
    m.heightInvert = true;
    m.renderMode = Material::kCutout;
    m.alphaCutoff = 0.3f;
    m.cullMode = 0;
    m.windEnabled = true;
    m.windDirection = {0, 0, 1};
    m.impostorRows = 4;
    m.terrainEnabled = true;
    m.terrainLayer2Tiling = {5, 6};
    m.appearanceFlag = true; // never serialized

    const json record = SerializeMaterial(m, false, nullptr);
    // Optional parts that the material does not have are left out instead of being written as
    // empty or null.
    EXPECT_FALSE(record.contains("textures"));
    EXPECT_FALSE(record.contains("projectShader"));
    EXPECT_FALSE(record.contains("emissionTextureColor"));
    EXPECT_EQ(record["metallic"].get<double>(), double(0.25f));
    EXPECT_TRUE(record["renderMode"].is_number_integer());

    // Passing through text means that the printed digits must restore each number. The JSON
    // library prints a double so that it parses back to the same value, which is why floats such
    // as 0.1f can be compared exactly.
    const auto back = DeserializeMaterial(json::parse(record.dump()), nullptr);
    EXPECT_EQ(back->name, "Brick");
    EXPECT_EQ(back->albedo, m.albedo);
    EXPECT_EQ(back->metallic, m.metallic);
    EXPECT_EQ(back->roughness, m.roughness);
    EXPECT_EQ(back->emission, m.emission);
    EXPECT_EQ(back->emissionStrength, m.emissionStrength);
    EXPECT_EQ(back->ior, m.ior);
    EXPECT_EQ(back->uvTiling, m.uvTiling);
    EXPECT_TRUE(back->heightInvert);
    EXPECT_EQ(back->renderMode, Material::kCutout);
    EXPECT_EQ(back->alphaCutoff, m.alphaCutoff);
    EXPECT_EQ(back->cullMode, 0);
    EXPECT_TRUE(back->windEnabled);
    EXPECT_EQ(back->windDirection, m.windDirection);
    EXPECT_EQ(back->impostorRows, 4);
    EXPECT_TRUE(back->terrainEnabled);
    EXPECT_EQ(back->terrainLayer2Tiling, m.terrainLayer2Tiling);
    EXPECT_FALSE(back->appearanceFlag);
    // A fresh material's white albedo survives because it is always written.
    EXPECT_EQ(DeserializeMaterial(SerializeMaterial(Material("New"), false, nullptr), nullptr)->albedo,
        Math::Vector4(1, 1, 1, 1));
}

// Covers four kinds of slot: a colour texture, a normal map, a terrain control map and a file
// outside the project. Each is written, read with a loader, and read without one.
TEST_F(MaterialRecords, TextureSlotsAreWrittenAsReferencesAndLoadedWithTheirEncoding)
{
    auto& gpu = GPU::Test::GPUTestContext::get();
    TextureLoader loader(gpu.device.get(), gpu.queue.get(), false);
    Material m("Textured");
    m.albedoTexture = loader.loadTexture(png("albedo.png"), true, true, false);
    m.normalTexture = loader.loadTexture(png("normal.png"), false, true, true);
    m.terrainControlTexture = loader.loadTexture(png("control.png"), false, false, false);
    // A file outside the asset project has no guid, so its slot can only be stored as a path
    // string.
    TempFolder outside;
    const std::string loosePath = outside / "loose.png";
    std::filesystem::copy_file(png("copy.png"), loosePath, std::filesystem::copy_options::overwrite_existing);
    m.roughnessTexture = loader.loadTexture(loosePath, false, true, false);
    ASSERT_TRUE(m.albedoTexture && m.normalTexture && m.terrainControlTexture && m.roughnessTexture);

    const json plain = SerializeMaterial(m, false, nullptr);
    const json& textures = plain["textures"];
    // Four textures were assigned, so the exact size also shows that empty slots are not written.
    EXPECT_EQ(textures.size(), 4u);
    EXPECT_EQ(textures["albedo"]["path"], "albedo.png");
    EXPECT_FALSE(textures["albedo"].contains("cookedPath"));
    EXPECT_EQ(textures["roughness"], loosePath); // not an asset: a plain path

    const json cooked = SerializeMaterial(m, true, nullptr);
    // Cooked names join the guid with the encoding of the slot: the albedo, loaded with true,
    // true, false, gives srgb_flip_std, and the normal map, loaded with false, true, true, gives
    // linear_flip_nrm.
    const std::string guid = textures["albedo"]["guid"];
    EXPECT_EQ(cooked["textures"]["albedo"]["cookedPath"],
        "Library/ImportCache/" + guid + "_srgb_flip_std_v3a.ktx2");
    const std::string normalGuid = textures["normal"]["guid"];
    EXPECT_EQ(cooked["textures"]["normal"]["cookedPath"],
        "Library/ImportCache/" + normalGuid + "_linear_flip_nrm_v3a.ktx2");
    // The control map, loaded with all three flags off, gets no cooked path even in the cooked
    // form.
    EXPECT_FALSE(cooked["textures"]["terrainControl"].contains("cookedPath"));

    // A separate loader, so the textures read back do not come from those the first one already
    // holds.
    TextureLoader reader(gpu.device.get(), gpu.queue.get(), false);
    const auto back = DeserializeMaterial(plain, &reader);
    ASSERT_TRUE(
        back->albedoTexture && back->normalTexture && back->terrainControlTexture && back->roughnessTexture);
    EXPECT_EQ(back->albedoTexture->path, m.albedoTexture->path);
    EXPECT_EQ(back->albedoTexture->srgb, 1);
    EXPECT_EQ(back->normalTexture->srgb, 0);
    EXPECT_EQ(back->roughnessTexture->path, loosePath);
    EXPECT_EQ(back->terrainControlTexture->srgb, 0);
    // Without a loader nothing is read, but each reference stays by its path, so a headless load and save
    // keeps every texture of the material.
    const auto headless = DeserializeMaterial(plain, nullptr);
    ASSERT_TRUE(headless->albedoTexture && headless->terrainControlTexture && headless->roughnessTexture);
    // The texture object exists but has no GPU handle, so a non-null slot alone does not mean that
    // the image was loaded.
    EXPECT_EQ(headless->albedoTexture->handle, nullptr);
    EXPECT_EQ(headless->albedoTexture->path, m.albedoTexture->path);
    EXPECT_EQ(SerializeMaterial(*headless, false, nullptr)["textures"], plain["textures"]);
}

TEST_F(MaterialRecords, AMissingTextureFileSaysSoShowsThePatternAndKeepsItsReference)
{
    auto& gpu = GPU::Test::GPUTestContext::get();
    TextureLoader loader(gpu.device.get(), gpu.queue.get(), false);
    Material m("Crate Wood");
    // Never loaded, so no cooked copy stands in for the file once it is gone.
    m.albedoTexture = std::make_shared<Texture2D>();
    // Only the path is set; the writer needs no more than that to store a reference.
    m.albedoTexture->setPath(png("gone.png"));
    m.normalTexture = loader.loadTexture(png("kept.png"), false, true, true);
    ASSERT_TRUE(m.normalTexture);
    // Written before the file is deleted, so the record holds the reference to an existing asset,
    // against which the final save is compared.
    const json record = SerializeMaterial(m, false, nullptr);
    const std::string gone = m.albedoTexture->path;
    std::filesystem::remove(gone);

    TextureLoader reader(gpu.device.get(), gpu.queue.get(), false);
    std::shared_ptr<Material> back;
    std::string lines;
    {
        // The capture covers just this read. Its text is copied out before the block ends, so the
        // checks below work on the string.
        LogCapture log;
        back = DeserializeMaterial(record, &reader);
        lines = log.all();
    }
    const std::string named = "[Material] Material \"Crate Wood\": the albedo texture file is missing: " + gone + "\n";
    EXPECT_NE(lines.find(named), std::string::npos) << lines;
    // Equal first and last positions mean a single occurrence. Two failed searches would be equal
    // too, so this relies on the check above having found the line.
    EXPECT_EQ(lines.find("[Material]"), lines.rfind("[Material]")) << "one line for the material: " << lines;
    EXPECT_EQ(lines.find("basisu"), std::string::npos) << "a missing source is not sent to the encoder: " << lines;
    EXPECT_EQ(lines.find("[TextureLoader]"), std::string::npos) << "the material's line stands alone: " << lines;
    ASSERT_TRUE(back->albedoTexture);
    EXPECT_NE(back->albedoTexture->handle, nullptr) << "the render shows the missing-texture pattern";
    // The pattern is 64 wide, and the check on the normal map below uses that width to tell a
    // loaded file from the pattern.
    EXPECT_EQ(back->albedoTexture->width, 64u);
    EXPECT_EQ(back->albedoTexture->path, gone);
    EXPECT_NE(back->normalTexture->width, 64u) << "the other slot loads its file";
    EXPECT_EQ(SerializeMaterial(*back, false, nullptr)["textures"], record["textures"]) << "a save keeps the reference";
}

// The colour of the emission texture is worked out while writing, kept in the material, and stored
// only if the emission strength is above zero.
TEST_F(MaterialRecords, EmissionTextureColourIsCachedAndWrittenOnlyWhenItGlows)
{
    auto& gpu = GPU::Test::GPUTestContext::get();
    TextureLoader loader(gpu.device.get(), gpu.queue.get(), false);
    Material m("Lamp");
    m.emissionTexture = loader.loadTexture(png("glow.png", 255, 0, 0), true, true, false);
    m.emissionStrength = 0.0f;
    EXPECT_FALSE(SerializeMaterial(m, false, nullptr).contains("emissionTextureColor"));

    m.emissionStrength = 3.0f;
    const json record = SerializeMaterial(m, false, nullptr);
    ASSERT_TRUE(record.contains("emissionTextureColor"));
    // Writing has a side effect here: it leaves the computed colour marked as valid in the
    // material.
    EXPECT_TRUE(m.emissionTextureColorValid);
    EXPECT_NEAR(record["emissionTextureColor"][0].get<double>(), 1.0, 1e-5);
    EXPECT_NEAR(record["emissionTextureColor"][1].get<double>(), 0.0, 1e-5);

    // The stored colour wins over the invalidation of loading the texture.
    json stored = record;
    // Differs from the pure red of the image, so a colour computed again from the texture would be
    // noticed.
    stored["emissionTextureColor"] = {0.25, 0.5, 0.75};
    const auto back = DeserializeMaterial(stored, &loader);
    ASSERT_NE(back->emissionTexture, nullptr);
    EXPECT_TRUE(back->emissionTextureColorValid);
    EXPECT_EQ(back->emissionTextureColor, Math::Vector3(0.25f, 0.5f, 0.75f));
    // Without the stored colour, loading leaves the cache invalid, and a later save of the glowing
    // material has to compute it.
    stored.erase("emissionTextureColor");
    EXPECT_FALSE(DeserializeMaterial(stored, &loader)->emissionTextureColorValid);
}

} // namespace
