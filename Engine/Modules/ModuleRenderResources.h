#pragma once

#include <cstdint>
#include <memory>

namespace Solvarin {

class Mesh;

/// Render objects (meshes, materials, textures) that game modules create and name by resource id.
namespace ModuleRenderResources {

/// The mesh of the module mesh resource `id` when `owner` is a live module entity of the
/// resource's scene and the resource's owner is live; empty otherwise. Scene execution thread.
/// Modules cannot create render resources yet, so every id answers empty.
std::shared_ptr<Mesh> collisionSource(uint64_t owner, uint64_t id);

} // namespace ModuleRenderResources

} // namespace Solvarin
