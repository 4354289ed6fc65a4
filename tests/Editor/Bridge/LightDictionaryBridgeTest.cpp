/*
 * Writes partial light dictionaries through the bridge and reads the full dictionary back, or
 * looks at the light itself, to pin what one write changes beyond the keys it names. A type change
 * brings new defaults and may move the main-light pointer, while other keys are clamped, converted
 * or ignored. Lights are created and touched directly only inside synchronous engine-queue blocks,
 * and many cases build on values left by the case before them.
 */
#include "BridgeFixture.h"

#include "Host/MainQueue.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Serialization/SceneCommands.h"
#include "Serialization/SceneSerializer.h"

#include <cmath>
#include <limits>

using namespace Solvarin;
using json = nlohmann::json;

namespace {

// Fixture that makes lights through the scene commands and gives tests direct access to the
// component.
class LightDictionaryBridgeTest : public BridgeEditingTest {
protected:
    using Maker = Entity* (*)(Scene*, const std::string&);
    // Accepts any scene command with this signature, so one helper covers the point, spot and
    // directional lights.
    std::string make(Maker maker, const std::string& name)
    {
        std::string uuid;
        bridge.performSync([&] { uuid = maker(scene(), name)->getUUIDString(); });
        return uuid;
    }
    // The UUID must name an entity that has a light, since neither lookup is checked. The
    // reference points into the scene and holds only while that entity lives; tests use its fields
    // inside engine-queue blocks.
    Light& light(const std::string& uuid)
    {
        Light* found = nullptr;
        bridge.performSync(
            [&] { found = SceneCommands::getEntityByUUID(scene(), uuid)->getComponent<Light>(); });
        return *found;
    }
};

TEST_F(LightDictionaryBridgeTest, AShadowlessPointLightMadeAnAreaRectGetsItsDefaults)
{
    const std::string uuid = make(&SceneCommands::createPointLight, "Bulb");
    Light& bulb = light(uuid);
    // Every field starts away from the value expected later, so each check below proves that the
    // type change wrote it.
    bridge.performSync([&] {
        bulb.castsShadows = false;
        bulb.intensityUnit = 0;
        bulb.areaSize = {0.2f, 2.0f};
        bulb.shadowResolution = 512;
        bulb.penumbra = 0.5f;
        bulb.contactShadows = true;
        bulb.softShadows = false;
    });
    // Only the type is sent. The size goes from 0.2 by 2.0 to 1.0 by 0.5, the shadow resolution
    // from 512 to 2048 and the penumbra from 0.5 to 2.0, and the shadow switches are flipped.
    ASSERT_TRUE(bridge.setLightInfo(uuid, {{"type", 3}}));
    const json info = bridge.getLightInfo(uuid);
    EXPECT_EQ(info["type"], 3);
    EXPECT_EQ(info["areaSize"], json::array({1.0, 0.5}));
    EXPECT_EQ(info["intensityUnit"], 1);
    EXPECT_EQ(info["castsShadows"], true);
    EXPECT_EQ(info["shadowResolution"], 2048u);
    EXPECT_EQ(info["penumbra"], 2.0);
    EXPECT_EQ(info["contactShadows"], false);
    EXPECT_EQ(info["softShadows"], true);

    // Made a disk without a size: the square side is the width, raised to 0.25 on later calls.
    ASSERT_TRUE(bridge.setLightInfo(uuid, {{"type", 4}}));
    // The rectangle was 1.0 by 0.5; its width of 1.0 becomes both sides.
    EXPECT_EQ(bridge.getLightInfo(uuid)["areaSize"], json::array({1.0, 1.0}));
    // The width 0.1 is raised to 0.25 and copied to the second side, so the 3 has no effect.
    ASSERT_TRUE(bridge.setLightInfo(uuid, {{"areaSize", {0.1, 3}}}));
    EXPECT_EQ(bridge.getLightInfo(uuid)["areaSize"], json::array({0.25, 0.25}));
}

TEST_F(LightDictionaryBridgeTest, ASunMadeASpotGivesUpTheMainLightAndCastsShadows)
{
    const std::string uuid = make(&SceneCommands::createDirectionalLight, "Sun");
    Light& sun = light(uuid);
    bridge.performSync([&] {
        // The main light is a static pointer, not a field of this light, so the test sets it
        // explicitly before checking that the type change clears it.
        Light::s_MainLight = &sun;
        sun.castsShadows = false;
        sun.shadowResolution = 256;
    });
    ASSERT_TRUE(bridge.setLightInfo(uuid, {{"type", 2}}));
    bridge.performSync([&] {
        // A spot cannot stay the main light. The change also turns shadows on and raises the
        // resolution from 256 to 512, not to the 2048 an area light gets.
        EXPECT_EQ(Light::s_MainLight, nullptr);
        EXPECT_TRUE(sun.castsShadows);
        EXPECT_EQ(sun.shadowResolution, 512u);
    });
    // Going back to type 0 claims the free main-light pointer again.
    ASSERT_TRUE(bridge.setLightInfo(uuid, {{"type", 0}}));
    bridge.performSync([&] { EXPECT_EQ(Light::s_MainLight, &sun); });
}

TEST_F(LightDictionaryBridgeTest, KeysAreClampedConvertedAndAppliedInOrder)
{
    const std::string uuid = make(&SceneCommands::createSpotLight, "Spot");
    // The expected colour comes from the same conversion function, so the case checks that the
    // temperature is applied, not the formula.
    const Math::Vector3 warm = Light::KelvinToRGB(3000.0f);
    // One write and the single key checked after it. An empty description continues the case
    // above.
    struct Case {
        const char* what;
        json write;
        const char* key;
        json expected;
    };
    // The order matters, because all the writes go to one light. The ignored four-entry colour
    // expects the colour set just before it, the intensity of -1 expects the earlier 4, and the
    // wrong-kind "volumetric" expects the earlier true. In numbers: an inner angle of 50 is held
    // to the new spot angle of 30; a cascade count of 257 keeps its low byte, 1, while 0 is raised
    // to 1 and 9 lowered to 4; a second split of 0.2 is raised to the 0.5 before it.
    const Case cases[] = {
        {"temperature alone replaces the colour", {{"temperatureK", 3000}}, "color",
            json::array({double(warm.x), double(warm.y), double(warm.z)})},
        {"temperature with a colour keeps the colour", {{"temperatureK", 9000}, {"color", {0.25, 0.5, 1}}},
            "color", json::array({0.25, 0.5, 1.0})},
        {"a four-entry colour is ignored", {{"color", {1, 1, 1, 1}}}, "color", json::array({0.25, 0.5, 1.0})},
        {"the inner angle follows this call's spot angle", {{"innerSpotAngle", 50}, {"spotAngle", 30}},
            "innerSpotAngle", 30.0},
        {"a negative intensity is ignored", {{"intensity", 4}}, "intensity", 4.0},
        {"", {{"intensity", -1}}, "intensity", 4.0},
        {"a cascade count passes its low eight bits", {{"cascadeCount", 257}}, "cascadeCount", 1u},
        {"", {{"cascadeCount", 0}}, "cascadeCount", 1u},
        {"", {{"cascadeCount", 9}}, "cascadeCount", 4u},
        {"splits overwrite the first ones and stay non-decreasing", {{"cascadeSplits", {0.5, 0.2}}},
            "cascadeSplits", json::array({0.5, 0.5, 0.5, 1.0})},
        {"resolution within 256..8192", {{"shadowResolution", 100000}}, "shadowResolution", 8192u},
        {"mobility within 0..2", {{"mobility", 7}}, "mobility", 2},
        {"the older bake name is taken alone", {{"bakeToVertexLighting", true}}, "contributeToStaticBake",
            true},
        {"", {{"bakeToVertexLighting", false}, {"contributeToStaticBake", true}}, "contributeToStaticBake",
            true},
        {"numbers convert to booleans", {{"volumetric", 1}}, "volumetric", true},
        {"a wrong kind keeps the field", {{"volumetric", "no"}}, "volumetric", true},
        {"text is stored", {{"volumetricEmissiveEntity", "1234"}}, "volumetricEmissiveEntity", "1234"},
    };
    for (const Case& c : cases) {
        // Ignored and wrong-kind values still answer true: the result does not report whether a
        // value was taken.
        ASSERT_TRUE(bridge.setLightInfo(uuid, c.write)) << c.what;
        EXPECT_EQ(bridge.getLightInfo(uuid)[c.key], c.expected) << c.what << " " << c.write.dump();
    }

    // A near plane past the far plane pushes the far one out; a lone far plane keeps the near.
    ASSERT_TRUE(bridge.setLightInfo(uuid, {{"shadowFarPlane", 1}}));
    ASSERT_TRUE(bridge.setLightInfo(uuid, {{"shadowNearPlane", 2}}));
    // The far plane was 1 when the near plane became 2, so it moves to 0.1 beyond the near one.
    EXPECT_FLOAT_EQ(bridge.getLightInfo(uuid)["shadowFarPlane"].get<float>(), 2.1f);

    // Numbers that are not finite never reach the light.
    ASSERT_TRUE(bridge.setLightInfo(uuid,
        {{"range", std::numeric_limits<double>::quiet_NaN()},
            {"penumbra", std::numeric_limits<double>::infinity()}}));
    // The fields are read from the light itself, so the check does not depend on how the
    // dictionary would show a non-finite number.
    Light& spot = light(uuid);
    bridge.performSync([&] {
        EXPECT_TRUE(std::isfinite(spot.range));
        EXPECT_TRUE(std::isfinite(spot.penumbra));
    });
}

TEST_F(LightDictionaryBridgeTest, WithoutALightTheDictionaryIsEmptyAndWritesAnswerFalse)
{
    std::string cube;
    bridge.performSync([&] { cube = SceneCommands::createCube(scene(), "Crate")->getUUIDString(); });
    // Three ways to have no light: an entity without the component, text that is not a UUID, and a
    // number that names no entity.
    for (const std::string& uuid : {cube, std::string("not a uuid"), std::string("42")}) {
        EXPECT_EQ(bridge.getLightInfo(uuid), json::object()) << uuid;
        EXPECT_FALSE(bridge.setLightInfo(uuid, {{"intensity", 2}})) << uuid;
    }
    const std::string spot = make(&SceneCommands::createSpotLight, "Lamp");
    const json lights = bridge.listLights();
    // The cube is not listed, and the fixture's scene brings no light of its own.
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_EQ(lights[0], json({{"uuid", spot}, {"name", "Lamp"}, {"type", 2}}));

    // The inspector's "light" section carries the dictionary under "info".
    json section;
    bridge.readInspectorForEntity(spot, "light", [&](json reply) { section = std::move(reply); });
    // The barrier lets the queued read finish and the pump then delivers its reply; before that,
    // section is still null.
    bridge.performSync([] {});
    MainQueue::pump();
    EXPECT_EQ(section["info"], bridge.getLightInfo(spot)) << section.dump();
    // Checks one real value, so that the comparison above cannot pass on two empty dictionaries.
    EXPECT_EQ(section["info"]["enabled"], true);
}

} // namespace
