/*
 * Bakes the light of one atlas texel by texel on the CPU and writes it out as image files.
 * BakeAtlasOnProcessor sizes the buffers of an AtlasBake, rasterizes the atlas's candidates, and
 * bakeTexel adds the direct light, indirect light, light direction and shadow visibility of each
 * sample to them. The sums are then divided by the sample counts, which has to happen before
 * filterIndirect smooths the indirect part. After that the buffers are encoded and written, and
 * the renderers get the new paths. Path tracing in indirectAt and the emissive estimate share the
 * same hash, hemisphere sampler and ray helpers, and a SurfaceCache kept for the whole atlas
 * spares repeated mesh transforms.
 */
#include "Baking/ProcessorLightmapBake.h"

#include "Assets/Images/PngWriter.h"
#include "Baking/BakeSampling.h"
#include "Baking/LightmapRasterizer.h"
#include "Baking/StaticLightingBakeResults.h"
#include "Core/Files/AtomicFile.h"
#include "Physics/PhysicsWorld.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"
#include "Scene/Transform.h"
#include "Serialization/StaticLighting/StaticLightingManifest.h"

#include <tinyexr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <unordered_map>

namespace Solvarin {

using Math::Vector2;
using Math::Vector3;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

Vector3 maxZero(const Vector3& c)
{
    return {std::max(c.x, 0.0f), std::max(c.y, 0.0f), std::max(c.z, 0.0f)};
}

// Returns null for a missing scene, a scene without a world, or a world that is not initialized.
// Callers read null as empty space: no ray hits and nothing occludes.
const PhysicsWorld* builtWorld(const Scene* scene)
{
    const PhysicsWorld* world = scene ? scene->getPhysicsWorld() : nullptr;
    return world && world->isInitialized() ? world : nullptr;
}

// A mesh renderer's triangles in world space, made once per entity and bake.
struct WorldTriangle {
    Vector3 p[3];
    Vector2 uv[3];
    int32_t slot = 0;
};

// A null renderer marks an entity without a MeshRenderer. A set renderer with no triangles means
// its mesh gave none, and resolveSurface handles the two cases differently.
struct SurfaceRecord {
    const MeshRenderer* renderer = nullptr;
    std::vector<WorldTriangle> triangles;
};

// Keyed by entity address and never refreshed, so entities, meshes and transforms must stay alive
// and unchanged while a cache is in use.
class SurfaceCache {
public:
    const SurfaceRecord* find(const Entity* entity)
    {
        if (!entity)
            return nullptr;
        // An entity without a renderer gets a record too, so the component lookup is not repeated.
        // The returned pointer stays valid as the map grows, because unordered_map keeps its
        // elements in place on rehash.
        auto [it, inserted] = m_records.try_emplace(entity);
        if (inserted)
            build(*entity, it->second);
        return it->second.renderer ? &it->second : nullptr;
    }

private:
    static void build(const Entity& entity, SurfaceRecord& record)
    {
        const MeshRenderer* renderer = entity.getComponent<MeshRenderer>();
        if (!renderer)
            return;
        // Set before the mesh checks, so that a renderer without a usable mesh still supplies its
        // GI flag and first material.
        record.renderer = renderer;
        const auto& mesh = renderer->getMesh();
        if (!mesh || mesh->vertices.empty() || mesh->indices.size() < 3)
            return;
        const Math::Matrix4x4 world
            = entity.getTransform() ? entity.getTransform()->getWorldMatrix() : Math::Matrix4x4();
        const size_t vertexCount = mesh->vertices.size();
        // The bound i + 2 drops an incomplete triangle at the end of the index list; the check
        // below drops triangles that point past the vertices.
        for (size_t i = 0; i + 2 < mesh->indices.size(); i += 3) {
            const uint32_t idx[3] = {mesh->indices[i], mesh->indices[i + 1], mesh->indices[i + 2]};
            if (idx[0] >= vertexCount || idx[1] >= vertexCount || idx[2] >= vertexCount)
                continue;
            WorldTriangle triangle;
            for (int c = 0; c < 3; ++c) {
                triangle.p[c] = world.transformPoint(mesh->vertices[idx[c]].position);
                triangle.uv[c] = mesh->vertices[idx[c]].uv0;
            }
            // The slot is looked up by the offset of the triangle's first index (0, 3, 6, ...),
            // not by the triangle's number.
            triangle.slot = BakeMaterialSlot(*mesh, i);
            record.triangles.push_back(triangle);
        }
    }

