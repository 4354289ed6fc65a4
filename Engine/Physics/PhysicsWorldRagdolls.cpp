/*
 * Builds ragdolls as jointed capsule bodies in the physics backend, steers them toward a given
 * pose and reports their motion. createRagdoll checks and repairs the part descriptions, creates
 * the bodies and files the result under a new id, which most of the other methods take to find it
 * again. A part keeps its index from the description list throughout. Project ragdolls also get a
 * record that counts against fixed limits, and a collision rule per body, so table entry, record
 * and rules have to be added and removed together.
 */
#include "Core/Math/Finite.h"
#include "Physics/Backend/BackendWorld.h"
#include "Physics/PhysicsMath.h"
#include "Physics/PhysicsSceneBridge.h"
#include "Physics/PhysicsWorld.h"
#include "Physics/PhysicsWorldTables.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace Solvarin {

using namespace PhysicsBackend;

namespace {

constexpr size_t kMaxProjectParts = 64;
constexpr size_t kMaxProjectRagdolls = 256;
constexpr size_t kMaxProjectRagdollsPerEntity = 32;
// The total can run out before the ragdoll count does: 64 ragdolls of 64 parts already use up 4096
// parts, well short of 256 ragdolls.
constexpr size_t kMaxProjectPartsTotal = 4096;
/// The lighter part of a joint is raised to at least this share of the heavier one: the
/// joint solver loses stiffness on larger mass ratios.
constexpr float kMinJointMassRatio = 1.0f / 8.0f;

// Process-wide: ids fit the backend's 32-bit collision group and start above the 32
// collider layers that ordinary bodies use as their group.
std::atomic<uint64_t> s_nextRagdollId {32};

// Checks the float fields of a part. A NaN has to be stopped here because the later std::max and
// std::clamp calls are not a dependable filter for it.
bool partFinite(const PhysicsWorld::RagdollPartDesc& p)
{
    return Math::finite(p.position) && Math::finite(p.rotation) && Math::finite(p.jointPosition)
        && Math::finite(p.linearVelocity) && Math::finite(p.angularVelocity) && std::isfinite(p.halfHeight)
        && std::isfinite(p.radius) && std::isfinite(p.mass) && std::isfinite(p.swingLimitDegrees)
        && std::isfinite(p.twistLimitDegrees);
}

// Closest distance between segments p0-p1 and q0-q1.
float segmentDistance(const Math::Vector3& p0, const Math::Vector3& p1, const Math::Vector3& q0,
    const Math::Vector3& q1)
{
    const Math::Vector3 d1 = p1 - p0;
    const Math::Vector3 d2 = q1 - q0;
    const Math::Vector3 r = p0 - q0;
    const float a = d1.dot(d1);
    const float e = d2.dot(d2);
    const float f = d2.dot(r);
    float s = 0.0f;
    float t = 0.0f;
    // Both segments have shrunk to points, so the distance between their starts is the answer.
    // Returning here also keeps the divisions by a and e below away from zero.
    if (a <= 1e-12f && e <= 1e-12f)
        return r.length();
    if (a <= 1e-12f) {
        // Only the first segment is a point: it is projected onto the second one and held to that
        // segment's ends.
        t = std::clamp(f / e, 0.0f, 1.0f);
    } else {
        const float c = d1.dot(r);
        if (e <= 1e-12f) {
            s = std::clamp(-c / a, 0.0f, 1.0f);
        } else {
            const float b = d1.dot(d2);
            const float denominator = a * e - b * b;
            // A denominator near zero means parallel segments, where many pairs are equally close,
            // so s = 0 is taken and t follows from it.
            s = denominator > 1e-12f ? std::clamp((b * f - c * e) / denominator, 0.0f, 1.0f) : 0.0f;
            t = (b * s + f) / e;
            // When t leaves 0 to 1 it is pinned to that end of the second segment, and s must be
            // solved again for the pinned point. Keeping the old s would overstate the distance.
            if (t < 0.0f) {
                t = 0.0f;
                s = std::clamp(-c / a, 0.0f, 1.0f);
            } else if (t > 1.0f) {
                t = 1.0f;
                s = std::clamp((b - c) / a, 0.0f, 1.0f);
            }
        }
    }
    return ((p0 + d1 * s) - (q0 + d2 * t)).length();
}

} // namespace

