/*
 * Builds, drives, faults and tears down a component whose behaviour lives in a module instance. A
 * constructor obtains the instance, either from a type or from a saved record; the engine's hooks
 * then serve the companions (actor driver, damage runtimes) before passing on to the type's
 * callbacks. Those callbacks go through callPolled, which guards the call and then polls the
 * module for a reported failure. Failures end in fault, which disables the component, and a
 * library crash is spread over the process-wide list to components of the same library. OnDestroy
 * ends the behaviour, while the instance itself is freed later by releaseInstance.
 */
#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentCall.h"

#include "Core/Log.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Components/InventoryView.h"
#include "Modules/Services/Interactions/ModuleInteractionPresentation.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleLibrary.h"
#include "Modules/Components/ProjectHealthView.h"
#include "Modules/Services/Interactions/WorldDeviceState.h"
#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Damage/RegionalDamageRuntime.h"
#include "Gameplay/Damage/SkeletalRigRuntime.h"
#include "Gameplay/Player/ThirdPersonController.h"
#include "Physics/PhysicsContact.h"
#include "Scene/Entity.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Solvarin {

namespace {

// Every component alive in the process, so a library's crash can fault all of its components. Recursive:
// faulting runs hooks that may build or drop components on the same thread.
struct LiveComponents {
    std::recursive_mutex mutex;
    std::unordered_set<GameComponent*> components;
};

LiveComponents& live()
{
    // Allocated once and never deleted, so a component destroyed during static teardown still
    // finds the list and its mutex.
    static auto* components = new LiveComponents();
    return *components;
}

void enlist(GameComponent* component)
{
    auto& all = live();
    std::lock_guard lock(all.mutex);
    all.components.insert(component);
}

void delist(GameComponent* component)
{
    auto& all = live();
    std::lock_guard lock(all.mutex);
    all.components.erase(component);
}

// The constructions under way on this thread, as (entity, type id).
thread_local std::vector<std::pair<const Entity*, std::string>> t_constructing;

// Marks one construction for as long as the scope lives, also when an exception leaves it. Copying
// is barred because a copy would pop a second entry.
class FactoryScope {
public:
    FactoryScope(const Entity* entity, const std::string& typeId)
    {
        t_constructing.emplace_back(entity, typeId);
    }
    ~FactoryScope() { t_constructing.pop_back(); }
    FactoryScope(const FactoryScope&) = delete;
    FactoryScope& operator=(const FactoryScope&) = delete;
};

bool constructing(const Entity* entity, const std::string& typeId)
{
    // Entity and type must both match: a create callback may still build another type on the same
    // entity, or the same type on another entity.
    return std::any_of(t_constructing.begin(), t_constructing.end(),
        [&](const auto& pair) { return pair.first == entity && pair.second == typeId; });
}

const std::string kAllocationFailed = "Component allocation failed";

} // namespace

GameComponent::GameComponent(std::shared_ptr<const GameComponentType> type, Entity* entity)
    : m_type(std::move(type))
{
    enlist(this);
    // A type without a create callback leaves a component with no instance and no fault.
    if (!m_type || !m_type->descriptor.create)
        return;
    const uint64_t handle = handleFor(entity);
    guarded(kAllocationFailed.c_str(),
        [&] { m_instance = m_type->descriptor.create(ModuleHost::gameHostAPI(), handle); });
    // Null without a throw is a failure too. If the guard has already faulted the component, its
    // message is kept.
    if (!m_instance && !m_faulted)
        fault(kAllocationFailed);
    bindActorDriver(entity);
    if (const std::string refusal = bindProviders(entity); !refusal.empty())
        fault(refusal);
}

