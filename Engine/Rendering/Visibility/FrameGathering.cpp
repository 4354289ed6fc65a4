/*
 * Prepares one view before its passes run: chooses the HLOD proxies that stand in for their
 * sources, lists the meshes to upload and the entities to draw one by one, and works out hidden
 * entities and inset settings for shadows. `BeginFrameGathering` comes first, because it fills the
 * context that the skip test and the collectors read. `CollectViewEntities` and
 * `CollectShadowExtraHiddenEntities` also read sets that instancing fills in that context, so
 * their answer is complete only after instancing has run.
 */
#include "Rendering/Visibility/FrameGathering.h"

#include "Core/Math/Matrix4x4.h"
#include "Core/UUID.h"
#include "Modules/Services/Views/LocalViewBody.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Renderer.h"
#include "Rendering/Visibility/PortalVisibility.h"
#include "Scene/Components/Meshes/HLODProxy.h"
#include "Scene/Components/Meshes/InstancedMeshRenderer.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {

namespace {

/// Excluded from uploads whatever the skip test says: their draws are settled by the HLOD selection.
bool hlodExcluded(const Entity& entity, const FrameGatherContext& context)
{
    // `skipsEntity` makes the same two tests, but `CollectMeshUploads` lets warm entities past it.
    // Without this check a portal-hidden source already replaced by its proxy would still be
    // uploaded.
    const std::string& uuid = entity.getUUIDString();
    if (context.hlodReplacedSources.count(uuid))
        return true;
    return entity.getComponent<HLODProxy>() && !context.hlodActiveProxies.count(uuid);
}

void addUpload(Mesh* mesh, std::unordered_set<const Mesh*>& seen, std::vector<Mesh*>& out)
{
    // `insert` reports true only the first time, so ten renderers sharing one mesh give one entry,
    // at the place of the first.
    if (mesh && !mesh->uploaded && seen.insert(mesh).second)
        out.push_back(mesh);
}

} // namespace

bool FrameGatherContext::portalActive() const
{
    return portal && portal->active;
}

bool FrameGatherContext::skipsEntity(const Entity* entity) const
{
    // Activity in the hierarchy is not part of this test; callers check it themselves.
    if (!entity)
        return true;
    if (freeCamera && (IsFirstPersonViewmodelEntity(entity, viewmodelCache) || isLocalViewBody(entity)))
        return true;
    const std::string& uuid = entity->getUUIDString();
    if (hlodReplacedSources.count(uuid))
        return true;
    if (portalActive() && portal->hiddenEntities.contains(entity->getUUID()))
        return true;
    return entity->getComponent<HLODProxy>() && !hlodActiveProxies.count(uuid);
}

bool IsCinematicFreeCamera(const Entity* cameraEntity)
{
    return cameraEntity && cameraEntity->getName() == kCinematicFreeCameraName;
}

Math::Vector3 ComputeViewReferencePosition(const Entity* cameraEntity)
{
    const Transform* transform = cameraEntity ? cameraEntity->getTransform() : nullptr;
    if (!transform)
        return Math::Vector3::Zero;
    const Math::Vector3& local = transform->getLocalPosition();
    const Transform* parent = transform->getParent();
    // Without a parent the local position already is the world position. Otherwise w = 1 lets the
    // parent's translation apply: a parent moved by (10, 0, 0) takes (1, 2, 3) to (11, 2, 3).
    if (!parent)
        return local;
    const Math::Vector4 world = parent->getWorldMatrix() * Math::Vector4 {local.x, local.y, local.z, 1.0f};
    // An affine parent leaves w at 1 and the division changes nothing; the test avoids dividing by
    // a value near zero.
    if (std::fabs(world.w) > 1e-8f)
        return {world.x / world.w, world.y / world.w, world.z / world.w};
    return {world.x, world.y, world.z};
}

void SelectHLODProxies(const Scene& scene, const Math::Vector3& cameraPosition, FrameGatherContext& context)
{
    // The two sets are only added to, never cleared, so the context must be fresh for each view.
    for (const auto& owned : scene.getEntities()) {
        const Entity* entity = owned.get();
        const auto* proxy = entity->getComponent<HLODProxy>();
        // Activity, the proxy's own switch and the renderer are all part of `isShownFrom`.
        if (!proxy || !proxy->isShownFrom(cameraPosition))
            continue;
        context.hlodActiveProxies.insert(entity->getUUIDString());
        // A shown proxy that is itself a source of another shown proxy lands in both sets.
        // `skipsEntity` tests replaced sources first, so the outer proxy wins.
        context.hlodReplacedSources.insert(proxy->sources.begin(), proxy->sources.end());
    }
}

