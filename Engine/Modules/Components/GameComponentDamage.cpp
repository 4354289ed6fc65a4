// The damage runtimes a game component owns: the regional damage runtime and the skeletal rig, their
// creation, settings, per-frame updates and impacts, and the module calls they make through the
// interfaces the gameplay floor declares.

#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentCall.h"

#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Damage/RegionalDamageRuntime.h"
#include "Gameplay/Damage/SkeletalRigRuntime.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Services/World/ModuleEntityParameters.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Solvarin {

namespace {

// Gives the regional damage runtime its answers from the module. Each provider function runs
// inside providerCall, with the function pointer taken from a copy of the provider table. The
// owner is held by reference and the instance as a bare pointer, so both must outlive this object;
// GameComponent keeps it inside the runtime it owns and drops that runtime in
// shutdownDamageRuntimes.
class ModuleRegionalDamage final : public RegionalDamageModule {
public:
    ModuleRegionalDamage(GameComponent& owner, const SVRegionalDamageProvider& provider, void* instance)
        : m_owner(owner)
        , m_provider(provider)
        , m_instance(instance)
    {
    }

    // True needs both a completed call and an answer of exactly 1; any other answer counts as a
    // refusal.
    bool judgeImpact(const SVRegionalImpact& impact, SVRegionalImpactResult& out) override
    {
        std::memset(&out, 0, sizeof(out));
        int answer = 0;
        const auto judge = m_provider.impact;
        if (!providerCall(m_owner, true, [&] { answer = judge(m_instance, &impact, &out); }) || answer != 1) {
            // Cleared a second time because the module may have filled part of the record before
            // it failed or refused, and the runtime must not see those leftovers.
            std::memset(&out, 0, sizeof(out));
            return false;
        }
        return true;
    }

    // The record is not cleared here, so the caller may use it only after a true return.
    bool mobility(SVRegionalMobility& out) override
    {
        const auto mobility = m_provider.mobility;
        return providerCall(m_owner, true, [&] { mobility(m_instance, &out); });
    }

    void recover() override
    {
        const auto recover = m_provider.getUp;
        providerCall(m_owner, true, [&] { recover(m_instance); });
    }

    void update(float dt) override
    {
        const auto update = m_provider.update;
        providerCall(m_owner, true, [&] { update(m_instance, dt); });
    }

    void dismembered(uint32_t region, uint32_t left, uint32_t mask) override
    {
        const auto dismembered = m_provider.dismembered;
        providerCall(m_owner, true, [&] { dismembered(m_instance, region, left, mask); });
    }

    // The module function gets just the two coordinates and no instance. Region 0 accompanies a
    // failed call, but a module may also answer 0, so the return value is what tells the two
    // apart.
    bool classify(float height, float lateral, uint32_t& region) override
    {
        region = 0;
        const auto classify = m_provider.classify;
        if (!providerCall(m_owner, true, [&] { region = classify(height, lateral); })) {
            region = 0;
            return false;
        }
        return true;
    }

    bool impactSound(const SVRegionalImpactSound& sound) override
    {
        int answer = 0;
        const auto play = m_provider.audio;
        // The answer is tested only when the call itself completed. It starts at 0, so a sound
        // counts as handled only if the module says so with 1.
        return providerCall(m_owner, false, [&] { answer = play(m_instance, &sound); }) && answer == 1;
    }

    // Adds the component with an empty JSON object, then writes the values in their given order
    // through writeValue. The first refused value ends the work: with three values and the second
    // refused, the component stays on the part, the first value is written and the third is not
    // tried.
    bool equipDetachedPart(Entity* part, const std::string& typeName,
        const std::vector<std::pair<std::string, SVValue>>& values) override
    {
        try {
            GameComponent* component = GameModules::add(part, typeName, nlohmann::json::object());
            if (!component)
                return false;
            for (const auto& [name, value] : values)
                if (!component->writeValue(name.c_str(), value))
                    return false;
            return true;
        } catch (...) {
            // Exceptions stop here and become a plain false, so a part that cannot be equipped
            // does not interrupt the runtime that asked for it.
            return false;
        }
    }

private:
    GameComponent& m_owner;
    SVRegionalDamageProvider m_provider;
    void* m_instance;
};

// The rig's counterpart to the class above. The provider table is copied but its profile stays a
// pointer, and impactStrength reads it without a test; bindDamageRuntimes builds this object only
// when the profile is set.
class ModuleSkeletalRig final : public SkeletalRigModule {
public:
    ModuleSkeletalRig(GameComponent& owner, const SVSkeletalRigProvider& provider)
        : m_owner(owner)
        , m_provider(provider)
    {
    }

