/*
 * Gives modules handle-based access to the entity tree: listing, descriptions, names, identifiers,
 * tags, layers, matrices and transform writes. Every slot resolves its handle anew inside `run`,
 * checks its arguments, and only then reads or changes the scene. Tree and text slots resolve
 * through `resolveTree`, while pose and transform-write slots use the stricter
 * `writableTransform`. Listing and text copying share one protocol: -1 for bad input, 0 for a
 * buffer that is too small, 1 for success, with the needed size reported in the last two cases.
 * Listing works in per-thread scratch arrays that are reused between calls.
 */
#include "Modules/Services/World/ModuleHierarchy.h"

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/Host/RecordVectors.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace Solvarin {

namespace {

using Modules::Host::finite;
using Modules::Host::run;
using Modules::Host::usableLength;

// Longest name or tag accepted, counted in bytes without the terminator: 1024 bytes pass and 1025
// are refused.
constexpr size_t kMaxHierarchyTextBytes = 1024;

// In a scene that is not tearing down, and neither it nor an ancestor has begun its destruction or
// waits for it.
bool inLiveTree(const Entity* entity)
{
    // A null entity yields a null scene, and the short-circuit below then keeps `permitsLifecycle`
    // from being called on it.
    const Scene* scene = entity ? entity->getScene() : nullptr;
    return scene && !scene->isTearingDown() && entity->permitsLifecycle(false);
}

// Hierarchy resolution: owner resolution, with the destruction flag tested on every ancestor too.
Entity* resolveTree(uint64_t handle)
{
    Entity* entity = ModuleHost::resolve(handle);
    return inLiveTree(entity) ? entity : nullptr;
}

// Owner resolution and the editor-only rule.
Transform* writableTransform(uint64_t handle)
{
    // An editor-only entity gives null here, so the pose and transform slots refuse it. The slots
    // built on `resolveTree` make no such test and still reach it.
    Entity* entity = ModuleHost::resolveWritable(handle);
    return entity && !entity->isEditorOnly() ? entity->getTransform() : nullptr;
}

using Modules::Host::toVector;

// A rotation a module may pass: finite, with a squared length that can be normalised.
bool usableRotation(const Math::Quaternion& q)
{
    // The length need not be 1: this only tests, and the callers pass the quaternion on as it was
    // given.
    return finite({q.x, q.y, q.z, q.w}) && usableLength(q.lengthSquared());
}

// The listing's arrays; cleared, never freed, so repeated listing stops allocating.
struct HierarchyScratch {
    // Entities still to visit when walking below one entity; for the scene-wide scopes it holds
    // the scene's snapshot instead.
    std::vector<Entity*> stack;
    // Entities that passed the filter, in the order they will be answered.
    std::vector<Entity*> candidates;
    std::vector<uint64_t> handles;
};

// Out of line: inlined, every use of the reference would ask the dynamic loader for the
// thread-local block again.
[[gnu::noinline]] HierarchyScratch& hierarchyScratch()
{
    // Each thread has its own arrays, so no lock is needed. A second listing started on the same
    // thread before the first has finished would clear the arrays the first is using.
    thread_local HierarchyScratch s;
    return s;
}

void pushChildren(std::vector<Entity*>& stack, const Entity& entity)
{
    const std::vector<Transform*>& children = entity.getTransform()->getChildren();
    // Walking backwards leaves the first child on top of the stack: children A, B, C go on as C,
    // B, A and come off as A, B, C. A null child goes on as null and is dropped by the liveness
    // test once popped.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        stack.push_back(*it ? (*it)->getEntity() : nullptr);
}

// Skips an entity that does not pass the filter; its liveness is known.
bool passesFlags(const Entity* entity, uint32_t filter)
{
    // The filter bits widen the listing. With filter 0 an entity must be active in the hierarchy,
    // not transient and not editor-only; each bit lifts one of these demands.
    if (!(filter & SV_LIST_INACTIVE) && !entity->isActiveInHierarchy())
        return false;
    if (!(filter & SV_LIST_TRANSIENT) && entity->isTransient())
        return false;
    return (filter & SV_LIST_EDITOR_ONLY) || !entity->isEditorOnly();
}

// Depth-first pre-order, children in child order; a dying entity takes its subtree with it. The
// candidates are filtered as they come, since nothing changes between the two steps.
void collectBelow(const Entity& root, bool descend, uint32_t filter, HierarchyScratch& s)
{
    // The walk starts from the children, so the root itself is not part of the answer.
    pushChildren(s.stack, root);
    while (!s.stack.empty()) {
        Entity* entity = s.stack.back();
        s.stack.pop_back();
        // Leaving before the children are pushed is what drops the whole subtree of a dying
        // entity.
        if (!inLiveTree(entity))
            continue;
        // A failed filter hides this entity alone. Its children are still pushed and judged on
        // their own flags, so a persistent child of a transient parent is listed.
        if (passesFlags(entity, filter))
            s.candidates.push_back(entity);
        // Pushing the children before the next pop puts them ahead of the siblings. With A and B
        // on the stack and A1 below A, the order is A, A1, B.
        if (descend)
            pushChildren(s.stack, *entity);
    }
}

int32_t listEntities(
    uint64_t entity, uint32_t scope, uint32_t filter, uint64_t* handles, size_t capacity, size_t* count)
{
    return run<int32_t>(
        -1,
        [&] {
            Entity* resolved = resolveTree(entity);
            // A null array is allowed only with capacity 0, which asks for the count alone. A
            // filter above 7 has a bit outside the three lowest and is refused, not ignored.
            if (!resolved || !count || scope < SV_LIST_CHILDREN || scope > SV_LIST_ALL || filter > 7
                || (!handles && capacity != 0))
                return -1;
            HierarchyScratch& s = hierarchyScratch();
            // The arrays still hold the previous listing of this thread, since an answer leaves
            // them filled; without clearing, old entities would be walked or answered again.
            s.stack.clear();
            s.candidates.clear();
            s.handles.clear();
            if (scope == SV_LIST_CHILDREN || scope == SV_LIST_DESCENDANTS) {
                collectBelow(*resolved, scope == SV_LIST_DESCENDANTS, filter, s);
            } else {
                // For the scene-wide scopes the given entity only selects the scene. The order is
                // that of the snapshot, and any scope but `SV_LIST_ALL` keeps just the entities
                // without a parent.
                resolved->getScene()->snapshotEntities(s.stack);
                for (Entity* candidate : s.stack) {
                    if (candidate && (scope == SV_LIST_ALL || !candidate->getTransform()->getParent())
                        && inLiveTree(candidate) && passesFlags(candidate, filter))
                        s.candidates.push_back(candidate);
                }
            }
            ModuleHost::handles(s.candidates, s.handles);
            *count = s.handles.size();
            // The count is stored before the capacity is looked at. With five matches, a null
            // array gets 1 and count 5, capacity 3 gets 0 and count 5 with no handle copied, and
            // capacity 5 gets all of them.
            if (!handles)
                return 1;
            if (capacity < s.handles.size())
                return 0;
            std::copy(s.handles.begin(), s.handles.end(), handles);
            return 1;
        },
        count);
}

bool describeEntity(uint64_t entity, SVEntityInfo* info)
{
    return run<bool>(
        false,
        [&] {
            const Entity* resolved = resolveTree(entity);
            if (!resolved || !info)
                return false;
            *info = SVEntityInfo {resolved->getLayer(), resolved->isActive() ? 1u : 0u,
                resolved->isActiveInHierarchy() ? 1u : 0u, resolved->isTransient() ? 1u : 0u,
                resolved->isEditorOnly() ? 1u : 0u};
            return true;
        },
        info);
}

// The caller-buffer protocol over one text of the entity.
template <class Text>
int32_t copyEntityText(uint64_t entity, char* buffer, size_t capacity, size_t* length, Text&& text)
{
    return run<int32_t>(
        -1,
        [&] {
            // Bad input is told apart from a short buffer: -1 means a retry with more room will
            // not help, 0 means it will.
            const Entity* resolved = resolveTree(entity);
            if (!resolved || !length || (!buffer && capacity != 0))
                return -1;
            // The callbacks declare a reference as their return type so the entity's string is not
            // copied on the way. The length reported counts the terminator: "Crate" needs 6 bytes
            // and an empty text needs 1.
            const std::string& value = text(*resolved);
            *length = value.size() + 1;
            if (!buffer)
                return 1;
            if (capacity < *length)
                return 0;
            // The length includes the terminator that `c_str` guarantees, so the buffer ends as a
            // complete C string. A short buffer never gets a cut-off text, because the capacity
            // test comes first.
            std::memcpy(buffer, value.c_str(), *length);
            return 1;
        },
        length);
}

int32_t copyEntityName(uint64_t entity, char* buffer, size_t capacity, size_t* length)
{
    return copyEntityText(
        entity, buffer, capacity, length, [](const Entity& e) -> const std::string& { return e.getName(); });
}

int32_t copyIdentifier(uint64_t entity, char* buffer, size_t capacity, size_t* length)
{
    return copyEntityText(entity, buffer, capacity, length,
        [](const Entity& e) -> const std::string& { return e.getUUIDString(); });
}

int32_t copyTag(uint64_t entity, char* buffer, size_t capacity, size_t* length)
{
    return copyEntityText(
        entity, buffer, capacity, length, [](const Entity& e) -> const std::string& { return e.getTag(); });
}

// Common path of the name and tag writes. Empty text is accepted; a null pointer or text that is
// too long answers false before the entity is resolved.
template <class Write>
bool writeText(uint64_t entity, const char* text, Write&& write)
{
    return run<bool>(false, [&] {
        // `strnlen` stops after 1025 bytes, so a text without a terminator is not scanned beyond
        // that. A result of 1025 means no terminator was found within the limit.
        Entity* resolved = text && strnlen(text, kMaxHierarchyTextBytes + 1) <= kMaxHierarchyTextBytes
            ? resolveTree(entity)
            : nullptr;
        if (!resolved)
            return false;
        write(*resolved, std::string(text));
        return true;
    });
}

bool writeName(uint64_t entity, const char* name)
{
    return writeText(entity, name, [](Entity& e, const std::string& value) { e.setName(value); });
}

bool writeTag(uint64_t entity, const char* tag)
{
    return writeText(entity, tag, [](Entity& e, const std::string& value) { e.setTag(value); });
}

bool writeLayer(uint64_t entity, int32_t layer)
{
    return run<bool>(false, [&] {
        // The cast folds both bounds into one comparison: 0 to 31 pass, while -1 becomes a huge
        // unsigned number and is refused.
        Entity* resolved = static_cast<uint32_t>(layer) <= 31 ? resolveTree(entity) : nullptr;
        if (!resolved)
            return false;
        resolved->setLayer(layer);
        return true;
    });
}

// ---- Transforms ----

bool readMatrices(uint64_t entity, SVTransformMatrices* out)
{
    return run<bool>(
        false,
        [&] {
            const Entity* resolved = out ? resolveTree(entity) : nullptr;
            if (!resolved)
                return false;
            const Math::Matrix4x4 local = resolved->getTransform()->getLocalMatrix();
            const Math::Matrix4x4& world = resolved->getTransform()->getWorldMatrix();
            const auto isFinite = [](float v) { return std::isfinite(v); };
            // Both matrices are tested before either is copied, so a bad world matrix cannot leave
            // a record with only its local half filled.
            if (!std::all_of(std::begin(local.m), std::end(local.m), isFinite)
                || !std::all_of(std::begin(world.m), std::end(world.m), isFinite))
                return false;
            // The size comes from the destination, so the arrays on both sides must keep the same
            // size and element type. Elements are handed over in the order `Matrix4x4::m` stores
            // them.
            std::memcpy(out->local, local.m, sizeof out->local);
            std::memcpy(out->world, world.m, sizeof out->world);
            return true;
        },
        out);
}

bool readLocalPose(uint64_t entity, SVQuaternionPose* out)
{
    return run<bool>(
        false,
        [&] {
            // Reading a pose asks for a writable transform, so it is refused where `readMatrices`
            // may still answer, as for an editor-only entity.
            const Transform* transform = out ? writableTransform(entity) : nullptr;
            if (!transform)
                return false;
            const Math::Vector3& p = transform->getLocalPosition();
            const Math::Quaternion& r = transform->getLocalRotation();
            if (!finite({p.x, p.y, p.z, r.x, r.y, r.z, r.w}))
                return false;
            *out = SVQuaternionPose {{p.x, p.y, p.z}, {r.x, r.y, r.z, r.w}};
            return true;
        },
        out);
}

bool writeLocalPose(uint64_t entity, const SVQuaternionPose* pose)
{
    return run<bool>(false, [&] {
        Transform* transform = pose ? writableTransform(entity) : nullptr;
        if (!transform)
            return false;
        // The record is copied once, so the tests and both setters work on the same values even if
        // the module's memory changes while the position is being set.
        const SVQuaternionPose in = *pose;
        const Math::Quaternion rotation {in.rotation[0], in.rotation[1], in.rotation[2], in.rotation[3]};
        // Position and rotation are both accepted before either is applied; a bad rotation
        // therefore does not move the entity.
        if (!finite({in.position[0], in.position[1], in.position[2]}) || !usableRotation(rotation))
            return false;
        transform->setLocalPosition({in.position[0], in.position[1], in.position[2]});
        transform->setLocalRotation(rotation);
        return true;
    });
}

bool placeLookingAlong(uint64_t entity, SVVec3 position, SVVec3 direction)
{
    return run<bool>(false, [&] {
        Transform* transform = writableTransform(entity);
        const Math::Vector3 forward = toVector(direction);
        // The direction need not be of unit length, but it must have a usable one: a zero vector
        // points nowhere and is refused.
        if (!transform || !finite(position) || !finite(direction) || !usableLength(forward.lengthSquared()))
            return false;
        const Math::Quaternion rotation = Math::Quaternion::LookRotation(forward, Math::Vector3::Up);
        // A usable direction does not by itself prove that the computed rotation is finite, so the
        // result is tested before the entity is moved.
        if (!finite({rotation.x, rotation.y, rotation.z, rotation.w}))
            return false;
        // Unlike `writeLocalPose`, this uses the world-space setters, so the parent's transform
        // does not shift the requested placement.
        transform->setPosition(toVector(position));
        transform->setRotation(rotation);
        return true;
    });
}

// Owner resolution, the editor-only rule and a finite vector, then `apply`.
template <class Apply>
bool writeVector(uint64_t entity, const SVVec3& value, Apply&& apply)
{
    return run<bool>(false, [&] {
        Transform* transform = writableTransform(entity);
        if (!transform || !finite(value))
            return false;
        apply(*transform, toVector(value));
        return true;
    });
}

// Rotation counterpart of `writeVector`. Finite components are not enough here, as the quaternion
// must also have a length that can be normalised.
template <class Apply>
bool writeRotation(uint64_t entity, const SVQuaternion& value, Apply&& apply)
{
    return run<bool>(false, [&] {
        Transform* transform = writableTransform(entity);
        const Math::Quaternion rotation {value.x, value.y, value.z, value.w};
        if (!transform || !usableRotation(rotation))
            return false;
        apply(*transform, rotation);
        return true;
    });
}

bool writeLocalScale(uint64_t entity, SVVec3 scale)
{
    // Finiteness is the only demand on a scale, so zero and negative factors are passed on.
    return writeVector(entity, scale, [](Transform& t, const Math::Vector3& v) { t.setLocalScale(v); });
}

bool writeLocalPosition(uint64_t entity, SVVec3 position)
{
    return writeVector(entity, position, [](Transform& t, const Math::Vector3& v) { t.setLocalPosition(v); });
}

bool writeWorldPosition(uint64_t entity, SVVec3 position)
{
    return writeVector(entity, position, [](Transform& t, const Math::Vector3& v) { t.setPosition(v); });
}

bool writeWorldRotation(uint64_t entity, SVQuaternion rotation)
{
    return writeRotation(entity, rotation, [](Transform& t, const Math::Quaternion& q) { t.setRotation(q); });
}

bool writeLocalRotation(uint64_t entity, SVQuaternion rotation)
{
    return writeRotation(
        entity, rotation, [](Transform& t, const Math::Quaternion& q) { t.setLocalRotation(q); });
}

// Slots are matched by position. The three text readers share one signature, as do the name and
// tag writers, so a wrong order would compile and answer with the wrong text.
const SVHierarchyService kHierarchyTable {sizeof(SVHierarchyService), 1, listEntities, describeEntity,
    copyEntityName, copyIdentifier, copyTag, writeName, writeTag, writeLayer};
const SVTransformMatricesService matrixTable {sizeof(SVTransformMatricesService), 1, readMatrices};
const SVTransformEditsService editTable {sizeof(SVTransformEditsService), 1, writeLocalScale};
const SVTransformPosesService poseTable {
    sizeof(SVTransformPosesService), 1, readLocalPose, writeLocalPose, placeLookingAlong};
const SVTransformWritesService writeTable {
    sizeof(SVTransformWritesService), 1, writeWorldPosition, writeWorldRotation};
const SVLocalRotationsService localRotationTable {sizeof(SVLocalRotationsService), 1, writeLocalRotation};
const SVLocalPositionsService localPositionTable {sizeof(SVLocalPositionsService), 1, writeLocalPosition};

} // namespace

const SVHierarchyService* ModuleHierarchy::api() { return &kHierarchyTable; }
const SVTransformMatricesService* ModuleHierarchy::matrices() { return &matrixTable; }
const SVTransformEditsService* ModuleHierarchy::edits() { return &editTable; }
const SVTransformPosesService* ModuleHierarchy::poses() { return &poseTable; }
const SVTransformWritesService* ModuleHierarchy::writes() { return &writeTable; }
const SVLocalRotationsService* ModuleHierarchy::localRotations() { return &localRotationTable; }
const SVLocalPositionsService* ModuleHierarchy::localPositions() { return &localPositionTable; }

} // namespace Solvarin