// Creates the tables on first use. Read-only methods test m_ragdolls instead, so a world without
// ragdolls never allocates them.
PhysicsWorld::RagdollTables& PhysicsWorld::ragdolls()
{
    if (!m_ragdolls)
        m_ragdolls = std::make_unique<RagdollTables>();
    return *m_ragdolls;
}

// Returns the new ragdoll's id, or 0 on failure. The tables' contents change only after the
// backend has built the ragdoll, so a failed call leaves no half-registered entry. With project
// settings the stricter ownership and limit checks apply, and the surface and damping values come
// from the caller instead of the built-in ones.
uint64_t PhysicsWorld::createRagdoll(
    const std::vector<RagdollPartDesc>& parts, Entity* entity, bool powered, const ProjectRagdollSettings* project)
{
    BackendWorld* backend = backendWorld();
    if (!backend || parts.empty())
        return 0;
    RagdollTables& tables = ragdolls();
    if (project) {
        // A project ragdoll needs an owner that the bridge resolves back to the same pointer in
        // the current scene, and it cannot be powered. The part total is tested with the new parts
        // included, so 4090 existing parts leave room for 6 more.
        if (!entity || powered || !m_bridge || !m_scene || m_bridge->findEntity(*m_scene, m_bridge->uuidOf(*entity)) != entity
            || parts.size() > kMaxProjectParts || tables.projects.size() >= kMaxProjectRagdolls
            || tables.projectParts + parts.size() > kMaxProjectPartsTotal)
            return 0;
        // No per-entity counter is kept; the owner's share is counted from the records, which are
        // capped at 256.
        size_t owned = 0;
        for (const auto& [id, record] : tables.projects)
            owned += record.owner == entity ? 1 : 0;
        if (owned >= kMaxProjectRagdollsPerEntity)
            return 0;
        if (!std::isfinite(project->friction) || !std::isfinite(project->restitution)
            || !std::isfinite(project->linearDamping) || !std::isfinite(project->angularDamping))
            return 0;
    }
    // Non-finite part data would create bodies at NaN.
    for (const RagdollPartDesc& part : parts) {
        if (!partFinite(part))
            return 0;
    }

    const size_t count = parts.size();
    RagdollSettings settings;
    settings.parts.resize(count);
    std::vector<Math::Quaternion> rotations(count);
    std::vector<float> masses(count);
    for (size_t i = 0; i < count; ++i) {
        const RagdollPartDesc& desc = parts[i];
        RagdollPartSettings& part = settings.parts[i];
        // A parent must come earlier in the list. A part that names itself, a later part or a
        // negative index becomes a root: part 2 with parent 5 gets -1. The single forward passes
        // below rely on this order.
        part.parent = desc.parent >= 0 && size_t(desc.parent) < i ? desc.parent : -1;
        rotations[i] = unitOrIdentity(desc.rotation);
        masses[i] = std::max(desc.mass, 0.25f);
        BodySettings& body = part.body;
        // The size floors here are repeated in the overlap test further down, so both must change
        // together or that test would measure other capsules than the ones created.
        body.shape = Shape::capsule(std::max(desc.halfHeight, 0.01f), std::max(desc.radius, 0.025f)).shape;
        if (!body.shape)
            return 0;
        body.position = toVec(desc.position);
        body.rotation = toQuat(rotations[i]);
        // The owner's address is the tag that sampleRagdollMotion compares to find the parts of an
        // entity.
        body.userData = uint64_t(reinterpret_cast<uintptr_t>(entity));
        body.layer = project ? ProjectRagdollLayer : powered ? PoweredRagdollLayer : MovingLayer;
        body.motionType = powered && desc.kinematic ? MotionType::Kinematic : MotionType::Dynamic;
        body.friction = project ? project->friction : 0.68f;
        body.restitution = project ? project->restitution : 0.02f;
        body.linearDamping = project ? project->linearDamping : 0.12f;
        body.angularDamping = project ? project->angularDamping : 0.34f;
        body.continuousCollision = true;
        body.allowSleeping = true;
        if (part.parent < 0)
            continue;
        const Math::Vector3 offset = desc.position - parts[size_t(part.parent)].position;
        // The twist axis runs from the parent's centre to this part's centre. Centres within 0.001
        // of each other give no usable direction, so the up axis stands in.
        const Math::Vector3 twist = offset.lengthSquared() <= 1e-6f ? Math::Vector3(0, 1, 0) : offset.normalized();
        // The cross product below vanishes when both vectors are parallel. A twist axis within
        // about 23 degrees of vertical (cosine above 0.92) therefore uses X as reference instead
        // of Y.
        const Math::Vector3 reference
            = std::fabs(twist.dot(Math::Vector3(0, 1, 0))) > 0.92f ? Math::Vector3(1, 0, 0) : Math::Vector3(0, 1, 0);
        part.jointPosition = toVec(desc.jointPosition);
        part.twistAxis = toVec(twist);
        part.planeAxis = toVec(reference.cross(twist).normalized());
        // Limits are clamped in degrees first and then converted, so a swing limit of 0 still
        // leaves 5 degrees of play and 200 becomes 175.
        part.swingLimit = std::clamp(desc.swingLimitDegrees, 5.0f, 175.0f) * kPhysicsDegreesToRadians;
        part.twistLimit = std::clamp(desc.twistLimitDegrees, 3.0f, 175.0f) * kPhysicsDegreesToRadians;
        // Unpowered joints get some friction to damp loose swinging; powered ones get none, so
        // friction does not oppose the drive toward the pose.
        part.frictionTorque = powered ? 0.0f : 0.35f;
        // Jointed neighbours overlap around their joint, and contacts between them would fight the
        // joint.
        settings.disabledPairs.emplace_back(uint32_t(part.parent), uint32_t(i));
    }
    // Parts that (nearly) touch at creation never collide.
    for (size_t i = 0; i < count; ++i) {
        // Half of the capsule's core segment, along its rotated local Y axis. The part position is
        // the middle of the segment, so the ends lie at position minus and plus this vector.
        const Math::Vector3 ai = rotations[i] * Math::Vector3(0, std::max(parts[i].halfHeight, 0.01f), 0);
        for (size_t j = i + 1; j < count; ++j) {
            // Jointed pairs were already disabled in the loop above; skipping them avoids
            // duplicate entries.
            if (settings.parts[j].parent == int32_t(i) || settings.parts[i].parent == int32_t(j))
                continue;
            const Math::Vector3 aj = rotations[j] * Math::Vector3(0, std::max(parts[j].halfHeight, 0.01f), 0);
            // Distance between the core segments less both radii gives the surface gap. Two parts
            // of radius 0.1 with segments 0.22 apart have a gap of 0.02, which is below 0.025, so
            // their pair is disabled.
            const float gap = segmentDistance(parts[i].position - ai, parts[i].position + ai, parts[j].position - aj,
                                  parts[j].position + aj)
                - std::max(parts[i].radius, 0.025f) - std::max(parts[j].radius, 0.025f);
            if (gap < 0.025f)
                settings.disabledPairs.emplace_back(uint32_t(i), uint32_t(j));
        }
    }
    // Stabilize: no joint joins parts of too different masses (kinematic parts do not count).
    for (size_t i = 0; i < count; ++i) {
        // Roots have no joint to balance. Parents precede children, so a raised mass carries down
        // the chain: masses 40, 2 and 0.25 in a row become 40, 5 and 0.625.
        const int32_t p = settings.parts[i].parent;
        if (p < 0 || settings.parts[i].body.motionType != MotionType::Dynamic
            || settings.parts[size_t(p)].body.motionType != MotionType::Dynamic)
            continue;
        masses[i] = std::max(masses[i], masses[size_t(p)] * kMinJointMassRatio);
        masses[size_t(p)] = std::max(masses[size_t(p)], masses[i] * kMinJointMassRatio);
    }
    for (size_t i = 0; i < count; ++i)
        settings.parts[i].body.mass = masses[i];

    // The id doubles as the collision group, so it must fit 32 bits. An id is used up even when
    // the backend then fails to create the ragdoll, and it is not handed out again.
    const uint64_t id = s_nextRagdollId.fetch_add(1);
    if (id > 0xFFFFFFFEull)
        return 0;
    settings.groupId = uint32_t(id);
    std::unique_ptr<Ragdoll> ragdoll = Ragdoll::create(*backend, settings);
    if (!ragdoll)
        return 0;
    for (size_t i = 0; i < count; ++i) {
        // Starting velocities go to dynamic parts only; kinematic parts take their motion from the
        // poses set in driveRagdollPose.
        if (settings.parts[i].body.motionType == MotionType::Dynamic)
            backend->setVelocity(ragdoll->body(i), toVec(parts[i].linearVelocity), toVec(parts[i].angularVelocity));
    }
    RagdollTables::Entry& entry = tables.ragdolls[id];
    entry.ragdoll = std::move(ragdoll);
    entry.owner = entity;
    entry.ownerId = entity && m_bridge ? m_bridge->uuidOf(*entity) : UUID(0);
    if (project) {
        // Record, part total and per-body rules are written together. destroyRagdoll takes the
        // same part count off again, which keeps the total in step with the records.
        tables.projects[id] = {entity, count};
        tables.projectParts += count;
        for (size_t i = 0; i < count; ++i)
            m_projectRigRules[entry.ragdoll->body(i).value()] = {project->collisionLayer, project->collisionMask};
    }
    return id;
}

