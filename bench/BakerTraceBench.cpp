// The offline baker's hot loops beside bare loops doing the same work.
#include "Baker/RasterAtlas.h"

#include <benchmark/benchmark.h>

#include <cmath>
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

} // namespace

BENCHMARK_MAIN();
