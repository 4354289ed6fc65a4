#pragma once

#include <cstdint>
#include <memory>

struct SVMaterialParametersService;
struct SVMaterialShaderPoliciesService;
struct SVMaterialShadersService;
struct SVShaderParameterUpdate;

namespace Solvarin {

class Entity;
struct MaterialShaderBinding;

namespace ModuleRenderResources {

struct Resource;

/// The material's project-shader binding resolved against the catalog of `entity`'s scene; empty for a
/// null entity or resource, a resource without material, a material without binding, a shader the
/// catalog lacks or a binding that does not fit it. Never changes the material.
std::shared_ptr<const MaterialShaderBinding> binding(Entity* entity, const Resource* resource);

/// Writes 1 to 64 parameter values of the material's binding, all or none: false (nothing changed) for
/// an unresolved binding, an unknown or repeated name or a value that does not fit its parameter.
/// Unchanged values install the resolved binding alone.
bool writeParameters(
    Entity* entity, Resource* resource, const SVShaderParameterUpdate* updates, uint64_t count);

/// "Solvarin.MaterialShaders" version 1.
const SVMaterialShadersService* materialShaders();
/// "Solvarin.MaterialParameters" version 1.
const SVMaterialParametersService* materialParameters();
/// "Solvarin.MaterialShaderPolicies" version 1.
const SVMaterialShaderPoliciesService* materialShaderPolicies();

} // namespace ModuleRenderResources

} // namespace Solvarin
