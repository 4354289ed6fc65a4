/*
 * Keeps one physics body per scene entity and moves poses and contacts between the scene and the
 * backend. Rebuild requests gather in a set; update turns them into bodies, pushes static and
 * kinematic poses in, runs fixed steps, writes dynamic poses back and then delivers the contacts.
 * During steps the backend calls into the implementation struct, which filters pairs, mixes
 * friction and restitution, and queues events. Tables indexed by body slot mirror the body map, so
 * creating or removing a body must update both. Calls that need the backend do nothing useful
 * before initialize or after shutdown.
 */
#include "Physics/PhysicsWorld.h"

#include "Core/Math/Finite.h"
#include "Core/Math/Matrix4x4.h"
#include "Physics/Backend/BackendWorld.h"
#include "Physics/Backend/ContactListener.h"
#include "Physics/CollisionMesh.h"
#include "Physics/PhysicsMath.h"
#include "Physics/PhysicsSceneBridge.h"
#include "Physics/PhysicsWorldTables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

namespace Solvarin {

using namespace PhysicsBackend;

namespace {

// The engine's process-wide registration, kept by the worlds on the scene thread.
bool s_registered = false;
// Raised by initialize and lowered by shutdown; when it falls to 0 the registration flag is
// cleared with it.
int s_worldCount = 0;

// Both caps are handed to the backend for the bodies that rebuildBody creates. The angular one
// works out to about 47.12.
constexpr float kMaxLinearVelocity = 500.0f;
constexpr float kMaxAngularVelocity = 0.25f * 3.14159265358979f * 60.0f;

// Collider angles are stored in degrees, while the conversion here feeds radians to
// FromEulerAngles: 90 becomes about 1.5708. The result is normalized because it later rotates both
// the shape and its pivot.
Math::Quaternion colliderRotation(const Math::Vector3& degrees)
{
    constexpr float toRadians = 3.14159265358979f / 180.0f;
    return normalizedOrIdentity(Math::Quaternion::FromEulerAngles(degrees * toRadians));
}

// The backend carries this number as the body's user data, and resolveEntity casts it back to a
// pointer. A null entity gives 0, which the contact code reads as "no entity".
uint64_t entityBits(const Entity* entity)
{
    return uint64_t(reinterpret_cast<uintptr_t>(entity));
}

// Puts the smaller id in the high half, so both orders of a pair give the same key: (7, 3) and (3,
// 7) both become 3 in the upper 32 bits and 7 in the lower. The contact dispatch sorts on it.
uint64_t pairKey(uint32_t a, uint32_t b)
{
    return (uint64_t(std::min(a, b)) << 32) | std::max(a, b);
}

// With 0.2 and 0.8, mode 1 gives 0.2, mode 2 gives 0.16, mode 3 gives 0.8, and 0 or an unknown
// mode gives the average, 0.5.
float combine(int32_t mode, float a, float b)
{
    switch (mode) {
    case 1:
        return std::min(a, b);
    case 2:
        return a * b;
    case 3:
        return std::max(a, b);
    default:
        return (a + b) * 0.5f;
    }
}

Math::Vector3 transformed(const Math::Matrix4x4& m, const Math::Vector3& p)
{
    return m.transformPoint(p);
}

// Rejects triangles that are non-finite, tiny or too thin to have a usable normal. Both mesh
// builders test the transformed corners, since the transform itself can flatten a triangle.
bool isUsableMeshTriangle(const Math::Vector3& a, const Math::Vector3& b, const Math::Vector3& c)
{
    if (!Math::finite(a) || !Math::finite(b) || !Math::finite(c))
        return false;
    // This is a squared length, so the limit of 1e-12 below means an edge of 1e-6. The negated
    // comparison also turns away NaN, which a plain "less than" test would let through.
    const float longest = std::max({(b - a).lengthSquared(), (c - b).lengthSquared(), (a - c).lengthSquared()});
    if (!(longest > 1e-12f) || !std::isfinite(longest))
        return false;
    // The squared cross product is the square of base times height. Against longest squared times
    // 1e-10 this asks for a height above 1e-5 of the longest edge, so a triangle with a 1-unit
    // base must be more than 0.00001 high. The 1e-20 floor takes over for very small triangles,
    // where the relative limit would come close to zero.
    const float area2 = (b - a).cross(c - a).lengthSquared();
    return std::isfinite(area2) && area2 > std::max(longest * longest * 1e-10f, 1e-20f);
}

// Keeps vertices shared between triangles. Positions are transformed once up front, and a vertex
// is copied to the output only when a kept triangle first uses it, so the output holds no
// unreferenced points. Returns false when no triangle survives, which sends the caller to its box
// fallback.
bool buildMeshIndexed(const PhysicsRenderMesh& mesh, std::vector<Vec3>& vertices, std::vector<uint32_t>& triangles,
    uint32_t& discarded)
{
    if (mesh.positions.empty() || mesh.indices.size() < 3)
        return false;
    std::vector<Math::Vector3> moved(mesh.positions.size());
    for (size_t i = 0; i < moved.size(); ++i)
        moved[i] = transformed(mesh.toCollider, mesh.positions[i]);
    // Maps a source index to its output index; UINT32_MAX marks a vertex not yet emitted.
    std::vector<uint32_t> remap(moved.size(), UINT32_MAX);
    const size_t count = mesh.positions.size();
    // One or two indices left over at the end do not form a triangle and are ignored without being
    // counted as discarded.
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const uint32_t i0 = mesh.indices[t], i1 = mesh.indices[t + 1], i2 = mesh.indices[t + 2];
        // The range checks must come first, because the triangle test on the last line reads the
        // moved positions with these indices. Repeated indices are a cheap early sign of a
        // triangle without area.
        if (i0 >= count || i1 >= count || i2 >= count || i0 == i1 || i1 == i2 || i0 == i2
            || !isUsableMeshTriangle(moved[i0], moved[i1], moved[i2])) {
            ++discarded;
            continue;
        }
        for (uint32_t index : {i0, i1, i2}) {
            if (remap[index] == UINT32_MAX) {
                remap[index] = uint32_t(vertices.size());
                vertices.push_back(toVec(moved[index]));
            }
            triangles.push_back(remap[index]);
        }
    }
    return !triangles.empty();
}

// Used when the mesh has fewer than three indices: each run of three positions is one triangle,
// and its corners are emitted without sharing. Writing the bound as t + 2 keeps the loop from
// starting on an empty list, where size() - 2 would wrap around.
bool buildMeshTriangles(
    const PhysicsRenderMesh& mesh, std::vector<Vec3>& vertices, std::vector<uint32_t>& triangles, uint32_t& discarded)
{
    for (size_t t = 0; t + 2 < mesh.positions.size(); t += 3) {
        const Math::Vector3 a = transformed(mesh.toCollider, mesh.positions[t]);
        const Math::Vector3 b = transformed(mesh.toCollider, mesh.positions[t + 1]);
        const Math::Vector3 c = transformed(mesh.toCollider, mesh.positions[t + 2]);
        if (!isUsableMeshTriangle(a, b, c)) {
            ++discarded;
            continue;
        }
        for (const Math::Vector3& p : {a, b, c}) {
            triangles.push_back(uint32_t(vertices.size()));
            vertices.push_back(toVec(p));
        }
    }
    return !triangles.empty();
}

// Collects distinct finite points for a convex hull and thins them to at most maxPoints, where 0
// means no limit. Points are appended to the output, and false means that none was usable.
bool buildConvexPoints(const PhysicsRenderMesh& mesh, std::vector<Vec3>& points, size_t maxPoints)
{
    if (mesh.positions.empty())
        return false;
    std::vector<Math::Vector3> unique;
    std::set<std::tuple<long long, long long, long long>> seen;
    for (const Math::Vector3& source : mesh.positions) {
        const Math::Vector3 p = transformed(mesh.toCollider, source);
        if (!Math::finite(p))
            continue;
        // Points that round to the same multiple of 1e-6 on each axis count as one. The scaling is
        // done in double because a float would lose those digits for coordinates of ordinary size.
        const auto key = std::make_tuple(std::llround(double(p.x) * 1e6), std::llround(double(p.y) * 1e6),
            std::llround(double(p.z) * 1e6));
        if (seen.insert(key).second)
            unique.push_back(p);
    }
    if (unique.empty())
        return false;
    // Thinning first takes the points farthest out along 342 directions (a 7 by 7 by 7 grid
    // without its centre), which preserves the outline of the hull. Any room left is then filled
    // from the whole list.
    if (maxPoints != 0 && unique.size() > maxPoints) {
        std::vector<Math::Vector3> selected;
        std::vector<bool> taken(unique.size(), false);
        for (int dx = -3; dx <= 3; ++dx) {
            for (int dy = -3; dy <= 3; ++dy) {
                for (int dz = -3; dz <= 3; ++dz) {
                    // Stopping at maxPoints here also keeps the subtraction for k below from
                    // wrapping around.
                    if ((dx == 0 && dy == 0 && dz == 0) || selected.size() >= maxPoints)
                        continue;
                    const Math::Vector3 direction {float(dx), float(dy), float(dz)};
                    size_t best = 0;
                    for (size_t i = 1; i < unique.size(); ++i) {
                        if (unique[i].dot(direction) > unique[best].dot(direction))
                            best = i;
                    }
                    // Neighbouring directions often share the same extreme point, which must be
                    // selected once only.
                    if (!taken[best]) {
                        taken[best] = true;
                        selected.push_back(unique[best]);
                    }
                }
            }
        }
        const size_t n = unique.size();
        const size_t k = maxPoints - selected.size();
        for (size_t i = 0; i < k; ++i) {
            // Spreads k picks evenly from the first point to the last: with n = 11 and k = 6 the
            // indices are 0, 2, 4, 6, 8, 10. A single pick takes the middle, which also avoids
            // dividing by zero. Indices already taken are skipped and not replaced, so the result
            // can hold fewer than maxPoints.
            const size_t index = k == 1 ? n / 2 : (n - 1) * i / (k - 1);
            if (!taken[index]) {
                taken[index] = true;
                selected.push_back(unique[index]);
            }
        }
        unique.swap(selected);
    }
    for (const Math::Vector3& p : unique)
        points.push_back(toVec(p));
    return true;
}

// Transforms the eight corners of the render bounds and encloses them again. Moving just the min
// and max corners would give a wrong box under rotation, or a negative extent under mirroring.
void computeMeshBounds(const PhysicsRenderMesh& mesh, Math::Vector3& min, Math::Vector3& max)
{
    for (int i = 0; i < 8; ++i) {
        // The bits of i choose the side on each axis: i = 5 (binary 101) takes max x, min y and
        // max z.
        const Math::Vector3 corner((i & 1) ? mesh.boundsMax.x : mesh.boundsMin.x,
            (i & 2) ? mesh.boundsMax.y : mesh.boundsMin.y, (i & 4) ? mesh.boundsMax.z : mesh.boundsMin.z);
        const Math::Vector3 p = transformed(mesh.toCollider, corner);
        // The first corner seeds both results, so the incoming values of min and max are not read.
        if (i == 0) {
            min = max = p;
            continue;
        }
        min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
        max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
    }
}

// Boxes keep some volume: a flat render mesh or a zero scale would otherwise give a
// dynamic body no inertia.
constexpr float kMinBoxHalfExtent = 0.0005f;

Vec3 boxHalfExtents(const Math::Vector3& half)
{
    return {std::max(half.x, kMinBoxHalfExtent), std::max(half.y, kMinBoxHalfExtent),
        std::max(half.z, kMinBoxHalfExtent)};
}

/// Bit patterns of a box's half extents and rounding: equal keys make identical shapes.
using BoxKey = std::array<uint32_t, 4>;

// Copies the raw bits, so the map orders its keys as integers and gets a consistent ordering
// whatever the floats hold.
BoxKey boxKey(const Vec3& h, float radius)
{
    BoxKey key;
    std::memcpy(&key[0], &h.x, 4);
    std::memcpy(&key[1], &h.y, 4);
    std::memcpy(&key[2], &h.z, 4);
    std::memcpy(&key[3], &radius, 4);
    return key;
}

} // namespace

