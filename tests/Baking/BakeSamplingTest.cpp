/*
 * Pins the values the CPU side of the bake computes from hashes, images, materials, lights and the
 * sky. Expected numbers are worked out by hand in each test, so a changed constant or formula
 * shows up as a numeric mismatch. Image entries live in a cache keyed by path that outlasts one
 * call, so the image test depends on the order of its loads and writes.
 */
#include "BakeSceneFixture.h"

#include "Assets/Images/PngWriter.h"
#include "Baking/BakeSampling.h"
#include "Baking/ProcessorLightmapBake.h"
#include "Baking/StaticLightingBakeInputs.h"
#include "Rendering/Textures/Texture2D.h"
#include "Scene/SceneSettings.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace Solvarin;
using Math::Vector2;
using Math::Vector3;

namespace {

void expectNear(const Vector3& actual, const Vector3& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// White, intensity 1 and aimed straight down, so the expected contributions reduce to the falloff
// and cone factors. Both cone cosines are equal on purpose, which gives a spot a cone of zero
// width to blend over.
BakedDirectLight light(int type, Vector3 position, float range)
{
    BakedDirectLight l;
    l.type = type;
    l.position = position;
    l.direction = {0.0f, -1.0f, 0.0f};
    l.color = {1.0f, 1.0f, 1.0f};
    l.intensity = 1.0f;
    l.range = range;
    l.cosInnerCone = l.cosOuterCone = std::cos(0.5f);
    return l;
}

} // namespace

TEST(BakeSampling, HashToUnitStaysInTheHalfOpenUnitRange)
{
    EXPECT_EQ(HashToUnit(0), 0.0f);
    // The top values matter most: as a float, 0xFFFFFFFF rounds up to 2^32, so a plain division by
    // 2^32 would return exactly 1.
    for (uint32_t n : {1u, 2u, 17u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(n);
        const float u = HashToUnit(n);
        EXPECT_GE(u, 0.0f);
        EXPECT_LT(u, 1.0f);
    }
}

TEST(BakeSampling, ImagesAreCachedOnceAndReadBottomUp)
{
    TempFolder folder;
    // Top row red, bottom row blue (rows are stored top first).
    const uint8_t pixels[] = {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    const std::string path = folder / "rows.png";
    ASSERT_TRUE(WriteRGBA8PNG(path, pixels, 2, 2));
    const CPUImageCacheEntry& image = LoadCPUImage(path);
    ASSERT_EQ(image.width, 2);
    // v = 0 is the blue row, which is stored last. The two rows sit at v = 0 and v = 1, so 0.999
    // mixes 0.999 red with 0.001 blue.
    expectNear(SampleCPUImageRGB(&image, false, {0.0f, 0.0f}), {0, 0, 1});
    expectNear(SampleCPUImageRGB(&image, false, {0.0f, 0.999f}), {0.999f, 0, 0.001f}, 2e-3f);
    expectNear(SampleCPUImageRGB(&image, false, {0.0f, 0.5f}), {0.5f, 0, 0.5f});

    // Failures are cached like successes: a file written later at that path is not read again.
    const std::string late = folder / "late.png";
    // This load has to come before the write below, because it is what puts the failed entry into
    // the cache.
    EXPECT_EQ(LoadCPUImage(late).width, 0);
    ASSERT_TRUE(WriteRGBA8PNG(late, pixels, 2, 2));
    EXPECT_EQ(&LoadCPUImage(late), &LoadCPUImage(late));
    EXPECT_EQ(LoadCPUImage(late).width, 0);
    EXPECT_EQ(LoadCPUImage("builtin://white").width, 0);
    expectNear(SampleCPUImageRGB(&LoadCPUImage("builtin://white"), true, {0.3f, 0.3f}), {1, 1, 1});
}

TEST(BakeSampling, MaterialSamplesClampTheirChannels)
{
    Vector3 albedo, emission;
    float occlusion = 0.0f;
    ResolveMaterialSample(nullptr, {0, 0}, albedo, emission, occlusion);
    expectNear(albedo, {0.7f, 0.7f, 0.7f});
    expectNear(emission, {0, 0, 0});
    EXPECT_EQ(occlusion, 1.0f);

    Material material("Hot");
    material.albedo = {2.0f, 0.5f, -1.0f, 1.0f};
    material.emission = {10.0f, 1.0f, 0.0f};
    material.emissionStrength = 3.0f;
    material.ao = 0.0f;
    // Emission is capped after the strength is applied: 10 * 3 = 30 becomes 16, while 1 * 3 stays
    // 3. Occlusion of 0 is raised to 0.05.
    ResolveMaterialSample(&material, {0, 0}, albedo, emission, occlusion);
    expectNear(albedo, {1.0f, 0.5f, 0.0f});
    expectNear(emission, {16.0f, 3.0f, 0.0f});
    EXPECT_EQ(occlusion, 0.05f);
}

TEST(BakeSampling, LightContributionByType)
{
    const Vector3 up(0, 1, 0);
    const float pi = std::numbers::pi_v<float>;
    struct Case {
        const char* name;
        BakedDirectLight light;
        Vector3 point;
        Vector3 expected;
    };
    BakedDirectLight sun = light(0, {}, 0.0f);
    BakedDirectLight rect = light(3, {0.0f, 0.05f, 0.0f}, 0.0f);
    BakedDirectLight spot = light(2, {0.0f, 1.0f, 0.0f}, 0.0f);
    BakedDirectLight point = light(1, {0.0f, 2.0f, 0.0f}, 10.0f);
    // At distance 2 of range 10 the window is (1 - 0.2^4)^2, about 0.9968; over 4 and 4 pi that
    // gives about 0.0198.
    const float window = std::pow(1.0f - std::pow(0.2f, 4.0f), 2.0f);
    const Case cases[] = {
        {"directional, facing", sun, {}, {1, 1, 1}},
        {"point at the surface point", light(1, {}, 0.0f), {}, {0, 0, 0}},
        {"point beyond its range", light(1, {0, 20, 0}, 10.0f), {}, {0, 0, 0}},
        {"point within range", point, {}, Vector3(1, 1, 1) * (window / 4.0f / (4.0f * pi))},
        // 1 / d^2 and then 1 / max(d, 0.1): the floor, not the distance.
        {"rect light at 0.05", rect, {}, Vector3(1, 1, 1) * (1.0f / 0.0025f / 0.1f)},
        // Equal cones take the 1e-4 floor instead of dividing by zero.
        {"spot with equal cones", spot, {}, Vector3(1, 1, 1) * (1.0f / ((1.0f - std::cos(0.5f)) * 2.0f * pi))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vector3 value = BakeLightContribution(c.light, c.point, up);
        // The tolerance grows with the expected value: the rect light's 4000 allows an error of 4,
        // values up to 1 allow 0.001.
        expectNear(value, c.expected, 1e-3f * std::max(1.0f, c.expected.x));
        EXPECT_TRUE(std::isfinite(value.x));
    }
}

TEST(BakeSampling, CosineHemisphereAndEnvironment)
{
    for (const Vector3& n : {Vector3(0, 1, 0), Vector3(0, -1, 0), Vector3(1, 0, 0), Vector3(0.6f, 0.0f, 0.8f)}) {
        for (float r : {0.0f, 0.25f, 0.5f, 0.999f}) {
            const Vector3 d = SampleCosineHemisphere(n, r, 1.0f - r);
            EXPECT_NEAR(d.length(), 1.0f, 1e-5f);
            EXPECT_GE(d.dot(n), -1e-5f);
        }
    }
    SceneSettings settings;
    settings.environment.ambientColor = {-1.0f, 0.0f, 0.0f};
    settings.environment.ambientIntensity = 0.0f;
    settings.environment.tint = {1.0f, 1.0f, 1.0f};
    settings.environment.iblIntensity = 1.0f;
    settings.environment.skyIntensity = 1.0f;
    // Ambient intensity is 0, so only the sky colours remain.
    expectNear(BakeEnvironmentTerm(settings, {0, 1, 0}), {0.55f, 0.65f, 0.80f});
    expectNear(BakeEnvironmentTerm(settings, {0, -1, 0}), {0.45f + 0.14f * 0.35f, 0.47f + 0.12f * 0.35f,
                                                           0.50f + 0.10f * 0.35f});
}
