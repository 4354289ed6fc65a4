// The creature's voice lines through the module's voice rules, the occlusion of its voice by what
// stands between it and the listener, and the sound of its steps with the surface under the foot.

#include "Gameplay/Creatures/EnemyController.h"

#include "Animation/Skeleton.h"
#include "Audio/AudioSystem.h"
#include "Gameplay/Creatures/LegacyActorProfiles.h"
#include "Gameplay/Player/ActorContactBones.h"
#include "Physics/PhysicsRaycastHit.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace Solvarin {
namespace {

using Math::Vector3;

// Shared with the player character's audio jitter.
constexpr float kVoiceJitterPattern[7] = {-1.0f, -0.45f, 0.35f, 0.9f, -0.2f, 0.6f, 0.0f};

// Steps look for their floor on every layer but 7.
constexpr uint32_t kStepSurfaceMask = ~(1u << 7);

// Case-insensitive substring test, so "Plywood_03" matches too. The lambda takes unsigned char
// because std::tolower is undefined for negative char values.
bool voiceNameHasWood(const std::string& name)
{
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("wood") != std::string::npos;
}

} // namespace

// Plays one line for the role in stages: policy, choice, file, path, mix. Any stage that fails
// ends the call silently, and what earlier stages stored stays stored.
void EnemyController::playCreatureVoice(VoiceRole role)
{
    Entity* entity = getEntity();
    const EnemyDriverSettings& settings = driverSettings;
    const SVActorVoicePolicy& policy =
        voicePolicyClient.resolve(entity, settings.voiceRulesService, settings.voiceProfile, false);
    const Transform* body = transform ? transform : (entity ? entity->getTransform() : nullptr);
    const Vector3 origin = body ? body->getPosition() + Vector3 {0.0f, policy.voiceHeight, 0.0f} : Vector3::Zero;
    AudioSystem& audio = AudioSystem::getInstance();

    // Both idle checks come before the bind, so a suppressed idle line never asks the voice rules
    // for a choice. With bit 0 clear the counter still advances, which moves the jitter pattern
    // on; a listener out of range leaves it alone.
    if (role == VoiceRole::Idle) {
        if (!(policy.voiceFlags & 1u)) {
            ++idleVoiceCount;
            return;
        }
        if ((origin - audio.getListenerPosition()).length() > policy.idleVoiceDistance)
            return;
    }
    if (!voiceRulesClient.bind(entity, settings.voiceRulesService))
        return;
    SVActorVoiceRequest request {};
    request.voiceProfile = settings.voiceProfile.c_str();
    request.role = static_cast<uint32_t>(role);
    // Bit 0 is autonomous, bit 1 a running cooldown, and bit 4 stays set until a first choice has
    // been accepted.
    request.flags = (autonomous ? 1u : 0u) | (voiceCooldown > 0.0f ? 2u : 0u) | (voiceChosen ? 0u : 16u);
    request.creature = entity ? static_cast<uint64_t>(entity->getUUID()) : 0;

    uint32_t count = 0;
    if (!voiceRulesClient.count(request, count) || count < 1 || count > 128)
        return;
    SVActorVoiceChoice choice {};
    // The index must lie inside the count just obtained, since it is cast to unsigned and used to
    // ask for the file.
    if (!voiceRulesClient.choose(request, lastVoiceChoice, -1, 0, choice) || choice.index < 0
        || static_cast<uint32_t>(choice.index) >= count)
        return;
    // Stored before the file is looked up, so a choice whose file cannot be resolved still counts
    // as the last one. The value handed back next time is choice.choice, not the index.
    lastVoiceChoice = choice.choice;
    voiceChosen = true;

    const std::string file = voiceRulesClient.file(request, static_cast<uint32_t>(choice.index));
    if (file.empty())
        return;
    const std::string path = resolveEventAudioPath(file);
    if (path.empty())
        return;
    // The counter walks the seven-entry pattern instead of drawing random numbers: at count 9 the
    // entry is 9 % 7 = 2, so a pitchJitter of 0.1 gives 0.035.
    const float jitter = policy.pitchJitter * kVoiceJitterPattern[idleVoiceCount % 7];
    ++idleVoiceCount;
    SVActorVoiceMix mix {};
    if (!voiceRulesClient.mix(request, file, jitter, mix))
        return;
    audio.playCreatureOneShot3D(path, origin, mix.volume, mix.pitch, mix.minDistance, mix.maxDistance, 1.0f,
        audioKey);
}