    std::unordered_map<const Entity*, SurfaceRecord> m_records;
};

// Closest point of triangle abc to p by Voronoi regions, as barycentric weights.
Vector3 closestBarycentric(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c)
{
    // Keeps the divisor at least 1e-6 away from zero without changing its sign, so thin or
    // collapsed triangles still give finite weights.
    auto floorDiv = [](float n, float d) { return n / (d >= 0.0f ? std::max(d, 1e-6f) : std::min(d, -1e-6f)); };
    const Vector3 ab = b - a, ac = c - a, ap = p - a;
    const float d1 = ab.dot(ap), d2 = ac.dot(ap);
    // Corner regions are tested along with the edges before the interior, so the final division is
    // reached only when no corner or edge claimed the point.
    if (d1 <= 0.0f && d2 <= 0.0f)
        return {1.0f, 0.0f, 0.0f};
    const Vector3 bp = p - b;
    const float d3 = ab.dot(bp), d4 = ac.dot(bp);
    if (d3 >= 0.0f && d4 <= d3)
        return {0.0f, 1.0f, 0.0f};
    const float vc = d1 * d4 - d3 * d2;
    // Edge ab: with a = (0,0,0), b = (1,0,0), c = (0,1,0) and p = (0.5,-1,0), d1 = 0.5, d3 = -0.5
    // and vc = -1, so v = 0.5 and the closest point is the middle of the edge.
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
        const float v = floorDiv(d1, d1 - d3);
        return {1.0f - v, v, 0.0f};
    }
    const Vector3 cp = p - c;
    const float d5 = ab.dot(cp), d6 = ac.dot(cp);
    if (d6 >= 0.0f && d5 <= d6)
        return {0.0f, 0.0f, 1.0f};
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
        const float w = floorDiv(d2, d2 - d6);
        return {1.0f - w, 0.0f, w};
    }
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f) {
        const float w = floorDiv(d4 - d3, (d4 - d3) + (d5 - d6));
        return {0.0f, 1.0f - w, w};
    }
    // Interior: for the same triangle and p = (0.25,0.25,1), va = 0.5, vb = 0.25 and vc = 0.25,
    // which gives the weights (0.5, 0.25, 0.25). The height above the plane drops out.
    const float denominator = va + vb + vc;
    const float v = floorDiv(vb, denominator);
    const float w = floorDiv(vc, denominator);
    return {1.0f - v - w, v, w};
}

// Finds the surface point by searching every triangle of the entity for the one nearest x, since a
// ray hit carries a position but no texture coordinate here. The cost grows with the triangle
// count on each call.
void resolveSurface(SurfaceCache& cache, const Entity* entity, const Vector3& x, Vector3& albedo, Vector3& emission,
    float& occlusion, bool& contributesGI)
{
    // All outputs are set first, so a null entity or one without a renderer returns with these
    // defaults.
    albedo = {0.7f, 0.7f, 0.7f};
    emission = {0.0f, 0.0f, 0.0f};
    occlusion = 1.0f;
    contributesGI = true;
    const SurfaceRecord* record = cache.find(entity);
    if (!record)
        return;
    contributesGI = record->renderer->getStaticLighting().contributeGI;
    const WorldTriangle* best = nullptr;
    Vector3 bestWeights;
    float bestDistance = 0.0f;
    for (const WorldTriangle& triangle : record->triangles) {
        const Vector3 w = closestBarycentric(x, triangle.p[0], triangle.p[1], triangle.p[2]);
        const Vector3 point = triangle.p[0] * w.x + triangle.p[1] * w.y + triangle.p[2] * w.z;
        const float distance = (point - x).lengthSquared();
        // The strict comparison keeps the first of several equally near triangles, so a point on a
        // shared edge resolves the same way each time.
        if (!best || distance < bestDistance) {
            best = &triangle;
            bestWeights = w;
            bestDistance = distance;
        }
    }
    if (best) {
        const Vector2 uv(best->uv[0].x * bestWeights.x + best->uv[1].x * bestWeights.y + best->uv[2].x * bestWeights.z,
            best->uv[0].y * bestWeights.x + best->uv[1].y * bestWeights.y + best->uv[2].y * bestWeights.z);
        ResolveMaterialSample(
            BakeMaterialAt(*record->renderer, best->slot).get(), uv, albedo, emission, occlusion);
        return;
    }
    // Reached when the renderer has no triangles: its first material is sampled at (0, 0), and
    // without materials the defaults stay.
    const auto& materials = record->renderer->getMaterials();
    if (!materials.empty())
        ResolveMaterialSample(materials.front().get(), Vector2(0.0f, 0.0f), albedo, emission, occlusion);
}

// Everything one atlas bake reads; buffers are W x H, row-major.
struct AtlasBake {
    // The pointers are borrowed from the arguments of BakeAtlasOnProcessor and must outlive the
    // bake.
    Scene* scene = nullptr;
    const std::vector<BakedDirectLight>* lights = nullptr;
    const std::vector<EmissiveTriangleSurface>* surfaces = nullptr;
    const SceneSettings* settings = nullptr;
    SurfaceCache cache;
    int width = 1;
    int height = 1;
    uint32_t seedA = 0;
    uint32_t seedB = 0;
    // These buffers hold sums over a texel's samples until BakeAtlasOnProcessor divides them by
    // the count in samples. direction, maskSum and maskCount have four entries per texel, the
    // others one.
    std::vector<Vector3> direct;
    std::vector<Vector3> indirect;
    std::vector<float> direction;
    std::vector<float> maskSum;
    std::vector<uint32_t> maskCount;
    std::vector<uint32_t> samples;
};

