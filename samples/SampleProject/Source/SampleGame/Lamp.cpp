// "SampleGame.Lamp", above the floor and pointing down: in its first update gives its entity a spot light
// ("Solvarin.Lights") and turns the authored 1 m decal "Lamp Decal" under it nearly black ("Solvarin.Decals"),
// then logs what both read back.
#include "Lamp.h"

#include "HostedComponent.h"

#include <cstdio>

namespace SampleGame {
namespace {

// A wide, soft, movable spot that reaches the floor around the decal evenly, without shadows.
SVLightDescription spot()
{
    SVLightDescription d {};
    d.size = sizeof d;
    d.type = 2;
    d.flags = SV_LIGHT_ENABLED;
    d.falloff = 1;
    d.mobility = 2;
    d.shadowQuality = 2;
    d.cascadeCount = 1;
    d.shadowResolution = 1024;
    d.color = {1.0f, 0.9f, 0.7f};
    d.intensity = 2.0f;
    d.temperatureK = 4000.0f;
    d.range = 12.0f;
    d.spotAngle = 100.0f;
    d.innerSpotAngle = 80.0f;
    d.areaSize[0] = d.areaSize[1] = 1.0f;
    d.shadowNearPlane = 0.1f;
    d.shadowFarPlane = 40.0f;
    d.penumbra = 1.0f;
    d.cascadeSplits[0] = 1.0f;
    d.cascadeSplits[1] = d.cascadeSplits[2] = d.cascadeSplits[3] = 1.0f;
    d.attenuationConstant = 1.0f;
    d.volumetricIntensity = 1.0f;
    d.shadowmaskChannel = -1;
    return d;
}

struct Lamp : HostedComponent {
    void light() const
    {
        const auto* lights = service<SVLightsService>("Solvarin.Lights");
        const SVLightDescription description = spot();
        SVLightState state {};
        if (!lights || lights->setLightDescription(entity, &description) != 1
            || lights->getLightState(entity, &state) != 1) {
            log("Lamp: spot light refused");
            return;
        }
        char line[96];
        std::snprintf(line, sizeof line, "Lamp: spot light intensity %.3f pointing down %d", state.intensity,
            state.direction.y < -0.9f ? 1 : 0);
        log(line);
    }

    void decal() const
    {
        const auto* decals = service<SVDecalsService>("Solvarin.Decals");
        const uint64_t target = host->findEntity(entity, "Lamp Decal");
        SVDecalAppearance dark {sizeof(SVDecalAppearance), {0.04f, 0.04f, 0.04f, 1.0f}, 1.0f, 0.05f, {1.0f, 1.0f},
            {0.0f, 0.0f}};
        SVDecalState state {};
        if (!decals || target == 0 || decals->setDecalAppearance(target, &dark) != 1
            || decals->getDecalState(target, &state) != 1) {
            log("Lamp: decal refused");
            return;
        }
        char line[96];
        std::snprintf(line, sizeof line, "Lamp: decal color %.3f opacity %.3f enabled %u", state.appearance.color[0],
            state.appearance.opacity, state.enabled);
        log(line);
    }

    void step()
    {
        if (frame != 0)
            return;
        light();
        decal();
    }
};

} // namespace

SVComponentDescriptor lampDescriptor()
{
    return hostedDescriptor<Lamp>("SampleGame.Lamp", "Lamp");
}

} // namespace SampleGame
