// "Solvarin.Instances" and "Solvarin.StaticRenderers": static instance batches of the owner's own
// InstancedMeshRenderer, and the MeshRenderer of another entity of the owner's scene.

#include "Modules/Services/Rendering/ModuleInstances.h"

#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/ModuleInstanceMatrices.h"
#include "Modules/Host/ModuleOwner.h"
#include "Modules/Services/Rendering/ModuleRenderRegistry.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/InstancedMeshRenderer.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace Solvarin::ModuleRenderResources {

namespace {

using Modules::Host::run;
using StaticBatch = InstancedMeshRenderer::StaticBatch;

// The limit holds twice: for the list a call may pass, and for the renderer that instanceRenderer
// agrees to drive. A renderer with 65 batches set elsewhere is therefore left alone by all slots
// here.
constexpr uint64_t kMaxBatches = 64;
// Counted over all batches of the renderer together, not for one batch. The running total in
// instanceBatches and the sum in setInstanceBatch both keep to it.
constexpr uint64_t kMaxInstances = 1'000'000;

// The renderer this service drives: one that nobody else gave a mesh or dynamic instances. The
// service keeps no list of its own renderers; any renderer that looks like one of them is accepted.
InstancedMeshRenderer* instanceRenderer(Entity* entity)
{
    // A null entity is let through to a null renderer, so callers can pass the result of
    // resolveWritable straight in and test one pointer.
    auto* renderer = entity ? entity->getComponent<InstancedMeshRenderer>() : nullptr;
    // A renderer waiting for removal counts as gone, because changes to it would be lost with it.
    // An own mesh or a dynamic instance shows that something else drives the component, and
    // writing static batches there would mix two users.
    if (!renderer || renderer->isRemovalPending() || renderer->getMesh() || !renderer->getInstances().empty()
        || renderer->getStaticBatches().size() > kMaxBatches)
        return nullptr;
    return renderer;
}

bool propertiesValid(const SVInstanceProperties* properties)
{
    // The size must match exactly, so a record laid out differently is refused before its other
    // fields are read. The flags must be 0 or 1, and other values are refused rather than taken as
    // true.
    return properties && properties->size == sizeof(SVInstanceProperties) && properties->enabled <= 1
        && properties->worldSpace <= 1;
}

// One record into `out`; `total` is what the call has accepted before it, and grows by this batch.
bool instanceBatch(Entity* owner, const SVInstanceBatch* record, StaticBatch& out, uint64_t& total)
{
    // Size is tested right after null, before any other field is read.
    if (!record || record->size != sizeof(SVInstanceBatch) || record->castShadows > 1
        || record->receiveShadows > 1)
        return false;
    const uint64_t count = record->matrixCount;
    // Written as a subtraction because count comes from the module and total + count could wrap
    // round. It needs total to be at most kMaxInstances, which each caller ensures. With total at
    // 999,990, a count of 10 passes and 11 is refused. An empty batch may have a null matrix
    // pointer.
    if (count > kMaxInstances - total || (count != 0 && !record->matrices))
        return false;
    const Resource* mesh = resource(owner, record->mesh);
    const Resource* material = resource(owner, record->material);
    // A mesh with skin weights or without indices is refused, so a static batch holds only
    // unskinned, indexed geometry. The ids must also be of the right kind: a material id given as
    // the mesh has no mesh in its resource and fails here.
    if (!mesh || !mesh->mesh || mesh->mesh->hasSkinWeights || mesh->mesh->indices.empty() || !material
        || !material->material)
        return false;
    out.mesh = mesh->mesh;
    out.material = material->material;
    out.castShadows = record->castShadows != 0;
    out.receiveShadows = record->receiveShadows != 0;
    // Comes after the count test, so a bad count cannot ask for more than a million matrices.
    out.instances.reserve(count);
    // The floor applies to the determinant, which grows with the cube of a uniform scale. A scale
    // of 0.002 gives 8e-9 and is refused, while 0.003 gives 2.7e-8 and passes. On failure the
    // output may be half filled, so callers must drop it.
    if (!appendInstanceMatrices(
            record->matrices, count, out.mesh->bounds, SingularRule::Floor, out.instances))
        return false;
    // Added only once the batch is accepted, so total stays within kMaxInstances for the next
    // subtraction.
    total += count;
    return true;
}

// The whole list, built apart: the first refused record refuses the call before anything changes.
bool instanceBatches(
    Entity* owner, const SVInstanceBatch* records, uint64_t count, std::vector<StaticBatch>& out)
{
    // A null list with a count of 0 is valid and gives an empty result, which lets a caller clear
    // all batches.
    if (count > kMaxBatches || (!records && count != 0))
        return false;
    out.reserve(count);
    uint64_t total = 0;
    for (uint64_t i = 0; i < count; ++i) {
        // A fresh batch for each record, since appendInstanceMatrices adds to the vector it is
        // given and would otherwise keep the matrices of the record before.
        StaticBatch batch;
        if (!instanceBatch(owner, &records[i], batch, total))
            return false;
        out.push_back(std::move(batch));
    }
    return true;
}

uint64_t instanceCount(const InstancedMeshRenderer& renderer)
{
    // Summed in 64 bits, as the renderer's batches may have been set elsewhere and need not
    // respect kMaxInstances.
    uint64_t total = 0;
    for (const StaticBatch& batch : renderer.getStaticBatches())
        total += batch.instances.size();
    return total;
}

void applyEnabled(Component& component, bool enabled)
{
    // Sets only a real change, so repeating the current value does not run setEnabled and whatever
    // hangs on it again.
    if (component.isEnabled() != enabled)
        component.setEnabled(enabled);
}

Math::Matrix4x4 worldMatrix(const Entity& entity)
{
    const Transform* transform = entity.getTransform();
    // An entity without a transform is treated as standing at the origin, unrotated and unscaled.
    return transform ? transform->getWorldMatrix() : Math::Matrix4x4::Identity;
}

void writeBox(const Math::Vector3& lo, const Math::Vector3& hi, float (&min)[3], float (&max)[3])
{
    // Goes through plain arrays so that the copy does not depend on how Vector3 is laid out. The
    // targets are references to arrays, so sizeof gives all three floats and not the size of a
    // pointer.
    const float values[2][3] = {{lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z}};
    std::memcpy(min, values[0], sizeof min);
    std::memcpy(max, values[1], sizeof max);
}

const StaticBatch* batchAt(const InstancedMeshRenderer* renderer, uint32_t index)
{
    // The result points into the renderer's own list. Use it before the batches are set again,
    // since that may free or move what it points at.
    return renderer && index < renderer->getStaticBatches().size() ? &renderer->getStaticBatches()[index]
                                                                   : nullptr;
}

int32_t createInstances(uint64_t owner, const SVInstanceProperties* properties,
    const SVInstanceBatch* batches, uint64_t batchCount)
{
    return run<int32_t>(0, [&] {
        Entity* entity = ModuleHost::resolveWritable(owner);
        // Any renderer blocks creation, even one queued for removal. After removeInstances a new
        // create is thus refused until the scene has really dropped the old component.
        if (!entity || !propertiesValid(properties) || hasAnyRenderer(*entity))
            return 0;
        // Converted before the component is added, so a refused batch does not leave the entity
        // with an empty renderer.
        std::vector<StaticBatch> converted;
        if (!instanceBatches(entity, batches, batchCount, converted))
            return 0;
        auto* renderer = entity->addComponent<InstancedMeshRenderer>();
        if (!renderer)
            return 0;
        renderer->setStaticBatches(std::move(converted));
        applyEnabled(*renderer, properties->enabled == 1);
        renderer->worldSpace = properties->worldSpace == 1;
        renderer->portalManaged = false;
        return 1;
    });
}

int32_t setInstanceBatches(uint64_t owner, const SVInstanceBatch* batches, uint64_t batchCount)
{
    return run<int32_t>(0, [&] {
        Entity* entity = ModuleHost::resolveWritable(owner);
        InstancedMeshRenderer* renderer = instanceRenderer(entity);
        std::vector<StaticBatch> converted;
        // The old batches stay untouched unless the whole new list converts. An empty list is
        // accepted: it clears the batches but keeps the renderer and its properties.
        if (!renderer || !instanceBatches(entity, batches, batchCount, converted))
            return 0;
        renderer->setStaticBatches(std::move(converted));
        return 1;
    });
}

int32_t setInstanceBatch(uint64_t owner, uint32_t index, const SVInstanceBatch* batch)
{
    return run<int32_t>(0, [&] {
        Entity* entity = ModuleHost::resolveWritable(owner);
        InstancedMeshRenderer* renderer = instanceRenderer(entity);
        // Only an existing batch can be replaced; an index equal to the batch count does not
        // append. To add one, the whole list has to be passed to setInstanceBatches.
        if (!renderer || index >= renderer->getStaticBatches().size())
            return 0;
        // The batch's own old count is not part of the sum: it is being replaced.
        uint64_t others = 0;
        // With batches of 400,000, 300,000 and 200,000 instances, replacing index 1 gives others =
        // 600,000, so the new batch may hold up to 400,000.
        const auto& current = renderer->getStaticBatches();
        for (size_t i = 0; i < current.size(); ++i) {
            if (i != index)
                others += current[i].instances.size();
        }
        // Protects the subtraction in instanceBatch. The present batches may not have come through
        // this service, and a sum above the limit would make kMaxInstances - total wrap to a huge
        // allowance.
        if (others > kMaxInstances)
            return 0;
        StaticBatch converted;
        if (!instanceBatch(entity, batch, converted, others))
            return 0;
        // The renderer has its own say on the replacement, and its refusal is passed on as 0.
        return renderer->setStaticBatch(index, std::move(converted)) ? 1 : 0;
    });
}

int32_t setInstanceProperties(uint64_t owner, const SVInstanceProperties* properties)
{
    return run<int32_t>(0, [&] {
        InstancedMeshRenderer* renderer = instanceRenderer(ModuleHost::resolveWritable(owner));
        if (!renderer || !propertiesValid(properties))
            return 0;
        // World space first: an enable hook then sees the new space.
        renderer->worldSpace = properties->worldSpace == 1;
        applyEnabled(*renderer, properties->enabled == 1);
        return 1;
    });
}

int32_t describeInstances(uint64_t owner, SVInstanceInfo* info)
{
    return run<int32_t>(
        0,
        [&] {
            // Without a record to fill there is nothing to look up, so a null info ends in the
            // same refusal as a missing renderer.
            Entity* entity = info ? ModuleHost::resolveWritable(owner) : nullptr;
            const InstancedMeshRenderer* renderer = instanceRenderer(entity);
            if (!renderer)
                return 0;
            info->batchCount = static_cast<uint32_t>(renderer->getStaticBatches().size());
            info->instanceCount = instanceCount(*renderer);
            // The record carries its size, so a caller can change a flag and hand it back to
            // setInstanceProperties, which would refuse any other size.
            info->properties = {sizeof(SVInstanceProperties), renderer->isEnabled() ? 1u : 0u,
                renderer->worldSpace ? 1u : 0u};
            Math::Vector3 lo, hi;
            // A renderer can be described without having bounds. The box and its valid flag are
            // written together, so boundsValid must be read before the box.
            if (renderer->getStaticWorldBounds(worldMatrix(*entity), lo, hi)) {
                info->boundsValid = 1;
                writeBox(lo, hi, info->boundsMin, info->boundsMax);
            }
            return 1;
        },
        info);
}

int32_t describeInstanceBatch(uint64_t owner, uint32_t index, SVInstanceBatchInfo* info)
{
    return run<int32_t>(
        0,
        [&] {
            // Every link of the chain passes null on: an unresolved owner, a foreign renderer or
            // an index past the end all end in a null batch.
            const StaticBatch* batch
                = info ? batchAt(instanceRenderer(ModuleHost::resolveWritable(owner)), index) : nullptr;
            if (!batch)
                return 0;
            *info = {batch->instances.size(), batch->castShadows ? 1u : 0u, batch->receiveShadows ? 1u : 0u};
            return 1;
        },
        info);
}

uint64_t instanceBatchMesh(uint64_t owner, uint32_t index)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* entity = ModuleHost::resolveWritable(owner);
        const StaticBatch* batch = batchAt(instanceRenderer(entity), index);
        // The id is stored for the calling owner, and 0 means there was no such batch.
        return batch ? storeMesh(entity, batch->mesh) : 0;
    });
}

