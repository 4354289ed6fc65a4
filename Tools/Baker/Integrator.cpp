#include "Baker/Integrator.h"

#include "Baker/Events.h"
#include "Baker/Lights.h"
#include "Baker/OutputLightmap.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace Solvarin::Baker {

namespace {

constexpr int32_t kTile = 16;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

uint64_t mix64(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

float powerHeuristic(float a, float b)
{
    const float a2 = a * a, b2 = b * b;
    return a2 + b2 > 0.0f ? a2 / (a2 + b2) : 0.0f;
}

struct PassRule {
    bool direct = true;
    bool indirect = true;
    bool glossy = false;
};

PassRule passRule(const BakeConfig& config)
{
    PassRule rule;
    if (config.bakePass == "diffuse_direct")
        rule.indirect = false;
    else if (config.bakePass == "glossy")
        rule.glossy = true;
    else
        rule.direct = config.bakeDirect;
    return rule;
}

class PathTracer {
public:
    PathTracer(const BakeScene& scene, const BakeTraceScene& trace, const std::vector<BakeLight>& lights,
        std::vector<RecordedRay>* record)
        : m_scene(scene), m_trace(trace), m_lights(lights), m_picker(lights), m_rule(passRule(scene.config)),
          m_record(record)
    {
        const float3& a = scene.contract.ambient;
        m_ambient = {a[0], a[1], a[2]};
    }

    // The texel's mean over its samples; `deviation` gets the standard deviation of that mean's luminance,
    // from the variance of the sample luminances.
    Vec3 texel(const TexelSample& sample, float& deviation) const
    {
        Vec3 sum {};
        double lumSum = 0.0, lumSquares = 0.0;
        const int32_t samples = std::max(m_scene.config.samples, 1);
        for (int32_t s = 0; s < samples; ++s) {
            const Vec3 value = path(sample, uint32_t(s));
            sum = sum + value;
            const double l = 0.2126 * value[0] + 0.7152 * value[1] + 0.0722 * value[2];
            lumSum += l;
            lumSquares += l * l;
        }
        const double mean = lumSum / samples;
        const double variance = samples > 1 ? std::max(0.0, (lumSquares - samples * mean * mean) / (samples - 1)) : 0.0;
        deviation = float(std::sqrt(variance / samples));
        return sum * (1.0f / float(samples));
    }

private:
    TraceHit intersect(const TraceRay& ray) const
    {
        if (m_record)
            m_record->push_back({ray, false});
        return m_trace.intersect(ray);
    }
    bool occluded(const TraceRay& ray) const
    {
        if (m_record)
            m_record->push_back({ray, true});
        return m_trace.occluded(ray);
    }

    static TraceRay makeRay(const Vec3& origin, const Vec3& direction, float tfar, float alpha)
    {
        TraceRay ray;
        for (size_t k = 0; k < 3; ++k) {
            ray.org[k] = origin[k];
            ray.dir[k] = direction[k];
        }
        ray.tnear = 0.0f;
        ray.tfar = tfar;
        ray.alpha = alpha;
        return ray;
    }

    // Lifts a point off its surface along the geometric normal, by an amount that grows with its distance
    // from the origin so float rounding cannot put it back under the surface.
    static Vec3 offset(const Vec3& p, const Vec3& ng)
    {
        const float scale = std::max({1.0f, std::abs(p[0]), std::abs(p[1]), std::abs(p[2])});
        return p + ng * (1e-4f * scale);
    }

    bool allowed(int vertex) const { return vertex == 0 ? m_rule.direct : m_rule.indirect; }

    Vec3 path(const TexelSample& sample, uint32_t s) const
    {
        Pcg32 rng(mix64(uint64_t(uint32_t(sample.seed))), s);
        // A point in the texel's footprint, kept on the triangle.
        const float jx = rng.uniform() - 0.5f, jy = rng.uniform() - 0.5f;
        float u = std::max(0.0f, sample.u + sample.dudx * jx + sample.dudy * jy);
        float v = std::max(0.0f, sample.v + sample.dvdx * jx + sample.dvdy * jy);
        if (u + v > 1.0f) {
            const float sum = u + v;
            u /= sum;
            v /= sum;
        }
        const BakeTraceScene::Point p = m_trace.point(0, uint32_t(sample.primitive), v, 1.0f - u - v);
        Vec3 position = fromArray(p.position), ng = fromArray(p.geometricNormal), n = fromArray(p.shadingNormal);
        Bsdf bsdf = m_rule.glossy ? Bsdf::mirrorProbe() : Bsdf::whiteDiffuse();
        Vec3 wo = n;

        Vec3 radiance {};
        Vec3 beta {1.0f, 1.0f, 1.0f};
        for (int vertex = 0;; ++vertex) {
            const Frame frame(n);
            const Vec3 woLocal = frame.toLocal(wo);
            const Vec3 origin = offset(position, ng);
            if (allowed(vertex) && !m_picker.empty())
                radiance = radiance + nextEvent(rng, bsdf, frame, woLocal, origin, ng, beta);

            const float u1 = rng.uniform(), u2 = rng.uniform(), u3 = rng.uniform();
            float wiLocal[3];
            if (!bsdf.sample(woLocal.data(), u1, u2, u3, wiLocal))
                break;
            float pdf = 0.0f;
            const Vec3 f = bsdf.eval(woLocal.data(), wiLocal, pdf);
            const Vec3 wi = frame.toWorld(fromArray(wiLocal));
            if (!(pdf > 0.0f) || dot(wi, ng) <= 0.0f)
                break;
            beta = mul(beta, f * (1.0f / pdf));

            const TraceHit hit = intersect(makeRay(origin, wi, kInfinity, rng.uniform()));
            if (allowed(vertex)) {
                const float tmax = hit.hit ? hit.t : kInfinity;
                for (size_t i = 0; i < m_lights.size(); ++i) {
                    float t = 0.0f, lightPdf = 0.0f;
                    Vec3 le {};
                    // A light that casts no shadow is seen through geometry, as its next-event rays are.
                    const float reach = m_lights[i].castShadow ? tmax : kInfinity;
                    if (hit_light(m_lights[i], origin, wi, reach, t, le, lightPdf))
                        radiance = radiance
                            + mul(beta, le) * powerHeuristic(pdf, m_picker.probability(i) * lightPdf);
                }
                if (!hit.hit)
                    radiance = radiance + mul(beta, m_ambient);
            }
            if (!hit.hit)
                break;

            const BakeTraceScene::Point q = m_trace.point(hit.geometry, hit.primitive, hit.u, hit.v);
            const SurfaceMaterial& material = m_trace.material(q.material);
            const SurfacePoint inputs = material.at(q.uv);
            if (allowed(vertex))
                radiance = radiance + mul(beta, inputs.emission);
            if (vertex + 1 > m_scene.config.maxBounces || !m_rule.indirect)
                break;
            // Russian roulette from the third bounce on.
            if (vertex + 1 >= 3) {
                const float keep = std::min(std::max({beta[0], beta[1], beta[2]}), 0.95f);
                if (!(rng.uniform() < keep))
                    break;
                beta = beta * (1.0f / keep);
            }
            position = fromArray(q.position);
            wo = wi * -1.0f;
            ng = fromArray(q.geometricNormal);
            if (dot(ng, wo) < 0.0f)
                ng = ng * -1.0f;
            float bent[3];
            material.shadingNormal(q.uv, q.shadingNormal, q.tangent, q.bitangentSign, bent);
            n = fromArray(bent);
            if (dot(n, ng) < 0.0f)
                n = n * -1.0f;
            bsdf = Bsdf::principled(inputs);
        }
        return radiance;
    }

    Vec3 nextEvent(Pcg32& rng, const Bsdf& bsdf, const Frame& frame, const Vec3& woLocal, const Vec3& origin,
        const Vec3& ng, const Vec3& beta) const
    {
        const float pick = rng.uniform(), u1 = rng.uniform(), u2 = rng.uniform(), alpha = rng.uniform();
        float chance = 0.0f;
        const size_t index = m_picker.pick(pick, chance);
        const BakeLight& light = m_lights[index];
        LightSample ls;
        if (!sample_light(light, origin, u1, u2, ls) || dot(ls.direction, ng) <= 0.0f)
            return {};
        const Vec3 wiLocal = frame.toLocal(ls.direction);
        float bsdfPdf = 0.0f;
        const Vec3 f = bsdf.eval(woLocal.data(), wiLocal.data(), bsdfPdf);
        if (f[0] <= 0.0f && f[1] <= 0.0f && f[2] <= 0.0f)
            return {};
        if (light.castShadow) {
            const float tfar = std::isinf(ls.distance) ? kInfinity : ls.distance * (1.0f - 1e-4f);
            if (occluded(makeRay(origin, ls.direction, tfar, alpha)))
                return {};
        }
        const Vec3 contribution = mul(mul(beta, f), ls.radiance);
        if (light.isDelta())
            return contribution * (1.0f / chance);
        const float lightPdf = chance * ls.pdf;
        return contribution * (powerHeuristic(lightPdf, bsdfPdf) / lightPdf);
    }

    const BakeScene& m_scene;
    const BakeTraceScene& m_trace;
    const std::vector<BakeLight>& m_lights;
    LightPicker m_picker;
    PassRule m_rule;
    Vec3 m_ambient {};
    std::vector<RecordedRay>* m_record;
};

} // namespace

void integrate_lightmap(const BakeScene& scene, LightmapOutputDriver& driver, ProgressReporter& progress,
    const IntegratorOptions& options)
{
    const std::vector<SurfaceMaterial> materials =
        surface_materials(scene.materials, scene.contract.bakeEmissiveLighting);
    const BakeTraceScene trace(scene, materials);
    const std::vector<BakeLight> lights = bake_lights(scene.lights);
    const PathTracer tracer(scene, trace, lights, options.record);

    const AtlasRaster& raster = driver.raster();
    const int32_t width = raster.width, height = raster.height;
    const int32_t tilesX = (width + kTile - 1) / kTile, tilesY = (height + kTile - 1) / kTile;
    const uint64_t total = uint64_t(width) * uint64_t(height) * uint64_t(std::max(scene.config.samples, 1));
    std::atomic<uint64_t> done {0};

    auto runTile = [&](int32_t tile) {
        const int32_t x0 = (tile % tilesX) * kTile, y0 = (tile / tilesX) * kTile;
        const int32_t w = std::min(kTile, width - x0), h = std::min(kTile, height - y0);
        std::vector<float> values(size_t(w) * size_t(h) * 3, 0.0f);
        std::vector<float> deviations(size_t(w) * size_t(h), 0.0f);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const TexelSample& sample = raster.texels[size_t(y0 + y) * size_t(width) + size_t(x0 + x)];
                if (sample.primitive < 0)
                    continue;
                const Vec3 value = tracer.texel(sample, deviations[size_t(y) * size_t(w) + size_t(x)]);
                std::copy(value.begin(), value.end(), values.begin() + std::ptrdiff_t((size_t(y) * size_t(w) + size_t(x)) * 3));
            }
        driver.write_render_tile(x0, y0, w, h, values.data(), deviations.data());
        const uint64_t now = done.fetch_add(uint64_t(w) * uint64_t(h) * uint64_t(std::max(scene.config.samples, 1)))
            + uint64_t(w) * uint64_t(h) * uint64_t(std::max(scene.config.samples, 1));
        progress.update(now, total);
    };

    const int32_t tiles = tilesX * tilesY;
    if (options.record || options.threads == 1) {
        for (int32_t t = 0; t < tiles; ++t)
            runTile(t);
        return;
    }
    tbb::task_arena arena(options.threads > 0 ? options.threads : tbb::task_arena::automatic);
    arena.execute([&] {
        tbb::parallel_for(tbb::blocked_range<int32_t>(0, tiles, 1), [&](const tbb::blocked_range<int32_t>& r) {
            for (int32_t t = r.begin(); t != r.end(); ++t)
                runTile(t);
        });
    });
}

TexelIntegrator path_integrator(IntegratorOptions options)
{
    return [options](const BakeScene& scene, LightmapOutputDriver& driver, ProgressReporter& progress) {
        integrate_lightmap(scene, driver, progress, options);
    };
}

} // namespace Solvarin::Baker
