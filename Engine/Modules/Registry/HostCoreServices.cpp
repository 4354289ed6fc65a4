/*
 * Implements the functions that game modules call through plain function-pointer tables, covering
 * entities, transforms, physics, time, assets, project services and noise. Entities cross this
 * boundary as 64-bit handles: a slot turns the handle back into an Entity, checks the remaining
 * arguments, then calls the engine and reports the outcome as an integer, a handle or a pointer.
 * Slots that change an entity go through ModuleHost::resolveWritable, while several plain readers
 * use the weaker resolve. The work runs inside the run wrapper, which is given the value that
 * stands for failure. The constant tables near the end bind these functions to their slots, and
 * the accessors after them expose the tables as untyped pointers.
 */
#include "Modules/Registry/HostCoreServices.h"

#include "Assets/PakArchive.h"
#include "Core/Files/FileBytes.h"
#include "Core/Log.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Core/Time.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/Services/Interactions/ModuleInput.h"
#include "Modules/Services/Physics/ModulePhysicsValues.h"
#include "Physics/PhysicsRaycastHit.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace Solvarin {

namespace {

namespace fs = std::filesystem;
using Modules::Physics::worldOf;
using Modules::Host::run;

// Degrees per radian, about 57.2958. Transform reads multiply by it and writes divide by it,
// because modules exchange Euler angles in degrees while Transform keeps radians.
constexpr float kDegrees = 180.0f / std::numbers::pi_v<float>;
/// A module reads an asset whole into memory of its own; a larger file is refused before anything is
/// allocated.
constexpr uint64_t kMaxModuleAssetBytes = uint64_t(1) << 30;

using Modules::Host::finite;
using Modules::Host::usableLength;

using Modules::Physics::toRecord;
using Modules::Physics::toVector;

// Target resolution: writable and in the owner's scene object.
Entity* ownedTarget(Entity* owner, uint64_t handle)
{
    // The handle must pass the writable check before its scene is compared, so a resolvable but
    // read-only entity is refused as well.
    Entity* entity = ModuleHost::resolveWritable(handle);
    // A null owner yields null rather than matching an entity that has no scene.
    return entity && owner && entity->getScene() == owner->getScene() ? entity : nullptr;
}

// "0x"-prefixed or bare 1 to 16 hexadecimal digits.
bool parseUuid(std::string_view text, uint64_t& value)
{
    // Stripping happens before the length test, so the prefix does not count towards the 16 digits
    // and a bare "0x" ends up empty and is refused.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    // Sixteen digits of four bits fill the 64-bit value exactly, so the shifts below cannot push a
    // digit out.
    if (text.empty() || text.size() > 16)
        return false;
    // The output is overwritten before the digits are checked. Text such as "12g" returns false
    // with 0x12 left in value, so callers must go by the return value.
    value = 0;
    for (const char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        // Each digit moves the earlier ones up four bits: "1f" gives 1, then 1 * 16 + 15 = 31.
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    return true;
}

// ---- Host table ----

int32_t isEntityValid(uint64_t entity)
{
    return run<int32_t>(0, [&] { return ModuleHost::resolve(entity) ? 1 : 0; });
}

uint64_t entitySceneId(uint64_t entity)
{
    // Zero covers both a handle that does not resolve and an entity that belongs to no scene.
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* resolved = ModuleHost::resolve(entity);
        return resolved && resolved->getScene() ? resolved->getScene()->getUUID().value() : 0;
    });
}

// Leaves the record as it was on failure.
int32_t readTransform(uint64_t entity, SVTransform* out)
{
    return run<int32_t>(0, [&] {
        Entity* resolved = out ? ModuleHost::resolve(entity) : nullptr;
        const Transform* transform = resolved ? resolved->getTransform() : nullptr;
        if (!transform)
            return 0;
        const Math::Vector3 p = transform->getLocalPosition();
        // A stored angle of pi / 2 reaches the module as 90. Position, angles and scale here are
        // all relative to the parent; readWorldTransform gives the world-space values.
        const Math::Vector3 e = transform->getLocalEulerAngles() * kDegrees;
        const Math::Vector3 s = transform->getLocalScale();
        *out = SVTransform {{p.x, p.y, p.z}, {e.x, e.y, e.z}, {s.x, s.y, s.z}};
        return 1;
    });
}

