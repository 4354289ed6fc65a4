/*
 * Backs four function tables through which a module reads and sets the renderer's lighting, an
 * ambience zone's volume, an audio source's volume and pitch, and a light's output. Each slot
 * works inside `run`, tests its values and resolves the owner or component, and only then stores,
 * answering 1 for success and 0 for a refusal. Most writers come as a plain and a relaxed slot
 * over one shared function, which hands the flag on to the resolution helper; pitch has no relaxed
 * slot. Lighting goes to the process-wide renderer, while the other slots change the component
 * their handle names.
 */
#include "Modules/Services/World/ModuleEnvironmentLighting.h"

#include "Modules/Host/ModuleSlot.h"
#include "Modules/Services/World/ModuleWorldResolution.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/Environment/EnvironmentLighting.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Renderer.h"
#include "Scene/Components/Audio/AudioAmbienceZone.h"
#include "Scene/Components/Audio/AudioSource.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Scene.h"
#include "Scene/SceneRendererSource.h"

#include <algorithm>

namespace Solvarin {

namespace {

using Modules::Host::finite;
using Modules::Host::run;
using Modules::World::notNegative;
using Modules::World::positiveZero;
using Modules::World::typed;

// Lowest pitch a module may set: 0.01 is accepted, while 0.005 is refused rather than raised to
// the minimum.
constexpr float kMinPitch = 0.01f;

// The one renderer of the process, shared by every scene; null before the engine installs it.
EnvironmentLighting* liveLighting()
{
    // The source is a callback that may be unset, so it is tested before it is called; an unset
    // source and a null renderer both end as null.
    const Scene::RendererSource source = installedRendererSource();
    Renderer* renderer = source ? source() : nullptr;
    return renderer ? &renderer->environment().lighting() : nullptr;
}

int32_t readEnvironmentLighting(uint64_t owner, SVEnvironmentLighting* out)
{
    return run<int32_t>(
        0,
        [&] {
            EnvironmentLighting* lighting
                = Modules::World::owner(owner, false, false) ? liveLighting() : nullptr;
            if (!lighting || !out)
                return 0;
            // The record below is filled by position, so exposure, IBL and sky must stay in the
            // field order of `SVEnvironmentLighting`.
            const SceneEnvironmentSettings& s = lighting->settings();
            *out = {s.exposureEV, s.iblIntensity, s.skyIntensity};
            return 1;
        },
        out);
}

// The renderer's live values: the next `Scene::applySettings` of any scene replaces them.
int32_t environmentWrite(uint64_t owner, const SVEnvironmentLighting* values, bool relaxed)
{
    return run<int32_t>(0, [&] {
        if (!Modules::World::owner(owner, relaxed, false) || !values)
            return 0;
        EnvironmentLighting* lighting = liveLighting();
        // All three values are tested before the first setter runs, so a bad sky intensity leaves
        // exposure and IBL as they were. Exposure may be negative, the two intensities may not.
        if (!lighting || !finite({values->exposure}) || !notNegative(values->iblIntensity)
            || !notNegative(values->skyIntensity))
            return 0;
        lighting->setExposure(values->exposure);
        // -0.0f compares equal to 0.0f, so a range test cannot tell them apart; the intensities go
        // through `positiveZero` before they are stored.
        lighting->setIblIntensity(positiveZero(values->iblIntensity));
        lighting->setSkyIntensity(positiveZero(values->skyIntensity));
        return 1;
    });
}

int32_t writeEnvironmentLighting(uint64_t owner, const SVEnvironmentLighting* values)
{
    return environmentWrite(owner, values, false);
}

int32_t writeEnvironmentLightingRelaxed(uint64_t owner, const SVEnvironmentLighting* values)
{
    return environmentWrite(owner, values, true);
}

int32_t ambienceWrite(uint64_t owner, uint64_t zone, float level, bool relaxed)
{
    return run<int32_t>(0, [&] {
        // The level is tested before the handle is resolved. Both ends of 0 to 1 are accepted; 1.2
        // gives a null zone and the answer 0, with nothing changed.
        AudioAmbienceZone* z
            = notNegative(level) && level <= 1.0f ? typed<AudioAmbienceZone>(owner, zone, relaxed) : nullptr;
        if (!z)
            return 0;
        z->volumeScale = level;
        return 1;
    });
}

int32_t setAmbienceMix(uint64_t owner, uint64_t zone, float level)
{
    return ambienceWrite(owner, zone, level, false);
}

int32_t setAmbienceMixRelaxed(uint64_t owner, uint64_t zone, float level)
{
    return ambienceWrite(owner, zone, level, true);
}

// No upper bound here; a source an ambience zone drives gets its volume back at the zone's next update.
int32_t volumeWrite(uint64_t owner, uint64_t source, float volume, bool relaxed)
{
    return run<int32_t>(0, [&] {
        // A refused volume and a handle that does not resolve both end as null, so the caller gets
        // the same 0 for either.
        AudioSource* s = notNegative(volume) ? typed<AudioSource>(owner, source, relaxed) : nullptr;
        if (!s)
            return 0;
        s->volume = positiveZero(volume);
        return 1;
    });
}

int32_t setSourceLevel(uint64_t owner, uint64_t source, float volume)
{
    return volumeWrite(owner, source, volume, false);
}

int32_t setSourceLevelRelaxed(uint64_t owner, uint64_t source, float volume)
{
    return volumeWrite(owner, source, volume, true);
}

int32_t setSourcePitch(uint64_t owner, uint64_t source, float pitch)
{
    return run<int32_t>(0, [&] {
        // Infinity would pass the lower bound by itself, so `finite` is asked as well.
        AudioSource* s = finite({pitch}) && pitch >= kMinPitch ? typed<AudioSource>(owner, source) : nullptr;
        if (!s)
            return 0;
        s->pitch = std::max(pitch, kMinPitch);
        return 1;
    });
}

int32_t lightWrite(uint64_t owner, uint64_t light, int32_t enabled, float intensity, bool relaxed)
{
    return run<int32_t>(0, [&] {
        // The cast lets one comparison admit just 0 and 1: -1 becomes 4294967295 and is refused,
        // and so is 2. Both arguments are tested before the light is resolved, so a bad intensity
        // cannot leave the light switched but not dimmed.
        const bool valid = static_cast<uint32_t>(enabled) <= 1 && notNegative(intensity);
        Light* l = valid ? typed<Light>(owner, light, relaxed) : nullptr;
        if (!l)
            return 0;
        // A throw from the enable or disable callback answers 0 before the intensity is stored.
        l->setEnabled(enabled == 1);
        l->intensity = positiveZero(intensity);
        return 1;
    });
}

int32_t setLightOutput(uint64_t owner, uint64_t light, int32_t enabled, float intensity)
{
    return lightWrite(owner, light, enabled, intensity, false);
}

int32_t setLightOutputRelaxed(uint64_t owner, uint64_t light, int32_t enabled, float intensity)
{
    return lightWrite(owner, light, enabled, intensity, true);
}

// Each table starts with its own size and version, then its slots by position. The plain and
// relaxed writers share one signature, so swapping them would still compile and silently exchange
// their rules.
constexpr SVEnvironmentLightingService kEnvironment {sizeof(SVEnvironmentLightingService), 1,
    readEnvironmentLighting, writeEnvironmentLighting, writeEnvironmentLightingRelaxed};
constexpr SVAmbienceMixService kAmbienceMix {
    sizeof(SVAmbienceMixService), 1, setAmbienceMix, setAmbienceMixRelaxed};
constexpr SVAudioSourceLevelsService kSourceLevels {
    sizeof(SVAudioSourceLevelsService), 1, setSourceLevel, setSourcePitch, setSourceLevelRelaxed};
constexpr SVLightOutputService kLightOutput {
    sizeof(SVLightOutputService), 1, setLightOutput, setLightOutputRelaxed};

} // namespace

// The tables have static storage, so a module may keep the pointer and has nothing to release.
const SVEnvironmentLightingService* Modules::World::environment() { return &kEnvironment; }

const SVAmbienceMixService* Modules::World::ambienceMix() { return &kAmbienceMix; }

const SVAudioSourceLevelsService* Modules::World::sourceLevels() { return &kSourceLevels; }

const SVLightOutputService* Modules::World::lightOutput() { return &kLightOutput; }

} // namespace Solvarin
