/*
 * Turns the registration tables a game module answers with into `GameComponentType` records in a
 * shared `Load`. One `Reader` handles one library: it gathers codecs, migrations, phases and
 * ticks, builds the types from the component descriptors, then attaches the later registrations to
 * those types and ends by looking for codecs and migrations that match nothing. The order of the
 * steps is part of the rules, because many entries need an earlier one on the same component. The
 * first bad entry ends the read with a `ModuleLoadError`.
 */
#include "Modules/Host/ModuleRegistrations.h"

#include "Core/Math/Finite.h"
#include "Gameplay/Damage/SkeletalRigRuntime.h"
#include "Modules/Components/GameComponentType.h"
#include "Modules/Host/ModuleCall.h"
#include "Modules/Host/ModuleIdentifiers.h"
#include "Modules/Host/ModuleLibrary.h"
#include "Modules/Components/Reflection/ModuleReflection.h"
#include "Modules/Host/ModuleSlot.h"
#include "Scene/Components/Meshes/ProceduralReactionRecords.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <span>

#include <nlohmann/json.hpp>

namespace Solvarin::Modules::Host {

namespace {

using Type = GameComponentType;

// One cap serves several counts: the entries of a query answer, the pairs of a checkpoint mapping
// and the fields of both alias kinds.
constexpr uint32_t kMaxEntries = 4096;
constexpr uint32_t kMaxFields = 4096;
constexpr size_t kMaxActions = 64;
constexpr uint32_t kMaxScalars = 64;
// Also the limit for the clip names of a leap sequence.
constexpr size_t kMaxBoneName = 256;
constexpr size_t kMaxDefaultsBytes = 65536;
constexpr float kTwoPi = 6.2831855f;

[[noreturn]] void refuse(const std::string& message) { throw ModuleLoadError(message); }

bool endsWith(const std::string& text, const char* tail)
{
    const size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

using Math::finite;
using Modules::Host::within;

/// Action, session and scalar names: 1 to 96 bytes (at most 97 read), apart from their characters, so that a
/// name too long or empty is "malformed" and one with other characters is refused by name.
bool nameLength(const char* text)
{
    const size_t length = strnlen(text, Modules::Host::kMaxActionNameBytes + 1);
    return length >= 1 && length <= Modules::Host::kMaxActionNameBytes;
}

bool recordName(const char* text)
{
    // The two refused names cannot be taken by a module as a checkpoint record or as an authoring
    // alias.
    return ModuleReflection::isKey(text) && std::strcmp(text, "GameComponents") != 0
        && std::strcmp(text, "Transform") != 0;
}

/// A bone name that is present: at most 256 bytes with at least one ASCII letter or digit.
bool boneName(const char* text)
{
    // Null means the bone is absent, which is valid. An empty string is refused further down,
    // because it holds no letter or digit.
    if (!text)
        return true;
    const size_t length = strnlen(text, kMaxBoneName + 1);
    if (length > kMaxBoneName)
        return false;
    return std::any_of(text, text + length, [](char c) {
        // The cast keeps negative `char` values out of `isalnum`, and the 128 limit leaves
        // non-ASCII bytes out whatever the locale is.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 128 && std::isalnum(byte);
    });
}

// Length of an axis without overflow or underflow in the squares. For a largest part of 2^70 the
// plain square would be 2^140, beyond float range; scaled by 2^-84 it is 2^-14, its square 2^-28,
// and dividing the root by the scale gives 2^70 again.
float axisLength(const float axis[3])
{
    const float largest = std::max({std::fabs(axis[0]), std::fabs(axis[1]), std::fabs(axis[2])});
    // An infinite part is handed back for the caller's `finite` test. A NaN that `max` passes over
    // still reaches the result through the squares.
    if (!finite(largest))
        return largest;
    float scale = 1.0f;
    if (largest > 0x1p64f)
        scale = 0x1p-84f;
    else if (largest < 0x1p-64f)
        scale = 0x1p84f;
    const float x = axis[0] * scale, y = axis[1] * scale, z = axis[2] * scale;
    return std::sqrt(x * x + y * y + z * z) / scale;
}

bool validPoseProfile(const SVRegionalDamagePoseProfile& profile)
{
    // The scale at 192 is the renderer's response rate.
    if (!finite(profile.responseRate) || !(profile.responseRate > 0.0f) || profile.responseRate > 1000.0f)
        return false;
    for (const auto& joint : profile.joints) {
        if (!boneName(joint.names[0]) || !boneName(joint.names[1]))
            return false;
        const float length = axisLength(joint.axis);
        if (!finite(length) || length > 1000000.0f || !finite(joint.angle) || std::fabs(joint.angle) > kTwoPi)
            return false;
        // A joint that turns needs an axis of usable length. With angle 0 the axis may be zero, so
        // a joint left entirely zeroed, with null names, is accepted.
        if (joint.angle != 0.0f && length < 0.0001f)
            return false;
    }
    return true;
}

bool validHitReactionProfile(const SVRegionalHitReactionProfile& profile)
{
    const auto& p = profile;
    // The lower limits chain: `fallStart` is tested from `riseTime`, `maxStrength` from
    // `minStrength` and `headHeight` from `torsoHeight`, so a swapped pair fails. With a rise time
    // of 0.2, a fall start of 0.1 is refused.
    if (!within(p.riseTime, 0.001f, 60.0f) || !within(p.fallStart, p.riseTime, 60.0f)
        || !within(p.minStrength, 0.0f, 10.0f) || !within(p.maxStrength, p.minStrength, 10.0f)
        || !within(p.torsoHeight, -1000000.0f, 1000000.0f) || !within(p.headHeight, p.torsoHeight, 1000000.0f)
        || !within(p.parentPushShare, 0.0f, 1.0f) || !within(p.grandparentAngleShare, 0.0f, 1.0f))
        return false;
    for (const auto& region : p.boneNames) {
        for (const char* bone : region) {
            if (!boneName(bone))
                return false;
        }
    }
    for (const auto& reaction : p.regions) {
        // Duration 0 skips the range test; any other value must lie past the start of the fall, so
        // with `fallStart` 0.3 the range begins at 0.301. The angle and push limits below apply in
        // both cases.
        if (reaction.duration != 0.0f && !within(reaction.duration, p.fallStart + 0.001f, 60.0f))
            return false;
        if (!within(reaction.angle, 0.0f, kTwoPi) || !within(reaction.push, 0.0f, 1000.0f)
            || !within(reaction.parentAngleShare, 0.0f, 1.0f))
            return false;
    }
    return true;
}

bool validLeapSequence(const SVActorLeapSequence& sequence)
{
    for (const char* clip : sequence.clips) {
        if (!clip)
            return false;
        const size_t length = strnlen(clip, kMaxBoneName + 1);
        if (length < 1 || length > kMaxBoneName)
            return false;
    }
    // Which timings must be above 0 (the others only non-negative).
    static constexpr bool kPositive[9] = {false, true, false, false, true, true, false, true, false};
    // Indexes 1, 4, 5 and 7 must be above 0: a zero at index 0 passes, a zero at index 1 does not.
    // The `finite` test comes first because a NaN would slip through the comparison with 0.
    for (int i = 0; i < 9; ++i) {
        const float t = sequence.timings[i];
        if (!finite(t) || t < 0.0f || (kPositive[i] && !(t > 0.0f)))
            return false;
    }
    return true;
}

bool validLeapMotion(const SVActorLeapMotion& leap)
{
    const float values[7] = {leap.minimumDistance, leap.maximumDistance, leap.maximumHeightDifference,
        leap.landingStandOff, leap.maximumAirborneTime, leap.attackTimeLimit, leap.attackReach};
    for (float value : values) {
        if (!finite(value) || value < 0.0f)
            return false;
    }
    // The stand-off must be strictly shorter than the shortest leap: with a minimum distance of 3,
    // a stand-off of 2.5 passes and 3 does not. The height difference, attack time limit and
    // attack reach may be 0.
    return leap.minimumDistance > 0.0f && leap.maximumDistance >= leap.minimumDistance
        && leap.landingStandOff < leap.minimumDistance && leap.maximumAirborneTime > 0.0f
        && validLeapSequence(leap.sequences[0]) && validLeapSequence(leap.sequences[1]);
}

/// A reflected record field saved only with the runtime state: what checkpoint providers need.
bool runtimeOnlyRecord(const Type& type, const char* id)
{
    const Type::Field* field = type.findField(id);
    // The flags are compared for equality, so a field with any flag besides `SV_FIELD_RUNTIME`
    // fails. The checkpoint mapping, alias and import readers test just that bit and accept more
    // fields.
    return field && field->kind == SV_KIND_RECORD && field->descriptor.flags == SV_FIELD_RUNTIME
        && field->codec;
}

// Reads the word at offset 16, the first one after the 8-byte head and the component id.
// `readProvider` uses it on a type's slot to tell whether an entry was copied there before,
// whatever the entry's own type is.
const void* firstPointer(const void* entry)
{
    const void* pointer = nullptr;
    std::memcpy(&pointer, static_cast<const char*>(entry) + 16, sizeof(pointer));
    return pointer;
}

/// Every 8-byte word from offset 8 to the entry's end is non-null, but those `optional` marks
/// (bit i: word i).
bool pointersPresent(const void* entry, size_t size, uint32_t optional = 0)
{
    // Word 1 is the component id, so a null id is caught here together with the null callbacks.
    // The walk needs entries that consist of whole 8-byte words after the head.
    for (size_t offset = 8, word = 1; offset < size; offset += 8, ++word) {
        const void* pointer = nullptr;
        std::memcpy(&pointer, static_cast<const char*>(entry) + offset, sizeof(pointer));
        if (!pointer && !(optional & (1u << word)))
            return false;
    }
    return true;
}

/// One entry family whose entries begin with size, a zero reserved word and the component id, then pointers.
template <class Entry>
struct Provider {
    // Name of the query function the module exports for this family.
    const char* symbol;
    // Text for a bad answer header; `query` appends the module id to it directly, so it ends in
    // "in ".
    const char* record;
    // Text for an entry of the wrong shape, completed by `message`.
    const char* entry;
    // Text for a component this module did not declare, one that already has such an entry, or one
    // that fails `needs`.
    const char* owner;
    // The member of the type that receives the copy. It counts as free while its first pointer is
    // null.
    Entry Type::*slot;
    // Passed to the query function and expected back in the answer's header.
    uint32_t version = 1;
    /// What the owner must already have; null for nothing.
    bool (*needs)(const Type&) = nullptr;
    /// Pointer words that may be null (bit i: the word at offset 8·i).
    uint32_t optional = 0;
    /// Runs after the shape check, before the owner lookup; throws its own message.
    std::function<void(const Entry&)> before = nullptr;
    /// Runs after the owner lookup, before the copy; throws its own message.
    std::function<void(const Entry&, const Type&)> check = nullptr;
};

// Reads the tables of one module, once: its maps and the query rank fill up along the way and are
// not reset. Accepted data goes straight into `m_load`, so nothing is undone when a later entry is
// refused.
class Reader {
public:
    Reader(Load& load, const std::shared_ptr<ModuleLibrary>& library)
        : m_load(load), m_library(library), m_module(library->moduleId())
    {
    }

    void read(const SVModuleCatalog& catalog)
    {
        // Codecs and migrations must be known before the descriptors, since `readDescriptor` and
        // `readField` look them up while a type is built.
        discover();
        readPhases();
        readTicks();
        readDescriptors(catalog);
        // The module's types exist from here on, and the remaining readers find them through
        // `claim`. Calling one of these earlier would refuse its entries as having an unknown
        // owner.
        readActions();
        readSessions();
        readBindings();
        readPolicies();
        readInteractions();
        readActors();
        readFirstPerson();
        readThirdPersonAndDamage();
        readInventory();
        // These three share `checkpointRecords` and the one record name a component may have, so a
        // clash is reported by whichever reader comes second.
        readCheckpointMappings();
        readCheckpointAliases();
        readCheckpointImports();
        readAuthoringAliases();
        closeOut();
    }

private:
    /// The module's answer to one registration query: empty when absent or empty; refuses a bad header.
    template <class Entry>
    std::span<const Entry> query(const char* symbol, uint32_t version, const char* record)
    {
        // The rank goes up even for a query the module does not export, so it reflects the asking
        // order and not what a given module happens to offer.
        m_query = {++m_queryRank, symbol};
        void* function = entryPoint(symbol);
        // A missing symbol is no error: the module does not use that feature.
        if (!function)
            return {};
        const auto ask = reinterpret_cast<SVModuleQueryFn>(function);
        const SVModuleCatalog* answer = Modules::Host::query(m_module, [&] { return ask(version); });
        // Size and version must match exactly, and the answer must name this very module. The
        // count is capped before any entry is touched.
        if (!answer || answer->size != sizeof(SVModuleCatalog) || answer->version != version
            || !ownModule(answer->module) || answer->reserved != 0 || answer->count > kMaxEntries)
            refuse(record + m_module);
        // Tested before the pointer, so an empty answer may leave `entries` null.
        if (answer->count == 0)
            return {};
        if (!answer->entries)
            refuse(record + m_module);
        // The span views the module's own memory, so it is valid only while the library stays
        // mapped.
        return {static_cast<const Entry*>(answer->entries), answer->count};
    }

    void* entryPoint(const char* name) const
    {
        // A lookup supplied by the load replaces the library's symbol table for every query and
        // for the reflection discovery.
        return m_load.entryPoints ? m_load.entryPoints(*m_library, name) : m_library->symbol(name);
    }

    bool ownModule(const char* id) const
    {
        return id && std::strlen(id) == m_module.size()
            && std::memcmp(id, m_module.data(), m_module.size()) == 0;
    }

    bool prefixed(const char* id) const
    {
        // For module "game", "game.Door" passes and "gameDoor" fails at index 4. That index can be
        // read because the first four characters matched, so the string reaches at least its
        // terminator there.
        return ModuleReflection::isKey(id) && std::strncmp(id, m_module.c_str(), m_module.size()) == 0
            && id[m_module.size()] == '.';
    }

    /// A message of the tables: one ending in "in " names the module, one ending in ": " the component.
    std::string message(const char* text, const char* component = nullptr) const
    {
        // A text with neither ending, such as "Malformed doorway capability", comes back
        // unchanged, and a null component adds nothing.
        std::string result = text;
        if (endsWith(result, "in "))
            result += m_module;
        else if (endsWith(result, ": "))
            result += component ? component : "";
        return result;
    }

    /// The type of this load with that id when this module declared it; else null.
    Type* owner(const char* id) const
    {
        if (!id)
            return nullptr;
        const auto it = m_load.types.find(id);
        // `types` may also hold components of other modules. Comparing the library makes a
        // module's entry for a foreign component look unknown, so it is refused.
        return it != m_load.types.end() && it->second->library == m_library ? it->second.get() : nullptr;
    }

    /// `owner` for an entry of the current registration query, which it records on the type.
    Type* claim(const char* id)
    {
        Type* type = owner(id);
        // Comparing with the last record is enough, because ranks only rise and one query's claims
        // on a type therefore stand together. Two actions for the same component in one query
        // leave a single record.
        if (type && (type->registrations.empty() || type->registrations.back() != m_query))
            type->registrations.push_back(m_query);
        return type;
    }

    void discover()
    {
        try {
            const auto entryPoints = [this](const char* name) { return entryPoint(name); };
            m_codecs = ModuleReflection::discover(entryPoints, m_module);
            m_migrations = ModuleReflection::discoverMigrations(entryPoints, m_module);
        } catch (const ModuleLoadError&) {
            // Passed on unchanged, ahead of the general handler, which turns other exceptions into
            // a load error with the same text.
            throw;
        } catch (const std::exception& error) {
            refuse(error.what());
        }
    }

    void readPhases()
    {
        for (const auto& entry : query<SVComponentPhase>("solvarin_component_phases_query", 1,
                 "Incompatible component phases in ")) {
            // Values 0 to 3 are accepted, but 0 needs a `prepareRender` callback; an entry with
            // neither would register nothing.
            if (entry.size != sizeof(entry) || !entry.component || entry.phases > 3
                || (entry.phases == 0 && !entry.prepareRender))
                refuse(message("Invalid component phase entry in "));
            // No type exists yet, so just the prefix and uniqueness can be tested here.
            // `readDescriptors` checks later that the component was really declared.
            if (!prefixed(entry.component) || !m_phases.emplace(entry.component, entry).second)
                refuse(message("Invalid/duplicate component phase ID: ", entry.component));
            // Stands in for `claim`, which needs a type; `readDescriptor` moves the record over.
            m_early[entry.component].push_back(m_query);
        }
    }

    void readTicks()
    {
        for (const auto& entry : query<SVPresentationTick>("solvarin_presentation_ticks_query", 1,
                 "Incompatible presentation ticks in ")) {
            if (entry.size != sizeof(entry) || entry.kind > 1 || !entry.component || !entry.tick)
                refuse(message("Invalid presentation tick in "));
            // The key is the component alone, so a component gets one tick of either kind, not one
            // of each.
            if (!prefixed(entry.component) || !m_ticks.emplace(entry.component, entry).second)
                refuse(message("Invalid/duplicate presentation tick ID: ", entry.component));
            m_early[entry.component].push_back(m_query);
        }
    }

    void readDescriptors(const SVModuleCatalog& catalog)
    {
        // Short and full descriptors may be mixed in one table, so the array is walked by bytes,
        // with each entry's leading size giving the step to the next. A null table declares no
        // components.
        const char* cursor = static_cast<const char*>(catalog.entries);
        for (uint32_t i = 0; i < catalog.count && cursor; ++i) {
            uint32_t size = 0;
            std::memcpy(&size, cursor, sizeof(size));
            if (size != SV_COMPONENT_DESCRIPTOR_SHORT_SIZE && size != sizeof(SVComponentDescriptor))
                refuse(message("Unsupported component descriptor size in "));
            // Zeroed first, so whatever a short descriptor lacks reads as 0 or null.
            SVComponentDescriptor descriptor {};
            std::memcpy(&descriptor, cursor, size);
            cursor += size;
            readDescriptor(descriptor);
        }
        // Entries were collected before the types existed; one whose component never appeared is
        // refused here instead of being dropped silently.
        for (const auto& [id, phase] : m_phases) {
            if (!owner(id.c_str()))
                refuse("Component phases have no declared component: " + id);
        }
        for (const auto& [id, tick] : m_ticks) {
            if (!owner(id.c_str()))
                refuse("Presentation tick has no declared component: " + id);
        }
    }

    void readDescriptor(const SVComponentDescriptor& descriptor)
    {
        // Schema version 0 is refused, the flags are limited to their two low bits, and a field
        // count without a field table is an error.
        if (!descriptor.id || !descriptor.name || !descriptor.create || !descriptor.destroy
            || descriptor.fieldCount > kMaxFields || descriptor.flags > 3 || descriptor.schemaVersion == 0
            || (descriptor.fieldCount != 0 && !descriptor.fields))
            refuse(message("Invalid component descriptor in "));
        const std::string id = descriptor.id;
        // The id must be new to the whole load, not just to this module.
        if (!prefixed(descriptor.id) || m_load.types.count(id))
            refuse("Invalid or duplicate component ID: " + id);
        auto type = std::make_shared<Type>();
        // The type shares ownership of the library, because the copied descriptor still points at
        // functions, strings and fields inside it.
        type->library = m_library;
        type->typeId = id;
        type->name = descriptor.name;
        type->moduleId = m_module;
        type->descriptor = descriptor;
        type->version = descriptor.schemaVersion;
        type->saveTransform = (descriptor.flags & SV_COMPONENT_SAVE_TRANSFORM) != 0;
        // Placed first, ahead of anything `claim` appends, so the list stays in asking order.
        if (const auto early = m_early.find(id); early != m_early.end())
            type->registrations = early->second;
        // Kind 1 fills `beforeAudioTick`, kind 0 fills `presentationTick`.
        if (const auto tick = m_ticks.find(id); tick != m_ticks.end())
            (tick->second.kind == 1 ? type->beforeAudioTick : type->presentationTick) = tick->second.tick;
        if (const auto phase = m_phases.find(id); phase != m_phases.end()) {
            type->lifecyclePhases = phase->second.phases;
            type->prepareRender = phase->second.prepareRender;
        }
        if (const auto migration = m_migrations.find(id); migration != m_migrations.end())
            type->migration = migration->second;
        for (uint32_t i = 0; i < descriptor.fieldCount; ++i)
            readField(*type, descriptor.fields[i]);
        // The type enters the load after all its fields were accepted, so a refused field leaves
        // no half-built type behind.
        m_load.types.emplace(id, std::move(type));
    }

    void readField(Type& type, const SVFieldDescriptor& field)
    {
        // Both accessors are required, the kind must lie between `SV_KIND_BOOL` and
        // `SV_KIND_ASSET`, and the id must be new within this type.
        if (field.size != sizeof(field) || !field.id || !field.name || !ModuleReflection::isKey(field.id)
            || type.findField(field.id) || !field.get || !field.set || field.kind < SV_KIND_BOOL
            || field.kind > SV_KIND_ASSET || field.flags > 7)
            refuse("Invalid or duplicate field in " + type.typeId);
        Type::Field entry;
        entry.id = field.id;
        entry.name = field.name;
        entry.kind = field.kind;
        entry.descriptor = field;
        // Codecs are keyed by component id and field id together, so equal field ids on two
        // components do not clash.
        if (const auto codec = m_codecs.find({type.typeId, entry.id}); codec != m_codecs.end()) {
            // The codec's schema and the descriptor state the kind separately. Both must agree, or
            // values would be encoded as one kind and accessed as another.
            const auto& kind = codec->second->schema["kind"];
            if (!kind.is_number_unsigned() || kind.get<uint64_t>() != field.kind)
                refuse("Reflection field kind mismatch: " + type.typeId + "." + entry.id);
            entry.codec = codec->second;
        } else if (field.kind >= SV_KIND_RECORD) {
            // Kinds from `SV_KIND_RECORD` upward cannot do without a codec. Simpler kinds may have
            // one but do not need it.
            refuse("Structured field has no reflection codec: " + type.typeId + "." + entry.id);
        }
        type.fields.push_back(std::move(entry));
    }

    /// Component actions, then actor actions: one shape, a shared budget of 64 names per type.
    template <class Entry, class Append>
    void readNamedActions(const char* symbol, const char* record, const char* malformed, const char* badName,
        const char* unknown, const char* excessive, Append append)
    {
        for (const auto& entry : query<Entry>(symbol, 1, record)) {
            if (entry.size != sizeof(entry) || entry.reserved != 0 || !entry.component || !entry.action
                || !entry.name || !nameLength(entry.name))
                refuse(malformed);
            if (!Modules::Host::validActionName(entry.name))
                refuse(badName);
            Type* type = claim(entry.component);
            if (!type)
                refuse(unknown);
            // `append` returns false for a repeated name as well as for a used-up budget, so both
            // share one message.
            if (!append(*type, entry))
                refuse(excessive);
        }
    }

    void readActions()
    {
        // Component actions are compared among themselves, actor actions with both lists, so one
        // name cannot mean two things on a component. This relies on the component actions being
        // read first.
        const auto hasName = [](const Type& type, const std::string& name, bool actorActionsToo) {
            for (const auto& action : type.componentActions) {
                if (action.first == name)
                    return true;
            }
            if (actorActionsToo) {
                for (const auto& action : type.actorActions) {
                    if (action.first == name)
                        return true;
                }
            }
            return false;
        };
        readNamedActions<SVComponentAction>("solvarin_component_actions_query",
            "Invalid component actions in ", "Malformed component action", "Invalid component action name",
            "Unknown component action owner", "Duplicate or excessive component actions",
            [&](Type& type, const SVComponentAction& entry) {
                if (type.componentActions.size() >= kMaxActions || hasName(type, entry.name, false))
                    return false;
                type.componentActions.emplace_back(entry.name, entry.action);
                return true;
            });
        readNamedActions<SVActorAction>("solvarin_component_actor_actions_query",
            "Incompatible actor actions in ", "Malformed actor action", "Invalid actor action name",
            "Unknown actor action owner", "Duplicate/excessive actor actions",
            [&](Type& type, const SVActorAction& entry) {
                // The budget covers both lists: with 60 component actions, 4 actor actions fit and
                // a fifth is refused.
                if (type.componentActions.size() + type.actorActions.size() >= kMaxActions
                    || hasName(type, entry.name, true))
                    return false;
                type.actorActions.emplace_back(entry.name, entry.action);
                return true;
            });
    }

    void readSessions()
    {
        for (const auto& entry : query<SVPresentationSession>("solvarin_presentation_sessions_query", 1,
                 "Incompatible presentation sessions in ")) {
            if (entry.size != sizeof(entry) || entry.reserved != 0 || !entry.component || !entry.name
                || !nameLength(entry.name) || !entry.begin || !entry.tick || !entry.end)
                refuse("Malformed presentation session");
            if (!Modules::Host::validActionName(entry.name))
                refuse("Invalid presentation session name");
            Type* type = claim(entry.component);
            // A component has one session at most; the stored name, which cannot be empty, doubles
            // as the mark that it is taken.
            if (!type || !type->presentationSessionName.empty())
                refuse("Unknown/duplicate presentation session owner");
            type->presentationSessionName = entry.name;
            type->session = entry;
        }
    }

    void readBindings()
    {
        for (const auto& entry : query<SVComponentBinding>("solvarin_component_bindings_query", 1,
                 "Invalid component bindings in ")) {
            // The comparison of the two negations demands both device callbacks or neither:
            // describing a device without an action for it, or the reverse, is malformed.
            if (entry.size != sizeof(entry) || !entry.component || entry.scalarCount > kMaxScalars
                || (entry.scalarCount != 0 && !entry.scalars) || !entry.deviceDescribe != !entry.deviceAction)
                refuse("Malformed component binding");
            Type* type = claim(entry.component);
            if (!type || type->bound)
                refuse("Unknown/duplicate component binding");
            // A flag of its own is needed because a binding without scalars is valid, so an empty
            // scalar list cannot show whether the component was bound.
            type->bound = true;
            type->binding = entry;
            // The copy drops the module's array pointer; the accepted scalars are kept in
            // `scalarBindings` instead.
            type->binding.scalars = nullptr;
            for (uint32_t i = 0; i < entry.scalarCount; ++i) {
                const SVScalarBinding& scalar = entry.scalars[i];
                if (!scalar.name || !scalar.read || !nameLength(scalar.name))
                    refuse("Invalid scalar binding");
                if (!Modules::Host::validActionName(scalar.name))
                    refuse("Invalid scalar binding name");
                for (const auto& earlier : type->scalarBindings) {
                    if (earlier.first == scalar.name)
                        refuse("Duplicate scalar binding");
                }
                type->scalarBindings.emplace_back(scalar.name, scalar.read);
            }
        }
    }

    void readPolicies()
    {
        for (const auto& entry : query<SVComponentPolicy>("solvarin_component_policies_query", 1,
                 "Incompatible component policies in ")) {
            // Policies run from 1 to 3. Value 0 is refused because on the type it means that no
            // policy was given, which the duplicate test below depends on.
            if (entry.size != sizeof(entry) || entry.policy == 0 || entry.policy > 3 || !entry.component)
                refuse(message("Invalid component policy in "));
            Type* type = claim(entry.component);
            if (!type || type->policy != 0)
                refuse(message("Unknown/duplicate component policy: ", entry.component));
            type->policy = entry.policy;
        }
    }

    // Reads one entry family in a fixed order: shape, `before`, owner and free slot, `check`, then
    // the copy. The first failure decides the message, and the hooks may follow the entry's
    // required pointers because the shape test has already refused null ones.
    template <class Entry>
    void readProvider(const Provider<Entry>& provider)
    {
        for (const auto& entry : query<Entry>(provider.symbol, provider.version, provider.record)) {
            if (entry.size != sizeof(entry) || entry.reserved != 0
                || !pointersPresent(&entry, sizeof(entry), provider.optional))
                refuse(message(provider.entry));
            if (provider.before)
                provider.before(entry);
            Type* type = claim(entry.component);
            // The occupied test works because the word at offset 16 was required to be non-null
            // when the earlier entry was accepted. A family that made that word optional would let
            // duplicates through.
            if (!type || firstPointer(&(type->*provider.slot)) || (provider.needs && !provider.needs(*type)))
                refuse(message(provider.owner, entry.component));
            if (provider.check)
                provider.check(entry, *type);
            // A shallow copy: its strings and callbacks still live in the library.
            type->*provider.slot = entry;
        }
    }

    void readInteractions()
    {
        // Contact, board, collectible, instrument and readable entries add to a plain interaction,
        // so `solvarin_interactions_query` must be read before them. Doorways and journals stand
        // on their own.
        const auto interacts = [](const Type& type) { return type.interaction.describe != nullptr; };
        readProvider<SVInteractionCapability>({"solvarin_interactions_query", "Incompatible interactions in ",
            "Invalid interaction capability in ",
            "Unknown/duplicate interaction capability: ", &Type::interaction});
        readProvider<SVContactInteractionCapability>({"solvarin_contact_interactions_query",
            "Incompatible contact interaction metadata in ", "Malformed contact interaction capability",
            "Unknown/duplicate contact interaction capability", &Type::contactInteraction, 1, interacts});
        readProvider<SVDoorwayCapability>({"solvarin_doorways_query", "Incompatible doorway metadata in ",
            "Malformed doorway capability", "Unknown/duplicate doorway capability", &Type::doorway});
        readProvider<SVBoardCapability>({"solvarin_boards_query", "Incompatible board metadata in ",
            "Malformed board capability", "Unknown/duplicate board capability", &Type::board, 1, interacts});
        readProvider<SVCollectibleCapability>({"solvarin_collectibles_query",
            "Incompatible collectible metadata in ", "Malformed collectible capability",
            "Unknown/duplicate collectible capability", &Type::collectible, 1, interacts});
        readProvider<SVInstrumentCapability>({"solvarin_instruments_query",
            "Incompatible instrument metadata in ", "Malformed instrument capability",
            "Unknown/duplicate instrument capability", &Type::instrument, 1, interacts});
        readProvider<SVReadableCapability>({"solvarin_readables_query", "Incompatible readable metadata in ",
            "Malformed readable capability", "Unknown/duplicate readable capability", &Type::readable, 1,
            interacts});
        readProvider<SVJournalRegistration>({"solvarin_journals_query",
            "Incompatible journal registration in ", "Invalid journal registration in ",
            "Unknown or duplicate journal component in ", &Type::journalEntry});
    }

    void readActors()
    {
        // The other actor families need the component's driver, which is why the driver query
        // comes first.
        const auto drives = [](const Type& type) { return type.actorDriver.settings != nullptr; };
        readProvider<SVActorDriverRegistration>({"solvarin_actor_drivers_query",
            "Incompatible actor driver registration in ", "Malformed actor driver registration",
            "Unknown or duplicate actor driver provider", &Type::actorDriver});
        Provider<SVActorDriverCheckpointRegistration> checkpoints {"solvarin_actor_driver_checkpoints_query",
            "Incompatible actor driver checkpoint registration in ",
            "Malformed actor driver checkpoint registration",
            "Unknown or duplicate actor driver checkpoint provider", &Type::actorDriverCheckpoint, 1, drives};
        // Runs after the owner lookup because it has to search the component's own fields for the
        // named record.
        checkpoints.check = [](const SVActorDriverCheckpointRegistration& entry, const Type& type) {
            if (!runtimeOnlyRecord(type, entry.field))
                refuse("Actor checkpoint requires a runtime-only reflected record");
        };
        readProvider(checkpoints);
        Provider<SVActorDriverCombatRegistration> combat {"solvarin_actor_driver_combat_query",
            "Incompatible actor driver combat registration in ", "Malformed actor driver combat registration",
            "Unknown or duplicate actor driver combat provider", &Type::actorDriverCombat, 1, drives};
        combat.check = [](const SVActorDriverCombatRegistration& entry, const Type&) {
            // The pointer was already required by the shape test, so it can be followed here.
            if (!validLeapMotion(*entry.leap))
                refuse("Invalid actor leap motion");
        };
        readProvider(combat);
        readProvider<SVActorPresentationRegistration>({"solvarin_actor_presentation_query",
            "Incompatible actor presentation registration in ", "Malformed actor presentation registration",
            "Unknown or duplicate actor presentation provider", &Type::actorPresentation, 1, drives});
        readProvider<SVActorMotorRegistration>({"solvarin_actor_motor_query",
            "Incompatible actor motor registration in ", "Malformed actor motor registration",
            "Unknown or duplicate actor motor provider", &Type::actorMotor, 1, drives});
        readProvider<SVActorMotionPolicyRegistration>({"solvarin_actor_motion_policy_query",
            "Incompatible actor motion policy registration in ", "Malformed actor motion policy",
            "Unknown or duplicate actor motion policy provider", &Type::actorMotionPolicy, 1, drives});
        readProvider<SVActorContactRigRegistration>({"solvarin_actor_contact_rig_query",
            "Incompatible actor contact rig registration in ", "Malformed actor contact rig registration",
            "Unknown or duplicate actor contact rig provider", &Type::actorContactRig, 1, drives});
        // Asked with version 2 and stored in a slot of its own, so a component may register both
        // contact rig forms.
        readProvider<SVActorContactRigRegistrationV2>({"solvarin_actor_contact_rig_v2_query",
            "Incompatible actor contact rig v2 registration in ",
            "Malformed actor contact rig v2 registration",
            "Unknown or duplicate actor contact rig v2 provider", &Type::actorContactRigV2, 2, drives});
        readProvider<SVActorPlayableRegistration>({"solvarin_actor_playable_query",
            "Incompatible playable actor registration in ", "Malformed playable actor registration",
            "Unknown or duplicate playable actor provider", &Type::actorPlayable, 1, drives});
        readProvider<SVActorGroundImpactRegistration>({"solvarin_actor_ground_impact_query",
            "Incompatible actor ground impact registration in ", "Malformed actor ground impact registration",
            "Unknown or duplicate actor ground impact provider", &Type::actorGroundImpact, 1, drives});
        // Copies the field name into the type's own string. The library test skips components that
        // other modules put into the same load.
        for (auto& [id, type] : m_load.types) {
            if (type->library == m_library && type->actorDriverCheckpoint.field)
                type->actorDriverCheckpointField = type->actorDriverCheckpoint.field;
        }
    }

    void readFirstPerson()
    {
        readProvider<SVFirstPersonViewRegistration>({"solvarin_first_person_views_query",
            "Incompatible first-person view registration in ", "Malformed first-person view registration",
            "Unknown or duplicate first-person view provider", &Type::firstPersonViewEntry});
        readProvider<SVFirstPersonLocomotionRegistration>({"solvarin_first_person_locomotion_query",
            "Incompatible first-person locomotion registration in ",
            "Malformed first-person locomotion registration",
            "Unknown or duplicate first-person locomotion provider", &Type::firstPersonLocomotionEntry});
        // A locomotion checkpoint needs the locomotion entry on the same component, so the
        // locomotion query has to be finished first.
        Provider<SVFirstPersonLocomotionCheckpointRegistration> checkpoints {
            "solvarin_first_person_locomotion_checkpoints_query",
            "Incompatible first-person locomotion checkpoint registration in ",
            "Malformed first-person locomotion checkpoint registration",
            "Unknown or duplicate first-person locomotion checkpoint provider",
            &Type::firstPersonLocomotionCheckpoint, 1,
            [](const Type& type) { return type.firstPersonLocomotionEntry.locomotion != nullptr; }};
        checkpoints.check = [](const SVFirstPersonLocomotionCheckpointRegistration& entry, const Type& type) {
            if (!runtimeOnlyRecord(type, entry.field))
                refuse("First-person locomotion checkpoint requires a runtime-only reflected record");
        };
        readProvider(checkpoints);
        for (auto& [id, type] : m_load.types) {
            if (type->library != m_library)
                continue;
            // These flags restate whether the slots were filled, for users of the type. They are
            // set after all three queries, when the slots no longer change.
            type->firstPersonView = type->firstPersonViewEntry.view != nullptr;
            type->firstPersonLocomotion = type->firstPersonLocomotionEntry.locomotion != nullptr;
            type->firstPersonLocomotionCheckpoints = type->firstPersonLocomotionCheckpoint.field != nullptr;
            if (type->firstPersonLocomotionCheckpoints)
                type->firstPersonLocomotionCheckpointField = type->firstPersonLocomotionCheckpoint.field;
        }
    }

    /// Pose and hit reaction profiles: one entry shape, a pointer slot each, validated after the lookup.
    template <class Profile>
    void readDamageProfiles(const char* symbol, const Profile* Type::*slot, bool (*valid)(const Profile&))
    {
        for (const auto& entry : query<SVRegionalDamageProfileEntry>(symbol, 1,
                 "Incompatible regional damage profile catalog in ")) {
            if (entry.size != sizeof(entry) || entry.reserved != 0 || !entry.component || !entry.profile)
                refuse("Malformed regional damage profile registration");
            Type* type = claim(entry.component);
            // A profile is accepted just for a component with a regional damage provider, so
            // `solvarin_regional_damage_query` must be read earlier. A component takes one profile
            // of each kind.
            if (!type || type->*slot || !type->regionalDamage.create)
                refuse("Unknown or duplicate regional damage profile provider");
            // The entry does not say which profile it carries; the query symbol and the template
            // argument together decide the type, so the two must be paired correctly by the
            // caller.
            const auto* profile = static_cast<const Profile*>(entry.profile);
            if (!valid(*profile))
                refuse("Invalid regional damage profile");
            // Keeps a pointer into the module's memory, not a copy.
            type->*slot = profile;
        }
    }

    void readThirdPersonAndDamage()
    {
        readProvider<SVThirdPersonDriverProvider>({"solvarin_third_person_drivers_query",
            "Incompatible third-person driver registration in ", "Malformed third-person driver registration",
            "Unknown or duplicate third-person driver provider", &Type::thirdPersonDriver});
        readProvider<SVThirdPersonGripProvider>({"solvarin_third_person_grips_query",
            "Incompatible third-person grip registration in ", "Malformed third-person grip registration",
            "Unknown or duplicate third-person grip provider", &Type::thirdPersonGrip});
        readProvider<SVRegionalDamageProvider>({"solvarin_regional_damage_query",
            "Incompatible regional damage registration in ", "Malformed regional damage registration",
            "Unknown or duplicate regional damage provider", &Type::regionalDamage});
        readDamageProfiles<SVRegionalDamagePoseProfile>(
            "solvarin_regional_damage_poses_query", &Type::damagePoseProfile, validPoseProfile);
        readDamageProfiles<SVRegionalHitReactionProfile>(
            "solvarin_regional_hit_reactions_query", &Type::hitReactionProfile, validHitReactionProfile);
        Provider<SVSkeletalRigProvider> rigs {"solvarin_skeletal_rigs_query",
            "Incompatible skeletal rig registration in ", "Malformed skeletal rig registration",
            "Unknown or duplicate skeletal rig provider", &Type::skeletalRig};
        // Bit 4 stands for the word at offset 32, the one pointer a rig entry may leave null.
        rigs.optional = 1u << 4;
        // As a `before` hook this runs ahead of the owner lookup, so a bad profile on an unknown
        // component is reported as malformed.
        rigs.before = [](const SVSkeletalRigProvider& entry) {
            if (!SkeletalRigRuntime::validateProfile(*entry.profile))
                refuse("Malformed skeletal rig registration");
        };
        readProvider(rigs);
        readProvider<SVHealthProvider>({"solvarin_health_providers_query",
            "Incompatible health provider registration in ", "Malformed health provider registration",
            "Unknown or duplicate health provider", &Type::healthProvider});
    }

    void readInventory()
    {
        readProvider<SVInventoryStockProvider>({"solvarin_inventory_stocks_query",
            "Incompatible inventory stock registration in ", "Invalid inventory stock registration in ",
            "Unknown or duplicate inventory stock component in ", &Type::inventoryStockEntry});
        // Records build on a stock entry of the same component, recognised by its `quantity`
        // callback, so stocks are read first.
        readProvider<SVInventoryRecordProvider>({"solvarin_inventory_records_query",
            "Incompatible inventory record registration in ", "Invalid inventory record registration in ",
            "Unknown or duplicate inventory record component in ", &Type::inventoryRecordEntry, 1,
            [](const Type& type) { return type.inventoryStockEntry.quantity != nullptr; }});
        readProvider<SVItemUseCapability>({"solvarin_item_uses_query", "Incompatible item-use metadata in ",
            "Malformed item-use capability", "Unknown/duplicate item-use capability", &Type::itemUse});
        for (auto& [id, type] : m_load.types) {
            if (type->library != m_library)
                continue;
            // Clears the copied component id once the duplicates were tested. That test looks at
            // offset 16, past the id, so the slot would still count as taken.
            type->itemUse.component = nullptr;
        }
    }

    /// The component check of the checkpoint registrations: declared by this module, no record name yet.
    Type* checkpointOwner(const char* id)
    {
        // The record name is one field shared by mappings, aliases and imports, so a component can
        // use one of the three, once. The caller must set the name after accepting the entry, or a
        // second one would pass.
        Type* type = claim(id);
        return type && type->importsNativeRecord.empty() ? type : nullptr;
    }

    void readCheckpointMappings()
    {
        static constexpr std::string_view kInactive = "$entity.inactive_if_missing";
        static constexpr std::string_view kEntries = "$object.entries.";
        for (const auto& entry : query<SVCheckpointMapping>("solvarin_checkpoint_mappings_query", 1,
                 "Invalid checkpoint mappings in ")) {
            if (entry.size != sizeof(entry) || !entry.record || !entry.component
                || entry.pairCount > kMaxEntries || (entry.pairCount != 0 && !entry.pairs))
                refuse("Malformed checkpoint mapping");
            Type* type = checkpointOwner(entry.component);
            if (!recordName(entry.record) || !type)
                refuse("Invalid/duplicate checkpoint mapping owner");
            const std::string record = entry.record;
            // Several components of one module may map the same record: the first claims it in
            // both tables, later ones find the module as owner and pass. Another module is
            // refused, and so is a record already claimed by an alias or import, which has no
            // mapping owner.
            if (const auto owner = m_load.mappingOwners.find(record); owner != m_load.mappingOwners.end()) {
                if (owner->second != m_module)
                    refuse("Checkpoint mapping crosses module ownership: " + record);
            } else if (!m_load.checkpointRecords.insert(record).second) {
                refuse("Checkpoint mapping conflicts with an existing alias: " + record);
            } else {
                m_load.mappingOwners.emplace(record, m_module);
            }
            type->importsNativeRecord = record;
            // Keys and fields must both be unique within the entry, so no field is fed from two
            // keys and no key feeds two fields.
            std::set<std::string> keys, fields;
            for (uint32_t i = 0; i < entry.pairCount; ++i) {
                const SVCheckpointFieldMapping& pair = entry.pairs[i];
                // Three forms are accepted: a plain key, the exact inactive marker, or the entries
                // prefix followed by a key. For "$object.entries.items" the part tested is
                // "items".
                const bool validKey = pair.key
                    && (ModuleReflection::isKey(pair.key) || pair.key == kInactive
                        || (std::string_view(pair.key).rfind(kEntries, 0) == 0
                            && ModuleReflection::isKey(pair.key + kEntries.size())));
                if (!validKey || !ModuleReflection::isKey(pair.field) || !keys.insert(pair.key).second
                    || !fields.insert(pair.field).second)
                    refuse("Invalid/duplicate checkpoint field mapping");
                const Type::Field* field = type->findField(pair.field);
                // The field has to carry the runtime flag, though other flags may be set beside
                // it.
                if (!field || !(field->descriptor.flags & SV_FIELD_RUNTIME))
                    refuse("Unknown/non-runtime checkpoint field mapping");
                if (pair.key == kInactive && field->kind != SV_KIND_BOOL)
                    refuse("Inactive checkpoint fallback requires boolean field");
                // The prefix form needs an array field, as the inactive marker needs a boolean
                // one.
                if (std::string_view(pair.key).rfind(kEntries, 0) == 0 && field->kind != SV_KIND_ARRAY)
                    refuse("Object entries require array checkpoint field");
                // The key is stored as written, prefix included, so whoever applies the pair must
                // recognise the special forms again.
                type->checkpointPairs.emplace_back(pair.key, pair.field);
            }
        }
    }

    void readCheckpointAliases()
    {
        for (const auto& entry : query<SVCheckpointAlias>("solvarin_checkpoint_aliases_query", 1,
                 "Incompatible checkpoint aliases in ")) {
            if (entry.size != sizeof(entry) || !entry.record || !entry.component
                || entry.fieldCount > kMaxEntries || (entry.fieldCount != 0 && !entry.fields))
                refuse(message("Invalid checkpoint alias in "));
            Type* type = nullptr;
            // The record is claimed before the component is looked up, and the assignment stands
            // last in the condition, so `type` is set once the test passes. Unlike a mapping, an
            // alias cannot share its record with another component.
            if (!recordName(entry.record) || !m_load.checkpointRecords.insert(entry.record).second
                || !(type = checkpointOwner(entry.component)))
                refuse(std::string("Invalid/duplicate checkpoint alias target: ") + entry.component);
            std::set<std::string> seen;
            for (uint32_t i = 0; i < entry.fieldCount; ++i) {
                const char* name = entry.fields[i];
                // Tested apart from the rest, because the message below appends the name.
                if (!name)
                    refuse("Null checkpoint alias field");
                const Type::Field* field = ModuleReflection::isKey(name) ? type->findField(name) : nullptr;
                if (!field || !seen.insert(name).second || !(field->descriptor.flags & SV_FIELD_RUNTIME))
                    refuse(std::string("Unknown/non-runtime/duplicate checkpoint alias field: ") + name);
                // An alias does not rename anything, so key and field are the same. This gives
                // aliases and mappings one common pair list.
                type->checkpointPairs.emplace_back(name, name);
            }
            // Marks the component as used for `checkpointOwner`.
            type->importsNativeRecord = entry.record;
        }
    }

    void readCheckpointImports()
    {
        for (const auto& entry : query<SVCheckpointImport>("solvarin_checkpoint_imports_query", 1,
                 "Invalid checkpoint imports in ")) {
            if (entry.size != sizeof(entry) || entry.reserved != 0 || !entry.record || !entry.component
                || !entry.field || !entry.import)
                refuse(message("Malformed checkpoint import in "));
            Type* type = nullptr;
            if (!recordName(entry.record) || !m_load.checkpointRecords.insert(entry.record).second
                || !(type = checkpointOwner(entry.component)))
                refuse(message("Invalid or duplicate checkpoint import in "));
            const Type::Field* field = type->findField(entry.field);
            // The field needs a codec and the runtime flag, but further flags are allowed here,
            // unlike in `runtimeOnlyRecord`.
            if (!field || field->kind != SV_KIND_RECORD || !field->codec
                || !(field->descriptor.flags & SV_FIELD_RUNTIME))
                refuse(message("Checkpoint import requires a reflected runtime record in "));
            // Fills the same record name as mappings and aliases do; `checkpointImport` tells that
            // the record goes through the module's import callback instead of field pairs.
            type->importsNativeRecord = entry.record;
            type->checkpointImport = true;
            type->checkpointImportField = entry.field;
            type->checkpointImportEntry = entry;
        }
    }

    void readAuthoringAliases()
    {
        static const char* kSymbols[3] = {
            "sv_scene_authoring_aliases", "sv_scene_authoring_aliases_v2", "sv_scene_authoring_aliases_v3"};
        // A module may answer all three versions. `aliasedComponents` spans them, so a component
        // aliased in one version cannot appear again in another.
        for (uint32_t version = 1; version <= 3; ++version) {
            const size_t size
                = version == 3 ? sizeof(SVSceneAuthoringAliasV3) : sizeof(SVSceneAuthoringAlias);
            // The entry type differs in size, so the array is walked by bytes.
            const auto entries
                = query<char>(kSymbols[version - 1], version, "Invalid scene authoring aliases in ");
            const char* bytes = entries.data();
            // The span's size counts entries although its element type is `char`, so the index
            // runs over entries while the pointer advances by the size of this version's entry.
            for (size_t i = 0; i < entries.size(); ++i, bytes += size) {
                // Zeroed first, so entries of versions 1 and 2 arrive with null `defaults`.
                SVSceneAuthoringAliasV3 entry {};
                std::memcpy(&entry, bytes, size);
                readAuthoringAlias(entry, version, size);
            }
        }
    }

    void readAuthoringAlias(const SVSceneAuthoringAliasV3& entry, uint32_t version, size_t size)
    {
        // Version 1 has no flags: whatever its word holds is ignored.
        const uint32_t flags = version == 1 ? 0 : entry.flags;
        // Version 1 needs at least one field. Later versions accept a count of 0 just with
        // `SV_ALIAS_ALWAYS`, as an alias with neither fields nor that flag would have nothing to
        // match on.
        const bool countOk = version == 1 ? entry.fieldCount >= 1 && entry.fieldCount <= kMaxEntries
                                          : entry.fieldCount <= kMaxEntries
                && (entry.fieldCount != 0 || (flags & SV_ALIAS_ALWAYS));
        if (entry.size != size || !entry.alias || !entry.component || !countOk || flags > 7
            || (entry.fieldCount != 0 && !entry.fields))
            refuse(message("Invalid scene authoring alias in "));
        const Type* type = claim(entry.component);
        // Uniqueness is kept by component, not by alias name: a component is aliased once in the
        // whole load, while two components may share an alias.
        if (!recordName(entry.alias) || !type || !m_load.aliasedComponents.insert(entry.component).second)
            refuse(message("Invalid or duplicate scene authoring alias target in "));
        AuthoringAlias alias;
        alias.alias = entry.alias;
        alias.componentId = entry.component;
        alias.schemaVersion = type->descriptor.schemaVersion;
        alias.always = (flags & SV_ALIAS_ALWAYS) != 0;
        alias.consumed = (flags & SV_ALIAS_CONSUMED) != 0;
        alias.merge = (flags & SV_ALIAS_MERGE) != 0;
        alias.version3 = version == 3;
        for (uint32_t i = 0; i < entry.fieldCount; ++i) {
            const char* name = entry.fields[i];
            // The null test must come first, since the search compares the name with strings.
            if (!name || std::find(alias.fields.begin(), alias.fields.end(), name) != alias.fields.end()
                || !type->findField(name))
                refuse(message("Unknown or duplicate scene authoring alias field in "));
            alias.fields.emplace_back(name);
        }
        auto defaults = nlohmann::json::object();
        if (version == 3 && entry.defaults) {
            // Reads at most one byte past the limit, enough to tell a text of exactly 65536 bytes,
            // which passes, from a longer one.
            const size_t length = strnlen(entry.defaults, kMaxDefaultsBytes + 1);
            if (length > kMaxDefaultsBytes)
                refuse(message("Scene authoring defaults exceed size limit in "));
            // Parsing without exceptions yields a discarded value for bad text, which the object
            // test below refuses along with arrays and plain values. Comments in the text count as
            // errors.
            defaults = nlohmann::json::parse(entry.defaults, entry.defaults + length, nullptr, false, false);
            if (!defaults.is_object())
                refuse(message("Invalid scene authoring defaults in "));
            for (const auto& [name, value] : defaults.items()) {
                // A default may be given just for a field the alias lists, and null cannot serve
                // as one.
                if (value.is_null()
                    || std::find(alias.fields.begin(), alias.fields.end(), name) == alias.fields.end())
                    refuse(message("Unknown or null scene authoring default in "));
            }
        }
        // Set even without defaults, to an empty object, so users of the alias need no null test.
        alias.defaults = std::make_shared<const nlohmann::json>(std::move(defaults));
        m_load.aliases.push_back(std::move(alias));
    }

    void closeOut()
    {
        // `readField` picks up codecs by field and would not notice a spare one. A codec left
        // without a field, for instance after a field was renamed on one side, is caught here.
        for (const auto& [key, codec] : m_codecs) {
            const Type* type = owner(key.first.c_str());
            if (!type || !type->findField(key.second.c_str()))
                refuse("Reflection codec has no declared field: " + key.first + "." + key.second);
        }
        for (const auto& [id, migration] : m_migrations) {
            if (!owner(id.c_str()))
                refuse("Migration has no declared component: " + id);
        }
    }

    Load& m_load;
    // A reference to the caller's pointer, which must outlive the reader; `readModule` uses the
    // reader within a single expression.
    const std::shared_ptr<ModuleLibrary>& m_library;
    const std::string m_module;
    // Keyed by component id and field id.
    ModuleReflection::Catalog m_codecs;
    // Keyed by component id.
    ModuleReflection::MigrationCatalog m_migrations;
    // Phases by component id, waiting for the descriptor of that component.
    std::map<std::string, SVComponentPhase> m_phases;
    std::map<std::string, SVPresentationTick> m_ticks;
    /// The query being read: its place in the asking order and its entry symbol.
    std::pair<uint32_t, std::string> m_query;
    // Raised before use, so the first query has rank 1.
    uint32_t m_queryRank = 0;
    /// Phase and tick queries by component, recorded on the type when its descriptor is read.
    std::map<std::string, std::vector<std::pair<uint32_t, std::string>>> m_early;
};

} // namespace

// `load` may already hold other modules, and component ids, record names and aliased components
// have to be unique across them all, so the order in which modules are read decides which one gets
// refused. When this throws, `load` keeps what was accepted so far and should not be used as a
// complete result.
void readModule(Load& load, const std::shared_ptr<ModuleLibrary>& library, const SVModuleCatalog& catalog)
{
    Reader(load, library).read(catalog);
}

} // namespace Solvarin::Modules::Host
