/*
 * Feeds made-up modules to the registration reader and checks what it stores and which exact
 * message it refuses with. A test gives a ModuleFixture component descriptors and answers to named
 * queries, reads it into a Load, and looks at the returned text, empty meaning accepted, or at the
 * types the Load then holds. The larger tests are tables whose rows give a name, a setup, the
 * expected message and at times a check of the result. Some rows break two rules at once or answer
 * two queries, which fixes the order of checks and of queries. Entries hold raw pointers, so their
 * targets live in the fixture, in statics or in locals that outlast the read.
 */
#include "Support/ModuleQueryStubs.h"

#include "Gameplay/Damage/SkeletalRigRuntime.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleLibrary.h"
#include "Scene/Components/Meshes/ProceduralReactionRecords.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <deque>
#include <stdexcept>

using namespace Solvarin;
using namespace SolvarinTest;
using Load = Modules::Host::Load;

namespace {

template <class Entry>
Entry head(uint32_t size, const char* component)
{
    Entry entry {};
    entry.size = size;
    entry.component = component;
    return entry;
}

// These builders state the entry's byte size by hand: 8 bytes for size and reserved word, 8 for
// the component pointer and 8 per callback, so one callback makes 24, two 32, three 40 and four
// 48. Every callback is set, so a row that wants a null one clears it afterwards.
SVCapability1 one(const char* component) { return {24, 0, component, &moduleNoop}; }
SVCapability2 two(const char* component, uint32_t size = 32)
{
    return {size, 0, component, {&moduleNoop, &moduleNoop}};
}
// The size is a parameter so that a row can announce 32 bytes for this 40-byte entry and have it
// refused, although its contents are in order.
SVCapability3 three(const char* component, uint32_t size = 40)
{
    return {size, 0, component, {&moduleNoop, &moduleNoop, &moduleNoop}};
}
SVCapability4 four(const char* component)
{
    // Callbacks are reached by position: rows clear functions[2] of an actor driver and
    // functions[3], the clear callback, of a journal.
    return {48, 0, component, {&moduleNoop, &moduleNoop, &moduleNoop, &moduleNoop}};
}
// Same 32 bytes as the two-callback entry, but with two separate callback members instead of an
// array, so it is a type of its own.
SVInteractionCapability interaction(const char* component)
{
    return {32, 0, component, &moduleNoop, &moduleNoop};
}

// Bits 1, 2 and 3 are accepted values and 0 and 4 are not. The default of 2 differs from the 0
// that a type has without any policy, so reading it back proves that the entry was applied.
SVComponentPolicy policy(const char* component, uint32_t bits = 2) { return {16, bits, component}; }

} // namespace

// The rules for a query's answer are tried through the component policies query. Faults in the
// header give one "Incompatible component policies" message that names the module, while faults in
// an entry name the component, so the text tells which stage refused.
TEST(ModuleRegistrations, CommonProtocolOfEveryQuery)
{
    // The entries are captured by value, so each row owns its own table and can be run after this
    // list of braces is gone.
    const auto policies = [](std::vector<SVComponentPolicy> entries) {
        return [entries](ModuleFixture& m) { m.answer("solvarin_component_policies_query", entries); };
    };
    std::vector<RegistrationCase> cases = {
        {"no registration entry point", [](ModuleFixture&) {}, "",
            [](const Load& load) {
                // With no query answered the types still load. Their policy is 0, their capability
                // callbacks are empty and bound is false, while the descriptor's fields and their
                // codecs are present.
                const auto& type = ModuleFixture::type(load, "game.B");
                EXPECT_EQ(type.policy, 0u);
                EXPECT_FALSE(type.interaction.describe);
                EXPECT_FALSE(type.bound);
                EXPECT_EQ(type.fields.size(), 6u);
                EXPECT_TRUE(type.fields[1].codec);
                EXPECT_FALSE(type.fields[0].codec);
            }},
        {"module id with one more character",
            [](ModuleFixture& m) {
                // answer returns a reference to the header it has built, so a row can make a valid
                // answer first and then spoil a single word of it.
                m.answer("solvarin_component_policies_query", std::vector {policy("game.A")}).module
                    = "gamex";
            },
            "Incompatible component policies in game"},
        {"module id one character short",
            [](ModuleFixture& m) {
                // Together with the longer "gamex" this requires the whole module ID to match;
                // agreement over the common prefix "gam" or "game" is not enough.
                m.answer("solvarin_component_policies_query", std::vector {policy("game.A")}).module = "gam";
            },
            "Incompatible component policies in game"},
        {"null module id",
            [](ModuleFixture& m) {
                m.answer("solvarin_component_policies_query", std::vector {policy("game.A")}).module
                    = nullptr;
            },
            "Incompatible component policies in game"},
        {"reserved header word 1",
            [](ModuleFixture& m) {
                m.answer("solvarin_component_policies_query", std::vector {policy("game.A")}).reserved = 1;
            },
            "Incompatible component policies in game"},
        {"another version",
            [](ModuleFixture& m) {
                // The third argument is the version that the answer reports.
                m.answer("solvarin_component_policies_query", std::vector {policy("game.A")}, 2);
            },
            "Incompatible component policies in game"},
        {"header size 24",
            [](ModuleFixture& m) {
                m.answer("solvarin_component_policies_query", std::vector {policy("game.A")}).size = 24;
            },
            "Incompatible component policies in game"},
        {"null answer", [](ModuleFixture& m) { m.queries["solvarin_component_policies_query"] = {}; },
            "Incompatible component policies in game"},
        {"count 0 with a null entry pointer",
            [](ModuleFixture& m) {
                // An empty vector leaves the entry pointer null, which is valid as long as the
                // count is 0. The next row raises only the count to 1 and is refused.
                m.answer("solvarin_component_policies_query", std::vector<SVComponentPolicy> {});
            },
            ""},
        {"count 1 with a null entry pointer",
            [](ModuleFixture& m) {
                m.answer("solvarin_component_policies_query", std::vector<SVComponentPolicy> {}).count = 1;
            },
            "Incompatible component policies in game"},
        {"count 4097",
            [](ModuleFixture& m) {
                // The table holds a single entry while the header claims 4097, so the count has to
                // be refused from the header, before anything walks the entries.
                m.answer("solvarin_component_policies_query", std::vector {policy("game.A")}).count = 4097;
            },
            "Incompatible component policies in game"},
        {"a component no type has", policies({policy("game.C")}),
            "Unknown/duplicate component policy: game.C"},
        {"two entries for one type", policies({policy("game.A"), policy("game.A", 1)}),
            "Unknown/duplicate component policy: game.A"},
        {"query throws a standard exception",
            [](ModuleFixture& m) {
                // The query itself throws. The text of a standard exception is passed on
                // unchanged, and anything else, like the int in the next row, gets a fixed
                // message.
                m.queries["solvarin_component_policies_query"].raise
                    = [] { throw std::runtime_error("table broke"); };
            },
            "table broke"},
        {"query throws something else",
            [](ModuleFixture& m) { m.queries["solvarin_component_policies_query"].raise = [] { throw 7; }; },
            "Game module query threw an exception"},
    };
    runRegistrationCases(cases);

    // 4096 entries pass the header; the whole table is walked.
    Load load;
    // This part runs outside the table because it declares its own 4096 components: a policy must
    // name a declared type and a type may have only one, so as many types as entries are needed.
    ModuleFixture module;
    std::vector<SVComponentPolicy> entries;
    for (int i = 0; i < 4096; ++i)
        entries.push_back(policy(module.component("game.T" + std::to_string(i)).id));
    module.answer("solvarin_component_policies_query", entries);
    EXPECT_EQ(module.read(load), "");
    // The type of the last entry, index 4095, has the policy bits, so the walk did not stop short
    // of the accepted maximum of 4096.
    EXPECT_EQ(load.types.at("game.T4095")->policy, 2u);
}

TEST(ModuleRegistrations, RegistrationsNameOnlyTheirOwnModulesTypes)
{
    // Both modules are read into the same Load. first.Door therefore exists when the second module
    // names it, and the refusal shows that a registration is matched against the module's own
    // types and not against everything loaded.
    Load load;
    ModuleFixture first("first");
    first.component("first.Door");
    ASSERT_EQ(first.read(load), "");

    ModuleFixture second("second");
    second.component("second.Lamp");
    second.answer("solvarin_component_policies_query", std::vector {policy("first.Door")});
    EXPECT_EQ(second.read(load), "Unknown/duplicate component policy: first.Door");

    // Another module's prefix is refused in a descriptor even when that module has no such type.
    Load other;
    // A fresh Load, so the duplicate rule cannot be what refuses this ID; the foreign prefix alone
    // does.
    ModuleFixture third("third");
    third.component("first.Window");
    EXPECT_EQ(third.read(other), "Invalid or duplicate component ID: first.Window");
}

