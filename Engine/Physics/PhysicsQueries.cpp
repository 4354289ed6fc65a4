// Ray casts, sweeps and overlap tests of the physics world.

#include "Core/Math/Finite.h"
#include "Physics/Backend/BackendWorld.h"
#include "Physics/PhysicsMath.h"
#include "Physics/PhysicsSceneBridge.h"
#include "Physics/PhysicsWorld.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace Solvarin {

using PhysicsBackend::BackendWorld;
using PhysicsBackend::BodyView;
using PhysicsBackend::QueryFilter;
using PhysicsBackend::QueryHit;
using PhysicsBackend::QueryShape;

namespace {

// Belongs to the file and not to an instance, so every PhysicsWorld shares it. While it is null
// the gameplay filter leaves out the dead-character step and matches such bodies by their ordinary
// layer.
PhysicsWorld::DeadCharacterTest s_deadCharacterTest = nullptr;

// Group id of bodies built without a collision layer.
constexpr uint32_t kNoCollisionLayer = 0xFFFFFFFFu;

using RigRules = std::unordered_map<uint32_t, PhysicsWorld::ProjectRigRule>;

// The body's user data holds the entity's address as an integer, so zero reads back as null. The
// pointer is borrowed, and callers must allow for null.
Entity* entityOf(const BodyView& body)
{
    return reinterpret_cast<Entity*>(uintptr_t(body.userData));
}

// The range test comes first because shifting a 32-bit value by 32 or more is undefined. It also
// makes kNoCollisionLayer match no mask. With mask 5 (bits 0 and 2), layer 2 passes and layer 1
// does not.
bool hasBit(uint32_t mask, uint32_t layer)
{
    return layer < 32 && ((mask >> layer) & 1u);
}

// Filter of the gameplay family.
class QueryBodyFilter {
public:
    // Keeps the rig rules by reference and the entity and bridge by pointer, so a filter is meant
    // to live no longer than the query it is built for.
    QueryBodyFilter(uint32_t layerMask, bool includeTriggers, const Entity* ignoreEntity, const RigRules& rules,
        const PhysicsSceneBridge* bridge)
        : m_layerMask(layerMask)
        , m_includeTriggers(includeTriggers)
        , m_ignoreEntity(ignoreEntity)
        , m_rules(rules)
        , m_bridge(bridge)
    {
    }

    // The order of the checks decides the result. Exclusions come first and hold whatever the mask
    // says; then a rig rule, the dead-character test and the body's own group each settle the
    // answer if reached. A ragdoll body with a rule is therefore judged by that rule's layer even
    // when its entity counts as dead.
    bool shouldCollide(const BodyView& body) const
    {
        if (body.layer == PhysicsBackend::PoweredRagdollLayer)
            return false;
        if (!m_includeTriggers && body.sensor)
            return false;
        // May be null here: this family lets a body without an entity through, and fillRecord or
        // collide drops it later.
        Entity* entity = entityOf(body);
        if (m_ignoreEntity && (entity == m_ignoreEntity || carried(entity)))
            return false;
        // A project ragdoll body takes its layer from the rule stored under its body id. Without a
        // rule it falls through and is treated like an ordinary body.
        if (body.layer == PhysicsBackend::ProjectRagdollLayer) {
            const auto rule = m_rules.find(body.id.value());
            if (rule != m_rules.end())
                return hasBit(m_layerMask, rule->second.collisionLayer);
        }
        // Dead characters are seen only by queries that ask for layer 31.
        if (entity && s_deadCharacterTest && s_deadCharacterTest(entity))
            return hasBit(m_layerMask, 31);
        // A body without a layer is hit whatever the mask, even a mask of 0. The collider family
        // treats the same body as layer 0.
        if (body.groupId == kNoCollisionLayer)
            return true;
        return hasBit(m_layerMask, body.groupId);
    }

