/*
 * Checks the rules that tie a material shader definition to a material and to a binding. One
 * shared definition with two parameters and one texture feeds both halves: compatibility compares
 * its blend mode with the material's state, and resolution merges a binding's values with its
 * defaults into a block of four-float entries. Refusals are tested by changing a single thing in
 * an otherwise accepted input, so each expectation points at one rule.
 */
#include "Rendering/Materials/MaterialShaders.h"

#include "Rendering/Materials/MaterialShaderBinding.h"
#include "Rendering/Materials/MaterialShaderDefinition.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Textures/Texture2D.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Solvarin;

namespace {

// The two parameters sit at offsets 0 and 16, one four-float entry apart, so a resolved block has
// two entries: tint in the first and speed in the second.
std::shared_ptr<MaterialShaderDefinition> definition(uint32_t blendMode)
{
    auto d = std::make_shared<MaterialShaderDefinition>();
    d->id = "game.fx";
    d->version = 3;
    d->blendMode = blendMode;
    d->parameters.push_back({"tint", 3, 0, {0.5f, 0.5f, 0.5f, 0.0f}});
    d->parameters.push_back({"speed", 1, 16, {2.0f, 0.0f, 0.0f, 0.0f}});
    d->textures.push_back({"mask", 0, 1, 0});
    return d;
}

// Every material is first shown to be accepted and then changed in one property, so the refusal
// comes from that property alone.
TEST(MaterialShaders, CompatibilityFollowsTheBlendMode)
{
    Material opaque("o");
    EXPECT_TRUE(MaterialShaders::compatible(opaque, *definition(MaterialShaderDefinition::kOpaque)));
    // An alpha below 1 rules out the opaque mode, while the transparent material below is accepted
    // with the same 0.5.
    opaque.albedo.w = 0.5f;
    EXPECT_FALSE(MaterialShaders::compatible(opaque, *definition(MaterialShaderDefinition::kOpaque)));

    Material transparent("t");
    transparent.renderMode = Material::kTransparent;
    transparent.albedo.w = 0.5f;
    EXPECT_TRUE(
        MaterialShaders::compatible(transparent, *definition(MaterialShaderDefinition::kTransparent)));
    transparent.transmission = 0.1f;
    EXPECT_FALSE(
        MaterialShaders::compatible(transparent, *definition(MaterialShaderDefinition::kTransparent)));

    Material masked("m");
    masked.renderMode = Material::kCutout;
    masked.heightScale = 0.0f;
    EXPECT_TRUE(MaterialShaders::compatible(masked, *definition(MaterialShaderDefinition::kMasked)));
    masked.opacityTexture = std::make_shared<Texture2D>();
    EXPECT_FALSE(MaterialShaders::compatible(masked, *definition(MaterialShaderDefinition::kMasked)));
    // 7 is none of the blend modes used above, and even a material left at its defaults is refused
    // for it.
    EXPECT_FALSE(MaterialShaders::compatible(Material("x"), *definition(7)));
}

TEST(MaterialShaders, ResolutionFillsDefaultsAndRefusesWhatDoesNotFit)
{
    const auto d = definition(MaterialShaderDefinition::kOpaque);
    auto binding = std::make_shared<MaterialShaderBinding>();
    binding->id = "game.fx";
    binding->version = 3;
    // Only speed is given a value, so tint has to come from the definition's default.
    binding->parameters["speed"] = {4.0f, 0.0f, 0.0f, 0.0f};
    binding->textures["mask"] = {nullptr, 1, "\"a.png\""};

    const auto resolved = MaterialShaders::resolve(binding, d);
    ASSERT_NE(resolved, nullptr);
    EXPECT_EQ(resolved->resolvedDefinition, d);
    ASSERT_EQ(resolved->block.size(), 2u);
    EXPECT_EQ(resolved->block[0], (std::array<float, 4> {0.5f, 0.5f, 0.5f, 0.0f}));
    EXPECT_EQ(resolved->block[1], (std::array<float, 4> {4.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(binding->block.size(), 0u); // the input is not changed
    // Resolving an already resolved binding against the same definition returns the same pointer,
    // not another copy.
    EXPECT_EQ(MaterialShaders::resolve(resolved, d), resolved);

    // Each edit works on a fresh copy of the accepted binding, so one broken value cannot carry
    // over into the next case.
    auto refused = [&](auto edit) {
        auto copy = std::make_shared<MaterialShaderBinding>(*binding);
        edit(*copy);
        return MaterialShaders::resolve(copy, d) == nullptr;
    };
    EXPECT_TRUE(refused([](MaterialShaderBinding& b) { b.version = 2; }));
    EXPECT_TRUE(refused([](MaterialShaderBinding& b) { b.parameters["unknown"] = {}; }));
    // Speed has one component, so a non-zero second value is refused instead of being dropped.
    EXPECT_TRUE(refused([](MaterialShaderBinding& b) { b.parameters["speed"] = {1, 2, 0, 0}; }));
    EXPECT_TRUE(refused([](MaterialShaderBinding& b) { b.parameters["speed"] = {NAN, 0, 0, 0}; }));
    EXPECT_TRUE(refused([](MaterialShaderBinding& b) { b.textures["mask"].flags = 0; }));
    // The accepted binding has no texture at all; once one is set, its srgb state has to fit as
    // well.
    EXPECT_TRUE(refused([](MaterialShaderBinding& b) {
        b.textures["mask"].texture = std::make_shared<Texture2D>();
        b.textures["mask"].texture->srgb = 0;
    }));
    EXPECT_FALSE(MaterialShaders::identifier("", 4));
    // The text has five characters: a length of 5 accepts it, and 4 refuses it instead of cutting
    // it short.
    EXPECT_TRUE(MaterialShaders::identifier("a.b_9", 5));
    EXPECT_FALSE(MaterialShaders::identifier("a.b_9", 4));
}

} // namespace
