#pragma once

#include <cstdint>

struct SVInstancesService;
struct SVMeshPrimitivesService;
struct SVMeshPrimitivesServiceV2;
struct SVMeshPrimitivesServiceV3;
struct SVParticleInstancesService;
struct SVStaticRenderersService;

namespace Solvarin {

class Entity;
class MeshRenderer;

/// Defined in `ModuleInstances.cpp`, `ModuleParticles.cpp` beside this header.
namespace ModuleRenderResources {

/// The entity holds a mesh, skinned or instanced mesh renderer, even one queued for removal: the render
/// services add a renderer only to an entity without any.
bool hasAnyRenderer(const Entity& entity);

/// The target's `MeshRenderer` as the static-renderer and mesh-shadow slots reach it: owner and target
/// writable, not editor-only and in one scene, the renderer not queued for removal; else null.
MeshRenderer* staticRenderer(uint64_t owner, uint64_t target);

/// "Solvarin.Instances" version 1: static batches of the owner's `InstancedMeshRenderer`.
const SVInstancesService* instances();
/// "Solvarin.StaticRenderers" version 1: the `MeshRenderer` of a target entity of the owner's scene.
const SVStaticRenderersService* staticRenderers();
/// "Solvarin.ParticleInstances" of `version` (1 to 3); null for any other version.
const SVParticleInstancesService* particles(uint32_t version);
/// "Solvarin.MeshPrimitives" versions 1, 2 and 3.
const SVMeshPrimitivesService* primitives();
const SVMeshPrimitivesServiceV2* primitivesV2();
const SVMeshPrimitivesServiceV3* primitivesV3();

} // namespace ModuleRenderResources

} // namespace Solvarin
