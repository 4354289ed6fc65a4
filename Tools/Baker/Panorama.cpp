/*
 * Path-traces an equirectangular image from the camera position and publishes it as an EXR. The
 * bake function announces the job, renders the whole image, hands it to the output driver, and
 * reports completion only if the driver published it. Rendering builds materials, trace scene and
 * lights once, then lets one shared tracer compute pixels row by row, on one thread or many. The
 * rows share only read-only scene data, the progress reporter and its counter, while each writes
 * its own part of the image. The driver checks the radiance before publish_exr replaces the old
 * file.
 */
#include "Baker/Panorama.h"

#include "Baker/BakeCommon.h"
#include "Baker/Events.h"
#include "Baker/Lights.h"
#include "Baker/OutputLightmap.h"
#include "Baker/PathSampling.h"
#include "Baker/SceneTrace.h"
#include "Baker/SurfaceInputs.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

namespace Solvarin::Baker {

namespace fs = std::filesystem;

namespace {

// The camera's clip range.
constexpr float kNearClip = 0.02f;
// Only the ray that leaves the camera is limited to this range; bounce rays run to infinity. A
// surface beyond it shows as ambient background.
constexpr float kFarClip = 10000.0f;

// Keeps references to the scene, trace scene and lights, which must outlive it. Its methods are
// const, but recording appends to a plain vector without a lock, so a recording tracer must stay
// on one thread.
class PanoramaTracer {
public:
    PanoramaTracer(const BakeScene& scene, const BakeTraceScene& trace, const std::vector<BakeLight>& lights,
        std::vector<RecordedRay>* record)
        : m_scene(scene), m_sampler(trace, lights, record)
    {
        const float3& a = scene.contract.ambient;
        m_ambient = {a[0], a[1], a[2]};
        const float3& c = scene.config.cameraPosition;
        m_camera = {c[0], c[1], c[2]};
    }

    Vec3 pixel(int32_t x, int32_t y) const
    {
        const BakeConfig& config = m_scene.config;
        const int32_t samples = std::max(config.samples, 1);
        // The pixel's row-major index is the seed and the sample number picks the stream: in a
        // 4-wide image, x = 1 and y = 2 give index 9. Widening before the multiplication keeps
        // large images from wrapping.
        const uint64_t seed = mixSeed(uint64_t(uint32_t(y)) * uint64_t(uint32_t(config.width)) + uint64_t(uint32_t(x)));
        Vec3 sum {};
        for (int32_t s = 0; s < samples; ++s) {
            Pcg32 rng(seed, uint64_t(s));
            // A random offset inside the pixel averages over its whole area: in a 4-wide image,
            // pixel 0 draws u from 0 up to 0.25.
            const float u = (float(x) + rng.uniform()) / float(config.width);
            const float v = (float(y) + rng.uniform()) / float(config.height);
            sum = sum + path(rng, equirect_direction(u, v));
        }
        return sum * (1.0f / float(samples));
    }

private:
    Vec3 path(Pcg32& rng, const Vec3& direction) const
    {
        Vec3 radiance {};
        Vec3 beta {1.0f, 1.0f, 1.0f};
        TraceHit hit = m_sampler.intersect(makeTraceRay(m_camera, direction, kNearClip, kFarClip, rng.uniform()));
        if (!hit.hit)
            return m_ambient;
        Vec3 wo = direction * -1.0f;
        // The loop has no bound of its own; meetSurface ends it. With maxBounces = 1 the first
        // surface adds emission and direct light and sends a bounce, and the second adds only its
        // emission.
        for (int vertex = 0;; ++vertex) {
            Vec3 emitted {};
            PathSurface surface;
            const bool goesOn =
                m_sampler.meetSurface(rng, hit, wo, vertex + 1, m_scene.config.maxBounces, beta, emitted, surface);
            // Added before the exit test, because the surface that ends the path still contributes
            // its emission.
            radiance = radiance + emitted;
            if (!goesOn)
                break;
            const Frame frame(surface.shadingNormal);
            const Vec3 woLocal = frame.toLocal(wo);
            const Vec3 origin = surfaceOffset(surface.position, surface.geometricNormal);
            // nextEvent uses its pick to index the light list, so it needs at least one light. It
            // must also run before sampleBounce, which scales beta for the next leg of the path.
            if (m_sampler.hasLights())
                radiance = radiance
                    + m_sampler.nextEvent(rng, surface.bsdf, frame, woLocal, origin, surface.geometricNormal, beta);

            Vec3 wi {};
            float pdf = 0.0f;
            if (!PathVertexSampler::sampleBounce(
                    rng, surface.bsdf, frame, woLocal, surface.geometricNormal, beta, wi, pdf))
                break;
            hit = m_sampler.intersect(makeTraceRay(origin, wi, 0.0f, kPathInfinity, rng.uniform()));
            // Lights are invisible to the camera but seen by bounces, weighted against next-event draws.
            radiance = radiance + m_sampler.bounceLightHits(origin, wi, hit, pdf, beta);
            if (!hit.hit) {
                radiance = radiance + mul(beta, m_ambient);
                break;
            }
            wo = wi * -1.0f;
        }
        return radiance;
    }

