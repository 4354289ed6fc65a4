/*
 * Keeps render objects under numeric ids in one process-wide registry and serves the calls that
 * classify, share and release them. A slot here turns the owner handle into an entity, and
 * `resource` then accepts an id only if its record belongs to that entity's scene. Records enter
 * through `store` and leave through `erase` or `forgetOwner`, which keep the id map and the
 * per-owner id sets in step. Records hold shared pointers, so dropping one need not destroy its
 * object. `Renderer` and `removeTogether` decide which renderers of an entity a call may reach or
 * remove.
 */
#include "Modules/Services/Rendering/ModuleRenderResources.h"

#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/ModuleRenderRegistry.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace Solvarin::ModuleRenderResources {

namespace {

using Modules::Host::run;

// Both maps name the same ids between calls: a record's `owner` is the key of the set that holds
// its id. Code that changes one map must change the other.
struct Registry {
    // Starts at 1 because 0 is the refusal result. It only counts up, so a released id is not
    // handed out again; once it wraps to 0, `store` refuses.
    uint64_t nextResource = 1;
    std::unordered_map<uint64_t, Resource> resources;
    // Lets `forgetOwner` go straight to one owner's ids without scanning the records.
    std::unordered_map<uint64_t, std::unordered_set<uint64_t>> owners;
};

// Made on first use and never destroyed, so no exit-time order can reach a dead registry.
Registry& registry()
{
    // The forget step is installed before the registry exists, so no record can be stored without
    // its owner's cleanup in place.
    static Registry* r = [] {
        ModuleHost::setOwnerForget(ModuleHost::OwnerForgetStep::RenderResources, &forgetOwner);
        return new Registry();
    }();
    return *r;
}

bool inScene(const Resource& resource, const Scene* scene)
{
    // The null test matters: a record stored for an entity without a scene has a null scene, and
    // it must not match another entity without one.
    return scene && resource.scene == scene && resource.sceneUuid == scene->getUUID().value();
}

// Drops `id` from its recorded owner's set (erasing an emptied set) and from the registry.
void erase(Registry& r, uint64_t id)
{
    const auto found = r.resources.find(id);
    if (found == r.resources.end())
        return;
    // The set is found through the record's own `owner`, so the record has to be erased last.
    const auto owned = r.owners.find(found->second.owner);
    if (owned != r.owners.end()) {
        owned->second.erase(id);
        if (owned->second.empty())
            r.owners.erase(owned);
    }
    r.resources.erase(found);
}

int32_t resourceKind(uint64_t owner, uint64_t id, uint32_t* kind)
{
    return run<int32_t>(
        0,
        [&] {
            const Resource* found = kind ? resource(ModuleHost::resolveWritable(owner), id) : nullptr;
            if (!found)
                return 0;
            *kind = found->kind();
            return 1;
        },
        kind);
}

uint64_t shareResource(uint64_t owner, uint64_t id)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* entity = ModuleHost::resolveWritable(owner);
        const Resource* found = resource(entity, id);
        // The caller gets a second id for the same objects, with itself as owner. If id 4 is
        // shared and the next id is 9, the result is 9, and releasing 4 leaves 9 usable.
        return found ? store(entity, *found) : 0;
    });
}

int32_t releaseResource(uint64_t owner, uint64_t id)
{
    return run<int32_t>(0, [&] {
        if (!resource(ModuleHost::resolveWritable(owner), id))
            return 0;
        // A second release of the same id finds no record and returns 0.
        erase(registry(), id);
        return 1;
    });
}

// What `Scene::requestRemoveComponent` accepts, asked before anything is queued.
bool removable(const Scene& scene, const Entity& entity, const Component& component)
{
    return !scene.isTearingDown() && entity.getScene() == &scene && component.getEntity() == &entity
        && &component != static_cast<const Component*>(entity.getTransform()) && !entity.isDestroyed()
        && !scene.isPendingDestroy(&entity) && !component.isRemovalPending();
}

} // namespace

uint32_t Resource::kind() const
{
    // Texture is the fallback and is not tested, so a record with no object would report it too;
    // `store` keeps such records out.
    return mesh ? SV_RESOURCE_MESH : material ? SV_RESOURCE_MATERIAL : SV_RESOURCE_TEXTURE;
}

uint64_t store(Entity* entity, Resource resource)
{
    Registry& r = registry();
    if (!entity || (!resource.mesh && !resource.material && !resource.texture) || r.nextResource == 0)
        return 0;
    const uint64_t id = r.nextResource++;
    // Owner and scene are overwritten whatever the record held, so a record copied by
    // `shareResource` does not keep its former owner.
    resource.owner = handleFor(entity);
    resource.scene = entity->getScene();
    resource.sceneUuid = resource.scene ? resource.scene->getUUID().value() : 0;
    // Copied out because the next line moves the record away.
    const uint64_t ownerHandle = resource.owner;
    r.resources.emplace(id, std::move(resource));
    // If the owner's set cannot take the id, the record is withdrawn so that the maps still agree.
    // The id stays spent: after a failure on 7, the next one is 8.
    try {
        r.owners[ownerHandle].insert(id);
    } catch (...) {
        r.resources.erase(id);
        throw;
    }
    return id;
}

