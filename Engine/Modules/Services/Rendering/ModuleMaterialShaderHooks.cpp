#include "Modules/Services/Rendering/ModuleMaterialShaderHooks.h"

#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleCall.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/Materials/MaterialPipelineJobs.h"
#include "Rendering/Materials/MaterialShaders.h"
#include "Scene/Scene.h"

#include <dlfcn.h>

namespace Solvarin {

std::shared_ptr<const MaterialShaderCatalog> Modules::Rendering::sceneMaterialShaders(const Scene* scene)
{
    return scene ? ModuleHost::materialShaders(scene->getUUID().value()) : nullptr;
}

void Modules::Rendering::discoverModuleShaders(void* library, const std::string& projectRoot,
    const std::string& moduleId, const nlohmann::json& entry, MaterialShaderCatalog& shaders)
{
    const auto entryPoint = library
        ? reinterpret_cast<SVMaterialShadersQueryFn>(dlsym(library, SV_MATERIAL_SHADERS_QUERY_SYMBOL))
        : nullptr;
    MaterialShaders::Query query;
    if (entryPoint)
        query = [entryPoint](uint32_t version) { return entryPoint(version); };
    // The whole read runs guarded: the records are module memory, and a bad pointer in them is the
    // module's crash, not the engine's.
    Modules::Host::query(moduleId, [&] {
        MaterialShaders::discover(query, projectRoot, entry, shaders);
        return 0;
    });
}

namespace {

// The renderer sits below scenes and modules; it reaches the project's catalog through this hook, and
// the loader reaches discovery through its own.
[[maybe_unused]] const bool s_shaderHooksInstalled = [] {
    setSceneMaterialShadersHook(Modules::Rendering::sceneMaterialShaders);
    GameModules::DiscoveryHooks hooks = GameModules::discoveryHooks();
    hooks.materialShaders = Modules::Rendering::discoverModuleShaders;
    GameModules::setDiscoveryHooks(hooks);
    return true;
}();

} // namespace
} // namespace Solvarin
