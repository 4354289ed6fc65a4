/*
 * Checks the legacy player controls service and the character capsules service on a player that
 * has a first-person controller, a character controller and, where needed, fake drivers. The
 * drivers are component types made in memory whose hooks count into a LegacyDriverState, so a test
 * can tell whether a call reached them. Tests call the slots as an owner placed under a parent,
 * because requesting the parent's destruction separates the strict slots from the relaxed ones.
 * The last test runs the slots through the shared frame check with a second scene's entity. The
 * driver states must outlive both scenes.
 */
#include "Support/ModuleQueryStubs.h"
#include "Support/TestModuleTypes.h"

#include "Gameplay/Player/FirstPersonController.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentType.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;
using namespace SolvarinTest;

// The instance of a driver: its lifecycle calls and what its clear action answers. At file scope because the
// fixture keeps them.
struct LegacyDriverState {
    int enables = 0;
    int disables = 0;
    int clears = 0;
    // What the clear action returns: 1 for success. A test sets it to 0 to make the driver itself
    // refuse.
    uint32_t answer = 1;
};

namespace {

// The cast holds only because driverType makes the type's create function return the state's
// address, so the instance pointer is the state itself.
LegacyDriverState& stateOf(void* instance)
{
    return *static_cast<LegacyDriverState*>(instance);
}
void countEnable(void* instance)
{
    ++stateOf(instance).enables;
}
void countDisable(void* instance)
{
    ++stateOf(instance).disables;
}
// Counts before it answers, so a clear that the driver refuses still shows up in the counter.
uint32_t clear(void* instance)
{
    ++stateOf(instance).clears;
    return stateOf(instance).answer;
}

// Builds a component type around a state that the caller owns. The "interaction.clear" action is
// what makes the component count as a driver for the service: with clears false the component
// attaches normally but is not found as a player control.
std::shared_ptr<GameComponentType> driverType(
    LegacyDriverState& state, const std::string& id, bool clears = true)
{
    auto type = std::make_shared<GameComponentType>();
    type->typeId = type->name = id;
    // One type serves one state: create hands out the same address for every instance, so each
    // driver needs its own type and state if the counts are to stay apart.
    type->descriptor.create = createReturning(&state);
    type->descriptor.destroy = dummy<SVInstanceFn>();
    type->descriptor.onEnable = &countEnable;
    type->descriptor.onDisable = &countDisable;
    if (clears)
        type->componentActions.emplace_back("interaction.clear", &clear);
    return type;
}

} // namespace

// An owner under a parent; a player with a first-person controller and a character controller; an entity of
// another scene.
class LegacyControlsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The owner hangs under a parent so that a test can put it on its way out by destroying
        // the parent, without naming the owner itself.
        owner->getTransform()->setParent(parent->getTransform(), false);
        firstPerson = player->addComponent<FirstPersonController>();
        character = player->addComponent<CharacterController>();
    }
    // Runs before the members are destroyed, so both scenes are still alive when the host forgets
    // them.
    void TearDown() override
    {
        ModuleHost::forgetScene(&scene);
        ModuleHost::forgetScene(&other);
    }

    // The entity handle and the instance id are both read from the component, so it must still
    // exist, even if its removal has been requested.
    SVComponentHandle handleOf(Component* component)
    {
        return {handleFor(component->getEntity()), component->getInstanceId()};
    }
    uint64_t self() { return handleFor(owner); }
    /// A driver's state that lives until the scenes have destroyed their components, whose hooks write to it.
    LegacyDriverState& newDriverState() { return driverStates.emplace_back(); }

    ModuleHost::ExecutionScope execution;
    // A deque, because emplace_back leaves references to earlier elements valid, whereas a growing
    // vector would move them and break the references the tests hold. It is declared before the
    // scenes, so it is destroyed after them.
    std::deque<LegacyDriverState> driverStates;
    Scene scene {"Controls"};
    Scene other {"Other"};
    Entity* parent = scene.createEntity("Parent");
    Entity* owner = scene.createEntity("Owner");
    Entity* player = scene.createEntity("Player");
    Entity* foreign = other.createEntity("Foreign");
    FirstPersonController* firstPerson = nullptr;
    CharacterController* character = nullptr;
    // Version 3 is the widest table used here; the version test compares it with 1 and 2.
    const SVLegacyPlayerControlsService& controls
        = SlotFrame::service<SVLegacyPlayerControlsService>("Solvarin.LegacyPlayerControls", 3);
    const SVCharacterCapsulesService& capsules
        = SlotFrame::service<SVCharacterCapsulesService>("Solvarin.CharacterCapsules", 1);
};

