/*
 * Drives the possession, door release, door access and navigation services against the fixture's
 * creature and a door scripted in the test. Possession is tested in two versions: a version 2
 * session ends with its owner, while a version 1 driver outlives its owner and can share the
 * creature's controller. ScriptedDoor answers from its fields and logs several of the calls made
 * on it, so a test can check both the reply and what reached the door. The creation probe and the
 * driver count are reached through free functions and not through the fixture, which is why
 * TearDown cleans up after each test.
 */
#include "Modules/Services/Actors/LegacyActorFixture.h"

#include "Gameplay/Player/ThirdPersonController.h"
#include "Modules/Services/Actors/LegacyDoorView.h"
#include "Modules/Services/Actors/ModuleLegacyActors.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <vector>

using namespace Solvarin;
using LegacyActorFixture::as;

namespace {

// A door with scripted answers; records what the services asked of it.
class ScriptedDoor : public Component, public LegacyDoorView {
public:
    std::string getTypeName() const override { return "ScriptedDoor"; }
    std::type_index getTypeIndex() const override { return std::type_index(typeid(ScriptedDoor)); }
    uint64_t getFastTypeId() const override { return ComponentFastTypeId<ScriptedDoor>(); }

    Component* doorComponent() override { return this; }
    // The call is logged before the scripted answer is returned, so it shows up in calls even when
    // flagAnswer is false.
    bool setDoorFlag(bool flag) override
    {
        calls.push_back(flag ? "flag on" : "flag off");
        return flagAnswer;
    }
    // Accepts whatever it is given and leaves no entry in calls, so a test can't see from the log
    // that it ran.
    bool acceptEntity(Entity*) override { return true; }
    Entity* releaseSubject() override { return subject; }
    std::string releasePartnerId() override { return partner; }
    void setReleaseFlag(bool flag) override { calls.push_back(flag ? "release on" : "release off"); }
    void triggerRelease() override { calls.push_back("trigger"); }
    // Returns the same pointer as releaseSubject and doesn't clear it, so taking the subject twice
    // gives the same entity.
    Entity* takeReleased() override { return subject; }
    // Any value but 0 would do: the tests expect 0 after a refused read, so 42 shows that the
    // state was filled.
    int32_t accessCode() override { return 42; }
    std::string accessText() override { return text; }

    // Not owned. The entity belongs to the scene and must outlive the door's use of it.
    Entity* subject = nullptr;
    std::string partner;
    std::string text = "Code";
    bool flagAnswer = true;
    std::vector<std::string> calls;
};

SVCreatureDriverDescription driverDescription()
{
    // Zeroed first, so the flags and offsets not set below are 0 and the texts are padded with
    // NULs.
    SVCreatureDriverDescription d {};
    d.size = sizeof(SVCreatureDriverDescription);
    d.creatureBody = 1;
    d.applyVoice = 1;
    d.pivotHeight = 1.5f;
    // The three distances must satisfy minimum <= distance <= maximum, here 1 <= 3 <= 5. Change
    // them together, since the other tests rely on this description being accepted.
    d.cameraDistance = 3;
    d.minDistance = 1;
    d.maxDistance = 5;
    d.walkSpeed = 1.5f;
    d.runSpeed = 3;
    d.rotationSmoothing = 8;
    d.meleeHitDamage = 10;
    d.meleeHitRadius = 0.3f;
    std::strcpy(d.voiceRulesService, "SampleGame.Voices");
    std::strcpy(d.voiceProfile, "female");
    return d;
}

// Installed as the creation probe, it throws from inside beginCreatureDriver, which then has to
// undo its work.
void throwingProbe() { throw std::runtime_error("midway"); }

} // namespace

class LegacyPossessionTest : public LegacyActorFixture::Creature {
protected:
    // The probe is not part of the fixture, so it would stay installed for later tests if it
    // weren't cleared. Several tests end with drivers still open, and the scene is forgotten here
    // while it still exists, because the fixture's members are destroyed after TearDown.
    void TearDown() override
    {
        Modules::Actors::setDriverCreationProbe(nullptr);
        ModuleHost::forgetScene(&frame.scene);
    }