TEST(ModuleRegistrations, ComponentDescriptorsAndFields)
{
    // The rows for IDs show that the prefix needs its dot: "game" is refused while "game." passes
    // with nothing after the dot. Field IDs need to be unique within one component only, so "flag"
    // may appear again in game.C.
    std::vector<RegistrationCase> cases = {
        {"a 136-byte and a 160-byte descriptor",
            [](ModuleFixture& m) {
                // The third argument asks for the short form of the descriptor, 136 bytes, against
                // 160 for the full one. Sizes are matched exactly and not as a range, so the 144
                // bytes of the next row are refused although they lie between the two.
                m.component("game.Short", {}, true);
                m.component("game.Long").contact = dummy<SVInstanceContactFn>();
            },
            "",
            [](const Load& load) {
                const auto& shortType = ModuleFixture::type(load, "game.Short");
                // The stored descriptor keeps the announced size. Callbacks that the short form
                // does not carry read as null, so callers can test them in the same way for both
                // forms.
                EXPECT_EQ(shortType.descriptor.size, 136u);
                EXPECT_FALSE(shortType.descriptor.contact);
                EXPECT_FALSE(shortType.descriptor.postAnimationUpdate);
                EXPECT_TRUE(ModuleFixture::type(load, "game.Long").descriptor.contact);
            }},
        {"a 144-byte descriptor", [](ModuleFixture& m) { m.component("game.C").size = 144; },
            "Unsupported component descriptor size in game"},
        {"the module id alone", [](ModuleFixture& m) { m.component("game"); },
            "Invalid or duplicate component ID: game"},
        {"the module id and a dot", [](ModuleFixture& m) { m.component("game."); }, ""},
        {"a repeated id", [](ModuleFixture& m) { m.component("game.A"); },
            "Invalid or duplicate component ID: game.A"},
        {"a dash in the id", [](ModuleFixture& m) { m.component("game.a-b"); },
            "Invalid or duplicate component ID: game.a-b"},
        {"schema version 0", [](ModuleFixture& m) { m.component("game.C").schemaVersion = 0; },
            "Invalid component descriptor in game"},
        {"flags 4", [](ModuleFixture& m) { m.component("game.C").flags = 4; },
            "Invalid component descriptor in game"},
        {"no destroy", [](ModuleFixture& m) { m.component("game.C").destroy = nullptr; },
            "Invalid component descriptor in game"},
        {"fields without a field pointer", [](ModuleFixture& m) { m.component("game.C").fieldCount = 1; },
            "Invalid component descriptor in game"},
        {"flags 3 save the transform", [](ModuleFixture& m) { m.component("game.C").flags = 3; }, "",
            [](const Load& load) { EXPECT_TRUE(ModuleFixture::type(load, "game.C").saveTransform); }},
        {"a vector field without a codec",
            [](ModuleFixture& m) { m.component("game.C", {field("v", SV_KIND_VECTOR)}); }, ""},
        {"a record field without a codec",
            [](ModuleFixture& m) { m.component("game.C", {field("r", SV_KIND_RECORD)}); },
            "Structured field has no reflection codec: game.C.r"},
        {"an asset field without a codec",
            [](ModuleFixture& m) { m.component("game.C", {field("a", SV_KIND_ASSET)}); },
            "Structured field has no reflection codec: game.C.a"},
        {"two fields with one id",
            [](ModuleFixture& m) {
                // The kinds differ, and the pair is still refused: a field's ID alone decides
                // whether it is a duplicate.
                m.component("game.C", {field("x", SV_KIND_BOOL), field("x", SV_KIND_TEXT)});
            },
            "Invalid or duplicate field in game.C"},
        {"one field id in two components",
            [](ModuleFixture& m) { m.component("game.C", {field("flag", SV_KIND_BOOL)}); }, ""},
        {"field kind 10", [](ModuleFixture& m) { m.component("game.C", {field("x", 10)}); },
            "Invalid or duplicate field in game.C"},
        {"field flags 8", [](ModuleFixture& m) { m.component("game.C", {field("x", SV_KIND_BOOL, 8)}); },
            "Invalid or duplicate field in game.C"},
        {"field size 40",
            [](ModuleFixture& m) {
                // Only the announced size is changed, so the refusal cannot come from the field's
                // ID, kind or callbacks.
                auto f = field("x", SV_KIND_BOOL);
                f.size = 40;
                m.component("game.C", {f});
            },
            "Invalid or duplicate field in game.C"},
        {"a field without a setter",
            [](ModuleFixture& m) {
                auto f = field("x", SV_KIND_BOOL);
                // A field without a setter is refused even if its flags and kind are valid, so
                // code that writes fields may count on the callback being there.
                f.set = nullptr;
                m.component("game.C", {f});
            },
            "Invalid or duplicate field in game.C"},
        {"a field id with a space",
            [](ModuleFixture& m) { m.component("game.C", {field("a b", SV_KIND_BOOL)}); },
            "Invalid or duplicate field in game.C"},
        {"runtime-only and transient booleans",
            [](ModuleFixture& m) {
                m.component(
                    "game.C", {field("r", SV_KIND_BOOL, SV_FIELD_RUNTIME), field("t", SV_KIND_BOOL, 0)});
            },
            "",
            [](const Load& load) {
                // Flags 0 is a valid choice, a field that is neither authored nor kept at runtime,
                // and SV_FIELD_RUNTIME alone arrives as 4. The flags are stored as declared, with
                // nothing added.
                const auto& type = ModuleFixture::type(load, "game.C");
                EXPECT_EQ(type.fields[0].descriptor.flags, 4u);
                EXPECT_EQ(type.fields[1].descriptor.flags, 0u);
            }},
    };
    runRegistrationCases(cases);

    // Codecs are checked against the fields: the kind must match, and every codec must find its field.
    static const SVPropertySchema number {48, SV_KIND_NUMBER, 0, 0, nullptr, nullptr, 0, 0, nullptr, 0, 0};
    // Every row declares game.C and offers one codec for a field "n" of number kind; only the
    // declared fields and the component named by the codec vary.
    struct CodecCase {
        const char* name;
        std::vector<SVFieldDescriptor> fields;
        // The component that the codec names. Naming game.D, which is not declared, gives the same
        // "no declared field" message as a wrong field ID, so there is no separate message for an
        // unknown component.
        const char* codecComponent;
        std::string error;
    };
    const CodecCase codecCases[] = {
        {"kind matches", {field("n", SV_KIND_NUMBER)}, "game.C", ""},
        {"kind differs", {field("n", SV_KIND_INTEGER)}, "game.C", "Reflection field kind mismatch: game.C.n"},
        {"no such field", {field("m", SV_KIND_NUMBER)}, "game.C",
            "Reflection codec has no declared field: game.C.n"},
        {"no such component", {field("n", SV_KIND_NUMBER)}, "game.D",
            "Reflection codec has no declared field: game.D.n"},
    };
    for (const auto& c : codecCases) {
        SCOPED_TRACE(c.name);
        Load load;
        ModuleFixture module;
        module.component("game.C", c.fields);
        std::vector<SVReflectionCodec> codecs {
            {48, 0, c.codecComponent, "n", &number, dummy<SVCodecReadFn>(), dummy<SVCodecWriteFn>()}};
        // The catalog holds a bare pointer to the codecs and the query a bare pointer to the
        // catalog, so both go into the fixture and stay valid until read has finished.
        auto& kept = module.keep(std::make_shared<std::vector<SVReflectionCodec>>(codecs));
        auto& catalog = module.keep(
            std::make_shared<SVReflectionCatalog>(SVReflectionCatalog {32, 1, "game", 1, 0, kept.data()}));
        // The reflection query answers with a catalog of its own instead of going through answer,
        // so its pointer is set directly.
        module.queries["solvarin_reflection_query"].catalog = &catalog;
        EXPECT_EQ(module.read(load), c.error);
    }
}

TEST(ModuleRegistrations, MigrationsMustNameADeclaredComponent)
{
    // Builds a setup with one migration entry of 24 bytes. As with the codecs, the entries and the
    // catalog that points at them are both kept by the fixture, because the setup returns before
    // the module is read.
    const auto migrations = [](const char* component) {
        return [component](ModuleFixture& m) {
            auto& entries = m.keep(std::make_shared<std::vector<SVComponentMigration>>(
                std::vector<SVComponentMigration> {{24, 0, component, dummy<SVMigrateFn>()}}));
            auto& catalog = m.keep(std::make_shared<SVMigrationCatalog>(
                SVMigrationCatalog {32, 1, "game", 1, 0, entries.data()}));
            m.queries["solvarin_migration_query"].catalog = &catalog;
        };
    };
    runRegistrationCases({
        {"declared", migrations("game.A"), "",
            [](const Load& load) { EXPECT_TRUE(ModuleFixture::type(load, "game.A").migration.migrate); }},
        {"undeclared", migrations("game.Z"), "Migration has no declared component: game.Z"},
    });
}

TEST(ModuleRegistrations, ComponentPhasesAndPresentationTicks)
{
    // Phases and ticks arrive through separate queries. Both are matched with the declared
    // components, and an ID with the right prefix but no descriptor, such as game.Z, gets its own
    // message apart from the one for a foreign prefix.
    const auto phases = [](std::vector<SVComponentPhase> entries) {
        return [entries](ModuleFixture& m) { m.answer("solvarin_component_phases_query", entries); };
    };
    const auto ticks = [](std::vector<SVPresentationTick> entries) {
        return [entries](ModuleFixture& m) { m.answer("solvarin_presentation_ticks_query", entries); };
    };
    const auto render = dummy<SVInstanceFn>();
    const auto step = dummy<SVInstanceStepFn>();
    // A phase entry must contribute something: bits 0 is accepted with a render callback and
    // refused without one. Bits 1 to 3 may stand alone, and 4 is outside the accepted range even
    // with a callback.
    runRegistrationCases({
        {"bits 0 without a callback", phases({{24, 0, "game.A", nullptr}}),
            "Invalid component phase entry in game"},
        {"bits 0 with a callback", phases({{24, 0, "game.A", render}}), "",
            [](const Load& load) {
                // The bits and the callback are stored independently, so a type can prepare
                // rendering and still have no lifecycle phase.
                const auto& type = ModuleFixture::type(load, "game.A");
                EXPECT_EQ(type.lifecyclePhases, 0u);
                EXPECT_TRUE(type.prepareRender);
            }},
        {"bits 3 without a callback", phases({{24, 3, "game.A", nullptr}}), "",
            [](const Load& load) {
                const auto& type = ModuleFixture::type(load, "game.A");
                EXPECT_EQ(type.lifecyclePhases, 3u);
                EXPECT_FALSE(type.prepareRender);
            }},
        {"bits 4", phases({{24, 4, "game.A", render}}), "Invalid component phase entry in game"},
        {"size 32", phases({{32, 1, "game.A", render}}), "Invalid component phase entry in game"},
        {"another module's prefix", phases({{24, 1, "other.A", render}}),
            "Invalid/duplicate component phase ID: other.A"},
        {"two phases for one id", phases({{24, 1, "game.A", render}, {24, 2, "game.A", render}}),
            "Invalid/duplicate component phase ID: game.A"},
        {"a phase no descriptor declares", phases({{24, 1, "game.Z", render}}),
            "Component phases have no declared component: game.Z"},
        {"ticks of kinds 0 and 1 for one id", ticks({{24, 0, "game.A", step}, {24, 1, "game.A", step}}),
            "Invalid/duplicate presentation tick ID: game.A"},
        {"a before-audio tick", ticks({{24, 1, "game.A", step}}), "",
            [](const Load& load) {
                // The kind picks the slot: 0 fills presentationTick and 1 fills beforeAudioTick. A
                // component gets one tick in total, since the row with kinds 0 and 1 for one ID is
                // refused although the slots differ.
                const auto& type = ModuleFixture::type(load, "game.A");
                EXPECT_FALSE(type.presentationTick);
                EXPECT_TRUE(type.beforeAudioTick);
            }},
        {"a presentation tick", ticks({{24, 0, "game.A", step}}), "",
            [](const Load& load) { EXPECT_TRUE(ModuleFixture::type(load, "game.A").presentationTick); }},
        {"tick kind 2", ticks({{24, 2, "game.A", step}}), "Invalid presentation tick in game"},
        {"a tick without a callback", ticks({{24, 0, "game.A", nullptr}}),
            "Invalid presentation tick in game"},
        {"a tick no descriptor declares", ticks({{24, 0, "game.Z", step}}),
            "Presentation tick has no declared component: game.Z"},
    });
}

