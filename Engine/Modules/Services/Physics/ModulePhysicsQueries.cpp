// "Solvarin.PhysicsQueries", "Solvarin.RayQueries" and "Solvarin.ShapeQueries": flat query records in,
// the world's queries of the caller's scene, hits by module entity handle out.
#include "Modules/Services/Physics/ModulePhysicsQueries.h"

#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Physics/ModulePhysicsValues.h"
#include "Modules/Host/ModuleSlot.h"
#include "Physics/PhysicsRaycastHit.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace Solvarin {

namespace {

using namespace Modules::Physics;
using Modules::Host::run;
using Modules::Host::usableLength;

// The smallest radius or half extent a query may have; the bound itself is accepted.
constexpr float kMinimumSize = 0.001f;

// Results are built here and copied out in one block; capacity only grows, so a thread's later
// calls allocate nothing.
struct QueryScratch {
    // The first two lists take the world's raw hits, the last two the records made from the hits
    // that may be reported.
    std::vector<PhysicsRaycastHit> engineRays;
    std::vector<PhysicsOverlapHit> engineOverlaps;
    std::vector<SVRaycastHit> rays;
    std::vector<SVOverlapHit> overlaps;
};

// Clears all four lists on each call, so a reference from an earlier call on the same thread sees
// its results vanish. Results must be delivered before the next query starts. Being per thread,
// the lists need no lock.
QueryScratch& queryScratch()
{
    thread_local QueryScratch s;
    s.engineRays.clear();
    s.engineOverlaps.clear();
    s.rays.clear();
    s.overlaps.clear();
    return s;
}

// Picks the rules `validate` applies: `Cast` also checks direction and distance, `Overlap` takes
// spheres and boxes only, and `OverlapWithCapsules` adds capsules.
enum class Mode { Cast, Overlap, OverlapWithCapsules };

// A request that passed validation; the direction is unit length.
struct Request {
    Scene* scene = nullptr;
    const PhysicsWorld* world = nullptr;
    const Entity* ignored = nullptr;
    uint32_t kind = 0;
    Math::Vector3 halfExtents;
    float radius = 0.0f;
    float height = 0.0f;
    Math::Vector3 origin;
    Math::Vector3 direction;
    float maxDistance = 0.0f;
    uint32_t layerMask = 0;
    bool triggers = false;
};

bool positiveSize(float value)
{
    return std::isfinite(value) && value >= kMinimumSize;
}

// Fills `r` while checking, so after a false return it may be half written and must not be used.
bool validate(uint64_t caller, const SVPhysicsQuery* query, Mode mode, Request& r)
{
    if (!query || query->size != sizeof(SVPhysicsQuery))
        return false;
    // The caller's entity decides the scene, and with it the physics world, that the query runs
    // in.
    Entity* entity = ModuleHost::resolveWritable(caller);
    if (!entity)
        return false;
    r.scene = entity->getScene();
    r.world = r.scene->getPhysicsWorld();
    r.origin = toVector(query->origin);
    if (!Modules::Host::finite({r.origin.x, r.origin.y, r.origin.z}) || query->includeTriggers > 1
        || !r.world)
        return false;
    // Zero means nothing is ignored. A handle that no longer resolves, or that belongs to another
    // scene, refuses the query instead of running it without the exclusion.
    if (query->ignoreEntity != 0) {
        r.ignored = ModuleHost::resolveWritable(query->ignoreEntity);
        if (!r.ignored || r.ignored->getScene() != r.scene)
            return false;
    }
    r.kind = query->kind;
    r.halfExtents = toVector(query->halfExtents);
    r.radius = query->radius;
    r.height = query->height;
    r.layerMask = query->layerMask;
    r.triggers = query->includeTriggers == 1;
    switch (query->kind) {
    case SV_PHYSICS_QUERY_RAY:
        // A ray has no volume, so neither overlap mode accepts it.
        if (mode != Mode::Cast)
            return false;
        break;
    case SV_PHYSICS_QUERY_SPHERE:
        // The square is tested because a radius can be finite and still overflow: 1e20 squared is
        // 1e40, beyond the range of a float.
        if (!positiveSize(r.radius) || !std::isfinite(r.radius * r.radius))
            return false;
        break;
    case SV_PHYSICS_QUERY_BOX:
        if (!positiveSize(r.halfExtents.x) || !positiveSize(r.halfExtents.y) || !positiveSize(r.halfExtents.z)
            || !std::isfinite(r.halfExtents.lengthSquared()))
            return false;
        break;
    case SV_PHYSICS_QUERY_CAPSULE:
        // The height must have room for both round ends: a radius of 0.5 needs a height of at
        // least 1.0, at which the capsule is just a sphere. `Mode::Overlap` refuses capsules,
        // which lets `overlapHits` treat everything but a sphere as a box.
        if (mode == Mode::Overlap || !positiveSize(r.radius) || !std::isfinite(r.height)
            || !(r.height >= 2.0f * r.radius) || !std::isfinite(r.height * r.height))
            return false;
        break;
    default:
        return false;
    }
    // Overlaps end here, so their direction and distance are never read and may hold anything.
    if (mode != Mode::Cast)
        return true;
    const Math::Vector3 direction = toVector(query->direction);
    // The length has to be checked before `normalized()`, since a zero vector has no direction to
    // keep.
    if (!Modules::Host::finite({direction.x, direction.y, direction.z}) || !std::isfinite(query->maxDistance)
        || !(query->maxDistance > 0.0f) || !usableLength(direction.lengthSquared()))
        return false;
    // With a unit direction, `maxDistance` is the real reach whatever length the caller passed:
    // (0, 0, 5) with a distance of 10 becomes (0, 0, 1) and still reaches 10.
    r.direction = direction.normalized();
    r.maxDistance = query->maxDistance;
    return true;
}

SVRaycastHit hitRecord(const PhysicsRaycastHit& hit)
{
    SVRaycastHit out {};
    out.entity = handleFor(hit.entity);
    store(out.point, hit.point);
    store(out.normal, hit.normal);
    out.distance = hit.distance;
    out.trigger = hit.isTrigger ? 1u : 0u;
    return out;
}

SVOverlapHit hitRecord(const PhysicsOverlapHit& hit)
{
    SVOverlapHit out {};
    out.entity = handleFor(hit.entity);
    store(out.point, hit.point);
    store(out.normal, hit.normal);
    out.penetrationDepth = hit.penetrationDepth;
    out.isTrigger = hit.isTrigger ? 1u : 0u;
    return out;
}

// The reportable hits in the engine's order.
template<class Engine, class Module>
void gatherHits(const Scene* scene, const std::vector<Engine>& engine, std::vector<Module>& out)
{
    for (const Engine& hit : engine) {
        // Hits dropped here never enter the counts given to callers. The element type picks the
        // `hitRecord` overload.
        if (reportable(hit.entity, scene))
            out.push_back(hitRecord(hit));
    }
}

void sortByDistance(std::vector<SVRaycastHit>& hits)
{
    std::sort(hits.begin(), hits.end(), [](const SVRaycastHit& a, const SVRaycastHit& b) {
        // Equal distances fall back to the entity handle, because `std::sort` keeps no order among
        // ties. Hits (2.0, entity 9), (1.5, entity 4) and (2.0, entity 3) come out as entities 4,
        // 3, 9.
        return a.distance != b.distance ? a.distance < b.distance : a.entity < b.entity;
    });
}

// `*count` gets the full number of results in every case. With 5 results, a null `out` returns 1,
// a capacity of 3 returns 0 with nothing copied, and a capacity of 5 or more copies all and
// returns 1. `count` must not be null, which `countable` has checked.
template<class T> int32_t deliver(const std::vector<T>& results, T* out, uint64_t capacity, uint64_t* count)
{
    *count = results.size();
    if (!out)
        return 1;
    if (capacity < results.size())
        return 0;
    // An empty vector may have a null data pointer, which `memcpy` must not be given.
    if (!results.empty())
        std::memcpy(static_cast<void*>(out), results.data(), results.size() * sizeof(T));
    return 1;
}

// Every hit of the all-hit query, sorted; `all` fills the engine list.
template<class All> std::vector<SVRaycastHit>& allHits(const Request& r, All&& all)
{
    // The returned list belongs to this thread's scratch and lasts until the next `queryScratch()`
    // call.
    QueryScratch& s = queryScratch();
    all(s.engineRays);
    gatherHits(r.scene, s.engineRays, s.rays);
    sortByDistance(s.rays);
    return s.rays;
}

// The closest reportable hit: the closest query, and the sorted all-hit list when its body is not
// one the caller may see.
template<class Closest, class All>
int32_t closestHit(const Request& r, SVRaycastHit* out, Closest&& closest, All&& all)
{
    // The costlier all-hit query runs only when the nearest body can't be reported. If that body
    // lies at 2 and a reportable one at 5, the first query finds 2, the second list has it
    // filtered out, and the hit at 5 is returned.
    PhysicsRaycastHit hit;
    if (!closest(hit))
        return 0;
    if (reportable(hit.entity, r.scene)) {
        *out = hitRecord(hit);
        return 1;
    }
    const std::vector<SVRaycastHit>& hits = allHits(r, all);
    if (hits.empty())
        return 0;
    *out = hits.front();
    return 1;
}

// The count protocol's checks before validation.
bool countable(const void* hits, uint64_t capacity, uint64_t* count)
{
    // Zeroing `*count` first means a request refused later still leaves 0 there. Null `hits` is
    // accepted only with a capacity of 0, which asks for the count alone.
    if (!count)
        return false;
    *count = 0;
    return hits || capacity == 0;
}

// ---- Gameplay family ----

bool castClosest(const Request& r, PhysicsRaycastHit& hit)
{
    const PhysicsWorld& w = *r.world;
    switch (r.kind) {
    case SV_PHYSICS_QUERY_RAY:
        return w.raycast(r.origin, r.direction, r.maxDistance, hit, r.layerMask, r.triggers, r.ignored);
    case SV_PHYSICS_QUERY_SPHERE:
        return w.sphereCast(
            r.origin, r.radius, r.direction, r.maxDistance, hit, r.layerMask, r.triggers, r.ignored);
    case SV_PHYSICS_QUERY_BOX:
        return w.boxCast(
            r.origin, r.halfExtents, r.direction, r.maxDistance, hit, r.layerMask, r.triggers, r.ignored);
    // Only capsules are left here, since `validate` refuses any kind outside the four it knows.
    default:
        return w.capsuleCast(r.origin, r.radius, r.height, r.direction, r.maxDistance, hit, r.layerMask,
            r.triggers, r.ignored);
    }
}

// Has to pass the same shape and filters as `castClosest`, because `closestHit` falls back from
// one to the other and expects both to see the same bodies.
void castEvery(const Request& r, std::vector<PhysicsRaycastHit>& hits)
{
    const PhysicsWorld& w = *r.world;
    switch (r.kind) {
    case SV_PHYSICS_QUERY_RAY:
        w.raycastAll(r.origin, r.direction, r.maxDistance, hits, r.layerMask, r.triggers, r.ignored);
        break;
    case SV_PHYSICS_QUERY_SPHERE:
        w.sphereCastAll(
            r.origin, r.radius, r.direction, r.maxDistance, hits, r.layerMask, r.triggers, r.ignored);
        break;
    case SV_PHYSICS_QUERY_BOX:
        w.boxCastAll(
            r.origin, r.halfExtents, r.direction, r.maxDistance, hits, r.layerMask, r.triggers, r.ignored);
        break;
    default:
        w.capsuleCastAll(r.origin, r.radius, r.height, r.direction, r.maxDistance, hits, r.layerMask,
            r.triggers, r.ignored);
        break;
    }
}

int32_t cast(uint64_t caller, const SVPhysicsQuery* query, SVRaycastHit* out)
{
    return run<int32_t>(
        -1,
        [&] {
            Request r;
            // A refused request gives -1, so callers can tell it from 0, a valid cast that hit
            // nothing.
            if (!out || !validate(caller, query, Mode::Cast, r))
                return -1;
            return closestHit(
                r, out, [&](PhysicsRaycastHit& hit) { return castClosest(r, hit); },
                [&](std::vector<PhysicsRaycastHit>& hits) { castEvery(r, hits); });
        },
        out);
}

int32_t castAll(
    uint64_t caller, const SVPhysicsQuery* query, SVRaycastHit* hits, uint64_t capacity, uint64_t* count)
{
    return run<int32_t>(-1, [&] {
        Request r;
        if (!countable(hits, capacity, count) || !validate(caller, query, Mode::Cast, r))
            return -1;
        // `allHits` hands back scratch memory, which `deliver` copies out before anything else on
        // this thread can clear it.
        return deliver(allHits(r, [&](std::vector<PhysicsRaycastHit>& all) { castEvery(r, all); }), hits,
            capacity, count);
    });
}

// The overlap's reportable hits in traversal order, or null for a refused request.
std::vector<SVOverlapHit>* overlapHits(
    uint64_t caller, const SVPhysicsQuery* query, const void* hits, uint64_t capacity, uint64_t* count)
{
    // The result points into the thread's scratch, so the caller must sort and deliver it before
    // starting another query.
    Request r;
    if (!countable(hits, capacity, count) || !validate(caller, query, Mode::Overlap, r))
        return nullptr;
    QueryScratch& s = queryScratch();
    if (r.kind == SV_PHYSICS_QUERY_SPHERE)
        r.world->overlapSphere(r.origin, r.radius, s.engineOverlaps, r.layerMask, r.triggers, r.ignored);
    else
        r.world->overlapBox(r.origin, r.halfExtents, s.engineOverlaps, r.layerMask, r.triggers, r.ignored);
    gatherHits(r.scene, s.engineOverlaps, s.overlaps);
    return &s.overlaps;
}

void sortByEntity(std::vector<SVOverlapHit>& hits)
{
    // Hits that share an entity have no fixed order among themselves.
    std::sort(hits.begin(), hits.end(),
        [](const SVOverlapHit& a, const SVOverlapHit& b) { return a.entity < b.entity; });
}

int32_t overlap(
    uint64_t caller, const SVPhysicsQuery* query, SVOverlapHit* hits, uint64_t capacity, uint64_t* count)
{
    return ModulePhysicsQueries::overlapContacts(caller, query, hits, capacity, count, true);
}

// ---- Collider family ----

int32_t raycastColliders(uint64_t caller, const SVPhysicsQuery* query, SVRaycastHit* out)
{
    return run<int32_t>(
        -1,
        [&] {
            Request r;
            // `validate` accepts every shape in `Cast` mode, so the limit to rays is enforced
            // separately here.
            if (!out || !validate(caller, query, Mode::Cast, r) || r.kind != SV_PHYSICS_QUERY_RAY)
                return -1;
            // An empty layer mask can match nothing, so the world isn't asked. The test comes
            // after validation, and a malformed request therefore still gets -1, not 0.
            if (r.layerMask == 0)
                return 0;
            return closestHit(
                r, out,
                [&](PhysicsRaycastHit& hit) {
                    return r.world->raycastColliders(
                        r.origin, r.direction, r.maxDistance, hit, r.layerMask, r.triggers, r.ignored);
                },
                [&](std::vector<PhysicsRaycastHit>& hits) {
                    r.world->raycastCollidersAll(
                        r.origin, r.direction, r.maxDistance, hits, r.layerMask, r.triggers, r.ignored);
                });
        },
        out);
}

int32_t raycastCollidersAll(
    uint64_t caller, const SVPhysicsQuery* query, SVRaycastHit* hits, uint64_t capacity, uint64_t* count)
{
    return run<int32_t>(-1, [&] {
        Request r;
        if (!countable(hits, capacity, count) || !validate(caller, query, Mode::Cast, r)
            || r.kind != SV_PHYSICS_QUERY_RAY)
            return -1;
        // Success with no hits: `countable` has already set `*count` to 0.
        if (r.layerMask == 0)
            return 1;
        return deliver(allHits(r,
                           [&](std::vector<PhysicsRaycastHit>& all) {
                               r.world->raycastCollidersAll(r.origin, r.direction, r.maxDistance, all,
                                   r.layerMask, r.triggers, r.ignored);
                           }),
            hits, capacity, count);
    });
}

// A shape query as a validated request with its rotated volume.
struct ShapeRequest {
    Request r;
    PhysicsQueryVolume volume;
    Math::Quaternion rotation;
};

// Copies the shape query into a flat one so that both kinds pass through the same `validate`
// rules, then adds the rotation and volume. Rays are turned away first, as they have no volume to
// rotate.
bool prepare(uint64_t caller, const SVShapeQuery* query, Mode mode, ShapeRequest& s)
{
    if (!query || query->size != sizeof(SVShapeQuery) || query->kind == SV_PHYSICS_QUERY_RAY)
        return false;
    SVPhysicsQuery flat {};
    flat.size = sizeof(SVPhysicsQuery);
    flat.kind = query->kind;
    std::memcpy(flat.halfExtents, query->halfExtents, sizeof flat.halfExtents);
    flat.radius = query->radius;
    flat.height = query->height;
    std::memcpy(flat.origin, query->origin, sizeof flat.origin);
    std::memcpy(flat.direction, query->direction, sizeof flat.direction);
    flat.maxDistance = query->maxDistance;
    flat.layerMask = query->layerMask;
    flat.ignoreEntity = query->ignoreEntity;
    flat.includeTriggers = query->includeTriggers;
    const float* q = query->rotation;
    // The rotation is checked for every shape, so even a sphere, which looks the same either way,
    // needs a valid quaternion.
    if (!validate(caller, &flat, mode, s.r) || !unitRotation(q[0], q[1], q[2], q[3], s.rotation))
        return false;
    // Maps the query kind by its offset from the sphere, which becomes 0. The values of
    // `PhysicsQueryVolume::Kind` must keep the order and spacing of the `SV_PHYSICS_QUERY_` shapes
    // from the sphere on, or the wrong volume is used.
    s.volume.kind = static_cast<PhysicsQueryVolume::Kind>(query->kind - SV_PHYSICS_QUERY_SPHERE);
    s.volume.halfExtents = s.r.halfExtents;
    s.volume.radius = s.r.radius;
    s.volume.height = s.r.height;
    return true;
}

// Shared by `castShape`, for its fallback, and `castShapeAll`, so both sweep the same volume with
// the same filters.
void castShapeEvery(const ShapeRequest& s, std::vector<PhysicsRaycastHit>& hits)
{
    const Request& r = s.r;
    r.world->castVolumeAll(
        s.volume, r.origin, s.rotation, r.direction, r.maxDistance, hits, r.layerMask, r.triggers, r.ignored);
}

int32_t castShape(uint64_t caller, const SVShapeQuery* query, SVRaycastHit* out)
{
    return run<int32_t>(
        -1,
        [&] {
            ShapeRequest s;
            if (!out || !prepare(caller, query, Mode::Cast, s))
                return -1;
            const Request& r = s.r;
            // Returns 0, no hit, while the all-hit version below returns 1 with a count of 0 for
            // the same mask.
            if (r.layerMask == 0)
                return 0;
            return closestHit(
                r, out,
                [&](PhysicsRaycastHit& hit) {
                    return r.world->castVolume(s.volume, r.origin, s.rotation, r.direction, r.maxDistance,
                        hit, r.layerMask, r.triggers, r.ignored);
                },
                [&](std::vector<PhysicsRaycastHit>& hits) { castShapeEvery(s, hits); });
        },
        out);
}

int32_t castShapeAll(
    uint64_t caller, const SVShapeQuery* query, SVRaycastHit* hits, uint64_t capacity, uint64_t* count)
{
    return run<int32_t>(-1, [&] {
        ShapeRequest s;
        if (!countable(hits, capacity, count) || !prepare(caller, query, Mode::Cast, s))
            return -1;
        if (s.r.layerMask == 0)
            return 1;
        return deliver(allHits(s.r, [&](std::vector<PhysicsRaycastHit>& all) { castShapeEvery(s, all); }),
            hits, capacity, count);
    });
}

int32_t overlapShape(
    uint64_t caller, const SVShapeQuery* query, SVOverlapHit* hits, uint64_t capacity, uint64_t* count)
{
    return run<int32_t>(-1, [&] {
        ShapeRequest s;
        // This mode lets capsules through and skips the direction and distance checks, so those
        // fields of the shape query are not examined.
        if (!countable(hits, capacity, count) || !prepare(caller, query, Mode::OverlapWithCapsules, s))
            return -1;
        const Request& r = s.r;
        if (r.layerMask == 0)
            return 1;
        QueryScratch& scratchHits = queryScratch();
        r.world->overlapVolume(
            s.volume, r.origin, s.rotation, scratchHits.engineOverlaps, r.layerMask, r.triggers, r.ignored);
        gatherHits(r.scene, scratchHits.engineOverlaps, scratchHits.overlaps);
        // Sorting by entity gives callers an order that doesn't depend on how the world walks its
        // bodies.
        sortByEntity(scratchHits.overlaps);
        return deliver(scratchHits.overlaps, hits, capacity, count);
    });
}

// Entries are matched by position, so functions with the same signature, such as `castAll` and
// `raycastCollidersAll`, could be swapped between tables without a compile error.
const SVPhysicsQueriesService kQueries {sizeof(SVPhysicsQueriesService), 1, cast, castAll, overlap};
const SVRayQueriesService kRays {sizeof(SVRayQueriesService), 1, raycastColliders, raycastCollidersAll};
const SVShapeQueriesService kShapes {sizeof(SVShapeQueriesService), 1, castShape, castShapeAll, overlapShape};

} // namespace

