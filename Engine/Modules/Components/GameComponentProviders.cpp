// Provider bindings of game components: which component of an entity serves a role, the checks and
// companions of construction, the third-person driver and grip records pushed into the built-in
// objects, and the release of every role on disable, fault and destroy.

#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentCall.h"

#include "Core/UUID.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Gameplay/Damage/LegacyHitReaction.h"
#include "Gameplay/Damage/RegionalDamageRuntime.h"
#include "Gameplay/Damage/SkeletalRigRuntime.h"
#include "Gameplay/Player/ThirdPersonController.h"
#include "Gameplay/Player/ThirdPersonGripAccess.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleRegistry.h"
#include "Modules/Components/ProjectHealthView.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace Solvarin {

namespace {

// May serve a role: neither destroyed nor pending removal.
bool eligible(const GameComponent& component)
{
    return !component.isInstanceDestroyed() && !component.isRemovalPending();
}

// A role needs its settings callback: a type flagged without one has nothing to provide.
bool providesView(const GameComponentType& type)
{
    return type.firstPersonView && type.firstPersonViewEntry.view;
}
bool providesLocomotion(const GameComponentType& type)
{
    return type.firstPersonLocomotion && type.firstPersonLocomotionEntry.locomotion;
}
// No separate flag exists for this role: the settings callback alone makes a type a driver.
bool providesDriver(const GameComponentType& type) { return type.thirdPersonDriver.settings != nullptr; }

// The first game component of `entity`, in attach order, that passes `test`.
template <class Test>
GameComponent* firstComponent(const Entity* entity, Test&& test)
{
    // A null entity counts as having no components, so the role lookups built on this accept null.
    if (!entity)
        return nullptr;
    for (const auto& component : entity->getComponents()) {
        // Built-in components sit in the same list; for them the cast gives null and the walk goes
        // on.
        auto* game = dynamic_cast<GameComponent*>(component.get());
        if (game && test(*game))
            return game;
    }
    return nullptr;
}

// The first eligible component with an instance whose type provides the role.
GameComponent* roleOwner(const Entity* entity, bool (*provides)(const GameComponentType&))
{
    return firstComponent(entity, [&](const GameComponent& game) {
        // The instance is tested before the type is dereferenced, so keep this order: a component
        // whose type is not loaded has no instance and stops there.
        return eligible(game) && game.moduleInstance() && provides(*game.getType());
    });
}

// The id of the one type of the entity's scene that `qualifies`, walked in id order; empty for none
// or several.
template <class Qualifies>
std::string uniqueType(const Entity* entity, Qualifies&& qualifies)
{
    if (!entity || !entity->getScene())
        return {};
    auto& registry = moduleRegistry();
    // Held until the return, because `ordered` borrows raw pointers to types the registry owns.
    // `qualifies` also runs under this lock, so it should stay a plain look at the type.
    std::lock_guard lock(registry.mutex);
    if (!registry.owner.isCurrent())
        return {};
    const ComponentTypeMap& types = sceneScopeLocked(registry, entity->getScene()).types;
    const std::map<std::string, const GameComponentType*> ordered = [&] {
        std::map<std::string, const GameComponentType*> out;
        for (const auto& [id, type] : types)
            out.emplace(id, type.get());
        return out;
    }();
    std::string found;
    for (const auto& [id, type] : ordered) {
        if (!type || !qualifies(*type))
            continue;
        // A second match ends the walk. If "a" and "c" both qualify, `found` is "a" when "c" comes
        // up and the answer is empty, which callers cannot tell from no match.
        if (!found.empty())
            return {};
        found = id;
    }
    return found;
}

// Refuses NaN and infinities as well as size; both limits are inclusive, so 1000000 and -1000000
// pass.
bool boundedValue(float value)
{
    return std::isfinite(value) && std::fabs(value) <= 1000000.0f;
}

// Null, or at most `limit` bytes; `required` also refuses null and empty.
bool gripText(const char* text, bool required)
{
    if (!text)
        return !required;
    // Scanning stops after 257 bytes, so text without a terminator is not read further. A length
    // of 256 passes, while 257 means the text is too long.
    const size_t length = strnlen(text, 257);
    return length <= 256 && (!required || length > 0);
}

// The grip record's rules, in the host's order; the held entity's UUID (0 for none) on success.
bool acceptsGrip(const SVThirdPersonGrip& grip, uint64_t& held)
{
    if (!gripText(grip.gripName, true))
        return false;
    if (!(std::isfinite(grip.weight) && grip.weight >= 0.0f && grip.weight <= 1.0f))
        return false;
    // A weight above zero makes all three bone names mandatory. At weight 0 three null names pass;
    // at 0.5 a single null or empty one refuses the whole grip.
    for (const char* bone : grip.boneNames)
        if (!gripText(bone, grip.weight > 0.0f))
            return false;
    for (float value : grip.gripValues)
        if (!boundedValue(value))
            return false;
    // A null or empty entity string is a valid grip that holds nothing, so this path succeeds with
    // 0.
    held = 0;
    if (!grip.heldEntity || grip.heldEntity[0] == '\0')
        return true;
    UUID uuid;
    // The text must be exactly 16 characters; a bound of 17 is enough to tell 16 from longer. A
    // UUID of zero is refused because zero already stands for "nothing held".
    if (strnlen(grip.heldEntity, 17) != 16 || !UUID::TryParse(grip.heldEntity, uuid) || uuid.value() == 0)
        return false;
    held = uuid.value();
    return true;
}

// The controller `owner` drives through its driver handle, unless it is pending removal.
ThirdPersonController* drivenController(const GameComponent& owner)
{
    Entity* entity = owner.getEntity();
    auto* controller = entity ? entity->getComponent<ThirdPersonController>() : nullptr;
    // The handle comparison matters because the entity's controller may belong to another
    // component or to none. Null therefore covers both "no controller" and "not this component's
    // controller".
    return controller && controller->getDriverHandle() == owner.getInstanceId()
            && !controller->isRemovalPending()
        ? controller
        : nullptr;
}

// What the driven controller calls: it reaches the component only while the hook lives.
class GameComponentDriverHook final : public ThirdPersonDriverHook {
public:
    // Only a reference is kept, so the hook must not be called after its owner is gone;
    // releaseProviders takes it away from the driven controller.
    explicit GameComponentDriverHook(const GameComponent& owner)
        : m_owner(owner)
    {
    }
    const ThirdPersonGripSettings* grip() const override
    {
        // The fault check is made here because thirdPersonGrip() does not make it. The pointer is
        // borrowed from the owner, which rewrites the settings in place on each successful sync.
        return m_owner.isFaulted() ? nullptr : m_owner.thirdPersonGrip();
    }

private:
    const GameComponent& m_owner;
};

// Takes the first usable grip in attach order; a faulted, disabled or departing component is
// passed over and a later one can serve. Expects a non-null entity.
const ThirdPersonGripSettings* resolveThirdPersonGrip(const Entity* entity)
{
    for (const auto& component : entity->getComponents()) {
        const auto* game = dynamic_cast<const GameComponent*>(component.get());
        if (!game || game->isFaulted())
            continue;
        if (const ThirdPersonGripSettings* grip = game->thirdPersonGrip())
            return grip;
    }
    return nullptr;
}

// The variable exists for its initializer, which registers the resolver during static
// initialization. Nothing reads the value afterwards.
[[maybe_unused]] const bool s_gripAccessInstalled = [] {
    ThirdPersonGripAccess::installResolver(&resolveThirdPersonGrip);
    return true;
}();

} // namespace

