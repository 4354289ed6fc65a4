/*
 * Drops the decal surfaces and mark bindings tied to a scene when the module host forgets it.
 */
#include "Modules/ModuleViewScenes.h"

#include "Modules/ModuleHost.h"
#include "Modules/ModuleProjectedDecals.h"
#include "Modules/ModuleSkinnedMarks.h"

namespace Solvarin::ModuleViews {

void forgetScene(Scene* scene)
{
    if (!scene)
        return;
    forgetDecalSurfaces(scene);
    forgetMarkBindings(scene);
}

void installSceneForget()
{
    // The static initialiser registers the hook once, however often this is called.
    static const bool installed = [] {
        ModuleHost::setSceneForget(ModuleHost::SceneForgetStep::Views, [](Scene* scene, uint64_t) { forgetScene(scene); });
        return true;
    }();
    (void)installed;
}

} // namespace Solvarin::ModuleViews
