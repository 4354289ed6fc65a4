/*
 * Holds two sets of instanced geometry: static batches with cached bounds, and one simple instance
 * set with material slots. Both batch setters compute a batch's box from its mesh and matrices,
 * store it at the batch's index and then rebuild the union that the world-bounds query transforms.
 * The boxes are snapshots, so a later change to a shared mesh's geometry does not reach them until
 * the batch is set again.
 */
#include "Scene/Components/Meshes/InstancedMeshRenderer.h"
#include "Scene/Components/Meshes/MaterialSlots.h"

#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"

namespace Solvarin {

InstancedMeshRenderer::InstancedMeshRenderer()
{
    materials.push_back(Material::CreateDefault());
}

InstancedMeshRenderer::~InstancedMeshRenderer() = default;

InstancedMeshRenderer::BatchBounds InstancedMeshRenderer::calculateBounds(const StaticBatch& batch)
{
    BatchBounds out;
    out.min = out.max = Math::Vector3(0.0f, 0.0f, 0.0f);
    // A mesh without vertices has inverted (infinite) local bounds; it covers nothing.
    if (!batch.mesh || batch.mesh->vertices.empty() || batch.instances.empty())
        return out;
    const Math::Vector3& lo = batch.mesh->bounds.min;
    const Math::Vector3& hi = batch.mesh->bounds.max;
    bool first = true;
    for (const Math::Matrix4x4& m : batch.instances) {
        // The bits of i pick the corner: i = 5 (binary 101) takes hi.x, lo.y, hi.z. Eight corners
        // are needed because a rotated instance can make any of them the extreme.
        for (int i = 0; i < 8; ++i) {
            const Math::Vector3 corner {(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
            const Math::Vector3 p = m.transformPointAffine(corner);
            // The first point replaces the zero box. Merging with it instead would stretch a batch
            // spanning 5 to 6 on x to 0 to 6.
            out.min = first ? p : Math::Vector3::Min(out.min, p);
            out.max = first ? p : Math::Vector3::Max(out.max, p);
            first = false;
        }
    }
    out.valid = true;
    return out;
}

void InstancedMeshRenderer::aggregateBounds()
{
    hasBounds = false;
    for (const BatchBounds& b : batchBounds) {
        if (!b.valid)
            continue;
        boundsMin = hasBounds ? Math::Vector3::Min(boundsMin, b.min) : b.min;
        boundsMax = hasBounds ? Math::Vector3::Max(boundsMax, b.max) : b.max;
        hasBounds = true;
    }
}

bool InstancedMeshRenderer::getStaticWorldBounds(
    const Math::Matrix4x4& world, Math::Vector3& outMin, Math::Vector3& outMax) const
{
    if (!hasBounds)
        return false;
    (worldSpace ? Math::Matrix4x4::Identity : world).transformAABB(boundsMin, boundsMax, outMin, outMax);
    return true;
}

void InstancedMeshRenderer::setStaticBatches(std::vector<StaticBatch> batches)
{
    // The boxes must be gathered before the move below empties the list they are read from.
    std::vector<BatchBounds> bounds;
    bounds.reserve(batches.size());
    for (const StaticBatch& batch : batches)
        bounds.push_back(calculateBounds(batch));
    staticBatches = std::move(batches);
    batchBounds = std::move(bounds);
    aggregateBounds();
}

bool InstancedMeshRenderer::setStaticBatch(size_t index, StaticBatch batch)
{
    if (index >= staticBatches.size())
        return false;
    // Measured before the batch is moved into the list.
    const BatchBounds bounds = calculateBounds(batch);
    staticBatches[index] = std::move(batch);
    // Kept the same length as the batches even if a caller broke the pairing.
    if (batchBounds.size() != staticBatches.size())
        batchBounds.resize(staticBatches.size());
    batchBounds[index] = bounds;
    aggregateBounds();
    return true;
}

std::shared_ptr<Material> InstancedMeshRenderer::getMaterial(uint32_t slot) const
{
    return MaterialSlots::get(materials, slot);
}

void InstancedMeshRenderer::setMaterial(std::shared_ptr<Material> material)
{
    MaterialSlots::set(materials, 0, std::move(material));
}

void InstancedMeshRenderer::setMaterial(uint32_t slot, std::shared_ptr<Material> material)
{
    MaterialSlots::set(materials, slot, std::move(material));
}

void InstancedMeshRenderer::setInstances(const std::vector<Math::Matrix4x4>& newInstances)
{
    // The argument may be the list that `getInstances` returned, in which case there is nothing to
    // copy.
    if (&newInstances != &instances)
        instances = newInstances;
}

} // namespace Solvarin