    // A failed call gives a strength of 0, so the rig gets a number in either case.
    float impactStrength(float amount, float energy) override
    {
        float strength = 0.0f;
        const auto function = m_provider.profile->impactStrength;
        if (!providerCall(m_owner, true, [&] { strength = function(amount, energy); }))
            return 0.0f;
        return strength;
    }

    bool readParameter(const char* name, double& value) override
    {
        return m_owner.readEntityParameter(name, value);
    }

    void corpseTaken() override
    {
        // The signal is optional and is stored untyped, so it is cast back to a function that
        // takes the instance. A component that is no longer live is not told.
        const auto signal = reinterpret_cast<void (*)(void*)>(m_provider.signal);
        if (!signal || !m_owner.isLive())
            return;
        void* instance = m_owner.moduleInstance();
        // A lifecycle callback: a throw faults the component.
        try {
            // This goes through query under the component's module id instead of providerCall, so
            // the catch below can pass the exception's own text on as the fault reason.
            Modules::Host::query(m_owner.getType()->moduleId, [&] { signal(instance); });
        } catch (const std::exception& error) {
            m_owner.fault(error.what());
        }
    }

private:
    GameComponent& m_owner;
    SVSkeletalRigProvider m_provider;
};

// A component waiting for removal no longer counts as an owner, so its replacement can start on
// the same entity before the old one is gone.
bool eligibleOwner(const GameComponent& component)
{
    return !component.isRemovalPending();
}

} // namespace

// Answers null as soon as removal is pending or shutdown has begun, even while the pointer still
// holds a runtime. Code outside the teardown should come through here and not assume that a bound
// component has a runtime to offer.
RegionalDamageRuntime* GameComponent::regionalDamage() const
{
    return isRemovalPending() || m_damageDestroyed ? nullptr : m_regionalDamage.get();
}

SkeletalRigRuntime* GameComponent::skeletalRig() const
{
    return isRemovalPending() || m_damageDestroyed ? nullptr : m_skeletalRig.get();
}

// Builds whichever runtimes the type declares; a type may have either, both or neither. The
// regional part comes first, and a fault there returns before the rig is built. Settings are read
// last in each part because the sync methods refuse to work without an existing runtime.
void GameComponent::bindDamageRuntimes()
{
    if (!m_type || m_faulted || !m_instance)
        return;
    const SVRegionalDamageProvider& damage = m_type->regionalDamage;
    if (damage.create) {
        SVRegionalDamageState* state = nullptr;
        const auto create = damage.create;
        void* instance = m_instance;
        providerCall(*this, true, [&] { state = create(instance); });
        // Checked before the state so that a failed create call keeps its own fault; without this
        // test it would go on to be reported as a missing state too.
        if (m_faulted)
            return;
        if (!state) {
            fault("Regional damage provider has no state");
            return;
        }
        m_regionalDamage = std::make_unique<RegionalDamageRuntime>(getEntity(), getInstanceId(),
            std::make_unique<ModuleRegionalDamage>(*this, damage, m_instance), state,
            m_type->damagePoseProfile, m_type->hitReactionProfile);
        if (!syncRegionalDamageSettings()) {
            fault("Invalid regional damage settings");
            return;
        }
    }
    const SVSkeletalRigProvider& rig = m_type->skeletalRig;
    if (rig.profile) {
        m_skeletalRig = std::make_unique<SkeletalRigRuntime>(
            *rig.profile, std::make_unique<ModuleSkeletalRig>(*this, rig));
        // The rig takes its entity and enabled flag before its settings are read. Later changes of
        // the flag go through setRigEnabled.
        m_skeletalRig->entity = getEntity();
        m_skeletalRig->enabled = isEnabled();
        if (!syncSkeletalRigSettings())
            fault("Invalid skeletal rig settings");
    }
}

