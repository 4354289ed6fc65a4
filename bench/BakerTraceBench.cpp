// The offline baker's hot loops beside bare loops doing the same work.
#include "Baker/Events.h"
#include "Baker/Integrator.h"
#include "Baker/OutputLightmap.h"
#include "Baker/RasterAtlas.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

using namespace Solvarin::Baker;

namespace {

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
                const float u0 = float(x) / cols, u1 = float(x + 1) / cols;
                const float v0 = float(y) / rows, v1 = float(y + 1) / rows;
                out.insert(out.end(), {u0, v0, u1, v0, u1, v1, u0, v0, u1, v1, u0, v1});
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
        std::vector<TexelSample> texels(size_t(kAtlas) * kAtlas);
        for (size_t t = 0; t < T; ++t) {
            float c[6];
            for (int k = 0; k < 6; ++k)
                c[k] = uvs[6 * t + size_t(k)] * float(kAtlas);
            const float D = (c[3] - c[5]) * (c[0] - c[4]) + (c[4] - c[2]) * (c[1] - c[5]);
            const int32_t x0 = std::max(0, int32_t(std::floor(std::min({c[0], c[2], c[4]}))));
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
                    s.primitive = int32_t(t);
                    s.u = ((c[3] - c[5]) * (cx - c[4]) + (c[4] - c[2]) * (cy - c[5])) / D;
                    s.v = ((c[5] - c[1]) * (cx - c[4]) + (c[0] - c[4]) * (cy - c[5])) / D;
                }
        }
        benchmark::DoNotOptimize(texels.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(T));
}
BENCHMARK(BM_BareRasterLoop)->Unit(benchmark::kMillisecond);

// The 64 x 64 bake of a floor and two crates under a sun, 16 samples: its rays, recorded once with their kind.
struct CrateBake {
    BakeConfig config;
    SceneContract contract;
    std::vector<RecordedRay> rays;
    std::vector<SurfaceMaterial> materials;
    std::unique_ptr<BakeScene> scene;
    std::unique_ptr<BakeTraceScene> trace;

    static void addFace(MeshContract& m, const float c[3], const float a[3], const float b[3])
    {
        const uint32_t base = uint32_t(m.positions.size() / 3);
        const float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int k = 0; k < 4; ++k) {
            const float su = (k == 1 || k == 2) ? 1.0f : -1.0f, sv = k >= 2 ? 1.0f : -1.0f;
            for (int i = 0; i < 3; ++i) {
                m.positions.push_back(c[i] + su * a[i] + sv * b[i]);
                m.normals.push_back(n[i] / len);
            }
            m.surfaceUVs.insert(m.surfaceUVs.end(), {su * 0.5f + 0.5f, sv * 0.5f + 0.5f});
        }
        m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        m.materialIds.insert(m.materialIds.end(), {0u, 0u});
        m.vertexCount += 4;
        m.triangleCount += 2;
    }

    static MeshContract crate(float x, float z, float h)
    {
        MeshContract m;
        m.group = 1;
        const float axes[3][3] = {{h, 0, 0}, {0, h, 0}, {0, 0, h}};
        for (int axis = 0; axis < 3; ++axis)
            for (float side : {-1.0f, 1.0f}) {
                const float* a = axes[(axis + 1) % 3];
                const float* b = axes[(axis + 2) % 3];
                float c[3] = {x, h, z};
                c[axis] += side * h;
                if (side > 0)
                    addFace(m, c, a, b);
                else
                    addFace(m, c, b, a);
            }
        return m;
    }

    CrateBake()
    {
        config.width = config.height = 64;
        config.samples = 16;
        config.maxBounces = 4;
        config.padding = 2;
        config.denoise = false;
        config.outputExr = std::filesystem::temp_directory_path() / "solvarin_bench_baker_trace.exr";
        MeshContract floor;
        const float c[3] = {0, 0, 0}, a[3] = {0, 0, 5}, b[3] = {5, 0, 0};
        addFace(floor, c, a, b);
        config.atlasUVs = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
        config.targetVertexCount = floor.vertexCount;
        config.targetPositions = floor.positions;
        config.targetNormals = floor.normals;
        config.targetSurfaceUVs = floor.surfaceUVs;
        config.targetIndices = floor.indices;
        config.targetMaterialIds = floor.materialIds;
        MaterialContract grey;
        grey.name = "grey";
        grey.baseColor = {0.6f, 0.6f, 0.6f, 1.0f};
        grey.roughness = 0.8f;
        grey.uvTiling = {1, 1};
        contract.materials = {grey};
        contract.ambient = {0.1f, 0.12f, 0.15f};
        contract.occluders = {crate(-1.5f, 0.5f, 0.6f), crate(1.5f, -1.0f, 0.9f)};
        LightContract sun;
        sun.name = "sun";
        sun.type = "sun";
        sun.direction = {0.4f, -1.0f, 0.3f};
        const float l = std::sqrt(0.16f + 1.0f + 0.09f);
        sun.direction = {0.4f / l, -1.0f / l, 0.3f / l};
        sun.color = {1, 1, 1};
        sun.intensity = 3.0f;
        sun.sourceRadius = 0.01f;
        sun.castShadow = true;
        contract.lights = {sun};
        scene = std::make_unique<BakeScene>(BakeScene {config, contract, contract.materials, {0, 1},
            admitted_lights(contract, "all"), floor});

        std::FILE* sink = std::tmpfile();
        set_event_stream(sink);
        LightmapOutputDriver driver(config);
        ProgressReporter progress;
        IntegratorOptions options;
        options.record = &rays;
        integrate_lightmap(*scene, driver, progress, options);
        set_event_stream(nullptr);
        std::fclose(sink);
        std::filesystem::remove(config.outputExr);

        materials = surface_materials(contract.materials, false);
        trace = std::make_unique<BakeTraceScene>(*scene, materials);
    }

    static const CrateBake& get()
    {
        static const CrateBake bake;
        return bake;
    }
};

void BM_BakerTraceRays(benchmark::State& state)
{
    const CrateBake& bake = CrateBake::get();
    for (auto _ : state) {
        uint64_t hits = 0;
        for (const RecordedRay& r : bake.rays)
            hits += r.shadow ? uint64_t(bake.trace->occluded(r.ray)) : uint64_t(bake.trace->intersect(r.ray).hit);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(bake.rays.size()));
}
BENCHMARK(BM_BakerTraceRays)->Unit(benchmark::kMillisecond);

// The same rays through Embree's own calls on the same scene, with a bare context.
void BM_BareEmbreeRays(benchmark::State& state)
{
    const CrateBake& bake = CrateBake::get();
    const RTCScene scene = bake.trace->embree();
    for (auto _ : state) {
        uint64_t hits = 0;
        for (const RecordedRay& r : bake.rays) {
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
            rh.ray.mask = 0xFFFFFFFFu;
            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            if (r.shadow) {
                rtcOccluded1(scene, &context, &rh.ray);
                hits += uint64_t(rh.ray.tfar < 0.0f);
            } else {
                rtcIntersect1(scene, &context, &rh);
                hits += uint64_t(rh.hit.geomID != RTC_INVALID_GEOMETRY_ID);
            }
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(bake.rays.size()));
}
BENCHMARK(BM_BareEmbreeRays)->Unit(benchmark::kMillisecond);


} // namespace

BENCHMARK_MAIN();
