/*
 * Checks the "Solvarin.WorldInteractions" service, through which a module finds an interactable
 * near an entity, rates it, copies its prompt and performs it. Calls carry an owner, a component
 * handle and a context that names actor, target and point; the service validates these before it
 * asks the interactable anything. FakeInteractable plays a built-in interactable with settable
 * answers and counters, while module components from the test support take the other path, through
 * their describe and execute callbacks. The counters show whether a refused call got as far as the
 * component. Refusals also reset the output: rating zeroed, prompt empty, result status 4.
 */
#include "Modules/SlotFrame.h"
#include "Support/NonFinite.h"
#include "Support/TestModuleTypes.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Interactions/ModuleWorldInteractions.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Entity.h"
#include "Gameplay/Quests/Interactable.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

using namespace Solvarin;

/// A built-in interactable whose answers a test sets; counts what was asked.
class FakeInteractable : public Component, public Interactable {
public:
    std::string getTypeName() const override { return "FakeInteractable"; }
    std::type_index getTypeIndex() const override { return std::type_index(typeid(FakeInteractable)); }
    uint64_t getFastTypeId() const override { return ComponentFastTypeId<FakeInteractable>(); }

    // The count tells a refusal by the interactable apart from one by the service, which leaves it
    // unchanged.
    bool canInteract(const InteractionContext&) override
    {
        ++checks;
        return available;
    }
    std::string getInteractionPrompt(const InteractionContext&) override { return prompt; }
    // Counts before the hook runs, so a nested call that got through would show as a second
    // interaction. The code and message are read after the hook, which may therefore still change
    // them.
    InteractionResult interact(const InteractionContext& context) override
    {
        ++interactions;
        if (onInteract)
            onInteract(context);
        return {code, message};
    }
    bool wantsManualInteraction() const override { return manual; }
    float getInteractionPriority() const override { return priority; }
    bool usesHitPointForInteractionFocus() const override { return hitPoint; }
    bool prioritizeAimedInteraction() const override { return aimed; }
    float getInteractionRangeOverride() const override { return range; }
    // The default contact range of 0 means contact is not wanted, so a test has to raise it before
    // kind 2 can succeed.
    bool wantsContactInteraction() override { return contactRange > 0.0f; }
    float getContactInteractionRange() override { return contactRange; }
    // Shares the interaction counter with the manual path but does not run the hook. It keeps the
    // amount so a test can see that the value arrived unchanged.
    InteractionResult contactInteract(const InteractionContext&, float amount) override
    {
        ++interactions;
        lastAmount = amount;
        return {code, message};
    }

    bool available = true;
    bool manual = true;
    bool hitPoint = false;
    bool aimed = false;
    float priority = 2.5f;
    float range = 0.0f;
    float contactRange = 0.0f;
    // A raw interaction result code, kept as an int so that tests can also return codes with no
    // meaning, such as 17 or -1.
    int code = 0;
    std::string prompt = "Open";
    std::string message;
    // Runs inside the interaction, while the service call that started it is still active; the
    // test of nested calls relies on that.
    std::function<void(const InteractionContext&)> onInteract;
    int checks = 0;
    int interactions = 0;
    float lastAmount = 0.0f;
};

namespace {

/// A second interactable type: an entity holds one component of each type.
class OtherInteractable : public FakeInteractable {
public:
    // Type name, index and fast id are all replaced. With the inherited ones this would count as
    // the same component type as its base and could not sit beside it on one entity.
    std::string getTypeName() const override { return "OtherInteractable"; }
    std::type_index getTypeIndex() const override { return std::type_index(typeid(OtherInteractable)); }
    uint64_t getFastTypeId() const override { return ComponentFastTypeId<OtherInteractable>(); }
};

const SVWorldInteractionsService& service()
{
    return SlotFrame::service<SVWorldInteractionsService>("Solvarin.WorldInteractions", 1);
}

} // namespace

class WorldInteractions : public testing::Test {
protected:
    WorldInteractions()
    {
        // The owner needs a controller because the capsule slot reads its answer from there.
        frame.owner->attachComponent(std::make_unique<CharacterController>());
        // The entity owns the component; `door` is a plain pointer that is good for as long as the
        // target entity lives.
        door = static_cast<FakeInteractable*>(target->attachComponent(std::make_unique<FakeInteractable>()));
    }

