// The render mesh reduction of a 60,000-index mesh beside the simplifier it runs:
// - `ReduceStaticMesh` at triangle ratio 0.25 and maximum error 0.01 (one range, the whole mesh);
// - the bare attribute simplifier on the same indices with the reduction's attributes and weights;
// - Debian's meshoptimizer `meshopt_simplify` on positions alone, the simplification the reduction used
//   before, for scale.
// The reference simplifier's time on the same mesh comes from bench/mesh_simplify_reference.mjs (run by
// hand with node; docs/benchmarks.md has both figures).
#include "Rendering/Lightmaps/StaticRenderMeshReduction.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Meshes/MeshSimplifier.h"

#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Solvarin;

namespace {

constexpr uint32_t kQuads = 100; // 100 x 100 quads: 60,000 indices
constexpr float kRatio = 0.25f;
constexpr float kMaxError = 0.01f;
const float kWeights[7] = {0.35f, 0.35f, 0.35f, 0.5f, 0.5f, 0.8f, 0.8f};

// A wavy 10 x 10 terrain with smooth normals and two UV sets; the node script builds the same one.
std::shared_ptr<Mesh> wavyTerrain()
{
    std::vector<Vertex> vertices;
    for (uint32_t i = 0; i <= kQuads; ++i)
        for (uint32_t j = 0; j <= kQuads; ++j) {
            const float u = float(j) / kQuads, v = float(i) / kQuads;
            const float x = 10.0f * u - 5.0f, z = 10.0f * v - 5.0f;
            const float y = 0.4f * std::sin(1.3f * x) * std::cos(0.9f * z);
            const float dx = 0.4f * 1.3f * std::cos(1.3f * x) * std::cos(0.9f * z);
            const float dz = -0.4f * 0.9f * std::sin(1.3f * x) * std::sin(0.9f * z);
            const float length = std::sqrt(dx * dx + 1.0f + dz * dz);
            Vertex vertex {};
            vertex.position = {x, y, z};
            vertex.normal = {-dx / length, 1.0f / length, -dz / length};
            vertex.uv0 = {4.0f * u, 4.0f * v};
            vertex.uv1 = {u, v};
            vertices.push_back(vertex);
        }
    std::vector<uint32_t> indices;
    for (uint32_t i = 0; i < kQuads; ++i)
        for (uint32_t j = 0; j < kQuads; ++j) {
            const uint32_t a = i * (kQuads + 1) + j, b = a + 1, c = a + kQuads + 1, d = c + 1;
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
    auto mesh = std::make_shared<Mesh>();
    mesh->setName("Terrain");
    mesh->setVertices(std::move(vertices));
    mesh->setIndices(std::move(indices));
    return mesh;
}

const std::shared_ptr<Mesh>& terrain()
{
    static const std::shared_ptr<Mesh> mesh = wavyTerrain();
    return mesh;
}

size_t target()
{
    return 3 * static_cast<size_t>(std::floor(std::floor(kRatio * 60000.0f) / 3.0f));
}

void BM_ReduceStaticMesh(benchmark::State& state)
{
    size_t indices = 0;
    for (auto _ : state) {
        const MeshReductionResult result = ReduceStaticMesh(terrain(), {}, kRatio, kMaxError);
        indices = result.mesh ? result.mesh->indices.size() : 0;
        benchmark::DoNotOptimize(result.mesh.get());
    }
    state.counters["indices"] = double(indices);
}
BENCHMARK(BM_ReduceStaticMesh)->Unit(benchmark::kMillisecond);

void BM_BareAttributeSimplifier(benchmark::State& state)
{
    const Mesh& mesh = *terrain();
    std::vector<float> attributes;
    for (const Vertex& v : mesh.vertices)
        attributes.insert(
            attributes.end(), {v.normal.x, v.normal.y, v.normal.z, v.uv0.x, v.uv0.y, v.uv1.x, v.uv1.y});
    MeshSimplifyRequest request = MeshSimplifyRequest::forVertices(
        mesh.vertices, mesh.indices.data(), mesh.indices.size(), attributes, kWeights, 7);
    request.targetIndexCount = target();
    request.targetError = kMaxError;
    request.lockBorder = true;
    MeshSimplifyResult result;
    for (auto _ : state) {
        result = MeshSimplifier::simplifyWithAttributes(request);
        benchmark::DoNotOptimize(result.indices.data());
    }
    state.counters["indices"] = double(result.indices.size());
    state.counters["error"] = result.error;
}
BENCHMARK(BM_BareAttributeSimplifier)->Unit(benchmark::kMillisecond);

void BM_PositionsOnlyMeshopt(benchmark::State& state)
{
    const Mesh& mesh = *terrain();
    std::vector<uint32_t> out(mesh.indices.size());
    size_t written = 0;
    float error = 0.0f;
    for (auto _ : state) {
        written = meshopt_simplify(out.data(), mesh.indices.data(), mesh.indices.size(),
            &mesh.vertices[0].position.x, mesh.vertices.size(), sizeof(Vertex), target(), kMaxError,
            meshopt_SimplifyLockBorder, &error);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["indices"] = double(written);
    state.counters["error"] = error;
}
BENCHMARK(BM_PositionsOnlyMeshopt)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