/// Touching pairs that were reported to the components, listed under both bodies' slots: a
/// contact looks through the few entries of one body instead of hashing into thousands. Outside the
/// anonymous namespace because the world's implementation holds one.
class PhysicsContactPairTable {
public:
    /// Adds the pair or sets its trigger flag.
    void set(uint32_t a, uint32_t b, bool trigger)
    {
        // A pair is stored twice, once from each side, and both copies must exist together. That
        // is why the mirrored lookup is dereferenced without a test.
        if (Entry* entry = find(a, b)) {
            entry->trigger = trigger;
            find(b, a)->trigger = trigger;
            return;
        }
        // Each push finishes before the next listOf call, because that call may grow the outer
        // vector and move the lists.
        listOf(a).push_back({a, b, trigger});
        listOf(b).push_back({b, a, trigger});
    }

    /// Removes the pair; its trigger flag, or nullopt when it was not listed.
    std::optional<bool> take(uint32_t a, uint32_t b)
    {
        const Entry* entry = find(a, b);
        if (!entry)
            return std::nullopt;
        // The flag is copied out first, since erase overwrites or drops the entry that the pointer
        // refers to.
        const bool trigger = entry->trigger;
        erase(a, b);
        erase(b, a);
        return trigger;
    }

    /// Forgets every pair of the body.
    void forget(uint32_t body)
    {
        // Slots are reused, so the list at this index may also hold entries of another body that
        // had the same slot. Comparing the full id in the loop leaves those alone.
        const uint32_t index = BodyId(body).index();
        if (index >= m_bySlot.size())
            return;
        std::vector<Entry>& list = m_bySlot[index];
        for (size_t i = 0; i < list.size();) {
            if (list[i].self == body) {
                // Removes the mirror copy from the other body's list, then fills the hole with the
                // last entry. The index stays put afterwards because the entry moved into place
                // has not been checked yet.
                erase(list[i].other, body);
                list[i] = list.back();
                list.pop_back();
            } else {
                ++i;
            }
        }
    }

    // Empties the lists but keeps their storage for the next contacts.
    void clear()
    {
        for (std::vector<Entry>& list : m_bySlot)
            list.clear();
    }

private:
    // One direction of a touching pair. It stores the full id of its own body too, because the
    // slot index that leads to the list does not identify the body by itself.
    struct Entry {
        uint32_t self = 0;
        uint32_t other = 0;
        bool trigger = false;
    };

    // Grows the table to reach the body's slot. The returned reference holds only until a later
    // call grows it again.
    std::vector<Entry>& listOf(uint32_t body)
    {
        const uint32_t index = BodyId(body).index();
        if (index >= m_bySlot.size())
            m_bySlot.resize(index + 1);
        return m_bySlot[index];
    }

    // Linear search in one body's list, without growing the table: a slot beyond the end means the
    // body has no pairs. The pointer is invalidated by the next insertion or removal in that list.
    Entry* find(uint32_t a, uint32_t b)
    {
        const uint32_t index = BodyId(a).index();
        if (index >= m_bySlot.size())
            return nullptr;
        for (Entry& entry : m_bySlot[index]) {
            if (entry.self == a && entry.other == b)
                return &entry;
        }
        return nullptr;
    }

    // Removes one direction only, so callers that drop a whole pair need both calls. The last
    // entry fills the gap, which changes the list's order; nothing here depends on that order.
    void erase(uint32_t a, uint32_t b)
    {
        const uint32_t index = BodyId(a).index();
        if (index >= m_bySlot.size())
            return;
        std::vector<Entry>& list = m_bySlot[index];
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i].self == a && list[i].other == b) {
                list[i] = list.back();
                list.pop_back();
                return;
            }
        }
    }

    std::vector<std::vector<Entry>> m_bySlot;
};

/// What the engine knows of a body beyond its record: read by validation and combine. A ragdoll
/// part's entry is its owner's: the owner's UUID, and the owner's collider when it has one.
struct BodyFilter {
    UUID uuid {0};
    /// The collider fields below hold a collider's values.
    bool collider = false;
    // 0 means that no entity is ignored; validate tests for it before comparing.
    UUID ignoredEntity {0};
    // A bit position in the other side's mask, kept within 0..31 by colliderFilter.
    uint32_t layer = 0;
    uint32_t mask = 0xFFFFFFFFu;
    float friction = 0.0f;
    float restitution = 0.0f;
    int32_t frictionCombine = 0;
    int32_t restitutionCombine = 0;
};

/// The entry of a body whose entity has this collider.
static BodyFilter colliderFilter(UUID uuid, const PhysicsBodyDescription& description)
{
    BodyFilter filter;
    filter.uuid = uuid;
    filter.collider = true;
    filter.ignoredEntity = description.ignoredEntity;
    // The clamp keeps the shifts in validate defined: shifting a 32-bit mask by 32 or more is not.
    // A layer of 40 is treated as 31.
    filter.layer = std::min(description.collisionLayer, 31u);
    filter.mask = description.collisionMask;
    filter.friction = description.friction;
    filter.restitution = description.restitution;
    filter.frictionCombine = description.frictionCombine;
    filter.restitutionCombine = description.restitutionCombine;
    return filter;
}

