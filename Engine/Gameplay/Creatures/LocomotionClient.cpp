/*
 * Puts locomotion questions to a module's function table and checks the answers before the
 * creature uses them. bind fills m_binding, and the other calls go through ActorRules::invoke,
 * which decides whether the module is called at all. Answers land in local variables first, so a
 * refused call or a bad value never reaches the caller's output. After a rebind the rig has to be
 * handed over again, which rigBindPending tracks.
 */
#include "Gameplay/Creatures/LocomotionClient.h"

#include "Core/Math/Finite.h"

#include <cmath>

namespace Solvarin {
namespace {

const SVActorLocomotionRulesService* locomotionRules(const ActorRules::Binding& binding)
{
    return static_cast<const SVActorLocomotionRulesService*>(binding.table);
}

} // namespace

bool LocomotionClient::bind(Entity* entity, const std::string& identifier)
{
    bool confirmed = false;
    const bool bound = ActorRules::bindComponent(m_binding, entity, identifier, sizeof(SVActorLocomotionRulesService),
        [this](const SVHostAPI* host, uint64_t handle, SVComponentHandle* out) {
            // The table is read from m_binding when the lambda runs, not when it is created, so it
            // is the one being bound at that moment.
            return locomotionRules(m_binding)->attach(host, handle, out);
        },
        confirmed);
    // Raised even when binding fails; only a confirmed, unchanged binding keeps the flag as it
    // was.
    if (!confirmed)
        rigBindPending = true;
    return bound;
}

bool LocomotionClient::valid() const { return ActorRules::componentValid(m_binding); }

bool LocomotionClient::bindRig(Entity* rig)
{
    ActorRulesHost* host = ActorRulesHost::installed();
    if (!host)
        return false;
    const uint64_t rigHandle = rig ? host->handleFor(rig) : 0;
    const auto* table = locomotionRules(m_binding);
    // The table and both ids are copied before the call, so the lambda does not depend on
    // m_binding. Unbound, the copy is empty and must not be called; invoke refuses first.
    const SVActorLocomotionRulesService copy = table ? *table : SVActorLocomotionRulesService {};
    const SVHostAPI* api = host->hostTable();
    const uint64_t handle = m_binding.handle;
    const uint64_t component = m_binding.component.component;
    if (!ActorRules::invoke(m_binding, true, [&] { return copy.bindRig(api, handle, component, rigHandle); }))
        return false;
    rigBindPending = false;
    return true;
}

bool LocomotionClient::solveGait(int32_t gait, float value, bool running, SVActorGait& out)
{
    ActorRulesHost* host = ActorRulesHost::installed();
    const auto* table = locomotionRules(m_binding);
    SVActorGait answer {};
    // The host test comes first because the lambda dereferences host.
    if (!host || !ActorRules::invoke(m_binding, true, [&] {
            return table->solveGait(host->hostTable(), m_binding.handle, m_binding.component.component, gait,
                running ? 1 : 0, &answer, value);
        }))
        return false;
    // Infinity would pass the >= 0 tests, hence the separate finite checks. One bad field rejects
    // the whole answer: a flag of 2 fails even if speed, rate, stride and blend are fine.
    const bool accepted = Math::finite(answer.speed) && answer.speed >= 0.0f && Math::finite(answer.rate)
        && answer.rate >= 0.0f && Math::finite(answer.stride) && answer.stride >= 0.0f
        && ActorRules::within(answer.blend[0], 1.0f) && ActorRules::within(answer.blend[1], 1.0f)
        && answer.flag < 2;
    if (!accepted)
        return false;
    out = answer;
    return true;
}

bool LocomotionClient::resolveSteering(const Math::Vector3& direction, float speed, float dt, Math::Vector3& out)
{
    ActorRulesHost* host = ActorRulesHost::installed();
    const auto* table = locomotionRules(m_binding);
    SVVec3 answer {};
    if (!host || !ActorRules::invoke(m_binding, true, [&] {
            return table->resolveSteering(host->hostTable(), m_binding.handle, m_binding.component.component,
                &answer, direction.x, direction.y, direction.z, speed, dt);
        }))
        return false;
    // Only finiteness is checked; the length is not limited, and a zero vector is accepted.
    if (!Math::finite(answer.x) || !Math::finite(answer.y) || !Math::finite(answer.z))
        return false;
    out = {answer.x, answer.y, answer.z};
    return true;
}

std::pair<float, float> LocomotionClient::getContactPhases(int32_t clip, bool running)
{
    ActorRulesHost* host = ActorRulesHost::installed();
    const auto* table = locomotionRules(m_binding);
    float phases[2] = {0.0f, 0.0f};
    if (!host || !ActorRules::invoke(m_binding, true, [&] {
            return table->getContactPhases(host->hostTable(), m_binding.handle, m_binding.component.component, clip,
                running ? 1 : 0, &phases);
        }))
        return {0.0f, 0.0f};
    // Both phases stand or fall together: 0.3 with 1.2 yields (0, 0), which a caller cannot tell
    // from a real answer of two zeros.
    if (!ActorRules::within(phases[0], 1.0f) || !ActorRules::within(phases[1], 1.0f))
        return {0.0f, 0.0f};
    return {phases[0], phases[1]};
}

} // namespace Solvarin
