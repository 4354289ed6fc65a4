/*
 * Checks the parts of ModuleReflection that work on schemas and stored fields: collecting asset
 * ids, deriving and validating reference schemas, remapping entity ids, and running migration and
 * checkpoint import callbacks. The first three are plain JSON in and JSON out. The callbacks get a
 * reader over the old record and a writer for the new one, and the result replaces the output only
 * on success. Migration tests share one script object with a call counter, so it is reset before
 * each use.
 */
#include "Modules/ReflectionFake.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Solvarin;
using namespace SolvarinTest;
using json = nlohmann::json;

namespace {

json member(const std::string& id, const json& schema)
{
    return {{"id", id}, {"name", id}, {"schema", schema}};
}
json record(std::vector<json> members)
{
    return {{"kind", SV_KIND_RECORD}, {"members", members}};
}
json array(const json& element)
{
    return {{"kind", SV_KIND_ARRAY}, {"minimum", 0}, {"maximum", 16}, {"element", element}};
}
const json kAsset2 = {{"kind", SV_KIND_ASSET}, {"assetKind", 2}};
const json kEntity = {{"kind", SV_KIND_ENTITY}};

/// The migration and import scripts of the tests: what the module sees and writes.
struct Migrate {
    std::function<int(uint32_t, uint32_t, const SVValueReader*, const SVValueWriter*)> run;
    int calls = 0;
};
// A function-local static gives the plain migrate() callback a place to find the current script,
// since its signature has no context argument.
Migrate& migrateScript()
{
    static Migrate script;
    return script;
}
int migrate(uint32_t from, uint32_t to, const SVValueReader* reader, const SVValueWriter* writer)
{
    // Counted before the script runs, so a call that ends in a refusal is counted too.
    ++migrateScript().calls;
    return migrateScript().run(from, to, reader, writer);
}
const SVComponentMigration kMigration {sizeof(SVComponentMigration), 0, "m.Door", &migrate};

/// Writes {"<name>": <integer>} as the migrated record.
int writeMember(const SVValueWriter* writer, const char* name, int64_t value)
{
    const WriterCalls w {writer};
    // The chain stops at the first refused call and returns 0, so a bad member name makes the
    // whole callback fail.
    return int(w.begin(SV_KIND_RECORD, 1) && w.key(name) && w.integer(value) && w.end());
}

} // namespace