// Traces n diffuse paths from the texel and returns their mean. At each hit it gathers direct and
// emissive light, then continues in a new cosine-weighted direction until a miss, a
// non-contributing surface, the bounce limit or a random stop ends the path. The caller must
// ensure indirectBounces is at least 1, as the bounce limit is tested by equality with bounces -
// 1.
Vector3 indirectAt(AtlasBake& bake, const StaticLightingBakeCandidate& candidate, const Vector3& p,
    const Vector3& ng, const Vector3& direct, uint32_t pathSeed)
{
    const SceneStaticLightingSettings& sl = bake.settings->staticLighting;
    Vector3 albedo, er;
    float o = 1.0f;
    bool contributes = true;
    resolveSurface(bake.cache, candidate.entity, p, albedo, er, o, contributes);
    // Ranges from 0 to 1 and rises with occlusion, direct light and the texel's own emission, so
    // that such texels get more paths.
    const float q = 0.2f * (o < 0.0f ? 1.0f : 1.0f - std::min(o, 1.0f))
        + 0.5f * std::clamp(BakeLuminance(direct) / 1.5f, 0.0f, 1.0f)
        + 0.3f * std::clamp(0.5f * BakeLuminance(er), 0.0f, 1.0f);
    // With 256 samples per texel, base is 8: q = 0 gives 5.6, rounded to 6 paths, and q = 1 gives
    // 19.2, rounded to 19. At 1536 or more, base is 48 and q = 1 would give 115, which the clamp
    // cuts to 64.
    const int base = sl.samplesPerTexel >= 1536 ? 48 : std::max(sl.samplesPerTexel / 32, 1);
    const long k = std::lround(static_cast<float>(base) * (q < 0.0f ? 0.7f : 0.7f + 1.7f * std::min(q, 1.0f)));
    const int n = static_cast<int>(std::clamp<long>(k, 1, 64));
    const uint32_t emissiveCount = k >= 16 ? 4u : static_cast<uint32_t>(std::max(n / 4, 1));
    const int bounces = std::min(sl.indirectBounces, 4);
    // Without a physics world there is no indirect light at all. A world that exists but is not
    // initialized passes this test, and then every path counts as a miss and returns environment
    // light.
    if (sl.samplesPerTexel < 1 || !bake.scene || !bake.scene->getPhysicsWorld())
        return {};
    const PhysicsWorld* world = builtWorld(bake.scene);
    const uint32_t h = pathSeed;
    Vector3 rad;
    for (int s = 0; s < n; ++s) {
        const uint32_t us = static_cast<uint32_t>(s);
        Vector3 tp(1.0f, 1.0f, 1.0f);
        // The start is lifted off the surface so that the ray does not hit the surface it leaves.
        Vector3 origin = p + ng * 0.005f;
        Vector3 dir = SampleCosineHemisphere(ng, HashToUnit(h + 2u * us + 1u), HashToUnit(h + 2u * us + 2u));
        for (int j = 0;; ++j) {
            const uint32_t uj = static_cast<uint32_t>(j);
            PhysicsRaycastHit hit;
            if (!world || !BakeRaycast(*world, origin, dir, 512.0f, hit)) {
                rad += tp * BakeEnvironmentTerm(*bake.settings, dir);
                break;
            }
            // A zero hit normal is replaced by the reversed ray, and a normal pointing along the
            // ray is flipped. Shading and the next bounce therefore stay on the side the ray came
            // from, even on back faces.
            Vector3 nh = hit.normal.normalized();
            if (nh.lengthSquared() <= 0.0f)
                nh = -dir;
            if (nh.dot(dir) > 0.0f)
                nh = -nh;
            Vector3 alpha, eh;
            float oh = 1.0f;
            bool gi = true;
            resolveSurface(bake.cache, hit.entity, hit.point, alpha, eh, oh, gi);
            // A surface that does not contribute still blocks the path: nothing is added for it
            // and the environment behind it is not seen.
            if (!gi)
                break;
            const Vector3 xh = hit.point + nh * 0.0035f;
            Vector3 lh;
            for (const BakedDirectLight& light : *bake.lights) {
                const Vector3 c = BakeLightContribution(light, xh, nh);
                // Tested before visibility, so negligible lights cost no shadow test.
                if (c.lengthSquared() <= 1e-6f)
                    continue;
                if (BakeLightVisible(bake.scene, light, xh, nh))
                    lh += c;
            }
            if (!bake.surfaces->empty())
                lh += EstimateEmissiveSurfaceLighting(
                    bake.scene, *bake.surfaces, xh, nh, h + 911u + 271u * us + 3571u * uj, emissiveCount)
                          .irradiance;
            // Diffuse reflection toward the path: what the path still carries, times albedo and
            // occlusion over pi.
            const Vector3 surface = tp * alpha * (oh / kPi);
            rad += surface * (lh + eh);
            // A path cut off by the bounce limit gets 35% of the environment term along the
            // texel's normal in place of the bounces it does not trace.
            if (j == bounces - 1) {
                rad += surface * 0.35f * BakeEnvironmentTerm(*bake.settings, ng);
                break;
            }
            // Each bounce keeps at most 82% of the carried light, whatever the albedo.
            tp = tp * alpha * (oh * 0.82f);
            if (j >= 1) {
                // From the second hit on, paths end at random. A path whose largest channel is 0.5
                // goes on half the time and is then divided by 0.5, so the expected sum is
                // unchanged while dim paths are cut early. The lower bound of 0.1 limits that gain
                // to ten times.
                const float survive = std::clamp(std::max({tp.x, tp.y, tp.z}), 0.1f, 0.95f);
                if (HashToUnit(h + 17u * us + 131u * uj) > survive)
                    break;
                tp /= survive;
            }
            origin = hit.point + nh * 0.005f;
            dir = SampleCosineHemisphere(nh, HashToUnit(h + 193u * (us + 1u) + 37u * uj),
                HashToUnit(h + 389u * (us + 1u) + 53u * uj));
        }
    }
    // Divides by all n paths, including those that ended early; the cap of 12 per channel limits
    // bright outliers.
    return ClampChannels(rad / static_cast<float>(n), 0.0f, 12.0f);
}