// Restores a component from saved data. A malformed record throws to the caller; later failures
// leave a faulted component that still holds the original record in m_payload, so its data is not
// lost.
GameComponent::GameComponent(Entity* entity, const nlohmann::json& record)
{
    m_payload = record;
    m_typeId = record.at("type").get<std::string>();
    // A record without a version counts as version 1; an explicit 0 is refused below.
    const uint32_t version = record.contains("version") ? record.at("version").get<uint32_t>() : 1u;
    const auto fields = record.find("fields");
    if (version == 0 || (fields != record.end() && !fields->is_object()))
        throw std::runtime_error("Invalid game component payload: " + m_typeId);
    // A constructor that throws never reaches the destructor's delist, so the reads that may throw
    // on a bad record come before enlist.
    if (record.contains("enabled"))
        setEnabled(record.at("enabled").get<bool>());
    // Listed only once nothing can throw out of the constructor.
    enlist(this);

    // Failures before the module is reached leave no log line.
    m_type = GameModules::findComponentType(m_typeId);
    if (!m_type) {
        // The fields are set directly because fault would also disable the component and run the
        // fault hooks.
        m_faulted = true;
        m_faultMessage = "Module/type unavailable";
        return;
    }
    // Only newer records stop here: with a type at version 2, a record at 3 is refused and one at
    // 1 goes on to migration.
    if (version > m_type->version) {
        m_faulted = true;
        m_faultMessage = "Component schema is newer than this module";
        return;
    }
    // A create callback that adds its own type to the same entity would otherwise recurse without
    // end.
    if (constructing(entity, m_typeId)) {
        m_faulted = true;
        m_faultMessage = "Recursive component construction";
        return;
    }

    // Opened after the check above, which would otherwise find this construction's own entry.
    FactoryScope scope(entity, m_typeId);
    bool crashed = false;
    try {
        // The record is prepared (migrated) before the module makes an instance for it.
        nlohmann::json prepared;
        if (!preparePayload(record, prepared))
            throw std::runtime_error("Serialized component migration failed");
        // Only types of the engine's own tests come without a create callback: they have no instance.
        const auto create = m_type->descriptor.create;
        if (create) {
            const uint64_t handle = handleFor(entity);
            Modules::Host::component(m_type->library.get(), m_typeId.c_str(),
                [&] { m_instance = create(ModuleHost::gameHostAPI(), handle); });
            if (!m_instance)
                throw std::runtime_error(kAllocationFailed);
        }
        if (!apply(record))
            throw std::runtime_error("Invalid component field data");
        // The callback migrates the live instance, and only for types that declare no migration of
        // their own. A record at 1 with a type at 3 calls migrate(instance, 1); a missing callback
        // leaves migrated at 0 and fails like a refusal.
        if (create && version < m_type->version && !m_type->migration.size) {
            const auto migrate = m_type->descriptor.migrate;
            int migrated = 0;
            if (migrate) {
                Modules::Host::component(m_type->library.get(), m_typeId.c_str(),
                    [&] { migrated = migrate(m_instance, version); });
            }
            if (migrated == 0)
                throw std::runtime_error("Component migration required");
        }
        // Stamped only after fields and migration have succeeded.
        m_payload["version"] = m_type->version;
        // A non-empty string is the reason for a refusal; throwing it leads to the shared failure
        // path, which releases the instance.
        if (const std::string refusal = bindProviders(entity); !refusal.empty())
            throw std::runtime_error(refusal);
    } catch (const ModuleCrashError& error) {
        m_faultMessage = error.what();
        // Only remembered here, so that this instance is released before the crash is spread to
        // other components.
        crashed = true;
    } catch (const ModuleLoadError& error) {
        // The guard's text for a throw of no standard type.
        const bool standard = std::strcmp(error.what(), "Game module query threw an exception") != 0;
        m_faultMessage = standard ? error.what() : "Component constructor/migration threw";
    } catch (const std::exception& error) {
        m_faultMessage = error.what();
    } catch (...) {
        m_faultMessage = "Component constructor/migration threw";
    }
    // An empty message is the sign of success, since the handlers above record their failure in
    // it.
    if (m_faultMessage.empty()) {
        bindActorDriver(entity);
        return;
    }
    m_faulted = true;
    releaseInstance();
    // Undoes changes made to the payload on the way, such as the version stamp.
    m_payload = record;
    Log::error("GameModule", m_typeId + ": " + m_faultMessage);
    // This component is already marked faulted, so the spread passes over it and its message
    // stays.
    if (crashed)
        libraryCrashed(m_faultMessage);
}

GameComponent::~GameComponent()
{
    // Panels and the interaction list name the component: they let go of it before its instance goes.
    WorldDeviceState::release(*this);
    delistInteraction();
    releaseInstance();
    delist(this);
}

void GameComponent::releaseInstance()
{
    // The companions reach the instance: they go first.
    releaseActorDriver();
    shutdownDamageRuntimes();
    m_healthView.reset();
    // The member is emptied before destroy is called, so a second or nested release finds nothing
    // and the instance is destroyed once.
    void* instance = std::exchange(m_instance, nullptr);
    if (!instance || !m_type || !m_type->descriptor.destroy)
        return;
    // A crashed library is never called again: its instance is left.
    if (Modules::Host::detail::crashedSignal(m_type->library.get()))
        return;
    const auto destroy = m_type->descriptor.destroy;
    // The destructor runs through here, so exceptions from destroy are caught and must not escape.
    try {
        Modules::Host::component(m_type->library.get(), m_type->typeId.c_str(), [&] { destroy(instance); });
    } catch (const ModuleCrashError& crash) {
        libraryCrashed(crash.what());
    } catch (...) {
        Log::error("GameModule", "destroy threw: " + getTypeId());
    }
}

