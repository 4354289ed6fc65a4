// The creature's leap: crouch, ballistic flight on the character controller, landing with its effects and
// the attack contacts of the hands; and the frame presentation of a player-driven creature.

#include "Gameplay/Creatures/CreatureLeap.h"

#include "Animation/AnimationClip.h"
#include "Animation/Skeleton.h"
#include "Audio/AudioSystem.h"
#include "Core/Time.h"
#include "Gameplay/Creatures/ActorRulesHost.h"
#include "Gameplay/Creatures/ActorVoicePolicyClient.h"
#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Creatures/LegacyActorProfiles.h"
#include "Gameplay/Creatures/LocomotionClient.h"
#include "Gameplay/Creatures/VoiceRulesClient.h"
#include "Gameplay/Damage/BallisticImpactContext.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Damage/HealthAccess.h"
#include "Gameplay/Player/ActorContactBones.h"
#include "Gameplay/Shared/ComponentRef.h"
#include "Physics/PhysicsRaycastHit.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace Solvarin {

// Outside the anonymous namespace: CreatureLeap::Impl, which has linkage, holds a pointer to the service.
// The ground event handed to the module's ground callback (44 bytes, little-endian).
struct LeapGroundEvent {
    uint32_t size = 44;
    uint32_t kind = 0; // 1 prepare, 2 tick, 3 landing
    uint32_t surface = 0;
    float point[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};
    float dt = 0.0f;
    float intensity = 0.0f;
};
// The record crosses into module code: three 4-byte integers, two 12-byte vectors and two floats
// make 12 + 24 + 8 = 44. A changed field needs the size member and the module's side changed with
// it.
static_assert(sizeof(LeapGroundEvent) == 44, "ground event layout");

// The actor ground service: the header, then the ground callback.
struct LeapGroundService {
    SVServiceTableHeader header;
    int32_t (*ground)(const SVHostAPI* host, uint64_t entity, const LeapGroundEvent* event, uint32_t* counts);
};
// prepareGround asks the host for this service with the literal size 16, so the two numbers have
// to change together.
static_assert(sizeof(LeapGroundService) == 16, "ground service layout");

namespace {

using Math::Vector3;

// A fixed cycle instead of random numbers, so the variation repeats after seven uses. With a pitch
// jitter of 0.1 the first offsets are -0.1, -0.045 and 0.035.
constexpr float kLeapJitterPattern[7] = {-1.0f, -0.45f, 0.35f, 0.9f, -0.2f, 0.6f, 0.0f};

// Sequence timings by index.
enum LeapTiming : int {
    // These values index the timings array of the driver's motion data, so their order is part of
    // that data's layout. AirClipSpan is measured in clip time; dividing it by the flight time
    // gives the playback speed.
    WindupClipTime = 0,
    WindupClipSpeed,
    WindupDuration,
    AirClipTime,
    AirClipSpan,
    LaunchSpeed,
    LandClipTime,
    LandClipSpeed,
    LandDuration
};

// The two landing variants and the footstep noise, under the SDK's field names.
struct LeapImpactVariant {
    float intensity, quietTime, noiseLoudness;
    uint32_t noiseKind;
};
LeapImpactVariant leapVariant(const SVActorGroundImpactProfile& p, bool attack)
{
    return attack ? LeapImpactVariant {p.heavyIntensity, p.heavyValues[0], p.heavyValues[1], p.heavyLevel}
                  : LeapImpactVariant {p.lightIntensity, p.lightValues[0], p.lightValues[1], p.lightLevel};
}

std::string leapLower(const std::string& text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

int leapClipIndex(const SkinnedMeshRenderer& r, const char* name)
{
    // Names must match exactly, including case, unlike the lower-cased comparisons in finishFrame.
    // The first of several equal names wins, and -1 covers both a null name and a missing clip.
    if (!name)
        return -1;
    for (size_t i = 0; i < r.clips.size(); ++i)
        if (r.clips[i] && r.clips[i]->name == name)
            return static_cast<int>(i);
    return -1;
}

// The nearest ancestor-or-self with a health: what a query hit counts as a creature.
Entity* leapHealthOwner(Entity* e)
{
    for (; e; e = e->getParent())
        if (HealthAccess::direct(e))
            return e;
    return nullptr;
}

bool leapPatternMatch(const char* pattern, const std::string& name)
{
    // A substring test: a null pattern matches nothing, while an empty one would match every name.
    return pattern && name.find(pattern) != std::string::npos;
}

// Module code runs only through the module floor's crash guard, with the callback depth raised.
bool leapGuardedCall(const void* table, const std::function<int32_t()>& slot)
{
    ActorRulesHost* host = ActorRulesHost::installed();
    return host && host->call(table, slot, true);
}

} // namespace

struct CreatureLeap::Impl {
    // One leap's state together with sound and contact memory that outlasts it. The phase goes
    // from 0 through Windup, Airborne and Landing back to 0: start leaves 0, tick advances it, and
    // cancel or the owner's death returns it to 0 from any phase. start sets motion before it
    // leaves phase 0, so a running leap always has one, and sequence() relies on that.
    Entity* owner = nullptr;
    /// By identity, so a controller or mesh removed during play is skipped.
    ComponentRef controller;
    /// The victim by UUID, looked up each frame; 0 = anything.
    UUID target {0};
    std::vector<ComponentRef> renderers;
    const LeapGroundService* groundService = nullptr;
    uint32_t debrisCount = 0, dustCount = 0;
    int32_t phase = 0;
    bool attack = false;
    bool leftGround = false;
    bool pendingLanding = false;
    float phaseTime = 0.0f;
    float speed = 0.0f;
    float damage = 0.0f;
    float savedJumpSpeed = 0.0f;
    float airTime = 0.0f;
    Vector3 direction = Vector3::Forward;
    uint64_t landingCount = 0, whooshCount = 0, woodStepCount = 0;
    // Shared by landings and footsteps, and moved on by the advance value each mix reports.
    uint64_t soundSequence = 0;
    uint64_t voiceSequence = 0;
    uint64_t attackVoiceCount = 0;
    uint64_t jitterSequence = 0;
    VoiceRulesClient voiceRules;
    std::string voiceRulesId, voiceProfileId;
    LocomotionClient locomotionRules;
    std::array<uint64_t, 3> whooshSequence {};
    std::string motionId;
    std::string lastClipName;
    float lastClipTime = -1.0f;
    bool whooshPlayed = false;
    float whooshTime = -1.0f;
    int32_t whooshIndex = -1;
    float footstepQuietTime = 0.0f;
    ActorVoicePolicyClient voicePolicy;
    float occlusionTimer = 0.0f, occlusion = 0.0f, occlusionTarget = 0.0f;
    // Entities already hurt by this leap. start empties it, so one leap damages an entity at most
    // once however many bones touch it.
    std::unordered_set<UUID> hitEntities;
    PositionFilter positionFilter;
    // Borrowed from the driver and not owned; start refreshes it for each leap.
    const SVActorLeapMotion* motion = nullptr;
    // Points at the legacy profile from the beginning, so it can be dereferenced before any leap
    // has picked the driver's own.
    const SVActorGroundImpactProfile* groundImpact = &LegacyActorGroundImpact::profile();

