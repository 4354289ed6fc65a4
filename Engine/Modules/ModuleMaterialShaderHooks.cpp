#include "Modules/ModuleHost.h"
#include "Rendering/Materials/MaterialPipelineJobs.h"
#include "Scene/Scene.h"

namespace Solvarin {
namespace {

std::shared_ptr<const MaterialShaderCatalog> sceneMaterialShaders(const Scene* scene)
{
    return scene ? ModuleHost::materialShaders(scene->getUUID().value()) : nullptr;
}

// The renderer sits below scenes and modules; it reaches the project's catalog through this hook.
[[maybe_unused]] const bool s_installed = [] {
    setSceneMaterialShadersHook(sceneMaterialShaders);
    return true;
}();

} // namespace
} // namespace Solvarin
