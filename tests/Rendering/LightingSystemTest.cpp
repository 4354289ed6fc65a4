/*
 * Builds small scenes in memory, runs them through LightingSystem::beginFrame and checks what it
 * leaves behind: the prepared lights, the packed GPU records, the baked fog records and the
 * startup log line. Most tests use a fixture holding one scene, one camera and one system, add
 * lights to it, run a frame and read the results back, often changing a light and running again.
 * Lists are read after the frame that fills them, and a later frame replaces them. Two parts are
 * also tested without a scene: the shortlist for baked specular lights and the merging of baked
 * fog discs. Records are often compared byte by byte, so a field that moves or changes its bits
 * fails a test.
 */
#include "Rendering/LightingSystem.h"

#include "Core/Log.h"
#include "Core/Math/Quaternion.h"
#include "Core/UUIDSet.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"
#include "Scene/Transform.h"
#include "Support/MathExpect.h"
#include "Core/Math/MathConstants.h"
#include "Support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

using namespace Solvarin;
using Math::Vector3;

namespace {

using Solvarin::Math::kPi;

/// A scene with a camera at the origin looking down -Z (view = identity).
class LightingSystemTest : public ::testing::Test {
protected:
    // The camera entity keeps its default transform, so view space equals world space and the
    // tests can write expected view positions as plain world positions.
    void SetUp() override
    {
        Entity* cameraEntity = scene.createEntity("Camera");
        camera = cameraEntity->addComponent<Camera>();
    }

    // Sets nothing but the type and the position, so a test that depends on range, intensity,
    // mobility or a flag has to set it on the returned light before calling beginFrame.
    Light* addLight(Light::Type type, const Vector3& position = {}, const std::string& name = "Light")
    {
        Entity* entity = scene.createEntity(name);
        entity->getTransform()->setLocalPosition(position);
        Light* light = entity->addComponent<Light>();
        light->type = type;
        return light;
    }

    // Turns on baked direct lighting in one of two modes; the probe data path is the one setting
    // that depends on the argument. The settings stay on the scene, so a test can call this again
    // with the other value and run another frame to compare the modes.
    void enableBakedDirect(bool bakedSpecular)
    {
        SceneStaticLightingSettings& baking = scene.getSettings().staticLighting;
        baking.enabled = true;
        baking.bakeDirectLighting = true;
        baking.lastBakeHash = "0123abcd";
        baking.probeVolume = true;
        baking.probeDataPath = bakedSpecular ? "Library/BakedLighting/probes.bin" : "";
    }