// Adds one sample to a texel. The buffers are only added to, so a texel may be baked more than
// once and the results are averaged afterwards.
void bakeTexel(AtlasBake& bake, const StaticLightingBakeCandidate& candidate, const LightmapTexel& texel)
{
    const SceneStaticLightingSettings& sl = bake.settings->staticLighting;
    const size_t at = static_cast<size_t>(texel.y) * bake.width + texel.x;
    // The seeds depend only on the texel position, its firstIndex and the atlas index, so a
    // repeated bake draws the same numbers. The emissive and path seeds mix them with different
    // factors to keep the two sequences apart.
    const uint32_t f = static_cast<uint32_t>(texel.firstIndex);
    const uint32_t t1 = (f * 668265263u) ^ bake.seedB;
    const uint32_t t2 = (f * 2654435761u) ^ bake.seedA;
    const uint32_t ry = static_cast<uint32_t>(texel.y) + 1u;
    const uint32_t rx = static_cast<uint32_t>(texel.x) + 1u;
    const uint32_t emissiveSeed = (rx * 16777619u) ^ ((ry * 374761393u) ^ t1);
    const uint32_t pathSeed = ((ry * 83492791u) ^ t2) ^ (rx * 19349663u);

    const Vector3 p = candidate.worldMatrix.transformPoint(texel.position);
    // Falls back to the world matrix, and then to straight up, when the transformed normal has no
    // length, since later steps need a unit vector.
    Vector3 ng = candidate.normalMatrix.transformDirection(texel.normal).normalized();
    if (ng.lengthSquared() <= 0.0f)
        ng = candidate.worldMatrix.transformDirection(texel.normal).normalized();
    if (ng.lengthSquared() <= 0.0f)
        ng = Vector3(0.0f, 1.0f, 0.0f);
    const Vector3 tangent = candidate.normalMatrix.transformDirection(texel.tangent).normalized();
    const Vector3 bitangent = candidate.normalMatrix.transformDirection(texel.bitangent).normalized();
    // s, which the material can bend, decides how much light arrives; ng, the unbent normal, is
    // used for light visibility and for starting the indirect rays.
    const Vector3 s = ResolveBakeShadingNormal(texel.material, texel.uv0, ng, tangent, bitangent);

    Vector3 direct, directionSum;
    float luminanceSum = 0.0f, facingSum = 0.0f;
    for (const BakedDirectLight& light : *bake.lights) {
        const Vector3 c = BakeLightContribution(light, p, s);
        if (c.lengthSquared() <= 1e-6f)
            continue;
        const bool visible = BakeLightVisible(bake.scene, light, p, ng);
        // Lights with mobility 1 put no light into the lightmap. Only their visibility is
        // averaged, in the mask channel they were given, and a channel outside 0 to 3 records
        // nothing.
        if (light.mobility == 1) {
            if (light.shadowmaskChannel >= 0 && light.shadowmaskChannel <= 3) {
                bake.maskSum[at * 4 + light.shadowmaskChannel] += visible ? 1.0f : 0.0f;
                ++bake.maskCount[at * 4 + light.shadowmaskChannel];
            }
            continue;
        }
        if (!visible)
            continue;
        direct += c;
        Vector3 l;
        // Type 0 shines along its direction everywhere; types 1 to 5 shine from their position.
        // For other types l stays zero, so the light counts in direct but not in the direction
        // sums.
        if (light.type == 0) {
            l = (-light.direction).normalized();
        } else if (light.type >= 1 && light.type <= 5) {
            const Vector3 d = light.position - p;
            // A light at the sample point itself has no direction. Its light was already added
            // above, so only the direction sums are skipped.
            if (d.length() <= 1e-6f)
                continue;
            l = d.normalized();
        }
        const float facing = std::max(s.dot(l), 0.0f);
        if (l.lengthSquared() > 1e-6f && facing > 0.0f) {
            // Weighting by luminance lets the brightest lights dominate the stored direction.
            const float lum = std::max(BakeLuminance(c), 0.0f);
            directionSum += l * lum;
            luminanceSum += lum;
            facingSum += facing * lum;
        }
    }
    if (!bake.surfaces->empty()) {
        // At 256 or more samples per texel the emissive estimate takes 8 samples, below that one
        // per 32 and at least one: 100 gives 3.
        const uint32_t m = sl.samplesPerTexel >= 256 ? 8u : static_cast<uint32_t>(std::max(sl.samplesPerTexel / 32, 1));
        const EmissiveLightingEstimate e
            = EstimateEmissiveSurfaceLighting(bake.scene, *bake.surfaces, p, s, emissiveSeed, m);
        direct += e.irradiance;
        directionSum += e.directionSum;
        luminanceSum += e.luminance;
        facingSum += e.facingLuminance;
    }
    // Clamped before indirectAt, which reads this value to choose its path count.
    direct = ClampChannels(direct, 0.0f, 16.0f);

    Vector3 indirect;
    if (candidate.staticLighting.receiveGI && sl.indirectBounces >= 1)
        indirect = indirectAt(bake, candidate, p, ng, direct, pathSeed);

    bake.direct[at] += direct;
    bake.indirect[at] += indirect;
    // Dividing by the luminance makes samples count equally, however bright. An unlit sample adds
    // no direction but is still counted below, so one sample lit from straight above and one unlit
    // average to a y of 0.5.
    if (luminanceSum > 1e-6f) {
        const Vector3 d = directionSum / luminanceSum;
        bake.direction[at * 4 + 0] += d.x;
        bake.direction[at * 4 + 1] += d.y;
        bake.direction[at * 4 + 2] += d.z;
        bake.direction[at * 4 + 3] += facingSum / luminanceSum;
    }
    ++bake.samples[at];
}

