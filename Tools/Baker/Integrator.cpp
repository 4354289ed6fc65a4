/*
 * Computes a lightmap by tracing light paths from the covered texels of the atlas.
 * `integrate_lightmap` prepares materials, the trace scene and the lights, then splits the atlas
 * into tiles. For each covered texel `PathTracer::texel` averages the samples that `path` returns,
 * and the finished tile goes to the output driver with its deviations. Tiles may run on several
 * threads that share the tracer, driver and progress reporter. Each sample seeds its own generator
 * from the texel's seed and the sample index, so the order of tiles does not alter its random
 * numbers.
 */
#include "Baker/Integrator.h"

#include "Baker/Events.h"
#include "Baker/Lights.h"
#include "Baker/OutputLightmap.h"
#include "Baker/PathSampling.h"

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
// `direct` governs the light gathered at the texel itself, `indirect` the light gathered at later
// path vertices.
struct PassRule {
    bool direct = true;
    bool indirect = true;
    bool glossy = false;
};

PassRule passRule(const BakeConfig& config)
{
    // `bakeDirect` counts only for passes other than "diffuse_direct" and "glossy"; those two keep
    // direct light regardless.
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
        : m_scene(scene), m_trace(trace), m_sampler(trace, lights, record), m_rule(passRule(scene.config))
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
        // At least one sample, which keeps the divisions below valid.
        const int32_t samples = std::max(m_scene.config.samples, 1);
        for (int32_t s = 0; s < samples; ++s) {
            const Vec3 value = path(sample, uint32_t(s));
            sum = sum + value;
            const double l = 0.2126 * value[0] + 0.7152 * value[1] + 0.0722 * value[2];
            lumSum += l;
            lumSquares += l * l;
        }
        const double mean = lumSum / samples;
        // Sample luminances 1 and 3 give mean 2 and variance (10 - 8) / 1 = 2, so the mean's
        // deviation is sqrt(2 / 2) = 1. Rounding can push the difference below zero, hence the
        // clamp; a single sample reports 0.
        const double variance = samples > 1 ? std::max(0.0, (lumSquares - samples * mean * mean) / (samples - 1)) : 0.0;
        deviation = float(std::sqrt(variance / samples));
        return sum * (1.0f / float(samples));
    }

private:
    bool allowed(int vertex) const { return vertex == 0 ? m_rule.direct : m_rule.indirect; }

    Vec3 path(const TexelSample& sample, uint32_t s) const
    {
        Pcg32 rng(mixSeed(uint64_t(uint32_t(sample.seed))), s);
        // A point in the texel's footprint, kept on the triangle.
        const float jx = rng.uniform() - 0.5f, jy = rng.uniform() - 0.5f;
        // The jitter can leave the triangle: negatives are clamped to 0, and a sum above 1 is
        // scaled back to the edge, so 0.7 and 0.5 become about 0.58 and 0.42. That keeps 1 - u - v
        // from going negative beyond rounding.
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
        // No camera looks at the texel, so the path starts as if seen along the shading normal.
        Vec3 wo = n;

        Vec3 radiance {};
        Vec3 beta {1.0f, 1.0f, 1.0f};
        for (int vertex = 0;; ++vertex) {
            const Frame frame(n);
            const Vec3 woLocal = frame.toLocal(wo);
            const Vec3 origin = surfaceOffset(position, ng);
            if (allowed(vertex) && m_sampler.hasLights())
                radiance = radiance + m_sampler.nextEvent(rng, bsdf, frame, woLocal, origin, ng, beta);

            Vec3 wi {};
            float pdf = 0.0f;
            if (!PathVertexSampler::sampleBounce(rng, bsdf, frame, woLocal, ng, beta, wi, pdf))
                break;

            const TraceHit hit = m_sampler.intersect(makeTraceRay(origin, wi, 0.0f, kPathInfinity, rng.uniform()));
            // What the bounce finds counts for the vertex it leaves, so an emitter hit straight
            // from the texel is direct light. A miss adds the ambient colour.
            if (allowed(vertex)) {
                radiance = radiance + m_sampler.bounceLightHits(origin, wi, hit, pdf, beta);
                if (!hit.hit)
                    radiance = radiance + mul(beta, m_ambient);
            }
            if (!hit.hit)
                break;

            Vec3 emitted {};
            PathSurface surface;
            // With indirect light off, later vertices could add nothing, so the limit passed is 0.
            const int maxBounces = m_rule.indirect ? m_scene.config.maxBounces : 0;
            const bool goesOn =
                m_sampler.meetSurface(rng, hit, wi * -1.0f, vertex + 1, maxBounces, beta, emitted, surface);
            // Added before the exit, so a surface that ends the path still gives its emission.
            if (allowed(vertex))
                radiance = radiance + emitted;
            if (!goesOn)
                break;
            // The hit becomes the next vertex, with `wo` pointing back along the bounce that
            // reached it.
            position = surface.position;
            wo = wi * -1.0f;
            ng = surface.geometricNormal;
            n = surface.shadingNormal;
            bsdf = surface.bsdf;
        }
        return radiance;
    }

    const BakeScene& m_scene;
    const BakeTraceScene& m_trace;
    PathVertexSampler m_sampler;
    PassRule m_rule;
    Vec3 m_ambient {};
};

} // namespace

