/*
 * Checks the three component services that modules call: finding, adding, listing and changing
 * components, reading their lifetime flags, and reading their type's policies. The fixture
 * registers one type and attaches it to three entities, two in one scene and one in another, and
 * the components share a single Widget that stores field values and counts the calls it gets. Most
 * tests walk a table of cases through the service tables and compare the return code together with
 * the output. Outputs are often filled with odd values first, to show what a call clears. An
 * IterationScope keeps a requested removal waiting, so that the state in between can be observed.
 */
#include "Modules/SlotFrame.h"
#include "Support/ModuleQueryStubs.h"
#include "Support/ModuleTestHelpers.h"
#include "Support/TestModuleTypes.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Services/World/ModuleComponents.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace Solvarin;
using namespace SolvarinTest;

// A module instance with one value per field kind and the lifecycle calls it saw.
struct Widget {
    // Indexed by field kind, so a kind used with field() must be below 10. For texts, the value
    // points into the string at the same index of texts.
    SVValue values[10] {};
    std::string texts[10];
    // Counts setter calls, which shows whether a refused write was stopped before it reached the
    // module.
    int sets = 0;
    int enables = 0;
    int disables = 0;
};

namespace {

// The kind is a template parameter because the descriptor takes plain function pointers: a lambda
// that captured the kind could not convert to one. Each kind thus gets its own getter and setter,
// which both use the slot values[Kind].
template<uint32_t Kind> SVFieldDescriptor field(const char* id)
{
    return {sizeof(SVFieldDescriptor), Kind, 1, 0, id, id,
        [](const void* instance, SVValue* value) {
            *value = static_cast<const Widget*>(instance)->values[Kind];
            // A fresh Widget is zeroed and its values carry kind 0, so the getter stamps the
            // field's kind on the copy.
            value->kind = Kind;
            return 1;
        },
        [](void* instance, const SVValue* value) {
            auto* widget = static_cast<Widget*>(instance);
            ++widget->sets;
            widget->values[Kind] = *value;
            // The text belongs to the caller of the setter. It is copied and the stored pointer is
            // redirected to the copy, so a later read does not depend on the caller's string.
            if (value->text) {
                widget->texts[Kind] = value->text;
                widget->values[Kind].text = widget->texts[Kind].c_str();
            }
            return 1;
        }};
}

// A type named `name` whose every component shares `widget`, with a field per plain kind.
std::shared_ptr<GameComponentType> widgetType(const std::string& name, Widget& widget, uint32_t policy = 0)
{
    auto type = std::make_shared<GameComponentType>();
    type->typeId = type->name = name;
    type->moduleId = "test";
    // Version 3 is what readComponentState later reports as the schema version of a loaded
    // component.
    type->version = 3;
    type->policy = policy;
    // The components of the type get this same widget as their instance, so its counters add up
    // over them and a value written through one is read through the others.
    type->descriptor.create = createReturning(&widget);
    type->descriptor.onEnable = [](void* instance) { ++static_cast<Widget*>(instance)->enables; };
    type->descriptor.onDisable = [](void* instance) { ++static_cast<Widget*>(instance)->disables; };
    // The descriptors are temporaries and are copied into the type. Their id pointers stay valid
    // because they point to string literals.
    for (const SVFieldDescriptor& d : {field<SV_KIND_BOOL>("flag"), field<SV_KIND_INTEGER>("count"),
             field<SV_KIND_NUMBER>("speed"), field<SV_KIND_TEXT>("label"), field<SV_KIND_VECTOR>("at"),
             field<SV_KIND_ENTITY>("target"), field<SV_KIND_ASSET>("skin")})
        type->fields.push_back({d.id, d.kind, d.name, d, nullptr});
    return type;
}

// The unnamed parts, such as the vector, start at zero. The text is borrowed, so the string passed
// in must live as long as the value is used.
SVValue value(uint32_t kind, int64_t integer = 0, double number = 0, const char* text = nullptr)
{
    SVValue v {};
    v.kind = kind;
    v.integer = integer;
    v.number = number;
    v.text = text;
    return v;
}

} // namespace

