// The creature's melee records and its blows: the module's melee traits, timings and sound mix checked
// whole, and the attack's hits at each sweep sub-point.

#include "Gameplay/Creatures/EnemyController.h"

#include "Assets/AssetDatabase.h"
#include "Assets/PakArchive.h"
#include "Audio/AudioSystem.h"
#include "Gameplay/Creatures/ActorRulesHost.h"
#include "Gameplay/Creatures/MotionPolicyBytes.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Damage/HealthAccess.h"
#include "Gameplay/Damage/LegacyHitReaction.h"
#include "Gameplay/Damage/RegionalDamageRuntime.h"
#include "Gameplay/Player/ActorContactBones.h"
#include "Gameplay/Shared/GameplayMath.h"
#include "Gameplay/Shared/PolicySlotCall.h"
#include "Physics/PhysicsRaycastHit.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace Solvarin {
namespace {

using Math::Vector3;

// Blows never pass through layer 7.
constexpr uint32_t kWallMask = 0xFFFFFF7Fu;

// Module code runs only through the module floor's crash guard, with the callback depth raised.
bool guardedModuleCall(const void* table, const std::function<int32_t()>& slot)
{
    // With no host installed the slot is not run and the answer is false, so callers fall back on
    // their default records.
    ActorRulesHost* host = ActorRulesHost::installed();
    return host && host->call(table, slot, true);
}

// NaN and infinity fail as well as negatives, so a value that passes can be compared and added
// without spoiling later sums.
bool nonNegative(float v) { return std::isfinite(v) && (v >= 0.0f); }

// Accepts relative paths with forward slashes and no empty or dot parts: "creature/bite.wav"
// passes, while "/bite.wav", "a//b.wav", "a/../b.wav" and "a/" fail. The null and empty tests must
// come first, since front() needs at least one character.
bool validLayerFile(const char* file)
{
    if (!file || !*file)
        return false;
    const std::string_view path(file);
    if (path.size() > 4096 || path.front() == '/' || path.find('\\') != std::string_view::npos)
        return false;
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        const std::string_view part = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        // The part is tested before the end of the path is, so the last part, after the final
        // slash, gets the same check as the others.
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string_view::npos)
            return true;
        start = slash + 1;
    }
}

// A candidate sound path, accepted when a file exists there or the content pak holds it.
std::string existingSound(const std::filesystem::path& candidate)
{
    // Normalised once, so the disk test, the pak lookup and the returned string use one spelling.
    // The error_code form of is_regular_file does not throw: a failed query reads as no file, and
    // the pak is asked next.
    const std::filesystem::path normal = candidate.lexically_normal();
    std::error_code error;
    if (std::filesystem::is_regular_file(normal, error) || PakArchive::contains(normal))
        return normal.string();
    return {};
}

} // namespace

// Keeps hands within two bits, which attackHandReach reads as 1 for the first hand, 2 for the
// second and 0 for taking turns. A zeroed record passes, and it is also what meleeTraits answers
// on failure.
bool EnemyController::validMeleeTraits(const SVActorMeleeTraits& traits)
{
    return traits.contactVariant <= 2 && traits.hands <= 3 && std::isfinite(traits.nearScore)
        && std::isfinite(traits.farScore) && traits.melee <= 1;
}

// Both windows must be in order and lie inside the duration: with a duration of 1.0, a hit window
// of 0.3 to 0.5 passes and one of 0.9 to 1.1 fails. attackStep and attackHandReach rely on these
// times without checking them again.
bool EnemyController::validMeleeTiming(const SVActorMeleeTiming& t)
{
    const bool positive = std::isfinite(t.playbackRate) && t.playbackRate > 0.0f && std::isfinite(t.duration)
        && t.duration > 0.0f;
    if (!positive)
        return false;
    if (!nonNegative(t.hitStart) || !nonNegative(t.hitEnd) || t.hitStart > t.hitEnd || t.hitEnd > t.duration)
        return false;
    if (!nonNegative(t.lungeStart) || !nonNegative(t.lungeEnd) || t.lungeStart > t.lungeEnd
        || t.lungeEnd > t.duration)
        return false;
    if (!nonNegative(t.recovery) || !nonNegative(t.abortRecovery) || !nonNegative(t.windowExtension))
        return false;
    // An index of -1 ends the check before whooshTime is read, so that time may then hold any
    // value, even a negative one.
    if (t.whooshIndex == -1)
        return true;
    return (t.whooshIndex == 0 || t.whooshIndex == 1) && nonNegative(t.whooshTime);
}

