/*
 * Exercises the fields and scalar bindings of a component against a fake module instance. Values
 * go in as JSON or as tagged values, pass a check of kind and range, reach a setter and are
 * followed by a fields-applied callback and a poll that decides whether the write stands. Plain
 * fields use templated getters and setters, while the structured list runs through a codec with
 * scripted callbacks. The plain accessors reach their instance through one file-wide pointer,
 * which building a type sets, so the type built last decides which instance they use.
 */
#include "Modules/ReflectionFake.h"
#include "Support/ModuleQueryStubs.h"
#include "Support/TestModuleTypes.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Services/World/ModuleEntityParameters.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Solvarin;
using namespace SolvarinTest;
using json = nlohmann::json;

namespace {

// The module instance: one plain value per kind and what the module was told.
struct FieldsInstance {
    // Indexed by kind, not by field, so two fields of one kind share a slot: "count" with
    // "locked", and "flag" with "toggle". The kind of a plain field has to stay below 7.
    SVValue values[7] {};
    std::string texts[7];
    uint32_t answeredKind = 0; // non-zero: getters answer this kind instead
    int setterCalls = 0;
    int applied = 0;
    // Returned by the type's poll callback. Any test that sets it to 1 makes reconciliation fail.
    int poll = 0;
    int scalarAnswer = 1;
    float scalar = 2.5f;
    bool scalarThrows = false;
};
// The accessors and callbacks below are captureless lambdas and ignore the instance pointer they
// are given; this global is how they find their data.
FieldsInstance* s_instance = nullptr;

int get(uint32_t kind, SVValue* value)
{
    *value = s_instance->values[kind];
    // The kind is stamped on each read because a slot that was never written is still all zero.
    value->kind = s_instance->answeredKind ? s_instance->answeredKind : kind;
    return 1;
}
int set(uint32_t kind, const SVValue* value)
{
    // Counted on entry, so an unchanged count proves that a write was refused before it got to the
    // module.
    ++s_instance->setterCalls;
    s_instance->values[kind] = *value;
    if (value->text) {
        // The text is copied and the stored value pointed at the copy, since the caller's string
        // need not outlive this call.
        s_instance->texts[kind] = value->text;
        s_instance->values[kind].text = s_instance->texts[kind].c_str();
    }
    return 1;
}
// The kind is a template argument because lambdas that become plain function pointers cannot
// capture it.
template<uint32_t Kind> SVFieldDescriptor plain(const char* id, uint32_t flags)
{
    return {sizeof(SVFieldDescriptor), Kind, flags, 0, id, id,
        [](const void*, SVValue* v) { return get(Kind, v); },
        [](void*, const SVValue* v) { return set(Kind, v); }};
}

/// "test.Fields": a plain field per kind, "locked" (not settable by name), "toggle" (transient) and a
/// structured "list" through the fake codec; a fields-applied callback and two scalar bindings.
std::shared_ptr<GameComponentType> fieldsType(
    FieldsInstance& instance, const ModuleReflection::Codec& codec)
{
    // Redirects every accessor to this instance, including those of components built earlier, so a
    // test must finish with one component before building a type for the next.
    s_instance = &instance;
    auto type = std::make_shared<GameComponentType>();
    type->typeId = type->name = "test.Fields";
    type->moduleId = "test";
    type->descriptor.create = createReturning(&instance);
    type->descriptor.poll = [](void*) { return s_instance->poll; };
    const SVFieldDescriptor descriptors[] = {plain<SV_KIND_BOOL>("flag", 1),
        plain<SV_KIND_INTEGER>("count", 1), plain<SV_KIND_NUMBER>("speed", 1),
        plain<SV_KIND_TEXT>("label", 1), plain<SV_KIND_VECTOR>("at", 1), plain<SV_KIND_ENTITY>("target", 1),
        plain<SV_KIND_INTEGER>("locked", 2), plain<SV_KIND_BOOL>("toggle", 0)};
    for (const auto& d : descriptors)
        type->fields.push_back({d.id, d.kind, d.name, d, nullptr});
    type->fields.push_back(
        {"list", SV_KIND_ARRAY, "List", {}, std::make_shared<ModuleReflection::Codec>(codec)});
    // The list was added with an empty descriptor, so it gets its flag here: the same 1 that the
    // fields settable by name carry.
    type->fields.back().descriptor.flags = 1;
    type->binding.fieldsApplied = [](void*, int) { ++s_instance->applied; };
    // Only the first binding can be steered by the instance. The second uses the comma operator to
    // store 1.0 and then answer 1, so it can fail only through the component itself.
    type->scalarBindings = {{"fields.scalar",
                                [](void*, float* out) {
                                    if (s_instance->scalarThrows)
                                        throw std::runtime_error("scalar broke");
                                    *out = s_instance->scalar;
                                    return s_instance->scalarAnswer;
                                }},
        {"fields.other", [](void*, float* out) { return *out = 1.0f, 1; }}};
    return type;
}

// Accepts zero to four integers; the codec test goes past both the length limit and the element
// kind.
const json kListSchema
    = {{"kind", SV_KIND_ARRAY}, {"minimum", 0}, {"maximum", 4}, {"element", {{"kind", SV_KIND_INTEGER}}}};

} // namespace