// An owner under a parent carrying a widget, a second entity of the same scene with one, and one
// of another scene.
class ModuleComponentsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The policy value 6 is arbitrary to the fixture, but the policy test expects to read
        // exactly this number back.
        type = widgetType("test.Widget", widget, 6);
        // Registration lets addComponentByType create the type by name. Types that a test attaches
        // directly are not registered, and finding them works all the same.
        ASSERT_TRUE(GameModules::registerComponentType(type));
        parent = scene.createEntity("Parent");
        owner = scene.createEntity("Owner");
        owner->getTransform()->setParent(parent->getTransform(), false);
        second = scene.createEntity("Second");
        foreign = otherScene.createEntity("Foreign");
        component = attachGameComponent(owner, type);
        secondComponent = attachGameComponent(second, type);
        foreignComponent = attachGameComponent(foreign, type);
    }
    // The registered type hands out a pointer to this fixture's widget, so it must not stay
    // registered once the fixture is gone. Removing it also lets the next test's SetUp register
    // the same id again.
    void TearDown() override
    {
        GameModules::unregisterComponentType("test.Widget");
        ModuleHost::forgetScene(&scene);
        ModuleHost::forgetScene(&otherScene);
    }

    // A component is addressed by its entity's handle and its instance id together. The pair is
    // read from the live component, so it has to be built before the component is removed.
    SVComponentHandle handleOf(const Component* c) { return {handleFor(c->getEntity()), c->getInstanceId()}; }

    ModuleHost::ExecutionScope scope;
    Widget widget;
    std::shared_ptr<GameComponentType> type;
    Scene scene {"Components"};
    Scene otherScene {"Other"};
    Entity* parent = nullptr;
    Entity* owner = nullptr;
    Entity* second = nullptr;
    Entity* foreign = nullptr;
    GameComponent* component = nullptr;
    GameComponent* secondComponent = nullptr;
    GameComponent* foreignComponent = nullptr;
    const SVComponentsService& api = *ModuleComponents::api();
    const SVComponentLifetimesService& lifetimes = *ModuleComponents::lifetimes();
    const SVComponentPoliciesService& policies = *ModuleComponents::policies();
};

namespace {

using Solvarin::Testing::recordAs;

} // namespace

// Compares addresses, so the tables used directly in these tests are the very ones a module gets
// when it queries by name. The policies table is registered under version 3, the other two under
// version 1.
TEST_F(ModuleComponentsTest, TablesAreTheRegisteredOnes)
{
    EXPECT_EQ(ModuleHost::queryService("Solvarin.Components", 1), &api);
    EXPECT_EQ(ModuleHost::queryService("Solvarin.ComponentLifetimes", 1), &lifetimes);
    EXPECT_EQ(ModuleHost::queryService("Solvarin.ComponentPolicies", 3), &policies);
}