// Reads the module's settings into a local record and checks all of it before the runtime is
// touched, so a refused record leaves the previous settings in force. Flags above 1, non-finite
// numbers and an overlong name refuse the whole record, while finite numbers out of range are only
// clamped.
bool GameComponent::syncRegionalDamageSettings()
{
    if (!m_regionalDamage || !hasModuleInstance())
        return false;
    SVRegionalDamageSettings settings {};
    int answer = 0;
    const auto read = m_type->regionalDamage.settings;
    void* instance = m_instance;
    if (!providerCall(*this, true, [&] { answer = read(instance, &settings); }) || answer != 1)
        return false;
    // The scan stops after 257 characters, so an unterminated name cannot run on. A name of 256
    // characters passes; one of 257 or more measures 257 and is refused.
    const size_t nameLength
        = settings.detachedPartComponent ? strnlen(settings.detachedPartComponent, 257) : 0;
    if (settings.regionalEnabled > 1 || settings.impactAudio > 1 || !std::isfinite(settings.tuning[0])
        || !std::isfinite(settings.tuning[1]) || !std::isfinite(settings.audioGain) || nameLength > 256)
        return false;
    RegionalDamageRuntime& runtime = *m_regionalDamage;
    runtime.regionalEnabled = settings.regionalEnabled == 1;
    runtime.impactAudio = settings.impactAudio == 1;
    // A tuning of 0.9 is stored as 0.85 and one of 0.02 as 0.05. The finite check above has to
    // come first, because clamping does not turn NaN into a number.
    runtime.thresholds[0] = std::clamp(settings.tuning[0], 0.05f, 0.85f);
    runtime.thresholds[1] = std::clamp(settings.tuning[1], 0.1f, 0.95f);
    runtime.audioGain = std::clamp(settings.audioGain, 0.1f, 3.0f);
    runtime.detachedPartComponent = settings.detachedPartComponent ? settings.detachedPartComponent : "";
    // persistentPoseActive is set in startDamageRuntimes and cleared in shutdown, so the pose is
    // applied again only between those two. Switching regional damage off clears the trauma
    // instead.
    if (runtime.regionalEnabled && runtime.persistentPoseActive)
        runtime.applyPersistentDamagePose();
    else if (!runtime.regionalEnabled)
        runtime.resetTrauma();
    return true;
}

// Unlike the regional settings, values out of range are refused and not clamped: an impulse scale
// of 5 fails the whole record. A type without a settings function fails too, and
// bindDamageRuntimes then faults the component.
bool GameComponent::syncSkeletalRigSettings()
{
    if (!m_skeletalRig || !m_type || !m_type->skeletalRig.settings)
        return false;
    SVSkeletalRigSettings settings {};
    int answer = 0;
    const auto read = m_type->skeletalRig.settings;
    void* instance = m_instance;
    if (!providerCall(*this, true, [&] { answer = read(instance, &settings); }) || answer != 1)
        return false;
    if (!(std::isfinite(settings.impulseScale) && settings.impulseScale >= 0.1f
            && settings.impulseScale <= 4.0f)
        || !(std::isfinite(settings.corpseLifetime) && settings.corpseLifetime >= 0.0f
            && settings.corpseLifetime <= 86400.0f))
        return false;
    m_skeletalRig->impulseScale = settings.impulseScale;
    m_skeletalRig->corpseLifetime = settings.corpseLifetime;
    return true;
}

bool GameComponent::readEntityParameter(const char* name, double& value) const
{
    // Set before any check, so each failure leaves 0 in the caller's variable.
    value = 0.0;
    Entity* entity = getEntity();
    if (!name || !entity)
        return false;
    // The entity's parameter blackboard, as a module reads it for its own entity: whatever component
    // or module published the name.
    const uint64_t handle = ModuleHost::handle(entity);
    float read = 0.0f;
    if (ModuleEntityParameters::api()->readParameter(handle, handle, name, &read) != 1)
        return false;
    // The blackboard holds a float, which is widened here: a stored 0.1 arrives as about
    // 0.1000000015, so callers should not compare it with a double literal.
    value = read;
    return true;
}

