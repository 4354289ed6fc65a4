/*
 * Checks versions 1 and 2 of the Solvarin.WorldFacilities table against a live scene: light mix,
 * portals, built-in components, audio source settings and quest events. The fixture loads a
 * temporary project first, then builds the owner's scene and a target entity, and SetUp binds the
 * scene and adds the components. frameCases wraps the version 1 slots in closures, used once for
 * the shared frame check and once for editor-only targets. The remaining tests go through tables
 * of inputs, put known values into the component or scene, call a slot, then look at the stored
 * state directly. Refusals must return 0 and change nothing.
 */
#include "Gameplay/Quests/QuestSystem.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Scene/Components/Audio/AudioAmbienceZone.h"
#include "Scene/Components/Audio/AudioSource.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Animation/RotationAnimation.h"
#include "Scene/Components/Visibility/VisibilityPortal.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Support/NonFinite.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

namespace fs = std::filesystem;

using Solvarin::Testing::kNaN;
using Solvarin::Testing::kInf;

// A bitwise comparison, so it tells -0.0f from 0.0f; the light mix test relies on that for its
// negative zero case.
bool same(const SVSceneLightMix& a, const SVSceneLightMix& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A bound project, the frame's owner, and a target entity beside it carrying every component the
// facilities reach.
class ModuleWorldFacilitiesTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The project is loaded in a member initializer, where ASSERT can't be used, so its result
        // is checked here. If it failed, the test body is skipped and the component pointers stay
        // null.
        ASSERT_TRUE(loaded);
        ModuleHost::bindScene(&owner.scene);
        portal = targetEntity->addComponent<VisibilityPortal>();
        source = targetEntity->addComponent<AudioSource>();
        zone = targetEntity->addComponent<AudioAmbienceZone>();
        rotation = targetEntity->addComponent<RotationAnimation>();
        mesh = targetEntity->addComponent<MeshRenderer>();
        light = targetEntity->addComponent<Light>();
    }
    // Unloads the project while the temporary folder and the owner's scene still exist, as members
    // are destroyed only after TearDown.
    void TearDown() override { GameModules::clear(); }

    SlotFrame::World world()
    {
        SlotFrame::World w = owner.world();
        // Makes the fixture's target the second entity, so the slots that need a portal or an
        // audio source find one there.
        w.second = target;
        return w;
    }

    // Every slot once, accepting when owner and target are usable; the buffers are the fixture's.
    std::vector<SlotFrame::Case> frameCases()
    {
        // Refreshes the record that the writeLightMix case sends, so that case writes back what
        // the scene already holds. The closures reach it through this, so the fixture must outlive
        // the returned cases.
        mix = readMix();
        // The closures capture with [=], which copies the table behind this reference as well as
        // sourceId. They stay usable after this function returns, when its locals are gone.
        const auto& t = v1;
        const uint64_t sourceId = source->getInstanceId();
        using Call = std::function<bool(uint64_t, uint64_t)>;
        using NullOut = std::function<bool(uint64_t)>;
        // The fixed false is the relaxed flag, as none of these slots is a relaxed one. The target
        // argument tells the frame, and the editor-only test, whether the slot works on a second
        // entity.
        const auto slot = [](const char* name, bool target, Call call, std::vector<uint8_t>* out = nullptr,
                              NullOut nullOut = {}) {
            return SlotFrame::Case {name, std::move(call), false, target, out, true, std::move(nullOut)};
        };
        return {
            slot(
                "readLightMix", false,
                [=, this](uint64_t o, uint64_t) {
                    return t.readLightMix(o, reinterpret_cast<SVSceneLightMix*>(mixOut.data())) == 1;
                },
                &mixOut, [=, this](uint64_t o) { return t.readLightMix(o, nullptr) == 1; }),
            slot(
                "writeLightMix", false,
                [=, this](uint64_t o, uint64_t) { return t.writeLightMix(o, &mix) == 1; }, nullptr,
                [=, this](uint64_t o) { return t.writeLightMix(o, nullptr) == 1; }),
            slot(
                "readPortal", true,
                [=, this](uint64_t o, uint64_t s) {
                    return t.readPortal(o, s, reinterpret_cast<SVPortalInfo*>(portalOut.data())) == 1;
                },
                &portalOut, [=, this](uint64_t o) { return t.readPortal(o, target, nullptr) == 1; }),
            slot("setPortalOpen", true,
                [=, this](uint64_t o, uint64_t s) { return t.setPortalOpen(o, s, 1) == 1; }),
            slot(
                "findComponent", true,
                [=, this](uint64_t o, uint64_t s) {
                    // Starts at a value that is neither 0 nor 1. The frame is given the handle
                    // bytes only; this flag is dropped after the call.
                    int32_t enabled = 7;
                    return t.findComponent(o, s, SV_BUILT_IN_AUDIO_SOURCE,
                               reinterpret_cast<SVComponentHandle*>(handleOut.data()), &enabled)
                        == 1;
                },
                &handleOut,
                [=, this](uint64_t o) {
                    // Passes a valid flag pointer, so the null handle alone has to cause the
                    // refusal.
                    int32_t enabled = 0;
                    return t.findComponent(o, target, SV_BUILT_IN_AUDIO_SOURCE, nullptr, &enabled) == 1;
                }),
            slot("setBuiltInComponentEnabled", true,
                [=, this](uint64_t o, uint64_t s) {
                    // The entity comes from the caller while the component id is always the
                    // target's source, so any other entity gives a handle that doesn't match.
                    return t.setBuiltInComponentEnabled(o, {s, sourceId}, 1) == 1;
                }),
            slot("setSourceFile", true,
                [=, this](uint64_t o, uint64_t s) { return t.setSourceFile(o, s, "Audio/a.wav") == 1; }),
            slot("setSourcePlayOnStart", true,
                [=, this](uint64_t o, uint64_t s) { return t.setSourcePlayOnStart(o, s, 1) == 1; }),
            slot("setSourceBus", true,
                [=, this](uint64_t o, uint64_t s) { return t.setSourceBus(o, s, 3) == 1; }),
            slot("setSourceVolume", true,
                [=, this](uint64_t o, uint64_t s) { return t.setSourceVolume(o, s, 0.5f) == 1; }),
            slot("setSourceDistances", true,
                [=, this](uint64_t o, uint64_t s) { return t.setSourceDistances(o, s, 1.0f, 9.0f) == 1; }),
            slot("setSourceRolloff", true,
                [=, this](uint64_t o, uint64_t s) { return t.setSourceRolloff(o, s, 0.5f) == 1; }),
            slot("emitQuestEvent", false,
                [=, this](uint64_t o, uint64_t) { return t.emitQuestEvent(o, "frame", "") == 1; }),
        };
    }

    // Kept as members because the cases store their addresses, and those have to stay valid after
    // frameCases returns. Each has exactly the size of the struct written into it.
    std::vector<uint8_t> mixOut = std::vector<uint8_t>(sizeof(SVSceneLightMix));
    std::vector<uint8_t> portalOut = std::vector<uint8_t>(sizeof(SVPortalInfo));
    std::vector<uint8_t> handleOut = std::vector<uint8_t>(sizeof(SVComponentHandle));
    SVSceneLightMix mix {};

    SVSceneLightMix readMix()
    {
        SVSceneLightMix read {};
        // EXPECT lets this function return a value; after a failure the caller carries on with a
        // record that was zeroed before the call.
        EXPECT_EQ(v1.readLightMix(owner.handle, &read), 1);
        return read;
    }

    ModuleHost::ExecutionScope scope;
    // Must be declared before loaded, whose initializer uses the folder's path. Being built
    // earlier than the owner, it is also destroyed later, so the folder outlasts the scene.
    TempFolder project;
    // Loaded before the scenes exist, so the owner's scene is bound with this project's root.
    bool loaded = [this] {
        std::string error;
        return GameModules::loadProject(project.path().string(), nlohmann::json::array(), error);
    }();
    // Members are built in the order they are declared, so moving this above loaded would create
    // the scene before there is a project. The two lines after it depend on the owner in the same
    // way.
    SlotFrame::Owner owner;
    Entity* targetEntity = owner.scene.createEntity("Target");
    uint64_t target = handleFor(targetEntity);
    VisibilityPortal* portal = nullptr;
    AudioSource* source = nullptr;
    AudioAmbienceZone* zone = nullptr;
    RotationAnimation* rotation = nullptr;
    MeshRenderer* mesh = nullptr;
    Light* light = nullptr;
    const SVWorldFacilitiesService& v1
        = SlotFrame::service<SVWorldFacilitiesService>("Solvarin.WorldFacilities", 1);
    const SVWorldFacilitiesService& v2
        = SlotFrame::service<SVWorldFacilitiesService>("Solvarin.WorldFacilities", 2);
};

