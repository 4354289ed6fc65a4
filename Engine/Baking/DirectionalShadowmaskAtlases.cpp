/*
 * Turns rasterised lightmap texels into two RGBA8 images per atlas, one with a light direction and
 * one with shadow visibility, and links the written PNGs to the renderers. For each atlas the
 * rasteriser calls accumulateTexel, which adds light samples to per-texel sums. The sums are then
 * averaged into bytes, dilate spreads them past the chart edges, and the images are saved. Paths
 * are recorded only after a successful write, so the order of average, dilate, write and record
 * matters.
 */
#include "Baking/DirectionalShadowmaskAtlases.h"

#include "Assets/Images/PngWriter.h"
#include "Baking/BakeSampling.h"
#include "Baking/LightmapRasterizer.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Serialization/StaticLighting/StaticLightingManifest.h"

#include <algorithm>
#include <cstdint>

namespace Solvarin {

using Math::Vector3;

namespace {

// Running sums for one atlas. The first four arrays have one entry per texel, the two mask arrays
// four, one per shadowmask channel.
struct Accumulators {
    std::vector<Vector3> directionSum;
    std::vector<float> weightSum;
    std::vector<float> facingSum;
    std::vector<uint32_t> samples;
    std::vector<float> maskSum;
    std::vector<uint32_t> maskCount;
};

// Adds one rasterised sample to its texel. Several samples may land on the same texel, so
// everything is summed here and divided later by the caller.
void accumulateTexel(const Scene* scene, const StaticLightingBakeCandidate& candidate, const LightmapTexel& texel,
    const std::vector<BakedDirectLight>& lights, bool directional, bool shadowmask, int width, Accumulators& acc)
{
    const size_t at = static_cast<size_t>(texel.y) * width + texel.x;
    const Vector3 p = candidate.worldMatrix.transformPoint(texel.position);
    Vector3 n = texel.normal.normalized();
    if (n.lengthSquared() <= 1e-6f)
        n = Vector3(0.0f, 1.0f, 0.0f);
    // The normal is checked again after the transform, because the matrix can collapse a valid
    // normal; straight up then stands in.
    n = candidate.normalMatrix.transformDirection(n).normalized();
    if (n.lengthSquared() <= 1e-6f)
        n = Vector3(0.0f, 1.0f, 0.0f);
    const Vector3 tangent = candidate.normalMatrix.transformDirection(texel.tangent).normalized();
    const Vector3 bitangent = candidate.normalMatrix.transformDirection(texel.bitangent).normalized();
    // The shading normal `s` decides facing and contribution, while the visibility test below gets
    // the unperturbed normal `n`.
    const Vector3 s = ResolveBakeShadingNormal(texel.material, texel.uv0, n, tangent, bitangent);

    for (const BakedDirectLight& light : lights) {
        Vector3 l;
        // Type 0 has a direction but no position, so its vector is the same for every texel. Types
        // 1 to 5 point from the texel to the light, and other types are skipped.
        if (light.type == 0) {
            l = (-light.direction).normalized();
        } else if (light.type >= 1 && light.type <= 5) {
            const Vector3 d = light.position - p;
            if (d.length() <= 1e-6f)
                continue;
            l = d.normalized();
        } else {
            continue;
        }
        if (l.lengthSquared() <= 1e-6f)
            continue;
        const float facing = std::max(s.dot(l), 0.0f);
        // Lights behind the shading normal add nothing, not even a mask sample, so a channel with
        // no other samples keeps its initial 255.
        if (facing <= 0.0f)
            continue;
        if (shadowmask && light.mobility == 1 && light.shadowmaskChannel >= 0 && light.shadowmaskChannel <= 3) {
            // Each sample is fully lit or fully shadowed; soft values come from the average. Three
            // visible samples out of four give 0.75.
            acc.maskSum[at * 4 + light.shadowmaskChannel] += BakeLightVisible(scene, light, p, n) ? 1.0f : 0.0f;
            ++acc.maskCount[at * 4 + light.shadowmaskChannel];
        } else if (directional && light.mobility == 0) {
            const Vector3 c = BakeLightContribution(light, p, s);
            const float lum = std::max(BakeLuminance(c), 0.0f);
            // Brighter lights pull the mean direction harder. Luminance 3 from (1,0,0) and 1 from
            // (0,1,0) sum to (3,1,0) with weight 4, which later averages to (0.75, 0.25, 0).
            acc.directionSum[at] += l * lum;
            acc.weightSum[at] += lum;
            acc.facingSum[at] += facing * lum;
        }
    }
    // Counted even when no light reached the texel, because this count marks it as covered by
    // geometry.
    ++acc.samples[at];
}

// Four passes; each fills an uncovered texel from its first covered neighbour
// (left, right, up, down) as the previous pass left them.
void dilate(std::vector<uint8_t>& dir, std::vector<uint8_t>& mask, std::vector<uint8_t>& covered, int w, int h)
{
    for (int pass = 0; pass < 4; ++pass) {
        // Reading from copies limits growth to one texel per pass. Without them, a texel filled
        // early in the scan would feed its right and lower neighbours in the same pass.
        const std::vector<uint8_t> dirCopy = dir, maskCopy = mask, coveredCopy = covered;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const size_t at = static_cast<size_t>(y) * w + x;
                if (coveredCopy[at])
                    continue;
                const int nx[4] = {x - 1, x + 1, x, x};
                const int ny[4] = {y, y, y - 1, y + 1};
                for (int k = 0; k < 4; ++k) {
                    if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h)
                        continue;
                    const size_t from = static_cast<size_t>(ny[k]) * w + nx[k];
                    if (!coveredCopy[from])
                        continue;
                    std::copy_n(dirCopy.begin() + from * 4, 4, dir.begin() + at * 4);
                    std::copy_n(maskCopy.begin() + from * 4, 4, mask.begin() + at * 4);
                    // Marks the texel as a source for the next pass and protects it from being
                    // overwritten.
                    covered[at] = 1;
                    break;
                }
            }
        }
    }
}

} // namespace