// layerCount is bounded before it serves as an index into mix.layers, and entries at or past it
// are not looked at. An advance of 0 or 1 is what playMeleeImpact adds to its sequence. A mix with
// no layers is valid and plays nothing.
bool EnemyController::validSoundMix(const SVActorSoundMix& mix)
{
    if (mix.layerCount > 2 || mix.advance > 1)
        return false;
    for (uint32_t i = 0; i < mix.layerCount; ++i) {
        const SVActorSoundLayer& layer = mix.layers[i];
        if (!validLayerFile(layer.file))
            return false;
        for (float v : {layer.volume, layer.pitch, layer.pitchJitter, layer.minDistance, layer.maxDistance}) {
            if (!nonNegative(v))
                return false;
        }
        // The pitch must be strictly above its jitter, so pitch minus jitter stays above zero: 1.0
        // with 0.1 passes, 0.1 with 0.1 fails, and so does a pitch of zero. Equal minimum and
        // maximum distances are allowed.
        if (!(layer.pitch > layer.pitchJitter) || layer.maxDistance < layer.minDistance)
            return false;
    }
    return true;
}

// Used when the module has no timing slot, when its call fails and when its answer breaks
// validMeleeTiming. A zeroed record would not do here, because an attack needs a duration above
// zero to run on.
SVActorMeleeTiming EnemyController::refusedMeleeTiming()
{
    return {1.0f, 1.0f, 0.3f, 0.5f, 0.15f, 0.3f, 0.0f, 0.6f, 0.08f, -1.0f, -1};
}

// The slot writes into a local record. When the call fails or one field is out of range, the whole
// record is replaced by a zeroed one, so a half-written answer is not used. The clip's text has to
// outlive the call, which it does as a reference held by the caller.
SVActorMeleeTraits EnemyController::meleeTraits(const std::string& clip) const
{
    const auto fn = slotAt<SVActorMeleeTraitsFn>(meleeSoundPolicy, offsetof(SVActorMeleeSoundPolicy, meleeTraits));
    SVActorMeleeTraits out {};
    if (!fn)
        return out;
    void* instance = moduleInstance;
    const bool ok = guardedModuleCall(meleeSoundPolicy, [&] { return fn(instance, clip.c_str(), &out); });
    return ok && validMeleeTraits(out) ? out : SVActorMeleeTraits {};
}

// attackIndex goes to the module along with the clip name, so it can give the same clip different
// timings. The answer is taken whole or not at all.
SVActorMeleeTiming EnemyController::meleeTiming(const std::string& clip, uint32_t attackIndex) const
{
    const auto fn = slotAt<SVActorMeleeTimingFn>(leapPolicy, offsetof(SVActorLeapPolicy, meleeTiming));
    if (!fn)
        return refusedMeleeTiming();
    SVActorMeleeTiming out {};
    void* instance = moduleInstance;
    const bool ok = guardedModuleCall(leapPolicy, [&] { return fn(instance, clip.c_str(), attackIndex, &out); });
    return ok && validMeleeTiming(out) ? out : refusedMeleeTiming();
}

