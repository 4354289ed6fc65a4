#include "Physics/Backend/BackendWorld.h"

#include "Physics/Backend/ContactListener.h"
#include "Physics/Backend/QueryTree.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace Solvarin::PhysicsBackend {

namespace {

btVector3 toBt(const Vec3& v)
{
    return btVector3(v.x, v.y, v.z);
}

Vec3 fromBt(const btVector3& v)
{
    return {v.x(), v.y(), v.z()};
}

struct Slot {
    std::unique_ptr<btBoxShape> shape;
    std::unique_ptr<btRigidBody> body;
    uint32_t sequence = 0;
    uint64_t userData = 0;
    float friction = 0.0f;
    float restitution = 0.0f;
    float maxLinearVelocity = 0.0f;
    float maxAngularVelocity = 0.0f;
    float gravityFactor = 1.0f;
    bool isStatic = true;
};

struct TrackedContact {
    uint64_t key = 0;
    ContactEvent event;
};

uint64_t pairKey(BodyId a, BodyId b)
{
    uint32_t lo = std::min(a.value(), b.value());
    uint32_t hi = std::max(a.value(), b.value());
    return (uint64_t(lo) << 32) | hi;
}

} // namespace

// Bullet's contact hooks are process-wide globals; overriding the world's solve
// phase gives the same reach per world: manifolds are complete, nothing solved yet.
class HookedDynamicsWorld final : public btDiscreteDynamicsWorld {
public:
    using Hook = void (*)(void* context);

    HookedDynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
        btConstraintSolver* solver, btCollisionConfiguration* configuration, Hook beforeSolve, void* context)
        : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration)
        , m_beforeSolve(beforeSolve)
        , m_context(context)
    {
    }

protected:
    void solveConstraints(btContactSolverInfo& info) override
    {
        m_beforeSolve(m_context);
        btDiscreteDynamicsWorld::solveConstraints(info);
    }

private:
    Hook m_beforeSolve;
    void* m_context;
};

struct BackendWorld::Impl {
    WorldSettings settings;
    std::unique_ptr<btDefaultCollisionConfiguration> configuration;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    std::unique_ptr<btDbvtBroadphase> broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    std::unique_ptr<HookedDynamicsWorld> world;

    std::vector<Slot> slots;
    std::vector<uint32_t> freeSlots;
    uint32_t liveCount = 0;
    Vec3 gravity;

    ContactListener* listener = nullptr;
    UpdateError pendingError = UpdateError::None;
    std::vector<TrackedContact> previousContacts;
    std::vector<TrackedContact> currentContacts;

    mutable QueryTree tree;
    mutable bool treeStale = true;

    explicit Impl(const WorldSettings& worldSettings)
        : settings(worldSettings)
        , gravity(worldSettings.gravity)
    {
        configuration = std::make_unique<btDefaultCollisionConfiguration>();
        dispatcher = std::make_unique<btCollisionDispatcher>(configuration.get());
        broadphase = std::make_unique<btDbvtBroadphase>();
        solver = std::make_unique<btSequentialImpulseConstraintSolver>();
        world = std::make_unique<HookedDynamicsWorld>(
            dispatcher.get(), broadphase.get(), solver.get(), configuration.get(),
            [](void* self) { static_cast<Impl*>(self)->beforeSolve(); }, this);
        world->setGravity(toBt(gravity));
        slots.reserve(settings.maxBodies);
    }

    ~Impl()
    {
        for (Slot& slot : slots) {
            if (slot.body) {
                world->removeRigidBody(slot.body.get());
                slot.body.reset();
                slot.shape.reset();
            }
        }
        world.reset();
        solver.reset();
        broadphase.reset();
        dispatcher.reset();
        configuration.reset();
    }

    const Slot* find(BodyId id) const
    {
        if (!id.isValid() || id.index() >= slots.size()) {
            return nullptr;
        }
        const Slot& slot = slots[id.index()];
        return slot.body && slot.sequence == id.sequence() ? &slot : nullptr;
    }

    Slot* find(BodyId id) { return const_cast<Slot*>(std::as_const(*this).find(id)); }

    BodyId idOf(const btCollisionObject* object) const
    {
        uint32_t index = uint32_t(object->getUserIndex());
        return BodyId(index, slots[index].sequence);
    }