// Owns the backend and receives its callbacks, which hold a pointer to this object; it must
// therefore stay at one address for as long as the backend lives. The slot-indexed tables here let
// those callbacks avoid looking up the scene for each pair.
struct PhysicsWorld::PhysicsWorldImpl final : ContactListener {
    // The dispatch adds this value to the number of the Enter hook, so the order of these names
    // must match the order of the contact hooks.
    enum class EventType : uint32_t { Added, Persisted, Removed };
    // Holds body ids, not entity pointers. Delivery happens after the steps, and resolving the ids
    // at that moment notices a body removed in between.
    struct Event {
        uint32_t bodyId1 = 0;
        uint32_t bodyId2 = 0;
        Math::Vector3 point1;
        Math::Vector3 point2;
        Math::Vector3 normal;
        float penetrationDepth = 0.0f;
        float impactSpeed = 0.0f;
        bool isTrigger = false;
        EventType type = EventType::Added;
    };

    std::unique_ptr<BackendWorld> backend;
    /// Filled by the contact notifications during steps and emptied by the dispatch, both on
    /// the scene thread.
    std::vector<Event> contactEvents;
    // Decides which removals are reported: a pair gets a Removed event only if it is listed here.
    PhysicsContactPairTable activePairs;
    /// By body slot index.
    std::vector<BodyFilter> filters;
    /// The entity UUID and record of each body in `PhysicsWorld::m_bodies`, by body slot
    /// index (a null record for a free slot): the per-frame syncs walk this flat list.
    struct BodyEntry {
        UUID uuid {0};
        BodyRecord* record = nullptr;
        /// The body's user data: listed bodies are live, so it is never stale here.
        Entity* entity = nullptr;
    };
    // The record pointers lead into the world's m_bodies, so an element there must keep its
    // address while listed, and its entry here must be emptied when the body goes.
    std::vector<BodyEntry> records;
    /// Box shapes by size, shared by every body of that size: a thousand equal crates then read one
    /// shape in the narrow phase instead of a thousand scattered copies.
    std::map<BoxKey, std::weak_ptr<const Shape>> boxShapes;
    // Size at which the map of box shapes is next swept for expired entries.
    size_t boxShapesPruneAt = 64;

    // Returns a live shape of the same size if there is one, otherwise makes it. The map holds
    // weak references, so a shape dies with its last body and leaves an expired entry behind.
    ShapeRef sharedBox(const Math::Vector3& half)
    {
        const Vec3 h = boxHalfExtents(half);
        // Rounding is at most 0.05 and never more than the smallest half extent: half extents of
        // 0.5, 0.02 and 0.5 give a radius of 0.02.
        const float radius = std::min({h.x, h.y, h.z, 0.05f});
        const BoxKey key = boxKey(h, radius);
        std::weak_ptr<const Shape>& entry = boxShapes[key];
        if (ShapeRef shape = entry.lock())
            return shape;
        ShapeRef shape = Shape::box(h, radius).shape;
        entry = shape;
        // Sweeping only at a threshold that follows the live count keeps the cost per new shape
        // small. If 40 entries survive a sweep, the next one comes at 80. The local reference
        // keeps the shape just made from expiring during the sweep.
        if (boxShapes.size() >= boxShapesPruneAt) {
            std::erase_if(boxShapes, [](const auto& item) { return item.second.expired(); });
            boxShapesPruneAt = std::max<size_t>(64, boxShapes.size() * 2);
        }
        return shape;
    }
    /// Not owned; asked whether a body's entity is a character.
    const PhysicsSceneBridge* bridge = nullptr;
    /// The world's project-ragdoll rules, read by the pair check during steps.
    const std::unordered_map<uint32_t, PhysicsWorld::ProjectRigRule>* rigRules = nullptr;

    explicit PhysicsWorldImpl(const Math::Vector3& gravity)
    {
        WorldSettings settings;
        settings.maxBodies = 65536;
        settings.maxBodyPairs = 65536;
        settings.maxContactConstraints = 10240;
        settings.gravity = toVec(gravity);
        // Layer 0 (static) meets the moving layers 1..3; those meet everything.
        settings.layerMasks = {0b1110, 0b1111, 0b1111, 0b1111};
        settings.multipointConvexContacts = true;
        backend = std::make_unique<BackendWorld>(settings);
        // The listener and the lambdas capture this object, and they read the tables above while
        // the backend is stepping.
        backend->setContactListener(this);
        backend->setContactValidator([this](const BodyView& a, const BodyView& b) { return validate(a, b); });
        backend->setCombineFunctions(
            [this](const BodyView& a, const BodyView& b) { return combineValues(a, b, true); },
            [this](const BodyView& a, const BodyView& b) { return combineValues(a, b, false); });
    }

    ~PhysicsWorldImpl() override
    {
        // The backend is torn down by hand, and first. As the earliest member it would otherwise
        // be destroyed after the pair table and the event queue that its callbacks write to.
        backend->setContactListener(nullptr);
        backend.reset();
    }

    /// The entry of a body with an entity; null for a body without one.
    const BodyFilter* entryOf(const BodyView& body) const
    {
        if (body.userData == 0 || body.id.index() >= filters.size())
            return nullptr;
        return &filters[body.id.index()];
    }

    /// The collider that filters a body: its entity's, but never for a project-ragdoll part, which
    /// its own rule filters.
    const BodyFilter* filterOf(const BodyView& body) const
    {
        const BodyFilter* entry = entryOf(body);
        return entry && entry->collider && body.layer != ProjectRagdollLayer ? entry : nullptr;
    }

    // Answers whether two bodies may touch. The tests run from special to general: powered ragdoll
    // against character, then ignored entities, then layers and masks. Both sides must accept each
    // other in the last test.
    bool validate(const BodyView& a, const BodyView& b) const
    {
        // Powered ragdoll parts pass through characters.
        if ((a.layer == PoweredRagdollLayer) != (b.layer == PoweredRagdollLayer) && bridge) {
            // The condition above holds when exactly one side is a powered part, so this is the
            // side that may be a character. Two powered parts skip the test and go on to the
            // filters.
            const BodyView& other = a.layer == PoweredRagdollLayer ? b : a;
            PhysicsCharacterDescription character;
            if (other.userData != 0
                && bridge->describeCharacterController(
                    *reinterpret_cast<const Entity*>(uintptr_t(other.userData)), character))
                return false;
        }
        const BodyFilter* fa = filterOf(a);
        const BodyFilter* fb = filterOf(b);
        // The other side's entity, whether it has a collider or not: ragdoll parts answer for their owner.
        const BodyFilter* ea = entryOf(a);
        const BodyFilter* eb = entryOf(b);
        // One side naming the other is enough, so an ignored entity works in both directions. The
        // lookup on the other side uses the plain entry, which still carries a UUID when that
        // entity has no collider.
        if ((fa && eb && fa->ignoredEntity != UUID(0) && fa->ignoredEntity == eb->uuid)
            || (fb && ea && fb->ignoredEntity != UUID(0) && fb->ignoredEntity == ea->uuid))
            return false;
        const PhysicsWorld::ProjectRigRule* ra = rigRuleOf(a);
        const PhysicsWorld::ProjectRigRule* rb = rigRuleOf(b);
        if (!ra && !rb) {
            if (!fa || !fb)
                return true;
            // Layer 3 with mask 0b0010 against layer 1 with mask 0b1000 passes, since each mask
            // has the other's bit. Change the second mask to 0b0001 and the pair is refused.
            return ((fb->mask >> fa->layer) & 1u) && ((fa->mask >> fb->layer) & 1u);
        }
        // A project-ragdoll part filters by its own rule against the other side's.
        const uint32_t la = ra ? ra->collisionLayer : fa ? fa->layer : 0u;
        const uint32_t ma = ra ? ra->collisionMask : fa ? fa->mask : 0xFFFFFFFFu;
        const uint32_t lb = rb ? rb->collisionLayer : fb ? fb->layer : 0u;
        const uint32_t mb = rb ? rb->collisionMask : fb ? fb->mask : 0xFFFFFFFFu;
        // Layers from a rig rule are not clamped as collider layers are, and the shifts below need
        // 0..31.
        if (la > 31 || lb > 31)
            return false;
        return ((mb >> la) & 1u) && ((ma >> lb) & 1u);
    }