// Removes a ragdoll of either sort; 0 and unknown ids are ignored, so destroying twice does no
// harm.
void PhysicsWorld::destroyRagdoll(uint64_t id)
{
    if (id == 0 || !m_ragdolls)
        return;
    const auto it = m_ragdolls->ragdolls.find(id);
    if (it == m_ragdolls->ragdolls.end())
        return;
    const Ragdoll& ragdoll = *it->second.ragdoll;
    // The rules are keyed by body id, so they must go while the ragdoll can still list its bodies.
    // For a ragdoll without project settings this erases nothing.
    for (size_t i = 0; i < ragdoll.partCount(); ++i)
        m_projectRigRules.erase(ragdoll.body(i).value());
    const auto project = m_ragdolls->projects.find(id);
    if (project != m_ragdolls->projects.end()) {
        m_ragdolls->projectParts -= project->second.partCount;
        m_ragdolls->projects.erase(project);
    }
    m_ragdolls->ragdolls.erase(it);
}

void PhysicsWorld::destroyProjectRagdolls(Entity* entity)
{
    if (!entity || !m_ragdolls)
        return;
    // Ids are collected first because destroyRagdoll erases from the map being walked, which would
    // invalidate the loop's iterator.
    std::vector<uint64_t> owned;
    for (const auto& [id, record] : m_ragdolls->projects) {
        if (record.owner == entity)
            owned.push_back(id);
    }
    // The records sit in an unordered map; sorting makes the destruction order the same as the
    // creation order.
    std::sort(owned.begin(), owned.end());
    for (uint64_t id : owned)
        destroyRagdoll(id);
}