// A failed call and a refused mix both end as an empty mix, which callers need not tell apart from
// silence: playMeleeImpact then loops over nothing and leaves its sequence as it was.
SVActorSoundMix EnemyController::soundMix(const SVActorSoundInput& input) const
{
    const auto fn = slotAt<SVActorSoundMixFn>(meleeSoundPolicy, offsetof(SVActorMeleeSoundPolicy, soundMix));
    SVActorSoundMix out {};
    if (!fn)
        return out;
    void* instance = moduleInstance;
    const bool ok = guardedModuleCall(meleeSoundPolicy, [&] { return fn(instance, &input, &out); });
    return ok && validSoundMix(out) ? out : SVActorSoundMix {};
}

// Gives evenly spaced points after from, up to and including to, so a fast sweep does not jump
// over a thin victim. A radius of 0.3 over a distance of 1.0 makes a step of 0.15 and 7 points,
// about 0.143 apart. A sweep of zero length still gives one point.
std::vector<Vector3> EnemyController::sweepSubPoints(const Vector3& from, const Vector3& to, float radius)
{
    // The floor of 0.05 keeps a zero or tiny radius from dividing by zero below or asking for a
    // huge number of points.
    const float step = std::max(radius * 0.5f, 0.05f);
    const float distance = (to - from).length();
    // NaN would pass through clamp, and converting it to int is undefined, so a distance that is
    // not finite becomes a single step.
    const float steps = std::isfinite(distance) ? std::ceil(distance / step) : 1.0f;
    // A runaway distance still sweeps in bounded work.
    const int n = static_cast<int>(std::clamp(steps, 1.0f, 4096.0f));
    std::vector<Vector3> points;
    points.reserve(static_cast<size_t>(n));
    // The last point is to itself, not a Lerp at 1, so rounding cannot leave the sweep short of
    // its end.
    for (int i = 1; i <= n; ++i)
        points.push_back(i == n ? to : Vector3::Lerp(from, to, static_cast<float>(i) / static_cast<float>(n)));
    return points;
}

// Also empties hitEntities, the record that keeps an attack from striking one victim twice, so the
// next attack can hit it again. A second call changes nothing, so the paths that cut an attack
// short can call it without asking whether a window is open.
void EnemyController::endAttackHitWindow()
{
    hitWindowOpen = false;
    sweepPointValid = false;
    if (!hitEntities.empty())
        hitEntities.clear();
}

// Returns true when damage was dealt. The victim joins hitEntities after the last test, so a blow
// refused by a wall or an excluded cell does not use the victim up, and a later sub-point of the
// same attack may still land.
bool EnemyController::applyAttackHitAtPoint(Entity* touched, const Vector3& point)
{
    Entity* self = getEntity();
    if (!touched || !self)
        return false;
    // The attacker: this entity or the nearest ancestor with a health.
    Entity* attacker = nullptr;
    // Overlaps can return a part of the creature's own hierarchy. Comparing the victim with this
    // attacker further down keeps such a touch from hurting the creature itself.
    for (Transform* t = self->getTransform(); t && !attacker; t = t->getParent()) {
        if (t->getEntity() && HealthAccess::direct(t->getEntity()))
            attacker = t->getEntity();
    }
    Entity* victim = nullptr;
    Health* victimHealth = nullptr;
    // The touched entity may be a child of the body, so the first health found on the way up names
    // the victim. Two parts of one body then share one UUID in hitEntities and count as one hit.
    for (Transform* t = touched->getTransform(); t; t = t->getParent()) {
        Entity* e = t->getEntity();
        if (!e)
            continue;
        if (Health* h = HealthAccess::direct(e)) {
            victim = e;
            victimHealth = h;
            break;
        }
    }
    if (!victim || victim == attacker || victim->isDestroyed() || victimHealth->isDead())
        return false;
    if (hitEntities.count(victim->getUUID()))
        return false;
    if (!navigation.getExcludedCells().empty()) {
        const Transform* vt = victim->getTransform();
        if (vt && navigation.inExcludedCell(self, vt->getPosition()))
            return false;
    }
    const Vector3 from = transform ? transform->getPosition() : Vector3::Zero;
    const Vector3 to = victim->getTransform() ? victim->getTransform()->getPosition() : point;
    Scene* scene = self->getScene();
    PhysicsWorld* world = scene ? scene->getPhysicsWorld() : nullptr;
    const Vector3 offset = to - from;
    const float length = offset.length();
    // At 0.01 or less there is nothing to block the blow, and dividing by the length would give no
    // usable direction, so the cast is skipped. The ray joins the two transforms, not the contact
    // point, and a hit on the victim or on the touched part is no obstacle.
    if (world && length > 0.01f) {
        PhysicsRaycastHit hit;
        if (world->raycast(from, offset / length, length, hit, kWallMask, false, self) && hit.entity != victim
            && hit.entity != touched)
            return false;
    }
    // Recorded before applyDamage, so a call that comes back here for the same victim during the
    // damage finds it already struck.
    hitEntities.insert(victim->getUUID());

    float damageScale = 1.0f;
    if (RegionalDamageRuntime* regional = regionalDamage())
        damageScale = regional->projectMobility().attackDamageScale;
    BallisticImpactContext impact;
    impact.source = self;
    impact.instigator = self;
    impact.hitEntity = touched;
    impact.point = point;
    impact.direction = horizontalUnit(to - from, attackDirection);
    impact.normal = -impact.direction;
    // Both fields get the scaled value: attackDamage 20 at a scale of 0.5 gives 10 in each.
    // Without regional damage the scale stays 1.
    impact.baseDamage = impact.damage = driverSettings.attackDamage * damageScale;
    impact.bindEntityIds();
    victimHealth->applyDamage(impact);
    playMeleeImpact(point);
    return true;
}

