// Renderers of the "Solvarin.RenderResources" table: the mesh renderer (or skinned renderer and its mirror)
// of the owner's own entity.

#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/ModuleInstances.h"
#include "Modules/Services/Rendering/ModuleRenderRegistry.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <memory>

namespace Solvarin::ModuleRenderResources {

namespace {

using Modules::Host::run;

// Highest slot `setRendererMaterial` takes: 255 passes and 256 is refused. Reading is bounded by
// the length of the material list instead.
constexpr uint32_t kMaxMaterialSlot = 255;

std::shared_ptr<Mesh> sharedMesh(Resource* resource)
{
    // An id that was not found and a resource of another kind both end as null, which leaves
    // callers a single test.
    return resource ? resource->mesh : nullptr;
}

std::shared_ptr<Material> sharedMaterial(Resource* resource)
{
    return resource ? resource->material : nullptr;
}

const std::vector<std::shared_ptr<Material>>& primaryMaterials(const Renderer& view)
{
    // The view must not be empty: without a mesh renderer, the skinned one is used unchecked.
    return view.meshRenderer ? view.meshRenderer->getMaterials() : view.skinnedRenderer->materials;
}

} // namespace

uint64_t rendererMesh(uint64_t owner)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* entity = ModuleHost::resolveWritable(owner);
        const Renderer view(entity);
        if (view.empty())
            return 0;
        // A successful call stores a new id, so asking twice gives two ids for one mesh, each to
        // be released by itself.
        return storeMesh(
            entity, view.meshRenderer ? view.meshRenderer->getMesh() : view.skinnedRenderer->mesh);
    });
}

uint64_t rendererMaterial(uint64_t owner, uint32_t slot)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* entity = ModuleHost::resolveWritable(owner);
        const Renderer view(entity);
        if (view.empty())
            return 0;
        const auto& materials = primaryMaterials(view);
        // With two materials, slot 2 gives 0, and so does a slot that holds a null material.
        return slot < materials.size() ? storeMaterial(entity, materials[slot]) : 0;
    });
}

int32_t setRendererMesh(uint64_t owner, uint64_t id)
{
    return run<int32_t>(0, [&] {
        Entity* entity = ModuleHost::resolveWritable(owner);
        // This copied reference keeps the mesh alive through the setters, even if its record is
        // dropped meanwhile.
        std::shared_ptr<Mesh> mesh = sharedMesh(resource(entity, id));
        const Renderer view(entity);
        // The skin weight test also covers a mirrored pair, since its view has the skinned
        // renderer set.
        if (!mesh || view.empty() || (view.skinnedRenderer && !mesh->hasSkinWeights))
            return 0;
        if (view.meshRenderer)
            view.meshRenderer->setMesh(mesh);
        else
            view.skinnedRenderer->setMesh(mesh);
        // The mirror must get the same pointer. Otherwise the next view would find two unlike
        // renderers and come out empty, and later calls would be refused.
        if (view.mirror)
            view.mirror->setMesh(mesh);
        return 1;
    });
}

int32_t setRendererMaterial(uint64_t owner, uint32_t slot, uint64_t id)
{
    return run<int32_t>(0, [&] {
        Entity* entity = ModuleHost::resolveWritable(owner);
        std::shared_ptr<Material> material = sharedMaterial(resource(entity, id));
        const Renderer view(entity);
        if (!material || slot > kMaxMaterialSlot || view.empty())
            return 0;
        if (view.meshRenderer)
            view.meshRenderer->setMaterial(slot, material);
        else
            view.skinnedRenderer->setMaterial(slot, material);
        // Materials are part of the mirror comparison too, so both lists have to change in the
        // same slot.
        if (view.mirror)
            view.mirror->setMaterial(slot, material);
        return 1;
    });
}

int32_t getRendererState(uint64_t owner, SVRendererState* state)
{
    return run<int32_t>(
        0,
        [&] {
            // A null `state` is turned into a null entity, so it ends in the same empty view as an
            // owner that does not resolve.
            const Renderer view(state ? ModuleHost::resolveWritable(owner) : nullptr);
            if (view.empty())
                return 0;
            Math::Vector3 lo, hi;
            if (view.meshRenderer)
                view.meshRenderer->getWorldBounds(lo, hi);
            else
                view.skinnedRenderer->getWorldBounds(lo, hi);
            // For a mirrored pair this is the skinned renderer, and the mirror is not reported. An
            // enabled skinned renderer with three materials gives kind 2, count 3 and enabled 1.
            const Component* primary = view.primary();
            *state = SVRendererState {view.meshRenderer ? 1u : 2u,
                static_cast<uint32_t>(primaryMaterials(view).size()), primary->isEnabled() ? 1u : 0u,
                {lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z}};
            return 1;
        },
        state);
}

int32_t setRendererEnabled(uint64_t owner, int32_t enabled)
{
    return run<int32_t>(0, [&] {
        // The unsigned cast lets one comparison refuse negatives as well: -1 becomes 4294967295,
        // so just 0 and 1 pass.
        const Renderer view(
            static_cast<uint32_t>(enabled) <= 1 ? ModuleHost::resolveWritable(owner) : nullptr);
        if (view.empty())
            return 0;
        // No hook runs for a component already in the requested state.
        for (Component* component : {view.primary(), static_cast<Component*>(view.mirror)}) {
            // The second entry is null when the view has no mirror, hence the null test.
            if (component && component->isEnabled() != (enabled == 1))
                component->setEnabled(enabled == 1);
        }
        return 1;
    });
}

int32_t addMeshRenderer(uint64_t owner, uint64_t meshId, uint64_t materialId)
{
    return run<int32_t>(0, [&] {
        Entity* entity = ModuleHost::resolveWritable(owner);
        std::shared_ptr<Mesh> mesh = sharedMesh(resource(entity, meshId));
        std::shared_ptr<Material> material = sharedMaterial(resource(entity, materialId));
        // A mesh that was found proves the entity is not null, so the dereference must stay last.
        // An empty `Renderer` view would not do as the test, since it also stands for two unlike
        // renderers.
        if (!mesh || !material || hasAnyRenderer(*entity))
            return 0;
        // Added only after the checks, so a refused call leaves no bare component on the entity.
        MeshRenderer* renderer = entity->addComponent<MeshRenderer>();
        renderer->setMesh(std::move(mesh));
        renderer->setMaterial(std::move(material));
        return 1;
    });
}

int32_t removeRenderer(uint64_t owner)
{
    return run<int32_t>(0, [&] {
        Entity* entity = ModuleHost::resolveWritable(owner);
        const Renderer view(entity);
        if (view.empty())
            return 0;
        // A view that is not empty proves the entity is not null. Once removal is pending, later
        // views leave the renderer out.
        return removeTogether(*entity->getScene(), *entity, view.mirror, *view.primary()) ? 1 : 0;
    });
}

} // namespace Solvarin::ModuleRenderResources
