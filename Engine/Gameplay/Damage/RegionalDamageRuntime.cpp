/*
 * Turns each damage event on a creature into visible and audible results: it measures where the
 * hit landed, lets the game module judge it, then queues a cut and plays reaction and sound.
 * Control normally enters through update, which compares the damage revision of the health view
 * with the one last seen and passes a new hit to processImpact. bindDependencies must run first,
 * since it takes the baseline of revision and health and fills the renderer list. Code that drives
 * renderers fetches them through liveRenderers, which recollects when the subtree has changed. A
 * rise in health counts as healing and leads to resetTrauma.
 */
#include "Gameplay/Damage/RegionalDamageRuntime.h"

#include "Animation/Skeleton.h"
#include "Gameplay/Damage/DamageModelAccess.h"
#include "Gameplay/Damage/HealthAccess.h"
#include "Gameplay/Damage/LegacyHitReaction.h"
#include "Gameplay/Damage/SkeletalRigRuntime.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Transform.h"
#include "Gameplay/Shared/GameplayText.h"
#include "Gameplay/Shared/GameplayMath.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace Solvarin {

namespace {

// Seconds during which new impact sounds are held back after one has started. update counts it
// down, so at 60 updates a second it lasts three of them: 0.035, 0.018, 0.002, then 0.
constexpr float kSoundCooldown = 0.035f;
// Largest cut mask accepted, 24 bits or 16777215; SkeletalRigRuntime::readSeveredMask applies the
// same ceiling.
constexpr uint32_t kMaxMask = 0xFFFFFFu;

DamageModelAccess::Resolver s_damageResolver = nullptr;

/// The dismemberment request of a judged result is usable as a whole.
bool acceptedCut(const SVRegionalImpactResult& result)
{
    // The scan stops at 97 bytes, so a name without a terminator is not read further, and a result
    // of 97 fails the limit of 96 below. A null name counts as length 0 and is refused too.
    const size_t boneLength = result.severBone ? strnlen(result.severBone, 97) : 0;
    // One bad field refuses the cut as a whole, yet processImpact still plays the reaction and
    // sound of the same result. The delay must lie above 0 and at most 5 seconds.
    return result.dismemberMask >= 1 && result.dismemberMask <= kMaxMask && boneLength >= 1 && boneLength <= 96
        && std::isfinite(result.dismemberDelay) && result.dismemberDelay > 0.0f && result.dismemberDelay <= 5.0f
        && result.spawnDetachedPart <= 1;
}

} // namespace

// Callers must expect null: it is the answer for a null entity and also while no resolver is
// installed.
RegionalDamageRuntime* DamageModelAccess::direct(const Entity* entity)
{
    return entity && s_damageResolver ? s_damageResolver(entity) : nullptr;
}

void DamageModelAccess::installResolver(Resolver resolver) { s_damageResolver = resolver; }

DamageModelAccess::Resolver DamageModelAccess::resolver() { return s_damageResolver; }

RegionalDamageRuntime::RegionalDamageRuntime(Entity* entity_, uint64_t actorKey_,
    std::unique_ptr<RegionalDamageModule> module, SVRegionalDamageState* state_,
    const SVRegionalDamagePoseProfile* poseProfile_, const SVRegionalHitReactionProfile* hitReactionProfile_)
    : entity(entity_)
    , actorKey(actorKey_)
    , state(state_)
    , poseProfile(poseProfile_)
    , hitReactionProfile(hitReactionProfile_)
    , m_module(std::move(module))
{
}

RegionalDamageRuntime::~RegionalDamageRuntime() = default;

const SVRegionalHitReactionProfile& RegionalDamageRuntime::reactionProfile() const
{
    return hitReactionProfile ? *hitReactionProfile : LegacyHitReaction::profile;
}