// Tries three routes through applyAttackHitAtPoint: the target's capsule, a wider reach and facing
// test on the target, then a physics overlap for whatever else is near. hitEntities joins them, so
// a victim struck on one route is refused on the next.
void EnemyController::applyAttackHitsAtPoint(const Vector3& point)
{
    namespace Policy = MotionPolicyBytes;
    Entity* self = getEntity();
    if (!self)
        return;
    const float hitRadius = driverSettings.attackHitRadius;
    // The target may have been destroyed since the frame began: it is looked up again, and a dead one
    // is skipped; a target without health counts as alive.
    Entity* target = targetEntity();
    Health* targetAlive = targetHealth.get();
    if (target && targetTransform && !target->isDestroyed() && !(targetAlive && targetAlive->isDead())) {
        const CharacterController* cc = target->getComponent<CharacterController>();
        const float radius = cc ? cc->getRadius() : 0.42f;
        const float height = cc ? cc->height : 1.8f;
        const Vector3 base = targetTransform->getPosition();
        // Half the straight part of the capsule, taken around the transform as its centre: height
        // 1.8 and radius 0.42 give 0.48. A point within that height is compared at its own level,
        // so only the horizontal distance counts; above or below, the nearer end is used.
        const float half = std::max(height * 0.5f - radius, 0.0f);
        const Vector3 nearest {base.x, std::clamp(point.y, base.y - half, base.y + half), base.z};
        if ((point - nearest).lengthSquared() <= (radius + hitRadius) * (radius + hitRadius))
            applyAttackHitAtPoint(target, point);

        // Reached when the capsule test missed or its blow was refused. That first try may have
        // dealt damage, so the destroyed state is asked again.
        if (!hitEntities.count(target->getUUID()) && !target->isDestroyed() && transform) {
            const Vector3 facing = horizontalUnit(transform->getRotation() * Vector3::Forward, Vector3::Forward);
            const Vector3 dir = attackDirection.lengthSquared() > 0.0f ? horizontalUnit(attackDirection, facing) : facing;
            const bool lunge = attackVariant == 2;
            // A lunge reaches personal space plus its pad. Other attacks take the larger of padded
            // personal space and attackRange, then add a share of the hit radius: space 0.9, pad
            // 0.3, range 1.5, scale 0.5 and radius 0.2 give 1.5 + 0.1 = 1.6.
            const float reach = lunge
                ? personalSpaceDistance() + motionValue(Policy::kLungeReachPad)
                : std::max(personalSpaceDistance() + motionValue(Policy::kAttackReachPad),
                      driverSettings.attackRange)
                    + motionValue(Policy::kReachScale) * hitRadius;
            const float lateral = lunge ? motionValue(Policy::kLungeLateralWidth)
                                        : hitRadius * motionValue(Policy::kLateralScale);
            Vector3 toTarget = base - transform->getPosition();
            toTarget.y = 0.0f;
            const float distance = toTarget.length();
            const float forward = toTarget.dot(dir);
            // The offset to the side, by Pythagoras: distance 1.3 with 1.2 forward leaves 0.5.
            // Rounding can push the difference slightly below zero, which the max keeps out of the
            // square root.
            const float sideways = std::sqrt(std::max(distance * distance - forward * forward, 0.0f));
            // A target on the very same spot has no angle and counts as straight ahead; the
            // minimum forward reach is still tested.
            const float cosine = distance > 1e-6f ? forward / distance : 1.0f;
            const float limit
                = lunge ? motionValue(Policy::kLungeFacingLimit) : motionValue(Policy::kAttackFacingLimit);
            if (distance <= reach && forward >= motionValue(Policy::kMinimumForwardReach)
                && sideways <= radius + lateral && cosine >= limit) {
                const float raise = std::min(
                    motionValue(Policy::kHitHeightCap), height * motionValue(Policy::kHitHeightFraction));
                applyAttackHitAtPoint(target, base + Vector3 {0.0f, raise, 0.0f});
            }
        }
    }
    Scene* scene = self->getScene();
    PhysicsWorld* world = scene ? scene->getPhysicsWorld() : nullptr;
    if (!world)
        return;
    std::vector<PhysicsOverlapHit> hits;
    // One body can return several colliders here. Each goes through the full set of tests, and
    // once one lands the rest are refused as repeats.
    world->overlapSphere(point, hitRadius, hits, driverSettings.attackMask, driverSettings.attackHitTriggers, self);
    for (const PhysicsOverlapHit& hit : hits)
        applyAttackHitAtPoint(hit.entity, point);
}

