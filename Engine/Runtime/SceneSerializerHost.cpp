// Installs what the scene serializer asks of the runtime: the engine's renderer and the open project.
#include "Assets/Project.h"
#include "Rendering/Renderer.h"
#include "Runtime/Engine.h"
#include "Runtime/ProjectManager.h"
#include "Serialization/SceneSerializerHooks.h"

namespace Solvarin {
namespace {

Renderer* engineRenderer()
{
    return Engine::getInstance().getRenderer();
}

TextureLoader* engineTextureLoader()
{
    const Engine& engine = Engine::getInstance();
    const Renderer* renderer = engine.isInitialized() ? engine.getRenderer() : nullptr;
    return renderer ? renderer->getTextureLoader() : nullptr;
}

std::string openProjectRoot()
{
    const auto project = ProjectManager::getInstance().getCurrentProject();
    return project ? project->rootPath : std::string();
}

// At library load, before anything reads or writes a scene.
[[maybe_unused]] const bool s_installed = [] {
    SceneEngineHooks& hooks = SceneSerializerHooks::engine();
    hooks.renderer = engineRenderer;
    hooks.textureLoader = engineTextureLoader;
    hooks.openProjectRoot = openProjectRoot;
    return true;
}();

} // namespace
} // namespace Solvarin
