/*
 * Feeds hand-built catalogs to ModuleReflection and compares the exact text of the runtime_error
 * that comes back, or the converted result when there is none. Schemas builds the property
 * schemas, codec wraps one for a component and field, and codecError passes it as a one-entry
 * catalog to discoverError, which runs the discovery and turns an exception into its message, or
 * an empty string on success. The catalog travels through the shared queryAnswers table, because
 * the query entry points are plain function pointers and cannot capture it. The last test calls
 * the two reference predicates of the boundary header directly.
 */
#include "Support/ModuleQueryStubs.h"

#include "Modules/Components/Reflection/ModuleReflection.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <stdexcept>

using namespace Solvarin;
using namespace SolvarinTest;
using json = nlohmann::json;

namespace {

/// Schema records that live as long as the test.
struct Schemas {
    // A deque keeps its elements in place when it grows at the end, so the pointers handed out by
    // make stay valid while more schemas are added. A vector would move them and leave element and
    // member links dangling.
    std::deque<SVPropertySchema> records;
    // Owns the member arrays that record schemas point into; the same holds for choices and
    // enumeration.
    std::deque<std::vector<SVPropertyMember>> members;
    std::deque<std::vector<SVPropertyChoice>> choices;

    // The size is a parameter so that a test can claim a layout other than the usual 56 bytes.
    // Only the size field changes, the storage is a full record either way.
    SVPropertySchema* make(uint32_t kind, uint32_t size = 56)
    {
        SVPropertySchema& s = records.emplace_back();
        s = {};
        s.size = size;
        s.kind = kind;
        return &s;
    }
    // Nothing is checked here, so a test can build a null element or a minimum above the maximum
    // and leave the rejection to the discovery.
    SVPropertySchema* array(const SVPropertySchema* element, uint32_t minimum, uint32_t maximum)
    {
        SVPropertySchema* s = make(SV_KIND_ARRAY);
        s->element = element;
        s->minimum = minimum;
        s->maximum = maximum;
        return s;
    }
    SVPropertySchema* record(std::vector<SVPropertyMember> list)
    {
        SVPropertySchema* s = make(SV_KIND_RECORD);
        auto& kept = members.emplace_back(std::move(list));
        s->memberCount = static_cast<uint32_t>(kept.size());
        // An empty record gets a null array with count 0, since data() of an empty vector may or
        // may not be null.
        s->members = kept.empty() ? nullptr : kept.data();
        return s;
    }
    SVPropertySchema* enumeration(std::vector<SVPropertyChoice> list)
    {
        // An enumeration has no kind of its own: it is an integer schema that carries choices.
        SVPropertySchema* s = make(SV_KIND_INTEGER);
        auto& kept = choices.emplace_back(std::move(list));
        s->choiceCount = static_cast<uint32_t>(kept.size());
        s->choices = kept.data();
        return s;
    }
};

// Both function slots are filled, so a test that wants one missing has to clear it on the returned
// codec.
SVReflectionCodec codec(const char* component, const char* field, const SVPropertySchema* schema)
{
    return {48, 0, component, field, schema, dummy<SVCodecReadFn>(), dummy<SVCodecWriteFn>()};
}

/// Entry points answering `catalog` under `name` (null: absent).
ModuleReflection::EntryPoints answering(const char* name, const void* catalog)
{
    // Only the pointer is stored. The catalog must stay alive until the discovery has run, and the
    // next call for the same name replaces it.
    queryAnswers()[name].catalog = catalog;
    // The name is captured as a pointer too, so it must outlive the returned function; the callers
    // pass string literals.
    return [name, catalog](const char* asked) -> void* {
        if (!catalog || std::string(asked) != name)
            return nullptr;
        // The unary plus turns each captureless lambda into a function pointer, which can then be
        // cast to the void* an entry point lookup returns. The lambda finds its catalog again
        // through the table entry written above.
        return name == std::string("solvarin_reflection_query")
            ? reinterpret_cast<void*>(+[](uint32_t) {
                  return static_cast<const SVReflectionCatalog*>(
                      queryAnswers().at("solvarin_reflection_query").catalog);
              })
            : reinterpret_cast<void*>(+[](uint32_t) {
                  return static_cast<const SVMigrationCatalog*>(
                      queryAnswers().at("solvarin_migration_query").catalog);
              });
    };
}

// The count is separate from the vector so that the two can disagree: no codecs with count 1 gives
// a catalog that claims an entry but has a null array.
std::string discoverError(const std::vector<SVReflectionCodec>& codecs, uint32_t count,
    const char* module = "m", ModuleReflection::Catalog* out = nullptr)
{
    const SVReflectionCatalog catalog {32, 1, module, count, 0, codecs.empty() ? nullptr : codecs.data()};
    try {
        // The expected module is fixed to "m", while the module parameter is the name the catalog
        // gives itself. Passing "mm" therefore produces a mismatch.
        auto found = ModuleReflection::discover(answering("solvarin_reflection_query", &catalog), "m");
        if (out)
            *out = std::move(found);
    } catch (const std::runtime_error& error) {
        // Only runtime_error becomes text; an exception of another type leaves the helper and
        // fails the test.
        return error.what();
    }
    return "";
}

std::string codecError(const SVReflectionCodec& entry, ModuleReflection::Catalog* out = nullptr)
{
    return discoverError({entry}, 1, "m", out);
}

} // namespace

