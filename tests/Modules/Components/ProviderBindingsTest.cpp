/*
 * Attaches test-made module components to entities in short-lived scenes and checks which provider
 * roles they get, how the records they hand over are checked, and how those values reach the
 * first-person and third-person controllers. A ProviderState is the shared link: it holds the
 * records and the answer that the component type reports, so a test edits the state after
 * attaching and then triggers a sync, a refresh or a change of the enabled flag to have the host
 * read it. Taking a role happens at attach, so the controllers and states a case depends on are
 * set up first. Refusals show up as a fault message when the component is made and as a false
 * return when it is synced later.
 */
#include "Gameplay/Player/FirstPersonController.h"
#include "Gameplay/Player/FirstPersonViewBinding.h"
#include "Gameplay/Damage/LegacyHitReaction.h"
#include "Gameplay/Player/ThirdPersonController.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Scene.h"
#include "Support/NonFinite.h"
#include "Support/TestModuleTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Solvarin;
using SolvarinTest::ProviderState;

namespace {

using Solvarin::Testing::kNaN;

// Builds a new type around `state` on each call, so two calls with the same type ID still give two
// separate types. The component comes back even when it was refused, which lets callers read its
// fault message straight from the result.
GameComponent* attach(Entity* entity, ProviderState& state, uint32_t roles, const std::string& typeId)
{
    return SolvarinTest::attachGameComponent(entity, SolvarinTest::makeProviderType(state, roles, typeId));
}

} // namespace