// Every type remembers which queries contributed to it, each with a rank. The ranks give the order
// in which the reader asks, and that order is what both listings are sorted by.
TEST(ModuleRegistrations, TypesRecordTheQueriesThatFilledThemInAskingOrder)
{
    Load load;
    ModuleFixture module;
    module.component("game.A");
    module.component("game.B");
    const auto action = dummy<uint32_t (*)(void*)>();
    // The answers are installed in the reverse of the asking order, policies first and phases
    // last, so the expected lists cannot come from the order of installation.
    module.answer("solvarin_component_policies_query", std::vector {policy("game.B"), policy("game.A")});
    // game.A registers two actions through this one query, yet the query appears once in its list:
    // a query is recorded per type and not per entry.
    module.answer("solvarin_component_actions_query",
        std::vector<SVComponentAction> {
            {32, 0, "game.A", "open", action}, {32, 0, "game.A", "shut", action}});
    module.answer("solvarin_presentation_ticks_query",
        std::vector<SVPresentationTick> {{24, 0, "game.A", dummy<SVInstanceStepFn>()}});
    module.answer(
        "solvarin_component_phases_query", std::vector<SVComponentPhase> {{24, 1, "game.B", nullptr}});
    ASSERT_EQ(module.read(load), "");

    const auto queries = [&](const char* id) {
        std::vector<std::string> out;
        uint32_t rank = 0;
        // The rank must rise strictly from one record to the next, and since the comparison starts
        // at 0 the first rank has to be above 0. A query recorded twice for a type would repeat
        // its rank and fail here.
        for (const auto& [next, query] : ModuleFixture::type(load, id).registrations) {
            EXPECT_GT(next, rank) << id << " " << query;
            rank = next;
            out.push_back(query);
        }
        return out;
    };
    EXPECT_EQ(queries("game.A"),
        (std::vector<std::string> {"solvarin_presentation_ticks_query", "solvarin_component_actions_query",
            "solvarin_component_policies_query"}));
    EXPECT_EQ(queries("game.B"),
        (std::vector<std::string> {"solvarin_component_phases_query", "solvarin_component_policies_query"}));

    // Published, they list by query, then by component.
    for (const char* id : {"game.B", "game.A"})
        ASSERT_TRUE(GameModules::registerComponentType(load.types.at(id)));
    // game.B is published before game.A, but under the shared policies query game.A is listed
    // first. Neither the publishing order nor the order of the entries in the answer shows
    // through.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"solvarin_component_phases_query", "game.B"}, {"solvarin_presentation_ticks_query", "game.A"},
        {"solvarin_component_actions_query", "game.A"}, {"solvarin_component_policies_query", "game.A"},
        {"solvarin_component_policies_query", "game.B"}};
    EXPECT_EQ(GameModules::registrations(), expected);
    // The types went into the process-wide registry, so they are taken out again for later tests.
    for (const char* id : {"game.A", "game.B"})
        GameModules::unregisterComponentType(id);
}

TEST(ModuleRegistrations, ActionsActorActionsAndSessions)
{
    const auto action = [](const char* component, const char* name) {
        return SVComponentAction {32, 0, component, name, dummy<uint32_t (*)(void*)>()};
    };
    const auto actorAction = [](const char* component, const char* name) {
        return SVActorAction {32, 0, component, name, dummy<uint32_t (*)(void*, uint64_t)>()};
    };
    // One callback fills all three places, since these rows care only whether each is set. The
    // size of 48 is the 8-byte head and five pointers.
    const auto session = [](const char* component, const char* name) {
        const auto fn = dummy<SVSessionStepFn>();
        return SVPresentationSession {48, 0, component, name, fn, fn, fn};
    };
    const auto actions = [](std::vector<SVComponentAction> entries) {
        return [entries](ModuleFixture& m) { m.answer("solvarin_component_actions_query", entries); };
    };
    // `count` component actions, then `actors` actor actions, all on game.A with distinct names.
    const auto many = [action, actorAction](int count, int actors) {
        // Everything is captured by value, the two entry builders included, because the setup runs
        // after many has returned. With no actors the second table is still answered, as an empty
        // one, which is valid.
        return [=](ModuleFixture& m) {
            std::vector<SVComponentAction> first;
            for (int i = 0; i < count; ++i)
                first.push_back(action("game.A", m.text("a" + std::to_string(i))));
            // The names were built in the loop as temporary strings; m.text gives the entries
            // pointers that remain good after each temporary has ended.
            m.answer("solvarin_component_actions_query", first);
            std::vector<SVActorAction> second;
            for (int i = 0; i < actors; ++i)
                second.push_back(actorAction("game.A", m.text("b" + std::to_string(i))));
            m.answer("solvarin_component_actor_actions_query", second);
        };
    };
    // Names of actions may have 96 bytes, so these two strings stand on either side of the limit.
    const std::string name96(96, 'n'), name97(97, 'n');
    // Both kinds of action share one allowance of 64 per type: 60 and 4 fit, while 60 and 5 make
    // 65 and fail with the actor message, because component actions are read first. Names must
    // differ within a type across both kinds, but two types may use the same one.
    runRegistrationCases({
        {"a name of 96 bytes", [&](ModuleFixture& m) { actions({action("game.A", m.text(name96))})(m); }, "",
            [&](const Load& load) {
                // Actions are stored as pairs whose first part is the name, and the full 96 bytes
                // must come back uncut.
                EXPECT_EQ(ModuleFixture::type(load, "game.A").componentActions[0].first, name96);
            }},
        {"a name of 97 bytes", [&](ModuleFixture& m) { actions({action("game.A", m.text(name97))})(m); },
            "Malformed component action"},
        {"a name with a space", actions({action("game.A", "open door")}), "Invalid component action name"},
        {"an empty name", actions({action("game.A", "")}), "Malformed component action"},
        {"reserved word 1",
            [&](ModuleFixture& m) {
                // The builder writes 0 into the reserved word; any use of it makes the entry
                // malformed, with the rest of it valid.
                auto entry = action("game.A", "open");
                entry.reserved = 1;
                actions({entry})(m);
            },
            "Malformed component action"},
        {"an unknown owner", actions({action("game.Z", "open")}), "Unknown component action owner"},
        {"a repeated name", actions({action("game.A", "open"), action("game.A", "open")}),
            "Duplicate or excessive component actions"},
        {"one name on two types", actions({action("game.A", "open"), action("game.B", "open")}), ""},
        {"64 component actions", many(64, 0), ""},
        {"65 component actions", many(65, 0), "Duplicate or excessive component actions"},
        {"60 component actions and 4 actor actions", many(60, 4), "",
            [](const Load& load) { EXPECT_EQ(ModuleFixture::type(load, "game.A").actorActions.size(), 4u); }},
        {"60 component actions and 5 actor actions", many(60, 5), "Duplicate/excessive actor actions"},
        {"an actor action named like a component action",
            [&](ModuleFixture& m) {
                // The component action takes the name "open" first. The actor action of that name
                // is then refused as a duplicate, even though it arrives through another query.
                actions({action("game.A", "open")})(m);
                m.answer(
                    "solvarin_component_actor_actions_query", std::vector {actorAction("game.A", "open")});
            },
            "Duplicate/excessive actor actions"},
        {"a malformed actor action",
            [&](ModuleFixture& m) {
                // A null name counts as malformed, which is a different answer from the unknown
                // owner in the next row.
                m.answer(
                    "solvarin_component_actor_actions_query", std::vector {actorAction("game.A", nullptr)});
            },
            "Malformed actor action"},
        {"an actor action of an unknown owner",
            [&](ModuleFixture& m) {
                m.answer("solvarin_component_actor_actions_query", std::vector {actorAction("game.Z", "x")});
            },
            "Unknown actor action owner"},
        {"a session",
            [&](ModuleFixture& m) {
                m.answer("solvarin_presentation_sessions_query", std::vector {session("game.A", "frame")});
            },
            "",
            [](const Load& load) {
                EXPECT_EQ(ModuleFixture::type(load, "game.A").presentationSessionName, "frame");
            }},
        {"a second session with another name",
            [&](ModuleFixture& m) {
                // A type can own one session. The second is refused by its owner, so giving it
                // another name does not help.
                m.answer("solvarin_presentation_sessions_query",
                    std::vector {session("game.A", "frame"), session("game.A", "other")});
            },
            "Unknown/duplicate presentation session owner"},
        {"a session without an end callback",
            [&](ModuleFixture& m) {
                auto entry = session("game.A", "frame");
                // The three callbacks are required together; a session that could start and not
                // end is refused as malformed.
                entry.end = nullptr;
                m.answer("solvarin_presentation_sessions_query", std::vector {entry});
            },
            "Malformed presentation session"},
        {"a session name with a slash",
            [&](ModuleFixture& m) {
                m.answer("solvarin_presentation_sessions_query", std::vector {session("game.A", "a/b")});
            },
            "Invalid presentation session name"},
    });
}

