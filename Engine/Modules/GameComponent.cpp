#include "Modules/GameComponent.h"

#include "Core/Log.h"
#include "Gameplay/FirstPersonController.h"
#include "Gameplay/RegionalDamageRuntime.h"
#include "Gameplay/SkeletalRigRuntime.h"
#include "Modules/InventoryView.h"
#include "Modules/ModuleCall.h"
#include "Modules/ProjectHealthView.h"
#include "Modules/SVValue.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>

namespace Solvarin {

template <class F>
bool GameComponent::guarded(const char* what, F&& call)
{
    try {
        ModuleCall::query(m_type ? m_type->moduleId : std::string(), std::forward<F>(call));
        return true;
    } catch (const ModuleLoadError& error) {
        // A non-standard exception reports the operation, not the loader's text.
        fault(std::strcmp(error.what(), "Game module query threw an exception") == 0 ? what : error.what());
    }
    return false;
}

GameComponent::GameComponent(std::shared_ptr<const GameComponentType> type)
    : m_type(std::move(type))
{
    // The instance is made with the component; the entity's handle is not known yet.
    if (m_type && m_type->descriptor.create) {
        guarded("Component allocation failed", [&] { m_instance = m_type->descriptor.create(nullptr, 0); });
        if (!m_instance && !m_faulted)
            fault("Component allocation failed");
    }
    bindDamageRuntimes();
}

GameComponent::~GameComponent()
{
    shutdownDamageRuntimes();
    if (m_instance && m_type->descriptor.destroy)
        guarded("Component destruction failed", [&] { m_type->descriptor.destroy(m_instance); });
}

std::unique_ptr<GameComponent> GameComponent::fromRecord(const nlohmann::json& record)
{
    if (!record.is_object() || !record.contains("type") || !record["type"].is_string())
        throw std::runtime_error("Game component must have a persistent type ID");
    auto component = std::make_unique<GameComponent>(nullptr);
    component->m_typeId = record["type"].get<std::string>();
    component->m_payload = record;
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

nlohmann::json GameComponent::save(bool runtime) const
{
    nlohmann::json record = m_payload.is_object() ? m_payload : nlohmann::json::object();
    record["type"] = getTypeId();
    record["enabled"] = isEnabled();
    if (m_type)
        appendModuleState(record, runtime);
    return record;
}

void GameComponent::appendModuleState(nlohmann::json& record, bool runtime) const
{
    record["version"] = m_type->version;
    record["saveTransform"] = m_type->saveTransform;
    auto& fields = record["fields"];
    if (!fields.is_object())
        fields = nlohmann::json::object();
    if (!runtime || !m_type->saveRuntimeState)
        return;
    const nlohmann::json state = m_type->saveRuntimeState(*this);
    if (!state.is_object())
        return;
    for (auto it = state.begin(); it != state.end(); ++it)
        fields[it.key()] = *it;
}

bool GameComponent::applyRuntimeState(const nlohmann::json& record)
{
    // Module code may create, destroy or remove while it decodes; the bracket
    // defers that until the record is in.
    Scene* scene = getEntity() ? getEntity()->getScene() : nullptr;
    std::optional<Scene::IterationScope> bracket;
    if (scene)
        bracket.emplace(*scene);
    if (!m_type)
        return apply(record);
    return applyModuleRuntimeState(record);
}

bool GameComponent::applyModuleRuntimeState(const nlohmann::json& record)
{
    if (m_faulted || !record.is_object())
        return false;
    if (const auto version = record.find("version"); version != record.end()) {
        if (!version->is_number_integer() || version->get<int64_t>() < 1
            || version->get<int64_t>() > static_cast<int64_t>(m_type->version))
            return false;
    }
    if (!apply(record))
        return false;
    if (const auto enabled = record.find("enabled"); enabled != record.end())
        setEnabled(enabled->get<bool>());
    if (!m_type->applyRuntimeState)
        return true;
    try {
        return m_type->applyRuntimeState(*this, record);
    } catch (const std::exception& e) {
        fault(e.what());
    } catch (...) {
        fault("runtime state decoder raised an unknown error");
    }
    return false;
}

bool GameComponent::apply(const nlohmann::json& record)
{
    if (!record.is_object())
        return false;
    const auto type = record.find("type");
    if (type != record.end() && (!type->is_string() || type->get<std::string>() != getTypeId()))
        return false;
    const auto fields = record.find("fields");
    if (fields != record.end() && !fields->is_object())
        return false;
    const auto enabled = record.find("enabled");
    if (enabled != record.end() && !enabled->is_boolean())
        return false;
    for (auto it = record.begin(); it != record.end(); ++it) {
        if (it.key() == "enabled" || it.key() == "type")
            continue;
        if (it.key() == "fields" && m_payload.contains("fields") && m_payload["fields"].is_object()) {
            for (auto field = it->begin(); field != it->end(); ++field)
                m_payload["fields"][field.key()] = *field;
            continue;
        }
        m_payload[it.key()] = *it;
    }
    return true;
}

uint32_t GameComponent::lifecyclePhases() const
{
    return m_type ? m_type->lifecyclePhases : 0u;
}

uint32_t GameComponent::componentPolicies() const
{
    return m_type ? m_type->policy : 0u;
}

void GameComponent::fault(const std::string& message)
{
    if (m_faulted)
        return;
    m_faulted = true;
    m_faultMessage = message;
    Log::error("GameModules", "Component " + getTypeName() + " faulted: " + message);
}

void GameComponent::registerParameters()
{
    if (!m_type || m_faulted)
        return;
    for (const auto& binding : m_type->parameterBindings) {
        bool ok = false;
        try {
            ok = binding && binding(*this);
        } catch (const std::exception& e) {
            fault(e.what());
            return;
        } catch (...) {
            fault("parameter binding raised an unknown error");
            return;
        }
        if (!ok) {
            fault("parameter binding could not be registered");
            return;
        }
    }
}

void GameComponent::OnBeforeAudioPresentation(float dt)
{
    if (m_type && !m_faulted && m_type->beforeAudioTick)
        guarded("callback raised an unknown error", [&] { m_type->beforeAudioTick(m_instance, dt); });
}

void GameComponent::OnPresentationUpdate(float dt)
{
    if (!m_type || m_faulted)
        return;
    SVInstanceStepFn tick = m_type->presentationTick;
    if (!tick && (m_type->descriptor.flags & SV_COMPONENT_FROZEN_PRESENTATION))
        tick = m_type->descriptor.update;
    if (tick)
        guarded("callback raised an unknown error", [&] { tick(m_instance, dt); });
}

void GameComponent::OnPrepareRender()
{
    if (m_type && !m_faulted && m_type->prepareRender)
        guarded("callback raised an unknown error", [&] { m_type->prepareRender(m_instance); });
}

Health* GameComponent::healthView() const
{
    if (!m_type || m_faulted || !m_type->healthProvider.read)
        return nullptr;
    // Made on first request: the entity is known only once the component is attached.
    if (!m_healthView)
        m_healthView = std::make_unique<ProjectHealthView>(
            const_cast<GameComponent&>(*this), m_type->healthProvider, m_instance);
    m_healthView->followOwnerEntity();
    return m_healthView.get();
}

bool GameComponent::guardedCall(const char* what, void (*run)(void* context), void* context)
{
    return guarded(what, [&] { run(context); });
}

bool GameComponent::readValue(const char* name, SVValue& value) const
{
    std::memset(&value, 0, sizeof(value));
    if (!m_type || m_faulted)
        return false;
    const auto* field = m_type->findField(name);
    if (!field || !field->descriptor.get)
        return false;
    bool ok = false;
    try {
        ok = field->descriptor.get(m_instance, &value) != 0;
    } catch (...) {
        ok = false;
    }
    if (!ok || value.kind != field->kind) {
        std::memset(&value, 0, sizeof(value));
        return false;
    }
    return true;
}

bool GameComponent::writeValue(const char* name, const SVValue& value)
{
    if (!m_type || m_faulted)
        return false;
    const auto* field = m_type->findField(name);
    if (!field || !field->descriptor.set || value.kind != field->kind)
        return false;
    int ok = 0;
    guarded("field setter raised an unknown error", [&] { ok = field->descriptor.set(m_instance, &value); });
    return ok != 0 && !m_faulted;
}

namespace {

uint32_t (*findAction(const GameComponentType& type, const std::string& name))(void*)
{
    for (const auto& [actionName, callback] : type.componentActions) {
        if (actionName == name)
            return callback;
    }
    return nullptr;
}

} // namespace

bool GameComponent::hasAction(const std::string& name) const
{
    return m_type && !m_faulted && findAction(*m_type, name);
}

bool GameComponent::invokeAction(const std::string& name)
{
    const auto callback = m_type && !m_faulted ? findAction(*m_type, name) : nullptr;
    if (!callback)
        return false;
    uint32_t result = 0;
    if (!guarded("action raised an unknown error", [&] { result = callback(m_instance); }))
        return false;
    if (result > 1) {
        fault("Component action failed");
        return false;
    }
    return result == 1;
}

bool GameComponent::beginPresentation(uint64_t argument)
{
    if (!isLive() || !m_type->session.begin)
        return false;
    uint32_t result = 0;
    guarded("Presentation session callback failed", [&] { result = m_type->session.begin(m_instance, argument, 0.0f); });
    return result == 1 && !m_faulted;
}

bool GameComponent::tickPresentation(float dt)
{
    if (!isLive() || !m_type->session.tick)
        return false;
    uint32_t result = 0;
    guarded("Presentation session callback failed", [&] { result = m_type->session.tick(m_instance, 0, dt); });
    return result == 1 && !m_faulted;
}

bool GameComponent::hasFirstPersonLocomotion() const
{
    return m_type && !m_faulted && m_type->firstPersonLocomotion;
}

bool GameComponent::hasFirstPersonView() const
{
    return m_type && !m_faulted && m_type->firstPersonView;
}

FirstPersonController* GameComponent::firstPersonLocomotionCheckpointDriver() const
{
    Entity* entity = getEntity();
    if (!entity || !m_type || !m_type->firstPersonLocomotionCheckpoints)
        return nullptr;
    for (const auto& component : entity->getComponents()) {
        const auto* game = dynamic_cast<const GameComponent*>(component.get());
        if (game && game->isLive() && game->m_type->firstPersonLocomotion) {
            if (game != this)
                return nullptr;
            break;
        }
    }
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

bool GameComponent::replaceInventoryState(
    const std::vector<SDK::InventoryStack>* stacks, const GameComponentType::InventoryRecordMap* records)
{
    if (!isLive() || !m_type->replaceInventoryState)
        return false;
    try {
        if (!m_type->replaceInventoryState(*this, stacks, records))
            return false;
    } catch (const std::exception& e) {
        fault(e.what());
        return false;
    } catch (...) {
        fault("inventory replacement raised an unknown error");
        return false;
    }
    ++m_inventoryCounter;
    return true;
}

bool GameComponent::replaceStock(const std::vector<SDK::InventoryStack>& stacks)
{
    if (!isLive() || !m_type->replaceStock)
        return false;
    try {
        return m_type->replaceStock(*this, stacks);
    } catch (const std::exception& e) {
        fault(e.what());
    } catch (...) {
        fault("stock replacement raised an unknown error");
    }
    return false;
}

InventoryView* GameComponent::inventoryAccess()
{
    if (!m_type || !m_type->inventoryStock || !m_type->inventoryRecords)
        return nullptr;
    if (!m_inventoryView)
        m_inventoryView = std::make_unique<InventoryView>(getEntity(), this);
    return m_inventoryView.get();
}

bool GameComponent::runtimeRestore(int32_t stage)
{
    // A faulted instance runs nothing, so it has nothing to be told.
    const auto callback = m_type ? m_type->binding.runtimeRestore : nullptr;
    if (!callback || isRemovalPending() || m_faulted)
        return true;
    Scene* scene = getEntity() ? getEntity()->getScene() : nullptr;
    if (m_inRestoreCallback || !scene)
        return false;
    if (stage == 0) {
        if (m_restoreBegun)
            return false;
        m_restoreBegun = true;
    } else {
        if (!m_restoreBegun)
            return true;
        m_restoreBegun = false;
    }
    Scene::IterationScope bracket(*scene);
    m_inRestoreCallback = true;
    bool ok = true;
    try {
        ModuleCall::query(m_type->moduleId, [&] { callback(m_instance, stage); });
    } catch (...) {
        ok = false;
    }
    m_inRestoreCallback = false;
    if (!ok)
        fault("Runtime restore callback failed");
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
                fields[field] = member != legacy->end() ? *member : nlohmann::json(!active);
            } else if (key.rfind(kEntries, 0) == 0) {
                const auto member = legacy->find(key.substr(kEntries.size()));
                if (member == legacy->end())
                    continue;
                if (!member->is_object() || member->size() > kMaxEntries)
                    throw std::runtime_error("Legacy checkpoint entries require bounded object");
                nlohmann::json entries = nlohmann::json::array();
                for (const auto& [entryKey, entryValue] : member->items())
                    entries.push_back({{"key", entryKey}, {"value", entryValue}});
                fields[field] = std::move(entries);
            } else if (const auto member = legacy->find(key); member != legacy->end()) {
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

} // namespace Solvarin
