// Light gizmos: the wire shapes the lighting system queues for what one frame gathered.
#include "Rendering/LightingSystem.h"

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Quaternion.h"
#include "Rendering/DebugRenderer.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Support/MathExpect.h"
#include "Core/Math/MathConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Solvarin;
using Math::Vector3;
using Math::Vector4;

namespace {

using Solvarin::Math::kPi;

// One drawn line, rebuilt from two neighbouring vertices of the debug renderer. The colour is that
// of the first vertex.
struct Segment {
    Vector3 from, to;
    Vector4 color;
};

// `first` counts segments, not vertices, hence the doubling. The `i + 1` bound keeps an unpaired
// last vertex from being read past the end.
std::vector<Segment> segments(const DebugRenderer& debug, size_t first = 0)
{
    const auto& v = debug.getLineVertices();
    std::vector<Segment> out;
    for (size_t i = first * 2; i + 1 < v.size(); i += 2)
        out.push_back({v[i].position, v[i + 1].position, v[i].color});
    return out;
}

void expectColor(const Vector4& actual, const Vector4& expected)
{
    EXPECT_FLOAT_EQ(actual.x, expected.x);
    EXPECT_FLOAT_EQ(actual.y, expected.y);
    EXPECT_FLOAT_EQ(actual.z, expected.z);
    EXPECT_FLOAT_EQ(actual.w, expected.w);
}

/// A camera at the origin looking down -Z; lights are added as their own entities.
class LightGizmosTest : public ::testing::Test {
protected:
    void SetUp() override { camera = scene.createEntity("Camera")->addComponent<Camera>(); }

    // With the default rotation a light faces -Z. The scene's entity keeps the component, so the
    // returned pointer is only for setting fields and must not outlive the scene.
    Light* addLight(Light::Type type, const Vector3& position, const Math::Quaternion& rotation = {})
    {
        Entity* entity = scene.createEntity("Light");
        entity->getTransform()->setLocalPosition(position);
        entity->getTransform()->setLocalRotation(rotation);
        Light* light = entity->addComponent<Light>();
        light->type = type;
        light->castsShadows = false;
        return light;
    }

    // The gizmos are built from the lights collected here, so a test that changes a light calls
    // this again before it draws.
    void gather() { system.beginFrame(&scene, camera, 64, 64, nullptr); }

