#pragma once

#include "Physics/Backend/BackendMath.h"
#include "Physics/Backend/BodyId.h"
#include "Physics/Backend/BodySettings.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Solvarin::PhysicsBackend {

class ContactListener;

/// Pairs of sub-groups inside one collision group that never collide (the joined or
/// overlapping parts of a ragdoll). Symmetric; sub-groups at or past `count` always collide.
class GroupPairTable {
public:
    explicit GroupPairTable(uint32_t count)
        : m_count(count)
        , m_bits((size_t(count) * count + 63) / 64, 0)
    {
    }
    void disable(uint32_t a, uint32_t b)
    {
        if (a < m_count && b < m_count) {
            set(a * m_count + b);
            set(b * m_count + a);
        }
    }
    bool disabled(uint32_t a, uint32_t b) const
    {
        if (a >= m_count || b >= m_count)
            return false;
        const size_t bit = size_t(a) * m_count + b;
        return (m_bits[bit / 64] >> (bit % 64)) & 1u;
    }

private:
    void set(size_t bit) { m_bits[bit / 64] |= uint64_t(1) << (bit % 64); }
    uint32_t m_count;
    std::vector<uint64_t> m_bits;
};

/// Fixed capacities and collision rules of one world.
struct WorldSettings {
    uint32_t maxBodies = 1024;
    /// Broad-phase pairs one update may hold before it reports BodyPairCapacity.
    uint32_t maxBodyPairs = 65536;
    /// Touching manifolds one update may hold before it reports ContactCapacity.
    uint32_t maxContactConstraints = 16384;
    Vec3 gravity {0.0f, -9.81f, 0.0f};
    /// Bit j of entry i: layers i and j collide. Default: static never meets static.
    std::array<uint16_t, 16> layerMasks {0b10, 0b11};
    /// Several contact points per convex pair (sphere, capsule and hull contacts), so
    /// such bodies rest flat; boxes against boxes always have them.
    bool multipointConvexContacts = false;
};

/// Outcome of one update.
enum class UpdateError : uint8_t {
    None,
    BodyPairCapacity,
    ContactCapacity,
};

/// Pose and motion of a body at the current moment.
struct BodyState {
    Vec3 position;
    Quat rotation;
    Vec3 linearVelocity;
    Vec3 angularVelocity;
    /// World-space bounds of the shape at this pose.
    Aabb bounds;
    /// Awake and simulated; always false for static bodies.
    bool active = false;
};

/// Closest hit of a ray.
struct RayHit {
    BodyId body;
    uint64_t userData = 0;
    /// Fraction of the ray vector (0..1); 0 when the ray starts inside the shape.
    float fraction = 0.0f;
};

/// A body whose shape overlaps a queried body's shape.
struct ShapeHit {
    BodyId body;
    uint64_t userData = 0;
    /// Penetration depth in metres; 0 when touching.
    float penetrationDepth = 0.0f;
};

/// What the world's callbacks see of a body.
struct BodyView {
    BodyId id;
    uint64_t userData = 0;
    ObjectLayer layer = NonMovingLayer;
    MotionType motionType = MotionType::Static;
    uint32_t groupId = 0;
    uint32_t subGroupId = 0;
    float friction = 0.0f;
    float restitution = 0.0f;
    bool sensor = false;
};

/// Decides which bodies a query sees; asked once per candidate body before any
/// narrow-phase work. An empty filter admits every body.
struct QueryFilter {
    bool (*accept)(void* context, const BodyView& body) = nullptr;
    void* context = nullptr;

    bool admits(const BodyView& body) const { return !accept || accept(context, body); }
};

