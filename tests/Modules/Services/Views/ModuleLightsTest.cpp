/*
 * Drives the light, light policy and decal tables through entity handles and checks the results on
 * the Light and Decal components and through the tables' own readers. Most rule tests share one
 * pattern: snapshot the stored record, make one call with one value changed, then compare, so that
 * a refused call has to leave the record byte for byte as it was. A single valid light description
 * is the base that the tests edit. The active scene and Light::s_MainLight are global state, so
 * tear-down clears both.
 */
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Scene/Components/Effects/Decal.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"

#include "Support/NonFinite.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kNaN;
using Solvarin::Testing::kInf;

// Every field away from its default and inside its range, so a read-back shows each one was stored.
SVLightDescription validLightDescription()
{
    // reserved and volumetricEmissiveEntity are not set below and stay 0. The byte comparisons
    // rely on that for reserved, because it reads back as 0 whatever was passed in.
    SVLightDescription d {};
    d.size = sizeof(SVLightDescription);
    d.type = 2;
    // Shadow casting is not among these flags, which is why the storage test expects castsShadows
    // to be false. The muted flag is set together with the enabled one to show that the two are
    // kept apart.
    d.flags = SV_LIGHT_ENABLED | SV_LIGHT_CONTACT_SHADOWS | SV_LIGHT_VOLUMETRIC
        | SV_LIGHT_CONTRIBUTES_TO_STATIC_BAKE | SV_LIGHT_CUSTOM_SHADOW_RESOLUTION | SV_LIGHT_MUTED
        | SV_LIGHT_CAMERA_MOUNTED;
    d.intensityUnit = 3;
    d.falloff = 0;
    d.mobility = 1;
    d.shadowQuality = 3;
    d.cascadeCount = 2;
    d.shadowResolution = 1024;
    // Not the colour of 4000 K: the described colour wins over the derived one.
    d.color = {0.5f, 0.25f, 2.0f};
    d.intensity = 3.0f;
    d.temperatureK = 4000.0f;
    d.range = 7.0f;
    d.spotAngle = 60.0f;
    // Has to stay at or below spotAngle; the rule cases edit this field against the 60 degrees
    // above.
    d.innerSpotAngle = 20.0f;
    d.areaSize[0] = 1.5f;
    d.areaSize[1] = 2.5f;
    d.sourceRadius = 0.1f;
    d.sourceLength = 0.2f;
    d.shadowBias = 0.01f;
    d.shadowNormalBias = 0.02f;
    d.shadowNearPlane = 0.1f;
    d.shadowFarPlane = 40.0f;
    d.penumbra = 0.5f;
    // The splits must not fall from one entry to the next and must not exceed 1.
    const float splits[4] = {0.1f, 0.2f, 0.5f, 1.0f};
    std::memcpy(d.cascadeSplits, splits, sizeof splits);
    d.attenuationConstant = 0.9f;
    d.attenuationLinear = 0.1f;
    d.attenuationQuadratic = 0.01f;
    // Negative on purpose, so a reader that lost the sign would be noticed.
    d.volumetricAnisotropy = -0.5f;
    d.volumetricIntensity = 2.0f;
    d.directLightBoxCenter = {1.0f, -2.0f, 3.0f};
    d.directLightBoxSize = {4.0f, 5.0f, 6.0f};
    d.directLightBoxFade = 0.3f;
    d.shadowmaskChannel = 2;
    return d;
}

