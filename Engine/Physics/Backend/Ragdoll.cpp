/*
 * Builds a jointed set of bodies in a Bullet world and applies joint friction or motor torques to
 * it on every simulation step. Ragdoll::create() checks the part order, installs the pair table,
 * creates the bodies, then the joints, and finally registers Impl as a Bullet action. From then on
 * Bullet calls step(), which picks motor or friction for each joint from the state driveJoint()
 * sets. Bodies, joints and settings.parts share one index, and release() undoes everything in
 * reverse dependency order.
 */
#include "Physics/Backend/Ragdoll.h"

#include "Physics/Backend/BackendAccess.h"
#include "Physics/Backend/BulletConversions.h"

#include <BulletDynamics/Dynamics/btActionInterface.h>

#include <algorithm>
#include <cmath>

namespace Solvarin::PhysicsBackend {

/// A joint's constraint and its motor. Outside the anonymous namespace because `Ragdoll::Impl` holds it.
struct RagdollJoint {
    // Null for a root part, which keeps its slot so that joint and part indices stay equal.
    std::unique_ptr<btConeTwistConstraint> constraint;
    float frictionTorque = 0.0f;
    bool motorOn = false;
    float frequency = 0.0f;
    btQuaternion target = btQuaternion::getIdentity();
};

namespace {

// Inverse rotational inertia of a body turning about a world point it is pinned at: the
// joint turns the parts about their anchor, not about their centres of mass.
btMatrix3x3 inverseInertiaAbout(const btRigidBody& body, const btVector3& anchor)
{
    btMatrix3x3 zero;
    zero.setZero();
    // A body without inverse mass does not give way to an impulse, so it contributes nothing to
    // the sum step() forms.
    if (body.getInvMass() <= 0.0f) {
        return zero;
    }
    const btMatrix3x3& invInertia = body.getInvInertiaTensorWorld();
    if (std::fabs(invInertia.determinant()) < 1e-30f) {
        return zero;
    }
    btMatrix3x3 inertia = invInertia.inverse();
    const btVector3 r = body.getCenterOfMassPosition() - anchor;
    const float mass = 1.0f / body.getInvMass();
    const float r2 = r.length2();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Parallel-axis rule, moving the inertia from the centre of mass to the anchor. With
            // mass 2 and r = (0, 1, 0) it adds 2 to the x and z diagonal terms and nothing to y.
            inertia[i][j] += mass * ((i == j ? r2 : 0.0f) - r[i] * r[j]);
        }
    }
    return inertia.inverse();
}

} // namespace

struct Ragdoll::Impl final : btActionInterface {
    BackendWorld& world;
    RagdollSettings settings;
    std::vector<BodyId> bodies;
    std::vector<RagdollJoint> joints;
    // Lets release() run on a ragdoll whose creation stopped before the action was registered.
    bool actionAdded = false;

    Impl(BackendWorld& backend, const RagdollSettings& ragdoll)
        : world(backend)
        , settings(ragdoll)
    {
    }

    void updateAction(btCollisionWorld*, btScalar dt) override { step(float(dt)); }
    void debugDraw(btIDebugDraw*) override {}

    void step(float dt)
    {
        // Written as a negated comparison so that a NaN step is rejected too.
        if (!(dt > 0.0f)) {
            return;
        }
        for (size_t i = 0; i < joints.size(); ++i) {
            RagdollJoint& joint = joints[i];
            if (!joint.constraint) {
                continue;
            }
            btRigidBody* child = BackendAccess::rigidBody(world, bodies[i]);
            btRigidBody* parent = BackendAccess::rigidBody(world, bodies[size_t(settings.parts[i].parent)]);
            // A pair is skipped only when both parts sleep; one active part is enough to need the
            // torque.
            if (!child || !parent || (!child->isActive() && !parent->isActive())) {
                continue;
            }
            // The constraint's B frame is relative to the child's centre of mass, hence the
            // centre-of-mass transform here.
            const btVector3 anchor = child->getCenterOfMassTransform() * joint.constraint->getBFrame().getOrigin();
            const btMatrix3x3 invInertia = inverseInertiaAbout(*child, anchor) + inverseInertiaAbout(*parent, anchor);
            if (joint.motorOn) {
                drive(joint, *child, *parent, invInertia, dt);
            } else if (joint.frictionTorque > 0.0f) {
                const btVector3 relative = child->getAngularVelocity() - parent->getAngularVelocity();
                const float speed = relative.length();
                if (speed > 1e-6f) {
                    const btVector3 direction = relative / speed;
                    // Change of relative spin per unit of impulse along this direction, so speed /
                    // k is the impulse that stops the relative spin.
                    const float k = direction.dot(invInertia * direction);
                    if (k > 0.0f) {
                        // Friction may stop the motion but not reverse it, and may not exceed its
                        // torque over the step. With speed 2, k 4 and a torque of 10 at dt 1/60,
                        // stopping needs 0.5 but only about 0.167 is applied.
                        const float impulse = std::min(speed / k, joint.frictionTorque * dt);
                        // Equal and opposite impulses leave the pair's total angular momentum
                        // unchanged.
                        child->applyTorqueImpulse(-direction * impulse);
                        parent->applyTorqueImpulse(direction * impulse);
                    }
                }
            }
        }
    }