// Compares owner pointers without following them. The ids come out in ascending order, and a null
// owner yields the ragdolls created without an entity.
std::vector<uint64_t> PhysicsWorld::ragdollsOf(const Entity* owner) const
{
    std::vector<uint64_t> ids;
    if (!m_ragdolls)
        return ids;
    for (const auto& [id, entry] : m_ragdolls->ragdolls) {
        if (entry.owner == owner)
            ids.push_back(id);
    }
    return ids;
}

// Zero stands for every refusal: no world, unknown id, a ragdoll that is not a project one, or a
// different owner. readProjectRagdoll uses it as its access check.
size_t PhysicsWorld::projectRagdollPartCount(Entity* entity, uint64_t id) const
{
    if (!entity || !m_ragdolls || !backendWorld())
        return 0;
    const auto it = m_ragdolls->projects.find(id);
    return it != m_ragdolls->projects.end() && it->second.owner == entity ? it->second.partCount : 0;
}

// The caller's count must equal the part count exactly, so a buffer sized for another ragdoll is
// refused. On failure the output is left untouched.
bool PhysicsWorld::readProjectRagdoll(Entity* entity, uint64_t id, RagdollPartState* out, size_t count) const
{
    const size_t parts = projectRagdollPartCount(entity, id);
    if (!out || parts == 0 || count != parts)
        return false;
    // The lookup can use at() because each project record is added and removed along with its
    // ragdoll entry.
    const Ragdoll& ragdoll = *m_ragdolls->ragdolls.at(id).ragdoll;
    for (size_t i = 0; i < parts; ++i) {
        const BodyState state = backendWorld()->state(ragdoll.body(i));
        out[i].position = fromVec(state.position);
        out[i].rotation = fromQuat(state.rotation);
        out[i].linearVelocity = fromVec(state.linearVelocity);
        out[i].angularVelocity = fromVec(state.angularVelocity);
    }
    return true;
}