/// One body part reported by a ray, sweep or overlap.
struct QueryHit {
    BodyId body;
    uint64_t userData = 0;
    /// Fraction of the motion (0..1); 0 when the query starts inside or overlapping.
    float fraction = 0.0f;
    /// World point on the body's surface (rays: on the ray).
    Vec3 point;
    /// Unit surface normal of the body at the point (overlaps: from the body towards
    /// the query shape, zero when undefined).
    Vec3 normal;
    /// Penetration depth of a start overlap or an overlap test; 0 otherwise.
    float penetrationDepth = 0.0f;
    /// Compound child or mesh triangle that was hit; 0 for simple shapes.
    int32_t subShape = 0;
    bool sensor = false;
};

/// Convex shape of sweeps and overlap tests, built on the stack per query.
struct QueryShape {
    enum class Kind : uint8_t { Sphere, Box, Capsule };
    Kind kind = Kind::Sphere;
    /// Sphere and capsule radius.
    float radius = 0.5f;
    /// Capsule: half the cylinder part, along the local Y axis.
    float halfHeight = 0.5f;
    /// Box half extents (outer), rounded inside by `convexRadius`.
    Vec3 halfExtents {0.5f, 0.5f, 0.5f};
    float convexRadius = 0.0f;
};

/// Decides whether two bodies whose layers meet may touch; called each update for each
/// pair whose bounds overlap, on the updating thread.
using ContactValidator = std::function<bool(const BodyView& a, const BodyView& b)>;
/// Friction or restitution of a touching pair, written onto its contact points before
/// the solver runs.
using CombineFunction = std::function<float(const BodyView& a, const BodyView& b)>;

/// One physics world over Bullet's single-threaded discrete dynamics world. Every
/// callback and setting is per world: no process-wide Bullet state is touched, so
/// worlds of different owners may live in one process and run on different threads.
/// A world is used by one thread at a time.
class BackendWorld {
public:
    /// Builds an empty world. Throws std::bad_alloc when memory runs out.
    explicit BackendWorld(const WorldSettings& settings);
    /// Removes and destroys the remaining bodies in slot order.
    ~BackendWorld();
    BackendWorld(const BackendWorld&) = delete;
    BackendWorld& operator=(const BackendWorld&) = delete;

    /// Creates a body and adds it (awake when `activate` and dynamic). Returns nullopt
    /// when the world already holds maxBodies bodies, or for a moving body whose shape
    /// is a triangle mesh (meshes are static only).
    std::optional<BodyId> createBody(const BodySettings& settings, bool activate);
    /// Removes and destroys a body; stale ids are ignored.
    void destroyBody(BodyId id);
    /// True while `id` names a live body.
    bool isValid(BodyId id) const;
    uint32_t bodyCount() const;

    /// Installs the listener (not owned; null removes it). It must outlive the world
    /// or be removed first.
    void setContactListener(ContactListener* listener);
    void setGravity(const Vec3& gravity);
    /// Installs the pair validation; an empty function accepts every pair.
    void setContactValidator(ContactValidator validator);
    /// Installs the combine rules; empty functions keep the default (geometric mean of
    /// friction, larger restitution).
    void setCombineFunctions(CombineFunction friction, CombineFunction restitution);
    /// Installs the pair table of one collision group (bodies with that `groupId` and
    /// their `subGroupId` as index); checked before the validator. Null removes it.
    void setGroupPairTable(uint32_t groupId, std::shared_ptr<const GroupPairTable> table);
    /// Rebuilds the broad phase for queries and pair finding after bulk adds.
    void optimizeBroadPhase();

    /// Advances the world by `dt` seconds in one collision step. On an error the
    /// world has still moved; its owner decides whether to go on.
    UpdateError update(float dt);