bool RegionalDamageRuntime::healthUsable() const
{
    // A view that had no live token when it was bound is untracked and counts as usable while the
    // pointer is set. A tracked one becomes unusable once its token expires, which makes update
    // bind again.
    return health && (!healthTracked || !healthLifetime.expired());
}

// Appends without clearing, so the caller empties the list. Parents come before their children,
// and SkeletalRigRuntime relies on that order when it takes the first entry as its primary
// renderer.
void RegionalDamageRuntime::collectRenderers(Transform* transform, std::vector<SkinnedMeshRenderer*>& out)
{
    if (!transform)
        return;
    if (Entity* owner = transform->getEntity()) {
        if (auto* renderer = owner->getComponent<SkinnedMeshRenderer>())
            out.push_back(renderer);
    }
    for (Transform* child : transform->getChildren())
        collectRenderers(child, out);
}

void RegionalDamageRuntime::collectInto(std::vector<RendererRef>& out) const
{
    // Cleared before the early return, so an entity without a transform yields an empty list and
    // not the previous one.
    out.clear();
    if (!entity || !entity->getTransform())
        return;
    std::vector<SkinnedMeshRenderer*> found;
    collectRenderers(entity->getTransform(), found);
    for (SkinnedMeshRenderer* renderer : found)
        out.push_back({renderer, renderer->getInstanceId()});
}

const std::vector<RegionalDamageRuntime::RendererRef>& RegionalDamageRuntime::liveRenderers()
{
    // A renderer removed since the last collection must not be reached through its stale pointer.
    std::vector<RendererRef> now;
    collectInto(now);
    // Compares the stored ids and leaves the old pointers alone, as they may dangle. Position
    // counts as well, so a mere reordering also replaces the list.
    const bool same = now.size() == renderers.size()
        && std::equal(now.begin(), now.end(), renderers.begin(),
            [](const RendererRef& a, const RendererRef& b) { return a.instanceId == b.instanceId; });
    // An empty list is left empty here; bindDependencies, update and applyPersistentDamagePose do
    // the first fill.
    if (!same && !renderers.empty())
        renderers = std::move(now);
    return renderers;
}

std::string RegionalDamageRuntime::normalizedBoneName(const std::string& name)
{
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // The cast to unsigned keeps isalnum away from negative values, for which it is undefined,
        // and the limit of 128 stops a locale from letting in other letters. "Rig:Left_Arm"
        // becomes "rigleftarm".
        if (u < 128 && std::isalnum(u))
            out.push_back(static_cast<char>(std::tolower(u)));
    }
    return out;
}

int RegionalDamageRuntime::findBoneSuffix(const Skeleton& skeleton, const std::string& name)
{
    const std::string query = normalizedBoneName(name);
    // An empty query would be a suffix of any name and so match the first bone.
    if (query.empty())
        return -1;
    for (size_t i = 0; i < skeleton.bones.size(); ++i) {
        const std::string bone = normalizedBoneName(skeleton.bones[i].name);
        // Bone order decides between several matches, even if a later bone is an exact one.
        // "LeftArm" finds "Rig:LeftArm" but not "LeftForeArm", while plain "Arm" would match
        // either of them.
        if (bone == query
            || (bone.size() > query.size() && bone.compare(bone.size() - query.size(), query.size(), query) == 0))
            return static_cast<int>(i);
    }
    return -1;
}

void RegionalDamageRuntime::bindDependencies()
{
    health = HealthAccess::direct(entity);
    healthLifetime = health ? health->viewLifetime() : Health::Lifetime {};
    healthTracked = !healthLifetime.expired();
    collectInto(renderers);
    if (healthUsable()) {
        // Baseline for update: damage and health changes up to this moment produce neither an
        // impact nor a reset.
        observedHealth = health->getCurrentHealth();
        observedRevision = health->getDamageRevision();
    } else {
        observedHealth = 0.0f;
        observedRevision = 0;
    }
}

