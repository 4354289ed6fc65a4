/*
 * Maps component record keys to save and load functions through one constant table, and applies an
 * entity's JSON records by walking it. Loading is staged: each call to loadNativeSceneRecords
 * handles a single stage, so a caller needs one call per stage to restore everything. The record
 * kind decides how much a record carries, as a checkpoint holds less than a scene file. The table
 * is the only shared state and never changes.
 */
#include "Assets/NativeSceneCodecs.h"

#include "Core/Entity.h"
#include "Gameplay/Health.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace Solvarin {
namespace {

using json = nlohmann::json;

json saveHealth(const Entity& entity, SceneRecordKind kind, bool)
{
    const Health* health = entity.getComponent<Health>();
    if (!health)
        return nullptr;
    if (kind == SceneRecordKind::Checkpoint)
        return json {{"current", health->getCurrentHealth()}};
    return json {{"max", health->getMaxHealth()}, {"minimum", health->getMinimumHealth()},
        {"current", health->getCurrentHealth()}, {"destroyOnDeath", health->getDestroyOnDeath()}};
}

// A checkpoint is cut down to its "current" member first, so limits found in it are ignored and
// the setters below get back the component's own values. A scene record is used whole; one that is
// no object makes value() throw.
void loadHealth(Entity& entity, const json& record, SceneRecordKind kind)
{
    json effective = json::object();
    if (kind == SceneRecordKind::Checkpoint) {
        if (record.is_object() && record.contains("current"))
            effective["current"] = record["current"];
    } else {
        effective = record;
    }
    Health* health = entity.addComponent<Health>();
    health->setMaxHealth(effective.value("max", health->getMaxHealth()));
    health->setMinimumHealth(effective.value("minimum", health->getMinimumHealth()));
    // Set after both limits, so the component already holds the record's maximum and minimum when
    // this value arrives.
    health->restoreCurrentHealth(effective.value("current", health->getCurrentHealth()));
    health->setDestroyOnDeath(effective.value("destroyOnDeath", health->getDestroyOnDeath()));
}

// Actor drivers come from loaded module types, which register none yet: the
// checkpoint form therefore has no driver to write, and an authored record has
// nothing to import it.
json saveLegacyActorCheckpoint(const Entity&, SceneRecordKind, bool)
{
    return nullptr;
}

void loadLegacyActorCheckpoint(Entity&, const json&, SceneRecordKind kind)
{
    if (kind == SceneRecordKind::SceneFile)
        throw std::runtime_error("EnemyController requires a project actor driver to import authoring");
}

constexpr std::string_view kFirstPersonReferences[] = {"flashlightEntityUUID"};

// Within a stage, records load in table order. An entry without a load function is passed over by
// loadNativeSceneRecords, but its key still counts in nativeCheckpointRestoresTransform.
const NativeSceneCodec kCodecs[] = {
    {"Health", saveHealth, loadHealth, nullptr, nullptr, 0, NativeSceneLoadStage::Components, true, false,
        nullptr, nullptr, nullptr},
    {"Inventory", nullptr, nullptr, nullptr, nullptr, 0, NativeSceneLoadStage::Components, true, false,
        nullptr, nullptr, nullptr},
    {"FirstPersonController", nullptr, nullptr, nullptr, kFirstPersonReferences, 1,
        NativeSceneLoadStage::Characters, true, true, nullptr, nullptr, nullptr},
    {"ThirdPersonController", nullptr, nullptr, nullptr, nullptr, 0, NativeSceneLoadStage::Characters, false,
        false, nullptr, nullptr, nullptr},
    {"EnemyController", saveLegacyActorCheckpoint, loadLegacyActorCheckpoint, nullptr, nullptr, 0,
        NativeSceneLoadStage::Actors, true, true, nullptr, nullptr, nullptr},
};

} // namespace

std::span<const NativeSceneCodec> nativeSceneCodecs()
{
    return kCodecs;
}

// Walks the table rather than the JSON, so unknown keys are ignored and the order of members in
// the file has no effect.
void loadNativeSceneRecords(Entity& entity, const json& components, SceneRecordKind kind,
    NativeSceneLoadStage stage, std::span<const std::string> skipKeys)
{
    if (!components.is_object())
        return;
    for (const NativeSceneCodec& codec : kCodecs) {
        if (!codec.load || codec.stage != stage)
            continue;
        if (kind == SceneRecordKind::Checkpoint && !codec.checkpoint)
            continue;
        if (std::find(skipKeys.begin(), skipKeys.end(), codec.key) != skipKeys.end())
            continue;
        const auto it = components.find(codec.key);
        if (it == components.end())
            continue;
        // Asked last and given all the components, so a codec can decide by the records beside its
        // own.
        if (codec.accepts && !codec.accepts(entity, components, kind))
            continue;
        codec.load(entity, *it, kind);
    }
}

// Only the presence of a key counts: a record that is null still gives true.
bool nativeCheckpointRestoresTransform(const json& components)
{
    if (!components.is_object())
        return false;
    for (const NativeSceneCodec& codec : kCodecs) {
        if (codec.restoresTransform && components.contains(codec.key))
            return true;
    }
    return false;
}

} // namespace Solvarin