// Takes one world-space target per part. Kinematic parts are moved to their target, while dynamic
// parts with a parent have their joint motor aimed at the matching relative rotation. Strength
// sets the motor frequency: negative or NaN gives 4.5, 0.5 gives 6.5, and 1 or more gives 8.5.
void PhysicsWorld::driveRagdollPose(
    uint64_t id, const std::vector<Math::Matrix4x4>& targets, float deltaTime, float strength)
{
    BackendWorld* backend = backendWorld();
    // The negated comparison also turns away a NaN time step.
    if (!backend || !m_ragdolls || !(deltaTime > 0.0f))
        return;
    const auto it = m_ragdolls->ragdolls.find(id);
    if (it == m_ragdolls->ragdolls.end())
        return;
    Ragdoll& ragdoll = *it->second.ragdoll;
    if (targets.empty() || targets.size() != ragdoll.partCount())
        return;
    // Bullet moves kinematic bodies to their pose at once; the clamped step is kept for
    // the pose's velocity, which the next step derives from the move.
    const float frequency = !(strength >= 0.0f) ? 4.5f : 4.5f + 4.0f * std::min(strength, 1.0f);
    // All target rotations are worked out before any part is driven, since a joint target needs
    // the parent's rotation as well as the part's own.
    std::vector<Math::Quaternion> rotations(targets.size());
    for (size_t i = 0; i < targets.size(); ++i) {
        const Math::Vector4 forward = targets[i].column(2);
        const Math::Vector4 up = targets[i].column(1);
        rotations[i] = unitOrIdentity(Math::Quaternion::LookRotation(
            Math::Vector3(-forward.x, -forward.y, -forward.z), Math::Vector3(up.x, up.y, up.z)));
    }
    for (size_t i = 0; i < targets.size(); ++i) {
        const BodyId body = ragdoll.body(i);
        if (backend->view(body).motionType == MotionType::Kinematic) {
            const Math::Vector3 position = targets[i].getTranslation();
            // A target with a non-finite position is skipped, which leaves the part at its last
            // pose.
            if (Math::finite(position))
                backend->setPose(body, toVec(position), toQuat(rotations[i]), false);
            continue;
        }
        const int32_t parent = ragdoll.parent(i);
        // A dynamic root has no joint to drive, so it keeps moving under the simulation alone.
        if (parent < 0)
            continue;
        // The motor works in the parent's frame. With the parent turned 30 degrees and the part 50
        // degrees about the same axis, the joint target is 20 degrees.
        const Math::Quaternion relative = unitOrIdentity(rotations[size_t(parent)].inverse() * rotations[i]);
        ragdoll.driveJoint(i, toQuat(relative), frequency);
        // A sleeping body would not follow its new joint target.
        backend->activate(body);
    }
}