uint64_t instanceBatchMaterial(uint64_t owner, uint32_t index)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* entity = ModuleHost::resolveWritable(owner);
        const StaticBatch* batch = batchAt(instanceRenderer(entity), index);
        // Works as instanceBatchMesh does, with the material of the batch in place of its mesh.
        return batch ? storeMaterial(entity, batch->material) : 0;
    });
}

int32_t readInstanceTransforms(
    uint64_t owner, uint32_t index, SVMatrix4* matrices, uint64_t capacity, uint64_t* count)
{
    return run<int32_t>(
        -1,
        [&] {
            // The return value has three meanings: -1 for a refused call, 0 for a buffer that is
            // too small and 1 for success. A null buffer is allowed only with a capacity of 0,
            // which asks for the count alone.
            if (!count || (!matrices && capacity != 0))
                return -1;
            const StaticBatch* batch = batchAt(instanceRenderer(ModuleHost::resolveWritable(owner)), index);
            if (!batch)
                return -1;
            *count = batch->instances.size();
            if (!matrices)
                return 1;
            // The count is already written at this point, so the caller can size its buffer and
            // call again. For 10 instances and a capacity of 8 the call reports 10, copies nothing
            // and returns 0.
            if (capacity < batch->instances.size())
                return 0;
            // The raw copy relies on Matrix4x4 and SVMatrix4 having the same size and the same
            // order of elements. A change to either type must keep that.
            std::memcpy(matrices, batch->instances.data(), batch->instances.size() * sizeof(SVMatrix4));
            return 1;
        },
        count);
}