void RegionalDamageRuntime::update(float dt)
{
    if (!entity)
        return;
    if (!healthUsable()) {
        bindDependencies();
        if (!healthUsable())
            return;
    }
    // Covers a body whose renderers appear after binding: the pose is applied as soon as they can
    // be collected.
    if (renderers.empty() && entity->getTransform() && persistentPoseActive) {
        collectInto(renderers);
        applyPersistentDamagePose();
    }
    const float step = std::max(dt, 0.0f);
    if (m_module)
        m_module->update(step);
    audioCooldown = std::max(audioCooldown - step, 0.0f);
    // Kept at 0.0001 or more, so that it can serve as a divisor.
    lastDeltaTime = dt < 1e-4f ? 1e-4f : dt;
    updatePendingDismemberments(dt);
    // The module update and the cuts above can run outside code that removes the health view, so
    // it is checked again before it is read.
    if (!healthUsable())
        return;
    const float current = health->getCurrentHealth();
    // The tolerance ignores rounding: 50 to 50.005 is no healing, 50 to 60 is. The reset comes
    // before the impact below, so a hit found in the same update still leaves its marks.
    if (current > observedHealth + 0.01f)
        resetTrauma();
    observedHealth = current;
    const uint64_t revision = health->getDamageRevision();
    // Tests for a difference, not a count, so several damage events since the last update lead to
    // one call with the last damage info.
    if (revision != observedRevision) {
        observedRevision = revision;
        processImpact(health->getLastDamageInfo());
    }
}

// Tries three sources in falling order of certainty: the name of what was hit, the nearer of two
// limb bones, and finally the sign of the local x coordinate.
bool RegionalDamageRuntime::decideLeft(const BallisticImpactContext& ctx)
{
    const std::string n = normalizedBoneName(ctx.hitName);
    if (n.find("left") != std::string::npos)
        return true;
    if (n.find("right") != std::string::npos)
        return false;
    if (ctx.region == DamageRegions::Arm || ctx.region == DamageRegions::Leg) {
        const char* leftName = ctx.region == DamageRegions::Arm ? "LeftArm" : "LeftUpLeg";
        const char* rightName = ctx.region == DamageRegions::Arm ? "RightArm" : "RightUpLeg";
        for (const RendererRef& ref : liveRenderers()) {
            const auto& skeleton = ref.renderer->skeleton;
            if (!skeleton)
                continue;
            Math::Matrix4x4 leftWorld;
            Math::Matrix4x4 rightWorld;
            // A renderer that cannot supply both bones is passed over; the first one that can
            // decides, and equal distances count as right.
            if (!ref.renderer->getRenderedBoneWorldMatrix(findBoneSuffix(*skeleton, leftName), leftWorld)
                || !ref.renderer->getRenderedBoneWorldMatrix(findBoneSuffix(*skeleton, rightName), rightWorld))
                continue;
            const float toLeft = (ctx.point - leftWorld.getTranslation()).lengthSquared();
            const float toRight = (ctx.point - rightWorld.getTranslation()).lengthSquared();
            return toLeft < toRight;
        }
    }
    if (!entity || !entity->getTransform())
        return true;
    const Math::Matrix4x4 local = entity->getTransform()->getWorldMatrix().inversed();
    // Negative x in the entity's own space is the left side; a point exactly on the centre line
    // counts as left.
    return PhysicalAnimation::projectPoint(local, ctx.point).x <= 0.0f;
}

bool RegionalDamageRuntime::decidePelvis(const BallisticImpactContext& ctx) const
{
    if (ctx.region != DamageRegions::Torso)
        return false;
    const std::string m = lowerCase(ctx.hitName);
    if (m.find("hip") != std::string::npos || m.find("pelvis") != std::string::npos)
        return true;
    float height = 0.5f;
    float lateral = 0.0f;
    // Without a telling name the body point decides. On a body 2 units tall and 1 wide the band
    // runs from 0.86 to 1.13 above the lowest bound and up to 0.31 from the centre.
    return getNormalizedBodyPoint(ctx.point, height, lateral) && height >= 0.43f && height <= 0.565f
        && lateral <= 0.62f;
}

