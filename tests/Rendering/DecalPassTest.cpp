/*
 * Checks the two computations behind drawing a decal: the screen rectangle its box covers and the
 * uniform block its shader reads. Both tests are pure matrix and float arithmetic on hand-built
 * inputs, so no device or scene is set up. The scissor test feeds a decal matrix and a
 * view-projection through a table of cases. The uniform test fills one decal, inspects the
 * resulting block, then changes that same decal and inspects a second block.
 */
#include "Rendering/Passes/DecalPass.h"

#include "Core/Math/Vector4.h"
#include "Rendering/Textures/Texture2D.h"
#include "Scene/Components/Effects/Decal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using namespace Solvarin;
using Math::Matrix4x4;

namespace {

/// A camera at the origin looking down -z: 90 degree vertical field, square, depth 0..1 from 0.1 to 100.
Matrix4x4 perspective()
{
    const float n = 0.1f, f = 100.0f;
    Matrix4x4 p;
    p(0, 0) = 1.0f;
    p(1, 1) = 1.0f;
    p(2, 2) = f / (n - f);
    p(2, 3) = n * f / (n - f);
    // Clip w becomes -z, so points ahead of the camera have positive w, while the box at z = 5
    // gets a w near -5.
    p(3, 2) = -1.0f;
    p(3, 3) = 0.0f;
    return p;
}

Matrix4x4 box(const Math::Vector3& position, float size)
{
    // Scale applies before translation, so size is the full edge length in world units: size 1 at
    // x = 1 spans 0.5 to 1.5, and size 0 collapses the box to a point.
    return Matrix4x4::Translation(position) * Matrix4x4::Scale({size, size, size});
}

} // namespace

TEST(DecalPassTest, ScissorOfTheProjectedBox)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Matrix4x4 broken = box({0.0f, 0.0f, -5.0f}, 1.0f);
    broken(0, 3) = nan;
    struct Case {
        const char* name;
        Matrix4x4 decal, viewProjection;
        uint32_t width, height;
        bool drawn;
        // Pixels as x, y, width, height. With the middle box, clip x runs from -0.5 to 0.5, which
        // is pixels 25 to 75 of 100; the margin makes that 23 to 77, hence 54 wide. Shifted right
        // by 1 it would be 73 to 127, and the clamp at 100 leaves 27.
        DecalScissor expected;
    };
    // Under the identity view-projection the unit box at z = 1 spans the middle half of the screen.
    const Case cases[] = {
        {"middle half, grown by two pixels", box({0.0f, 0.0f, 1.0f}, 1.0f), Matrix4x4::Identity, 100, 100, true,
            {23, 23, 54, 54}},
        {"a point on a pixel corner keeps the 2-pixel margin", box({0.0f, 0.0f, 1.0f}, 0.0f), Matrix4x4::Identity,
            100, 100, true, {48, 48, 4, 4}},
        {"clamped to the right edge", box({1.0f, 0.0f, 1.0f}, 1.0f), Matrix4x4::Identity, 100, 100, true,
            {73, 23, 27, 54}},
        {"at the left edge the margin stops at 0", box({-1.0f, 0.0f, 1.0f}, 1.0f), Matrix4x4::Identity, 100, 100,
            true, {0, 23, 27, 54}},
        {"straddling the near plane covers the screen", box({0.0f, 0.0f, 0.0f}, 1.0f), perspective(), 64, 32, true,
            {0, 0, 64, 32}},
        {"behind the camera", box({0.0f, 0.0f, 5.0f}, 1.0f), perspective(), 64, 32, false, {}},
        {"off screen", box({100.0f, 0.0f, -5.0f}, 1.0f), perspective(), 64, 32, false, {}},
        {"no size", box({0.0f, 0.0f, -5.0f}, 1.0f), perspective(), 0, 32, false, {}},
        {"NaN matrix", broken, perspective(), 64, 32, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nonzero start values make a field the function forgets to write show up as a mismatch.
        DecalScissor scissor {7, 7, 7, 7};
        ASSERT_EQ(ComputeDecalScissor(c.decal, c.viewProjection, c.width, c.height, scissor), c.drawn);
        if (!c.drawn)
            continue;
        EXPECT_EQ(scissor.x, c.expected.x);
        EXPECT_EQ(scissor.y, c.expected.y);
        EXPECT_EQ(scissor.width, c.expected.width);
        EXPECT_EQ(scissor.height, c.expected.height);
    }

    // A box far smaller than a pixel still gets a small rectangle, around where it lands.
    DecalScissor tiny;
    // x projects to 0.01 / 5 = 0.002, which is pixel 32.06 of 64. Pixel 32 plus two on each side
    // gives at most 5, and the last two checks require pixel 32 to be inside.
    ASSERT_TRUE(ComputeDecalScissor(box({0.01f, 0.01f, -5.0f}, 1e-4f), perspective(), 64, 32, tiny));
    EXPECT_LE(tiny.width, 5u);
    EXPECT_LE(tiny.height, 5u);
    EXPECT_LE(tiny.x, 32u);
    EXPECT_GE(tiny.x + tiny.width, 33u);
}