    // Parts under the ignored entity in the hierarchy are ignored with it, so a character's own
    // ray does not stop at an item it holds. Without an ignored entity or a bridge nothing counts
    // as carried.
    bool carried(const Entity* entity) const
    {
        return m_ignoreEntity && entity && m_bridge && m_bridge->carries(*m_ignoreEntity, *entity);
    }

    // Wraps this object as a callback plus an untyped pointer to it. The result owns nothing, so
    // the filter must stay alive until the backend call returns; the queries keep it in a local
    // variable for that reason.
    QueryFilter backend() const
    {
        // The const_cast only fits the pointer into the untyped slot; the callback casts it back
        // to const, so the filter is not changed.
        return {[](void* self, const BodyView& body) { return static_cast<const QueryBodyFilter*>(self)->shouldCollide(body); },
            const_cast<QueryBodyFilter*>(this)};
    }

private:
    uint32_t m_layerMask;
    bool m_includeTriggers;
    const Entity* m_ignoreEntity;
    const RigRules& m_rules;
    const PhysicsSceneBridge* m_bridge;
};

// Filter of the collider family.
class ColliderQueryFilter {
public:
    ColliderQueryFilter(uint32_t layerMask, bool includeTriggers, const Entity* ignoreEntity, const RigRules& rules,
        const PhysicsSceneBridge* bridge)
        : m_layerMask(layerMask)
        , m_includeTriggers(includeTriggers)
        , m_ignoreEntity(ignoreEntity)
        , m_rules(rules)
        , m_bridge(bridge)
    {
    }

    // Stricter than the gameplay filter: an empty mask matches nothing, a body needs an entity,
    // and a body without a layer must pass the mask too. The dead-character test is not consulted,
    // so a dead character is still found on its normal layer.
    bool shouldCollide(const BodyView& body) const
    {
        if (m_layerMask == 0)
            return false;
        if (body.layer == PhysicsBackend::PoweredRagdollLayer)
            return false;
        if (!m_includeTriggers && body.sensor)
            return false;
        Entity* entity = entityOf(body);
        // The null check goes first, so a null ignored entity cannot match here and simply means
        // that nothing is ignored.
        if (!entity || entity == m_ignoreEntity || carried(entity))
            return false;
        if (body.layer == PhysicsBackend::ProjectRagdollLayer) {
            // The rule's layer replaces the body's group id. If the rule says layer 4, mask 16
            // finds the body whatever its group is.
            const auto rule = m_rules.find(body.id.value());
            if (rule != m_rules.end())
                return hasBit(m_layerMask, rule->second.collisionLayer);
        }
        // Bodies without a layer count as layer 0 here: mask 1 finds them, mask 2 does not.
        if (body.groupId == kNoCollisionLayer)
            return hasBit(m_layerMask, 0);
        return hasBit(m_layerMask, body.groupId);
    }

    bool carried(const Entity* entity) const
    {
        return m_ignoreEntity && entity && m_bridge && m_bridge->carries(*m_ignoreEntity, *entity);
    }

