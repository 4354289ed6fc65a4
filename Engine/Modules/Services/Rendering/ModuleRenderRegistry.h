#pragma once

// The registry behind the render-resource tables and the slot halves that share it; internal to
// Engine/Modules.

#include "Rendering/Materials/MaterialShaderDefinition.h"

#include <cstdint>
#include <memory>

struct SVMaterialProperties;
struct SVMeshDescription;
struct SVMeshInfo;
struct SVMeshSection;
struct SVMeshVertex;
struct SVRendererState;

namespace Solvarin {

class Component;
class Entity;
class Material;
class Mesh;
class MeshRenderer;
class Scene;
class SkinnedMeshRenderer;
class Texture2D;

namespace ModuleRenderResources {

/// What one id names. Several resources, renderers and materials may share the objects.
struct Resource {
    uint64_t owner = 0;
    /// The storing entity's scene; with its UUID, since a later scene may reuse the address.
    const Scene* scene = nullptr;
    uint64_t sceneUuid = 0;
    std::shared_ptr<Mesh> mesh;
    std::shared_ptr<Material> material;
    std::shared_ptr<Texture2D> texture;
    /// Texture flags as the creating service recorded them; -1 when none were.
    int32_t textureFlags = -1;
    bool published = false;
    bool streamed = false;

    /// 1 mesh, 2 material, 3 texture (derived in that order).
    uint32_t kind() const;
};

/// Stores the record for `entity` under a new id; 0 for a null entity, an empty record or when
/// the ids are spent. Throws what allocation throws, leaving nothing stored.
uint64_t store(Entity* entity, Resource resource);
/// `store` of a record that holds the mesh alone / the material alone.
uint64_t storeMesh(Entity* entity, std::shared_ptr<Mesh> mesh);
uint64_t storeMaterial(Entity* entity, std::shared_ptr<Material> material);
/// The resource when `entity` is in its scene; else null. No owner test.
Resource* resource(Entity* entity, uint64_t id);
/// The resource under `id` whatever the caller; null when absent. For engine-side callers that compare
/// owner and scene themselves.
Resource* find(uint64_t id);
/// The project material-shader definition `id` of the entity's scene; empty for null, text over
/// 160 bytes or an unknown id (exact bytes).
std::shared_ptr<const MaterialShaderDefinition> definition(Entity* entity, const char* id);

/// The mesh renderers of one entity as the slots reach them; owns nothing, lives for one call.
struct Renderer {
    MeshRenderer* meshRenderer = nullptr;
    SkinnedMeshRenderer* skinnedRenderer = nullptr;
    /// A mesh renderer that shows what the skinned renderer shows and changes with it.
    MeshRenderer* mirror = nullptr;

    explicit Renderer(Entity* entity);
    bool empty() const { return !meshRenderer && !skinnedRenderer; }
    /// The mesh renderer when set, else the skinned renderer; null for the empty view.
    Component* primary() const;
};

/// Queues the removal of `primary` and, when given, of `mirror` first; both or neither: false
/// (nothing queued) when the scene would refuse either.
bool removeTogether(Scene& scene, Entity& entity, Component* mirror, Component& primary);

// The slot bodies, by table order; each file defines those of its objects.
uint64_t createMaterial(uint64_t owner, const SVMaterialProperties* properties);
uint64_t copyMaterial(uint64_t owner, uint64_t id);
int32_t getMaterialProperties(uint64_t owner, uint64_t id, SVMaterialProperties* properties);
int32_t setMaterialProperties(uint64_t owner, uint64_t id, const SVMaterialProperties* properties);
uint64_t createMesh(uint64_t owner, const SVMeshDescription* description);
uint64_t copyMesh(uint64_t owner, uint64_t id);
int32_t getMeshInfo(uint64_t owner, uint64_t id, SVMeshInfo* info);
int32_t readMesh(uint64_t owner, uint64_t id, SVMeshInfo* info, SVMeshVertex* vertices,
    uint64_t vertexCapacity, uint32_t* indices, uint64_t indexCapacity, SVMeshSection* sections,
    uint64_t sectionCapacity);
uint64_t rendererMesh(uint64_t owner);
uint64_t rendererMaterial(uint64_t owner, uint32_t slot);
int32_t setRendererMesh(uint64_t owner, uint64_t id);
int32_t setRendererMaterial(uint64_t owner, uint32_t slot, uint64_t id);
int32_t getRendererState(uint64_t owner, SVRendererState* state);
int32_t setRendererEnabled(uint64_t owner, int32_t enabled);
int32_t addMeshRenderer(uint64_t owner, uint64_t mesh, uint64_t material);
int32_t removeRenderer(uint64_t owner);

} // namespace ModuleRenderResources

} // namespace Solvarin