TEST(ModuleRegistrations, BindingsAndPolicies)
{
    const auto read = dummy<int (*)(void*, float*)>();
    // Builds one binding of game.A from a list of scalars and an optional pair of callbacks. The
    // pair goes together: a describe callback without its action makes the binding malformed,
    // while leaving out both is fine.
    const auto binding = [](std::vector<SVScalarBinding> scalars, SVModuleFn describe = nullptr,
                             SVModuleFn act = nullptr) {
        return [=](ModuleFixture& m) {
            auto& kept = m.keep(std::make_shared<std::vector<SVScalarBinding>>(scalars));
            // The 56 bytes are the 8-byte head, here size and scalar count, followed by six
            // pointers. With no scalars the list pointer is null, matching the count of 0.
            SVComponentBinding entry {56, static_cast<uint32_t>(kept.size()), "game.A",
                kept.empty() ? nullptr : kept.data(), nullptr, describe, act, nullptr};
            m.answer("solvarin_component_bindings_query", std::vector {entry});
        };
    };
    const auto scalars = [read](int count) {
        std::vector<SVScalarBinding> list;
        static std::deque<std::string> names;
        // The bindings keep c_str pointers, so the strings may not move. A deque that grows at its
        // end leaves existing elements in place: scalars(64) makes p0 to p63, and scalars(65) then
        // adds only p64 without touching the pointers handed out before.
        for (int i = static_cast<int>(names.size()); i < count; ++i)
            names.push_back("p" + std::to_string(i));
        for (int i = 0; i < count; ++i)
            list.push_back({names[i].c_str(), read});
        return list;
    };
    const auto policies = [](std::vector<SVComponentPolicy> entries) {
        return [entries](ModuleFixture& m) { m.answer("solvarin_component_policies_query", entries); };
    };
    // The limits sit at 64 scalars per binding and at policy bits 1 to 3. Scalar names are checked
    // twice over: an empty one is an invalid binding, while "sp" followed by two bytes above 127
    // is an invalid name.
    runRegistrationCases({
        {"no scalars, no callbacks", binding({}), "",
            [](const Load& load) {
                const auto& type = ModuleFixture::type(load, "game.A");
                // bound tells a type with an empty binding from one that has none at all, for
                // which it stays false.
                EXPECT_TRUE(type.bound);
                EXPECT_TRUE(type.scalarBindings.empty());
            }},
        {"a describe without an action", binding({}, &moduleNoop, nullptr), "Malformed component binding"},
        {"a world-device pair", binding({}, &moduleNoop, &moduleNoop), ""},
        {"64 scalars", binding(scalars(64)), "",
            [](const Load& load) {
                EXPECT_EQ(ModuleFixture::type(load, "game.A").scalarBindings.size(), 64u);
            }},
        {"65 scalars", binding(scalars(65)), "Malformed component binding"},
        {"a name byte above 127", binding({{"sp\xc3\xa9", read}}), "Invalid scalar binding name"},
        {"an empty name", binding({{"", read}}), "Invalid scalar binding"},
        {"no read callback", binding({{"speed", nullptr}}), "Invalid scalar binding"},
        {"one name twice", binding({{"speed", read}, {"speed", read}}), "Duplicate scalar binding"},
        {"two bindings for one type",
            [&](ModuleFixture& m) {
                // The entry is valid by itself and is sent twice, so only the repetition can be at
                // fault.
                SVComponentBinding entry {56, 0, "game.A", nullptr, nullptr, nullptr, nullptr, nullptr};
                m.answer("solvarin_component_bindings_query", std::vector {entry, entry});
            },
            "Unknown/duplicate component binding"},
        {"policy 0", policies({policy("game.A", 0)}), "Invalid component policy in game"},
        {"policy 4", policies({policy("game.A", 4)}), "Invalid component policy in game"},
        {"policy 3", policies({policy("game.A", 3)}), "",
            [](const Load& load) { EXPECT_EQ(ModuleFixture::type(load, "game.A").policy, 3u); }},
        {"a second policy", policies({policy("game.A", 1), policy("game.A", 2)}),
            "Unknown/duplicate component policy: game.A"},
    });
}

TEST(ModuleRegistrations, InteractionCapabilities)
{
    // Answers the interactions query for game.A before the rest of the setup, unless interacts is
    // false. Rows can so run the same capability with and without the interaction it may depend
    // on.
    const auto with = [](std::function<void(ModuleFixture&)> rest, bool interacts = true) {
        return [=](ModuleFixture& m) {
            if (interacts)
                m.answer("solvarin_interactions_query", std::vector {interaction("game.A")});
            rest(m);
        };
    };
    // Board, contact interaction, collectible, instrument and readable need an interaction on the
    // same component and otherwise fail as unknown or duplicate. A doorway and a journal stand by
    // themselves.
    runRegistrationCases({
        {"a board after an interaction",
            with([](ModuleFixture& m) { m.answer("solvarin_boards_query", std::vector {two("game.A")}); }),
            "", [](const Load& load) { EXPECT_TRUE(ModuleFixture::type(load, "game.A").board.place); }},
        {"a board without an interaction",
            with([](ModuleFixture& m) { m.answer("solvarin_boards_query", std::vector {two("game.A")}); },
                false),
            "Unknown/duplicate board capability"},
        {"a contact interaction without an interaction",
            with(
                [](ModuleFixture& m) {
                    m.answer("solvarin_contact_interactions_query", std::vector {two("game.A")});
                },
                false),
            "Unknown/duplicate contact interaction capability"},
        {"a collectible without an interaction",
            with(
                [](ModuleFixture& m) {
                    m.answer("solvarin_collectibles_query", std::vector {three("game.A")});
                },
                false),
            "Unknown/duplicate collectible capability"},
        {"an instrument without an interaction",
            with(
                [](ModuleFixture& m) {
                    m.answer("solvarin_instruments_query", std::vector {three("game.A")});
                },
                false),
            "Unknown/duplicate instrument capability"},
        {"a readable without an interaction",
            with([](ModuleFixture& m) { m.answer("solvarin_readables_query", std::vector {two("game.A")}); },
                false),
            "Unknown/duplicate readable capability"},
        {"a doorway and a journal without an interaction",
            with(
                [](ModuleFixture& m) {
                    // Neither capability has an interaction behind it here, and both are stored on
                    // the type.
                    m.answer("solvarin_doorways_query", std::vector {two("game.A")});
                    m.answer("solvarin_journals_query", std::vector {four("game.A")});
                },
                false),
            "",
            [](const Load& load) {
                const auto& type = ModuleFixture::type(load, "game.A");
                EXPECT_TRUE(type.doorway.describe);
                EXPECT_TRUE(type.hasJournal());
            }},
        {"a collectible entry of 32 bytes",
            with([](ModuleFixture& m) {
                // The entry really has three callbacks in 40 bytes but announces 32. The stated
                // size is checked, so a shortened entry is refused before its last callback could
                // be relied on.
                m.answer("solvarin_collectibles_query", std::vector {three("game.A", 32)});
            }),
            "Malformed collectible capability"},
        {"a journal without a clear callback",
            with([](ModuleFixture& m) {
                auto entry = four("game.A");
                // Position 3 is the clear callback. hasJournal can be true only for a type whose
                // journal was registered with all four.
                entry.functions[3] = nullptr;
                m.answer("solvarin_journals_query", std::vector {entry});
            }),
            "Invalid journal registration in game"},
        {"a second interaction",
            with(
                [](ModuleFixture& m) {
                    // The interaction helper is switched off for this row, so the two entries come
                    // from one table and the duplicate is found within a single answer.
                    m.answer("solvarin_interactions_query",
                        std::vector {interaction("game.A"), interaction("game.A")});
                },
                false),
            "Unknown/duplicate interaction capability: game.A"},
        {"an interaction with a reserved word",
            with([](ModuleFixture& m) {
                auto entry = interaction("game.A");
                // The ID is good and no earlier interaction exists, so the reserved word alone
                // causes the refusal.
                entry.reserved = 1;
                m.answer("solvarin_interactions_query", std::vector {entry});
            }, false),
            "Invalid interaction capability in game"},
        {"a second journal",
            with([](ModuleFixture& m) {
                // Journals have their own wording for a duplicate, which names the module, while
                // the message for a repeated interaction names the component.
                m.answer("solvarin_journals_query", std::vector {four("game.A"), four("game.A")});
            }, false),
            "Unknown or duplicate journal component in game"},
    });
}

namespace {

// Gives a leap that passes every check, so a row can change one value and know that this value is
// what is refused. The timings of 0.5, the distances from 2 to 6 and the stand-off of 0.5 all lie
// well inside their ranges.
SVActorLeapMotion validLeap()
{
    SVActorLeapMotion leap {};
    for (auto& sequence : leap.sequences) {
        sequence.clips[0] = sequence.clips[1] = sequence.clips[2] = "clip";
        for (float& t : sequence.timings)
            t = 0.5f;
    }
    // The maximum may equal the minimum, so 2.0 and 2.0 are accepted. The stand-off must be
    // smaller than the minimum: 0.5 passes and 2.0 does not.
    leap.minimumDistance = 2.0f;
    leap.maximumDistance = 6.0f;
    leap.maximumHeightDifference = 1.0f;
    leap.landingStandOff = 0.5f;
    leap.maximumAirborneTime = 2.0f;
    leap.attackTimeLimit = 1.0f;
    leap.attackReach = 0.5f;
    return leap;
}

// Used for the actor driver's checkpoints and for those of first-person locomotion; the field
// named here must be a runtime-only record of the component.
SVCheckpointProvider checkpoint(const char* component, const char* field)
{
    return {40, 0, component, field, &moduleNoop, &moduleNoop};
}

} // namespace

