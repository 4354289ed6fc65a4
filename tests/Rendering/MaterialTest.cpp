/*
 * Pins the values a new Material starts with, what a copy shares, what the factory presets set and
 * clamp, and how the average emission colour is cached. Most checks compare floats exactly,
 * because the expected values are plain constants or inputs passed straight through. The cache
 * test is one sequence on a single material, where each step relies on the colour and the valid
 * flag left by the step before; it also writes a small image below the build folder.
 */
#include "Rendering/Materials/Material.h"
#include "Rendering/Textures/Texture2D.h"

#include <stb_image_write.h>

#include <gtest/gtest.h>

#include <filesystem>

using namespace Solvarin;
using Math::Vector2;
using Math::Vector3;
using Math::Vector4;

// Changing a default alters how materials look when they leave that field unset, so the values are
// fixed one by one.
TEST(Material, ConstructorDefaults)
{
    const Material m("Brick");
    EXPECT_EQ(m.name, "Brick");
    EXPECT_EQ(m.albedo, Vector4(1, 1, 1, 1));
    EXPECT_EQ(m.roughness, 0.5f);
    EXPECT_EQ(m.ao, 1.0f);
    EXPECT_EQ(m.clearcoatRoughness, 0.1f);
    EXPECT_EQ(m.ior, 1.5f);
    EXPECT_EQ(m.renderMode, Material::kOpaque);
    EXPECT_EQ(m.alphaCutoff, 0.5f);
    EXPECT_EQ(m.cullMode, 2);
    EXPECT_EQ(m.windSpeed, 1.0f);
    EXPECT_EQ(m.windScale, 0.1f);
    EXPECT_EQ(m.windDirection, Vector3(1, 0, 0));
    EXPECT_EQ(m.impostorRows, 8);
    EXPECT_EQ(m.impostorCols, 8);
    EXPECT_EQ(m.effectParam0, 2.4f);
    EXPECT_EQ(m.effectParam1, 0.22f);
    EXPECT_EQ(m.effectParam3, 10.0f);
    EXPECT_EQ(m.effectParam4, 8.0f);
    EXPECT_EQ(m.terrainBlendSharpness, 1.0f);
    EXPECT_EQ(m.terrainHeightEnd, 8.0f);
    EXPECT_EQ(m.terrainSlopeStart, 0.35f);
    EXPECT_EQ(m.terrainSlopeEnd, 0.85f);
    EXPECT_EQ(m.emissionTextureColor, Vector3(1, 1, 1));
    // Starts false, so the first request works the colour out instead of trusting the white stored
    // above.
    EXPECT_FALSE(m.emissionTextureColorValid);
    EXPECT_EQ(m.uvTiling, Vector2(1, 1));
    EXPECT_EQ(m.terrainLayer2Tiling, Vector2(1, 1));
    EXPECT_EQ(m.normalScale, 1.0f);
    EXPECT_EQ(m.heightScale, 0.02f);
    EXPECT_FALSE(m.projectShader);
    // Copies the shared pointers into an array so one loop can show that the texture slots start
    // empty.
    const std::shared_ptr<Texture2D> slots[] = {
        m.albedoTexture,
        m.normalTexture,
        m.metallicTexture,
        m.roughnessTexture,
        m.aoTexture,
        m.emissionTexture,
        m.ormTexture,
        m.heightTexture,
        m.opacityTexture,
        m.rainMaskTexture,
        m.terrainControlTexture,
        m.terrainLayer0Texture,
        m.terrainLayer1Texture,
        m.terrainLayer2Texture,
        m.terrainLayer0NormalTexture,
        m.terrainLayer1NormalTexture,
        m.terrainLayer2NormalTexture,
        m.terrainLayer0ORMTexture,
        m.terrainLayer1ORMTexture,
        m.terrainLayer2ORMTexture,
    };
    for (const auto& slot : slots)
        EXPECT_FALSE(slot);
}

TEST(Material, CopySharesTexturesAndCopiesValues)
{
    Material a("A");
    a.albedoTexture = std::make_shared<Texture2D>();
    a.roughness = 0.9f;
    Material b(a);
    // Compares pointers: the copy refers to the same texture object, so a change made to the
    // texture through one material is seen by the other.
    EXPECT_EQ(b.albedoTexture, a.albedoTexture);
    EXPECT_EQ(b.roughness, 0.9f);
    EXPECT_EQ(b.name, "A");
}