    const SVLegacyPossessionService& v1
        = SlotFrame::service<SVLegacyPossessionService>("Solvarin.LegacyPossession", 1);
    const SVLegacyPossessionService& v2
        = SlotFrame::service<SVLegacyPossessionService>("Solvarin.LegacyPossession", 2);
    const SVLegacyDoorReleaseService& release
        = SlotFrame::service<SVLegacyDoorReleaseService>("Solvarin.LegacyDoorRelease");
    const SVLegacyDoorAccessService& access
        = SlotFrame::service<SVLegacyDoorAccessService>("Solvarin.LegacyDoorAccess");
    const SVLegacyNavigationService& navigation
        = SlotFrame::service<SVLegacyNavigationService>("Solvarin.LegacyNavigation");
};

TEST_F(LegacyPossessionTest, EverySlotKeepsTheFrame)
{
    const uint64_t id = driverComponent->getInstanceId();
    auto handle = [id](uint64_t entity) { return SVComponentHandle {entity, id}; };
    // Each buffer matches what its slot writes, such as 16 bytes for a component handle, 12 for an
    // SVVec3 and 4 for an int32_t.
    std::vector<uint8_t> target(16), enabled(4), voice(sizeof(SVCreatureVoice)), navigator(16), position(12),
        allowed(4), reach(4);
    const SVCreatureDriverDescription d = driverDescription();
    using C = SlotFrame::Case;
    // Success is an answer of 1 except for beginCreatureDriver, which returns an id, so anything
    // other than 0 counts there.
    const std::vector<C> cases = {
        {"findPossessionTarget",
            [&](uint64_t o, uint64_t s) {
                return v1.findPossessionTarget(o, s, 1, as<SVComponentHandle>(target), as<int32_t>(enabled))
                    == 1;
            },
            false, true, &target, true,
            [&](uint64_t o) {
                return v1.findPossessionTarget(o, creatureHandle, 1, nullptr, as<int32_t>(enabled)) == 1;
            }},
        {"setPossessionEnabled",
            [&](uint64_t o, uint64_t s) { return v1.setPossessionEnabled(o, handle(s), 1) == 1; }, false,
            true, nullptr, true},
        {"setCreatureHealth",
            [&](uint64_t o, uint64_t s) { return v1.setCreatureHealth(o, s, 0, 50, 40) == 1; }, false, true,
            nullptr, true},
        {"readCreatureVoice",
            [&](uint64_t o, uint64_t s) {
                return v1.readCreatureVoice(o, s, as<SVCreatureVoice>(voice)) == 1;
            },
            false, true, &voice, true,
            [&](uint64_t o) { return v1.readCreatureVoice(o, creatureHandle, nullptr) == 1; }},
        {"beginCreatureDriver", [&](uint64_t o, uint64_t s) { return v1.beginCreatureDriver(o, s, &d) != 0; },
            false, true, nullptr, true,
            [&](uint64_t o) { return v1.beginCreatureDriver(o, creatureHandle, nullptr) != 0; }},
        {"findNavigator",
            [&](uint64_t o, uint64_t s) {
                return navigation.findNavigator(o, s, as<SVComponentHandle>(navigator)) == 1;
            },
            false, true, &navigator, true,
            [&](uint64_t o) { return navigation.findNavigator(o, creatureHandle, nullptr) == 1; }},
        {"readNavigatorPosition",
            [&](uint64_t o, uint64_t s) {
                return navigation.readNavigatorPosition(o, handle(s), as<SVVec3>(position)) == 1;
            },
            false, true, &position, true,
            [&](uint64_t o) { return navigation.readNavigatorPosition(o, actor(), nullptr) == 1; }},
        {"isCellAllowed",
            [&](uint64_t o, uint64_t s) {
                return navigation.isCellAllowed(o, handle(s), {0, 0, 0}, as<int32_t>(allowed)) == 1;
            },
            false, true, &allowed, true,
            [&](uint64_t o) { return navigation.isCellAllowed(o, actor(), {0, 0, 0}, nullptr) == 1; }},
        {"canReachPoint",
            [&](uint64_t o, uint64_t s) {
                return navigation.canReachPoint(o, handle(s), {0, 0, 0}, as<int32_t>(reach)) == 1;
            },
            false, true, &reach, true,
            [&](uint64_t o) { return navigation.canReachPoint(o, actor(), {0, 0, 0}, nullptr) == 1; }},
    };
    SlotFrame::check(cases, world());
}