int32_t writeTransform(uint64_t entity, const SVTransform* in)
{
    return run<int32_t>(0, [&] {
        Entity* resolved = in ? ModuleHost::resolveWritable(entity) : nullptr;
        Transform* transform = resolved ? resolved->getTransform() : nullptr;
        if (!transform)
            return 0;
        // The checks and the setters both work from this one copy, so the values that were tested
        // are the values that get applied.
        const SVTransform v = *in;
        // All nine numbers are tested before the first setter runs, so a record with one NaN or
        // infinity leaves the transform wholly unchanged instead of half written.
        if (!finite({v.position[0], v.position[1], v.position[2], v.rotation[0], v.rotation[1], v.rotation[2],
                v.scale[0], v.scale[1], v.scale[2]}))
            return 0;
        transform->setLocalPosition({v.position[0], v.position[1], v.position[2]});
        // Undoes the conversion made by readTransform: 90 degrees becomes about 1.5708 radians.
        transform->setLocalEulerAngles(
            Math::Vector3 {v.rotation[0], v.rotation[1], v.rotation[2]} / kDegrees);
        transform->setLocalScale({v.scale[0], v.scale[1], v.scale[2]});
        return 1;
    });
}

// Looks the text up as an id first and as a name second, within the scene of the owner.
uint64_t findEntity(uint64_t owner, const char* nameOrId)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* resolved = nameOrId ? ModuleHost::resolveWritable(owner) : nullptr;
        if (!resolved)
            return 0;
        Scene* scene = resolved->getScene();
        Entity* found = nullptr;
        uint64_t uuid = 0;
        // A name made up only of hexadecimal digits also parses as an id. "face" is tried as
        // 0xface, and the name search still runs when no entity has that id.
        if (parseUuid(nameOrId, uuid))
            found = scene->findEntity(UUID(uuid));
        if (!found)
            found = scene->findEntityByName(nameOrId);
        // An entity that exists but may not be mutated returns 0, which the caller cannot tell
        // apart from no match.
        const uint64_t handle = found ? handleFor(found) : 0;
        return handle && ModuleHost::canMutate(handle) ? handle : 0;
    });
}

int32_t isKeyHeld(uint32_t key)
{
    return run<int32_t>(0, [&] { return ModuleInput::keyState(key, 0) ? 1 : 0; });
}

// Level 0 logs as information, 1 as a warning and 2 or higher as an error.
void log(uint32_t level, const char* text)
{
    run<int>(0, [&] {
        // Calls from another thread are dropped silently.
        if (!ModuleHost::onOwnerThread())
            return 0;
        // Through the process log, so hosts with a console (the editor) see the game's lines too.
        const LogLevel severity
            = level > 1 ? LogLevel::Error : level == 1 ? LogLevel::Warning : LogLevel::Info;
        // Null text becomes an empty string, since appending a null pointer to a std::string is
        // undefined; the line then holds the prefix alone.
        Log::write(severity, std::string("[GameModule] ") + (text ? text : ""));
        return 0;
    });
}

// ---- "Solvarin.World" ----

uint64_t createEntity(uint64_t owner, const char* name, int32_t transient)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        // The name may be empty but not null, and its limit is 1024 bytes without the terminator.
        // Both tests come before the owner is resolved.
        Entity* resolved = name && std::strlen(name) <= 1024 ? ModuleHost::resolveWritable(owner) : nullptr;
        if (!resolved)
            return 0;
        Scene& scene = *resolved->getScene();
        // Raised depth: the entity joins at the scene's next flush however the call is nested.
        Scene::IterationScope iteration(scene);
        Entity* created = scene.createEntityWithState(name, true);
        if (!created)
            return 0;
        // The flag is set before the handle is handed out, so the module does not see the entity
        // without it.
        created->setTransient(transient != 0);
        return handleFor(created);
    });
}