TEST_F(LegacyControlsTest, FindsTheControllerOrTheOneDriver)
{
    LegacyDriverState& first = newDriverState();
    LegacyDriverState& second = newDriverState();
    LegacyDriverState& plain = newDriverState();
    // A component without the clear action sits on the player from the start. It must neither be
    // returned as the driver nor count as a second one, or the driver lookup below would fail.
    attachGameComponent(player, driverType(plain, "test.plain", false));
    GameComponent* driver = attachGameComponent(player, driverType(first, "test.driver"));
    SVComponentHandle found {};
    // Starts at 7, so reading 1 proves that the slot wrote it.
    int32_t enabled = 7;
    ASSERT_EQ(controls.findPlayerControl(
                  self(), handleFor(player), SV_PLAYER_CONTROL_FIRST_PERSON, &found, &enabled),
        1);
    EXPECT_EQ(found.component, firstPerson->getInstanceId());
    EXPECT_EQ(enabled, 1);
    ASSERT_EQ(
        controls.findPlayerControl(self(), handleFor(player), SV_PLAYER_CONTROL_DRIVER, &found, &enabled), 1);
    EXPECT_EQ(found.component, driver->getInstanceId());
    // Kinds on either side of the valid ones are refused, and the handle left over from the driver
    // lookup is cleared.
    for (const uint32_t kind : {0u, 3u}) {
        EXPECT_EQ(controls.findPlayerControl(self(), handleFor(player), kind, &found, &enabled), 0);
        EXPECT_EQ(found.component, 0u);
    }

    // Two drivers: none is the player's, yet each answers to its handle.
    GameComponent* another = attachGameComponent(player, driverType(second, "test.second"));
    EXPECT_EQ(
        controls.findPlayerControl(self(), handleFor(player), SV_PLAYER_CONTROL_DRIVER, &found, &enabled), 0);
    for (GameComponent* each : {driver, another}) {
        // Pairs each component with its own state, so a disable that reached the wrong driver
        // would leave a count at 0.
        LegacyDriverState& state = each == driver ? first : second;
        EXPECT_EQ(controls.setPlayerControlEnabled(self(), handleOf(each), 0), 1);
        EXPECT_FALSE(each->isEnabled());
        EXPECT_EQ(state.disables, 1);
    }
    // A component that is no control, and an id of no component, are refused.
    EXPECT_EQ(controls.setPlayerControlEnabled(self(), handleOf(character), 0), 0);
    // The entity is valid here, but instance id 0 names no component.
    EXPECT_EQ(controls.setPlayerControlEnabled(self(), {handleFor(player), 0}, 0), 0);

    // While the iteration scope is open, the requested removal leaves the object in place, so
    // firstPerson can still be read for its handle. The service must already treat it as gone.
    Scene::IterationScope phase(scene);
    ASSERT_TRUE(scene.requestRemoveComponent(player, firstPerson));
    EXPECT_EQ(controls.findPlayerControl(
                  self(), handleFor(player), SV_PLAYER_CONTROL_FIRST_PERSON, &found, &enabled),
        0);
    EXPECT_EQ(controls.setPlayerControlEnabled(self(), handleOf(firstPerson), 0), 0);
}