bool RegionalDamageRuntime::playSound(const SVRegionalImpactSound& sound)
{
    // Cooldown and id are recorded after a successful start, so a sound the module declined does
    // not silence the next one.
    if (!m_module || !m_module->impactSound(sound))
        return false;
    audioCooldown = kSoundCooldown;
    lastAudioImpactId = sound.impactId;
    return true;
}

bool RegionalDamageRuntime::processImpact(BallisticImpactContext ctx)
{
    ctx.sanitize();
    lastImpact = ctx;
    if (!healthUsable())
        return false;
    const SVRegionalHitReactionProfile& profile = reactionProfile();
    // With regional damage off the module is not asked for a verdict: the reaction has a fixed
    // strength of 0.9 and the loudness comes from the local formula in playImpactAudioImmediate.
    if (!regionalEnabled) {
        for (const RendererRef& ref : liveRenderers())
            ref.renderer->triggerHitReaction(ctx.point, ctx.direction, ctx.region, 0.9f, profile);
        playImpactAudioImmediate(ctx);
        return false;
    }
    const bool left = decideLeft(ctx);
    lastImpactLeft = left;
    const bool pelvis = decidePelvis(ctx);
    // Sides and flags cross the module boundary as 0 or 1. Maximum health is raised to at least 1,
    // so a ratio taken against it has a usable divisor.
    const SVRegionalImpact impact {ctx.region, left ? 1u : 0u, pelvis ? 1u : 0u, ctx.critical ? 1u : 0u,
        ctx.lethal ? 1u : 0u, ctx.amount(), std::max(health->getMaxHealth(), 1.0f), ctx.intensity, ctx.transfer,
        ctx.energy};
    SVRegionalImpactResult result {};
    // A failed verdict, or a strength or loudness outside 0 to 4, drops the impact entirely: no
    // cut, no reaction and no sound.
    if (!m_module || !m_module->judgeImpact(impact, result) || !within(result.reactionStrength, 0.0f, 4.0f)
        || !within(result.soundLoudness, 0.0f, 4.0f))
        return false;

    bool queued = false;
    const uint32_t alreadySevered = state ? state->severedMask : 0u;
    // One shared bit is enough to refuse the cut: with mask 2 already severed, a request for 6
    // fails although bit 4 is new. The module's record and the local one are both consulted.
    if (acceptedCut(result) && (result.dismemberMask & (alreadySevered | severedMask)) == 0) {
        PendingDismemberment cut;
        cut.impact = ctx;
        cut.regionMask = result.dismemberMask;
        cut.boneName = result.severBone;
        cut.left = left;
        cut.spawnDetachedPart = result.spawnDetachedPart == 1;
        cut.delay = result.dismemberDelay;
        pending.push_back(std::move(cut));
        // Marked when queued and not when carried out, so a second hit during the delay cannot
        // queue the same region again.
        severedMask |= result.dismemberMask;
        for (const RendererRef& ref : liveRenderers())
            ref.renderer->triggerTissueRupture(ctx.direction, result.severBone, result.dismemberDelay);
        queued = true;
    }
    if (persistentPoseActive)
        applyPersistentDamagePose();
    for (const RendererRef& ref : liveRenderers())
        ref.renderer->triggerHitReaction(ctx.point, ctx.direction, ctx.region, result.reactionStrength, profile);
    // Id 0 means the impact has no identity and is not treated as a repeat. Others are compared
    // with the last sound played, so one impact arriving twice in a row is heard once.
    if (impactAudio && audioCooldown <= 0.0f && !(ctx.impactId != 0 && ctx.impactId == lastAudioImpactId)) {
        playSound({ctx.region, ctx.critical ? 1u : 0u, {ctx.point.x, ctx.point.y, ctx.point.z}, result.soundLoudness,
            ctx.impactId});
    }
    return queued;
}