    // As in the gameplay filter, the result points at this object and must not outlive it.
    QueryFilter backend() const
    {
        return {[](void* self, const BodyView& body) { return static_cast<const ColliderQueryFilter*>(self)->shouldCollide(body); },
            const_cast<ColliderQueryFilter*>(this)};
    }

private:
    uint32_t m_layerMask;
    bool m_includeTriggers;
    const Entity* m_ignoreEntity;
    const RigRules& m_rules;
    const PhysicsSceneBridge* m_bridge;
};

// The unit direction of a ray or sweep, or nullopt for arguments that give no query.
std::optional<Math::Vector3> motionOf(const Math::Vector3& origin, const Math::Vector3& direction, float maxDistance)
{
    // Written as a negated comparison so that a NaN distance is rejected along with zero and
    // negative ones.
    if (!(maxDistance > 0.0f) || !std::isfinite(maxDistance) || !Math::finite(origin)
        || !Math::finite(direction))
        return std::nullopt;
    // The direction need not be unit length. (0, 0, 4) gives a squared length of 16 and the unit
    // (0, 0, 1). A vector so short that its square underflows to zero is refused like a zero
    // vector.
    const float length2 = direction.lengthSquared();
    if (!(length2 > 0.0f))
        return std::nullopt;
    const Math::Vector3 unit = direction / std::sqrt(length2);
    // Catches directions whose squared length overflows. Components near 1e30 give an infinite
    // length, and dividing by it leaves a zero vector, which would otherwise pass as a direction.
    if (!Math::finite(unit) || unit.lengthSquared() == 0.0f)
        return std::nullopt;
    return unit;
}

// Turns a backend hit into the engine's record. It returns false for a body without an entity and
// leaves `hit` untouched then, so callers decide whether to skip or clear it.
bool fillRecord(const QueryHit& raw, float maxDistance, PhysicsRaycastHit& hit)
{
    Entity* entity = reinterpret_cast<Entity*>(uintptr_t(raw.userData));
    if (!entity)
        return false;
    hit.hit = true;
    // The fraction is the share of the whole motion that was covered. With a maximum distance of
    // 20 and a fraction of 0.25 the hit lies at 5.
    hit.distance = maxDistance * raw.fraction;
    hit.point = fromVec(raw.point);
    hit.normal = fromVec(raw.normal);
    hit.entity = entity;
    hit.isTrigger = raw.sensor;
    return true;
}

// `direction` must already be the unit vector from motionOf; otherwise the distance would not be
// in world units. A closest hit on a body without an entity counts as a miss.
bool CastRayWithFilter(const BackendWorld& system, const Math::Vector3& origin, const Math::Vector3& direction,
    float maxDistance, PhysicsRaycastHit& hit, const QueryFilter& bodyFilter)
{
    const std::optional<QueryHit> raw = system.rayClosest(toVec(origin), toVec(direction * maxDistance), bodyFilter);
    if (!raw || !fillRecord(*raw, maxDistance, hit))
        return false;
    // On the ray, exactly as far as the fraction says.
    hit.point = origin + direction * hit.distance;
    return true;
}

// Appends to `hits` and returns its total size, so the caller must have cleared it. Records stay
// in the order the backend gave them; nothing here sorts or merges them.
uint32_t CastRaysWithFilter(const BackendWorld& system, const Math::Vector3& origin, const Math::Vector3& direction,
    float maxDistance, std::vector<PhysicsRaycastHit>& hits, const QueryFilter& bodyFilter)
{
    std::vector<QueryHit> raw;
    system.rayAll(toVec(origin), toVec(direction * maxDistance), bodyFilter, raw);
    // An upper bound, since records without an entity are skipped below.
    hits.reserve(raw.size());
    for (const QueryHit& one : raw) {
        PhysicsRaycastHit hit;
        if (!fillRecord(one, maxDistance, hit))
            continue;
        // Replaces the backend's point so that point and distance agree exactly, as for the single
        // ray. From (1, 0, 0) along (0, 0, 1), a distance of 5 gives (1, 0, 5).
        hit.point = origin + direction * hit.distance;
        hits.push_back(hit);
    }
    return uint32_t(hits.size());
}

// Gives a sweep hit a usable normal when the backend reports a zero one: it faces against the
// motion. A sweep along (1, 0, 0) then gets (-1, 0, 0).
void sweepNormal(PhysicsRaycastHit& hit, const Math::Vector3& direction)
{
    if (hit.normal.lengthSquared() <= 0.0f)
        hit.normal = -direction;
}

// Sweeps a shape and leaves `hit` filled on success and cleared on failure. Unlike a ray, the
// point stays the backend's contact point, because the contact is in general not on the line
// through the shape's centre; the distance is how far the shape moved.
bool castShape(const BackendWorld& system, const QueryShape& shape, const Math::Vector3& position,
    const Math::Quaternion& rotation, const Math::Vector3& direction, float maxDistance, PhysicsRaycastHit& hit,
    const QueryFilter& filter)
{
    const std::optional<QueryHit> raw = system.castShapeClosest(shape, toVec(position),
        {rotation.x, rotation.y, rotation.z, rotation.w}, toVec(direction * maxDistance), filter);
    if (!raw || !fillRecord(*raw, maxDistance, hit)) {
        hit = PhysicsRaycastHit {};
        return false;
    }
    sweepNormal(hit, direction);
    return true;
}

// Like castShape, but for each body hit. It counts what is in `hits`, so the vector must come in
// empty.
uint32_t castShapeAll(const BackendWorld& system, const QueryShape& shape, const Math::Vector3& position,
    const Math::Quaternion& rotation, const Math::Vector3& direction, float maxDistance,
    std::vector<PhysicsRaycastHit>& hits, const QueryFilter& filter)
{
    std::vector<QueryHit> raw;
    system.castShapeAll(shape, toVec(position), {rotation.x, rotation.y, rotation.z, rotation.w},
        toVec(direction * maxDistance), filter, raw);
    hits.reserve(raw.size());
    for (const QueryHit& one : raw) {
        PhysicsRaycastHit hit;
        if (!fillRecord(one, maxDistance, hit))
            continue;
        sweepNormal(hit, direction);
        hits.push_back(hit);
    }
    return uint32_t(hits.size());
}

// Tests the shape in place, with no motion, so the records carry a penetration depth where the
// sweeps have a distance. Bodies without an entity are left out, and `hits` must come in empty for
// the count to be right.
uint32_t collide(const BackendWorld& system, const QueryShape& shape, const Math::Vector3& position,
    const Math::Quaternion& rotation, std::vector<PhysicsOverlapHit>& hits, const QueryFilter& filter)
{
    std::vector<QueryHit> raw;
    system.collideShape(shape, toVec(position), {rotation.x, rotation.y, rotation.z, rotation.w}, filter, raw);
    hits.reserve(raw.size());
    for (const QueryHit& one : raw) {
        Entity* entity = reinterpret_cast<Entity*>(uintptr_t(one.userData));
        if (!entity)
            continue;
        hits.push_back({fromVec(one.point), fromVec(one.normal), one.penetrationDepth, entity, one.sensor});
    }
    return uint32_t(hits.size());
}

// Returns nullopt for a zero, negative, NaN or infinite radius, which makes the calling query
// report nothing.
std::optional<QueryShape> sphereShape(float radius)
{
    if (!(radius > 0.0f) || !std::isfinite(radius))
        return std::nullopt;
    QueryShape shape;
    shape.kind = QueryShape::Kind::Sphere;
    shape.radius = radius;
    return shape;
}

// Does no checks of its own: callers must pass positive, finite half extents and a convex radius
// no larger than the smallest of them.
QueryShape boxShape(const Math::Vector3& half, float convexRadius)
{
    QueryShape shape;
    shape.kind = QueryShape::Kind::Box;
    shape.halfExtents = toVec(half);
    shape.convexRadius = convexRadius;
    return shape;
}

// Axis-aligned box of the gameplay sweeps: rounded by up to 0.05.
std::optional<QueryShape> castBoxShape(const Math::Vector3& half)
{
    if (!Math::finite(half) || !(half.x > 0.0f) || !(half.y > 0.0f) || !(half.z > 0.0f))
        return std::nullopt;
    // The rounding may not exceed the smallest half extent. Half extents (0.5, 0.02, 1) give 0.02,
    // while (1, 1, 1) gives the full 0.05.
    return boxShape(half, std::min({half.x, half.y, half.z, 0.05f}));
}

// Takes the total height, caps included, and never refuses a capsule for its height: one too short
// for a cylinder part becomes a sphere.
std::optional<QueryShape> capsuleShape(float radius, float height)
{
    if (!(radius > 0.0f) || !std::isfinite(radius))
        return std::nullopt;
    radius = std::max(radius, 0.001f);
    // Half the length of the cylinder part alone. Radius 0.5 and height 2 give 0.5; height 1 gives
    // 0, which falls back to a sphere. The radius is raised to its minimum first, so that this
    // uses the value the shape will have.
    const float halfHeight = height * 0.5f - radius;
    if (!(halfHeight > 0.001f) || !std::isfinite(halfHeight))
        return sphereShape(radius);
    QueryShape shape;
    shape.kind = QueryShape::Kind::Capsule;
    shape.radius = radius;
    shape.halfHeight = halfHeight;
    return shape;
}

// Builds the collider family's shapes, which take sizes as given: no minimum radius, no rounded
// box edges, and nullopt for a size that makes no valid shape.
std::optional<QueryShape> queryVolume(const PhysicsQueryVolume& volume)
{
    switch (volume.kind) {
    case PhysicsQueryVolume::Kind::Sphere:
        return sphereShape(volume.radius);
    case PhysicsQueryVolume::Kind::Box: {
        const Math::Vector3& h = volume.halfExtents;
        if (!Math::finite(h) || !(h.x > 0.0f) || !(h.y > 0.0f) || !(h.z > 0.0f))
            return std::nullopt;
        return boxShape(h, 0.0f);
    }
    case PhysicsQueryVolume::Kind::Capsule: {
        if (!(volume.radius > 0.0f) || !std::isfinite(volume.radius))
            return std::nullopt;
        const float halfHeight = volume.height * 0.5f - volume.radius;
        // Stricter than capsuleShape: with radius 0.5 and height 0.8 this is -0.1 and the query is
        // refused, where the gameplay capsule would turn into a sphere.
        if (!(halfHeight >= 0.0f) || !std::isfinite(halfHeight))
            return std::nullopt;
        // The caps meet exactly, as with the default radius 0.5 and height 1, so the capsule is a
        // sphere.
        if (halfHeight == 0.0f)
            return sphereShape(volume.radius);
        QueryShape shape;
        shape.kind = QueryShape::Kind::Capsule;
        shape.radius = volume.radius;
        shape.halfHeight = halfHeight;
        return shape;
    }
    }
    // Reached when the kind holds a number outside the enum; the query then finds nothing.
    return std::nullopt;
}

} // namespace

