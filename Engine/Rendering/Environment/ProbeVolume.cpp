/*
 * Releases the renderer's probe state in three widening steps and turns the CPU copy of the probe
 * grid into one lighting record per object. The release methods nest: clear() calls invalidate(),
 * which calls clearBakedFog(). The loaded marker in rows[2][3] links both halves, because zeroing
 * it makes the resolver return the zero record even while the CPU records remain. The resolver
 * finds the grid cell around a position, takes reflection data from the nearest probe and blends
 * the ambient cube from up to eight.
 */
#include "Rendering/Environment/ProbeVolume.h"

#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/Texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <immintrin.h>

namespace Solvarin {

// Drops this struct's references; a texture that another shared_ptr still holds lives on. The
// count goes to zero with the buffer, so the two agree afterwards.
void ProbeVolumeResources::clearBakedFog()
{
    bakedFogIrradianceTexture.reset();
    bakedFogDirectionXTexture.reset();
    bakedFogDirectionYTexture.reset();
    bakedFogDirectionZTexture.reset();
    bakedFogVolumeBuffer.reset();
    bakedFogVolumeCount = 0;
    bakedFogAtlasSize = {};
}

void ProbeVolumeResources::invalidate()
{
    probeVolumeBuffer.reset();
    clearBakedFog();
    reflectionProbeTexture.reset();
    probeVolumePath.clear();
    reflectionProbePath.clear();
    // Forgetting the failed paths lets a file that failed before be tried again.
    failedReflectionProbePath.clear();
    failedProbeVolumePath.clear();
    reflectionProbeCount = 0;
    // Twelve floats are rows 0 to 2: bounds, counts and the loaded marker. Rows 3 to 5 hold the
    // settings and survive.
    std::memset(probeVolumeUniforms.rows, 0, sizeof(float) * 12);
}

void ProbeVolumeResources::clear()
{
    invalidate();
    probeVolumeUniforms = {};
    probeVolumeRecords.clear();
}

ObjectProbeDataGPU ResolveObjectProbe(const std::vector<ObjectProbeDataGPU>& records,
    const ProbeVolumeUniforms& uniforms, const Math::Vector3& position, bool diffuse, bool reflections)
{
    // Called per drawn object: every path fills the one returned record in place, so it is neither zeroed
    // before being overwritten nor copied on return.
    ObjectProbeDataGPU result;
    const auto clear = [&result] { std::memset(&result, 0, sizeof(result)); };
    // The negated comparison also rejects a NaN marker.
    if (records.empty() || (!diffuse && !reflections) || !(uniforms.rows[2][3] >= 0.5f)) {
        clear();
        return result;
    }
    const float p[3] {position.x, position.y, position.z};
    uint32_t n[3];
    float gridMin[3], extent[3], clamped[3];
    float outsideSquared = 0.0f, largestSpacing = 0.0f;
    for (int i = 0; i < 3; ++i) {
        // Counts are stored as floats, so adding 0.5 before truncating rounds 4.9999 to 5.
        n[i] = static_cast<uint32_t>(uniforms.rows[2][i] + 0.5f);
        gridMin[i] = uniforms.rows[0][i];
        // The floor keeps a flat or inverted axis from causing a division by zero below.
        extent[i] = std::max(uniforms.rows[1][i] - gridMin[i], 0.001f);
        clamped[i] = std::clamp(p[i], gridMin[i], gridMin[i] + extent[i]);
        const float d = p[i] - clamped[i];
        outsideSquared += d * d;
        largestSpacing = std::max(largestSpacing, extent[i] / float(std::max(n[i], 2u) - 1));
    }
    // The fade distance follows the widest probe spacing. An extent of 8 with 5 probes gives a
    // spacing of 2 and a range of 2.5, so an object 1 unit outside gets a fade of 0.6. The 0.35
    // floor covers very dense grids.
    const float fadeRange = std::max(1.25f * largestSpacing, 0.35f);
    const float fade = std::clamp(1.0f - std::sqrt(outsideSquared) / fadeRange, 0.0f, 1.0f);
    if (fade <= 1e-4f) {
        clear();
        return result;
    }

    uint32_t i0[3], i1[3];
    float frac[3];
    for (int i = 0; i < 3; ++i) {
        // An axis with a single probe has no neighbour to blend with; a fraction of 0 leaves all
        // the weight on index 0.
        if (n[i] < 2) {
            i0[i] = i1[i] = 0;
            frac[i] = 0.0f;
            continue;
        }
        // Position in probe steps: 5 units into an extent of 8 with 5 probes gives t = 2.5, so
        // probes 2 and 3 with fraction 0.5. At the far edge t = 4, both indices become 4 and the
        // fraction is 0.
        const float t = std::clamp((clamped[i] - gridMin[i]) / extent[i], 0.0f, 1.0f) * float(n[i] - 1);
        i0[i] = std::min(static_cast<uint32_t>(t), n[i] - 1);
        i1[i] = std::min(i0[i] + 1, n[i] - 1);
        frac[i] = std::clamp(t - float(i0[i]), 0.0f, 1.0f);
    }
    const size_t sx = std::max(n[0], 1u), sy = std::max(n[1], 1u);
    // Storage order is x fastest, then y, then z: in a grid 5 wide and 4 high, (2, 1, 3) is 2 + 5
    // * (1 + 4 * 3) = 67.
    const auto indexOf = [&](uint32_t x, uint32_t y, uint32_t z) { return size_t(x) + sx * (size_t(y) + sy * z); };
    const size_t nearest = indexOf(frac[0] < 0.5f ? i0[0] : i1[0], frac[1] < 0.5f ? i0[1] : i1[1],
        frac[2] < 0.5f ? i0[2] : i1[2]);
    // Guards against uniforms that describe more probes than the vector holds.
    if (nearest >= records.size()) {
        clear();
        return result;
    }

    // Three small copies rather than one of 288 bytes, which the compiler turns into a slow string move; the
    // ambient cube is copied only when no blend replaces it.
    // Eight probes scattered over megabytes: every cache line the blend and the copy will read is asked for
    // now, so the memory system fetches them side by side instead of one wait after another.
    if (diffuse) {
        for (int corner = 0; corner < 8; ++corner) {
            const size_t at = indexOf(corner & 1 ? i1[0] : i0[0], corner & 2 ? i1[1] : i0[1], corner & 4 ? i1[2] : i0[2]);
            if (at < records.size()) {
                const char* bytes = reinterpret_cast<const char*>(&records[at]);
                _mm_prefetch(bytes, _MM_HINT_T0);
                _mm_prefetch(bytes + 64, _MM_HINT_T0);
                // The cube fills bytes 0 to 95, and byte 95 catches a third cache line when the
                // record is not line-aligned. Byte 252 is the validity weight, tail[0][3].
                _mm_prefetch(bytes + 95, _MM_HINT_T0);
                _mm_prefetch(bytes + 252, _MM_HINT_T0);
            }
        }
    }
    const ProbeAmbientCubeDataGPU& nearestProbe = records[nearest].probe;
    for (size_t offset : {96u, 160u, 224u, 287u})
        _mm_prefetch(reinterpret_cast<const char*>(&nearestProbe) + offset, _MM_HINT_T0);
    // Slots carry capture indices and bounds, which cannot be averaged, so they come whole from
    // one probe.
    std::memcpy(result.probe.reflectionSlots, nearestProbe.reflectionSlots, sizeof(nearestProbe.reflectionSlots));
    std::memcpy(result.probe.tail, nearestProbe.tail, sizeof(nearestProbe.tail));
    result.diffuseWeight = 0.0f;
    result.reflectionWeight = reflections ? fade : 0.0f;
    result.reflectionIntensity = std::max(uniforms.rows[3][2], 0.0f);
    bool blended = false;
    if (diffuse) {
        float sums[24];
        float total = 0.0f;
        bool first = true;
        for (int corner = 0; corner < 8; ++corner) {
            const bool ux = corner & 1, uy = corner & 2, uz = corner & 4;
            const float weight = (ux ? frac[0] : 1.0f - frac[0]) * (uy ? frac[1] : 1.0f - frac[1])
                * (uz ? frac[2] : 1.0f - frac[2]);
            // Also skips the upper corners where i0 equals i1, since their fraction is 0, so no
            // probe counts twice.
            if (weight <= 1e-7f)
                continue;
            const size_t at = indexOf(ux ? i1[0] : i0[0], uy ? i1[1] : i0[1], uz ? i1[2] : i0[2]);
            if (at >= records.size())
                continue;
            const ProbeAmbientCubeDataGPU& probe = records[at].probe;
            // Invalid probes drop out here and the division by total restores the scale. With
            // corner weights 0.75 and 0.25 and the first probe invalid, total is 0.25 and the
            // result is exactly the second probe's cube.
            const float w = weight * std::clamp(probe.weight(), 0.0f, 1.0f);
            if (!(w > 1e-7f))
                continue;
            const float* cube = &probe.ambientCube[0][0];
            // The first contributing probe assigns, because sums starts uninitialised.
            if (first) {
                for (int k = 0; k < 24; ++k)
                    sums[k] = cube[k] * w;
                first = false;
            } else {
                for (int k = 0; k < 24; ++k)
                    sums[k] += cube[k] * w;
            }
            total += w;
        }
        if (total > 1e-6f) {
            float* cube = &result.probe.ambientCube[0][0];
            const float inverse = 1.0f / total;
            for (int k = 0; k < 24; ++k)
                cube[k] = sums[k] * inverse;
            result.diffuseWeight = fade;
            blended = true;
        }
    }
    // Without a blend the cube still needs defined bytes; diffuseWeight stays 0.
    if (!blended)
        std::memcpy(result.probe.ambientCube, nearestProbe.ambientCube, sizeof(nearestProbe.ambientCube));
    result.active = result.diffuseWeight > 1e-4f || (reflections && fade > 1e-4f) ? 1.0f : 0.0f;
    return result;
}

} // namespace Solvarin
