// "Solvarin.RenderPreparation": readying entities of the owner's scene before they are shown.
#include "Modules/Services/Rendering/ModuleRenderPreparation.h"

#include "Core/Math/Matrix4x4.h"
#include "Modules/Host/ModuleActorResolution.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/RendererQuality.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Transform.h"

#include <cmath>

namespace Solvarin {

namespace {

using Modules::Host::finite;
using Modules::Host::run;

// The plain mesh renderer the handle names (skinned and instanced renderers are other types); null
// when the actor is refused, the renderer is queued for removal or the component id differs.
MeshRenderer* preparationMesh(uint64_t owner, const SVComponentHandle& handle)
{
    // An owner or entity that does not resolve gives an empty pair, so no component is looked up
    // through it.
    const Modules::Host::Pair pair = Modules::Host::resolveActorPair(owner, handle.entity);
    MeshRenderer* renderer = pair ? pair.target->getComponent<MeshRenderer>() : nullptr;
    return renderer && !renderer->isRemovalPending() && renderer->getInstanceId() == handle.component
        ? renderer
        : nullptr;
}

int32_t prewarmTextures(uint64_t owner, uint64_t entity, float seconds)
{
    return run<int32_t>(0, [&] {
        const Modules::Host::Pair pair = Modules::Host::resolveActorPair(owner, entity);
        // The finite test is needed beside the range, since NaN compares false with both limits
        // and would pass them. 60 seconds is accepted; 0 and 60.5 are refused.
        if (!pair || !std::isfinite(seconds) || seconds <= 0.0f || seconds > 60.0f)
            return 0;
        // The renderer clamps the lease itself; no renderer is no refusal.
        PrewarmEntityTextures(pair.target, seconds);
        return 1;
    });
}

int32_t copyMeshRenderer(uint64_t owner, SVComponentHandle target, SVComponentHandle source)
{
    return run<int32_t>(0, [&] {
        MeshRenderer* to = preparationMesh(owner, target);
        // The source is looked up only once the target has resolved, and under the same owner.
        const MeshRenderer* from = to ? preparationMesh(owner, source) : nullptr;
        // A source without a mesh is refused before the first write, so the target keeps its mesh
        // and materials.
        if (!from || !from->getMesh())
            return 0;
        // The target shares the source's mesh and materials; nothing is cloned. Two source
        // materials go to slots 0 and 1.
        to->setMesh(from->getMesh());
        const auto& materials = from->getMaterials();
        for (size_t i = 0; i < materials.size(); ++i)
            to->setMaterial(static_cast<uint32_t>(i), materials[i]);
        return 1;
    });
}

int32_t readMeshBounds(uint64_t owner, SVComponentHandle handle, SVVec3* outMin, SVVec3* outMax)
{
    return run<int32_t>(
        0,
        [&] {
            const MeshRenderer* renderer = preparationMesh(owner, handle);
            if (!renderer || !outMin || !outMax)
                return 0;
            // A renderer without a mesh still succeeds and reports both corners as zero.
            Math::Vector3 min {0.0f, 0.0f, 0.0f};
            Math::Vector3 max {0.0f, 0.0f, 0.0f};
            if (const auto& mesh = renderer->getMesh()) {
                // Local bounds stand as the answer when the entity has no transform; otherwise the
                // world box replaces them.
                min = mesh->bounds.min;
                max = mesh->bounds.max;
                if (const Transform* transform = renderer->getEntity()->getTransform())
                    transform->getWorldMatrix().transformAABB(mesh->bounds.min, mesh->bounds.max, min, max);
            }
            // One infinite or NaN coordinate refuses the whole box, and the results are assigned
            // only after this test.
            if (!finite({min.x, min.y, min.z, max.x, max.y, max.z}))
                return 0;
            *outMin = {min.x, min.y, min.z};
            *outMax = {max.x, max.y, max.z};
            return 1;
        },
        outMin, outMax);
}

// Filled by position after the size and version, so the functions must follow the field order of
// the struct.
const SVRenderPreparationService kRenderPreparationTable {
    sizeof(SVRenderPreparationService), 1, prewarmTextures, copyMeshRenderer, readMeshBounds};

} // namespace

const SVRenderPreparationService* Modules::Rendering::renderPreparation()
{
    return &kRenderPreparationTable;
}

} // namespace Solvarin