// Compares raw bytes, which is stricter than comparing fields with ==: 0.0 and -0.0 count as
// different, and a NaN equals a NaN with the same bits. Both records must therefore have reserved
// at the same value.
bool sameRecord(const SVLightDescription& a, const SVLightDescription& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Gives each test an entity that already carries a Light and a Decal, reachable both as component
// pointers and through owner.handle. The pointers are not owned here: once a test removes the
// component, the matching pointer must not be used again.
class ModuleLightsTest : public testing::Test {
protected:
    void SetUp() override
    {
        light = owner.owner->addComponent<Light>();
        decal = owner.owner->addComponent<Decal>();
    }

    // Runs before the fixture's members are destroyed, so neither global is left pointing at a
    // scene or light that goes away with them.
    void TearDown() override
    {
        SceneManager::getInstance().setActiveScene(nullptr);
        Light::s_MainLight = nullptr;
    }

    SVLightDescription read(uint64_t handle)
    {
        SVLightDescription d {};
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. If the read fails the test is marked as failed but goes on with
        // whatever the record holds.
        EXPECT_EQ(lights.getLightDescription(handle, &d), 1);
        return d;
    }

    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner owner;
    Light* light = nullptr;
    Decal* decal = nullptr;
    const SVLightsService& lights = SlotFrame::service<SVLightsService>("Solvarin.Lights", 1);
    const SVLightPoliciesService& policies
        = SlotFrame::service<SVLightPoliciesService>("Solvarin.LightPolicies", 1);
    const SVDecalsService& decals = SlotFrame::service<SVDecalsService>("Solvarin.Decals", 1);
};

TEST_F(ModuleLightsTest, EverySlotKeepsTheSlotFrameAndTheEditorOnlyRule)
{
    // One byte buffer per reader slot, each exactly the size of its record. The lambdas and the
    // cases refer to them by address, so they must not be resized before check has run.
    std::vector<uint8_t> description(sizeof(SVLightDescription));
    std::vector<uint8_t> state(sizeof(SVLightState));
    std::vector<uint8_t> decalState(sizeof(SVDecalState));
    const SVLightDescription valid = validLightDescription();
    SVDecalAppearance appearance {
        sizeof(SVDecalAppearance), {0.1f, 0.2f, 0.3f, 1.0f}, 0.5f, 0.1f, {1, 1}, {0, 0}};
    const auto& l = lights;
    const auto& d = decals;
    using Call = std::function<bool(uint64_t, uint64_t)>;
    using NullOut = std::function<bool(uint64_t)>;
    // Fills in the case fields that are the same for all the light and decal slots. A slot without
    // an output record leaves out null, and a slot without a pointer argument leaves nullOut
    // empty. The null probe serves input pointers as well: both setters that take a record are
    // called with nullptr through it.
    const auto slot
        = [](const char* name, Call call, std::vector<uint8_t>* out = nullptr, NullOut nullOut = {}) {
              return SlotFrame::Case {name, std::move(call), false, false, out, true, std::move(nullOut)};
          };
    const std::vector<SlotFrame::Case> cases = {
        slot(
            "setLightDescription",
            [&](uint64_t o, uint64_t) { return l.setLightDescription(o, &valid) == 1; }, nullptr,
            [&](uint64_t o) { return l.setLightDescription(o, nullptr) == 1; }),
        slot(
            "getLightDescription",
            [&](uint64_t o, uint64_t) {
                return l.getLightDescription(o, reinterpret_cast<SVLightDescription*>(description.data()))
                    == 1;
            },
            &description, [&](uint64_t o) { return l.getLightDescription(o, nullptr) == 1; }),
        slot(
            "getLightState",
            [&](uint64_t o, uint64_t) {
                return l.getLightState(o, reinterpret_cast<SVLightState*>(state.data())) == 1;
            },
            &state, [&](uint64_t o) { return l.getLightState(o, nullptr) == 1; }),
        slot("setLightIntensity", [&](uint64_t o, uint64_t) { return l.setLightIntensity(o, 2.0f) == 1; }),
        slot("setLightColor",
            [&](uint64_t o, uint64_t) {
                return l.setLightColor(o, {1, 1, 1}) == 1;
            }),
        slot("setLightTemperature",
            [&](uint64_t o, uint64_t) { return l.setLightTemperature(o, 5000.0f) == 1; }),
        slot("setLightMuted", [&](uint64_t o, uint64_t) { return l.setLightMuted(o, 0) == 1; }),
        slot("setLightPolicy", [&](uint64_t o, uint64_t) { return policies.setLightPolicy(o, 0, 1) == 1; }),
        slot(
            "getDecalState",
            [&](uint64_t o, uint64_t) {
                return d.getDecalState(o, reinterpret_cast<SVDecalState*>(decalState.data())) == 1;
            },
            &decalState, [&](uint64_t o) { return d.getDecalState(o, nullptr) == 1; }),
        slot(
            "setDecalAppearance",
            [&](uint64_t o, uint64_t) { return d.setDecalAppearance(o, &appearance) == 1; }, nullptr,
            [&](uint64_t o) { return d.setDecalAppearance(o, nullptr) == 1; }),
        slot("setDecalOpacity", [&](uint64_t o, uint64_t) { return d.setDecalOpacity(o, 0.5f) == 1; }),
    };
    // removeLight is not in the list; it is tried on a bare entity below and has its own test.
    SlotFrame::check(cases, owner.world());

    // An entity without a light or decal: the setters do not add one, the readers refuse.
    const uint64_t bare = handleFor(owner.scene.createEntity("Bare"));
    // setLightDescription is missing from these calls because it does add a light to a bare
    // entity, as the storage test shows.
    SVLightState lightState {};
    EXPECT_EQ(lights.getLightState(bare, &lightState), 0);
    EXPECT_EQ(lights.setLightIntensity(bare, 1.0f), 0);
    EXPECT_EQ(lights.removeLight(bare), 0);
    EXPECT_EQ(decals.setDecalOpacity(bare, 1.0f), 0);
    // Looks at the entity itself, since a return value of 0 alone would not show that no component
    // was added.
    EXPECT_EQ(ModuleHost::resolve(bare)->getComponent<Light>(), nullptr);
    EXPECT_EQ(ModuleHost::resolve(bare)->getComponent<Decal>(), nullptr);
}

TEST_F(ModuleLightsTest, DescriptionRulesRefuseWholeAndAcceptTheirBoundaries)
{
    // Each edit changes one field or array of an otherwise valid record, so a refusal can only
    // come from that change.
    struct Case {
        const char* name;
        std::function<void(SVLightDescription&)> edit;
        bool accepted;
    };
    // The rows sit on both sides of a limit where there is one. For shadowResolution, 1, 4096 and
    // 16384 pass, 3 fails because it is not a power of two, and 32768 is a power of two but too
    // large. For shadowmaskChannel, -1 to 3 is the accepted range. The size has to match exactly:
    // a record one byte larger is refused just like one that is too short.
    const std::vector<Case> cases = {
        {"size 183", [](auto& d) { d.size = 183; }, false},
        {"size 185", [](auto& d) { d.size = 185; }, false},
        {"type 5 (emissive mesh)", [](auto& d) { d.type = 5; }, true},
        {"type 6", [](auto& d) { d.type = 6; }, false},
        {"flags 0x3FF", [](auto& d) { d.flags = 0x3FF; }, true},
        {"flags 0x400", [](auto& d) { d.flags = 0x400; }, false},
        {"intensityUnit 5", [](auto& d) { d.intensityUnit = 5; }, false},
        {"falloff 2", [](auto& d) { d.falloff = 2; }, false},
        {"mobility 3", [](auto& d) { d.mobility = 3; }, false},
        {"shadowQuality 4", [](auto& d) { d.shadowQuality = 4; }, false},
        {"cascadeCount 0", [](auto& d) { d.cascadeCount = 0; }, false},
        {"cascadeCount 4", [](auto& d) { d.cascadeCount = 4; }, true},
        {"cascadeCount 5", [](auto& d) { d.cascadeCount = 5; }, false},
        {"shadowResolution 0", [](auto& d) { d.shadowResolution = 0; }, false},
        {"shadowResolution 1", [](auto& d) { d.shadowResolution = 1; }, true},
        {"shadowResolution 3", [](auto& d) { d.shadowResolution = 3; }, false},
        {"shadowResolution 4096", [](auto& d) { d.shadowResolution = 4096; }, true},
        {"shadowResolution 16384", [](auto& d) { d.shadowResolution = 16384; }, true},
        {"shadowResolution 32768", [](auto& d) { d.shadowResolution = 32768; }, false},
        {"negative red", [](auto& d) { d.color.x = -0.01f; }, false},
        {"NaN green", [](auto& d) { d.color.y = kNaN; }, false},
        {"colour far above 1",
            [](auto& d) {
                // Colour has a lower bound of 0 but is not held to 1, so bright values such as 40
                // are stored unchanged.
                d.color = {40.0f, 0.0f, 0.0f};
            },
            true},
        {"intensity -0", [](auto& d) { d.intensity = -0.0f; }, true},
        {"NaN intensity", [](auto& d) { d.intensity = kNaN; }, false},
        {"temperature 999", [](auto& d) { d.temperatureK = 999.0f; }, false},
        {"temperature 25000", [](auto& d) { d.temperatureK = 25000.0f; }, true},
        {"temperature 25001", [](auto& d) { d.temperatureK = 25001.0f; }, false},
        {"infinite range", [](auto& d) { d.range = kInf; }, false},
        {"spotAngle 180", [](auto& d) { d.spotAngle = 180.0f; }, true},
        {"spotAngle 180.5", [](auto& d) { d.spotAngle = 180.5f; }, false},
        {"innerSpotAngle above spotAngle", [](auto& d) { d.innerSpotAngle = 60.5f; }, false},
        {"innerSpotAngle equal to spotAngle", [](auto& d) { d.innerSpotAngle = 60.0f; }, true},
        {"negative areaSize", [](auto& d) { d.areaSize[1] = -1.0f; }, false},
        {"negative shadowBias", [](auto& d) { d.shadowBias = -0.001f; }, false},
        {"infinite shadowNormalBias", [](auto& d) { d.shadowNormalBias = kInf; }, false},
        {"shadowNearPlane 0.0009", [](auto& d) { d.shadowNearPlane = 0.0009f; }, false},
        {"shadowFarPlane 0.15 over near 0.1", [](auto& d) { d.shadowFarPlane = 0.15f; }, false},
        {"shadowFarPlane 0.2 over near 0.1", [](auto& d) { d.shadowFarPlane = 0.2f; }, true},
        {"NaN penumbra", [](auto& d) { d.penumbra = kNaN; }, false},
        {"cascadeSplits falling",
            [](auto& d) {
                // 0.05 after 0.1 is a fall and is refused. The next row passes with four equal
                // zeros, so equal neighbours are allowed and the order need not be strictly
                // rising.
                const float s[4] = {0.1f, 0.05f, 0.5f, 1.0f};
                std::memcpy(d.cascadeSplits, s, sizeof s);
            },
            false},
        {"cascadeSplits all zero", [](auto& d) { std::memset(d.cascadeSplits, 0, sizeof d.cascadeSplits); },
            true},
        {"cascadeSplit above 1", [](auto& d) { d.cascadeSplits[3] = 1.01f; }, false},
        {"negative attenuation", [](auto& d) { d.attenuationQuadratic = -1.0f; }, false},
        {"anisotropy 0.99", [](auto& d) { d.volumetricAnisotropy = -0.99f; }, true},
        {"anisotropy 0.995", [](auto& d) { d.volumetricAnisotropy = 0.995f; }, false},
        {"volumetricIntensity 4.01", [](auto& d) { d.volumetricIntensity = 4.01f; }, false},
        {"NaN box centre", [](auto& d) { d.directLightBoxCenter.z = kNaN; }, false},
        {"negative box size", [](auto& d) { d.directLightBoxSize.x = -1.0f; }, false},
        {"negative box fade", [](auto& d) { d.directLightBoxFade = -0.1f; }, false},
        {"shadowmaskChannel -1", [](auto& d) { d.shadowmaskChannel = -1; }, true},
        {"shadowmaskChannel -2", [](auto& d) { d.shadowmaskChannel = -2; }, false},
        {"shadowmaskChannel 3", [](auto& d) { d.shadowmaskChannel = 3; }, true},
        {"shadowmaskChannel 4", [](auto& d) { d.shadowmaskChannel = 4; }, false},
        {"reserved is not examined", [](auto& d) { d.reserved = 7; }, true},
        {"unknown emissive entity", [](auto& d) { d.volumetricEmissiveEntity = 0xFFFFFFFFull; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A known state that every field of the valid record differs from.
        SVLightDescription start = validLightDescription();
        start.type = 1;
        start.flags = 0;
        start.intensity = 9.0f;
        start.shadowmaskChannel = 0;
        start.shadowResolution = 256;
        // Stored anew for each row, so an accepted row cannot change the starting point of the
        // next one.
        ASSERT_EQ(lights.setLightDescription(owner.handle, &start), 1);
        // Taken through the reader rather than copied from start, so the later comparison is
        // between two read-backs.
        const SVLightDescription before = read(owner.handle);

        SVLightDescription d = validLightDescription();
        c.edit(d);
        EXPECT_EQ(lights.setLightDescription(owner.handle, &d), c.accepted ? 1 : 0);
        // An accepted record must come back whole and a refused one must change nothing, not even
        // the fields that were valid. With intensity at NaN, for example, type must still read 1
        // and intensity 9, not the 2 of the new record. The row with intensity -0 also has to keep
        // its sign bit, because the comparison is by bytes.
        SVLightDescription expected = c.accepted ? d : before;
        // The row that passes reserved as 7 is accepted, yet the value reads back as 0.
        expected.reserved = 0;
        EXPECT_TRUE(sameRecord(read(owner.handle), expected));
    }

    // A refused description does not add a light either.
    Entity* bare = owner.scene.createEntity("Bare");
    SVLightDescription broken = validLightDescription();
    // All the other fields are valid, so this fails only if the light is added before the values
    // are checked.
    broken.intensity = kNaN;
    EXPECT_EQ(lights.setLightDescription(handleFor(bare), &broken), 0);
    EXPECT_EQ(bare->getComponent<Light>(), nullptr);
}

TEST_F(ModuleLightsTest, DescriptionIsStoredOnTheLightAndReadBackWhole)
{
    const SVLightDescription d = validLightDescription();
    ASSERT_EQ(lights.setLightDescription(owner.handle, &d), 1);
    // The number 2 in the record stands for Spot; the cast in the main light test relies on the
    // same numbering.
    EXPECT_EQ(light->type, Light::Type::Spot);
    EXPECT_EQ(light->temperatureK, 4000.0f);
    EXPECT_EQ(light->color.x, 0.5f) << "the described colour wins over the temperature's";
    EXPECT_EQ(light->color.z, 2.0f);
    // Muting has its own field on the component. The light is suppressed and still enabled, so
    // unmuting does not have to remember an earlier enabled state.
    EXPECT_TRUE(light->runtimeSuppressed);
    EXPECT_TRUE(light->isEnabled());
    EXPECT_FALSE(light->castsShadows);
    EXPECT_TRUE(light->contributeToStaticBake);
    EXPECT_EQ(light->shadowmaskChannel, 2);
    EXPECT_TRUE(light->volumetricEmissiveEntity.empty());
    EXPECT_TRUE(sameRecord(read(owner.handle), d));

    // Flag bit 0 clear disables the light through the component's own switch.
    SVLightDescription off = d;
    // Clears this one bit and leaves the others, so the read-back also shows that disabling does
    // not touch the muted or bake flags.
    off.flags &= ~SV_LIGHT_ENABLED;
    ASSERT_EQ(lights.setLightDescription(owner.handle, &off), 1);
    EXPECT_FALSE(light->isEnabled());
    EXPECT_EQ(read(owner.handle).flags, off.flags);

    // An entity without a light gets one.
    Entity* bare = owner.scene.createEntity("Bare");
    ASSERT_EQ(lights.setLightDescription(handleFor(bare), &d), 1);
    ASSERT_NE(bare->getComponent<Light>(), nullptr);
    // 7 is the range in the description, so the new light was filled in and not just created with
    // its defaults.
    EXPECT_EQ(bare->getComponent<Light>()->range, 7.0f);
}

// A directional light takes the main place only when that place is empty and its scene is the
// active one. A main light that stops being directional gives the place up, and it is left null.
TEST_F(ModuleLightsTest, DescribingTheTypeMovesTheMainLightOnlyInTheActiveScene)
{
    Scene elsewhere {"Elsewhere"};
    Entity* sun = nullptr;
    // Roles relative to the light being described: This is that light, Other is the sun created in
    // the active scene, None is a null main light.
    enum class Main { This, Other, None };
    struct Case {
        const char* name;
        bool inActiveScene;
        int existingType; // -1: the entity has no light yet
        Main before;
        uint32_t type;
        Main after;
    };
    // Types are 0 for directional, 1 for point and 2 for spot. A row that starts with Main::This
    // needs an existing light, otherwise there would be nothing to point at.
    const Case cases[] = {
        {"the main sun described as a point light clears the main light", true, 0, Main::This, 1, Main::None},
        {"a point light described as directional with no main light takes it", true, 1, Main::None, 0,
            Main::This},
        {"a directional light added with no main light takes it", true, -1, Main::None, 0, Main::This},
        {"a directional light added beside a main light leaves it", true, -1, Main::Other, 0, Main::Other},
        {"a point light described as a spot light leaves the main light", true, 1, Main::Other, 2,
            Main::Other},
        {"a light added in a background scene leaves the active scene's sun", false, -1, Main::Other, 0,
            Main::Other},
        {"a directional light added in a background scene does not take an empty place", false, -1,
            Main::None, 0, Main::None},
        {"a light described as directional in a background scene does not take it", false, 1, Main::None, 0,
            Main::None},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lamp is created in owner.scene in each row; what changes is which scene is active.
        // With elsewhere active, the lamp's scene is the background one.
        Scene& active = c.inActiveScene ? owner.scene : elsewhere;
        SceneManager::getInstance().setActiveScene(&active);
        sun = active.createEntity("Sun " + std::to_string(index));
        // Added even in rows where it is not the main light. In the first row the place must end
        // up null although this other light exists, so no replacement is chosen.
        Light* other = sun->addComponent<Light>();
        Entity* lamp = owner.scene.createEntity("Lamp " + std::to_string(index++));
        Light* existing = nullptr;
        if (c.existingType >= 0) {
            existing = lamp->addComponent<Light>();
            // Written straight to the field, so this set-up does not go through the slot under
            // test.
            existing->type = static_cast<Light::Type>(c.existingType);
        }
        // Assigned after the lights have been added, so nothing done while adding them can alter
        // the row's starting state.
        Light::s_MainLight = c.before == Main::Other ? other : c.before == Main::This ? existing : nullptr;

        SVLightDescription d = validLightDescription();
        d.type = c.type;
        ASSERT_EQ(lights.setLightDescription(handleFor(lamp), &d), 1);
        // Looked up after the call, because in the rows with -1 the light did not exist before it.
        Light* described = lamp->getComponent<Light>();
        ASSERT_NE(described, nullptr);
        const Light* expected = c.after == Main::This ? described : c.after == Main::Other ? other : nullptr;
        EXPECT_EQ(Light::s_MainLight, expected);
    }
    // The background scene dies before the fixture's tear-down.
    SceneManager::getInstance().setActiveScene(nullptr);
}

// The record names the emissive entity by handle while the component stores its UUID as text.
// Writing turns the handle into text and reading resolves the text again, so a reader can meet
// text that no longer names anything and then reports 0.
TEST_F(ModuleLightsTest, EmissiveEntityIsNamedByUUIDAndReadBackWhileItLives)
{
    Entity* glow = owner.scene.createEntity("Glow");
    SVLightDescription d = validLightDescription();
    d.volumetricEmissiveEntity = owner.foreign;
    EXPECT_EQ(lights.setLightDescription(owner.handle, &d), 0) << "an entity of another scene";
    glow->setEditorOnly(true);
    d.volumetricEmissiveEntity = handleFor(glow);
    EXPECT_EQ(lights.setLightDescription(owner.handle, &d), 0) << "an editor-only entity";
    // With this flag cleared the same record is accepted below, so the flag alone caused the
    // refusal.
    glow->setEditorOnly(false);

    ASSERT_EQ(lights.setLightDescription(owner.handle, &d), 1);
    EXPECT_EQ(light->volumetricEmissiveEntity, glow->getUUIDString());
    EXPECT_EQ(read(owner.handle).volumetricEmissiveEntity, handleFor(glow));

    // Text written by other means: either case and a prefix read; malformed text names nothing.
    const std::string digits = glow->getUUIDString();
    std::string upper = "0X" + digits;
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    struct Stored {
        std::string text;
        bool named;
    };
    // Two spellings resolve to the entity: upper case with 0X and the plain digits with 0x. One
    // digit too many, or a prefix without digits, reads as 0 instead of making the whole read
    // fail.
    for (const Stored& s : {Stored {upper, true}, Stored {"0x" + digits, true}, Stored {digits + "0", false},
             Stored {"0x", false}, Stored {"", false}}) {
        SCOPED_TRACE(s.text);
        // Bypasses the slot, which would only ever store text made from a valid handle.
        light->volumetricEmissiveEntity = s.text;
        EXPECT_EQ(read(owner.handle).volumetricEmissiveEntity, s.named ? handleFor(glow) : 0u);
    }

    // Puts valid text back first, so the 0 read below is due to the destroyed entity and not to
    // text left by the loop.
    light->volumetricEmissiveEntity = digits;
    owner.scene.destroyEntity(glow);
    EXPECT_EQ(read(owner.handle).volumetricEmissiveEntity, 0u);
    // A description without one clears the stored text.
    d.volumetricEmissiveEntity = 0;
    ASSERT_EQ(lights.setLightDescription(owner.handle, &d), 1);
    EXPECT_TRUE(light->volumetricEmissiveEntity.empty());
}

// The state holds the effective intensity, while the description and the component hold the stored
// one. The two differ while the light is muted.
TEST_F(ModuleLightsTest, StateReportsZeroWhileMutedAndTheWorldDirection)
{
    light->intensity = 3.0f;
    SVLightState state {};
    ASSERT_EQ(lights.getLightState(owner.handle, &state), 1);
    EXPECT_EQ(state.intensity, 3.0f);
    // Compared with a small tolerance, since the direction is a computed value and not a stored
    // one.
    EXPECT_NEAR(state.direction.z, -1.0f, 1e-6f);

    ASSERT_EQ(lights.setLightMuted(owner.handle, 1), 1);
    ASSERT_EQ(lights.getLightState(owner.handle, &state), 1);
    EXPECT_EQ(state.intensity, 0.0f);
    EXPECT_EQ(light->intensity, 3.0f) << "muting keeps the stored intensity";

    // A stored value that is not a number is never reported.
    ASSERT_EQ(lights.setLightMuted(owner.handle, 0), 1);
    // The light was unmuted first, as a muted light reports 0 and could hide the bad value.
    light->intensity = kNaN;
    // Preset to something other than 0, so the last check shows that a refused read clears the
    // record and does not just leave it alone.
    state.intensity = 5.0f;
    EXPECT_EQ(lights.getLightState(owner.handle, &state), 0);
    EXPECT_EQ(state.intensity, 0.0f);
}

TEST_F(ModuleLightsTest, SingleValueSettersStoreWhatTheirRuleAdmits)
{
    struct Case {
        const char* name;
        std::function<int32_t()> call;
        bool accepted;
        // Left empty in the refused rows. Calling an empty std::function throws, so the loop uses
        // it only for accepted rows.
        std::function<bool(const Light&)> stored;
    };
    const uint64_t h = owner.handle;
    // The temperature setter replaces the colour with the one derived from the temperature,
    // whereas a description keeps its own colour. Both sides come from the same function, so exact
    // equality is fair.
    const Math::Vector3 warm = Light::KelvinToRGB(1000.0f);
    // The muted and bake arguments are integers that admit only 0 and 1; other non-zero values
    // such as 2 or -1 are refused and not taken as true.
    const std::vector<Case> cases = {
        {"intensity 2", [&] { return lights.setLightIntensity(h, 2.0f); }, true,
            [](const Light& l) { return l.intensity == 2.0f; }},
        {"intensity -0", [&] { return lights.setLightIntensity(h, -0.0f); }, true,
            [](const Light& l) { return l.intensity == 0.0f; }},
        {"intensity -1", [&] { return lights.setLightIntensity(h, -1.0f); }, false, {}},
        {"intensity NaN", [&] { return lights.setLightIntensity(h, kNaN); }, false, {}},
        {"intensity infinite", [&] { return lights.setLightIntensity(h, kInf); }, false, {}},
        {"colour above 1",
            [&] {
                // As in the description, values above 1 are stored without clamping.
                return lights.setLightColor(h, {1.0f, 2.0f, 30.0f});
            },
            true, [](const Light& l) { return l.color.y == 2.0f && l.color.z == 30.0f; }},
        {"negative colour",
            [&] {
                return lights.setLightColor(h, {-0.1f, 0.0f, 0.0f});
            },
            false, {}},
        {"NaN colour",
            [&] {
                return lights.setLightColor(h, {0.0f, kNaN, 0.0f});
            },
            false, {}},
        {"temperature 1000", [&] { return lights.setLightTemperature(h, 1000.0f); }, true,
            [&](const Light& l) {
                return l.temperatureK == 1000.0f && l.color.z == warm.z && l.color.y == warm.y;
            }},
        {"temperature 999.9", [&] { return lights.setLightTemperature(h, 999.9f); }, false, {}},
        {"temperature 25000", [&] { return lights.setLightTemperature(h, 25000.0f); }, true,
            [](const Light& l) { return l.temperatureK == 25000.0f; }},
        {"temperature 25001", [&] { return lights.setLightTemperature(h, 25001.0f); }, false, {}},
        {"temperature NaN", [&] { return lights.setLightTemperature(h, kNaN); }, false, {}},
        {"muted 1", [&] { return lights.setLightMuted(h, 1); }, true,
            [](const Light& l) { return l.runtimeSuppressed; }},
        {"muted 2", [&] { return lights.setLightMuted(h, 2); }, false, {}},
        {"muted -1", [&] { return lights.setLightMuted(h, -1); }, false, {}},
        {"policy stationary, baked", [&] { return policies.setLightPolicy(h, 1, 1); }, true,
            [](const Light& l) { return l.mobility == 1 && l.contributeToStaticBake; }},
        {"policy mobility 3", [&] { return policies.setLightPolicy(h, 3, 0); }, false, {}},
        {"policy bake 2", [&] { return policies.setLightPolicy(h, 0, 2); }, false, {}},
        {"policy bake -1", [&] { return policies.setLightPolicy(h, 0, -1); }, false, {}},
    };
    // The rows share one light and are not reset, so their order matters. After the colour {1, 2,
    // 30} is stored, for example, the refused colours that follow must leave exactly that value.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SVLightDescription before = read(h);
        EXPECT_EQ(c.call(), c.accepted ? 1 : 0);
        if (c.accepted) {
            EXPECT_TRUE(c.stored(*light));
        } else {
            // Compares the whole record, so a refused call that changed some other field would be
            // caught too.
            EXPECT_TRUE(sameRecord(read(h), before));
        }
    }
}

TEST_F(ModuleLightsTest, RemoveLightRemovesAtOnceOrWhenTheRunningIterationEnds)
{
    light->type = Light::Type::Directional;
    // Made the main light by hand, so the null checked below must come from the removal.
    Light::s_MainLight = light;
    // The fixture's light pointer is dead after this call; the rest of the test goes through the
    // entity or through the light added later.
    ASSERT_EQ(lights.removeLight(owner.handle), 1);
    EXPECT_EQ(owner.owner->getComponent<Light>(), nullptr);
    EXPECT_EQ(Light::s_MainLight, nullptr);
    EXPECT_EQ(lights.removeLight(owner.handle), 0);

    // Inside a dispatch the light goes when the iteration ends, and no slot reaches it meanwhile.
    Light* again = owner.owner->addComponent<Light>();
    {
        // While this object lives the scene counts as being iterated. Removal then answers 1 but
        // is put off, so pointers held by the running iteration stay valid until it ends.
        Scene::IterationScope iteration(owner.scene);
        ASSERT_EQ(lights.removeLight(owner.handle), 1);
        EXPECT_EQ(owner.owner->getComponent<Light>(), again);
        // A second removal answers 0 although the component is still there: a light waiting for
        // removal counts as gone for the slots.
        EXPECT_EQ(lights.removeLight(owner.handle), 0);
        EXPECT_EQ(lights.setLightIntensity(owner.handle, 1.0f), 0);
        const SVLightDescription d = validLightDescription();
        // Refused as well, although this slot adds a light to an entity that has none. Accepting
        // it would write to a light that is about to disappear.
        EXPECT_EQ(lights.setLightDescription(owner.handle, &d), 0);
    }
    // The iteration scope was destroyed at the closing brace above, and that is when the pending
    // removal takes place.
    EXPECT_EQ(owner.owner->getComponent<Light>(), nullptr);
}

TEST_F(ModuleLightsTest, DecalStateReportsTheLookAndRefusesStoredValuesOutOfRange)
{
    decal->color = {0.1f, 0.2f, 0.3f, 0.4f};
    decal->opacity = 0.75f;
    decal->softness = 0.2f;
    decal->tiling = {2.0f, 3.0f};
    decal->offset = {-0.5f, 0.25f};
    // Being disabled does not make the state unreadable; it is only reported in the enabled field.
    decal->setEnabled(false);
    SVDecalState state {};
    ASSERT_EQ(decals.getDecalState(owner.handle, &state), 1);
    // Filled by position: size, colour, opacity, softness, tiling, offset.
    const SVDecalAppearance expected {
        sizeof(SVDecalAppearance), {0.1f, 0.2f, 0.3f, 0.4f}, 0.75f, 0.2f, {2.0f, 3.0f}, {-0.5f, 0.25f}};
    EXPECT_EQ(std::memcmp(&state.appearance, &expected, sizeof expected), 0);
    EXPECT_EQ(state.componentId, decal->getInstanceId());
    EXPECT_EQ(state.enabled, 0u);
    // Joined with a bitwise or, so a single check fails if either field has a bit set.
    EXPECT_EQ(state.reserved0 | state.reserved1, 0u);
    // Switched back on so that the refusals below come from the stored values alone.
    decal->setEnabled(true);

    struct Stored {
        const char* name;
        std::function<void(Decal&)> edit;
    };
    // These values are written straight to the component, past the setters' checks. The reader
    // applies the limits again: softness 0.6 is over 0.49 and opacity 1.5 is over 1.
    for (const Stored& s : {Stored {"softness 0.6", [](Decal& x) { x.softness = 0.6f; }},
             Stored {"opacity 1.5", [](Decal& x) { x.opacity = 1.5f; }},
             Stored {"NaN tiling", [](Decal& x) { x.tiling.y = kNaN; }},
             Stored {"infinite colour", [](Decal& x) { x.color.w = kInf; }}}) {
        SCOPED_TRACE(s.name);
        s.edit(*decal);
        // Filled with a pattern so that an all-zero record afterwards proves the slot cleared it,
        // and did not just return 0.
        std::memset(&state, 0xAB, sizeof state);
        EXPECT_EQ(decals.getDecalState(owner.handle, &state), 0);
        const SVDecalState zero {};
        EXPECT_EQ(std::memcmp(&state, &zero, sizeof state), 0);
        // Restores the fields the rows edit. Without this the NaN tiling would still be there in
        // the next row and cause its refusal.
        decal->color = {0.1f, 0.2f, 0.3f, 0.4f};
        decal->opacity = 0.75f;
        decal->softness = 0.2f;
        decal->tiling = {2.0f, 3.0f};
    }
}

TEST_F(ModuleLightsTest, DecalAppearanceAndOpacityFollowTheirRules)
{
    // Softness is at its upper limit of 0.49, which is accepted; 0.4901 in the cases below is not.
    const SVDecalAppearance valid {
        sizeof(SVDecalAppearance), {0.0f, 0.0f, 0.0f, 1.0f}, 0.9f, 0.49f, {4.0f, 4.0f}, {0.5f, -0.5f}};
    struct Case {
        const char* name;
        std::function<int32_t()> call;
        bool accepted;
    };
    const uint64_t h = owner.handle;
    // Turns an edit into a call that works on a fresh copy of valid, so the rows do not affect one
    // another. edit is captured by value because the parameter is gone once this lambda returns;
    // valid and h are captured by reference and outlive the cases.
    const auto with = [&](std::function<void(SVDecalAppearance&)> edit) {
        return [&, edit] {
            SVDecalAppearance a = valid;
            edit(a);
            return decals.setDecalAppearance(h, &a);
        };
    };
    // Opacity includes both ends, 0 and 1, for the record and the single-value setter alike.
    // Colour may exceed 1 but must be a finite number, and the size must match exactly.
    const std::vector<Case> cases = {
        {"valid, softness at 0.49", with([](auto&) {}), true},
        {"size 43", with([](auto& a) { a.size = 43; }), false},
        {"size 45", with([](auto& a) { a.size = 45; }), false},
        {"NaN colour", with([](auto& a) { a.color[1] = kNaN; }), false},
        {"colour above 1", with([](auto& a) { a.color[0] = 3.0f; }), true},
        {"opacity 1.0001", with([](auto& a) { a.opacity = 1.0001f; }), false},
        {"opacity -0.0001", with([](auto& a) { a.opacity = -0.0001f; }), false},
        {"softness 0.4901", with([](auto& a) { a.softness = 0.4901f; }), false},
        {"infinite tiling", with([](auto& a) { a.tiling[0] = kInf; }), false},
        {"NaN offset", with([](auto& a) { a.offset[1] = kNaN; }), false},
        {"opacity 0", [&] { return decals.setDecalOpacity(h, 0.0f); }, true},
        {"opacity 1", [&] { return decals.setDecalOpacity(h, 1.0f); }, true},
        {"opacity 1.01", [&] { return decals.setDecalOpacity(h, 1.01f); }, false},
        {"opacity -0.01", [&] { return decals.setDecalOpacity(h, -0.01f); }, false},
        {"opacity NaN", [&] { return decals.setDecalOpacity(h, kNaN); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the look before each row, so an accepted row leaves nothing behind for the next.
        decal->color = {0.5f, 0.5f, 0.5f, 0.5f};
        decal->opacity = 0.3f;
        decal->softness = 0.1f;
        decal->tiling = {1.0f, 1.0f};
        decal->offset = {0.0f, 0.0f};
        SVDecalState before {}, after {};
        ASSERT_EQ(decals.getDecalState(h, &before), 1);
        EXPECT_EQ(c.call(), c.accepted ? 1 : 0);
        ASSERT_EQ(decals.getDecalState(h, &after), 1);
        // Accepted rows check only the return value and that the state can still be read; the
        // stored values are compared once after the loop.
        if (!c.accepted) {
            EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
        }
    }
    ASSERT_EQ(decals.setDecalAppearance(h, &valid), 1);
    SVDecalState state {};
    ASSERT_EQ(decals.getDecalState(h, &state), 1);
    EXPECT_EQ(std::memcmp(&state.appearance, &valid, sizeof valid), 0);
    // Goes from 0.9 to 0.25 through the single-value setter, and the component is read directly to
    // confirm it.
    ASSERT_EQ(decals.setDecalOpacity(h, 0.25f), 1);
    EXPECT_EQ(decal->opacity, 0.25f);
}

} // namespace