TEST(ModuleReflectionMetadata, AssetListsAndTheirValidation)
{
    const json schema = record({member("a", kAsset2), member("b", array(kAsset2))});
    // The id "x.y" occurs twice but is listed once, and the empty id is skipped. Entries keep the
    // order of first appearance, with the kind taken from the schema.
    EXPECT_EQ(ModuleReflection::assets({{"a", "x.y"}, {"b", {"x.y", "z.w", ""}}}, schema),
        json::parse(R"([{"id":"x.y","kind":2},{"id":"z.w","kind":2}])"));
    // Values of the wrong JSON type add nothing.
    EXPECT_EQ(ModuleReflection::assets({{"a", 5}, {"b", "z.w"}}, schema), json::array());

    struct Case {
        const char* name;
        json list;
        bool valid;
    };
    // Valid kinds here run from 1 to 5, with 0 and 6 as the refused neighbours. The number 2.0
    // fails because it is stored as a float, and duplicates are refused although order is free.
    const Case cases[] = {
        {"empty", json::array(), true},
        {"two entries in any order", json::parse(R"([{"id":"z.w","kind":5},{"id":"a.b","kind":1}])"), true},
        {"a third member", json::parse(R"([{"id":"a.b","kind":1,"x":0}])"), false},
        {"an id without a dot", json::parse(R"([{"id":"ab","kind":1}])"), false},
        {"an empty id", json::parse(R"([{"id":"","kind":1}])"), false},
        {"kind 0", json::parse(R"([{"id":"a.b","kind":0}])"), false},
        {"kind 6", json::parse(R"([{"id":"a.b","kind":6}])"), false},
        {"kind 2.0", json::parse(R"([{"id":"a.b","kind":2.0}])"), false},
        {"two equal entries", json::parse(R"([{"id":"a.b","kind":1},{"id":"a.b","kind":1}])"), false},
        {"not an array", json::object(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ModuleReflection::validAssets(c.list), c.valid);
    }
}

TEST(ModuleReflectionMetadata, ReferenceSchemasAndTheirValidation)
{
    // A schema without entity references gives null, so there is nothing to remap.
    EXPECT_TRUE(ModuleReflection::references(record({member("n", {{"kind", SV_KIND_NUMBER}})})).is_null());
    // Only the path to the entity survives: the number member and the array bounds are dropped,
    // and the member list becomes an object keyed by id.
    EXPECT_EQ(ModuleReflection::references(
                  record({member("n", {{"kind", SV_KIND_NUMBER}}), member("e", array(kEntity))})),
        json::parse(R"({"kind":7,"members":{"e":{"kind":8,"element":{"kind":6}}}})"));

    // The entity itself is level 1, so 15 wrapping arrays give 16 levels and one more gives 17.
    json chain16 = {{"kind", 6}}, chain17;
    for (int i = 0; i < 15; ++i)
        chain16 = {{"kind", 8}, {"element", chain16}};
    chain17 = {{"kind", 8}, {"element", chain16}};
    json members257 = json::object();
    // The names m0 to m256 are valid keys, so only their number can cause the refusal.
    for (int i = 0; i < 257; ++i)
        members257["m" + std::to_string(i)] = {{"kind", 6}};
    struct Case {
        const char* name;
        json schema;
        bool valid;
    };
    const Case cases[] = {
        {"empty members", json::parse(R"({"kind":7,"members":{}})"), true},
        {"entity with an extra member", json::parse(R"({"kind":6,"x":1})"), false},
        {"negative kind", json::parse(R"({"kind":-1})"), false},
        {"kind 9", json::parse(R"({"kind":9})"), false},
        {"16 levels", chain16, true},
        {"17 levels", chain17, false},
        {"257 members", {{"kind", 7}, {"members", members257}}, false},
        {"a member name that is no key", json::parse(R"({"kind":7,"members":{"a b":{"kind":6}}})"), false},
        {"array without element", json::parse(R"({"kind":8,"x":{}})"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ModuleReflection::validReferences(c.schema), c.valid);
    }
}

TEST(ModuleReflectionMetadata, RemappingRewritesEntityReferences)
{
    const std::unordered_map<std::string, std::string> map = {{"00000000000000ab", "00000000000000cd"}};
    const json schema
        = json::parse(R"({"kind":7,"members":{"one":{"kind":6},"list":{"kind":8,"element":{"kind":6}}}})");
    struct Case {
        const char* name;
        json value;
        bool clearMissing;
        json expected;
    };
    // Ids are matched without regard to case and written as the map spells them. An id absent from
    // the map becomes an empty string when clearMissing is set and otherwise stays; values that do
    // not fit the schema are left alone even then.
    const Case cases[] = {
        {"mapped", {{"one", "00000000000000ab"}}, false, {{"one", "00000000000000cd"}}},
        {"upper case", {{"one", "00000000000000AB"}}, false, {{"one", "00000000000000cd"}}},
        {"missing, cleared", {{"list", {"00000000000000ab", "00000000000000ff"}}}, true,
            {{"list", {"00000000000000cd", ""}}}},
        {"missing, kept", {{"one", "00000000000000ff"}}, false, {{"one", "00000000000000ff"}}},
        {"a number where a reference is expected", {{"one", 5}}, true, {{"one", 5}}},
        {"a member outside the schema", {{"other", "00000000000000ab"}}, true,
            {{"other", "00000000000000ab"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // remap() edits its argument in place, so the constant case data is copied first.
        json value = c.value;
        ModuleReflection::remap(value, schema, map, c.clearMissing);
        EXPECT_EQ(value, c.expected);
    }
}

TEST(ModuleReflectionMetadata, MigrationsRunOnceAcrossTheGap)
{
    struct Case {
        const char* name;
        uint32_t from;
        uint32_t to;
        json fields;
        std::function<int(uint32_t, uint32_t, const SVValueReader*, const SVValueWriter*)> run;
        json expected; // null: refused
        // Tells the two kinds of refusal apart: 0 means the input was rejected before the module
        // ran, 1 means the module ran and its result was rejected.
        int calls;
    };
    const auto doubled
        = [](uint32_t from, uint32_t to, const SVValueReader* reader, const SVValueWriter* writer) {
              SVValue old {};
              const void* node = reader->member(reader->context, reader->root, "count");
              // Insisting on 1 and 3 makes the test fail if the gap were crossed in two steps
              // through version 2. With a count of 4 the script writes a total of 8.
              if (from != 1 || to != 3 || !reader->value(reader->context, node, SV_KIND_INTEGER, &old))
                  return 0;
              return writeMember(writer, "total", old.integer * 2);
          };
    const auto arrayRoot = [](uint32_t, uint32_t, const SVValueReader*, const SVValueWriter* writer) {
        // Both temporaries wrap the same writer, which holds the progress, so end closes what
        // begin opened. The empty array is well formed and fails only because the migrated fields
        // must be an object.
        return int(WriterCalls {writer}.begin(SV_KIND_ARRAY, 0) && WriterCalls {writer}.end());
    };
    const auto spacedName = [](uint32_t, uint32_t, const SVValueReader*, const SVValueWriter* writer) {
        return writeMember(writer, "bad name", 1);
    };
    const auto refuses = [](uint32_t, uint32_t, const SVValueReader*, const SVValueWriter* writer) {
        // A valid record is written first and then 0 is returned, so the module's refusal must
        // outweigh a complete result.
        return writeMember(writer, "total", 1), 0;
    };
    // A null is refused even deep inside an unrelated member, and so is a non-finite number;
    // neither reaches the script.
    const Case cases[] = {
        {"one call from 1 to 3", 1, 3, {{"count", 4}}, doubled, {{"total", 8}}, 1},
        {"from version 0", 0, 3, {{"count", 4}}, doubled, nullptr, 0},
        {"equal versions", 3, 3, {{"count", 4}}, doubled, nullptr, 0},
        {"fields not an object", 1, 3, json::array(), doubled, nullptr, 0},
        {"a null in the fields", 1, 3, {{"count", 4}, {"x", {{"y", nullptr}}}}, doubled, nullptr, 0},
        {"a non-finite number", 1, 3, {{"count", std::nan("")}}, doubled, nullptr, 0},
        {"an array as the result", 1, 3, {{"count", 4}}, arrayRoot, nullptr, 1},
        {"a member name with a space", 1, 3, {{"count", 4}}, spacedName, nullptr, 1},
        {"the module refuses", 1, 3, {{"count", 4}}, refuses, nullptr, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Installs the script and sets the counter back to 0 in one assignment.
        migrateScript() = {c.run, 0};
        json out = "untouched";
        EXPECT_EQ(
            ModuleReflection::transform(kMigration, c.from, c.to, c.fields, out), !c.expected.is_null());
        // A refused migration must leave the output as it was, not half written.
        EXPECT_EQ(out, c.expected.is_null() ? json("untouched") : c.expected);
        EXPECT_EQ(migrateScript().calls, c.calls);
    }
    migrateScript() = {doubled, 0};
    json out;
    {
        ModuleReflection::ObservationScope observing;
        EXPECT_FALSE(ModuleReflection::transform(kMigration, 1, 3, {{"count", 4}}, out));
    }
    EXPECT_EQ(migrateScript().calls, 0);
}

TEST(ModuleReflectionMetadata, CheckpointImportsSeeTheRecordAndPosition)
{
    SVCheckpointImport entry {};
    entry.size = sizeof(SVCheckpointImport);
    entry.component = "m.Lamp";
    // The lambda captures nothing, so it can be stored in the plain entry struct; all it needs
    // comes through its arguments.
    entry.import = [](const SVValueReader* reader, const SVValueWriter* writer, SVVec3 position) {
        SVValue fuel {};
        const void* node = reader->member(reader->context, reader->root, "fuel");
        if (!reader->value(reader->context, node, SV_KIND_INTEGER, &fuel))
            return 0;
        // The position is mixed in to prove that it arrives: fuel 5 plus height 10 gives level 15.
        return writeMember(writer, "level", fuel.integer + static_cast<int64_t>(position.y));
    };
    json out;
    EXPECT_TRUE(ModuleReflection::importCheckpoint(entry, {0.0f, 10.0f, 0.0f}, {{"fuel", 5}}, out));
    EXPECT_EQ(out, json({{"level", 15}}));
    EXPECT_FALSE(ModuleReflection::importCheckpoint(entry, {}, json::array({1}), out));
    // The text "five" cannot be read as an integer, so the callback itself returns 0.
    EXPECT_FALSE(ModuleReflection::importCheckpoint(entry, {}, {{"fuel", "five"}}, out));
    // Both refused imports left the earlier result in place.
    EXPECT_EQ(out, json({{"level", 15}}));
}
