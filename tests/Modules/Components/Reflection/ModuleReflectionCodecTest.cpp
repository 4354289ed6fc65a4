/*
 * Drives ModuleReflection::read and write against a fake codec whose callbacks are scripts set by
 * the running test. On a read the script plays the module and pushes a value through the writer
 * table; on a write it takes the given JSON apart through the reader table. Scripts and call
 * counters live in the shared fakeScripts() object, so a test builds its codec, installs a script
 * and only then calls read or write. Several scripts claim success after a refused call, which
 * shows that the codec does not rely on the module's answer alone.
 */
#include "Modules/ReflectionFake.h"

#include "Modules/Host/ModuleHost.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace Solvarin;
using namespace SolvarinTest;
using json = nlohmann::json;

namespace {

const json kBool = {{"kind", SV_KIND_BOOL}};
const json kInteger = {{"kind", SV_KIND_INTEGER}};
const json kText = {{"kind", SV_KIND_TEXT}};
const json kEntityRef = {{"kind", SV_KIND_ENTITY}};

// The maximum comes before the minimum, so arrayOf(kBool, 3, 2) means two to three elements. The
// default maximum of 4096 lets tests reach the writer's own limits without breaking the schema
// first.
json arrayOf(const json& element, uint64_t maximum = 4096, uint64_t minimum = 0)
{
    return {{"kind", SV_KIND_ARRAY}, {"minimum", minimum}, {"maximum", maximum}, {"element", element}};
}

json recordOf(std::vector<std::pair<std::string, json>> members)
{
    json list = json::array();
    // The id doubles as the display name, and members keep the order in which they were passed.
    for (auto& [id, schema] : members)
        list.push_back({{"id", id}, {"name", id}, {"schema", schema}});
    return {{"kind", SV_KIND_RECORD}, {"members", list}};
}

/// Reads through a fake codec whose read callback runs `script`; the JSON on success, null otherwise.
json readWith(const json& schema, std::function<int(const WriterCalls&)> script)
{
    const auto codec = fakeCodec(schema);
    // The lambda refers to the script parameter, so the installed callback may only run while this
    // function is active.
    fakeScripts().read = [&](const SVValueWriter* writer) { return script(WriterCalls {writer}); };
    // A marker value shows whether a failed read touched its output; a failure must leave it as it
    // was.
    json out = "untouched";
    if (!ModuleReflection::read(codec, nullptr, out)) {
        EXPECT_EQ(out, "untouched");
        return nullptr;
    }
    return out;
}

} // namespace

