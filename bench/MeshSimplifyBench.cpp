// The render mesh reduction of a 60,000-index mesh beside the simplifier it runs:
// - `ReduceStaticMesh` at triangle ratio 0.25 and maximum error 0.01 (one range, the whole mesh);
// - the bare attribute simplifier on the same indices with the reduction's attributes and weights;
// - Debian's meshoptimizer `meshopt_simplify` on positions alone, the simplification the reduction used
//   before, for scale.
// - the bare attribute simplifier on a flat-shaded fan of 5,000 and 50,000 triangles (one point copied
//   once per triangle) and flat-shaded grids of the same sizes, so the fan's time shows it grows with the mesh.
// The reference simplifier's time on the same mesh comes from bench/mesh_simplify_reference.mjs, run with
// node after the benchmarks when SOLVARIN_MESHOPT_NPM names the npm `meshoptimizer` package's folder; the
// program then prints the bare simplifier's time against it (budget 1.0). docs/benchmarks.md has the figures.
#include "Rendering/Lightmaps/StaticRenderMeshReduction.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Meshes/MeshSimplifier.h"

#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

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

// The bare simplifier in the benchmark's loop, with the reduction's attributes, weights, error and locked border.
MeshSimplifyResult simplifyBare(
    benchmark::State& state, const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices, size_t target)
{
    std::vector<float> attributes;
    for (const Vertex& v : vertices)
        attributes.insert(
            attributes.end(), {v.normal.x, v.normal.y, v.normal.z, v.uv0.x, v.uv0.y, v.uv1.x, v.uv1.y});
    MeshSimplifyRequest request
        = MeshSimplifyRequest::forVertices(vertices, indices.data(), indices.size(), attributes, kWeights, 7);
    request.targetIndexCount = target;
    request.targetError = kMaxError;
    request.lockBorder = true;
    MeshSimplifyResult result;
    for (auto _ : state) {
        result = MeshSimplifier::simplifyWithAttributes(request);
        benchmark::DoNotOptimize(result.indices.data());
    }
    state.counters["indices"] = double(result.indices.size());
    return result;
}

void BM_BareAttributeSimplifier(benchmark::State& state)
{
    const Mesh& mesh = *terrain();
    state.counters["error"] = simplifyBare(state, mesh.vertices, mesh.indices, target()).error;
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

// Every triangle its own three vertices: around one point (a fan) or over a grid.
struct FlatMesh {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    void triangle(const Math::Vector3& a, const Math::Vector3& b, const Math::Vector3& c)
    {
        for (const Math::Vector3& p : {a, b, c}) {
            Vertex vertex {};
            vertex.position = p;
            vertex.normal = {0.0f, 1.0f, 0.0f};
            vertex.uv0 = {p.x, p.z};
            vertex.uv1 = {0.1f * p.x, 0.1f * p.z};
            indices.push_back(static_cast<uint32_t>(vertices.size()));
            vertices.push_back(vertex);
        }
    }
};

FlatMesh flatFan(uint32_t triangles)
{
    FlatMesh mesh;
    const float step = 6.2831853f / float(triangles);
    auto rim = [&](uint32_t t) { return Math::Vector3 {std::cos(step * float(t)), 0.0f, std::sin(step * float(t))}; };
    for (uint32_t t = 0; t < triangles; ++t)
        mesh.triangle({0.0f, 0.0f, 0.0f}, rim(t + 1), rim(t));
    return mesh;
}

FlatMesh flatGrid(uint32_t quads)
{
    FlatMesh mesh;
    for (uint32_t i = 0; i < quads; ++i)
        for (uint32_t j = 0; j < quads; ++j) {
            const float x = float(j), z = float(i);
            mesh.triangle({x, 0.0f, z}, {x, 0.0f, z + 1.0f}, {x + 1.0f, 0.0f, z});
            mesh.triangle({x + 1.0f, 0.0f, z}, {x, 0.0f, z + 1.0f}, {x + 1.0f, 0.0f, z + 1.0f});
        }
    return mesh;
}

void simplifyFlat(benchmark::State& state, const FlatMesh& mesh)
{
    const MeshSimplifyResult result = simplifyBare(state, mesh.vertices, mesh.indices, mesh.indices.size() / 4 / 3 * 3);
    state.counters["triangles"] = double(mesh.indices.size() / 3);
    state.counters["steps"] = double(result.adjacencySteps);
}

void BM_FlatFan(benchmark::State& state)
{
    simplifyFlat(state, flatFan(static_cast<uint32_t>(state.range(0))));
}
BENCHMARK(BM_FlatFan)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_FlatGrid(benchmark::State& state)
{
    simplifyFlat(state, flatGrid(static_cast<uint32_t>(state.range(0))));
}
// 5,000 and 49,928 triangles.
BENCHMARK(BM_FlatGrid)->Arg(50)->Arg(158)->Unit(benchmark::kMillisecond);

// Keeps the bare simplifier's time per iteration (its median when repetitions are aggregated).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, as the default reporter.
    RatioReporter()
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular)
    {
    }
    double bareMilliseconds = 0.0;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            if (name.rfind("BM_BareAttributeSimplifier", 0) != 0 || run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Iteration ? bareMilliseconds == 0.0 || !m_aggregated
                                                  : run.aggregate_name == "median") {
                bareMilliseconds = run.GetAdjustedRealTime();
                m_aggregated = run.run_type == Run::RT_Aggregate;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

private:
    bool m_aggregated = false;
};

// The reference's median in milliseconds from the node script's line, or 0.
double referenceMilliseconds(const char* package)
{
    const std::string command = "node '" SOLVARIN_SOURCE_DIR "/bench/mesh_simplify_reference.mjs' '"
        + std::string(package) + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return 0.0;
    char line[512];
    double median = 0.0;
    while (std::fgets(line, sizeof line, pipe)) {
        std::fputs(line, stdout);
        if (const char* at = std::strstr(line, "median "))
            median = std::strtod(at + 7, nullptr);
    }
    return pclose(pipe) == 0 ? median : 0.0;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const char* package = std::getenv("SOLVARIN_MESHOPT_NPM");
    if (!package || reporter.bareMilliseconds <= 0.0) {
        std::printf("reference simplifier: not run (SOLVARIN_MESHOPT_NPM names the npm meshoptimizer folder)\n");
        return 0;
    }
    const double reference = referenceMilliseconds(package);
    if (reference <= 0.0) {
        std::printf("reference simplifier: no time from node\n");
        return 0;
    }
    std::printf("bare attribute simplifier %.2f ms, reference %.2f ms: ratio %.2f (budget 1.0)\n",
        reporter.bareMilliseconds, reference, reporter.bareMilliseconds / reference);
    return 0;
}
