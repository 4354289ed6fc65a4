/*
 * Connects one module-made component instance to the engine, covering render and audio hooks,
 * named actions, first-person queries, restore notices and conversion of older checkpoint records.
 * Calls into the module pass through a guard that turns an exception into a fault, and later entry
 * points test the fault flag before touching the instance again. Actions and restore callbacks
 * also open a scene iteration bracket and set a shared busy flag, so a module that calls back into
 * them is refused. Identity queries fall back to the stored type ID when no module type is loaded,
 * which lets placeholder records keep their data.
 */
#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentCall.h"

#include "Core/Log.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Gameplay/Damage/RegionalDamageRuntime.h"
#include "Gameplay/Damage/SkeletalRigRuntime.h"
#include "Modules/Components/InventoryView.h"
#include "Modules/Host/ModuleCall.h"
#include "Modules/Components/ProjectHealthView.h"
#include "Modules/Host/SVValue.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>

namespace Solvarin {

std::unique_ptr<GameComponent> GameComponent::fromRecord(const nlohmann::json& record)
{
    if (!record.is_object() || !record.contains("type") || !record["type"].is_string())
        throw std::runtime_error("Game component must have a persistent type ID");
    // The null type leaves both type and instance empty, so the getters below use the ID stored
    // here and every hook stops at its instance test.
    auto component = std::make_unique<GameComponent>(nullptr);
    component->m_typeId = record["type"].get<std::string>();
    component->m_payload = record;
    // As a record of a type no module publishes is built: faulted, with the reason inspectors show.
    component->m_faulted = true;
    component->m_faultMessage = "Module/type unavailable";
    // A missing or non-boolean flag is ignored rather than refused, leaving the enabled state from
    // construction.
    if (const auto it = record.find("enabled"); it != record.end() && it->is_boolean())
        component->setEnabled(it->get<bool>());
    return component;
}

std::string GameComponent::getTypeName() const
{
    return m_type ? m_type->name : m_typeId;
}

std::string GameComponent::getTypeId() const
{
    return m_type ? m_type->typeId : m_typeId;
}

uint32_t GameComponent::lifecyclePhases() const
{
    return m_type ? m_type->lifecyclePhases : 0u;
}

uint32_t GameComponent::componentPolicies() const
{
    return m_type ? m_type->policy : 0u;
}

void GameComponent::OnBeforeAudioPresentation(float dt)
{
    // The instance test comes first because it also proves the type pointer is non-null before its
    // callback is read.
    if (hasModuleInstance() && !m_faulted && !m_instanceDestroyed && m_type->beforeAudioTick)
        guarded("callback raised an unknown error", [&] { m_type->beforeAudioTick(m_instance, dt); });
}

void GameComponent::OnPrepareRender()
{
    if (hasModuleInstance() && !m_faulted && !m_instanceDestroyed && m_type->prepareRender)
        guarded("callback raised an unknown error", [&] { m_type->prepareRender(m_instance); });
    // Runs whether or not the type has a prepare callback, and also after that callback faulted,
    // so the cached doorway state is revisited on each call.
    refreshDoorway();
}

Health* GameComponent::healthView() const
{
    // Made at construction and released with the instance; the entity is known once attached.
    if (!m_healthView || m_faulted || m_instanceDestroyed)
        return nullptr;
    // Repeated on each request because the view is made before the component is attached to its
    // entity.
    m_healthView->followOwnerEntity();
    return m_healthView.get();
}

namespace {

// Scans in registration order, so the first of two actions with the same name wins.
uint32_t (*findAction(const GameComponentType& type, std::string_view name))(void*)
{
    for (const auto& [actionName, callback] : type.componentActions) {
        if (actionName == name)
            return callback;
    }
    return nullptr;
}

} // namespace

bool GameComponent::hasAction(std::string_view name) const
{
    return hasModuleInstance() && !m_faulted && !m_instanceDestroyed && !isRemovalPending()
        && findAction(*m_type, name);
}

bool GameComponent::invokeAction(std::string_view name)
{
    const auto callback = hasAction(name) ? findAction(*m_type, name) : nullptr;
    Scene* scene = getEntity() ? getEntity()->getScene() : nullptr;
    if (!callback || !scene || m_busy)
        return false;
    // One bracket for the call and the fault after it: removals the action asks for wait until this
    // function no longer touches the component.
    const Scene::IterationScope bracket(*scene);
    // Poll and instance are read before the action runs, so both calls below receive the same
    // instance pointer.
    const auto poll = m_type->descriptor.poll;
    void* const instance = m_instance;
    uint32_t result = 0;
    bool polledFault = false;
    m_busy = true;
    // The guard catches whatever the module raises, so the flag is always cleared here.
    const bool called = callGuarded("Component action failed", false, [&] {
        result = callback(instance);
        // Reached only when the action returned normally; after a throw the poll is skipped and
        // the guard has already faulted the component.
        polledFault = poll && poll(instance) != 0;
    });
    // Cleared before the fault below, so whatever the fault triggers no longer finds the component
    // busy.
    m_busy = false;
    if (!called)
        return false;
    // An answer of 2 faults, and so does 1 with a non-zero poll; a plain 0 is an ordinary refusal
    // and leaves the component healthy.
    if (result > 1 || polledFault) {
        fault("Component action failed");
        return false;
    }
    return result == 1;
}

bool GameComponent::hasFirstPersonLocomotion() const
{
    return hasModuleInstance() && !m_faulted && m_type->firstPersonLocomotion;
}

bool GameComponent::hasFirstPersonView() const
{
    return hasModuleInstance() && !m_faulted && m_type->firstPersonView;
}

FirstPersonController* GameComponent::firstPersonLocomotionCheckpointDriver() const
{
    Entity* entity = getEntity();
    if (!entity || !m_type || !m_type->firstPersonLocomotionCheckpoints)
        return nullptr;
    // Component order decides which provider owns the checkpoint. With live providers A then B, B
    // gets null; once A is faulted or pending removal it is passed over and B qualifies.
    for (const auto& component : entity->getComponents()) {
        const auto* game = dynamic_cast<const GameComponent*>(component.get());
        if (game && game->isLive() && game->m_type->firstPersonLocomotion) {
            if (game != this)
                return nullptr;
            break;
        }
    }
    // Still needed after the loop, which also ends without a break when no live provider was
    // found.
    if (!isLive() || !m_type->firstPersonLocomotion)
        return nullptr;
    auto* controller = entity->getComponent<FirstPersonController>();
    return controller && !controller->isRemovalPending() ? controller : nullptr;
}

bool GameComponent::hasActorDriverCheckpoint() const
{
    return !m_faulted && !isRemovalPending() && m_actorDriver && m_type
        && !m_type->actorDriverCheckpointField.empty();
}

// Malformed records are skipped, and a matching record without the field does not end the search,
// since a later record of the same type may hold it. Presence is enough: a field whose value is
// null counts.
bool GameComponent::checkpointFieldIn(const nlohmann::json& components, const char* field) const
{
    if (!components.is_object() || !field)
        return false;
    const auto list = components.find("GameComponents");
    if (list == components.end() || !list->is_array())
        return false;
    const std::string name = getTypeName();
    const std::string typeId = getTypeId();
    for (const auto& record : *list) {
        if (!record.is_object())
            continue;
        const auto type = record.find("type");
        if (type == record.end() || !type->is_string())
            continue;
        const auto& text = type->get_ref<const std::string&>();
        if (text != name && text != typeId)
            continue;
        const auto fields = record.find("fields");
        if (fields != record.end() && fields->is_object() && fields->contains(field))
            return true;
    }
    return false;
}

bool GameComponent::runtimeRestore(int32_t stage)
{
    // A faulted instance runs nothing, so it has nothing to be told.
    const auto callback = hasModuleInstance() ? m_type->binding.runtimeRestore : nullptr;
    if (!callback || isRemovalPending() || m_faulted)
        return true;
    Scene* scene = getEntity() ? getEntity()->getScene() : nullptr;
    if (m_busy || !scene)
        return false;
    if (stage == 0) {
        if (m_restoreBegun)
            return false;
        m_restoreBegun = true;
    } else {
        // A finish without a begin succeeds silently, so the module sees a finish only after a
        // begin. Stages 0, 1, 1 produce two callbacks, and the last call just returns true.
        if (!m_restoreBegun)
            return true;
        // Cleared before the callback runs, so a finish that fails is not delivered a second time.
        m_restoreBegun = false;
    }
    Scene::IterationScope bracket(*scene);
    m_busy = true;
    bool polledFault = false;
    const bool called = guardedAs("Runtime restore callback failed", [&] {
        callback(m_instance, stage);
        // The module reports a failure it did not throw through its fault poll.
        polledFault = m_type->descriptor.poll && m_type->descriptor.poll(m_instance) != 0;
    });
    if (called && polledFault)
        fault("Runtime restore callback failed");
    const bool ok = called && !polledFault;
    m_busy = false;
    return ok;
}

std::optional<nlohmann::json> GameComponent::legacyRuntime(
    const nlohmann::json& components, bool active) const
{
    if (!m_type || isRemovalPending() || m_type->importsNativeRecord.empty() || m_type->checkpointImport
        || !components.is_object())
        return std::nullopt;
    const std::string& name = m_type->importsNativeRecord;
    const auto legacy = components.find(name);
    const bool hasLegacy = legacy != components.end();
    const nlohmann::json* enabled = nullptr;
    if (const auto flags = components.find("$componentEnabled");
        flags != components.end() && flags->is_object()) {
        if (const auto flag = flags->find(name); flag != flags->end())
            enabled = &*flag;
    }
    // Without the named record, the enabled flag alone is enough only for a type that maps no
    // fields; otherwise there is nothing to convert.
    if (!hasLegacy && (!m_type->checkpointPairs.empty() || !enabled))
        return std::nullopt;
    if (hasLegacy && !legacy->is_object())
        throw std::runtime_error("Malformed legacy checkpoint component: " + name);

    static constexpr std::string_view kInactiveIfMissing = "$entity.inactive_if_missing";
    static constexpr std::string_view kEntries = "$object.entries.";
    static constexpr size_t kMaxEntries = 4096;
    nlohmann::json fields = nlohmann::json::object();
    if (hasLegacy) {
        for (const auto& [key, field] : m_type->checkpointPairs) {
            if (key == kInactiveIfMissing) {
                const auto member = legacy->find(field);
                // A missing member is derived from the entity's state: with `active` false the
                // field becomes true.
                fields[field] = member != legacy->end() ? *member : nlohmann::json(!active);
            } else if (key.rfind(kEntries, 0) == 0) {
                // The rest of the key names the source member, so "$object.entries.items" reads
                // "items".
                const auto member = legacy->find(key.substr(kEntries.size()));
                if (member == legacy->end())
                    continue;
                // Exactly 4096 entries pass; 4097 throw, as does a member that is not an object.
                if (!member->is_object() || member->size() > kMaxEntries)
                    throw std::runtime_error("Legacy checkpoint entries require bounded object");
                nlohmann::json entries = nlohmann::json::array();
                // Turns a keyed object into an array of pairs: {"a": 1} becomes [{"key": "a",
                // "value": 1}].
                for (const auto& [entryKey, entryValue] : member->items())
                    entries.push_back({{"key", entryKey}, {"value", entryValue}});
                fields[field] = std::move(entries);
            } else if (const auto member = legacy->find(key); member != legacy->end()) {
                // Plain pairs copy the value unchanged under the new field name; a key absent from
                // the old record is left out, not defaulted.
                fields[field] = *member;
            }
        }
    }
    nlohmann::json record = {{"type", getTypeId()}, {"version", static_cast<uint64_t>(m_type->version)},
        {"fields", std::move(fields)}};
    if (enabled)
        record["enabled"] = *enabled;
    return record;
}

bool GameComponent::moduleCall(const char* what, const std::function<void()>& call)
{
    return guarded(what, call);
}

bool GameComponent::bracketedCall(
    bool& busy, const char* what, bool keepText, const std::function<void()>& call)
{
    // The flag is the caller's, so separate roles can block re-entry independently of each other.
    if (busy)
        return false;
    Scene* scene = getEntity() ? getEntity()->getScene() : nullptr;
    // Optional because a component without a scene still makes the call, just without a bracket.
    // When present, it closes on return, after the busy flag is cleared.
    std::optional<Scene::IterationScope> bracket;
    if (scene)
        bracket.emplace(*scene);
    busy = true;
    // The guard catches whatever the module raises, so the flag is always cleared here.
    const bool ok = callGuarded(what, keepText, call);
    busy = false;
    return ok;
}

} // namespace Solvarin