bool PhysicsWorld::getRagdollVelocities(
    uint64_t id, std::vector<Math::Vector3>& linear, std::vector<Math::Vector3>& angular) const
{
    // Cleared before any check, so a failed call returns empty lists rather than old values.
    linear.clear();
    angular.clear();
    const BackendWorld* backend = backendWorld();
    if (!backend || !m_ragdolls)
        return false;
    const auto it = m_ragdolls->ragdolls.find(id);
    if (it == m_ragdolls->ragdolls.end())
        return false;
    const Ragdoll& ragdoll = *it->second.ragdoll;
    for (size_t i = 0; i < ragdoll.partCount(); ++i) {
        const BodyState state = backend->state(ragdoll.body(i));
        linear.push_back(fromVec(state.linearVelocity));
        angular.push_back(fromVec(state.angularVelocity));
    }
    return true;
}

bool PhysicsWorld::getRagdollTransforms(uint64_t id, std::vector<Math::Matrix4x4>& out) const
{
    out.clear();
    const BackendWorld* backend = backendWorld();
    if (!backend || !m_ragdolls)
        return false;
    const auto it = m_ragdolls->ragdolls.find(id);
    if (it == m_ragdolls->ragdolls.end())
        return false;
    const Ragdoll& ragdoll = *it->second.ragdoll;
    // Matrices are in part order with unit scale, the same order driveRagdollPose expects for its
    // targets.
    for (size_t i = 0; i < ragdoll.partCount(); ++i) {
        Vec3 position;
        Quat rotation;
        backend->pose(ragdoll.body(i), position, rotation);
        out.push_back(Math::Matrix4x4::TRS(fromVec(position), fromQuat(rotation), {1.0f, 1.0f, 1.0f}));
    }
    return true;
}

// The impulse acts at a world point, so an off-centre hit also spins the part. Non-finite vectors,
// unknown ids and part indices out of range are ignored.
void PhysicsWorld::applyRagdollImpulse(uint64_t id, int part, const Math::Vector3& impulse, const Math::Vector3& point)
{
    BackendWorld* backend = backendWorld();
    if (!backend || !m_ragdolls || !Math::finite(impulse) || !Math::finite(point))
        return;
    const auto it = m_ragdolls->ragdolls.find(id);
    if (it == m_ragdolls->ragdolls.end() || part < 0 || size_t(part) >= it->second.ragdoll->partCount())
        return;
    backend->addImpulseAt(it->second.ragdoll->body(size_t(part)), toVec(impulse), toVec(point));
}

float PhysicsWorld::ragdollMotorFrequency(uint64_t id, int part) const
{
    if (!m_ragdolls || part < 0)
        return 0.0f;
    const auto it = m_ragdolls->ragdolls.find(id);
    return it == m_ragdolls->ragdolls.end() ? 0.0f : it->second.ragdoll->motorFrequency(size_t(part));
}

// Finds the part closest to worldPoint among the ragdolls tagged with this entity and gives the
// velocity of that part at the point. Returns false, with the outputs unchanged, when no part
// matches.
bool PhysicsWorld::sampleRagdollMotion(
    Entity* entity, const Math::Vector3& worldPoint, Math::Vector3& linear, Math::Vector3& angular) const
{
    const BackendWorld* backend = backendWorld();
    if (!entity || !backend || !m_ragdolls)
        return false;
    const uint64_t bits = uint64_t(reinterpret_cast<uintptr_t>(entity));
    bool found = false;
    float nearest = 0.0f;
    for (const auto& [id, entry] : m_ragdolls->ragdolls) {
        for (size_t i = 0; i < entry.ragdoll->partCount(); ++i) {
            const BodyId body = entry.ragdoll->body(i);
            if (backend->userData(body) != bits)
                continue;
            const Math::Vector3 center = fromVec(backend->centerOfMass(body));
            const float distance = (center - worldPoint).lengthSquared();
            // The first match is taken whatever its distance. On a tie the earlier part stays,
            // which makes the result repeatable because ragdolls are walked by id.
            if (found && !(distance < nearest))
                continue;
            found = true;
            nearest = distance;
            const BodyState state = backend->state(body);
            angular = fromVec(state.angularVelocity);
            // A point on a spinning body moves faster than its centre. With angular velocity (0,
            // 2, 0) and a point 0.5 along X from the centre, the spin adds (0, 0, -1).
            linear = fromVec(state.linearVelocity) + angular.cross(worldPoint - center);
        }
    }
    return found;
}

} // namespace Solvarin