const SVPhysicsQueriesService* ModulePhysicsQueries::api()
{
    return &kQueries;
}
const SVRayQueriesService* ModulePhysicsQueries::rays()
{
    return &kRays;
}
const SVShapeQueriesService* ModulePhysicsQueries::shapes()
{
    return &kShapes;
}

// The common body of both flat overlap calls; `sorted` chooses between entity order and the
// world's own. Returns -1 for a refused request and otherwise the result of `deliver`.
int32_t ModulePhysicsQueries::overlapContacts(uint64_t caller, const SVPhysicsQuery* query,
    SVOverlapHit* hits, uint64_t capacity, uint64_t* count, bool sorted)
{
    return run<int32_t>(-1, [&] {
        std::vector<SVOverlapHit>* found = overlapHits(caller, query, hits, capacity, count);
        if (!found)
            return -1;
        // Sorts the scratch list in place, before delivery, so the caller's buffer is written just
        // once.
        if (sorted)
            sortByEntity(*found);
        return deliver(*found, hits, capacity, count);
    });
}

// Passing false leaves the hits as the world listed them; which hits are found and how they are
// counted matches the sorted call.
int32_t ModulePhysicsQueries::overlapInTraversalOrder(
    uint64_t caller, const SVPhysicsQuery* query, SVOverlapHit* hits, uint64_t capacity, uint64_t* count)
{
    return overlapContacts(caller, query, hits, capacity, count, false);
}

} // namespace Solvarin