int32_t removeInstances(uint64_t owner)
{
    return run<int32_t>(0, [&] {
        Entity* entity = ModuleHost::resolveWritable(owner);
        InstancedMeshRenderer* renderer = instanceRenderer(entity);
        // This only asks the scene for the removal. A renderer that was found implies a resolved
        // entity, so the entity needs no test of its own.
        return renderer && entity->getScene()->requestRemoveComponent(entity, renderer) ? 1 : 0;
    });
}

// Owners and targets of the static-renderer slots pass `Modules::Host::writableOwner`.
MeshRenderer* targetRenderer(const Entity* owner, Entity* target)
{
    // The scene comparison keeps a module from reaching into a scene other than its owner's, even
    // with a valid target id.
    if (!owner || !target || target->getScene() != owner->getScene())
        return nullptr;
    auto* renderer = target->getComponent<MeshRenderer>();
    return renderer && !renderer->isRemovalPending() ? renderer : nullptr;
}

int32_t describeStaticRenderer(uint64_t owner, uint64_t target, SVStaticRendererInfo* info)
{
    return run<int32_t>(
        0,
        [&] {
            const MeshRenderer* renderer = info ? staticRenderer(owner, target) : nullptr;
            if (!renderer)
                return 0;
            // Filled apart and copied at the end, because the box can still fail after the first
            // fields are known.
            SVStaticRendererInfo out {};
            out.materialCount = static_cast<uint32_t>(renderer->getMaterials().size());
            out.enabled = renderer->isEnabled() ? 1 : 0;
            // A renderer without a mesh is still described, with hasMesh and the box left at zero.
            if (const Mesh* mesh = renderer->getMesh().get()) {
                out.hasMesh = 1;
                Math::Vector3 lo, hi;
                // Eight corners of a turned box do not line up with the axes, so lo and hi enclose
                // them and may be larger than the mesh itself.
                worldMatrix(*renderer->getEntity()).transformAABB(mesh->bounds.min, mesh->bounds.max, lo, hi);
                if (!Modules::Host::finite({lo.x, lo.y, lo.z, hi.x, hi.y, hi.z}))
                    return 0;
                writeBox(lo, hi, out.boundsMin, out.boundsMax);
            }
            *info = out;
            return 1;
        },
        info);
}