GameComponent* GameModules::firstPersonViewOwner(const Entity* entity)
{
    return roleOwner(entity, &providesView);
}

GameComponent* GameModules::firstPersonLocomotionOwner(const Entity* entity)
{
    return roleOwner(entity, &providesLocomotion);
}

GameComponent* GameModules::thirdPersonDriverOwner(const Entity* entity)
{
    return roleOwner(entity, &providesDriver);
}

// Judged by what the component holds, not by what its type declares: a type with a regional damage
// entry does not count until regionalDamage() returns something.
GameComponent* GameModules::regionalDamageOwner(const Entity* entity)
{
    return firstComponent(
        entity, [](const GameComponent& game) { return eligible(game) && game.regionalDamage(); });
}

GameComponent* GameModules::skeletalRigOwner(const Entity* entity)
{
    return firstComponent(
        entity, [](const GameComponent& game) { return eligible(game) && game.skeletalRig(); });
}

// Never lacks an answer: an entity without an owner, and an owner whose profile pointer is null,
// both get the legacy profile. The reference may point into the provider's data, so read it at
// once instead of storing it.
const SVRegionalHitReactionProfile& GameModules::regionalHitReactionProfile(const Entity* entity)
{
    const GameComponent* owner = regionalDamageOwner(entity);
    const SVRegionalHitReactionProfile* profile
        = owner ? owner->regionalDamage()->hitReactionProfile : nullptr;
    return profile ? *profile : LegacyHitReaction::profile;
}