void integrate_lightmap(const BakeScene& scene, LightmapOutputDriver& driver, ProgressReporter& progress,
    const IntegratorOptions& options)
{
    const std::vector<SurfaceMaterial> materials =
        surface_materials(scene.materials, scene.contract.bakeEmissiveLighting);
    // The tracer keeps references to the scene and to `trace`, so both must outlive it.
    const BakeTraceScene trace(scene, materials);
    const std::vector<BakeLight> lights = bake_lights(scene.lights);
    const PathTracer tracer(scene, trace, lights, options.record);

    const AtlasRaster& raster = driver.raster();
    const int32_t width = raster.width, height = raster.height;
    // Rounded up: 100 texels make 7 tiles, the last one 4 wide.
    const int32_t tilesX = (width + kTile - 1) / kTile, tilesY = (height + kTile - 1) / kTile;
    // Uncovered texels count as well, here and in `runTile`, so the finished tiles add up to
    // exactly this total.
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
                // Uncovered texels keep zero colour and zero deviation.
                if (sample.primitive < 0)
                    continue;
                const Vec3 value = tracer.texel(sample, deviations[size_t(y) * size_t(w) + size_t(x)]);
                std::copy(value.begin(), value.end(), values.begin() + std::ptrdiff_t((size_t(y) * size_t(w) + size_t(x)) * 3));
            }
        // In the parallel case several threads may be in this call at once, for tiles that do not
        // overlap.
        driver.write_render_tile(x0, y0, w, h, values.data(), deviations.data());
        // `fetch_add` returns the count before this tile, so the tile's share is added again.
        // Threads may report out of order; the reporter ignores a lower percentage.
        const uint64_t now = done.fetch_add(uint64_t(w) * uint64_t(h) * uint64_t(std::max(scene.config.samples, 1)))
            + uint64_t(w) * uint64_t(h) * uint64_t(std::max(scene.config.samples, 1));
        progress.update(now, total);
    };

    const int32_t tiles = tilesX * tilesY;
    // The tiles share one record vector, so recording runs them in order on the calling thread,
    // which also fixes the order of the rays.
    if (options.record || options.threads == 1) {
        for (int32_t t = 0; t < tiles; ++t)
            runTile(t);
        return;
    }
    // A thread count of 0 or less leaves the choice to TBB.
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
    // The options are copied into the returned function, but `record` is a pointer whose target
    // must live as long as the function is called.
    return [options](const BakeScene& scene, LightmapOutputDriver& driver, ProgressReporter& progress) {
        integrate_lightmap(scene, driver, progress, options);
    };
}

} // namespace Solvarin::Baker
