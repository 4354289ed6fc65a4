/*
 * Drives the item-use side of GameComponent through a fake module whose callbacks read their
 * answers from a FakeItemUse and log each call there. The fixture puts one such component, the
 * lock, on a door; a test changes the fake, calls describeItemUse, executeItemUse or useItem, then
 * checks the answer, the call log and the fault state. Refusals, which leave the component usable,
 * are kept apart from faults, which mark it broken with a message. An execute is expected to ask
 * for a fresh description first, so the log and the two poll answers have to tell the two
 * callbacks apart. The last test goes through the service table instead of the component.
 */
#include "Support/ModuleQueryStubs.h"
#include "Support/TestModuleTypes.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Solvarin;
using namespace SolvarinTest;

// An item-use module instance: what its callbacks answer, and what they saw.
struct FakeItemUse {
    SVItemUseInfo info {};
    int describeAnswer = 1;
    SVInteractionResult result {};
    int executeAnswer = 1;
    /// What the fault poll answers after a describe / after an execute.
    int poll = 0;
    // Separate from poll because one executeItemUse runs both callbacks: with only this set, the
    // describe step passes and the fault is seen after the execute.
    int executePoll = 0;
    bool raise = false;
    // Runs inside describe, after the call is logged and before the output is written, so a test
    // can call back into the component at that moment.
    std::function<void()> during;
    std::vector<std::string> calls;
    // A copy, so it can be compared after the pointer given to execute has gone.
    std::string lastItem;
};

namespace {

FakeItemUse& itemUseOf(void* instance)
{
    // The instance pointer is the address of the test's own FakeItemUse, so changes a test makes
    // to it take effect at the next callback.
    return *static_cast<FakeItemUse*>(instance);
}

int describe(void* instance, const SVInteractionContext*, SVItemUseInfo* out)
{
    FakeItemUse& use = itemUseOf(instance);
    // Logged before anything can throw, so a failing describe still counts as a call.
    use.calls.push_back("describe");
    if (use.during)
        use.during();
    // The thrown value is an int, not a std::exception, so a host that caught only standard
    // exceptions would let it through.
    if (use.raise)
        throw 7;
    *out = use.info;
    // The output is filled even when the answer is 0, so a host that cached it without looking at
    // the answer would be caught.
    return use.describeAnswer;
}

int execute(void* instance, const SVInteractionContext*, const char* itemId, SVInteractionResult* out)
{
    FakeItemUse& use = itemUseOf(instance);
    use.calls.push_back("execute");
    use.lastItem = itemId;
    *out = use.result;
    return use.executeAnswer;
}

int itemUsePoll(void* instance)
{
    const FakeItemUse& use = itemUseOf(instance);
    // The last logged call decides which answer is given: after {"describe"} it is poll, after
    // {"describe", "execute"} it is executePoll. An empty log answers poll, and the emptiness test
    // has to come first because back() on an empty vector is undefined.
    return !use.calls.empty() && use.calls.back() == "execute" ? use.executePoll : use.poll;
}

// Builds a component type whose instances are all the given object, so that object has to outlive
// any call made through the component. A module that fails to read throws, since the function must
// return a type and also runs from a member initializer, where a fatal gtest assertion cannot be
// used.
std::shared_ptr<GameComponentType> makeItemUseType(FakeItemUse& use)
{
    // Static, so the fixtures stay alive after this function returns and the types made from them
    // can still be used. One is added for each call, and a deque does not move the earlier
    // elements when it grows.
    static std::deque<std::shared_ptr<ModuleFixture>> modules;
    auto& module = *modules.emplace_back(std::make_shared<ModuleFixture>("test"));
    SVComponentDescriptor& descriptor = module.component("test.lock");
    descriptor.create = createReturning(&use);
    descriptor.poll = &itemUsePoll;
    // The functions are passed through a cast that drops their signatures, so their order,
    // describe and then execute, is all that tells them apart.
    module.answer("solvarin_item_uses_query",
        std::vector {SVCapability2 {32, 0, module.text("test.lock"),
            {reinterpret_cast<SVModuleFn>(&describe), reinterpret_cast<SVModuleFn>(&execute)}}});
    Modules::Host::Load load;
    const std::string error = module.read(load);
    if (!error.empty())
        throw std::logic_error("makeItemUseType: " + error);
    return load.types.at("test.lock");
}

} // namespace