// A relative path is tried under the project's assets, then under the asset database root, then as
// it stands, which a disk lookup takes from the working directory. The first that exists wins; an
// empty string means none was found.
std::string EnemyController::resolveEventAudioPath(const std::string& path)
{
    if (path.empty())
        return {};
    const std::filesystem::path given(path);
    if (given.is_absolute())
        return existingSound(given);
    for (const std::string& root :
        {AudioSystem::getInstance().getProjectAssetsPath(), AssetDatabase::getInstance().getRootPath()}) {
        if (root.empty())
            continue;
        if (std::string found = existingSound(std::filesystem::path(root).lexically_normal() / given); !found.empty())
            return found;
    }
    return existingSound(given);
}

// The sequence number goes to the module with each blow and grows by the mix's advance, so the
// module decides whether the next blow asks with a new number. A layer whose file is not found is
// skipped while the others still play.
void EnemyController::playMeleeImpact(const Vector3& point)
{
    SVActorSoundInput input {};
    input.kind = 3;
    input.sequence = impactSoundSequence;
    const SVActorSoundMix mix = soundMix(input);
    impactSoundSequence += mix.advance;
    for (uint32_t i = 0; i < mix.layerCount; ++i) {
        const SVActorSoundLayer& layer = mix.layers[i];
        const std::string path = resolveEventAudioPath(layer.file);
        if (path.empty())
            continue;
        AudioSystem::getInstance().playOneShot3D(
            path, point, layer.volume, layer.pitch, layer.minDistance, layer.maxDistance, 1.0f);
        if (layer.pitchJitter > 0.0f)
            ++idleVoiceCount;
    }
}