    Aabb boundsOf(const Slot& slot) const
    {
        btVector3 min;
        btVector3 max;
        slot.shape->getAabb(slot.body->getWorldTransform(), min, max);
        return {fromBt(min), fromBt(max)};
    }

    void refreshTree() const
    {
        if (!treeStale) {
            return;
        }
        tree.beginBuild();
        for (uint32_t i = 0; i < slots.size(); ++i) {
            if (slots[i].body) {
                tree.addLeaf(i, boundsOf(slots[i]));
            }
        }
        tree.finishBuild();
        treeStale = false;
    }

    void beforeSolve()
    {
        const int manifoldCount = dispatcher->getNumManifolds();
        uint32_t touching = 0;
        currentContacts.clear();
        for (int i = 0; i < manifoldCount; ++i) {
            btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
            const int points = manifold->getNumContacts();
            if (points == 0) {
                continue;
            }
            ++touching;
            const btCollisionObject* a = manifold->getBody0();
            const btCollisionObject* b = manifold->getBody1();
            const Slot& slotA = slots[uint32_t(a->getUserIndex())];
            const Slot& slotB = slots[uint32_t(b->getUserIndex())];
            // Geometric mean of friction and the larger restitution, per point.
            const float friction = std::sqrt(slotA.friction * slotB.friction);
            const float restitution = std::max(slotA.restitution, slotB.restitution);
            float closest = std::numeric_limits<float>::infinity();
            for (int p = 0; p < points; ++p) {
                btManifoldPoint& point = manifold->getContactPoint(p);
                point.m_combinedFriction = friction;
                point.m_combinedRestitution = restitution;
                closest = std::min(closest, float(point.getDistance()));
            }
            if (listener) {
                TrackedContact contact;
                contact.event.bodyA = idOf(a);
                contact.event.bodyB = idOf(b);
                contact.event.userDataA = slotA.userData;
                contact.event.userDataB = slotB.userData;
                contact.event.penetrationDepth = -closest;
                contact.key = pairKey(contact.event.bodyA, contact.event.bodyB);
                currentContacts.push_back(contact);
            }
        }

        if (uint32_t(broadphase->getOverlappingPairCache()->getNumOverlappingPairs())
            > settings.maxBodyPairs) {
            pendingError = UpdateError::BodyPairCapacity;
        } else if (touching > settings.maxContactConstraints) {
            pendingError = UpdateError::ContactCapacity;
        }

        if (!listener) {
            previousContacts.clear();
            return;
        }
        auto byKey = [](const TrackedContact& c, uint64_t key) { return c.key < key; };
        for (const TrackedContact& contact : currentContacts) {
            auto it = std::lower_bound(previousContacts.begin(), previousContacts.end(), contact.key, byKey);
            if (it != previousContacts.end() && it->key == contact.key) {
                listener->onContactPersisted(contact.event);
            } else {
                listener->onContactAdded(contact.event);
            }
        }
        std::sort(currentContacts.begin(), currentContacts.end(),
            [](const TrackedContact& x, const TrackedContact& y) { return x.key < y.key; });
        for (const TrackedContact& old : previousContacts) {
            auto it = std::lower_bound(currentContacts.begin(), currentContacts.end(), old.key, byKey);
            if (it == currentContacts.end() || it->key != old.key) {
                listener->onContactRemoved(old.event);
            }
        }
        std::swap(previousContacts, currentContacts);
    }

    void clampVelocities()
    {
        for (Slot& slot : slots) {
            if (!slot.body || slot.isStatic || !slot.body->isActive()) {
                continue;
            }
            const btVector3 v = slot.body->getLinearVelocity();
            const btScalar v2 = v.length2();
            if (v2 > slot.maxLinearVelocity * slot.maxLinearVelocity) {
                slot.body->setLinearVelocity(v * (slot.maxLinearVelocity / std::sqrt(v2)));
            }
            const btVector3 w = slot.body->getAngularVelocity();
            const btScalar w2 = w.length2();
            if (w2 > slot.maxAngularVelocity * slot.maxAngularVelocity) {
                slot.body->setAngularVelocity(w * (slot.maxAngularVelocity / std::sqrt(w2)));
            }
        }
    }
};

