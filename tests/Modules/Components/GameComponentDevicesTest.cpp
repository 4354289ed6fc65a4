/*
 * Feeds module components valid, borderline and broken records and checks which ones they pass on,
 * which they refuse and which fault them. The callbacks reach a DeviceModule through the instance
 * pointer, fill in a valid record, let a hook alter it and return the configured answer. The
 * fixture points a global at its module before a component is created, because the type's create
 * callback reads that global. Components are made on new entities in the fixture's scene, and the
 * call counter shows whether a request got as far as the module. Further tests cover re-entry,
 * lookup by handle, closing of the shared panels and the way interactions are resolved.
 */
#include "Support/ModuleTestHelpers.h"
#include "Support/NonFinite.h"
#include "Support/TestModuleTypes.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Interactions/WorldDeviceState.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using namespace Solvarin;
using namespace SolvarinTest;

/// What the device module's callbacks answer; each starts from a valid record.
struct DeviceModule {
    // The hooks run after the callback has written its valid record, so each needs to change only
    // the field under test. An empty hook leaves the record as it is.
    std::function<void(SVWorldDeviceInfo&)> info;
    std::function<void(const SVWorldDeviceEvent&, SVWorldDeviceResult&)> action;
    std::function<void(SVInstrumentInfo&)> instrument;
    std::function<void(SVReadableInfo&)> readable;
    // Returned by the device, action, instrument and readable callbacks alike; 0 is a refusal.
    int answer = 1;
    // What the type's poll callback answers; any instrument test that sets it to 1 expects the
    // description to fail.
    int poll = 0;
    // Counts the four callbacks that return the shared answer. Poll, item use and interaction
    // callbacks are not counted.
    int calls = 0;
    /// The kind the interaction execute answers.
    uint32_t executeKind = 0;
    /// The flags the item-use description answers.
    uint32_t itemUseFlags = 1;
};

namespace {

// Read by the create callback when a component is made, so it must be set before the first attach.
DeviceModule* current = nullptr;

DeviceModule& moduleOf(void* instance) { return *static_cast<DeviceModule*>(instance); }

int deviceInfo(void* instance, SVWorldDeviceInfo* out)
{
    DeviceModule& module = moduleOf(instance);
    ++module.calls;
    *out = {};
    // Every value lies inside its accepted range, so a case that spoils one field is refused for
    // that field alone.
    out->kind = 1;
    out->optionCount = 4;
    out->focusDistance = 2.0f;
    std::strcpy(out->label, "Keypad");
    if (module.info)
        module.info(*out);
    return module.answer;
}

int deviceAction(void* instance, const SVWorldDeviceEvent* event, SVWorldDeviceResult* out)
{
    // Writes only the accepted flag and the message, and leaves the finished flag to the record it
    // was handed. That record must therefore arrive cleared: a leftover finished value other than
    // 0 or 1 would count as a broken result.
    DeviceModule& module = moduleOf(instance);
    ++module.calls;
    out->accepted = 1;
    std::strcpy(out->message, "Opened");
    if (module.action)
        module.action(*event, *out);
    return module.answer;
}

int describeInstrument(void* instance, SVInstrumentInfo* out)
{
    DeviceModule& module = moduleOf(instance);
    ++module.calls;
    // Sets the fields that need a value and leaves the position and the other keys as received, so
    // it too relies on a cleared record. Key 3 is the mark by which the test recognises an answer
    // that was handed out.
    std::strcpy(out->sampleRoot, "Audio/Piano");
    out->level = 1.0f;
    out->rangeLow = 0.5f;
    out->rangeHigh = 1.5f;
    out->voices = 16;
    out->keyIndex = 40;
    out->keys[3] = 1;
    if (module.instrument)
        module.instrument(*out);
    return module.answer;
}

int describeReadable(void* instance, SVReadableInfo* out)
{
    DeviceModule& module = moduleOf(instance);
    ++module.calls;
    out->flags = 2;
    std::strcpy(out->id, "note.1");
    std::strcpy(out->title, "A note");
    std::strcpy(out->body, "Meet me at the door.");
    if (module.readable)
        module.readable(*out);
    return module.answer;
}

int devicesPoll(void* instance) { return moduleOf(instance).poll; }
int describeItemUse(void* instance, const SVInteractionContext*, SVItemUseInfo* out)
{
    // Comes from the module so that a case can offer the item use with 1 or withhold it with 0.
    out->flags = moduleOf(instance).itemUseFlags;
    std::strcpy(out->requiredItemId, "key.1");
    return 1;
}
// Fills callback slots that need an address but are not the subject of a test. It is cast to other
// signatures, so no test may lead to a call through one of those slots.
void unused() {}

int describeInteraction(void*, const SVInteractionContext*, SVInteractionInfo* out)
{
    out->flags = 3; // available, manual
    return 1;
}

int executeInteraction(void* instance, const SVInteractionContext*, SVInteractionResult* out)
{
    // The kind decides which description the component asks for next; the message is the same for
    // every kind, which lets a test see whether it was kept.
    out->kind = moduleOf(instance).executeKind;
    std::strcpy(out->message, "Used");
    return 1;
}

// One type carries every capability at once, so each test can use the same component and choose by
// the method it calls. Slots of the general function type need a cast here, and the host has to
// call them with the signature they really have.
std::shared_ptr<const GameComponentType> deviceType()
{
    auto type = std::make_shared<GameComponentType>();
    type->typeId = "Test.Device";
    type->name = "Device";
    // A lambda without captures converts to the plain function pointer the descriptor takes, which
    // is why the instance comes from a global.
    type->descriptor.create = [](const void*, uint64_t) -> void* { return current; };
    type->descriptor.poll = &devicesPoll;
    type->binding.deviceDescribe = reinterpret_cast<SVModuleFn>(&deviceInfo);
    type->binding.deviceAction = reinterpret_cast<SVModuleFn>(&deviceAction);
    type->interaction.describe = reinterpret_cast<SVModuleFn>(&describeInteraction);
    type->interaction.execute = reinterpret_cast<SVModuleFn>(&executeInteraction);
    type->instrument.describe = &describeInstrument;
    type->instrument.note = reinterpret_cast<SVInstrumentNoteFn>(&unused);
    type->instrument.end = reinterpret_cast<SVInstrumentEndFn>(&unused);
    type->readable.describe = &describeReadable;
    type->itemUse.describe = &describeItemUse;
    type->itemUse.execute = reinterpret_cast<SVItemUseExecuteFn>(&unused);
    type->readable.read = reinterpret_cast<SVReadableReadFn>(&unused);
    return type;
}

} // namespace