    Scene scene {"Lights"};
    Camera* camera = nullptr;
    // Declared after the scene, so it is destroyed before it: members go in reverse order, and the
    // scene is still there while the system shuts down.
    LightingSystem system;
};

// Pins the memory layout of the GPU record and the packing of its flag word. A first frame with
// nearly everything set checks the filled fields, and a second one with values cleared checks the
// empty forms.
TEST_F(LightingSystemTest, RecordLayoutAndFlagBits)
{
    // 176 bytes are 44 floats, the size of the buffer copied into below; the raw byte comparisons
    // in later tests use the same number.
    EXPECT_EQ(sizeof(LightGPUData), 176u);
    Light* light = addLight(Light::Type::Spot, {1.0f, 2.0f, -3.0f});
    light->softShadows = true;
    light->contactShadows = true;
    light->volumetric = true;
    light->contributeToStaticBake = true;
    // Mobility goes into bits 4-5, here 2 << 4 = 32. The shadowmask channel is stored plus one in
    // bits 6-8, so that 0 can mean unset: channel 2 becomes 3 << 6 = 192. With the other bits the
    // expected word is 1767, which a float holds exactly.
    light->mobility = 2;
    light->shadowmaskChannel = 2;
    light->excludeFirstPerson = true;
    light->cameraMounted = true;
    light->cookieIndex = 3;
    light->iesIndex = 7;
    light->range = 4.0f;
    // Centre (1, 0, 0) and size (2, 4, 6) give a box from (0, -2, -3) to (2, 2, 3). The half sizes
    // are 1, 2 and 3, so the fade of 5 is cut to 1 - 0.001 = 0.999.
    light->directLightBoxCenter = {1.0f, 0.0f, 0.0f};
    light->directLightBoxSize = {2.0f, 4.0f, 6.0f};
    light->directLightBoxFade = 5.0f;
    system.setShadowsEnabled(false); // no shadow placement: the shadow fields keep their empty values
    system.beginFrame(&scene, camera, 64, 64, nullptr);
    ASSERT_EQ(system.lightData().size(), 1u);

    // The bytes the shaders read, at their offsets.
    std::vector<float> f(44);
    // Copying the raw bytes checks offsets instead of member names: index n is byte 4 * n, so the
    // shadow index at f[32] sits at byte 128. Swapping two members of the struct would still
    // compile but fail here.
    std::memcpy(f.data(), &system.lightData()[0], 176);
    EXPECT_EQ(f[0], 1.0f); // view position
    EXPECT_EQ(f[1], 2.0f);
    EXPECT_EQ(f[2], -3.0f);
    EXPECT_EQ(f[3], 0.25f); // 1 / range
    EXPECT_EQ(f[7], 2.0f); // type
    EXPECT_EQ(f[32], -1.0f); // shadow index
    EXPECT_EQ(f[33], 3.0f); // cookie
    EXPECT_EQ(f[34], 7.0f); // spot light: IES index
    // Soft, contact, volumetric (no bake bit without baked direct lighting), mobility 2, channel 2 + 1,
    // first person, camera mounted.
    EXPECT_EQ(f[35], static_cast<float>(1 | 2 | 4 | (2 << 4) | (3 << 6) | (1 << 9) | (1 << 10)));
    EXPECT_EQ(f[36], 0.0f); // box min = centre - size / 2
    EXPECT_EQ(f[37], -2.0f);
    EXPECT_EQ(f[38], -3.0f);
    EXPECT_NEAR(f[39], 0.999f, 1e-6f); // fade capped at the smallest half size - 0.001
    EXPECT_EQ(f[40], 2.0f);
    EXPECT_EQ(f[43], 1.0f); // box enabled

    // An unset channel leaves bits 6-8 clear; baked direct lighting sets the bake bit; a thin box is off.
    light->shadowmaskChannel = -1;
    light->mobility = 0;
    // Half of the thin side is 0.0005, less than the 0.001 that the fade cap takes off, so no fade
    // distance is left and the whole box is expected to be off.
    light->directLightBoxSize = {2.0f, 0.001f, 6.0f};
    enableBakedDirect(false);
    // Cleared on the spot light so that the bake bit checked below can come from nothing but the
    // point light's own setting.
    light->contributeToStaticBake = false;
    Light* baked = addLight(Light::Type::Point);
    baked->contributeToStaticBake = true;
    baked->mobility = 2;
    system.beginFrame(&scene, camera, 64, 64, nullptr);
    ASSERT_EQ(system.lightData().size(), 2u);
    // The flag word travels as a float, so it has to be converted back to an integer before bits
    // can be tested. That loses nothing while the word stays below 2^24.
    const uint32_t flags = static_cast<uint32_t>(system.lightData()[0].flags);
    EXPECT_EQ((flags >> 6) & 7u, 0u);
    EXPECT_EQ((flags >> 4) & 3u, 0u);
    EXPECT_EQ(system.lightData()[0].boxEnabled, 0.0f);
    EXPECT_EQ(system.lightData()[0].boxFade, 0.0f);
    EXPECT_EQ(static_cast<uint32_t>(system.lightData()[1].flags) & LightGPUData::ContributeToStaticBake,
        LightGPUData::ContributeToStaticBake);
    // A point light stores its shadow count where others store the IES index.
    EXPECT_EQ(system.lightData()[1].shadowCountOrIes, 0.0f);
}

// Runs a table of light types and units through a frame of its own per row, then checks how area
// sizes are clamped using the fixture's scene.
TEST_F(LightingSystemTest, IntensityFollowsTypeAndUnit)
{
    // The two expected values are separate because rectangle and disc lights can carry a different
    // strength for area shading than for point-like shading; in the other rows both are the same.
    struct Case {
        const char* name;
        Light::Type type;
        int32_t unit;
        float spotAngle;
        Math::Vector2 area;
        float intensity;
        float areaIntensity;
    };
    const float i = 100.0f;
    // The spot angle is the full cone, so 90 degrees uses the cosine of 45. The solid angle is
    // about 1.84 steradians, and 100 lumens become roughly 54.3.
    const float spotSolidAngle = 2.0f * kPi * (1.0f - std::cos(45.0f * kPi / 180.0f));
    // Worked rows: point lumens give 100 / (4 * pi), about 7.96. Rectangle nits multiply by the
    // area after clamping, 2 * 0.25 = 0.5, giving 50. Disc nits treat the width 0.5 as a radius,
    // so the area is pi * 0.25 and the result about 78.5. A spot of angle 0 has no solid angle to
    // divide by and keeps its plain intensity, as does a type without a name.
    const Case cases[] = {
        {"point unitless", Light::Type::Point, 0, 45.0f, {1, 1}, i / (4 * kPi), i / (4 * kPi)},
        {"point lumens", Light::Type::Point, 1, 45.0f, {1, 1}, i / (4 * kPi), i / (4 * kPi)},
        {"point candelas", Light::Type::Point, 3, 45.0f, {1, 1}, i, i},
        {"spot lumens", Light::Type::Spot, 1, 90.0f, {1, 1}, i / spotSolidAngle, i / spotSolidAngle},
        {"spot of angle 0", Light::Type::Spot, 1, 0.0f, {1, 1}, i, i},
        {"spot candelas", Light::Type::Spot, 3, 90.0f, {1, 1}, i, i},
        {"rectangle lumens", Light::Type::RectArea, 1, 45.0f, {2, 1}, i / (4 * kPi), i / kPi},
        {"rectangle nits, sides raised to 0.25", Light::Type::RectArea, 4, 45.0f, {2, 0.1f}, i,
            i * 2 * 0.25f},
        {"disc nits", Light::Type::DiskArea, 4, 45.0f, {0.5f, 3}, i, i * kPi * 0.25f},
        {"disc candelas", Light::Type::DiskArea, 3, 45.0f, {0.5f, 3}, i, i},
        {"unnamed type 5", static_cast<Light::Type>(5), 1, 45.0f, {1, 1}, i, i},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A scene and a system per row keep the record count at one and stop a light of an earlier
        // row from showing up in the next.
        Scene fresh("Units");
        Entity* cameraEntity = fresh.createEntity("Camera");
        Camera* view = cameraEntity->addComponent<Camera>();
        Light* light = fresh.createEntity("Light")->addComponent<Light>();
        light->type = c.type;
        light->intensityUnit = c.unit;
        light->intensity = i;
        light->spotAngle = c.spotAngle;
        light->areaSize = c.area;
        LightingSystem lighting;
        lighting.beginFrame(&fresh, view, 64, 64, nullptr);
        ASSERT_EQ(lighting.lightData().size(), 1u);
        const LightGPUData& r = lighting.lightData()[0];
        // The tolerance scales with the expected value, so the rows near 8 and those at 100 are
        // held to the same relative error of 1e-4.
        EXPECT_NEAR(r.intensity, c.intensity, 1e-4f * c.intensity);
        EXPECT_NEAR(r.areaIntensity, c.areaIntensity, 1e-4f * c.areaIntensity);
        EXPECT_EQ(r.type, static_cast<float>(static_cast<int32_t>(c.type)));
    }

    // Area sizes: the rectangle's sides are raised to 0.25, the disc takes its width for both.
    Light* rect = addLight(Light::Type::RectArea);
    rect->areaSize = {0.1f, 3.0f};
    system.beginFrame(&scene, camera, 64, 64, nullptr);
    EXPECT_EQ(system.lightData()[0].areaWidth, 0.25f);
    EXPECT_EQ(system.lightData()[0].areaHeight, 3.0f);
    rect->type = Light::Type::DiskArea;
    system.beginFrame(&scene, camera, 64, 64, nullptr);
    // The height comes from the width, 0.1 raised to 0.25, and not from the 3.0 that is still in
    // areaSize.y.
    EXPECT_EQ(system.lightData()[0].areaHeight, 0.25f);
}

// Turns one directional light from pointing straight down to straight up and checks the faded
// intensity and the tint in its record, while the light's own settings stay as they were.
TEST_F(LightingSystemTest, SunFadesWithElevationAndWarmsNearTheHorizon)
{
    Light* sun = addLight(Light::Type::Directional);
    sun->intensity = 3.0f;
    sun->color = {1.0f, 1.0f, 1.0f};
    struct Case {
        const char* name;
        Vector3 forward;
        float intensity;
        float kelvin;
    };
    // Pointing down means the sun stands overhead: full intensity and a 6500 K tint. Pointing up
    // puts it below the horizon: intensity 0 and the warmest tint expected here, 2200 K.
    const Case cases[] = {
        {"straight down", {0, -1, 0}, 3.0f, 6500.0f},
        {"straight up", {0, 1, 0}, 0.0f, 2200.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The up vector is -Z because both directions lie along Y; with Y as up, forward and up
        // would be parallel and define no rotation.
        sun->getEntity()->getTransform()->setRotation(Math::Quaternion::LookRotation(c.forward, {0, 0, -1}));
        system.beginFrame(&scene, camera, 64, 64, nullptr);
        // The record is still there in the second case, where the faded intensity is 0: a sun
        // below the horizon keeps its slot.
        ASSERT_EQ(system.lightData().size(), 1u);
        const LightGPUData& r = system.lightData()[0];
        EXPECT_NEAR(r.intensity, c.intensity, 1e-5f);
        expectNear(r.color.toVector(), Light::KelvinToRGB(c.kelvin), 1e-4f);
        // The emitter colour stays the light's own.
        expectNear(r.emitterColor.toVector(), {1, 1, 1}, 0.0f);
        // For a directional light areaWidth holds half of 0.5357 degrees in radians, about
        // 0.004675, instead of a length.
        EXPECT_NEAR(r.areaWidth, 0.5357f * kPi / 180.0f * 0.5f, 1e-7f);
    }
}

// Adds seven lights that each meet a different rule and checks which of them survive gathering,
// first with a set of hidden entities and then without it.
TEST_F(LightingSystemTest, OnlyLitLightsOfActiveEntitiesAreGathered)
{
    Light* dim = addLight(Light::Type::Point, {}, "Dim");
    // Too dim to count as lit. The light is also put in the hidden set below, so the frame without
    // that set is the one showing that the intensity alone keeps it out.
    dim->intensity = 1e-4f;
    Entity* parent = scene.createEntity("Parent");
    Light* orphan = addLight(Light::Type::Point, {}, "UnderInactive");
    // The light's own entity stays active and just its parent is switched off, so gathering has to
    // respect the state of the ancestors too.
    orphan->getEntity()->getTransform()->setParent(parent->getTransform());
    parent->setActive(false);
    addLight(Light::Type::Point, {}, "Suppressed")->runtimeSuppressed = true;
    addLight(Light::Type::Point, {}, "Disabled")->setEnabled(false);
    Light* hiddenPoint = addLight(Light::Type::Point, {}, "HiddenPoint");
    Light* hiddenSun = addLight(Light::Type::Directional, {}, "HiddenSun");
    Light* visible = addLight(Light::Type::Spot, {}, "Visible");

    const UUIDSet hidden {hiddenPoint->getEntity()->getUUIDString(),
        hiddenSun->getEntity()->getUUIDString(), dim->getEntity()->getUUIDString()};
    // Hiding an entity drops its point light but not its directional light: the hidden sun is
    // still prepared, ahead of the visible spot, while the hidden point light is gone.
    system.beginFrame(&scene, camera, 64, 64, &hidden);
    ASSERT_EQ(system.preparedLights().size(), 2u);
    EXPECT_EQ(system.preparedLights()[0].light, hiddenSun);
    EXPECT_EQ(system.preparedLights()[1].light, visible);
    EXPECT_EQ(system.lightData().size(), 2u);

    // Without a hidden set the point light is back; without a camera nothing is gathered.
    system.beginFrame(&scene, camera, 64, 64, nullptr);
    EXPECT_EQ(system.preparedLights().size(), 3u);
    // A frame without a camera must also empty the lists, or the three lights of the frame before
    // would linger as stale data.
    system.beginFrame(&scene, nullptr, 64, 64, nullptr);
    EXPECT_TRUE(system.preparedLights().empty());
    EXPECT_TRUE(system.lightData().empty());
    system.beginFrame(nullptr, camera, 64, 64, nullptr);
    EXPECT_FALSE(system.isBakedDirect());
}

// Takes a good frame as reference, then adds one spoiled light at a time and expects output with
// exactly the same bytes. One NaN or infinity that got through could spread into the merged fog
// record and so damage its healthy neighbours.
TEST_F(LightingSystemTest, ALightWithNaNValuesIsSkippedAndLeavesTheOthersAlone)
{
    enableBakedDirect(false);
    // Makes a light that reaches both outputs, the light records and the baked fog records. The
    // discs share an emitter key and a facing, which is what lets them merge.
    auto bakedDisc = [&](const Vector3& position) {
        Light* light = addLight(Light::Type::DiskArea, position);
        light->contributeToStaticBake = true;
        light->mobility = 0;
        light->volumetric = true;
        light->volumetricEmissiveEntity = "00000000000000aa"; // no such entity: the light keeps its colour
        light->getEntity()->getTransform()->setRotation(
            Math::Quaternion::LookRotation({0, -1, 0}, {0, 0, -1}));
        return light;
    };
    addLight(Light::Type::Point, {1, 0, -4});
    bakedDisc({0, 2, -3});
    bakedDisc({1, 2, -3});
    system.beginFrame(&scene, camera, 64, 64, nullptr);
    // These have to be copies, since the system refills its own vectors in later frames and a
    // reference would compare the new data with itself.
    const std::vector<LightGPUData> lightsBefore = system.lightData();
    const std::vector<LightGPUData> fogBefore = system.bakedFogLightData();
    ASSERT_EQ(lightsBefore.size(), 3u);
    ASSERT_EQ(fogBefore.size(), 1u) << "the two discs merge";

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::function<void(Light&)> spoil;
    };
    // Each entry spoils a different input. The last uses finite numbers throughout: the largest
    // float times an area of about 1e60 overflows to infinity, so checking the inputs alone would
    // miss it.
    const Case cases[] = {
        {"colour", [&](Light& l) { l.color.y = nan; }},
        {"range", [&](Light& l) { l.range = nan; }},
        {"spot angle", [&](Light& l) { l.spotAngle = nan; }},
        {"area", [&](Light& l) { l.areaSize.x = inf; }},
        {"box", [&](Light& l) { l.directLightBoxFade = nan; }},
        {"volumetric intensity", [&](Light& l) { l.volumetricIntensity = nan; }},
        {"position",
            [&](Light& l) {
                l.getEntity()->getTransform()->setLocalPosition({nan, 0, 0});
            }},
        {"overflowing intensity",
            [&](Light& l) {
                l.intensity = std::numeric_limits<float>::max();
                l.intensityUnit = 4;
                l.areaSize = {1e30f, 1e30f};
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Placed between the two good discs, with the same key and facing, so it would join their
        // merge and shift the fog record if it were not skipped.
        Light* spoiled = bakedDisc({0.5f, 2, -3});
        c.spoil(*spoiled);
        system.beginFrame(&scene, camera, 64, 64, nullptr);
        ASSERT_EQ(system.lightData().size(), lightsBefore.size());
        // Comparing bytes is stricter than comparing floats: it tells 0 from -0 and covers the
        // whole record without naming its fields.
        EXPECT_EQ(std::memcmp(system.lightData().data(), lightsBefore.data(), 176 * lightsBefore.size()), 0);
        ASSERT_EQ(system.bakedFogLightData().size(), fogBefore.size());
        EXPECT_EQ(std::memcmp(system.bakedFogLightData().data(), fogBefore.data(), 176), 0);
        // Removing the spoiled light returns the scene to its three good lights, so the next case
        // can be held against the same reference.
        scene.destroyEntity(spoiled->getEntity());
    }
}

// Walks the two-slot list through filling up, replacing and ties. The worst entry is the one with
// the lowest score and, among equal scores, the one with the largest entity index.
TEST(BakedSpecularShortlist, KeepsTheTwoBestAndPrefersEarlierEntitiesOnTies)
{
    BakedSpecularShortlist list;
    EXPECT_TRUE(list.offer(10.0f, 0, 0));
    EXPECT_TRUE(list.offer(20.0f, 1, 1));
    // The list is full with scores 10 and 20, so this offer pushes out the 10 and leaves the
    // entities 1 and 2.
    EXPECT_TRUE(list.offer(20.0f, 2, 2));
    // Equal to the held scores but with index 3, later than both held entities, so it is refused
    // and the list stays as it is.
    EXPECT_FALSE(list.offer(20.0f, 3, 3));
    ASSERT_EQ(list.size(), 2u);
    // The indices are sorted before comparing because the order of the two slots is not part of
    // what is promised.
    std::vector<uint64_t> held {list[0].entityIndex, list[1].entityIndex};
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, (std::vector<uint64_t> {1, 2}));
    // An equal score with a smaller index than the worst held does replace it.
    EXPECT_TRUE(list.offer(20.0f, 0, 4));
    held = {list[0].entityIndex, list[1].entityIndex};
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, (std::vector<uint64_t> {0, 1}));
}

// With baked specular on, baked lights compete for two places behind the dynamic lights; with it
// off they are all prepared. The same scene is run in both modes.
TEST_F(LightingSystemTest, BakedSpecularModeKeepsTheTwoBrightestBakedLightsLast)
{
    enableBakedDirect(true);
    std::vector<Light*> baked;
    // With all three at one position, intensity decides the ranking: 50 and 8 win, and the light
    // of intensity 1 drops out.
    for (float intensity : {1.0f, 50.0f, 8.0f}) {
        Light* light = addLight(Light::Type::Point, {0, 0, -3});
        light->intensity = intensity;
        light->contributeToStaticBake = true;
        light->mobility = 0;
        light->castsShadows = false;
        baked.push_back(light);
    }
    // By far the brightest, but at z = 50 with range 2 it lies wholly behind a camera that looks
    // down -Z. It must not take one of the two places from a light that can be seen.
    Light* behind = addLight(Light::Type::Point, {0, 0, 50});
    behind->intensity = 1000.0f;
    behind->range = 2.0f;
    behind->contributeToStaticBake = true;
    behind->mobility = 0;
    Light* dynamic = addLight(Light::Type::Spot, {0, 0, -2});

    system.beginFrame(&scene, camera, 64, 64, nullptr);
    ASSERT_EQ(system.preparedLights().size(), 3u);
    // The dynamic light was added last and still comes first, since the baked picks are appended
    // after the dynamic lights.
    EXPECT_EQ(system.preparedLights()[0].light, dynamic);
    // Held as a set because the order between the two baked picks is left open.
    const std::unordered_set<const Light*> last {
        system.preparedLights()[1].light, system.preparedLights()[2].light};
    EXPECT_EQ(last, (std::unordered_set<const Light*> {baked[1], baked[2]}));
    EXPECT_TRUE(system.preparedLights()[1].baked);
    EXPECT_EQ(system.bakedSpecularLights(), last);

    // Outside baked-specular mode every baked light is an ordinary prepared light.
    enableBakedDirect(false);
    system.beginFrame(&scene, camera, 64, 64, nullptr);
    // All five are back: three baked lights, the one behind the camera and the spot. Being out of
    // view costs a light its place on the shortlist, not its place in the ordinary list.
    EXPECT_EQ(system.preparedLights().size(), 5u);
}

// Hangs a glowing cube under a volumetric rectangle light and scales it. A long enough mesh lends
// the light its length, axis and position, while a shorter one lends just its colour.
TEST_F(LightingSystemTest, AnElongatedEmissiveMeshReshapesAVolumetricRectangleLight)
{
    struct Case {
        Vector3 scale;
        float halfLength;
        float halfWidth;
        Vector3 axis;
    };
    // The cube has side 1, so a scale of 10 along one axis gives a half length of 5 and a half
    // width of 0.5, with the axis following the long side. A scale of 3 falls short, and the half
    // length is then reported as 0.
    const Case cases[] = {
        {{10, 1, 1}, 5.0f, 0.5f, {1, 0, 0}}, {{1, 1, 10}, 5.0f, 0.5f, {0, 0, 1}},
        {{3, 1, 1}, 0.0f, 0.5f, {1, 0, 0}}, // not elongated enough: the light's own 1 x 1 shape
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale.x);
        Scene fresh("Emitters");
        Camera* view = fresh.createEntity("Camera")->addComponent<Camera>();
        Entity* lightEntity = fresh.createEntity("Strip");
        lightEntity->getTransform()->setLocalPosition({0, 3, -6});
        Light* light = lightEntity->addComponent<Light>();
        light->type = Light::Type::RectArea;
        light->volumetric = true;
        Entity* tube = fresh.createEntity("Tube");
        tube->getTransform()->setParent(lightEntity->getTransform(), false);
        tube->getTransform()->setLocalPosition({1, 0, 0});
        tube->getTransform()->setLocalScale(c.scale);
        MeshRenderer* renderer = tube->addComponent<MeshRenderer>();
        renderer->setMesh(Mesh::CreateCube(1.0f));
        auto material = std::make_shared<Material>("Glow");
        material->emission = {2.0f, 1.0f, 0.5f};
        material->emissionStrength = 3.0f;
        renderer->setMaterial(material);

        LightingSystem lighting;
        lighting.beginFrame(&fresh, view, 64, 64, nullptr);
        ASSERT_EQ(lighting.preparedLights().size(), 1u);
        const PreparedLight& p = lighting.preparedLights()[0];
        // The emission (2, 1, 0.5) is divided by its largest component, giving (1, 0.5, 0.25). The
        // emission strength of 3 leaves no trace, so the colour carries hue and not brightness.
        expectNear(p.color, {1.0f, 0.5f, 0.25f}, 1e-6f);
        EXPECT_NEAR(p.halfLength, c.halfLength, 1e-5f);
        EXPECT_NEAR(p.halfWidth, c.halfWidth, 1e-5f);
        expectNear(p.viewAxis, c.axis, 1e-5f);
        // The tube sits one unit along x from the light at (0, 3, -6). The emitter position moves
        // to (1, 3, -6) when the mesh reshapes the light, but the light's own view position never
        // moves.
        const Vector3 emitter = c.halfLength > 0.0f ? Vector3(1, 3, -6) : Vector3(0, 3, -6);
        expectNear(p.viewEmitterPosition, emitter, 1e-5f);
        expectNear(p.viewPosition, {0, 3, -6}, 1e-5f);
        expectNear(lighting.lightData()[0].emitterColor.toVector(), {1.0f, 0.5f, 0.25f}, 1e-6f);
    }
}