TEST(DecalPassTest, UniformsAndVariant)
{
    Decal decal;
    decal.color = {0.2f, 0.4f, 0.6f, 1.0f};
    decal.opacity = 0.5f;
    decal.softness = 0.1f;
    decal.tiling = {2.0f, 3.0f};
    decal.offset = {0.25f, 0.5f};
    decal.surfaceStrength = 4.0f;
    const Matrix4x4 projection = Matrix4x4::Translation({1.0f, 2.0f, 3.0f}) * Matrix4x4::Scale({2.0f, 0.5f, 4.0f});
    const Matrix4x4 inverseViewProjection = perspective().inversed();

    EXPECT_EQ(DecalVariantFlags(decal), 0u);
    DecalUniformsGPU block = MakeDecalUniforms(decal, projection, inverseViewProjection);
    const float head[12] = {0.2f, 0.4f, 0.6f, 0.5f, 2.0f, 3.0f, 0.25f, 0.5f, 0.1f, 1.0f, 0.0f, 0.0f};
    // A byte comparison also pins the field order: colour, opacity, tiling, offset, softness,
    // strength and two zeros, with no padding between them.
    EXPECT_EQ(std::memcmp(&block, head, sizeof(head)), 0) << "surface strength is clamped to 1";
    EXPECT_EQ(std::memcmp(block.axes, Matrix4x4::Identity.m, 64), 0) << "no normal texture: identity axes";

    // The clip-to-decal matrix takes a clip-space point back into the decal's unit box.
    const Math::Vector4 local {0.25f, -0.5f, 0.125f, 1.0f};
    // The point goes to world (1.5, 1.75, 3.5) and gets w = -3.5. Being behind the camera does not
    // matter, since the inverse holds for any w.
    const Math::Vector4 clip = perspective() * (projection * local);
    Matrix4x4 clipToDecal;
    std::memcpy(clipToDecal.m, block.clipToDecal, 64);
    const Math::Vector4 back = clipToDecal * clip;
    EXPECT_NEAR(back.x / back.w, 0.25f, 1e-4f);
    EXPECT_NEAR(back.y / back.w, -0.5f, 1e-4f);
    EXPECT_NEAR(back.z / back.w, 0.125f, 1e-4f);

    decal.normalTexture = std::make_shared<Texture2D>();
    decal.maskTexture = std::make_shared<Texture2D>();
    EXPECT_EQ(DecalVariantFlags(decal), kDecalNormalTexture | kDecalMaskTexture);
    Matrix4x4 flat = projection;
    // Zeroing the second column gives the decal an axis of length 0. The other two axes normalise
    // from lengths 2 and 4 to 1, while this one must come out as zeros, not as NaN from a division
    // by zero.
    flat(0, 1) = flat(1, 1) = flat(2, 1) = 0.0f;
    block = MakeDecalUniforms(decal, flat, inverseViewProjection);
    const float axes[16] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(block.axes[i], axes[i]) << "element " << i;
}