// Applies the same test as firstPersonViewOwner, but to the types of the scene, so it can answer
// for an entity that has no such component yet.
std::string GameModules::uniqueFirstPersonViewType(const Entity* entity)
{
    return uniqueType(entity, &providesView);
}

std::string GameModules::uniqueFirstPersonLocomotionType(const Entity* entity)
{
    return uniqueType(entity, &providesLocomotion);
}

std::string GameModules::uniqueThirdPersonDriverType(const Entity* entity)
{
    return uniqueType(entity, &providesDriver);
}

GameComponent* GameModules::actorDriverOwner(Entity* entity)
{
    return firstComponent(
        entity, [](const GameComponent& game) { return eligible(game) && game.actorDriver(); });
}

std::string GameModules::uniqueActorDriverType(Entity* entity)
{
    return uniqueType(
        entity, [](const GameComponentType& type) { return type.actorDriver.settings != nullptr; });
}

// Names are compared exactly and the callback itself is not looked at. Two types offering the same
// action give an empty answer, as does an empty action name.
std::string GameModules::uniqueTypeWithAction(const Entity* entity, const std::string& action)
{
    if (action.empty())
        return {};
    return uniqueType(entity, [&](const GameComponentType& type) {
        for (const auto& [name, callback] : type.componentActions)
            if (name == action)
                return true;
        return false;
    });
}

// Speaks for this component alone: pending removal and whether another component owns the role are
// not considered.
bool GameComponent::hasThirdPersonDriver() const
{
    return hasModuleInstance() && !m_instanceDestroyed && providesDriver(*m_type);
}

// Disabling only hides the grip. The settings stay in place, so enabling shows the last accepted
// record again without a new call.
const ThirdPersonGripSettings* GameComponent::thirdPersonGrip() const
{
    return m_instance && !m_instanceDestroyed && isEnabled() && !isRemovalPending() ? m_thirdPersonGrip.get()
                                                                                    : nullptr;
}

// Returns an empty string on success, and also when there is no instance or it has faulted; any
// other text is the refusal. The entity comes as a parameter because the component is not attached
// yet.
std::string GameComponent::bindProviders(Entity* entity)
{
    if (!hasModuleInstance() || m_faulted)
        return {};
    // Another component of the entity passing `test`; this one is not attached yet.
    const auto another = [&](auto&& test) {
        return firstComponent(entity, [&](const GameComponent& game) { return &game != this && test(game); })
            != nullptr;
    };
    // Uses the same conditions as roleOwner, so a component pending removal does not block its
    // replacement.
    const auto provider = [&](bool (*provides)(const GameComponentType&)) {
        return another([&](const GameComponent& game) {
            return eligible(game) && game.moduleInstance() && provides(*game.getType());
        });
    };
    const GameComponentType& type = *m_type;
    if (providesView(type) && provider(&providesView))
        return "Entity already has a first-person view";
    if (providesLocomotion(type) && provider(&providesLocomotion))
        return "Entity already has a first-person locomotion provider";
    // An existing controller is refused too, whoever made it, since syncThirdPersonDriver attaches
    // one of its own and will not add a second.
    if (providesDriver(type)
        && (provider(&providesDriver) || (entity && entity->getComponent<ThirdPersonController>())))
        return "Entity already has a third-person driver";
    if (type.thirdPersonGrip.grip) {
        // The destroyed flag is not consulted: a grip lives until its owner is deleted.
        if (another([](const GameComponent& game) {
                return !game.isRemovalPending() && game.moduleInstance() && game.m_thirdPersonGrip;
            }))
            return "Entity already has a third-person grip provider";
        // Created before the sync because syncThirdPersonGrip refuses when there is no object to
        // fill.
        m_thirdPersonGrip = std::make_unique<ThirdPersonGripSettings>();
        if (!syncThirdPersonGrip())
            return "Invalid third-person grip settings";
    }
    // This component is judged by its type's callback, since its runtime is not made yet; the
    // others are judged by the runtime they hold.
    if (type.regionalDamage.create
        && another([](const GameComponent& game) { return eligible(game) && game.regionalDamage(); }))
        return "Entity already has a regional damage provider";
    if (type.skeletalRig.profile
        && another([](const GameComponent& game) { return eligible(game) && game.skeletalRig(); }))
        return "Entity already has a project skeletal rig";
    // bindDamageRuntimes returns nothing, so trouble shows only as a fault. m_faulted was clear on
    // entry; if it is set now, its message becomes the refusal.
    bindDamageRuntimes();
    if (m_faulted)
        return m_faultMessage;
    // Made last, so a refused component never gets a health view, which is built on this component
    // and its instance.
    if (type.healthProvider.read)
        m_healthView = std::make_unique<ProjectHealthView>(*this, type.healthProvider, m_instance);
    return {};
}