    // Rules are keyed by the full body id. A project-ragdoll part without a rule gives null here
    // and has no collider filter either, so it meets whatever the earlier tests let through.
    const PhysicsWorld::ProjectRigRule* rigRuleOf(const BodyView& body) const
    {
        if (body.layer != ProjectRagdollLayer || !rigRules)
            return nullptr;
        const auto it = rigRules->find(body.id.value());
        return it == rigRules->end() ? nullptr : &it->second;
    }

    // Shared by friction and restitution, chosen by the flag. A side without a collider filter
    // supplies its body's own value and mode 0.
    float combineValues(const BodyView& a, const BodyView& b, bool friction) const
    {
        const BodyFilter* fa = filterOf(a);
        const BodyFilter* fb = filterOf(b);
        const float va = fa ? (friction ? fa->friction : fa->restitution) : (friction ? a.friction : a.restitution);
        const float vb = fb ? (friction ? fb->friction : fb->restitution) : (friction ? b.friction : b.restitution);
        const int32_t ma = fa ? (friction ? fa->frictionCombine : fa->restitutionCombine) : 0;
        const int32_t mb = fb ? (friction ? fb->frictionCombine : fb->restitutionCombine) : 0;
        // The higher mode number wins when the sides disagree: a minimum (1) against a maximum (3)
        // uses the maximum, so 0.2 and 0.8 give 0.8.
        return combine(std::max(ma, mb), va, vb);
    }

    // Queues a contact for delivery after the steps. Components are not called from here, since
    // the backend is in the middle of its update.
    void record(const ContactEvent& contact, EventType type)
    {
        // A side without an entity (an ownerless ragdoll part) has no one to tell.
        if (contact.userDataA == 0 || contact.userDataB == 0)
            return;
        // Contacts of powered parts stay unreported. They never enter the pair table either, so
        // their removal is silent as well.
        if (contact.layerA == PoweredRagdollLayer || contact.layerB == PoweredRagdollLayer)
            return;
        Event event;
        event.bodyId1 = contact.bodyA.value();
        event.bodyId2 = contact.bodyB.value();
        event.point1 = fromVec(contact.pointOnA);
        event.point2 = fromVec(contact.pointOnB);
        event.normal = fromVec(contact.normal);
        event.penetrationDepth = contact.penetrationDepth;
        // The backend reports static bodies with zero velocity.
        const Math::Vector3 v1 = fromVec(contact.linearVelocityA);
        const Math::Vector3 v2 = fromVec(contact.linearVelocityB);
        // Closing speed along the normal, with separation clamped to 0. For the normal (0, 1, 0),
        // a first body moving at (0, 5, 0) towards a resting second one gives a dot product of -5
        // and a speed of 5.
        event.impactSpeed = std::max(-(v2 - v1).dot(event.normal), 0.0f);
        event.isTrigger = contact.sensor;
        event.type = type;
        // Set for persisted contacts too, so the flag that a later removal reports is the latest
        // one.
        activePairs.set(event.bodyId1, event.bodyId2, event.isTrigger);
        contactEvents.push_back(event);
    }

    void onContactAdded(const ContactEvent& event) override { record(event, EventType::Added); }
    void onContactPersisted(const ContactEvent& event) override { record(event, EventType::Persisted); }
    void onContactRemoved(const ContactEvent& contact) override
    {
        const uint32_t a = contact.bodyA.value();
        const uint32_t b = contact.bodyB.value();
        // Taking the pair both looks up its trigger flag and makes a second removal do nothing.
        // Pairs dropped by record or forgotten with their body are not listed and produce no
        // event.
        const std::optional<bool> trigger = activePairs.take(a, b);
        if (!trigger)
            return;
        Event event;
        event.bodyId1 = std::min(a, b);
        event.bodyId2 = std::max(a, b);
        event.normal = {};
        event.isTrigger = *trigger;
        event.type = EventType::Removed;
        contactEvents.push_back(event);
    }
};

// Stores the pointers without touching the scene; initialize creates the backend.
PhysicsWorld::PhysicsWorld(Scene* scene, const PhysicsSceneBridge* bridge)
    : m_scene(scene)
    , m_bridge(bridge)
{
}

PhysicsWorld::~PhysicsWorld()
{
    shutdown();
    m_impl.reset();
    m_pendingRebuild.clear();
    m_bodies.clear();
}

int PhysicsWorld::liveWorldCount()
{
    return s_worldCount;
}

bool PhysicsWorld::isEngineRegistered()
{
    return s_registered;
}

// Repeated calls return true without counting the world again. Gravity set beforehand is kept and
// goes to the new backend.
bool PhysicsWorld::initialize()
{
    if (m_initialized)
        return true;
    if (!s_registered)
        s_registered = true;
    ++s_worldCount;
    m_impl = std::make_unique<PhysicsWorldImpl>(m_gravity);
    // The implementation borrows these pointers from the world, and the pair check reads them
    // during steps.
    m_impl->rigRules = &m_projectRigRules;
    m_impl->bridge = m_bridge;
    m_initialized = true;
    // Rebuild requests made before initialization are dropped here, so bodies have to be queued
    // afterwards.
    m_pendingRebuild.clear();
    m_bodies.clear();
    m_impl->contactEvents.clear();
    m_impl->activePairs.clear();
    m_accumulator = 0.0f;
    return true;
}

// Does nothing on a second call, which lets the destructor call it unconditionally.
void PhysicsWorld::shutdown()
{
    if (!m_initialized)
        return;
    if (m_impl) {
        // Vehicles and ragdolls go first, while the backend and the bodies they work with still
        // exist.
        releaseVehiclesAndRagdolls();
        for (const auto& [uuid, record] : m_bodies)
            m_impl->backend->destroyBody(BodyId(record.bodyId));
        m_bodies.clear();
        m_pendingRebuild.clear();
        // Detached before the tables are emptied, so no late notification can refill them.
        m_impl->backend->setContactListener(nullptr);
        m_impl->contactEvents.clear();
        m_impl->activePairs.clear();
        m_impl->records.clear();
    }
    // The last world to close also clears the process-wide flag, and the next initialize sets it
    // again.
    if (--s_worldCount <= 0) {
        s_worldCount = 0;
        s_registered = false;
    }
    m_impl.reset();
    m_initialized = false;
}

// The value is stored even without a backend, and initialize then uses it.
void PhysicsWorld::setGravity(const Math::Vector3& gravity)
{
    m_gravity = gravity;
    if (m_initialized && m_impl)
        m_impl->backend->setGravity(toVec(gravity));
}

// Several requests for one entity collapse into one rebuild, done at the start of the next update.
// Callers can therefore queue from inside callbacks without changing bodies at once.
void PhysicsWorld::queueBodyRebuild(UUID entity)
{
    m_pendingRebuild.insert(entity);
}

void PhysicsWorld::queueBodyRebuild(Entity* entity)
{
    if (entity && m_bridge)
        m_pendingRebuild.insert(m_bridge->uuidOf(*entity));
}

bool PhysicsWorld::isBodyRebuildPending(Entity* entity) const
{
    return entity && m_bridge && m_pendingRebuild.count(m_bridge->uuidOf(*entity)) != 0;
}

// The pointer is good until the body is removed or rebuilt, since a rebuild erases the old record.
const PhysicsWorld::BodyRecord* PhysicsWorld::findBody(UUID entity) const
{
    auto it = m_bodies.find(entity);
    return it == m_bodies.end() ? nullptr : &it->second;
}

// A non-null result also proves that the bridge exists; teleportDynamicBody relies on that.
const PhysicsWorld::BodyRecord* PhysicsWorld::recordOf(const Entity* entity) const
{
    if (!entity || !m_bridge)
        return nullptr;
    return findBody(m_bridge->uuidOf(*entity));
}

// Reuses the const lookup. Casting const away is valid because this overload runs on a world that
// is not const.
PhysicsWorld::BodyRecord* PhysicsWorld::recordOf(const Entity* entity)
{
    return const_cast<BodyRecord*>(std::as_const(*this).recordOf(entity));
}

// Null before initialize and after shutdown, so callers should not hold the pointer across either.
const BackendWorld* PhysicsWorld::backendWorld() const
{
    return m_initialized && m_impl ? m_impl->backend.get() : nullptr;
}

BackendWorld* PhysicsWorld::backendWorld()
{
    return m_initialized && m_impl ? m_impl->backend.get() : nullptr;
}

Entity* PhysicsWorld::resolveEntity(const BodyId& id) const
{
    // userData answers 0 for a stale id: one lookup checks and reads.
    if (!m_impl || !id.isValid())
        return nullptr;
    return reinterpret_cast<Entity*>(uintptr_t(m_impl->backend->userData(id)));
}

