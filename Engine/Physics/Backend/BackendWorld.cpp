/*
 * Steps a Bullet world and answers queries on it, handing callers ids made of a slot index and a
 * sequence number instead of pointers. createBody fills a slot and stores its index as the Bullet
 * body's user index, which is how callbacks and queries get back to the slot. During update the
 * world stops before the solver so that beforeSolve can set friction and restitution and notify
 * the listener. castRay and collideBody use a separate tree, rebuilt on demand after bodies
 * change; the other ray, sweep and overlap queries walk Bullet's own broad phase.
 */
#include "Physics/Backend/BackendWorld.h"

#include "Physics/Backend/BackendAccess.h"
#include "Physics/Backend/BulletConversions.h"
#include "Physics/Backend/ContactListener.h"
#include "Physics/Backend/QueryTree.h"
#include "Physics/Backend/ShapeImpl.h"

#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

namespace Solvarin::PhysicsBackend {

/// One body and the shapes and settings it was made with. Outside the anonymous namespace because
/// `BackendWorld::Impl` holds it.
struct BodySlot {
    /// Box made from the settings' extents (no shape given).
    std::unique_ptr<btBoxShape> box;
    /// Per-body wrapper that puts a dynamic body's centre of mass at its origin.
    std::unique_ptr<btCompoundShape> wrapper;
    // Shared shape the body was made with; null for a body built from half extents. Holding the
    // reference keeps the Bullet shape behind `collision` alive for as long as the body uses it.
    ShapeRef shapeRef;
    // The shape the Bullet body really uses: the slot's own box, its wrapper, or the shared
    // shape's collision object. It does not own what it points to, so it has to be cleared
    // together with those three.
    btCollisionShape* collision = nullptr;
    /// The shape's mass frame; Bullet's body transform is the origin pose times it.
    btTransform massFrame = btTransform::getIdentity();
    // True when a wrapper is in use and massFrame is not the identity. The pose conversions below
    // test it so that other bodies skip the matrix products.
    bool framed = false;
    std::unique_ptr<btRigidBody> body;
    // Counts the reuses of this slot. An id matches only while its sequence equals this one, so
    // destroying the body makes the ids handed out for it stale.
    uint32_t sequence = 0;
    uint64_t userData = 0;
    float friction = 0.0f;
    float restitution = 0.0f;
    // Speed limits applied by clampVelocities, which looks at dynamic bodies that are awake.
    float maxLinearVelocity = 0.0f;
    float maxAngularVelocity = 0.0f;
    // Multiplier on world gravity. It is kept here because setGravity has to work out each dynamic
    // body's own acceleration again whenever the world's gravity changes.
    float gravityFactor = 1.0f;
    bool isStatic = true;
    MotionType motion = MotionType::Static;
    // Kept within 0 to 15, because it is used both as a bit position for the collision group and
    // as an index into the settings' layer masks.
    ObjectLayer layer = NonMovingLayer;
    uint32_t groupId = 0;
    uint32_t subGroupId = 0;
    bool sensor = false;
    bool validateContacts = true;

    // Undoes bodyTransform: the Bullet transform is origin times massFrame, so multiplying by the
    // inverse on the right gives the pose callers work with. Needs a live body in the slot.
    btTransform originTransform() const
    {
        return framed ? body->getWorldTransform() * massFrame.inverse() : body->getWorldTransform();
    }

    // Converts a caller's origin pose to the transform Bullet needs. With an unrotated mass frame
    // 1 above the origin, an upright body placed at height 5 gets a Bullet transform at height 6.
    // Whatever writes a pose has to go through here, or framed bodies would shift by their
    // centre-of-mass offset.
    btTransform bodyTransform(const btTransform& origin) const { return framed ? origin * massFrame : origin; }
};

/// A contact of one step under its pair key. Outside the anonymous namespace because `BackendWorld::Impl`
/// holds it.
struct TrackedContactEvent {
    // Made by pairKey from both ids. The sequences are part of it, so a new body in a reused slot
    // does not pass for the old one.
    uint64_t key = 0;
    ContactEvent event;
};

namespace {

// Copies the slot's settings into the value given to validators, combine functions and filters.
// The id is built from the current sequence, so the slot should hold a live body.
BodyView viewOfSlot(const BodySlot& slot, uint32_t index)
{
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

// Gives both orders of a pair the same key by putting the smaller id value in the upper half:
// values 7 and 3, or 3 and 7, both become 3 shifted left by 32 bits, or'ed with 7. Bullet may swap
// body 0 and body 1 between updates, and contacts must still match.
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

    // Asked for overlapping pairs before narrow-phase work, so a refusal means no manifold, no
    // contact event and no response. The cheap tests come first, and the world's own rules run
    // only for pairs Bullet itself would accept.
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
    // The owning Impl, passed back to the plain function pointer. The dispatcher does not own it;
    // Impl destroys the dispatcher in its own destructor, so the pointer holds for the
    // dispatcher's whole life.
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
    // Bullet calls this after collision detection and before the velocities are solved. The hook
    // has to run first, because the solver reads the friction and restitution it writes into the
    // contact points, and because listeners are to see the velocities from before the collision
    // response.
    void solveConstraints(btContactSolverInfo& info) override
    {
        m_beforeSolve(m_context);
        btDiscreteDynamicsWorld::solveConstraints(info);
    }

private:
    Hook m_beforeSolve;
    void* m_context;
};

// Everything the world owns, in the order Bullet needs it built: the dispatcher takes the
// configuration, and the world takes all the others. Raw pointers to this object are stored in
// Bullet's callbacks, so it must stay at one address, which the unique_ptr in BackendWorld
// provides.
struct BackendWorld::Impl {
    WorldSettings settings;
    std::unique_ptr<btDefaultCollisionConfiguration> configuration;
    std::unique_ptr<ValidatingDispatcher> dispatcher;
    std::unique_ptr<btDbvtBroadphase> broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    std::unique_ptr<HookedDynamicsWorld> world;

    // Indexed by BodyId::index and by Bullet's user index. Slots are never erased, just emptied
    // and listed in freeSlots, so indices stay stable, and slots.size() equals liveCount plus
    // freeSlots.size().
    std::vector<BodySlot> slots;
    std::vector<uint32_t> freeSlots;
    uint32_t liveCount = 0;
    Vec3 gravity;

    // Not owned. It is called from inside the step, so it has to outlive its registration or be
    // replaced through setContactListener first.
    ContactListener* listener = nullptr;
    ContactValidator validator;
    // Pair tables by group id. An entry is never null, because setGroupPairTable erases instead of
    // storing null, and validate relies on that when it follows the pointer.
    std::unordered_map<uint32_t, std::shared_ptr<const GroupPairTable>> groupTables;
    CombineFunction frictionCombine;
    CombineFunction restitutionCombine;
    // Maps a pair key to its entry in currentContacts while one step's manifolds are gathered;
    // used for pairs that involve a compound shape.
    std::unordered_map<uint64_t, uint32_t> pairIndex;
    // Set by beforeSolve deep inside Bullet's step, where nothing can be returned, and handed out
    // by update afterwards.
    UpdateError pendingError = UpdateError::None;
    std::vector<TrackedContactEvent> previousContacts;
    std::vector<TrackedContactEvent> currentContacts;
    /// Keys of `previousContacts` with their indices, ascending.
    std::vector<std::pair<uint64_t, uint32_t>> previousSorted;
    /// Scratch of beforeSolve, kept so steady updates allocate nothing.
    std::vector<std::pair<uint64_t, uint32_t>> sortedKeys;
    // One flag for each current contact, by its position in currentContacts: nonzero when the pair
    // also touched in the previous update.
    std::vector<uint8_t> persisted;

    // Mutable so that const queries can rebuild it when needed. Those queries therefore write to
    // shared state, and must not run at the same time while the tree is stale.
    mutable QueryTree tree;
    mutable bool treeStale = true;