int32_t destroyEntity(uint64_t entity)
{
    return run<int32_t>(0, [&] {
        Entity* resolved = ModuleHost::resolveWritable(entity);
        // The result is 1 only when the scene accepts the request, so a refused request and an
        // unresolved handle both read as 0.
        return resolved && resolved->getScene()->requestDestroyEntity(resolved) ? 1 : 0;
    });
}

int32_t readWorldTransform(uint64_t entity, SVWorldTransform* out)
{
    return run<int32_t>(
        0,
        [&] {
            Entity* resolved = out ? ModuleHost::resolve(entity) : nullptr;
            const Transform* transform = resolved ? resolved->getTransform() : nullptr;
            if (!transform)
                return 0;
            // For an entity without a parent the local position already is the world position.
            Math::Vector3 p = transform->getLocalPosition();
            if (const Transform* parent = transform->getParent()) {
                // Carries the local point through the parent's world matrix as a column vector,
                // with the translation in column 3. A parent at x = 10 with scale 2 and a local x
                // of 1 gives 2 * 1 + 10 = 12.
                const Math::Matrix4x4& m = parent->getWorldMatrix();
                const float x = m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2) * p.z + m(0, 3);
                const float y = m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2) * p.z + m(1, 3);
                const float z = m(2, 0) * p.x + m(2, 1) * p.y + m(2, 2) * p.z + m(2, 3);
                const float w = m(3, 0) * p.x + m(3, 1) * p.y + m(3, 2) * p.z + m(3, 3);
                // An affine matrix gives w = 1 and the division changes nothing. When w is within
                // 1e-8 of zero the undivided point is used, which avoids huge or infinite
                // coordinates.
                p = std::fabs(w) > 1e-8f ? Math::Vector3 {x / w, y / w, z / w} : Math::Vector3 {x, y, z};
            }
            const Math::Quaternion r = transform->getRotation();
            const Math::Vector3 s = transform->getScale();
            *out = SVWorldTransform {{p.x, p.y, p.z}, {r.x, r.y, r.z, r.w}, {s.x, s.y, s.z}};
            return 1;
        },
        out);
}

int32_t writeWorldPose(uint64_t entity, SVVec3 position, SVQuaternion rotation)
{
    return run<int32_t>(0, [&] {
        Entity* resolved = ModuleHost::resolveWritable(entity);
        const Math::Quaternion q {rotation.x, rotation.y, rotation.z, rotation.w};
        // The squared length is tested because normalizing divides by the length, which an
        // all-zero quaternion cannot supply.
        if (!resolved || !finite(position) || !finite({q.x, q.y, q.z, q.w})
            || !usableLength(q.lengthSquared()))
            return 0;
        resolved->getTransform()->setPosition(toVector(position));
        // Callers need not send a unit quaternion: an accepted (0, 0, 0, 2) is stored as (0, 0, 0,
        // 1). Scale is left alone.
        resolved->getTransform()->setRotation(q.normalized());
        return 1;
    });
}

uint64_t parentOf(uint64_t entity)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* resolved = ModuleHost::resolve(entity);
        // A root entity and an unresolved handle both give 0.
        const Transform* parent = resolved ? resolved->getTransform()->getParent() : nullptr;
        return parent ? handleFor(parent->getEntity()) : 0;
    });
}

