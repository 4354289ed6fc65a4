/*
 * Turns the JSON records of an entity's game components into attached components and back, and
 * keeps the table of published types those components are built from. A restore checks the whole
 * array first, then takes the records of the requested phase one by one, updating the component
 * that already has the type or attaching a new one. Saving and inspecting walk the attached
 * components in the other direction. Published types and entity handles live in the shared module
 * registry, and code here that touches them directly holds its mutex. Asset references are a
 * separate check that a restore does not run itself.
 */
#include "Modules/Host/GameModules.h"

#include "Core/Log.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleIdentifiers.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include "Modules/Components/GameComponentType.h"
#include "Modules/Host/ModuleAssets.h"
#include "Modules/Host/ModuleAudioBanks.h"
#include "Modules/Host/ModuleRegistry.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

namespace Solvarin {
namespace {

// Both limits are inclusive: 4096 entries or 1048576 bytes still pass, one more is refused.
constexpr size_t kMaxMetadataMembers = 4096;
constexpr size_t kMaxMetadataBytes = 1048576;

// An entry must hold exactly "id" and "kind", so an extra member is refused as well. An empty list
// passes.
bool validAssetList(const nlohmann::json& list)
{
    if (!list.is_array() || list.size() > kMaxMetadataMembers)
        return false;
    std::unordered_set<std::string> seen;
    for (const auto& asset : list) {
        if (!asset.is_object() || asset.size() != 2 || !asset.contains("id") || !asset.contains("kind"))
            return false;
        const auto& id = asset["id"];
        const auto& kind = asset["kind"];
        if (!id.is_string() || !Modules::Host::validIdentifier(id.get<std::string>(), true))
            return false;
        // Kinds 1 to 5 pass; 0 and 6 do not. An unsigned number too large for int64_t turns
        // negative in the conversion and fails the lower bound.
        if (!kind.is_number_integer() || kind.get<int64_t>() < 1 || kind.get<int64_t>() > 5)
            return false;
        // One ID may appear only once per list, even with a different kind.
        if (!seen.insert(id.get<std::string>()).second)
            return false;
    }
    return true;
}

bool withinMetadataBudget(const nlohmann::json& value)
{
    // The cheap checks come first, so only an object with an acceptable member count is
    // serialized. The byte limit applies to the compact text of the whole value, which also bounds
    // deeply nested content.
    return value.is_object() && value.size() <= kMaxMetadataMembers
        && value.dump().size() <= kMaxMetadataBytes;
}

// The entity may still be changed by module code.
bool changeable(const Entity* entity)
{
    if (!entity || !entity->getScene() || entity->getScene()->isTearingDown())
        return false;
    // Starts at the entity itself and climbs to the root, because one destroyed or pending
    // ancestor is enough to rule the entity out.
    for (const Entity* e = entity; e; e = e->getParent()) {
        if (e->isDestroyed() || entity->getScene()->isPendingDestroy(e))
            return false;
    }
    return true;
}

// A component waiting for removal does not count, so a restore attaches a fresh one next to it and
// does not write into the outgoing one.
GameComponent* liveComponentOfType(const Entity& entity, const std::string& typeId)
{
    for (const auto& component : entity.getComponents()) {
        auto* game = dynamic_cast<GameComponent*>(component.get());
        if (game && !game->isRemovalPending() && game->getTypeId() == typeId)
            return game;
    }
    return nullptr;
}

// A published type gets a module instance made for the entity; an unknown one keeps the record.
std::unique_ptr<GameComponent> instantiate(Entity* entity, const nlohmann::json& record)
{
    // Reads "type" without a check, so the record must have passed validate.
    if (!GameModules::findComponentType(record["type"].get<std::string>()))
        return GameComponent::fromRecord(record);
    return std::make_unique<GameComponent>(entity, record);
}

/// One record per game component of the entity, in attach order; [] for null.
template <class Record>
nlohmann::json recordsOf(Entity* entity, Record&& record)
{
    // Created explicitly as an array; a default JSON value would be null, which validate refuses.
    nlohmann::json records = nlohmann::json::array();
    if (!entity)
        return records;
    for (const auto& component : entity->getComponents()) {
        if (const auto* game = dynamic_cast<const GameComponent*>(component.get()))
            records.push_back(record(*game));
    }
    return records;
}

} // namespace

nlohmann::json GameModules::save(Entity* entity, bool runtimeState)
{
    return recordsOf(entity, [&](const GameComponent& game) { return game.save(runtimeState); });
}

nlohmann::json GameModules::inspect(Entity* entity)
{
    return recordsOf(entity, [](const GameComponent& game) { return game.inspect(); });
}

// Stops at the first problem. Optional members are checked only when present, and a present null
// is not the same as absent: "fields": null or "enabled": null is refused.
bool GameModules::validate(const nlohmann::json& gameComponents, std::string& error)
{
    error.clear();
    if (!gameComponents.is_array()) {
        error = "GameComponents must be an array";
        return false;
    }
    std::unordered_set<std::string> typeIds;
    for (const auto& record : gameComponents) {
        if (!record.is_object() || !record.contains("type") || !record["type"].is_string()) {
            error = "Game component must have a persistent type ID";
            return false;
        }
        const std::string typeId = record["type"].get<std::string>();
        // Type IDs must be unique because restore finds components by type ID, so two records of
        // one type would end up on the same component.
        if (!Modules::Host::validIdentifier(typeId, true) || !typeIds.insert(typeId).second) {
            error = "Invalid or duplicate game component ID: " + typeId;
            return false;
        }
        if (const auto it = record.find("version"); it != record.end()) {
            const bool ok = it->is_number_unsigned() || it->is_number_integer();
            // The range is 1 to 4294967295. An unsigned value beyond int64_t is caught too:
            // 18446744073709551615 converts to -1 and fails the lower bound.
            if (!ok || it->get<int64_t>() < 1 || it->get<int64_t>() > 4294967295LL) {
                error = "Invalid game component schema version: " + typeId;
                return false;
            }
        }
        const auto fields = record.find("fields");
        const auto enabled = record.find("enabled");
        if ((fields != record.end() && !fields->is_object())
            || (enabled != record.end() && !enabled->is_boolean())) {
            error = "Invalid game component fields or enabled state: " + typeId;
            return false;
        }
        if (const auto refs = record.find("entityReferences"); refs != record.end()) {
            if (!refs->is_array()) {
                error = "Invalid entity reference metadata: " + typeId;
                return false;
            }
            std::unordered_set<std::string> names;
            for (const auto& name : *refs) {
                if (!name.is_string() || !Modules::Host::validIdentifier(name.get<std::string>(), false)
                    || !names.insert(name.get<std::string>()).second) {
                    error = "Invalid entity reference field: " + typeId;
                    return false;
                }
            }
        }
        if (const auto assets = record.find("assetReferences"); assets != record.end()) {
            if (!withinMetadataBudget(*assets)) {
                error = "Invalid asset metadata: " + typeId;
                return false;
            }
            for (auto it = assets->begin(); it != assets->end(); ++it) {
                if (!Modules::Host::validIdentifier(it.key(), false) || !validAssetList(*it)) {
                    error = "Invalid asset references: " + typeId;
                    return false;
                }
            }
        }
        if (const auto schemas = record.find("entityReferenceSchemas"); schemas != record.end()) {
            if (!withinMetadataBudget(*schemas)) {
                error = "Invalid structured entity reference metadata: " + typeId;
                return false;
            }
            for (auto it = schemas->begin(); it != schemas->end(); ++it) {
                // Only null is refused; the schema's shape is not examined here. The remapping
                // code tests it before use and rewrites nothing for a schema it does not accept.
                if (!Modules::Host::validIdentifier(it.key(), false) || it->is_null()) {
                    error = "Invalid structured entity reference schema: " + typeId;
                    return false;
                }
            }
        }
    }
    return true;
}

// Containers of the wrong shape are skipped, but entries inside a list are read with throwing
// accessors, so the records should have passed validate first.
void GameModules::validateAssetReferences(Entity* entity, const nlohmann::json& gameComponents)
{
    if (!gameComponents.is_array())
        return;
    // Without a handle (off the scene execution thread) there is no catalog: every reference fails.
    const auto catalog = ModuleHost::assetCatalog(handleFor(entity));
    for (const auto& record : gameComponents) {
        if (!record.is_object())
            continue;
        const auto assets = record.find("assetReferences");
        if (assets == record.end() || !assets->is_object())
            continue;
        for (const auto& list : *assets) {
            if (!list.is_array())
                continue;
            for (const auto& asset : list) {
                const std::string& id = asset.at("id").get_ref<const std::string&>();
                const auto kind = asset.at("kind").get<uint32_t>();
                // The empty iterator only gives both branches one type. It must not be compared,
                // which is why the next condition tests the catalog first.
                const auto found
                    = catalog ? catalog->definitions.find(id) : decltype(catalog->definitions.end()) {};
                if (!catalog || found == catalog->definitions.end() || found->second.kind != kind)
                    throw std::runtime_error("Undeclared or wrong-kind asset reference in "
                        + record.value("type", std::string()) + ": " + id);
            }
        }
    }
}

namespace {

using Phase = GameModules::RestorePhase;

// The first match wins, so a type with both a health provider and an actor driver belongs to
// HealthProviders. Each type maps to exactly one phase and All is not returned, so running the
// four specific phases visits a record once.
Phase phaseOf(const GameComponentType* type)
{
    if (!type)
        return Phase::Others;
    if (type->healthProvider.size != 0)
        return Phase::HealthProviders;
    if (type->regionalDamage.size != 0)
        return Phase::RegionalDamage;
    if (type->actorDriver.size != 0)
        return Phase::ActorDrivers;
    return Phase::Others;
}

} // namespace

void GameModules::restore(
    Entity* entity, const nlohmann::json& records, RestorePhase phase, bool runtimeState)
{
    if (!entity || !entity->getScene())
        throw std::runtime_error("Game components require a world");
    Scene::IterationScope scope(*entity->getScene());
    std::string error;
    // Validation covers the whole array before the loop, so a malformed last record leaves the
    // entity unchanged. A refusal inside the loop is different: records handled before it stay
    // applied.
    if (!validate(records, error))
        throw std::runtime_error(error);
    for (const auto& record : records) {
        // Tested again for each record, so an entity that becomes destroyed or pending part-way
        // ends the restore quietly, without an exception.
        if (!changeable(entity))
            return;
        const std::string typeId = record["type"].get<std::string>();
        GameComponent* existing = liveComponentOfType(*entity, typeId);
        // An existing component answers with the type it was made from, which may since have been
        // withdrawn from the registry. The result can be null for a record of an unpublished type.
        const auto type = existing ? existing->getType() : findComponentType(typeId);
        const bool rebuiltOnly = type
            && (type->skeletalRig.size != 0 || type->actorDriver.size != 0
                || type->firstPersonLocomotionCheckpoints);
        // All skips both filters. A runtime record of an actor driver type with no component is
        // passed over in phase ActorDrivers, yet attached under All.
        if (phase != RestorePhase::All) {
            if (phaseOf(type.get()) != phase)
                continue;
            // Runtime records update such components; they never create them.
            if (runtimeState && !existing && rebuiltOnly)
                continue;
        }
        if (existing) {
            // In a runtime restore, every phase but Others uses the runtime path, All included.
            // Within Others only rig and locomotion checkpoint types do; the rest get a plain
            // apply. Actor drivers need no mention here because phaseOf does not place them in
            // Others.
            const bool runtimeApply = runtimeState
                && (phase != RestorePhase::Others
                    || (type && (type->skeletalRig.size != 0 || type->firstPersonLocomotionCheckpoints)));
            if (!(runtimeApply ? existing->applyRuntimeState(record) : existing->apply(record)))
                throw std::runtime_error("Cannot restore fields for " + typeId);
            continue;
        }
        // A new component takes the record through its construction, whatever runtimeState says.
        entity->attachComponent(instantiate(entity, record));
    }
}

bool GameModules::registerComponentType(std::shared_ptr<const GameComponentType> type)
{
    if (!type || !Modules::Host::validIdentifier(type->typeId, true))
        return false;
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    // An ID already in the table keeps its present type and the call returns false; replacing one
    // means unregistering it first.
    return registry.componentTypes.try_emplace(type->typeId, std::move(type)).second;
}

void GameModules::unregisterComponentType(const std::string& typeId)
{
    auto& registry = moduleRegistry();
    // Declared before the lock so that it is destroyed after it: if this was the last reference,
    // the type is freed with the mutex already released.
    std::shared_ptr<const GameComponentType> previous;
    std::lock_guard lock(registry.mutex);
    if (const auto it = registry.componentTypes.find(typeId); it != registry.componentTypes.end()) {
        previous = std::move(it->second);
        registry.componentTypes.erase(it);
    }
}

std::shared_ptr<const GameComponentType> GameModules::findComponentType(const std::string& typeId)
{
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.componentTypes.find(typeId);
    // Returns a shared reference, so the type stays valid for the caller after the lock ends, even
    // if it is unregistered meanwhile.
    return it == registry.componentTypes.end() ? nullptr : it->second;
}

GameComponent* GameModules::journal(Entity* entity)
{
    if (!changeable(entity) || ModuleHost::resolve(handleFor(entity)) != entity)
        return nullptr;
    for (const auto& component : entity->getComponents()) {
        auto* game = dynamic_cast<GameComponent*>(component.get());
        // isLive has to come before getType, whose result is used unchecked here although it can
        // be null for other components.
        if (game && game->isLive() && game->getType()->hasJournal())
            return game;
    }
    return nullptr;
}

// Only answers whether a live component claims the key, by exact comparison; nothing is imported.
bool GameModules::handlesCheckpointImport(const Entity& entity, std::string_view key)
{
    for (const auto& component : entity.getComponents()) {
        const auto* game = dynamic_cast<const GameComponent*>(component.get());
        if (game && game->isLive() && game->getType()->checkpointImport
            && game->getType()->importsNativeRecord == key)
            return true;
    }
    return false;
}

void GameModules::forgetEntity(Entity* entity)
{
    if (!entity)
        return;
    auto& registry = moduleRegistry();
    // Carries the handle out of the locked block, so forgetOwnerRecords runs with the mutex
    // released. Zero means there was no handle to retire, and nothing more is done.
    uint64_t handle = 0;
    {
        std::lock_guard lock(registry.mutex);
        handle = registry.entityHandles.retire(entity);
        if (handle == 0)
            return;
    }
    forgetOwnerRecords(handle);
}

} // namespace Solvarin