// Three edge-aware passes (steps 1, 2, 4) over the averaged indirect light.
void filterIndirect(AtlasBake& bake)
{
    const int w = bake.width, h = bake.height;
    static constexpr float kKernel[3][3] = {
        {1.0f / 16, 2.0f / 16, 1.0f / 16}, {2.0f / 16, 4.0f / 16, 2.0f / 16}, {1.0f / 16, 2.0f / 16, 1.0f / 16}};
    std::vector<Vector3> source = bake.indirect;
    std::vector<Vector3> target(source.size());
    // Per texel once, not per tap: the direct luminance and the sample count of the edge-stopping terms.
    std::vector<float> luminance(source.size()), counts(source.size());
    for (size_t i = 0; i < source.size(); ++i) {
        luminance[i] = BakeLuminance(bake.direct[i]);
        counts[i] = static_cast<float>(bake.samples[i]);
    }
    // A tap's edge-stopping factor is symmetric in its two texels: each pair is weighed once, from the
    // texel whose forward neighbour the other is, and read back from both sides.
    static constexpr int kForward[4][2] = {{1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    // Four slots per texel, one per forward neighbour. Slots for taps outside the atlas or without
    // samples may hold old values, but the second loop skips those taps by the same tests and does
    // not read them.
    std::vector<float> pairFactor(source.size() * 4, 0.0f);
    auto forwardIndex = [](int dx, int dy) {
        for (int k = 0; k < 4; ++k)
            if (kForward[k][0] == dx && kForward[k][1] == dy)
                return k;
        return -1;
    };
    for (int step : {1, 2, 4}) {
        // Luminance and colour differences are divided by the step, so wider passes tolerate
        // larger ones.
        const float fs = static_cast<float>(step);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const size_t centre = static_cast<size_t>(y) * w + x;
                if (bake.samples[centre] == 0)
                    continue;
                for (int k = 0; k < 4; ++k) {
                    const int tx = x + kForward[k][0] * step, ty = y + kForward[k][1] * step;
                    if (tx < 0 || ty < 0 || tx >= w || ty >= h)
                        continue;
                    const size_t tap = static_cast<size_t>(ty) * w + tx;
                    if (bake.samples[tap] == 0)
                        continue;
                    // The three edge-stopping factors share one exponential.
                    const float edge = std::fabs(luminance[tap] - luminance[centre]) * 2.8f / fs
                        + std::fabs(counts[tap] - counts[centre]) * 0.08f
                        + (source[tap] - source[centre]).length() * 2.0f / fs;
                    // At step 1 a luminance difference of 0.5 alone gives an edge of 1.4 and a
                    // factor of about 0.25; equal texels give 1 without calling exp.
                    pairFactor[centre * 4 + k] = edge > 0.0f ? std::exp(-edge) : 1.0f;
                }
            }
        }
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const size_t centre = static_cast<size_t>(y) * w + x;
                if (bake.samples[centre] == 0) {
                    // Written although the texel is empty, because target becomes the source of
                    // the next pass.
                    target[centre] = Vector3();
                    continue;
                }
                Vector3 sum;
                float weightSum = 0.0f;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int tx = x + dx * step, ty = y + dy * step;
                        if (tx < 0 || ty < 0 || tx >= w || ty >= h)
                            continue;
                        const size_t tap = static_cast<size_t>(ty) * w + tx;
                        if (bake.samples[tap] == 0)
                            continue;
                        float factor = 1.0f;
                        if (dx != 0 || dy != 0) {
                            // The left neighbour (-1, 0) is not a forward one, so its factor is
                            // read from the tap's own slot for (1, 0).
                            const int forward = forwardIndex(dx, dy);
                            factor = forward >= 0 ? pairFactor[centre * 4 + forward]
                                                  : pairFactor[tap * 4 + forwardIndex(-dx, -dy)];
                        }
                        const float weight = kKernel[dy + 1][dx + 1] * factor;
                        sum += source[tap] * weight;
                        weightSum += weight;
                    }
                }
                // Dividing by the weights actually used keeps brightness at borders: in a corner
                // with equal taps they sum to 9/16, and the quotient is still the common value.
                target[centre] = weightSum > 1e-6f ? sum / weightSum : source[centre];
            }
        }
        // After the swap source holds the newest pass, both for the next step and for the final
        // move.
        std::swap(source, target);
    }
    bake.indirect = std::move(source);
}

} // namespace

// Relies on unsigned arithmetic wrapping modulo 2^32, so n must stay an unsigned 32-bit value.
float HashToUnit(uint32_t n)
{
    n ^= n >> 16;
    n *= 0x7feb352du;
    n ^= n >> 15;
    n *= 0x846ca68bu;
    n ^= n >> 16;
    // A float holds 24 bits exactly, so the low 24 bits convert without rounding and the largest
    // result, 16777215 / 16777216, stays below 1.
    return static_cast<float>(n & 0xFFFFFFu) * (1.0f / 16777216.0f);
}

