/*
 * Feeds in-memory tables to the module loader with no shared library behind them. A ModuleFixture
 * gathers descriptors, fields and query answers; its read publishes the answers in one
 * process-wide map, runs the loader with a lookup that hands out stubs, and empties the map again.
 * Each stub finds its answer in that map under its own name. Since the map is shared, fixtures
 * must be read one at a time.
 */
#include "Support/ModuleQueryStubs.h"

#include "Modules/Host/ModuleCall.h"
#include "Modules/Host/ModuleLibrary.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>

namespace SolvarinTest {

using namespace Solvarin;

void moduleNoop() {}

std::map<std::string, QueryAnswer>& queryAnswers()
{
    static std::map<std::string, QueryAnswer> answers;
    return answers;
}

namespace {

const void* answerFor(const char* name)
{
    // at throws for a name without an answer. The lookup in read hands out stubs only for names in
    // the map, so the loader does not get that far.
    const auto& answer = queryAnswers().at(name);
    // Runs before the catalog is returned, so a test can throw from inside the query.
    if (answer.raise)
        answer.raise();
    return answer.catalog;
}

// One stub per entry point the loader looks up; each answers what the fixture set under its name.
#define SV_QUERY_STUBS(X)                                                                                      \
    X(solvarin_reflection_query) X(solvarin_migration_query) X(solvarin_component_phases_query)                \
    X(solvarin_presentation_ticks_query) X(solvarin_component_actions_query)                                   \
    X(solvarin_component_actor_actions_query) X(solvarin_presentation_sessions_query)                          \
    X(solvarin_component_bindings_query) X(solvarin_component_policies_query) X(solvarin_interactions_query)   \
    X(solvarin_contact_interactions_query) X(solvarin_doorways_query) X(solvarin_boards_query)                 \
    X(solvarin_collectibles_query) X(solvarin_instruments_query) X(solvarin_readables_query)                   \
    X(solvarin_journals_query) X(solvarin_actor_drivers_query) X(solvarin_actor_driver_checkpoints_query)      \
    X(solvarin_actor_driver_combat_query) X(solvarin_actor_presentation_query) X(solvarin_actor_motor_query)   \
    X(solvarin_actor_motion_policy_query) X(solvarin_actor_contact_rig_query)                                  \
    X(solvarin_actor_contact_rig_v2_query) X(solvarin_actor_playable_query)                                    \
    X(solvarin_actor_ground_impact_query) X(solvarin_first_person_views_query)                                 \
    X(solvarin_first_person_locomotion_query) X(solvarin_first_person_locomotion_checkpoints_query)            \
    X(solvarin_third_person_drivers_query) X(solvarin_third_person_grips_query)                                \
    X(solvarin_regional_damage_query) X(solvarin_regional_damage_poses_query)                                  \
    X(solvarin_regional_hit_reactions_query) X(solvarin_skeletal_rigs_query)                                   \
    X(solvarin_health_providers_query) X(solvarin_inventory_stocks_query) X(solvarin_inventory_records_query)  \
    X(solvarin_item_uses_query) X(solvarin_checkpoint_mappings_query) X(solvarin_checkpoint_aliases_query)     \
    X(solvarin_checkpoint_imports_query) X(sv_scene_authoring_aliases) X(sv_scene_authoring_aliases_v2)        \
    X(sv_scene_authoring_aliases_v3)

// Ignores the requested version. All stubs share one declared return type, though the pointer may
// lead to another kind of catalog, as the reflection answer does.
#define SV_DEFINE_STUB(name)                                                                                   \
    const SVModuleCatalog* name(uint32_t) { return static_cast<const SVModuleCatalog*>(answerFor(#name)); }
SV_QUERY_STUBS(SV_DEFINE_STUB)
#undef SV_DEFINE_STUB

const std::map<std::string, void*>& stubs()
{
// Built from the same list as the stubs, so a new entry point needs adding only to SV_QUERY_STUBS.
#define SV_LIST_STUB(name) {#name, reinterpret_cast<void*>(&name)},
    static const std::map<std::string, void*> table = {SV_QUERY_STUBS(SV_LIST_STUB)};
#undef SV_LIST_STUB
#undef SV_QUERY_STUBS
    return table;
}

// A create callback is a plain function and cannot capture an instance. Each of 64 generated
// functions therefore returns the element of this array that its template index names.
void* s_instances[64];

template <size_t I>
void* createSlot(const void*, uint64_t)
{
    return s_instances[I];
}

template <size_t... I>
constexpr std::array<SVComponentCreateFn, sizeof...(I)> createSlots(std::index_sequence<I...>)
{
    // Expands to the addresses of createSlot<0>, createSlot<1> and so on, so position and slot
    // number agree.
    return {&createSlot<I>...};
}

// These report success without touching the value, which is enough for tests that only register
// fields.
int noGet(const void*, SVValue*) { return 1; }
int noSet(void*, const SVValue*) { return 1; }
void* noCreate(const void*, uint64_t) { return nullptr; }

} // namespace

SVComponentCreateFn createReturning(void* instance)
{
    static constexpr auto slots = createSlots(std::make_index_sequence<64>());
    static size_t next = 0;
    // Slots are handed out in turn and wrap: the 65th call takes slot 0 again, and the function
    // given out first then returns the newer instance. Keep no more than 64 in use at once.
    const size_t slot = next++ % slots.size();
    s_instances[slot] = instance;
    return slots[slot];
}

SVFieldDescriptor field(const char* id, uint32_t kind, uint32_t flags)
{
    // The id doubles as the name and is kept as a pointer, so it must outlive the descriptor;
    // string literals do.
    return {sizeof(SVFieldDescriptor), kind, flags, 0, id, id, &noGet, &noSet};
}

ModuleFixture::ModuleFixture(std::string moduleId)
    : m_moduleId(std::move(moduleId))
    , m_library(std::make_shared<ModuleLibrary>(nullptr, m_moduleId, "in-test tables"))
{
}

// Points into the copy the fixture keeps, so the caller's string may end before the descriptor
// does.
const char* ModuleFixture::text(const std::string& value) { return m_texts.emplace_back(value).c_str(); }

SVComponentDescriptor& ModuleFixture::component(
    const std::string& id, std::vector<SVFieldDescriptor> fields, bool shortDescriptor)
{
    // The descriptor points at this stored list, not at the parameter, which ends with the call.
    auto& kept = m_fields.emplace_back(std::move(fields));
    SVComponentDescriptor& descriptor = m_descriptors.emplace_back();
    // This size also decides how many bytes read copies, so a short descriptor really takes less
    // room in the catalog.
    descriptor.size = shortDescriptor ? SV_COMPONENT_DESCRIPTOR_SHORT_SIZE : sizeof(SVComponentDescriptor);
    descriptor.schemaVersion = 1;
    descriptor.id = text(id);
    descriptor.name = descriptor.id;
    descriptor.fieldCount = static_cast<uint32_t>(kept.size());
    descriptor.fields = kept.empty() ? nullptr : kept.data();
    descriptor.create = &noCreate;
    descriptor.destroy = dummy<SVInstanceFn>();
    // Returned by reference so that a test can change members, such as create, before the first
    // read.
    return descriptor;
}

std::string ModuleFixture::read(Modules::Host::Load& load)
{
    // Packs descriptors back to back by their own size, so after a short one the next starts right
    // at the short size. Bytes already present are used as they are: a test can supply its own,
    // and descriptor changes after a first read have no effect. The count below still comes from
    // m_descriptors.
    if (descriptorBytes.empty()) {
        for (const auto& descriptor : m_descriptors) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(&descriptor);
            descriptorBytes.insert(descriptorBytes.end(), bytes, bytes + descriptor.size);
        }
    }
    SVModuleCatalog catalog {sizeof(SVModuleCatalog), 2, m_moduleId.c_str(), static_cast<uint32_t>(m_descriptors.size()),
        0, descriptorBytes.empty() ? nullptr : descriptorBytes.data()};
    queryAnswers() = queries;
    load.entryPoints = [](const ModuleLibrary&, const char* name) -> void* {
        // A query without an answer looks like a symbol the module does not export. An answer
        // under a name that has no stub throws from at.
        return queryAnswers().count(name) ? stubs().at(name) : nullptr;
    };
    std::string error;
    try {
        Modules::Host::readModule(load, m_library, catalog);
    } catch (const ModuleLoadError& failure) {
        // Only a ModuleLoadError becomes text, so an empty result means the module was accepted.
        error = failure.what();
    }
    queryAnswers().clear();
    return error;
}

const GameComponentType& ModuleFixture::type(const Modules::Host::Load& load, const std::string& id)
{
    return *load.types.at(id);
}

void declareStandardTypes(ModuleFixture& module)
{
    module.component("game.A");
    // The record and array fields each get a codec below; the bool and text fields have none.
    module.component("game.B",
        {field("flag", SV_KIND_BOOL, SV_FIELD_RUNTIME), field("state", SV_KIND_RECORD, SV_FIELD_RUNTIME),
            field("items", SV_KIND_ARRAY, SV_FIELD_RUNTIME), field("label", SV_KIND_TEXT, SV_FIELD_SCENE),
            field("shared", SV_KIND_RECORD, SV_FIELD_SCENE | SV_FIELD_RUNTIME),
            field("saved", SV_KIND_RECORD, SV_FIELD_SCENE)});
    // Static because the codecs, and the array schema through its element pointer, refer to these
    // after the function returns.
    static const SVPropertySchema boolean {48, SV_KIND_BOOL, 0, 0, nullptr, nullptr, 0, 0, nullptr, 0, 0};
    static const SVPropertySchema record {48, SV_KIND_RECORD, 0, 0, nullptr, nullptr, 0, 0, nullptr, 0, 0};
    static const SVPropertySchema array {48, SV_KIND_ARRAY, 0, 4, &boolean, nullptr, 0, 0, nullptr, 0, 0};
    const auto codecs = std::make_shared<std::vector<SVReflectionCodec>>(std::vector<SVReflectionCodec> {
        {48, 0, "game.B", "state", &record, dummy<SVCodecReadFn>(), dummy<SVCodecWriteFn>()},
        {48, 0, "game.B", "items", &array, dummy<SVCodecReadFn>(), dummy<SVCodecWriteFn>()},
        {48, 0, "game.B", "shared", &record, dummy<SVCodecReadFn>(), dummy<SVCodecWriteFn>()},
        {48, 0, "game.B", "saved", &record, dummy<SVCodecReadFn>(), dummy<SVCodecWriteFn>()}});
    // The catalog holds a bare pointer into this vector, so the fixture has to share ownership of
    // it.
    module.keep(codecs);
    auto& catalog = module.keep(std::make_shared<SVReflectionCatalog>(
        SVReflectionCatalog {32, 1, "game", static_cast<uint32_t>(codecs->size()), 0, codecs->data()}));
    module.queries["solvarin_reflection_query"].catalog = &catalog;
}

void runRegistrationCases(const std::vector<RegistrationCase>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Modules::Host::Load load;
        ModuleFixture module;
        declareStandardTypes(module);
        // Runs after the standard types are declared, so a case can add to them or break them.
        c.build(module);
        // EXPECT lets the remaining cases run after a miss, and the trace above names the one that
        // failed.
        EXPECT_EQ(module.read(load), c.error);
        // Only cases that expect success have a loaded result to look into.
        if (c.error.empty() && c.check)
            c.check(load);
    }
}

} // namespace SolvarinTest