// True means "nothing wrong", not "controller attached": a component that is unattached, or not
// the first provider in attach order, also answers true.
bool GameComponent::syncThirdPersonDriver()
{
    Entity* entity = getEntity();
    if (!hasModuleInstance() || !providesDriver(*m_type))
        return false;
    // A record's fields are applied before the component is attached: the controller binds at attach.
    if (!entity)
        return true;
    SVThirdPersonDriverSettings settings {};
    int answer = 0;
    const SVThirdPersonDriverSettingsFn read = m_type->thirdPersonDriver.settings;
    void* instance = m_instance;
    // The chain stops at the first failure, so settings are checked only when the callback ran and
    // answered 1, and no controller sees them before they are accepted.
    if (!providerCall(*this, true, [&] { answer = read(instance, &settings); }) || answer != 1
        || !ThirdPersonController::acceptsProjectSettings(settings))
        return false;
    if (!m_thirdPersonHook)
        m_thirdPersonHook = std::make_shared<GameComponentDriverHook>(*this);
    // Only an enabled driver hands its controller the hook; enabling hands it over later.
    const std::shared_ptr<ThirdPersonDriverHook> hook = isEnabled() ? m_thirdPersonHook : nullptr;
    // A controller already driven by this component is updated in place, so repeated syncs do not
    // attach another.
    if (ThirdPersonController* controller = drivenController(*this)) {
        controller->applyProjectSettings(settings);
        controller->setDriverHook(hook);
        return true;
    }
    // Another eligible driver comes first in attach order and owns the role; leaving it alone is
    // not an error.
    if (GameModules::thirdPersonDriverOwner(entity) != this)
        return true;
    // The controller found here carries another handle or is pending removal, so the sync fails
    // without attaching a second one.
    if (entity->getComponent<ThirdPersonController>())
        return false;
    // The constructor receives the address of a local record, which is alive only until this
    // function returns.
    auto* controller = dynamic_cast<ThirdPersonController*>(entity->attachComponent(
        std::make_unique<ThirdPersonController>(0, getInstanceId(), &settings, isEnabled())));
    // The handle is compared because attachComponent may hand back nothing, or a controller that
    // is not the one just built.
    if (!controller || controller->getDriverHandle() != getInstanceId())
        return false;
    controller->setDriverHook(hook);
    return true;
}

