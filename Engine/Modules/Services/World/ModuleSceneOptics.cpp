/*
 * Lets modules read and write their scene's post-process settings, a camera's field of view and a
 * mesh renderer's camera-view flag through tables of plain functions. Each slot does its work
 * inside `run`, which answers 0 when the call is refused or throws. A write checks its arguments
 * and resolves its target before it stores anything, so a refused call changes nothing. Strict and
 * relaxed writes share one implementation and differ only in the `relaxed` value handed to the
 * resolver. Camera and renderer writes take the entity and component pair that the matching read
 * returns.
 */
#include "Modules/Services/World/ModuleSceneOptics.h"

#include "Modules/Host/ModuleSlot.h"
#include "Modules/Services/World/ModuleWorldResolution.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Scene.h"

namespace Solvarin {

namespace {

using Modules::Host::finite;
using Modules::Host::run;
using Modules::World::notNegative;
using Modules::World::typed;

// Pi as an f32, itself excluded.
constexpr float kMaxFov = 3.1415927f;

using Modules::Host::flag;

// `out` is also passed to `run` as an output of the slot; the body still has to test it for null
// before filling it. Each bool is turned into exactly 1 or 0, the form `validOptics` expects when
// a module hands the block back.
int32_t readOptics(uint64_t owner, SVSceneOptics* out, bool relaxed)
{
    return run<int32_t>(
        0,
        [&] {
            Scene* scene = Modules::World::ownerScene(owner, relaxed);
            if (!scene || !out)
                return 0;
            const ScenePostProcessSettings& p = scene->getSettings().postProcess;
            *out = {p.enabled ? 1u : 0u, p.depthOfField ? 1u : 0u, p.vignette ? 1u : 0u,
                p.chromaticAberration ? 1u : 0u, p.dofFocusDistance, p.dofAperture, p.vignetteIntensity,
                p.chromaticAberrationIntensity};
            return 1;
        },
        out);
}

int32_t readSceneOptics(uint64_t owner, SVSceneOptics* out) { return readOptics(owner, out, false); }

int32_t readSceneOpticsRelaxed(uint64_t owner, SVSceneOptics* out) { return readOptics(owner, out, true); }

// One bad field refuses the whole block. The aperture must be above zero, while the focus distance
// and the two intensities may be zero. An aperture of 0 is refused even when `depthOfField` is 0,
// so a caller that only switches effects must still send a usable aperture.
bool validOptics(const SVSceneOptics& o)
{
    return flag(o.enabled) && flag(o.depthOfField) && flag(o.vignette) && flag(o.chromaticAberration)
        && notNegative(o.dofFocusDistance) && finite({o.dofAperture}) && o.dofAperture > 0.0f
        && notNegative(o.vignetteIntensity) && notNegative(o.chromaticAberrationIntensity);
}

// The renderer reads the settings when it next draws the scene: nothing else is called.
int32_t writeOptics(uint64_t owner, const SVSceneOptics* optics, bool relaxed)
{
    return run<int32_t>(0, [&] {
        Scene* scene = Modules::World::ownerScene(owner, relaxed);
        if (!scene || !optics || !validOptics(*optics))
            return 0;
        // A reference into the scene's own settings: the assignments below act directly, which is
        // why the block has to be fully validated before this point.
        ScenePostProcessSettings& p = scene->getSettings().postProcess;
        p.enabled = optics->enabled == 1;
        p.depthOfField = optics->depthOfField == 1;
        p.vignette = optics->vignette == 1;
        p.chromaticAberration = optics->chromaticAberration == 1;
        p.dofFocusDistance = optics->dofFocusDistance;
        p.dofAperture = optics->dofAperture;
        p.vignetteIntensity = optics->vignetteIntensity;
        p.chromaticAberrationIntensity = optics->chromaticAberrationIntensity;
        return 1;
    });
}

int32_t writeSceneOptics(uint64_t owner, const SVSceneOptics* optics)
{
    return writeOptics(owner, optics, false);
}

int32_t writeSceneOpticsRelaxed(uint64_t owner, const SVSceneOptics* optics)
{
    return writeOptics(owner, optics, true);
}

// Editor cameras belong to the editor's view: modules never see them.
Camera* gameCamera(Camera* camera) { return camera && !camera->isEditorCamera() ? camera : nullptr; }

int32_t readCameraFov(uint64_t owner, uint64_t target, SVComponentHandle* out, float* fov)
{
    return run<int32_t>(
        0,
        [&] {
            // An editor camera is treated like a missing one, so the module gets 0 and no handle
            // to write with.
            const Camera* camera = gameCamera(typed<Camera>(owner, target));
            if (!camera || !out || !fov)
                return 0;
            *out = {target, camera->getInstanceId()};
            *fov = camera->getFieldOfView();
            return 1;
        },
        out, fov);
}

int32_t fovWrite(uint64_t owner, SVComponentHandle handle, float fov, bool relaxed)
{
    return run<int32_t>(0, [&] {
        // The angle is in radians and both ends are excluded. 1.047 (about 60 degrees) passes,
        // while 60.0, 0 and `kMaxFov` itself are refused.
        const bool valid = finite({fov}) && fov > 0.0f && fov < kMaxFov;
        Camera* camera = valid
            ? gameCamera(Modules::World::typedHandle<Camera>(owner, handle.entity, handle.component, relaxed))
            : nullptr;
        // Null stands for an angle out of range, a handle that does not resolve or an editor
        // camera; the caller cannot tell these apart.
        if (!camera)
            return 0;
        // The camera marks its projection for rebuilding only when the value changes.
        camera->setFieldOfView(fov);
        return 1;
    });
}

int32_t setCameraFov(uint64_t owner, SVComponentHandle camera, float fov)
{
    return fovWrite(owner, camera, fov, false);
}

int32_t setCameraFovRelaxed(uint64_t owner, SVComponentHandle camera, float fov)
{
    return fovWrite(owner, camera, fov, true);
}

int32_t readRendererVisibility(uint64_t owner, uint64_t target, SVComponentHandle* out, int32_t* visible)
{
    return run<int32_t>(
        0,
        [&] {
            const MeshRenderer* renderer = typed<MeshRenderer>(owner, target);
            if (!renderer || !out || !visible)
                return 0;
            *out = {target, renderer->getInstanceId()};
            *visible = renderer->isVisibleInCamera() ? 1 : 0;
            return 1;
        },
        out, visible);
}

// Only the camera-view flag: the renderer's enabled flag stays as it is.
int32_t visibilityWrite(uint64_t owner, SVComponentHandle handle, int32_t visible, bool relaxed)
{
    return run<int32_t>(0, [&] {
        // The cast lets the unsigned flag check cover negative input too: -1 becomes 4294967295,
        // which is no flag value, and the renderer is not even looked up.
        MeshRenderer* renderer = flag(static_cast<uint32_t>(visible))
            ? Modules::World::typedHandle<MeshRenderer>(owner, handle.entity, handle.component, relaxed)
            : nullptr;
        if (!renderer)
            return 0;
        renderer->setVisibleInCamera(visible == 1);
        return 1;
    });
}

int32_t setRendererVisibility(uint64_t owner, SVComponentHandle renderer, int32_t visible)
{
    return visibilityWrite(owner, renderer, visible, false);
}

int32_t setRendererVisibilityRelaxed(uint64_t owner, SVComponentHandle renderer, int32_t visible)
{
    return visibilityWrite(owner, renderer, visible, true);
}

// Version 1 is 56 bytes: a module built against it never reads the last slot.
constexpr SVSceneOpticsService kOptics {56, 1, readSceneOptics, writeSceneOptics, writeSceneOpticsRelaxed,
    readCameraFov, setCameraFov, setCameraFovRelaxed, nullptr};

constexpr SVStaticVisibilityService kVisibility {sizeof(SVStaticVisibilityService), 1, readRendererVisibility,
    setRendererVisibility, setRendererVisibilityRelaxed};

// Starts from the version 1 table so that both versions share the same slots, then sets only what
// differs. The slot filled here is null in version 1.
SVSceneOpticsService opticsV2Table()
{
    SVSceneOpticsService table = kOptics;
    // With 8-byte pointers, version 1 counts 8 bytes of header and six slots, 8 + 48 = 56; the
    // full struct adds the seventh slot.
    table.size = sizeof(SVSceneOpticsService);
    table.version = 2;
    table.readSceneOpticsRelaxed = readSceneOpticsRelaxed;
    return table;
}

} // namespace

const SVSceneOpticsService* Modules::World::optics() { return &kOptics; }

const SVSceneOpticsService* Modules::World::opticsV2()
{
    // Built once, on first use, under the initialisation guard.
    static const SVSceneOpticsService table = opticsV2Table();
    return &table;
}

const SVStaticVisibilityService* Modules::World::staticVisibility() { return &kVisibility; }

} // namespace Solvarin
