// "SampleGame.CameraRig", on an entity with a camera that is not the scene's main one: in its first update
// makes that camera the game view's ("Solvarin.Cameras") and gives it a full grayscale filter whose source
// is the camera itself ("Solvarin.CameraHandoffs", "Solvarin.CameraFilters"), then reads both back.
#include "CameraRig.h"

#include "HostedComponent.h"

#include <cstdio>

namespace SampleGame {
namespace {

// Rec. 709 luma into every channel; a full blend leaves no colour.
SVCameraFilter grayscale()
{
    SVCameraFilter f {};
    f.size = sizeof f;
    f.enabled = 1;
    f.luminanceWeights[0] = 0.2126f;
    f.luminanceWeights[1] = 0.7152f;
    f.luminanceWeights[2] = 0.0722f;
    f.luminanceExponent = 1.0f;
    f.colorScale[0] = f.colorScale[1] = f.colorScale[2] = 1.0f;
    f.blendAmount = 1.0f;
    f.rangeHigh = 1.0f;
    f.boundLimit = 1.0f;
    return f;
}

struct CameraRig : HostedComponent {
    void select() const
    {
        const auto* cameras = service<SVCamerasService>("Solvarin.Cameras");
        if (!cameras || cameras->setRuntimeCamera(entity, entity) != 1 || cameras->runtimeCamera(entity) != entity) {
            log("CameraRig: camera refused");
            return;
        }
        log("CameraRig: runtime camera selected");
    }

    void filter() const
    {
        const auto* handoffs = service<SVCameraHandoffsService>("Solvarin.CameraHandoffs");
        const auto* filters = service<SVCameraFiltersService>("Solvarin.CameraFilters");
        SVComponentHandle camera {};
        const SVCameraFilter gray = grayscale();
        uint64_t revision = 0;
        SVCameraFilterState state {};
        if (!handoffs || !filters || handoffs->cameraComponent(entity, entity, &camera) != 1
            || filters->setCameraFilter(entity, camera, {0, 0}, &gray, &revision) != 1
            || filters->getCameraFilterState(entity, &state) != 1 || state.revision != revision) {
            log("CameraRig: filter refused");
            return;
        }
        char line[64];
        std::snprintf(line, sizeof line, "CameraRig: grayscale filter active %u", state.active);
        log(line);
    }

    void step()
    {
        if (frame != 0)
            return;
        select();
        filter();
    }
};

} // namespace

SVComponentDescriptor cameraRigDescriptor()
{
    return hostedDescriptor<CameraRig>("SampleGame.CameraRig", "CameraRig");
}

} // namespace SampleGame
