// "Solvarin.Ragdolls": project ragdolls owned by the calling module's entity. Every check runs before
// the world is touched.
#include "Modules/Services/Physics/ModuleRagdolls.h"

#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Physics/ModulePhysicsValues.h"
#include "Modules/Host/ModuleSlot.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Entity.h"

#include <array>
#include <string>
#include <vector>

namespace Solvarin {

namespace {

using namespace Modules::Physics;
using Modules::Host::run;

// This caps the parts that create accepts and sizes the fixed array in readParts, which also
// refuses any larger count, so both ends have to keep the same number.
constexpr size_t kMaxParts = 64;

using Modules::Host::inRange;

// Checks the fields that hold for the whole ragdoll; the parts are left to convert. The exact size
// comparison comes first, so a record of another layout is refused before its other fields are
// read. Layers run from 0 to 31, and a description needs 1 to 64 parts behind a non-null pointer.
bool acceptableRagdoll(const SVRagdollDescription& d)
{
    return d.structSize == sizeof(SVRagdollDescription) && d.collisionLayer <= 31
        && inRange(d.friction, 0.0f, 1000000.0f) && inRange(d.restitution, 0.0f, 1.0f)
        && inRange(d.linearDamping, 0.0f, 1.0f) && inRange(d.angularDamping, 0.0f, 1.0f) && d.parts
        && d.partCount >= 1 && d.partCount <= kMaxParts;
}

// Part `index` as the world's part, or false when a value is out of range.
bool convert(const SVRagdollPartDescription& p, size_t index, PhysicsWorld::RagdollPartDesc& out)
{
    // Part 0 is the root and must have parent -1; every later part names one before it. Parents
    // therefore precede their children and no cycle can form: parents -1, 0, 0, 2 pass, while part
    // 2 naming itself or part 3 is refused.
    const bool parentOk = index == 0 ? p.parent == -1 : p.parent >= 0 && size_t(p.parent) < index;
    // unitRotation stands last because it writes out.rotation on success, so a part that fails
    // another check leaves `out` untouched.
    if (!parentOk || !bounded(p.position, kPositionLimit) || !bounded(p.jointPosition, kPositionLimit)
        || !bounded(p.linearVelocity, kVelocityLimit) || !bounded(p.angularVelocity, kVelocityLimit)
        || !inRange(p.radius, 0.025f, 10000.0f) || !inRange(p.halfHeight, 0.01f, 10000.0f)
        || !inRange(p.mass, 0.25f, 1000000.0f) || !inRange(p.swingLimitDegrees, 5.0f, 175.0f)
        || !inRange(p.twistLimitDegrees, 3.0f, 175.0f)
        || !unitRotation(p.rotation.x, p.rotation.y, p.rotation.z, p.rotation.w, out.rotation))
        return false;
    // The part's name is its index in decimal, so part 3 is called "3".
    out.name = std::to_string(index);
    out.parent = p.parent;
    out.position = toVector(p.position);
    out.jointPosition = toVector(p.jointPosition);
    out.halfHeight = p.halfHeight;
    out.radius = p.radius;
    out.mass = p.mass;
    out.swingLimitDegrees = p.swingLimitDegrees;
    out.twistLimitDegrees = p.twistLimitDegrees;
    out.kinematic = false;
    out.linearVelocity = toVector(p.linearVelocity);
    out.angularVelocity = toVector(p.angularVelocity);
    return true;
}

// Returns the world's ragdoll id, or 0 when refused. A null owner needs no test of its own, since
// worldOf turns it into a null world.
uint64_t create(uint64_t entity, const SVRagdollDescription* description)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* owner = ModuleHost::resolveWritable(entity);
        PhysicsWorld* world = worldOf(owner);
        if (!world || !description || !acceptableRagdoll(*description))
            return 0;
        // The count is already known to be 1 to 64 here, which bounds the allocation. All parts
        // are converted before the world is called, so a bad part 5 leaves no half-built ragdoll.
        std::vector<PhysicsWorld::RagdollPartDesc> parts(description->partCount);
        for (size_t i = 0; i < parts.size(); ++i) {
            if (!convert(description->parts[i], i, parts[i]))
                return 0;
        }
        const PhysicsWorld::ProjectRagdollSettings settings {description->collisionLayer,
            description->collisionMask, description->friction, description->restitution,
            description->linearDamping, description->angularDamping};
        return world->createRagdoll(parts, owner, false, &settings);
    });
}

// Returns 1 on success, 0 when `out` is too small and -1 when refused. A null `out` with capacity
// 0 only asks for the count. With 15 parts and room for 10, the result is 0 and outCount is 15.
int32_t readParts(
    uint64_t entity, uint64_t ragdollId, SVRagdollPartState* out, size_t capacity, size_t* outCount)
{
    return run<int32_t>(
        -1,
        [&] {
            Entity* owner = ModuleHost::resolveWritable(entity);
            PhysicsWorld* world = worldOf(owner);
            if (!outCount || !world || (!out && capacity != 0))
                return -1;
            const size_t count = world->projectRagdollPartCount(owner, ragdollId);
            if (count == 0 || count > kMaxParts)
                return -1;
            *outCount = count;
            if (!out)
                return 1;
            if (capacity < count)
                return 0;
            // The states are read into a local array first, so a failed read leaves the caller's
            // records unwritten.
            std::array<PhysicsWorld::RagdollPartState, kMaxParts> states;
            if (!world->readProjectRagdoll(owner, ragdollId, states.data(), count)) {
                *outCount = 0;
                return -1;
            }
            for (size_t i = 0; i < count; ++i) {
                const PhysicsWorld::RagdollPartState& s = states[i];
                out[i] = {toRecord(s.position), toRecord(s.rotation), toRecord(s.linearVelocity),
                    toRecord(s.angularVelocity)};
            }
            return 1;
        },
        outCount);
}

uint32_t applyImpulse(uint64_t entity, uint64_t ragdollId, uint32_t part, SVVec3 impulse, SVVec3 point)
{
    return run<uint32_t>(0, [&]() -> uint32_t {
        Entity* owner = ModuleHost::resolveWritable(entity);
        PhysicsWorld* world = worldOf(owner);
        // A part count of 0 refuses every index, which covers an id the world does not report for
        // this owner. The index is also proved in range before the cast to int.
        if (!world || part >= world->projectRagdollPartCount(owner, ragdollId)
            || !bounded(impulse, kPositionLimit) || !bounded(point, kPositionLimit))
            return 0;
        world->applyRagdollImpulse(ragdollId, int(part), toVector(impulse), toVector(point));
        return 1;
    });
}

uint32_t destroy(uint64_t entity, uint64_t ragdollId)
{
    return run<uint32_t>(0, [&]() -> uint32_t {
        Entity* owner = ModuleHost::resolveWritable(entity);
        PhysicsWorld* world = worldOf(owner);
        // destroyRagdoll takes only the id, so this count, asked with the owner, is what ties the
        // ragdoll to the calling entity. Without it an id alone would be enough to destroy one.
        if (!world || world->projectRagdollPartCount(owner, ragdollId) == 0)
            return 0;
        world->destroyRagdoll(ragdollId);
        return 1;
    });
}

// The initialisers are positional: size, version, then the slots in the order the service struct
// declares them.
const SVRagdollsService kRagdolls {sizeof(SVRagdollsService), 1, create, readParts, applyImpulse, destroy};

} // namespace

const SVRagdollsService* ModulePhysicsComponents::ragdolls()
{
    return &kRagdolls;
}

} // namespace Solvarin