TEST_F(LegacyPossessionTest, DescriptionsAreCheckedWhole)
{
    struct Case {
        const char* name;
        // The lambdas capture nothing, so they convert to this plain function pointer. Each one
        // edits a valid description, so a refusal points to the rule that the case breaks.
        void (*spoil)(SVCreatureDriverDescription&);
        bool accepted;
    };
    // The accepted cases mark the edge of a rule and the refused ones step just past it. The three
    // distances may all be equal, and a minimum of 0.1 passes while 0.09 fails. A distance of 5.01
    // is refused because driverDescription() sets the maximum to 5.
    const Case cases[] = {
        {"as made", [](SVCreatureDriverDescription&) {}, true},
        {"minimum 0.1 equal to distance and maximum",
            [](SVCreatureDriverDescription& d) { d.minDistance = d.cameraDistance = d.maxDistance = 0.1f; },
            true},
        {"287 bytes", [](SVCreatureDriverDescription& d) { d.size = 287; }, false},
        {"minimum 0.09", [](SVCreatureDriverDescription& d) { d.minDistance = 0.09f; }, false},
        {"distance above maximum", [](SVCreatureDriverDescription& d) { d.cameraDistance = 5.01f; }, false},
        {"voice text without its NUL",
            [](SVCreatureDriverDescription& d) { std::memset(d.voiceProfile, 'v', 64); }, false},
        {"flag 2", [](SVCreatureDriverDescription& d) { d.requireLookButton = 2; }, false},
        {"radius 0.04", [](SVCreatureDriverDescription& d) { d.meleeHitRadius = 0.04f; }, false},
        {"offset past a million", [](SVCreatureDriverDescription& d) { d.meleeHitUpOffset = 1000001; },
            false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so that one case's damage doesn't carry over into the next.
        SVCreatureDriverDescription d = driverDescription();
        c.spoil(d);
        const uint64_t id = v1.beginCreatureDriver(frame.handle, creatureHandle, &d);
        EXPECT_EQ(id != 0, c.accepted);
        // An accepted driver is released at once, which also shows that the returned id is a
        // usable one.
        if (id != 0) {
            EXPECT_EQ(v1.releaseCreatureDriver(frame.handle, id), 1);
        }
    }
}

TEST_F(LegacyPossessionTest, DriversConfigureTheControllerAndEndAsTheirModeSays)
{
    const SVCreatureDriverDescription d = driverDescription();
    const uint64_t session = v2.beginCreatureDriver(frame.handle, creatureHandle, &d);
    ASSERT_NE(session, 0u);
    auto* controller = creature->getComponent<ThirdPersonController>();
    ASSERT_NE(controller, nullptr);
    // These values come from the description, so they show that it was copied to the controller
    // the call created.
    EXPECT_TRUE(controller->creatureMode);
    EXPECT_FLOAT_EQ(controller->walkSpeed, 1.5f);
    EXPECT_EQ(controller->voiceRulesService, "SampleGame.Voices");
    EXPECT_FALSE(controller->cameraInitialized);
    // The controller moves the creature through the CharacterController that the fixture added,
    // linked by its instance id.
    EXPECT_EQ(controller->getMotorId(), body->getInstanceId());
    // A second session on the same creature, or a version 1 driver of a session controller, is refused.
    EXPECT_EQ(v2.beginCreatureDriver(frame.handle, creatureHandle, &d), 0u);
    EXPECT_EQ(v1.beginCreatureDriver(frame.handle, creatureHandle, &d), 0u);

    struct Finish {
        const char* name;
        float dt;
        uint64_t root;
        int32_t answer;
    };
    Entity* outsider = frame.scene.createEntity("Outsider");
    // A root of 0 means that no visual root is given. The time step must be greater than 0, so a
    // caller has to skip the call for a frame in which no time passed.
    const Finish finishes[] = {
        {"a frame", 0.016f, 0, 1},
        {"the creature as visual root", 0.016f, creatureHandle, 1},
        {"dt 0", 0.0f, 0, 0},
        {"negative dt", -0.016f, 0, 0},
        {"a root outside the creature", 0.016f, handleFor(outsider), 0},
    };
    for (const Finish& f : finishes) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(v2.finishCreatureDriver(frame.handle, session, f.root, f.dt), f.answer);
    }
    // A session can be released only by the owner that began it. The refused attempt leaves it
    // open, and the release by frame.handle below still succeeds.
    EXPECT_EQ(v2.releaseCreatureDriver(handleFor(outsider), session), 0);

    // Destroying the owner ends the session and removes its controller.
    Entity* possessor = frame.scene.createEntity("Possessor");
    ASSERT_EQ(v2.releaseCreatureDriver(frame.handle, session), 1);
    {
        // Opening and closing an empty scope flushes queued requests, so the check for the
        // controller comes after its removal has run.
        Scene::IterationScope flush(frame.scene);
    }
    ASSERT_EQ(creature->getComponent<ThirdPersonController>(), nullptr);
    const uint64_t owned = v2.beginCreatureDriver(handleFor(possessor), creatureHandle, &d);
    ASSERT_NE(owned, 0u);
    // Taken while the owned session is open, so this count includes it. Ending that session must
    // bring the count to before - 1.
    const size_t before = Modules::Actors::creatureDriverCount();
    frame.scene.destroyEntity(possessor);
    {
        Scene::IterationScope flush(frame.scene);
    }
    EXPECT_EQ(Modules::Actors::creatureDriverCount(), before - 1);
    EXPECT_EQ(creature->getComponent<ThirdPersonController>(), nullptr);

    // A version 1 driver outlives its owner; its controller stays; two may share it.
    Entity* keeper = frame.scene.createEntity("Keeper");
    const uint64_t first = v1.beginCreatureDriver(handleFor(keeper), creatureHandle, &d);
    const uint64_t second = v1.beginCreatureDriver(frame.handle, creatureHandle, &d);
    ASSERT_NE(first, 0u);
    // Ids go up by one with each driver created, and both calls succeed although the creature
    // already has a controller from the first.
    ASSERT_EQ(second, first + 1);
    frame.scene.destroyEntity(keeper);
    // The count stood at before - 1 when the two version 1 drivers were added, which gives before
    // + 1. It is still that after keeper is destroyed, so its driver was not ended.
    EXPECT_EQ(Modules::Actors::creatureDriverCount(), before + 1);
    EXPECT_NE(creature->getComponent<ThirdPersonController>(), nullptr);
}

