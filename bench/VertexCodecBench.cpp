// The vertex codec beside Debian's meshoptimizer 0.18 on a 512 x 512 terrain grid (262,144 vertices of
// 32 bytes: position, normal, UV), indices through meshopt_optimizeVertexCache and
// meshopt_optimizeVertexFetch:
// - decode: ours, version 1 (vector path, then scalar), beside 0.18 decoding the same vertices as version 0;
//   and check, the walk the cooked mesh reader runs before it allocates;
// - encode: ours, version 1 at level 2, beside 0.18's version 0 encoder.
// After the benchmarks the program prints the ratios, each the best of 15 runs, with their budgets.
#include "Serialization/Cooked/VertexCodec.h"

#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

using namespace Solvarin;

namespace {

// Eight floats with no padding, 32 bytes in all. Both encoders are given sizeof(GridVertex) as the
// stride and compress the raw bytes, so a change of field order or size changes what is measured.
struct GridVertex {
    float position[3];
    float normal[3];
    float uv[2];
};
static_assert(sizeof(GridVertex) == 32);

// The benchmarks and main size their output buffers as kSide * kSide, which has to equal the
// number of vertices in Grid, because that number was encoded and both decoders are told
// out.size().
constexpr uint32_t kSide = 512;

// Computes every vertex from its row and column with no random input, so each run compresses the
// same terrain. The index buffer only serves to reorder the vertices and is dropped on return.
std::vector<GridVertex> buildGrid()
{
    std::vector<GridVertex> vertices;
    vertices.reserve(kSide * kSide);
    for (uint32_t i = 0; i < kSide; ++i)
        for (uint32_t j = 0; j < kSide; ++j) {
            // Dividing by kSide - 1 makes u and v reach 1 on the last column and row: j = 511
            // gives 511 / 511.
            const float u = float(j) / (kSide - 1), v = float(i) / (kSide - 1);
            const float x = 100.0f * u, z = 100.0f * v;
            const float y = 3.0f * std::sin(0.21f * x) * std::cos(0.17f * z);
            // dx and dz are the slopes of y along x and z, so (-dx, 1, -dz) is perpendicular to
            // the surface. The length is at least 1 because of the middle term, so the divisions
            // cannot meet zero.
            const float dx = 3.0f * 0.21f * std::cos(0.21f * x) * std::cos(0.17f * z);
            const float dz = -3.0f * 0.17f * std::sin(0.21f * x) * std::sin(0.17f * z);
            const float length = std::sqrt(dx * dx + 1.0f + dz * dz);
            vertices.push_back({{x, y, z}, {-dx / length, 1.0f / length, -dz / length}, {u, v}});
        }
    std::vector<uint32_t> indices;
    // Both loops stop one short of the side, since each cell also needs the next row and column.
    // That makes 511 * 511 cells of two triangles.
    for (uint32_t i = 0; i + 1 < kSide; ++i)
        for (uint32_t j = 0; j + 1 < kSide; ++j) {
            // The cell at i = 0, j = 0 has a = 0, b = 1, c = 512 and d = 513, giving triangles (0,
            // 512, 1) and (1, 512, 513), which share the edge b-c.
            const uint32_t a = i * kSide + j, b = a + 1, c = a + kSide, d = c + 1;
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
    // Must come before the fetch step, which lays vertices out in the order the indices first use
    // them. Both calls work in place. The grid leaves no vertex unreferenced, so the fetch step
    // keeps the count and its returned value is not needed.
    meshopt_optimizeVertexCache(indices.data(), indices.data(), indices.size(), vertices.size());
    meshopt_optimizeVertexFetch(
        vertices.data(), indices.data(), indices.size(), vertices.data(), vertices.size(), sizeof(GridVertex));
    return vertices;
}

// Members are initialised in the order they are declared, so vertices has to stay first: ours and
// reference are both encoded from it.
struct Grid {
    std::vector<GridVertex> vertices = buildGrid();
    std::vector<uint8_t> ours = VertexCodec::encode(vertices.data(), vertices.size(), sizeof(GridVertex), 1, 2);
    std::vector<uint8_t> reference = [this] {
        std::vector<uint8_t> block(meshopt_encodeVertexBufferBound(vertices.size(), sizeof(GridVertex)));
        // The block starts at the worst-case size and is then cut to the length the encoder
        // returns, so that size() is the exact length the decoder is given.
        block.resize(meshopt_encodeVertexBuffer(
            block.data(), block.size(), vertices.data(), vertices.size(), sizeof(GridVertex)));
        return block;
    }();
};

const Grid& grid()
{
    static const Grid g;
    return g;
}

// An empty result means success here. Anything else aborts, so a decode that gives up early cannot
// pass for a fast one.
void decodeOurs(std::vector<GridVertex>& out, bool scalar)
{
    const Grid& g = grid();
    if (!VertexCodec::decode(out.data(), out.size(), sizeof(GridVertex), g.ours.data(), g.ours.size(), scalar)
             .empty())
        std::abort();
}

// meshoptimizer returns 0 on success, so a nonzero value aborts.
void decodeReference(std::vector<GridVertex>& out)
{
    const Grid& g = grid();
    if (meshopt_decodeVertexBuffer(out.data(), out.size(), sizeof(GridVertex), g.reference.data(), g.reference.size()))
        std::abort();
}

void encodeOurs()
{
    const Grid& g = grid();
    benchmark::DoNotOptimize(VertexCodec::encode(g.vertices.data(), g.vertices.size(), sizeof(GridVertex), 1, 2));
}

// The caller provides a block of meshopt_encodeVertexBufferBound bytes, which lets one allocation
// serve all the runs.
void encodeReference(std::vector<uint8_t>& block)
{
    const Grid& g = grid();
    benchmark::DoNotOptimize(meshopt_encodeVertexBuffer(
        block.data(), block.size(), g.vertices.data(), g.vertices.size(), sizeof(GridVertex)));
}

void BM_DecodeOurs(benchmark::State& state)
{
    std::vector<GridVertex> out(kSide * kSide);
    for (auto _ : state)
        decodeOurs(out, state.range(0) != 0);
}
BENCHMARK(BM_DecodeOurs)->Arg(0)->Arg(1)->ArgName("scalar")->Unit(benchmark::kMillisecond);

// The walk the cooked mesh reader runs before it allocates for the vertices.
void BM_CheckOurs(benchmark::State& state)
{
    const Grid& g = grid();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            VertexCodec::check(g.ours.data(), g.ours.size(), sizeof(GridVertex), g.vertices.size()));
}
BENCHMARK(BM_CheckOurs)->Unit(benchmark::kMillisecond);

void BM_DecodeMeshoptVersion0(benchmark::State& state)
{
    std::vector<GridVertex> out(kSide * kSide);
    for (auto _ : state)
        decodeReference(out);
}
BENCHMARK(BM_DecodeMeshoptVersion0)->Unit(benchmark::kMillisecond);

void BM_EncodeOursLevel2(benchmark::State& state)
{
    for (auto _ : state)
        encodeOurs();
}
BENCHMARK(BM_EncodeOursLevel2)->Unit(benchmark::kMillisecond);

void BM_EncodeMeshoptVersion0(benchmark::State& state)
{
    std::vector<uint8_t> block(meshopt_encodeVertexBufferBound(kSide * kSide, sizeof(GridVertex)));
    for (auto _ : state)
        encodeReference(block);
}
BENCHMARK(BM_EncodeMeshoptVersion0)->Unit(benchmark::kMillisecond);

// steady_clock never steps backwards, so an adjustment of the system time cannot distort the
// difference.
double milliseconds(const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Best of 15 runs of each, taken in turns, so that a burst of load on a shared machine costs both alike.
std::pair<double, double> bestOf15(const std::function<void()>& ours, const std::function<void()>& peer)
{
    // The start value is far above a real run, so the first time measured replaces it.
    double bestOurs = 1e30, bestPeer = 1e30;
    for (int i = 0; i < 15; ++i) {
        bestOurs = std::min(bestOurs, milliseconds(ours));
        bestPeer = std::min(bestPeer, milliseconds(peer));
    }
    return {bestOurs, bestPeer};
}

} // namespace

// Written out instead of BENCHMARK_MAIN because the ratios follow the registered benchmarks. An
// unknown flag ends the program with 1 before anything is measured.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::vector<GridVertex> out(kSide * kSide);
    std::vector<uint8_t> block(meshopt_encodeVertexBufferBound(kSide * kSide, sizeof(GridVertex)));
    const auto [ours, reference] = bestOf15([&] { decodeOurs(out, false); }, [&] { decodeReference(out); });
    // Only the scalar time is wanted, so the peer is an empty function and its time is ignored.
    const auto [scalar, unused] = bestOf15([&] { decodeOurs(out, true); }, [] {});
    const auto [encode, encodeReferenceTime] = bestOf15(encodeOurs, [&] { encodeReference(block); });
    // Ratios are our time over the peer's, so 2.2 ms against 2.0 ms prints 1.10. The budgets are
    // only printed: the exit code does not depend on them.
    std::printf("decode: ours %.2f ms (scalar %.2f ms), meshoptimizer 0.18 version 0 %.2f ms, ratio %.2f (budget 1.1)\n",
        ours, scalar, reference, ours / reference);
    std::printf("encode level 2: ours %.2f ms, meshoptimizer 0.18 version 0 %.2f ms, ratio %.2f (budget 1.5)\n", encode,
        encodeReferenceTime, encode / encodeReferenceTime);
    std::printf("blocks: ours %zu bytes, version 0 %zu bytes\n", grid().ours.size(), grid().reference.size());
    return 0;
}