// Presets with a roughness or strength argument are also given values out of range, to show that
// these are clamped rather than refused.
TEST(Material, Presets)
{
    auto def = Material::CreateDefault();
    EXPECT_EQ(def->name, "Default");
    EXPECT_EQ(def->albedo, Vector4(0.8f, 0.8f, 0.8f, 1));

    auto unlit = Material::CreateUnlit(Vector4(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(unlit->name, "Unlit");
    // The alpha of 0.4 is kept as passed, unlike the metal preset, which takes three components
    // and sets alpha to 1.
    EXPECT_EQ(unlit->albedo, Vector4(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(unlit->roughness, 1.0f);

    // Roughness is held to 0 to 1, so 1.7 becomes 1 and -0.2 becomes 0.
    EXPECT_EQ(Material::CreateMetal(Vector3(1, 0, 0), 1.7f)->roughness, 1.0f);
    EXPECT_EQ(Material::CreateMetal(Vector3(1, 0, 0), -0.2f)->roughness, 0.0f);
    auto metal = Material::CreateMetal(Vector3(1, 0.5f, 0), 0.3f);
    EXPECT_EQ(metal->name, "Metal");
    EXPECT_EQ(metal->metallic, 1.0f);
    EXPECT_EQ(metal->albedo, Vector4(1, 0.5f, 0, 1));

    auto plastic = Material::CreatePlastic(Vector3(0, 1, 0), 2.0f);
    EXPECT_EQ(plastic->name, "Plastic");
    EXPECT_EQ(plastic->metallic, 0.0f);
    EXPECT_EQ(plastic->roughness, 1.0f);

    auto glass = Material::CreateGlass(Vector3(1, 1, 1), 0.05f);
    EXPECT_EQ(glass->name, "Glass");
    // The colour passed in has no alpha; the preset supplies 0.1 and selects the transparent mode
    // itself.
    EXPECT_EQ(glass->albedo.w, 0.1f);
    EXPECT_EQ(glass->transmission, 1.0f);
    EXPECT_EQ(glass->renderMode, Material::kTransparent);
    EXPECT_TRUE(glass->twoSided);

    auto emissive = Material::CreateEmissive(Vector3(1, 0.5f, 0.25f), -3.0f);
    EXPECT_EQ(emissive->name, "Emissive");
    // A strength of -3 is raised to 0, while the 4 below stays 4: there is a lower bound, but no
    // cap at 1.
    EXPECT_EQ(emissive->emissionStrength, 0.0f);
    EXPECT_EQ(emissive->emission, Vector3(1, 0.5f, 0.25f));
    EXPECT_EQ(emissive->albedo, Vector4(0.1f, 0.1f, 0.1f, 1));
    EXPECT_EQ(Material::CreateEmissive(Vector3(1, 1, 1), 4.0f)->emissionStrength, 4.0f);
}

// The getter reuses the stored colour while the flag is true and recomputes it when false.
// Assigning a texture does not reset the flag, so code that swaps the emission texture must clear
// it.
TEST(Material, EmissionTextureColourIsCachedUntilTheFlagIsCleared)
{
    Material m("Glow");
    // With no texture the answer is white, and that answer is cached too, which sets up the stale
    // result below.
    EXPECT_EQ(m.getEmissionTextureColor(), Vector3(1, 1, 1));
    EXPECT_TRUE(m.emissionTextureColorValid);

    const auto dir = std::filesystem::path(SOLVARIN_BINARY_DIR) / "test_tmp" / "material";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "red.png").string();
    // Four opaque red RGBA pixels, 4 x 4 = 16 bytes, so the average is exactly (1, 0, 0).
    const unsigned char red[4 * 4] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    // The last argument is the row stride: 2 pixels of 4 bytes make 8. stb returns 0 on failure,
    // and the test stops there because the colour checks need the file.
    ASSERT_NE(stbi_write_png(path.c_str(), 2, 2, 4, red, 8), 0);

    auto texture = std::make_shared<Texture2D>();
    texture->setPath(path);
    m.emissionTexture = texture;
    EXPECT_EQ(m.getEmissionTextureColor(), Vector3(1, 1, 1)) << "stale cache still answers";
    m.emissionTextureColorValid = false;
    EXPECT_EQ(m.getEmissionTextureColor(), Vector3(1, 0, 0));

    // A failed estimate is cached as white.
    texture->setPath((dir / "missing.png").string());
    // Without this the red from the previous step would be returned and the missing file never
    // tried.
    m.emissionTextureColorValid = false;
    EXPECT_EQ(m.getEmissionTextureColor(), Vector3(1, 1, 1));
    // The flag is set after a failure as well, so a missing file is not tried again on each
    // request.
    EXPECT_TRUE(m.emissionTextureColorValid);
}