    // A handle needs both parts, the entity and the component's instance id, since an entity can
    // hold several interactables.
    SVComponentHandle handleOf(Component* component) const
    {
        return {handleFor(component->getEntity()), component->getInstanceId()};
    }
    SVInteractionContext context(uint64_t actor, uint64_t targetHandle) const
    {
        SVInteractionContext c {};
        // The service compares this with the size it knows, so a context without it is refused.
        c.size = sizeof c;
        c.actor = actor;
        c.target = targetHandle;
        return c;
    }
    // The usual valid case: the owner acts on the door. Tests start from it and spoil one field at
    // a time.
    SVInteractionContext context() const { return context(frame.handle, handleFor(target)); }

    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner frame;
    // Created from the scene inside `frame`, so it must be declared after it.
    Entity* target = frame.scene.createEntity("Door");
    FakeInteractable* door = nullptr;
};

namespace {

using Solvarin::Testing::kInf;

} // namespace

TEST_F(WorldInteractions, EverySlotRefusesWhatTheFrameRefuses)
{
    // SlotFrame looks at outputs as raw bytes, so each struct lives in a byte vector of its size
    // and is cast for the call.
    std::vector<uint8_t> capsule(sizeof(SVWorldInteractionCapsule));
    std::vector<uint8_t> found(sizeof(SVWorldInteractionTarget));
    std::vector<uint8_t> rating(sizeof(SVWorldInteractionRating));
    const auto& api = service();
    // The door's id stays the same while the checks vary the second handle, so the pair is a real
    // component just when that handle is the door's entity.
    const uint64_t component = door->getInstanceId();
    // The context repeats the owner and second handle of the call. A refusal then comes from those
    // handles themselves and not from a context that disagrees with them.
    const auto ctx = [](uint64_t owner, uint64_t second) {
        SVInteractionContext c {};
        c.size = sizeof c;
        c.actor = owner;
        c.target = second;
        return c;
    };
    const std::vector<SlotFrame::Case> cases = {
        {"readInteractionCapsule",
            [&](uint64_t owner, uint64_t) {
                return api.readInteractionCapsule(
                    owner, reinterpret_cast<SVWorldInteractionCapsule*>(capsule.data()));
            },
            false, false, &capsule, true,
            [&](uint64_t owner) { return api.readInteractionCapsule(owner, nullptr) != 0; }},
        {"findInteractionTarget",
            [&](uint64_t owner, uint64_t second) {
                return api.findInteractionTarget(
                    owner, second, reinterpret_cast<SVWorldInteractionTarget*>(found.data()));
            },
            false, true, &found, true,
            [&](uint64_t owner) {
                return api.findInteractionTarget(owner, handleFor(target), nullptr) != 0;
            }},
        {"rateInteraction",
            [&](uint64_t owner, uint64_t second) {
                const auto c = ctx(owner, second);
                return api.rateInteraction(owner, {second, component}, &c, 1,
                           reinterpret_cast<SVWorldInteractionRating*>(rating.data()))
                    != 0;
            },
            false, true, &rating, true,
            [&](uint64_t owner) {
                const auto c = ctx(owner, handleFor(target));
                return api.rateInteraction(owner, {handleFor(target), component}, &c, 1, nullptr) != 0;
            }},
        {"copyInteractionPrompt",
            [&](uint64_t owner, uint64_t second) {
                const auto c = ctx(owner, second);
                // Starts with stale text, so the empty string expected after a refusal must have
                // been written by the slot.
                char prompt[256] = "x";
                const bool ok = api.copyInteractionPrompt(owner, {second, component}, &c, prompt) != 0;
                EXPECT_EQ(ok ? std::string("Open") : std::string(), prompt);
                return ok;
            },
            false, true, nullptr, true},
        {"performInteraction",
            [&](uint64_t owner, uint64_t second) {
                const auto c = ctx(owner, second);
                SVWorldInteractionResult result {};
                const bool ok = api.performInteraction(owner, {second, component}, &c, 1, 0.0f, &result) != 0;
                // The result starts at status 0, which means success. A refusal therefore has to
                // set 4 actively, or a module that reads only the status would take it for a
                // success.
                EXPECT_EQ(result.status, ok ? 0u : 4u);
                return ok;
            },
            false, true, nullptr, true},
    };
    auto world = frame.world();
    // The second entity must be the door, because the component id used in the cases belongs to
    // it.
    world.second = handleFor(target);
    SlotFrame::check(cases, world);
}

