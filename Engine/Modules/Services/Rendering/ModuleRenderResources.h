#pragma once

#include <cstdint>
#include <memory>

struct SVRenderResourcesService;

namespace Solvarin {

class Mesh;

/// Render objects (meshes, materials, textures) that game modules create and name by resource id.
/// One process-wide registry maps each id to shared references of the engine objects, the owner's
/// module entity handle and that entity's scene. Scene execution thread only; no lock.
/// Defined by theme in `ModuleRenderResources.cpp`, `ModuleMaterials.cpp`, `ModuleMeshes.cpp`,
/// `ModuleRenderers.cpp` beside this header.
namespace ModuleRenderResources {

/// The mesh of the module mesh resource `id` when `owner` is a live module entity of the
/// resource's scene and the resource's owner is live; empty otherwise. A new shared reference:
/// the caller copies what it needs, later edits of the mesh are not its concern.
std::shared_ptr<Mesh> collisionSource(uint64_t owner, uint64_t id);

/// Drops every resource `owner` stored; the objects live on while anything else holds them.
/// Installed with the module host's owner forget operations.
void forgetOwner(uint64_t owner);

/// Number of live resource ids (all owners).
size_t liveCount();

/// "Solvarin.RenderResources" version 1.
const SVRenderResourcesService* api();

} // namespace ModuleRenderResources

} // namespace Solvarin