// Affects the gameplay queries of all worlds at once. Passing null turns the test off.
void PhysicsWorld::setDeadCharacterTest(DeadCharacterTest test)
{
    s_deadCharacterTest = test;
}

// Nearest hit of the gameplay family. `hit` is cleared before the arguments are checked, so a
// false return never leaves an old result in it.
bool PhysicsWorld::raycast(const Math::Vector3& origin, const Math::Vector3& direction, float maxDistance,
    PhysicsRaycastHit& hit, uint32_t layerMask, bool includeTriggers, const Entity* ignoreEntity) const
{
    hit = PhysicsRaycastHit {};
    const BackendWorld* system = backendWorld();
    const std::optional<Math::Vector3> unit = motionOf(origin, direction, maxDistance);
    if (!system || !unit)
        return false;
    const QueryBodyFilter filter(layerMask, includeTriggers, ignoreEntity, m_projectRigRules, m_bridge);
    if (!CastRayWithFilter(*system, origin, *unit, maxDistance, hit, filter.backend())) {
        hit = PhysicsRaycastHit {};
        return false;
    }
    return true;
}

uint32_t PhysicsWorld::raycastAll(const Math::Vector3& origin, const Math::Vector3& direction, float maxDistance,
    std::vector<PhysicsRaycastHit>& hits, uint32_t layerMask, bool includeTriggers, const Entity* ignoreEntity) const
{
    hits.clear();
    const BackendWorld* system = backendWorld();
    const std::optional<Math::Vector3> unit = motionOf(origin, direction, maxDistance);
    if (!system || !unit)
        return 0;
    const QueryBodyFilter filter(layerMask, includeTriggers, ignoreEntity, m_projectRigRules, m_bridge);
    return CastRaysWithFilter(*system, origin, *unit, maxDistance, hits, filter.backend());
}

