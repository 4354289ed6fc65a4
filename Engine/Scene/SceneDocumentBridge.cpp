/*
 * Keeps one table of serializer function pointers and forwards scene saves, loads and copies
 * through it; before `install` the pointers are null and these calls return false.
 */
#include "Scene/SceneDocumentBridge.h"

#include "Assets/Project.h"

namespace Solvarin::SceneDocumentBridge {
namespace {

constinit Routes s_routes;

} // namespace

bool install(const Routes& routes)
{
    // A later call replaces the whole table, null entries included.
    s_routes = routes;
    Project::setDocumentWriter(routes.writeDocument);
    return true;
}

bool saveScene(Scene* scene, const std::string& path)
{
    return s_routes.save && s_routes.save(scene, path);
}

bool loadScene(Scene* scene, const std::string& path)
{
    return s_routes.load && s_routes.load(scene, path);
}

bool copyScene(Scene* source, Scene* target, bool cooked)
{
    return s_routes.copy && s_routes.copy(source, target, cooked);
}

} // namespace Solvarin::SceneDocumentBridge