Vector3 SampleCosineHemisphere(const Vector3& normal, float r1, float r2)
{
    const float phi = 2.0f * kPi * r2;
    // The frame of the last normal is kept: all first bounces of a texel turn about the same one.
    struct Frame {
        Vector3 normal;
        Vector3 t;
        Vector3 b;
        bool valid = false;
    };
    // One frame per thread, so concurrent callers do not overwrite each other. The comparison is
    // bitwise: any difference in the normal rebuilds the frame.
    thread_local Frame frame;
    if (!frame.valid || std::memcmp(&frame.normal, &normal, sizeof(Vector3)) != 0) {
        // The helper axis changes when the normal is almost parallel to y, where the cross product
        // would shrink toward zero.
        const Vector3 axis = std::fabs(normal.y) < 0.999f ? Vector3(0.0f, 1.0f, 0.0f) : Vector3(1.0f, 0.0f, 0.0f);
        Vector3 t = normal.cross(axis).normalized();
        if (t.lengthSquared() <= 0.0f)
            t = normal.cross(Vector3(0.0f, 0.0f, -1.0f)).normalized();
        frame = {normal, t, t.cross(normal).normalized(), true};
    }
    const Vector3& t = frame.t;
    const Vector3& b = frame.b;
    // r1 is the squared sine of the angle to the normal: r1 = 0.25 gives s = 0.5 and c = 0.87, a
    // direction tilted by 30 degrees.
    const float c = std::sqrt(std::clamp(1.0f - r1, 0.0f, 1.0f));
    const float s = std::sqrt(std::clamp(r1, 0.0f, 1.0f));
    return (normal * c + t * (std::cos(phi) * s) + b * (std::sin(phi) * s)).normalized();
}

// Picks triangles in proportion to their weight and a random point on each, then averages what
// those points send to p. The surfaces must be ordered by cumulativeWeight, with the last entry
// holding the total.
EmissiveLightingEstimate EstimateEmissiveSurfaceLighting(const Scene* scene,
    const std::vector<EmissiveTriangleSurface>& surfaces, const Vector3& p, const Vector3& n, uint32_t seed,
    uint32_t sampleCount)
{
    EmissiveLightingEstimate result;
    if (surfaces.empty())
        return result;
    const uint32_t count = sampleCount < 16u ? sampleCount : 16u;
    if (count == 0)
        return result;
    const Vector3 origin = p + n * 0.0035f;
    const float total = std::max(surfaces.back().cumulativeWeight, 1e-5f);
    const PhysicsWorld* world = builtWorld(scene);
    for (uint32_t i = 0; i < count; ++i) {
        const float pick = HashToUnit(seed + 17u + 92821u * i) * total;
        // With cumulative weights 2, 5 and 6, a pick of 3 selects the second triangle, so each is
        // chosen as often as its share of the total. The fallback to the last entry covers a pick
        // above every weight, possible when the total was raised to 1e-5.
        auto it = std::lower_bound(surfaces.begin(), surfaces.end(), pick,
            [](const EmissiveTriangleSurface& s, float value) { return s.cumulativeWeight < value; });
        const EmissiveTriangleSurface& surface = it == surfaces.end() ? surfaces.back() : *it;
        const float r1 = HashToUnit(seed + 101u + 2u * i);
        const float r2 = HashToUnit(seed + 102u + 2u * i);
        // The square root spreads points evenly over the triangle's area instead of crowding them
        // at the first corner. r1 = 0.25 and r2 = 0.5 give the weights 0.5, 0.25 and 0.25.
        const float s = std::sqrt(std::min(r1, 1.0f));
        const float b0 = 1.0f - s, b1 = (1.0f - r2) * s, b2 = 1.0f - b0 - b1;
        const Vector3 x = surface.positions[0] * b0 + surface.positions[1] * b1 + surface.positions[2] * b2;
        Vector3 ne = (surface.normals[0] * b0 + surface.normals[1] * b1 + surface.normals[2] * b2).normalized();
        // If the blended vertex normals have no length, the normal of the triangle's plane is
        // used.
        if (ne.lengthSquared() <= 0.0f)
            ne = (surface.positions[1] - surface.positions[0])
                     .cross(surface.positions[2] - surface.positions[0])
                     .normalized();
        const Vector2 uv(surface.uvs[0].x * b0 + surface.uvs[1].x * b1 + surface.uvs[2].x * b2,
            surface.uvs[0].y * b0 + surface.uvs[1].y * b1 + surface.uvs[2].y * b2);
        const std::shared_ptr<Material> material
            = surface.renderer ? BakeMaterialAt(*surface.renderer, surface.materialSlot) : nullptr;
        Vector3 albedo, emission;
        float occlusion = 1.0f;
        ResolveMaterialSample(material.get(), uv, albedo, emission, occlusion);
        if (BakeLuminance(emission) <= 0.001f)
            continue;
        // Chance per unit of area of drawing this point: a weight of 2 out of 10 on an area of 4
        // gives 0.05. Dividing by it below undoes the preference for heavy triangles.
        const float pdf = std::max(surface.weight / total / std::max(surface.area, 1e-5f), 1e-5f);
        const Vector3 d = x - origin;
        const float distance2 = d.lengthSquared();
        if (distance2 <= 1e-4f)
            continue;
        const float distance = std::sqrt(distance2);
        const Vector3 l = d / distance;
        const float cr = std::max(n.dot(l), 0.0f);
        if (cr <= 0.0f)
            continue;
        // Positive when the emitter's front faces the point. Two-sided surfaces also emit from the
        // back; for others a back face ends the sample.
        float ce = -ne.dot(l);
        ce = surface.twoSided ? std::fabs(ce) : std::max(ce, 0.0f);
        if (ce <= 0.0f)
            continue;
        if (world) {
            PhysicsRaycastHit hit;
            // The ray stops 0.01 short of the emitter so that the emitter does not block its own
            // light.
            if (BakeRaycast(*world, origin, l, std::max(distance - 0.01f, 0.0f), hit))
                continue;
        }
        // The squared distance is held at 0.01 or more, which together with the clamp below bounds
        // the contribution of very near emitters.
        const float weight = cr * ce / std::max(distance2, 0.01f) / pdf;
        const Vector3 c = ClampChannels(emission * weight, 0.0f, 32.0f);
        const float lum = std::max(BakeLuminance(c), 0.0f);
        result.irradiance += c;
        result.directionSum += l * lum;
        result.luminance += lum;
        result.facingLuminance += cr * lum;
    }
    // Divides by all samples drawn. Those skipped above count as zero light; leaving them out
    // would make the estimate too bright.
    const float inv = 1.0f / static_cast<float>(count);
    result.irradiance *= inv;
    result.directionSum *= inv;
    result.luminance *= inv;
    result.facingLuminance *= inv;
    return result;
}

