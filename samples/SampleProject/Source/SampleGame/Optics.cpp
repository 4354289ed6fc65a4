// "SampleGame.Optics": in its first update reads the scene's post-process lens ("Solvarin.SceneOptics") and
// the renderer's live exposure, IBL and sky intensity ("Solvarin.EnvironmentLighting") and logs both.
#include "Optics.h"

#include "HostedComponent.h"

#include <cstdio>

namespace SampleGame {
namespace {

// Takes two independent readings in the update where frame is 0: lens() asks one host service for
// the lens settings, then environment() asks another for the lighting. Each looks its service up
// by name, lets it fill a zeroed struct and logs either the numbers or one refusal line, so a
// refusal in the first does not stop the second. opticsDescriptor() wraps the type for the host.
struct Optics : HostedComponent {
    void lens() const
    {
        const auto* optics = service<SVSceneOpticsService>("Solvarin.SceneOptics");
        SVSceneOptics o {};
        // The null test comes first, so a missing service is never called. An answer other than 1
        // counts as a refusal and o is not printed.
        if (!optics || optics->readSceneOptics(entity, &o) != 1) {
            log("Optics: scene optics refused");
            return;
        }
        char line[200];
        std::snprintf(line, sizeof line,
            "Optics: post %u dof %u focus %.3f aperture %.3f vignette %u %.3f chromatic %u %.3f", o.enabled,
            o.depthOfField, o.dofFocusDistance, o.dofAperture, o.vignette, o.vignetteIntensity,
            o.chromaticAberration, o.chromaticAberrationIntensity);
        log(line);
    }

    void environment() const
    {
        const auto* lighting = service<SVEnvironmentLightingService>("Solvarin.EnvironmentLighting");
        SVEnvironmentLighting e {};
        if (!lighting || lighting->readEnvironmentLighting(entity, &e) != 1) {
            log("Optics: environment lighting refused");
            return;
        }
        char line[128];
        std::snprintf(line, sizeof line, "Optics: exposure %.3f ibl %.3f sky %.3f", e.exposure, e.iblIntensity,
            e.skyIntensity);
        log(line);
    }

    void step()
    {
        if (frame != 0)
            return;
        lens();
        environment();
    }
};

} // namespace

SVComponentDescriptor opticsDescriptor()
{
    return hostedDescriptor<Optics>("SampleGame.Optics", "Optics");
}

} // namespace SampleGame
