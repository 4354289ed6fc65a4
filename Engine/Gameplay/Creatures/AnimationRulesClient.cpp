/*
 * Asks a module's animation rules table for states, timings and steering, and passes an answer on
 * only after its checks. bind attaches a component through the table and then looks for an
 * optional look profile; the query methods reuse the handle and component that the binding keeps.
 * A query fetches the installed host, runs the table function through ActorRules::invoke into a
 * local answer, and writes the caller's output once that answer passes. A refused call or a failed
 * check therefore leaves the out argument as it was, while methods that return the value directly
 * fall back to 0 or 1.
 */
#include "Gameplay/Creatures/AnimationRulesClient.h"

#include "Core/Math/Finite.h"
#include "Gameplay/Shared/GameplayMath.h"

#include <cmath>

namespace Solvarin {
namespace {

// The binding holds its table untyped, so this cast is right only while m_binding.table points at
// the animation rules. bind breaks that for the length of one look profile call.
const SVActorAnimationRulesService* animationRules(const ActorRules::Binding& binding)
{
    return static_cast<const SVActorAnimationRulesService*>(binding.table);
}


} // namespace

bool AnimationRulesClient::bind(Entity* entity, const std::string& identifier)
{
    bool confirmed = false;
    const bool bound = ActorRules::bindComponent(m_binding, entity, identifier,
        sizeof(SVActorAnimationRulesService),
        [this](const SVHostAPI* host, uint64_t handle, SVComponentHandle* out) {
            return animationRules(m_binding)->attach(host, handle, out);
        },
        confirmed);
    if (confirmed)
        return true;
    // Past the confirmed case the binding is new or has failed, so a profile from an earlier
    // binding is dropped before any of the returns below.
    m_lookProfile = nullptr;
    ActorRulesHost* host = ActorRulesHost::installed();
    if (!bound || !host)
        return bound;
    // A missing or refused look profile leaves the binding standing.
    const auto* look = static_cast<const SVActorLookProfileService*>(
        host->projectService(m_binding.handle, identifier, 2, sizeof(SVActorLookProfileService)));
    if (!ActorRules::acceptTable(look, 2, sizeof(SVActorLookProfileService)))
        return true;
    const SVActorLookProfile* profile = nullptr;
    const SVHostAPI* api = host->hostTable();
    const SVComponentHandle component = m_binding.component;
    // The same guard and busy flag, with the look table as the one called.
    const void* rulesTable = m_binding.table;
    // The look table stands in for this single call and the rules table goes back right after it.
    // If it stayed swapped, animationRules would cast the wrong table in later queries.
    m_binding.table = look;
    ActorRules::invoke(m_binding, true, [&] {
        // The constant 1 only says that the call ran; whether there is a profile is read from the
        // pointer.
        profile = look->lookProfile(api, component.entity, component.component);
        return 1;
    });
    m_binding.table = rulesTable;
    // Only the address is kept, so the limits are checked once, here, and the record has to stay
    // alive and unchanged on the module's side. Without an accepted profile m_lookProfile stays
    // null and bind still succeeds.
    if (profile && validLookProfile(*profile))
        m_lookProfile = profile;
    return true;
}

bool AnimationRulesClient::valid() const { return ActorRules::componentValid(m_binding); }

bool AnimationRulesClient::state(SVActorAnimationState& out)
{
    ActorRulesHost* host = ActorRulesHost::installed();
    const auto* table = animationRules(m_binding);
    SVActorAnimationState answer {};
    if (!host || !ActorRules::invoke(m_binding, true, [&] {
            return table->state(host->hostTable(), m_binding.handle, m_binding.component.component, &answer);
        }))
        return false;
    // Only the lowest seven bits may be set: 127 passes, 128 is refused.
    if (answer.bits >= 128)
        return false;
    out = answer;
    return true;
}

float AnimationRulesClient::getQueueOrbitSide()
{
    SVActorAnimationState answer {};
    if (!state(answer) || !within(answer.orbitSide, -1.0f, 1.0f))
        return 0.0f;
    return answer.orbitSide;
}

uint32_t AnimationRulesClient::command(uint32_t code)
{
    ActorRulesHost* host = ActorRulesHost::installed();
    const auto* table = animationRules(m_binding);
    uint32_t word = 0;
    bool ran = false;
    // The command's own result is not read.
    if (!host || !ActorRules::invoke(m_binding, true, [&] {
            // The flag is raised after the table function has returned, so a call that broke off
            // gives 0 even if it had already written the word.
            table->command(host->hostTable(), m_binding.handle, m_binding.component.component, code, &word);
            ran = true;
            return 1;
        }))
        return 0;
    return ran ? word : 0;
}

bool AnimationRulesClient::blendTime(uint32_t context, float& out)
{
    ActorRulesHost* host = ActorRulesHost::installed();
    const auto* table = animationRules(m_binding);
    float answer = 0.0f;
    if (!host || !ActorRules::invoke(m_binding, true, [&] {
            return table->blendTime(host->hostTable(), m_binding.handle, m_binding.component.component, context,
                &answer);
        }))
        return false;
    // The sign test alone would let NaN and positive infinity through, because NaN < 0 is false.
    // Zero is a legal time.
    if (!Math::finite(answer) || answer < 0.0f)
        return false;
    out = answer;
    return true;
}

bool AnimationRulesClient::startTime(const SVActorClipStartQuery& query, float& out)
{
    ActorRulesHost* host = ActorRulesHost::installed();
    const auto* table = animationRules(m_binding);
    float answer = 0.0f;
    if (!host || !ActorRules::invoke(m_binding, true, [&] {
            return table->startTime(host->hostTable(), m_binding.handle, m_binding.component.component, &query,
                &answer);
        }))
        return false;
    if (!Math::finite(answer) || answer < 0.0f)
        return false;
    out = answer;
    return true;
}

bool AnimationRulesClient::attackClipBias(const char* clip, bool repeat, float distance, float& out)
{
    ActorRulesHost* host = ActorRulesHost::installed();
    const auto* table = animationRules(m_binding);
    float answer = 0.0f;
    if (!host || !ActorRules::invoke(m_binding, true, [&] {
            return table->attackClipBias(host->hostTable(), m_binding.handle, m_binding.component.component, clip,
                repeat ? 1 : 0, &answer, distance);
        }))
        return false;
    // Unlike the times above, a negative answer is accepted here; only NaN and infinity are
    // refused.
    if (!Math::finite(answer))
        return false;
    out = answer;
    return true;
}

bool AnimationRulesClient::attackMotion(const SVActorAttackMotionInput& input, SVActorAttackMotion& out)
{
    ActorRulesHost* host = ActorRulesHost::installed();
    const auto* table = animationRules(m_binding);
    SVActorAttackMotion answer {};
    if (!host || !ActorRules::invoke(m_binding, true, [&] {
            return table->attackMotion(host->hostTable(), m_binding.handle, m_binding.component.component, &input,
                &answer);
        }))
        return false;
    // One bad field refuses the whole record, so out never mixes old and new values. The length of
    // the direction is not tested, so callers must not assume a unit vector.
    const bool accepted = Math::finite(answer.direction.x) && Math::finite(answer.direction.y)
        && Math::finite(answer.direction.z) && Math::finite(answer.speed) && answer.speed >= 0.0f
        && ActorRules::within(answer.share, 1.0f);
    if (!accepted)
        return false;
    out = answer;
    return true;
}

float AnimationRulesClient::facing(float value)
{
    ActorRulesHost* host = ActorRulesHost::installed();
    const auto* table = animationRules(m_binding);
    float answer = 0.0f;
    if (!host || !ActorRules::invoke(m_binding, true, [&] {
            return table->facing(host->hostTable(), m_binding.handle, m_binding.component.component, &answer, value);
        }))
        return 1.0f;
    // The local starts at 0, but a failure has to give 1, since a factor of 1 leaves the turn
    // speed unchanged.
    return Math::finite(answer) ? answer : 1.0f;
}

// One failing field refuses the entire profile. speedMax is tested against the profile's own
// speedMin, so a speedMin of 2 with a speedMax of 1.5 fails, and both rates and the fade distance
// must reach at least 0.001, so an accepted profile holds no zero there.
bool AnimationRulesClient::validLookProfile(const SVActorLookProfile& p)
{
    for (const SVActorLookGroup& group : p.groups) {
        for (const char* name : group.names) {
            if (!ActorRules::boneName(name))
                return false;
        }
        if (!ActorRules::within(group.yawShare, 1.0f) || !ActorRules::within(group.pitchShare, 1.0f))
            return false;
    }
    // The two speeds, then the near and far distances.
    return ActorRules::within(p.yawLimit, 180.0f) && within(p.pitchMin, -90.0f, 0.0f)
        && ActorRules::within(p.pitchMax, 90.0f) && within(p.acquireRate, 0.001f, 1000.0f)
        && within(p.releaseRate, 0.001f, 1000.0f) && ActorRules::within(p.speedMin, 1000.0f)
        && within(p.speedMax, p.speedMin, 1000.0f) && ActorRules::within(p.strengthBase, 1.0f)
        && ActorRules::within(p.distancePad, 1000000.0f) && within(p.fadeDistance, 0.001f, 1000000.0f)
        && ActorRules::within(p.idleWeight, 1.0f) && ActorRules::within(p.threatenWeight, 1.0f)
        && ActorRules::within(p.attackWeight, 1.0f) && within(p.targetHeight, -1000000.0f, 1000000.0f)
        && within(p.attackTargetHeight, -1000000.0f, 1000000.0f);
}

} // namespace Solvarin
