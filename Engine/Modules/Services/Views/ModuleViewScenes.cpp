/*
 * Tells both per-scene registries to drop what they hold for a scene, and registers that as the
 * module host's step for scenes being forgotten.
 */
#include "Modules/Services/Views/ModuleViewScenes.h"

#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Views/ModuleProjectedDecals.h"
#include "Modules/Services/Views/ModuleSkinnedMarks.h"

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
    // The static's initialiser runs on the first call, so later calls register nothing.
    static const bool installed = [] {
        ModuleHost::setSceneForget(
            ModuleHost::SceneForgetStep::Views, [](Scene* scene, uint64_t) { forgetScene(scene); });
        return true;
    }();
    (void)installed;
}

} // namespace Solvarin::ModuleViews