TEST_F(LegacyPossessionTest, AThrowMidwayLeavesNoHalfConfiguredController)
{
    SVCreatureDriverDescription d = driverDescription();
    // Stays installed for the whole test, so both calls below fail partway, first without and then
    // with a controller already on the creature.
    Modules::Actors::setDriverCreationProbe(&throwingProbe);
    EXPECT_EQ(v1.beginCreatureDriver(frame.handle, creatureHandle, &d), 0u);
    EXPECT_EQ(creature->getComponent<ThirdPersonController>(), nullptr)
        << "the controller this call made is gone";

    auto* existing = creature->addComponent<ThirdPersonController>();
    const float walk = existing->walkSpeed;
    // Differs from the current speed by 1, so a value left behind by the failed call would be
    // noticed.
    d.walkSpeed = walk + 1.0f;
    EXPECT_EQ(v1.beginCreatureDriver(frame.handle, creatureHandle, &d), 0u);
    // Undoing the call must not remove a controller that it didn't create. The same object has to
    // remain, with its old speed and with creature mode still off.
    EXPECT_EQ(creature->getComponent<ThirdPersonController>(), existing);
    EXPECT_FLOAT_EQ(existing->walkSpeed, walk);
    EXPECT_FALSE(existing->creatureMode);
    // A failed creation takes up no place in the driver count.
    EXPECT_EQ(Modules::Actors::creatureDriverCount(), 0u);
}

TEST_F(LegacyPossessionTest, TheFourThousandNinetySeventhDriverIsRefused)
{
    const SVCreatureDriverDescription d = driverDescription();
    uint64_t last = 0;
    // Version 1 is needed here, because a second version 2 session on the same creature would be
    // refused.
    for (int i = 0; i < 4096; ++i)
        last = v1.beginCreatureDriver(frame.handle, creatureHandle, &d);
    ASSERT_NE(last, 0u);
    EXPECT_EQ(v1.beginCreatureDriver(frame.handle, creatureHandle, &d), 0u);
    ASSERT_EQ(v1.releaseCreatureDriver(frame.handle, last), 1);
    // Releasing one driver makes room for one more. The new id is last + 1, so the refused call
    // used up no id and the released id is not handed out again.
    EXPECT_EQ(v1.beginCreatureDriver(frame.handle, creatureHandle, &d), last + 1);
}