void GameComponent::fault(const std::string& message)
{
    // The first fault wins: later calls change neither the message nor the log. The flag is set
    // before the steps below, so a fault raised from within them returns at once.
    if (m_faulted)
        return;
    m_faulted = true;
    m_faultMessage = message;
    Log::error("GameModule", getTypeId() + ": " + message);
    // Disabled without the on-disable callback: the module misbehaved.
    m_faulting = true;
    setEnabled(false);
    m_faulting = false;
    presentation(2, 0, 0.0f);
    WorldDeviceState::release(*this);
    if (Entity* entity = getEntity())
        ModuleHost::runComponentFaults(handleFor(entity));
}

void GameComponent::libraryCrashed(const std::string& message)
{
    ModuleLibrary* library = m_type ? m_type->library.get() : nullptr;
    // Without a library there is nothing to share the crash with, so only this component faults.
    if (!library) {
        fault(message);
        return;
    }
    auto& all = live();
    std::lock_guard lock(all.mutex);
    // Faulting runs no module code, so the list holds still; copy it all the same.
    const std::vector<GameComponent*> components(all.components.begin(), all.components.end());
    for (GameComponent* component : components) {
        if (component->m_type && component->m_type->library.get() == library)
            component->fault(message);
    }
}

// Runs one module callback and returns false after a throw or a non-zero poll, with a separate
// message for each. Callers must have checked m_instance, since poll receives it and m_type is
// read unchecked.
template <class F>
bool GameComponent::callPolled(const char* threw, const char* polledFault, F&& call)
{
    const auto poll = m_type->descriptor.poll;
    int polled = 0;
    if (!guardedAs(threw, [&] {
            call();
            polled = poll ? poll(m_instance) : 0;
        }))
        return false;
    if (polled != 0) {
        fault(polledFault);
        return false;
    }
    return true;
}

namespace {
constexpr const char* kBehaviourFault = "Game behaviour threw; see module log";
}

bool GameComponent::lifecycle(SVInstanceFn callback)
{
    // Nothing to call counts as success. m_instanceDestroyed is not tested, because OnDestroy sets
    // it before sending onDestroy through here.
    if (!callback || !m_instance)
        return true;
    return callPolled("Lifecycle callback threw", kBehaviourFault, [&] { callback(m_instance); });
}

bool GameComponent::update(SVInstanceStepFn callback, float dt)
{
    // A step skipped for a faulted or destroyed component also returns true; false means that this
    // call itself faulted.
    if (!callback || !m_instance || m_instanceDestroyed || m_faulted)
        return true;
    return callPolled("Update callback threw", kBehaviourFault, [&] { callback(m_instance, dt); });
}

void GameComponent::contact(const PhysicsContact& contact, uint32_t phase, bool trigger)
{
    if (!m_instance || m_instanceDestroyed || m_faulted || !m_type->descriptor.contact)
        return;
    // The event lives on this stack frame, so the module may use the pointer only during the
    // callback.
    SVContactEvent event {};
    event.size = sizeof(SVContactEvent);
    event.phase = phase;
    event.other = contact.other ? ModuleHost::handle(contact.other) : 0;
    event.point[0] = contact.point.x;
    event.point[1] = contact.point.y;
    event.point[2] = contact.point.z;
    event.normal[0] = contact.normal.x;
    event.normal[1] = contact.normal.y;
    event.normal[2] = contact.normal.z;
    event.penetration = contact.penetrationDepth;
    event.approachSpeed = contact.impactSpeed;
    event.trigger = trigger ? 1u : 0u;
    const auto callback = m_type->descriptor.contact;
    callPolled("Contact callback threw", "Game contact callback threw; see module log",
        [&] { callback(m_instance, &event); });
}

// Hooks run only once the component is attached: the record constructor sets the enabled flag before.
void GameComponent::OnCreate()
{
    // The controller roles bind first; the damage runtimes take their share of each hook before the
    // module's own callback.
    syncProvidersFor(true);
    startDamageRuntimes();
    enlistInteraction();
    if (m_ownedActorDriver)
        m_ownedActorDriver->OnCreate();
    // The fault flag is tested here because binding the roles above can itself fault the
    // component.
    if (m_instance && !m_faulted)
        lifecycle(m_type->descriptor.onCreate);
}

void GameComponent::OnStart()
{
    bindRigPoseCallback();
    if (m_ownedActorDriver)
        m_ownedActorDriver->OnStart();
    if (!m_instance || m_faulted)
        return;
    ++m_starts;
    lifecycle(m_type->descriptor.onStart);
    // Primed after the module's onStart, so the module has had its chance to set itself up.
    primeInteraction();
}