TEST(ModuleRegistrations, ActorProviders)
{
    // Gives game.B an actor driver before the rest of the setup runs, unless driver is false. The
    // motor and checkpoint rows without it show that these providers need one.
    const auto driven = [](std::function<void(ModuleFixture&)> rest, bool driver = true) {
        return [=](ModuleFixture& m) {
            if (driver)
                m.answer("solvarin_actor_drivers_query", std::vector {four("game.B")});
            rest(m);
        };
    };
    const auto combat = [](std::function<void(SVActorLeapMotion&)> edit, bool driver = true) {
        return [=](ModuleFixture& m) {
            if (driver)
                m.answer("solvarin_actor_drivers_query", std::vector {four("game.B")});
            // Each run gets its own copy of the valid leap, and the edit is applied to that copy.
            // A shared one would carry the change of one row into the next.
            auto& leap = m.keep(std::make_shared<SVActorLeapMotion>(validLeap()));
            edit(leap);
            // The entry points at the kept leap, so the motion is read through this pointer when
            // the module is read.
            SVActorDriverCombatRegistration entry {48, 0, "game.B", &leap, &moduleNoop,
                dummy<SVActorCombatSettingsFn>(), dummy<SVActorMeleeTimingFn>()};
            m.answer("solvarin_actor_driver_combat_query", std::vector {entry});
        };
    };
    const std::string clip257(257, 'c');
    // Zero is allowed for timings[0] but not for timings[1]. The rows use -0, which compares equal
    // to 0: it satisfies "not below zero" and fails "above zero", so the sign bit by itself makes
    // no difference.
    runRegistrationCases({
        {"a motor for a driver", driven([](ModuleFixture& m) {
             m.answer("solvarin_actor_motor_query", std::vector {one("game.B")});
         }),
            "",
            [](const Load& load) { EXPECT_TRUE(ModuleFixture::type(load, "game.B").actorMotor.motor); }},
        {"a motor without a driver",
            driven(
                [](ModuleFixture& m) { m.answer("solvarin_actor_motor_query", std::vector {one("game.B")}); },
                false),
            "Unknown or duplicate actor motor provider"},
        {"a driver with a null callback",
            [](ModuleFixture& m) {
                auto entry = four("game.B");
                // The driver's four callbacks are required together, so clearing one in the middle
                // makes the whole entry malformed.
                entry.functions[2] = nullptr;
                m.answer("solvarin_actor_drivers_query", std::vector {entry});
            },
            "Malformed actor driver registration"},
        {"a checkpoint of a runtime-only record", driven([](ModuleFixture& m) {
             // "state" is accepted because it is a record that exists at runtime only. The
             // following rows fail on one half of that rule each: "shared" is a record that is
             // saved with the scene too, and "flag" is no record.
             m.answer("solvarin_actor_driver_checkpoints_query", std::vector {checkpoint("game.B", "state")});
         }),
            "",
            [](const Load& load) {
                EXPECT_EQ(ModuleFixture::type(load, "game.B").actorDriverCheckpointField, "state");
            }},
        {"a checkpoint of a record saved in scene and runtime", driven([](ModuleFixture& m) {
             m.answer(
                 "solvarin_actor_driver_checkpoints_query", std::vector {checkpoint("game.B", "shared")});
         }),
            "Actor checkpoint requires a runtime-only reflected record"},
        {"a checkpoint of a runtime-only text", driven([](ModuleFixture& m) {
             m.answer("solvarin_actor_driver_checkpoints_query", std::vector {checkpoint("game.B", "flag")});
         }),
            "Actor checkpoint requires a runtime-only reflected record"},
        {"a checkpoint without a driver and with a bad field", driven([](ModuleFixture& m) {
             // This row breaks two rules, with no driver on game.B and a field that is no
             // runtime-only record. The driver message comes back, so the owner is looked up
             // before the field is judged.
             m.answer("solvarin_actor_driver_checkpoints_query", std::vector {checkpoint("game.B", "label")});
         }, false),
            "Unknown or duplicate actor driver checkpoint provider"},
        {"a leap with maximum equal to minimum",
            combat([](SVActorLeapMotion& l) { l.maximumDistance = 2.0f; }), ""},
        {"a stand-off equal to the minimum", combat([](SVActorLeapMotion& l) { l.landingStandOff = 2.0f; }),
            "Invalid actor leap motion"},
        {"an empty third clip", combat([](SVActorLeapMotion& l) { l.sequences[1].clips[2] = ""; }),
            "Invalid actor leap motion"},
        {"a clip of 257 bytes",
            combat([&](SVActorLeapMotion& l) { l.sequences[0].clips[0] = clip257.c_str(); }),
            "Invalid actor leap motion"},
        {"a non-negative timing of -0",
            combat([](SVActorLeapMotion& l) { l.sequences[0].timings[0] = -0.0f; }), ""},
        {"a positive timing of -0", combat([](SVActorLeapMotion& l) { l.sequences[0].timings[1] = -0.0f; }),
            "Invalid actor leap motion"},
        {"a combat entry without a driver and with a bad leap",
            combat([](SVActorLeapMotion& l) { l.minimumDistance = 0.0f; }, false),
            "Unknown or duplicate actor driver combat provider"},
        {"a contact rig v2 answering version 1",
            driven([](ModuleFixture& m) {
                // The second generation has its own query and must report version 2. Its entry is
                // well formed here, so the version in the header is what gets it refused.
                m.answer("solvarin_actor_contact_rig_v2_query", std::vector {two("game.B")}, 1);
            }),
            "Incompatible actor contact rig v2 registration in game"},
        {"both contact rig generations", driven([](ModuleFixture& m) {
             // A component may answer both generations at once; one does not count as a duplicate
             // of the other.
             m.answer("solvarin_actor_contact_rig_query", std::vector {one("game.B")});
             m.answer("solvarin_actor_contact_rig_v2_query", std::vector {two("game.B")}, 2);
         }),
            ""},
        {"two playable profiles", driven([](ModuleFixture& m) {
             m.answer("solvarin_actor_playable_query", std::vector {one("game.B"), one("game.B")});
         }),
            "Unknown or duplicate playable actor provider"},
    });
}

// View and locomotion are separate providers that may share a component. The checkpoint belongs to
// locomotion alone, so a view on the same type does not satisfy it.
TEST(ModuleRegistrations, FirstPersonProviders)
{
    runRegistrationCases({
        {"view and locomotion on one type",
            [](ModuleFixture& m) {
                m.answer("solvarin_first_person_views_query", std::vector {one("game.B")});
                m.answer("solvarin_first_person_locomotion_query", std::vector {one("game.B")});
                m.answer("solvarin_first_person_locomotion_checkpoints_query",
                    std::vector {checkpoint("game.B", "state")});
            },
            "",
            [](const Load& load) {
                // Each of the three answers fills its own member on the one type, and the
                // checkpoint's field name is stored next to its callbacks.
                const auto& type = ModuleFixture::type(load, "game.B");
                EXPECT_TRUE(type.firstPersonView);
                EXPECT_TRUE(type.firstPersonLocomotion);
                EXPECT_TRUE(type.firstPersonLocomotionCheckpoints);
                EXPECT_EQ(type.firstPersonLocomotionCheckpointField, "state");
            }},
        {"a locomotion checkpoint with only a view",
            [](ModuleFixture& m) {
                // Only the view is registered, so the checkpoint finds no locomotion provider
                // although its component and field are valid.
                m.answer("solvarin_first_person_views_query", std::vector {one("game.B")});
                m.answer("solvarin_first_person_locomotion_checkpoints_query",
                    std::vector {checkpoint("game.B", "state")});
            },
            "Unknown or duplicate first-person locomotion checkpoint provider"},
        {"a locomotion checkpoint of an undeclared field",
            [](ModuleFixture& m) {
                // Locomotion is present, so the owner passes and the field is looked up; a name
                // that no descriptor has gets the same message as a field of the wrong sort.
                m.answer("solvarin_first_person_locomotion_query", std::vector {one("game.B")});
                m.answer("solvarin_first_person_locomotion_checkpoints_query",
                    std::vector {checkpoint("game.B", "nope")});
            },
            "First-person locomotion checkpoint requires a runtime-only reflected record"},
        {"a view entry of 32 bytes",
            [](ModuleFixture& m) {
                auto entry = one("game.B");
                // The stated size has to be exactly 24 for this entry; a larger number is refused
                // just like a smaller one.
                entry.size = 32;
                m.answer("solvarin_first_person_views_query", std::vector {entry});
            },
            "Malformed first-person view registration"},
    });
}

namespace {

// Points into the caller's vector without copying it, so the vector must outlive the read. No
// vector and an empty one both give a count of 0 with a null pointer, which is a valid mapping
// without field pairs.
SVCheckpointMapping mapping(
    const char* record, const char* component, std::vector<SVCheckpointFieldMapping>* pairs)
{
    return {32, pairs ? static_cast<uint32_t>(pairs->size()) : 0u, record, component,
        pairs && !pairs->empty() ? pairs->data() : nullptr};
}

// Names the old record, the component that takes it over and the field that receives the data; the
// callback is never run by these tests.
SVCheckpointImport import(const char* record, const char* component, const char* field)
{
    return {40, 0, record, component, field, dummy<SVCheckpointImportFn>()};
}

} // namespace