TEST_F(LegacyPossessionTest, TargetsHealthAndVoice)
{
    SVComponentHandle target {};
    int32_t enabled = 0;
    struct Kind {
        uint32_t kind;
        int32_t accepted;
    };
    // On this creature kind 1 finds a target and the other values, including 0, are refused.
    for (const Kind& k :
        {Kind {1, 1}, Kind {2, 0}, Kind {3, 0}, Kind {4, 0}, Kind {5, 0}, Kind {6, 0}, Kind {0, 0}}) {
        SCOPED_TRACE(k.kind);
        EXPECT_EQ(
            v1.findPossessionTarget(frame.handle, creatureHandle, k.kind, &target, &enabled), k.accepted);
    }
    // The loop ends with refused kinds, so the lookup is repeated to get a valid target for the
    // calls below.
    ASSERT_EQ(v1.findPossessionTarget(frame.handle, creatureHandle, 1, &target, &enabled), 1);
    EXPECT_EQ(target.component, driverComponent->getInstanceId())
        << "the module driver before a built-in controller";
    EXPECT_EQ(enabled, 1);
    // Disabling possession switches off the module component itself, so it must be enabled again
    // before later parts of the test use it.
    EXPECT_EQ(v1.setPossessionEnabled(frame.handle, target, 0), 1);
    EXPECT_FALSE(driverComponent->isEnabled());
    EXPECT_EQ(v1.setPossessionEnabled(frame.handle, target, 2), 0);
    // The handle names a real component of the creature, but a character controller can't be
    // possessed.
    EXPECT_EQ(v1.setPossessionEnabled(frame.handle, {creatureHandle, body->getInstanceId()}, 1), 0);

    // This local struct hides Solvarin::Health for the rest of the function. The fixture's health
    // pointer is not affected.
    struct Health {
        const char* name;
        float minimum, maximum, current;
        int32_t accepted;
    };
    // Accepted values satisfy minimum <= current <= maximum, with a maximum of at most a million.
    // Floats of that size are 0.0625 apart, so 1000000.1f is stored as 1000000.125 and really is
    // above the limit. A current of 80 out of 50 is refused, not clamped.
    const Health healths[] = {
        {"within", 0, 50, 30, 1},
        {"current below minimum", 10, 50, 9, 0},
        {"maximum past a million", 0, 1000000.1f, 30, 0},
        {"current above maximum", 0, 50, 80, 0},
    };
    for (const Health& h : healths) {
        SCOPED_TRACE(h.name);
        // Restored for each case, so a refused call can be recognised by the health still reading
        // 50.
        health->restoreCurrentHealth(50);
        EXPECT_EQ(
            v1.setCreatureHealth(frame.handle, creatureHandle, h.minimum, h.maximum, h.current), h.accepted);
        EXPECT_FLOAT_EQ(health->getCurrentHealth(), h.accepted ? h.current : 50.0f);
    }

    driverComponent->setEnabled(true);
    driver->driverSettings.voiceRulesService = "SampleGame.Voices";
    SVCreatureVoice voice {};
    ASSERT_EQ(v1.readCreatureVoice(frame.handle, creatureHandle, &voice), 1);
    EXPECT_STREQ(voice.voiceRulesService, "SampleGame.Voices");
    // 64 characters are refused, not cut short. The refusal also clears the service name that the
    // previous call had written to voice.
    driver->driverSettings.voiceProfile = std::string(64, 'p');
    EXPECT_EQ(v1.readCreatureVoice(frame.handle, creatureHandle, &voice), 0);
    EXPECT_EQ(voice.voiceRulesService[0], '\0');
}

