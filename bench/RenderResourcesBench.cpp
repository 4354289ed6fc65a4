// A module mesh of 100,000 vertices made through "Solvarin.RenderResources" createMesh beside the same
// Mesh built with its setters and checked with Mesh::validate. Neither side uploads: the renderer uploads a
// mesh when it first draws it, for both alike.

#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace Solvarin;

namespace {

constexpr uint32_t kColumns = 400, kRows = 250; // 100,000 vertices

// A grid of kColumns x kRows vertices and its triangle list, in the module's layout.
struct Grid {
    std::vector<SVMeshVertex> vertices;
    std::vector<uint32_t> indices;

    // Vertices are appended row by row, so the one at column x and row y sits at index y *
    // kColumns + x; the index loops below rely on that order.
    Grid()
    {
        for (uint32_t y = 0; y < kRows; ++y) {
            for (uint32_t x = 0; x < kColumns; ++x) {
                // Zeroing first leaves the fields not set here, such as uv1, the tangents and the
                // height, at 0.
                SVMeshVertex v {};
                v.position[0] = float(x);
                v.position[2] = float(y);
                v.normal[1] = 1.0f;
                // Converting x to float first avoids integer division, which would give 0
                // throughout: x = 100 yields 0.25, and the last column 399 yields 0.9975.
                v.uv0[0] = float(x) / kColumns;
                v.uv0[1] = float(y) / kRows;
                v.color[0] = v.color[1] = v.color[2] = v.color[3] = 1.0f;
                vertices.push_back(v);
            }
        }
        // Both loops stop one short because a cell also reads the next row and column, which gives
        // 399 x 249 cells and 596,106 indices.
        for (uint32_t y = 0; y + 1 < kRows; ++y) {
            for (uint32_t x = 0; x + 1 < kColumns; ++x) {
                const uint32_t i = y * kColumns + x;
                // Two triangles per cell sharing the edge from i + 1 to i + kColumns; cell (0, 0)
                // gives 0, 400, 1 and 1, 400, 401.
                indices.insert(indices.end(), {i, i + kColumns, i + 1, i + 1, i + kColumns, i + kColumns + 1});
            }
        }
    }
};

const Grid& grid()
{
    // Built on the first call, which both benchmarks make before their timed loop, and kept until
    // exit, so pointers into its vectors stay valid.
    static const Grid g;
    return g;
}

void BM_CreateMeshTable(benchmark::State& state)
{
    ModuleHost::ExecutionScope scope;
    Scene scene("Bench");
    const uint64_t owner = handleFor(scene.createEntity("Owner"));
    const auto* api = static_cast<const SVRenderResourcesService*>(ModuleHost::queryService("Solvarin.RenderResources", 1));
    const Grid& g = grid();
    const SVMeshDescription description {sizeof(SVMeshDescription), 0, g.vertices.data(), g.vertices.size(),
        g.indices.data(), g.indices.size(), nullptr, 0};
    for (auto _ : state) {
        const uint64_t id = api->createMesh(owner, &description);
        if (id == 0)
            state.SkipWithError("createMesh refused");
        // Releasing inside the loop keeps meshes from piling up and puts the release in the
        // measured time; the direct benchmark likewise drops its mesh at the end of each pass.
        api->releaseResource(owner, id);
    }
    // Runs while the scene still exists, since the local is destroyed only when the function
    // returns.
    ModuleHost::forgetScene(&scene);
}
BENCHMARK(BM_CreateMeshTable)->Unit(benchmark::kMicrosecond);

void BM_CreateMeshDirect(benchmark::State& state)
{
    const Grid& g = grid();
    for (auto _ : state) {
        // A new array each pass, because setVertices is handed the previous one by move; the
        // conversion from the module layout is therefore timed too.
        std::vector<Vertex> vertices(g.vertices.size());
        for (size_t i = 0; i < vertices.size(); ++i) {
            const SVMeshVertex& v = g.vertices[i];
            vertices[i] = Vertex {{v.position[0], v.position[1], v.position[2]}, {v.normal[0], v.normal[1], v.normal[2]},
                {v.uv0[0], v.uv0[1]}, {v.uv1[0], v.uv1[1]}, {v.tangent[0], v.tangent[1], v.tangent[2]},
                {v.bitangent[0], v.bitangent[1], v.bitangent[2]}, {v.color[0], v.color[1], v.color[2], v.color[3]}};
        }
        auto mesh = std::make_shared<Mesh>();
        mesh->setName("Project mesh");
        mesh->setVertices(std::move(vertices));
        mesh->setIndices(g.indices);
        mesh->setSubmeshes({{0, static_cast<uint32_t>(g.indices.size()), 0}});
        if (!mesh->validate())
            state.SkipWithError("mesh invalid");
        benchmark::DoNotOptimize(mesh.get());
    }
}
BENCHMARK(BM_CreateMeshDirect)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