TEST_F(WorldInteractions, ContextsAreCheckedBySlotsThatTakeThem)
{
    // A valid entity of the same scene, so the context with this actor fails for one reason: the
    // actor is not the calling owner.
    Entity* stranger = frame.scene.createEntity("Stranger");
    struct Case {
        const char* name;
        // Some of the edits capture the fixture or the stranger, which a plain function pointer
        // could not do.
        std::function<void(SVInteractionContext&)> tamper;
    };
    // One fault per row. The two wrong sizes are one smaller and one larger than the real struct,
    // so a larger context is not accepted either.
    const Case cases[] = {
        {"size 36", [](auto& c) { c.size = 36; }},
        {"size 48", [](auto& c) { c.size = 48; }},
        {"another actor", [&](auto& c) { c.actor = handleFor(stranger); }},
        {"NaN point", [](auto& c) { c.point[1] = std::nanf(""); }},
        {"target of another scene", [&](auto& c) { c.target = frame.foreign; }},
        {"no target", [](auto& c) { c.target = 0; }},
    };
    const auto& api = service();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bad = context();
        c.tamper(bad);
        // Starts with a priority of 1 so that the 0 expected below proves the slot cleared it.
        SVWorldInteractionRating rating {1.0f, 1};
        EXPECT_EQ(api.rateInteraction(frame.handle, handleOf(door), &bad, 1, &rating), 0);
        EXPECT_EQ(rating.priority, 0.0f);
        char prompt[256] = "stale";
        EXPECT_EQ(api.copyInteractionPrompt(frame.handle, handleOf(door), &bad, prompt), 0);
        EXPECT_STREQ(prompt, "");
        SVWorldInteractionResult result {};
        EXPECT_EQ(api.performInteraction(frame.handle, handleOf(door), &bad, 1, 0.0f, &result), 0);
        EXPECT_EQ(result.status, 4u);
    }
    // Six bad contexts went through three slots, and the door was neither asked nor run: the
    // context is checked first.
    EXPECT_EQ(door->checks + door->interactions, 0);
}

TEST_F(WorldInteractions, TargetSearchClimbsToTheFirstUsableInteractable)
{
    const auto& api = service();
    // The door hangs under a moved root, so its world position differs from its local one.
    Entity* root = frame.scene.createEntity("Root");
    target->getTransform()->setParent(root->getTransform(), false);
    root->getTransform()->setLocalPosition({10.0f, 0.0f, 0.0f});
    // With the root at x = 10 the world position is (11, 2, 3). A slot that returned the local
    // position would answer x = 1.
    target->getTransform()->setLocalPosition({1.0f, 2.0f, 3.0f});
    Entity* handle = frame.scene.createEntity("Handle");
    handle->getTransform()->setParent(target->getTransform(), false);
    door->range = 3.0f;
    door->hitPoint = true;

    SVWorldInteractionTarget out {};
    // The search starts at the handle, which has no interactable, and goes up one parent to the
    // door.
    ASSERT_EQ(api.findInteractionTarget(frame.handle, handleFor(handle), &out), 1);
    EXPECT_EQ(out.entity, handleFor(target));
    EXPECT_EQ(out.component, door->getInstanceId());
    EXPECT_FLOAT_EQ(out.position[0], 11.0f);
    EXPECT_FLOAT_EQ(out.position[2], 3.0f);
    // An exact comparison, so it also shows that no flag is set for aimed priority, which the door
    // leaves off.
    EXPECT_EQ(out.flags, SV_WORLD_INTERACTION_MANUAL | SV_WORLD_INTERACTION_HIT_POINT);
    EXPECT_FLOAT_EQ(out.rangeOverride, 3.0f);

    // On one entity the earlier component answers; a disabled one is passed over.
    auto* second
        = static_cast<FakeInteractable*>(target->attachComponent(std::make_unique<OtherInteractable>()));
    ASSERT_EQ(api.findInteractionTarget(frame.handle, handleFor(target), &out), 1);
    EXPECT_EQ(out.component, door->getInstanceId());
    door->setEnabled(false);
    ASSERT_EQ(api.findInteractionTarget(frame.handle, handleFor(target), &out), 1);
    EXPECT_EQ(out.component, second->getInstanceId());

    // An unusable first candidate ends the search, though the root carries a good one.
    root->attachComponent(std::make_unique<FakeInteractable>());
    // An infinite range makes this candidate unusable though it is still enabled. The door before
    // it is disabled and so does not count as a candidate.
    second->range = kInf;
    EXPECT_EQ(api.findInteractionTarget(frame.handle, handleFor(handle), &out), 0);
    // `out` still held the previous hit, so the 0 shows that a failed search clears it.
    EXPECT_EQ(out.entity, 0u);
    // Disabled instead of unusable, the component is now passed over, and the search climbs on to
    // the root. That is the difference between the two cases.
    second->setEnabled(false);
    ASSERT_EQ(api.findInteractionTarget(frame.handle, handleFor(handle), &out), 1);
    EXPECT_EQ(out.entity, handleFor(root));
}