TEST_F(ModuleComponentsTest, SlotsRefuseUnderTheFrame)
{
    std::vector<uint8_t> handleOut(sizeof(SVComponentHandle)), sizeOut(sizeof(size_t)),
        stateOut(sizeof(SVGameComponentState)), valueOut(sizeof(SVValue)),
        lifetimeOut(sizeof(SVComponentLifetime)), policyOut(sizeof(uint32_t));
    // Joins the owner's component id with whichever entity the frame passes, so for another entity
    // the pair names a component that this entity does not carry.
    const auto own = [&](uint64_t e) { return SVComponentHandle {e, component->getInstanceId()}; };
    // The component of the second entity, or of the foreign one when the frame passes that.
    const auto other = [&](uint64_t e) {
        // The id has to belong to the entity passed. A foreign handle with the second entity's
        // component id could be refused for the mismatch alone and would prove nothing about the
        // scene.
        return SVComponentHandle {
            e, (e == handleFor(foreign) ? foreignComponent : secondComponent)->getInstanceId()};
    };
    const SVValue count = value(SV_KIND_INTEGER, 4);
    size_t length = 0;
    const std::vector<SlotFrame::Case> cases = {
        {"findComponentByType",
            [&](uint64_t e, uint64_t) {
                return api.findComponentByType(e, "test.Widget", recordAs<SVComponentHandle>(handleOut)) == 1;
            },
            false, false, &handleOut, false,
            [&](uint64_t e) { return api.findComponentByType(e, "test.Widget", nullptr) == 1; }},
        {"addComponentByType",
            [&](uint64_t e, uint64_t) {
                // The owner already carries this type, so a successful call returns the existing
                // component and repeated calls do not pile up new ones.
                return api.addComponentByType(e, "test.Widget", recordAs<SVComponentHandle>(handleOut)) == 1;
            },
            false, false, &handleOut, false,
            [&](uint64_t e) { return api.addComponentByType(e, "test.Widget", nullptr) == 1; }},
        {"listComponents",
            [&](uint64_t e, uint64_t) {
                // With no buffer and capacity 0 this is a size query, so the count is the one
                // output to watch.
                return api.listComponents(e, nullptr, 0, recordAs<size_t>(sizeOut)) == 1;
            },
            false, false, &sizeOut, false,
            [&](uint64_t e) { return api.listComponents(e, nullptr, 0, nullptr) != -1; }},
        {"readComponentState",
            [&](uint64_t e, uint64_t) {
                return api.readComponentState(own(e), recordAs<SVGameComponentState>(stateOut)) == 1;
            },
            false, false, &stateOut, false,
            [&](uint64_t e) { return api.readComponentState(own(e), nullptr) == 1; }},
        {"setComponentEnabled",
            [&](uint64_t e, uint64_t) { return api.setComponentEnabled(own(e), 1) == 1; }},
        {"readComponentType",
            [&](uint64_t e, uint64_t) {
                return api.readComponentType(own(e), nullptr, 0, recordAs<size_t>(sizeOut)) == 1;
            },
            false, false, &sizeOut, false,
            [&](uint64_t e) { return api.readComponentType(own(e), nullptr, 0, nullptr) != -1; }},
        {"readComponentValue",
            [&](uint64_t e, uint64_t) {
                return api.readComponentValue(
                           own(e), "count", recordAs<SVValue>(valueOut), nullptr, 0, &length)
                    == 1;
            },
            false, false, &valueOut, false,
            [&](uint64_t e) {
                return api.readComponentValue(own(e), "count", nullptr, nullptr, 0, &length) != -1;
            }},
        {"writeComponentValue",
            [&](uint64_t e, uint64_t) { return api.writeComponentValue(own(e), "count", &count) == 1; },
            false, false, nullptr, false,
            [&](uint64_t e) { return api.writeComponentValue(own(e), "count", nullptr) == 1; }},
        {"readComponentLifetime",
            [&](uint64_t e, uint64_t s) {
                // Here the caller and the component are separate arguments: e is the entity that
                // asks, s the one whose component is read.
                return lifetimes.readComponentLifetime(
                           e, other(s), recordAs<SVComponentLifetime>(lifetimeOut))
                    == 1;
            },
            false, true, &lifetimeOut, true,
            [&](uint64_t e) {
                return lifetimes.readComponentLifetime(e, other(handleFor(second)), nullptr) == 1;
            }},
        {"readComponentPolicies",
            [&](uint64_t e, uint64_t s) {
                return policies.readComponentPolicies(e, other(s), recordAs<uint32_t>(policyOut)) == 1;
            },
            false, true, &policyOut, true,
            [&](uint64_t e) {
                return policies.readComponentPolicies(e, other(handleFor(second)), nullptr) == 1;
            }},
    };
    SlotFrame::check(cases, {scene, owner, parent, handleFor(owner), handleFor(second), handleFor(foreign)});
}