void GameComponent::OnEnable()
{
    setRigEnabled(true);
    if (!getEntity() || !m_instance || m_faulted)
        return;
    syncProvidersFor(false);
    // Syncing the roles may have faulted and thereby disabled the component; onEnable must not
    // follow that.
    if (m_faulted)
        return;
    if (m_ownedActorDriver) {
        bindActorDriverModule(true);
        if (!syncActorDriverSettings()) {
            fault("Invalid actor driver settings");
            return;
        }
    }
    lifecycle(m_type->descriptor.onEnable);
}

void GameComponent::OnDisable()
{
    Scene* scene = getEntity() ? getEntity()->getScene() : nullptr;
    // Reached when fault calls setEnabled(false); returning here is what keeps onDisable from
    // being called on a faulted module.
    if (m_faulting) {
        // A fault only clears the flag: the roles the component provides stay bound as they are. Its prompts
        // go, and the creature it drives stops reaching the module.
        InteractionPresentation::forgetPublisher(scene, getInstanceId());
        bindActorDriverModule(false);
        return;
    }
    releaseProviders();
    InteractionPresentation::forgetPublisher(scene, getInstanceId());
    setRigEnabled(false);
    bindActorDriverModule(false);
    if (!getEntity() || !m_instance || m_faulted || m_instanceDestroyed)
        return;
    WorldDeviceState::release(*this);
    // An open presentation session is ended only after the module has heard onDisable.
    lifecycle(m_type->descriptor.onDisable);
    presentation(2, 0, 0.0f);
}

void GameComponent::OnDestroy()
{
    releaseProviders(true);
    // A repeated call stops here, so the module hears onDestroy once.
    if (m_instanceDestroyed)
        return;
    InteractionPresentation::forgetPublisher(
        getEntity() ? getEntity()->getScene() : nullptr, getInstanceId());
    // The panels close when it goes, not only when the entity lets it go later.
    WorldDeviceState::release(*this);
    // The session's end still finds the companions it may have driven.
    presentation(2, 0, 0.0f);
    // From here on updates and contacts are turned away, while the companions they rely on are
    // taken down.
    m_instanceDestroyed = true;
    delistInteraction();
    if (m_ownedActorDriver)
        m_ownedActorDriver->OnDestroy();
    releaseActorDriver();
    shutdownDamageRuntimes();
    // The instance still exists for this last callback; releaseInstance frees it when the
    // component is destructed.
    if (m_instance)
        lifecycle(m_type->descriptor.onDestroy);
}

void GameComponent::OnUpdate(float dt)
{
    updateDamageRuntimes(dt);
    // The owned driver is stepped only while it is also the current one. This and the damage
    // runtimes run even without a module instance.
    if (m_ownedActorDriver && m_actorDriver == m_ownedActorDriver.get())
        m_ownedActorDriver->OnUpdate(dt);
    if (!m_instance)
        return;
    ++m_updates;
    update(m_type->descriptor.update, dt);
}

void GameComponent::OnFixedUpdate(float dt)
{
    // The instance test also protects m_type, which is null when the record's type was not found;
    // the hooks below rely on the same order.
    if (m_instance)
        update(m_type->descriptor.fixedUpdate, dt);
}

void GameComponent::OnLateUpdate(float dt)
{
    if (m_instance)
        update(m_type->descriptor.lateUpdate, dt);
}

void GameComponent::OnPostAnimation(float dt)
{
    if (m_ownedActorDriver && m_actorDriver == m_ownedActorDriver.get())
        m_ownedActorDriver->OnPostAnimation(dt);
    if (m_instance)
        update(m_type->descriptor.postAnimationUpdate, dt);
}

void GameComponent::OnEndFrame(float dt)
{
    if (m_instance)
        update(m_type->descriptor.endOfFrameUpdate, dt);
}

void GameComponent::OnPresentationUpdate(float dt)
{
    if (!m_type || m_faulted)
        return;
    // A type's own presentation tick takes precedence. Flagged types without one get the whole
    // OnUpdate, including damage runtimes, driver and the m_updates count; other types do nothing.
    if (m_type->presentationTick)
        update(m_type->presentationTick, dt);
    else if (m_type->descriptor.flags & SV_COMPONENT_FROZEN_PRESENTATION)
        OnUpdate(dt);
}

// The phase passed to the module is 1 for enter, 2 for stay and 3 for exit, the same for
// collisions and triggers.
void GameComponent::OnCollisionEnter(const PhysicsContact& c) { contact(c, 1, false); }
void GameComponent::OnCollisionStay(const PhysicsContact& c) { contact(c, 2, false); }
void GameComponent::OnCollisionExit(const PhysicsContact& c) { contact(c, 3, false); }
void GameComponent::OnTriggerEnter(const PhysicsContact& c) { contact(c, 1, true); }
void GameComponent::OnTriggerStay(const PhysicsContact& c) { contact(c, 2, true); }
void GameComponent::OnTriggerExit(const PhysicsContact& c) { contact(c, 3, true); }

} // namespace Solvarin