TEST_F(WorldInteractions, TargetSearchAsksModuleComponentsForTheContext)
{
    // The module component comes first on the entity; while its module describes nothing it is passed over.
    Entity* chest = frame.scene.createEntity("Chest");
    // The module type reads its answers from this object at each call, so changing a field here
    // changes the next description or result.
    SolvarinTest::InteractionState state;
    GameComponent* lid = SolvarinTest::attachGameComponent(chest, SolvarinTest::makeInteractionType(state));
    // Attached after the module component. It can win only when the one before it is passed over.
    auto* lock = static_cast<FakeInteractable*>(chest->attachComponent(std::make_unique<FakeInteractable>()));
    chest->getTransform()->setLocalPosition({4.0f, 5.0f, 6.0f});
    const auto& api = service();
    SVWorldInteractionTarget out {};
    // The description is asked for anew in each search: the same chest gives the lock now and the
    // lid once the answer is 1.
    state.describeAnswer = 0;
    ASSERT_EQ(api.findInteractionTarget(frame.handle, handleFor(chest), &out), 1);
    EXPECT_EQ(out.component, lock->getInstanceId());
    state.describeAnswer = 1;
    ASSERT_EQ(api.findInteractionTarget(frame.handle, handleFor(chest), &out), 1);
    EXPECT_EQ(out.component, lid->getInstanceId());
    // The search takes no context from the caller, so it builds one: the owner as actor, the found
    // entity as target and its world position as point, here y = 5.
    EXPECT_EQ(state.context.actor, frame.handle);
    EXPECT_EQ(state.context.target, handleFor(chest));
    EXPECT_FLOAT_EQ(state.context.point[1], 5.0f);

    // Performing reaches the module through the same component.
    const auto ctx = context(frame.handle, handleFor(chest));
    // The message is set in the module's own result and has to come back through the service's
    // result below.
    std::strcpy(state.result.message, "Opened");
    SVWorldInteractionResult result {};
    EXPECT_EQ(api.performInteraction(frame.handle, handleOf(lid), &ctx, 1, 0.0f, &result), 1);
    EXPECT_EQ(result.status, 0u);
    EXPECT_STREQ(result.message, "Opened");
    EXPECT_EQ(state.executes, 1);
}