TEST_F(LegacyControlsTest, EnablingCallsTheHooksOnlyOnAChange)
{
    LegacyDriverState& state = newDriverState();
    GameComponent* driver = attachGameComponent(player, driverType(state, "test.driver"));
    ASSERT_TRUE(driver->isEnabled());
    // A copy of the counters after attaching. The steps compare differences against it, so hook
    // calls made during the attachment do not matter.
    const LegacyDriverState attached = state;
    struct Step {
        uint32_t enabled;
        int32_t accepted;
        int enables;
        int disables;
    };
    // The last two numbers are totals since attaching. Enabling an enabled driver calls nothing,
    // the first 0 calls onDisable once, and the second 0 adds nothing. The values 2 and 0xFFFFFFFF
    // are refused instead of being read as true, so the driver is still disabled and the final 1
    // calls onEnable once.
    for (const Step& step : std::vector<Step> {
             {1, 1, 0, 0}, {0, 1, 0, 1}, {0, 1, 0, 1}, {2, 0, 0, 1}, {0xFFFFFFFFu, 0, 0, 1}, {1, 1, 1, 1}}) {
        SCOPED_TRACE(step.enabled);
        EXPECT_EQ(controls.setPlayerControlEnabled(self(), handleOf(driver), step.enabled), step.accepted);
        EXPECT_EQ(state.enables - attached.enables, step.enables);
        EXPECT_EQ(state.disables - attached.disables, step.disables);
    }
    // The same slot also switches the built-in controller, which has no driver hooks to count.
    EXPECT_EQ(controls.setPlayerControlEnabled(self(), handleOf(firstPerson), 0), 1);
    EXPECT_FALSE(firstPerson->isEnabled());
}

TEST_F(LegacyControlsTest, CameraAndFootstepsNeedTheController)
{
    LegacyDriverState& state = newDriverState();
    GameComponent* driver = attachGameComponent(player, driverType(state, "test.driver"));
    // Footsteps are off, yet traversalFootstep still answers 1: the answer tells that the
    // controller took the call, not that a step was played.
    firstPerson->enableFootsteps = false;
    EXPECT_EQ(controls.adoptCameraLook(self(), handleOf(firstPerson)), 1);
    EXPECT_EQ(controls.traversalFootstep(self(), handleOf(firstPerson)), 1);
    EXPECT_EQ(controls.adoptCameraLookRelaxed(self(), handleOf(firstPerson)), 1);
    // A driver is a valid player control, but these three slots need the first-person controller
    // and refuse it.
    EXPECT_EQ(controls.adoptCameraLook(self(), handleOf(driver)), 0);
    EXPECT_EQ(controls.traversalFootstep(self(), handleOf(driver)), 0);
    EXPECT_EQ(controls.adoptCameraLookRelaxed(self(), handleOf(driver)), 0);

    // Clearing is the driver's action; the controller has none.
    EXPECT_EQ(controls.clearControlInteraction(self(), handleOf(firstPerson)), 0);
    EXPECT_EQ(controls.clearControlInteraction(self(), handleOf(driver)), 1);
    // The slot passes the driver's own answer on, so a 0 from the action becomes a refusal.
    state.answer = 0;
    EXPECT_EQ(controls.clearControlInteraction(self(), handleOf(driver)), 0);
    // Both calls on the driver reached its action, including the one answered with 0. The call on
    // the controller reached none.
    EXPECT_EQ(state.clears, 2);
}

TEST_F(LegacyControlsTest, RelaxedSlotsServeAnOwnerOnItsWayOut)
{
    LegacyDriverState& state = newDriverState();
    GameComponent* driver = attachGameComponent(player, driverType(state, "test.driver"));
    // The scope delays the destruction, so the owner still exists with a valid handle while its
    // parent is marked to go. Without it there would be no owner left to call as.
    Scene::IterationScope phase(scene);
    ASSERT_TRUE(scene.requestDestroyEntity(parent));
    // Strict slots refuse an owner whose parent is going, even though the target is untouched.
    EXPECT_EQ(controls.setPlayerControlEnabled(self(), handleOf(driver), 0), 0);
    EXPECT_EQ(controls.adoptCameraLook(self(), handleOf(firstPerson)), 0);
    // The relaxed slot is lenient about the owner, not about the value: 2 is still refused.
    EXPECT_EQ(controls.setPlayerControlEnabledRelaxed(self(), handleOf(driver), 2), 0);
    EXPECT_EQ(controls.setPlayerControlEnabledRelaxed(self(), handleOf(driver), 0), 1);
    EXPECT_FALSE(driver->isEnabled());
    // Clearing has no separate relaxed slot here; the ordinary one serves a leaving owner.
    EXPECT_EQ(controls.clearControlInteraction(self(), handleOf(driver)), 1);
    EXPECT_EQ(controls.adoptCameraLookRelaxed(self(), handleOf(firstPerson)), 1);
    // The handle must still name the controller itself: another id on the same entity is refused.
    EXPECT_EQ(
        controls.adoptCameraLookRelaxed(self(), {handleFor(player), firstPerson->getInstanceId() + 1}), 0);

    character->velocity = {1, 2, 3};
    const SVCharacterCapsule capsule {1.5f, 0.3f, 1};
    // The strict write must fail without touching the character, and the relaxed one then applies
    // the same capsule.
    EXPECT_EQ(capsules.writeCharacterCapsule(self(), handleOf(character), &capsule), 0);
    EXPECT_EQ(capsules.writeCharacterCapsuleRelaxed(self(), handleOf(character), &capsule), 1);
    EXPECT_FLOAT_EQ(character->height, 1.5f);
    // The relaxed write also stops the character: y was 2 before it. The strict write keeps the
    // velocity, as the capsule test checks.
    EXPECT_EQ(character->velocity.y, 0.0f);
}