    Scene* scene() const { return owner ? owner->getScene() : nullptr; }
    PhysicsWorld* world() const
    {
        Scene* s = scene();
        return s ? s->getPhysicsWorld() : nullptr;
    }
    CharacterController* body() const { return controller.resolveAs<CharacterController>(scene()); }
    const EnemyController* driver() const { return CreatureLeap::actorDriver(owner); }
    const SVActorLeapMotion* driverMotion() const
    {
        const EnemyController* d = driver();
        return d ? d->leapMotion() : nullptr;
    }
    std::vector<SkinnedMeshRenderer*> meshes() const
    {
        std::vector<SkinnedMeshRenderer*> out;
        Scene* s = scene();
        for (const ComponentRef& r : renderers)
            if (auto* mesh = r.resolveAs<SkinnedMeshRenderer>(s))
                out.push_back(mesh);
        return out;
    }
    SkinnedMeshRenderer* reference() const
    {
        // The first mesh found by bind's walk. Clip checks, bones and the current clip time come
        // from this renderer alone, while pose and the speed resets reach all of them.
        Scene* s = scene();
        return renderers.empty() ? nullptr : renderers.front().resolveAs<SkinnedMeshRenderer>(s);
    }
    Entity* targetEntity() const
    {
        Scene* s = scene();
        // Null means either that no target was set or that it has gone. applyContact tells the two
        // apart by looking at target itself.
        if (!s || target.value() == 0)
            return nullptr;
        Entity* e = s->findEntity(target);
        return e && !e->isDestroyed() ? e : nullptr;
    }
    Vector3 position() const
    {
        const Transform* t = owner ? owner->getTransform() : nullptr;
        return t ? t->getPosition() : Vector3::Zero;
    }
    // Clears bit 31 of the controller's mask; all ray, capsule and sphere queries here go through
    // this.
    uint32_t mask(const CharacterController& c) const { return c.collisionMask & 0x7FFFFFFFu; }
    const SVActorLeapSequence& sequence() const { return motion->sequences[attack ? 1 : 0]; }
    // Gravity is the divisor in the flight time 2v/g, so the lower bound of 1 keeps a zero or
    // negative setting from giving an infinite or negative time.
    float gravity(const CharacterController& c) const { return std::max(c.gravity, 1.0f); }
    std::string rulesId() const
    {
        // An id given through configureVoice wins; the driver's setting fills in only while that
        // one is empty.
        const EnemyController* d = driver();
        return !voiceRulesId.empty() || !d ? voiceRulesId : d->driverSettings.voiceRulesService;
    }
    std::string profileId() const
    {
        const EnemyController* d = driver();
        return !voiceProfileId.empty() || !d ? voiceProfileId : d->driverSettings.voiceProfile;
    }

    void eachRenderer(const std::function<void(SkinnedMeshRenderer&)>& fn) const
    {
        for (SkinnedMeshRenderer* r : meshes())
            fn(*r);
    }
    void pose(const char* clip, float time, float speed, float blend) const
    {
        eachRenderer([&](SkinnedMeshRenderer& r) {
            // start and upgradeToAttack check the clips on the reference renderer only, so another
            // mesh may lack one. It is skipped and goes on with what it was playing.
            const int index = leapClipIndex(r, clip);
            if (index < 0)
                return;
            r.crossFadeToClipAtTime(index, blend, time, false);
            r.speed = speed;
            r.rootMotionEnabled = true;
        });
    }
    void setReferenceTime(float t) const
    {
        eachRenderer([&](SkinnedMeshRenderer& r) { r.rootMotionHeightReferenceTime = t; });
    }
    void releaseController(CharacterController& c)
    {
        // tick overwrites the jump speed with the launch speed, so ending a leap without this
        // would leave later ordinary jumps with the leap's strength.
        c.jumpSpeed = std::max(savedJumpSpeed, 0.0f);
        c.moveOverride = Vector3::Zero;
        c.moveOverrideActive = false;
    }

    void groundCall(const LeapGroundEvent& event)
    {
        if (!groundService || !groundService->ground)
            return;
        ActorRulesHost* host = ActorRulesHost::installed();
        const uint64_t handle = host ? host->handleFor(owner) : 0;
        const SVHostAPI* api = host ? host->hostTable() : nullptr;
        // The module works on a copy holding the previous counts. The copy is taken over only
        // after a successful call; a failed one sets both counts to 0, so a half-written pair is
        // never shown.
        uint32_t counts[2] = {debrisCount, dustCount};
        const auto fn = groundService->ground;
        const bool ok = leapGuardedCall(groundService, [&] { return fn(api, handle, &event, counts); });
        if (ok) {
            debrisCount = counts[0];
            dustCount = counts[1];
        } else {
            debrisCount = dustCount = 0;
        }
    }
    void prepareGround()
    {
        // The service is looked up afresh for each leap under the driver's type name. Clearing it
        // first means that without a driver or host groundCall does nothing, instead of using the
        // table of an earlier leap.
        groundService = nullptr;
        const EnemyController* d = driver();
        ActorRulesHost* host = ActorRulesHost::installed();
        if (d && d->owner && host) {
            const void* table = host->projectService(host->handleFor(owner), d->owner->getTypeName(), 1, 16);
            groundService = static_cast<const LeapGroundService*>(table);
        }
        LeapGroundEvent event;
        event.kind = 1;
        groundCall(event);
    }