bool RegionalDamageRuntime::playImpactAudioImmediate(BallisticImpactContext ctx)
{
    if (!impactAudio || audioCooldown > 0.0f)
        return false;
    ctx.sanitize();
    const float maximum = healthUsable() ? health->getMaxHealth() : 100.0f;
    // With gain 1, 25 damage of 100, intensity 1 and transfer 0.5 this gives 0.25 * 1 * 0.86 =
    // 0.215. Intensity is held within 0.35 to 1.35, and the product is cut off at 1.
    const float loudness = std::clamp(audioGain * (ctx.amount() / std::max(maximum, 1.0f))
            * std::clamp(ctx.intensity, 0.35f, 1.35f) * (0.72f + 0.28f * ctx.transfer),
        0.0f, 1.0f);
    return playSound(
        {ctx.region, ctx.critical ? 1u : 0u, {ctx.point.x, ctx.point.y, ctx.point.z}, loudness, ctx.impactId});
}

uint32_t RegionalDamageRuntime::classifyImpact(const Math::Vector3& point)
{
    float height = 0.5f;
    float lateral = 0.0f;
    if (!getNormalizedBodyPoint(point, height, lateral) || !m_module)
        return 0;
    uint32_t region = 0;
    // Region numbers above 4 are turned into 0, so callers can rely on a result from 0 to 4.
    if (!m_module->classify(height, lateral, region) || region > 4)
        return 0;
    return region;
}

// Merges the boxes of the collected renderers in the entity's local space and expresses the point
// relative to that box, so a turned or moved creature gives the same answer.
bool RegionalDamageRuntime::getNormalizedBodyPoint(const Math::Vector3& point, float& height, float& lateral) const
{
    if (!entity || !entity->getTransform() || renderers.empty())
        return false;
    const Math::Matrix4x4 local = entity->getTransform()->getWorldMatrix().inversed();
    float minX = 0.0f;
    float maxX = 0.0f;
    float minY = 0.0f;
    float maxY = 0.0f;
    bool any = false;
    for (const RendererRef& ref : renderers) {
        const SkinnedMeshRenderer* renderer = ref.renderer;
        if (!renderer)
            continue;
        Math::Vector3 boxMin;
        Math::Vector3 boxMax;
        if (renderer->mesh) {
            boxMin = renderer->dynamicBoundsValid ? renderer->dynamicBoundsMin : renderer->mesh->bounds.min;
            boxMax = renderer->dynamicBoundsValid ? renderer->dynamicBoundsMax : renderer->mesh->bounds.max;
            Entity* owner = renderer->getEntity();
            if (owner && owner->getTransform()) {
                Math::Vector3 worldMin;
                Math::Vector3 worldMax;
                owner->getTransform()->getWorldMatrix().transformAABB(boxMin, boxMax, worldMin, worldMax);
                boxMin = worldMin;
                boxMax = worldMax;
            }
            // The padding is added after the transform to world space and therefore does not grow
            // with the owner's scale.
            const Math::Vector3 margin(renderer->boundsPadding, renderer->boundsPadding, renderer->boundsPadding);
            boxMin = boxMin - margin;
            boxMax = boxMax + margin;
        }
        // The three bits of the counter pick the min or max of each axis: corner 5 takes max x,
        // min y and max z. All eight are needed because a rotation can make any of them the
        // outermost.
        for (int corner = 0; corner < 8; ++corner) {
            const Math::Vector3 c((corner & 1) ? boxMax.x : boxMin.x, (corner & 2) ? boxMax.y : boxMin.y,
                (corner & 4) ? boxMax.z : boxMin.z);
            const Math::Vector3 p = PhysicalAnimation::projectPoint(local, c);
            if (!any) {
                minX = maxX = p.x;
                minY = maxY = p.y;
                any = true;
            } else {
                minX = std::min(minX, p.x);
                maxX = std::max(maxX, p.x);
                minY = std::min(minY, p.y);
                maxY = std::max(maxY, p.y);
            }
        }
    }
    if (!any)
        return false;
    const Math::Vector3 p = PhysicalAnimation::projectPoint(local, point);
    // Bounds from 0 to 1.8 and a point at 0.9 give 0.5. The floor of 0.01 prevents a division by
    // zero on a flat body.
    height = std::clamp((p.y - minY) / std::max(maxY - minY, 0.01f), 0.0f, 1.0f);
    const float width = maxX - minX;
    const float half = width > 0.01f ? width * 0.5f : 0.005f;
    // 0 is the centre line and 1 the edge of the box; unlike height it is not clamped, so a point
    // outside the box exceeds 1.
    lateral = std::fabs(p.x - (minX + maxX) * 0.5f) / half;
    return true;
}