int32_t setParent(uint64_t child, uint64_t parent, int32_t keepWorld)
{
    return run<int32_t>(0, [&] {
        Entity* resolved = ModuleHost::resolveWritable(child);
        if (!resolved)
            return 0;
        Transform* parentTransform = nullptr;
        // A parent handle of 0 leaves parentTransform null, which detaches the child from its
        // parent.
        if (parent != 0) {
            Entity* newParent = ownedTarget(resolved, parent);
            if (!newParent || newParent == resolved)
                return 0;
            // Walks from the new parent up to its root and refuses if the child is met, since that
            // would close a loop. With A above B above C, putting A under C visits C, B and then
            // A. The parent walks in this code end only at a null parent, so a loop would keep
            // them running forever.
            for (const Transform* node = newParent->getTransform(); node; node = node->getParent()) {
                if (node == resolved->getTransform())
                    return 0;
            }
            parentTransform = newParent->getTransform();
        }
        resolved->getTransform()->setParent(parentTransform, keepWorld != 0);
        return 1;
    });
}

int32_t isActiveInHierarchy(uint64_t entity)
{
    return run<int32_t>(0, [&] {
        Entity* resolved = ModuleHost::resolve(entity);
        // Destruction is tested on the entity itself only; the walk below looks at the active
        // flags of the entity and its ancestors.
        if (!resolved || resolved->isDestroyed())
            return 0;
        for (const Transform* node = resolved->getTransform(); node; node = node->getParent()) {
            if (!node->getEntity()->isActive())
                return 0;
        }
        return 1;
    });
}

int32_t setActive(uint64_t entity, int32_t active)
{
    return run<int32_t>(0, [&] {
        Entity* resolved = ModuleHost::resolveWritable(entity);
        if (!resolved)
            return 0;
        // Sets the entity's own flag. isActiveInHierarchy can still report 0 afterwards if an
        // ancestor is inactive.
        resolved->setActive(active != 0);
        return 1;
    });
}

// ---- "Solvarin.Physics" ----

int32_t raycast(uint64_t owner, SVVec3 origin, SVVec3 direction, float maxDistance, uint32_t layerMask,
    int32_t includeTriggers, uint64_t ignore, SVRaycastHit* out)
{
    // Three outcomes: -1 for a rejected request, 0 for a valid ray that hit nothing and 1 for a
    // hit.
    return run<int32_t>(
        -1,
        [&] {
            Entity* resolved = ModuleHost::resolveWritable(owner);
            PhysicsWorld* world = worldOf(resolved);
            if (!world)
                return -1;
            // Zero means nothing is ignored. A non-zero handle that cannot be resolved in the
            // owner's scene fails the call instead of casting a ray that might hit the very entity
            // to be skipped.
            Entity* ignored = ignore ? ownedTarget(resolved, ignore) : nullptr;
            if (ignore && !ignored)
                return -1;
            const Math::Vector3 dir = toVector(direction);
            if (!finite(origin) || !finite(direction) || !usableLength(dir.lengthSquared())
                || !(std::isfinite(maxDistance) && maxDistance > 0.0f))
                return -1;
            PhysicsRaycastHit hit;
            // The direction is normalized, so maxDistance is a length in world units: direction
            // (0, 0, 5) with a maximum of 10 reaches 10 units, not 50.
            if (!world->raycast(toVector(origin), dir.normalized(), maxDistance, hit, layerMask,
                    includeTriggers != 0, ignored))
                return 0;
            // The record is optional; with a null pointer the caller learns only whether something
            // was hit.
            if (out) {
                const SVVec3 point = toRecord(hit.point);
                const SVVec3 normal = toRecord(hit.normal);
                *out = SVRaycastHit {hit.entity ? handleFor(hit.entity) : 0, {point.x, point.y, point.z},
                    {normal.x, normal.y, normal.z}, hit.distance, hit.isTrigger ? 1u : 0u};
            }
            return 1;
        },
        out);
}