    void sound(const SVActorSoundLayer& layer, bool ground, const Vector3& at)
    {
        AudioSystem& audio = AudioSystem::getInstance();
        if (audio.getProjectAssetsPath().empty())
            return;
        // Landings rotate through four emitter names: landings 0 to 3 get their own and landing 4
        // uses _ground_0 again. The destructor removes exactly these four, so its loop bound and
        // this modulo belong together.
        const std::string emitter = ground ? motionId + "_ground_" + std::to_string(landingCount % 4) : motionId;
        voicePolicy.resolve(owner, rulesId(), profileId(), true);
        // The counter is shared with playAttackVoice, so a jittered layer also shifts which
        // pattern entry the next voice gets.
        if (layer.pitchJitter > 0.0f)
            ++jitterSequence;
        const std::string file = audio.getProjectAssetsPath() + "/" + layer.file;
        if (ground)
            audio.playGroundOneShot3D(file, at, emitter, layer.volume, layer.pitch, layer.minDistance, layer.maxDistance);
        else
            audio.playOneShot3D(file, at, layer.volume, layer.pitch, layer.minDistance, layer.maxDistance, 1.0f);
    }
    // Does not advance any sequence itself; callers add m.advance where they want the next
    // variation. Without a driver the mix is zeroed, so its layer count is 0 and the callers'
    // loops play nothing.
    SVActorSoundMix mix(uint32_t kind, uint32_t surface, uint32_t flags, uint32_t index, uint64_t sequence) const
    {
        const EnemyController* d = driver();
        if (!d)
            return SVActorSoundMix {};
        SVActorSoundInput input {};
        input.kind = kind;
        input.surface = surface;
        input.flags = flags;
        input.index = index;
        input.sequence = sequence;
        input.owner = owner->getUUID().value();
        return d->soundMix(input);
    }
    void whoosh(uint32_t index)
    {
        // Indices 0 and 1 come from a clip's melee timing and 2 is the leap attack. The clamp
        // guards the three-slot array only; mix still receives the index as given.
        const SVActorSoundMix m = mix(2, 0, 0, index, whooshSequence[std::min<uint32_t>(index, 2)]);
        for (uint32_t i = 0; i < m.layerCount; ++i)
            sound(m.layers[i], false, position());
    }
    bool floor(PhysicsRaycastHit& hit) const
    {
        CharacterController* c = body();
        PhysicsWorld* w = world();
        if (!c || !w)
            return false;
        // The ray starts 0.5 above the bottom of the capsule, taking the position as its centre.
        // At height 1.8 it starts 0.4 below the position and ends 0.8 below the feet. A normal
        // with y of 0.6 or less, a slope of about 53 degrees or more, is not floor.
        const Vector3 from = position() + Vector3::Up * (0.5f - c->height / 2.0f);
        return w->raycast(from, Vector3::Down, 1.3f, hit, mask(*c), false, owner) && hit.normal.y > 0.6f;
    }
    static uint32_t floorSurface(const Entity* e)
    {
        for (; e; e = e->getParent())
            if (const auto* collider = e->getComponent<PhysicsCollider>())
                if (const auto surface = static_cast<uint32_t>(collider->surfaceId))
                    return surface;
        return 0;
    }