// The same ray as raycast but through ColliderQueryFilter, so the two can disagree on dead
// characters, bodies without a layer and bodies without an entity.
bool PhysicsWorld::raycastColliders(const Math::Vector3& origin, const Math::Vector3& direction, float maxDistance,
    PhysicsRaycastHit& hit, uint32_t layerMask, bool includeTriggers, const Entity* ignoreEntity) const
{
    hit = PhysicsRaycastHit {};
    const BackendWorld* system = backendWorld();
    const std::optional<Math::Vector3> unit = motionOf(origin, direction, maxDistance);
    // An empty mask would be refused body by body in the filter anyway; leaving here gives the
    // same result without a traversal.
    if (!system || !unit || layerMask == 0)
        return false;
    const ColliderQueryFilter filter(layerMask, includeTriggers, ignoreEntity, m_projectRigRules, m_bridge);
    if (!CastRayWithFilter(*system, origin, *unit, maxDistance, hit, filter.backend())) {
        hit = PhysicsRaycastHit {};
        return false;
    }
    return true;
}

uint32_t PhysicsWorld::raycastCollidersAll(const Math::Vector3& origin, const Math::Vector3& direction,
    float maxDistance, std::vector<PhysicsRaycastHit>& hits, uint32_t layerMask, bool includeTriggers,
    const Entity* ignoreEntity) const
{
    hits.clear();
    const BackendWorld* system = backendWorld();
    const std::optional<Math::Vector3> unit = motionOf(origin, direction, maxDistance);
    if (!system || !unit || layerMask == 0)
        return 0;
    const ColliderQueryFilter filter(layerMask, includeTriggers, ignoreEntity, m_projectRigRules, m_bridge);
    return CastRaysWithFilter(*system, origin, *unit, maxDistance, hits, filter.backend());
}

