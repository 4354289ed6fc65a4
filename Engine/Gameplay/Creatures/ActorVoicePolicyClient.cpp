/*
 * Answers a voice policy from a one-entry cache, filled with built-in values and then replaced by
 * a module's answer if that passes validation. Resolving stores the key and the defaults before it
 * asks the host, so every early return already has a usable policy. The module writes into a
 * separate candidate, which is taken whole or not at all.
 */
#include "Gameplay/Creatures/ActorVoicePolicyClient.h"

#include "Gameplay/Creatures/ActorRulesHost.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <cmath>

namespace Solvarin {
namespace {

constexpr float kRange = 100000.0f;

// Accepts negative values, unlike the shared range test; NaN and infinity fail.
bool signedWithin(float value, float max) { return std::isfinite(value) && std::fabs(value) <= max; }

} // namespace

SVActorVoicePolicy ActorVoicePolicyClient::defaults(const std::string& voiceProfile, bool forLeap)
{
    const bool mutant = voiceProfile == "mutant";
    SVActorVoicePolicy p {};
    // The leap choice wins over the profile, so "mutant" with forLeap gives 2, not 15.
    p.voiceFlags = forLeap ? 2u : (mutant ? 15u : 0u);
    p.occlusionInterval = 0.11f;
    p.occlusionHeight = forLeap ? 0.5f : 0.76f;
    p.occlusionSideOffset = 0.28f;
    p.occlusionNearDistance = forLeap ? 0.3f : 0.25f;
    p.occlusionRayMargin = 0.25f;
    p.occlusionMax = 0.82f;
    p.occlusionAttackRate = 14.0f;
    p.occlusionReleaseRate = 5.5f;
    p.reserved36[0] = 0.14f;
    p.reserved36[1] = 0.6f;
    p.reserved36[2] = 0.62f;
    // Without forLeap every layer bit is set except bit 7.
    p.occlusionLayerMask = forLeap ? ~0u : ~(1u << 7);
    p.voiceHeight = 0.7f;
    // Can be negative, which is why validation tests this field by magnitude.
    p.reserved56 = mutant ? 0.07f : -1.3f;
    p.pitchJitter = forLeap ? 0.0f : 0.025f;
    p.idleVoiceDistance = 44.0f;
    const float reserved68[7] = {0.2f, 6.0f, 3.5f, 0.5f, 12.0f, 26.0f, 3.0f};
    for (int i = 0; i < 7; ++i)
        p.reserved68[i] = reserved68[i];
    p.reserved96[0] = mutant ? 0.55f : 6.5f;
    p.reserved96[1] = mutant ? 0.2f : 1.5f;
    p.idleVoiceInterval = 0.65f;
    p.idleVoiceJitter = 0.2f;
    p.firstIdleVoiceDelay = 1.0f;
    p.firstIdleVoiceSpread = 0.35f;
    p.chaseStartDelay = 1.15f;
    p.idlePoseStartDelay = 2.35f;
    p.threatenStartDelay = 7.4f;
    return p;
}

// Checks ranges first, then orderings, where equal values pass: an idle interval of 0.65 with
// jitter 0.2 holds, while 0.1 with 0.2 is refused. The layer mask is not tested, so any bit
// pattern is accepted.
bool validActorVoicePolicy(const SVActorVoicePolicy& p)
{
    using ActorRules::within;
    if (p.voiceFlags > 15)
        return false;
    const float ranged[] = {p.occlusionInterval, p.occlusionSideOffset, p.occlusionNearDistance,
        p.occlusionRayMargin, p.occlusionAttackRate, p.occlusionReleaseRate, p.reserved36[1], p.idleVoiceDistance,
        p.reserved96[0], p.reserved96[1], p.idleVoiceInterval, p.idleVoiceJitter, p.firstIdleVoiceDelay,
        p.firstIdleVoiceSpread, p.chaseStartDelay, p.idlePoseStartDelay, p.threatenStartDelay};
    for (float value : ranged) {
        if (!within(value, kRange))
            return false;
    }
    for (float value : p.reserved68) {
        if (!within(value, kRange))
            return false;
    }
    // These four must lie between 0 and 1 inclusive.
    const float unit[] = {p.occlusionMax, p.reserved36[0], p.reserved36[2], p.pitchJitter};
    for (float value : unit) {
        if (!within(value, 1.0f))
            return false;
    }
    if (!signedWithin(p.occlusionHeight, 10000.0f) || !signedWithin(p.voiceHeight, 10000.0f)
        || !signedWithin(p.reserved56, 10000.0f))
        return false;
    // Byte 76 not below byte 80, byte 96 not below 100, the idle interval not below its jitter.
    return p.reserved68[2] >= p.reserved68[3] && p.reserved96[0] >= p.reserved96[1]
        && p.idleVoiceInterval >= p.idleVoiceJitter;
}

const SVActorVoicePolicy& ActorVoicePolicyClient::resolve(
    Entity* entity, const std::string& identifier, const std::string& voiceProfile, bool forLeap)
{
    Scene* scene = entity ? entity->getScene() : nullptr;
    // The scene is part of the key, so an entity that moves to another scene is resolved afresh.
    // The cached pointers are only compared here, not dereferenced.
    if (m_cached && entity == m_entity && scene == m_scene && identifier == m_identifier
        && voiceProfile == m_voiceProfile && forLeap == m_forLeap)
        return m_policy;
    // The key is recorded before the outcome is known, so a fallback to the defaults is cached as
    // well and the module is not asked again until some part of the key changes.
    m_cached = true;
    m_entity = entity;
    m_scene = scene;
    m_identifier = identifier;
    m_voiceProfile = voiceProfile;
    m_forLeap = forLeap;
    m_fromModule = false;
    m_policy = defaults(voiceProfile, forLeap);
    ActorRulesHost* host = ActorRulesHost::installed();
    if (!scene || identifier.empty() || !host || !host->onOwnerThread())
        return m_policy;
    const uint64_t handle = host->handleFor(entity);
    const auto* table = static_cast<const SVActorVoicePolicyService*>(
        host->projectService(handle, identifier, 2, sizeof(SVActorVoicePolicyService)));
    // Must pass before the lambda below calls through the table, since this proves the resolve
    // slot is not null.
    if (!ActorRules::acceptTable(table, 2, sizeof(SVActorVoicePolicyService)))
        return m_policy;
    SVActorVoicePolicy candidate {};
    bool answered = false;
    try {
        // Holds a scene iteration open during the module call, as the invoke guard does; it ends
        // before the answer is examined.
        Scene::IterationScope iteration(*scene);
        answered = host->call(
            table, [&] { return table->resolve(voiceProfile.c_str(), forLeap ? 4u : 0u, &candidate); }, true);
    } catch (...) {
        return m_policy;
    }
    // A slot can report success and still supply values out of range; in that case the defaults
    // stay and fromModule remains false.
    if (answered && validActorVoicePolicy(candidate)) {
        m_policy = candidate;
        m_fromModule = true;
    }
    return m_policy;
}

} // namespace Solvarin