class GameComponentDevices : public testing::Test {
protected:
    void SetUp() override
    {
        // Must come before any call to fresh, because the create callback hands this pointer to
        // the component.
        current = &module;
        WorldDeviceState::reset();
    }
    void TearDown() override { current = nullptr; }

    /// A device component on a new entity: faults are permanent, so each case takes its own.
    GameComponent* fresh() { return attachGameComponent(scene.createEntity("Device"), type); }

    ModuleHost::ExecutionScope scope;
    Scene scene {"Devices"};
    DeviceModule module;
    std::shared_ptr<const GameComponentType> type = deviceType();
};

namespace {

using Solvarin::Testing::kNaN;
using Solvarin::Testing::allZero;

/// One tampering of a module answer: accepted, or refused with the component faulted.
template <class Record>
struct Answer {
    const char* name;
    // Null stands for no tampering; it becomes an empty hook, which the callbacks skip.
    std::function<void(Record&)> tamper;
    // Stands for two results at once: the call returns this value and the component is faulted
    // exactly when it is false.
    bool accepted;
};

} // namespace

TEST_F(GameComponentDevices, DeviceDescriptionsAreCheckedBeforeTheyAreHandedOut)
{
    // Accepted are kinds 1 to 7, 1 to 16 options and a distance above 0 up to 1,000,000 inclusive.
    // A float near a million moves in steps of 0.0625, so 1000000.1f is stored as 1000000.125 and
    // really does lie past the limit. A label that fills its whole array has no terminator and is
    // refused.
    const Answer<SVWorldDeviceInfo> cases[] = {
        {"valid", nullptr, true},
        {"kind 0", [](auto& i) { i.kind = 0; }, false},
        {"kind 7", [](auto& i) { i.kind = 7; }, true},
        {"kind 8", [](auto& i) { i.kind = 8; }, false},
        {"no option", [](auto& i) { i.optionCount = 0; }, false},
        {"16 options", [](auto& i) { i.optionCount = 16; }, true},
        {"17 options", [](auto& i) { i.optionCount = 17; }, false},
        {"distance 0", [](auto& i) { i.focusDistance = 0.0f; }, false},
        {"distance 1,000,000", [](auto& i) { i.focusDistance = 1000000.0f; }, true},
        {"distance past 1,000,000", [](auto& i) { i.focusDistance = 1000000.1f; }, false},
        {"NaN focus point", [](auto& i) { i.focusPoint[2] = kNaN; }, false},
        {"infinite camera height", [](auto& i) { i.focusCameraHeight = INFINITY; }, false},
        {"unterminated label", [](auto& i) { std::memset(i.label, 'x', sizeof i.label); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        module.info = c.tamper;
        GameComponent* device = fresh();
        SVWorldDeviceInfo out;
        // Filled with junk so that the zero check below proves the component cleared the record
        // itself, and did not just leave it alone.
        std::memset(&out, 0xAB, sizeof out);
        EXPECT_EQ(device->deviceInfo(out), c.accepted);
        EXPECT_EQ(device->isFaulted(), !c.accepted);
        if (c.accepted) {
            EXPECT_STREQ(out.label, "Keypad");
        } else {
            EXPECT_EQ(device->getFaultMessage(), "World device description failed");
            EXPECT_TRUE(allZero(&out, sizeof out));
        }
    }
    // A refusing answer is no fault.
    module.info = nullptr;
    // The record is valid again and only the return value says no, which separates a module that
    // declines from one that answers wrongly.
    module.answer = 0;
    GameComponent* device = fresh();
    SVWorldDeviceInfo out;
    EXPECT_FALSE(device->deviceInfo(out));
    EXPECT_FALSE(device->isFaulted());
}

TEST_F(GameComponentDevices, DeviceEventsAreCheckedBeforeTheCallAndResultsAfterIt)
{
    const std::string text256(256, 't');
    const std::string text257(257, 't');
    struct Event {
        const char* name;
        SVWorldDeviceEvent event;
        bool called;
    };
    // An event must have a kind from 1 to 7 and a text that is not null and has at most 256 bytes.
    // These are the caller's mistakes and not the module's, so they are turned away without a
    // fault.
    const Event events[] = {
        {"kind 1", {1, -1, ""}, true},
        {"kind 0", {0, 0, ""}, false},
        {"kind 8", {8, 0, ""}, false},
        {"null text", {1, 0, nullptr}, false},
        {"256-byte text", {7, 3, text256.c_str()}, true},
        {"257-byte text", {1, 0, text257.c_str()}, false},
    };
    // One component serves all the events, which works only because a refused event does not fault
    // it; the check after the loop confirms that.
    GameComponent* device = fresh();
    for (const auto& c : events) {
        SCOPED_TRACE(c.name);
        const int before = module.calls;
        SVWorldDeviceResult out;
        std::memset(&out, 0xAB, sizeof out);
        EXPECT_EQ(device->deviceAction(c.event, out), c.called);
        // Compares the counter before and after, since a false return alone would not show that
        // the callback was left uncalled.
        EXPECT_EQ(module.calls - before, c.called ? 1 : 0);
        if (!c.called) {
            EXPECT_TRUE(allZero(&out, sizeof out));
        }
    }
    EXPECT_FALSE(device->isFaulted());

    // Once the module has answered, the blame is its own: both flags must be 0 or 1 and the
    // message must be terminated, or the component faults.
    const Answer<SVWorldDeviceResult> results[] = {
        {"finished", [](auto& r) { r.finished = 1; }, true},
        {"finished 2", [](auto& r) { r.finished = 2; }, false},
        {"accepted 2", [](auto& r) { r.accepted = 2; }, false},
        {"unterminated message", [](auto& r) { std::memset(r.message, 'm', sizeof r.message); }, false},
    };
    for (const auto& c : results) {
        SCOPED_TRACE(c.name);
        module.action = [&](const SVWorldDeviceEvent&, SVWorldDeviceResult& r) { c.tamper(r); };
        GameComponent* target = fresh();
        SVWorldDeviceResult out;
        EXPECT_EQ(target->deviceAction({2, 0, "1234"}, out), c.accepted);
        EXPECT_EQ(target->isFaulted(), !c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(target->getFaultMessage(), "World device action failed");
        }
    }
}

TEST_F(GameComponentDevices, ADeviceCallbackCannotReenterItsComponent)
{
    GameComponent* device = fresh();
    // Starts as true so that only a nested call that really was refused can turn it to false.
    bool inner = true;
    // Runs while the component is inside its own device description and tries both an action and a
    // description of another kind.
    module.info = [&](SVWorldDeviceInfo&) {
        SVWorldDeviceResult result;
        inner = device->deviceAction({1, 0, ""}, result);
        // The busy flag also holds off descriptions.
        SVReadableInfo readable;
        EXPECT_FALSE(device->describeReadable(readable));
    };
    SVWorldDeviceInfo out;
    EXPECT_TRUE(device->deviceInfo(out));
    EXPECT_FALSE(inner);
    // Only the outer call was counted, so both nested ones were stopped before they reached the
    // module, and the outer one still succeeded.
    EXPECT_EQ(module.calls, 1);
}

TEST_F(GameComponentDevices, DeviceLookupWithAnyStateFindsDisabledComponentsOnInactiveEntities)
{
    GameComponent* device = fresh();
    const SVComponentHandle handle {handleFor(device->getEntity()), device->getInstanceId()};
    // With false the lookup takes only a component that is ready for use, as this one still is.
    EXPECT_EQ(GameModules::device(handle, false), device);
    device->setEnabled(false);
    device->getEntity()->setActive(false);
    EXPECT_EQ(GameModules::device(handle, false), nullptr);
    EXPECT_EQ(GameModules::device(handle, true), device);
    // The entity is right but the component id belongs to nothing on it, so the lookup must
    // compare both halves of the handle.
    EXPECT_EQ(GameModules::device({handle.entity, handle.component + 1000}, true), nullptr);
    // Accepting any state does not extend to editor-only entities; they stay hidden even when true
    // is passed.
    device->getEntity()->setEditorOnly(true);
    EXPECT_EQ(GameModules::device(handle, true), nullptr);
}

TEST_F(GameComponentDevices, InstrumentStatesAreCheckedInFull)
{
    // The sample root must be relative and have no ".." as a path element: "Audio/../../Piano" is
    // refused, while "Audio/..Piano" passes because the dots are part of a name. The limits on the
    // numbers include their ends: 8 to 64 voices, a key index up to 88 and a level up to 2. The
    // high range may equal the low one, here 0.5, but 0.4 falls below it.
    const Answer<SVInstrumentInfo> cases[] = {
        {"two-element folder", nullptr, true},
        {"empty root", [](auto& i) { i.sampleRoot[0] = '\0'; }, true},
        {"absolute root", [](auto& i) { std::strcpy(i.sampleRoot, "/usr/share/sounds"); }, false},
        {"leading ..", [](auto& i) { std::strcpy(i.sampleRoot, "../Audio"); }, false},
        {"inner ..", [](auto& i) { std::strcpy(i.sampleRoot, "Audio/../../Piano"); }, false},
        {"dotted name", [](auto& i) { std::strcpy(i.sampleRoot, "Audio/..Piano"); }, true},
        {"unterminated root", [](auto& i) { std::memset(i.sampleRoot, 'a', sizeof i.sampleRoot); }, false},
        {"8 voices", [](auto& i) { i.voices = 8; }, true},
        {"64 voices", [](auto& i) { i.voices = 64; }, true},
        {"7 voices", [](auto& i) { i.voices = 7; }, false},
        {"65 voices", [](auto& i) { i.voices = 65; }, false},
        {"key index 88", [](auto& i) { i.keyIndex = 88; }, true},
        {"key index 89", [](auto& i) { i.keyIndex = 89; }, false},
        {"range low 0.04", [](auto& i) { i.rangeLow = 0.04f; }, false},
        {"range high at range low", [](auto& i) { i.rangeHigh = i.rangeLow; }, true},
        {"range high below range low", [](auto& i) { i.rangeHigh = 0.4f; }, false},
        {"level 2", [](auto& i) { i.level = 2.0f; }, true},
        {"level above 2", [](auto& i) { i.level = 2.01f; }, false},
        {"NaN position", [](auto& i) { i.position[0] = kNaN; }, false},
        {"key state 2", [](auto& i) { i.keys[87] = 2; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        module.instrument = c.tamper;
        GameComponent* instrument = fresh();
        SVInstrumentInfo out;
        std::memset(&out, 0xAB, sizeof out);
        EXPECT_EQ(instrument->describeInstrument(out), c.accepted);
        EXPECT_EQ(instrument->isFaulted(), !c.accepted);
        if (c.accepted) {
            EXPECT_EQ(out.keys[3], 1);
        } else {
            EXPECT_EQ(instrument->getFaultMessage(), "Instrument description callback failed");
            EXPECT_TRUE(allZero(&out, sizeof out));
        }
    }
    module.instrument = nullptr;
    // The description itself is valid again, so the fault that follows comes from the poll answer
    // alone.
    module.poll = 1;
    GameComponent* polled = fresh();
    SVInstrumentInfo out;
    EXPECT_FALSE(polled->describeInstrument(out));
    EXPECT_EQ(polled->getFaultMessage(), "Instrument description callback failed");
}

TEST_F(GameComponentDevices, ReadablesAreCheckedInFull)
{
    // The flags take four bits, so 15 is the highest value and 16 sets a fifth. The body array has
    // 65536 bytes: filling all of them leaves no room for the terminator, while 65535 leaves the
    // last byte at the zero it already had.
    const Answer<SVReadableInfo> cases[] = {
        {"valid", nullptr, true},
        {"flags 15", [](auto& r) { r.flags = 15; }, true},
        {"flags 16", [](auto& r) { r.flags = 16; }, false},
        {"body without NUL", [](auto& r) { std::memset(r.body, 'b', sizeof r.body); }, false},
        {"body of 65535 bytes", [](auto& r) { std::memset(r.body, 'b', sizeof r.body - 1); }, true},
        {"unterminated path", [](auto& r) { std::memset(r.path, 'p', sizeof r.path); }, false},
        {"unterminated subtitle", [](auto& r) { std::memset(r.subtitle, 's', sizeof r.subtitle); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        module.readable = c.tamper;
        GameComponent* readable = fresh();
        // Allocated on the heap because the body alone takes 64 KiB, a lot to put on the stack.
        auto out = std::make_unique<SVReadableInfo>();
        std::memset(out.get(), 0xAB, sizeof *out);
        EXPECT_EQ(readable->describeReadable(*out), c.accepted);
        EXPECT_EQ(readable->isFaulted(), !c.accepted);
        if (c.accepted) {
            EXPECT_STREQ(out->id, "note.1");
        } else {
            EXPECT_EQ(readable->getFaultMessage(), "Readable description callback failed");
            EXPECT_TRUE(allZero(out.get(), sizeof *out));
        }
    }
}

TEST_F(GameComponentDevices, DescriptionsNeedAnInteractionReadyComponentOnTheSceneThread)
{
    module.readable = nullptr;
    GameComponent* component = fresh();
    auto readable = std::make_unique<SVReadableInfo>();
    SVInstrumentInfo instrument;
    // The calls come from a second thread that is joined at once, so nothing runs at the same time
    // and the refusal is purely a matter of which thread asks.
    std::thread([&] {
        EXPECT_FALSE(component->describeReadable(*readable));
        EXPECT_FALSE(component->describeInstrument(instrument));
    }).join();
    component->setEnabled(false);
    EXPECT_FALSE(component->describeReadable(*readable));
    EXPECT_FALSE(component->describeInstrument(instrument));
    // Covers the calls from the other thread and those on the disabled component: none of the four
    // reached the module.
    EXPECT_EQ(module.calls, 0);

    // A description of the same kind from inside the callback is refused; another kind runs.
    GameComponent* nested = fresh();
    bool innerInstrument = true;
    bool innerReadable = false;
    // Asks the same component for the kind already running and then for a different one. Only the
    // first is refused, so instrument and readable descriptions are guarded separately, unlike a
    // device callback, which holds off both.
    module.instrument = [&](SVInstrumentInfo&) {
        SVInstrumentInfo again;
        innerInstrument = nested->describeInstrument(again);
        auto document = std::make_unique<SVReadableInfo>();
        innerReadable = nested->describeReadable(*document);
    };
    EXPECT_TRUE(nested->describeInstrument(instrument));
    EXPECT_FALSE(innerInstrument);
    EXPECT_TRUE(innerReadable);

    // The callback that disables its own component yields nothing.
    GameComponent* leaving = fresh();
    // The answer is valid, but the component is disabled by the time the callback returns. The
    // result must therefore depend on its state after the call as well as before, and losing that
    // state is no fault.
    module.readable = [&](SVReadableInfo&) { leaving->setEnabled(false); };
    EXPECT_FALSE(leaving->describeReadable(*readable));
    EXPECT_FALSE(leaving->isFaulted());
}

TEST_F(GameComponentDevices, PanelsShowingAComponentCloseWhenItStops)
{
    GameComponent* device = fresh();
    GameComponent* other = fresh();
    // Builds the same pair of entity handle and component id that the shared panel state stores,
    // so the two can be compared.
    const auto targetOf = [](GameComponent* c) {
        return WorldDeviceState::Target {handleFor(c->getEntity()), c->getInstanceId()};
    };
    // A pending request is withdrawn first; the open device stays until a second release.
    WorldDeviceState::setOpenDevice(targetOf(device));
    WorldDeviceState::requestDevice(targetOf(device));
    WorldDeviceState::setQuickUse(targetOf(other));
    // The first release: the request goes, while the device already open and the other component's
    // quick-use panel stay as they were.
    device->setEnabled(false);
    EXPECT_TRUE(WorldDeviceState::requestedDevice().empty());
    EXPECT_EQ(WorldDeviceState::openDevice(), targetOf(device));
    EXPECT_EQ(WorldDeviceState::quickUse(), targetOf(other));

    const uint64_t revision = WorldDeviceState::revision();
    // Faulting stops the component a second time, and with no request left to withdraw it now
    // closes the open device.
    device->fault("test fault");
    EXPECT_TRUE(WorldDeviceState::openDevice().empty());
    // Closing a panel has to raise the revision, so that anything comparing revisions notices the
    // change.
    EXPECT_GT(WorldDeviceState::revision(), revision);

    // The quick-use panel still shows this component from before, so one removal has to close both
    // panels.
    WorldDeviceState::setOpenDevice(targetOf(other));
    // Fetched first, since the component must not be used once it has been removed.
    Entity* entity = other->getEntity();
    entity->removeComponent(other);
    EXPECT_TRUE(WorldDeviceState::openDevice().empty());
    EXPECT_TRUE(WorldDeviceState::quickUse().empty());
    (void)entity;
}

// Destruction closes them as it happens, while the component still stands, not when the entity lets it go.
TEST_F(GameComponentDevices, DestroyClosesThePanelsShowingTheComponent)
{
    GameComponent* device = fresh();
    const WorldDeviceState::Target target {handleFor(device->getEntity()), device->getInstanceId()};
    WorldDeviceState::setOpenDevice(target);
    WorldDeviceState::setQuickUse(target);
    // Called directly and not through the entity, so the component is still attached when the
    // panels are checked.
    device->OnDestroy();
    EXPECT_TRUE(WorldDeviceState::openDevice().empty());
    EXPECT_TRUE(WorldDeviceState::quickUse().empty());
}

TEST_F(GameComponentDevices, ItemUseReadableAndInstrumentAnswersOfAnInteractionDescribeAfresh)
{
    struct Case {
        const char* name;
        uint32_t kind;
        std::function<void(SVReadableInfo&)> readable;
        std::function<void(SVInstrumentInfo&)> instrument;
        int code;
        // Defaults to available, so only the case that withholds the item use has to name it.
        uint32_t itemUseFlags = 1;
    };
    // An interaction that answers kind 5, 6 or 8 leads to a new description of the item use,
    // readable or instrument, and that decides the final code. A readable with its usual flags of
    // 2 gives code 2, and with flags 0 it gives 3. If the description is broken, unavailable or
    // lacks an id, a title or samples, the result is 17.
    const Case cases[] = {
        {"item use offered", 5, nullptr, nullptr, 4},
        {"item use not available now", 5, nullptr, nullptr, 17, 0},
        {"document inspection", 6, nullptr, nullptr, 2},
        {"world document", 6, [](auto& r) { r.flags = 0; }, nullptr, 3},
        {"untitled readable", 6, [](auto& r) { r.title[0] = '\0'; }, nullptr, 17},
        {"readable without id", 6, [](auto& r) { r.id[0] = '\0'; }, nullptr, 17},
        {"invalid readable", 6, [](auto& r) { r.flags = 16; }, nullptr, 17},
        {"instrument", 8, nullptr, nullptr, 10},
        {"instrument without samples", 8, nullptr, [](auto& i) { i.sampleRoot[0] = '\0'; }, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        module.executeKind = c.kind;
        // Assigned in every case, null included, so a hook from the previous case cannot spoil
        // this one.
        module.readable = c.readable;
        module.instrument = c.instrument;
        module.itemUseFlags = c.itemUseFlags;
        // A new component for each case, because the invalid readable faults the one it is
        // described for.
        GameComponent* component = fresh();
        const InteractionContext context {scene.createEntity("Player")};
        const InteractionResult result = component->interact(context);
        EXPECT_EQ(result.kind, c.code);
        // The module answered "Used" each time, so an empty text with code 17 shows that the
        // message is dropped along with the answer.
        EXPECT_EQ(result.message, c.code == 17 ? "" : "Used");
    }
}