TEST_F(WorldInteractions, KindsMustBeWantedAndContactAmountsFinite)
{
    const auto& api = service();
    const auto ctx = context();
    SVWorldInteractionRating rating {};
    // Kind 2 is contact, which the door does not want while its contact range is 0. Kind 3 does
    // not exist.
    EXPECT_EQ(api.rateInteraction(frame.handle, handleOf(door), &ctx, 2, &rating), 0);
    EXPECT_EQ(api.rateInteraction(frame.handle, handleOf(door), &ctx, 3, &rating), 0);
    SVWorldInteractionResult result {};
    EXPECT_EQ(api.performInteraction(frame.handle, handleOf(door), &ctx, 2, 1.0f, &result), 0);
    EXPECT_EQ(result.status, 4u);
    EXPECT_EQ(door->interactions, 0);

    door->contactRange = 1.0f;
    // Remembered because earlier calls may have raised it. The infinite amount must be refused
    // before the door is asked whether it is available.
    const int checks = door->checks;
    EXPECT_EQ(api.performInteraction(frame.handle, handleOf(door), &ctx, 2, kInf, &result), 0);
    EXPECT_EQ(result.status, 4u);
    EXPECT_EQ(door->checks, checks);
    // The same call with a finite amount succeeds, so it was the amount that caused the refusal
    // above.
    EXPECT_EQ(api.performInteraction(frame.handle, handleOf(door), &ctx, 2, 0.5f, &result), 1);
    EXPECT_FLOAT_EQ(door->lastAmount, 0.5f);
    // A manual interaction does not look at the amount.
    EXPECT_EQ(api.performInteraction(frame.handle, handleOf(door), &ctx, 1, kInf, &result), 1);

    ASSERT_EQ(api.rateInteraction(frame.handle, handleOf(door), &ctx, 1, &rating), 1);
    EXPECT_FLOAT_EQ(rating.priority, 2.5f);
    // The door is available and wants the kind, but a priority that is not a number cannot be
    // ranked against others, so the rating fails.
    door->priority = std::nanf("");
    EXPECT_EQ(api.rateInteraction(frame.handle, handleOf(door), &ctx, 1, &rating), 0);
    door->priority = 1.0f;
    door->available = false;
    EXPECT_EQ(api.rateInteraction(frame.handle, handleOf(door), &ctx, 1, &rating), 0);
}

TEST_F(WorldInteractions, ResultCodesMapToStatusAndPresentation)
{
    struct Case {
        int code;
        uint32_t status;
        uint32_t presentation;
    };
    // Each row is code, status, presentation. Codes 0 to 4, 6 and 10 succeed, and their
    // presentations run from 0 to 6 without gaps: code 6 gives 5 and code 10 gives 6. Codes 14, 15
    // and 16 become statuses 1, 2 and 3. The rest, such as 5, 7, 17 and -1, end as status 4 with
    // no presentation.
    const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 0, 4}, {5, 4, 0}, {6, 0, 5},
        {7, 4, 0}, {10, 0, 6}, {14, 1, 0}, {15, 2, 0}, {16, 3, 0}, {17, 4, 0}, {-1, 4, 0}};
    const auto ctx = context();
    door->message = "Done";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        door->code = c.code;
        SVWorldInteractionResult result {};
        // The answer is 1 for failing codes too, since it says that the interaction ran; how it
        // went is told by the status. The message is passed on in either case.
        EXPECT_EQ(service().performInteraction(frame.handle, handleOf(door), &ctx, 1, 0.0f, &result), 1);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.presentation, c.presentation);
        EXPECT_STREQ(result.message, "Done");
    }
    door->available = false;
    SVWorldInteractionResult result {};
    // An unavailable door is not run, so the answer is 0 and the text is the service's own, not
    // the "Done" set above.
    EXPECT_EQ(service().performInteraction(frame.handle, handleOf(door), &ctx, 1, 0.0f, &result), 0);
    EXPECT_EQ(result.status, 1u);
    EXPECT_STREQ(result.message, "Interaction is not available");
}