    explicit Impl(const WorldSettings& worldSettings)
        : settings(worldSettings)
        , gravity(worldSettings.gravity)
    {
        configuration = std::make_unique<btDefaultCollisionConfiguration>();
        if (settings.multipointConvexContacts) {
            // Lets Bullet gather several contact points for a convex pair in one step by
            // perturbing the shapes, instead of building the manifold up over several steps.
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
        // The final `true` asks for the callback before each internal step, so velocities set
        // since the last update are limited before they move anything. `this` becomes the world's
        // user info, which the lambda reads back.
        world->setInternalTickCallback(
            [](btDynamicsWorld* w, btScalar) { static_cast<Impl*>(w->getWorldUserInfo())->clampVelocities(); },
            this, true);
        // Reserving the full limit means the vector never reallocates: createBody refuses to go
        // past maxBodies and appends a slot just when none is free. References to slots stay valid
        // even if a body is created while one is held.
        slots.reserve(settings.maxBodies);
    }

    BodyView viewOf(uint32_t index) const { return viewOfSlot(slots[index], index); }

    // Decides whether a pair may collide. Bodies that share a group id are first looked up in that
    // group's table, then the validator is asked, provided at least one of the two wants it. With
    // no table and no validator every pair passes. Both objects need a user index that names a
    // slot, so bodies have to enter the world through createBody.
    bool validate(const btCollisionObject* a, const btCollisionObject* b) const
    {
        const BodySlot& sa = slots[uint32_t(a->getUserIndex())];
        const BodySlot& sb = slots[uint32_t(b->getUserIndex())];
        if (!groupTables.empty() && sa.groupId == sb.groupId) {
            const auto table = groupTables.find(sa.groupId);
            if (table != groupTables.end() && table->second->disabled(sa.subGroupId, sb.subGroupId)) {
                return false;
            }
        }
        if (!validator || (!sa.validateContacts && !sb.validateContacts)) {
            return true;
        }
        return validator(viewOf(uint32_t(a->getUserIndex())), viewOf(uint32_t(b->getUserIndex())));
    }

    // Tears down by hand because members are destroyed in reverse order of declaration: the slots
    // would go first while the world still held raw pointers to their bodies. Each body is taken
    // out of the world, then freed before the shapes it points to. After that the world goes
    // before the solver, broad phase, dispatcher and configuration it uses.
    ~Impl()
    {
        for (BodySlot& slot : slots) {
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

    // Resolves an id to its slot. Null for an invalid id, an index past the slots, an empty slot,
    // or a sequence that has moved on because the body was destroyed. The public methods depend on
    // this check to tolerate stale ids.
    const BodySlot* find(BodyId id) const
    {
        if (!id.isValid() || id.index() >= slots.size()) {
            return nullptr;
        }
        const BodySlot& slot = slots[id.index()];
        return slot.body && slot.sequence == id.sequence() ? &slot : nullptr;
    }

    BodySlot* find(BodyId id) { return const_cast<BodySlot*>(std::as_const(*this).find(id)); }

    BodyId idOf(const btCollisionObject* object) const
    {
        uint32_t index = uint32_t(object->getUserIndex());
        return BodyId(index, slots[index].sequence);
    }

    // Computes the box from the shape at the current transform instead of reading the one stored
    // in the broad phase, so it is right straight after a move.
    Aabb boundsOf(const BodySlot& slot) const
    {
        btVector3 min;
        btVector3 max;
        slot.collision->getAabb(slot.body->getWorldTransform(), min, max);
        return {fromBt(min), fromBt(max)};
    }

    // Rebuilds the query tree from all live bodies if something moved, appeared or went since the
    // last build. Many queries between two changes share one build. Code that changes a body's
    // pose must set treeStale, or castRay and collideBody will look in the old place.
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

    // Runs once in each internal step, between collision detection and solving. It writes the
    // combined friction and restitution into every contact point, gathers one event per touching
    // pair, checks the capacity limits, and compares the pairs with the last update's to send
    // added, persisted and removed notifications.
    void beforeSolve()
    {
        const int manifoldCount = dispatcher->getNumManifolds();
        uint32_t touching = 0;
        currentContacts.clear();
        pairIndex.clear();
        for (int i = 0; i < manifoldCount; ++i) {
            btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
            const int points = manifold->getNumContacts();
            // Bullet keeps a manifold for pairs whose boxes overlap although the shapes do not
            // touch. Those have no points and count neither as contacts nor towards the limit.
            if (points == 0) {
                continue;
            }
            ++touching;
            const btCollisionObject* a = manifold->getBody0();
            const btCollisionObject* b = manifold->getBody1();
            const uint32_t indexA = uint32_t(a->getUserIndex());
            const uint32_t indexB = uint32_t(b->getUserIndex());
            const BodySlot& slotA = slots[indexA];
            const BodySlot& slotB = slots[indexB];
            float friction;
            float restitution;
            if (frictionCombine || restitutionCombine) {
                const BodyView viewA = viewOf(indexA);
                const BodyView viewB = viewOf(indexB);
                // Each combine function replaces just its own formula, so setting one leaves the
                // other value at its default. Without a function, frictions 0.4 and 0.9 give the
                // square root of 0.36, which is 0.6, where Bullet's own product would give 0.36.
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
                // The narrow phase fills in Bullet's own combination, so each point has to be
                // overwritten in every step for the solver to use these values.
                point.m_combinedFriction = friction;
                point.m_combinedRestitution = restitution;
                if (float(point.getDistance()) < closest) {
                    closest = float(point.getDistance());
                    deepest = p;
                }
            }
            // Surface values are needed with or without a listener; the event is not. This test
            // therefore comes after the point loop.
            if (!listener) {
                continue;
            }
            const btManifoldPoint& point = manifold->getContactPoint(deepest);
            TrackedContactEvent contact;
            contact.event.bodyA = idOf(a);
            contact.event.bodyB = idOf(b);
            contact.event.userDataA = slotA.userData;
            contact.event.userDataB = slotB.userData;
            // Bullet's distance is negative when shapes overlap, so -0.02 becomes a depth of 0.02.
            // Manifolds can also keep points that are slightly apart, and the depth is then a
            // small negative number.
            contact.event.penetrationDepth = -closest;
            contact.event.pointOnA = fromBt(point.getPositionWorldOnA());
            contact.event.pointOnB = fromBt(point.getPositionWorldOnB());
            // Bullet's normal points from B towards A; negating it makes the event's normal point
            // from A towards B.
            contact.event.normal = fromBt(-point.m_normalWorldOnB);
            if (slotA.motion != MotionType::Static) {
                contact.event.linearVelocityA = fromBt(static_cast<const btRigidBody*>(a)->getLinearVelocity());
            }
            if (slotB.motion != MotionType::Static) {
                contact.event.linearVelocityB = fromBt(static_cast<const btRigidBody*>(b)->getLinearVelocity());
            }
            contact.event.layerA = slotA.layer;
            contact.event.layerB = slotB.layer;
            contact.event.sensor = slotA.sensor || slotB.sensor;
            contact.key = pairKey(contact.event.bodyA, contact.event.bodyB);
            // Parts of one pair (compound children, mesh parts) make one contact: the deepest.
            // Only a compound shape gives a pair more than one manifold; other pairs skip the index.
            if (!a->getCollisionShape()->isCompound() && !b->getCollisionShape()->isCompound()) {
                currentContacts.push_back(contact);
                continue;
            }
            // The first manifold of a pair adds an entry and later ones are folded into it, so the
            // pair's place in the list is that of its first manifold. Example: children touching
            // at depths 0.01 and 0.03 give one event with depth 0.03.
            auto [it, inserted] = pairIndex.emplace(contact.key, uint32_t(currentContacts.size()));
            if (inserted) {
                currentContacts.push_back(contact);
                continue;
            }
            TrackedContactEvent& merged = currentContacts[it->second];
            if (contact.event.penetrationDepth > merged.event.penetrationDepth) {
                // Manifolds of one pair may name the bodies in opposite order. The stored order is
                // kept, so a deeper contact that arrives swapped exchanges its points and flips
                // its normal. User data, layers and velocities belong to the bodies and are
                // already right.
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

        // Going over a limit is just reported: nothing is dropped and the step goes on. Too many
        // overlapping pairs takes precedence over too many contacts. `touching` counts manifolds,
        // so a compound may add several for one pair.
        if (uint32_t(broadphase->getOverlappingPairCache()->getNumOverlappingPairs())
            > settings.maxBodyPairs) {
            pendingError = UpdateError::BodyPairCapacity;
        } else if (touching > settings.maxContactConstraints) {
            pendingError = UpdateError::ContactCapacity;
        }

        // Forgets the history, so a listener set later does not get contacts compared with an
        // outdated list.
        if (!listener) {
            previousContacts.clear();
            previousSorted.clear();
            return;
        }
        // Last update's contacts stay in manifold order, their keys sorted beside them. Bullet
        // keeps its manifolds in place while pairs go on touching, so an unchanged list needs no
        // sort; otherwise the sorted keys are matched in two linear walks. Notifications follow
        // manifold order, then the removed pairs in key order.
        const size_t count = currentContacts.size();
        // Compares position by position, not as sets: the same pairs in another order take the
        // longer path below and still come out as persisted.
        bool unchanged = count == previousContacts.size();
        for (size_t i = 0; unchanged && i < count; ++i) {
            unchanged = currentContacts[i].key == previousContacts[i].key;
        }
        if (unchanged) {
            for (const TrackedContactEvent& contact : currentContacts) {
                listener->onContactPersisted(contact.event);
            }
            // Just the event lists are swapped. The keys are equal at every position, so the
            // indices in previousSorted still fit the new list.
            std::swap(previousContacts, currentContacts);
            return;
        }
        sortedKeys.resize(count);
        for (size_t i = 0; i < count; ++i) {
            sortedKeys[i] = {currentContacts[i].key, uint32_t(i)};
        }
        std::sort(sortedKeys.begin(), sortedKeys.end());
        persisted.assign(count, 0);
        // Walks both sorted key lists together. With previous keys 5 and 9 and current keys 9 and
        // 12, key 9 skips 5 and matches, so it is persisted; 12 runs past the end and is added.
        // The flag is stored at the contact's original position, which lets the next loop notify
        // in manifold order.
        for (size_t i = 0, j = 0; i < count; ++i) {
            const uint64_t key = sortedKeys[i].first;
            while (j < previousSorted.size() && previousSorted[j].first < key) {
                ++j;
            }
            persisted[sortedKeys[i].second] = j < previousSorted.size() && previousSorted[j].first == key;
        }
        for (size_t i = 0; i < count; ++i) {
            if (persisted[i]) {
                listener->onContactPersisted(currentContacts[i].event);
            } else {
                listener->onContactAdded(currentContacts[i].event);
            }
        }
        // The same walk the other way round finds keys that have disappeared: in the example
        // above, 5 has no match and is reported removed. The event sent is the one stored when the
        // pair last touched, so it can name a body that has since been destroyed.
        for (size_t j = 0, i = 0; j < previousSorted.size(); ++j) {
            const uint64_t key = previousSorted[j].first;
            while (i < count && sortedKeys[i].first < key) {
                ++i;
            }
            if (i == count || sortedKeys[i].first != key) {
                listener->onContactRemoved(previousContacts[previousSorted[j].second].event);
            }
        }
        // Both swaps belong together, because the indices in the sorted keys refer to the list of
        // events moved beside them. They come last, since the loops above still read the old and
        // the new lists.
        std::swap(previousSorted, sortedKeys);
        std::swap(previousContacts, currentContacts);
    }

    // Scales velocities that are too high back to the body's limits and keeps their direction. It
    // runs before each internal step through the tick callback and again at the end of update, so
    // callers do not read the speeds the solver may have added beyond the limit.
    void clampVelocities()
    {
        for (BodySlot& slot : slots) {
            if (!slot.body || slot.motion != MotionType::Dynamic || !slot.body->isActive()) {
                continue;
            }
            const btVector3 v = slot.body->getLinearVelocity();
            const btScalar v2 = v.length2();
            // Comparing squares avoids a square root for bodies within the limit, and a zero
            // velocity never reaches the division. Example: speed 50 with limit 40 compares 2500
            // with 1600 and scales by 0.8.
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

// Builds the shape and Bullet body in a free or new slot and adds it to the world. Returns nothing
// when the world already holds maxBodies, or when a moving body is given a concave shape such as a
// triangle mesh. `activate` matters for dynamic bodies that may sleep.
std::optional<BodyId> BackendWorld::createBody(const BodySettings& settings, bool activate)
{
    Impl& d = *m_impl;
    if (d.liveCount >= d.settings.maxBodies) {
        return std::nullopt;
    }
    const bool dynamic = settings.motionType == MotionType::Dynamic;
    const bool kinematic = settings.motionType == MotionType::Kinematic;
    // Refused before a slot is taken. After that point a refusal would also have to hand the slot
    // back, or the index would be lost.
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
    BodySlot& slot = d.slots[index];

    // Bullet treats zero mass as immovable, so static and kinematic bodies get 0 whatever mass the
    // settings hold.
    const btScalar mass = dynamic ? settings.mass : 0.0f;
    btVector3 inertia(0.0f, 0.0f, 0.0f);
    Vec3 halfExtents = settings.halfExtents;
    if (!settings.shape) {
        slot.box = std::make_unique<btBoxShape>(toBt(settings.halfExtents));
        // Changing the margin of a Bullet box shrinks its inner core by the same amount, so the
        // outer size stays at the given half extents and the radius does not make the box larger.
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
            // The shared shape stores its inertia for one kilogram, which lets bodies of different
            // mass use it: 0.4 per kilogram becomes 4 for a 10 kg body.
            inertia = shape.inertiaPerKg * mass;
            if (!shape.massFrameIsIdentity) {
                // Bullet's body frame is the principal frame at the centre of mass.
                slot.wrapper = std::make_unique<btCompoundShape>(false, 1);
                // The child is shifted by the inverse mass frame while the body transform includes
                // the mass frame, so the two cancel and the shape stays where the origin pose puts
                // it. The compound holds one child and needs no tree of its own.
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
    // No motion state is given, so Bullet takes its starting pose from here. It has to be the
    // centre-of-mass pose, which is why massFrame and framed are set earlier.
    info.m_startWorldTransform = slot.bodyTransform(origin);
    info.m_friction = settings.friction;
    info.m_restitution = settings.restitution;
    info.m_linearDamping = settings.linearDamping;
    info.m_angularDamping = settings.angularDamping;
    slot.body = std::make_unique<btRigidBody>(info);
    // Must be set before the body joins the world, because the dispatcher, beforeSolve and the
    // query filters find the slot through it.
    slot.body->setUserIndex(int(index));
    slot.userData = settings.userData;
    slot.friction = settings.friction;
    slot.restitution = settings.restitution;
    slot.maxLinearVelocity = settings.maxLinearVelocity;
    slot.maxAngularVelocity = settings.maxAngularVelocity;
    slot.gravityFactor = settings.gravityFactor;
    slot.isStatic = settings.motionType == MotionType::Static;
    slot.motion = dynamic || kinematic ? settings.motionType : MotionType::Static;
    // Higher layers fall back to 15, the last one with a mask entry. layerMask clamps in the same
    // way, so both agree on what a layer means.
    slot.layer = std::min<ObjectLayer>(settings.layer, 15);
    slot.groupId = settings.groupId;
    slot.subGroupId = settings.subGroupId;
    slot.sensor = settings.sensor;
    slot.validateContacts = settings.validateContacts;

    // Starts from the flags the constructor set and adds to them, so that the static flag Bullet
    // gives to a zero-mass body is kept.
    int flags = slot.body->getCollisionFlags();
    if (kinematic) {
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    }
    if (settings.sensor) {
        flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    }
    slot.body->setCollisionFlags(flags);

    if (dynamic && settings.continuousCollision) {
        // Bullet sweeps a small sphere along the path when a body moves further in one step than
        // the threshold. Half extents 0.5, 0.1 and 0.3 give a threshold of 0.1 and a sphere radius
        // of 0.05, so a thin body is swept before it can pass through something.
        const float smallest = std::min({halfExtents.x, halfExtents.y, halfExtents.z});
        slot.body->setCcdMotionThreshold(smallest);
        slot.body->setCcdSweptSphereRadius(0.5f * smallest);
    }
    if (dynamic && settings.gravityFactor != 1.0f) {
        // Without this flag Bullet would put plain world gravity on the body when it is added,
        // losing the factor. The flag and the scaled value are therefore set before addRigidBody.
        slot.body->setFlags(slot.body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        slot.body->setGravity(toBt(d.gravity) * settings.gravityFactor);
    }
    // The layer becomes one group bit, so layer 3 is group 8. By Bullet's default filter a pair is
    // considered when each body's mask contains the other's group bit; one side allowing it is not
    // enough.
    d.world->addRigidBody(slot.body.get(), int(1u << slot.layer), int(d.settings.layerMasks[slot.layer]));
    if (dynamic) {
        if (!settings.allowSleeping) {
            // This state keeps the body awake for good, so a request to start asleep is ignored
            // when sleeping is not allowed.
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

// Removes the body from the world and returns its slot for reuse; a stale id does nothing. The
// contact history is left alone, so pairs that touched are reported as removed in the next update
// that steps the world.
void BackendWorld::destroyBody(BodyId id)
{
    Impl& d = *m_impl;
    BodySlot* slot = d.find(id);
    if (!slot) {
        return;
    }
    d.world->removeRigidBody(slot->body.get());
    // The body goes before its shapes because it points to them, and after removeRigidBody because
    // the world points to it.
    slot->body.reset();
    slot->wrapper.reset();
    slot->box.reset();
    slot->shapeRef.reset();
    slot->collision = nullptr;
    // createBody writes the mass frame and this flag just for bodies that need a wrapper, so a
    // reused slot would otherwise inherit the old offset.
    slot->massFrame = btTransform::getIdentity();
    slot->framed = false;
    // Advancing the sequence is what makes existing ids stale. The mask keeps it within the bits
    // an id has left beside the index, so after the largest value it starts again at 0.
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

// Clears the history so that the new listener hears pairs that already touch as added. The old
// listener gets no removed notifications for them.
void BackendWorld::setContactListener(ContactListener* listener)
{
    m_impl->listener = listener;
    m_impl->previousContacts.clear();
    m_impl->previousSorted.clear();
}

// Updates the world and then each dynamic body, including those with their own factor, which
// Bullet skips. With gravity -10 and a factor of 0.5 a body gets -5. Sleeping bodies are not
// woken; they feel the new value once something else wakes them.
void BackendWorld::setGravity(const Vec3& gravity)
{
    Impl& d = *m_impl;
    d.gravity = gravity;
    d.world->setGravity(toBt(gravity));
    // Bullet only passes world gravity to awake bodies; sleeping ones must not keep the old one.
    for (BodySlot& slot : d.slots) {
        if (slot.body && slot.motion == MotionType::Dynamic) {
            slot.body->setGravity(toBt(gravity) * slot.gravityFactor);
        }
    }
}

// Replaces the group's table, or removes it when given null, after which pairs within the group
// are no longer held back by a table.
void BackendWorld::setGroupPairTable(uint32_t groupId, std::shared_ptr<const GroupPairTable> table)
{
    if (table) {
        m_impl->groupTables[groupId] = std::move(table);
    } else {
        m_impl->groupTables.erase(groupId);
    }
}

void BackendWorld::optimizeBroadPhase()
{
    m_impl->broadphase->optimize();
}

// Advances the world by dt and returns the capacity error found on the way, if there was one.
// Contact notifications are sent from inside the call. For a dt of zero Bullet takes no internal
// step, so none are sent and no limits are checked.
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

// Reads everything about a body at once; a stale id gives the default state. Position and rotation
// are those of the shape's origin, but the linear velocity is Bullet's, taken at the centre of
// mass. For a spinning body whose origin lies elsewhere, the origin itself moves differently.
BodyState BackendWorld::state(BodyId id) const
{
    BodyState out;
    const BodySlot* slot = m_impl->find(id);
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

// Cheaper than state when just the pose is needed. For a stale id it returns false and leaves both
// outputs untouched.
bool BackendWorld::pose(BodyId id, Vec3& position, Quat& rotation) const
{
    const BodySlot* slot = m_impl->find(id);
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
    const BodySlot* slot = m_impl->find(id);
    return slot ? fromBt(slot->body->getLinearVelocity()) : Vec3 {};
}

Aabb BackendWorld::worldBounds(BodyId id) const
{
    const BodySlot* slot = m_impl->find(id);
    return slot ? m_impl->boundsOf(*slot) : Aabb {};
}

bool BackendWorld::isActive(BodyId id) const
{
    const BodySlot* slot = m_impl->find(id);
    return slot && !slot->isStatic && slot->body->isActive();
}

uint64_t BackendWorld::userData(BodyId id) const
{
    const BodySlot* slot = m_impl->find(id);
    return slot ? slot->userData : 0;
}

// A stale id counts as static, so a caller asking whether something can move gets "no" instead of
// an error. Kinematic bodies are not static here.
bool BackendWorld::isStatic(BodyId id) const
{
    const BodySlot* slot = m_impl->find(id);
    return !slot || slot->isStatic;
}

// Changes the velocity by impulse divided by mass: 10 on a 2 kg body adds 5. It acts at the centre
// of mass, so it adds no spin. Other than dynamic bodies are ignored.
void BackendWorld::addImpulse(BodyId id, const Vec3& impulse)
{
    BodySlot* slot = m_impl->find(id);
    if (!slot || slot->motion != MotionType::Dynamic) {
        return;
    }
    // Bullet does not wake a body when an impulse is applied, and a sleeping one would keep the
    // new velocity without moving.
    slot->body->activate(true);
    slot->body->applyCentralImpulse(toBt(impulse));
}

void BackendWorld::activate(BodyId id)
{
    BodySlot* slot = m_impl->find(id);
    if (slot && slot->motion == MotionType::Dynamic) {
        slot->body->activate(true);
    }
}

// Moves the shape origin and keeps the rotation, velocities and sleep state. The position replaces
// the one in the origin pose, and the result is converted back, so that framed bodies end up with
// their origin, not their centre of mass, at the given point.
void BackendWorld::setPositionNoActivate(BodyId id, const Vec3& position)
{
    Impl& d = *m_impl;
    BodySlot* slot = d.find(id);
    if (!slot) {
        return;
    }
    btTransform transform = slot->originTransform();
    transform.setOrigin(toBt(position));
    transform = slot->bodyTransform(transform);
    slot->body->setWorldTransform(transform);
    // Moves the previous pose along too, so a kinematic body gets no velocity from the jump,
    // unlike with setPose.
    slot->body->setInterpolationWorldTransform(transform);
    // Bullet's ray, sweep and overlap queries search the broad phase; without this they would look
    // for the body in its old place until the next update.
    d.world->updateSingleAabb(slot->body.get());
    d.treeStale = true;
}

// Drops the cached collision algorithms of the body's pairs together with their manifolds. The
// pairs stay, and the next update computes their contacts afresh, without points from an earlier
// pose.
void BackendWorld::invalidateContactCache(BodyId id)
{
    Impl& d = *m_impl;
    BodySlot* slot = d.find(id);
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
    // Starting at 0 and 1 limits the answer to the segment, and gives 0 when the start is already
    // inside.
    float enter = 0.0f;
    float exit = 1.0f;
    for (int k = 0; k < 3; ++k) {
        // The ray runs parallel to this pair of faces, so it either stays between them all the way
        // or misses; dividing by the tiny component would tell nothing.
        if (std::fabs(dir[k]) < 1e-30f) {
            if (o[k] < -half[k] || o[k] > half[k]) {
                return false;
            }
            continue;
        }
        const float inv = 1.0f / dir[k];
        // Fractions at which the ray meets the two faces of this axis. Starting at -5 with a
        // direction of 10 and a half size of 1, they are 0.4 and 0.6, and the ray enters at 0.4.
        // The swap handles rays that run the other way.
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
    // Projects both boxes onto one axis, records the overlap, and returns false as soon as a gap
    // is found. Aligned boxes with half size 1 whose centres are 1.5 apart overlap by 1 + 1 - 1.5
    // = 0.5 on that axis and by 2 on the others, so the depth is 0.5.
    auto test = [&](btVector3 axis) {
        const float length2 = axis.length2();
        // Nearly parallel edges have a cross product close to zero, which gives no usable
        // direction. Such an axis is passed over, because the face axes already cover that case.
        if (length2 < 1e-6f) {
            return true;
        }
        // The overlap is a distance only along a unit axis; without this step the depths of
        // different axes could not be compared.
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

// An empty validator lifts the check. The function is called from inside the step for candidate
// pairs, in whichever body order Bullet hands over.
void BackendWorld::setContactValidator(ContactValidator validator)
{
    m_impl->validator = std::move(validator);
}

// An empty function brings back the default for that value: geometric mean for friction, the
// larger one for restitution. The new functions take effect from the next step, since beforeSolve
// writes the points again each time.
void BackendWorld::setCombineFunctions(CombineFunction friction, CombineFunction restitution)
{
    m_impl->frictionCombine = std::move(friction);
    m_impl->restitutionCombine = std::move(restitution);
}

BodyView BackendWorld::view(BodyId id) const
{
    return m_impl->find(id) ? m_impl->viewOf(id.index()) : BodyView {};
}

// Null for a stale id, and also for a live body made from half extents, which has no shared shape.
ShapeRef BackendWorld::shape(BodyId id) const
{
    const BodySlot* slot = m_impl->find(id);
    return slot ? slot->shapeRef : nullptr;
}

Vec3 BackendWorld::centerOfMass(BodyId id) const
{
    const BodySlot* slot = m_impl->find(id);
    return slot ? fromBt(slot->body->getWorldTransform().getOrigin()) : Vec3 {};
}

// Places the shape origin and rotation in one go, without touching the stored velocities. The
// rotation should be a unit quaternion. `activate` wakes dynamic bodies; the others ignore it.
void BackendWorld::setPose(BodyId id, const Vec3& position, const Quat& rotation, bool activate)
{
    Impl& d = *m_impl;
    BodySlot* slot = d.find(id);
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
    BodySlot* slot = m_impl->find(id);
    if (!slot || slot->motion != MotionType::Dynamic) {
        return;
    }
    slot->body->activate(true);
    slot->body->setLinearVelocity(toBt(linear));
    slot->body->setAngularVelocity(toBt(angular));
}

// Bullet expects the point relative to the centre of mass, which is the body transform's origin
// even for framed bodies. An impulse whose line passes through that centre adds no spin.
void BackendWorld::addImpulseAt(BodyId id, const Vec3& impulse, const Vec3& worldPoint)
{
    BodySlot* slot = m_impl->find(id);
    if (!slot || slot->motion != MotionType::Dynamic) {
        return;
    }
    slot->body->activate(true);
    slot->body->applyImpulse(toBt(impulse), toBt(worldPoint) - slot->body->getWorldTransform().getOrigin());
}

void BackendWorld::addAngularImpulse(BodyId id, const Vec3& impulse)
{
    BodySlot* slot = m_impl->find(id);
    if (!slot || slot->motion != MotionType::Dynamic) {
        return;
    }
    slot->body->activate(true);
    slot->body->applyTorqueImpulse(toBt(impulse));
}

// Finds the nearest body along `vector` with the query tree; the hit's fraction is a share of that
// vector's length. Boxes are solved directly, and a start inside one gives fraction 0. Other
// shapes go through Bullet's ray test.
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
        const BodySlot& slot = d.slots[index];
        const btTransform& transform = slot.body->getWorldTransform();
        if (!slot.box) {
            btCollisionWorld::ClosestRayResultCallback result(from, from + dir);
            btCollisionWorld::rayTestSingle(
                btTransform(btMatrix3x3::getIdentity(), from), btTransform(btMatrix3x3::getIdentity(), from + dir),
                slot.body.get(), slot.collision, transform, result);
            const float fraction = float(result.m_closestHitFraction);
            // On an exact tie the lower slot index wins, so the answer does not depend on the
            // order in which the tree offers its candidates.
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
    const BodySlot& slot = d.slots[bestIndex];
    return RayHit {BodyId(bestIndex, slot.sequence), slot.userData, best};
}

// Replaces the contents of `hits` with the bodies that touch or overlap this one, sorted by slot
// index. The tree offers candidates by bounding box, then the shapes themselves are tested. For a
// stale id the list is left empty.
void BackendWorld::collideBody(BodyId id, std::vector<ShapeHit>& hits) const
{
    const Impl& d = *m_impl;
    hits.clear();
    const BodySlot* self = d.find(id);
    if (!self) {
        return;
    }
    d.refreshTree();
    const btTransform& ta = self->body->getWorldTransform();
    d.tree.forEachOverlap(d.boundsOf(*self), [&](uint32_t index) {
        if (index == id.index()) {
            return;
        }
        const BodySlot& other = d.slots[index];
        float depth;
        if (self->box && other.box) {
            depth = boxBoxDepth(ta, self->box->getHalfExtentsWithMargin(), other.body->getWorldTransform(),
                other.box->getHalfExtentsWithMargin());
        } else {
            // Keeps the largest depth among the contact points. It starts at -1, so a pair for
            // which Bullet reports no point fails the test below.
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

namespace {

btTransform poseOf(const Vec3& position, const Quat& rotation)
{
    return btTransform(btQuaternion(rotation.x, rotation.y, rotation.z, rotation.w), toBt(position));
}

// True when `point` lies strictly inside a convex part of the shape; gives the outward
// normal of the nearest surface and the compound child. Triangle meshes are hollow.
bool pointInside(const btCollisionShape* shape, const btTransform& transform, const btVector3& point,
    btVector3& normal, int& child)
{
    if (shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE) {
        const auto* compound = static_cast<const btCompoundShape*>(shape);
        for (int i = 0; i < compound->getNumChildShapes(); ++i) {
            // The recursive call writes its own child index here and it is dropped, so the caller
            // gets the index in the outermost compound.
            int inner = 0;
            if (pointInside(compound->getChildShape(i), transform * compound->getChildTransform(i), point, normal,
                    inner)) {
                child = i;
                return true;
            }
        }
        return false;
    }
    if (!shape->isConvex()) {
        return false;
    }
    const btVector3 local = transform.invXform(point);
    btVector3 localNormal(0.0f, 1.0f, 0.0f);
    switch (shape->getShapeType()) {
    case SPHERE_SHAPE_PROXYTYPE: {
        const btScalar r = static_cast<const btSphereShape*>(shape)->getRadius();
        const btScalar d2 = local.length2();
        // Written as a negated comparison so that a NaN distance also counts as outside; the tests
        // below do the same.
        if (!(d2 < r * r)) {
            return false;
        }
        if (d2 > 1e-12f) {
            localNormal = local / std::sqrt(d2);
        }
        break;
    }
    case BOX_SHAPE_PROXYTYPE: {
        const btVector3 half = static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin();
        float nearest = std::numeric_limits<float>::infinity();
        int axis = 1;
        for (int k = 0; k < 3; ++k) {
            // Distance from the point to the nearer face of this axis. With half extents 1, 2 and
            // 3 and a point at 0.9 on x, the gaps are 0.1, 2 and 3, so the outward normal is +x.
            const float gap = half[k] - std::fabs(local[k]);
            if (!(gap > 0.0f)) {
                return false;
            }
            if (gap < nearest) {
                nearest = gap;
                axis = k;
            }
        }
        localNormal.setZero();
        localNormal[axis] = local[axis] < 0.0f ? -1.0f : 1.0f;
        break;
    }
    case CAPSULE_SHAPE_PROXYTYPE: {
        const auto* capsule = static_cast<const btCapsuleShape*>(shape);
        const int up = capsule->getUpAxis();
        const btScalar halfHeight = capsule->getHalfHeight();
        btVector3 axisPoint(0.0f, 0.0f, 0.0f);
        // The nearest point on the capsule's inner segment. The capsule is a sphere swept along
        // that segment, so from here on the test is that of a sphere around this point.
        axisPoint[up] = std::clamp(local[up], -halfHeight, halfHeight);
        const btVector3 offset = local - axisPoint;
        const btScalar r = capsule->getRadius();
        if (!(offset.length2() < r * r)) {
            return false;
        }
        if (offset.length2() > 1e-12f) {
            localNormal = offset.normalized();
        } else {
            localNormal.setZero();
            // On the segment itself no sideways direction stands out, so another axis is chosen:
            // for a capsule along y it is z.
            localNormal[(up + 1) % 3] = 1.0f;
        }
        break;
    }
    default: {
        btGjkEpaSolver2::sResults results;
        // Other convex shapes have no closed formula here; a negative signed distance means
        // inside. Point and transform are both in world space, so the normal is too, and this case
        // returns without the rotation at the end.
        const btScalar distance = btGjkEpaSolver2::SignedDistance(
            point, 0.0f, static_cast<const btConvexShape*>(shape), transform, results);
        if (!(distance < 0.0f)) {
            return false;
        }
        const btVector3 out = results.witnesses[0] - point;
        normal = out.length2() > 1e-12f ? out.normalized() : btVector3(0.0f, 1.0f, 0.0f);
        return true;
    }
    }
    normal = transform.getBasis() * localNormal;
    return true;
}

// Cheap test against the broad-phase box, borders included, that saves the exact inside test for
// most bodies along a ray.
bool contains(const btBroadphaseProxy* proxy, const btVector3& point)
{
    return point.x() >= proxy->m_aabbMin.x() && point.x() <= proxy->m_aabbMax.x()
        && point.y() >= proxy->m_aabbMin.y() && point.y() <= proxy->m_aabbMax.y()
        && point.z() >= proxy->m_aabbMin.z() && point.z() <= proxy->m_aabbMax.z();
}

/// A hit's normal in world space, unit length unless it is (nearly) zero.
btVector3 worldHitNormal(const btCollisionObject* object, const btVector3& normal, bool inWorldSpace)
{
    btVector3 world = inWorldSpace ? normal : object->getWorldTransform().getBasis() * normal;
    if (world.length2() > 1e-12f)
        world.normalize();
    return world;
}

QueryHit hitOf(const std::vector<BodySlot>& slots, const btCollisionObject* object, float fraction,
    const btVector3& point, const btVector3& normal, int subShape)
{
    const uint32_t index = uint32_t(object->getUserIndex());
    const BodySlot& slot = slots[index];
    QueryHit hit;
    hit.body = BodyId(index, slot.sequence);
    hit.userData = slot.userData;
    hit.fraction = fraction;
    hit.point = fromBt(point);
    hit.normal = fromBt(normal);
    hit.subShape = std::max(subShape, 0);
    hit.sensor = slot.sensor;
    return hit;
}

// Shared filter step of the Bullet-based queries. The size check comes first because an object
// that never got a user index has -1, which becomes a huge unsigned number.
bool admitted(const std::vector<BodySlot>& slots, const QueryFilter& filter, const btBroadphaseProxy* proxy)
{
    const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    const uint32_t index = uint32_t(object->getUserIndex());
    return index < slots.size() && slots[index].body && filter.admits(viewOfSlot(slots[index], index));
}

// Entry of the segment o + t * dir (t in 0..1) into the box |x| <= half: the fraction and the
// outward normal of the face it enters through. False when it misses or starts inside.
// `inverse` holds 1 / dir per axis (any value where dir is 0).
bool segmentEntersBox(const btVector3& o, const btVector3& dir, const btVector3& inverse, const btVector3& half,
    float& fraction, btVector3& normal)
{
    float enter = -std::numeric_limits<float>::infinity();
    float exit = std::numeric_limits<float>::infinity();
    int axis = -1;
    for (int k = 0; k < 3; ++k) {
        if (dir[k] == 0.0f) {
            if (o[k] < -half[k] || o[k] > half[k]) {
                return false;
            }
            continue;
        }
        const float inv = inverse[k];
        float t1 = (-half[k] - o[k]) * inv;
        float t2 = (half[k] - o[k]) * inv;
        if (t1 > t2) {
            std::swap(t1, t2);
        }
        if (t1 > enter) {
            enter = t1;
            axis = k;
        }
        exit = std::min(exit, t2);
    }
    // No axis was crossed, the segment misses the box, or the entry lies outside the segment. A
    // start inside gives a negative entry and is refused; FilteredRay finds that case beforehand.
    if (axis < 0 || !(enter <= exit) || !(enter >= 0.0f) || !(enter <= 1.0f)) {
        return false;
    }
    // Turns a negative zero into a plain 0. Example: start -3, direction 4 and half size 1 give
    // fractions 0.5 and 1, so the segment enters at 0.5 through the face with normal -1.
    fraction = enter > 0.0f ? enter : 0.0f;
    normal.setZero();
    normal[axis] = dir[axis] > 0.0f ? -1.0f : 1.0f;
    return true;
}

btVector3 inverseOf(const btVector3& dir)
{
    btVector3 inverse(0.0f, 0.0f, 0.0f);
    for (int k = 0; k < 3; ++k) {
        if (dir[k] != 0.0f) {
            inverse[k] = 1.0f / dir[k];
        }
    }
    return inverse;
}

// Compounds up to this many children are walked child by child; larger ones keep Bullet's own tree.
constexpr int kAnalyticCompoundChildren = 8;

// Ray with the filter in the broad-phase step and our own solid test: Bullet misses
// convex shapes the ray starts in, so those are reported here at fraction 0.
// Boxes, alone or as the children of a small compound, are met exactly here as well:
// Bullet's iterative convex cast is many times slower on them and drifts on long rays.
class FilteredRay final : public btCollisionWorld::RayResultCallback {
public:
    FilteredRay(const std::vector<BodySlot>& slots, const QueryFilter& filter, const btVector3& from,
        const btVector3& to, bool keepAll)
        : m_slots(slots)
        , m_filter(filter)
        , m_from(from)
        , m_to(to)
        , m_motion(to - from)
        , m_inverseMotion(inverseOf(to - from))
        , m_keepAll(keepAll)
    {
        // For triangles, the collecting ray skips back faces, while the closest ray hits both
        // sides and keeps the normal as the triangle defines it.
        m_flags = keepAll ? btTriangleRaycastCallback::kF_FilterBackfaces
                          : btTriangleRaycastCallback::kF_KeepUnflippedNormal;
        if (!keepAll) {
            // A hit has to be below the current closest fraction, so starting just above 1 lets a
            // surface exactly at the end of the ray count.
            m_closestHitFraction = 1.0000001f;
        }
    }

    // Bullet's hook is const; the callback itself never is.
    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        // Screening also records hits, so a refusal does not mean the body was missed: it may
        // already have been answered in m_inside, m_hits or m_best.
        return const_cast<FilteredRay*>(this)->screen(proxy);
    }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
    {
        const btCollisionObject* object = result.m_collisionObject;
        const btVector3 normal = worldHitNormal(object, result.m_hitNormalLocal, normalInWorldSpace);
        // Bullet uses the same field for the triangle of a mesh and the child of a compound. Plain
        // shapes carry no such info and get 0.
        const int subShape = result.m_localShapeInfo ? result.m_localShapeInfo->m_triangleIndex : 0;
        return report(object, float(result.m_hitFraction), normal, subShape);
    }

    std::vector<QueryHit> m_inside;
    std::vector<QueryHit> m_hits;
    std::optional<QueryHit> m_best;

private:
    // False for bodies Bullet must not test: filtered out, started in, or met here.
    bool screen(btBroadphaseProxy* proxy)
    {
        if (!admitted(m_slots, m_filter, proxy)) {
            return false;
        }
        const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (castBoxes(object)) {
            return false;
        }
        if (contains(proxy, m_from)) {
            btVector3 normal;
            int child = 0;
            if (pointInside(object->getCollisionShape(), object->getWorldTransform(), m_from, normal, child)) {
                reportInside(object, normal, child);
                return false;
            }
        }
        return true;
    }

    void reportInside(const btCollisionObject* object, const btVector3& normal, int child)
    {
        m_inside.push_back(hitOf(m_slots, object, 0.0f, m_from, normal, child));
        // The closest query answers with the first start-inside hit: a fraction of 0 tells Bullet
        // to test no further objects.
        if (!m_keepAll)
            m_closestHitFraction = 0.0f;
    }

    // Meets a box or a compound of a few boxes, start inside included; false for any other shape.
    bool castBoxes(const btCollisionObject* object)
    {
        const btCollisionShape* shape = object->getCollisionShape();
        const btTransform& transform = object->getWorldTransform();
        struct Part {
            btTransform pose;
            const btBoxShape* box;
        };
        // Unturned boxes, the common case of static level geometry, skip the change of basis.
        bool aligned[kAnalyticCompoundChildren];
        Part parts[kAnalyticCompoundChildren];
        int count = 0;
        if (shape->getShapeType() == BOX_SHAPE_PROXYTYPE) {
            parts[count++] = {transform, static_cast<const btBoxShape*>(shape)};
        } else if (shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE) {
            const auto* compound = static_cast<const btCompoundShape*>(shape);
            const int children = compound->getNumChildShapes();
            if (children > kAnalyticCompoundChildren) {
                return false;
            }
            for (int i = 0; i < children; ++i) {
                if (compound->getChildShape(i)->getShapeType() != BOX_SHAPE_PROXYTYPE) {
                    return false;
                }
            }
            for (int i = 0; i < children; ++i) {
                parts[count++]
                    = {transform * compound->getChildTransform(i), static_cast<const btBoxShape*>(compound->getChildShape(i))};
            }
        } else {
            return false;
        }
        // Into each box's frame: v * basis is basis-transpose times v.
        btVector3 localFrom[kAnalyticCompoundChildren];
        for (int i = 0; i < count; ++i) {
            const btTransform& pose = parts[i].pose;
            // Exact comparison on purpose: any rotation, however small, takes the full change of
            // basis.
            aligned[i] = pose.getBasis() == btMatrix3x3::getIdentity();
            localFrom[i] = aligned[i] ? m_from - pose.getOrigin() : (m_from - pose.getOrigin()) * pose.getBasis();
            // Strictly inside: the nearest face gives the normal, as for every other solid.
            const btVector3 half = parts[i].box->getHalfExtentsWithMargin();
            float nearest = std::numeric_limits<float>::infinity();
            int axis = -1;
            for (int k = 0; k < 3; ++k) {
                const float gap = half[k] - std::fabs(localFrom[i][k]);
                if (!(gap > 0.0f)) {
                    axis = -1;
                    break;
                }
                if (gap < nearest) {
                    nearest = gap;
                    axis = k;
                }
            }
            if (axis >= 0) {
                btVector3 localNormal(0.0f, 0.0f, 0.0f);
                localNormal[axis] = localFrom[i][axis] < 0.0f ? -1.0f : 1.0f;
                reportInside(object, pose.getBasis() * localNormal, i);
                return true;
            }
        }
        // Runs after every child has been checked for a start inside, because that answer wins
        // over entering another child. When all hits are kept, each child box entered is reported
        // under its own index.
        for (int i = 0; i < count; ++i) {
            const btMatrix3x3& basis = parts[i].pose.getBasis();
            float fraction = 0.0f;
            btVector3 localNormal;
            // A direction is rotated but not shifted. Rotation keeps lengths, so fractions from
            // different boxes can be compared with each other and with Bullet's.
            const btVector3 motion = aligned[i] ? m_motion : m_motion * basis;
            const btVector3 inverse = aligned[i] ? m_inverseMotion : inverseOf(motion);
            if (!segmentEntersBox(localFrom[i], motion, inverse, parts[i].box->getHalfExtentsWithMargin(), fraction,
                    localNormal)) {
                continue;
            }
            if (!m_keepAll && !(fraction < m_closestHitFraction)) {
                continue;
            }
            report(object, fraction, aligned[i] ? localNormal : basis * localNormal, i);
        }
        return true;
    }

    // Records a hit and returns the fraction beyond which Bullet may ignore others. For all hits
    // that limit stays where it is, so nothing further away is cut off; for the closest hit it
    // shrinks to the new one.
    btScalar report(const btCollisionObject* object, float fraction, const btVector3& normal, int subShape)
    {
        btVector3 point;
        point.setInterpolate3(m_from, m_to, fraction);
        const QueryHit hit = hitOf(m_slots, object, fraction, point, normal, subShape);
        if (m_keepAll) {
            m_hits.push_back(hit);
            return m_closestHitFraction;
        }
        m_closestHitFraction = fraction;
        m_best = hit;
        return fraction;
    }

    const std::vector<BodySlot>& m_slots;
    const QueryFilter& m_filter;
    btVector3 m_from;
    btVector3 m_to;
    btVector3 m_motion;
    btVector3 m_inverseMotion;
    bool m_keepAll;
};

class FilteredSweep final : public btCollisionWorld::ConvexResultCallback {
public:
    // `skip` is held by reference, like the slots and the filter, so the caller's list has to
    // outlive the sweep.
    FilteredSweep(const std::vector<BodySlot>& slots, const QueryFilter& filter,
        const std::vector<QueryHit>& skip, bool keepAll)
        : m_slots(slots)
        , m_filter(filter)
        , m_skip(skip)
        , m_keepAll(keepAll)
    {
        if (!keepAll) {
            // Lets a hit exactly at the end of the sweep count, as in FilteredRay.
            m_closestHitFraction = 1.0000001f;
        }
    }

    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        if (!admitted(m_slots, m_filter, proxy)) {
            return false;
        }
        const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        const uint32_t index = uint32_t(object->getUserIndex());
        // Bodies already reported as start overlaps are not reported again.
        return std::none_of(m_skip.begin(), m_skip.end(), [&](const QueryHit& h) { return h.body.index() == index; });
    }

    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override
    {
        const btCollisionObject* object = result.m_hitCollisionObject;
        const btVector3 normal = worldHitNormal(object, result.m_hitNormalLocal, normalInWorldSpace);
        const int subShape = result.m_localShapeInfo ? result.m_localShapeInfo->m_triangleIndex : 0;
        const QueryHit hit
            = hitOf(m_slots, object, float(result.m_hitFraction), result.m_hitPointLocal, normal, subShape);
        if (m_keepAll) {
            m_hits.push_back(hit);
            return m_closestHitFraction;
        }
        m_closestHitFraction = result.m_hitFraction;
        m_best = hit;
        return result.m_hitFraction;
    }

    std::vector<QueryHit> m_hits;
    std::optional<QueryHit> m_best;

private:
    const std::vector<BodySlot>& m_slots;
    const QueryFilter& m_filter;
    const std::vector<QueryHit>& m_skip;
    bool m_keepAll;
};

// Contacts of a query object at one pose: the deepest per body and sub-shape, in the
// order the broad phase hands the bodies over.
class FilteredContacts final : public btCollisionWorld::ContactResultCallback {
public:
    FilteredContacts(const std::vector<BodySlot>& slots, const QueryFilter& filter,
        const btCollisionObject* query, bool touchingCounts)
        : m_slots(slots)
        , m_filter(filter)
        , m_query(query)
        , m_touchingCounts(touchingCounts)
    {
    }

    bool needsCollision(btBroadphaseProxy* proxy) const override { return admitted(m_slots, m_filter, proxy); }

    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* a, int, int indexA,
        const btCollisionObjectWrapper* b, int, int indexB) override
    {
        const float depth = -float(point.getDistance());
        // Contact points can lie slightly apart, and those are dropped. Depth exactly 0 is kept
        // for overlap queries but not for the start of a sweep, which leaves shapes that merely
        // touch to the sweep itself.
        if (m_touchingCounts ? !(depth >= 0.0f) : !(depth > 0.0f)) {
            return 0;
        }
        // Bullet may hand over the pair in either order. Everything taken from the point follows
        // from this test, and the normal is flipped so that it points from the body towards the
        // query shape.
        const bool queryIsA = a->getCollisionObject() == m_query;
        const btCollisionObject* object = queryIsA ? b->getCollisionObject() : a->getCollisionObject();
        const int subShape = std::max(queryIsA ? indexB : indexA, 0);
        const btVector3 onBody = queryIsA ? point.getPositionWorldOnB() : point.getPositionWorldOnA();
        btVector3 normal = queryIsA ? point.m_normalWorldOnB : -point.m_normalWorldOnB;
        normal = normal.length2() > 1e-12f ? normal.normalized() : btVector3(0.0f, 0.0f, 0.0f);
        QueryHit hit = hitOf(m_slots, object, 0.0f, onBody, normal, subShape);
        hit.penetrationDepth = depth;
        for (QueryHit& seen : m_hits) {
            if (seen.body == hit.body && seen.subShape == hit.subShape) {
                if (depth > seen.penetrationDepth) {
                    // Replaces the shallower contact in place, so the list keeps the order in
                    // which bodies and sub-shapes were first met.
                    seen = hit;
                }
                return 0;
            }
        }
        m_hits.push_back(hit);
        return 0;
    }

    std::vector<QueryHit> m_hits;

private:
    const std::vector<BodySlot>& m_slots;
    const QueryFilter& m_filter;
    const btCollisionObject* m_query;
    bool m_touchingCounts;
};

// A query shape on the stack; only the chosen kind is constructed.
class StackShape {
public:
    explicit StackShape(const QueryShape& shape)
    {
        switch (shape.kind) {
        case QueryShape::Kind::Sphere:
            m_shape = &m_sphere.emplace(shape.radius);
            break;
        case QueryShape::Kind::Box: {
            btBoxShape& box = m_box.emplace(toBt(shape.halfExtents));
            box.setMargin(shape.convexRadius);
            m_shape = &box;
            break;
        }
        case QueryShape::Kind::Capsule:
            // Bullet takes the full length of the cylindrical part, without the caps: a half
            // height of 0.5 becomes 1.
            m_shape = &m_capsule.emplace(shape.radius, 2.0f * shape.halfHeight);
            break;
        }
    }

    btConvexShape* get() { return m_shape; }

private:
    std::optional<btSphereShape> m_sphere;
    std::optional<btBoxShape> m_box;
    std::optional<btCapsuleShape> m_capsule;
    // Points into one of the members above, so an object of this class must not be copied: the
    // copy would still refer to the original's shape.
    btConvexShape* m_shape = nullptr;
};

// Tests the query shape at its start pose and returns the overlaps with the deepest first; equal
// depths keep the broad phase's order. The query object is never added to the world, so it cannot
// meet itself.
std::vector<QueryHit> startOverlaps(btCollisionWorld& world, const std::vector<BodySlot>& slots,
    btConvexShape* shape, const btTransform& pose, const QueryFilter& filter)
{
    btCollisionObject query;
    query.setCollisionShape(shape);
    query.setWorldTransform(pose);
    FilteredContacts contacts(slots, filter, &query, false);
    world.contactTest(&query, contacts);
    std::stable_sort(contacts.m_hits.begin(), contacts.m_hits.end(),
        [](const QueryHit& x, const QueryHit& y) { return x.penetrationDepth > y.penetrationDepth; });
    // The list is a member, not a local variable, so without the explicit move it would be copied.
    return std::move(contacts.m_hits);
}

} // namespace

std::optional<QueryHit> BackendWorld::rayClosest(
    const Vec3& origin, const Vec3& vector, const QueryFilter& filter) const
{
    const Impl& d = *m_impl;
    const btVector3 from = toBt(origin);
    const btVector3 to = from + toBt(vector);
    FilteredRay ray(d.slots, filter, from, to, false);
    d.world->rayTest(from, to, ray);
    // A start inside a solid comes before any surface hit, even one that an earlier body had
    // already left in m_best.
    if (!ray.m_inside.empty()) {
        return ray.m_inside.front();
    }
    return ray.m_best;
}

// Appends to `hits` without clearing it: first the solids the ray starts in, at fraction 0, then
// the surface hits by rising fraction.
void BackendWorld::rayAll(
    const Vec3& origin, const Vec3& vector, const QueryFilter& filter, std::vector<QueryHit>& hits) const
{
    const Impl& d = *m_impl;
    const btVector3 from = toBt(origin);
    const btVector3 to = from + toBt(vector);
    FilteredRay ray(d.slots, filter, from, to, true);
    d.world->rayTest(from, to, ray);
    std::sort(ray.m_hits.begin(), ray.m_hits.end(),
        [](const QueryHit& x, const QueryHit& y) { return x.fraction < y.fraction; });
    hits.reserve(hits.size() + ray.m_inside.size() + ray.m_hits.size());
    hits.insert(hits.end(), ray.m_inside.begin(), ray.m_inside.end());
    hits.insert(hits.end(), ray.m_hits.begin(), ray.m_hits.end());
}

std::optional<QueryHit> BackendWorld::castShapeClosest(const QueryShape& shape, const Vec3& position,
    const Quat& rotation, const Vec3& vector, const QueryFilter& filter) const
{
    const Impl& d = *m_impl;
    StackShape query(shape);
    const btTransform from = poseOf(position, rotation);
    // Bullet's sweep misses shapes that overlap at the start: test the start pose first.
    std::vector<QueryHit> overlaps = startOverlaps(*d.world, d.slots, query.get(), from, filter);
    // The deepest overlap is the answer, with fraction 0 and its penetration depth. Past this
    // point the list is empty, so the sweep has nothing to skip.
    if (!overlaps.empty()) {
        return overlaps.front();
    }
    btTransform to = from;
    to.setOrigin(from.getOrigin() + toBt(vector));
    FilteredSweep sweep(d.slots, filter, overlaps, false);
    d.world->convexSweepTest(query.get(), from, to, sweep);
    return sweep.m_best;
}

// Appends the start overlaps, deepest first, and then the bodies met on the way by rising
// fraction. A body in the first group is left out of the second, so it does not show up both as an
// overlap and as a sweep hit.
void BackendWorld::castShapeAll(const QueryShape& shape, const Vec3& position, const Quat& rotation,
    const Vec3& vector, const QueryFilter& filter, std::vector<QueryHit>& hits) const
{
    const Impl& d = *m_impl;
    StackShape query(shape);
    const btTransform from = poseOf(position, rotation);
    std::vector<QueryHit> overlaps = startOverlaps(*d.world, d.slots, query.get(), from, filter);
    btTransform to = from;
    to.setOrigin(from.getOrigin() + toBt(vector));
    FilteredSweep sweep(d.slots, filter, overlaps, true);
    d.world->convexSweepTest(query.get(), from, to, sweep);
    std::sort(sweep.m_hits.begin(), sweep.m_hits.end(),
        [](const QueryHit& x, const QueryHit& y) { return x.fraction < y.fraction; });
    hits.reserve(hits.size() + overlaps.size() + sweep.m_hits.size());
    hits.insert(hits.end(), overlaps.begin(), overlaps.end());
    hits.insert(hits.end(), sweep.m_hits.begin(), sweep.m_hits.end());
}

// Appends the deepest contact for each body and sub-shape at one pose, touching included, in the
// order Bullet reports them. Callers that need another order have to sort.
void BackendWorld::collideShape(const QueryShape& shape, const Vec3& position, const Quat& rotation,
    const QueryFilter& filter, std::vector<QueryHit>& hits) const
{
    const Impl& d = *m_impl;
    StackShape query(shape);
    btCollisionObject object;
    object.setCollisionShape(query.get());
    object.setWorldTransform(poseOf(position, rotation));
    FilteredContacts contacts(d.slots, filter, &object, true);
    d.world->contactTest(&object, contacts);
    hits.reserve(hits.size() + contacts.m_hits.size());
    hits.insert(hits.end(), contacts.m_hits.begin(), contacts.m_hits.end());
}

// Gives backend code the Bullet world itself. Bodies must still be added through createBody,
// because contact handling looks up a slot for every body it meets.
btDiscreteDynamicsWorld& BackendAccess::dynamicsWorld(BackendWorld& world)
{
    return *world.m_impl->world;
}

btRigidBody* BackendAccess::rigidBody(const BackendWorld& world, BodyId id)
{
    const BodySlot* slot = world.m_impl->find(id);
    return slot ? slot->body.get() : nullptr;
}

btTransform BackendAccess::originTransform(const BackendWorld& world, BodyId id)
{
    const BodySlot* slot = world.m_impl->find(id);
    return slot ? slot->originTransform() : btTransform::getIdentity();
}

btTransform BackendAccess::massFrame(const BackendWorld& world, BodyId id)
{
    const BodySlot* slot = world.m_impl->find(id);
    return slot && slot->framed ? slot->massFrame : btTransform::getIdentity();
}

int BackendAccess::layerMask(const BackendWorld& world, ObjectLayer layer)
{
    return int(world.m_impl->settings.layerMasks[std::min<ObjectLayer>(layer, 15)]);
}

} // namespace Solvarin::PhysicsBackend
