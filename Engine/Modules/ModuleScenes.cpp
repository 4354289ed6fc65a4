#include "Modules/ModuleScenes.h"

#include "Core/Log.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"

#include <cstdio>
#include <filesystem>
#include <vector>

namespace Solvarin {
namespace {

std::vector<std::string>& queue()
{
    static std::vector<std::string> paths;
    return paths;
}

constinit ModuleScenes::ReleaseHook s_releaseHook = nullptr;

} // namespace

void ModuleScenes::requestLoad(const std::string& path)
{
    if (!path.empty())
        queue().push_back(path);
}

void ModuleScenes::process()
{
    if (queue().empty())
        return;
    std::vector<std::string> paths;
    paths.swap(queue());
    SceneManager& manager = SceneManager::getInstance();
    for (const std::string& path : paths) {
        const std::string name = std::filesystem::path(path).stem().string();
        Scene* scene = manager.createScene(name.empty() ? "Scene" : name);
        // Loaded aside; it becomes active only once it is complete.
        if (manager.getActiveScene() != scene)
            scene->setActive(false);
        scene->deserialize(path);
        if (scene->getFilePath() != path) {
            Log::error("ModuleScenes", "Scene load failed: " + path);
            manager.destroyScene(scene);
            continue;
        }
        if (s_releaseHook)
            s_releaseHook();
        manager.replaceActiveRuntimeScene(scene);
    }
}

size_t ModuleScenes::pendingCount()
{
    return queue().size();
}

void ModuleScenes::clear()
{
    queue().clear();
}

void ModuleScenes::setReleaseHook(ReleaseHook hook)
{
    s_releaseHook = hook;
}

} // namespace Solvarin