// Mappings, aliases and imports are three ways to carry an old checkpoint record to a component.
// The rows fix how they exclude each other, which names are reserved or too long, and what sort of
// field each may target.
TEST(ModuleRegistrations, CheckpointMappingsAliasesAndImports)
{
    // Pairs of one mapping of game.B to record "Door"; kept by the fixture.
    const auto mapped = [](std::vector<SVCheckpointFieldMapping> pairs, const char* record = "Door") {
        return [=](ModuleFixture& m) {
            auto& kept = m.keep(std::make_shared<std::vector<SVCheckpointFieldMapping>>(pairs));
            m.answer("solvarin_checkpoint_mappings_query", std::vector {mapping(record, "game.B", &kept)});
        };
    };
    // The fields are given as bare pointers so that a row can also place a null among them, which
    // is refused with a message of its own.
    const auto aliased = [](const char* record, const char* component, std::vector<const char*> fields) {
        return [=](ModuleFixture& m) {
            auto& kept = m.keep(std::make_shared<std::vector<const char*>>(fields));
            SVCheckpointAlias entry {32, static_cast<uint32_t>(kept.size()), record, component,
                kept.empty() ? nullptr : kept.data()};
            m.answer("solvarin_checkpoint_aliases_query", std::vector {entry});
        };
    };
    // Runs two setups on one module, which lets a row set one kind of entry against another.
    const auto both = [](std::function<void(ModuleFixture&)> a, std::function<void(ModuleFixture&)> b) {
        return [=](ModuleFixture& m) {
            a(m);
            b(m);
        };
    };
    const auto imported = [](SVCheckpointImport entry) {
        return [=](ModuleFixture& m) { m.answer("solvarin_checkpoint_imports_query", std::vector {entry}); };
    };
    const std::string name160(160, 'r'), name161(161, 'r');
    // The limit of 160 applies to the name behind the "$object.entries." prefix and not to the
    // whole key, so this 176-byte key is accepted.
    const std::string entries160 = "$object.entries." + name160;
    // A record name taken by a mapping is closed to aliases and imports, and a component may use
    // one of the three ways only. Reserved names are matched with their case: "Transform" is
    // refused while "transform" passes.
    runRegistrationCases({
        {"a mapping without pairs", mapped({}), "",
            [](const Load& load) {
                const auto& type = ModuleFixture::type(load, "game.B");
                EXPECT_EQ(type.importsNativeRecord, "Door");
                EXPECT_TRUE(type.checkpointPairs.empty());
            }},
        {"two components of one module share a record name",
            [](ModuleFixture& m) {
                // One old record may feed several components of the same module. The rows with an
                // alias or import, and the loop over two modules at the end of this test, show
                // where that sharing stops.
                m.component("game.C");
                m.answer("solvarin_checkpoint_mappings_query",
                    std::vector {mapping("Door", "game.B", nullptr), mapping("Door", "game.C", nullptr)});
            },
            ""},
        {"an alias of a mapped name", both(mapped({}), aliased("Door", "game.A", {})),
            "Invalid/duplicate checkpoint alias target: game.A"},
        {"an import of a mapped name", both(mapped({}), imported(import("Door", "game.A", "state"))),
            "Invalid or duplicate checkpoint import in game"},
        {"a component with a mapping and an alias", both(mapped({}), aliased("Lamp", "game.B", {})),
            "Invalid/duplicate checkpoint alias target: game.B"},
        {"a component with an alias and an import",
            both(aliased("Lamp", "game.B", {}), imported(import("Door", "game.B", "state"))),
            "Invalid or duplicate checkpoint import in game"},
        {"record name GameComponents", mapped({}, "GameComponents"),
            "Invalid/duplicate checkpoint mapping owner"},
        {"record name Transform", mapped({}, "Transform"), "Invalid/duplicate checkpoint mapping owner"},
        {"record name transform", mapped({}, "transform"), ""},
        {"a record name of 160 characters", [&](ModuleFixture& m) { mapped({}, m.text(name160))(m); }, ""},
        {"a record name of 161 characters", [&](ModuleFixture& m) { mapped({}, m.text(name161))(m); },
            "Invalid/duplicate checkpoint mapping owner"},
        {"an entries key of 160 characters",
            [&](ModuleFixture& m) { mapped({{m.text(entries160), "items"}})(m); }, "",
            [&](const Load& load) {
                // The key is stored whole, prefix included, as the first part of the pair whose
                // second part is the field.
                EXPECT_EQ(ModuleFixture::type(load, "game.B").checkpointPairs.at(0).first, entries160);
            }},
        {"a key with a dollar elsewhere", mapped({{"open$", "flag"}}),
            "Invalid/duplicate checkpoint field mapping"},
        {"the inactive key on a record field", mapped({{"$entity.inactive_if_missing", "state"}}),
            "Inactive checkpoint fallback requires boolean field"},
        {"the inactive key on a boolean", mapped({{"$entity.inactive_if_missing", "flag"}}), ""},
        {"an entries key on a record field", mapped({{"$object.entries.list", "state"}}),
            "Object entries require array checkpoint field"},
        {"a field that is not runtime", mapped({{"text", "label"}}),
            "Unknown/non-runtime checkpoint field mapping"},
        {"one field twice", mapped({{"a", "flag"}, {"b", "flag"}}),
            "Invalid/duplicate checkpoint field mapping"},
        {"one field in mappings of two components",
            [](ModuleFixture& m) {
                // The uniqueness of a target field is counted per component, so "flag" may be used
                // once in game.B and once in game.C. The pairs are static because both mappings
                // point at them after the setup has returned.
                m.component("game.C", {field("flag", SV_KIND_BOOL, SV_FIELD_RUNTIME)});
                static std::vector<SVCheckpointFieldMapping> pairs {{"open", "flag"}};
                m.answer("solvarin_checkpoint_mappings_query",
                    std::vector {mapping("Door", "game.B", &pairs), mapping("Lamp", "game.C", &pairs)});
            },
            ""},
        {"a mapping without a component", [](ModuleFixture& m) {
             // A null component makes the entry malformed, before any question of who owns the
             // record.
             m.answer("solvarin_checkpoint_mappings_query", std::vector {mapping("Door", nullptr, nullptr)});
         },
            "Malformed checkpoint mapping"},
        {"an alias with a null field", aliased("Lamp", "game.B", {nullptr}), "Null checkpoint alias field"},
        {"an alias of a scene field", aliased("Lamp", "game.B", {"label"}),
            "Unknown/non-runtime/duplicate checkpoint alias field: label"},
        {"an alias naming one field twice", aliased("Lamp", "game.B", {"flag", "flag"}),
            "Unknown/non-runtime/duplicate checkpoint alias field: flag"},
        {"an alias of runtime fields", aliased("Lamp", "game.B", {"flag", "items"}), "",
            [](const Load& load) {
                // An alias renames the record but not its fields, so each listed field becomes a
                // pair with the same name on both sides, in the listed order.
                const auto& pairs = ModuleFixture::type(load, "game.B").checkpointPairs;
                ASSERT_EQ(pairs.size(), 2u);
                EXPECT_EQ(pairs[1], std::make_pair(std::string("items"), std::string("items")));
            }},
        {"an import into a record without the runtime flag", imported(import("Door", "game.B", "saved")),
            "Checkpoint import requires a reflected runtime record in game"},
        {"an import into a runtime record", imported(import("Door", "game.B", "state")), "",
            [](const Load& load) {
                // The import is recorded in three parts: that there is one, which field receives
                // it, and the entry with its callback.
                const auto& type = ModuleFixture::type(load, "game.B");
                EXPECT_TRUE(type.checkpointImport);
                EXPECT_EQ(type.checkpointImportField, "state");
                EXPECT_TRUE(type.checkpointImportEntry.import);
            }},
        {"an import with a reserved word",
            [&](ModuleFixture& m) {
                auto entry = import("Door", "game.B", "state");
                // The same entry with a zero here is accepted in the row above, so the reserved
                // word alone is at fault.
                entry.reserved = 1;
                imported(entry)(m);
            },
            "Malformed checkpoint import in game"},
    });

    // Record names are the project's: a later module's mapping meets what earlier modules took.
    struct Earlier {
        // Each row lets a first module take the record name "Door" in a different way, and then
        // has a second module map the same name.
        const char* name;
        std::function<void(ModuleFixture&)> first;
        std::string error;
    };
    const Earlier earlier[] = {
        {"a mapping", mapped({}), "Checkpoint mapping crosses module ownership: Door"},
        {"an alias", aliased("Door", "game.B", {}),
            "Checkpoint mapping conflicts with an existing alias: Door"},
        {"an import", imported(import("Door", "game.B", "state")),
            "Checkpoint mapping conflicts with an existing alias: Door"},
    };
    for (const auto& c : earlier) {
        SCOPED_TRACE(c.name);
        Load load;
        ModuleFixture first;
        // These runs build the module by hand instead of through the case runner, so the standard
        // types, game.B among them, have to be declared here.
        declareStandardTypes(first);
        c.first(first);
        ASSERT_EQ(first.read(load), "");
        ModuleFixture second("other");
        second.component("other.C");
        second.answer(
            "solvarin_checkpoint_mappings_query", std::vector {mapping("Door", "other.C", nullptr)});
        // Two mappings within one module could share the name, but across modules it is refused.
        // An earlier import is reported with the same text as an earlier alias.
        EXPECT_EQ(second.read(load), c.error);
    }
}