TEST(ModuleReflectionCodec, WriterBuildsOnlyWhatTheRulesAllow)
{
    const std::string big(600000, 'x');
    const json twoMembers = recordOf({{"a", kBool}, {"b", kInteger}});
    struct Case {
        const char* name;
        json schema;
        std::function<int(const WriterCalls&)> script;
        json expected; // null: the read fails
    };
    // Scripts written with the comma operator ignore what the writer answers and return 1. The
    // read must still fail there, so a refusal has to stick to the writer and cannot be talked
    // away by the callback or by a later valid call.
    const std::vector<Case> cases = {
        {"boolean 1", kBool, [](const WriterCalls& w) { return int(w.boolean(1)); }, true},
        {"boolean 2", kBool, [](const WriterCalls& w) { return w.boolean(2), 1; }, nullptr},
        {"record of two members", twoMembers,
            [](const WriterCalls& w) {
                // The protocol in full: begin announces the member count, a key precedes its
                // value, and end closes the record. The chain stops at the first refusal and
                // passes it on as 0.
                return int(w.begin(SV_KIND_RECORD, 2) && w.key("a") && w.boolean(0) && w.key("b")
                    && w.integer(-4) && w.end());
            },
            json({{"a", false}, {"b", -4}})},
        {"end after one of two members", twoMembers,
            [](const WriterCalls& w) {
                // Two members were announced but one was written, so end has to notice the
                // shortfall.
                return w.begin(SV_KIND_RECORD, 2), w.key("a"), w.boolean(0), w.end(), 1;
            },
            nullptr},
        {"key twice without a value", twoMembers,
            [](const WriterCalls& w) { return w.begin(SV_KIND_RECORD, 2), w.key("a"), w.key("b"), 1; },
            nullptr},
        {"member name with a space", twoMembers,
            [](const WriterCalls& w) { return w.begin(SV_KIND_RECORD, 2), w.key("a b"), 1; }, nullptr},
        {"same member twice", twoMembers,
            [](const WriterCalls& w) {
                return w.begin(SV_KIND_RECORD, 2), w.key("a"), w.boolean(0), w.key("a"), w.boolean(1),
                       w.end(), 1;
            },
            nullptr},
        {"two roots", kBool, [](const WriterCalls& w) { return w.boolean(1), w.boolean(0), 1; }, nullptr},
        {"container left open", arrayOf(kBool),
            [](const WriterCalls& w) { return int(w.begin(SV_KIND_ARRAY, 0)); }, nullptr},
        {"true after a refusal", kBool, [](const WriterCalls& w) { return w.integer(1), w.boolean(1), 1; },
            nullptr},
        {"callback answers 0", kBool, [](const WriterCalls& w) { return w.boolean(1), 0; }, nullptr},
        {"begin 4097", arrayOf(kBool), [](const WriterCalls& w) { return w.begin(SV_KIND_ARRAY, 4097), 1; },
            nullptr},
        {"a text of 600,000 bytes", kText,
            [&](const WriterCalls& w) { return int(w.text(SV_KIND_TEXT, big.c_str())); }, big},
        {"entity reference", kEntityRef,
            [](const WriterCalls& w) { return int(w.text(SV_KIND_ENTITY, "0123456789abcdef")); },
            "0123456789abcdef"},
        {"empty entity reference", kEntityRef,
            [](const WriterCalls& w) { return int(w.text(SV_KIND_ENTITY, "")); }, ""},
        {"upper-case entity reference", kEntityRef,
            [](const WriterCalls& w) { return int(w.text(SV_KIND_ENTITY, "0123456789abcdeF")); }, nullptr},
        {"15-digit entity reference", kEntityRef,
            [](const WriterCalls& w) { return int(w.text(SV_KIND_ENTITY, "0123456789abcde")); }, nullptr},
        {"asset reference without a dot", {{"kind", SV_KIND_ASSET}, {"assetKind", 1}},
            [](const WriterCalls& w) { return int(w.text(SV_KIND_ASSET, "ab")); }, nullptr},
        {"null text", kText, [](const WriterCalls& w) { return int(w.text(SV_KIND_TEXT, nullptr)); },
            nullptr},
        {"kind 0", kBool, [](const WriterCalls& w) { return int(w.value(WriterCalls::scalar(0, 0))); },
            nullptr},
        {"a throw", kBool, [](const WriterCalls&) -> int { throw std::runtime_error("module broke"); },
            nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed read comes back as JSON null and so equals the nullptr given as expected value.
        EXPECT_EQ(readWith(c.schema, c.script), c.expected);
    }
}

TEST(ModuleReflectionCodec, WriterBudgetsStopJustPastTheirLimits)
{
    // 4096 values (the array and 4095 booleans) fit; one more is refused.
    for (uint64_t elements : {4095u, 4096u}) {
        SCOPED_TRACE(elements);
        // Even 4096 elements stay within the schema's maximum, so the failure in the second round
        // comes from the total: 4096 booleans plus the array itself make 4097 values.
        const json read = readWith(arrayOf(kBool), [&](const WriterCalls& w) {
            if (!w.begin(SV_KIND_ARRAY, elements))
                return 0;
            for (uint64_t i = 0; i < elements; ++i) {
                if (!w.boolean(1))
                    return 0;
            }
            return int(w.end());
        });
        // A failed read is null, not an array, and counts as size 0 here.
        EXPECT_EQ(read.is_array() ? read.size() : 0u, elements == 4095 ? 4095u : 0u);
    }
    // One writer accepts 1 MiB of text in all: a second text of 600,000 bytes is refused.
    const std::string big(600000, 'x');
    // Starts at 9, which is neither answer the writer gives, so a final 0 proves that the second
    // call was made and refused.
    uint32_t second = 9;
    // Two texts of 600,000 bytes make 1,200,000, above the 1,048,576 of 1 MiB, while the first
    // alone fits. The array is never ended, so the read itself fails and its result is not looked
    // at.
    readWith(arrayOf(kText), [&](const WriterCalls& w) {
        w.begin(SV_KIND_ARRAY, 2);
        w.text(SV_KIND_TEXT, big.c_str());
        second = w.text(SV_KIND_TEXT, big.c_str());
        return 1;
    });
    EXPECT_EQ(second, 0u);
    // 16 containers open at once fit; the writer itself refuses a 17th (before validation could).
    for (int levels : {16, 17}) {
        SCOPED_TRACE(levels);
        // The innermost array counts as the first level, so the loop adds levels - 1 wrappers and
        // the schema is exactly as deep as the script goes.
        json schema = arrayOf(kBool, 1);
        for (int i = 1; i < levels; ++i)
            schema = arrayOf(schema, 1);
        int opened = 0;
        const json read = readWith(schema, [&](const WriterCalls& w) {
            for (int i = 0; i < levels; ++i) {
                // Outer arrays announce the one array they contain; the innermost announces 0
                // elements and stays empty.
                if (!w.begin(SV_KIND_ARRAY, i + 1 < levels ? 1 : 0))
                    return 0;
                ++opened;
            }
            for (int i = 0; i < levels; ++i)
                w.end();
            return 1;
        });
        // Both rounds open 16: with 17 levels the last begin is refused before the counter moves,
        // and the script returns 0.
        EXPECT_EQ(opened, 16);
        EXPECT_EQ(read.is_null(), levels == 17);
    }
}

TEST(ModuleReflectionCodec, TablesRefuseAnotherThread)
{
    const auto codec = fakeCodec(kBool);
    // Starts at 1 so that only a refused call can turn it into 0.
    uint32_t foreign = 1;
    fakeScripts().read = [&](const SVValueWriter* writer) {
        // Joining at once makes the result visible to this thread and keeps the two calls in
        // order. The foreign thread offers false and the owner true, so the value read back also
        // tells whose call counted.
        std::thread([&] { foreign = WriterCalls {writer}.boolean(0); }).join();
        // The foreign call did not fail the writer.
        return int(WriterCalls {writer}.boolean(1));
    };
    json out;
    EXPECT_TRUE(ModuleReflection::read(codec, nullptr, out));
    EXPECT_EQ(foreign, 0u);
    EXPECT_EQ(out, true);

    // Both results start out as successes, a non-null pointer and 1, so the foreign thread's calls
    // must actually overwrite them with refusals.
    const void* member = &foreign;
    uint32_t value = 1;
    fakeScripts().write = [&](const SVValueReader* reader) {
        std::thread([&] {
            SVValue v {};
            value = reader->value(reader->context, reader->root, SV_KIND_BOOL, &v);
            member = reader->element(reader->context, reader->root, 0);
        }).join();
        return 1;
    };
    EXPECT_TRUE(ModuleReflection::write(codec, nullptr, true));
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(member, nullptr);
}

TEST(ModuleReflectionCodec, ReaderConvertsByKind)
{
    // A value the kind refuses never reaches the module; one it accepts reads back through the table.
    struct Case {
        const char* name;
        json schema;
        json value;
        bool ok;
    };
    // A vector is passed as a JSON array of three numbers that must fit a 32-bit float; 1e39 does
    // not, as the largest finite one is about 3.4e38.
    const json vector = {{"kind", SV_KIND_VECTOR}};
    const json number = {{"kind", SV_KIND_NUMBER}};
    const Case cases[] = {
        {"vector", vector, json::array({1, 2, 3}), true},
        {"vector of two", vector, json::array({1, 2}), false},
        {"vector past f32", vector, json::array({1, 2, 1e39}), false},
        {"integer 2^63 - 1", kInteger, json(uint64_t(9223372036854775807ull)), true},
        {"integer 2^63", kInteger, json(uint64_t(9223372036854775808ull)), false},
        {"integer from 1.0", kInteger, json(1.0), false},
        {"number from an integer", number, json(3), true},
        {"boolean from 1", kBool, json(1), false},
        {"text with NUL", kText, json(std::string("a\0b", 3)), false},
        {"upper-case entity", kEntityRef, json("0123456789ABCDEF"), false},
        {"array of 4097", arrayOf(kInteger), json(std::vector<int>(4097, 0)), false},
        {"kind 10", {{"kind", 10}}, json(1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto codec = fakeCodec(c.schema);
        SVValue out {};
        fakeScripts().write = [&](const SVValueReader* reader) {
            // The script returns the reader's own answer, so an accepted case also proves that the
            // root can be fetched as the kind its schema names.
            return int(reader->value(reader->context, reader->root, c.schema["kind"].get<uint32_t>(), &out));
        };
        EXPECT_EQ(ModuleReflection::write(codec, nullptr, c.value), c.ok);
        // The count is per case, not a running total, so it has to start at zero for each new
        // codec. Zero after a refusal shows that the value was checked before the module was
        // called.
        EXPECT_EQ(fakeScripts().writeCalls, c.ok ? 1 : 0);
    }

    // A refused read leaves the record zero but for the kind asked; member and element find their nodes.
    const auto codec = fakeCodec(recordOf({{"v", vector}, {"t", kText}}));
    fakeScripts().write = [](const SVValueReader* reader) {
        SVValue out;
        // Filling the record with 0xff makes it visible that a refused call clears the fields and
        // does not merely leave them alone.
        std::memset(&out, 0xff, sizeof(out));
        EXPECT_EQ(reader->value(reader->context, reader->root, SV_KIND_ARRAY, &out), 0u);
        EXPECT_EQ(out.kind, uint32_t(SV_KIND_ARRAY));
        EXPECT_EQ(out.integer, 0);
        EXPECT_EQ(out.text, nullptr);
        // A null node and a null output record are both answered with 0, so a module may pass on a
        // failed lookup unchecked.
        EXPECT_EQ(reader->value(reader->context, nullptr, SV_KIND_BOOL, &out), 0u);
        EXPECT_EQ(reader->value(reader->context, reader->root, SV_KIND_RECORD, nullptr), 0u);
        EXPECT_EQ(reader->member(reader->context, reader->root, "missing"), nullptr);
        const void* v = reader->member(reader->context, reader->root, "v");
        // Index 3 is one past the three components, and element on a record finds nothing because
        // records are reached by member name.
        EXPECT_EQ(reader->element(reader->context, v, 3), nullptr);
        EXPECT_EQ(reader->element(reader->context, reader->root, 0), nullptr);
        // A vector can be read component by component or whole. Its third component is the JSON
        // integer 3 and still reads as the number 3.0.
        const void* z = reader->element(reader->context, v, 2);
        EXPECT_TRUE(z && reader->value(reader->context, z, SV_KIND_NUMBER, &out) && out.number == 3.0);
        EXPECT_TRUE(reader->value(reader->context, v, SV_KIND_VECTOR, &out) && out.vector[1] == 2.0f);
        const void* t = reader->member(reader->context, reader->root, "t");
        EXPECT_TRUE(reader->value(reader->context, t, SV_KIND_TEXT, &out) && std::string(out.text) == "hi");
        return 1;
    };
    EXPECT_TRUE(ModuleReflection::write(codec, nullptr, {{"v", {1, 2, 3}}, {"t", "hi"}}));
}

TEST(ModuleReflectionCodec, SchemaValidationStrictOnReadLenientOnWrite)
{
    // The schema is enforced in both directions except for absent members: {"a": true} without "b"
    // may be written to the module but is not accepted from it. Unknown members, wrong kinds,
    // unlisted choices and wrong array lengths fail both ways.
    const json schema = recordOf({{"a", kBool}, {"b", kInteger}});
    const json choices = {{"kind", SV_KIND_INTEGER},
        {"choices",
            {{{"id", "one"}, {"name", "One"}, {"value", 1}},
                {{"id", "two"}, {"name", "Two"}, {"value", 2}}}}};
    struct Case {
        const char* name;
        json schema;
        json value;
        bool write;
        bool read;
    };
    const Case cases[] = {
        {"every member", schema, {{"a", true}, {"b", 1}}, true, true},
        {"a member missing", schema, {{"a", true}}, true, false},
        {"a member the schema lacks", schema, {{"a", true}, {"b", 1}, {"c", 1}}, false, false},
        {"a member of the wrong kind", schema, {{"a", 1}, {"b", 1}}, false, false},
        {"a choice", choices, 2, true, true},
        {"no such choice", choices, 3, false, false},
        {"array under its minimum", arrayOf(kBool, 3, 2), json::array({true}), false, false},
        {"array over its maximum", arrayOf(kBool, 1), json::array({true, false}), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto codec = fakeCodec(c.schema);
        // The script accepts without looking, so a failed write can only come from the codec's
        // check.
        fakeScripts().write = [](const SVValueReader*) { return 1; };
        EXPECT_EQ(ModuleReflection::write(codec, nullptr, c.value), c.write);
        EXPECT_EQ(fakeScripts().writeCalls, c.write ? 1 : 0);
        // The module reports the same value back through the writer.
        fakeScripts().read = [&](const SVValueWriter* writer) {
            // A std::function is needed because the lambda calls itself for nested values; it
            // captures itself by reference and is used only within this callback.
            std::function<bool(const json&)> put = [&](const json& v) -> bool {
                const WriterCalls w {writer};
                // The calls follow the JSON type of the value, not the schema, so mismatched
                // values are really offered to the writer. Announced sizes match what is written,
                // which leaves the schema as the reason for a refusal.
                if (v.is_object()) {
                    if (!w.begin(SV_KIND_RECORD, v.size()))
                        return false;
                    for (auto it = v.begin(); it != v.end(); ++it) {
                        if (!w.key(it.key().c_str()) || !put(*it))
                            return false;
                    }
                    return w.end();
                }
                if (v.is_array()) {
                    if (!w.begin(SV_KIND_ARRAY, v.size()))
                        return false;
                    for (const auto& e : v) {
                        if (!put(e))
                            return false;
                    }
                    return w.end();
                }
                // The table holds only booleans and integers as plain values, so whatever is not a
                // boolean is sent as an integer. A case with text or fractions would need its own
                // branch.
                return v.is_boolean() ? w.boolean(v.get<bool>()) : w.integer(v.get<int64_t>());
            };
            return int(put(c.value));
        };
        json out;
        EXPECT_EQ(ModuleReflection::read(codec, nullptr, out), c.read);
    }
}

TEST(ModuleReflectionCodec, NoReentryWhileObserving)
{
    ModuleHost::ExecutionScope scope;
    Scene scene("Observed");
    const uint64_t handle = ModuleHost::handle(scene.createEntity("E"));
    const auto codec = fakeCodec(kBool);
    // The three results start as the opposite of what is expected. The pointer made from 1 is only
    // a non-null marker and is never dereferenced.
    bool innerRead = true;
    bool busyInside = false;
    Entity* resolvedInside = reinterpret_cast<Entity*>(1);
    fakeScripts().read = [&](const SVValueWriter* writer) {
        // Only the first call tries to re-enter, so a nested read that did get through would end
        // there and not recurse without limit.
        if (fakeScripts().readCalls == 1) {
            json inner;
            innerRead = ModuleReflection::read(codec, nullptr, inner);
            busyInside = ModuleReflection::busy();
            resolvedInside = ModuleHost::resolve(handle);
        }
        return int(WriterCalls {writer}.boolean(1));
    };
    json out;
    EXPECT_TRUE(ModuleReflection::read(codec, nullptr, out));
    EXPECT_FALSE(innerRead);
    // The nested read was turned away before it reached the module, or the count would be 2.
    EXPECT_EQ(fakeScripts().readCalls, 1);
    EXPECT_TRUE(busyInside);
    // Handles resolve to null while the module is being observed and work again once the read has
    // returned, so a callback cannot get at entities in between.
    EXPECT_EQ(resolvedInside, nullptr);
    EXPECT_FALSE(ModuleReflection::busy());
    EXPECT_NE(ModuleHost::resolve(handle), nullptr);

    {
        // The scope alone, without a running callback, blocks reads and writes until the closing
        // brace; the unchanged counters below confirm that the module was not called.
        ModuleReflection::ObservationScope observing;
        EXPECT_FALSE(ModuleReflection::read(codec, nullptr, out));
        EXPECT_FALSE(ModuleReflection::write(codec, nullptr, true));
    }
    EXPECT_EQ(fakeScripts().readCalls, 1);
    EXPECT_EQ(fakeScripts().writeCalls, 0);
    // Outside the scope the module is asked again (its script-less write refuses).
    EXPECT_FALSE(ModuleReflection::write(codec, nullptr, true));
    EXPECT_EQ(fakeScripts().writeCalls, 1);
}