// An autonomous creature gets the true position only while its target is seen and no anchor is in
// use; otherwise it gets the perceived one, so it does not follow movement it has not noticed. An
// empty answer aborts an attack in updateAttack and merely stops the turning in updateThreaten.
std::optional<Vector3> EnemyController::engagedTargetPoint() const
{
    if (!targetTransform)
        return std::nullopt;
    if (autonomous && !(policyTargetSeen && !policyUseAnchor))
        return perceivedTargetPosition;
    return targetTransform->getPosition();
}

// Without rules each request is granted. With them, the 32 bit grants at once; otherwise the
// command must answer exactly 1. A slot won here is given back through releaseAttackSlot when a
// stagger, knock back, knockdown or get-up cuts in.
bool EnemyController::grantAttack()
{
    if (!boundAnimationRules)
        return true;
    SVActorAnimationState rules {};
    if (boundAnimationRules->state(rules) && (rules.bits & 32u) != 0)
        return true;
    return boundAnimationRules->command(AnimationRulesClient::RequestAttackSlot) == 1;
}

EnemyController::HandReach EnemyController::attackHandReach()
{
    HandReach reach;
    if (!skinnedMesh || !targetTransform || !boundAnimationRules)
        return reach;
    SVActorAnimationState rules {};
    if (!boundAnimationRules->state(rules) || (rules.bits & 4u) == 0)
        return reach;
    const bool lunge = attackVariant == 2;
    const Vector3 target = targetTransform->getPosition() + Vector3 {0.0f, lunge ? 1.3f : 1.24f, 0.0f};
    // A lunge aims the hands at two points, 0.19 to either side of the target's middle; other
    // attacks send both to one point.
    const Vector3 side = lunge ? targetTransform->right() * 0.19f : Vector3::Zero;
    reach.first = target + side;
    reach.second = target - side;
    const SVActorMeleeTiming& t = attackTiming;
    // The ramp runs from lungeStart to hitStart but lasts at least 0.04, so the division below is
    // never by zero. With 0.15 and 0.3 it lasts 0.15, and stateTime 0.225 is halfway.
    const float rise = std::max(std::max(t.hitStart, t.lungeStart + 0.04f) - t.lungeStart, 0.001f);
    // A rise multiplied by a fade: the input of the first factor reaches 1 as the rise ends, that
    // of the second 0.18 after hitEnd. The last factor keeps the pose short of a full reach, at
    // 0.58 or 0.76.
    const float weight = smoothstep01((stateTime - t.lungeStart) / rise)
        * (1.0f - smoothstep01((stateTime - t.hitEnd) / 0.18f)) * (lunge ? 0.58f : 0.76f);
    const uint32_t hands = attackTraits.hands;
    bool first = (hands & 1u) != 0, second = (hands & 2u) != 0;
    // With no hand named, the parity of attackCount picks one: even takes the first, odd the
    // second. pickAttackClip raises the count for each pick, which makes the hands take turns.
    if (hands == 0) {
        first = attackCount % 2 == 0;
        second = !first;
    }
    // A hand the body has lost, or cannot use, does not reach.
    if (RegionalDamageRuntime* regional = regionalDamage()) {
        const SVRegionalMobility mobility = regional->projectMobility();
        // The other hand does not step in: when the turn falls on an unusable hand, both weights
        // are 0 for that attack.
        first = first && mobility.flags[2] != 0;
        second = second && mobility.flags[3] != 0;
    }
    reach.firstWeight = first ? weight : 0.0f;
    reach.secondWeight = second ? weight : 0.0f;
    return reach;
}

// Falls back to a point 1.0 above the transform when the mesh, its skeleton, the variant or the
// bone is missing, and to zero without a transform. The variant is checked against 0 to 2 before
// it indexes attackVariantBones.
Vector3 EnemyController::attackSweepBase() const
{
    const Vector3 raised = transform ? transform->getPosition() + Vector3 {0.0f, 1.0f, 0.0f} : Vector3::Zero;
    const SVActorContactRig& rig = contactRig();
    if (!skinnedMesh || !skinnedMesh->skeleton || attackVariant < 0 || attackVariant >= 3)
        return raised;
    const int32_t bone = ActorContactBones::resolve(*skinnedMesh->skeleton, rig.attackVariantBones[attackVariant]);
    Math::Matrix4x4 world;
    return bone >= 0 && skinnedMesh->getRenderedBoneWorldMatrix(bone, world) ? world.getTranslation() : raised;
}