int32_t readBodyMotion(uint64_t entity, SVVec3* linearVelocity, SVVec3* angularVelocity)
{
    return run<int32_t>(
        0,
        [&] {
            Entity* resolved = ModuleHost::resolveWritable(entity);
            // Both output pointers are required, and a missing one leaves world null so that the
            // test below fails.
            PhysicsWorld* world = linearVelocity && angularVelocity ? worldOf(resolved) : nullptr;
            // The velocities land in locals first, so the caller's vectors are not assigned unless
            // the body query succeeds.
            Math::Vector3 linear, angular;
            if (!world || !world->getBodyMotion(resolved, linear, angular))
                return 0;
            *linearVelocity = toRecord(linear);
            *angularVelocity = toRecord(angular);
            return 1;
        },
        linearVelocity, angularVelocity);
}

// Owner resolution, a physics world and finite vectors: the common gate of the body writers.
template <class Apply>
int32_t pushBody(uint64_t entity, const SVVec3& a, const SVVec3& b, Apply&& apply)
{
    return run<int32_t>(0, [&] {
        Entity* resolved = ModuleHost::resolveWritable(entity);
        PhysicsWorld* world = worldOf(resolved);
        // The short-circuit order matters: apply dereferences the world and runs only after both
        // vectors have proved finite.
        return world && finite(a) && finite(b) && apply(*world, resolved, toVector(a), toVector(b)) ? 1 : 0;
    });
}

int32_t writeBodyMotion(uint64_t entity, SVVec3 linearVelocity, SVVec3 angularVelocity)
{
    return pushBody(entity, linearVelocity, angularVelocity,
        [](PhysicsWorld& world, Entity* e, auto l, auto a) { return world.setBodyMotion(e, l, a, nullptr); });
}

int32_t applyBodyImpulse(uint64_t entity, SVVec3 impulse, SVVec3 point)
{
    return pushBody(entity, impulse, point, [](PhysicsWorld& world, Entity* e, auto i, auto p) {
        return world.applyBodyImpulse(e, i, p);
    });
}

int32_t applyBodyWrench(uint64_t entity, SVVec3 force, SVVec3 torque, float duration)
{
    // The duration is checked here because pushBody validates only the two vectors. The comparison
    // sits inside the negation, so zero, negative and non-finite values are all refused.
    if (!(std::isfinite(duration) && duration > 0.0f))
        return 0;
    return pushBody(entity, force, torque, [duration](PhysicsWorld& world, Entity* e, auto f, auto t) {
        return world.applyBodyWrench(e, f, t, duration);
    });
}

// ---- "Solvarin.Time" ----

int32_t readTime(SVTimeState* out)
{
    return run<int32_t>(
        0,
        [&] {
            // The clock values are shared statics, so they are read on the owner thread only.
            if (!out || !ModuleHost::onOwnerThread())
                return 0;
            *out = SVTimeState {Time::s_DeltaTime, Time::s_UnscaledDeltaTime, Time::s_FixedDeltaTime,
                Time::s_TimeScale, Time::s_Time, Time::s_UnscaledTime, Time::s_FrameCount,
                Time::s_Paused ? 1u : 0u, 0};
            return 1;
        },
        out);
}

// ---- "Solvarin.Assets" ----

int32_t assetExists(uint64_t owner, const char* relativePath)
{
    return run<int32_t>(0, [&] {
        std::string path;
        if (!relativePath || !ModuleHost::resolveAssetPath(owner, relativePath, path))
            return 0;
        // A path counts as present as a loose file on disk or as an entry in a pak archive.
        return fs::is_regular_file(path) || PakArchive::contains(path) ? 1 : 0;
    });
}

// Serves two kinds of call: a null buffer with capacity 0 asks for the size, and a call with a
// buffer copies the contents.
int32_t readAsset(uint64_t owner, const char* relativePath, void* buffer, uint64_t capacity, uint64_t* size)
{
    return run<int32_t>(
        0,
        [&] {
            std::string path;
            // A null buffer with a non-zero capacity contradicts itself and is refused.
            if (!size || (!buffer && capacity != 0) || !relativePath
                || !ModuleHost::resolveAssetPath(owner, relativePath, path))
                return 0;
            std::vector<uint8_t> bytes;
            // The whole file is read even when only the size is wanted, so a size query followed
            // by a copy reads it twice.
            const FileReadStatus read = ReadFileBytesWithStatus(path, bytes, kMaxModuleAssetBytes);
            // An empty file is a success with size 0, not a failed read.
            if (read != FileReadStatus::Read && read != FileReadStatus::Empty)
                return 0;
            *size = bytes.size();
            if (!buffer)
                return 1;
            // There is no partial copy: a 300-byte asset with a capacity of 256 returns 0 and
            // leaves the buffer untouched.
            if (capacity < bytes.size())
                return 0;
            std::memcpy(buffer, bytes.data(), bytes.size());
            return 1;
        },
        size);
}