TEST(ModuleReflection, CatalogHeaderAndCodecKeys)
{
    // A module without the entry point is not an error, it just has no codecs.
    EXPECT_TRUE(ModuleReflection::discover(answering("solvarin_reflection_query", nullptr), "m").empty());
    EXPECT_EQ(discoverError({}, 0), "");
    EXPECT_EQ(discoverError({}, 1), "Invalid reflection catalog in m");
    EXPECT_EQ(discoverError({}, 4097), "Invalid reflection catalog in m");
    EXPECT_EQ(discoverError({}, 0, "mm"), "Invalid reflection catalog in m");

    Schemas s;
    const auto* boolean = s.make(SV_KIND_BOOL);
    // The two characters "m." plus 158 make 160, the longest accepted key; one more makes 161 and
    // is refused. The table tries both lengths as component and as field.
    const std::string key160 = "m." + std::string(158, 'k'), key161 = "m." + std::string(159, 'k');
    struct Case {
        const char* component;
        const char* field;
        std::string error;
    };
    // The component has to begin with the module name and a dot, which is why "m" and "mx.Door"
    // fail. Nothing is required after the dot, so "m." passes.
    const Case cases[] = {
        {"m.Door", "open", ""},
        {"m", "open", "Invalid reflection codec in m"},
        {"mx.Door", "open", "Invalid reflection codec in m"},
        {"other.Door", "open", "Invalid reflection codec in m"},
        {"m.", "open", ""},
        {key160.c_str(), "open", ""},
        {key161.c_str(), "open", "Invalid reflection codec in m"},
        {"m.Door", "a-b", "Invalid reflection codec in m"},
        {"m.Door", "a b", "Invalid reflection codec in m"},
        {"m.Door", key160.c_str(), ""},
        {"m.Door", key161.c_str(), "Invalid reflection codec in m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.component) + " / " + c.field);
        EXPECT_EQ(codecError(codec(c.component, c.field, boolean)), c.error);
    }
    auto missingWrite = codec("m.Door", "open", boolean);
    missingWrite.write = nullptr;
    EXPECT_EQ(codecError(missingWrite), "Invalid reflection codec in m");

    // A codec is identified by component and field together: "open" twice on m.Door collides, but
    // "open" on m.Door and on m.Lamp gives two entries.
    EXPECT_EQ(discoverError({codec("m.Door", "open", boolean), codec("m.Door", "open", boolean)}, 2),
        "Duplicate reflection codec in m");
    ModuleReflection::Catalog catalog;
    EXPECT_EQ(
        discoverError({codec("m.Door", "open", boolean), codec("m.Lamp", "open", boolean)}, 2, "m", &catalog),
        "");
    EXPECT_EQ(catalog.size(), 2u);
}

TEST(ModuleReflection, SchemaConversionRules)
{
    Schemas s;
    const auto* boolean = s.make(SV_KIND_BOOL);
    const auto* number = s.make(SV_KIND_NUMBER);
    struct Case {
        const char* name;
        // A function rather than a pointer, so each schema is built only when its row runs and a
        // row can patch fields before returning it.
        std::function<const SVPropertySchema*()> schema;
        std::string error;
    };
    // Size and kind vary separately to show that they depend on each other: kind 5 is accepted at
    // 56 bytes and refused at 48.
    const auto asset = [&](uint32_t size, uint32_t kind) {
        SVPropertySchema* a = s.make(SV_KIND_ASSET, size);
        a->assetKind = kind;
        return a;
    };
    // The boolean is itself a level, so nested(15) is 15 arrays around it, 16 levels, and passes,
    // while nested(16) reaches 17 and fails.
    const auto nested = [&](int arrays) {
        const SVPropertySchema* inner = boolean;
        for (int i = 0; i < arrays; ++i)
            inner = s.array(inner, 0, 1);
        return inner;
    };
    // The message tells which check stopped a schema, so the rows also pin which check answers.
    // The budget row multiplies out: 4096 records, each with two members, come to 4096 * 3 = 12288
    // schemas below the array, while an array of up to 4096 plain booleans is accepted.
    const Case cases[] = {
        {"null schema", [&] { return nullptr; }, "Missing property schema"},
        {"size 40", [&] { return s.make(SV_KIND_BOOL, 40); }, "Unsupported property schema size"},
        {"a 48-byte asset reference", [&] { return asset(48, 5); }, "Invalid asset schema metadata"},
        {"asset kind 5", [&] { return asset(56, 5); }, ""},
        {"asset kind 6", [&] { return asset(56, 6); }, "Invalid asset schema metadata"},
        {"asset kind on a boolean",
            [&] {
                auto* b = s.make(SV_KIND_BOOL);
                b->assetKind = 1;
                return b;
            },
            "Invalid asset schema metadata"},
        {"reserved word", [&] {
             auto* b = s.make(SV_KIND_BOOL);
             b->reserved = 1;
             return b;
         },
            "Invalid asset schema metadata"},
        {"kind 10", [&] { return s.make(10); }, "Invalid, cyclic or excessive property schema"},
        {"bounds on a boolean",
            [&] {
                auto* b = s.make(SV_KIND_BOOL);
                b->maximum = 1;
                return b;
            },
            "Invalid, cyclic or excessive property schema"},
        {"minimum 3, maximum 2", [&] { return s.array(boolean, 3, 2); }, "Invalid array bounds"},
        {"minimum 0, maximum 4096", [&] { return s.array(boolean, 0, 4096); }, ""},
        {"maximum 4097", [&] { return s.array(boolean, 0, 4097); }, "Invalid array bounds"},
        {"an array without an element", [&] { return s.array(nullptr, 0, 1); }, "Missing property schema"},
        {"4096 records of two members",
            [&] { return s.array(s.record({{"a", "", boolean}, {"b", "", boolean}}), 4096, 4096); },
            "Property schema cannot fit the node budget"},
        {"a record containing itself",
            [&] {
                SVPropertySchema* r = s.record({{"self", "", nullptr}});
                // The record's address is known only after it is built, so the link to itself is
                // patched in afterwards. members.back() is the very array the record points into,
                // so the record sees the change.
                s.members.back()[0].schema = r;
                return r;
            },
            "Invalid, cyclic or excessive property schema"},
        {"two members sharing one schema",
            [&] {
                // Reaching one schema twice side by side is not a cycle; only a schema found again
                // below itself is.
                return s.record({{"a", "A", number}, {"b", "B", number}});
            },
            ""},
        {"16 levels", [&] { return nested(15); }, ""},
        {"17 levels", [&] { return nested(16); }, "Invalid, cyclic or excessive property schema"},
        {"choices with one value twice", [&] { return s.enumeration({{1, "a", ""}, {1, "b", ""}}); },
            "Invalid or duplicate enum choice"},
        {"choices with one id twice", [&] { return s.enumeration({{1, "a", ""}, {2, "a", ""}}); },
            "Invalid or duplicate enum choice"},
        {"a choice on a text",
            [&] {
                // The same stray choice count gives a different message on a text than on an
                // integer: a text may not have choices at all, an integer may but then needs the
                // array.
                auto* t = s.make(SV_KIND_TEXT);
                t->choiceCount = 1;
                return t;
            },
            "Invalid, cyclic or excessive property schema"},
        {"choices without an array",
            [&] {
                auto* e = s.make(SV_KIND_INTEGER);
                e->choiceCount = 1;
                return e;
            },
            "Invalid enum choices"},
        {"a member without a display name", [&] { return s.record({{"a", nullptr, boolean}}); },
            "Invalid or duplicate record member"},
        {"members repeating an id", [&] { return s.record({{"a", "", boolean}, {"a", "", number}}); },
            "Invalid or duplicate record member"},
        {"members without an array",
            [&] {
                auto* r = s.make(SV_KIND_RECORD);
                r->memberCount = 1;
                return r;
            },
            "Invalid record members"},
        {"257 members",
            [&] {
                std::vector<SVPropertyMember> many;
                // Members hold bare char pointers, so the id strings must outlive this lambda, and
                // a deque never moves them as it grows. Being static, the list is filled once; the
                // loop starts at its current size, so a repeated run adds nothing.
                static std::deque<std::string> ids;
                for (int i = static_cast<int>(ids.size()); i < 257; ++i)
                    ids.push_back("m" + std::to_string(i));
                // All 257 ids differ, so the refusal comes from the count and not from a repeated
                // id.
                for (int i = 0; i < 257; ++i)
                    many.push_back({ids[i].c_str(), "", boolean});
                return s.record(many);
            },
            "Invalid record members"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codecError(codec("m.Door", "state", c.schema())), c.error);
    }
}

TEST(ModuleReflection, SchemaDocuments)
{
    Schemas s;
    const auto* boolean = s.make(SV_KIND_BOOL);
    SVPropertySchema* asset = s.make(SV_KIND_ASSET);
    asset->assetKind = 2;
    // The second choice has a negative value and an empty name; both must come through unchanged.
    const auto* choice = s.enumeration({{3, "low", "Low"}, {-1, "off", ""}});
    const auto* schema = s.record({{"on", "On", boolean}, {"level", "Level", choice},
        {"icons", "Icons", s.array(asset, 1, 4)}, {"empty", "", s.record({})}});
    ModuleReflection::Catalog catalog;
    // Has to be an ASSERT: after a failed discovery the catalog is empty and the at() below would
    // throw.
    ASSERT_EQ(codecError(codec("m.Lamp", "state", schema), &catalog), "");
    // Object keys compare in any order, but members and choices are arrays and must keep the order
    // of the schema. Asset kind, bounds and choices appear only on the schemas that use them.
    const json expected = json::parse(R"({"kind":7,"members":[
        {"id":"on","name":"On","schema":{"kind":1}},
        {"id":"level","name":"Level","schema":{"kind":2,"choices":[{"id":"low","name":"Low","value":3},
            {"id":"off","name":"","value":-1}]}},
        {"id":"icons","name":"Icons","schema":{"kind":8,"minimum":1,"maximum":4,"element":{"kind":9,"assetKind":2}}},
        {"id":"empty","name":"","schema":{"kind":7,"members":[]}}]})");
    const auto& found = catalog.at({"m.Lamp", "state"});
    EXPECT_EQ(found->schema, expected);
    // The entry keeps the module's own schema pointer next to the converted document.
    EXPECT_EQ(found->entry.schema, schema);
}