// The order matters. Pending bodies must exist before the steps, the static and kinematic poses
// and ragdoll filters must be current when pairs are checked, and the dynamic poses are written
// before the dispatch so that contact hooks see the moved entities. Outside play only editor poses
// are pushed: no time accumulates and no step runs.
void PhysicsWorld::update(float dt, bool playing)
{
    if (!m_initialized || !m_impl)
        return;
    flushPending();
    if (!playing) {
        syncEditorBodies();
        return;
    }
    syncKinematicBodies();
    refreshRagdollFilters();
    m_accumulator += dt;
    // At most four steps per call, so one slow frame cannot demand ever more work. With a step of
    // 0.02 and 0.1 of time, four steps run and about 0.02 stays for the next call.
    for (int step = 0; step < 4 && m_accumulator >= m_fixedTimeStep; ++step) {
        m_impl->backend->update(m_fixedTimeStep);
        m_accumulator -= m_fixedTimeStep;
        ++m_stepCount;
    }
    syncDynamicBodies();
    dispatchContactEvents();
}

// Runs before each playing update's steps because the owner's collider may have changed since the
// last one, and ragdoll parts do not pass through rebuildBody, which fills the entries of ordinary
// bodies.
void PhysicsWorld::refreshRagdollFilters()
{
    if (!m_impl || !m_ragdolls || m_ragdolls->ragdolls.empty())
        return;
    std::vector<BodyFilter>& filters = m_impl->filters;
    for (const auto& item : m_ragdolls->ragdolls) {
        const RagdollTables::Entry& entry = item.second;
        BodyFilter filter;
        // Without a readable collider the entry keeps just the owner's UUID. That still lets a
        // collider that ignores the owner ignore the parts too.
        filter.uuid = entry.ownerId;
        // Only a live owner is read: a part may outlive the entity its user data names.
        PhysicsBodyDescription collider;
        if (entry.owner && m_scene && m_bridge && m_bridge->findEntity(*m_scene, entry.ownerId) == entry.owner
            && m_bridge->describeCollider(*entry.owner, collider))
            filter = colliderFilter(entry.ownerId, collider);
        // Each part gets the same entry, at the slot of its own body.
        for (size_t i = 0; i < entry.ragdoll->partCount(); ++i) {
            const uint32_t index = entry.ragdoll->body(i).index();
            if (filters.size() <= index)
                filters.resize(index + 1);
            filters[index] = filter;
        }
    }
}

void PhysicsWorld::flushPending()
{
    if (m_pendingRebuild.empty())
        return;
    // Works on a copy and empties the set first, because rebuildBody goes through removeBody,
    // which erases from that set and would upset a loop over it.
    std::vector<UUID> queued(m_pendingRebuild.begin(), m_pendingRebuild.end());
    m_pendingRebuild.clear();
    // Ascending UUIDs: the engine's body order, and so the simulation, repeats run to run.
    std::sort(queued.begin(), queued.end(), [](UUID a, UUID b) { return a.value() < b.value(); });
    for (UUID id : queued) {
        if (!m_scene || !m_bridge)
            break;
        // An entity deleted since it was queued is not found, and its request simply lapses.
        if (Entity* entity = m_bridge->findEntity(*m_scene, id))
            rebuildBody(entity);
    }
    // Once for the whole batch, after the last body is in.
    if (m_impl)
        m_impl->backend->optimizeBroadPhase();
}

// Copies the entity's world transform into the record, judging position, rotation and scale
// separately: a broken part keeps its last good value while the valid ones are still taken over.
void PhysicsWorld::updateBodyTransform(BodyRecord& record, Entity* entity)
{
    Math::Vector3 position;
    Math::Quaternion rotation;
    Math::Vector3 scale;
    if (!entity || !m_bridge || !m_bridge->readWorldTransform(*entity, position, rotation, scale))
        return;
    const bool positionValid = Math::finite(position);
    // A quaternion of almost zero length has no direction to normalize, so it is refused along
    // with the non-finite ones.
    const float length2 = rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z
        + rotation.w * rotation.w;
    const bool rotationValid = Math::finite(rotation) && std::isfinite(length2) && length2 > 1e-12f;
    const bool scaleValid = Math::finite(scale);
    // The flag in the record keeps a lasting fault from printing on every frame.
    if ((!positionValid || !rotationValid || !scaleValid) && !record.invalidTransformReported) {
        std::fprintf(stderr, "[Physics] Invalid transform rejected for entity '%s' (%s) positionValid=%d rotationValid=%d scaleValid=%d\n",
            m_bridge->nameOf(*entity).c_str(), m_bridge->uuidOf(*entity).toString().c_str(), positionValid ? 1 : 0,
            rotationValid ? 1 : 0, scaleValid ? 1 : 0);
        record.invalidTransformReported = true;
    }
    if (positionValid)
        record.position = position;
    record.rotation = normalizedOrIdentity(rotationValid ? rotation : record.rotation);
    if (scaleValid)
        record.scale = scale;
}

// While not playing, the entities lead and the bodies follow, dynamic ones included.
void PhysicsWorld::syncEditorBodies()
{
    if (!m_initialized || !m_impl || !m_scene || !m_bridge)
        return;
    for (auto& [uuid, record] : m_bodies) {
        Entity* entity = m_bridge->findEntity(*m_scene, uuid);
        Math::Vector3 position, scale;
        Math::Quaternion rotation;
        if (!entity || !m_bridge->readWorldTransform(*entity, position, rotation, scale))
            continue;
        // An invalid scale keeps the shape (the transform read reports it).
        if (Math::finite(scale) && !(scale == record.scale)) {
            // Scale is built into the shape, so a new scale needs a new body. The request goes
            // into the pending set, which leaves the map being walked untouched, and is served by
            // the next update.
            m_pendingRebuild.insert(uuid);
            continue;
        }
        updateBodyTransform(record, entity);
        record.rotation = normalizedOrIdentity(record.rotation);
        m_impl->backend->setPose(BodyId(record.bodyId), toVec(record.position), toQuat(record.rotation), false);
    }
}

// Handles static bodies as well, since only dynamic ones are skipped. A moved static entity thus
// carries its body along during play.
void PhysicsWorld::syncKinematicBodies()
{
    if (!m_initialized || !m_impl || !m_scene || !m_bridge)
        return;
    // When the editor is not idle the shortcut below is off, and each listed body that is not
    // dynamic has its pose pushed.
    const bool editorIdle = m_bridge->editorIdle();
    for (const PhysicsWorldImpl::BodyEntry& body : m_impl->records) {
        if (!body.record || body.record->type == RigidbodyType::Dynamic)
            continue;
        const UUID uuid = body.uuid;
        BodyRecord& record = *body.record;
        Entity* entity = m_bridge->findEntity(*m_scene, uuid);
        Math::Vector3 position, scale;
        Math::Quaternion rotation;
        if (!entity || !m_bridge->readWorldTransform(*entity, position, rotation, scale))
            continue;
        if (Math::finite(scale) && !(scale == record.scale)) {
            m_pendingRebuild.insert(uuid);
            continue;
        }
        if (editorIdle && position == record.position) {
            const Math::Quaternion& r = record.rotation;
            const float dot = rotation.x * r.x + rotation.y * r.y + rotation.z * r.z + rotation.w * r.w;
            // A quaternion and its negative are the same turn, hence the absolute value. A dot
            // above 0.999999 means a difference under about 0.16 degrees. The record is not
            // updated on this path, so a slow turn adds up against the last pushed rotation until
            // it passes the limit.
            if ((rotation.x == r.x && rotation.y == r.y && rotation.z == r.z && rotation.w == r.w)
                || std::fabs(dot) > 0.999999f)
                continue;
        }
        updateBodyTransform(record, entity);
        record.rotation = normalizedOrIdentity(record.rotation);
        m_impl->backend->setPose(BodyId(record.bodyId), toVec(record.position), toQuat(record.rotation), false);
    }
}

