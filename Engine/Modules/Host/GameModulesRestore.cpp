// The game modules' part of applying a saved runtime state: the restore
// bracket, older checkpoints' named records, checkpoint imports and
// collectibles.
#include "Modules/Host/GameModules.h"

#include "Core/Log.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Components/Records/GameComponentRecordFields.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Components/Reflection/ModuleReflection.h"
#include "Modules/Host/ModuleRegistry.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

namespace Solvarin {
namespace {

using json = nlohmann::json;

bool mutableEntity(Entity* entity)
{
    return ModuleHost::canMutate(handleFor(entity));
}

/// The element of the "GameComponents" array of `components` whose "type" is
/// `typeId`, or null.
const json* currentRecordOf(const json& components, const std::string& typeId)
{
    // The returned pointer points into `components`, so it is valid only while the caller leaves
    // that JSON unchanged. The first matching element wins, and elements that are not objects or
    // lack a text "type" are passed over.
    const auto games = components.find("GameComponents");
    if (games == components.end() || !games->is_array())
        return nullptr;
    for (const json& element : *games) {
        if (!element.is_object())
            continue;
        const auto type = element.find("type");
        if (type != element.end() && type->is_string() && type->get_ref<const std::string&>() == typeId)
            return &element;
    }
    return nullptr;
}

// A local position is expressed in the parent's space, so the parent's world matrix carries it
// into the world; without a parent it is already a world position. With an unrotated, unscaled
// parent at (10, 0, 0), a local (1, 2, 0) gives (11, 2, 0).
Math::Vector3 worldPosition(const Entity& entity)
{
    const Transform* transform = entity.getTransform();
    if (!transform)
        return {};
    const Transform* parent = transform->getParent();
    return parent ? parent->getWorldMatrix().transformPoint(transform->getLocalPosition())
                  : transform->getLocalPosition();
}

/// A game component named by its entity's module handle and its instance id, so that each step sees what
/// earlier restores destroyed or replaced.
struct RestoreTarget {
    uint64_t entity;
    uint64_t component;
};

// Collects handles and instance ids before the caller restores anything, so a caller's loop does
// not depend on the entity and component lists staying unchanged. With `skipPendingDestroy` false,
// entities that only wait for destruction are still included; destroyed ones are left out either
// way.
template<typename Wanted>
std::vector<RestoreTarget> gameComponentTargets(Scene& scene, bool skipPendingDestroy, Wanted wanted)
{
    std::vector<RestoreTarget> targets;
    for (const auto& owned : scene.getEntities()) {
        Entity* entity = owned.get();
        if (!entity || entity->isDestroyed() || (skipPendingDestroy && scene.isPendingDestroy(entity)))
            continue;
        for (const auto& component : entity->getComponents()) {
            const auto* game = dynamic_cast<const GameComponent*>(component.get());
            if (game && !game->isRemovalPending() && wanted(*game))
                targets.push_back({handleFor(entity), component->getInstanceId()});
        }
    }
    return targets;
}

// Accepts null, so the result of `ModuleHost::resolve` can be passed straight in. Null comes back
// when the instance is gone or is not a game component, which callers treat as nothing to restore.
GameComponent* componentByInstance(Entity* entity, uint64_t instanceId)
{
    if (!entity)
        return nullptr;
    for (const auto& component : entity->getComponents())
        if (component->getInstanceId() == instanceId)
            return dynamic_cast<GameComponent*>(component.get());
    return nullptr;
}

} // namespace

// Runs one stage, 0 or 1, over the game components present when it starts. A component that
// reports failure turns the result false but the others still get their turn, whereas an exception
// ends the walk.
bool GameModules::runtimeRestore(Scene* scene, int stage)
{
    if (!scene || (stage != 0 && stage != 1) || !ModuleHost::onOwnerThread())
        return false;
    try {
        // Held for the whole walk, so removals and creations that module code asks for wait until
        // the bracket closes.
        Scene::IterationScope bracket(*scene);
        const std::vector<RestoreTarget> targets
            = gameComponentTargets(*scene, true, [](const GameComponent&) { return true; });
        bool ok = true;
        for (const RestoreTarget& target : targets) {
            // An entity that an earlier restore made unchangeable is skipped without counting as a
            // failure.
            if (!ModuleHost::canMutate(target.entity))
                continue;
            GameComponent* game = componentByInstance(ModuleHost::resolve(target.entity), target.component);
            if (!game)
                continue;
            // Stage 1 switches off a component whose type has the policy bit of value 2, and does
            // so before that component's own restore. A policy of 3 qualifies (3 & 2 is 2), a
            // policy of 1 does not. Stage 0 leaves the enabled state alone.
            if (stage == 1 && game->getType() && (game->getType()->policy & 2u) && game->isEnabled())
                game->setEnabled(false);
            // The call stands left of `&&` so that it still runs once `ok` is false; swapped, the
            // first failure would skip every later component.
            ok = game->runtimeRestore(stage) && ok;
        }
        return ok;
    } catch (const std::exception& e) {
        Log::error("GameModules", std::string("Runtime restore failed: ") + e.what());
    } catch (...) {
        Log::error("GameModules", "Runtime restore failed");
    }
    return false;
}

// Lets each game component without a current record build one from the older data through
// `legacyRuntime`, then applies it. The first record that fails to apply ends the restore, and
// records applied before it stay applied.
bool GameModules::restoreLegacyRuntime(Entity* entity, const json& components, bool active)
{
    if (!ModuleHost::onOwnerThread() || !entity || !entity->getScene() || !components.is_object()
        || !mutableEntity(entity))
        return false;
    try {
        Scene::IterationScope bracket(*entity->getScene());
        // Index afresh each round: applying a record may change the list.
        for (size_t i = 0; i < entity->getComponents().size(); ++i) {
            auto* game = dynamic_cast<GameComponent*>(entity->getComponents()[i].get());
            // A record in the current format takes precedence, so the older data is not consulted
            // for that type.
            if (!game || game->isRemovalPending() || currentRecordOf(components, game->getTypeId()))
                continue;
            // An empty result means there is nothing to apply for this component, not a failure.
            const std::optional<json> record = game->legacyRuntime(components, active);
            if (record && !game->applyRuntimeState(*record))
                return false;
        }
        return true;
    } catch (const std::exception& e) {
        Log::error("GameModules", std::string("Legacy checkpoint restore failed: ") + e.what());
    } catch (...) {
        Log::error("GameModules", "Legacy checkpoint restore failed");
    }
    return false;
}

// Carries a native component's saved record over to the game component whose type imports it. The
// imported value and the enabled flag are gathered into one record, which goes through
// `applyRuntimeState` like an ordinary saved one.
bool GameModules::restoreCheckpointImports(Entity& entity, const json& components)
{
    if (!ModuleHost::onOwnerThread() || !entity.getScene() || !components.is_object())
        return false;
    try {
        Scene::IterationScope bracket(*entity.getScene());
        for (size_t i = 0; i < entity.getComponents().size(); ++i) {
            // Asked again each round because applying the previous record may have changed the
            // entity. Losing the entity midway ends the work but still counts as success.
            if (!mutableEntity(&entity))
                return true;
            auto* game = dynamic_cast<GameComponent*>(entity.getComponents()[i].get());
            if (!game || !game->hasModuleInstance() || game->isRemovalPending()
                || !game->getType()->checkpointImport)
                continue;
            const GameComponentType& type = *game->getType();
            // Three cases follow. A current record that holds the import field needs no import.
            // One without that field gets the field alone, so its enabled state is not overridden.
            // With no current record, both the field and the enabled flag are imported.
            bool copyEnabled = true;
            if (const json* current = currentRecordOf(components, type.typeId)) {
                const auto fields = current->find("fields");
                if (fields != current->end() && fields->is_object()
                    && fields->contains(type.checkpointImportField))
                    continue;
                copyEnabled = false;
            }
            json fields = json::object();
            // A missing native record is no error: the fields stay empty, and the enabled flag
            // below may still give a reason to apply the record.
            if (const auto legacy = components.find(type.importsNativeRecord); legacy != components.end()) {
                json value;
                const Math::Vector3 position = worldPosition(entity);
                if (!Modules::Records::reflection().importCheckpoint(type.checkpointImportEntry,
                        SVVec3 {position.x, position.y, position.z}, *legacy, value))
                    return false;
                fields[type.checkpointImportField] = std::move(value);
            }
            json record = {{"type", type.typeId}, {"version", static_cast<uint64_t>(type.version)}};
            // Read before the next line moves `fields` away; afterwards its content could no
            // longer be relied on.
            const bool hasFields = !fields.empty();
            record["fields"] = std::move(fields);
            bool hasEnabled = false;
            if (copyEnabled) {
                const auto flags = components.find("$componentEnabled");
                if (flags != components.end() && flags->is_object()) {
                    // The flag is looked up under the native record's name, not under the module
                    // type's id.
                    if (const auto flag = flags->find(type.importsNativeRecord); flag != flags->end()) {
                        record["enabled"] = *flag;
                        hasEnabled = true;
                    }
                }
            }
            if ((hasFields || hasEnabled) && !game->applyRuntimeState(record))
                return false;
        }
        return true;
    } catch (const std::exception& e) {
        Log::error("GameModules", std::string("Checkpoint import failed: ") + e.what());
    } catch (...) {
        Log::error("GameModules", "Checkpoint import failed");
    }
    return false;
}

// Unlike `runtimeRestore`, this includes entities waiting for destruction and stops at the first
// component that fails.
bool GameModules::restoreCollectibles(Scene* scene, bool legacy)
{
    if (!scene || !ModuleHost::onOwnerThread())
        return false;
    try {
        Scene::IterationScope bracket(*scene);
        const std::vector<RestoreTarget> targets
            = gameComponentTargets(*scene, false, [](const GameComponent& game) {
                  return game.hasModuleInstance() && game.hasCollectible();
              });
        // Entities that an earlier restore destroyed are passed over.
        for (const RestoreTarget& target : targets) {
            Entity* entity = ModuleHost::resolve(target.entity);
            if (!entity || entity->isDestroyed())
                continue;
            GameComponent* game = componentByInstance(entity, target.component);
            // `hasCollectible` is asked again because an earlier restore may have changed the
            // component since the targets were collected.
            if (game && game->hasCollectible() && !game->restoreCollectible(legacy))
                return false;
        }
        return true;
    } catch (const std::exception& e) {
        Log::error("GameModules", std::string("Collectible restore failed: ") + e.what());
    } catch (...) {
        Log::error("GameModules", "Collectible restore failed");
    }
    return false;
}

namespace {

// Scene authoring aliases: authored records that address a module component type by a short name.

bool hasLiveComponent(const Entity& entity, const std::string& typeId)
{
    // A component without a module instance, or one about to be removed, does not count, so it
    // does not keep an alias from producing a record.
    for (const auto& component : entity.getComponents()) {
        const auto* game = dynamic_cast<const GameComponent*>(component.get());
        if (game && game->hasModuleInstance() && !game->isRemovalPending() && game->getTypeId() == typeId)
            return true;
    }
    return false;
}

// Defaults come first and authored values replace them, but only for names the alias lists.
// Defaults {a: 1, b: 2} with authored {a: 5, b: null, c: 9} and the listed names a and b give {a:
// 5, b: 2}.
nlohmann::json aliasFields(const AuthoringAlias& alias, const nlohmann::json& authored)
{
    nlohmann::json fields = alias.defaults ? *alias.defaults : nlohmann::json::object();
    for (const auto& name : alias.fields) {
        const auto value = authored.find(name);
        if (value == authored.end() || value->is_null())
            continue;
        // Older aliases treat an empty text as not authored.
        if (!alias.version3 && value->is_string() && value->get_ref<const std::string&>().empty())
            continue;
        fields[name] = *value;
    }
    return fields;
}

} // namespace

// Turns aliased entries of `components` into ordinary component records, or returns JSON null when
// there are none. `claimedKeys` can be filled even then, because an alias may be claimed without
// yielding a record.
nlohmann::json GameModules::authoringAliasRecords(
    Entity* entity, const nlohmann::json& components, std::vector<std::string>& claimedKeys)
{
    claimedKeys.clear();
    if (!entity || !entity->getScene() || !components.is_object())
        return nullptr;
    std::shared_ptr<const std::vector<AuthoringAlias>> aliases;
    {
        auto& registry = moduleRegistry();
        std::lock_guard lock(registry.mutex);
        if (!ModuleHost::onOwnerThread())
            return nullptr;
        // Sharing ownership of the list under the lock keeps it alive after the unlock, so the
        // loop below runs without holding the registry.
        aliases = sceneScopeLocked(registry, entity->getScene()).authoringAliases;
    }
    if (!aliases || aliases->empty())
        return nullptr;
    nlohmann::json result = nlohmann::json::array();
    for (const AuthoringAlias& alias : *aliases) {
        const auto authored = components.find(alias.alias);
        if (authored == components.end() || !authored->is_object())
            continue;
        const auto consume = [&] {
            if (alias.consumed)
                claimedKeys.push_back(alias.alias);
        };
        if (hasLiveComponent(*entity, alias.componentId)) {
            consume();
            continue;
        }
        const nlohmann::json* existing = currentRecordOf(components, alias.componentId);
        if (existing) {
            const auto version = existing->find("version");
            // A record without a version counts as version 1, so it matches an alias of schema
            // version 1 and not one of version 2.
            const bool sameVersion = version == existing->end()
                ? alias.schemaVersion == 1
                : version->is_number_integer() && version->get<int64_t>() == alias.schemaVersion;
            if (!alias.merge || !sameVersion) {
                consume();
                continue;
            }
        }
        nlohmann::json fields = aliasFields(alias, *authored);
        nlohmann::json record = {{"type", alias.componentId}, {"version", alias.schemaVersion}};
        if (existing) {
            consume();
            if (const auto own = existing->find("fields"); own != existing->end() && own->is_object()) {
                // The explicit record's own fields win, so the merge only fills gaps: alias fields
                // {a: 5, b: 2} against own fields {a: 7} leave {b: 2}.
                for (auto it = own->begin(); it != own->end(); ++it)
                    fields.erase(it.key());
            }
            if (fields.empty())
                continue;
            record["fields"] = std::move(fields);
            result.push_back(std::move(record));
            continue;
        }
        // Here the alias is left unclaimed, unlike the merge above, which claims its key even when
        // no field remains.
        if (fields.empty() && !alias.always)
            continue;
        record["fields"] = std::move(fields);
        // Only a record created from the alias alone takes the enabled flag; a merged one leaves
        // that to the existing record.
        if (const auto flags = components.find("$componentEnabled");
            flags != components.end() && flags->is_object()) {
            if (const auto enabled = flags->find(alias.alias);
                enabled != flags->end() && enabled->is_boolean())
                record["enabled"] = *enabled;
        }
        result.push_back(std::move(record));
        consume();
    }
    return result.empty() ? nlohmann::json(nullptr) : result;
}

} // namespace Solvarin