// Moves voiceOcclusion toward a target on every call, but recomputes that target with raycasts
// only when the interval has run out.
void EnemyController::updateCreatureOcclusion(float dt, const SVActorVoicePolicy& policy)
{
    // Switched off, all three values drop to zero at once with no release fade, and a later
    // switch-on probes straight away.
    if (policy.occlusionInterval <= 0.0f || policy.occlusionMax == 0.0f) {
        occlusionTarget = occlusionTimer = voiceOcclusion = 0.0f;
        return;
    }
    // A negative dt would make the smoothing factor below negative and push the value away from
    // its target.
    dt = std::max(dt, 0.0f);
    occlusionTimer -= dt;
    Entity* entity = getEntity();
    Scene* scene = entity ? entity->getScene() : nullptr;
    if (occlusionTimer <= 0.0f && transform && scene) {
        occlusionTimer = policy.occlusionInterval;
        const Vector3 origin = transform->getPosition() + Vector3 {0.0f, policy.occlusionHeight, 0.0f};
        const Vector3 listener = AudioSystem::getInstance().getListenerPosition();
        const Vector3 d = listener - origin;
        int blocked = 0;
        PhysicsWorld* world = scene->getPhysicsWorld();
        if (d.length() > policy.occlusionNearDistance && world) {
            // Horizontal vector at right angles to the line to the listener. It vanishes when the
            // listener is straight above or below, where normalizing would divide by zero, hence
            // the fixed axis.
            Vector3 side {d.z, 0.0f, -d.x};
            side = side.lengthSquared() <= 1e-6f ? Vector3::Right : side.normalized();
            const Entity* target = targetEntity();
            const Vector3 ends[3] = {listener - side * policy.occlusionSideOffset, listener,
                listener + side * policy.occlusionSideOffset};
            for (const Vector3& end : ends) {
                const Vector3 toEnd = end - origin;
                const float distance = toEnd.length();
                // The ray stops short of its end by the margin, so geometry right at the listener
                // does not count. A ray with no length left is skipped and counts as clear.
                const float length = std::max(distance - policy.occlusionRayMargin, 0.0f);
                if (!(length > 0.0f))
                    continue;
                PhysicsRaycastHit hit;
                if (world->raycast(origin, toEnd / distance, length, hit, policy.occlusionLayerMask, false, entity)
                    && hit.entity != target)
                    ++blocked;
            }
        }
        // Always divided by three, skipped rays included: two blocked rays with a maximum of 0.6
        // give 0.4. A listener within the near distance gives 0.
        occlusionTarget = policy.occlusionMax * static_cast<float>(blocked) / 3.0f;
    }
    const float rate = occlusionTarget > voiceOcclusion ? policy.occlusionAttackRate : policy.occlusionReleaseRate;
    // Exponential approach, so the result depends little on frame rate and cannot overshoot for
    // non-negative rates. With dt * rate = 0.7 about half of the gap closes.
    voiceOcclusion += (occlusionTarget - voiceOcclusion) * (1.0f - std::exp(-dt * rate));
}

// Walks from the hit entity up through its parents. Surface 1 or a wood name anywhere on the way
// wins; otherwise the nearest non-zero surface is returned, or 0. A child with surface 3 under a
// parent named "WoodFloor" yields 1.
uint32_t EnemyController::stepSurface(const Entity* hitEntity)
{
    uint32_t first = 0;
    for (const Entity* e = hitEntity; e; e = e->getParent()) {
        const PhysicsCollider* collider = e->getComponent<PhysicsCollider>();
        const uint32_t surface = collider ? static_cast<uint32_t>(collider->surfaceId) : 0u;
        if (surface == 1u || voiceNameHasWood(e->getName()))
            return 1u;
        if (!first)
            first = surface;
    }
    return first;
}