TEST(GameComponentFields, SetFieldTakesEachKindsJsonForm)
{
    ModuleHost::ExecutionScope scope;
    FieldsInstance instance;
    Scene scene("Fields");
    auto* component
        = attachGameComponent(scene.createEntity("E"), fieldsType(instance, fakeCodec(kListSchema)));
    struct Case {
        const char* field;
        json value;
        bool ok;
    };
    // The rows sit on the limits. 9223372036854775807 is the largest signed 64-bit integer and one
    // more is refused rather than wrapped. 1e39 is beyond the range of a float. An integer field
    // refuses 1.0, while a number field takes the integer 2. An entity is either empty text or
    // exactly 16 lowercase hex digits.
    const Case cases[] = {
        {"flag", true, true},
        {"flag", 1, false},
        {"count", json(uint64_t(9223372036854775807ull)), true},
        {"count", json(uint64_t(9223372036854775808ull)), false},
        {"count", 1.0, false},
        {"speed", 2, true},
        {"label", "hello", true},
        {"at", {1, 2, 3}, true},
        {"at", {1, 2}, false},
        {"at", {1, 2, 3, 4}, false},
        {"at", {1, 2, 1e39}, false},
        {"target", "0123456789abcdef", true},
        {"target", "0123456789ABCDEF", false},
        {"target", "0123456789abcde", false},
        {"target", "", true},
        {"locked", 1, false},
        {"missing", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.value.dump());
        const int calls = instance.setterCalls;
        EXPECT_EQ(component->setField(c.field, c.value), c.ok);
        // An accepted value calls the setter exactly once and a refused one not at all.
        EXPECT_EQ(instance.setterCalls, calls + (c.ok ? 1 : 0));
        if (!c.ok)
            continue;
        // What was set reads back in the same form.
        json back;
        ASSERT_TRUE(component->readField(*component->getType()->findField(c.field), back));
        // JSON numbers compare by value, so the integer 2 given to "speed" equals what is read
        // back even if that is a floating-point 2.
        EXPECT_EQ(back, c.value);
    }
    // Nothing wrote "toggle" itself: it reads true because the "flag" row stored true in the slot
    // they share. "flag" holds the same true but is refused here, as it is not transient.
    EXPECT_TRUE(component->transientBoolean("toggle"));
    EXPECT_FALSE(component->transientBoolean("flag"));
}

TEST(GameComponentFields, ValuesMustKeepTheFieldsKind)
{
    ModuleHost::ExecutionScope scope;
    FieldsInstance instance;
    Scene scene("Fields");
    auto* component
        = attachGameComponent(scene.createEntity("E"), fieldsType(instance, fakeCodec(kListSchema)));
    SVValue value {};
    instance.values[SV_KIND_INTEGER].integer = 12;
    ASSERT_TRUE(component->readValue("count", value));
    EXPECT_EQ(value.integer, 12);
    // The getter now claims another kind than the field declares. The read must fail and leave an
    // empty value, not pass on the 12 under a wrong kind.
    instance.answeredKind = SV_KIND_NUMBER;
    EXPECT_FALSE(component->readValue("count", value));
    EXPECT_EQ(value.kind, 0u);

    value = {};
    value.kind = SV_KIND_NUMBER;
    EXPECT_FALSE(component->writeValue("count", value));
    // The kind is checked before the setter runs, so the mismatch never reaches the module.
    EXPECT_EQ(instance.setterCalls, 0);
    value.kind = SV_KIND_INTEGER;
    value.integer = 5;
    EXPECT_TRUE(component->writeValue("count", value));
    EXPECT_EQ(instance.values[SV_KIND_INTEGER].integer, 5);
    // One accepted write, one callback: neither the reads nor the refused write reported any
    // fields as applied.
    EXPECT_EQ(instance.applied, 1);
    EXPECT_FALSE(component->writeValue(nullptr, value));
}

TEST(GameComponentFields, StructuredFieldsGoThroughTheirCodec)
{
    ModuleHost::ExecutionScope scope;
    FieldsInstance instance;
    Scene scene("Fields");
    auto* component
        = attachGameComponent(scene.createEntity("E"), fieldsType(instance, fakeCodec(kListSchema)));
    json held;
    // Runs when the component sets the list: the script pulls the elements out of the reader it is
    // given and keeps them as JSON.
    fakeScripts().write = [&](const SVValueReader* reader) {
        SVValue count {};
        held = json::array();
        // Reading the root as an array yields its length in the integer member, 2 for the list {4,
        // 5}; the elements are then fetched by index.
        if (!reader->value(reader->context, reader->root, SV_KIND_ARRAY, &count))
            return 0;
        for (int64_t i = 0; i < count.integer; ++i) {
            SVValue element {};
            reader->value(reader->context, reader->element(reader->context, reader->root, i), SV_KIND_INTEGER,
                &element);
            held.push_back(element.integer);
        }
        return 1;
    };
    // The opposite direction: the script pushes what it holds into the writer. The array is begun
    // with its exact size, and the result of end becomes the callback's answer.
    fakeScripts().read = [&](const SVValueWriter* writer) {
        const WriterCalls w {writer};
        w.begin(SV_KIND_ARRAY, held.size());
        for (const auto& v : held)
            w.integer(v.get<int64_t>());
        return int(w.end());
    };
    EXPECT_TRUE(component->setField("list", {4, 5}));
    EXPECT_EQ(held, json({4, 5}));
    json back;
    EXPECT_TRUE(component->readField(*component->getType()->findField("list"), back));
    EXPECT_EQ(back, json({4, 5}));
    EXPECT_FALSE(component->setField("list", {1, 2, 3, 4, 5}));
    EXPECT_FALSE(component->setField("list", {"a"}));
    // Only {4, 5} got as far as the script. Five elements exceed the maximum of 4 and "a" is no
    // integer; both are turned away by the schema, and neither faults the component.
    EXPECT_EQ(fakeScripts().writeCalls, 1);
    EXPECT_FALSE(component->isFaulted());
}