// Settles ownership first, then connects the surviving runtimes to the entity. The test looks at
// bound runtimes, not started ones: if two components were both bound before either started, the
// first to start gives its runtime up, and the second then finds no rival.
void GameComponent::startDamageRuntimes()
{
    Entity* entity = getEntity();
    if (!entity || m_faulted || !m_instance)
        return;
    // A second owner of the same runtime kind on one entity is refused.
    for (const auto& component : entity->getComponents()) {
        const auto* game = dynamic_cast<const GameComponent*>(component.get());
        if (!game || game == this || !eligibleOwner(*game))
            continue;
        if (m_regionalDamage && game->regionalDamage()) {
            // Dropped before the fault is raised. The loop goes on, but the null pointer now skips
            // this test for the remaining components, and the rig is judged separately.
            m_regionalDamage.reset();
            fault("Entity already has a regional damage provider");
        }
        if (m_skeletalRig && game->skeletalRig()) {
            m_skeletalRig.reset();
            fault("Entity already has a project skeletal rig");
        }
    }
    if (m_skeletalRig)
        m_skeletalRig->entity = entity;
    if (!m_regionalDamage)
        return;
    // The entity is set before the dependencies are bound, and the pose is applied last, once the
    // dependencies and cut materials have been dealt with.
    m_regionalDamage->entity = entity;
    m_regionalDamage->persistentPoseActive = true;
    m_regionalDamage->bindDependencies();
    m_regionalDamage->ensureCutMaterials();
    if (m_regionalDamage->regionalEnabled)
        m_regionalDamage->applyPersistentDamagePose();
}

// A fault stops both runtimes from advancing but does not release them; that is left to
// shutdownDamageRuntimes.
void GameComponent::updateDamageRuntimes(float dt)
{
    if (m_damageDestroyed || m_faulted)
        return;
    if (m_regionalDamage)
        m_regionalDamage->update(dt);
    if (m_skeletalRig)
        m_skeletalRig->OnUpdate(dt);
}

void GameComponent::shutdownDamageRuntimes()
{
    // Set first so that regionalDamage() and skeletalRig() already answer null to anything that
    // asks during the teardown below. A second call finds both pointers empty and does nothing
    // more.
    m_damageDestroyed = true;
    if (m_regionalDamage) {
        RegionalDamageRuntime& runtime = *m_regionalDamage;
        runtime.persistentPoseActive = false;
        Entity* entity = runtime.entity;
        // A destroyed entity skips the trauma reset, yet its renderers still give up the pose
        // below as long as it has a transform.
        if (entity && !entity->isDestroyed())
            runtime.resetTrauma();
        if (entity && entity->getTransform()) {
            std::vector<SkinnedMeshRenderer*> found;
            RegionalDamageRuntime::collectRenderers(entity->getTransform(), found);
            for (SkinnedMeshRenderer* renderer : found)
                renderer->releasePersistentDamagePose(runtime.actorKey);
        }
        // Must stay after the loop: runtime is a reference into this object, and the renderers are
        // released by its actorKey.
        m_regionalDamage.reset();
    }
    if (m_skeletalRig) {
        m_skeletalRig->OnDestroy();
        m_skeletalRig.reset();
    }
}

void GameComponent::bindRigPoseCallback()
{
    if (m_skeletalRig && !m_faulted)
        m_skeletalRig->bindPoseCallback();
}

void GameComponent::setRigEnabled(bool enabled)
{
    if (!m_skeletalRig)
        return;
    m_skeletalRig->enabled = enabled;
    // Disabling tears down the physics of a powered rig at once. Enabling only sets the flag; no
    // physics is built here.
    if (!enabled && m_skeletalRig->powered)
        m_skeletalRig->destroyPhysics();
}

// Passes one impact to up to three receivers in a fixed order. The owned creature driver gets it
// only while it is also the active driver, and the regional runtime only when its health is usable
// and dead; healthUsable() is tested before the health pointer is followed.
void GameComponent::OnDamageImpact(const BallisticImpactContext& impact)
{
    if (isRemovalPending() || m_damageDestroyed)
        return;
    // The creature reacts before the body regions and the rig take the hit.
    if (m_ownedActorDriver && m_actorDriver == m_ownedActorDriver.get())
        m_ownedActorDriver->OnDamageImpact(impact);
    // A living creature's runtime sees the impact through the health revision; only corpse hits come here.
    if (m_regionalDamage && m_regionalDamage->healthUsable() && m_regionalDamage->health->isDead())
        m_regionalDamage->processImpact(impact);
    // The rig gets the impact whether the creature is alive or dead.
    if (m_skeletalRig)
        m_skeletalRig->intakeImpact(impact);
}

} // namespace Solvarin