BackendWorld::BackendWorld(const WorldSettings& settings)
    : m_impl(std::make_unique<Impl>(settings))
{
}

BackendWorld::~BackendWorld() = default;

std::optional<BodyId> BackendWorld::createBody(const BodySettings& settings, bool activate)
{
    Impl& d = *m_impl;
    if (d.liveCount >= d.settings.maxBodies) {
        return std::nullopt;
    }
    uint32_t index;
    if (!d.freeSlots.empty()) {
        index = d.freeSlots.back();
        d.freeSlots.pop_back();
    } else {
        index = uint32_t(d.slots.size());
        d.slots.emplace_back();
    }
    Slot& slot = d.slots[index];
    const bool dynamic = settings.motionType == MotionType::Dynamic;

    slot.shape = std::make_unique<btBoxShape>(toBt(settings.halfExtents));
    slot.shape->setMargin(settings.convexRadius);
    const btScalar mass = dynamic ? settings.mass : 0.0f;
    btVector3 inertia(0.0f, 0.0f, 0.0f);
    if (dynamic) {
        slot.shape->calculateLocalInertia(mass, inertia);
    }
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, slot.shape.get(), inertia);
    info.m_startWorldTransform = btTransform(
        btQuaternion(settings.rotation.x, settings.rotation.y, settings.rotation.z, settings.rotation.w),
        toBt(settings.position));
    info.m_friction = settings.friction;
    info.m_restitution = settings.restitution;
    info.m_linearDamping = settings.linearDamping;
    info.m_angularDamping = settings.angularDamping;
    slot.body = std::make_unique<btRigidBody>(info);
    slot.body->setUserIndex(int(index));
    slot.userData = settings.userData;
    slot.friction = settings.friction;
    slot.restitution = settings.restitution;
    slot.maxLinearVelocity = settings.maxLinearVelocity;
    slot.maxAngularVelocity = settings.maxAngularVelocity;
    slot.gravityFactor = settings.gravityFactor;
    slot.isStatic = !dynamic;

    if (dynamic && settings.continuousCollision) {
        const float smallest
            = std::min({settings.halfExtents.x, settings.halfExtents.y, settings.halfExtents.z});
        slot.body->setCcdMotionThreshold(smallest);
        slot.body->setCcdSweptSphereRadius(0.5f * smallest);
    }
    if (dynamic && settings.gravityFactor != 1.0f) {
        slot.body->setFlags(slot.body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        slot.body->setGravity(toBt(d.gravity) * settings.gravityFactor);
    }
    const ObjectLayer layer = std::min<ObjectLayer>(settings.layer, 15);
    d.world->addRigidBody(slot.body.get(), int(1u << layer), int(d.settings.layerMasks[layer]));
    if (dynamic) {
        if (!settings.allowSleeping) {
            slot.body->setActivationState(DISABLE_DEACTIVATION);
        } else if (!activate) {
            slot.body->setActivationState(ISLAND_SLEEPING);
        }
    }
    ++d.liveCount;
    d.treeStale = true;
    return BodyId(index, slot.sequence);
}

void BackendWorld::destroyBody(BodyId id)
{
    Impl& d = *m_impl;
    Slot* slot = d.find(id);
    if (!slot) {
        return;
    }
    d.world->removeRigidBody(slot->body.get());
    slot->body.reset();
    slot->shape.reset();
    slot->sequence = (slot->sequence + 1) & ((1u << (32 - BodyId::IndexBits)) - 1u);
    d.freeSlots.push_back(id.index());
    --d.liveCount;
    d.treeStale = true;
}

bool BackendWorld::isValid(BodyId id) const
{
    return m_impl->find(id) != nullptr;
}

uint32_t BackendWorld::bodyCount() const
{
    return m_impl->liveCount;
}

void BackendWorld::setContactListener(ContactListener* listener)
{
    m_impl->listener = listener;
    m_impl->previousContacts.clear();
}

void BackendWorld::setGravity(const Vec3& gravity)
{
    Impl& d = *m_impl;
    d.gravity = gravity;
    d.world->setGravity(toBt(gravity));
    // Bullet only passes world gravity to awake bodies; sleeping ones must not keep the old one.
    for (Slot& slot : d.slots) {
        if (slot.body && !slot.isStatic) {
            slot.body->setGravity(toBt(gravity) * slot.gravityFactor);
        }
    }
}