    const BakeScene& m_scene;
    PathVertexSampler m_sampler;
    Vec3 m_ambient {};
    Vec3 m_camera {};
};


} // namespace

// Azimuth runs with u and polar angle with v: u = 0.75 and v = 0.5 give phi = pi / 2 and theta =
// pi / 2, which is the +X direction.
Vec3 equirect_direction(float u, float v)
{
    const float phi = (u - 0.5f) * 2.0f * kPi;
    const float theta = v * kPi;
    const float s = std::sin(theta);
    return {std::sin(phi) * s, std::cos(theta), -std::cos(phi) * s};
}

void equirect_uv(const Vec3& d, float& u, float& v)
{
    u = std::atan2(d[0], -d[2]) / (2.0f * kPi) + 0.5f;
    // Rounding can push a unit vector's y slightly past 1, where acos would return NaN; the clamp
    // prevents that.
    v = std::acos(std::clamp(d[1], -1.0f, 1.0f)) / kPi;
}

Vec3 panorama_pixel_direction(int32_t x, int32_t y, int32_t width, int32_t height)
{
    return equirect_direction((float(x) + 0.5f) / float(width), (float(y) + 0.5f) / float(height));
}

void ReflectionPanoramaOutputDriver::write_render_tile(int32_t width, int32_t height, const float* rgba)
{
    // Returns without an error, so the caller learns of a size mismatch only from published()
    // staying false.
    if (width != m_config.width || height != m_config.height)
        return;
    if (!rgba)
        fail("Cycles did not return the Combined reflection panorama pass");
    const size_t pixels = size_t(width) * size_t(height);
    std::vector<float> image(rgba, rgba + pixels * 4);
    uint64_t nonFinite = 0;
    float maximum = 0.0f;
    for (size_t i = 0; i < pixels; ++i) {
        float* p = image.data() + i * 4;
        for (int c = 0; c < 3; ++c) {
            if (!std::isfinite(p[c])) {
                p[c] = 0.0f;
                ++nonFinite;
            } else if (p[c] < 0.0f) {
                p[c] = 0.0f;
            }
            maximum = std::max(maximum, p[c]);
        }
        p[3] = 1.0f;
    }
    if (nonFinite > 0)
        fail("Cycles reflection panorama contains non-finite radiance");

    const fs::path& output = m_config.outputExr;
    if (!output.parent_path().empty()) {
        std::error_code ec;
        // The error is not reported here; if the directory is still absent, publish_exr fails when
        // it writes its temporary file there.
        fs::create_directories(output.parent_path(), ec);
    }
    publish_exr(output, width, height, image, ExrPublication {"reflection EXR", "ReflectionPanorama", false});
    m_maximumRadiance = maximum;
    m_published = true;
}

std::vector<float> render_panorama(const BakeScene& scene, ProgressReporter& progress, const PanoramaOptions& options)
{
    const std::vector<SurfaceMaterial> materials = surface_materials(scene.materials, true);
    const BakeTraceScene trace(scene, materials);
    const std::vector<BakeLight> lights = bake_lights(scene.lights);
    const PanoramaTracer tracer(scene, trace, lights, options.record);

    const int32_t width = scene.config.width, height = scene.config.height;
    // Starting at 1 sets every alpha in advance, since the rows copy only three floats into each
    // group of four.
    std::vector<float> image(size_t(width) * size_t(height) * 4, 1.0f);
    const uint64_t rowSamples = uint64_t(width) * uint64_t(std::max(scene.config.samples, 1));
    const uint64_t total = rowSamples * uint64_t(height);
    std::atomic<uint64_t> done {0};
    auto runRow = [&](int32_t y) {
        for (int32_t x = 0; x < width; ++x) {
            const Vec3 value = tracer.pixel(x, y);
            std::copy(value.begin(), value.end(), image.begin() + std::ptrdiff_t((size_t(y) * size_t(width) + size_t(x)) * 4));
        }
        // fetch_add returns the count before this row, so the row is added again: with 32 samples
        // per row, the first row to finish reports 32. Rows on different threads may report out of
        // order.
        progress.update(done.fetch_add(rowSamples) + rowSamples, total);
    };
    // Recording runs in order on the calling thread, which keeps the appends unshared and the ray
    // order repeatable.
    if (options.record || options.threads == 1) {
        for (int32_t y = 0; y < height; ++y)
            runRow(y);
        return image;
    }
    tbb::task_arena arena(options.threads > 0 ? options.threads : tbb::task_arena::automatic);
    arena.execute([&] {
        // A grain of one lets the range split down to single rows, so costly rows can be spread
        // over the workers.
        tbb::parallel_for(tbb::blocked_range<int32_t>(0, height, 1), [&](const tbb::blocked_range<int32_t>& r) {
            for (int32_t y = r.begin(); y != r.end(); ++y)
                runRow(y);
        });
    });
    return image;
}

void bake_reflection_panorama(const BakeScene& scene, const std::string& device, const PanoramaOptions& options)
{
    const BakeConfig& config = scene.config;
    ReflectionPanoramaOutputDriver driver(config);
    const float3& c = config.cameraPosition;
    emit_event("started",
        {{"cameraPosition", nlohmann::json::array({double(c[0]), double(c[1]), double(c[2])})}, {"cycles", "5.3.0"}, {"device", device},
            {"height", config.height}, {"jobType", config.jobType},
            {"lights", uint64_t(scene.contract.lights.size())}, {"maxBounces", config.maxBounces},
            {"samples", config.samples}, {"width", config.width}});
    ProgressReporter progress;
    const std::vector<float> image = render_panorama(scene, progress, options);
    driver.write_render_tile(config.width, config.height, image.data());
    // Catches the one way the driver can return without publishing, a size mismatch; its other
    // failures throw.
    if (!driver.published())
        fail("Cycles completed without publishing a reflection panorama EXR");
    emit_event("completed",
        {{"jobType", config.jobType}, {"maximumRadiance", double(driver.maximumRadiance())},
            {"output", config.outputExr.string()}});
}

} // namespace Solvarin::Baker