TEST_F(WorldInteractions, AnInteractionCannotReenterItselfButReachesOthers)
{
    auto* lamp = static_cast<FakeInteractable*>(
        frame.scene.createEntity("Lamp")->attachComponent(std::make_unique<FakeInteractable>()));
    const auto ctx = context();
    // Neither 0 nor 1, so a hook that did not run cannot pass for one of the expected answers.
    int32_t self = -1;
    int32_t other = -1;
    SVWorldInteractionResult inner {};
    // Both nested calls are made while the outer call on the door is still active. The first aims
    // at the door itself and must be refused, the second at another component and must go through.
    door->onInteract = [&](const InteractionContext&) {
        self = service().performInteraction(frame.handle, handleOf(door), &ctx, 1, 0.0f, &inner);
        const auto lampContext = context(frame.handle, handleFor(lamp->getEntity()));
        SVWorldInteractionResult lampResult {};
        other
            = service().performInteraction(frame.handle, handleOf(lamp), &lampContext, 1, 0.0f, &lampResult);
    };
    SVWorldInteractionResult result {};
    EXPECT_EQ(service().performInteraction(frame.handle, handleOf(door), &ctx, 1, 0.0f, &result), 1);
    EXPECT_EQ(self, 0);
    EXPECT_EQ(inner.status, 4u);
    EXPECT_EQ(other, 1);
    // The inner call was refused before it reached the door, so the outer call is the one
    // interaction counted.
    EXPECT_EQ(door->interactions, 1);
    EXPECT_EQ(lamp->interactions, 1);
    // The guard ends with the call: the door runs again.
    EXPECT_EQ(service().performInteraction(frame.handle, handleOf(door), &ctx, 1, 0.0f, &result), 1);
}

TEST_F(WorldInteractions, PromptsAreCutBetweenCharacters)
{
    // 254 ASCII bytes, then a three-byte character over bytes 254 to 256.
    std::string text(254, 'a');
    // The buffer holds 255 bytes of text and a terminator. Byte 254 would still fit, but the
    // character needs 254 to 256, so it is left out whole and 254 bytes remain.
    text += "\xE2\x82\xAC";
    // Fills the text up to 300 bytes with 43 more, so it is clearly too long and not just ended by
    // the wide character.
    text += std::string(300 - text.size(), 'b');
    door->prompt = text;
    const auto ctx = context();
    char prompt[256];
    ASSERT_EQ(service().copyInteractionPrompt(frame.handle, handleOf(door), &ctx, prompt), 1);
    EXPECT_EQ(std::string(prompt), std::string(254, 'a'));

    struct Case {
        std::string text;
        size_t kept;
    };
    // A two-byte character after 253 bytes ends exactly at 255 and is kept. After 254 bytes it
    // would need 256, so it is dropped and 254 remain. Plain ASCII is cut at 255.
    const Case cases[] = {{std::string(255, 'a'), 255}, {std::string(256, 'a'), 255},
        {std::string(253, 'a') + "\xC3\xA9" + "b", 255}, {std::string(254, 'a') + "\xC3\xA9", 254}};
    for (const Case& c : cases) {
        char out[256];
        // Called directly, without an interactable, to try the exact lengths around the limit.
        Modules::Interactions::copyText(c.text, out);
        EXPECT_EQ(std::strlen(out), c.kept);
    }
}

TEST_F(WorldInteractions, CapsuleIsTheOwnersCharacterController)
{
    auto* controller = frame.owner->getComponent<CharacterController>();
    controller->radius = 0.4f;
    controller->height = 1.8f;
    // The capsule describes the owner's shape, so a disabled controller still answers.
    controller->setEnabled(false);
    SVWorldInteractionCapsule capsule {};
    ASSERT_EQ(service().readInteractionCapsule(frame.handle, &capsule), 1);
    EXPECT_FLOAT_EQ(capsule.radius, 0.4f);
    EXPECT_FLOAT_EQ(capsule.height, 1.8f);
    EXPECT_FLOAT_EQ(capsule.skinWidth, 0.02f);
    // One bad value refuses the whole capsule: the radius is still a good 0.4 on the controller,
    // yet it comes back as 0.
    controller->height = kInf;
    EXPECT_EQ(service().readInteractionCapsule(frame.handle, &capsule), 0);
    EXPECT_EQ(capsule.radius, 0.0f);
}