    Scene scene {"Gizmos"};
    Camera* camera = nullptr;
    LightingSystem system;
    DebugRenderer debug;
};

TEST_F(LightGizmosTest, SpotLightIsAConeOfTwentyFourSpokesAndItsRim)
{
    Light* spot = addLight(Light::Type::Spot, {1.0f, 2.0f, 3.0f});
    spot->range = 10.0f;
    // This is the full cone angle. The half angle is 45 degrees, whose tangent is 1, so the rim
    // radius equals the range of 10.
    spot->spotAngle = 90.0f;
    gather();
    ASSERT_EQ(system.preparedLights().size(), 1u);
    system.buildLightGizmos(debug, false);
    const auto lines = segments(debug);
    ASSERT_EQ(lines.size(), 48u);
    const Vector3 apex {1.0f, 2.0f, 3.0f};
    const Vector3 forward {0.0f, 0.0f, -1.0f};
    for (size_t k = 0; k < 24; ++k) {
        SCOPED_TRACE("spoke " + std::to_string(k));
        expectNear(lines[k].from, apex, 1e-5f);
        const Vector3 out = lines[k].to - apex;
        // The range is measured along the axis and not along the spoke, which is about 14.1 long
        // (the square root of 200).
        EXPECT_NEAR(Vector3::Dot(out, forward), 10.0f, 1e-4f);
        EXPECT_NEAR((out - forward * 10.0f).length(), 10.0f, 1e-4f) << "tan(45 degrees) x range from the axis";
        expectColor(lines[k].color, {1.0f, 0.8f, 0.2f, 1.0f});
        // The rim follows the spokes in order and closes on the first.
        expectNear(lines[24 + k].from, lines[k].to, 1e-5f);
        // The modulo joins rim segment 23 back to spoke 0.
        expectNear(lines[24 + k].to, lines[(k + 1) % 24].to, 1e-5f);
    }
    // The first rim point lies along cross(forward, up): +X for a light down -Z.
    expectNear(lines[0].to, apex + forward * 10.0f + Vector3(10.0f, 0.0f, 0.0f), 1e-4f);
}

TEST_F(LightGizmosTest, AreaLightsShowTheirRawSizeAndALineAlongTheRange)
{
    // A rectangle light facing down -X (rotated 90 degrees about Y), 2 x 1, range 7.
    Light* rectangle = addLight(
        Light::Type::RectArea, {0.0f, 1.0f, 0.0f}, Math::Quaternion::FromAxisAngle(Vector3::UnitY, kPi / 2.0f));
    rectangle->areaSize = {2.0f, 1.0f};
    rectangle->range = 7.0f;
    gather();
    system.buildLightGizmos(debug, false);
    auto lines = segments(debug);
    ASSERT_EQ(lines.size(), 5u);
    // Edges alternate between width and height as the outline is walked round.
    const float lengths[4] = {2.0f, 1.0f, 2.0f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("edge " + std::to_string(i));
        EXPECT_NEAR((lines[i].to - lines[i].from).length(), lengths[i], 1e-5f);
        // The light faces along X, so the whole outline must keep the light's own x of 0.
        EXPECT_NEAR(lines[i].from.x, 0.0f, 1e-5f) << "the rectangle stands across the direction";
        expectColor(lines[i].color, {0.5f, 0.9f, 1.0f, 1.0f});
        // Each edge starts where the previous one ended, and the fourth returns to the first
        // corner.
        expectNear(lines[i].to, lines[(i + 1) % 4].from, 1e-5f);
    }
    expectNear(lines[4].from, {0.0f, 1.0f, 0.0f}, 1e-5f);
    // The fifth line leaves the centre and runs the full range of 7 down -X.
    expectNear(lines[4].to, {-7.0f, 1.0f, 0.0f}, 1e-4f);
    expectColor(lines[4].color, {0.4f, 0.8f, 1.0f, 1.0f});

    // A disc of width 3 (the raw width, whatever the height) is a 24-segment circle of radius 1.5.
    debug.clear();
    // The same light is reused with a new type, which is why it has to be gathered again.
    rectangle->type = Light::Type::DiskArea;
    // The height differs strongly from the width, so a radius that used it would miss the expected
    // 3 / 2 = 1.5.
    rectangle->areaSize = {3.0f, 0.1f};
    gather();
    system.buildLightGizmos(debug, false);
    lines = segments(debug);
    ASSERT_EQ(lines.size(), 25u);
    // The circle starts along cross(forward, up), as the spot rim does: (-1, 0, 0) x (0, 1, 0) =
    // (0, 0, -1).
    expectNear(lines[0].from, Vector3(0.0f, 1.0f, 0.0f) + Vector3(0.0f, 0.0f, -1.5f), 1e-5f);
    for (size_t k = 0; k < 24; ++k) {
        EXPECT_NEAR((lines[k].to - Vector3(0.0f, 1.0f, 0.0f)).length(), 1.5f, 1e-5f);
        expectNear(lines[k].to, lines[(k + 1) % 24].from, 1e-5f);
    }
    // The direction line comes after the 24 circle segments and still has the length of the range.
    EXPECT_NEAR((lines[24].to - lines[24].from).length(), 7.0f, 1e-4f);
}

TEST_F(LightGizmosTest, DirectionalPointAndOtherLightsByType)
{
    // Turns the default -Z direction to -Y.
    const auto down = Math::Quaternion::FromAxisAngle(Vector3::UnitX, -kPi / 2.0f);
    addLight(Light::Type::Directional, {0.0f, 5.0f, 0.0f}, down);
    addLight(Light::Type::Point, {2.0f, 0.0f, 0.0f})->range = 3.0f;
    // Type value 5 stands for the lights without a shape of their own. They get a small sphere of
    // fixed radius 0.2.
    addLight(static_cast<Light::Type>(5), {-2.0f, 0.0f, 0.0f});
    gather();
    ASSERT_EQ(system.preparedLights().size(), 3u);
    system.buildLightGizmos(debug, false);
    // The index ranges below rely on the queueing order: segment 0 is the sun, 1 to 48 the point
    // light and 49 to 96 the other light.
    const auto lines = segments(debug);
    // One sun line, then two spheres of three 16-segment circles.
    ASSERT_EQ(lines.size(), 1u + 48u + 48u);
    expectNear(lines[0].from, {0.0f, 5.0f, 0.0f}, 1e-5f);
    // The sun line is 4 units long, from y = 5 down to y = 1; the test sets no range for this
    // light.
    expectNear(lines[0].to, {0.0f, 1.0f, 0.0f}, 1e-4f);
    expectColor(lines[0].color, {1.0f, 0.95f, 0.6f, 1.0f});
    for (size_t i = 1; i < 49; ++i)
        EXPECT_NEAR((lines[i].from - Vector3(2.0f, 0.0f, 0.0f)).length(), 3.0f, 1e-4f);
    expectColor(lines[1].color, {1.0f, 0.9f, 0.5f, 1.0f});
    for (size_t i = 49; i < lines.size(); ++i)
        EXPECT_NEAR((lines[i].from - Vector3(-2.0f, 0.0f, 0.0f)).length(), 0.2f, 1e-5f);
    expectColor(lines[49].color, {0.8f, 0.3f, 1.0f, 1.0f});
}

TEST_F(LightGizmosTest, CascadesAndAtlasTilesOnlyWhenAskedFor)
{
    // The scene holds only the camera, so whatever is drawn later comes from the cascade or the
    // atlas.
    gather();
    system.buildLightGizmos(debug, true);
    EXPECT_TRUE(debug.getLineVertices().empty()) << "no lights, no cascades, no atlas drawing";

    // A cascade whose clip cube is the box (+-2, +-4, +-10) in the world.
    CascadedSlice slice;
    // The corners come from undoing this scale: 1 / 0.5 = 2, 1 / 0.25 = 4 and 1 / 0.1 = 10.
    slice.viewProjection = Math::Matrix4x4::Scale({0.5f, 0.25f, 0.1f});
    system.addCascade(slice);
    system.buildLightGizmos(debug, false);
    EXPECT_TRUE(debug.getLineVertices().empty());
    system.buildLightGizmos(debug, true);
    auto lines = segments(debug);
    // A box has 12 edges.
    ASSERT_EQ(lines.size(), 12u);
    for (const Segment& line : lines) {
        for (const Vector3& p : {line.from, line.to}) {
            EXPECT_NEAR(std::abs(p.x), 2.0f, 1e-5f);
            EXPECT_NEAR(std::abs(p.y), 4.0f, 1e-5f);
            // Both ends lie 10 away, so the clip cube is taken from -1 to 1 in z. A range of 0 to
            // 1 would put one end at z = 0.
            EXPECT_NEAR(std::abs(p.z), 10.0f, 1e-5f);
        }
        expectColor(line.color, {0.2f, 0.6f, 1.0f, 1.0f});
    }

    // One valid 2048 tile at the origin of a 4096 atlas: a flat 5 x 5 box centred at (2.5, 0, 2.5); an
    // invalid tile draws nothing.
    debug.clear();
    system.configureShadowAtlas(4096, 1);
    // The tile is 2048 / 4096 = half the atlas and is drawn 5 units wide, so the whole atlas would
    // span 10 units.
    system.shadowAtlas().tiles.push_back({true, 0, 0, 2048, 0});
    // If it were drawn, this tile would add 12 more segments and fail the count below.
    system.shadowAtlas().tiles.push_back({false, 2048, 0, 2048, 0});
    system.buildLightGizmos(debug, false);
    EXPECT_TRUE(debug.getLineVertices().empty()) << "the atlas is drawn only while its switch is on";
    system.setDebugDrawShadowAtlas(true);
    // The cascade is still present but its flag is false, so the 12 segments belong to the atlas
    // alone. The two switches work independently.
    system.buildLightGizmos(debug, false);
    lines = segments(debug);
    ASSERT_EQ(lines.size(), 12u);
    for (const Segment& line : lines) {
        for (const Vector3& p : {line.from, line.to}) {
            EXPECT_NEAR(std::abs(p.x - 2.5f), 2.5f, 1e-5f);
            // The box has no height, so its top and bottom edges coincide at y = 0 and its upright
            // edges have zero length.
            EXPECT_FLOAT_EQ(p.y, 0.0f);
            EXPECT_NEAR(std::abs(p.z - 2.5f), 2.5f, 1e-5f);
        }
        expectColor(line.color, {0.8f, 0.2f, 0.9f, 1.0f});
    }
}

} // namespace