    void applyContact(Entity* entity, const Vector3& point)
    {
        if (!entity || entity == owner)
            return;
        Entity* victim = targetEntity();
        // With a target set, only that entity can be hurt. If it has since vanished, victim is
        // null and nobody is hit; the leap does not fall back to hitting anyone, as it would with
        // target 0.
        if (target.value() != 0 && entity != victim)
            return;
        if (hitEntities.count(entity->getUUID()))
            return;
        if (positionFilter && entity->getTransform() && !positionFilter(entity->getTransform()->getPosition()))
            return;
        Health* health = HealthAccess::direct(entity);
        if (!health || health->isDead())
            return;
        const Vector3 from = position();
        const Vector3 offset = point - from;
        const float distance = offset.length();
        CharacterController* c = body();
        PhysicsWorld* w = world();
        // The first thing on the line from the creature to the contact point must belong to the
        // victim, so a wall or another creature in between blocks the hit. Below 0.01 the test is
        // skipped, since the direction is a division by that distance.
        if (c && w && distance > 0.01f) {
            PhysicsRaycastHit hit;
            if (w->raycast(from, offset / distance, distance, hit, mask(*c), false, owner)
                && leapHealthOwner(hit.entity) != entity)
                return;
        }
        // Recorded only after all the checks, so a contact blocked in this frame can still count
        // in a later one.
        hitEntities.insert(entity->getUUID());
        BallisticImpactContext impact;
        impact.source = owner;
        impact.instigator = owner;
        impact.hitEntity = entity;
        impact.point = point;
        impact.normal = Vector3::Up;
        impact.direction = direction;
        impact.baseDamage = damage;
        impact.damage = damage;
        impact.intensity = 1.0f;
        impact.energy = 470.0f;
        impact.distance = 0.0f;
        impact.transfer = 1.0f;
        health->applyDamage(impact);
    }
};

CreatureLeap::CreatureLeap()
    : m_impl(std::make_unique<Impl>())
{
}

CreatureLeap::~CreatureLeap()
{
    // The id is empty until bind has run, so an unbound leap has no emitters to remove.
    if (!m_impl->motionId.empty())
        for (int i = 0; i < 4; ++i)
            AudioSystem::getInstance().removeSpatialEmitter(m_impl->motionId + "_ground_" + std::to_string(i));
}

void CreatureLeap::bind(Entity* creature)
{
    Impl& d = *m_impl;
    // Binding the same creature again changes nothing, so the renderer list does not gain
    // duplicates from repeated calls.
    if (!creature || creature == d.owner)
        return;
    d.owner = creature;
    d.controller = ComponentRef::of(creature->getComponent<CharacterController>());
    // Depth-first walk with an explicit stack. Children are pushed in reverse so that they pop in
    // their own order, parents before children, which decides the mesh that ends up first and
    // serves as the reference.
    std::vector<Entity*> stack {creature};
    while (!stack.empty()) {
        Entity* e = stack.back();
        stack.pop_back();
        if (auto* mesh = e->getComponent<SkinnedMeshRenderer>())
            d.renderers.push_back(ComponentRef::of(mesh));
        if (const Transform* t = e->getTransform()) {
            const auto& children = t->getChildren();
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                if (*it && (*it)->getEntity())
                    stack.push_back((*it)->getEntity());
        }
    }
    d.motionId = "creature_motion_" + creature->getUUIDString();
}

void CreatureLeap::configureVoice(const std::string& rulesId, const std::string& profileId)
{
    m_impl->voiceRulesId = rulesId;
    m_impl->voiceProfileId = profileId;
}

bool CreatureLeap::start(bool attack, const Vector3& direction, float speed, Entity* target, float damage,
    PositionFilter positionFilter)
{
    // Everything that can refuse the leap is tested before the first write, so a false result
    // leaves the earlier state untouched. The creature must be grounded, in phase 0, and have a
    // driver that supplies motion data.
    Impl& d = *m_impl;
    CharacterController* c = d.body();
    SkinnedMeshRenderer* reference = d.reference();
    if (!d.owner || !c || !c->grounded || d.phase != 0 || !reference)
        return false;
    const SVActorLeapMotion* motion = d.driverMotion();
    if (!motion)
        return false;
    const SVActorLeapSequence& sequence = motion->sequences[attack ? 1 : 0];
    for (const char* clip : sequence.clips)
        if (leapClipIndex(*reference, clip) < 0)
            return false;

    const EnemyController* driver = d.driver();
    d.motion = motion;
    d.groundImpact = driver && driver->driverProfiles.groundImpact ? driver->driverProfiles.groundImpact
                                                                     : &LegacyActorGroundImpact::profile();
    d.attack = attack;
    // Stored as an id rather than a pointer, because the target may be destroyed while the leap
    // runs.
    d.target = target ? target->getUUID() : UUID {0};
    d.damage = damage;
    d.positionFilter = std::move(positionFilter);

    Vector3 flat {direction.x, 0.0f, direction.z};
    // Height is ignored. A horizontal length under 0.1, squared 0.01, is too short to normalise
    // reliably, so Forward takes its place.
    d.direction = flat.x * flat.x + flat.z * flat.z < 0.01f ? Vector3::Forward : flat.normalized();
    d.speed = std::max(speed, 0.0f);
    // Has to be read before tick puts the launch speed into the controller, or the original value
    // would be lost.
    d.savedJumpSpeed = c->jumpSpeed;
    d.hitEntities.clear();

    if (target && target->getTransform()) {
        const Vector3 p = d.position();
        const Vector3 t = target->getTransform()->getPosition();
        const float distance = std::sqrt((t.x - p.x) * (t.x - p.x) + (t.z - p.z) * (t.z - p.z));
        // Time to rise and fall back to the same height is 2v/g: a launch speed of 5 and gravity
        // of 10 give 1 second. With the target 6 away and a stand-off of 1 the speed is capped at
        // 5, so the leap ends short of the target. The cap only lowers the requested speed, and
        // the attack sequence's launch speed is used for a plain leap too.
        const float flight = 2.0f * motion->sequences[1].timings[LaunchSpeed] / d.gravity(*c);
        d.speed = std::min(d.speed, std::max((distance - motion->landingStandOff) / flight, 0.0f));
    }

    d.phase = Windup;
    d.phaseTime = 0.0f;
    d.pendingLanding = false;
    d.setReferenceTime(-1.0f);
    d.pose(sequence.clips[0], sequence.timings[WindupClipTime], sequence.timings[WindupClipSpeed], 0.07f);
    // Stops the body for the crouch; leftover velocity or a leftover override would let it slide
    // during the windup.
    c->moveOverride = Vector3::Zero;
    c->moveOverrideActive = false;
    c->moveInput = {0.0f, 0.0f};
    c->velocity = Vector3::Zero;
    d.prepareGround();
    // Only an attack without a target speaks here; upgradeToAttack follows the same rule.
    if (attack && !target)
        playAttackVoice();
    return true;
}

bool CreatureLeap::canLeapTo(const Vector3& target, const PositionFilter& positionFilter, float speed) const
{
    const Impl& d = *m_impl;
    CharacterController* c = d.body();
    PhysicsWorld* w = d.world();
    const SVActorLeapMotion* motion = d.driverMotion();
    // A missing filter refuses the leap, since no point of the path could be approved without one.
    if (!c || !c->grounded || !w || !motion || !positionFilter)
        return false;
    const Vector3 p = d.position();
    const float dx = target.x - p.x, dz = target.z - p.z;
    const float distance = std::sqrt(dx * dx + dz * dz);
    if (std::fabs(target.y - p.y) > motion->maximumHeightDifference || distance < motion->minimumDistance
        || distance > motion->maximumDistance)
        return false;
    const float v = motion->sequences[1].timings[LaunchSpeed];
    const float flight = 2.0f * v / d.gravity(*c);
    // The run is the ground actually covered. At speed 8, a flight of 1 second, a distance of 6
    // and a stand-off of 1 it is min(8, 5) = 5.
    const float run = std::min(speed * flight, distance - motion->landingStandOff);
    const Vector3 u {dx / distance, 0.0f, dz / distance};
    Vector3 previous = p;
    // The flight is checked in twelve equal pieces. Each end point on the ground must pass the
    // filter, and the straight piece between two arc points is swept with the capsule, so the
    // curve is followed closely without testing every position.
    for (int i = 1; i <= 12; ++i) {
        const float f = static_cast<float>(i) / 12.0f;
        const Vector3 ground = p + u * (f * run);
        if (!positionFilter(ground))
            return false;
        const float t = f * flight;
        const Vector3 arc {ground.x, p.y + v * t - 0.5f * c->gravity * t * t, ground.z};
        const Vector3 from = previous + Vector3::Up * 0.1f;
        const Vector3 step = arc - previous;
        const float length = step.length();
        if (length > 0.0f) {
            PhysicsRaycastHit hit;
            // The swept capsule is 0.08 larger in radius and height than the body, to leave some
            // clearance, and runs 0.1 above the arc. Hits on anything that belongs to a health
            // owner are ignored, so other creatures do not block the leap but level geometry does.
            if (w->capsuleCast(from, c->radius + 0.08f, c->height + 0.08f, step / length, length, hit, d.mask(*c),
                    false, d.owner)
                && !leapHealthOwner(hit.entity))
                return false;
        }
        previous = arc;
    }
    // The sampled path can stop short of the target by the stand-off or by lack of speed, so the
    // target point needs its own test.
    return positionFilter(target);
}

void CreatureLeap::tick(float dt, bool updateController)
{
    Impl& d = *m_impl;
    CharacterController* c = d.body();
    // Written as a negated comparison so that NaN is refused along with zero and negative steps.
    if (!c || !d.owner || !(dt > 0.0f))
        return;
    // Death ends a running leap with the same resets as cancel, and returns before the ground
    // callback, so a dead creature sends no more ticks to the module.
    if (const Health* health = HealthAccess::direct(d.owner); health && health->isDead()) {
        if (d.phase != 0) {
            d.releaseController(*c);
            d.phase = 0;
            d.eachRenderer([](SkinnedMeshRenderer& r) {
                r.rootMotionHeightReferenceTime = -1.0f;
                r.speed = 1.0f;
            });
            d.pendingLanding = false;
        }
        return;
    }
    {
        // Sent before the phase test, so the module keeps getting ticks, and can update its debris
        // and dust counts, while no leap is running.
        LeapGroundEvent event;
        event.kind = 2;
        event.dt = dt;
        d.groundCall(event);
    }
    if (d.phase == 0)
        return;
    d.phaseTime += dt;
    const SVActorLeapSequence& sequence = d.sequence();
    if (d.phase == Windup && d.phaseTime >= sequence.timings[WindupDuration]) {
        const float launch = sequence.timings[LaunchSpeed];
        d.phase = Airborne;
        d.phaseTime = 0.0f;
        d.leftGround = false;
        // The launch goes through the controller's own jump. Speed and request are set before the
        // OnUpdate call further down, so a controller updated from here sees both in this same
        // tick.
        c->jumpSpeed = std::max(launch, 0.0f);
        c->jumpRequested = true;
        d.airTime = 2.0f * launch / d.gravity(*c);
        c->velocity = {d.speed * d.direction.x, 0.0f, d.speed * d.direction.z};
        d.setReferenceTime(0.0f);
        // The speed fits the clip's air part to the flight time: a span of 0.6 over 1.2 seconds
        // plays at 0.5, so on level ground the part ends as the creature lands.
        d.pose(sequence.clips[1], sequence.timings[AirClipTime], sequence.timings[AirClipSpan] / d.airTime, 0.04f);
        if (d.attack)
            d.whoosh(2);
    }
    // Input and override are written again on every tick of a leap, so movement set elsewhere in
    // between does not steer the flight or slide the crouch.
    c->moveInput = {0.0f, 0.0f};
    if (d.phase == Airborne) {
        c->moveSpeed = d.speed;
        c->moveOverride = d.direction;
        c->moveOverrideActive = true;
    } else {
        c->moveSpeed = 0.0f;
        c->moveOverride = Vector3::Zero;
        c->moveOverrideActive = false;
    }
    // With updateController false the caller has to update the controller itself; the grounded
    // tests below then read whatever state it holds.
    if (updateController)
        c->OnUpdate(dt);
    if (d.phase == Landing && d.phaseTime > sequence.timings[LandDuration]) {
        cancel();
        return;
    }
    if (d.phase == Airborne) {
        // The controller can still report grounded right after the launch, so a landing counts
        // only once the body has been seen off the ground. If it never lifts, for example under a
        // low ceiling, maximumAirborneTime ends the phase instead.
        const bool timedOut = !d.leftGround && d.phaseTime > d.motion->maximumAirborneTime;
        if (c->grounded && (d.leftGround || timedOut)) {
            // The lift-off timeout lands quietly, without landing effects.
            const bool effects = d.leftGround;
            d.phase = Landing;
            d.phaseTime = 0.0f;
            // Only a mark: the sounds, the ground event and the noise are produced by the next
            // finishFrame.
            d.pendingLanding = effects;
            c->jumpSpeed = std::max(d.savedJumpSpeed, 0.0f);
            d.setReferenceTime(-1.0f);
            d.pose(sequence.clips[2], sequence.timings[LandClipTime], sequence.timings[LandClipSpeed], 0.025f);
            c->moveOverride = Vector3::Zero;
            c->moveOverrideActive = false;
            c->moveInput = {0.0f, 0.0f};
            c->velocity.x = c->velocity.z = 0.0f;
            // Holds footsteps back for a while so that they do not sound on top of the landing.
            d.footstepQuietTime = leapVariant(*d.groundImpact, d.attack).quietTime;
        } else if (!c->grounded) {
            d.leftGround = true;
        }
        // A fall longer than the level-ground flight, such as off a ledge, holds the current air
        // pose. The landing pose sets the speed again.
        if (d.phase == Airborne && d.phaseTime > d.airTime)
            d.eachRenderer([](SkinnedMeshRenderer& r) { r.speed = 0.0f; });
    }
}

bool CreatureLeap::upgradeToAttack()
{
    Impl& d = *m_impl;
    // Only a plain leap still in Windup or Airborne can turn into an attack; after touchdown it is
    // too late.
    if (d.phase == 0 || d.phase == Landing || d.attack || !d.motion)
        return false;
    SkinnedMeshRenderer* reference = d.reference();
    const SVActorLeapSequence& attack = d.motion->sequences[1];
    if (!reference)
        return false;
    // Checked before the attack flag changes, because sequence() picks its data by that flag and
    // tick would otherwise run on clips the mesh lacks.
    for (const char* clip : attack.clips)
        if (leapClipIndex(*reference, clip) < 0)
            return false;
    d.attack = true;
    if (d.target.value() == 0)
        playAttackVoice();
    if (d.phase == Windup) {
        // The attack gets its full windup, counted from now, whatever part of the plain one has
        // passed.
        d.phaseTime = 0.0f;
        d.pose(attack.clips[0], attack.timings[WindupClipTime], attack.timings[WindupClipSpeed], 0.07f);
    } else if (d.phase == Airborne) {
        // If the filter refuses the current position, the creature drops without forward drive.
        // Clearing speed is what lasts, since tick rebuilds the override and move speed from it.
        if (d.positionFilter && !d.positionFilter(d.position())) {
            d.speed = 0.0f;
            if (CharacterController* c = d.body()) {
                c->moveOverride = Vector3::Zero;
                c->moveOverrideActive = false;
            }
        }
        const float air = std::max(d.airTime, 0.1f);
        // The attack clip joins at the fraction of the flight already flown: 0.3 of 1.2 seconds
        // gives 0.25, a quarter into its span. The cap of 0.95 leaves a little of the clip to
        // play, and the floor of 0.1 keeps a tiny air time out of the divisions.
        const float t = std::clamp(d.phaseTime / air, 0.0f, 0.95f);
        d.pose(attack.clips[1], attack.timings[AirClipTime] + t * attack.timings[AirClipSpan],
            attack.timings[AirClipSpan] / air, 0.06f);
        d.whoosh(2);
    }
    return true;
}

void CreatureLeap::cancel()
{
    Impl& d = *m_impl;
    if (d.phase == 0)
        return;
    // The controller may have been removed during play; the phase and the renderers are reset all
    // the same. tick also ends a finished landing through this method.
    if (CharacterController* c = d.body())
        d.releaseController(*c);
    d.phase = 0;
    d.eachRenderer([](SkinnedMeshRenderer& r) {
        r.rootMotionHeightReferenceTime = -1.0f;
        r.speed = 1.0f;
    });
    d.pendingLanding = false;
}

void CreatureLeap::finishFrame(float dt, bool footsteps)
{
    // Uses pendingLanding, phase and phaseTime as tick left them, so it belongs after tick in a
    // frame. The later steps return early, so work added behind them would be skipped on many
    // frames; anything needed every frame has to go before the current clip test.
    Impl& d = *m_impl;
    CharacterController* c = d.body();
    if (!d.owner || !c)
        return;
    PhysicsWorld* w = d.world();

    // 1 and 2: the voice policy and the occlusion.
    const SVActorVoicePolicy& policy = d.voicePolicy.resolve(d.owner, d.rulesId(), d.profileId(), true);
    if (policy.occlusionInterval <= 0.0f || policy.occlusionMax == 0.0f) {
        d.occlusionTimer = d.occlusion = d.occlusionTarget = 0.0f;
    } else {
        // Rays are cast once per interval, while the smoothing below runs every frame and hides
        // the steps between results.
        d.occlusionTimer -= std::max(dt, 0.0f);
        if (w && d.occlusionTimer <= 0.0f) {
            d.occlusionTimer = policy.occlusionInterval;
            const Vector3 origin = d.position() + Vector3::Up * policy.occlusionHeight;
            const Vector3 listener = AudioSystem::getInstance().getListenerPosition();
            // A horizontal vector across the line to the listener. Almost straight above or below
            // it shrinks towards zero and is left unnormalised, so the three aim points nearly
            // coincide.
            Vector3 side = Vector3::Up.cross(listener - origin);
            if (side.lengthSquared() > 0.001f)
                side = side.normalized();
            const float k = policy.occlusionSideOffset;
            int blocked = 0;
            for (const Vector3& aim : {listener - side * k, listener, listener + side * k}) {
                const Vector3 offset = aim - origin;
                const float distance = offset.length();
                // An aim point this near counts as open. It still takes part in the division by 3
                // below, so it lowers the result.
                if (distance <= policy.occlusionNearDistance)
                    continue;
                const float length = std::max(distance - policy.occlusionRayMargin, 0.0f);
                PhysicsRaycastHit hit;
                if (length > 0.0f
                    && w->raycast(origin, offset / distance, length, hit, d.mask(*c) & policy.occlusionLayerMask,
                        false, d.owner)
                    && !leapHealthOwner(hit.entity))
                    ++blocked;
            }
            // With a maximum of 0.9 and one of three rays blocked the target becomes 0.3.
            d.occlusionTarget = policy.occlusionMax * static_cast<float>(blocked) / 3.0f;
        }
        const float rate = d.occlusionTarget > d.occlusion ? policy.occlusionAttackRate : policy.occlusionReleaseRate;
        // Exponential approach, so the result hardly depends on the frame rate: at a rate of 5 and
        // a dt of 0.1 it closes about 39 percent of the gap. Rising and falling have separate
        // rates.
        d.occlusion += (d.occlusionTarget - d.occlusion) * (1.0f - std::exp(-std::max(dt, 0.0f) * rate));
    }

    // 3: landing effects.
    if (d.pendingLanding) {
        // Cleared before the floor test, so a landing with no floor found loses its effects
        // instead of playing them late somewhere else.
        d.pendingLanding = false;
        PhysicsRaycastHit hit;
        if (d.floor(hit)) {
            const uint32_t surface = Impl::floorSurface(hit.entity);
            const SVActorSoundMix m = d.mix(1, surface, d.attack ? 8u : 0u, 0, d.soundSequence);
            d.soundSequence += m.advance;
            for (uint32_t i = 0; i < m.layerCount; ++i)
                d.sound(m.layers[i], true, hit.point);
            const LeapImpactVariant variant = leapVariant(*d.groundImpact, d.attack);
            LeapGroundEvent event;
            event.kind = 3;
            event.surface = surface;
            event.point[0] = hit.point.x, event.point[1] = hit.point.y, event.point[2] = hit.point.z;
            event.normal[0] = hit.normal.x, event.normal[1] = hit.normal.y, event.normal[2] = hit.normal.z;
            event.intensity = variant.intensity;
            d.groundCall(event);
            publishNoise(d.owner, variant.noiseKind, hit.point, variant.noiseLoudness);
            // Raised after the sounds, so all layers of one landing share the same emitter name.
            ++d.landingCount;
        }
    }

    // 4: attack contacts of the hands.
    SkinnedMeshRenderer* reference = d.reference();
    // Contacts count only in the first part of an attack's landing, up to attackTimeLimit. Later
    // frames of the same landing do no damage.
    if (d.phase == Landing && d.attack && d.motion && d.phaseTime < d.motion->attackTimeLimit
        && d.motion->attackReach > 0.0f && w && reference && reference->skeleton) {
        const EnemyController* driver = d.driver();
        const SVActorContactRig& rig = driver && driver->driverProfiles.contactRig ? *driver->driverProfiles.contactRig
                                                                                   : LegacyActorContactRig::profile();
        const float radius = d.motion->attackReach;
        const Skeleton& skeleton = *reference->skeleton;
        for (int bone = 0; bone < static_cast<int>(skeleton.bones.size()); ++bone) {
            const std::string& name = skeleton.bones[bone].name;
            // A bone takes part when its name contains one of the two contact patterns and none of
            // the excluded ones.
            const bool contact = leapPatternMatch(rig.leapContactPatterns[0], name)
                || leapPatternMatch(rig.leapContactPatterns[1], name);
            bool excluded = false;
            for (const char* pattern : rig.leapExcludedPatterns)
                excluded = excluded || leapPatternMatch(pattern, name);
            Math::Matrix4x4 matrix;
            if (!contact || excluded || !reference->getRenderedBoneWorldMatrix(bone, matrix))
                continue;
            const Vector3 point = matrix.getTranslation();
            std::vector<PhysicsOverlapHit> hits;
            w->overlapSphere(point, radius, hits, d.mask(*c), false, d.owner);
            for (const PhysicsOverlapHit& hit : hits)
                d.applyContact(leapHealthOwner(hit.entity), point);
            // The sphere query depends on what the physics world reports, so a set target is also
            // tested directly as a capsule. If both find it, the hit set in applyContact still
            // allows only one hit.
            Entity* victim = d.targetEntity();
            const CharacterController* tc = victim ? victim->getComponent<CharacterController>() : nullptr;
            if (tc && victim->getTransform()) {
                const Vector3 t = victim->getTransform()->getPosition();
                // Half the length of the capsule's inner axis: height 1.8 and radius 0.3 give 0.6.
                // The bone's height is clamped to that axis to find the nearest point, and the
                // reach is the capsule radius plus the attack radius.
                const float half = std::max(0.5f * tc->height - tc->radius, 0.0f);
                const Vector3 nearest {t.x, std::clamp(point.y, t.y - half, t.y + half), t.z};
                const float reach = tc->radius + radius;
                if ((point - nearest).lengthSquared() <= reach * reach)
                    d.applyContact(victim, point);
            }
        }
    }

    // 5 to 7 need a current clip on the reference renderer.
    if (!reference || !reference->currentClip)
        return;
    const AnimationClip& clip = *reference->currentClip;
    const float t = reference->time;
    float previous = t;
    const EnemyController* driver = d.driver();
    if (clip.name != d.lastClipName) {
        d.whooshPlayed = false;
        d.whooshIndex = -1;
        if (driver) {
            const SVActorMeleeTiming timing = driver->meleeTiming(leapLower(clip.name), 0);
            d.whooshTime = timing.whooshTime;
            d.whooshIndex = std::clamp(timing.whooshIndex, -1, 1);
        }
        // A clip entered well past its whoosh time stays silent. With a dt of 0.016 the tolerance
        // is 0.04, so for a whoosh at 0.2 a start at 0.22 still sounds and one at 0.25 does not.
        if (d.whooshIndex >= 0 && t > std::max(1.5f * dt, 0.04f) + d.whooshTime)
            d.whooshPlayed = true;
    } else {
        previous = d.lastClipTime;
        // Time running back by more than 0.05 means the clip looped or restarted, so its whoosh
        // may play again; smaller steps back are ignored.
        if (t + 0.05f < previous)
            d.whooshPlayed = false;
    }
    if (d.whooshIndex >= 0 && t >= d.whooshTime && !d.whooshPlayed) {
        d.whoosh(static_cast<uint32_t>(d.whooshIndex));
        d.whooshPlayed = true;
    }
    d.lastClipName = clip.name;
    d.lastClipTime = t;

    d.footstepQuietTime = std::max(d.footstepQuietTime - dt, 0.0f);

    // The speed limit is squared: 0.12 stands for about 0.35, below which the creature makes no
    // steps.
    if (!footsteps || d.phase != 0 || !c->grounded || d.footstepQuietTime > 0.0f
        || c->velocity.x * c->velocity.x + c->velocity.z * c->velocity.z < 0.12f)
        return;
    const char* walk = nullptr;
    const char* run = nullptr;
    if (const SVActorPlayableProfile* playable = projectPlayableProfile(d.owner)) {
        walk = playable->names[1];
        run = playable->names[2];
    } else if (driver && driver->driverProfiles.presentation) {
        walk = driver->driverProfiles.presentation->clips[1];
        run = driver->driverProfiles.presentation->clips[2];
    }
    const std::string current = leapLower(clip.name);
    const bool isRun = run && current == leapLower(run);
    if (!isRun && !(walk && current == leapLower(walk)))
        return;
    const float length = clip.getDurationSeconds();
    if (!(length > 0.0f))
        return;
    // Fractions of the clip at which the two feet touch down, used unless the locomotion rules
    // bind and supply their own.
    std::pair<float, float> phases = isRun ? std::pair {0.10f, 0.56f} : std::pair {0.16f, 0.66f};
    if (driver && d.locomotionRules.bind(d.owner, driver->driverSettings.locomotionRulesService))
        phases = d.locomotionRules.getContactPhases(reference->clipIndex, isRun);
    const float ta = phases.first * length, tb = phases.second * length;
    const float p = previous;
    // A step falls when a contact time lies after the previous time and not after the current one.
    // If the clip wrapped, the end of the old pass and the start of the new one both count: with
    // length 1, contacts at 0.1 and 0.56, going from 0.95 to 0.12 passes 0.1. On a clip change
    // previous equals t, so no step can fire.
    const bool step = t >= p ? ((p < ta && ta <= t) || (p < tb && tb <= t))
                             : (p < ta || t >= ta || p < tb || t >= tb);
    if (!step)
        return;
    PhysicsRaycastHit hit;
    if (!d.floor(hit))
        return;
    const SVActorSoundMix m = d.mix(0, Impl::floorSurface(hit.entity), 1, 0, d.soundSequence);
    d.soundSequence += m.advance;
    for (uint32_t i = 0; i < m.layerCount; ++i)
        d.sound(m.layers[i], false, hit.point);
    // Read from the driver now rather than from the profile start stored, so footsteps use the
    // right values before the first leap as well.
    const SVActorGroundImpactProfile& impact = driver && driver->driverProfiles.groundImpact
        ? *driver->driverProfiles.groundImpact
        : LegacyActorGroundImpact::profile();
    publishNoise(d.owner, impact.noiseLevel, hit.point, impact.noiseValue);
}

void CreatureLeap::playAttackVoice()
{
    Impl& d = *m_impl;
    AudioSystem& audio = AudioSystem::getInstance();
    if (!d.owner || audio.getProjectAssetsPath().empty())
        return;
    // The voice is found in a chain: bind the rules, count the lines, choose one, get its file,
    // then its mix. Any failure ends it silently, and the leap goes on without a voice.
    const std::string rules = d.rulesId();
    const std::string profile = d.profileId();
    if (!d.voiceRules.bind(d.owner, rules))
        return;
    SVActorVoiceRequest request {profile.c_str(), 2, 4, d.owner->getUUID().value()};
    uint32_t count = 0;
    if (!d.voiceRules.count(request, count) || count < 1 || count > 128)
        return;
    SVActorVoiceChoice choice {};
    // The choice comes from the module, so its index is checked against the count before it is
    // used.
    if (!d.voiceRules.choose(request, 0, -1, d.voiceSequence, choice) || choice.index < 0
        || static_cast<uint32_t>(choice.index) >= count)
        return;
    const SVActorVoicePolicy& policy = d.voicePolicy.resolve(d.owner, rules, profile, true);
    const float pitchJitter = policy.pitchJitter;
    const float voiceHeight = policy.voiceHeight;
    const std::string file = d.voiceRules.file(request, static_cast<uint32_t>(choice.index));
    if (file.empty())
        return;
    float jitter = 0.0f;
    // The counter moves only when jitter is in use, and the modulo walks the seven pattern entries
    // in turn.
    if (pitchJitter > 0.0f)
        jitter = pitchJitter * kLeapJitterPattern[d.jitterSequence++ % 7];
    SVActorVoiceMix m {};
    if (!d.voiceRules.mix(request, file, jitter, m))
        return;
    // The module's mix is checked before it reaches the audio system. maxDistance is measured
    // against the mix's own minDistance, so a range turned inside out is refused.
    const auto within = [](float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; };
    if (!within(m.volume, 0.0f, 4.0f) || !within(m.pitch, 0.01f, 4.0f) || !within(m.minDistance, 0.05f, 1e6f)
        || !within(m.maxDistance, m.minDistance, 1e6f) || !within(m.spread, 0.0f, 0.35f))
        return;
    audio.playCreatureOneShot3D(audio.getProjectAssetsPath() + "/" + file, d.position() + Vector3::Up * voiceHeight,
        m.volume, m.pitch, m.minDistance, m.maxDistance, 1.0f, d.motionId);
}

bool CreatureLeap::active() const { return m_impl->phase != 0; }
bool CreatureLeap::airborne() const { return m_impl->phase == Airborne; }
bool CreatureLeap::attacking() const { return m_impl->phase != 0 && m_impl->attack; }
int32_t CreatureLeap::phase() const { return m_impl->phase; }
Entity* CreatureLeap::entity() const { return m_impl->owner; }
uint64_t CreatureLeap::landingCount() const { return m_impl->landingCount; }
uint64_t CreatureLeap::whooshCount() const { return m_impl->whooshCount; }
uint64_t CreatureLeap::woodStepCount() const { return m_impl->woodStepCount; }
uint64_t CreatureLeap::attackVoiceCount() const { return m_impl->attackVoiceCount; }
uint32_t CreatureLeap::debrisCount() const { return m_impl->debrisCount; }
uint32_t CreatureLeap::dustCount() const { return m_impl->dustCount; }
float CreatureLeap::voiceOcclusion() const { return m_impl->occlusion; }

bool CreatureLeap::playableMeleeWindow(const std::string& clip, float& start, float& end) const
{
    const EnemyController* driver = m_impl->driver();
    // A clip without melee traits returns false and leaves start and end as they were.
    if (!driver || driver->meleeTraits(clip).melee == 0)
        return false;
    const SVActorMeleeTiming timing = driver->meleeTiming(clip, 0);
    start = timing.hitStart;
    end = timing.hitEnd;
    return true;
}

int32_t CreatureLeap::playableMeleeBone(const Skeleton& skeleton) const
{
    const EnemyController* driver = m_impl->driver();
    const SVActorContactRig& rig = driver && driver->driverProfiles.contactRig ? *driver->driverProfiles.contactRig
                                                                               : LegacyActorContactRig::profile();
    return ActorContactBones::resolve(skeleton, rig.meleeBones);
}

void CreatureLeap::publishNoise(Entity* owner, uint32_t kind, const Vector3& position, float loudness)
{
    Scene* scene = owner ? owner->getScene() : nullptr;
    // Kinds run from 1 to 4 and are published as 0 to 3, so kind 0 makes no noise. The negated
    // comparison also refuses a NaN loudness.
    if (!scene || kind < 1 || kind > 4 || !(loudness > 0.0f) || owner->getUUIDString().empty())
        return;
    GameplayNoiseBuffer& ring = scene->getGameplayNoise();
    ring.publish(kind - 1, position, owner->getUUIDString(), loudness);
    // The record just published is the one before publishCount in the ring: with a capacity of 8
    // and a count of 9 that is slot 0. This must directly follow publish, or another noise's
    // record would be changed.
    ring.records[(ring.publishCount - 1) % GameplayNoiseBuffer::kCapacity].loudness = loudness;
}

} // namespace Solvarin