// Finds the foot position, probes the surface beneath it, then plays the layers that soundMix
// returns for that surface and gait.
void EnemyController::playCrawlStep(bool left, bool run)
{
    Entity* entity = getEntity();
    Vector3 point;
    bool placed = false;
    if (skinnedMesh && skinnedMesh->isEnabled() && skinnedMesh->skeleton) {
        const SVActorContactRig& rig = driverProfiles.contactRig ? *driverProfiles.contactRig
                                                                 : LegacyActorContactRig::profile();
        const int32_t bone =
            ActorContactBones::resolve(*skinnedMesh->skeleton, left ? rig.leftFootContact : rig.rightFootContact);
        Math::Matrix4x4 world;
        if (bone >= 0 && skinnedMesh->getRenderedBoneWorldMatrix(bone, world)) {
            point = world.getTranslation() + Vector3 {0.0f, 0.025f, 0.0f};
            placed = true;
        }
    }
    // Without a usable bone the foot is estimated from the body: 0.16 to the left or right along
    // its flattened right axis, 0.07 above its origin.
    if (!placed) {
        Vector3 side = Vector3::Right;
        Vector3 base = Vector3::Zero;
        if (transform) {
            side = transform->getRotation() * Vector3::Right;
            side.y = 0.0f;
            side = side.lengthSquared() <= 1e-6f ? Vector3::Right : side.normalized();
            base = transform->getPosition() + Vector3 {0.0f, 0.07f, 0.0f};
        } else if (entity && entity->getTransform()) {
            base = entity->getTransform()->getPosition() + Vector3 {0.0f, 0.07f, 0.0f};
        }
        point = base + side * (left ? -0.16f : 0.16f);
    }

    uint32_t surface = 0;
    const SVActorPresentationProfile* presentation = driverProfiles.presentation;
    Scene* scene = entity ? entity->getScene() : nullptr;
    PhysicsWorld* world = scene ? scene->getPhysicsWorld() : nullptr;
    if (presentation && (presentation->mode & 2u) && world) {
        // Half the controller height but at least 0.75: a height of 1.8 gives 0.9, a height of 1.0
        // still gives 0.75.
        const float length = characterController ? std::max(0.5f * characterController->height, 0.75f) : 0.75f;
        PhysicsRaycastHit hit;
        // The ray starts 0.18 above the foot so that a foot slightly sunk into the floor still
        // finds it. A miss leaves surface at 0.
        if (world->raycast(point + Vector3 {0.0f, 0.18f, 0.0f}, Vector3::Down, length, hit, kStepSurfaceMask, false,
                entity)
            && hit.entity)
            surface = stepSurface(hit.entity);
    }

    SVActorSoundInput input {};
    input.kind = 0;
    input.surface = surface;
    input.flags = (locomotionMode == LocomotionMode::Crawl ? 4u : 0u) + (run ? 2u : 0u);
    input.sequence = stepSoundSequence;
    const SVActorSoundMix mix = soundMix(input);
    // The mix decides how far the sequence moves, and it moves even if none of the layer files
    // resolves.
    stepSoundSequence += mix.advance;
    for (uint32_t i = 0; i < mix.layerCount; ++i) {
        const SVActorSoundLayer& layer = mix.layers[i];
        const std::string path = resolveEventAudioPath(layer.file);
        if (path.empty())
            continue;
        AudioSystem::getInstance().playOneShot3D(
            path, point, layer.volume, layer.pitch, layer.minDistance, layer.maxDistance, 1.0f);
        // This counter is shared with playCreatureVoice, so a jittered step layer also shifts the
        // pitch entry of the next voice line.
        if (layer.pitchJitter > 0.0f)
            ++idleVoiceCount;
    }
}

} // namespace Solvarin