// A role has one provider per entity: a second is refused at construction; once the first is removed a
// new one is accepted (a driver's controller is still pending removal then, so a driver is not).
TEST(ProviderBindings, ASecondProviderOfARoleIsRefused)
{
    using namespace SolvarinTest;
    // One row per role, plus one for a controller that no module added. `refusal` is compared with
    // the whole fault message, so a change of wording in the host must be made here too.
    struct Case {
        const char* name;
        uint32_t role;
        // Puts a plain ThirdPersonController on the entity in place of the first provider, to show
        // that it blocks a driver with the same message as another driver would.
        bool builtInController;
        const char* refusal;
        bool acceptedAfterRemoval;
    };
    const Case cases[] = {
        {"view", ViewRole, false, "Entity already has a first-person view", true},
        {"locomotion", LocomotionRole, false, "Entity already has a first-person locomotion provider", true},
        {"driver", DriverRole, false, "Entity already has a third-person driver", false},
        {"driver beside a built-in controller", DriverRole, true, "Entity already has a third-person driver",
            false},
        {"grip", GripRole, false, "Entity already has a third-person grip provider", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene("Providers");
        Entity* entity = scene.createEntity("Player");
        // Separate states keep the records of the three components apart, so editing or reading
        // one cannot affect another.
        ProviderState first, second, third;
        // Stays null in the built-in row, where no first provider exists and the removal half of
        // the test has nothing to remove.
        GameComponent* held = nullptr;
        if (c.builtInController)
            entity->addComponent<ThirdPersonController>();
        else
            held = attach(entity, first, c.role, "test.first");
        // The refused component is still attached to the entity, with a fault, which is why it has
        // to be removed further down.
        GameComponent* refused = attach(entity, second, c.role, "test.second");
        EXPECT_EQ(refused->getFaultMessage(), c.refusal);
        if (!held)
            continue;
        // The refusal must fall on the newcomer alone: the provider that already holds the role
        // goes on without a fault.
        EXPECT_FALSE(held->isFaulted());
        entity->removeComponent(refused);
        entity->removeComponent(held);
        // The flag is negated because the check is on the fault: a view has acceptedAfterRemoval
        // true and so expects isFaulted() false, a driver has false and expects true.
        EXPECT_EQ(attach(entity, third, c.role, "test.third")->isFaulted(), !c.acceptedAfterRemoval);
    }
}

// The grip record's rules; a refused record leaves the grip settings as they were.
TEST(ProviderBindings, GripRecordsAreCheckedBeforeTheyReplaceTheGrip)
{
    // The rows below put c_str() pointers into the record, so these strings have to live until the
    // loop is done. Their lengths stand on either side of the name limit: 256 bytes pass and 257
    // do not.
    const std::string name256(256, 'b'), name257(257, 'b');
    struct Case {
        const char* name;
        // Gets the record and the callback's answer separately, so a row can also make the
        // callback itself report failure while the record stays valid.
        std::function<void(SVThirdPersonGrip&, int&)> edit;
        bool accepted;
        // The prop ID expected after the sync. It is the held entity's text read as hexadecimal,
        // in either letter case: "00000000000000aB" gives 0xab. An empty text is accepted and
        // gives 0.
        uint64_t propId;
    };
    // Bones are needed once the weight is above 0: three null bones pass at weight 0, while a
    // single empty or null one fails at 0.5. The length limit on names does not depend on the
    // weight, as the 257-byte bone name at weight 0 shows.
    const Case cases[] = {
        {"weight 0 without bones",
            [](auto& g, int&) {
                // The comma operators chain the assignments into one statement; the null goes to
                // bone 2 first and is then passed on to 1 and 0.
                g.weight = 0.0f, g.boneNames[0] = g.boneNames[1] = g.boneNames[2] = nullptr;
            },
            true, 0},
        {"weight 0.5 with an empty third bone", [](auto& g, int&) { g.weight = 0.5f, g.boneNames[2] = ""; },
            false, 0},
        {"weight 0.5 without a first bone", [](auto& g, int&) { g.weight = 0.5f, g.boneNames[0] = nullptr; },
            false, 0},
        {"weight 1", [](auto& g, int&) { g.weight = 1.0f; }, true, 0},
        {"weight 1.0001", [](auto& g, int&) { g.weight = 1.0001f; }, false, 0},
        {"weight minus zero", [](auto& g, int&) { g.weight = -0.0f; }, true, 0},
        {"weight NaN", [](auto& g, int&) { g.weight = kNaN; }, false, 0},
        {"held entity of value 0", [](auto& g, int&) { g.heldEntity = "0000000000000000"; }, false, 0},
        {"held entity", [](auto& g, int&) { g.heldEntity = "00000000000000aB"; }, true, 0xab},
        {"held entity of 15 digits", [](auto& g, int&) { g.heldEntity = "00000000000000a"; }, false, 0},
        {"held entity not hexadecimal", [](auto& g, int&) { g.heldEntity = "00000000000000ag"; }, false, 0},
        {"empty held entity", [](auto& g, int&) { g.heldEntity = ""; }, true, 0},
        {"empty grip name", [](auto& g, int&) { g.gripName = ""; }, false, 0},
        {"grip name of 256 bytes", [&](auto& g, int&) { g.gripName = name256.c_str(); }, true, 0},
        {"grip name of 257 bytes", [&](auto& g, int&) { g.gripName = name257.c_str(); }, false, 0},
        {"bone name of 257 bytes at weight 0",
            [&](auto& g, int&) { g.weight = 0.0f, g.boneNames[1] = name257.c_str(); }, false, 0},
        {"grip value 1e6", [](auto& g, int&) { g.gripValues[8] = -1.0e6f; }, true, 0},
        {"grip value past 1e6", [](auto& g, int&) { g.gripValues[8] = 1.000001e6f; }, false, 0},
        {"answer 0", [](auto&, int& answer) { answer = 0; }, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene("Providers");
        ProviderState state;
        // Nine different values make a mix-up between members visible, since a value that lands in
        // the wrong place no longer matches its index plus one.
        for (int i = 0; i < 9; ++i)
            state.grip.gripValues[i] = static_cast<float>(i + 1);
        // Attaching reads the still valid record once, which gives the grip a known starting point
        // before the row's edit is tried.
        GameComponent* provider
            = attach(scene.createEntity("Player"), state, SolvarinTest::GripRole, "test.grip");
        ASSERT_NE(provider->thirdPersonGrip(), nullptr);
        // Marks the new record. After an accepted sync positionOffset.x is 0.5; after a refused
        // one it must still be the 1.0 read at attach.
        state.grip.gripValues[0] = 0.5f;
        c.edit(state.grip, state.answer);
        EXPECT_EQ(provider->syncThirdPersonGrip(), c.accepted);
        const ThirdPersonGripSettings& grip = *provider->thirdPersonGrip();
        // A bad record on a later sync is turned down without faulting the component, unlike a bad
        // first record, which is tested at the end.
        EXPECT_FALSE(provider->isFaulted());
        EXPECT_EQ(grip.propId, c.propId);
        EXPECT_FLOAT_EQ(grip.positionOffset.x, c.accepted ? 0.5f : 1.0f);
        // Guards against a partial copy. In the row with weight 0.5 and an empty third bone, for
        // instance, supportWeight must stay 1.0 and not become 0.5.
        if (!c.accepted) {
            EXPECT_EQ(grip.weaponBone, "RightHand");
            EXPECT_FLOAT_EQ(grip.supportWeight, 1.0f);
        }
    }

    // Values go to the grip in the record's order; a refused first record fails construction.
    Scene scene("Providers");
    ProviderState state;
    for (int i = 0; i < 9; ++i)
        state.grip.gripValues[i] = static_cast<float>(i + 1);
    GameComponent* provider
        = attach(scene.createEntity("Player"), state, SolvarinTest::GripRole, "test.grip");
    const ThirdPersonGripSettings& grip = *provider->thirdPersonGrip();
    EXPECT_EQ(grip.supportEndBone, "LeftHand");
    // Index 3 holds 4 and must arrive in rotationOffset.x; index 8 holds 9 and must arrive in
    // supportTarget.z.
    EXPECT_FLOAT_EQ(grip.rotationOffset.x, 4.0f);
    EXPECT_FLOAT_EQ(grip.supportTarget.z, 9.0f);
    // Above the upper bound of 1. The new component on the second entity reads it as its first
    // record and so faults while it is being made.
    state.grip.weight = 2.0f;
    EXPECT_EQ(
        attach(scene.createEntity("Other"), state, SolvarinTest::GripRole, "test.grip")->getFaultMessage(),
        "Invalid third-person grip settings");
}

// The driver record's rules, at the boundaries the host draws.
TEST(ProviderBindings, DriverRecordsAreCheckedAtTheirBounds)
{
    // The service text may have 160 bytes and the profile text 63, so each limit gets a string
    // that just fits and one that is a byte too long. The rows keep pointers into these strings.
    const std::string text160(160, 'v'), text161(161, 'v'), text63(63, 'p'), text64(64, 'p');
    struct Case {
        const char* name;
        std::function<void(SVThirdPersonDriverSettings&)> edit;
        bool accepted;
    };
    // The first row changes nothing and must pass, so a refusal in a later row comes from that
    // row's edit. Limits are inclusive: equal pitches, look button 2 and 1e6 pass. The vector row
    // shows a looser rule, where 1e9 passes but NaN does not.
    const Case cases[] = {
        {"defaults", [](auto&) {}, true},
        {"service of 160 bytes", [&](auto& s) { s.voiceRulesService = text160.c_str(); }, true},
        {"service of 161 bytes", [&](auto& s) { s.voiceRulesService = text161.c_str(); }, false},
        {"profile of 63 bytes", [&](auto& s) { s.voiceProfile = text63.c_str(); }, true},
        {"profile of 64 bytes", [&](auto& s) { s.voiceProfile = text64.c_str(); }, false},
        {"null profile", [](auto& s) { s.voiceProfile = nullptr; }, false},
        {"equal pitch limits", [](auto& s) { s.minPitch = s.maxPitch; }, true},
        {"min pitch above max", [](auto& s) { s.minPitch = s.maxPitch + 0.01f; }, false},
        {"look button 2", [](auto& s) { s.lookButton = 2; }, true},
        {"look button 3", [](auto& s) { s.lookButton = 3; }, false},
        {"look button -1", [](auto& s) { s.lookButton = -1; }, false},
        {"switch 2", [](auto& s) { s.meleeHitTriggers = 2; }, false},
        {"last float 1e6", [](auto& s) { s.meleeHitUpOffset = 1.0e6f; }, true},
        {"last float past 1e6", [](auto& s) { s.meleeHitUpOffset = 1.000001e6f; }, false},
        {"vector of any size", [](auto& s) { s.weaponSupportHandOffset[2] = 1.0e9f; }, true},
        {"vector NaN", [](auto& s) { s.weaponSupportHandOffset[2] = kNaN; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProviderState state;
        c.edit(state.driver);
        // The check works on the record alone, without a scene, entity or attached component, so a
        // failure here points at the rules and not at the attaching.
        EXPECT_EQ(ThirdPersonController::acceptsProjectSettings(state.driver), c.accepted);
    }
}

// A driver adds its controller with its settings and re-applies them on resync; a refused record adds
// nothing and faults the driver.
TEST(ProviderBindings, ADriverAddsAndSettlesItsController)
{
    Scene scene("Providers");
    Entity* entity = scene.createEntity("Player");
    ProviderState state;
    // One component takes both roles, so the hook handed to the controller has a grip to point to.
    GameComponent* driver
        = attach(entity, state, SolvarinTest::DriverRole | SolvarinTest::GripRole, "test.driver");
    auto* controller = entity->getComponent<ThirdPersonController>();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->getDriverHandle(), driver->getInstanceId());
    EXPECT_EQ(controller->voiceProfile, "hero");
    EXPECT_FLOAT_EQ(controller->walkSpeed, 2.5f);
    ASSERT_NE(controller->driverHook(), nullptr);
    // The pointers are compared, not the contents: the hook exposes the driver's own grip object,
    // so a later sync of the grip shows through the hook without another hand-over.
    EXPECT_EQ(controller->driverHook()->grip(), driver->thirdPersonGrip());

    state.driver.walkSpeed = 3.5f;
    state.grip.weight = 0.25f;
    // Makes the host read the edited records again: walkSpeed goes from 2.5 to 3.5 on the same
    // controller, and the grip weight becomes 0.25.
    EXPECT_TRUE(driver->fieldsApplied(true));
    EXPECT_FLOAT_EQ(controller->walkSpeed, 3.5f);
    EXPECT_FLOAT_EQ(controller->driverHook()->grip()->supportWeight, 0.25f);

    // A driver made disabled adds its controller disabled and hands it the hook only once enabled.
    Entity* idle = scene.createEntity("Idle");
    ProviderState idleState;
    // Built by hand because the component must be disabled before it is attached, and the attach
    // helper offers no step in between.
    auto made = std::make_unique<GameComponent>(
        SolvarinTest::makeProviderType(idleState, SolvarinTest::DriverRole, "test.driver"), idle);
    made->setEnabled(false);
    // Ownership moves to the entity and leaves `made` empty, so the returned pointer is used from
    // here on.
    auto* idleDriver = static_cast<GameComponent*>(idle->attachComponent(std::move(made)));
    auto* idleController = idle->getComponent<ThirdPersonController>();
    ASSERT_NE(idleController, nullptr);
    EXPECT_FALSE(idleController->isEnabled());
    EXPECT_EQ(idleController->driverHook(), nullptr);
    idleDriver->setEnabled(true);
    EXPECT_TRUE(idleController->isEnabled());
    EXPECT_NE(idleController->driverHook(), nullptr);

    Entity* other = scene.createEntity("Other");
    ProviderState refused;
    // One above the highest accepted look button, so the driver's record is refused while the
    // component is being made.
    refused.driver.lookButton = 3;
    EXPECT_EQ(attach(other, refused, SolvarinTest::DriverRole, "test.driver")->getFaultMessage(),
        "Cannot attach third-person driver");
    EXPECT_EQ(other->getComponent<ThirdPersonController>(), nullptr);
}

// Disabling and removing a provider each hand the first-person roles back to the authored settings and cut
// the driven controller's hook; afterwards refreshing the controller does not take them again. Enabling takes
// them back. A fault leaves every binding as it was, with the provider's last settings, and asks it nothing.
TEST(ProviderBindings, BindingsAreReleasedOnDisableAndRemovalAndKeptOnAFault)
{
    // The three ways a provider can stop working; the loop gives each a new scene, so no binding
    // carries over to the next.
    enum class How { Disable, Fault, Remove };
    for (How how : {How::Disable, How::Fault, How::Remove}) {
        SCOPED_TRACE(static_cast<int>(how));
        Scene scene("Providers");
        Entity* entity = scene.createEntity("Player");
        // Added before the provider, so that attaching finds a controller whose view and
        // locomotion it can take over.
        auto* fp = entity->addComponent<FirstPersonController>();
        ProviderState state;
        GameComponent* provider = attach(entity, state,
            SolvarinTest::ViewRole | SolvarinTest::LocomotionRole | SolvarinTest::DriverRole
                | SolvarinTest::GripRole,
            "test.provider");
        // The test adds no such controller itself; the driver role brought it.
        auto* tpc = entity->getComponent<ThirdPersonController>();
        ASSERT_NE(tpc, nullptr);
        ASSERT_EQ(fp->viewOwner(), provider->getInstanceId());
        ASSERT_EQ(fp->locomotionOwner(), provider->getInstanceId());
        // The provider's values. They differ from the authored 1.6 and 5.0 checked after a
        // release, so each number shows which side is in charge.
        EXPECT_FLOAT_EQ(fp->eyeHeight, 1.5f);
        EXPECT_FLOAT_EQ(fp->walkSpeed, 3.0f);
        ASSERT_NE(tpc->driverHook(), nullptr);

        if (how == How::Disable)
            provider->setEnabled(false);
        else if (how == How::Fault)
            provider->fault("test fault");
        else
            entity->removeComponent(provider);

        if (how == How::Fault) {
            EXPECT_EQ(fp->viewOwner(), provider->getInstanceId());
            EXPECT_EQ(fp->locomotionOwner(), provider->getInstanceId());
            EXPECT_NE(tpc->driverHook(), nullptr);
            EXPECT_TRUE(tpc->isEnabled());
            EXPECT_FALSE(tpc->isRemovalPending());
            const int calls = state.calls;
            // Bait for the refresh: if the faulted provider were asked again, the counter would
            // rise and the eye height would become 1.8.
            state.view.eyeHeight = 1.8f;
            FirstPersonViewBinding::refresh(entity);
            EXPECT_EQ(state.calls, calls);
            EXPECT_FLOAT_EQ(fp->eyeHeight, 1.5f);
            EXPECT_FLOAT_EQ(fp->walkSpeed, 3.0f);
            continue;
        }
        // An owner of 0 means that no provider holds the role.
        EXPECT_EQ(fp->viewOwner(), 0u);
        EXPECT_EQ(fp->locomotionOwner(), 0u);
        EXPECT_FLOAT_EQ(fp->eyeHeight, 1.6f);
        EXPECT_FLOAT_EQ(fp->walkSpeed, 5.0f);
        EXPECT_EQ(tpc->driverHook(), nullptr);
        EXPECT_FALSE(tpc->isEnabled());
        // Disabling keeps the controller on the entity, switched off, so that enabling the
        // provider can use the same one again; removal marks it to go.
        EXPECT_EQ(tpc->isRemovalPending(), how == How::Remove);

        const int calls = state.calls;
        state.view.eyeHeight = 1.8f;
        FirstPersonViewBinding::refresh(entity);
        EXPECT_EQ(fp->viewOwner(), 0u);
        EXPECT_FLOAT_EQ(fp->eyeHeight, 1.6f);
        // The call count is compared after a removal but not after a disable, because a disabled
        // provider may still be asked for its record.
        if (how != How::Disable) {
            EXPECT_EQ(state.calls, calls);
            continue;
        }
        // A disabled provider still reads its record but touches no controller.
        EXPECT_TRUE(provider->syncFirstPersonView());
        EXPECT_FLOAT_EQ(fp->eyeHeight, 1.6f);
        provider->setEnabled(true);
        EXPECT_EQ(fp->viewOwner(), provider->getInstanceId());
        // The 1.8 written while the provider was disabled arrives now, so enabling reads the
        // record anew and does not bring back the old 1.5.
        EXPECT_FLOAT_EQ(fp->eyeHeight, 1.8f);
        EXPECT_TRUE(tpc->isEnabled());
        EXPECT_NE(tpc->driverHook(), nullptr);
    }
}

// The editor's unique types and the provider look-ups of an entity.
TEST(ProviderBindings, UniqueTypesAndLookups)
{
    ModuleHost::ExecutionScope scope;
    ProviderState a, b, c;
    // Both clear types offer "interaction.clear", so that action has no unique owner, while
    // "door.lock", the view role and the driver role each belong to one type.
    auto clearA = SolvarinTest::makeProviderType(a, SolvarinTest::ViewRole, "test.clearA");
    auto clearB = SolvarinTest::makeProviderType(b, 0, "test.clearB");
    auto driver = SolvarinTest::makeProviderType(c, SolvarinTest::DriverRole, "test.driverC");
    // Without captures the lambda converts to the plain function pointer that the action table
    // takes.
    uint32_t (*action)(void*) = [](void*) -> uint32_t { return 1; };
    clearA->componentActions = {{"interaction.clear", action}, {"door.lock", action}};
    clearB->componentActions = {{"interaction.clear", action}};
    const std::vector<std::shared_ptr<GameComponentType>> types {clearA, clearB, driver};
    for (const auto& type : types)
        ASSERT_TRUE(GameModules::registerComponentType(type));
    {
        Scene scene("Providers");
        Entity* entity = scene.createEntity("Player");
        EXPECT_EQ(GameModules::uniqueTypeWithAction(entity, "interaction.clear"), "");
        EXPECT_EQ(GameModules::uniqueTypeWithAction(entity, "door.lock"), "test.clearA");
        // A name that is merely the start of an action does not match; the whole name counts.
        EXPECT_EQ(GameModules::uniqueTypeWithAction(entity, "door"), "");
        EXPECT_EQ(GameModules::uniqueTypeWithAction(entity, ""), "");
        EXPECT_EQ(GameModules::uniqueFirstPersonViewType(entity), "test.clearA");
        EXPECT_EQ(GameModules::uniqueThirdPersonDriverType(entity), "test.driverC");
        EXPECT_EQ(GameModules::uniqueFirstPersonLocomotionType(entity), "");
        EXPECT_EQ(GameModules::uniqueFirstPersonViewType(nullptr), "");
        // A non-empty start value, so that the empty string checked below must have come from the
        // call made on the other thread.
        std::string offThread = "unset";
        std::thread([&] { offThread = GameModules::uniqueFirstPersonViewType(entity); }).join();
        EXPECT_EQ(offThread, "");

        // Comparing addresses proves that the look-up falls back to the one legacy profile, for an
        // entity without a provider and for null alike.
        EXPECT_EQ(&GameModules::regionalHitReactionProfile(entity), &LegacyHitReaction::profile);
        EXPECT_EQ(&GameModules::regionalHitReactionProfile(nullptr), &LegacyHitReaction::profile);
        EXPECT_EQ(GameModules::thirdPersonDriverOwner(entity), nullptr);
        GameComponent* owner = SolvarinTest::attachGameComponent(entity, driver);
        EXPECT_EQ(GameModules::thirdPersonDriverOwner(entity), owner);
        EXPECT_EQ(GameModules::firstPersonViewOwner(entity), nullptr);
        EXPECT_EQ(GameModules::regionalDamageOwner(entity), nullptr);
        EXPECT_EQ(GameModules::skeletalRigOwner(entity), nullptr);
        scene.requestRemoveComponent(entity, owner);
        // The owner is gone for look-ups as soon as its removal has been requested.
        EXPECT_EQ(GameModules::thirdPersonDriverOwner(entity), nullptr);
    }
    // The inner block has ended, so the scene and its components are destroyed before their types
    // leave the registry.
    for (const auto& type : types)
        GameModules::unregisterComponentType(type->typeId);
}