TEST_F(ModuleComponentsTest, FindsAndAddsByTypeNameUpTo1024Bytes)
{
    // 5 characters of prefix and 1019 letters make 1024, the longest name that is still looked up;
    // one more letter gives 1025 and is not found.
    const std::string longest = "test." + std::string(1019, 'a');
    const std::string tooLong = longest + "a";
    Widget other;
    GameComponent* named = attachGameComponent(owner, widgetType(longest, other));
    auto gadgetType = widgetType("test.Gadget", other);
    // The name now differs from the type id, so the last two cases show that either of them finds
    // the component.
    gadgetType->name = "Gadget";
    GameComponent* gadget = attachGameComponent(owner, gadgetType);
    const uint64_t self = handleFor(owner);
    const struct {
        const char* label;
        const char* name;
        int32_t expected;
        const Component* found;
    } cases[] = {
        {"1024 bytes", longest.c_str(), 1, named},
        {"1025 bytes", tooLong.c_str(), 0, nullptr},
        {"empty", "", 0, nullptr},
        {"null", nullptr, 0, nullptr},
        {"not carried", "test.Missing", 0, nullptr},
        {"widget", "test.Widget", 1, component},
        {"by type name", "Gadget", 1, gadget},
        {"by type id", "test.Gadget", 1, gadget},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Starts as a non-zero handle, so the cases that find nothing also check that the handle
        // is cleared to 0 and 0.
        SVComponentHandle out {1, 1};
        EXPECT_EQ(api.findComponentByType(self, c.name, &out), c.expected);
        const SVComponentHandle expected = c.found ? handleOf(c.found) : SVComponentHandle {0, 0};
        EXPECT_EQ(out.entity, expected.entity);
        EXPECT_EQ(out.component, expected.component);
    }

    // Adding returns the live component of the type, attaches a new one, and refuses unknown types
    // and a type whose component waits for removal.
    SVComponentHandle out {};
    EXPECT_EQ(api.addComponentByType(self, "test.Widget", &out), 1);
    EXPECT_EQ(out.component, component->getInstanceId());
    EXPECT_EQ(api.addComponentByType(self, "test.Missing", &out), 0);
    Entity* fresh = scene.createEntity("Fresh");
    ASSERT_EQ(api.addComponentByType(handleFor(fresh), "test.Widget", &out), 1);
    EXPECT_EQ(out.entity, handleFor(fresh));
    EXPECT_EQ(out.component, GameModules::find(fresh, "test.Widget")->getInstanceId());
    // While this scope is open a requested removal is held back, which keeps the component
    // attached but marked as leaving for the checks below.
    Scene::IterationScope iteration(scene);
    ASSERT_EQ(api.queueComponentRemoval(handleOf(component)), 1);
    // The leaving component is neither returned nor replaced by a second one; the call fails and
    // clears the handle.
    EXPECT_EQ(api.addComponentByType(self, "test.Widget", &out), 0);
    EXPECT_EQ(out.component, 0u);
    EXPECT_EQ(api.findComponentByType(self, "test.Widget", &out), 1) << "still found while its removal waits";
}