TEST(ModuleReflection, MigrationCatalogs)
{
    // Same idea as discoverError, for migrations. The found catalog is dropped because only the
    // message matters here.
    const auto discover = [](std::vector<SVComponentMigration> entries, uint32_t count,
                              uint32_t reserved = 0) {
        const SVMigrationCatalog catalog {
            32, 1, "m", count, reserved, entries.empty() ? nullptr : entries.data()};
        try {
            ModuleReflection::discoverMigrations(answering("solvarin_migration_query", &catalog), "m");
        } catch (const std::runtime_error& error) {
            return std::string(error.what());
        }
        return std::string();
    };
    const auto migrate = dummy<SVMigrateFn>();
    EXPECT_TRUE(
        ModuleReflection::discoverMigrations(answering("solvarin_migration_query", nullptr), "m").empty());
    EXPECT_EQ(discover({}, 0), "");
    EXPECT_EQ(discover({}, 1), "Invalid migration catalog in m");
    EXPECT_EQ(discover({}, 0, 1), "Invalid migration catalog in m");
    // A repeated component, a nonzero second field, a component of another module and a null
    // function all share one message.
    EXPECT_EQ(discover({{24, 0, "m.Door", migrate}, {24, 0, "m.Door", migrate}}, 2),
        "Invalid or duplicate component migration in m");
    EXPECT_EQ(discover({{24, 1, "m.Door", migrate}}, 1), "Invalid or duplicate component migration in m");
    EXPECT_EQ(discover({{24, 0, "x.Door", migrate}}, 1), "Invalid or duplicate component migration in m");
    EXPECT_EQ(discover({{24, 0, "m.Door", nullptr}}, 1), "Invalid or duplicate component migration in m");
    EXPECT_EQ(discover({{24, 0, "m.Door", migrate}, {24, 0, "m.Lamp", migrate}}, 2), "");
}

TEST(ModuleReflection, ReferenceRulesOfTheBoundaryHeader)
{
    // The dot counts towards the length: 159 letters and a dot make 160 characters, the longest
    // asset reference accepted, and 161 is refused.
    const std::string long160 = std::string(159, 'a') + ".", long161 = std::string(160, 'a') + ".";
    struct Case {
        const char* text;
        int asset;
        int entity;
    };
    // The empty text is valid for both and null for neither. Otherwise an asset reference needs a
    // dot, so "ab" and "a/b" fail, and an entity reference is exactly 16 lowercase hex digits: 15,
    // 17 or uppercase ones fail.
    const Case cases[] = {
        {"", 1, 1},
        {"a.b", 1, 0},
        {"ab", 0, 0},
        {"a/b", 0, 0},
        {long160.c_str(), 1, 0},
        {long161.c_str(), 0, 0},
        {"0123456789abcdef", 0, 1},
        {"0123456789ABCDEF", 0, 0},
        {"0123456789abcde", 0, 0},
        {"0123456789abcdef0", 0, 0},
        {nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "null");
        EXPECT_EQ(sv_asset_reference_valid(c.text), c.asset);
        EXPECT_EQ(sv_entity_reference_valid(c.text), c.entity);
    }
}