uint64_t staticRendererMesh(uint64_t owner, uint64_t target)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* entity = Modules::Host::writableOwner(owner);
        const MeshRenderer* renderer = targetRenderer(entity, Modules::Host::writableOwner(target));
        // Stored for the owner that asks, not for the target that shows the mesh.
        return renderer ? storeMesh(entity, renderer->getMesh()) : 0;
    });
}

uint64_t staticRendererMaterial(uint64_t owner, uint64_t target, uint32_t slot)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* entity = Modules::Host::writableOwner(owner);
        const MeshRenderer* renderer = targetRenderer(entity, Modules::Host::writableOwner(target));
        if (!renderer || slot >= renderer->getMaterials().size())
            return 0;
        return storeMaterial(entity, renderer->getMaterials()[slot]);
    });
}

// The compare-and-set of both replace slots; `ownedBy` (when not 0) must have registered both ids.
int32_t replaceMaterial(Entity* owner, MeshRenderer* renderer, uint32_t slot, uint64_t expected,
    uint64_t material, uint64_t ownedBy)
{
    // Returns -1 for a bad request, 0 when the slot holds another material than expected, and 1
    // when it was replaced.
    if (!renderer || slot >= renderer->getMaterials().size())
        return -1;
    const Resource* was = resource(owner, expected);
    const Resource* next = resource(owner, material);
    // Both ids must name materials. With ownedBy set, both must also have been registered by that
    // owner, so it can neither put in nor take out a material of someone else.
    if (!was || !was->material || !next || !next->material
        || (ownedBy != 0 && (was->owner != ownedBy || next->owner != ownedBy)))
        return -1;
    // Compares identity, not content: two materials with equal values are still different. If
    // something else changed the slot since the caller looked, its change is kept.
    if (renderer->getMaterials()[slot] != was->material)
        return 0;
    renderer->setMaterial(slot, next->material);
    return 1;
}