// Builds a record directly, without a scene, for the merge tests. The weight goes into both
// intensities, the range must not be 0 because its inverse is stored, and type 4 marks a disc.
LightGPUData disc(const Vector3& position, const Vector3& direction, float weight, float range)
{
    LightGPUData r;
    r.type = 4.0f;
    r.viewPosition = position;
    r.viewEmitterPosition = position;
    r.viewDirection = direction;
    r.areaIntensity = weight;
    r.intensity = weight;
    r.volumetricIntensity = 1.0f;
    r.volumetricAnisotropy = 0.5f;
    r.invRange = 1.0f / range;
    r.halfWidth = 0.25f;
    r.emitterColor = Vector3(1.0f, 0.5f, 0.0f);
    r.cookieIndex = -1.0f;
    r.shadowCountOrIes = -1.0f;
    return r;
}

// Merges two discs of one emitter around an unrelated third and checks the result against
// hand-computed averages, then lists the cases that must pass through untouched.
TEST(BakedFogMerge, DiscsOfOneEmitterFacingOneWayBecomeOneDisc)
{
    const std::vector<LightGPUData> records {disc({0, 0, -4}, {0, -1, 0}, 1.0f, 2.0f),
        disc({9, 9, 9}, {0, -1, 0}, 1.0f, 1.0f), disc({2, 0, -4}, {0, -1, 0}, 3.0f, 2.0f)};
    std::vector<LightGPUData> merged;
    // Keys run parallel to the records. The first and third share one, so their merged disc takes
    // the first slot and the record between them follows unchanged.
    MergeBakedFogLights(records, {"aa", "bb", "aa"}, merged);
    ASSERT_EQ(merged.size(), 2u);
    const LightGPUData& m = merged[0];
    // Positions are averaged by weight: (1 * 0 + 3 * 2) / 4 = 1.5.
    expectNear(m.viewPosition.toVector(), {1.5f, 0, -4}, 1e-6f);
    expectNear(m.viewEmitterPosition.toVector(), {1.5f, 0, -4}, 1e-6f);
    expectNear(m.viewDirection.toVector(), {0, -1, 0}, 1e-6f);
    EXPECT_EQ(m.type, 4.0f);
    EXPECT_NEAR(m.invRange, 1.0f / 3.5f, 1e-6f); // farthest member: 1.5 away plus range 2
    // The spread is the weighted mean of squared distance plus squared half width. The distances
    // are 1.5 and 0.5 and the half width is 0.25, so it is sqrt(3.25 / 4), about 0.901.
    const float sigma = std::sqrt((1.0f * (2.25f + 0.0625f) + 3.0f * (0.25f + 0.0625f)) / 4.0f);
    EXPECT_NEAR(m.halfWidth, sigma, 1e-6f);
    EXPECT_NEAR(m.areaWidth, sigma, 1e-6f);
    EXPECT_NEAR(m.areaHeight, sigma, 1e-6f);
    // Weights add up, 1 + 3 = 4, so the merged disc gives off as much as its members did together.
    EXPECT_NEAR(m.intensity, 4.0f, 1e-6f);
    EXPECT_NEAR(m.areaIntensity, 4.0f, 1e-6f);
    expectNear(m.emitterColor.toVector(), {1.0f, 0.5f, 0.0f}, 1e-6f);
    expectNear(m.color.toVector(), {1.0f, 0.5f, 0.0f}, 1e-6f);
    EXPECT_NEAR(m.volumetricAnisotropy, 0.5f, 1e-6f);
    EXPECT_EQ(m.volumetricIntensity, 1.0f);
    EXPECT_EQ(std::memcmp(&merged[1], &records[1], 176), 0);

    // Facing apart (length(D) < W / 4), with a box, or under another key, they pass through in order.
    struct Case {
        const char* name;
        std::vector<LightGPUData> records;
        std::vector<std::string_view> keys;
    };
    LightGPUData boxed = disc({2, 0, -4}, {0, -1, 0}, 1.0f, 2.0f);
    boxed.boxEnabled = 1.0f;
    LightGPUData spot = disc({2, 0, -4}, {0, -1, 0}, 1.0f, 2.0f);
    spot.type = 2.0f;
    // In the opposite case the weighted directions cancel to length 0, below 2 / 4 = 0.5, so no
    // common facing exists. With zero weight there is nothing to divide by when averaging.
    const Case cases[] = {
        {"opposite", {disc({0, 0, -4}, {0, -1, 0}, 1, 2), disc({2, 0, -4}, {0, 1, 0}, 1, 2)}, {"aa", "aa"}},
        {"boxed", {disc({0, 0, -4}, {0, -1, 0}, 1, 2), boxed}, {"aa", "aa"}},
        {"not a disc", {disc({0, 0, -4}, {0, -1, 0}, 1, 2), spot}, {"aa", "aa"}},
        {"no key", {disc({0, 0, -4}, {0, -1, 0}, 1, 2), disc({2, 0, -4}, {0, -1, 0}, 1, 2)}, {"", ""}},
        {"zero weight", {disc({0, 0, -4}, {0, -1, 0}, 0, 2), disc({2, 0, -4}, {0, -1, 0}, 0, 2)},
            {"aa", "aa"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The output vector still holds the result of the call before; the size check relies on it
        // being replaced and not appended to.
        MergeBakedFogLights(c.records, c.keys, merged);
        ASSERT_EQ(merged.size(), c.records.size());
        for (size_t i = 0; i < merged.size(); ++i)
            EXPECT_EQ(std::memcmp(&merged[i], &c.records[i], 176), 0) << i;
    }
}

// Covers the path from scene lights to merged fog records: which lights count as baked fog lights,
// and how their emitter and facing decide the merge.
TEST_F(LightingSystemTest, BakedVolumetricDiscsSharingAnEmitterMergeIntoOneFogLight)
{
    enableBakedDirect(false);
    Entity* emitter = scene.createEntity("Lamp");
    std::vector<Light*> discs;
    for (float x : {-1.0f, 1.0f}) {
        Light* light = addLight(Light::Type::DiskArea, {x, 2, -5});
        light->volumetric = true;
        light->contributeToStaticBake = true;
        light->mobility = 0;
        // Both discs name the same entity, here with a leading 0X, which puts them under one merge
        // key.
        light->volumetricEmissiveEntity = "0X" + emitter->getUUIDString();
        light->getEntity()->getTransform()->setRotation(
            Math::Quaternion::LookRotation({0, -1, 0}, {0, 0, -1}));
        discs.push_back(light);
    }
    addLight(Light::Type::Point, {0, 0, -2})->volumetric = true; // dynamic: no fog light
    system.beginFrame(&scene, camera, 64, 64, nullptr);
    // This list counts the lights before merging and the records below count them after it, hence
    // two against one. Equal weights at x = -1 and x = 1 put the merged disc at x = 0.
    EXPECT_EQ(system.bakedFogLights().size(), 2u);
    ASSERT_EQ(system.bakedFogLightData().size(), 1u);
    expectNear(system.bakedFogLightData()[0].viewPosition.toVector(), {0, 2, -5}, 1e-5f);
    EXPECT_EQ(system.preparedLights().size(), 3u) << "outside baked-specular mode baked lights stay prepared";

    // With one disc turned upward the two face opposite ways, and each keeps its own fog record.
    discs[1]->getEntity()->getTransform()->setRotation(Math::Quaternion::LookRotation({0, 1, 0}, {0, 0, -1}));
    system.beginFrame(&scene, camera, 64, 64, nullptr);
    EXPECT_EQ(system.bakedFogLightData().size(), 2u);
}

// Checks that the startup report follows the environment variable and is written once per process,
// not once per frame or per system.
TEST_F(LightingSystemTest, StartupLineIsWrittenOncePerProcess)
{
    // The once-only state is static, so a test that ran earlier in this process may already have
    // used it up.
    LightingSystem::resetStartupReportForTesting();
    enableBakedDirect(true);
    for (int n = 0; n < 3; ++n) {
        Light* light = addLight(Light::Type::Point, {0, 0, -3});
        light->contributeToStaticBake = true;
        light->mobility = 0;
        light->volumetric = n == 0;
    }
    addLight(Light::Type::Spot, {0, 0, -3});

    {
        // The frame with the variable unset comes first on purpose: it must stay quiet without
        // using up the one report. The inner scope ends before the variable is set and a new
        // capture starts.
        ScopedEnv unset("SOLVARIN_RUNTIME_STARTUP_LOG", nullptr);
        LogCapture log;
        system.beginFrame(&scene, camera, 64, 64, nullptr);
        EXPECT_EQ(log.info(), "");
    }
    ScopedEnv set("SOLVARIN_RUNTIME_STARTUP_LOG", "");
    LogCapture log;
    system.beginFrame(&scene, camera, 64, 64, nullptr);
    system.beginFrame(&scene, camera, 64, 64, nullptr);
    // A second system object must stay quiet as well, so three frames on two systems leave a
    // single line.
    LightingSystem other;
    other.beginFrame(&scene, camera, 64, 64, nullptr);
    // The counts follow from the scene: three baked points, of which two make the shortlist, and
    // one dynamic spot. The cluster gets 1 + 2 = 3, and just the first baked light is volumetric.
    EXPECT_EQ(log.info(),
        "[RuntimeStartup] LightingSystem bakedDirect=true bakedStatic=3 bakedSpecularCandidates=2 "
        "dynamicLights=1 clusterCandidates=3 bakedFogCandidates=1\n");
    // Clears the static state again, so this test does not decide whether a later one can still
    // see the report.
    LightingSystem::resetStartupReportForTesting();
}

} // namespace
