/*
 * Gives a new renderer a default material and, when static batches are replaced, works out each
 * batch's box from its mesh bounds under its transforms.
 */
#include "Scene/Components/InstancedMeshRenderer.h"

#include "Rendering/Material.h"
#include "Rendering/Mesh.h"

namespace Solvarin {

InstancedMeshRenderer::InstancedMeshRenderer()
    : m_material(Material::CreateDefault())
{
}

InstancedMeshRenderer::~InstancedMeshRenderer() = default;

void InstancedMeshRenderer::setStaticBatches(std::vector<StaticBatch>&& batches)
{
    m_staticBatches = std::move(batches);
    for (StaticBatch& batch : m_staticBatches) {
        batch.boundsMin = batch.boundsMax = Math::Vector3(0.0f, 0.0f, 0.0f);
        if (!batch.mesh || batch.mesh->vertices.empty())
            continue;
        // The first box is taken as it is, since merging it with the zero box would pull in the
        // origin. Batches without vertices or transforms keep the zero box.
        bool found = false;
        for (const Math::Matrix4x4& m : batch.transforms) {
            Math::Vector3 min, max;
            m.transformAABB(batch.mesh->bounds.min, batch.mesh->bounds.max, min, max);
            batch.boundsMin = found ? Math::Vector3::Min(batch.boundsMin, min) : min;
            batch.boundsMax = found ? Math::Vector3::Max(batch.boundsMax, max) : max;
            found = true;
        }
    }
}

} // namespace Solvarin
