#pragma once

#include "Rendering/Materials/MaterialShaderDefinition.h"

#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace Solvarin {
class Scene;
}

/// The renderer's hook to the project's material-shader catalog and the loader's material-shader
/// discovery, installed as this code loads: the renderer sits below scenes and modules.
namespace Solvarin::Modules::Rendering {

/// The catalog of the scene's module scope; null for a null scene or a scope without one.
std::shared_ptr<const MaterialShaderCatalog> sceneMaterialShaders(const Scene* scene);
/// Adds the material shaders the module `library` declares to `shaders`, the whole read inside the crash
/// guard; throws on a bad declaration.
void discoverModuleShaders(void* library, const std::string& projectRoot, const std::string& moduleId,
    const nlohmann::json& entry, MaterialShaderCatalog& shaders);

} // namespace Solvarin::Modules::Rendering