TEST_F(ModuleWorldFacilitiesTest, EverySlotKeepsTheSlotFrame)
{
    SlotFrame::check(frameCases(), world());
}

TEST_F(ModuleWorldFacilitiesTest, EditorOnlyTargetsAreRefusedAndKeepTheirSettings)
{
    targetEntity->setEditorOnly(true);
    // Written straight into the component, without the slot, to give the setSourceFile case
    // something it must not replace.
    source->filePath = "kept";
    for (const SlotFrame::Case& c : frameCases()) {
        // Skips readLightMix, writeLightMix and emitQuestEvent, which take no target and so aren't
        // affected by its editor-only flag.
        if (!c.target)
            continue;
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.call(owner.handle, target));
    }
    EXPECT_EQ(source->filePath, "kept");
    // Nothing in this test sets the bus or volume directly, so these are the values a new source
    // starts with. The refused volume case asked for 0.5, which would show here.
    EXPECT_EQ(source->bus, AudioBus::SFX);
    EXPECT_EQ(source->volume, 1.0f);
}

TEST_F(ModuleWorldFacilitiesTest, LightMixIsCheckedWholeBeforeAnythingIsStored)
{
    // Sets two of the flags and leaves the probe volume off, so the mapping check at the end sees
    // both set and cleared switches.
    SVSceneLightMix valid {1.5f, 0.5f, 0.25f, 0.75f, 0.125f, 2.0f, 0.5f, {0.1f, 0.2f, 0.3f},
        SV_LIGHT_MIX_STATIC_LIGHTING | SV_LIGHT_MIX_LOCAL_REFLECTION_PROBES};
    struct Case {
        const char* name;
        std::function<void(SVSceneLightMix&)> edit;
        bool accepted;
    };
    // Flags may use the three lowest bits: 7 is 1 + 2 + 4 and passes, while 8 is the next bit and
    // is refused. Intensities and ambient visibility must be finite and not below zero. Fog colour
    // must be finite but may be negative.
    const std::vector<Case> cases = {
        {"flags 7", [](auto& m) { m.flags = 7; }, true},
        {"flags 8", [](auto& m) { m.flags = 8; }, false},
        {"negative iblIntensity", [](auto& m) { m.iblIntensity = -0.01f; }, false},
        {"negative ambientIntensity", [](auto& m) { m.ambientIntensity = -1.0f; }, false},
        {"negative indirectDiffuseIntensity", [](auto& m) { m.indirectDiffuseIntensity = -1.0f; }, false},
        {"negative skyBounceIntensity", [](auto& m) { m.skyBounceIntensity = -1.0f; }, false},
        {"negative groundBounceIntensity", [](auto& m) { m.groundBounceIntensity = -1.0f; }, false},
        {"negative sunBounceIntensity", [](auto& m) { m.sunBounceIntensity = -1.0f; }, false},
        {"negative ambientVisibility", [](auto& m) { m.ambientVisibility = -1.0f; }, false},
        {"NaN iblIntensity", [](auto& m) { m.iblIntensity = kNaN; }, false},
        {"infinite sunBounceIntensity", [](auto& m) { m.sunBounceIntensity = kInf; }, false},
        {"NaN ambientVisibility", [](auto& m) { m.ambientVisibility = kNaN; }, false},
        {"NaN fog blue", [](auto& m) { m.fogColor[2] = kNaN; }, false},
        {"infinite fog red", [](auto& m) { m.fogColor[0] = -kInf; }, false},
        {"negative fog green", [](auto& m) { m.fogColor[1] = -0.5f; }, true},
        {"negative zero intensity", [](auto& m) { m.groundBounceIntensity = -0.0f; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVSceneLightMix neutral {};
        // An all-zero record is itself valid and differs from the edited ones, so it serves as a
        // clean start for each case and as the expected result of a refusal.
        ASSERT_EQ(v1.writeLightMix(owner.handle, &neutral), 1);
        // Hides the fixture's member of the same name, which only frameCases uses.
        SVSceneLightMix mix = valid;
        c.edit(mix);
        EXPECT_EQ(v1.writeLightMix(owner.handle, &mix), c.accepted ? 1 : 0);
        // Accepted: read back bit for bit (a negative zero stays one). Refused: nothing moved.
        EXPECT_TRUE(same(readMix(), c.accepted ? mix : neutral));
    }

    // The record maps onto the scene's own settings.
    ASSERT_EQ(v1.writeLightMix(owner.handle, &valid), 1);
    // One record is spread over four groups of settings: environment, ambient dust, fog and static
    // lighting. Reading them directly catches fields that are swapped the same way in both
    // directions.
    const SceneSettings& s = owner.scene.getSettings();
    EXPECT_EQ(s.environment.iblIntensity, 1.5f);
    EXPECT_EQ(s.environment.sunBounceIntensity, 2.0f);
    EXPECT_EQ(s.ambientDust.ambientVisibility, 0.5f);
    // The third array element becomes z, so the 0.3 given last in the fog colour is expected here.
    EXPECT_EQ(s.fog.color.z, 0.3f);
    EXPECT_TRUE(s.staticLighting.enabled);
    EXPECT_FALSE(s.staticLighting.probeVolume);
    EXPECT_TRUE(s.staticLighting.localReflectionProbes);
}

TEST_F(ModuleWorldFacilitiesTest, PortalsAreReadAndOpenedOnlyWithZeroOrOne)
{
    // Each axis gets its own number, so a swapped or shifted component can't go unnoticed in the
    // read below.
    portal->center = {1.0f, 2.0f, 3.0f};
    portal->size = {4.0f, 5.0f};
    portal->open = false;
    SVPortalInfo info {};
    ASSERT_EQ(v1.readPortal(owner.handle, target, &info), 1);
    EXPECT_EQ(info.center[2], 3.0f);
    EXPECT_EQ(info.size[1], 5.0f);
    EXPECT_EQ(info.open, 0u);

    const struct {
        int32_t open;
        bool accepted;
        bool stored;
    } cases[] = {{1, true, true}, {0, true, false}, {2, false, false}, {-1, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.open);
        // With the portal closed, a slot that merely converted its argument to bool would open it
        // for 2 and -1. The stored column expects it to stay closed.
        portal->open = false;
        EXPECT_EQ(v1.setPortalOpen(owner.handle, target, c.open), c.accepted ? 1 : 0);
        EXPECT_EQ(portal->open, c.stored);
    }

    // A portal queued for removal is no longer reached; neither is an entity without one.
    const uint64_t bare = handleFor(owner.scene.createEntity("Bare"));
    // This entity is alive and usable, so the missing portal is the only thing left to refuse.
    EXPECT_EQ(v1.setPortalOpen(owner.handle, bare, 1), 0);
    // While this scope is open the removal stays queued and the component isn't destroyed yet,
    // which is why portal->open can still be read at the end.
    Scene::IterationScope iteration(owner.scene);
    ASSERT_TRUE(owner.scene.requestRemoveComponent(targetEntity, portal));
    EXPECT_EQ(v1.readPortal(owner.handle, target, &info), 0);
    EXPECT_EQ(v1.setPortalOpen(owner.handle, target, 1), 0);
    EXPECT_FALSE(portal->open);
}

TEST_F(ModuleWorldFacilitiesTest, FindComponentReachesTheKindsOfItsVersion)
{
    PhysicsCollider* collider = targetEntity->addComponent<PhysicsCollider>();
    // Makes one component differ from the rest, so the enabled output is tested with 0 as well as
    // 1.
    zone->setEnabled(false);
    // Kinds 0 and 6 are unknown to both versions. Mesh renderer and collider are found through
    // version 2 only, so a module on version 1 must not start seeing them.
    const struct {
        uint32_t kind;
        Component* component;
        bool inV1;
        bool inV2;
    } cases[] = {
        {0, nullptr, false, false},
        {SV_BUILT_IN_ROTATION_ANIMATION, rotation, true, true},
        {SV_BUILT_IN_AUDIO_SOURCE, source, true, true},
        {SV_BUILT_IN_AMBIENCE_ZONE, zone, true, true},
        {SV_BUILT_IN_MESH_RENDERER, mesh, false, true},
        {SV_BUILT_IN_PHYSICS_COLLIDER, collider, false, true},
        {6, nullptr, false, false},
    };
    for (const auto& c : cases) {
        for (const SVWorldFacilitiesService* table : {&v1, &v2}) {
            // Tells the versions apart by table address, then picks the matching column.
            const bool expected = table == &v1 ? c.inV1 : c.inV2;
            SCOPED_TRACE("kind " + std::to_string(c.kind) + " version " + std::to_string(table->version));
            // Starts from 9s so that zeros after a failed lookup must have been written by the
            // slot.
            SVComponentHandle handle {9, 9};
            int32_t enabled = 9;
            ASSERT_EQ(
                table->findComponent(owner.handle, target, c.kind, &handle, &enabled), expected ? 1 : 0);
            // Leaves before c.component is used, since the cases for unknown kinds hold a null
            // pointer.
            if (!expected) {
                EXPECT_EQ(handle.entity, 0u);
                EXPECT_EQ(enabled, 0);
                continue;
            }
            EXPECT_EQ(handle.entity, target);
            EXPECT_EQ(handle.component, c.component->getInstanceId());
            // The zone was disabled above and must still be found: being disabled changes the
            // reported flag, not the lookup.
            EXPECT_EQ(enabled, c.component == zone ? 0 : 1);
        }
    }

    // Both outs are required; the one given is still zeroed.
    SVComponentHandle handle {9, 9};
    int32_t enabled = 9;
    EXPECT_EQ(v1.findComponent(owner.handle, target, SV_BUILT_IN_AUDIO_SOURCE, nullptr, &enabled), 0);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(v1.findComponent(owner.handle, target, SV_BUILT_IN_AUDIO_SOURCE, &handle, nullptr), 0);
    EXPECT_EQ(handle.component, 0u);
}

TEST_F(ModuleWorldFacilitiesTest, BuiltInComponentsSwitchOnlyForAcceptedTypes)
{
    Entity* other = owner.scene.createEntity("Other");
    // Its id is real, but the case pairs it with the target entity, so the slot has to notice that
    // the component belongs to someone else.
    AudioSource* otherSource = other->addComponent<AudioSource>();
    // Version 2 adds the mesh renderer to the three types version 1 can switch. The light is
    // refused by both, even though its id and entity match.
    const struct {
        const char* name;
        Component* component;
        uint64_t entity;
        bool inV1;
        bool inV2;
    } cases[] = {
        {"audio source", source, target, true, true},
        {"ambience zone", zone, target, true, true},
        {"rotation animation", rotation, target, true, true},
        {"mesh renderer", mesh, target, false, true},
        {"light", light, target, false, false},
        {"another entity's source", otherSource, target, false, false},
    };
    for (const auto& c : cases) {
        for (const SVWorldFacilitiesService* table : {&v1, &v2}) {
            SCOPED_TRACE(std::string(c.name) + " version " + std::to_string(table->version));
            const bool expected = table == &v1 ? c.inV1 : c.inV2;
            // Needed for each table, because an accepted version 1 call has just disabled the same
            // component.
            c.component->setEnabled(true);
            EXPECT_EQ(
                table->setBuiltInComponentEnabled(owner.handle, {c.entity, c.component->getInstanceId()}, 0),
                expected ? 1 : 0);
            // The call asks for 0, so accepted means now disabled and refused means still enabled.
            EXPECT_EQ(c.component->isEnabled(), !expected);
        }
    }
    EXPECT_EQ(v1.setBuiltInComponentEnabled(owner.handle, {target, source->getInstanceId()}, 2), 0);
    EXPECT_EQ(v1.setBuiltInComponentEnabled(owner.handle, {target, source->getInstanceId()}, -1), 0);

    // Disabling runs the zone's disable callback (its weight drops to 0); asking for the state it
    // already has calls nothing.
    zone->setEnabled(true);
    // A marker the disable callback overwrites, which makes it visible whether that callback ran.
    zone->weight = 0.5f;
    ASSERT_EQ(v1.setBuiltInComponentEnabled(owner.handle, {target, zone->getInstanceId()}, 0), 1);
    EXPECT_EQ(zone->weight, 0.0f);
    // Raises the weight again while the zone is already disabled. The next call must return 1, yet
    // 0.5 has to survive, so success doesn't imply that something changed.
    zone->weight = 0.5f;
    ASSERT_EQ(v1.setBuiltInComponentEnabled(owner.handle, {target, zone->getInstanceId()}, 0), 1);
    EXPECT_EQ(zone->weight, 0.5f);
    EXPECT_FALSE(zone->isEnabled());

    // A component queued for removal is neither found nor switched.
    source->setEnabled(true);
    // Keeps the removal queued until the end of the test, so source can still be read after both
    // calls have refused it.
    Scene::IterationScope iteration(owner.scene);
    ASSERT_TRUE(owner.scene.requestRemoveComponent(targetEntity, source));
    SVComponentHandle handle {};
    int32_t enabled = 0;
    EXPECT_EQ(v1.findComponent(owner.handle, target, SV_BUILT_IN_AUDIO_SOURCE, &handle, &enabled), 0);
    EXPECT_EQ(v1.setBuiltInComponentEnabled(owner.handle, {target, source->getInstanceId()}, 0), 0);
    EXPECT_TRUE(source->isEnabled());
}

TEST_F(ModuleWorldFacilitiesTest, SourceSettingsKeepTheirRangesAndStoreTheirFloors)
{
    struct Case {
        const char* name;
        std::function<int32_t()> call;
        bool accepted;
        // Left empty for refused cases, and calling an empty std::function throws. An accepted
        // case must therefore supply its own check.
        std::function<bool(const AudioSource&)> stored = {};
    };
    // The call closures capture these locals by reference, so they may run only inside this test.
    const auto& t = v1;
    const uint64_t o = owner.handle;
    // Volume takes 0 to 4, rolloff 0 to 1 and the bus 0 to 5, ends included. Distances are
    // compared as given and then raised to at least 0.01: 0.001 and 0.005 both become 0.01, while
    // 3 and 2 are refused because the minimum is larger. The signbit checks are needed because
    // -0.0f == 0.0f is true; here a negative zero is stored as plain zero, unlike in the light
    // mix.
    const std::vector<Case> cases = {
        {"volume 4", [&] { return t.setSourceVolume(o, target, 4.0f); }, true,
            [](auto& s) { return s.volume == 4.0f; }},
        {"volume 4.0001", [&] { return t.setSourceVolume(o, target, 4.0001f); }, false},
        {"volume -0", [&] { return t.setSourceVolume(o, target, -0.0f); }, true,
            [](auto& s) { return s.volume == 0.0f && !std::signbit(s.volume); }},
        {"volume -0.1", [&] { return t.setSourceVolume(o, target, -0.1f); }, false},
        {"volume NaN", [&] { return t.setSourceVolume(o, target, kNaN); }, false},
        {"distances 0 5", [&] { return t.setSourceDistances(o, target, 0.0f, 5.0f); }, true,
            [](auto& s) { return s.minDistance == 0.01f && s.maxDistance == 5.0f; }},
        {"distances 0.001 0.005", [&] { return t.setSourceDistances(o, target, 0.001f, 0.005f); }, true,
            [](auto& s) { return s.minDistance == 0.01f && s.maxDistance == 0.01f; }},
        {"distances 3 2", [&] { return t.setSourceDistances(o, target, 3.0f, 2.0f); }, false},
        {"distances 2 2", [&] { return t.setSourceDistances(o, target, 2.0f, 2.0f); }, true,
            [](auto& s) { return s.minDistance == 2.0f && s.maxDistance == 2.0f; }},
        {"distances max 1000000", [&] { return t.setSourceDistances(o, target, 1.0f, 1000000.0f); }, true,
            [](auto& s) { return s.maxDistance == 1000000.0f; }},
        {"distances max past 1000000", [&] { return t.setSourceDistances(o, target, 1.0f, 1000000.1f); },
            false},
        {"distances min -1", [&] { return t.setSourceDistances(o, target, -1.0f, 5.0f); }, false},
        {"distances max NaN", [&] { return t.setSourceDistances(o, target, 1.0f, kNaN); }, false},
        {"distances max infinite", [&] { return t.setSourceDistances(o, target, 1.0f, kInf); }, false},
        {"rolloff 1", [&] { return t.setSourceRolloff(o, target, 1.0f); }, true,
            [](auto& s) { return s.rolloff == 1.0f; }},
        {"rolloff -0", [&] { return t.setSourceRolloff(o, target, -0.0f); }, true,
            [](auto& s) { return s.rolloff == 0.0f && !std::signbit(s.rolloff); }},
        {"rolloff 1.01", [&] { return t.setSourceRolloff(o, target, 1.01f); }, false},
        {"rolloff NaN", [&] { return t.setSourceRolloff(o, target, kNaN); }, false},
        {"bus 5", [&] { return t.setSourceBus(o, target, 5); }, true,
            [](auto& s) { return s.bus == AudioBus::UI; }},
        {"bus 0", [&] { return t.setSourceBus(o, target, 0); }, true,
            [](auto& s) { return s.bus == AudioBus::Master; }},
        {"bus 6", [&] { return t.setSourceBus(o, target, 6); }, false},
        {"playOnStart 1", [&] { return t.setSourcePlayOnStart(o, target, 1); }, true,
            [](auto& s) { return s.playOnStart; }},
        {"playOnStart 2", [&] { return t.setSourcePlayOnStart(o, target, 2); }, false},
        {"playOnStart -1", [&] { return t.setSourcePlayOnStart(o, target, -1); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets all six settings to values that no accepted case stores, so a write is told apart
        // from what was there before.
        source->volume = 0.7f;
        source->minDistance = 3.0f;
        source->maxDistance = 30.0f;
        source->rolloff = 0.3f;
        source->bus = AudioBus::SFX;
        source->playOnStart = false;
        // Stops at the first wrong answer, because the result decides which of the two checks
        // below makes sense.
        ASSERT_EQ(c.call(), c.accepted ? 1 : 0);
        if (c.accepted) {
            EXPECT_TRUE(c.stored(*source));
            continue;
        }
        // Looks at every setting, not just the one the case aimed at, so a refused call can't
        // quietly alter a neighbour.
        EXPECT_EQ(source->volume, 0.7f);
        EXPECT_EQ(source->minDistance, 3.0f);
        EXPECT_EQ(source->maxDistance, 30.0f);
        EXPECT_EQ(source->rolloff, 0.3f);
        EXPECT_EQ(source->bus, AudioBus::SFX);
        EXPECT_FALSE(source->playOnStart);
    }
}

TEST_F(ModuleWorldFacilitiesTest, SourceFilesStayInsideTheProject)
{
    ASSERT_EQ(v1.setSourceFile(owner.handle, target, "Audio/rain.ogg"), 1);
    // Kept as the value each refused path below must leave in place.
    const std::string inside = source->filePath;
    // The relative path is resolved against the project folder. weakly_canonical also works when
    // the file doesn't exist, and this test never creates it, so the slot can't be asking for an
    // existing file.
    EXPECT_EQ(fs::path(inside), fs::weakly_canonical(project.path() / "Audio/rain.ogg"));

    // Has to outlive the table below, which keeps only the pointer from c_str().
    const std::string tooLong(4097, 'a');
    const struct {
        const char* name;
        // Audio/../../secret.ogg climbs out of the project, but Audio/../Music/a.ogg would end up
        // inside it and is refused all the same, so a parent element is enough for a refusal.
        const char* path;
    } refused[] = {
        {"parent element", "Audio/../../secret.ogg"},
        {"down and up again", "Audio/../Music/a.ogg"},
        {"absolute", "/etc/passwd"},
        {"null", nullptr},
        {"4097 bytes", tooLong.c_str()},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(v1.setSourceFile(owner.handle, target, c.path), 0);
        EXPECT_EQ(source->filePath, inside);
    }
    // An empty path clears the file.
    EXPECT_EQ(v1.setSourceFile(owner.handle, target, ""), 1);
    // An empty string is a request to clear, whereas the null pointer in the list above is an
    // error that keeps the old file.
    EXPECT_TRUE(source->filePath.empty());
}

TEST_F(ModuleWorldFacilitiesTest, QuestEventsAreTheQuestServicesOwn)
{
    QuestSystem& quests = QuestSystem::getInstance();
    // The quest system is a single shared instance whose counts may already hold events from
    // earlier tests, so the checks compare with this starting count.
    const int32_t before = quests.factCount("facility.event", "door");
    EXPECT_EQ(v2.emitQuestEvent(owner.handle, "facility.event", "door"), 1);
    EXPECT_EQ(quests.factCount("facility.event", "door"), before + 1);
    // An event needs a name. The refused call must not count as a fact either, so the total stays
    // at one above the start.
    EXPECT_EQ(v2.emitQuestEvent(owner.handle, "", "door"), 0);
    EXPECT_EQ(quests.factCount("facility.event", "door"), before + 1);
}

} // namespace
