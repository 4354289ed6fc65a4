// "SampleGame.Lamp", above the floor and pointing down: in its first update gives its entity a spot light
// ("Solvarin.Lights"), reading it back, and projects a nearly black 1 m decal "Lamp Decal" onto the floor under
// it ("Solvarin.TextureUploads", "Solvarin.ProjectedDecals").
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

    // A plain white texture of its own, tinted nearly black by the decal's colour.
    uint64_t whiteTexture() const
    {
        const auto* uploads = service<SVTextureUploadsService>("Solvarin.TextureUploads");
        uint8_t pixels[4 * 4 * 4];
        for (uint8_t& p : pixels)
            p = 255;
        return uploads ? uploads->uploadTexture(entity, 4, 4, 1, pixels, sizeof pixels) : 0;
    }

    void decal() const
    {
        const auto* decals = service<SVProjectedDecalsService>("Solvarin.ProjectedDecals");
        SVProjectedDecalRequest request {};
        request.size = sizeof request;
        request.name = "Lamp Decal";
        request.texture = whiteTexture();
        // Aimed from just above the floor under the lamp, seen from above.
        request.position = {0.0f, 0.1f, 0.0f};
        request.direction = {0.0f, 1.0f, 0.0f};
        request.width = request.height = 1.0f;
        request.depth = 0.5f;
        request.appearance = {sizeof(SVDecalAppearance), {0.04f, 0.04f, 0.04f, 1.0f}, 1.0f, 0.05f, {1.0f, 1.0f},
            {0.0f, 0.0f}};
        SVProjectedDecalPlacement placement {};
        if (!decals || request.texture == 0 || decals->enableProjectedDecals(entity) != 1
            || decals->placeProjectedDecal(entity, &request, &placement) != 1) {
            log("Lamp: decal refused");
            return;
        }
        const bool onFloor = placement.surface == host->findEntity(entity, "Floor");
        log(onFloor ? "Lamp: projected decal on 'Floor'" : "Lamp: projected decal elsewhere");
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