// The gameplay sweeps use the identity rotation, which for a sphere makes no difference but keeps
// boxes and capsules aligned to the world axes.
bool PhysicsWorld::sphereCast(const Math::Vector3& origin, float radius, const Math::Vector3& direction,
    float maxDistance, PhysicsRaycastHit& hit, uint32_t layerMask, bool includeTriggers,
    const Entity* ignoreEntity) const
{
    hit = PhysicsRaycastHit {};
    const BackendWorld* system = backendWorld();
    const std::optional<Math::Vector3> unit = motionOf(origin, direction, maxDistance);
    const std::optional<QueryShape> shape = sphereShape(radius);
    if (!system || !unit || !shape)
        return false;
    const QueryBodyFilter filter(layerMask, includeTriggers, ignoreEntity, m_projectRigRules, m_bridge);
    return castShape(*system, *shape, origin, Math::Quaternion::Identity, *unit, maxDistance, hit, filter.backend());
}

uint32_t PhysicsWorld::sphereCastAll(const Math::Vector3& origin, float radius, const Math::Vector3& direction,
    float maxDistance, std::vector<PhysicsRaycastHit>& hits, uint32_t layerMask, bool includeTriggers,
    const Entity* ignoreEntity) const
{
    hits.clear();
    const BackendWorld* system = backendWorld();
    const std::optional<Math::Vector3> unit = motionOf(origin, direction, maxDistance);
    const std::optional<QueryShape> shape = sphereShape(radius);
    if (!system || !unit || !shape)
        return 0;
    const QueryBodyFilter filter(layerMask, includeTriggers, ignoreEntity, m_projectRigRules, m_bridge);
    return castShapeAll(
        *system, *shape, origin, Math::Quaternion::Identity, *unit, maxDistance, hits, filter.backend());
}

bool PhysicsWorld::boxCast(const Math::Vector3& origin, const Math::Vector3& halfExtents,
    const Math::Vector3& direction, float maxDistance, PhysicsRaycastHit& hit, uint32_t layerMask,
    bool includeTriggers, const Entity* ignoreEntity) const
{
    hit = PhysicsRaycastHit {};
    const BackendWorld* system = backendWorld();
    const std::optional<Math::Vector3> unit = motionOf(origin, direction, maxDistance);
    // Any half extent that is zero, negative or not finite makes the cast a miss; overlapBox
    // widens thin boxes instead.
    const std::optional<QueryShape> shape = castBoxShape(halfExtents);
    if (!system || !unit || !shape)
        return false;
    const QueryBodyFilter filter(layerMask, includeTriggers, ignoreEntity, m_projectRigRules, m_bridge);
    return castShape(*system, *shape, origin, Math::Quaternion::Identity, *unit, maxDistance, hit, filter.backend());
}