// Builds a cache for this one call, so the whole mesh is transformed each time. Repeated lookups
// should share a SurfaceCache, as the atlas bake does.
void ResolveIndirectSurfaceProperties(const Entity* entity, const Vector3& position, Vector3& albedo,
    Vector3& emission, float& occlusion, bool& contributesGI)
{
    SurfaceCache cache;
    resolveSurface(cache, entity, position, albedo, emission, occlusion, contributesGI);
}

Vector3 BakeEnvironmentTerm(const SceneSettings& settings, const Vector3& n)
{
    const SceneEnvironmentSettings& env = settings.environment;
    // Maps straight down to 0 and straight up to 1. At the horizon h = 0.5, which gives sky 0.78,
    // horizon 0.22 and ground 0.10; straight up only the sky part remains.
    const float h = std::clamp(0.5f * n.y + 0.5f, 0.0f, 1.0f);
    const float sky = std::pow(h, 0.35f);
    const float horizon = 1.0f - sky;
    const float ground = 0.35f * std::pow(1.0f - h, 1.75f);
    const Vector3 ambientColor = maxZero(env.ambientColor);
    const Vector3 tint = maxZero(env.tint);
    const Vector3 e = ambientColor * std::max(env.ambientIntensity, 0.0f)
        + (tint * Vector3(0.55f, 0.65f, 0.80f) * sky + tint * Vector3(0.45f, 0.47f, 0.50f) * horizon)
            * (std::max(env.iblIntensity, 0.0f) * std::max(env.skyIntensity, 0.0f))
        + tint * Vector3(0.14f, 0.12f, 0.10f) * ground;
    return ClampChannels(e, 0.0f, 8.0f);
}

bool WriteLightmapEXR(
    const std::string& path, const std::vector<float>& rgba, int width, int height, std::string& error)
{
    error.clear();
    // The size must match exactly, as SaveEXR reads width * height * 4 floats from the bare
    // pointer.
    if (path.empty() || width < 1 || height < 1 || rgba.size() != size_t(width) * size_t(height) * 4) {
        error = "invalid image";
        return false;
    }
    const std::filesystem::path target(path);
    std::error_code ec;
    // Passing ec keeps a filesystem error from being thrown here.
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), ec);
    AtomicFile::Options options;
    options.extension = ".exr";
    AtomicFile::Failure failure;
    const bool written = AtomicFile::publish(target,
        [&](const std::filesystem::path& temporary) {
            const char* message = nullptr;
            // The 4 is the channel count and the 1 asks for half floats. A message is allocated by
            // the library, so it is copied into error and then freed.
            const int status = SaveEXR(rgba.data(), width, height, 4, 1, temporary.c_str(), &message);
            if (message) {
                error = message;
                FreeEXRErrorMessage(message);
            }
            return status == TINYEXR_SUCCESS;
        },
        options, &failure);
    // The encoder's own message, if there was one, takes precedence over the publishing failure.
    if (!written && error.empty())
        error = failure.message;
    return written;
}

