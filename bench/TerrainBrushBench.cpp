// Terrain brush dabs without any GPU upload. Paint: one `ApplyBrushSample` (64-texel radius, soft disc, on
// a 1024 x 1024 control map) beside a bare loop over the same texel window computing the same falloff, blend
// and normalisation inline. Sculpt: one Raise dab through `ApplyTerrainSculptHeights` on a 256 x 256-cell
// grid beside a bare loop making the same two vertex copies, height changes and `Mesh::setVertices` call.
// Normals and tangents are left out of both.
#include "Bridge/TerrainBrush.h"
#include "Rendering/Meshes/Mesh.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Solvarin;

namespace {

constexpr int32_t kMapSize = 1024;
constexpr float kTexelRadius = 64.0f;
constexpr float kHardness = 0.4f;
constexpr float kStrength = 0.3f;
constexpr uint32_t kCells = 256;
constexpr float kPlaneSize = 64.0f;
constexpr float kSculptRadius = 8.0f;

// Builds a map whose texels all hold full weight in the first channel and full alpha. Both paint
// benchmarks start from it, so the first dab has to move weight out of red into green.
TerrainPaintStrokeState freshMap()
{
    TerrainPaintStrokeState state;
    state.width = state.height = kMapSize;
    state.pixels.resize(size_t(kMapSize) * kMapSize * 4);
    // Four bytes per texel, so the step of 4 lands on the first channel each time.
    for (size_t i = 0; i < state.pixels.size(); i += 4) {
        state.pixels[i] = 255;
        state.pixels[i + 3] = 255;
    }
    return state;
}

TerrainBrushParams paintParams()
{
    return MakeTerrainBrushParams(1, 1.0f, kHardness, kStrength, 0.25f, 0, std::nullopt, true, false);
}

// Expects t from 0 to 1, which its callers ensure by clamping; 0.5 gives 0.5 and 0.25 gives about
// 0.156.
float smooth(float t)
{
    return t * t * (3.0f - 2.0f * t);
}

/// The soft disc's curve and the falloff, written out as a bare loop would.
inline float softWeight(float d, float h)
{
    if (d > 1.0f)
        return 0.0f;
    const float curve = 1.0f - smooth(std::clamp((d - h) / (1.0f - h), 0.0f, 1.0f));
    if (d >= 1.0f)
        return 0.0f;
    // Past the hardness edge this equals the curve, so the result is its square: d 0.7 with h 0.4
    // gives t 0.5, both factors 0.5, and a weight of 0.25. Up to the edge both factors are 1.
    const float falloff = d <= h ? 1.0f : 1.0f - smooth(std::clamp((d - h) / (1.0f - h), 0.0f, 1.0f));
    return curve * falloff;
}

void BM_PaintDab(benchmark::State& state)
{
    TerrainPaintStrokeState map = freshMap();
    const TerrainBrushParams params = paintParams();
    TerrainBrushMaskCache cache;
    TerrainBrushMaskSampler sampler;
    ConfigureTerrainBrushMaskSampler(sampler, params, cache);
    // UV 0 to 1 spans texels 0 to 1023, hence the division by size minus one; the bare loop's
    // centre of 511.5 uses the same scale.
    const float uv = kTexelRadius / float(kMapSize - 1);
    // The map is not reset between iterations, so weight builds up. The texels visited depend on
    // distance alone, so the work stays the same as green nears full.
    for (auto _ : state) {
        ApplyBrushSample(map, Math::Vector2(uv, uv), 0.5f, 0.5f, params, sampler);
        benchmark::DoNotOptimize(map.pixels.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PaintDab);

void BM_PaintDabBare(benchmark::State& state)
{
    TerrainPaintStrokeState map = freshMap();
    const float c = 0.5f * float(kMapSize - 1);
    const float r = kTexelRadius;
    // With centre 511.5 and radius 64 the window runs from 446 to 577, 132 texels a side. It lies
    // inside the map, which is why the loops index without clamping; a much larger radius would
    // need it.
    const int32_t begin = int32_t(std::floor(c - r - 1.0f));
    const int32_t end = int32_t(std::ceil(c + r + 1.0f));
    for (auto _ : state) {
        for (int32_t y = begin; y <= end; ++y) {
            const float dy = (float(y) - c) / r;
            for (int32_t x = begin; x <= end; ++x) {
                const float dx = (float(x) - c) / r;
                const float d = std::sqrt(dx * dx + dy * dy);
                const float a = kStrength * softWeight(d, kHardness);
                // Skipped texels keep their exact bytes, which covers the window's corners outside
                // the disc.
                if (a < 1e-6f)
                    continue;
                uint8_t* t = map.pixels.data() + (size_t(y) * kMapSize + x) * 4;
                float red = t[0] / 255.0f, green = t[1] / 255.0f, blue = t[2] / 255.0f;
                green = std::clamp(green + a * (1.0f - green), 0.0f, 1.0f);
                const float rest = std::max(1.0f - green, 0.0f);
                // Taken before red is overwritten, because both shares need the old total. With
                // red 0.3, blue 0.2 and green raised from 0.5 to 0.65, the remaining 0.35 splits
                // into 0.21 and 0.14.
                const float sum = red + blue;
                if (sum > 1e-6f) {
                    red = rest * red / sum;
                    blue = rest * blue / sum;
                } else {
                    // With no red or blue to scale, the remainder is halved, which avoids dividing
                    // by zero and keeps the sum at 1.
                    red = blue = rest * 0.5f;
                }
                // The cast truncates, so adding 0.5 rounds to nearest; a weight of 1 gives 255.5
                // and still fits as 255.
                t[0] = uint8_t(int(red * 255.0f + 0.5f));
                t[1] = uint8_t(int(green * 255.0f + 0.5f));
                t[2] = uint8_t(int(blue * 255.0f + 0.5f));
                t[3] = 255;
            }
        }
        benchmark::DoNotOptimize(map.pixels.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PaintDabBare);

void BM_SculptDab(benchmark::State& state)
{
    std::shared_ptr<Mesh> mesh = Mesh::CreatePlane(kPlaneSize, kPlaneSize, kCells, kCells);
    const TerrainBrushParams params
        = MakeTerrainBrushParams(0, kSculptRadius, kHardness, kStrength, 0.25f, 0, std::nullopt, true, false);
    TerrainBrushMaskCache cache;
    TerrainBrushMaskSampler sampler;
    ConfigureTerrainBrushMaskSampler(sampler, params, cache);
    TerrainSculptStrokeState stroke;
    for (auto _ : state) {
        ApplyTerrainSculptHeights(*mesh, Math::Vector2(kSculptRadius, kSculptRadius), 0.5f, 0.5f, params, sampler,
            TerrainSculptToolCpp::Raise, stroke, false);
        benchmark::DoNotOptimize(mesh->vertices.data());
    }
}
BENCHMARK(BM_SculptDab);

void BM_SculptDabBare(benchmark::State& state)
{
    std::shared_ptr<Mesh> mesh = Mesh::CreatePlane(kPlaneSize, kPlaneSize, kCells, kCells);
    // The radius term wins here: 8 * 0.15 is 1.2, times strength 0.3 gives a rise of 0.36 per dab
    // at full weight.
    const float step = std::max(kSculptRadius * 0.15f, 0.02f) * kStrength;
    for (auto _ : state) {
        const std::vector<Vertex> source = mesh->vertices;
        std::vector<Vertex> output = source;
        for (size_t i = 0; i < source.size(); ++i) {
            // The position serves directly as the offset from the brush centre, which holds only
            // for a dab in the middle of a plane centred on the origin.
            const float dx = source[i].position.x / kSculptRadius;
            const float dz = source[i].position.z / kSculptRadius;
            // A cheap square test before the root; the 16-unit square covers a sixteenth of the
            // 64-unit plane.
            if (std::max(std::fabs(dx), std::fabs(dz)) > 1.0f)
                continue;
            const float w = softWeight(std::sqrt(dx * dx + dz * dz), kHardness);
            if (w > 1e-6f)
                output[i].position.y = source[i].position.y + step * w;
        }
        mesh->setVertices(std::move(output));
        benchmark::DoNotOptimize(mesh->vertices.data());
    }
}
BENCHMARK(BM_SculptDabBare);

} // namespace

BENCHMARK_MAIN();
