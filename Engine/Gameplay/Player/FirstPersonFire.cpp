// The first-person controller's fire path: recoil, the shot a module resolves through the host
// operations of `FireShot`, traced contacts with hit zones, validated damage and presentation.

#include "Gameplay/Damage/DamageModelAccess.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Gameplay/Shared/GameplayMath.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Damage/HealthAccess.h"
#include "Gameplay/Damage/LegacyHitReaction.h"
#include "Gameplay/Shared/PolicySlotCall.h"
#include "Gameplay/Damage/RegionalDamageRuntime.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Core/Math/Finite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace Solvarin {
namespace {

// Turns one fire event into recoil, a muzzle flash and damage. `handleFire` runs these in that
// order, and the shot itself is a `FireShot` on the stack of `resolveFireShot`, open only while
// the policy's `shot` entry runs. During that call the module traces contacts, then prepares each
// with impact numbers and commits it, naming contacts by numbers that start at 1. Recoil, muzzle
// and sprite samples from the policy are used only when the entry answers 1 and the values pass a
// range check. Flash and recoil state stays in the controller between shots, where
// `fadeMuzzleFlash` and `updateFireRecoil` wear it down.
constexpr int32_t kFleshSurface = 5;
const Math::Vector3 kFlashBaseColor {1.0f, 0.8f, 0.5f};
constexpr float kFlashRange = 2.0f;
constexpr float kFlashIntensityScale = 6.5f;

// The shots whose `shot` entries are running, innermost last.
std::vector<FirstPersonController::FireShot*>& liveShots()
{
    // The list has no lock, so shots and the entries that look them up must run on one thread.
    static std::vector<FirstPersonController::FireShot*> shots;
    return shots;
}

FirstPersonController::FireServices& services()
{
    // One table shared by all controllers. Each service is tested before it is called, because a
    // host may install only some of them.
    static FirstPersonController::FireServices services;
    return services;
}

void put(float (&out)[3], const Math::Vector3& v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// True when `entity` is `root` or lies under it.
bool isUnder(const Entity* entity, const Entity* root)
{
    // The walk starts at the entity's own transform, so an entity counts as being under itself. A
    // null on either side answers false.
    if (!entity || !root)
        return false;
    const Transform* top = root->getTransform();
    for (const Transform* t = entity->getTransform(); t; t = t->getParent())
        if (t == top)
            return true;
    return false;
}

// The region, multiplier and critical flag of `entity`'s hit-zone parameters, when they form a zone.
bool readHitZone(Entity& shooter, Entity& entity, int32_t& region, float& multiplier, bool& critical)
{
    // All three parameters must be readable; an entity with only a region or only a multiplier is
    // no zone.
    const auto read = services().readParameter;
    float r = 0.0f, m = 0.0f, c = 0.0f;
    if (!read || !read(shooter, entity, "hitZone.region", r) || !read(shooter, entity, "hitZone.multiplier", m)
        || !read(shooter, entity, "hitZone.critical", c))
        return false;
    // The tests are written as negated acceptances so that NaN fails them. A region of 2 passes,
    // 2.5 fails the floor test and 5 is out of range. An infinite multiplier gets through here and
    // is stopped by the finite test in `prepareFireContact`.
    if (!(r >= 0.0f && r <= 4.0f && std::floor(r) == r) || !(m >= 0.0f) || !(c == 0.0f || c == 1.0f))
        return false;
    // Outputs are written only after every check, so a refused entity leaves the caller's contact
    // as it was and the walk can go on to the parent.
    region = static_cast<int32_t>(r);
    multiplier = m;
    critical = c == 1.0f;
    return true;
}

int32_t surfaceOf(const Entity* entity)
{
    // The nearest collider at or above the entity decides, so a child without a collider takes the
    // surface of its parent. 0 is the answer when there is none up to the top.
    for (; entity; entity = entity->getParent())
        if (const PhysicsCollider* collider = entity->getComponent<PhysicsCollider>())
            return static_cast<int32_t>(collider->surfaceId);
    return 0;
}

} // namespace

// Replaces the whole table: a service left empty in `installed` is gone afterwards, even if an
// earlier call had set it.
void FirstPersonController::setFireServices(const FireServices& installed)
{
    services() = installed;
}

const FirstPersonController::FireServices& FirstPersonController::fireServices()
{
    return services();
}

// Kicks may have either sign, but limits may not be negative: `triggerFireRecoil` uses -limit and
// limit as the bounds of `std::clamp`, which requires the low bound not to exceed the high one.
bool FirstPersonController::acceptRecoil(const SVPlayerEquipmentRecoil& r)
{
    for (const float kick : {r.pitchKick, r.yawKick, r.rollKick})
        if (!within(kick, -kPi, kPi))
            return false;
    for (const float limit : {r.pitchLimit, r.yawLimit, r.rollLimit})
        if (!within(limit, 0.0f, kPi))
            return false;
    for (int i = 0; i < 3; ++i)
        if (!within(r.offsetKick[i], -2.0f, 2.0f) || !within(r.offsetLimit[i], 0.0f, 2.0f))
            return false;
    // The rates are exponents in `updateFireRecoil`. Keeping them above zero means recoil always
    // shrinks; a rate of 10 over 0.1 s leaves about 37 percent of it.
    return within(r.angleRecovery, 0.01f, 120.0f) && within(r.offsetRecovery, 0.01f, 120.0f);
}

bool FirstPersonController::acceptImpact(const SVFirstPersonImpact& i)
{
    // The largest finite float as upper bound shuts out infinity without setting a limit on
    // ordinary values.
    const float huge = std::numeric_limits<float>::max();
    // The four values become intensity, energy, transfer and residual in `prepareFireContact`. A
    // residual other than 0 is accepted only together with a wound: residual 10 with wound 0
    // refuses the whole impact.
    return within(i.damage, 0.0f, huge) && within(i.values[0], 0.0f, 1.5f) && within(i.values[1], 0.0f, huge)
        && within(i.values[2], 0.0f, 1.0f) && within(i.values[3], 0.0f, huge) && i.wound <= 1u
        && (i.values[3] == 0.0f || i.wound == 1u);
}

void FirstPersonController::handleFire()
{
    // Relaxed order is enough for a bare count: the increment is atomic, but it orders no other
    // memory access.
    s_FireEventCounter.fetch_add(1, std::memory_order_relaxed);
    triggerFireRecoil();
    // A zero component skips the flash only. Recoil before this block and the shot after it run
    // either way.
    if (m_activeEquipment.component != 0) {
        // Rebinding happens when the weapon has changed, and also while no anchor is known, so a
        // weapon whose binding failed is asked again at each shot.
        const bool bound = m_boundWeapon.entity == m_activeEquipment.entity
            && m_boundWeapon.component == m_activeEquipment.component;
        if (!bound || m_muzzleAnchor == 0)
            rebindMuzzleFlashToSelectedWeapon();
        // Tested again because the rebinding above may have ended without an anchor.
        if (m_muzzleAnchor != 0)
            flashMuzzle();
    }
    resolveFireShot();
}

void FirstPersonController::flashMuzzle()
{
    // The sequence skips 0 when it wraps.
    m_muzzleSequence = m_muzzleSequence == 0xFFFFFFFFu ? 1u : m_muzzleSequence + 1u;
    SVFirstPersonMuzzle muzzle {};
    // A refusal returns before any flash state is touched, so a flash still fading from the
    // previous shot runs on. The sequence number is used up all the same.
    if (!sampleEquipmentMuzzle(m_muzzleSequence, muzzle))
        return;
    Entity* self = getEntity();
    Scene* owner = self ? self->getScene() : nullptr;
    // The light is made at the first accepted flash and reused by later ones; between flashes it
    // stays in the scene at zero intensity.
    if (!m_flashLightCreated && owner) {
        if (Entity* flash = owner->createEntityWithState("MuzzleFlash", true)) {
            // Made at run time: scene documents never hold it.
            flash->setTransient(true);
            // The id is kept instead of the pointer. `muzzleFlashEntity` looks it up at each use,
            // so an entity destroyed in the meantime is simply not found.
            m_flashEntity = flash->getUUID();
            flash->getTransform()->setParent(self->getTransform(), false);
            flash->getTransform()->setLocalPosition({});
            Light* light = flash->addComponent<Light>();
            light->type = Light::Type::Point;
            // If adding the component made this light the main light, the slot is emptied again: a
            // short point flash must not stand in for the scene's main light.
            if (Light::s_MainLight == light)
                Light::s_MainLight = nullptr;
            light->color = kFlashBaseColor;
            light->range = std::max(kFlashRange, 0.0f);
            light->intensity = 0.0f;
            light->castsShadows = false;
            // Must be set before the next call, since `muzzleFlashEntity` answers null until this
            // flag is true.
            m_flashLightCreated = true;
            applyMuzzleFlash(0.0f);
        }
    }
    // Without a light, the fade state and the sprite are skipped, while the fire effect further
    // down can still go out.
    if (m_flashLightCreated) {
        // Both start equal, so the ratio that `fadeMuzzleFlash` computes begins at 1 and falls to
        // 0.
        m_flashTimeLeft = m_flashDuration = muzzle.duration;
        m_flashStrength = muzzle.strength;
        m_flashColor = {muzzle.color[0], muzzle.color[1], muzzle.color[2]};
        // The index is in range because `acceptMuzzle` allows at most 2. An empty slot falls back
        // to slot 0; if that is empty too, `publishEquipmentSprite` shows no sprite.
        m_currentTexture = m_muzzleTextures[muzzle.texture] ? m_muzzleTextures[muzzle.texture] : m_muzzleTextures[0];
        m_spriteSize = {muzzle.size[0], muzzle.size[1]};
        m_spriteRotation = muzzle.rotation;
        m_spriteBlend = muzzle.blend;
        if (Entity* flash = muzzleFlashEntity())
            if (Light* light = flash->getComponent<Light>())
                light->color = m_flashColor;
        // Shows the flash at full strength within the shot instead of waiting for the next fade
        // step.
        applyMuzzleFlash(1.0f);
    }
    // The effect needs a place in the world, so it is left out when neither the mesh tip nor the
    // anchor gives one.
    Math::Vector3 position;
    if (updateMeshMuzzleWorldPosition(position)) {
        Math::Vector3 forward = Math::Vector3::Forward;
        if (const Transform* cam = cameraTransform())
            forward = cam->forward().normalized();
        SVPlayerEffectSample sample {};
        sample.size = sizeof(sample);
        sample.kind = policyValue(EquipmentEffectKind::Fire);
        // The layout is a contract with the policy's effect entry: `data` holds the position and
        // then the forward direction, `reserved` holds the strength in its first four bytes and
        // the flag from byte 4.
        const float data[6] = {position.x, position.y, position.z, forward.x, forward.y, forward.z};
        std::memcpy(sample.data, data, sizeof(data));
        std::memcpy(sample.reserved, &m_flashStrength, sizeof(float));
        std::memcpy(sample.reserved + 4, &muzzle.flag, sizeof(muzzle.flag));
        equipmentEffect(sample);
    }
}

// Two bounds protect later code: `texture` indexes an array of three, and `duration` is the
// divisor in `fadeMuzzleFlash`.
bool FirstPersonController::acceptMuzzle(const SVFirstPersonMuzzle& m)
{
    for (const float c : m.color)
        if (!within(c, 0.0f, 16.0f))
            return false;
    return within(m.size[0], 0.001f, 2.0f) && within(m.size[1], 0.001f, 2.0f)
        && within(m.rotation, -2.0f * kPi, 2.0f * kPi) && within(m.duration, 0.001f, 1.0f)
        && within(m.strength, 0.0f, 16.0f) && within(m.blend, 0.0f, 1.0f) && m.texture <= 2u && m.flag <= 1u;
}

bool FirstPersonController::sampleEquipmentMuzzle(uint32_t sequence, SVFirstPersonMuzzle& out)
{
    const EquipmentPolicy* policy = equipmentPolicy();
    if (!policy || !policy->muzzleFlash)
        return false;
    // The entry fills a local record, so `out` never receives a partly written or rejected answer.
    SVFirstPersonMuzzle answer {};
    if (guardedPolicyCall(policy->muzzleFlash, m_activeEquipment, sequence, answer) != 1 || !acceptMuzzle(answer))
        return false;
    out = answer;
    return true;
}

void FirstPersonController::rebindMuzzleFlashToSelectedWeapon()
{
    Entity* self = getEntity();
    Scene* owner = self ? self->getScene() : nullptr;
    if (!owner)
        return;
    // Recorded before anything can fail. The old anchor, mesh tip and textures are dropped with
    // it, so a failed binding cannot flash at the muzzle of the previous weapon.
    m_boundWeapon = m_activeEquipment;
    m_muzzleAnchor = 0;
    m_meshMuzzle = {};
    for (auto& texture : m_muzzleTextures)
        texture.reset();
    const EquipmentPolicy* policy = equipmentPolicy();
    if (!policy || !policy->muzzleBinding || !policy->resolveEntity)
        return;
    SVFirstPersonMuzzleBinding binding {};
    int32_t answer = 0;
    // A throwing entry becomes -1, which the code below keeps apart from 0, the plain answer for
    // no binding.
    try {
        answer = policy->muzzleBinding(m_activeEquipment, binding);
    } catch (...) {
        answer = -1;
    }
    if (answer == 0)
        return;
    // Any other answer discards what the entry may have written before it failed, so no
    // half-filled handles are followed.
    if (answer != 1)
        binding = {};
    // Turns a handle from the module into an entity that may be used now: in this scene, not
    // editor-only, and with neither itself nor a parent awaiting destruction. The parents count
    // because a child goes away with them.
    const auto live = [&](uint64_t handle) -> Entity* {
        Entity* e = handle ? guardedPolicyCall(policy->resolveEntity, handle) : nullptr;
        if (!e || e->getScene() != owner || e->isEditorOnly())
            return nullptr;
        for (const Entity* at = e; at; at = at->getParent())
            if (owner->isPendingDestroy(at))
                return nullptr;
        return e;
    };
    Entity* root = live(binding.root);
    if (!root)
        return;
    // A missing anchor, or one outside the weapon's hierarchy, is replaced by the root, whereas an
    // unsuitable mesh is dropped. The flash then sits at the anchor instead of a skinned tip.
    Entity* anchor = live(binding.anchor);
    if (!anchor || !isUnder(anchor, root))
        anchor = root;
    Entity* mesh = live(binding.mesh);
    if (mesh && !isUnder(mesh, root))
        mesh = nullptr;
    loadProjectMuzzleTextures(m_activeEquipment.entity, binding.textures);
    // Kept as a handle and resolved again at each use. Without an `entityHandle` entry it stays 0,
    // and `handleFire` then shows no flash.
    m_muzzleAnchor = policy->entityHandle ? guardedPolicyCall(policy->entityHandle, *anchor) : 0;
    resolveMeshMuzzleAnchor(mesh, anchor);
}

// Chooses the point of a skinned weapon mesh where the flash sits. The old choice is cleared
// first, so each early return leaves it invalid and `updateMeshMuzzleWorldPosition` uses the
// anchor.
void FirstPersonController::resolveMeshMuzzleAnchor(Entity* meshEntity, Entity* anchor)
{
    m_meshMuzzle = {};
    const SkinnedMeshRenderer* renderer = meshEntity ? meshEntity->getComponent<SkinnedMeshRenderer>() : nullptr;
    if (!anchor || !renderer || !renderer->isEnabled() || !renderer->mesh)
        return;
    const Mesh& mesh = *renderer->mesh;
    // Weights must match the vertices one to one, because the tip is later moved with the weights
    // of a single vertex, found by its index.
    if (!mesh.hasSkinWeights || mesh.skinWeights.size() != mesh.vertices.size() || mesh.vertices.empty())
        return;
    const Math::Vector3 centre = (mesh.bounds.min + mesh.bounds.max) * 0.5f;
    // Vertices and bounds are in mesh space, so the anchor is brought there too before the two are
    // compared.
    const Math::Vector3 local = meshEntity->getTransform()->getWorldMatrix().inversed().transformPoint(
        anchor->getTransform()->getPosition());
    std::vector<Math::Vector3> positions;
    positions.reserve(mesh.vertices.size());
    for (const Vertex& v : mesh.vertices)
        positions.push_back(v.position);
    Math::Vector3 tip;
    uint32_t vertex = 0;
    // The finite test stops a world matrix that has no usable inverse from steering the search.
    if (!Math::finite(local) || !findMuzzleTip(positions, centre, local, tip, vertex))
        return;
    // The renderer id and the mesh are recorded along with the vertex, so that a later lookup can
    // tell whether the index still belongs to the same mesh.
    m_meshMuzzle.valid = true;
    m_meshMuzzle.entity = meshEntity->getUUID();
    m_meshMuzzle.renderer = renderer->getInstanceId();
    m_meshMuzzle.mesh = renderer->mesh;
    m_meshMuzzle.vertex = vertex;
    m_meshMuzzle.tip = tip;
}

// Tries the skinned mesh tip first, which follows the animation, and then the anchor entity. `out`
// is written only when the answer is true.
bool FirstPersonController::updateMeshMuzzleWorldPosition(Math::Vector3& out)
{
    if (m_meshMuzzle.valid) {
        const Scene* owner = scene();
        Entity* e = owner ? owner->findEntity(m_meshMuzzle.entity) : nullptr;
        const SkinnedMeshRenderer* renderer = e ? e->getComponent<SkinnedMeshRenderer>() : nullptr;
        // Locking keeps the recorded mesh alive during the comparison. If it has expired or the
        // renderer now shows another mesh, the stored vertex index means nothing and the anchor
        // takes over.
        const std::shared_ptr<const void> recorded = m_meshMuzzle.mesh.lock();
        Math::Vector3 skinned;
        if (renderer && e->isActiveInHierarchy() && !owner->isPendingDestroy(e)
            && renderer->getInstanceId() == m_meshMuzzle.renderer && renderer->isEnabled()
            && !renderer->isRemovalPending() && recorded && recorded == renderer->mesh
            && renderer->skinLocalPointUsingVertex(m_meshMuzzle.vertex, m_meshMuzzle.tip, skinned)) {
            // Skinning gives a point in the mesh entity's own space; its world matrix finishes the
            // way.
            const Math::Vector3 world = e->getTransform()->getWorldMatrix().transformPoint(skinned);
            if (Math::finite(world)) {
                out = world;
                return true;
            }
        }
    }
    // The handle may have gone stale since the binding, so the entity is resolved and checked
    // again here.
    const EquipmentPolicy* policy = equipmentPolicy();
    Entity* anchor = m_muzzleAnchor && policy && policy->resolveEntity
        ? guardedPolicyCall(policy->resolveEntity, m_muzzleAnchor)
        : nullptr;
    if (!anchor || !anchor->getScene() || anchor->getScene()->isPendingDestroy(anchor))
        return false;
    const Math::Vector3 p = anchor->getTransform()->getPosition();
    if (!Math::finite(p))
        return false;
    out = p;
    return true;
}

Entity* FirstPersonController::muzzleFlashEntity() const
{
    const Scene* owner = scene();
    return m_flashLightCreated && owner ? owner->findEntity(m_flashEntity) : nullptr;
}

// Shows the flash at `x`, the share of its life that is left: 1 at the shot, 0 at the end. It
// drives light and sprite together, so both go dark in the same step.
void FirstPersonController::applyMuzzleFlash(float x)
{
    // A value that is not finite counts as 0 and ends the flash. After the clamp, 0 is exact, so
    // the equality test below is reliable.
    x = std::clamp(std::isfinite(x) ? x : 0.0f, 0.0f, 1.0f);
    // Squaring makes the flash drop quickly at first. With strength 2 and half the time left,
    // alpha is 0.5 * 0.5 * 2 = 0.5 and the light gets 0.5 * 6.5 = 3.25.
    const float alpha = x * x * m_flashStrength;
    Entity* flash = muzzleFlashEntity();
    Light* light = flash ? flash->getComponent<Light>() : nullptr;
    if (light)
        light->intensity = std::max(alpha * kFlashIntensityScale, 0.0f);
    if (x == 0.0f) {
        clearEquipmentSprite();
        return;
    }
    Math::Vector3 position;
    if (updateMeshMuzzleWorldPosition(position)) {
        if (flash) {
            flash->getTransform()->setPosition(position);
            flash->getTransform()->markDirty();
        }
        if (const Camera* cam = camera()) {
            // Projects the muzzle to screen fractions. The centre of the view becomes (0.5, 0.5),
            // and v is flipped so that the top edge, +1 after the division, becomes 0.
            const Math::Vector4 clip
                = cam->getViewProjectionMatrix() * Math::Vector4 {position.x, position.y, position.z, 1.0f};
            // A w of exactly 0 would divide by zero, so 1 takes its place.
            const float w = clip.w != 0.0f ? clip.w : 1.0f;
            const float u = (clip.x / w + 1.0f) * 0.5f;
            const float v = (1.0f - clip.y / w) * 0.5f;
            if (muzzleOnScreen(u, v)) {
                // The sprite grows while it fades: scale 1.0 at the shot, 1.09 at half time, close
                // to 1.18 at the end. Returning here skips the switch-off below.
                publishEquipmentSprite({u, v}, 1.0f + 0.18f * (1.0f - x), alpha);
                return;
            }
        }
    }
    // Off screen, without a camera or without a muzzle: no flash to see.
    if (light)
        light->intensity = 0.0f;
    clearEquipmentSprite();
}

// Loads the three textures that `SVFirstPersonMuzzle::texture` chooses between.
void FirstPersonController::loadProjectMuzzleTextures(uint64_t equipment, const char* const (&ids)[3])
{
    const auto load = services().loadMuzzleTexture;
    for (int i = 0; i < 3; ++i) {
        // Emptied first, so a missing or refused id leaves no texture of an earlier weapon. The
        // length check reads 161 bytes at most, even if the text has no terminator.
        m_muzzleTextures[i].reset();
        // Asset ids are at most 160 bytes; a longer text names no asset.
        if (load && ids[i] && ids[i][0] != '\0' && strnlen(ids[i], 161) <= 160)
            m_muzzleTextures[i] = load(equipment, ids[i]);
    }
}

// Ends either with the sprite published or with none showing: whatever keeps it from being
// published leads to `clearEquipmentSprite`.
void FirstPersonController::publishEquipmentSprite(Math::Vector2 position, float scale, float alpha)
{
    const EquipmentPolicy* policy = equipmentPolicy();
    const Camera* cam = camera();
    if (policy && policy->sprite && cam && cam->getEntity() && alpha > 0.001f) {
        // With no texture to show, the share of the previous one is given back as well, not just
        // the sprite.
        if (!m_currentTexture) {
            releaseEquipmentSprite();
            return;
        }
        const uint64_t owner = policy->entityHandle && getEntity() ? guardedPolicyCall(policy->entityHandle, *getEntity()) : 0;
        // The texture is shared again only when it or the owner changes, so the steps of one fade
        // use the same id. A share that gave 0 is remembered too and not retried at each step.
        if (m_currentTexture != m_sharedTexture || owner != m_spriteOwner) {
            // Must come before the new values are stored, since the release needs the old owner
            // together with the old texture id.
            releaseEquipmentSprite();
            const auto share = services().shareTexture;
            m_spriteTexture = share ? share(owner, m_currentTexture) : 0;
            m_sharedTexture = m_currentTexture;
            m_spriteOwner = owner;
        }
        SVFirstPersonSprite sprite {};
        sprite.size = sizeof(sprite);
        sprite.camera = static_cast<uint64_t>(cam->getEntity()->getUUID());
        sprite.texture = m_spriteTexture;
        sprite.position[0] = position.x;
        sprite.position[1] = position.y;
        sprite.extent[0] = m_spriteSize.x * scale;
        sprite.extent[1] = m_spriteSize.y * scale;
        sprite.color[0] = m_flashColor.x;
        sprite.color[1] = m_flashColor.y;
        sprite.color[2] = m_flashColor.z;
        sprite.rotation = m_spriteRotation;
        sprite.alpha = alpha;
        sprite.blend = m_spriteBlend;
        // Only an answer of 1 counts as shown; after any other, a sprite from an earlier step is
        // withdrawn below.
        if (guardedPolicyCall(policy->sprite, &sprite) == 1) {
            m_spritePublished = true;
            return;
        }
    }
    clearEquipmentSprite();
}

void FirstPersonController::clearEquipmentSprite()
{
    if (!m_spritePublished)
        return;
    // Cleared before the call, so a policy entry that leads back here finds nothing left to
    // withdraw.
    m_spritePublished = false;
    const EquipmentPolicy* policy = equipmentPolicy();
    // A null record in place of a sprite asks the policy to take the sprite down.
    if (policy && policy->sprite)
        guardedPolicyCall(policy->sprite, nullptr);
}

void FirstPersonController::releaseEquipmentSprite()
{
    // The sprite goes first, because it still refers to the texture released next.
    clearEquipmentSprite();
    // An id of 0 means nothing was shared, so there is nothing to give back.
    if (m_spriteTexture != 0)
        if (const auto release = services().releaseTexture)
            release(m_spriteOwner, m_spriteTexture);
    m_spriteTexture = 0;
    m_spriteOwner = 0;
    m_sharedTexture.reset();
}

// Advances the flash by one step of `dt` seconds. Once the time is used up it keeps passing 0,
// which holds the light dark and costs no further sprite calls.
void FirstPersonController::fadeMuzzleFlash(float dt)
{
    if (!m_flashLightCreated)
        return;
    m_flashTimeLeft = std::max(m_flashTimeLeft - dt, 0.0f);
    // With a duration of 0.05 and 0.02 left the ratio is 0.4, which `applyMuzzleFlash` squares to
    // 0.16 of the strength.
    applyMuzzleFlash(m_flashDuration > 0.0f && m_flashTimeLeft > 0.0f ? m_flashTimeLeft / m_flashDuration : 0.0f);
}

void FirstPersonController::triggerFireRecoil()
{
    // Counts every shot, including those where the policy has no recoil entry or its answer is
    // refused.
    ++m_recoilSequence;
    const EquipmentPolicy* policy = equipmentPolicy();
    if (!policy || !policy->recoil)
        return;
    SVPlayerEquipmentRecoil r {};
    if (guardedPolicyCall(policy->recoil, m_activeEquipment, m_recoilSequence, r) != 1 || !acceptRecoil(r))
        return;
    // Kicks add up over quick shots, and the limit bounds the sum: pitch 0.08 plus a kick of 0.05
    // under a limit of 0.1 gives 0.1, not 0.13. A weapon with a smaller limit also pulls in what a
    // previous one left.
    m_recoil.pitch = std::clamp(m_recoil.pitch + r.pitchKick, -r.pitchLimit, r.pitchLimit);
    m_recoil.yaw = std::clamp(m_recoil.yaw + r.yawKick, -r.yawLimit, r.yawLimit);
    m_recoil.roll = std::clamp(m_recoil.roll + r.rollKick, -r.rollLimit, r.rollLimit);
    m_recoil.offset.x = std::clamp(m_recoil.offset.x + r.offsetKick[0], -r.offsetLimit[0], r.offsetLimit[0]);
    m_recoil.offset.y = std::clamp(m_recoil.offset.y + r.offsetKick[1], -r.offsetLimit[1], r.offsetLimit[1]);
    m_recoil.offset.z = std::clamp(m_recoil.offset.z + r.offsetKick[2], -r.offsetLimit[2], r.offsetLimit[2]);
    // The latest shot's rates apply to all recoil still present, including that of earlier shots.
    m_recoil.angleRate = r.angleRecovery;
    m_recoil.offsetRate = r.offsetRecovery;
}

void FirstPersonController::updateFireRecoil(float dt)
{
    // Exponential decay does not depend on the frame rate: two steps of half the length leave the
    // same recoil as one full step.
    const float angles = std::exp(-m_recoil.angleRate * dt);
    const float offsets = std::exp(-m_recoil.offsetRate * dt);
    for (float* angle : {&m_recoil.pitch, &m_recoil.yaw, &m_recoil.roll}) {
        *angle *= angles;
        // The decay never reaches zero by itself, so tiny rests are cut off. Each angle is cut
        // alone; the offset below is cut only when all three parts are small.
        if (std::fabs(*angle) < 0.00002f)
            *angle = 0.0f;
    }
    Math::Vector3& o = m_recoil.offset;
    o = o * offsets;
    if (std::max({std::fabs(o.x), std::fabs(o.y), std::fabs(o.z)}) < 0.0001f)
        o = Math::Vector3 {};
}

void FirstPersonController::resolveFireShot()
{
    Entity* entity = getEntity();
    Scene* owner = entity ? entity->getScene() : nullptr;
    if (!owner)
        return;
    // Whatever the module destroys or creates meanwhile waits for the closing flush, so the
    // contacts' pointers stay good for the whole call.
    Scene::IterationScope iteration(*owner);
    const EquipmentPolicy* policy = equipmentPolicy();
    if (!policy || !policy->shot)
        return;
    // Becomes the `shotId` of each contact prepared in this shot. It does not advance when the
    // policy has no shot entry.
    ++m_shotCounter;

    // The module gets a unit vector, or zero when the camera's forward has no usable length. A
    // zero direction passed on to `trace` makes it use the view's own forward.
    Math::Vector3 aim = Math::Vector3::Forward;
    if (const Transform* cam = cameraTransform()) {
        aim = cam->forward();
        const float length = aim.length();
        aim = length > 0.0f && std::isfinite(length) ? aim * (1.0f / length) : Math::Vector3 {};
    }
    FireShot shot;
    shot.controller = this;
    // Never reallocated: a contact being committed stays where it is while entries trace more.
    shot.contacts.reserve(FireShot::kMaxContacts);
    // A shot without project tuning still goes ahead, on these built-in numbers.
    if (!sampleProjectEquipmentTuning(shot.tuning))
        shot.tuning = {kDefaultFireInterval, 60.0f, 25.0f, 0xFFFFFFFFu, 0u};
    // Carries the impact counter as it stands before the shot; the first contact prepared takes
    // the next number.
    const SVFirstPersonShotRequest request {
        {aim.x, aim.y, aim.z}, shot.tuning.range, shot.tuning.strength, 0u, m_impactCounter};
    // Registers the shot for as long as the entry runs. Being declared after `shot`, this guard is
    // destroyed before it, also when an exception passes through, so the list never holds a dead
    // shot.
    struct Live {
        FireShot* shot;
        explicit Live(FireShot* s) : shot(s) { liveShots().push_back(s); }
        ~Live() { liveShots().erase(std::find(liveShots().begin(), liveShots().end(), shot)); }
    } live(&shot);
    // The answer is ignored: the shot does its work through the trace, prepare and commit calls
    // made meanwhile.
    guardedPolicyCall(policy->shot, m_activeEquipment, request, shot);
}

// Checks a context pointer coming back from the module. It is compared by address and not read, so
// a context kept after its shot has ended yields null.
FirstPersonController::FireShot* FirstPersonController::FireShot::live(void* context)
{
    const auto& shots = liveShots();
    const auto it = std::find(shots.begin(), shots.end(), static_cast<FireShot*>(context));
    return it == shots.end() ? nullptr : *it;
}

// Finds what one ray or pellet strikes and fills `contact`. A thin ray goes first; the sphere of
// `radius` is tried only when the ray finds nothing usable, so a direct hit wins over a near one.
// Nothing is damaged here.
bool FirstPersonController::traceFireContact(
    const Math::Vector3& direction, float radius, const SVPlayerEquipmentTuning& tuning, FireContact& contact)
{
    Entity* shooter = getEntity();
    Scene* owner = shooter ? shooter->getScene() : nullptr;
    const PhysicsWorld* world = owner ? owner->getPhysicsWorld() : nullptr;
    Transform* view = cameraTransform();
    if (!view)
        view = bodyTransform();
    // A radius of 0 is valid and means that only the ray is tried.
    if (!world || !view || !within(radius, 0.0f, 10.0f) || !Math::finite(direction))
        return false;
    const Transform* bodyTransformNow = bodyTransform();
    Entity* body = bodyTransformNow ? bodyTransformNow->getEntity() : nullptr;

    const Math::Vector3 origin = view->getPosition();
    // The threshold is on the squared length, so a direction of up to 0.001 counts as none given.
    Math::Vector3 dir = direction.lengthSquared() <= 0.000001f ? view->forward() : direction;
    dir = dir.normalized();
    const bool triggers = tuning.includeTriggers == 1u;

    // Leaves out entities already awaiting destruction and everything under the shooter's own
    // body.
    const auto usable = [&](const Entity* e) {
        return e && e->getScene() && !e->getScene()->isPendingDestroy(e) && !isUnder(e, body);
    };
    Entity* hitEntity = nullptr;
    PhysicsRaycastHit chosen;
    // `m_fireHits` is a shared buffer that each trace refills. The loop takes the first usable
    // hit, so it relies on the hits being ordered from near to far.
    world->raycastAll(origin, dir, tuning.range, m_fireHits, tuning.layerMask, triggers, body);
    for (const PhysicsRaycastHit& hit : m_fireHits) {
        if (usable(hit.entity)) {
            chosen = hit;
            hitEntity = hit.entity;
            break;
        }
    }
    // The sphere cast reports one hit. If that one is unusable the trace misses; nothing behind it
    // is tried.
    if (!hitEntity) {
        if (!(radius > 0.0f)
            || !world->sphereCast(origin, radius, dir, tuning.range, chosen, tuning.layerMask, triggers, body)
            || !usable(chosen.entity))
            return false;
        hitEntity = chosen.entity;
    }

    contact = FireContact {};
    if (shooter->getScene() == hitEntity->getScene()) {
        // Zone and health are searched for separately on the way up, and the nearest of each wins.
        // A head entity can thus supply the zone while the character root above it supplies the
        // health.
        for (Entity* at = hitEntity; at && !(contact.zone && contact.health); at = at->getParent()) {
            if (!contact.zone && readHitZone(*shooter, *at, contact.region, contact.multiplier, contact.critical))
                contact.zone = at;
            if (!contact.health) {
                if (Health* health = HealthAccess::direct(at)) {
                    contact.health = health;
                    contact.character = at;
                    // Taken from the entity that holds the health, so a contact without health has
                    // no runtime either.
                    contact.runtime = DamageModelAccess::direct(at);
                }
            }
        }
    }
    // Neutral values: with no zone, the multiplier 1 leaves the damage as the module states it.
    if (!contact.zone) {
        contact.region = 0;
        contact.multiplier = 1.0f;
        contact.critical = false;
    }

    BallisticImpactContext& ctx = contact.context;
    ctx.source = body;
    ctx.instigator = shooter;
    ctx.hitEntity = hitEntity;
    ctx.point = chosen.point;
    ctx.normal = chosen.normal;
    ctx.direction = dir;
    // The straight line from the view to the contact point, for a sphere hit as well, not the
    // length the sphere travelled.
    ctx.distance = (chosen.point - origin).length();
    ctx.hitName = hitEntity->getName();
    // Only without a zone does the runtime judge the region from the point struck. Answers above 4
    // fall back to 0, and region 1 is critical; a zone brings its own critical flag instead.
    if (!contact.zone && contact.runtime) {
        const uint32_t region = contact.runtime->classifyImpact(chosen.point);
        contact.region = region <= 4u ? static_cast<int32_t>(region) : 0;
        contact.critical = contact.region == 1;
    }
    ctx.region = static_cast<DamageRegion>(contact.region);
    ctx.critical = contact.critical;
    // Whatever has health counts as flesh, no matter what its collider says.
    contact.surface = contact.health ? kFleshSurface : surfaceOf(hitEntity);
    return true;
}

// Scales the module's impact by the zone and freezes it in the contact. A refused impact leaves
// the contact unprepared, so the module may try again with other numbers; an accepted one cannot
// be replaced.
bool FirstPersonController::prepareFireContact(FireContact& contact, const SVFirstPersonImpact& impact)
{
    if (contact.prepared || !acceptImpact(impact))
        return false;
    const float scaled = impact.damage * contact.multiplier;
    if (!std::isfinite(scaled))
        return false;
    BallisticImpactContext& ctx = contact.context;
    ctx.baseDamage = impact.damage;
    ctx.damage = scaled;
    ctx.intensity = impact.values[0];
    ctx.energy = impact.values[1];
    ctx.transfer = impact.values[2];
    ctx.residual = impact.values[3];
    contact.wound = impact.wound == 1u;
    // A forecast made before any damage is applied, for the presentation to use. With base damage
    // 25, multiplier 2 and 40 health, 50 >= 40 is lethal; an exact match is lethal too, but a hit
    // on the already dead is not.
    ctx.lethal = contact.health && !contact.health->isDead() && scaled >= contact.health->getCurrentHealth();
    // Numbered only after every check, so refused impacts use up no id.
    ctx.impactId = ++m_impactCounter;
    ctx.shotId = m_shotCounter;
    // Comes after all fields are filled, so that it covers each of them.
    ctx.sanitize();
    contact.prepared = true;
    return true;
}

namespace {

// Builds the one record that contact, burst and rupture share. `character` is 0 for a flesh
// surface that has no health behind it.
SVPlayerBloodContact bloodRecord(const FirstPersonController::FireContact& contact, uint64_t character)
{
    const BallisticImpactContext& ctx = contact.context;
    SVPlayerBloodContact blood {};
    blood.size = sizeof(blood);
    blood.region = contact.region;
    blood.character = character;
    blood.shot = ctx.shotKey();
    put(blood.point, ctx.point);
    put(blood.normal, ctx.normal);
    put(blood.direction, ctx.direction);
    blood.first = ctx.intensity;
    blood.third = ctx.transfer;
    blood.lethal = ctx.lethal ? 1u : 0u;
    blood.wound = contact.wound ? 1u : 0u;
    return blood;
}

} // namespace

// Presents a prepared contact and then applies its damage, once. The answer true means the commit
// was carried out; whether the policy showed anything does not affect it.
bool FirstPersonController::commitFireContact(FireContact& contact)
{
    if (!contact.prepared || contact.committed)
        return false;
    // Marked first: a presentation entry calling commit again is refused.
    contact.committed = true;
    const EquipmentPolicy* policy = equipmentPolicy();
    const auto handleOf = [&](const Entity* e) -> uint64_t {
        return e && policy && policy->entityHandle ? guardedPolicyCall(policy->entityHandle, *e) : 0;
    };
    // Three cases: with health, the character impact, blood and damage follow; without health on
    // another surface, only the world impact; without health on a flesh surface, only blood.
    if (contact.health) {
        presentCharacterImpact(contact);
    } else if (contact.surface != kFleshSurface) {
        presentWorldImpact(contact);
        return true;
    }
    const SVPlayerBloodContact blood = bloodRecord(contact, contact.health ? handleOf(contact.character) : 0);
    presentBloodContact(blood);
    presentBloodBurst(blood);

    if (contact.health) {
        // Health is given a copy that names the zone as the entity hit. The contact keeps the
        // entity really struck, which the rupture below needs for its bone search.
        BallisticImpactContext applied = contact.context;
        if (contact.zone)
            applied.hitEntity = contact.zone;
        contact.health->applyDamage(applied);
    }
    if (RegionalDamageRuntime* runtime = contact.runtime) {
        // A runtime not yet tied to its health gets one attempt to bind. If that fails the commit
        // still counts, since the damage has already been applied.
        if (!runtime->healthUsable())
            runtime->bindDependencies();
        if (!runtime->healthUsable())
            return true;
        const Health* health = runtime->health;
        // A changed revision shows that the health recorded damage the runtime has not seen. If it
        // is unchanged, there is no new impact to process and no rupture.
        if (health->getDamageRevision() != runtime->observedRevision) {
            // The runtime's own update then sees this revision as known and does not judge it again.
            runtime->observedRevision = health->getDamageRevision();
            runtime->observedHealth = health->getCurrentHealth();
            // The rupture appears only when the runtime's own processing of the recorded damage
            // answers true.
            if (runtime->processImpact(health->getLastDamageInfo()) && contact.health)
                presentBloodRupture(contact.context, blood, contact.context.hitEntity);
        }
    }
    return true;
}

// True only when the policy answers 1; a policy without this entry gives false. The other
// `present` methods follow the same rule.
bool FirstPersonController::presentWorldImpact(const FireContact& contact)
{
    const EquipmentPolicy* policy = equipmentPolicy();
    if (!policy || !policy->worldImpact)
        return false;
    const BallisticImpactContext& ctx = contact.context;
    SVFirstPersonWorldImpact impact {};
    impact.size = sizeof(impact);
    impact.surface = static_cast<uint32_t>(contact.surface);
    put(impact.point, ctx.point);
    put(impact.normal, ctx.normal);
    put(impact.direction, ctx.direction);
    impact.first = ctx.intensity;
    impact.third = ctx.transfer;
    return guardedPolicyCall(policy->worldImpact, impact) == 1;
}

bool FirstPersonController::presentCharacterImpact(const FireContact& contact)
{
    const EquipmentPolicy* policy = equipmentPolicy();
    if (!policy || !policy->characterImpact)
        return false;
    const BallisticImpactContext& ctx = contact.context;
    SVFirstPersonCharacterImpact impact {};
    impact.size = sizeof(impact);
    impact.region = contact.region;
    // 0 tells the policy that no character handle could be made; the impact is sent anyway.
    impact.character = contact.character && policy->entityHandle ? guardedPolicyCall(policy->entityHandle, *contact.character) : 0;
    put(impact.point, ctx.point);
    put(impact.normal, ctx.normal);
    put(impact.direction, ctx.direction);
    impact.first = ctx.intensity;
    impact.third = ctx.transfer;
    impact.lethal = ctx.lethal ? 1u : 0u;
    return guardedPolicyCall(policy->characterImpact, impact) == 1;
}

bool FirstPersonController::presentBloodContact(const SVPlayerBloodContact& blood)
{
    const EquipmentPolicy* policy = equipmentPolicy();
    return policy && policy->bloodContact && guardedPolicyCall(policy->bloodContact, blood) == 1;
}

bool FirstPersonController::presentBloodBurst(const SVPlayerBloodContact& blood)
{
    const EquipmentPolicy* policy = equipmentPolicy();
    return policy && policy->bloodBurst && guardedPolicyCall(policy->bloodBurst, blood) == 1;
}

bool FirstPersonController::presentBloodRupture(
    const BallisticImpactContext& context, const SVPlayerBloodContact& blood, Entity* hit)
{
    const EquipmentPolicy* policy = equipmentPolicy();
    if (!policy || !policy->bloodRupture)
        return false;
    SVFirstPersonBloodRupture rupture {};
    rupture.contact = blood;
    // Stays -1, with no mesh named, unless the search below finds a bone to attach to.
    rupture.bone = -1;

    // The bone nearest the hit among the skinned meshes under the hit entity, so the module can
    // attach the rupture to the body part that was struck. The walk is bounded: a hit on a
    // large hierarchy must not stall the shot.
    constexpr size_t kMaxVisited = 128;
    const RegionalDamageRuntime* runtime = DamageModelAccess::direct(hit);
    const SVRegionalHitReactionProfile& profile = runtime ? runtime->reactionProfile() : LegacyHitReaction::profile;
    const SkinnedMeshRenderer* keptRenderer = nullptr;
    int32_t keptBone = -1;
    Math::Matrix4x4 keptWorld(1.0f);
    float keptDistance = 0.0f;
    std::vector<Transform*> queue;
    if (hit && hit->getTransform())
        queue.push_back(hit->getTransform());
    // Breadth first, with the queue growing while it is read, so the meshes closest to the hit
    // entity in the hierarchy are visited before the bound of 128 is reached.
    for (size_t next = 0; next < queue.size() && next < kMaxVisited; ++next) {
        Transform* transform = queue[next];
        for (Transform* child : transform->getChildren())
            if (child)
                queue.push_back(child);
        Entity* entity = transform->getEntity();
        const SkinnedMeshRenderer* renderer = entity ? entity->getComponent<SkinnedMeshRenderer>() : nullptr;
        if (!renderer || !renderer->skeleton)
            continue;
        int32_t bone = -1;
        Math::Matrix4x4 world;
        if (!renderer->resolveDamageBoneWorld(context.point, context.region, profile, bone, world) || bone < 0)
            continue;
        // Squared distances are enough for comparing. On a tie the renderer found earlier is kept.
        const float distance = (world.getTranslation() - context.point).lengthSquared();
        if (!keptRenderer || distance < keptDistance) {
            keptRenderer = renderer;
            keptBone = bone;
            keptWorld = world;
            keptDistance = distance;
        }
    }
    // A bone whose matrix has almost no volume, such as one scaled to zero, gives no frame to
    // attach to. The rupture is then sent without a bone.
    if (keptRenderer && std::fabs(keptWorld.determinant()) > 1e-12f) {
        const Entity* meshEntity = keptRenderer->getEntity();
        rupture.meshEntity = meshEntity && policy->entityHandle ? guardedPolicyCall(policy->entityHandle, *meshEntity) : 0;
        rupture.meshComponent = keptRenderer->getInstanceId();
        rupture.bone = keptBone;
    }
    return guardedPolicyCall(policy->bloodRupture, rupture) == 1;
}

// Asks for preparation only when both the burst and the rupture entry exist; with just one of them
// nothing is prepared.
void FirstPersonController::prepareBloodParticles()
{
    const EquipmentPolicy* policy = equipmentPolicy();
    if (policy && policy->bloodBurst && policy->bloodRupture && policy->bloodPrepare)
        guardedPolicyCall(policy->bloodPrepare);
}

uint32_t FirstPersonController::FireShot::trace(
    const Math::Vector3& direction, float radius, SVFirstPersonContact& out)
{
    // Cleared first, so a miss or a full shot leaves contact 0, which `prepare`, `commit` and
    // `impactAudio` refuse.
    out = SVFirstPersonContact {};
    // The bound also keeps the vector within its reserved room, so references to earlier contacts
    // stay valid.
    if (!controller || contacts.size() >= kMaxContacts)
        return 0;
    contacts.reserve(kMaxContacts);
    FireContact contact;
    if (!controller->traceFireContact(direction, radius, tuning, contact))
        return 0;
    contacts.push_back(contact);
    const EquipmentPolicy* policy = controller->equipmentPolicy();
    // The size after the push is the number: the first contact is 1, stored at index 0.
    out.contact = static_cast<uint32_t>(contacts.size());
    out.region = static_cast<uint32_t>(contact.region);
    out.surface = static_cast<uint32_t>(contact.surface);
    out.critical = contact.critical ? 1u : 0u;
    if (contact.runtime && contact.runtime->entity && policy && policy->entityHandle)
        out.runtimeEntity = guardedPolicyCall(policy->entityHandle, *contact.runtime->entity);
    put(out.point, contact.context.point);
    put(out.normal, contact.context.normal);
    out.distance = contact.context.distance;
    return out.contact;
}

// Valid numbers run from 1 to the count of contacts. Refusing 0 also keeps `number - 1` from
// wrapping to a huge index.
uint32_t FirstPersonController::FireShot::prepare(uint32_t number, const SVFirstPersonImpact& impact)
{
    if (!controller || number == 0 || number > contacts.size())
        return 0;
    return controller->prepareFireContact(contacts[number - 1], impact) ? 1u : 0u;
}

// Answers 0 for an unknown number, for a contact not yet prepared and for one already committed.
uint32_t FirstPersonController::FireShot::commit(uint32_t number)
{
    if (!controller || number == 0 || number > contacts.size())
        return 0;
    return controller->commitFireContact(contacts[number - 1]) ? 1u : 0u;
}

uint32_t FirstPersonController::FireShot::impactAudio(uint32_t number, uint32_t kind)
{
    if (!controller || number == 0 || number > contacts.size())
        return 0;
    const FireContact& contact = contacts[number - 1];
    // The contact must be prepared first, because that is where its `impactId` is set.
    if (!contact.prepared || !contact.runtime)
        return 0;
    // Plays nothing here: it records the impact as the last one heard and holds the runtime's
    // audio back. The cooldown is only ever raised, so 0.02 becomes 0.1 while 0.3 stays.
    if (kind == policyValue(ImpactAudioKind::Deferred)) {
        contact.runtime->lastAudioImpactId = contact.context.impactId;
        contact.runtime->audioCooldown = std::max(contact.runtime->audioCooldown, 0.1f);
        return 1;
    }
    if (kind == policyValue(ImpactAudioKind::Now))
        return contact.runtime->playImpactAudioImmediate(contact.context) ? 1u : 0u;
    return 0;
}

// Finds the middle of the mesh's end face on the side of the anchor, and the vertex that will
// carry it. All points must be in the same space.
bool FirstPersonController::findMuzzleTip(const std::vector<Math::Vector3>& vertices, const Math::Vector3& centre,
    const Math::Vector3& anchor, Math::Vector3& tip, uint32_t& vertex)
{
    if (vertices.empty())
        return false;
    // Picks the axis along which the anchor lies farthest from the centre, with its sign: a
    // difference of (0.1, 0, -0.6) gives (0, 0, -1). On equal lengths x goes before y and y before
    // z.
    const Math::Vector3 d = anchor - centre;
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    Math::Vector3 axis;
    if (ax >= ay && ax >= az)
        axis = {d.x < 0.0f ? -1.0f : 1.0f, 0.0f, 0.0f};
    else if (az <= ay)
        axis = {0.0f, d.y < 0.0f ? -1.0f : 1.0f, 0.0f};
    else
        axis = {0.0f, 0.0f, d.z < 0.0f ? -1.0f : 1.0f};

    // `m` and `n` become the farthest and the nearest reach of the mesh along the axis.
    float m = -std::numeric_limits<float>::infinity();
    float n = std::numeric_limits<float>::infinity();
    for (const Math::Vector3& v : vertices) {
        const float p = v.dot(axis);
        m = std::max(m, p);
        n = std::min(n, p);
    }
    // Vertices within 1.5 percent of the length from the front count as the end face, but at least
    // 0.0005. A mesh 0.8 long gives a slab of 0.012.
    const float t = std::max((m - n) * 0.015f, 0.0005f);
    Math::Vector3 sum;
    uint32_t k = 0;
    for (const Math::Vector3& v : vertices) {
        if (m - v.dot(axis) <= t) {
            sum = sum + v;
            ++k;
        }
    }
    if (k == 0 || !std::isfinite(m))
        return false;
    const Math::Vector3 average = sum * (1.0f / static_cast<float>(k));
    // The average centres the tip sideways, as with a ring of barrel vertices, and the second term
    // pushes it forward to the foremost plane.
    tip = average + axis * (m - average.dot(axis));
    float best = std::numeric_limits<float>::infinity();
    // The tip usually lies between vertices and has no weights itself, so the closest vertex of
    // the same slab lends its own for skinning.
    for (size_t i = 0; i < vertices.size(); ++i) {
        if (m - vertices[i].dot(axis) > t)
            continue;
        const float distance = (vertices[i] - tip).lengthSquared();
        if (distance < best) {
            best = distance;
            vertex = static_cast<uint32_t>(i);
        }
    }
    return true;
}

// Leaves a margin of 0.2 around the screen, since a sprite centred just outside can still reach
// into view. Values that are not finite count as off screen.
bool FirstPersonController::muzzleOnScreen(float u, float v)
{
    return std::isfinite(u) && std::isfinite(v) && u > -0.2f && u < 1.2f && v > -0.2f && v < 1.2f;
}

} // namespace Solvarin
