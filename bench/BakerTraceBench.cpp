// The offline baker's hot loops beside bare loops doing the same work.
#include "Baker/Events.h"
#include "Baker/Integrator.h"
#include "Baker/OutputLightmap.h"
#include "Baker/Panorama.h"
#include "Baker/RasterAtlas.h"
#include "BakerSceneJobs.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace Solvarin::Baker;

namespace {

// Measures atlas rasterization and ray tracing, each through the baker's functions and through a
// plain loop on identical input. The raster pair shares one generated UV grid. For the tracing
// pairs, CrateBake and CratePanorama each run a real bake once, record its rays and build a trace
// scene, and the benchmarks then replay those rays in stored order. CratePanorama starts from
// CrateBake's configuration and contract, so asking for it first builds the other. All this set-up
// happens in function-local statics, outside the timed loops.
constexpr int32_t kAtlas = 4096;

// 500,000 quads of a 707 x 708 grid, two triangles each (1,000,000 UV triangles) filling the atlas.
const std::vector<float>& gridTriangles()
{
    static const std::vector<float> uvs = [] {
        std::vector<float> out;
        const int cols = 707, rows = 708;
        out.reserve(size_t(cols) * size_t(rows) * 12);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                // Neighbouring quads compute their shared edge with the same expression, so its
                // coordinates are bit-identical and no cracks open between them.
                const float u0 = float(x) / cols, u1 = float(x + 1) / cols;
                const float v0 = float(y) / rows, v1 = float(y + 1) / rows;
                out.insert(out.end(), {u0, v0, u1, v0, u1, v1, u0, v0, u1, v1, u0, v1});
                // The full grid would hold 707 x 708 = 500,556 quads. Each adds 12 floats, so the
                // size meets 6,000,000 exactly at quad 500,000, which leaves the last row with
                // only its first 151 quads.
                if (out.size() == 6'000'000)
                    return out;
            }
        return out;
    }();
    return uvs;
}

void BM_RasterizeAtlas(benchmark::State& state)
{
    const std::vector<float>& uvs = gridTriangles();
    for (auto _ : state) {
        AtlasRaster raster = rasterize_atlas(uvs, kAtlas, kAtlas);
        benchmark::DoNotOptimize(raster.coveredTexels);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(uvs.size() / 6));
}
BENCHMARK(BM_RasterizeAtlas)->Unit(benchmark::kMillisecond);

