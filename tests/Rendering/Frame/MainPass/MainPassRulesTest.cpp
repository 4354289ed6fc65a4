// The main pass's per-draw rules: object transform records, feature masks, key members, depth-equal
// eligibility, cull modes, category statistics and project shader resolution.
#include "Core/Math/Quaternion.h"
#include "Modules/Host/ModuleHost.h"
#include "Rendering/Frame/MainPass/MainPassRules.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Materials/MaterialShaderBinding.h"
#include "Rendering/Materials/MaterialShaderDefinition.h"
#include "Rendering/Textures/Texture2D.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

// Copies index by index without transposing, so the array must have the same element order as
// Matrix4x4::m.
Math::Matrix4x4 fromColumns(const float (&m)[16])
{
    Math::Matrix4x4 r;
    for (int i = 0; i < 16; ++i)
        r.m[i] = m[i];
    return r;
}

/// Largest difference of (normal matrix)^T x world from the identity.
float inverseError(const Math::Matrix4x4& world, const ObjectTransformGPU& record)
{
    // If N is the inverse transpose of W, then N^T x W is the identity. This checks the record
    // without the test computing an inverse of its own.
    const Math::Matrix4x4 product = fromColumns(record.normalMatrix).transposed() * world;
    float worst = 0.0f;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            worst = std::max(worst, std::fabs(product(r, c) - (r == c ? 1.0f : 0.0f)));
    return worst;
}

// Default-constructed and without any image: the rules under test look at whether a texture is
// set, not at what it contains.
std::shared_ptr<Texture2D> someTexture()
{
    return std::make_shared<Texture2D>();
}

} // namespace

TEST(MainPassRules, ObjectTransformHoldsWorldAndInverseTranspose)
{
    // The scale differs per axis, so the inverse transpose is not simply a multiple of the
    // rotation and a wrong normal matrix would show.
    const Math::Matrix4x4 trs = Math::Matrix4x4::TRS(
        {1.0f, -2.0f, 3.0f}, Math::Quaternion::FromAxisAngle({0.0f, 1.0f, 0.0f}, 0.7f), {2.0f, 0.5f, 3.0f});
    Math::Matrix4x4 projective = trs;
    // A bottom row just past the affine tolerance takes the general inverse.
    projective(3, 0) = 2e-6f;
    // A shortcut that assumed a 1 here would be off by about 0.5, far over the limit of 1e-4. The
    // 2e-6 above is too small to be noticed by that check on its own.
    projective(3, 3) = 1.5f;
    for (const Math::Matrix4x4& world : {trs, projective}) {
        const auto record = MakeObjectTransformGPU(world);
        ASSERT_TRUE(record);
        // Compared exactly, since the world matrix is copied and not recomputed.
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(record->world[i], world.m[i]);
        EXPECT_LT(inverseError(world, *record), 1e-4f);
    }
}

TEST(MainPassRules, NonFiniteWorldMatrixDrawsNothing)
{
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        Math::Matrix4x4 world = Math::Matrix4x4::Identity;
        // A single bad element, here the y translation, is enough to get an empty result.
        world(1, 3) = bad;
        EXPECT_FALSE(MakeObjectTransformGPU(world));
    }
}