void BakeAtlasOnProcessor(Scene* scene, StaticLightingAtlasRecord& atlas, const StaticLightingCandidateMap& candidates,
    const std::vector<BakedDirectLight>& lights, const std::vector<EmissiveTriangleSurface>& surfaces,
    const SceneSettings& settings, StaticLightmapBakeResult& result)
{
    // A rejected size leaves both the atlas record and the result untouched.
    if (!LightmapAtlasSizeAccepted(atlas.index, atlas.width, atlas.height))
        return;
    AtlasBake bake;
    bake.scene = scene;
    bake.lights = &lights;
    bake.surfaces = &surfaces;
    bake.settings = &settings;
    bake.width = std::max(atlas.width, 1);
    bake.height = std::max(atlas.height, 1);
    const size_t texels = static_cast<size_t>(bake.width) * bake.height;
    // Adding 1 keeps the atlas with index 0 from getting zero for both seeds.
    const uint32_t k = static_cast<uint32_t>(atlas.index) + 1u;
    bake.seedA = k * 73856093u;
    bake.seedB = k * 2166136261u;
    bake.direct.assign(texels, Vector3());
    bake.indirect.assign(texels, Vector3());
    bake.direction.assign(texels * 4, 0.0f);
    bake.maskSum.assign(texels * 4, 0.0f);
    bake.maskCount.assign(texels * 4, 0u);
    bake.samples.assign(texels, 0u);

    const auto entry = candidates.find(atlas.index);
    if (entry != candidates.end()) {
        for (const StaticLightingBakeCandidate& candidate : entry->second)
            RasterizeLightmapCandidate(candidate, bake.width, bake.height, 2e-10f,
                [&](const LightmapTexel& texel) { bakeTexel(bake, candidate, texel); });
    }

    // The mask sums are left out because they have their own counts: a light that was too faint at
    // a sample is not counted there.
    for (size_t i = 0; i < texels; ++i) {
        if (bake.samples[i] == 0)
            continue;
        const float c = static_cast<float>(bake.samples[i]);
        bake.direct[i] /= c;
        bake.indirect[i] /= c;
        for (int j = 0; j < 4; ++j)
            bake.direction[i * 4 + j] /= c;
    }
    const SceneStaticLightingSettings& sl = settings.staticLighting;
    if (sl.denoise && sl.indirectBounces >= 1)
        filterIndirect(bake);

    // Texels without samples keep these values: black with alpha 0 in the lightmap, zero in the
    // directional map and 255, fully visible, in the shadowmask.
    std::vector<float> lightmap(texels * 4, 0.0f);
    std::vector<uint8_t> directional(texels * 4, 0);
    std::vector<uint8_t> shadowmask(texels * 4, 255);
    for (size_t i = 0; i < texels; ++i) {
        if (bake.samples[i] == 0)
            continue;
        // With bakeDirectLighting off the lightmap holds only the indirect part; the directional
        // map is still built from the direct light.
        const Vector3 light = maxZero(sl.bakeDirectLighting ? bake.direct[i] + bake.indirect[i] : bake.indirect[i]);
        lightmap[i * 4 + 0] = light.x;
        lightmap[i * 4 + 1] = light.y;
        lightmap[i * 4 + 2] = light.z;
        // Alpha 1 marks a texel that was baked.
        lightmap[i * 4 + 3] = 1.0f;
        for (int j = 0; j < 3; ++j) {
            const float d = bake.direction[i * 4 + j];
            // Maps -1..1 to 0..1, so a zero component is stored as 0.5 and readers must expand it
            // again.
            directional[i * 4 + j] = UnitToByte(d < -1.0f ? 0.0f : 0.5f * std::min(d, 1.0f) + 0.5f);
        }
        directional[i * 4 + 3] = UnitToByte(bake.direction[i * 4 + 3]);
        // Stores the visible share of the counted samples: 3 visible out of 4 give 0.75. A channel
        // with no counts stays at 255.
        for (int j = 0; j < 4; ++j)
            if (bake.maskCount[i * 4 + j] > 0)
                shadowmask[i * 4 + j]
                    = UnitToByte(bake.maskSum[i * 4 + j] / static_cast<float>(bake.maskCount[i * 4 + j]));
        ++result.bakedTexelCount;
    }
    // The working buffers go before the files are encoded.
    bake = AtlasBake();

    if (atlas.expectedLightmap.empty())
        return;
    std::string reason;
    // On failure the function returns before any path changes, so the record and renderers keep
    // their earlier maps. bakedTexelCount has already been raised by then, atlasCount has not.
    if (!WriteLightmapEXR(atlas.expectedLightmap, lightmap, std::max(atlas.width, 1), std::max(atlas.height, 1),
            reason)) {
        std::fprintf(stderr, "[StaticLighting] Failed to write EXR: %s%s%s\n", atlas.expectedLightmap.c_str(),
            reason.empty() ? "" : " reason: ", reason.c_str());
        return;
    }
    atlas.lightmap = atlas.expectedLightmap;
    const int w = std::max(atlas.width, 1), h = std::max(atlas.height, 1);
    // The PNGs are optional: if one is not requested or fails, its recorded path stays as it was
    // and the atlas still counts as baked.
    if (!atlas.expectedDirectionalLightmap.empty()
        && WriteRGBA8PNG(atlas.expectedDirectionalLightmap, directional.data(), w, h))
        atlas.directionalLightmap = atlas.expectedDirectionalLightmap;
    if (!atlas.expectedShadowmask.empty() && WriteRGBA8PNG(atlas.expectedShadowmask, shadowmask.data(), w, h))
        atlas.shadowmask = atlas.expectedShadowmask;
    ++result.atlasCount;

    if (entry == candidates.end())
        return;
    for (const StaticLightingBakeCandidate& candidate : entry->second) {
        // Works on a copy, so that the renderer's other static lighting settings are handed back
        // unchanged.
        StaticLightingData data = candidate.renderer->getStaticLighting();
        data.lightmap = atlas.lightmap;
        data.directionalLightmap = atlas.directionalLightmap;
        data.shadowmask = atlas.shadowmask;
        candidate.renderer->setStaticLighting(data);
    }
}

} // namespace Solvarin
