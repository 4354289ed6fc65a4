/*
 * Keeps the hunt state on the engine side and passes it to the bound rules table as plain records.
 * Each call converts the state, invokes the table under ActorRules::invoke and checks the answer
 * before using it. A restored state waits in m_pending until bind or step sends it, and it must be
 * settled before a step can run.
 */
#include "Gameplay/Creatures/HuntClient.h"

#include "Gameplay/Shared/ModuleRecordValues.h"

#include <cmath>

namespace Solvarin {
namespace {

const SVActorHuntRulesService* huntRules(const ActorRules::Binding& binding)
{
    return static_cast<const SVActorHuntRulesService*>(binding.table);
}

SVVec3 record(const Math::Vector3& v) { return {v.x, v.y, v.z}; }
Math::Vector3 vector(const SVVec3& v) { return {v.x, v.y, v.z}; }

} // namespace

SVActorHuntState HuntClient::toRecord(const State& s)
{
    SVActorHuntState r {};
    // A negative phase becomes 0, because the unsigned cast would turn -1 into 4294967295.
    r.phase = static_cast<uint32_t>(s.phase < 0 ? 0 : s.phase);
    r.target = record(s.target);
    r.anchor = record(s.anchor);
    r.observedVelocity = record(s.observedVelocity);
    r.flag = s.flag ? 1u : 0u;
    r.remaining = s.remaining;
    r.sightMemory = s.sightMemory;
    r.pause = s.pause;
    r.legTime = s.legTime;
    r.searchStep = s.searchStep;
    return r;
}

HuntClient::State HuntClient::fromRecord(const SVActorHuntState& r)
{
    State s;
    s.phase = static_cast<int32_t>(r.phase);
    s.target = vector(r.target);
    s.anchor = vector(r.anchor);
    s.observedVelocity = vector(r.observedVelocity);
    s.flag = r.flag != 0;
    s.remaining = r.remaining;
    s.sightMemory = r.sightMemory;
    s.pause = r.pause;
    s.legTime = r.legTime;
    s.searchStep = r.searchStep;
    return s;
}

// Guards everything that enters m_state, since one NaN stored there would be sent back on every
// later call. searchStep is not limited.
bool HuntClient::validOutput(const SVActorHuntOutput& o)
{
    const SVActorHuntState& s = o.state;
    return s.phase <= 4 && o.flags <= 15 && s.flag <= 1 && finiteRecord(s.target) && finiteRecord(s.anchor)
        && finiteRecord(s.observedVelocity) && std::isfinite(s.remaining) && std::isfinite(s.sightMemory)
        && std::isfinite(s.pause) && std::isfinite(s.legTime);
}

bool HuntClient::bind(Entity* entity, const std::string& identifier)
{
    bool confirmed = false;
    const bool bound = ActorRules::bindService(m_binding, entity, identifier, sizeof(SVActorHuntRulesService), confirmed);
    if (!bound) {
        // A refusal before anything changed (off the thread, busy) keeps the flags.
        if (!m_binding.table && m_binding.entity == entity && m_binding.identifier == identifier)
            m_flags = 0;
        return false;
    }
    // Runs for a fresh and a confirmed binding alike, so bind can return false with the table
    // bound when the restore is refused.
    return applyPending();
}

void HuntClient::setPending(const State& state)
{
    m_pending = state;
    m_restorePending = true;
}

bool HuntClient::applyPending()
{
    if (!m_restorePending)
        return true;
    ActorRulesHost* host = ActorRulesHost::installed();
    // Without a host, or off its thread, the saved state stays pending and a later call can try
    // again.
    if (!host || !host->onOwnerThread())
        return false;
    const SVActorHuntState saved = toRecord(m_pending);
    SVActorHuntOutput output {};
    const auto* table = huntRules(m_binding);
    const bool answered = ActorRules::invoke(m_binding, false, [&] { return table->restore(&saved, &output); });
    if (answered && validOutput(output)) {
        m_state = fromRecord(output.state);
        m_flags = output.flags;
        m_restorePending = false;
        return true;
    }
    // Past the thread check there is a single attempt: a refusal also drops the saved state, so
    // the next step starts from a default State.
    m_state = State {};
    m_flags = 0;
    m_restorePending = false;
    return false;
}

// The table writes to a local output, so a failed or invalid answer leaves the previous state and
// flags untouched.
bool HuntClient::step(const SVActorHuntInput& input)
{
    if (m_restorePending && !applyPending())
        return false;
    const SVActorHuntState current = toRecord(m_state);
    SVActorHuntOutput output {};
    const auto* table = huntRules(m_binding);
    if (!ActorRules::invoke(m_binding, false, [&] { return table->step(&current, &input, &output); }))
        return false;
    if (!validOutput(output))
        return false;
    m_state = fromRecord(output.state);
    m_flags = output.flags;
    return true;
}

// Only queries: the hunt state is sent but not changed, a pending restore is not applied first,
// and out is written only on success.
bool HuntClient::travelTarget(uint64_t creature, const Math::Vector3& position, Math::Vector3& out)
{
    const SVActorHuntState current = toRecord(m_state);
    SVVec3 answer {};
    const auto* table = huntRules(m_binding);
    if (!ActorRules::invoke(m_binding, false,
            [&] { return table->travelTarget(&current, creature, &answer, position.x, position.y, position.z); }))
        return false;
    if (!finiteRecord(answer))
        return false;
    out = vector(answer);
    return true;
}

} // namespace Solvarin