// Scene authoring aliases exist in three versions, each under its own symbol. The rows show what a
// version adds, and that the rules for targets hold across versions and not only inside one table.
TEST(ModuleRegistrations, SceneAuthoringAliases)
{
    // One alias entry of `version` for `component` listing `fields`; version 3 carries `defaults`.
    const auto alias = [](uint32_t version, const char* component, std::vector<const char*> fields,
                           uint32_t flags = 0, const char* defaults = nullptr, const char* name = "Door") {
        return [=](ModuleFixture& m) {
            auto& kept = m.keep(std::make_shared<std::vector<const char*>>(fields));
            // The address of the name list is passed on through a char pointer and cast back to a
            // list of names when the entry is built; without fields it is null.
            const char* list = kept.empty() ? nullptr : reinterpret_cast<const char*>(kept.data());
            const auto count = static_cast<uint32_t>(kept.size());
            const char* symbols[] = {"sv_scene_authoring_aliases", "sv_scene_authoring_aliases_v2",
                "sv_scene_authoring_aliases_v3"};
            // Version 3 has an entry of its own, 48 bytes, with the defaults text behind the
            // members that it shares with the others.
            if (version == 3) {
                SVSceneAuthoringAliasV3 entry {48, flags, name, component, count, 0,
                    reinterpret_cast<const char* const*>(list), defaults};
                m.answer(symbols[2], std::vector {entry}, 3);
            } else {
                // Versions 1 and 2 share this 40-byte entry and differ in the symbol they answer
                // to and in the version they report.
                SVSceneAuthoringAlias entry {40, flags, name, component, count, 0,
                    reinterpret_cast<const char* const*>(list)};
                m.answer(symbols[version - 1], std::vector {entry}, version);
            }
        };
    };
    const auto both = [](std::function<void(ModuleFixture&)> a, std::function<void(ModuleFixture&)> b) {
        return [=](ModuleFixture& m) {
            a(m);
            b(m);
        };
    };
    // A defaults object whose text is exactly `length` bytes: {"label":"xxx..."}.
    const auto sized = [](size_t length) {
        // The text around the filler takes 12 bytes, 10 to open and 2 to close, so a length of
        // 65536 gets 65524 filler characters. The limit is so measured on the whole text and not
        // on the value inside it.
        const std::string open = "{\"label\":\"", close = "\"}";
        return open + std::string(length - open.size() - close.size(), 'x') + close;
    };
    const std::string exact = sized(65536), over = sized(65537);
    // Flags 1, 2 and 4 are the known bits, and 8 is refused from version 2 on. An alias without
    // fields is accepted only with bit 1 set: flags 1 passes and flags 2 does not. Defaults must
    // be a plain JSON object without comments, and each key must be a listed field with a value
    // other than null.
    runRegistrationCases({
        {"version 1 without fields", alias(1, "game.B", {}), "Invalid scene authoring alias in game"},
        {"version 1 ignores its flags word", alias(1, "game.B", {"label"}, 99), "",
            [](const Load& load) {
                // The flags word is 99, whose lowest bit is set, yet always stays false: version 1
                // does not read the word at all, so neither the unknown bits nor the known ones
                // have an effect.
                ASSERT_EQ(load.aliases.size(), 1u);
                EXPECT_FALSE(load.aliases[0].always);
                EXPECT_FALSE(load.aliases[0].version3);
            }},
        {"version 2 without fields and flag 1", alias(2, "game.B", {}, 1), ""},
        {"version 2 without fields", alias(2, "game.B", {}, 2), "Invalid scene authoring alias in game"},
        {"version 3 without fields and flag 1", alias(3, "game.B", {}, 1), ""},
        {"version 2 with flags 8", alias(2, "game.B", {"label"}, 8), "Invalid scene authoring alias in game"},
        {"version 3 with flags 8", alias(3, "game.B", {"label"}, 8), "Invalid scene authoring alias in game"},
        {"version 2 answering version 1",
            [](ModuleFixture& m) {
                static const char* fields[] = {"label"};
                SVSceneAuthoringAlias entry {40, 0, "Door", "game.B", 1, 0, fields};
                // The symbol belongs to version 2 while the header says 1. The two have to agree,
                // even though the entry layout of both versions is the same.
                m.answer("sv_scene_authoring_aliases_v2", std::vector {entry}, 1);
            },
            "Invalid scene authoring aliases in game"},
        {"two aliases for one type over versions 1 and 3",
            both(alias(1, "game.B", {"label"}), alias(3, "game.B", {"label"})),
            "Invalid or duplicate scene authoring alias target in game"},
        {"one alias name on two types",
            both(alias(1, "game.B", {"label"}), alias(2, "game.A", {}, 1)), "",
            [](const Load& load) {
                // The aliases are listed in the order of the versions, 1 before 2, so the second
                // one is that of game.A. A component can be the target of one alias, but an alias
                // name may serve several components.
                ASSERT_EQ(load.aliases.size(), 2u);
                EXPECT_EQ(load.aliases[1].componentId, "game.A");
                EXPECT_TRUE(load.aliases[1].always);
            }},
        {"alias name Transform", alias(2, "game.B", {"label"}, 0, nullptr, "Transform"),
            "Invalid or duplicate scene authoring alias target in game"},
        {"an alias of an undeclared type", alias(2, "game.Z", {"label"}),
            "Invalid or duplicate scene authoring alias target in game"},
        {"an unknown field", alias(2, "game.B", {"nope"}),
            "Unknown or duplicate scene authoring alias field in game"},
        {"a field twice", alias(2, "game.B", {"label", "label"}),
            "Unknown or duplicate scene authoring alias field in game"},
        {"defaults of exactly 65536 bytes", alias(3, "game.B", {"label"}, 0, exact.c_str()), "",
            [](const Load& load) { EXPECT_TRUE(load.aliases[0].defaults->contains("label")); }},
        {"defaults of 65537 bytes", alias(3, "game.B", {"label"}, 0, over.c_str()),
            "Scene authoring defaults exceed size limit in game"},
        {"defaults []", alias(3, "game.B", {"label"}, 0, "[]"), "Invalid scene authoring defaults in game"},
        {"malformed defaults", alias(3, "game.B", {"label"}, 0, "{\"label\":"),
            "Invalid scene authoring defaults in game"},
        {"defaults with a comment", alias(3, "game.B", {"label"}, 0, "{/* c */}"),
            "Invalid scene authoring defaults in game"},
        {"defaults {}", alias(3, "game.B", {"label"}, 0, "{}"), ""},
        {"a null default", alias(3, "game.B", {"label"}, 0, "{\"label\":null}"),
            "Unknown or null scene authoring default in game"},
        {"a default of an unlisted field", alias(3, "game.B", {"label"}, 0, "{\"flag\":true}"),
            "Unknown or null scene authoring default in game"},
        {"null defaults in version 3", alias(3, "game.B", {"label"}, 7), "",
            [](const Load& load) {
                // With flags 7 all three bits are on, and each shows up as a member of its own. A
                // null defaults pointer still gives an empty object, so code reading the alias can
                // use it without testing for null.
                const auto& a = load.aliases.at(0);
                EXPECT_TRUE(a.version3);
                EXPECT_TRUE(a.defaults->empty());
                EXPECT_TRUE(a.always && a.consumed && a.merge);
                EXPECT_EQ(a.schemaVersion, 1u);
            }},
        {"a member default of an alias without fields", alias(3, "game.A", {}, 1, "{\"label\":1}"),
            "Unknown or null scene authoring default in game"},
    });
}

namespace {

// Gives a damage provider whose callbacks are all set. A row that wants a null callback clears it
// by name afterwards.
SVRegionalDamageProvider damageProvider(const char* component)
{
    SVRegionalDamageProvider entry {};
    entry.size = 88;
    entry.component = component;
    const SVModuleFn noop = &moduleNoop;
    // Walks the struct from create to its end in steps of one function pointer and writes
    // moduleNoop into each. This relies on everything from create onward being a function pointer;
    // memcpy is used because the members have different function types.
    for (size_t offset = offsetof(SVRegionalDamageProvider, create); offset < sizeof entry;
         offset += sizeof noop)
        std::memcpy(reinterpret_cast<char*>(&entry) + offset, &noop, sizeof noop);
    return entry;
}

SVRegionalDamagePoseProfile validPose()
{
    SVRegionalDamagePoseProfile pose {};
    pose.responseRate = 1.0f;
    return pose;
}

// The two times may be equal, but an active region's duration must exceed fallStart: with 0.2 here
// a duration of 0.2 is refused, while 0.002 passes against 0.001. Regions left at zero are
// disabled. The head must not lie below the torso, so 0.5 under a torso of 1.0 is refused.
SVRegionalHitReactionProfile validHitReaction()
{
    SVRegionalHitReactionProfile profile {};
    profile.riseTime = 0.1f;
    profile.fallStart = 0.2f;
    profile.maxStrength = 1.0f;
    profile.headHeight = 1.6f;
    profile.torsoHeight = 1.0f;
    return profile;
}

// The rows below use a rig of a single part, which has no other part to name as its parent and
// passes -1.
SVSkeletalRigPart rigPart(int32_t parent)
{
    return {"spine", "neck", parent, 1.0f, 10.0f, 45.0f, 30.0f, 0, 0, 0};
}

float impact(float amount, float) { return amount; }

// Stores the pointer to the parts without copying them, so the caller's array has to stay alive as
// long as the profile is in use.
SVSkeletalRigProfile validRig(const SVSkeletalRigPart* parts, uint32_t count)
{
    SVSkeletalRigProfile rig {};
    rig.size = 88;
    rig.partCount = count;
    rig.parts = parts;
    rig.poweredRamp = 0.5f;
    rig.impactStrength = &impact;
    return rig;
}

} // namespace