uint64_t storeMesh(Entity* entity, std::shared_ptr<Mesh> mesh)
{
    Resource record;
    record.mesh = std::move(mesh);
    // A null mesh makes an empty record, which `store` answers with 0; `rendererMesh` relies on
    // this for a renderer without a mesh.
    return store(entity, std::move(record));
}

uint64_t storeMaterial(Entity* entity, std::shared_ptr<Material> material)
{
    Resource record;
    record.material = std::move(material);
    return store(entity, std::move(record));
}

Resource* resource(Entity* entity, uint64_t id)
{
    if (!entity)
        return nullptr;
    Registry& r = registry();
    const auto found = r.resources.find(id);
    // The pointer stays valid while other records are added, but ends when this id is erased.
    return found != r.resources.end() && inScene(found->second, entity->getScene()) ? &found->second
                                                                                    : nullptr;
}

Resource* find(uint64_t id)
{
    Registry& r = registry();
    const auto found = r.resources.find(id);
    return found != r.resources.end() ? &found->second : nullptr;
}

std::shared_ptr<const MaterialShaderDefinition> definition(Entity* entity, const char* id)
{
    // The scan stops at 161 bytes: a text of 160 passes, and a longer one is refused without being
    // read to its end.
    if (!entity || !id || !entity->getScene() || strnlen(id, 161) > 160)
        return {};
    const auto catalog = ModuleHost::materialShaders(entity->getScene()->getUUID().value());
    if (!catalog)
        return {};
    const auto found = catalog->find(id);
    return found != catalog->end() ? found->second : nullptr;
}

Renderer::Renderer(Entity* entity)
{
    if (!entity)
        return;
    MeshRenderer* mesh = entity->getComponent<MeshRenderer>();
    SkinnedMeshRenderer* skin = entity->getComponent<SkinnedMeshRenderer>();
    // Leaves the view empty unless the pair is a mirror, even when just one of the two is queued
    // for removal. The mesh must be set, or two renderers without one could count as equal.
    // Materials compare by pointer, so equal copies do not match.
    if (mesh && skin) {
        // A mesh renderer that repeats the skinned renderer exactly is its mirror; any other pair is
        // ambiguous and reaches nothing.
        if (!mesh->isRemovalPending() && !skin->isRemovalPending() && mesh->getMesh()
            && mesh->getMesh() == skin->mesh && mesh->getMaterials() == skin->materials) {
            mirror = mesh;
            skinnedRenderer = skin;
        }
        return;
    }
    if (mesh && !mesh->isRemovalPending())
        meshRenderer = mesh;
    if (skin && !skin->isRemovalPending())
        skinnedRenderer = skin;
}

Component* Renderer::primary() const
{
    return meshRenderer ? static_cast<Component*>(meshRenderer) : skinnedRenderer;
}

bool removeTogether(Scene& scene, Entity& entity, Component* mirror, Component& primary)
{
    // Both are checked before either is queued, because a queued mirror removal is not taken back
    // here.
    if ((mirror && !removable(scene, entity, *mirror)) || !removable(scene, entity, primary))
        return false;
    if (mirror && !scene.requestRemoveComponent(&entity, mirror))
        return false;
    return scene.requestRemoveComponent(&entity, &primary);
}

void forgetOwner(uint64_t owner)
{
    Registry& r = registry();
    const auto owned = r.owners.find(owner);
    if (owned == r.owners.end())
        return;
    // Erases from the id map directly: the `erase` helper would change the very set this loop
    // walks.
    for (const uint64_t id : owned->second)
        r.resources.erase(id);
    r.owners.erase(owned);
}

size_t liveCount()
{
    return registry().resources.size();
}

std::shared_ptr<Mesh> collisionSource(uint64_t owner, uint64_t id)
{
    try {
        const Resource* found = resource(ModuleHost::resolveWritable(owner), id);
        // The caller was resolved above; this also requires the entity that stored the resource to
        // resolve still.
        if (!found || !ModuleHost::resolveWritable(found->owner))
            return {};
        // Empty for a material or texture resource, whose mesh pointer is null.
        return found->mesh;
    } catch (...) {
        return {};
    }
}

const SVRenderResourcesService* api()
{
    // Filled by position, so the order here must follow the fields of the struct.
    static const SVRenderResourcesService table {sizeof(SVRenderResourcesService), 1, resourceKind,
        shareResource, releaseResource, createMaterial, copyMaterial, getMaterialProperties,
        setMaterialProperties, createMesh, copyMesh, getMeshInfo, readMesh, rendererMesh, rendererMaterial,
        setRendererMesh, setRendererMaterial, getRendererState, setRendererEnabled, addMeshRenderer,
        removeRenderer};
    return &table;
}

} // namespace Solvarin::ModuleRenderResources