    // An implicit spring-damper on the rotation error between the child and its target
    // in the parent's frame: stable at any frequency the step allows.
    void drive(const RagdollJoint& joint, btRigidBody& child, btRigidBody& parent,
        const btMatrix3x3& invInertia, float dt)
    {
        // The index comes from the element's address, so `joint` must be a reference into
        // `joints`, not a copy.
        const size_t childIndex = size_t(&joint - joints.data());
        const btQuaternion parentRotation
            = BackendAccess::originTransform(world, bodies[size_t(settings.parts[childIndex].parent)]).getRotation();
        const btQuaternion childRotation = BackendAccess::originTransform(world, bodies[childIndex]).getRotation();
        // World-space rotation that carries the child from its present orientation to the wanted
        // one, parent rotation times target.
        btQuaternion error = (parentRotation * joint.target) * childRotation.inverse();
        // q and -q are the same rotation; a non-negative w selects the shorter way round. An error
        // of 350 degrees becomes 10 degrees the other way.
        if (error.w() < 0.0f) {
            error = -error;
        }
        error.normalize();
        const float angle = 2.0f * std::acos(std::clamp(float(error.w()), -1.0f, 1.0f));
        const btVector3 vector(error.x(), error.y(), error.z());
        const float s = vector.length();
        // Near zero the axis has no usable direction and the division would blow up, so the error
        // counts as none.
        const btVector3 rotationError = s > 1e-9f ? vector * (angle / s) : btVector3(0, 0, 0);
        const btVector3 relative = child.getAngularVelocity() - parent.getAngularVelocity();
        const float omega = 2.0f * kPi * joint.frequency;
        const float c = 2.0f * settings.motorDamping * omega * dt;
        const float k = omega * omega * dt * dt;
        // Spring and damper are evaluated at the end of the step, which puts c and k in the
        // divisor and bounds the gain. At 2 Hz, damping 0.85 and dt 1/60, omega * dt is about
        // 0.209, k 0.044, c 0.356 and the divisor 1.4. At very high frequency the change tends to
        // rotationError / dt - relative, closing the error in one step.
        const btVector3 change = (rotationError * (omega * omega * dt) - relative * (c + k)) / (1.0f + c + k);
        // Without an invertible matrix, as when neither part can turn, no impulse can produce the
        // change.
        if (std::fabs(invInertia.determinant()) < 1e-20f) {
            return;
        }
        // Inverting the summed inverse inertias gives the pair's effective inertia, which turns a
        // change of relative spin into an impulse.
        const btVector3 impulse = invInertia.inverse() * change;
        child.applyTorqueImpulse(impulse);
        parent.applyTorqueImpulse(-impulse);
    }

    // Also works on a half-built ragdoll and may run twice, because flags and lists are cleared on
    // the way. The action goes first as it uses the bodies, then the constraints that refer to
    // them, then the bodies.
    void release()
    {
        btDiscreteDynamicsWorld& dynamics = BackendAccess::dynamicsWorld(world);
        if (actionAdded) {
            dynamics.removeAction(this);
            actionAdded = false;
        }
        for (RagdollJoint& joint : joints) {
            if (joint.constraint) {
                // The world holds a raw pointer, so the constraint leaves the world before it is
                // destroyed.
                dynamics.removeConstraint(joint.constraint.get());
                joint.constraint.reset();
            }
        }
        for (BodyId id : bodies) {
            world.destroyBody(id);
        }
        bodies.clear();
        world.setGroupPairTable(settings.groupId, nullptr);
    }
};