// Each mesh gets the same targets and weights, so a body made of several skinned meshes keeps its
// arms together.
void EnemyController::applyHandReach(const HandReach& reach)
{
    for (SkinnedMeshRenderer* mesh : skinnedMeshes)
        mesh->setAttackContactTargets(reach.first, reach.second, reach.firstWeight, reach.secondWeight);
}

// A loss of 20 out of 100 on an arm gives 0.2 * 1.3 + 0.98 = 1.24. The cap of 1.3 is met on the
// head from a loss of about 22 in 100. A maximum health below 1 counts as 1, so zero does not
// divide.
float EnemyController::hitReactionIntensity(float lost, float maximumHealth, DamageRegion region)
{
    const float bias = region == DamageRegions::Head ? 1.01f
        : region == DamageRegions::Arm               ? 0.98f
        : region == DamageRegions::Leg               ? 0.99f
                                                     : 0.95000005f;
    return std::clamp(lost / std::max(maximumHealth, 1.0f) * 1.3f + bias, 0.93f, 1.3f);
}

// Must run before updateHealthState overwrites lastHealth, because the loss is lastHealth minus
// current.
void EnemyController::reactToDamage(const Health& own, float current)
{
    const BallisticImpactContext& record = own.getLastDamageInfo();
    const Vector3 back = transform ? horizontalUnit(transform->getRotation() * Vector3::Back, Vector3::Back) : Vector3::Back;
    Vector3 direction = record.direction;
    // A record with no direction is read as a blow from the target, pushing away from it, or
    // straight back when there is no target.
    if (direction.length() < 1e-3f) {
        direction = back;
        if (transform && targetTransform)
            direction = transform->getPosition() - targetTransform->getPosition();
    }
    hitDirection = horizontalUnit(direction, back);
    const float intensity = hitReactionIntensity(lastHealth - current, own.getMaxHealth(), record.region);
    // With body-region damage the regional runtime plays the reactions itself.
    if (!regionalDamage()) {
        for (SkinnedMeshRenderer* mesh : skinnedMeshes)
            mesh->triggerHitReaction(record.point, direction, record.region, intensity, LegacyHitReaction::profile);
    }
    // Hits that arrive while the timer is above zero still react but add no second cry.
    if (painVoiceTimer <= 0.0f) {
        playCreatureVoice(VoiceRole::Pain);
        painVoiceTimer = 0.65f;
    }
}

void EnemyController::updateThreaten(float dt)
{
    if (transform) {
        if (const std::optional<Vector3> point = engagedTargetPoint())
            rotateToward(*point - transform->getPosition(), dt * 0.55f);
    }
    stopController();
    clipTime += clipSpeed * dt;
    stateTime += dt;
    const SVActorMotorProfile& profile = motor();
    float minimum = profile.threatenTime;
    // With this flag the threat lasts for at least one full play of its clip: length 2.0 at speed
    // 0.8 is 2.5.
    if ((profile.flags & 16u) != 0)
        minimum = std::max(minimum, clipLength / std::max(clipSpeed, 0.01f));
    // A looping clip has no end to wait for, so time alone decides. A clip played once may also
    // finish the threat early, when it comes within 0.02 of its end.
    const bool done = clipLooping
        ? stateTime >= minimum
        : stateTime >= minimum || (clipLength > 0.0f && clipTime >= clipLength - 0.02f);
    if (!done)
        return;
    // The max lengthens a short hold and leaves a longer one as it is.
    attackHoldTimer = std::max(attackHoldTimer, 0.45f);
    playStateClip(State::Idle, true, true);
}

