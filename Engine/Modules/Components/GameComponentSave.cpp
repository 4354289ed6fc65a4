// A game component's record: saving it from the module instance's reflected fields, applying records
// to the instance, runtime records with the driven controllers' checkpoints, the inspection record, and
// collectible restore.
#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentCall.h"

#include "Core/Log.h"
#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Modules/Components/Records/GameComponentRecordFields.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleLibrary.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <stdexcept>

namespace Solvarin {
namespace {

using json = nlohmann::json;
using Fields = Modules::Records::ReflectionCalls;

// In bytes of dumped JSON, applied to the asset and the schema metadata separately.
constexpr size_t kMetadataBudget = 1048576;

/// The first-person locomotion checkpoint record of the module boundary.
struct LocomotionCheckpoint {
    float standingHeight;
    float crouchWeight;
    uint32_t enabled;
};
// The record crosses to the module as a bare pointer, so field order and width are the contract:
// three members of 4 bytes, with no padding.
static_assert(sizeof(LocomotionCheckpoint) == 12, "module ABI: locomotion checkpoint is 12 bytes");

// Null, {} and [] count as empty; a scalar such as 0 or "" does not.
bool emptyMetadata(const json& value)
{
    return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

/// Checkpoint callbacks convert state, they act on nothing: module entity handles do not resolve inside them.
using ReflectionIo = ModuleReflection::ObservationScope;

uint64_t recordVersion(const json& record)
{
    const auto version = record.find("version");
    if (version == record.end())
        return 1;
    // A non-number raises the JSON library's type error.
    return version->is_number_integer() && version->get<int64_t>() < 0 ? 0 : version->get<uint64_t>();
}

bool hasMigration(const GameComponentType& type)
{
    return type.migration.migrate != nullptr;
}

/// Merges a prepared record into the payload: "fields" member by member, every other member whole.
void merge(json& payload, const json& prepared)
{
    if (!payload.is_object())
        payload = json::object();
    for (auto it = prepared.begin(); it != prepared.end(); ++it) {
        if (it.key() != "fields") {
            payload[it.key()] = *it;
            continue;
        }
        // With stored fields {a: 1, b: 2} and a prepared {a: 5} the result is {a: 5, b: 2}. A
        // field the record does not mention keeps its stored value.
        json& fields = payload["fields"];
        if (!fields.is_object())
            fields = json::object();
        for (auto field = it->begin(); field != it->end(); ++field)
            fields[field.key()] = *field;
    }
}

bool sameType(const json& record, const std::string& typeId)
{
    const auto type = record.find("type");
    // A record without a type is accepted for any component; one whose type is not a string is
    // refused.
    return type == record.end() || (type->is_string() && type->get_ref<const std::string&>() == typeId);
}

bool writableEntity(Entity* entity)
{
    return ModuleHost::canMutate(handleFor(entity));
}

} // namespace

bool GameComponent::libraryHasCrashed() const
{
    return m_type && m_type->library && m_type->library->crashed();
}

// Structured fields go through the record code's codec calls (which tests may swap); plain ones through
// the component's own field operations.
bool GameComponent::readFieldValue(const GameComponentType::Field& field, json& out) const
{
    if (!field.codec)
        return readField(field, out);
    // Starts false, so a call that fails before the assignment reads as a failed read. The cast is
    // needed because moduleCall is not const.
    bool ok = false;
    const_cast<GameComponent*>(this)->moduleCall("Field codec failed",
        [&] { ok = Modules::Records::reflection().read(*field.codec, m_instance, out); });
    return ok;
}

bool GameComponent::writeFieldValue(const GameComponentType::Field& field, const json& value)
{
    if (!field.codec)
        return writeField(field, value);
    bool ok = false;
    moduleCall("Field codec failed",
        [&] { ok = Modules::Records::reflection().write(*field.codec, m_instance, value); });
    return ok;
}

// Starts from the stored payload, so members this code does not know survive a save. Throws when a
// codec field cannot be read, a checkpoint is not captured or the metadata is too large, so no
// partial record is returned.
json GameComponent::save(bool runtime) const
{
    json record = m_payload.is_object() ? m_payload : json::object();
    record["type"] = getTypeId();
    record["enabled"] = isEnabled();
    // Without an instance (type not loaded, or its construction failed) the record goes back as it was
    // read: a newer module's data must not be stamped with this module's version.
    if (!hasModuleInstance())
        return record;
    if (libraryHasCrashed()) {
        // Its fields cannot be read; the record it was built from keeps the user's data.
        if (!m_crashSaveLogged) {
            m_crashSaveLogged = true;
            Log::error("GameModule", getTypeId() + ": module code crashed; saved from its stored record");
        }
        return record;
    }
    const GameComponentType& type = *m_type;
    record["version"] = static_cast<uint64_t>(type.version);
    record["saveTransform"] = type.saveTransform;
    // Indexing adds a null member when "fields" is missing; the check replaces that, or a value of
    // another kind, with an object.
    if (!record["fields"].is_object())
        record["fields"] = json::object();
    json& fields = record["fields"];

    std::set<std::string> refs;
    json schemas = json::object();
    json assets = json::object();
    if (runtime) {
        // A runtime record starts with no fields, so only those flagged for runtime enter it. The
        // capture must come before the field loop, or the loop would save the controllers' earlier
        // state.
        fields = json::object();
        captureCheckpoints(record);
    } else {
        // A scene record begins with the stored metadata, so references of fields this type does
        // not declare are kept. A listed name whose field is no longer stored is dropped.
        if (const auto names = m_payload.find("entityReferences");
            names != m_payload.end() && names->is_array()) {
            for (const json& name : *names) {
                if (name.is_string() && fields.contains(name.get_ref<const std::string&>()))
                    refs.insert(name.get<std::string>());
            }
        }
        if (const auto kept = m_payload.find("entityReferenceSchemas");
            kept != m_payload.end() && kept->is_object())
            schemas = *kept;
        if (const auto kept = m_payload.find("assetReferences"); kept != m_payload.end() && kept->is_object())
            assets = *kept;
    }

    const uint32_t formFlag = runtime ? SV_FIELD_RUNTIME : SV_FIELD_SCENE;
    // Without a driving controller nothing was captured, so the checkpoint field would carry an
    // outdated state. Restoring accepts a record that lacks it.
    const bool dropLocomotionCheckpoint
        = runtime && type.firstPersonLocomotionCheckpoints && !firstPersonLocomotionCheckpointDriver();
    const Fields& reflection = Modules::Records::reflection();
    for (const GameComponentType::Field& field : type.fields) {
        // Metadata of each declared field is cleared first and rebuilt from its present value.
        // What is left over belongs to undeclared fields.
        refs.erase(field.id);
        schemas.erase(field.id);
        assets.erase(field.id);
        if (!(field.descriptor.flags & formFlag)) {
            fields.erase(field.id);
            continue;
        }
        if (dropLocomotionCheckpoint && field.id == type.firstPersonLocomotionCheckpointField)
            continue;
        json value;
        // A plain field that cannot be read is tolerated: a scene record keeps its stored value, a
        // runtime record omits it. A codec field in the same position aborts the save.
        if (readFieldValue(field, value))
            fields[field.id] = std::move(value);
        else if (field.codec)
            throw std::runtime_error("Cannot serialize reflected property: " + type.typeId + "." + field.id);
        const auto saved = fields.find(field.id);
        if (saved == fields.end())
            continue;
        if (field.kind == SV_KIND_ENTITY)
            refs.insert(field.id);
        if (field.codec) {
            json found = reflection.assets(*saved, field.codec->schema);
            if (!emptyMetadata(found))
                assets[field.id] = std::move(found);
            // Entity fields are already listed by name in `refs`, so they get no schema.
            if (field.kind != SV_KIND_ENTITY) {
                json schema = reflection.references(field.codec->schema);
                if (!schema.is_null())
                    schemas[field.id] = std::move(schema);
            }
        }
    }

    // Each metadata member is erased before it is written, so an outdated one copied from the
    // payload cannot remain when the new one is empty.
    record.erase("entityReferences");
    if (!refs.empty())
        record["entityReferences"] = refs;
    if (assets.dump().size() > kMetadataBudget || schemas.dump().size() > kMetadataBudget)
        throw std::runtime_error("Reference metadata exceeds its byte budget: " + type.typeId);
    record.erase("entityReferenceSchemas");
    if (!emptyMetadata(schemas))
        record["entityReferenceSchemas"] = std::move(schemas);
    record.erase("assetReferences");
    if (!emptyMetadata(assets))
        record["assetReferences"] = std::move(assets);
    return record;
}

// Controllers first, module second: each checkpoint is filled from the controller and handed to
// the module's callback. Any answer but 1 throws, which ends the save.
void GameComponent::captureCheckpoints(json& record) const
{
    // The module writes each controller's state into its checkpoint field, which the field loop saves.
    const auto captureDriver = reinterpret_cast<int (*)(void*, void*)>(m_type->actorDriverCheckpoint.capture);
    if (hasActorDriverCheckpoint() && captureDriver) {
        SVActorDriverCheckpoint checkpoint = m_actorDriver->captureDriverCheckpoint();
        int answer = 0;
        {
            // The inner braces end the observation scope with the call, before the answer is
            // judged.
            ReflectionIo io;
            const_cast<GameComponent*>(this)->moduleCall("Actor driver checkpoint capture failed",
                [&] { answer = captureDriver(m_instance, &checkpoint); });
        }
        if (answer != 1)
            throw std::runtime_error("Cannot capture actor driver checkpoint: " + m_type->typeId);
    }
    FirstPersonController* controller = firstPersonLocomotionCheckpointDriver();
    const auto capture
        = reinterpret_cast<int (*)(void*, void*)>(m_type->firstPersonLocomotionCheckpoint.capture);
    if (!controller || !capture)
        return;
    LocomotionCheckpoint checkpoint {
        controller->standingHeight, controller->runtimeCrouch, controller->isEnabled() ? 1u : 0u};
    int answer = 0;
    {
        ReflectionIo io;
        const_cast<GameComponent*>(this)->moduleCall("First-person locomotion checkpoint capture failed",
            [&] { answer = capture(m_instance, &checkpoint); });
    }
    if (answer != 1)
        throw std::runtime_error("Cannot capture first-person locomotion checkpoint: " + m_type->typeId);
    // save() has already written the type's own setting, so this overrides it: a captured
    // locomotion state makes the record ask for its transform.
    record["saveTransform"] = true;
}

// Copies the record into `prepared` and converts its fields to the current version where a
// migration exists. The component is not changed, and `prepared` should be used only when this
// returns true.
bool GameComponent::preparePayload(const json& record, json& prepared) const
{
    if (!record.is_object() || !sameType(record, getTypeId()))
        return false;
    const auto fields = record.find("fields");
    if (fields != record.end() && !fields->is_object())
        return false;
    prepared = record;
    if (!m_type)
        return true;
    const uint64_t version = recordVersion(record);
    // With a type at version 3, records at 0 and 4 are refused and 3 passes unchanged.
    if (version == 0 || version > m_type->version)
        return false;
    // An older record without a field migration also passes, still carrying its old version;
    // applyRuntimeState looks at that later.
    if (version == m_type->version || !hasMigration(*m_type))
        return true;
    json migrated;
    const json original = fields != record.end() ? *fields : json::object();
    if (!Modules::Records::reflection().transform(
            m_type->migration, static_cast<uint32_t>(version), m_type->version, original, migrated))
        return false;
    prepared["fields"] = std::move(migrated);
    prepared["version"] = static_cast<uint64_t>(m_type->version);
    // The metadata described the old fields.
    prepared.erase("entityReferences");
    prepared.erase("entityReferenceSchemas");
    prepared.erase("assetReferences");
    return true;
}

// The record's shape is checked before the first write, so a malformed one changes nothing.
// Without an instance the record is only merged into the payload and kept there.
bool GameComponent::apply(const json& record)
{
    // Defers what module code asks of the scene (removals, destruction, creation) to the operation's end.
    const SceneBracket bracket(*this);
    json prepared;
    if (hasModuleInstance()) {
        if (!preparePayload(record, prepared) || !prepared.is_object())
            return false;
    } else {
        if (!record.is_object())
            return false;
        prepared = record;
    }
    const auto type = prepared.find("type");
    if (type != prepared.end() && (!type->is_string() || type->get_ref<const std::string&>() != getTypeId()))
        return false;
    const auto fields = prepared.find("fields");
    if (fields != prepared.end() && !fields->is_object())
        return false;
    const auto enabled = prepared.find("enabled");
    if (enabled != prepared.end() && !enabled->is_boolean())
        return false;
    if (!hasModuleInstance()) {
        merge(m_payload, prepared);
        return true;
    }
    if (libraryHasCrashed() || recordVersion(prepared) > m_type->version)
        return false;

    std::vector<std::pair<const GameComponentType::Field*, json>> old;
    if (fields != prepared.end()) {
        for (const GameComponentType::Field& field : m_type->fields) {
            const auto value = fields->find(field.id);
            if (value == fields->end())
                continue;
            json current;
            if (!readFieldValue(field, current)) {
                rollbackFields(old);
                return false;
            }
            // The old value is stored before the write is tried, so a write that fails halfway is
            // rolled back too.
            old.emplace_back(&field, std::move(current));
            if (!writeFieldValue(field, *value)) {
                rollbackFields(old);
                return false;
            }
        }
    }
    // Reached with every field written. When this refuses, the fields are put back only if the
    // component has projected fields.
    if (!fieldsApplied(true)) {
        if (hasProjectedFields())
            rollbackFields(old);
        return false;
    }
    // A migrated record replaces the payload whole; merging would leave fields of the old version
    // beside the new ones. A record at the current version is merged.
    if (hasMigration(*m_type) && recordVersion(record) < m_type->version)
        m_payload = prepared;
    else
        merge(m_payload, prepared);
    // The written fields may carry the module's inventory: its views read the records again.
    ++m_inventoryCounter;
    // Comes last, so whatever enabling sets off finds the new field values in place.
    if (enabled != prepared.end())
        setEnabled(enabled->get<bool>());
    return true;
}

// Write results are ignored, since the caller already reports failure. The closing
// fieldsApplied(false) lets the component take up the restored values.
void GameComponent::rollbackFields(const std::vector<std::pair<const GameComponentType::Field*, json>>& old)
{
    for (const auto& [field, value] : old)
        writeFieldValue(*field, value);
    fieldsApplied(false);
}

// Applies the runtime fields first, then the controllers' checkpoints, then the older style of
// migration. The order matters: the checkpoint callbacks read what the fields have just put into
// the instance.
bool GameComponent::applyRuntimeState(const json& record)
{
    // Defers what module code asks of the scene (removals, destruction, creation) to the operation's end.
    const SceneBracket bracket(*this);
    if (!hasModuleInstance())
        return apply(record);
    json prepared;
    if (!preparePayload(record, prepared))
        return false;
    json applied = prepared;
    json runtimeFields = json::object();
    if (const auto fields = prepared.find("fields"); fields != prepared.end()) {
        // Fields without the runtime flag are left out even if the record has them, so a runtime
        // record cannot change a scene-only value.
        for (const GameComponentType::Field& field : m_type->fields) {
            const auto value = fields->find(field.id);
            if ((field.descriptor.flags & SV_FIELD_RUNTIME) && value != fields->end())
                runtimeFields[field.id] = *value;
        }
    }
    applied["fields"] = std::move(runtimeFields);
    // Taken from the original record, because `prepared` may already carry the current version.
    const uint64_t version = recordVersion(record);
    // apply() prepares the record again. A migrated one now bears the current version, so its
    // fields are not converted twice.
    if (!apply(applied))
        return false;
    // Module code run by apply() may have asked for this component's removal. The fields are in,
    // so this counts as success and the checkpoints are skipped.
    if (isRemovalPending() || !writableEntity(getEntity()))
        return true;
    if (!restoreActorDriverCheckpoint(applied["fields"]) || !restoreFirstPersonCheckpoint(applied["fields"]))
        return false;
    if (version == m_type->version)
        return true;
    if (version > m_type->version)
        return false;
    // With a type at version 3 and a record at 2, a field migration has done the work by now.
    // Without one, the descriptor's callback gets 2 and converts the instance that already holds
    // the old values.
    if (hasMigration(*m_type))
        return true;
    const auto migrate = m_type->descriptor.migrate;
    if (!migrate)
        return false;
    int answer = 0;
    return moduleCall("Component migration failed", [&] {
        answer = migrate(m_instance, static_cast<uint32_t>(version));
    }) && answer != 0;
}

// The module turns its restored field back into a checkpoint, which then goes to the driver. A
// missing driver, callback or field means nothing to restore and counts as success.
bool GameComponent::restoreActorDriverCheckpoint(const json& fields)
{
    const auto restore = reinterpret_cast<int (*)(void*, void*)>(m_type->actorDriverCheckpoint.restore);
    if (!hasActorDriverCheckpoint() || !restore || !fields.contains(m_type->actorDriverCheckpointField))
        return true;
    SVActorDriverCheckpoint checkpoint {};
    int answer = 0;
    {
        ReflectionIo io;
        if (!moduleCall(
                "Actor driver checkpoint restore failed", [&] { answer = restore(m_instance, &checkpoint); }))
            return false;
    }
    // Both the module and the driver must answer 1; the driver is not asked when the module
    // refuses.
    return answer == 1 && m_actorDriver->restoreDriverCheckpoint(checkpoint) == 1;
}

// Builds on the scene record and adds live details, so it throws wherever save() does.
json GameComponent::inspect() const
{
    json record = save(false);
    record["missing"] = !hasModuleInstance();
    record["error"] = m_faulted ? m_faultMessage : std::string();
    record["name"] = m_type && !m_type->name.empty() ? m_type->name : getTypeId();
    record["lifecycle"] = {{"starts", m_starts}, {"updates", m_updates}};
    json properties = json::array();
    if (hasModuleInstance())
        for (const GameComponentType::Field& field : m_type->fields) {
            json value;
            // An unreadable field is left out of the list and does not fail the inspection.
            if (!readField(field, value))
                continue;
            json property = {{"id", field.id}, {"name", field.name}, {"kind", field.kind},
                {"flags", field.descriptor.flags}, {"value", std::move(value)}};
            if (field.codec)
                property["schema"] = field.codec->schema;
            properties.push_back(std::move(property));
        }
    record["properties"] = std::move(properties);
    return record;
}

bool GameComponent::restoreFirstPersonCheckpoint(const json& fields)
{
    FirstPersonController* controller = firstPersonLocomotionCheckpointDriver();
    const auto restore
        = reinterpret_cast<int (*)(void*, void*)>(m_type->firstPersonLocomotionCheckpoint.restore);
    if (!controller || !restore || !fields.contains(m_type->firstPersonLocomotionCheckpointField))
        return true;
    LocomotionCheckpoint checkpoint {};
    int answer = 0;
    {
        ReflectionIo io;
        if (!moduleCall("First-person locomotion checkpoint restore failed",
                [&] { answer = restore(m_instance, &checkpoint); }))
            return false;
    }
    // All values are checked before the controller is touched: a crouch weight of 1.2 is refused
    // with the height still unchanged. The height must be finite and above zero, the weight within
    // 0 to 1, and the flag 0 or 1.
    if (answer != 1 || !std::isfinite(checkpoint.standingHeight) || !(checkpoint.standingHeight > 0.0f)
        || !std::isfinite(checkpoint.crouchWeight) || checkpoint.crouchWeight < 0.0f
        || checkpoint.crouchWeight > 1.0f || checkpoint.enabled > 1)
        return false;
    // A height that comes from the module takes precedence, so the checkpoint's height is then
    // ignored while crouch and enabled state are still restored.
    if (!controller->standingHeightFromModule()) {
        controller->standingHeight = checkpoint.standingHeight;
        controller->standingHeightExplicit = true;
    }
    controller->restoreCrouchWeight(checkpoint.crouchWeight);
    controller->setEnabled(checkpoint.enabled == 1);
    return true;
}

bool GameComponent::hasCollectible() const
{
    // Both branches yield a value, so the reference binds to a temporary that lives to the end of
    // the function. Without an instance its callbacks are null and the answer is false.
    const auto& entry = hasModuleInstance() ? m_type->collectible : SVCollectibleCapability {};
    return entry.describe && entry.complete && entry.restore;
}

bool GameComponent::restoreCollectible(bool collected)
{
    Entity* entity = getEntity();
    if (!ModuleHost::onOwnerThread() || !hasCollectible() || m_faulted || m_collectibleBusy || !entity
        || !entity->getScene())
        return false;
    const SVCollectibleRestoreFn restore = m_type->collectible.restore;
    Scene::IterationScope scope(*entity->getScene());
    // Guards against re-entry: if the callback leads back here, the inner call is refused. The
    // flag is cleared right after the call, before any return, so a failure cannot leave it set.
    m_collectibleBusy = true;
    uint32_t answer = 0;
    int poll = 0;
    const bool called = moduleCall("Collectible restore failed", [&] {
        answer = restore(m_instance, collected ? 1u : 0u);
        // Polled within the same guarded call, so a fault raised by the restore is noticed here at
        // once.
        if (m_type->descriptor.poll)
            poll = m_type->descriptor.poll(m_instance);
    });
    m_collectibleBusy = false;
    if (!called)
        return false;
    if (poll != 0) {
        fault("Collectible restore faulted");
        return false;
    }
    // An answer of 1 is success and 0 a plain refusal that leaves the component running; 2 or more
    // breaks the contract and faults it.
    if (answer > 1) {
        fault("Invalid collectible restore");
        return false;
    }
    return answer == 1;
}

} // namespace Solvarin