TEST_F(LegacyPossessionTest, DoorsAnswerThroughTheirView)
{
    SVComponentHandle found {};
    SVLegacyDoorAccessState state {};
    EXPECT_EQ(release.findReleaseDoor(frame.handle, creatureHandle, &found), 0)
        << "no engine component is a door";

    Entity* doorway = frame.scene.createEntity("Doorway");
    // The entity takes ownership of the door, so this pointer is valid only while the doorway
    // keeps the component.
    auto* door = static_cast<ScriptedDoor*>(doorway->attachComponent(std::make_unique<ScriptedDoor>()));
    const uint64_t doorHandle = handleFor(doorway);
    const SVComponentHandle handle {doorHandle, door->getInstanceId()};
    ASSERT_EQ(release.findReleaseDoor(frame.handle, doorHandle, &found), 1);
    EXPECT_EQ(found.component, door->getInstanceId());

    struct Text {
        size_t length;
        int32_t accepted;
    };
    // 255 characters are the most that fit. At 256 the read is refused and the access code goes
    // back from 42 to 0, although the code itself was fine.
    for (const Text& t : {Text {255, 1}, Text {256, 0}}) {
        SCOPED_TRACE(t.length);
        door->text = std::string(t.length, 'a');
        EXPECT_EQ(access.readDoorAccess(frame.handle, doorHandle, &found, &state), t.accepted);
        EXPECT_EQ(state.accessCode, t.accepted ? 42 : 0);
    }

    SVLegacyDoorReleaseInfo info {};
    door->partner = "123456";
    // A partner that can't be found doesn't make the call fail. It answers 1 with a partner of 0,
    // so callers have to check the field as well as the answer.
    ASSERT_EQ(release.describeDoorRelease(frame.handle, handle, &info), 1);
    EXPECT_EQ(info.partner, 0u) << "a partner that names no entity";
    door->subject = creature;
    ASSERT_EQ(release.describeDoorRelease(frame.handle, handle, &info), 1);
    EXPECT_EQ(info.subject, creatureHandle);
    // This slot returns the entity's handle and not 1, and 0 stands for a refusal.
    EXPECT_EQ(release.takeReleasedEntity(frame.handle, handle), creatureHandle);
    EXPECT_EQ(release.setDoorReleaseFlag(frame.handle, handle, 1), 1);
    EXPECT_EQ(release.triggerDoorRelease(frame.handle, handle), 1);
    EXPECT_EQ(access.setDoorAccess(frame.handle, handle, 0), 1);
    EXPECT_EQ(v1.engageDoorView(frame.handle, handle), 1);
    EXPECT_EQ(v1.passDoorView(frame.handle, handle, creatureHandle), 1);
    // The release flag gives "release on", the trigger gives "trigger" and setDoorAccess with 0
    // gives "flag off". Engaging and passing the view add a single "flag on" between them.
    EXPECT_EQ(door->calls, (std::vector<std::string> {"release on", "trigger", "flag off", "flag on"}));

    // An editor-only subject refuses every release operation.
    creature->setEditorOnly(true);
    // Emptied first, so that the check below proves that none of the refused calls reached the
    // door.
    door->calls.clear();
    EXPECT_EQ(release.describeDoorRelease(frame.handle, handle, &info), 0);
    EXPECT_EQ(release.setDoorReleaseFlag(frame.handle, handle, 1), 0);
    EXPECT_EQ(release.triggerDoorRelease(frame.handle, handle), 0);
    EXPECT_EQ(release.takeReleasedEntity(frame.handle, handle), 0u);
    EXPECT_TRUE(door->calls.empty());
    // Turned back off, so that the next refusal comes from the wrong component id and not from the
    // subject.
    creature->setEditorOnly(false);
    EXPECT_EQ(release.setDoorReleaseFlag(frame.handle, {doorHandle, door->getInstanceId() + 1}, 1), 0);
}

TEST_F(LegacyPossessionTest, NavigationComparesCellNamesExactly)
{
    int32_t out = 7;
    // The return value says whether the question could be answered, and out holds the answer. A
    // forbidden cell therefore gives 1 with out at 0, while the infinite coordinate below gives 0
    // for the call itself.
    EXPECT_EQ(navigation.isCellAllowed(frame.handle, actor(), {100, 0, 100}, &out), 1);
    EXPECT_EQ(out, 1) << "outside every cell";
    driver->navigation.setExcludedCells({""});
    EXPECT_EQ(navigation.isCellAllowed(frame.handle, actor(), {100, 0, 100}, &out), 1);
    EXPECT_EQ(out, 0) << "the empty name is excluded";
    EXPECT_EQ(
        navigation.canReachPoint(frame.handle, actor(), {std::numeric_limits<float>::infinity(), 0, 0}, &out),
        0);
    EXPECT_EQ(out, 0);
}

