/*
 * Health reads and commands pass through one guarded provider call and one validity check, so a
 * caller gets either a checked state or a failure. Setting health and applying damage end alike:
 * once the state shows no health left and the owner has started, the module is told to mark itself
 * dead, and its answer decides whether the entity is destroyed. Nothing but the last damage record
 * and its revision is stored here between calls.
 */
#include "Modules/Components/ProjectHealthView.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentCall.h"
#include "Modules/Components/Reflection/ModuleReflection.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <cmath>
#include <optional>

namespace Solvarin {

namespace {

// The chained comparisons keep 0 <= minimum <= current <= maximum: minimum 10, maximum 100 and
// current 5 is refused. An all-zero state passes.
bool validState(const SVHealthState& state)
{
    return std::isfinite(state.current) && std::isfinite(state.maximum) && std::isfinite(state.minimum)
        && state.minimum >= 0.0f && state.maximum >= state.minimum && state.current >= state.minimum
        && state.current <= state.maximum && state.flags <= 3u;
}

void destroyWithScene(Entity* entity)
{
    if (entity && entity->getScene())
        entity->getScene()->destroyEntity(entity);
}

} // namespace

ProjectHealthView::ProjectHealthView(GameComponent& owner, const SVHealthProvider& provider, void* instance)
    : m_owner(owner)
    , m_provider(provider)
    , m_instance(instance)
{
    followOwnerEntity();
}

void ProjectHealthView::followOwnerEntity()
{
    // An entity already bound is kept, so the call can be repeated; with no owner entity yet it
    // does nothing.
    if (!getEntity() && m_owner.getEntity())
        bindEntity(m_owner.getEntity());
}

uint64_t ProjectHealthView::getInstanceId() const
{
    return m_owner.getInstanceId();
}

bool ProjectHealthView::isRemovalPending() const
{
    return m_owner.isRemovalPending();
}

void ProjectHealthView::markStarted(bool started)
{
    m_owner.markStarted(started);
}

bool ProjectHealthView::ownerStarted() const
{
    return m_owner.isStarted();
}

// A thrown exception is a failed answer, not a fault (it is caught inside the guard); a crash still
// faults the owner through its guard.
template <class F>
int ProjectHealthView::callProvider(F&& call) const
{
    int result = 0;
    auto run = [&] {
        // The scope lives inside the guarded lambda, so its destructor ends the observation on a
        // normal return and on a caught throw alike.
        ModuleReflection::ObservationScope observing;
        try {
            result = call();
        } catch (...) {
            result = 0;
        }
    };
    if (!m_owner.moduleCall("health provider raised an unknown error", run))
        return 0;
    return result;
}

SVHealthState ProjectHealthView::read() const
{
    SVHealthState state {};
    if (!m_provider.read || m_owner.isFaulted() || !m_instance)
        return state;
    // Only an answer of exactly 1 counts. A failing provider may have filled part of `state`, so a
    // fresh zero state is returned instead.
    if (callProvider([&] { return m_provider.read(m_instance, &state); }) != 1 || !validState(state))
        return SVHealthState {};
    return state;
}

bool ProjectHealthView::command(uint32_t code, float value, SVHealthState* out)
{
    if (!std::isfinite(value) || !m_provider.command || m_owner.isFaulted() || !m_instance)
        return false;
    SVHealthState state {};
    if (callProvider([&] { return m_provider.command(m_instance, code, &state, value); }) != 1
        || !validState(state))
        return false;
    // Written last, so a failed command leaves the caller's state untouched.
    if (out)
        *out = state;
    return true;
}

bool ProjectHealthView::markDead()
{
    SVHealthState state {};
    return command(MarkDead, 0.0f, &state) && (state.flags & SV_HEALTH_DESTROY_ON_DEATH) != 0;
}

void ProjectHealthView::setCurrentHealth(float v)
{
    SVHealthState state {};
    // The module's resulting health decides, not `v`: if 0 is requested and the module answers 10,
    // nothing dies.
    if (!command(SetCurrent, v, &state) || state.current > 0.0f || !ownerStarted())
        return;
    // Health already marked dead gets no second mark and no second destruction.
    if (isDead())
        return;
    if (markDead())
        destroyWithScene(m_owner.getEntity());
}

bool ProjectHealthView::applyDamage(const BallisticImpactContext& impact)
{
    const float amount = impact.amount();
    // The negated comparison also rejects NaN, which a plain `amount <= 0.0f` would let through to
    // the next test.
    if (!(amount > 0.0f) || !std::isfinite(amount))
        return false;
    Entity* entity = m_owner.getEntity();
    // Destruction, removal and creation that the module or notified components ask for wait for it.
    const SceneBracket scope(m_owner);
    // A hit on a dead entity still reaches the listeners, but no damage is sent or recorded.
    if (isDead()) {
        if (entity)
            entity->notifyDamageImpact(impact);
        return false;
    }
    BallisticImpactContext recorded = impact;
    recorded.damage = amount;
    SVHealthState state {};
    if (!command(ApplyDamage, amount, &state))
        return false;
    recorded.lethal = state.current <= 0.0f;
    recorded.bindEntityIds();
    m_lastDamageInfo = std::move(recorded);
    ++m_damageRevision;
    // Removing the owner directly is not deferred: the token tells whether this view survived.
    const Lifetime alive = viewLifetime();
    // The listeners hear a copy: one that removes the owner frees this record while the others still read it.
    if (entity) {
        const BallisticImpactContext notified = m_lastDamageInfo;
        entity->notifyDamageImpact(notified);
    }
    // Past this point members are used again, so an expired token must return first.
    if (alive.expired())
        return false;
    // Health is read again because a listener may have changed it since the command; healing from
    // 0 to 20 here prevents the death.
    if (read().current > 0.0f || !ownerStarted()) {
        reportAppliedDamage(*this, m_lastDamageInfo);
        return false;
    }
    if (!isDead() && markDead())
        destroyWithScene(entity);
    reportAppliedDamage(*this, m_lastDamageInfo);
    return true;
}

} // namespace Solvarin