TEST_F(LegacyControlsTest, VersionsGrowByTheirSlots)
{
    const auto& v1 = SlotFrame::service<SVLegacyPlayerControlsService>("Solvarin.LegacyPlayerControls", 1);
    const auto& v2 = SlotFrame::service<SVLegacyPlayerControlsService>("Solvarin.LegacyPlayerControls", 2);
    // The table grows by 24 bytes and then by 8, which is room for three and then one more 8-byte
    // function pointer. A module reads slots by their place in the table, so new ones may only be
    // added at the end.
    EXPECT_EQ(v1.size, 32u);
    EXPECT_EQ(v2.size, 56u);
    EXPECT_EQ(controls.size, 64u);
    // Slots of an older version are the same functions in the newer table.
    EXPECT_EQ(v1.adoptCameraLook, controls.adoptCameraLook);
    EXPECT_EQ(v2.setPlayerControlEnabledRelaxed, controls.setPlayerControlEnabledRelaxed);
    // Compares addresses, not contents: asking again for the same version must give the same
    // table, so a reference to it can be kept.
    EXPECT_EQ(
        &controls, &SlotFrame::service<SVLegacyPlayerControlsService>("Solvarin.LegacyPlayerControls", 3));
}

TEST_F(LegacyControlsTest, CapsuleWritesKeepTheirFloors)
{
    SVComponentHandle found {};
    SVCharacterCapsule read {};
    ASSERT_EQ(capsules.readCharacterCapsule(self(), handleFor(player), &found, &read), 1);
    EXPECT_EQ(found.component, character->getInstanceId());
    // The values of a character controller nobody has changed. The loop below restores the same
    // height and radius before each case.
    EXPECT_FLOAT_EQ(read.height, 2.0f);
    EXPECT_FLOAT_EQ(read.radius, 0.5f);
    EXPECT_EQ(read.enabled, 1u);
    // A null capsule output fails the whole read, and the handle that was filled just before is
    // cleared.
    EXPECT_EQ(capsules.readCharacterCapsule(self(), handleFor(player), &found, nullptr), 0);
    EXPECT_EQ(found.entity, 0u);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        SVCharacterCapsule capsule;
        int32_t accepted;
    };
    // The floors themselves are allowed: height 0.05 with radius 0.01 passes, while 0.04 or 0.009
    // is refused. NaN needs its own case because every ordered comparison with it is false, so a
    // plain "below the floor" check would let it through.
    for (const Case& c : std::vector<Case> {{{0.04f, 0.3f, 1}, 0}, {{1.0f, 0.009f, 1}, 0},
             {{0.05f, 0.01f, 1}, 1}, {{1.0f, 0.3f, 2}, 0}, {{nan, 0.3f, 1}, 0},
             {{1.0f, std::numeric_limits<float>::infinity(), 1}, 0}, {{1.8f, 0.4f, 0}, 1}}) {
        SCOPED_TRACE(std::to_string(c.capsule.height) + " " + std::to_string(c.capsule.radius));
        // Reset for each case, so that a refused write can be told from an accepted one by the
        // values left behind.
        character->height = 2.0f;
        character->radius = 0.5f;
        character->setEnabled(true);
        character->velocity = {1, 0, 0};
        EXPECT_EQ(capsules.writeCharacterCapsule(self(), handleOf(character), &c.capsule), c.accepted);
        EXPECT_FLOAT_EQ(character->height, c.accepted ? c.capsule.height : 2.0f);
        EXPECT_FLOAT_EQ(character->radius, c.accepted ? c.capsule.radius : 0.5f);
        // A refused write leaves the controller enabled, as it was reset. An accepted one follows
        // the capsule: 1.8 by 0.4 with enabled 0 ends up disabled.
        EXPECT_EQ(character->isEnabled(), !c.accepted || c.capsule.enabled == 1);
        EXPECT_EQ(character->velocity.x, 1.0f) << "the strict write leaves the motion";
    }
    EXPECT_EQ(capsules.writeCharacterCapsule(self(), handleOf(character), nullptr), 0);

    // The relaxed write on a disabled controller that stays disabled still stops it.
    character->setEnabled(false);
    character->velocity = {1, 2, 3};
    // Input and override are set as well as velocity, since any of them left over could move the
    // character again once it is enabled.
    character->moveInput = {1, 1};
    character->moveOverride = {0, 0, 1};
    character->moveOverrideActive = true;
    const SVCharacterCapsule off {1.0f, 0.3f, 0};
    EXPECT_EQ(capsules.writeCharacterCapsuleRelaxed(self(), handleOf(character), &off), 1);
    EXPECT_FALSE(character->isEnabled());
    EXPECT_EQ(character->velocity.lengthSquared(), 0.0f);
    EXPECT_EQ(character->moveInput.x, 0.0f);
    EXPECT_EQ(character->moveOverride.z, 0.0f);
    EXPECT_FALSE(character->moveOverrideActive);

    // The motion reset touches nothing else.
    character->velocity = {1, 2, 3};
    character->moveOverrideActive = true;
    player->getTransform()->setLocalPosition({4, 5, 6});
    // The reset works on a controller that is still disabled from the write above, and must not
    // enable it.
    EXPECT_EQ(capsules.resetCharacterMotion(self(), handleOf(character)), 1);
    EXPECT_EQ(character->velocity.lengthSquared(), 0.0f);
    EXPECT_FALSE(character->moveOverrideActive);
    EXPECT_FALSE(character->isEnabled());
    EXPECT_FLOAT_EQ(player->getTransform()->getLocalPosition().x, 4.0f);

    // A handle naming another component of the entity is refused by every write.
    const SVComponentHandle wrong = handleOf(firstPerson);
    // This capsule asks for enabled 1 while the character is disabled. Had either write fallen
    // back to the entity's character controller, the final check would find it enabled.
    const SVCharacterCapsule on {1.0f, 0.3f, 1};
    EXPECT_EQ(capsules.writeCharacterCapsule(self(), wrong, &on), 0);
    EXPECT_EQ(capsules.writeCharacterCapsuleRelaxed(self(), wrong, &on), 0);
    EXPECT_EQ(capsules.resetCharacterMotion(self(), wrong), 0);
    EXPECT_FALSE(character->isEnabled());
}