// Writes the simulated poses to the entities after the steps. Here the body leads, except for
// scale: a change made on the entity queues a rebuild and leaves this frame's pose unwritten.
void PhysicsWorld::syncDynamicBodies()
{
    if (!m_initialized || !m_impl || !m_scene || !m_bridge)
        return;
    const std::vector<PhysicsWorldImpl::BodyEntry>& records = m_impl->records;
    // Entities and records lie scattered on the heap: ask for them a few bodies ahead.
    constexpr size_t kAhead = 6;
    for (size_t i = 0; i < records.size(); ++i) {
        // Prefetching is only a hint to the processor and changes no result; the bound keeps the
        // look-ahead inside the list.
        if (i + kAhead < records.size() && records[i + kAhead].record) {
            __builtin_prefetch(records[i + kAhead].entity);
            __builtin_prefetch(records[i + kAhead].record);
        }
        const PhysicsWorldImpl::BodyEntry& body = records[i];
        if (!body.record || body.record->type != RigidbodyType::Dynamic)
            continue;
        const UUID uuid = body.uuid;
        BodyRecord& record = *body.record;
        // The body carries its entity; a removed entity has removed its body first.
        Entity* entity = body.entity;
        if (!entity)
            continue;
        Math::Vector3 position, scale;
        Math::Quaternion rotation;
        const bool hasTransform = m_bridge->readWorldTransform(*entity, position, rotation, scale);
        if (hasTransform && Math::finite(scale) && !(scale == record.scale)) {
            m_pendingRebuild.insert(uuid);
            continue;
        }
        // The pose read alone: bounds and velocities are not written back.
        Vec3 bodyPose;
        Quat bodyTurn;
        m_impl->backend->pose(BodyId(record.bodyId), bodyPose, bodyTurn);
        const Math::Vector3 bodyPosition = fromVec(bodyPose);
        const Math::Quaternion bodyRotation = fromQuat(bodyTurn);
        // A resting body leaves its transform alone: no dirty marks, no local-space round trip.
        const bool unchanged = hasTransform && position == bodyPosition && rotation.x == bodyRotation.x
            && rotation.y == bodyRotation.y && rotation.z == bodyRotation.z && rotation.w == bodyRotation.w;
        if (hasTransform && !unchanged)
            m_bridge->writeWorldPose(*entity, bodyPosition, bodyRotation);
        // The record follows even when nothing was written, which keeps the fallback pose for a
        // later rebuild current.
        record.position = bodyPosition;
        record.rotation = bodyRotation;
    }
}

// Undoes what rebuildBody set up, and does nothing for an entity without a body.
void PhysicsWorld::removeBody(Entity* entity)
{
    if (!entity || !m_initialized || !m_bridge)
        return;
    const UUID uuid = m_bridge->uuidOf(*entity);
    auto it = m_bodies.find(uuid);
    if (it == m_bodies.end())
        return;
    // Removal also cancels a queued rebuild, so a caller that wants the body back must queue it
    // after this call.
    m_pendingRebuild.erase(uuid);
    if (m_impl) {
        // Vehicles attached to the entity go before their body. The iterator is used again
        // afterwards, so these calls must not erase this entity from m_bodies.
        destroyVehicle(entity);
        destroyTrackedVehicle(entity);
        const BodyId id(it->second.bodyId);
        m_impl->backend->destroyBody(id);
        // Contacts of the removed body are dropped from the table, so a removal notice arriving
        // later queues no event for it.
        m_impl->activePairs.forget(id.value());
        // The slot entry points at the record erased below; left in place, the per-frame syncs
        // would follow a dangling pointer.
        if (id.index() < m_impl->records.size())
            m_impl->records[id.index()] = {};
    }
    m_bodies.erase(it);
}

// Replaces the entity's body with a fresh one from its current description. The old body is
// removed before the new one is tried, so any early return after that leaves the entity without a
// body.
void PhysicsWorld::rebuildBody(Entity* entity)
{
    if (!entity || !m_initialized || !m_bridge)
        return;
    PhysicsBodyDescription description;
    if (!m_bridge->describeBody(*entity, description)) {
        removeBody(entity);
        return;
    }
    // A collider without a rigidbody becomes a static body.
    const RigidbodyType type = description.hasRigidbody ? description.type : RigidbodyType::Static;
    // A rebuild starts from the last valid pose when the transform is broken now.
    BodyRecord record;
    // Copied by value now, because removeBody erases the old record.
    if (const BodyRecord* old = recordOf(entity)) {
        record.position = old->position;
        record.rotation = old->rotation;
        record.scale = old->scale;
        record.invalidTransformReported = old->invalidTransformReported;
    }
    removeBody(entity);
    Math::Vector3 position, scale;
    Math::Quaternion rotation;
    if (!m_impl || !m_bridge->readWorldTransform(*entity, position, rotation, scale))
        return;
    updateBodyTransform(record, entity);
    ShapeRef shape = buildShape(description, record.scale, entity, type);
    if (!shape)
        return;
    const bool dynamic = type == RigidbodyType::Dynamic;
    const bool kinematic = type == RigidbodyType::Kinematic;
    // The shift is applied to dynamic bodies only, and offsets under 1e-6 in length are ignored to
    // save the extra wrapper shape.
    if (dynamic && description.centerOfMassOffset.lengthSquared() > 1e-12f)
        shape = Shape::offsetCenterOfMass(shape, toVec(description.centerOfMassOffset)).shape;
    if (!shape)
        return;

    BodySettings settings;
    settings.shape = shape;
    settings.position = toVec(record.position);
    settings.rotation = toQuat(record.rotation);
    // This is how contacts find their way back to the entity: resolveEntity reads the same value.
    settings.userData = entityBits(entity);
    settings.layer = dynamic || kinematic ? MovingLayer : NonMovingLayer;
    settings.groupId = std::min(description.collisionLayer, 31u);
    settings.subGroupId = description.collisionMask;
    settings.motionType = dynamic ? MotionType::Dynamic : kinematic ? MotionType::Kinematic : MotionType::Static;
    settings.sensor = description.trigger;
    settings.continuousCollision = description.hasRigidbody && description.continuousCollision;
    settings.allowSleeping = !description.hasRigidbody || description.allowSleep;
    settings.friction = description.friction;
    settings.restitution = description.restitution;
    settings.linearDamping = description.hasRigidbody ? description.linearDamping : 0.05f;
    settings.angularDamping = description.hasRigidbody ? description.angularDamping : 0.05f;
    settings.maxLinearVelocity = kMaxLinearVelocity;
    settings.maxAngularVelocity = kMaxAngularVelocity;
    settings.gravityFactor = !description.hasRigidbody || description.useGravity ? 1.0f : 0.0f;
    settings.mass = description.mass;
    // A collider on every layer of the mask, ignoring no entity, meets every other such one.
    settings.validateContacts = description.ignoredEntity != UUID(0) || description.collisionMask != 0xFFFFFFFFu;
    // The backend can refuse, for example when it is full, and then no record or table entry is
    // made.
    const std::optional<BodyId> id = m_impl->backend->createBody(settings, dynamic);
    if (!id)
        return;

    // The tables are filled after creation because the slot index is known only now. The filter
    // must be in place before the next step, when validate reads it.
    const BodyFilter filter = colliderFilter(m_bridge->uuidOf(*entity), description);
    if (m_impl->filters.size() <= id->index())
        m_impl->filters.resize(id->index() + 1);
    m_impl->filters[id->index()] = filter;

    record.bodyId = id->value();
    record.type = type;
    record.isTrigger = description.trigger;
    record.invalidTransformReported = false;
    BodyRecord& stored = m_bodies[filter.uuid];
    // The reference points at the stored copy, not the local one, since the slot entry below keeps
    // its address.
    stored = record;
    if (m_impl->records.size() <= id->index())
        m_impl->records.resize(id->index() + 1);
    m_impl->records[id->index()] = {filter.uuid, &stored, entity};
}

