#include "Rendering/Frame/MainPass/MainPassVariants.h"

#include "Rendering/Environment/ProbeVolume.h"
#include "Rendering/Frame/MainPass/MaterialBinding.h"
#include "Rendering/LightingSystem.h"

#include <cmath>

namespace Solvarin {

namespace {

using namespace MainPassSurfaceVariant;

/// The records the cluster loop skips as the sun's: directional, the sun lit, and pointing the sun's way. The
/// shader takes a cosine above 0.999; a record counts here only well inside that, so float rounding on
/// either side never turns a shaded light into a skipped one.
bool surelySunRecord(const LightGPUData& light, const Math::Matrix4x4& view, const std::array<float, 4>& sun)
{
    if (!(light.type < 0.5f) || !(sun[3] > 0.0f))
        return false;
    const Math::Vector3 sunView = view.transformDirection({sun[0], sun[1], sun[2]});
    const double lx = light.viewDirection.x, ly = light.viewDirection.y, lz = light.viewDirection.z;
    const double sx = sunView.x, sy = sunView.y, sz = sunView.z;
    const double lightLength = std::sqrt(lx * lx + ly * ly + lz * lz);
    const double sunLength = std::sqrt(sx * sx + sy * sy + sz * sz);
    if (!(lightLength > 1e-6) || !(sunLength > 1e-6))
        return false;
    return (lx * sx + ly * sy + lz * sz) / (lightLength * sunLength) > 0.9995;
}

} // namespace

uint32_t MainPassFrameVariantBits(const MainPassVariantFrameInputs& inputs)
{
    uint32_t bits = 0;
    bool onlySun = true;
    bool noDirectional = true, noSpot = true, noPointShadow = true, noProjectedShadow = true;
    for (const LightGPUData& light : inputs.lights) {
        const bool sunRecord = surelySunRecord(light, inputs.view, inputs.sunDirectionIntensity);
        onlySun = onlySun && sunRecord;
        // The shader's own type tests: below 0.5 directional, else positional, a spot between 1.5 and 2.5,
        // and a shadow record looked up as a cube below 1.5, else as an atlas tile.
        if (light.type < 0.5f) {
            noDirectional = noDirectional && sunRecord;
            continue;
        }
        noSpot = noSpot && !(light.type > 1.5f && light.type < 2.5f);
        // Only an index whose int() comes out negative names no record.
        if (!(light.shadowIndex <= -1.0f))
            (light.type < 1.5f ? noPointShadow : noProjectedShadow) = false;
    }
    const bool noShadowRecord = noPointShadow && noProjectedShadow;
    // The clustering's own test: a record whose 1 / range is not above 0 touches every cluster.
    const bool sunFirst = !inputs.lights.empty() && inputs.lights[0].invRange <= 0.0f
        && surelySunRecord(inputs.lights[0], inputs.view, inputs.sunDirectionIntensity);
    if (onlySun)
        bits |= kNoLocalLights;
    else
        bits |= (noShadowRecord ? kNoLocalShadows : 0) | (noDirectional ? kNoShadedDirectional : 0)
            | (noSpot ? kNoSpotLights : 0) | (sunFirst ? kSunRecordFirst : 0)
            | (!noShadowRecord && noPointShadow ? kNoPointShadows : 0)
            | (!noShadowRecord && noProjectedShadow ? kNoProjectedShadows : 0)
            | (inputs.lights.size() <= kMainPassUniformLightRecords ? kLightRecordsInUniformBlock : 0);
    // The shader reads min(uint(max(x, 0)), 16) records.
    if (inputs.insetRecordsWritten && *inputs.insetRecordsWritten < 1.0f)
        bits |= kNoInsetShadows;
    // Row 3, y: reflections active.
    if (inputs.probeVolume[13] < 0.5f)
        bits |= kNoCaptures;
    if (inputs.iblReadyFlag)
        bits |= *inputs.iblReadyFlag > 0.5f ? kIblReady : kIblMissing;
    // The shader takes min(count, 4) cascades.
    if (inputs.sunCascadeCount < 1)
        bits |= kNoSunCascades;
    if (!inputs.screenTermsProduced)
        bits |= kNoScreenTerms;
    return bits;
}

uint32_t MainPassDrawVariantBits(
    uint32_t frameBits, const MaterialUniformsGPU& material, const ObjectProbeDataGPU& probe)
{
    // Every test is the shader's own comparison, so a NaN goes the way the shader sends it.
    uint32_t bits = frameBits;
    if (probe.active < 0.5f || probe.reflectionWeight <= 1e-4f || probe.probe.reflectionSlots[0][3] < 0.0f)
        bits |= kNoCaptures;
    if (!(probe.active > 0.5f) || probe.diffuseWeight <= 1e-4f)
        bits |= kNoObjectProbe;
    if (!(material.hasMetallicTexture > 0.5f) && !(material.hasRoughnessTexture > 0.5f)
        && !(material.hasAOTexture > 0.5f) && !(material.hasORMTexture > 0.5f))
        bits |= kNoSurfaceMaps;
    if (!(material.cutout > 0.5f))
        bits |= kNoCutout;
    return bits;
}

} // namespace Solvarin