// ---- "Solvarin.ProjectServices" ----

const void* projectService(uint64_t owner, const char* id, uint32_t version, uint64_t minimumSize)
{
    return run<const void*>(
        nullptr, [&] { return ModuleHost::projectService(owner, id, version, minimumSize); });
}

// ---- "Solvarin.GameplayNoise" ----

int32_t publishNoise(uint64_t owner, uint64_t source, uint32_t kind, SVVec3 position, float radius)
{
    return run<int32_t>(0, [&] {
        Entity* from = ModuleHost::resolveWritable(owner);
        Entity* noisy = from ? ModuleHost::resolveWritable(source) : nullptr;
        // When the owner fails to resolve, noisy is null too, so this first test also guards the
        // uses of from that follow.
        if (!noisy || from->isEditorOnly() || noisy->isEditorOnly() || from->getScene() != noisy->getScene())
            return 0;
        // Accepts kinds 1 to 4 and a radius above 0 and up to 1000000.
        if (!finite(position) || !std::isfinite(radius) || kind < 1 || kind > 4 || !(radius > 0.0f)
            || radius > 1000000.0f)
            return 0;
        // Modules count kinds from 1 and the noise store from 0, so kind 4 is published as 3.
        noisy->getScene()->getGameplayNoise().publish(
            kind - 1, toVector(position), noisy->getUUIDString(), radius);
        return 1;
    });
}

// The initializers are positional, so the functions must follow the member order of the struct
// that modules are built against. Swapping two slots with the same signature would compile and
// call the wrong function.
const SVHostAPI kHost {sizeof(SVHostAPI), SV_HOST_API_VERSION, isEntityValid, entitySceneId, readTransform,
    writeTransform, findEntity, isKeyHeld, log, ModuleHost::queryService};
// The literal version has to agree with the version under which the registry lists this table; the
// same holds for the service tables below.
const SVWorldService kWorld {sizeof(SVWorldService), 1, createEntity, destroyEntity, readWorldTransform,
    writeWorldPose, parentOf, setParent, isActiveInHierarchy, setActive};
const SVPhysicsService kPhysics {
    sizeof(SVPhysicsService), 1, raycast, readBodyMotion, writeBodyMotion, applyBodyImpulse, applyBodyWrench};
const SVTimeService kTime {sizeof(SVTimeService), 1, readTime};
const SVAssetsService kAssets {sizeof(SVAssetsService), 1, assetExists, readAsset};
const SVProjectServicesService kProjectServices {sizeof(SVProjectServicesService), 1, projectService};
const SVGameplayNoiseService kGameplayNoise {sizeof(SVGameplayNoiseService), 1, publishNoise};

} // namespace

// The host table has no entry of its own in the service registry. ModuleHost::gameHostAPI hands it
// out, and its last slot leads to the other tables.
const void* Modules::Registry::hostTable() { return &kHost; }
const void* Modules::Registry::worldTable() { return &kWorld; }
const void* Modules::Registry::physicsTable() { return &kPhysics; }
const void* Modules::Registry::timeTable() { return &kTime; }
const void* Modules::Registry::assetsTable() { return &kAssets; }
const void* Modules::Registry::projectServicesTable() { return &kProjectServices; }
const void* Modules::Registry::gameplayNoiseTable() { return &kGameplayNoise; }

} // namespace Solvarin