// A lock on a door in the owner's scene; the owner acts.
class ItemUse : public testing::Test {
protected:
    // Fills in a description and a result that the component accepts, so each test has to spoil
    // just the one thing it checks. The lock already exists by now, which is fine because the
    // callbacks read these values when they are called.
    void SetUp() override
    {
        std::strcpy(use.info.requiredItemId, "key");
        std::strcpy(use.info.fitHint, "Use the key");
        std::strcpy(use.info.misfitHint, "Wrong item");
        std::strcpy(use.info.emptyMessage, "Nothing to use");
        std::strcpy(use.info.failureMessage, "It does not fit");
        // With flags 1 the offer is available; 0 is a valid description of an unavailable one, and
        // 2 is a fault.
        use.info.flags = 1;
        use.result.kind = 1;
        std::strcpy(use.result.message, "Unlocked");
    }
    SVInteractionContext context(uint64_t actor = 0, uint64_t target = 0) const
    {
        // An actor of 0 is replaced by the owner's handle, so a test that wants a context without
        // an actor must clear the field afterwards. The first number is the context's size, which
        // the size 39 case undercuts by one.
        return {40, 0, actor ? actor : frame.handle, target, {1.0f, 2.0f, 3.0f}, 0};
    }
    size_t callsOf(const char* name) const
    {
        return size_t(std::count(use.calls.begin(), use.calls.end(), name));
    }

    // Members are built in this order, and it matters: the door needs the frame's scene, and the
    // lock needs both the door and the address of use.
    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner frame;
    Entity* door = frame.scene.createEntity("Door");
    FakeItemUse use;
    GameComponent* lock = attachGameComponent(door, makeItemUseType(use));
};

