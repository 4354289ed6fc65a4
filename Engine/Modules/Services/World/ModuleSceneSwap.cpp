/*
 * Loads a scene file beside the playing scene and swaps it in once the load has succeeded, and
 * holds small helpers for request registries. `replaceScene` checks the path against the project
 * root before it creates anything. The release hook is one process-wide pointer, so installing
 * another replaces the former for every caller.
 */
#include "Modules/Services/World/ModuleSceneSwap.h"

#include "Modules/Host/ModuleHost.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/SelectionSystem.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>

namespace Solvarin::Modules::World {
namespace {

namespace fs = std::filesystem;

constinit ReleaseHook s_releaseHook = nullptr;

} // namespace

void setReleaseHook(ReleaseHook hook)
{
    s_releaseHook = hook;
}

void replaceScene(Scene* source, const std::string& projectRoot, const std::string& path,
    const char* sceneName, const SceneSwapMessages& messages, const std::function<void(Scene*)>& prepare,
    const std::function<void(Scene*)>& loaded)
{
    SceneManager& manager = SceneManager::getInstance();
    // Taken before the load so that the catch block can put both back.
    Camera* const camera = Camera::s_MainCamera;
    Light* const light = Light::s_MainLight;
    Scene* created = nullptr;
    try {
        const fs::path root = fs::weakly_canonical(projectRoot);
        fs::path file = fs::weakly_canonical(root / path);
        // With root /game, "../x.sscene" comes out as "../x.sscene" and is refused by its first
        // element. An empty result means that no relative path exists, as between two drives.
        const fs::path inside = file.lexically_relative(root);
        if (inside.empty() || *inside.begin() == "..")
            throw std::runtime_error(messages.escapes);
        std::error_code ec;
        // With `ec`, a failed lookup counts as no package instead of throwing.
        if (file.extension() == ".sscene" && fs::is_regular_file(root / "Content.spak", ec))
            file.replace_extension(".scscene");
        created = manager.createScene(sceneName);
        created->setActive(false);
        if (!ModuleHost::loadSceneInScope(created, source, file.string()))
            throw std::runtime_error(messages.cannotLoad);
        if (prepare)
            prepare(created);
    } catch (...) {
        if (created)
            manager.destroyScene(created);
        Camera::s_MainCamera = camera;
        // A light that is no longer directional is not put back; the main light is then null.
        Light::s_MainLight = light && light->type == Light::Type::Directional ? light : nullptr;
        throw;
    }
    if (s_releaseHook)
        s_releaseHook();
    SelectionSystem::s_selectedEntities.clear();
    if (loaded)
        loaded(created);
    manager.replaceActiveRuntimeScene(created);
}

bool activePlaying(const Scene* scene)
{
    const SceneManager& manager = SceneManager::getInstance();
    return scene && manager.getActiveScene() == scene && manager.isPlaying();
}

void setMessage(char (&field)[256], const std::string& text)
{
    // Clearing all 256 bytes removes older text and leaves the last byte as terminator: 300
    // characters are cut to 255.
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
}

std::string failureText(const std::exception_ptr& error, const char* fallback)
{
    std::string text;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
    }
    if (text.empty())
        text = fallback;
    return text.substr(0, 255);
}

} // namespace Solvarin::Modules::World
