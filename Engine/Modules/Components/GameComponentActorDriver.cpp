// The actor driver a game component provides: the creature controller it owns, the module binding the
// controller calls through, and the settings and profiles read from the module and pushed into it.

#include "Modules/Components/GameComponent.h"

#include "Gameplay/Creatures/ActorRulesHost.h"
#include "Gameplay/Creatures/EnemyController.h"
#include "Modules/Services/Actors/ActorDriverRecords.h"
#include "Modules/Host/ModuleCall.h"
#include "Modules/Components/Reflection/ModuleReflection.h"
#include "Scene/Entity.h"

#include <exception>

namespace Solvarin {

namespace {

/// What the controller reaches of its driving component; the component drops it on disable, fault
/// and destroy.
class ModuleActorDriver final : public ActorDriverModule {
public:
    ModuleActorDriver(GameComponent& owner, const GameComponentType& type, void* instance)
        : m_owner(owner)
        , m_combat(type.actorDriverCombat)
        , m_table(&type.actorDriverCombat)
        , m_instance(instance)
    {
    }

    uint64_t ownerId() const override { return m_owner.getInstanceId(); }
    const SVActorLeapMotion* leapMotion() const override { return m_combat.leap; }
    bool resynchronise() override { return m_owner.isLive() && m_owner.syncActorDriverSettings(); }