uint32_t PhysicsWorld::boxCastAll(const Math::Vector3& origin, const Math::Vector3& halfExtents,
    const Math::Vector3& direction, float maxDistance, std::vector<PhysicsRaycastHit>& hits, uint32_t layerMask,
    bool includeTriggers, const Entity* ignoreEntity) const
{
    hits.clear();
    const BackendWorld* system = backendWorld();
    const std::optional<Math::Vector3> unit = motionOf(origin, direction, maxDistance);
    const std::optional<QueryShape> shape = castBoxShape(halfExtents);
    if (!system || !unit || !shape)
        return 0;
    const QueryBodyFilter filter(layerMask, includeTriggers, ignoreEntity, m_projectRigRules, m_bridge);
    return castShapeAll(
        *system, *shape, origin, Math::Quaternion::Identity, *unit, maxDistance, hits, filter.backend());
}

bool PhysicsWorld::capsuleCast(const Math::Vector3& origin, float radius, float height,
    const Math::Vector3& direction, float maxDistance, PhysicsRaycastHit& hit, uint32_t layerMask,
    bool includeTriggers, const Entity* ignoreEntity) const
{
    hit = PhysicsRaycastHit {};
    const BackendWorld* system = backendWorld();
    const std::optional<Math::Vector3> unit = motionOf(origin, direction, maxDistance);
    // Only a bad radius makes this fail; a short height sweeps a sphere.
    const std::optional<QueryShape> shape = capsuleShape(radius, height);
    if (!system || !unit || !shape)
        return false;
    const QueryBodyFilter filter(layerMask, includeTriggers, ignoreEntity, m_projectRigRules, m_bridge);
    return castShape(*system, *shape, origin, Math::Quaternion::Identity, *unit, maxDistance, hit, filter.backend());
}

uint32_t PhysicsWorld::capsuleCastAll(const Math::Vector3& origin, float radius, float height,
    const Math::Vector3& direction, float maxDistance, std::vector<PhysicsRaycastHit>& hits, uint32_t layerMask,
    bool includeTriggers, const Entity* ignoreEntity) const
{
    hits.clear();
    const BackendWorld* system = backendWorld();
    const std::optional<Math::Vector3> unit = motionOf(origin, direction, maxDistance);
    const std::optional<QueryShape> shape = capsuleShape(radius, height);
    if (!system || !unit || !shape)
        return 0;
    const QueryBodyFilter filter(layerMask, includeTriggers, ignoreEntity, m_projectRigRules, m_bridge);
    return castShapeAll(
        *system, *shape, origin, Math::Quaternion::Identity, *unit, maxDistance, hits, filter.backend());
}

uint32_t PhysicsWorld::overlapSphere(const Math::Vector3& center, float radius, std::vector<PhysicsOverlapHit>& hits,
    uint32_t layerMask, bool includeTriggers, const Entity* ignoreEntity) const
{
    hits.clear();
    const BackendWorld* system = backendWorld();
    const std::optional<QueryShape> shape = sphereShape(radius);
    // There is no direction here, so motionOf does not run and the centre needs its own finite
    // check.
    if (!system || !shape || !Math::finite(center))
        return 0;
    const QueryBodyFilter filter(layerMask, includeTriggers, ignoreEntity, m_projectRigRules, m_bridge);
    return collide(*system, *shape, center, Math::Quaternion::Identity, hits, filter.backend());
}

