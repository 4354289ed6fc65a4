#include "Modules/ModuleHost.h"

#include "Modules/ModuleRegistry.h"

namespace Solvarin {
namespace {

thread_local int t_executionDepth = 0;

} // namespace

ModuleRegistry& moduleRegistry()
{
    static ModuleRegistry* registry = new ModuleRegistry();
    return *registry;
}

int moduleExecutionDepth()
{
    return t_executionDepth;
}

ModuleHost::ExecutionScope::ExecutionScope()
{
    ++t_executionDepth;
}
ModuleHost::ExecutionScope::~ExecutionScope()
{
    --t_executionDepth;
}

bool ModuleHost::onOwnerThread()
{
    if (t_executionDepth > 0)
        return true;
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.ownerThread && *registry.ownerThread == std::this_thread::get_id();
}

void ModuleHost::registerOwnerThread()
{
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    registry.ownerThread = std::this_thread::get_id();
}

void ModuleHost::bindScene(Scene* scene)
{
    if (!scene || !onOwnerThread())
        return;
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    registry.boundScenes.insert(scene);
}

void ModuleHost::forgetScene(Scene* scene)
{
    if (!scene)
        return;
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    registry.boundScenes.erase(scene);
}

bool ModuleHost::isSceneBound(const Scene* scene)
{
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.boundScenes.count(scene) != 0;
}

std::shared_ptr<const ModuleAudioBanks::Catalog> ModuleHost::activeAudioBankCatalog()
{
    if (!onOwnerThread())
        return {};
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.audioBankCatalog;
}

std::shared_ptr<const MaterialShaderCatalog> ModuleHost::materialShaders(uint64_t sceneUuid)
{
    if (!onOwnerThread())
        return {};
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.materialShaderCatalogs.find(sceneUuid);
    return it == registry.materialShaderCatalogs.end() ? nullptr : it->second;
}

void ModuleHost::bindMaterialShaders(uint64_t sceneUuid, std::shared_ptr<const MaterialShaderCatalog> catalog)
{
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    if (catalog)
        registry.materialShaderCatalogs[sceneUuid] = std::move(catalog);
    else
        registry.materialShaderCatalogs.erase(sceneUuid);
}

} // namespace Solvarin