// Every texel of every bounding box through the same overlap test; the owner and the centre's barycentrics
// are written into the same per-texel record, with no claim rule, rescue or bookkeeping.
void BM_BareRasterLoop(benchmark::State& state)
{
    const std::vector<float>& uvs = gridTriangles();
    const size_t T = uvs.size() / 6;
    for (auto _ : state) {
        // Allocated and cleared inside the timed loop on purpose of the comparison: the baker's
        // call also returns a new raster each iteration.
        std::vector<TexelSample> texels(size_t(kAtlas) * kAtlas);
        for (size_t t = 0; t < T; ++t) {
            float c[6];
            for (int k = 0; k < 6; ++k)
                c[k] = uvs[6 * t + size_t(k)] * float(kAtlas);
            // Twice the signed area in texels, about 5.79 x 5.79 = 33.5 for a grid triangle. Its
            // sign follows the winding and cancels in the divisions below; a triangle without area
            // would make it zero, and the grid has none.
            const float D = (c[3] - c[5]) * (c[0] - c[4]) + (c[4] - c[2]) * (c[1] - c[5]);
            const int32_t x0 = std::max(0, int32_t(std::floor(std::min({c[0], c[2], c[4]}))));
            // A corner at UV 1 maps to 4096, one past the last texel, so the upper bound is
            // clamped to 4095.
            const int32_t x1 = std::min(kAtlas - 1, int32_t(std::floor(std::max({c[0], c[2], c[4]}))));
            const int32_t y0 = std::max(0, int32_t(std::floor(std::min({c[1], c[3], c[5]}))));
            const int32_t y1 = std::min(kAtlas - 1, int32_t(std::floor(std::max({c[1], c[3], c[5]}))));
            const TexelOverlap overlap(c);
            for (int32_t y = y0; y <= y1; ++y)
                for (int32_t x = x0; x <= x1; ++x) {
                    if (!overlap.overlaps(x, y))
                        continue;
                    const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
                    TexelSample& s = texels[size_t(y) * kAtlas + size_t(x)];
                    // A texel that several triangles overlap keeps the last one in input order.
                    s.primitive = int32_t(t);
                    // u is the weight of the first corner and v that of the second; the third is 1
                    // - u - v. When an overlapped texel has its centre outside the triangle, the
                    // weights leave the range 0 to 1.
                    s.u = ((c[3] - c[5]) * (cx - c[4]) + (c[4] - c[2]) * (cy - c[5])) / D;
                    s.v = ((c[5] - c[1]) * (cx - c[4]) + (c[0] - c[4]) * (cy - c[5])) / D;
                }
        }
        benchmark::DoNotOptimize(texels.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(T));
}
BENCHMARK(BM_BareRasterLoop)->Unit(benchmark::kMillisecond);

// The 64 x 64 job of the floor and two crates under a sun, prepared by the runtime's own job preparation (the
// tests' helper), baked at 16 samples: its rays, recorded once with their kind.
struct CrateBake {
    std::unique_ptr<PreparedSceneJobs> prepared = prepareFixtureScene("sun crates");
    BakeConfig config;
    SceneContract contract;
    std::vector<RecordedRay> rays;
    std::vector<SurfaceMaterial> materials;
    std::unique_ptr<BakeScene> scene;
    std::unique_ptr<BakeTraceScene> trace;

    CrateBake()
    {
        // Throwing here leaves the static in get() unconstructed, so a later call would try the
        // preparation again.
        if (!prepared->error.empty() || prepared->lightmapJobs.empty())
            throw std::runtime_error("fixture job preparation failed: " + prepared->error);
        config = load_config(prepared->lightmapJobs[0], prepared->root);
        // Lowered before the scene is made from config, so the recorded bake runs with this count.
        config.samples = 16;
        contract = load_scene_contract(config.sceneContract);
        scene = std::make_unique<BakeScene>(BakeScene {config, contract, contract.materials, {},
            admitted_lights(contract, config.lightMobilityFilter), {}});
        // The list holds indices into contract.occluders, not meshes. The group being baked is
        // left out because its geometry enters through scene->target below.
        for (size_t i = 0; i < contract.occluders.size(); ++i)
            if (contract.occluders[i].group != config.targetAtlasIndex)
                scene->occluders.push_back(i);
        MeshContract& target = scene->target;
        target.group = config.targetAtlasIndex;
        target.vertexCount = config.targetVertexCount;
        target.triangleCount = config.triangleCount();
        target.positions = config.targetPositions;
        target.normals = config.targetNormals;
        target.surfaceUVs = config.targetSurfaceUVs;
        target.indices = config.targetIndices;
        target.materialIds = config.targetMaterialIds;

        std::FILE* sink = std::tmpfile();
        // The bake's events go to a temporary file, which keeps them out of the benchmark's own
        // report.
        set_event_stream(sink);
        LightmapOutputDriver driver(config);
        ProgressReporter progress;
        IntegratorOptions options;
        // The rays are what this bake is run for; the lightmap itself is not used afterwards.
        options.record = &rays;
        integrate_lightmap(*scene, driver, progress, options);
        // Detached before the file is closed, so no later event can reach a closed stream.
        set_event_stream(nullptr);
        std::fclose(sink);

        materials = surface_materials(contract.materials, contract.bakeEmissiveLighting);
        trace = std::make_unique<BakeTraceScene>(*scene, materials);
    }

    static const CrateBake& get()
    {
        static const CrateBake bake;
        return bake;
    }
};

// Recorded rays through the baker's own trace calls.
void traceThroughBaker(benchmark::State& state, const std::vector<RecordedRay>& rays, const BakeTraceScene& trace)
{
    for (auto _ : state) {
        uint64_t hits = 0;
        for (const RecordedRay& r : rays)
            hits += r.shadow ? uint64_t(trace.occluded(r.ray)) : uint64_t(trace.intersect(r.ray).hit);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(rays.size()));
}

// The same rays through Embree's own calls on the same scene, with a bare context.
void traceBare(benchmark::State& state, const std::vector<RecordedRay>& rays, const BakeTraceScene& trace)
{
    // Taking the Embree scene from the same trace object means both loops traverse the same
    // acceleration structure.
    const RTCScene scene = trace.embree();
    for (auto _ : state) {
        uint64_t hits = 0;
        for (const RecordedRay& r : rays) {
            RTCIntersectContext context;
            rtcInitIntersectContext(&context);
            RTCRayHit rh {};
            rh.ray.org_x = r.ray.org[0];
            rh.ray.org_y = r.ray.org[1];
            rh.ray.org_z = r.ray.org[2];
            rh.ray.dir_x = r.ray.dir[0];
            rh.ray.dir_y = r.ray.dir[1];
            rh.ray.dir_z = r.ray.dir[2];
            rh.ray.tnear = r.ray.tnear;
            rh.ray.tfar = r.ray.tfar;
            // With all bits set, the ray is not held back by any non-zero geometry mask.
            rh.ray.mask = 0xFFFFFFFFu;
            // Embree leaves this field alone on a miss, so it must start as invalid for the test
            // after rtcIntersect1 to work.
            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            if (r.shadow) {
                rtcOccluded1(scene, &context, &rh.ray);
                // rtcOccluded1 reports a hit by setting tfar to negative infinity and leaves it
                // unchanged otherwise.
                hits += uint64_t(rh.ray.tfar < 0.0f);
            } else {
                rtcIntersect1(scene, &context, &rh);
                hits += uint64_t(rh.hit.geomID != RTC_INVALID_GEOMETRY_ID);
            }
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(rays.size()));
}

void BM_BakerTraceRays(benchmark::State& state)
{
    const CrateBake& bake = CrateBake::get();
    traceThroughBaker(state, bake.rays, *bake.trace);
}
BENCHMARK(BM_BakerTraceRays)->Unit(benchmark::kMillisecond);

void BM_BareEmbreeRays(benchmark::State& state)
{
    const CrateBake& bake = CrateBake::get();
    traceBare(state, bake.rays, *bake.trace);
}
BENCHMARK(BM_BareEmbreeRays)->Unit(benchmark::kMillisecond);

// A 512 x 256 panorama of the same fixture at 16 samples from above the floor: its rays, recorded once.
struct CratePanorama {
    BakeConfig config;
    std::vector<RecordedRay> rays;
    std::unique_ptr<BakeScene> scene;
    std::unique_ptr<BakeTraceScene> trace;
    std::vector<SurfaceMaterial> materials;

    CratePanorama()
    {
        const CrateBake& bake = CrateBake::get();
        // A copy, so the changes below leave CrateBake's configuration as it was.
        config = bake.config;
        config.jobType = "reflection_panorama";
        config.width = 512;
        config.height = 256;
        config.samples = 16;
        config.cameraPosition = {0.0f, 1.5f, 0.0f};
        scene = std::make_unique<BakeScene>(BakeScene {config, bake.contract, bake.contract.materials, {},
            admitted_lights(bake.contract, config.lightMobilityFilter), {}});
        // No group is skipped here: this scene never fills target, so the mesh CrateBake baked has
        // to be present as an occluder.
        for (size_t i = 0; i < bake.contract.occluders.size(); ++i)
            scene->occluders.push_back(i);
        std::FILE* sink = std::tmpfile();
        set_event_stream(sink);
        ProgressReporter progress;
        PanoramaOptions options;
        options.record = &rays;
        render_panorama(*scene, progress, options);
        set_event_stream(nullptr);
        std::fclose(sink);
        // The flag is fixed to true, where CrateBake passes the contract's bakeEmissiveLighting.
        materials = surface_materials(bake.contract.materials, true);
        trace = std::make_unique<BakeTraceScene>(*scene, materials);
    }

    static const CratePanorama& get()
    {
        static const CratePanorama panorama;
        return panorama;
    }
};

void BM_BakerPanoramaRays(benchmark::State& state)
{
    // The first call runs the panorama render, and the crate bake too if nothing has asked for it
    // yet, before timing begins.
    const CratePanorama& bake = CratePanorama::get();
    traceThroughBaker(state, bake.rays, *bake.trace);
}
BENCHMARK(BM_BakerPanoramaRays)->Unit(benchmark::kMillisecond);

void BM_BarePanoramaEmbreeRays(benchmark::State& state)
{
    const CratePanorama& bake = CratePanorama::get();
    traceBare(state, bake.rays, *bake.trace);
}
BENCHMARK(BM_BarePanoramaEmbreeRays)->Unit(benchmark::kMillisecond);


} // namespace

BENCHMARK_MAIN();