TEST(GameComponentFields, ReconciliationFaultsOnThePoll)
{
    ModuleHost::ExecutionScope scope;
    FieldsInstance instance;
    Scene scene("Fields");
    auto* component
        = attachGameComponent(scene.createEntity("E"), fieldsType(instance, fakeCodec(kListSchema)));
    EXPECT_TRUE(component->fieldsApplied(true));
    instance.poll = 1;
    EXPECT_FALSE(component->fieldsApplied(true));
    EXPECT_TRUE(component->isFaulted());
    EXPECT_EQ(component->getFaultMessage(), "Field reconciliation callback failed");
    // The callback ran both times, also on the failing pass: it is the poll, not a skipped call,
    // that makes the second one fail.
    EXPECT_EQ(instance.applied, 2);

    // A component whose fields drive a built-in controller gets its old value back when the write is
    // not reconciled; one without keeps what the module took.
    for (bool projected : {true, false}) {
        SCOPED_TRACE(projected);
        // A fresh instance for each pass; building the type points the accessors at it, and the
        // component of the previous pass is not used again.
        FieldsInstance driving;
        auto type = fieldsType(driving, fakeCodec(kListSchema));
        type->firstPersonView = projected;
        auto* viewer = attachGameComponent(scene.createEntity("V"), type);
        EXPECT_EQ(viewer->hasProjectedFields(), projected);
        driving.values[SV_KIND_INTEGER].integer = 3;
        driving.poll = 1;
        SVValue value {};
        value.kind = SV_KIND_INTEGER;
        value.integer = 9;
        EXPECT_FALSE(viewer->writeValue("count", value));
        // The setter has already stored 9 when the poll fails. With projected fields the earlier 3
        // is written back; without them the 9 stays, though the write returns false in both
        // passes.
        EXPECT_EQ(driving.values[SV_KIND_INTEGER].integer, projected ? 3 : 9);
    }
}

TEST(GameComponentFields, ScalarBindingsBecomeEntityParameters)
{
    ModuleHost::ExecutionScope scope;
    struct Case {
        const char* name;
        int answer;
        float value;
        bool throws;
        bool ok;
        std::string fault;
    };
    // Only an answer of exactly 1 with a finite value counts. A wrong answer or an infinite value
    // is just refused, while an exception also faults the component.
    const Case cases[] = {
        {"answers 1", 1, 2.5f, false, true, ""},
        {"answers 2", 2, 2.5f, false, false, ""},
        {"infinite", 1, std::numeric_limits<float>::infinity(), false, false, ""},
        {"throws", 1, 2.5f, true, false, "Scalar provider callback failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FieldsInstance instance;
        instance.scalarAnswer = c.answer;
        instance.scalar = c.value;
        instance.scalarThrows = c.throws;
        Scene scene("Fields");
        Entity* entity = scene.createEntity("E");
        auto* component = attachGameComponent(entity, fieldsType(instance, fakeCodec(kListSchema)));
        // Starts at -1 so that a refused read is seen to reset the output to 0 and not merely
        // leave it alone.
        float direct = -1.0f;
        EXPECT_EQ(component->readParameter("fields.scalar", direct), c.ok);
        EXPECT_EQ(direct, c.ok ? c.value : 0.0f);
        float bound = 0.0f;
        // With the exception switched off, only the fault left by the first read can still make
        // the second one fail.
        instance.scalarThrows = false;
        // The registered reader answers NaN for a refused read (a faulted component refuses every one),
        // which the blackboard does not pass on.
        EXPECT_EQ(ModuleEntityParameters::read(entity, "fields.scalar", bound), c.ok);
        EXPECT_EQ(bound, c.ok ? c.value : 0.0f);
        EXPECT_EQ(component->getFaultMessage(), c.fault);
        // The second binding works in every row except the throwing one: a fault shuts off all
        // bindings, a refusal only the one that was read.
        EXPECT_EQ(ModuleEntityParameters::read(entity, "fields.other", bound), !c.throws);
        EXPECT_FALSE(component->readParameter("fields.none", direct));
    }
}