Ragdoll::Ragdoll(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

std::unique_ptr<Ragdoll> Ragdoll::create(BackendWorld& world, const RagdollSettings& settings)
{
    // Runs before the world is touched, so this failure needs no cleanup. Part 2 may name 0, 1 or
    // a negative value for a root, but not 2 or 3.
    for (size_t i = 0; i < settings.parts.size(); ++i) {
        if (settings.parts[i].parent >= int32_t(i)) {
            return nullptr;
        }
    }
    auto impl = std::make_unique<Impl>(world, settings);
    std::unique_ptr<Ragdoll> ragdoll(new Ragdoll(std::move(impl)));
    Impl& d = *ragdoll->m_impl;
    auto table = std::make_shared<GroupPairTable>(uint32_t(settings.parts.size()));
    for (const auto& [a, b] : settings.disabledPairs) {
        table->disable(a, b);
    }
    // In place before the first part enters the world under this group.
    world.setGroupPairTable(settings.groupId, table);
    for (size_t i = 0; i < settings.parts.size(); ++i) {
        BodySettings body = settings.parts[i].body;
        body.groupId = settings.groupId;
        // The sub-group must equal the part index, since disabledPairs filled the table with part
        // indices.
        body.subGroupId = uint32_t(i);
        const std::optional<BodyId> id = world.createBody(body, true);
        if (!id) {
            // Removes the bodies made so far. The destructor calls release() again on return, by
            // then with empty lists.
            d.release();
            return nullptr;
        }
        d.bodies.push_back(*id);
    }
    btDiscreteDynamicsWorld& dynamics = BackendAccess::dynamicsWorld(world);
    // Sized once, after all bodies exist.
    d.joints.resize(settings.parts.size());
    for (size_t i = 0; i < settings.parts.size(); ++i) {
        const RagdollPartSettings& part = settings.parts[i];
        if (part.parent < 0) {
            continue;
        }
        btRigidBody* parent = BackendAccess::rigidBody(world, d.bodies[size_t(part.parent)]);
        btRigidBody* child = BackendAccess::rigidBody(world, d.bodies[i]);
        const btVector3 twist = toBt(part.twistAxis).normalized();
        const btVector3 plane = toBt(part.planeAxis).normalized();
        const btVector3 normal = twist.cross(plane);
        btTransform joint;
        joint.setOrigin(toBt(part.jointPosition));
        // The constructor takes rows, so the three axes end up as columns. Twist comes first
        // because Bullet's cone-twist joint twists about its local x axis.
        joint.setBasis(btMatrix3x3(twist.x(), plane.x(), normal.x(), twist.y(), plane.y(), normal.y(), twist.z(),
            plane.z(), normal.z()));
        // Both frames derive from the same world-space joint, so the pose at creation is the
        // joint's zero swing and twist.
        const btTransform inParent = parent->getCenterOfMassTransform().inverse() * joint;
        const btTransform inChild = child->getCenterOfMassTransform().inverse() * joint;
        auto constraint = std::make_unique<btConeTwistConstraint>(*parent, *child, inParent, inChild);
        // Equal limits for both swing directions make the cone round.
        constraint->setLimit(part.swingLimit, part.swingLimit, part.twistLimit);
        constraint->setOverrideNumSolverIterations(settings.solverIterations);
        // Joined parts are kept apart by the pair table, not by Bullet's per-body links.
        dynamics.addConstraint(constraint.get(), false);
        d.joints[i].constraint = std::move(constraint);
        d.joints[i].frictionTorque = part.frictionTorque;
    }
    // Bullet keeps this raw pointer; Impl lives on the heap, so its address holds until release()
    // removes it.
    dynamics.addAction(&d);
    d.actionAdded = true;
    return ragdoll;
}

Ragdoll::~Ragdoll()
{
    // Reaches into the world, which must therefore still exist.
    m_impl->release();
}

size_t Ragdoll::partCount() const
{
    return m_impl->settings.parts.size();
}

BodyId Ragdoll::body(size_t part) const
{
    return part < m_impl->bodies.size() ? m_impl->bodies[part] : BodyId();
}

int32_t Ragdoll::parent(size_t part) const
{
    return part < m_impl->settings.parts.size() ? m_impl->settings.parts[part].parent : -1;
}

void Ragdoll::driveJoint(size_t part, const Quat& relative, float frequency)
{
    if (part >= m_impl->joints.size() || !m_impl->joints[part].constraint) {
        return;
    }
    RagdollJoint& joint = m_impl->joints[part];
    // From the next step the motor replaces friction on this joint. Calling again only changes
    // target and frequency.
    joint.motorOn = true;
    joint.frequency = frequency;
    joint.target = btQuaternion(relative.x, relative.y, relative.z, relative.w);
}

float Ragdoll::motorFrequency(size_t part) const
{
    return part < m_impl->joints.size() && m_impl->joints[part].motorOn ? m_impl->joints[part].frequency : 0.0f;
}

} // namespace Solvarin::PhysicsBackend