    // The combat entry's leap hook takes the instance and the 40-byte frame context; its answer is the
    // decision. A refused call (throw, crash, no rules host) is no decision.
    int32_t leapDecision(const EnemyLeapContext& context) override
    {
        static_assert(sizeof(EnemyLeapContext) == 40, "the leap hook's context is 40 bytes");
        using LeapHook = int32_t (*)(void* instance, const EnemyLeapContext* context);
        ActorRulesHost* host = ActorRulesHost::installed();
        if (!host || !m_combat.leapHook || !m_owner.isLive())
            return 0;
        const auto hook = reinterpret_cast<LeapHook>(m_combat.leapHook);
        int32_t answer = 0;
        const bool ran = host->call(m_table, [&] {
            answer = hook(m_instance, &context);
            return 1;
        }, true);
        return ran ? answer : 0;
    }

private:
    GameComponent& m_owner;
    SVActorDriverCombatRegistration m_combat;
    const void* m_table;
    void* m_instance;
};

/// Everything the driver's callbacks answered, before any of it is checked; `combatStart` is unused.
struct DriverAnswers {
    SVActorDriverSettings settings {};
    EnemyDriverProfiles read;
};

// Steps stop at the first refusal, so a later callback is not asked.
bool readAnswers(const GameComponentType& type, void* instance, DriverAnswers& answers)
{
    EnemyDriverProfiles& out = answers.read;
    if (type.actorDriver.settings(instance, &answers.settings) != 1)
        return false;
    if (const auto combat = type.actorDriverCombat.combat; combat && combat(instance, &out.combat) != 1)
        return false;
    if (const auto read = type.actorPresentation.presentation; read && !(out.presentation = read(instance)))
        return false;
    if (const auto read = type.actorMotor.motor; read && !(out.motor = read(instance)))
        return false;
    if (const auto read = type.actorMotionPolicy.motionPolicy; read && !(out.motionPolicy = read(instance)))
        return false;
    if (const SVActorContactRigRegistrationV2& rig = type.actorContactRigV2; rig.contactRig) {
        out.contactRig = rig.contactRig(instance);
        if (!out.contactRig)
            return false;
        out.environmentContacts = rig.environmentContacts(instance);
        if (!out.environmentContacts)
            return false;
    } else if (const auto read = type.actorContactRig.contactRig;
               read && !(out.contactRig = read(instance))) {
        return false;
    }
    if (const auto read = type.actorPlayable.playable)
        out.playable = read(instance);
    if (const auto read = type.actorGroundImpact.groundImpact)
        out.groundImpact = read(instance);
    return true;
}

bool validAnswers(const DriverAnswers& answers, bool combat)
{
    using namespace Modules::Actors;
    const EnemyDriverProfiles& p = answers.read;
    return validSettings(answers.settings) && (!p.presentation || validPresentation(*p.presentation))
        && (!p.motor || validMotor(*p.motor)) && (!p.motionPolicy || validMotionPolicy(*p.motionPolicy))
        && (!p.contactRig || validContactRig(*p.contactRig))
        && (!p.environmentContacts || validEnvironmentContacts(*p.environmentContacts))
        && (!p.playable || validPlayable(*p.playable))
        && (!p.groundImpact || validGroundImpactProfile(*p.groundImpact))
        && (!combat || validCombat(p.combat));
}

// The order in which the creature takes the records.
void applyAnswers(EnemyController& driver, const DriverAnswers& answers, bool combat)
{
    const EnemyDriverProfiles& a = answers.read;
    if (combat)
        driver.applyProjectCombat(a.combat);
    driver.applyProjectSettings(answers.settings);
    // The clip mapping is resolved again by the creature once it has its animation target.
    if (a.presentation && a.presentation != driver.driverProfiles.presentation) {
        driver.driverProfiles.presentation = a.presentation;
        if (driver.skinnedMesh)
            driver.resolveClipMapping();
    }
    // Without a profile or rig the creature takes the built-in ones.
    driver.applyProjectMotor(a.motor);
    driver.applyProjectContactRig(a.contactRig, a.environmentContacts);
    driver.driverProfiles.motionPolicy = a.motionPolicy;
    driver.driverProfiles.playable = a.playable;
    driver.driverProfiles.groundImpact = a.groundImpact;
}

} // namespace

bool GameComponent::syncActorDriverSettings()
{
    EnemyController* driver = m_ownedActorDriver.get();
    if (!driver || !hasModuleInstance() || m_faulted || !m_type->actorDriver.settings)
        return false;
    DriverAnswers answers;
    bool read = false;
    try {
        // The module may not resolve entity handles while it answers.
        ModuleReflection::ObservationScope depth;
        Modules::Host::component(m_type->library.get(), m_type->typeId.c_str(),
            [&] { read = readAnswers(*m_type, m_instance, answers); });
    } catch (const ModuleCrashError& crash) {
        libraryCrashed(crash.what());
        return false;
    } catch (const std::exception&) {
        return false;
    }
    const bool combat = m_type->actorDriverCombat.combat != nullptr;
    if (!read || !validAnswers(answers, combat))
        return false;
    try {
        applyAnswers(*driver, answers, combat);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void GameComponent::bindActorDriver(Entity* entity)
{
    if (!hasModuleInstance() || m_faulted || !m_type->actorDriver.settings)
        return;
    if (entity) {
        for (const auto& component : entity->getComponents()) {
            const auto* game = dynamic_cast<const GameComponent*>(component.get());
            if (game && game != this && !game->isInstanceDestroyed() && !game->isRemovalPending()
                && game->actorDriver()) {
                fault("Entity already has an actor driver");
                return;
            }
        }
    }
    m_ownedActorDriver = std::make_unique<EnemyController>();
    m_actorDriver = m_ownedActorDriver.get();
    m_ownedActorDriver->bindDriverModule(entity, nullptr);
    bindActorDriverModule(isEnabled());
    if (!syncActorDriverSettings())
        fault("Invalid actor driver settings");
}

void GameComponent::bindActorDriverModule(bool bound)
{
    if (!m_ownedActorDriver)
        return;
    if (!bound || !isLive() || m_instanceDestroyed) {
        m_ownedActorDriver->releaseDriverModule();
        m_ownedActorDriver->owner = nullptr;
        m_ownedActorDriver->moduleInstance = nullptr;
        m_ownedActorDriver->leapPolicy = nullptr;
        m_ownedActorDriver->meleeSoundPolicy = nullptr;
        return;
    }
    // A component built before it was attached learns its entity only then.
    Entity* entity = getEntity() ? getEntity() : m_ownedActorDriver->getEntity();
    m_ownedActorDriver->bindDriverModule(
        entity, std::make_unique<ModuleActorDriver>(*this, *m_type, m_instance));
    m_ownedActorDriver->owner = this;
    m_ownedActorDriver->moduleInstance = m_instance;
    // The combat and presentation entries are the leap and melee sound tables the creature calls into;
    // the type keeps them while this component lives.
    m_ownedActorDriver->leapPolicy = m_type->actorDriverCombat.size ? &m_type->actorDriverCombat : nullptr;
    m_ownedActorDriver->meleeSoundPolicy =
        m_type->actorPresentation.size ? &m_type->actorPresentation : nullptr;
}

void GameComponent::releaseActorDriver()
{
    if (!m_ownedActorDriver)
        return;
    m_ownedActorDriver->releaseDriverModule();
    if (m_actorDriver == m_ownedActorDriver.get())
        m_actorDriver = nullptr;
    m_ownedActorDriver.reset();
}

} // namespace Solvarin