// Builds the shape at its final scale. Sizes use the absolute scale because extents cannot be
// negative, while the signed scale still moves the centre offset and goes to a collision mesh.
// Null means that no body can be made.
ShapeRef PhysicsWorld::buildShape(
    const PhysicsBodyDescription& collider, const Math::Vector3& s, const Entity* entity, RigidbodyType type) const
{
    const Math::Vector3 a = absolute(s);
    ShapeRef shape;
    Math::Vector3 pivot;
    switch (collider.shapeType) {
    case 1: // Sphere
        // A sphere cannot stretch, so the largest axis decides: radius 0.5 at scale (1, 2, 1)
        // becomes 1.
        shape = Shape::sphere(std::max(collider.radius * std::max({a.x, a.y, a.z}), 0.001f)).shape;
        break;
    case 2: { // Capsule
        const float r = std::max(collider.radius * std::max(a.x, a.z), 0.001f);
        // The collider's height includes both caps, so half of it minus the radius leaves the half
        // length of the straight part. Height 2 and radius 0.5 give 0.5; height 1 gives 0, and the
        // capsule turns into a sphere.
        const float h = collider.height * a.y / 2.0f - r;
        shape = h <= 0.001f ? Shape::sphere(r).shape : Shape::capsule(h, r).shape;
        break;
    }
    case 3: { // Ramp
        const Math::Vector3 e {std::max(collider.size.x * 0.5f * a.x, 0.001f),
            std::max(collider.size.y * 0.5f * a.y, 0.001f), std::max(collider.size.z * 0.5f * a.z, 0.001f)};
        // Six corners of a wedge: a full rectangle at the bottom and one top edge at +z, so the
        // slope rises towards +z.
        const std::vector<Vec3> points {{-e.x, -e.y, -e.z}, {e.x, -e.y, -e.z}, {-e.x, -e.y, e.z}, {e.x, -e.y, e.z},
            {-e.x, e.y, e.z}, {e.x, e.y, e.z}};
        ShapeResult result = Shape::convexHull(points, 0.05f);
        if (!result.shape) {
            std::printf("[Physics] Ramp collider error: %s\n", result.error.c_str());
            return nullptr;
        }
        shape = result.shape;
        break;
    }
    case 4: // Mesh
        if (collider.collisionMesh) {
            // Triangle meshes are accepted for static bodies only; a moving body with one gets no
            // shape and hence no body.
            if (type != RigidbodyType::Static && collider.collisionMesh->getKind() == CollisionMesh::Kind::TriangleMesh)
                return nullptr;
            shape = collider.collisionMesh->scaledShape(s);
        } else if (entity) {
            // The pivot stays zero unless the render mesh falls back to its bounds box, which is
            // centred on its own origin and has to be moved back into place.
            shape = buildRenderMeshShape(collider, s, *entity, type, pivot);
        }
        break;
    default:
        if (m_impl) {
            // Boxes with neither offset nor rotation leave this function as the shared shape
            // itself, so equal ones really are one object.
            shape = m_impl->sharedBox(collider.size * 0.5f * a);
        } else {
            const Vec3 h = boxHalfExtents(collider.size * 0.5f * a);
            shape = Shape::box(h, std::min({h.x, h.y, h.z, 0.05f})).shape;
        }
        break;
    }
    if (!shape)
        return nullptr;
    const Math::Quaternion rotation = colliderRotation(collider.rotation);
    // Centre (0, 1, 0) at scale 2 gives an offset of (0, 2, 0). The pivot is rotated because it
    // was measured in the collider's unrotated frame.
    const Math::Vector3 offset = collider.center * s + rotation * pivot;
    // Skips the wrapper when it would change nothing.
    if (offset == Math::Vector3() && collider.rotation == Math::Vector3())
        return shape;
    return Shape::rotatedTranslated(shape, toVec(offset), toQuat(rotation)).shape;
}

// Makes a convex hull for moving bodies and a triangle mesh for static ones, from the entity's
// render mesh. If that fails, the bounds become a box and the pivot receives its centre. A missing
// mesh or transform returns null with no box, as there are no bounds to use.
ShapeRef PhysicsWorld::buildRenderMeshShape(const PhysicsBodyDescription& collider, const Math::Vector3& s,
    const Entity& entity, RigidbodyType type, Math::Vector3& pivot) const
{
    PhysicsRenderMesh mesh;
    const std::string name = m_bridge ? m_bridge->nameOf(entity) : std::string();
    const std::string shown = name.empty() ? "Unknown" : name;
    switch (m_bridge ? m_bridge->findRenderMesh(entity, absolute(s), mesh)
                     : PhysicsSceneBridge::RenderMeshStatus::Missing) {
    case PhysicsSceneBridge::RenderMeshStatus::Missing:
        std::printf("[Physics] Mesh collider missing MeshRenderer on entity: %s\n", shown.c_str());
        return nullptr;
    case PhysicsSceneBridge::RenderMeshStatus::TransformFailed:
        std::printf("[Physics] Mesh collider failed to compute transform for entity: %s\n", shown.c_str());
        return nullptr;
    case PhysicsSceneBridge::RenderMeshStatus::Found:
        break;
    }
    ShapeRef shape;
    if (type != RigidbodyType::Static) {
        // This surface keeps every distinct point, as 0 switches the limit off, and uses a hull
        // radius of 0.005. Others are thinned to 1024 points with a radius of 0.05.
        const bool flesh = collider.surfaceId == 5;
        std::vector<Vec3> points;
        if (buildConvexPoints(mesh, points, flesh ? 0 : 1024)) {
            ShapeResult result = Shape::convexHull(points, flesh ? 0.005f : 0.05f);
            if (!result.shape)
                std::printf("[Physics] Convex hull collider error: %s\n", result.error.c_str());
            shape = result.shape;
        }
    } else {
        std::vector<Vec3> vertices;
        std::vector<uint32_t> triangles;
        uint32_t discarded = 0;
        const bool built = mesh.indices.size() >= 3 ? buildMeshIndexed(mesh, vertices, triangles, discarded)
                                                    : buildMeshTriangles(mesh, vertices, triangles, discarded);
        if (built) {
            uint32_t removed = 0;
            ShapeResult result = Shape::triangleMesh(vertices, triangles, &removed);
            // Adds the triangles dropped by the shape builder to those refused here, so the
            // message gives one total.
            discarded += removed;
            if (!result.shape)
                std::printf("[Physics] Mesh collider error: %s\n", result.error.c_str());
            shape = result.shape;
        }
        if (discarded > 0)
            std::printf("[Physics] Mesh collider '%s' discarded %u degenerate or invalid triangle(s)\n", name.c_str(),
                discarded);
    }
    if (shape)
        return shape;
    Math::Vector3 min, max;
    computeMeshBounds(mesh, min, max);
    const Math::Vector3 half = (max - min) * 0.5f;
    // The box needs volume on each axis; a flat mesh ends here without a shape. The comparison is
    // written so that NaN fails it too.
    if (!(half.x > 0.0f && half.y > 0.0f && half.z > 0.0f))
        return nullptr;
    // Bounds from (0, 0, 0) to (2, 1, 4) give half extents (1, 0.5, 2) and the pivot (1, 0.5, 2).
    pivot = (min + max) * 0.5f;
    return Shape::box(toVec(half), std::min({half.x, half.y, half.z, 0.05f})).shape;
}

// Hands the queued contacts to both entities of each pair, after the steps and outside the
// backend's update, so hooks may change the scene and its bodies.
void PhysicsWorld::dispatchContactEvents()
{
    if (!m_impl || !m_scene || !m_bridge)
        return;
    std::vector<PhysicsWorldImpl::Event> events;
    // Taking the queue out first means that events raised by hooks land in a fresh queue and wait
    // for the next dispatch.
    events.swap(m_impl->contactEvents);
    if (events.empty())
        return;
    // Most bodies carry no component that hears contacts: when no event reaches one, nothing is
    // sorted or delivered. Only a hook can add a hearing component, and none runs then.
    const auto heard = [&](const PhysicsWorldImpl::Event& event) {
        Entity* first = resolveEntity(BodyId(event.bodyId1));
        Entity* second = resolveEntity(BodyId(event.bodyId2));
        return first && second && (m_bridge->hearsContacts(*first) || m_bridge->hearsContacts(*second));
    };
    if (std::none_of(events.begin(), events.end(), heard)) {
        // The batch still opens and closes, so deferred scene work keeps its moment.
        m_bridge->runContactBatch(*m_scene, [] {});
        events.clear();
        // The storage is handed back only if nothing new was queued meanwhile; otherwise the swap
        // would throw those events away.
        if (m_impl->contactEvents.empty())
            m_impl->contactEvents.swap(events);
        return;
    }
    // A pair delivers each kind of event once per update, the first queued: sorting by
    // (pair, kind, queue index) puts that one first in its run.
    struct Order {
        uint64_t pair;
        uint64_t kindAndIndex;
        bool operator<(const Order& other) const
        {
            return pair != other.pair ? pair < other.pair : kindAndIndex < other.kindAndIndex;
        }
    };
    std::vector<Order> order(events.size());
    for (size_t i = 0; i < events.size(); ++i)
        order[i] = {pairKey(events[i].bodyId1, events[i].bodyId2), (uint64_t(events[i].type) << 32) | uint64_t(i)};
    std::sort(order.begin(), order.end());
    std::vector<char> repeated(events.size(), 0);
    // Marks all but the first of each run. A pair that queued Added, Persisted and Persisted over
    // three steps delivers one Added and one Persisted.
    for (size_t i = 1; i < order.size(); ++i) {
        if (order[i].pair == order[i - 1].pair && (order[i].kindAndIndex >> 32) == (order[i - 1].kindAndIndex >> 32))
            repeated[uint32_t(order[i].kindAndIndex)] = 1;
    }
    m_bridge->runContactBatch(*m_scene, [&] {
        // Walks the original queue and not the sorted list, so events arrive in the order in which
        // they happened.
        for (size_t index = 0; index < events.size(); ++index) {
            const PhysicsWorldImpl::Event& event = events[index];
            if (repeated[index])
                continue;
            // Resolved again for each event, because an earlier hook in this batch may have
            // removed a body; its id then yields null and the event is skipped.
            Entity* first = resolveEntity(BodyId(event.bodyId1));
            Entity* second = resolveEntity(BodyId(event.bodyId2));
            if (!first || !second)
                continue;
            // A project ragdoll touching its own entity: parts carry their owner as user data.
            if (first == second && m_projectRigRules.count(event.bodyId1) != 0)
                continue;
            if (!m_bridge->isActiveInHierarchy(*first) || !m_bridge->isActiveInHierarchy(*second))
                continue;
            const int base = event.isTrigger ? int(ContactHook::TriggerEnter) : int(ContactHook::CollisionEnter);
            // Relies on EventType counting 0, 1, 2 in step with the hooks that follow each Enter
            // value.
            const int hook = base + int(event.type);
            const bool exit = event.type == PhysicsWorldImpl::EventType::Removed;
            PhysicsContact contact;
            contact.point = exit ? Math::Vector3() : event.point1;
            contact.normal = exit ? Math::Vector3() : event.normal;
            contact.penetrationDepth = exit ? 0.0f : event.penetrationDepth;
            contact.impactSpeed = exit ? 0.0f : event.impactSpeed;
            contact.other = second;
            contact.isTrigger = event.isTrigger;
            if (m_bridge->hearsContacts(*first))
                m_bridge->deliverContact(*first, hook, contact);
            // The second entity sees the contact from its own side: its own point and the reversed
            // normal.
            contact.point = exit ? Math::Vector3() : event.point2;
            contact.normal = -contact.normal;
            // Negating a zero vector leaves negative zeros, so an exit is set back to plain zero.
            if (exit)
                contact.normal = Math::Vector3();
            contact.other = first;
            if (m_bridge->hearsContacts(*second))
                m_bridge->deliverContact(*second, hook, contact);
        }
    });
    // The emptied queue goes back, so the next update's events need no fresh allocation.
    events.clear();
    // The implementation is tested again because the hooks ran in between and may have shut the
    // world down.
    if (m_impl && m_impl->contactEvents.empty())
        m_impl->contactEvents.swap(events);
}