FrameGatherContext BeginFrameGathering(const FrameGatherInputs& inputs)
{
    FrameGatherContext context;
    context.freeCamera = IsCinematicFreeCamera(inputs.cameraEntity);
    context.frustumPlanes = inputs.frustumPlanes;
    context.portal = inputs.portal;
    context.viewmodelCache = inputs.viewmodelCache;
    context.viewReferencePosition = ComputeViewReferencePosition(inputs.cameraEntity);
    if (inputs.scene)
        SelectHLODProxies(*inputs.scene, inputs.cameraPosition, context);
    return context;
}

std::vector<Mesh*> CollectMeshUploads(const Scene& scene, const FrameGatherContext& context)
{
    std::vector<Mesh*> uploads;
    std::unordered_set<const Mesh*> seen;
    for (const auto& owned : scene.getEntities()) {
        const Entity* entity = owned.get();
        if (!entity->isActiveInHierarchy() || hlodExcluded(*entity, context))
            continue;
        // Hidden behind a portal but not yet up for eviction. The skip test would refuse such an
        // entity, so this flag bypasses it and the mesh is ready when the portal opens.
        const bool keptWarm = context.portalActive()
            && context.portal->hiddenEntities.contains(entity->getUUID())
            && !context.portal->evictionCandidates.contains(entity->getUUID());
        if (!keptWarm && context.skipsEntity(entity))
            continue;
        const auto* instanced = entity->getComponent<InstancedMeshRenderer>();
        // Other instanced renderers are not listed here; `InstancingBuilder` uploads their meshes
        // through its own callback.
        if (instanced && instanced->isEnabled() && instanced->portalManaged) {
            for (const auto& batch : instanced->getStaticBatches())
                addUpload(batch.mesh.get(), seen, uploads);
        }
        const auto* meshRenderer = entity->getComponent<MeshRenderer>();
        if (meshRenderer && meshRenderer->isEnabled())
            addUpload(meshRenderer->getRenderMesh().get(), seen, uploads);
    }
    return uploads;
}

void RunMeshUploadPass(Renderer& renderer, const Scene& scene, const FrameGatherContext& context)
{
    for (Mesh* mesh : CollectMeshUploads(scene, context))
        renderer.uploadMesh(mesh);
    // Billboard batches draw this quad although no entity has to own it, so the scene walk cannot
    // be relied on to list it.
    if (const auto& quad = renderer.defaults().billboardQuadMesh(); quad && !quad->uploaded)
        renderer.uploadMesh(quad.get());
}

std::vector<Entity*> CollectViewEntities(const Scene& scene, const FrameGatherContext& context)
{
    std::vector<Entity*> entities;
    for (const auto& owned : scene.getEntities()) {
        Entity* entity = owned.get();
        // Folded entities are already in an instanced batch; without the last test they would be
        // drawn twice.
        if (entity->isActiveInHierarchy() && !context.skipsEntity(entity)
            && !context.autoInstancedEntities.count(entity))
            entities.push_back(entity);
    }
    return entities;
}

std::unordered_set<std::string> CollectShadowExtraHiddenEntities(const FrameGatherContext& context)
{
    std::unordered_set<std::string> hidden = context.shadowExcludedUuids;
    if (context.portalActive()) {
        // Portal results hold UUID values while this set compares text, hence the conversion.
        for (const UUID id : context.portal->hiddenEntities)
            hidden.insert(id.toString());
    }
    return hidden;
}

InsetShadowSettings ResolveInsetShadowSettings(
    const ScenePostProcessSettings& postProcess, int32_t shadowQuality, int32_t shadowAtlasResolution)
{
    InsetShadowSettings settings;
    // Per-object shadows switched on while post-processing is off still give false. The numbers
    // are clamped either way: a distance of 100 becomes 60, a caster count of 0 becomes 1.
    settings.insetEnabled = postProcess.enabled && postProcess.perObjectShadows;
    settings.insetDistance = std::clamp(postProcess.perObjectShadowDistance, 4.0f, 60.0f);
    settings.insetMaxCasters = std::clamp(postProcess.perObjectShadowMaxCasters, 1, 8);
    settings.insetQuality = std::clamp(shadowQuality, 0, 3);
    settings.insetResolution = std::clamp(shadowAtlasResolution, 256, 4096);
    return settings;
}

} // namespace Solvarin