// A pose or hit reaction profile is an addition to a regional damage provider on the same
// component, while a rig and a health provider need none. Rows with two faults show which check
// speaks first in each family.
TEST(ModuleRegistrations, DamageRigAndHealthProviders)
{
    // game.B gets a regional damage provider first unless `damage` is false, then the profile of `query`.
    const auto profile = [](const char* query, std::function<const void*(ModuleFixture&)> make,
                             bool damage = true) {
        return [=](ModuleFixture& m) {
            if (damage)
                m.answer("solvarin_regional_damage_query", std::vector {damageProvider("game.B")});
            // Both profile families use this entry, whose profile is an untyped pointer. The query
            // name decides how it is read, so make has to return the struct that belongs to the
            // query.
            m.answer(query, std::vector {SVRegionalDamageProfileEntry {24, 0, "game.B", make(m)}});
        };
    };
    // Wraps an edit of the valid pose as a maker for profile. The pose is created anew in the
    // fixture at each call, so edits do not add up between rows, and the pointer handed out lives
    // as long as the module.
    const auto pose = [](std::function<void(SVRegionalDamagePoseProfile&)> edit) {
        return [=](ModuleFixture& m) -> const void* {
            auto& p = m.keep(std::make_shared<SVRegionalDamagePoseProfile>(validPose()));
            edit(p);
            return &p;
        };
    };
    const auto hit = [](std::function<void(SVRegionalHitReactionProfile&)> edit) {
        return [=](ModuleFixture& m) -> const void* {
            auto& p = m.keep(std::make_shared<SVRegionalHitReactionProfile>(validHitReaction()));
            edit(p);
            return &p;
        };
    };
    const char* poses = "solvarin_regional_damage_poses_query";
    const char* hits = "solvarin_regional_hit_reactions_query";
    const auto rig = [](std::function<void(SVSkeletalRigProvider&)> edit) {
        return [=](ModuleFixture& m) {
            // Static, because the kept profile points at this array and is read after the setup
            // has returned.
            static const SVSkeletalRigPart parts[] = {rigPart(-1)};
            auto& profile = m.keep(std::make_shared<SVSkeletalRigProfile>(validRig(parts, 1)));
            SVSkeletalRigProvider entry {
                40, 0, "game.B", &profile, dummy<int (*)(void*, SVSkeletalRigSettings*)>(), nullptr};
            // The edit sees the entry and not the profile, so a row can replace the component, the
            // settings callback or the profile pointer as a whole.
            edit(entry);
            m.answer("solvarin_skeletal_rigs_query", std::vector {entry});
        };
    };
    // Bone names may have 256 bytes, so these two stand on either side of the limit.
    const std::string bone256(256, 'b'), bone257(257, 'b');
    // A generic lambda, so the same one serves as the empty edit for poses, hit reactions and
    // rigs.
    const auto noEdit = [](auto&) {};
    // For a damage profile the owner is checked first: a bad pose on a type without a provider is
    // reported as an unknown provider and not as an invalid profile.
    runRegistrationCases({
        {"a pose profile without a damage provider", profile(poses, pose(noEdit), false),
            "Unknown or duplicate regional damage profile provider"},
        {"a pose and a hit reaction profile on one type",
            [&](ModuleFixture& m) {
                // The pose setup has already answered the damage query, so only the second
                // profile's own query is added here. The two families fill separate members and do
                // not count as duplicates.
                profile(poses, pose(noEdit))(m);
                m.answer(hits, std::vector {SVRegionalDamageProfileEntry {24, 0, "game.B", hit(noEdit)(m)}});
            },
            "",
            [](const Load& load) {
                const auto& type = ModuleFixture::type(load, "game.B");
                EXPECT_TRUE(type.damagePoseProfile && type.hitReactionProfile);
            }},
        {"two pose profiles on one type",
            [&](ModuleFixture& m) {
                m.answer("solvarin_regional_damage_query", std::vector {damageProvider("game.B")});
                // One valid pose is made and listed twice, so neither entry is wrong by itself and
                // the second is refused for its owner.
                const void* p = pose(noEdit)(m);
                m.answer(poses, std::vector {SVRegionalDamageProfileEntry {24, 0, "game.B", p},
                                    SVRegionalDamageProfileEntry {24, 0, "game.B", p}});
            },
            "Unknown or duplicate regional damage profile provider"},
        {"a bad pose for a type without a damage provider",
            profile(poses, pose([](auto& p) { p.responseRate = 0; }), false),
            "Unknown or duplicate regional damage profile provider"},
        {"a joint of angle 0 and a zero axis", profile(poses, pose(noEdit)), ""},
        {"a joint of angle 0.5 and a zero axis",
            profile(poses, pose([](auto& p) { p.joints[2].angle = 0.5f; })),
            "Invalid regional damage profile"},
        {"an angle of exactly 2 pi",
            profile(poses, pose([](auto& p) {
                // The axis is given unit length because an angle other than 0 needs one: the row
                // with 0.5 and a zero axis is refused. 6.2831855 is the float nearest to 2 pi and
                // is still accepted, while 6.2832 in the next row is just above it.
                p.joints[0].axis[1] = 1.0f;
                p.joints[0].angle = 6.2831855f;
            })),
            ""},
        {"an angle above 2 pi",
            profile(poses, pose([](auto& p) {
                p.joints[0].axis[1] = 1.0f;
                p.joints[0].angle = 6.2832f;
            })),
            "Invalid regional damage profile"},
        {"a huge axis is measured without overflow",
            profile(poses, pose([](auto& p) { p.joints[0].axis[0] = p.joints[0].axis[1] = 1e30f; })),
            "Invalid regional damage profile"},
        {"a bone named __", profile(poses, pose([](auto& p) { p.joints[0].names[0] = "__"; })),
            "Invalid regional damage profile"},
        {"a bone of 256 bytes",
            profile(poses, pose([&](auto& p) { p.joints[5].names[1] = bone256.c_str(); })), ""},
        {"a bone of 257 bytes",
            profile(poses, pose([&](auto& p) { p.joints[5].names[1] = bone257.c_str(); })),
            "Invalid regional damage profile"},
        {"pose scale 0", profile(poses, pose([](auto& p) { p.responseRate = 0.0f; })),
            "Invalid regional damage profile"},
        {"pose scale 1000", profile(poses, pose([](auto& p) { p.responseRate = 1000.0f; })), ""},
        {"pose scale 1000.5", profile(poses, pose([](auto& p) { p.responseRate = 1000.5f; })),
            "Invalid regional damage profile"},
        {"a disabled reaction still has its other values checked",
            profile(hits, hit([](auto& p) { p.regions[3].push = 2000.0f; })),
            "Invalid regional damage profile"},
        {"times 0.001 and 0.001", profile(hits, hit([](auto& p) {
             // The smallest step is tried with both times equal at 0.001, and the region lasts
             // 0.002 so that it ends after the second time.
             p.riseTime = 0.001f;
             p.fallStart = 0.001f;
             p.regions[0].duration = 0.002f;
         })),
            ""},
        {"a reaction as long as the second time",
            profile(hits, hit([](auto& p) { p.regions[1].duration = 0.2f; })),
            "Invalid regional damage profile"},
        {"a hit reaction bone suffix of ..", profile(hits, hit([](auto& p) { p.boneNames[5][3] = ".."; })),
            "Invalid regional damage profile"},
        {"an upper value below the lower", profile(hits, hit([](auto& p) { p.headHeight = 0.5f; })),
            "Invalid regional damage profile"},
        {"a negative zero lower strength", profile(hits, hit([](auto& p) { p.minStrength = -0.0f; })), ""},
        {"a rig without its optional function", rig(noEdit), "",
            [](const Load& load) { EXPECT_TRUE(ModuleFixture::type(load, "game.B").skeletalRig.profile); }},
        {"a rig without a settings function", rig([](auto& e) { e.settings = nullptr; }),
            "Malformed skeletal rig registration"},
        {"a rig profile the rig runtime refuses for an unknown type",
            rig([](auto& e) {
                // Both the type and the zeroed profile are wrong, and the answer is "Malformed". A
                // rig's profile is therefore judged before its owner, the reverse of the order
                // used for damage profiles. The profile is static since the entry keeps only its
                // address.
                e.component = "game.Z";
                static SVSkeletalRigProfile bad {};
                e.profile = &bad;
            }),
            "Malformed skeletal rig registration"},
        {"a rig for an unknown type", rig([](auto& e) { e.component = "game.Z"; }),
            "Unknown or duplicate skeletal rig provider"},
        {"a health provider with a reserved word",
            [](ModuleFixture& m) {
                auto entry = two("game.B");
                // The owner exists and both callbacks are set, so the reserved word alone makes
                // the entry malformed.
                entry.reserved = 1;
                m.answer("solvarin_health_providers_query", std::vector {entry});
            },
            "Malformed health provider registration"},
        {"a health provider",
            [](ModuleFixture& m) {
                m.answer("solvarin_health_providers_query", std::vector {two("game.B")});
            },
            ""},
        {"a damage provider with a null function",
            [](ModuleFixture& m) {
                auto entry = damageProvider("game.B");
                // All the other callbacks remain set by the helper, so one null is enough to
                // refuse the provider.
                entry.audio = nullptr;
                m.answer("solvarin_regional_damage_query", std::vector {entry});
            },
            "Malformed regional damage registration"},
    });
}

// Inventory records build on a stock of the same component, while a third-person driver, a grip
// and an item use need nothing else. Each of them is limited to one per component.
TEST(ModuleRegistrations, ThirdPersonInventoryAndItemUses)
{
    runRegistrationCases({
        {"records without a stock",
            [](ModuleFixture& m) {
                m.answer("solvarin_inventory_records_query", std::vector {two("game.B")});
            },
            "Unknown or duplicate inventory record component in game"},
        {"records after a stock",
            [](ModuleFixture& m) {
                // The stock is what makes the records acceptable: the row above sends the same
                // records entry without it and is refused as unknown or duplicate.
                m.answer("solvarin_inventory_stocks_query", std::vector {three("game.B")});
                m.answer("solvarin_inventory_records_query", std::vector {two("game.B")});
            },
            "",
            [](const Load& load) {
                const auto& type = ModuleFixture::type(load, "game.B");
                EXPECT_TRUE(type.hasInventoryStock() && type.hasInventoryRecords());
            }},
        {"a driver and a grip on one type",
            [](ModuleFixture& m) {
                // Driver and grip are separate providers, so one component may hold both; only two
                // of the same sort collide, as in the next row.
                m.answer("solvarin_third_person_drivers_query", std::vector {one("game.B")});
                m.answer("solvarin_third_person_grips_query", std::vector {one("game.B")});
            },
            ""},
        {"two drivers on one type",
            [](ModuleFixture& m) {
                m.answer("solvarin_third_person_drivers_query", std::vector {one("game.B"), one("game.B")});
            },
            "Unknown or duplicate third-person driver provider"},
        {"a stock entry of 32 bytes",
            [](ModuleFixture& m) {
                // Three callbacks take 40 bytes, so an entry that announces 32 is refused although
                // the callbacks are all there.
                m.answer("solvarin_inventory_stocks_query", std::vector {three("game.B", 32)});
            },
            "Invalid inventory stock registration in game"},
        {"an item use keeps no component id",
            [](ModuleFixture& m) { m.answer("solvarin_item_uses_query", std::vector {two("game.B")}); }, "",
            [](const Load& load) {
                // The stored item use has its callbacks but a null component pointer, so code that
                // needs the ID has to take it from the type and not from this entry.
                const auto& use = ModuleFixture::type(load, "game.B").itemUse;
                EXPECT_TRUE(use.execute);
                EXPECT_FALSE(use.component);
            }},
        {"a grip with a null function",
            [](ModuleFixture& m) {
                auto entry = one("game.B");
                // The single callback is the whole content of a grip, so an entry without it is
                // malformed.
                entry.function = nullptr;
                m.answer("solvarin_third_person_grips_query", std::vector {entry});
            },
            "Malformed third-person grip registration"},
    });

    // Another module's component receives none of these.
    Load load;
    // Both modules share one Load, so first.Bag is a known type when the second module names it.
    // The item use is refused because the component belongs to another module, with the same
    // message as for an unknown one.
    ModuleFixture first("first");
    first.component("first.Bag");
    ASSERT_EQ(first.read(load), "");
    ModuleFixture second("second");
    second.component("second.Hand");
    second.answer("solvarin_item_uses_query", std::vector {two("first.Bag")});
    EXPECT_EQ(second.read(load), "Unknown/duplicate item-use capability");
}