TEST_F(ModuleComponentsTest, ListsGameComponentsInListOrderWithCapacityRules)
{
    // A built-in component between the two game components. The expected count of 2 shows that the
    // listing skips it.
    owner->addComponent<Light>();
    auto placeholder = GameComponent::fromRecord({{"type", "test.Unloaded"}, {"version", 7u}});
    const Component* unloaded = owner->attachComponent(std::move(placeholder));
    const uint64_t self = handleFor(owner);
    // Four marked slots for two results, so a write beyond the count would show in the third.
    std::vector<SVComponentHandle> items(4, SVComponentHandle {9, 9});
    // The count is reported even when the buffer is too small: capacity 1 returns 0 with count 2,
    // so a caller can grow the buffer and ask again. A null buffer with a capacity is an error and
    // gives -1 with count 0.
    const struct {
        const char* label;
        bool withItems;
        size_t capacity;
        int32_t expected;
        size_t count;
    } cases[] = {
        {"size query", false, 0, 1, 2},
        {"null items with a capacity", false, 1, -1, 0},
        {"one short", true, 1, 0, 2},
        {"exact", true, 2, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        size_t count = 99;
        EXPECT_EQ(
            api.listComponents(self, c.withItems ? items.data() : nullptr, c.capacity, &count), c.expected);
        EXPECT_EQ(count, c.count);
    }
    EXPECT_EQ(items[0].component, component->getInstanceId());
    EXPECT_EQ(items[1].component, unloaded->getInstanceId());
    EXPECT_EQ(items[1].entity, self);
    EXPECT_EQ(items[2].entity, 9u) << "nothing written past the count";
}

TEST_F(ModuleComponentsTest, StateOfLoadedAndPlaceholderComponents)
{
    const Component* unloaded
        = owner->attachComponent(GameComponent::fromRecord({{"type", "test.Unloaded"}, {"version", 7u}}));
    // The record has no version, and the expected state reports 1 for it; the record above reports
    // its own 7.
    const Component* versionless
        = second->attachComponent(GameComponent::fromRecord({{"type", "test.Unloaded"}}));
    component->setEnabled(false);
    Scene::IterationScope iteration(scene);
    ASSERT_TRUE(scene.requestRemoveComponent(second, secondComponent));
    // The expected numbers are, in order, schema version, enabled, started, placeholder and
    // removal pending. A placeholder and a component waiting for removal can still be read, and
    // the waiting one still counts as enabled. Nothing was started in this test, so the third
    // number stays 0.
    const struct {
        const char* label;
        const Component* of;
        SVGameComponentState expected;
    } cases[] = {
        {"disabled", component, {3, 0, 0, 0, 0}},
        {"removal pending", secondComponent, {3, 1, 0, 0, 1}},
        {"placeholder", unloaded, {7, 1, 0, 1, 0}},
        {"placeholder without a version", versionless, {1, 1, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SVGameComponentState state {};
        ASSERT_EQ(api.readComponentState(handleOf(c.of), &state), 1);
        EXPECT_EQ(std::memcmp(&state, &c.expected, sizeof state), 0)
            << state.schemaVersion << state.enabled << state.started << state.placeholder
            << state.removalPending;
    }
    SVGameComponentState state {};
    EXPECT_EQ(api.readComponentState({handleFor(owner), 0}, &state), 0) << "component id 0";
    // The id is real and belongs to this entity, but the transform is no game component, so the
    // state is refused.
    EXPECT_EQ(api.readComponentState({handleFor(owner), owner->getTransform()->getInstanceId()}, &state), 0)
        << "not a game component";
}

TEST_F(ModuleComponentsTest, EnablingCallsTheModuleOnceAndAsksForAStart)
{
    Entity* entity = scene.createEntity("Late");
    GameComponent* late = attachGameComponent(entity, type);
    // Disabled before OnStart runs, so the entity's start passes it by: the entity no longer needs
    // a start while this component is still unstarted.
    late->setEnabled(false);
    entity->OnStart();
    ASSERT_FALSE(entity->needsStart());
    ASSERT_FALSE(late->isStarted());
    // The widget is shared with the fixture's components, whose attaching may already have
    // counted, so the counters are reset before the cases.
    widget.enables = widget.disables = 0;
    // The cases run in order on one component and the counts are running totals. 2 and -1 are
    // refused. The first 0 is accepted without a call because the component is already disabled,
    // the first 1 calls onEnable, the repeated 1 calls nothing, and the final 0 calls onDisable.
    const struct {
        int32_t enabled;
        int32_t expected;
        int enables;
        int disables;
    } cases[] = {{2, 0, 0, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 1, 0}, {0, 1, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.enabled);
        EXPECT_EQ(api.setComponentEnabled(handleOf(late), c.enabled), c.expected);
        EXPECT_EQ(widget.enables, c.enables);
        EXPECT_EQ(widget.disables, c.disables);
    }
    // The request for a start, made when the component was enabled, remains even though the last
    // case disabled it again.
    EXPECT_TRUE(entity->needsStart()) << "enabling an unstarted component";

    // The placeholder starts disabled, so enabling it would be a real change and the 0 is a
    // refusal.
    const Component* unloaded
        = owner->attachComponent(GameComponent::fromRecord({{"type", "test.Unloaded"}, {"enabled", false}}));
    EXPECT_EQ(api.setComponentEnabled(handleOf(unloaded), 1), 0) << "placeholder";
    Scene::IterationScope iteration(scene);
    ASSERT_TRUE(scene.requestRemoveComponent(owner, component));
    EXPECT_EQ(api.setComponentEnabled(handleOf(component), 0), 0) << "removal pending";
}

TEST_F(ModuleComponentsTest, RemovalIsQueuedOnceAndLandsAtTheIterationEnd)
{
    {
        Scene::IterationScope iteration(scene);
        EXPECT_EQ(api.queueComponentRemoval(handleOf(component)), 1);
        // A removal that already waits is not queued again, and the component stays readable until
        // the scope closes.
        EXPECT_EQ(api.queueComponentRemoval(handleOf(component)), 0);
        SVGameComponentState state {};
        ASSERT_EQ(api.readComponentState(handleOf(component), &state), 1);
        EXPECT_EQ(state.removalPending, 1u);
        size_t length = 0;
        EXPECT_EQ(api.readComponentType(handleOf(component), nullptr, 0, &length), 1);
        // A dying entity's components are not queued.
        ASSERT_TRUE(scene.requestDestroyEntity(second));
        EXPECT_EQ(api.queueComponentRemoval(handleOf(secondComponent)), 0);
    }
    // The closing brace above ended the iteration and with it carried out the removal, so the
    // component can no longer be found.
    SVComponentHandle out {};
    EXPECT_EQ(api.findComponentByType(handleFor(owner), "test.Widget", &out), 0);
    EXPECT_EQ(owner->getComponentByTypeName("test.Widget"), nullptr);
}

TEST_F(ModuleComponentsTest, TypeNameCopiesWithItsNul)
{
    const SVComponentHandle self = handleOf(component);
    // 11 characters and the terminating NUL make 12. The length reported counts the NUL, so it can
    // be used directly as the size of the buffer.
    const size_t needed = std::strlen("test.Widget") + 1;
    // A buffer of 11 is one too small: the call returns 0, leaves the buffer empty instead of
    // cutting the name, and still reports 12. A capacity without a buffer returns -1 and length 0.
    const struct {
        bool withBuffer;
        size_t capacity;
        int32_t expected;
        const char* text;
    } cases[] = {
        {false, 0, 1, ""}, {false, 4, -1, ""}, {true, needed - 1, 0, ""}, {true, needed, 1, "test.Widget"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        char buffer[32] = {};
        size_t length = 99;
        EXPECT_EQ(
            api.readComponentType(self, c.withBuffer ? buffer : nullptr, c.capacity, &length), c.expected);
        EXPECT_EQ(length, c.expected == -1 ? 0 : needed);
        EXPECT_STREQ(buffer, c.text);
    }
}

TEST_F(ModuleComponentsTest, FieldReadsCopyTextsIntoTheCallersBuffer)
{
    widget.texts[SV_KIND_TEXT] = "hello";
    widget.values[SV_KIND_TEXT].text = widget.texts[SV_KIND_TEXT].c_str();
    widget.values[SV_KIND_VECTOR].vector[1] = 2.5f;
    // A leftover text on a vector value. The vector case expects a null text, so this pointer must
    // not be passed on to the caller.
    widget.values[SV_KIND_VECTOR].text = "ignored";
    const SVComponentHandle self = handleOf(component);
    char buffer[16];
    // The text hello needs 6 bytes with its NUL, so capacity 5 returns 0 and capacity 6 returns 1.
    // The returned text is either the caller's buffer or null, never the module's own string. A
    // vector needs no buffer and reports length 0.
    const struct {
        const char* label;
        const char* field;
        char* buffer;
        size_t capacity;
        int32_t expected;
        size_t length;
        const char* text;
    } cases[] = {
        {"text size query", "label", nullptr, 0, 1, 6, nullptr},
        {"text one short", "label", buffer, 5, 0, 6, nullptr},
        {"text exact", "label", buffer, 6, 1, 6, buffer},
        {"vector", "at", nullptr, 0, 1, 0, nullptr},
        {"unknown field", "none", nullptr, 0, -1, 0, nullptr},
        {"empty field", "", nullptr, 0, -1, 0, nullptr},
        {"buffer null with a capacity", "label", nullptr, 6, -1, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Kind, numbers and text start with wrong values, so the checks show what the call
        // overwrites.
        SVValue out = value(99, 5, 5, "x");
        size_t length = 99;
        EXPECT_EQ(api.readComponentValue(self, c.field, &out, c.buffer, c.capacity, &length), c.expected);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(out.text, c.text);
        // A call refused with -1 resets the kind to 0. A text that did not fit still reports its
        // kind, and so does the size query.
        EXPECT_EQ(out.kind,
            c.expected == -1                   ? 0u
                : std::string(c.field) == "at" ? uint32_t(SV_KIND_VECTOR)
                                               : uint32_t(SV_KIND_TEXT));
    }
    EXPECT_STREQ(buffer, "hello");
    SVValue out {};
    size_t length = 0;
    ASSERT_EQ(api.readComponentValue(self, "at", &out, nullptr, 0, &length), 1);
    EXPECT_EQ(out.vector[1], 2.5f);

    // A getter's value that breaks its kind's rule is refused.
    widget.values[SV_KIND_BOOL].integer = 2;
    EXPECT_EQ(api.readComponentValue(self, "flag", &out, nullptr, 0, &length), -1);
}

TEST_F(ModuleComponentsTest, ValuesAreValidatedByKind)
{
    // 159 letters and a dot make 160, the longest asset id accepted here, which also shows that
    // the dot may come last. The extra letter in front makes 161.
    const std::string asset160 = std::string(159, 'a') + ".";
    const std::string asset161 = "a" + asset160;
    // A bool must be 0 or 1 and a number finite. An entity is either empty or 16 lower-case hex
    // digits, so 15 digits or capitals fail. An asset needs a dot. Records, arrays and kind 0 are
    // not accepted as values.
    const struct {
        const char* label;
        SVValue value;
        bool valid;
    } cases[] = {
        {"bool 1", value(SV_KIND_BOOL, 1), true},
        {"bool 2", value(SV_KIND_BOOL, 2), false},
        {"integer", value(SV_KIND_INTEGER, -7), true},
        {"number", value(SV_KIND_NUMBER, 0, 1.5), true},
        {"infinite number", value(SV_KIND_NUMBER, 0, std::numeric_limits<double>::infinity()), false},
        {"null text", value(SV_KIND_TEXT), false},
        {"text", value(SV_KIND_TEXT, 0, 0, "a b/c"), true},
        {"lower-case entity", value(SV_KIND_ENTITY, 0, 0, "0123456789abcdef"), true},
        {"upper-case entity", value(SV_KIND_ENTITY, 0, 0, "0123456789ABCDEF"), false},
        {"empty entity", value(SV_KIND_ENTITY, 0, 0, ""), true},
        {"short entity", value(SV_KIND_ENTITY, 0, 0, "0123456789abcde"), false},
        {"asset without a dot", value(SV_KIND_ASSET, 0, 0, "Textures"), false},
        {"asset", value(SV_KIND_ASSET, 0, 0, "Textures.Wall_2"), true},
        {"asset of 160", value(SV_KIND_ASSET, 0, 0, asset160.c_str()), true},
        {"asset of 161", value(SV_KIND_ASSET, 0, 0, asset161.c_str()), false},
        {"record", value(SV_KIND_RECORD), false},
        {"array", value(SV_KIND_ARRAY), false},
        {"kind 0", value(0), false},
    };
    // 1048576 is 1024 times 1024, the longest text accepted; one byte more is refused.
    const std::string text(1048576, 'x');
    const std::string longer = text + "x";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ModuleComponents::valueValid(c.value), c.valid);
    }
    EXPECT_TRUE(ModuleComponents::valueValid(value(SV_KIND_TEXT, 0, 0, text.c_str())));
    EXPECT_FALSE(ModuleComponents::valueValid(value(SV_KIND_TEXT, 0, 0, longer.c_str())));
    SVValue vector = value(SV_KIND_VECTOR);
    // One bad component is enough: the other two are 0 and the vector is still invalid.
    vector.vector[2] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(ModuleComponents::valueValid(vector));
}

TEST_F(ModuleComponentsTest, WritesReachTheSetterOnlyWhenValid)
{
    const SVComponentHandle self = handleOf(component);
    // One byte over the 1024 that a type name may have in the lookup test; no field carries this
    // name either way.
    const std::string longField(1025, 'c');
    const struct {
        const char* label;
        const char* field;
        SVValue value;
        int32_t expected;
    } cases[] = {
        {"integer", "count", value(SV_KIND_INTEGER, 12), 1},
        {"asset", "skin", value(SV_KIND_ASSET, 0, 0, "Skins.Red"), 1},
        {"invalid bool", "flag", value(SV_KIND_BOOL, 2), 0},
        {"kind mismatch", "count", value(SV_KIND_NUMBER, 0, 1.0), 0},
        {"unknown field", "none", value(SV_KIND_INTEGER, 1), 0},
        {"1025-byte field", longField.c_str(), value(SV_KIND_INTEGER, 1), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const int sets = widget.sets;
        EXPECT_EQ(api.writeComponentValue(self, c.field, &c.value), c.expected);
        // The expected result doubles as the number of setter calls: an accepted write adds 1, a
        // refused one adds 0. Each refusal thus happens before the module is called.
        EXPECT_EQ(widget.sets, sets + c.expected);
    }
    EXPECT_EQ(widget.values[SV_KIND_INTEGER].integer, 12);
    EXPECT_EQ(widget.texts[SV_KIND_ASSET], "Skins.Red");
    // A valid value for a field the type has, so the two refusals below come from the state of the
    // component and not from the value.
    const SVValue flag = value(SV_KIND_BOOL, 1);
    const Component* unloaded
        = owner->attachComponent(GameComponent::fromRecord({{"type", "test.Unloaded"}}));
    EXPECT_EQ(api.writeComponentValue(handleOf(unloaded), "flag", &flag), 0) << "placeholder";
    Scene::IterationScope iteration(scene);
    ASSERT_TRUE(scene.requestRemoveComponent(owner, component));
    EXPECT_EQ(api.writeComponentValue(self, "flag", &flag), 0) << "removal pending";
}

TEST_F(ModuleComponentsTest, LifetimeFlagsOfAnyComponent)
{
    Light* light = second->addComponent<Light>();
    Entity* hidden = scene.createEntity("Hidden");
    Entity* underHidden = scene.createEntity("UnderHidden");
    underHidden->getTransform()->setParent(hidden->getTransform(), false);
    // Enabled itself but below an inactive entity, so it is expected to be enabled without being
    // live. OnStart is not called on its entity, so it is not started either.
    GameComponent* shaded = attachGameComponent(underHidden, type);
    hidden->setActive(false);
    const Component* unloaded
        = second->attachComponent(GameComponent::fromRecord({{"type", "test.Unloaded"}}));
    Widget other;
    GameComponent* disabled = attachGameComponent(second, widgetType("test.Other", other));
    disabled->setEnabled(false);
    // The order matters: what is attached and enabled on this entity by now gets started, the
    // placeholder included. The disabled component is passed over and ends up with no flags at
    // all.
    second->OnStart();
    Scene::IterationScope iteration(scene);
    Widget removed;
    // Attached after OnStart, so it has no started flag, and the waiting removal takes away the
    // live flag while enabled stays.
    GameComponent* leaving = attachGameComponent(second, widgetType("test.Leaving", removed));
    ASSERT_TRUE(scene.requestRemoveComponent(second, leaving));
    const uint32_t enabled = SV_LIFETIME_ENABLED, live = SV_LIFETIME_LIVE, started = SV_LIFETIME_STARTED;
    const struct {
        const char* label;
        const Component* of;
        uint32_t flags;
    } cases[] = {
        {"built-in light", light, enabled | live | started},
        {"started widget", secondComponent, enabled | live | started},
        {"inactive ancestor", shaded, enabled},
        {"disabled", disabled, 0},
        {"placeholder", unloaded, enabled | started | SV_LIFETIME_PLACEHOLDER},
        {"removal pending", leaving, enabled | SV_LIFETIME_REMOVAL_PENDING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Both words start at 9, so the check on the reserved one shows that it is written and not
        // left alone.
        SVComponentLifetime lifetime {9, 9};
        ASSERT_EQ(lifetimes.readComponentLifetime(handleFor(owner), handleOf(c.of), &lifetime), 1);
        EXPECT_EQ(lifetime.flags, c.flags);
        EXPECT_EQ(lifetime.reserved, 0u);
    }
    SVComponentLifetime lifetime {};
    // Id 0 and an id that no component of the entity has are both answered with 0.
    EXPECT_EQ(lifetimes.readComponentLifetime(handleFor(owner), {handleFor(second), 0}, &lifetime), 0);
    EXPECT_EQ(lifetimes.readComponentLifetime(handleFor(owner), {handleFor(second), 1u << 30}, &lifetime), 0);
}

TEST_F(ModuleComponentsTest, PoliciesOfTheComponentsType)
{
    Widget other;
    GameComponent* plain = attachGameComponent(second, widgetType("test.Plain", other));
    const Component* light = second->addComponent<Light>();
    // A policy of 0 is a proper answer with result 1, as for the type that sets none. A built-in
    // component has no module type, so the call itself returns 0 and the 99 is cleared to 0.
    const struct {
        const char* label;
        const Component* of;
        int32_t expected;
        uint32_t policy;
    } cases[] = {
        {"registered policy", secondComponent, 1, 6},
        {"no policy registration", plain, 1, 0},
        {"built-in component", light, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        uint32_t policy = 99;
        EXPECT_EQ(policies.readComponentPolicies(handleFor(owner), handleOf(c.of), &policy), c.expected);
        EXPECT_EQ(policy, c.policy);
    }
    // The same component answered above; once its removal waits, its policies are refused even
    // though it is still attached.
    Scene::IterationScope iteration(scene);
    ASSERT_TRUE(scene.requestRemoveComponent(second, plain));
    uint32_t policy = 99;
    EXPECT_EQ(policies.readComponentPolicies(handleFor(owner), handleOf(plain), &policy), 0)
        << "removal pending";
}