// Also returns false when an atlas size is not accepted, before anything is allocated for that
// atlas. An atlas without candidates still gets its images, filled with the starting values.
bool WriteDirectionalAndShadowmaskAtlases(Scene* scene, StaticLightingManifest& manifest,
    const StaticLightingCandidateMap& candidates, const std::vector<BakedDirectLight>& lights, bool directional,
    bool shadowmask)
{
    for (StaticLightingAtlasRecord& atlas : manifest.atlases) {
        if (!LightmapAtlasSizeAccepted(atlas.index, atlas.width, atlas.height))
            return false;
        const int w = std::max(atlas.width, 1);
        const int h = std::max(atlas.height, 1);
        const size_t texels = static_cast<size_t>(w) * h;
        // Uncovered texels start with zero direction bytes and a fully lit mask, and keep these
        // values where dilation does not reach.
        std::vector<uint8_t> dirImage(texels * 4, 0), maskImage(texels * 4, 255), covered(texels, 0);
        const auto entry = candidates.find(atlas.index);
        {
            // The scope releases the sums before dilation makes its own image copies.
            Accumulators acc;
            acc.directionSum.assign(texels, Vector3());
            acc.weightSum.assign(texels, 0.0f);
            acc.facingSum.assign(texels, 0.0f);
            acc.samples.assign(texels, 0u);
            acc.maskSum.assign(texels * 4, 0.0f);
            acc.maskCount.assign(texels * 4, 0u);
            if (entry != candidates.end())
                for (const StaticLightingBakeCandidate& candidate : entry->second)
                    RasterizeLightmapCandidate(candidate, w, h, 1e-10f, [&](const LightmapTexel& texel) {
                        accumulateTexel(scene, candidate, texel, lights, directional, shadowmask, w, acc);
                    });
            for (size_t i = 0; i < texels; ++i) {
                if (acc.samples[i] == 0)
                    continue;
                covered[i] = 1;
                Vector3 d;
                uint8_t alpha = 255;
                // A covered texel without directional weight keeps a zero direction, stored as the
                // midpoint 0.5 in each colour channel, with alpha 255.
                if (acc.weightSum[i] > 1e-6f) {
                    d = acc.directionSum[i] / acc.weightSum[i];
                    d = {std::clamp(d.x, -1.0f, 1.0f), std::clamp(d.y, -1.0f, 1.0f), std::clamp(d.z, -1.0f, 1.0f)};
                    const float f = acc.facingSum[i] / acc.weightSum[i];
                    // Alpha holds the luminance-weighted mean facing. Values under 0.05 are stored
                    // as 12, so a lit texel never gets a zero alpha.
                    alpha = f < 0.05f ? 12 : UnitToByte(f);
                }
                dirImage[i * 4 + 0] = UnitToByte(d.x * 0.5f + 0.5f);
                dirImage[i * 4 + 1] = UnitToByte(d.y * 0.5f + 0.5f);
                dirImage[i * 4 + 2] = UnitToByte(d.z * 0.5f + 0.5f);
                dirImage[i * 4 + 3] = alpha;
                for (int c = 0; c < 4; ++c)
                    if (acc.maskCount[i * 4 + c] > 0)
                        maskImage[i * 4 + c] = UnitToByte(
                            acc.maskSum[i * 4 + c] / static_cast<float>(acc.maskCount[i * 4 + c]));
            }
        }
        dilate(dirImage, maskImage, covered, w, h);

        // Cleared first, so an output that is not requested or fails to write leaves no earlier
        // path on the record.
        atlas.directionalLightmap.clear();
        atlas.shadowmask.clear();
        if (directional && !atlas.expectedDirectionalLightmap.empty()) {
            if (!WriteRGBA8PNG(atlas.expectedDirectionalLightmap, dirImage.data(), w, h))
                return false;
            atlas.directionalLightmap = atlas.expectedDirectionalLightmap;
        }
        if (shadowmask && !atlas.expectedShadowmask.empty()) {
            if (!WriteRGBA8PNG(atlas.expectedShadowmask, maskImage.data(), w, h))
                return false;
            atlas.shadowmask = atlas.expectedShadowmask;
        }

        if (entry == candidates.end())
            continue;
        for (const StaticLightingBakeCandidate& candidate : entry->second) {
            // Works on a copy and hands it back once. The renderer's own record and its sections
            // can name different atlases, so each is matched separately and the others keep their
            // paths.
            StaticLightingData data = candidate.renderer->getStaticLighting();
            if (data.lightmapIndex == atlas.index) {
                data.directionalLightmap = atlas.directionalLightmap;
                data.shadowmask = atlas.shadowmask;
            }
            for (StaticLightingSection& section : data.sections) {
                if (section.lightmapIndex == atlas.index) {
                    section.directionalLightmap = atlas.directionalLightmap;
                    section.shadowmask = atlas.shadowmask;
                }
            }
            candidate.renderer->setStaticLighting(data);
        }
    }
    return true;
}

} // namespace Solvarin
