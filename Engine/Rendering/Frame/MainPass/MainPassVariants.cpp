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

uint16_t MainPassFrameVariantBits(const MainPassVariantFrameInputs& inputs)
{
    uint16_t bits = 0;
    bool onlySun = true;
    bool noShadowRecord = true;
    for (const LightGPUData& light : inputs.lights) {
        onlySun = onlySun && surelySunRecord(light, inputs.view, inputs.sunDirectionIntensity);
        // The loop looks a record's shadow up unless its type is below 0.5; int(index) must come out negative.
        if (!(light.type < 0.5f))
            noShadowRecord = noShadowRecord && light.shadowIndex <= -1.0f;
    }
    if (onlySun)
        bits |= kNoLocalLights;
    else if (noShadowRecord)
        bits |= kNoLocalShadows;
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

uint16_t MainPassDrawVariantBits(
    uint16_t frameBits, const MaterialUniformsGPU& material, const ObjectProbeDataGPU& probe)
{
    // Every test is the shader's own comparison, so a NaN goes the way the shader sends it.
    uint16_t bits = frameBits;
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