TEST_F(LegacyPossessionTest, DoorAndDriverSlotsKeepTheFrame)
{
    Entity* doorway = frame.scene.createEntity("Doorway");
    auto* door = static_cast<ScriptedDoor*>(doorway->attachComponent(std::make_unique<ScriptedDoor>()));
    // Without a subject takeReleasedEntity would return 0, and its case could not tell success
    // from refusal.
    door->subject = creature;
    const uint64_t id = door->getInstanceId();
    auto handle = [id](uint64_t entity) { return SVComponentHandle {entity, id}; };
    const SVCreatureDriverDescription d = driverDescription();
    // Opened by the frame's owner, because finishCreatureDriver needs a running session that
    // belongs to the caller.
    const uint64_t driverId = v2.beginCreatureDriver(frame.handle, creatureHandle, &d);
    ASSERT_NE(driverId, 0u);
    std::vector<uint8_t> found(16), info(sizeof(SVLegacyDoorReleaseInfo)), accessHandle(16),
        state(sizeof(SVLegacyDoorAccessState)), view(16);
    using C = SlotFrame::Case;
    // The handles here combine the door's id with the entity passed in. The finishCreatureDriver
    // case ignores the second entity, since the driver id already names the creature, and so it
    // passes false where the other cases pass true.
    const std::vector<C> cases = {
        {"findReleaseDoor",
            [&](uint64_t o, uint64_t s) {
                return release.findReleaseDoor(o, s, as<SVComponentHandle>(found)) == 1;
            },
            false, true, &found, true,
            [&](uint64_t o) { return release.findReleaseDoor(o, handleFor(doorway), nullptr) == 1; }},
        {"describeDoorRelease",
            [&](uint64_t o, uint64_t s) {
                return release.describeDoorRelease(o, handle(s), as<SVLegacyDoorReleaseInfo>(info)) == 1;
            },
            false, true, &info, true,
            [&](uint64_t o) {
                return release.describeDoorRelease(o, handle(handleFor(doorway)), nullptr) == 1;
            }},
        {"setDoorReleaseFlag",
            [&](uint64_t o, uint64_t s) { return release.setDoorReleaseFlag(o, handle(s), 1) == 1; }, false,
            true, nullptr, true},
        {"triggerDoorRelease",
            [&](uint64_t o, uint64_t s) { return release.triggerDoorRelease(o, handle(s)) == 1; }, false,
            true, nullptr, true},
        {"takeReleasedEntity",
            [&](uint64_t o, uint64_t s) { return release.takeReleasedEntity(o, handle(s)) != 0; }, false,
            true, nullptr, true},
        {"readDoorAccess",
            [&](uint64_t o, uint64_t s) {
                return access.readDoorAccess(
                           o, s, as<SVComponentHandle>(accessHandle), as<SVLegacyDoorAccessState>(state))
                    == 1;
            },
            false, true, &accessHandle, true,
            [&](uint64_t o) {
                return access.readDoorAccess(
                           o, handleFor(doorway), nullptr, as<SVLegacyDoorAccessState>(state))
                    == 1;
            }},
        {"setDoorAccess", [&](uint64_t o, uint64_t s) { return access.setDoorAccess(o, handle(s), 1) == 1; },
            false, true, nullptr, true},
        {"findDoorView",
            [&](uint64_t o, uint64_t s) { return v1.findDoorView(o, s, as<SVComponentHandle>(view)) == 1; },
            false, true, &view, true,
            [&](uint64_t o) { return v1.findDoorView(o, handleFor(doorway), nullptr) == 1; }},
        {"engageDoorView", [&](uint64_t o, uint64_t s) { return v1.engageDoorView(o, handle(s)) == 1; },
            false, true, nullptr, true},
        {"passDoorView",
            [&](uint64_t o, uint64_t s) { return v1.passDoorView(o, handle(s), creatureHandle) == 1; }, false,
            true, nullptr, true},
        {"finishCreatureDriver",
            [&](uint64_t o, uint64_t) { return v2.finishCreatureDriver(o, driverId, 0, 0.016f) == 1; }, false,
            false, nullptr, true},
    };
    // Starts from the frame's own world and not the fixture's world(), because the second handle
    // must be the doorway here and not the creature.
    SlotFrame::World w = frame.world();
    w.second = handleFor(doorway);
    SlotFrame::check(cases, w);
}
