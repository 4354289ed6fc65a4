#include "Physics/Backend/BackendWorld.h"

#include "Physics/Backend/ContactListener.h"
#include "Physics/Backend/QueryTree.h"
#include "Physics/Backend/ShapeImpl.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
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
    /// Box made from the settings' extents (no shape given).
    std::unique_ptr<btBoxShape> box;
    /// Per-body wrapper that puts a dynamic body's centre of mass at its origin.
    std::unique_ptr<btCompoundShape> wrapper;
    ShapeRef shapeRef;
    btCollisionShape* collision = nullptr;
    /// The shape's mass frame; Bullet's body transform is the origin pose times it.
    btTransform massFrame = btTransform::getIdentity();
    bool framed = false;
    std::unique_ptr<btRigidBody> body;
    uint32_t sequence = 0;
    uint64_t userData = 0;
    float friction = 0.0f;
    float restitution = 0.0f;
    float maxLinearVelocity = 0.0f;
    float maxAngularVelocity = 0.0f;
    float gravityFactor = 1.0f;
    bool isStatic = true;
    MotionType motion = MotionType::Static;
    ObjectLayer layer = NonMovingLayer;
    uint32_t groupId = 0;
    uint32_t subGroupId = 0;
    bool sensor = false;

    btTransform originTransform() const
    {
        return framed ? body->getWorldTransform() * massFrame.inverse() : body->getWorldTransform();
    }

    btTransform bodyTransform(const btTransform& origin) const { return framed ? origin * massFrame : origin; }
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

// Pair validation lives in the dispatcher: Bullet's own filter callback is per world
// too, but runs only when pairs appear, while this runs every update.
class ValidatingDispatcher final : public btCollisionDispatcher {
public:
    using Validate = bool (*)(void* context, const btCollisionObject* a, const btCollisionObject* b);

    ValidatingDispatcher(btCollisionConfiguration* configuration, Validate validate, void* context)
        : btCollisionDispatcher(configuration)
        , m_validate(validate)
        , m_context(context)
    {
    }

    bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override
    {
        // Kinematic and static bodies never meet each other.
        if (a->isStaticOrKinematicObject() && b->isStaticOrKinematicObject()) {
            return false;
        }
        return btCollisionDispatcher::needsCollision(a, b) && m_validate(m_context, a, b);
    }

private:
    Validate m_validate;
    void* m_context;
};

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
    std::unique_ptr<ValidatingDispatcher> dispatcher;
    std::unique_ptr<btDbvtBroadphase> broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    std::unique_ptr<HookedDynamicsWorld> world;

    std::vector<Slot> slots;
    std::vector<uint32_t> freeSlots;
    uint32_t liveCount = 0;
    Vec3 gravity;

    ContactListener* listener = nullptr;
    ContactValidator validator;
    CombineFunction frictionCombine;
    CombineFunction restitutionCombine;
    std::unordered_map<uint64_t, uint32_t> pairIndex;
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
        if (settings.multipointConvexContacts) {
            configuration->setConvexConvexMultipointIterations(3, 3);
        }
        dispatcher = std::make_unique<ValidatingDispatcher>(
            configuration.get(),
            [](void* self, const btCollisionObject* a, const btCollisionObject* b) {
                return static_cast<Impl*>(self)->validate(a, b);
            },
            this);
        broadphase = std::make_unique<btDbvtBroadphase>();
        solver = std::make_unique<btSequentialImpulseConstraintSolver>();
        world = std::make_unique<HookedDynamicsWorld>(
            dispatcher.get(), broadphase.get(), solver.get(), configuration.get(),
            [](void* self) { static_cast<Impl*>(self)->beforeSolve(); }, this);
        world->setGravity(toBt(gravity));
        world->setInternalTickCallback(
            [](btDynamicsWorld* w, btScalar) { static_cast<Impl*>(w->getWorldUserInfo())->clampVelocities(); },
            this, true);
        slots.reserve(settings.maxBodies);
    }

    BodyView viewOf(uint32_t index) const
    {
        const Slot& slot = slots[index];
        BodyView view;
        view.id = BodyId(index, slot.sequence);
        view.userData = slot.userData;
        view.layer = slot.layer;
        view.motionType = slot.motion;
        view.groupId = slot.groupId;
        view.subGroupId = slot.subGroupId;
        view.friction = slot.friction;
        view.restitution = slot.restitution;
        view.sensor = slot.sensor;
        return view;
    }

    bool validate(const btCollisionObject* a, const btCollisionObject* b) const
    {
        if (!validator) {
            return true;
        }
        return validator(viewOf(uint32_t(a->getUserIndex())), viewOf(uint32_t(b->getUserIndex())));
    }

    ~Impl()
    {
        for (Slot& slot : slots) {
            if (slot.body) {
                world->removeRigidBody(slot.body.get());
                slot.body.reset();
                slot.wrapper.reset();
                slot.box.reset();
                slot.shapeRef.reset();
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
        slot.collision->getAabb(slot.body->getWorldTransform(), min, max);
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
        pairIndex.clear();
        for (int i = 0; i < manifoldCount; ++i) {
            btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
            const int points = manifold->getNumContacts();
            if (points == 0) {
                continue;
            }
            ++touching;
            const btCollisionObject* a = manifold->getBody0();
            const btCollisionObject* b = manifold->getBody1();
            const uint32_t indexA = uint32_t(a->getUserIndex());
            const uint32_t indexB = uint32_t(b->getUserIndex());
            const Slot& slotA = slots[indexA];
            const Slot& slotB = slots[indexB];
            float friction;
            float restitution;
            if (frictionCombine || restitutionCombine) {
                const BodyView viewA = viewOf(indexA);
                const BodyView viewB = viewOf(indexB);
                friction = frictionCombine ? frictionCombine(viewA, viewB)
                                           : std::sqrt(slotA.friction * slotB.friction);
                restitution = restitutionCombine ? restitutionCombine(viewA, viewB)
                                                 : std::max(slotA.restitution, slotB.restitution);
            } else {
                // Geometric mean of friction and the larger restitution, per point.
                friction = std::sqrt(slotA.friction * slotB.friction);
                restitution = std::max(slotA.restitution, slotB.restitution);
            }
            float closest = std::numeric_limits<float>::infinity();
            int deepest = 0;
            for (int p = 0; p < points; ++p) {
                btManifoldPoint& point = manifold->getContactPoint(p);
                point.m_combinedFriction = friction;
                point.m_combinedRestitution = restitution;
                if (float(point.getDistance()) < closest) {
                    closest = float(point.getDistance());
                    deepest = p;
                }
            }
            if (!listener) {
                continue;
            }
            const btManifoldPoint& point = manifold->getContactPoint(deepest);
            TrackedContact contact;
            contact.event.bodyA = idOf(a);
            contact.event.bodyB = idOf(b);
            contact.event.userDataA = slotA.userData;
            contact.event.userDataB = slotB.userData;
            contact.event.penetrationDepth = -closest;
            contact.event.pointOnA = fromBt(point.getPositionWorldOnA());
            contact.event.pointOnB = fromBt(point.getPositionWorldOnB());
            contact.event.normal = fromBt(-point.m_normalWorldOnB);
            contact.key = pairKey(contact.event.bodyA, contact.event.bodyB);
            // Parts of one pair (compound children, mesh parts) make one contact: the deepest.
            // Only a compound shape gives a pair more than one manifold; other pairs skip the index.
            if (!a->getCollisionShape()->isCompound() && !b->getCollisionShape()->isCompound()) {
                currentContacts.push_back(contact);
                continue;
            }
            auto [it, inserted] = pairIndex.emplace(contact.key, uint32_t(currentContacts.size()));
            if (inserted) {
                currentContacts.push_back(contact);
                continue;
            }
            TrackedContact& merged = currentContacts[it->second];
            if (contact.event.penetrationDepth > merged.event.penetrationDepth) {
                if (merged.event.bodyA == contact.event.bodyA) {
                    merged.event = contact.event;
                } else {
                    merged.event.penetrationDepth = contact.event.penetrationDepth;
                    merged.event.pointOnA = contact.event.pointOnB;
                    merged.event.pointOnB = contact.event.pointOnA;
                    merged.event.normal = {-contact.event.normal.x, -contact.event.normal.y, -contact.event.normal.z};
                }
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
            if (!slot.body || slot.motion != MotionType::Dynamic || !slot.body->isActive()) {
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
    const bool dynamic = settings.motionType == MotionType::Dynamic;
    const bool kinematic = settings.motionType == MotionType::Kinematic;
    if (settings.shape && (dynamic || kinematic) && settings.shape->impl().collision->isConcave()) {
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

    const btScalar mass = dynamic ? settings.mass : 0.0f;
    btVector3 inertia(0.0f, 0.0f, 0.0f);
    Vec3 halfExtents = settings.halfExtents;
    if (!settings.shape) {
        slot.box = std::make_unique<btBoxShape>(toBt(settings.halfExtents));
        slot.box->setMargin(settings.convexRadius);
        slot.collision = slot.box.get();
        if (dynamic) {
            slot.box->calculateLocalInertia(mass, inertia);
        }
    } else {
        const Shape::Impl& shape = settings.shape->impl();
        slot.shapeRef = settings.shape;
        slot.collision = shape.collision;
        if (dynamic) {
            inertia = shape.inertiaPerKg * mass;
            if (!shape.massFrameIsIdentity) {
                // Bullet's body frame is the principal frame at the centre of mass.
                slot.wrapper = std::make_unique<btCompoundShape>(false, 1);
                slot.wrapper->addChildShape(shape.massFrame.inverse(), shape.collision);
                slot.collision = slot.wrapper.get();
                slot.massFrame = shape.massFrame;
                slot.framed = true;
            }
        }
        const Aabb bounds = shape.bounds;
        halfExtents = {0.5f * (bounds.max.x - bounds.min.x), 0.5f * (bounds.max.y - bounds.min.y),
            0.5f * (bounds.max.z - bounds.min.z)};
    }
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, slot.collision, inertia);
    const btTransform origin(
        btQuaternion(settings.rotation.x, settings.rotation.y, settings.rotation.z, settings.rotation.w),
        toBt(settings.position));
    info.m_startWorldTransform = slot.bodyTransform(origin);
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
    slot.isStatic = settings.motionType == MotionType::Static;
    slot.motion = dynamic || kinematic ? settings.motionType : MotionType::Static;
    slot.layer = std::min<ObjectLayer>(settings.layer, 15);
    slot.groupId = settings.groupId;
    slot.subGroupId = settings.subGroupId;
    slot.sensor = settings.sensor;

    int flags = slot.body->getCollisionFlags();
    if (kinematic) {
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    }
    if (settings.sensor) {
        flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    }
    slot.body->setCollisionFlags(flags);

    if (dynamic && settings.continuousCollision) {
        const float smallest = std::min({halfExtents.x, halfExtents.y, halfExtents.z});
        slot.body->setCcdMotionThreshold(smallest);
        slot.body->setCcdSweptSphereRadius(0.5f * smallest);
    }
    if (dynamic && settings.gravityFactor != 1.0f) {
        slot.body->setFlags(slot.body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        slot.body->setGravity(toBt(d.gravity) * settings.gravityFactor);
    }
    d.world->addRigidBody(slot.body.get(), int(1u << slot.layer), int(d.settings.layerMasks[slot.layer]));
    if (dynamic) {
        if (!settings.allowSleeping) {
            slot.body->setActivationState(DISABLE_DEACTIVATION);
        } else if (!activate) {
            slot.body->setActivationState(ISLAND_SLEEPING);
        }
    } else if (kinematic) {
        // Moved every frame by its owner; Bullet derives its velocity from the move.
        slot.body->setActivationState(DISABLE_DEACTIVATION);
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
    slot->wrapper.reset();
    slot->box.reset();
    slot->shapeRef.reset();
    slot->collision = nullptr;
    slot->massFrame = btTransform::getIdentity();
    slot->framed = false;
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
        if (slot.body && slot.motion == MotionType::Dynamic) {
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
    const btTransform transform = slot->originTransform();
    out.position = fromBt(transform.getOrigin());
    const btQuaternion q = transform.getRotation();
    out.rotation = {q.x(), q.y(), q.z(), q.w()};
    out.linearVelocity = fromBt(slot->body->getLinearVelocity());
    out.angularVelocity = fromBt(slot->body->getAngularVelocity());
    out.bounds = m_impl->boundsOf(*slot);
    out.active = !slot->isStatic && slot->body->isActive();
    return out;
}

bool BackendWorld::pose(BodyId id, Vec3& position, Quat& rotation) const
{
    const Slot* slot = m_impl->find(id);
    if (!slot) {
        return false;
    }
    const btTransform transform = slot->originTransform();
    position = fromBt(transform.getOrigin());
    const btQuaternion q = transform.getRotation();
    rotation = {q.x(), q.y(), q.z(), q.w()};
    return true;
}

Vec3 BackendWorld::linearVelocity(BodyId id) const
{
    const Slot* slot = m_impl->find(id);
    return slot ? fromBt(slot->body->getLinearVelocity()) : Vec3 {};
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
    if (!slot || slot->motion != MotionType::Dynamic) {
        return;
    }
    slot->body->activate(true);
    slot->body->applyCentralImpulse(toBt(impulse));
}

void BackendWorld::activate(BodyId id)
{
    Slot* slot = m_impl->find(id);
    if (slot && slot->motion == MotionType::Dynamic) {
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
    btTransform transform = slot->originTransform();
    transform.setOrigin(toBt(position));
    transform = slot->bodyTransform(transform);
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

void BackendWorld::setContactValidator(ContactValidator validator)
{
    m_impl->validator = std::move(validator);
}

void BackendWorld::setCombineFunctions(CombineFunction friction, CombineFunction restitution)
{
    m_impl->frictionCombine = std::move(friction);
    m_impl->restitutionCombine = std::move(restitution);
}

BodyView BackendWorld::view(BodyId id) const
{
    return m_impl->find(id) ? m_impl->viewOf(id.index()) : BodyView {};
}

ShapeRef BackendWorld::shape(BodyId id) const
{
    const Slot* slot = m_impl->find(id);
    return slot ? slot->shapeRef : nullptr;
}

Vec3 BackendWorld::centerOfMass(BodyId id) const
{
    const Slot* slot = m_impl->find(id);
    return slot ? fromBt(slot->body->getWorldTransform().getOrigin()) : Vec3 {};
}

void BackendWorld::setPose(BodyId id, const Vec3& position, const Quat& rotation, bool activate)
{
    Impl& d = *m_impl;
    Slot* slot = d.find(id);
    if (!slot) {
        return;
    }
    const btTransform transform = slot->bodyTransform(
        btTransform(btQuaternion(rotation.x, rotation.y, rotation.z, rotation.w), toBt(position)));
    slot->body->setWorldTransform(transform);
    // A kinematic body keeps its previous pose as the start of the move, so the next
    // update gives it the velocity that reaches this pose.
    if (slot->motion != MotionType::Kinematic) {
        slot->body->setInterpolationWorldTransform(transform);
    }
    if (activate && slot->motion == MotionType::Dynamic) {
        slot->body->activate(true);
    }
    d.world->updateSingleAabb(slot->body.get());
    d.treeStale = true;
}

void BackendWorld::setVelocity(BodyId id, const Vec3& linear, const Vec3& angular)
{
    Slot* slot = m_impl->find(id);
    if (!slot || slot->motion != MotionType::Dynamic) {
        return;
    }
    slot->body->activate(true);
    slot->body->setLinearVelocity(toBt(linear));
    slot->body->setAngularVelocity(toBt(angular));
}

void BackendWorld::addImpulseAt(BodyId id, const Vec3& impulse, const Vec3& worldPoint)
{
    Slot* slot = m_impl->find(id);
    if (!slot || slot->motion != MotionType::Dynamic) {
        return;
    }
    slot->body->activate(true);
    slot->body->applyImpulse(toBt(impulse), toBt(worldPoint) - slot->body->getWorldTransform().getOrigin());
}

void BackendWorld::addAngularImpulse(BodyId id, const Vec3& impulse)
{
    Slot* slot = m_impl->find(id);
    if (!slot || slot->motion != MotionType::Dynamic) {
        return;
    }
    slot->body->activate(true);
    slot->body->applyTorqueImpulse(toBt(impulse));
}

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
        if (!slot.box) {
            btCollisionWorld::ClosestRayResultCallback result(from, from + dir);
            btCollisionWorld::rayTestSingle(
                btTransform(btMatrix3x3::getIdentity(), from), btTransform(btMatrix3x3::getIdentity(), from + dir),
                slot.body.get(), slot.collision, transform, result);
            const float fraction = float(result.m_closestHitFraction);
            if (result.hasHit() && (fraction < best || (fraction == best && index < bestIndex))) {
                best = fraction;
                bestIndex = index;
            }
            return;
        }
        // Into the box's frame: v * basis is basis-transpose times v.
        const btVector3 localOrigin = (from - transform.getOrigin()) * transform.getBasis();
        const btVector3 localDir = dir * transform.getBasis();
        float fraction;
        if (!rayBox(localOrigin, localDir, slot.box->getHalfExtentsWithMargin(), fraction)) {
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
    d.tree.forEachOverlap(d.boundsOf(*self), [&](uint32_t index) {
        if (index == id.index()) {
            return;
        }
        const Slot& other = d.slots[index];
        float depth;
        if (self->box && other.box) {
            depth = boxBoxDepth(ta, self->box->getHalfExtentsWithMargin(), other.body->getWorldTransform(),
                other.box->getHalfExtentsWithMargin());
        } else {
            struct Deepest : btCollisionWorld::ContactResultCallback {
                float depth = -1.0f;
                btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper*, int, int,
                    const btCollisionObjectWrapper*, int, int) override
                {
                    depth = std::max(depth, float(-point.getDistance()));
                    return 0;
                }
            } result;
            d.world->contactPairTest(self->body.get(), other.body.get(), result);
            depth = result.depth;
        }
        if (depth >= 0.0f) {
            hits.push_back({BodyId(index, other.sequence), other.userData, depth});
        }
    });
    std::sort(hits.begin(), hits.end(),
        [](const ShapeHit& x, const ShapeHit& y) { return x.body.index() < y.body.index(); });
}

} // namespace Solvarin::PhysicsBackend