void BackendWorld::optimizeBroadPhase()
{
    m_impl->broadphase->optimize();
}

UpdateError BackendWorld::update(float dt)
{
    Impl& d = *m_impl;
    d.pendingError = UpdateError::None;
    // maxSubSteps 0: exactly one internal step of dt, no interpolation state.
    d.world->stepSimulation(dt, 0, dt);
    d.clampVelocities();
    d.treeStale = true;
    return d.pendingError;
}

BodyState BackendWorld::state(BodyId id) const
{
    BodyState out;
    const Slot* slot = m_impl->find(id);
    if (!slot) {
        return out;
    }
    const btTransform& transform = slot->body->getWorldTransform();
    out.position = fromBt(transform.getOrigin());
    const btQuaternion q = transform.getRotation();
    out.rotation = {q.x(), q.y(), q.z(), q.w()};
    out.linearVelocity = fromBt(slot->body->getLinearVelocity());
    out.angularVelocity = fromBt(slot->body->getAngularVelocity());
    out.bounds = m_impl->boundsOf(*slot);
    out.active = !slot->isStatic && slot->body->isActive();
    return out;
}

Aabb BackendWorld::worldBounds(BodyId id) const
{
    const Slot* slot = m_impl->find(id);
    return slot ? m_impl->boundsOf(*slot) : Aabb {};
}

bool BackendWorld::isActive(BodyId id) const
{
    const Slot* slot = m_impl->find(id);
    return slot && !slot->isStatic && slot->body->isActive();
}

uint64_t BackendWorld::userData(BodyId id) const
{
    const Slot* slot = m_impl->find(id);
    return slot ? slot->userData : 0;
}

bool BackendWorld::isStatic(BodyId id) const
{
    const Slot* slot = m_impl->find(id);
    return !slot || slot->isStatic;
}

void BackendWorld::addImpulse(BodyId id, const Vec3& impulse)
{
    Slot* slot = m_impl->find(id);
    if (!slot || slot->isStatic) {
        return;
    }
    slot->body->activate(true);
    slot->body->applyCentralImpulse(toBt(impulse));
}

void BackendWorld::activate(BodyId id)
{
    Slot* slot = m_impl->find(id);
    if (slot && !slot->isStatic) {
        slot->body->activate(true);
    }
}

void BackendWorld::setPositionNoActivate(BodyId id, const Vec3& position)
{
    Impl& d = *m_impl;
    Slot* slot = d.find(id);
    if (!slot) {
        return;
    }
    btTransform transform = slot->body->getWorldTransform();
    transform.setOrigin(toBt(position));
    slot->body->setWorldTransform(transform);
    slot->body->setInterpolationWorldTransform(transform);
    d.world->updateSingleAabb(slot->body.get());
    d.treeStale = true;
}

void BackendWorld::invalidateContactCache(BodyId id)
{
    Impl& d = *m_impl;
    Slot* slot = d.find(id);
    if (slot && slot->body->getBroadphaseHandle()) {
        d.broadphase->getOverlappingPairCache()->cleanProxyFromPairs(
            slot->body->getBroadphaseHandle(), d.dispatcher.get());
    }
}