// A module interactable rated with the lever itself as target and with another target: what its describe
// callback changes in the world is checked after it answers, and a component that stops being the ready
// interaction keeps its earlier description.
TEST_F(WorldInteractions, RatingAModuleInteractableChecksWhatItsDescribeChanged)
{
    using Change = void (*)(Entity* owner, Entity* lever, Entity* target, GameComponent* component);
    // `rated` is the expected answer of the slot, which does not depend on which entity is the
    // target. Whether the new description is kept can depend on it, hence two flags.
    struct Case {
        const char* name;
        Change during;
        int32_t rated;
        /// The new description is kept with the lever as target / with another target.
        bool keptAsTarget;
        bool keptBesideTarget;
    };
    // A changed owner makes the rating fail but leaves the lever ready, so its new description is
    // kept. In "target deactivated" the two flags differ: as target, the lever itself is switched
    // off and keeps the old description; with another target the lever is untouched and takes the
    // new one.
    const Case cases[] = {
        {"nothing changes", [](Entity*, Entity*, Entity*, GameComponent*) {}, 1, true, true},
        {"owner deactivated",
            [](Entity* owner, Entity*, Entity*, GameComponent*) { owner->setActive(false); }, 0, true, true},
        {"owner editor-only",
            [](Entity* owner, Entity*, Entity*, GameComponent*) { owner->setEditorOnly(true); }, 0, true,
            true},
        {"target deactivated",
            [](Entity*, Entity*, Entity* target, GameComponent*) { target->setActive(false); }, 0, false,
            true},
        {"lever deactivated",
            [](Entity*, Entity* lever, Entity*, GameComponent*) { lever->setActive(false); }, 0, false,
            false},
        {"component disabled",
            [](Entity*, Entity*, Entity*, GameComponent* component) { component->setEnabled(false); }, 0,
            false, false},
    };
    const auto& api = service();
    // Six changes with two kinds of target make twelve rounds, each with fresh entities.
    for (const bool leverIsTarget : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (leverIsTarget ? ", lever as target" : ", another target"));
            Entity* lever = frame.scene.createEntity("Lever");
            Entity* other = frame.scene.createEntity("Other");
            Entity* aimed = leverIsTarget ? lever : other;
            SolvarinTest::InteractionState state;
            // Priority 1 marks the earlier description and priority 2, set further down, the new
            // one, so the kept value tells which of them survived.
            state.info.priority = 1.0f;
            GameComponent* component
                = SolvarinTest::attachGameComponent(lever, SolvarinTest::makeInteractionType(state));
            const SVComponentHandle handle = handleOf(component);
            const auto ctx = context(frame.handle, handleFor(aimed));
            // Rating asks for a kind the last description offered, as a started component has one.
            SVInteractionInfo primed {};
            ASSERT_TRUE(component->describeInteraction(ctx, primed));
            SVWorldInteractionRating rating {};
            // A rating before the change must succeed. Otherwise a refusal below could come from
            // the setup and not from what the callback did.
            ASSERT_EQ(
                api.rateInteraction(frame.handle, handle, &ctx, SV_WORLD_INTERACTION_KIND_MANUAL, &rating),
                1);
            ASSERT_FLOAT_EQ(rating.priority, 1.0f);

            state.info.priority = 2.0f;
            // Set after the first rating so that the change happens inside the second one, while
            // the module is describing itself and after the service has accepted the call.
            state.during = [&] { c.during(frame.owner, lever, aimed, component); };
            EXPECT_EQ(
                api.rateInteraction(frame.handle, handle, &ctx, SV_WORLD_INTERACTION_KIND_MANUAL, &rating),
                c.rated);
            // `rating` still held 1 from the first call, so the 0 shows that a refusal after the
            // description also clears the output.
            EXPECT_FLOAT_EQ(rating.priority, c.rated == 1 ? 2.0f : 0.0f);
            const bool kept = leverIsTarget ? c.keptAsTarget : c.keptBesideTarget;
            // Looks at the component itself and not at the slot's output: a rating can fail while
            // the new description is still stored, as in the two owner cases.
            EXPECT_FLOAT_EQ(component->interactionDescription().priority, kept ? 2.0f : 1.0f);
            // The hook refers to locals of this round, so it is removed before the entities it
            // would change are destroyed.
            state.during = nullptr;
            // The owner is shared by all rounds. Left inactive or editor-only, it would make the
            // first rating of the next round fail.
            frame.owner->setActive(true);
            frame.owner->setEditorOnly(false);
            // Removed while `state` is still alive, because the lever's module component works
            // with it.
            frame.scene.destroyEntity(lever);
            frame.scene.destroyEntity(other);
        }
    }
}