int32_t replaceStaticMaterial(
    uint64_t owner, uint64_t target, uint32_t slot, uint64_t expected, uint64_t material)
{
    return run<int32_t>(-1, [&] {
        Entity* entity = Modules::Host::writableOwner(owner);
        MeshRenderer* renderer = targetRenderer(entity, Modules::Host::writableOwner(target));
        // The 0 turns the ownership test off, so any material id that resolves for this owner will
        // do.
        return replaceMaterial(entity, renderer, slot, expected, material, 0);
    });
}

int32_t replaceOwnedStaticMaterial(
    uint64_t owner, uint64_t target, uint32_t slot, uint64_t expected, uint64_t material)
{
    return run<int32_t>(-1, [&] {
        // The owner needs only to resolve: a module may still tidy up while its entity is on its way out.
        Entity* entity = ModuleHost::resolve(owner);
        if (!entity || entity->isEditorOnly() || !entity->getScene())
            return -1;
        // Only the owner's side is relaxed; the target must still be writable, as its renderer is
        // what changes.
        MeshRenderer* renderer = targetRenderer(entity, Modules::Host::writableOwner(target));
        return replaceMaterial(entity, renderer, slot, expected, material, owner);
    });
}

uint64_t createStaticPrimitive(uint64_t owner, uint32_t kind)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* entity = Modules::Host::writableOwner(owner);
        // Kind 1 is the cube and kind 2 the plane; 0 and all else is refused. Each call builds a
        // new mesh, so a caller that needs many should keep the id.
        if (!entity || (kind != 1 && kind != 2))
            return 0;
        return storeMesh(entity, kind == 1 ? Mesh::CreateCube(1.0f) : Mesh::CreatePlane(1.0f, 1.0f, 1, 1));
    });
}

} // namespace

bool hasAnyRenderer(const Entity& entity)
{
    return entity.getComponent<MeshRenderer>() || entity.getComponent<SkinnedMeshRenderer>()
        || entity.getComponent<InstancedMeshRenderer>();
}

MeshRenderer* staticRenderer(uint64_t owner, uint64_t target)
{
    // Owner and target may be the same id, which is how a caller reaches the owner's own renderer.
    return targetRenderer(Modules::Host::writableOwner(owner), Modules::Host::writableOwner(target));
}

const SVInstancesService* instances()
{
    // The entries are matched to the struct by position, so their order must follow its
    // declaration. The table lives until the program ends, and its pointer may be kept.
    static const SVInstancesService table {sizeof(SVInstancesService), 1, createInstances, setInstanceBatches,
        setInstanceBatch, setInstanceProperties, describeInstances, describeInstanceBatch, instanceBatchMesh,
        instanceBatchMaterial, readInstanceTransforms, removeInstances};
    return &table;
}

const SVStaticRenderersService* staticRenderers()
{
    // Filled by position like the table above: the owned variant sits last, after
    // createStaticPrimitive, and not beside its sibling.
    static const SVStaticRenderersService table {sizeof(SVStaticRenderersService), 1, describeStaticRenderer,
        staticRendererMesh, staticRendererMaterial, replaceStaticMaterial, createStaticPrimitive,
        replaceOwnedStaticMaterial};
    return &table;
}

} // namespace Solvarin::ModuleRenderResources