namespace {

// Slab test of a ray against a box centred at the origin; the ray starts at `o` and
// covers `dir` over t in 0..1. Returns the entry fraction, 0 when starting inside.
bool rayBox(const btVector3& o, const btVector3& dir, const btVector3& half, float& fraction)
{
    float enter = 0.0f;
    float exit = 1.0f;
    for (int k = 0; k < 3; ++k) {
        if (std::fabs(dir[k]) < 1e-30f) {
            if (o[k] < -half[k] || o[k] > half[k]) {
                return false;
            }
            continue;
        }
        const float inv = 1.0f / dir[k];
        float t1 = (-half[k] - o[k]) * inv;
        float t2 = (half[k] - o[k]) * inv;
        if (t1 > t2) {
            std::swap(t1, t2);
        }
        enter = std::max(enter, t1);
        exit = std::min(exit, t2);
        if (enter > exit) {
            return false;
        }
    }
    fraction = enter;
    return true;
}

// Separating-axis test of two boxes; returns the smallest overlap over the 15 axes
// (the penetration depth), or a negative value when they are apart.
float boxBoxDepth(const btTransform& ta, const btVector3& ha, const btTransform& tb, const btVector3& hb)
{
    const btVector3 a[3]
        = {ta.getBasis().getColumn(0), ta.getBasis().getColumn(1), ta.getBasis().getColumn(2)};
    const btVector3 b[3]
        = {tb.getBasis().getColumn(0), tb.getBasis().getColumn(1), tb.getBasis().getColumn(2)};
    const btVector3 between = tb.getOrigin() - ta.getOrigin();
    float depth = std::numeric_limits<float>::infinity();
    auto test = [&](btVector3 axis) {
        const float length2 = axis.length2();
        if (length2 < 1e-6f) {
            return true;
        }
        axis /= std::sqrt(length2);
        const float ra = ha[0] * std::fabs(a[0].dot(axis)) + ha[1] * std::fabs(a[1].dot(axis))
            + ha[2] * std::fabs(a[2].dot(axis));
        const float rb = hb[0] * std::fabs(b[0].dot(axis)) + hb[1] * std::fabs(b[1].dot(axis))
            + hb[2] * std::fabs(b[2].dot(axis));
        const float overlap = ra + rb - std::fabs(between.dot(axis));
        depth = std::min(depth, overlap);
        return overlap >= 0.0f;
    };
    for (int i = 0; i < 3; ++i) {
        if (!test(a[i]) || !test(b[i])) {
            return -1.0f;
        }
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (!test(a[i].cross(b[j]))) {
                return -1.0f;
            }
        }
    }
    return depth;
}

} // namespace

std::optional<RayHit> BackendWorld::castRay(const Vec3& origin, const Vec3& vector, BodyId exclude) const
{
    const Impl& d = *m_impl;
    d.refreshTree();
    const btVector3 from = toBt(origin);
    const btVector3 dir = toBt(vector);
    const uint32_t excluded = exclude.isValid() ? exclude.index() : QueryTree::None;
    float best = std::numeric_limits<float>::infinity();
    uint32_t bestIndex = QueryTree::None;
    d.tree.forEachRayCandidate(origin, vector, best, [&](uint32_t index) {
        if (index == excluded) {
            return;
        }
        const Slot& slot = d.slots[index];
        const btTransform& transform = slot.body->getWorldTransform();
        // Into the box's frame: v * basis is basis-transpose times v.
        const btVector3 localOrigin = (from - transform.getOrigin()) * transform.getBasis();
        const btVector3 localDir = dir * transform.getBasis();
        float fraction;
        if (!rayBox(localOrigin, localDir, slot.shape->getHalfExtentsWithMargin(), fraction)) {
            return;
        }
        if (fraction < best || (fraction == best && index < bestIndex)) {
            best = fraction;
            bestIndex = index;
        }
    });
    if (bestIndex == QueryTree::None) {
        return std::nullopt;
    }
    const Slot& slot = d.slots[bestIndex];
    return RayHit {BodyId(bestIndex, slot.sequence), slot.userData, best};
}

void BackendWorld::collideBody(BodyId id, std::vector<ShapeHit>& hits) const
{
    const Impl& d = *m_impl;
    hits.clear();
    const Slot* self = d.find(id);
    if (!self) {
        return;
    }
    d.refreshTree();
    const btTransform& ta = self->body->getWorldTransform();
    const btVector3 ha = self->shape->getHalfExtentsWithMargin();
    d.tree.forEachOverlap(d.boundsOf(*self), [&](uint32_t index) {
        if (index == id.index()) {
            return;
        }
        const Slot& other = d.slots[index];
        const float depth
            = boxBoxDepth(ta, ha, other.body->getWorldTransform(), other.shape->getHalfExtentsWithMargin());
        if (depth >= 0.0f) {
            hits.push_back({BodyId(index, other.sequence), other.userData, depth});
        }
    });
    std::sort(hits.begin(), hits.end(),
        [](const ShapeHit& x, const ShapeHit& y) { return x.body.index() < y.body.index(); });
}

} // namespace Solvarin::PhysicsBackend