void EnemyController::updateAttack(float dt)
{
    namespace Policy = MotionPolicyBytes;
    Entity* targetNow = targetEntity();
    const Health* targetLife = targetHealth.get();
    const std::optional<Vector3> point = targetNow ? engagedTargetPoint() : std::nullopt;
    const bool present = point && !(targetLife && targetLife->isDead());
    // A lost or dead target ends the attack at once: the hands are released and the hit window
    // closed before the state changes, and the hold is at least abortRecovery, not the full
    // cooldown.
    if (!present) {
        applyHandReach({});
        endAttackHitWindow();
        attackHoldTimer = std::max(attackHoldTimer, attackTiming.abortRecovery);
        stopController();
        locomotionMode = LocomotionMode::None;
        playStateClip(State::Idle, true, true);
        return;
    }
    // The room left beyond personal space, negative when the bodies are too close. Without a
    // transform or controller it is 0, which the built-in attackStep does not close in on.
    const float gap = transform && characterController
        ? horizontalDistance(transform->getPosition(), *point) - personalSpaceDistance()
        : 0.0f;
    const bool finishedClip = !clipLooping && clipLength > 0.0f && clipTime + clipSpeed * dt >= clipLength - 0.02f;
    // Runs before stateTime is advanced below; attackStep adds dt itself where it looks ahead.
    const uint32_t flags = attackStep(gap, dt, true, finishedClip);

    applyHandReach(attackHandReach());

    if ((flags & AttackCloseIn) != 0 && characterController) {
        const float closePad = motionValue(Policy::kAttackClosePad);
        Vector3 direction = attackDirection;
        float speed = 0.0f;
        if (boundAnimationRules && targetTransform) {
            const Vector3 own = transform ? transform->getPosition() : Vector3::Zero;
            const Vector3 target = targetTransform->getPosition();
            SVActorAttackMotionInput input {};
            input.position = {own.x, own.y, own.z};
            input.target = {target.x, target.y, target.z};
            input.direction = {attackDirection.x, attackDirection.y, attackDirection.z};
            input.personalSpace = personalSpaceDistance() + closePad;
            input.dt = dt;
            input.lunge = attackVariant == 2 ? 1u : 0u;
            SVActorAttackMotion motion {};
            // When the rules decline, speed stays 0 and the direction stays attackDirection, so
            // the creature holds its place for this step.
            if (boundAnimationRules->attackMotion(input, motion)) {
                direction = {motion.direction.x, motion.direction.y, motion.direction.z};
                speed = motion.speed;
            }
        } else {
            // The speed that closes the gap within one step, then capped: a gap of 0.5 with a pad
            // of 0.1 over 0.02 asks for 20. The floor on dt keeps a zero step from dividing by
            // zero.
            speed = std::min(std::max(gap - closePad, 0.0f) / std::max(dt, 1.0f / 240.0f),
                motionValue(Policy::kAttackClosingSpeedCap));
        }
        // A mobilityLoss of 0.5 with a factor of 0.6 leaves 70 percent of the speed.
        if (RegionalDamageRuntime* regional = regionalDamage(); regional && regional->state)
            speed *= 1.0f - regional->state->mobilityLoss * motionValue(Policy::kAttackMobilityLoss);
        characterController->moveSpeed = std::max(speed, 0.0f);
        characterController->moveOverride = direction;
        characterController->moveOverrideActive = true;
        if (transform)
            limitClosingVelocity(*point - transform->getPosition(), speed);
    } else {
        stopController();
    }

    clipTime += clipSpeed * dt;
    stateTime += dt;
    if (flags & AttackFinished) {
        // Assigned, not raised with max as on the abort path: a finished attack sets its own full
        // pause, whatever hold was left.
        attackHoldTimer = driverSettings.attackCooldown + attackTiming.recovery;
        locomotionMode = LocomotionMode::None;
        playStateClip(State::Idle, true, true);
    }
}

} // namespace Solvarin