uint32_t PhysicsWorld::overlapBox(const Math::Vector3& center, const Math::Vector3& halfExtents,
    std::vector<PhysicsOverlapHit>& hits, uint32_t layerMask, bool includeTriggers, const Entity* ignoreEntity) const
{
    hits.clear();
    const BackendWorld* system = backendWorld();
    // Must come before the size is clamped below, which repairs zero and negative extents but is
    // not meant for NaN or infinity.
    if (!system || !Math::finite(center) || !Math::finite(halfExtents))
        return 0;
    // Never fails on size: flat boxes are tested 0.002 thick.
    const Math::Vector3 half {
        std::max(halfExtents.x, 0.001f), std::max(halfExtents.y, 0.001f), std::max(halfExtents.z, 0.001f)};
    // Half extents (1, 0, 1) arrive here as (1, 0.001, 1), so the rounding shrinks to 0.001 and
    // still fits the box.
    const QueryShape shape = boxShape(half, std::min({half.x, half.y, half.z, 0.05f}));
    const QueryBodyFilter filter(layerMask, includeTriggers, ignoreEntity, m_projectRigRules, m_bridge);
    return collide(*system, shape, center, Math::Quaternion::Identity, hits, filter.backend());
}

// Sweep of the collider family, and unlike the gameplay sweeps it can be rotated. An empty mask
// needs no early exit, because the filter refuses every body then.
bool PhysicsWorld::castVolume(const PhysicsQueryVolume& volume, const Math::Vector3& position,
    const Math::Quaternion& rotation, const Math::Vector3& direction, float maxDistance, PhysicsRaycastHit& hit,
    uint32_t layerMask, bool includeTriggers, const Entity* ignoreEntity) const
{
    hit = PhysicsRaycastHit {};
    const BackendWorld* system = backendWorld();
    const std::optional<Math::Vector3> unit = motionOf(position, direction, maxDistance);
    if (!system || !unit)
        return false;
    const std::optional<QueryShape> shape = queryVolume(volume);
    if (!shape)
        return false;
    const ColliderQueryFilter filter(layerMask, includeTriggers, ignoreEntity, m_projectRigRules, m_bridge);
    // The rotation is normalized first, and a degenerate or non-finite one becomes identity, so a
    // bad rotation does not make the query fail.
    return castShape(
        *system, *shape, position, normalizedOrIdentity(rotation), *unit, maxDistance, hit, filter.backend());
}

uint32_t PhysicsWorld::castVolumeAll(const PhysicsQueryVolume& volume, const Math::Vector3& position,
    const Math::Quaternion& rotation, const Math::Vector3& direction, float maxDistance,
    std::vector<PhysicsRaycastHit>& hits, uint32_t layerMask, bool includeTriggers, const Entity* ignoreEntity) const
{
    hits.clear();
    const BackendWorld* system = backendWorld();
    const std::optional<Math::Vector3> unit = motionOf(position, direction, maxDistance);
    if (!system || !unit)
        return 0;
    const std::optional<QueryShape> shape = queryVolume(volume);
    if (!shape)
        return 0;
    const ColliderQueryFilter filter(layerMask, includeTriggers, ignoreEntity, m_projectRigRules, m_bridge);
    return castShapeAll(
        *system, *shape, position, normalizedOrIdentity(rotation), *unit, maxDistance, hits, filter.backend());
}

// Collider-family overlap. An invalid volume or position gives 0 and an empty `hits`, which looks
// the same to the caller as touching nothing.
uint32_t PhysicsWorld::overlapVolume(const PhysicsQueryVolume& volume, const Math::Vector3& position,
    const Math::Quaternion& rotation, std::vector<PhysicsOverlapHit>& hits, uint32_t layerMask, bool includeTriggers,
    const Entity* ignoreEntity) const
{
    hits.clear();
    const BackendWorld* system = backendWorld();
    const std::optional<QueryShape> shape = queryVolume(volume);
    if (!system || !shape || !Math::finite(position))
        return 0;
    const ColliderQueryFilter filter(layerMask, includeTriggers, ignoreEntity, m_projectRigRules, m_bridge);
    return collide(*system, *shape, position, normalizedOrIdentity(rotation), hits, filter.backend());
}

} // namespace Solvarin