void RegionalDamageRuntime::resetTrauma()
{
    const std::vector<RendererRef> live = liveRenderers();
    for (const RendererMeshState& entry : meshStates) {
        // Reached through the renderer collected now, found by instance id: the recorded pointer may
        // name a renderer removed since the cut.
        const auto alive = std::find_if(live.begin(), live.end(),
            [&](const RendererRef& ref) { return ref.instanceId == entry.rendererInstanceId; });
        if (!entry.uncutMesh || alive == live.end() || !alive->renderer)
            continue;
        SkinnedMeshRenderer* renderer = alive->renderer;
        renderer->setMesh(entry.uncutMesh);
        if (Entity* owner = renderer->getEntity()) {
            if (auto* meshRenderer = owner->getComponent<MeshRenderer>())
                meshRenderer->setMesh(entry.uncutMesh);
        }
    }
    meshStates.clear();
    // Queued cuts are dropped too, or one could mature on a healed body. Clearing the mask lets
    // the same regions be cut again.
    pending.clear();
    severedMask = 0;
    for (const RendererRef& ref : live)
        ref.renderer->clearTissueRupture();
    if (state) {
        // Eight leading words of integrity, then 40 bytes of module state.
        const float intact[8] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
        // 32 bytes of floats and 40 of zeros are written by position, so SVRegionalDamageState
        // must keep its eight integrity floats in front and measure at least 72 bytes.
        auto* bytes = reinterpret_cast<unsigned char*>(state);
        std::memcpy(bytes, intact, sizeof(intact));
        std::memset(bytes + sizeof(intact), 0, 40);
    }
    // Has to follow the state reset, because the renderers are handed the state as it is at this
    // moment.
    if (persistentPoseActive)
        applyPersistentDamagePose();
}

SVRegionalMobility RegionalDamageRuntime::projectMobility()
{
    const SVRegionalMobility defaults {1.0f, 0.0f, 1.0f, {0, 1, 1, 1}};
    SVRegionalMobility record = defaults;
    // One value that is not finite discards the whole record, so the caller does not get a mix of
    // module values and defaults.
    if (!m_module || !m_module->mobility(record) || !std::isfinite(record.speedScale)
        || !std::isfinite(record.gaitBias) || !std::isfinite(record.attackDamageScale))
        return defaults;
    return record;
}

void RegionalDamageRuntime::recover()
{
    if (m_module)
        m_module->recover();
}

void RegionalDamageRuntime::applyPersistentDamagePose()
{
    // liveRenderers does not fill an empty list, so the first collection must happen here.
    if (renderers.empty() && entity && entity->getTransform())
        collectInto(renderers);
    if (!state)
        return;
    const SVRegionalDamagePoseProfile& profile = poseProfile ? *poseProfile : legacyDamagePoseProfile();
    for (const RendererRef& ref : liveRenderers())
        ref.renderer->setPersistentDamagePose(actorKey, profile, *state);
}

} // namespace Solvarin