    /// Current pose (of the shape's origin, not the centre of mass), motion and bounds;
    /// a stale id gives a default state.
    BodyState state(BodyId id) const;
    /// The pose part of `state` alone, without the bounds; false (nothing written) for a stale id.
    bool pose(BodyId id, Vec3& position, Quat& rotation) const;
    /// The linear velocity part of `state` alone; zero for a stale id.
    Vec3 linearVelocity(BodyId id) const;
    /// World-space bounds of the body's shape at its current pose.
    Aabb worldBounds(BodyId id) const;
    bool isActive(BodyId id) const;
    uint64_t userData(BodyId id) const;
    bool isStatic(BodyId id) const;
    /// The body as the callbacks see it; a default view for a stale id.
    BodyView view(BodyId id) const;
    /// The body's shape; null for a stale id or a body made from box settings.
    ShapeRef shape(BodyId id) const;
    /// World position of the centre of mass.
    Vec3 centerOfMass(BodyId id) const;

    /// Places the body's origin; wakes a dynamic body only when `activate`. Other bodies
    /// are not woken.
    void setPose(BodyId id, const Vec3& position, const Quat& rotation, bool activate);
    /// Sets the velocities of a dynamic body and wakes it.
    void setVelocity(BodyId id, const Vec3& linear, const Vec3& angular);
    /// Adds an impulse at a world point of a dynamic body and wakes it.
    void addImpulseAt(BodyId id, const Vec3& impulse, const Vec3& worldPoint);
    /// Adds an angular impulse to a dynamic body and wakes it.
    void addAngularImpulse(BodyId id, const Vec3& impulse);

    /// Wakes the body and changes its velocity by impulse / mass at its centre of mass.
    void addImpulse(BodyId id, const Vec3& impulse);
    /// Wakes a sleeping dynamic body.
    void activate(BodyId id);
    /// Moves a body to `position` without waking it or any other body.
    void setPositionNoActivate(BodyId id, const Vec3& position);
    /// Drops cached contact manifolds of the body so the next update starts fresh.
    void invalidateContactCache(BodyId id);

    /// Closest hit of the ray from `origin` along `vector` (the whole length is
    /// fraction 1) over all layers, ignoring `exclude` (an invalid id ignores none).
    std::optional<RayHit> castRay(const Vec3& origin, const Vec3& vector, BodyId exclude = BodyId()) const;
    /// Closest hit of the ray `origin` + t `vector` (t in 0..1.0000001) over the bodies
    /// the filter admits. Convex shapes are solid (a ray starting inside hits at 0) and
    /// back faces of triangles are reported with their own normal.
    std::optional<QueryHit> rayClosest(const Vec3& origin, const Vec3& vector, const QueryFilter& filter) const;
    /// Every hit of the ray, ascending by fraction (equal fractions keep no order);
    /// convex shapes are solid, back faces of triangles are skipped. Appends to `hits`.
    void rayAll(const Vec3& origin, const Vec3& vector, const QueryFilter& filter, std::vector<QueryHit>& hits) const;
    /// Closest hit of the shape swept from `position` along `vector`: a body that
    /// overlaps at the start wins at fraction 0 (the deepest among several), else the
    /// earliest sweep hit. Normals point from the body towards the shape.
    std::optional<QueryHit> castShapeClosest(const QueryShape& shape, const Vec3& position, const Quat& rotation,
        const Vec3& vector, const QueryFilter& filter) const;
    /// Every hit of the sweep: start overlaps first, deepest first, then the sweep hits
    /// of the other bodies ascending by fraction. Appends to `hits`.
    void castShapeAll(const QueryShape& shape, const Vec3& position, const Quat& rotation, const Vec3& vector,
        const QueryFilter& filter, std::vector<QueryHit>& hits) const;
    /// Every body part the shape touches or overlaps at the pose, one hit per body and
    /// sub-shape (its deepest contact), in the order the broad phase visits them.
    /// Appends to `hits`.
    void collideShape(const QueryShape& shape, const Vec3& position, const Quat& rotation, const QueryFilter& filter,
        std::vector<QueryHit>& hits) const;

    /// Every body whose shape touches or overlaps the body's shape at its current pose,
    /// the body itself excluded, in slot order.
    void collideBody(BodyId id, std::vector<ShapeHit>& hits) const;

private:
    friend struct BackendAccess;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace Solvarin::PhysicsBackend