// Returns false for bodies that are not dynamic and for impulses of 0.001 or less, the square root
// of 1e-6. The negated test also refuses NaN.
bool PhysicsWorld::applyBodyImpulse(Entity* entity, const Math::Vector3& impulse, const Math::Vector3& worldPoint)
{
    const BodyRecord* record = m_impl ? recordOf(entity) : nullptr;
    if (!record || record->type != RigidbodyType::Dynamic || !(impulse.lengthSquared() > 1e-6f))
        return false;
    m_impl->backend->addImpulseAt(BodyId(record->bodyId), toVec(impulse), toVec(worldPoint));
    return true;
}

bool PhysicsWorld::applyBodyWrench(
    Entity* entity, const Math::Vector3& force, const Math::Vector3& torque, float duration)
{
    const BodyRecord* record = m_impl ? recordOf(entity) : nullptr;
    if (!record || record->type != RigidbodyType::Dynamic || !std::isfinite(duration) || !(duration > 0.0f)
        || duration > 0.1f || !Math::finite(force) || !Math::finite(torque))
        return false;
    const BodyId id(record->bodyId);
    m_impl->backend->addImpulse(id, toVec(force * duration));
    m_impl->backend->addAngularImpulse(id, toVec(torque * duration));
    return true;
}

// Moves the body and its entity together. Bad input is refused before either changes, and a
// rotation that is merely not of unit length is normalized.
bool PhysicsWorld::teleportDynamicBody(
    Entity* entity, const Math::Vector3& position, const Math::Quaternion& rotation, bool keepVelocity)
{
    const BodyRecord* record = m_impl ? recordOf(entity) : nullptr;
    if (!record || !Math::finite(position) || !std::isfinite(rotation.x) || !std::isfinite(rotation.y)
        || !std::isfinite(rotation.z) || !std::isfinite(rotation.w) || record->type != RigidbodyType::Dynamic)
        return false;
    const Math::Quaternion unit = normalizedOrIdentity(rotation);
    const BodyId id(record->bodyId);
    m_impl->backend->setPose(id, toVec(position), toQuat(unit), true);
    if (!keepVelocity)
        m_impl->backend->setVelocity(id, {}, {});
    // Written at once so that the entity does not show its old pose until the next sync.
    m_bridge->writeWorldPose(*entity, position, unit);
    return true;
}

bool PhysicsWorld::resetDynamicBody(Entity* entity, const Math::Vector3& position, const Math::Quaternion& rotation)
{
    return teleportDynamicBody(entity, position, rotation, false);
}

// Sets velocities outright instead of adding to them. With a pivot, the linear value is the
// velocity wanted at that world point, and it is converted to the centre of mass, where the
// backend takes it.
bool PhysicsWorld::setBodyMotion(
    Entity* entity, const Math::Vector3& linear, const Math::Vector3& angular, const Math::Vector3* pivot)
{
    const BodyRecord* record = m_impl ? recordOf(entity) : nullptr;
    if (!record || record->type != RigidbodyType::Dynamic)
        return false;
    const BodyId id(record->bodyId);
    Math::Vector3 velocity = linear;
    // With a spin of (0, 0, 2) and the centre of mass 1 unit along x from the pivot, the cross
    // product adds (0, 2, 0) to the linear velocity.
    if (pivot)
        velocity = linear + angular.cross(fromVec(m_impl->backend->centerOfMass(id)) - *pivot);
    m_impl->backend->setVelocity(id, toVec(velocity), toVec(angular));
    return true;
}

// Works for a body of any type and leaves the outputs untouched when there is none. The
// environment variable only adds a trace line; it does not alter the result.
bool PhysicsWorld::getBodyMotion(Entity* entity, Math::Vector3& linear, Math::Vector3& angular) const
{
    const BodyRecord* record = m_impl ? recordOf(entity) : nullptr;
    if (!record)
        return false;
    const BodyId id(record->bodyId);
    const BodyState state = m_impl->backend->state(id);
    linear = fromVec(state.linearVelocity);
    angular = fromVec(state.angularVelocity);
    if (std::getenv("SOLVARIN_DISMEMBERMENT_TRACE")) {
        const ShapeRef shape = m_impl->backend->shape(id);
        if (shape && shape->kind() == Shape::Kind::ConvexHull) {
            // Starts above any expected height so that the first hull point replaces it. The
            // points are local, so each is rotated and moved into the world before its height is
            // compared.
            float bottom = 10000.0f;
            for (const Vec3& p : shape->hullPoints()) {
                const Math::Vector3 world = fromQuat(state.rotation) * fromVec(p) + fromVec(state.position);
                bottom = std::min(bottom, world.y);
            }
            std::fprintf(stderr, "[FragmentHull] points=%u bottom=%.5f margin=%.5f\n",
                unsigned(shape->hullPoints().size()), bottom, shape->convexRadius());
        }
    }
    return true;
}

bool PhysicsWorld::sampleBodyMotion(Entity* entity, const Math::Vector3& worldPoint, BodyMotionSnapshot& out) const
{
    // Reset first, so a failed call leaves defaults and not the values of an earlier sample.
    out = BodyMotionSnapshot();
    const BodyRecord* record = m_impl ? recordOf(entity) : nullptr;
    if (!record || !BodyId(record->bodyId).isValid() || !m_impl->backend->isValid(BodyId(record->bodyId)))
        return false;
    const BodyId id(record->bodyId);
    const BodyState state = m_impl->backend->state(id);
    out.position = fromVec(state.position);
    out.centerOfMass = fromVec(m_impl->backend->centerOfMass(id));
    out.rotation = fromQuat(state.rotation);
    out.motionType = record->type;
    // Static bodies keep the default velocities and awake flag; only their pose, centre of mass
    // and type are filled in.
    if (!m_impl->backend->isStatic(id)) {
        out.linearVelocity = fromVec(state.linearVelocity);
        out.angularVelocity = fromVec(state.angularVelocity);
        // Velocity of a point on a rigid body: that of the centre of mass plus spin crossed with
        // the arm from there to the point. At the centre of mass itself the second term is zero.
        out.pointVelocity = out.linearVelocity + out.angularVelocity.cross(worldPoint - out.centerOfMass);
        out.awake = state.active;
    }
    return true;
}

} // namespace Solvarin