// Reads into a local record, checks it, then replaces the stored settings in one assignment. Any
// refusal returns before that, so the previous grip stays whole.
bool GameComponent::syncThirdPersonGrip()
{
    if (!hasModuleInstance() || !m_type->thirdPersonGrip.grip || !m_thirdPersonGrip)
        return false;
    SVThirdPersonGrip grip {};
    int answer = 0;
    const SVThirdPersonGripFn read = m_type->thirdPersonGrip.grip;
    void* instance = m_instance;
    uint64_t held = 0;
    if (!providerCall(*this, true, [&] { answer = read(instance, &grip); }) || answer != 1
        || !acceptsGrip(grip, held))
        return false;
    // Copies the text, so the module's pointers are not needed after this call; a null name
    // becomes an empty string.
    const auto text = [](const char* value) { return std::string(value ? value : ""); };
    const float* v = grip.gripValues;
    ThirdPersonGripSettings settings;
    settings.propId = held;
    settings.weaponBone = text(grip.gripName);
    settings.supportRootBone = text(grip.boneNames[0]);
    settings.supportMiddleBone = text(grip.boneNames[1]);
    settings.supportEndBone = text(grip.boneNames[2]);
    // The nine values are three triples: 0 to 2 position, 3 to 5 rotation, 6 to 8 support target.
    settings.positionOffset = {v[0], v[1], v[2]};
    settings.rotationOffset = {v[3], v[4], v[5]};
    settings.supportTarget = {v[6], v[7], v[8]};
    settings.supportWeight = grip.weight;
    *m_thirdPersonGrip = std::move(settings);
    return true;
}

// Each sync stands left of `&& ok`, so it runs even after an earlier one failed. Written as `ok &&
// sync()`, one failure would skip the rest.
bool GameComponent::syncProviders()
{
    if (!hasModuleInstance() || m_faulted)
        return false;
    bool ok = true;
    if (providesView(*m_type))
        ok = syncFirstPersonView() && ok;
    if (providesLocomotion(*m_type))
        ok = syncFirstPersonLocomotion() && ok;
    if (providesDriver(*m_type))
        ok = syncThirdPersonDriver() && ok;
    if (m_thirdPersonGrip)
        ok = syncThirdPersonGrip() && ok;
    if (m_regionalDamage)
        ok = syncRegionalDamageSettings() && ok;
    if (m_skeletalRig)
        ok = syncSkeletalRigSettings() && ok;
    return ok;
}

void GameComponent::syncProvidersFor(bool creating)
{
    if (!hasModuleInstance() || m_instanceDestroyed || m_faulted)
        return;
    struct Step {
        bool (*provides)(const GameComponentType&);
        bool (GameComponent::*sync)();
        const char* onCreate;
        const char* onEnable;
    };
    // A null message means the step is skipped in that phase. The driver has no enable message, so
    // enabling does not read its settings again.
    static constexpr Step kSteps[] = {
        {&providesView, &GameComponent::syncFirstPersonView, "Cannot bind first-person view",
            "Cannot enable first-person view"},
        {&providesLocomotion, &GameComponent::syncFirstPersonLocomotion,
            "Cannot bind first-person locomotion", "Cannot enable first-person locomotion"},
        {&providesDriver, &GameComponent::syncThirdPersonDriver, "Cannot attach third-person driver",
            nullptr},
    };
    for (const Step& step : kSteps) {
        const char* refusal = creating ? step.onCreate : step.onEnable;
        if (refusal && step.provides(*m_type) && !(this->*step.sync)()) {
            // The first refusal faults the component and ends the walk, so later roles are left
            // unsynced.
            fault(refusal);
            return;
        }
    }
    if (creating)
        return;
    // Enabling takes the driven controller back with its hook.
    if (ThirdPersonController* controller = drivenController(*this)) {
        controller->setEnabled(true);
        // There is no hook until a driver sync has accepted settings; the controller then keeps
        // what it has.
        if (m_thirdPersonHook)
            controller->setDriverHook(m_thirdPersonHook);
    }
}

// Releases the controllers' side only: the grip, damage and health objects stay with the
// component. Without an entity there is nothing to release.
void GameComponent::releaseProviders(bool destroying)
{
    Entity* entity = getEntity();
    if (!entity)
        return;
    if (auto* controller = entity->getComponent<FirstPersonController>())
        controller->releaseProjectRoles(getInstanceId());
    ThirdPersonController* controller = drivenController(*this);
    if (!controller)
        return;
    // The hook goes first, so nothing that disabling sets off can reach the component through it.
    controller->setDriverHook({});
    controller->setEnabled(false);
    // A mere disable or fault leaves the controller attached, ready for syncProvidersFor to enable
    // again. Only destruction asks the scene to remove it.
    if (destroying && entity->getScene())
        entity->getScene()->requestRemoveComponent(entity, controller);
}

} // namespace Solvarin