// A context is checked by the host before the module hears of it. Each case spoils one field of a
// valid context and expects a false answer, no describe call and a zeroed output.
TEST_F(ItemUse, ContextsAreCheckedBeforeTheModuleIsAsked)
{
    Entity* hidden = frame.scene.createEntity("Hidden");
    hidden->setEditorOnly(true);
    struct Case {
        const char* name;
        std::function<void(SVInteractionContext&)> spoil;
        bool described;
    };
    const Case cases[] = {
        {"a valid context", nullptr, true},
        {"a target in the scene", [&](auto& c) { c.target = handleFor(door); }, true},
        {"actor 0", [](auto& c) { c.actor = 0; }, false},
        {"size 39", [](auto& c) { c.size = 39; }, false},
        {"NaN point", [](auto& c) { c.point[1] = NAN; }, false},
        {"infinite point", [](auto& c) { c.point[2] = INFINITY; }, false},
        {"editor-only actor", [&](auto& c) { c.actor = handleFor(hidden); }, false},
        {"actor elsewhere", [&](auto& c) { c.actor = frame.foreign; }, false},
        {"target elsewhere", [&](auto& c) { c.target = frame.foreign; }, false},
        {"editor-only target", [&](auto& c) { c.target = handleFor(hidden); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is shared by the cases, so it is emptied to make the count below belong to this
        // one.
        use.calls.clear();
        SVInteractionContext ctx = context();
        if (c.spoil)
            c.spoil(ctx);
        SVItemUseInfo out;
        // Filled with a non-zero pattern first, so the zero bytes expected after a refusal must
        // have been written by the call itself.
        std::memset(&out, 0xAB, sizeof out);
        EXPECT_EQ(lock->describeItemUse(ctx, out), c.described);
        EXPECT_EQ(callsOf("describe"), c.described ? 1u : 0u);
        if (!c.described) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(&out);
            EXPECT_TRUE(std::all_of(bytes, bytes + sizeof out, [](uint8_t b) { return b == 0; }));
        }
    }
    // A bad context is the caller's mistake, so nine refusals in a row leave the component without
    // a fault.
    EXPECT_FALSE(lock->isFaulted());

    // Inactive entities, disabled components and other component ids are no item-use targets.
    EXPECT_EQ(GameModules::itemUse({handleFor(door), lock->getInstanceId()}), lock);
    // The entity is right but the instance id is one too high, so the door alone is not enough to
    // find the lock.
    EXPECT_EQ(GameModules::itemUse({handleFor(door), lock->getInstanceId() + 1}), nullptr);
    lock->setEnabled(false);
    EXPECT_EQ(GameModules::itemUse({handleFor(door), lock->getInstanceId()}), nullptr);
    // Enabled again before the door is switched off, so the refusal below can come only from the
    // inactive entity.
    lock->setEnabled(true);
    door->setActive(false);
    SVItemUseInfo out {};
    EXPECT_FALSE(lock->describeItemUse(context(), out));
    door->setActive(true);
}

TEST_F(ItemUse, DescriptionsFillTheCacheAndBadOnesFaultKeepingIt)
{
    SVItemUseInfo out {};
    ASSERT_TRUE(lock->describeItemUse(context(), out));
    // Compares the whole structure, so the bytes behind each string's terminator must be copied
    // too.
    EXPECT_EQ(std::memcmp(&out, &use.info, sizeof out), 0);
    EXPECT_EQ(lock->getRequiredItemId(), "key");
    EXPECT_EQ(lock->getItemUseHint(true), "Use the key");
    EXPECT_EQ(lock->getItemUseHint(false), "Wrong item");
    EXPECT_EQ(lock->getItemUseEmptyMessage(), "Nothing to use");
    EXPECT_EQ(lock->getItemUseFailureMessage(), "It does not fit");
    // The description's focus handle is 0 here, which stands for the component's own entity.
    EXPECT_EQ(lock->getItemUseFocusEntity(), door);

    // A refusal, or a focus in another scene, changes nothing and faults nothing.
    const SVItemUseInfo good = use.info;
    // A different id makes a wrong cache update visible: if the refused description were stored,
    // the last check would read "other" instead of "key".
    std::strcpy(use.info.requiredItemId, "other");
    use.describeAnswer = 0;
    EXPECT_FALSE(lock->describeItemUse(context(), out));
    use.describeAnswer = 1;
    // The module answers 1 this time, so it is the host that turns the description down.
    use.info.focusEntity = frame.foreign;
    EXPECT_FALSE(lock->describeItemUse(context(), out));
    EXPECT_FALSE(lock->isFaulted());
    EXPECT_EQ(lock->getRequiredItemId(), "key");

    struct Case {
        const char* name;
        std::function<void(FakeItemUse&)> spoil;
    };
    // Each memset covers all 256 bytes of a text field and so leaves no terminator in it.
    const Case cases[] = {
        {"flags 2", [](auto& u) { u.info.flags = 2; }},
        {"required id without NUL", [](auto& u) { std::memset(u.info.requiredItemId, 'k', 256); }},
        {"fit hint without NUL", [](auto& u) { std::memset(u.info.fitHint, 'f', 256); }},
        {"misfit hint without NUL", [](auto& u) { std::memset(u.info.misfitHint, 'm', 256); }},
        {"empty message without NUL", [](auto& u) { std::memset(u.info.emptyMessage, 'e', 256); }},
        {"failure message without NUL", [](auto& u) { std::memset(u.info.failureMessage, 'x', 256); }},
        {"fault poll", [](auto& u) { u.poll = 1; }},
        {"a throw", [](auto& u) { u.raise = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own fake and its own component, because a fault from one case would
        // otherwise spoil the next.
        FakeItemUse broken;
        broken.info = good;
        GameComponent* component
            = attachGameComponent(frame.scene.createEntity("Gate"), makeItemUseType(broken));
        // A good description first: the fault keeps it.
        ASSERT_TRUE(component->describeItemUse(context(), out));
        c.spoil(broken);
        EXPECT_FALSE(component->describeItemUse(context(), out));
        EXPECT_TRUE(component->isFaulted());
        EXPECT_EQ(component->getFaultMessage(), "Item-use description failed");
        EXPECT_EQ(component->getRequiredItemId(), "key");
        EXPECT_EQ(component->getItemUseHint(true), "Use the key");
    }
}

// The focus is looked up again at each request rather than kept as a pointer. Once the bell is
// destroyed the answer is null, not the door; the door comes back only after a new description
// with focus 0.
TEST_F(ItemUse, FocusFollowsTheNamedEntityWhileItLives)
{
    Entity* bell = frame.scene.createEntity("Bell");
    use.info.focusEntity = handleFor(bell);
    SVItemUseInfo out {};
    ASSERT_TRUE(lock->describeItemUse(context(), out));
    EXPECT_EQ(lock->getItemUseFocusEntity(), bell);
    frame.scene.destroyEntity(bell);
    EXPECT_EQ(lock->getItemUseFocusEntity(), nullptr);
    use.info.focusEntity = 0;
    ASSERT_TRUE(lock->describeItemUse(context(), out));
    EXPECT_EQ(lock->getItemUseFocusEntity(), door);
}

TEST_F(ItemUse, ExecutionNeedsAFreshOfferAndAValidOutcome)
{
    // The limit is 256 bytes including the terminator: 255 characters still fit, 256 do not.
    const std::string id255(255, 'k');
    const std::string id256(256, 'k');
    struct Id {
        const char* name;
        const char* id;
        bool used;
    };
    for (const Id& c : {Id {"255 bytes", id255.c_str(), true}, Id {"256 bytes", id256.c_str(), false},
             Id {"empty", "", false}, Id {"null", nullptr, false}}) {
        SCOPED_TRACE(c.name);
        use.calls.clear();
        SVInteractionResult out {};
        EXPECT_EQ(lock->executeItemUse(context(), c.id, out), c.used);
        // A usable id leads to a new describe and then the execute, while a refused id does not
        // even cause the describe.
        const std::vector<std::string> expected
            = c.used ? std::vector<std::string> {"describe", "execute"} : std::vector<std::string> {};
        EXPECT_EQ(use.calls, expected);
    }
    // Only the 255-byte id got as far as execute, and it arrived uncut.
    EXPECT_EQ(use.lastItem, id255);

    // An offer that is not available now runs no execute.
    use.calls.clear();
    // The description itself is still valid, so the call is refused without a fault.
    use.info.flags = 0;
    SVInteractionResult out {};
    EXPECT_FALSE(lock->executeItemUse(context(), "key", out));
    EXPECT_EQ(callsOf("execute"), 0u);
    use.info.flags = 1;

    // Kinds 0 to 4 map to their codes with the message as it came; a refusal is 17 without one.
    for (const auto& [kind, code] :
        std::vector<std::pair<uint32_t, int>> {{0, 0}, {1, 14}, {2, 15}, {3, 16}, {4, 17}}) {
        SCOPED_TRACE(kind);
        use.result.kind = kind;
        const GameComponent::ItemUseResult result = lock->useItem(frame.owner, door, {0, 0, 0}, "key");
        EXPECT_EQ(result.kind, code);
        EXPECT_EQ(result.message, "Unlocked");
    }
    // execute still writes "Unlocked" to its output here, so the empty message below shows that
    // the host drops the text of a refusal.
    use.executeAnswer = 0;
    const GameComponent::ItemUseResult refused = lock->useItem(frame.owner, nullptr, {0, 0, 0}, "key");
    EXPECT_EQ(refused.kind, 17);
    EXPECT_EQ(refused.message, "");
    EXPECT_EQ(lock->useItem(nullptr, nullptr, {0, 0, 0}, "key").kind, 17); // no actor
    EXPECT_FALSE(lock->isFaulted());

    struct Bad {
        const char* name;
        std::function<void(FakeItemUse&)> spoil;
    };
    const Bad cases[] = {
        {"kind 5", [](auto& u) { u.result.kind = 5; }},
        {"message without NUL", [](auto& u) { std::memset(u.result.message, 'm', 256); }},
        {"fault poll after execute", [](auto& u) { u.executePoll = 1; }},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        FakeItemUse broken;
        // Starts from values known to be good: flags are back to 1 and the kind is 4, left by the
        // loop above, so the spoiled field is the sole cause of the fault.
        broken.info = use.info;
        broken.result = use.result;
        c.spoil(broken);
        GameComponent* component
            = attachGameComponent(frame.scene.createEntity("Gate"), makeItemUseType(broken));
        SVInteractionResult result {};
        EXPECT_FALSE(component->executeItemUse(context(), "key", result));
        EXPECT_TRUE(component->isFaulted());
        EXPECT_EQ(component->getFaultMessage(), "Item-use callback failed");
    }
}

TEST_F(ItemUse, CallbacksCannotReenterTheComponent)
{
    // Starts as true so that the check below can pass only if the inner call really ran and was
    // refused.
    bool inner = true;
    use.during = [&] {
        use.during = nullptr;
        SVItemUseInfo again {};
        inner = lock->describeItemUse(context(), again);
    };
    SVItemUseInfo out {};
    EXPECT_TRUE(lock->describeItemUse(context(), out));
    EXPECT_FALSE(inner);
    // One logged call means the inner request was turned down before it reached the module.
    EXPECT_EQ(callsOf("describe"), 1u);
}

// Hands the slots to the shared refusal check, which varies owner and target. Each case supplies a
// normal call, the output buffer to inspect and a call with a null output.
TEST_F(ItemUse, ServiceSlotsShareTheOwnerAndTargetRefusals)
{
    const auto& table = SlotFrame::service<SVItemUsesService>("Solvarin.ItemUses", 1);
    ASSERT_EQ(table.size, 24u);
    // Plain bytes, so that both output types can be handed to the same check.
    std::vector<uint8_t> info(sizeof(SVItemUseInfo));
    std::vector<uint8_t> result(sizeof(SVInteractionResult));
    const uint64_t id = lock->getInstanceId();
    const SVInteractionContext ctx = context();
    const std::vector<SlotFrame::Case> cases {
        {"describeItemUse",
            [&](uint64_t owner, uint64_t target) {
                return table.describeItemUse(
                           owner, {target, id}, &ctx, reinterpret_cast<SVItemUseInfo*>(info.data()))
                    == 1;
            },
            false, true, &info, true,
            [&](uint64_t owner) {
                return table.describeItemUse(owner, {handleFor(door), id}, &ctx, nullptr) == 1;
            }},
        {"executeItemUse",
            [&](uint64_t owner, uint64_t target) {
                return table.executeItemUse(owner, {target, id}, &ctx, "key",
                           reinterpret_cast<SVInteractionResult*>(result.data()))
                    == 1;
            },
            false, true, &result, true,
            [&](uint64_t owner) {
                return table.executeItemUse(owner, {handleFor(door), id}, &ctx, "key", nullptr) == 1;
            }},
    };
    SlotFrame::World world = frame.world();
    // The instance id in the cases belongs to the lock, so the target paired with it has to be the
    // door.
    world.second = handleFor(door);
    SlotFrame::check(cases, world);
    SVItemUseInfo out {};
    EXPECT_EQ(table.describeItemUse(frame.handle, {handleFor(door), id}, nullptr, &out), 0);
}