TEST_F(LegacyControlsTest, EverySlotFollowsTheFrame)
{
    LegacyDriverState& state = newDriverState();
    LegacyDriverState& foreignState = newDriverState();
    GameComponent* driver = attachGameComponent(player, driverType(state, "test.driver"));
    // The foreign entity gets the same three kinds of component, so a refusal there is due to its
    // scene and not to a missing component. Both arrays must keep the same order, as one index is
    // used for either.
    Component* foreignParts[]
        = {foreign->addComponent<FirstPersonController>(), foreign->addComponent<CharacterController>(),
            attachGameComponent(foreign, driverType(foreignState, "test.driver"))};
    Component* playerParts[] = {firstPerson, character, driver};
    // Component handles name the player's components, or the foreign entity's for the other scene.
    const auto named = [&](uint64_t second, size_t index) {
        // Any handle other than the foreign one picks the player's component, so a handle that
        // names neither entity still comes with a real instance id. For example, the foreign
        // handle with index 2 gives the foreign driver.
        Component* component = second == handleFor(foreign) ? foreignParts[index] : playerParts[index];
        return SVComponentHandle {second, component->getInstanceId()};
    };
    // These indexes follow the order of the two arrays above; reordering one without the other
    // would pair slots with the wrong components.
    constexpr size_t kFirstPerson = 0, kCharacter = 1, kDriver = 2;
    std::vector<uint8_t> handle(sizeof(SVComponentHandle)), capsule(sizeof(SVCharacterCapsule));
    // Equal to the default capsule, so the cases that write it can run repeatedly without changing
    // what the read slot returns.
    const SVCharacterCapsule shape {2.0f, 0.5f, 1};
    const auto handleOut = [&] { return reinterpret_cast<SVComponentHandle*>(handle.data()); };
    // The first flag is true for clearControlInteraction, resetCharacterMotion and the three
    // relaxed slots, and false for the strict ones. A new slot needs it set to match how it treats
    // an owner that is leaving.
    const std::vector<SlotFrame::Case> cases = {
        {"findPlayerControl",
            [&](uint64_t o, uint64_t t) {
                int32_t enabled = 0;
                return controls.findPlayerControl(o, t, SV_PLAYER_CONTROL_DRIVER, handleOut(), &enabled) == 1;
            },
            false, true, &handle, true,
            [&](uint64_t o) {
                // The handle output is valid here, so the null enabled pointer is the only thing
                // for the slot to refuse.
                return controls.findPlayerControl(o, handleFor(player), 1, handleOut(), nullptr) == 1;
            }},
        {"setPlayerControlEnabled",
            [&](uint64_t o, uint64_t t) {
                // Writes 1, the state the driver already has, so running the case again changes
                // nothing.
                return controls.setPlayerControlEnabled(o, named(t, kDriver), 1) == 1;
            },
            false, true, nullptr, true},
        {"adoptCameraLook",
            [&](uint64_t o, uint64_t t) { return controls.adoptCameraLook(o, named(t, kFirstPerson)) == 1; },
            false, true, nullptr, true},
        {"traversalFootstep",
            [&](uint64_t o, uint64_t t) {
                return controls.traversalFootstep(o, named(t, kFirstPerson)) == 1;
            },
            false, true, nullptr, true},
        {"clearControlInteraction",
            [&](uint64_t o, uint64_t t) {
                return controls.clearControlInteraction(o, named(t, kDriver)) == 1;
            },
            true, true, nullptr, true},
        {"setPlayerControlEnabledRelaxed",
            [&](uint64_t o, uint64_t t) {
                return controls.setPlayerControlEnabledRelaxed(o, named(t, kDriver), 1) == 1;
            },
            true, true, nullptr, true},
        {"adoptCameraLookRelaxed",
            [&](uint64_t o, uint64_t t) {
                return controls.adoptCameraLookRelaxed(o, named(t, kFirstPerson)) == 1;
            },
            true, true, nullptr, true},
        {"readCharacterCapsule",
            [&](uint64_t o, uint64_t t) {
                return capsules.readCharacterCapsule(
                           o, t, handleOut(), reinterpret_cast<SVCharacterCapsule*>(capsule.data()))
                    == 1;
            },
            false, true, &capsule, true,
            [&](uint64_t o) {
                // Both outputs are null here; the null capsule alone was checked in the capsule
                // test.
                return capsules.readCharacterCapsule(o, handleFor(player), nullptr, nullptr) == 1;
            }},
        {"writeCharacterCapsule",
            [&](uint64_t o, uint64_t t) {
                return capsules.writeCharacterCapsule(o, named(t, kCharacter), &shape) == 1;
            },
            false, true, nullptr, true},
        {"resetCharacterMotion",
            [&](uint64_t o, uint64_t t) {
                return capsules.resetCharacterMotion(o, named(t, kCharacter)) == 1;
            },
            true, true, nullptr, true},
        {"writeCharacterCapsuleRelaxed",
            [&](uint64_t o, uint64_t t) {
                return capsules.writeCharacterCapsuleRelaxed(o, named(t, kCharacter), &shape) == 1;
            },
            true, true, nullptr, true},
    };
    // The player is the second entity and the foreign one comes last. These handles reach the
    // lambdas as t, and named() relies on that to choose the matching component.
    SlotFrame::check(cases, {scene, owner, parent, self(), handleFor(player), handleFor(foreign)});
}
