/*
 * Keeps the hook tables as function-local statics, created unset on first use, and wraps the
 * engine's table in getters that return null or an empty string while a hook is not installed.
 */
#include "Serialization/SceneSerializerHooks.h"

namespace Solvarin::SceneSerializerHooks {

SceneEngineHooks& engine()
{
    static SceneEngineHooks hooks;
    return hooks;
}

SceneModuleHooks& modules()
{
    static SceneModuleHooks hooks;
    return hooks;
}

SceneImportHooks& imports()
{
    static SceneImportHooks hooks;
    return hooks;
}

Renderer* engineRenderer()
{
    return engine().renderer ? engine().renderer() : nullptr;
}

TextureLoader* engineTextureLoader()
{
    return engine().textureLoader ? engine().textureLoader() : nullptr;
}

std::string openProjectRoot()
{
    return engine().openProjectRoot ? engine().openProjectRoot() : std::string();
}

} // namespace Solvarin::SceneSerializerHooks
