/*
 * Lets game modules create, configure, play and read the volume effect of an entity through three
 * constant function tables. Each slot takes an entity handle, checks its input and answers 1 or 0.
 * Most slots go through the shared read and write helpers, which find a usable component first;
 * describing an effect resolves the entity itself, because it may have to add the component.
 * Describing and the parameter record share one range check, so both accept the same look values.
 * Nothing is cached here: the state lives in the component and its asset.
 */
#include "Modules/Services/Views/ModuleVolumes.h"

#include "Assets/Volumes/VolumeAsset.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/Services/Views/ModuleViewComponent.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Effects/VolumeEffect.h"
#include "Scene/Entity.h"

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace Solvarin {

namespace {

using Modules::Host::inRange;

// A range starting at 0 takes -0 (it compares equal) and refuses every other negative value and NaN.
bool volumeFrom0(float value, float high)
{
    return inRange(value, 0.0f, high);
}

// The single place for the limits of the look values, used by volumeDescribe and by both
// directions of the parameter record. A limit changed here therefore also changes which existing
// effects volumeGetParameters can report.
bool volumeRangesValid(uint32_t raySteps, uint32_t shadowSteps, float playbackRate, float densityScale,
    float emissionStrength, float flameAbsorption, const float (&smoke)[3], const float (&tint)[3],
    float temperatureScale, float temperatureOffset, float anisotropy, float heatDistortion,
    float maxDistance, float lightIntensity)
{
    // Bounds are inclusive: 16 and 256 ray steps pass, 15 and 257 do not. Anisotropy is limited by
    // magnitude, so -0.85 passes and 0.9 fails; NaN fails that comparison too.
    return raySteps >= 16 && raySteps <= 256 && shadowSteps <= 12 && std::isfinite(playbackRate)
        && inRange(playbackRate, 0.01f, 8.0f) && volumeFrom0(densityScale, 10000.0f)
        && volumeFrom0(emissionStrength, 10000.0f) && volumeFrom0(flameAbsorption, 100.0f)
        && volumeFrom0(smoke[0], 1.0f) && volumeFrom0(smoke[1], 1.0f) && volumeFrom0(smoke[2], 1.0f)
        && volumeFrom0(tint[0], 20.0f) && volumeFrom0(tint[1], 20.0f) && volumeFrom0(tint[2], 20.0f)
        && volumeFrom0(temperatureScale, 10000.0f) && volumeFrom0(temperatureOffset, 12000.0f)
        && std::fabs(anisotropy) <= 0.85f && volumeFrom0(heatDistortion, 0.04f) && std::isfinite(maxDistance)
        && inRange(maxDistance, 1.0f, 10000.0f) && volumeFrom0(lightIntensity, 100000.0f);
}

// The size must match exactly and reserved must be 0, so a record built against another layout
// size is refused before its values are judged.
bool volumeParametersValid(const SVVolumeParameters& p)
{
    return p.size == sizeof(SVVolumeParameters) && p.reserved == 0
        && volumeRangesValid(p.raySteps, p.shadowSteps, p.playbackRate, p.densityScale, p.emissionStrength,
            p.flameAbsorption, p.smokeColor, p.emissionTint, p.temperatureScale, p.temperatureOffset,
            p.anisotropy, p.heatDistortion, p.maxDistance, p.lightIntensity);
}

// Callers work out `admitted` before the component is looked up, so a bad value is refused
// whatever the handle names, and the body can rely on checked input.
template<class Body> int32_t volumeWrite(uint64_t handle, bool admitted, Body&& body)
{
    return ModuleViews::writeViewComponent<VolumeEffect>(handle, admitted, std::forward<Body>(body));
}

int32_t volumeGetState(uint64_t handle, SVVolumeEffectState* state)
{
    return ModuleViews::readViewComponent<VolumeEffect>(
        handle, state, [](const VolumeEffect& e, SVVolumeEffectState& out) {
            // Tells only that an asset path is set; the asset is not loaded to find out, so 1 does
            // not promise a readable clip.
            out.hasAsset = e.asset.empty() ? 0 : 1;
            out.enabled = e.isEnabled() ? 1 : 0;
            out.playing = e.playing ? 1 : 0;
            out.finished = e.finished ? 1 : 0;
            out.emissionStrength = e.emissionStrength;
            out.flameAbsorption = e.flameAbsorption;
            out.time = e.time;
            // One non-finite value refuses the whole read, and the caller keeps the zeroed record
            // instead of a partly usable one.
            return std::isfinite(e.emissionStrength) && std::isfinite(e.flameAbsorption)
                && std::isfinite(e.time);
        });
}

int32_t volumeSetEmission(uint64_t handle, float strength, float absorption)
{
    // Both values are checked before either is stored: strength 50 with absorption 101 changes
    // nothing.
    return volumeWrite(handle, volumeFrom0(strength, 10000.0f) && volumeFrom0(absorption, 100.0f),
        [&](VolumeEffect& e) {
            e.emissionStrength = strength;
            e.flameAbsorption = absorption;
        });
}

int32_t volumeSetEnabled(uint64_t handle, int32_t enabled)
{
    return volumeWrite(
        handle, Modules::Host::flag(enabled), [&](VolumeEffect& e) { e.setEnabled(enabled == 1); });
}

int32_t volumeSetTime(uint64_t handle, float seconds)
{
    // Goes through seek instead of assigning the time field. Negative times, NaN and anything
    // above the limit never reach the component.
    return volumeWrite(handle, volumeFrom0(seconds, 100000000.0f), [&](VolumeEffect& e) { e.seek(seconds); });
}

// Works in two phases: everything the description names is checked and resolved first, then the
// component is added or updated. A refused description therefore neither adds an effect nor alters
// an existing one.
int32_t volumeDescribe(uint64_t handle, const SVVolumeDescription* d)
{
    return Modules::Host::run<int32_t>(0, [&]() -> int32_t {
        Entity* entity = ModuleHost::resolveWritable(handle);
        // Four flag bits are defined, so a value of 16 or more carries an unknown bit and is
        // refused.
        if (!entity || !d || entity->isEditorOnly() || d->size != sizeof(SVVolumeDescription)
            || d->flags > 15)
            return 0;
        std::string_view assetText;
        if (!Modules::Host::boundedText(d->asset, 4096, assetText))
            return 0;
        if (!volumeRangesValid(d->raySteps, d->shadowSteps, d->playbackRate, d->densityScale,
                d->emissionStrength, d->flameAbsorption, d->smokeColor, d->emissionTint, d->temperatureScale,
                d->temperatureOffset, d->anisotropy, d->heatDistortion, d->maxDistance, d->lightIntensity))
            return 0;
        // An effect that is on its way out blocks the request; it is neither reused nor joined by
        // a second one.
        VolumeEffect* existing = entity->getComponent<VolumeEffect>();
        if (existing && (existing->isDestroyed() || existing->isRemovalPending()))
            return 0;
        std::string assetPath;
        // Empty text is allowed and leaves the path empty, which clears the effect's asset. Other
        // text needs at least one character before the extension: ".svol" has 5 characters and is
        // refused, "a.svol" goes on to path resolution.
        if (!assetText.empty()) {
            const std::string_view extension = ".svol";
            if (assetText.size() <= extension.size()
                || assetText.substr(assetText.size() - extension.size()) != extension
                || !ModuleHost::resolveAssetPath(handle, std::string(assetText), assetPath))
                return 0;
        }
        std::string linked;
        // Handle 0 means no light, so `linked` stays empty and an earlier link is removed.
        // Otherwise the light must be live and in the same scene, and it is kept as UUID text, not
        // as a pointer.
        if (d->lightEntity != 0) {
            Entity* lightEntity = ModuleHost::resolveWritable(d->lightEntity);
            const Light* light = lightEntity ? lightEntity->getComponent<Light>() : nullptr;
            if (!lightEntity || lightEntity->isEditorOnly() || lightEntity->getScene() != entity->getScene()
                || !light || light->isDestroyed() || light->isRemovalPending())
                return 0;
            linked = lightEntity->getUUID().toString();
        }
        VolumeEffect* e = existing ? existing : entity->addComponent<VolumeEffect>();
        if (!e)
            return 0;
        // Must run before linkedLight is overwritten, so that OnDisable still sees the old link.
        // With an unchanged link it is skipped.
        if (linked != e->linkedLight)
            e->OnDisable();
        e->asset = assetPath;
        e->linkedLight = linked;
        // Flags are single bits: 5 is 1 + 4, which enables the effect and makes it loop, with
        // playOnStart and previewInEditor off.
        e->playOnStart = (d->flags & 2u) != 0;
        e->looping = (d->flags & 4u) != 0;
        e->previewInEditor = (d->flags & 8u) != 0;
        e->playbackRate = d->playbackRate;
        e->densityScale = d->densityScale;
        e->emissionStrength = d->emissionStrength;
        e->flameAbsorption = d->flameAbsorption;
        e->smokeColor = {d->smokeColor[0], d->smokeColor[1], d->smokeColor[2]};
        e->emissionTint = {d->emissionTint[0], d->emissionTint[1], d->emissionTint[2]};
        e->temperatureScale = d->temperatureScale;
        e->temperatureOffset = d->temperatureOffset;
        e->anisotropy = d->anisotropy;
        e->heatDistortion = d->heatDistortion;
        e->maxDistance = d->maxDistance;
        e->lightIntensity = d->lightIntensity;
        e->raySteps = d->raySteps;
        e->shadowSteps = d->shadowSteps;
        // Done last and only on a change, so whatever setEnabled triggers sees the new settings,
        // and repeating the same description does not toggle the effect.
        const bool enable = (d->flags & 1u) != 0;
        if (enable != e->isEnabled())
            e->setEnabled(enable);
        return 1;
    });
}

int32_t volumeGetClipInfo(uint64_t handle, SVVolumeClipInfo* info)
{
    return ModuleViews::readViewComponent<VolumeEffect>(
        handle, info, [](const VolumeEffect& e, SVVolumeClipInfo& out) {
            // Reading the clip may load the asset the first time; the component stays as the module left it.
            std::shared_ptr<VolumeAsset> asset = const_cast<VolumeEffect&>(e).getAsset();
            // Without a clip the read answers 0, even though the component exists.
            if (!asset)
                return false;
            out.duration = VolumeEffect::duration(*asset);
            out.fps = asset->fps();
            const Math::Vector3 lo = asset->boundsMin(), hi = asset->boundsMax();
            const float bounds[6] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
            // Each copy moves 12 bytes, three floats: the first three entries are the minimum
            // corner, the next three the maximum.
            std::memcpy(out.boundsMin, bounds, 12);
            std::memcpy(out.boundsMax, bounds + 3, 12);
            out.frameCount = static_cast<uint32_t>(asset->frames().size());
            for (int i = 0; i < 3; ++i)
                out.resolution[i] = asset->resolution()[i];
            return true;
        });
}

int32_t volumeRequestFrames(uint64_t handle, uint32_t a, uint32_t b, uint32_t c)
{
    return Modules::Host::run<int32_t>(0, [&]() -> int32_t {
        VolumeEffect* e = ModuleViews::viewComponent<VolumeEffect>(handle);
        std::shared_ptr<VolumeAsset> asset = e ? e->getAsset() : nullptr;
        if (!asset)
            return 0;
        const size_t count = asset->frames().size();
        // All three indices must exist, or nothing is requested. With 10 frames, 9 is the last
        // valid index; an empty clip refuses every request. Repeated indices are accepted.
        if (a >= count || b >= count || c >= count)
            return 0;
        asset->requestFrames({a, b, c});
        return 1;
    });
}

int32_t volumePlay(uint64_t handle, int32_t restart)
{
    return volumeWrite(handle, Modules::Host::flag(restart), [&](VolumeEffect& e) { e.play(restart != 0); });
}

int32_t volumeStop(uint64_t handle)
{
    // There is no value to check, so the write is admitted outright and depends on the component
    // alone.
    return volumeWrite(handle, true, [](VolumeEffect& e) { e.stop(); });
}

int32_t volumeSetDensity(uint64_t handle, float density)
{
    return volumeWrite(
        handle, volumeFrom0(density, 10000.0f), [&](VolumeEffect& e) { e.densityScale = density; });
}

// The value-initialised record leaves reserved at 0 and size is filled in, so the result can pass
// volumeParametersValid if the effect's values are in range.
SVVolumeParameters volumeParametersOf(const VolumeEffect& e)
{
    SVVolumeParameters p {};
    p.size = sizeof(SVVolumeParameters);
    p.raySteps = e.raySteps;
    p.shadowSteps = e.shadowSteps;
    p.playbackRate = e.playbackRate;
    p.densityScale = e.densityScale;
    p.emissionStrength = e.emissionStrength;
    p.flameAbsorption = e.flameAbsorption;
    p.smokeColor[0] = e.smokeColor.x;
    p.smokeColor[1] = e.smokeColor.y;
    p.smokeColor[2] = e.smokeColor.z;
    p.emissionTint[0] = e.emissionTint.x;
    p.emissionTint[1] = e.emissionTint.y;
    p.emissionTint[2] = e.emissionTint.z;
    p.temperatureScale = e.temperatureScale;
    p.temperatureOffset = e.temperatureOffset;
    p.anisotropy = e.anisotropy;
    p.heatDistortion = e.heatDistortion;
    p.maxDistance = e.maxDistance;
    p.lightIntensity = e.lightIntensity;
    return p;
}

int32_t volumeGetParameters(uint64_t handle, SVVolumeParameters* out)
{
    return ModuleViews::readViewComponent<VolumeEffect>(
        handle, out, [](const VolumeEffect& e, SVVolumeParameters& p) {
            p = volumeParametersOf(e);
            // Values set on the component by other means may lie outside the limits; the read then
            // answers 0. What it does return can be handed back to volumeSetParameters unchanged.
            return volumeParametersValid(p);
        });
}

int32_t volumeSetParameters(uint64_t handle, const SVVolumeParameters* p)
{
    // The null test comes first, so p is dereferenced only when present, and the body runs only
    // for a valid record. Asset, linked light, flags and playback time are left alone.
    return volumeWrite(handle, p && volumeParametersValid(*p), [&](VolumeEffect& e) {
        e.raySteps = p->raySteps;
        e.shadowSteps = p->shadowSteps;
        e.playbackRate = p->playbackRate;
        e.densityScale = p->densityScale;
        e.emissionStrength = p->emissionStrength;
        e.flameAbsorption = p->flameAbsorption;
        e.smokeColor = {p->smokeColor[0], p->smokeColor[1], p->smokeColor[2]};
        e.emissionTint = {p->emissionTint[0], p->emissionTint[1], p->emissionTint[2]};
        e.temperatureScale = p->temperatureScale;
        e.temperatureOffset = p->temperatureOffset;
        e.anisotropy = p->anisotropy;
        e.heatDistortion = p->heatDistortion;
        e.maxDistance = p->maxDistance;
        e.lightIntensity = p->lightIntensity;
    });
}

// The tables are filled by position: size, version, then the slots. The order here must follow the
// field order of each service struct, since two slots with the same signature could be swapped
// without a compile error.
const SVVolumeEffectsService kVolumeEffects {
    sizeof(SVVolumeEffectsService), 1, volumeGetState, volumeSetEmission, volumeSetEnabled, volumeSetTime};
const SVVolumePlaybackService kVolumePlayback {sizeof(SVVolumePlaybackService), 1, volumeDescribe,
    volumeGetClipInfo, volumeRequestFrames, volumePlay, volumeStop, volumeSetDensity};
const SVVolumeParametersService kVolumeParameters {
    sizeof(SVVolumeParametersService), 1, volumeGetParameters, volumeSetParameters};

} // namespace

const SVVolumeEffectsService* ModuleVolumes::api()
{
    return &kVolumeEffects;
}

const SVVolumePlaybackService* ModuleVolumes::playback()
{
    return &kVolumePlayback;
}

const SVVolumeParametersService* ModuleVolumes::parameters()
{
    return &kVolumeParameters;
}

} // namespace Solvarin