TEST(MainPassRules, MaterialFeatureMaskBits)
{
    struct Case {
        const char* name;
        std::function<void(Material&)> edit;
        // Wounds are a property of the draw and are passed as an argument, not stored in the
        // material.
        bool wounds;
        uint8_t mask;
    };
    // The strength limits are exclusive: 1e-5 sets no bit, 2e-5 does. Wounds and the effect flag
    // bring the clearcoat bit along: 0x20 + 0x08 = 0x28 and 0x40 + 0x08 = 0x48. Emission needs
    // only one of strength or texture.
    const std::vector<Case> cases = {
        {"plain", [](Material&) {}, false, 0x00},
        {"normal map", [](Material& m) { m.normalTexture = someTexture(); }, false, 0x01},
        {"height at the threshold", [](Material& m) { m.heightTexture = someTexture(); m.heightScale = 1e-5f; }, false, 0x00},
        {"height past the threshold", [](Material& m) { m.heightTexture = someTexture(); m.heightScale = 2e-5f; }, false, 0x02},
        {"terrain", [](Material& m) { m.terrainEnabled = true; }, false, 0x04},
        {"clearcoat", [](Material& m) { m.clearcoat = 2e-5f; }, false, 0x08},
        {"wounds", [](Material&) {}, true, 0x28},
        {"effect flag", [](Material& m) { m.effectFlag2 = true; }, false, 0x48},
        {"emission strength", [](Material& m) { m.emissionStrength = 2e-5f; }, false, 0x10},
        {"emission texture", [](Material& m) { m.emissionTexture = someTexture(); m.emissionStrength = 0.0f; }, false, 0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Material material("M");
        c.edit(material);
        EXPECT_EQ(MaterialFeatureMask(&material, c.wounds), c.mask);
    }
    // Without a material the mask is 0, even for a draw with wounds.
    EXPECT_EQ(MaterialFeatureMask(nullptr, true), 0);
}

TEST(MainPassRules, KeyMembersFollowTheDrawAndTheFrame)
{
    Material cutout("Leaf");
    cutout.renderMode = Material::kCutout;
    cutout.alphaToCoverage = true;
    cutout.windEnabled = true;
    cutout.lodFadeEnabled = true;
    cutout.normalTexture = someTexture();

    // The frame's settings are shared by all draws, the draw's settings below belong to one; a key
    // is built from both.
    MainPassKeyFrame frame;
    frame.hdr = true;
    frame.sampleCount = 4;
    frame.decalBuffer = true;
    frame.boundedLighting = false;
    frame.shadowDebug = true;
    frame.skyLighting = true;
    MainPassKeyDraw draw;
    draw.material = &cutout;
    draw.lightmapped = true;
    draw.depthEqual = true;
    PipelineStateKey key = MakeMainPassKey(frame, draw);
    // A sum of 3 means that all three flags are set.
    EXPECT_EQ(key.baseFlags[0] + key.baseFlags[1] + key.baseFlags[2], 3);
    EXPECT_EQ(key.alphaToCoverage, 1);
    EXPECT_EQ(key.hdrTarget, 1);
    EXPECT_EQ(key.sampleCount, 4);
    EXPECT_EQ(key.lightmapped, 1);
    EXPECT_EQ(key.depthPrepassed, 1);
    // 0x01 is the normal map's bit, as in the mask test above; 0x80 is not one of the bits those
    // material cases produce.
    EXPECT_EQ(key.featureBits, 0x81);
    // Two bits, with both wind and LOD fade switched on in the material.
    EXPECT_EQ(key.vertexEffects, 0x05);
    EXPECT_EQ(key.boundedFragment, 0);
    EXPECT_EQ(key.shadowDebugView, 1);
    EXPECT_EQ(key.fogEnabled, 1);
    EXPECT_EQ(key.foliage, 1) << "a waving leaf";
    EXPECT_EQ(key.instanced, 0);
    // Building the key leaves the project shader's definition empty; ResolveProjectShaderKey fills
    // it in a separate step.
    EXPECT_FALSE(key.definition);

    // Skinned draws never carry vertex effects or a lightmap; alpha to coverage only for cutout.
    draw.skinned = true;
    // The draw points at this material, so the edit takes effect in the next key without setting
    // draw.material again.
    cutout.renderMode = Material::kOpaque;
    key = MakeMainPassKey(frame, draw);
    EXPECT_EQ(key.skinned, 1);
    // Wind and LOD fade are still on in the material and draw.lightmapped is still true: being
    // skinned overrides them.
    EXPECT_EQ(key.vertexEffects, 0);
    EXPECT_EQ(key.lightmapped, 0);
    EXPECT_EQ(key.alphaToCoverage, 0);

    // Instanced, and no longer foliage once its leaf stops waving and fading.
    draw.skinned = false;
    draw.instanced = true;
    cutout.windEnabled = cutout.lodFadeEnabled = false;
    key = MakeMainPassKey(frame, draw);
    EXPECT_EQ(key.instanced, 1);
    EXPECT_EQ(key.foliage, 0);
}

TEST(MainPassRules, DepthEqualEligibility)
{
    struct Case {
        const char* name;
        int32_t renderMode;
        float heightScale;
        bool terrain;
        bool transparent;
        bool prepass;
        bool eligible;
    };
    // The height limit matters for cutout only and is 1e-4 here, ten times that of the feature
    // mask. Opaque stays eligible even with height and terrain, while a transparent draw or a
    // frame without a prepass is refused whatever the material.
    const std::vector<Case> cases = {
        {"opaque", Material::kOpaque, 0.0f, false, false, true, true},
        {"opaque parallax", Material::kOpaque, 0.5f, true, false, true, true},
        {"cutout", Material::kCutout, 0.0f, false, false, true, true},
        {"cutout height at threshold", Material::kCutout, 1e-4f, false, false, true, true},
        {"cutout parallax", Material::kCutout, 2e-4f, false, false, true, false},
        {"cutout terrain", Material::kCutout, 0.0f, true, false, true, false},
        {"transparent", Material::kOpaque, 0.0f, false, true, true, false},
        {"no prepass", Material::kOpaque, 0.0f, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Material material("M");
        material.renderMode = c.renderMode;
        // Set in every case, so the height scale alone decides whether a material counts as
        // parallax.
        material.heightTexture = someTexture();
        material.heightScale = c.heightScale;
        material.terrainEnabled = c.terrain;
        EXPECT_EQ(IsDepthEqualEligible(&material, c.transparent, c.prepass), c.eligible);
    }
    // A draw without a material is not eligible, even when it is opaque and the prepass ran.
    EXPECT_FALSE(IsDepthEqualEligible(nullptr, false, true));
}

TEST(MainPassRules, CullModes)
{
    EXPECT_EQ(MainPassCullMode(nullptr), GPU::CullMode::Back);
    struct Case {
        int32_t cullMode;
        bool twoSided;
        GPU::CullMode expected;
    };
    // The first case shows that twoSided wins over the cull mode. A value outside the known ones,
    // such as 7, falls back to culling back faces.
    for (const Case& c : std::vector<Case> {{2, true, GPU::CullMode::None}, {0, false, GPU::CullMode::None},
             {1, false, GPU::CullMode::Front}, {2, false, GPU::CullMode::Back}, {7, false, GPU::CullMode::Back}}) {
        SCOPED_TRACE(c.cullMode);
        Material material("M");
        material.cullMode = c.cullMode;
        material.twoSided = c.twoSided;
        EXPECT_EQ(MainPassCullMode(&material), c.expected);
    }
}

TEST(MainPassRules, CategoryStatisticsCountEveryKindOfADraw)
{
    MainPassCategoryStatistics statistics;
    Material leaf("Leaf");
    leaf.renderMode = Material::kCutout;
    leaf.windEnabled = true;
    // The arguments after the material are the triangle count, then whether the draw is
    // transparent and whether it is skinned.
    RecordMainPassCategory(statistics, &leaf, 10, false, true);
    Material terrain("Ground");
    terrain.terrainEnabled = true;
    terrain.heightTexture = someTexture();
    terrain.heightScale = 0.05f;
    RecordMainPassCategory(statistics, &terrain, 4, true, false);
    // A draw without a material still counts, as opaque.
    RecordMainPassCategory(statistics, nullptr, 2, false, false);

    // Each draw is either opaque or transparent, so the leaf's 10 and the last draw's 2 triangles
    // make 12. The other categories overlap with these: the leaf is also counted as skinned,
    // cutout and foliage, and the ground as parallax and terrain.
    EXPECT_EQ(statistics.opaque.drawCalls, 2u);
    EXPECT_EQ(statistics.opaque.triangles, 12u);
    EXPECT_EQ(statistics.transparent.drawCalls, 1u);
    EXPECT_EQ(statistics.skinned.triangles, 10u);
    EXPECT_EQ(statistics.cutout.drawCalls, 1u);
    EXPECT_EQ(statistics.foliage.drawCalls, 1u);
    EXPECT_EQ(statistics.parallax.triangles, 4u);
    EXPECT_EQ(statistics.terrain.drawCalls, 1u);
}

TEST(MainPassRules, ProjectShaderResolution)
{
    // Must stay alive for the whole test, as the module host is used until its end.
    ModuleHost::ExecutionScope onSceneThread;
    Scene scene("Project");
    PipelineStateKey key;
    // No material, or one without a project shader, counts as resolved: the draw goes ahead with
    // the key's definition left empty.
    EXPECT_TRUE(ResolveProjectShaderKey(&scene, nullptr, key));
    auto plain = std::make_shared<Material>("Plain");
    EXPECT_TRUE(ResolveProjectShaderKey(&scene, plain, key));
    EXPECT_FALSE(key.definition);

    auto definition = std::make_shared<MaterialShaderDefinition>();
    definition->id = "Test.Glow";
    definition->version = 2;
    auto material = std::make_shared<Material>("Glow");
    auto binding = std::make_shared<MaterialShaderBinding>();
    // The material refers to the shader by id and version only; resolving is what connects it to
    // the definition object.
    binding->id = definition->id;
    binding->version = definition->version;
    material->setProjectShader(binding);

    // No catalog for the scene: the draw is skipped.
    EXPECT_FALSE(ResolveProjectShaderKey(&scene, material, key));

    auto catalog = std::make_shared<MaterialShaderCatalog>();
    (*catalog)[definition->id] = definition;
    // Catalogs are bound per scene, by the scene's UUID, and list their definitions by id.
    ModuleHost::bindMaterialShaders(scene.getUUID().value(), catalog);
    EXPECT_TRUE(ResolveProjectShaderKey(&scene, material, key));
    EXPECT_EQ(key.definition, definition);
    ASSERT_TRUE(material->projectShader);
    // Resolving swaps the material's binding for another object, so a pointer taken beforehand no
    // longer refers to the one in use.
    EXPECT_NE(material->projectShader, binding) << "a stamped copy is installed";
    EXPECT_EQ(material->projectShader->scene, scene.getUUID().value());

    // Once stamped, the cached definition serves without the catalog.
    ModuleHost::bindMaterialShaders(scene.getUUID().value(), nullptr);
    // A fresh key, so the definition found in it must come from this call and cannot be left over
    // from the previous one.
    PipelineStateKey again;
    EXPECT_TRUE(ResolveProjectShaderKey(&scene, material, again));
    EXPECT_EQ(again.definition, definition);
}
