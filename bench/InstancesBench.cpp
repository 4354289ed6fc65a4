// 10,000 instance matrices set as one static batch through "Solvarin.Instances" setInstanceBatch beside the
// same StaticBatch built from the same matrices and handed to InstancedMeshRenderer::setStaticBatch on the
// same renderer. Both compute the batch's bounds; the table also checks every matrix.

#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/ModuleRenderRegistry.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/InstancedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace Solvarin;

namespace {

constexpr size_t kInstances = 10'000;

// A 100 x 100 grid of scaled, translated matrices in the module's layout.
const std::vector<SVMatrix4>& grid()
{
    static const std::vector<SVMatrix4> matrices = [] {
        std::vector<SVMatrix4> out(kInstances);
        for (size_t i = 0; i < kInstances; ++i) {
            SVMatrix4& m = out[i];
            std::memset(&m, 0, sizeof m);
            m.m[0] = m.m[5] = m.m[10] = 0.5f;
            m.m[12] = float(i % 100);
            m.m[14] = float(i / 100);
            m.m[15] = 1.0f;
        }
        return out;
    }();
    return matrices;
}

// The owner, its mesh and material as resources, and a renderer holding one batch to replace.
struct Setup {
    ModuleHost::ExecutionScope scope;
    Scene scene {"Bench"};
    Entity* entity = scene.createEntity("Owner");
    uint64_t owner = handleFor(entity);
    std::shared_ptr<Mesh> mesh = Mesh::CreateCube(1.0f);
    std::shared_ptr<Material> material = std::make_shared<Material>("Bench");
    uint64_t meshId = ModuleRenderResources::storeMesh(entity, mesh);
    uint64_t materialId = ModuleRenderResources::storeMaterial(entity, material);
    const SVInstancesService* api
        = static_cast<const SVInstancesService*>(ModuleHost::queryService("Solvarin.Instances", 1));

    Setup()
    {
        const SVInstanceProperties properties {sizeof(SVInstanceProperties), 1, 0};
        const SVInstanceBatch empty {sizeof(SVInstanceBatch), 0, meshId, materialId, nullptr, 0, 1, 1};
        api->createInstances(owner, &properties, &empty, 1);
    }
    ~Setup() { ModuleHost::forgetScene(&scene); }
};

void BM_SetInstanceBatchTable(benchmark::State& state)
{
    Setup s;
    const std::vector<SVMatrix4>& matrices = grid();
    const SVInstanceBatch batch {
        sizeof(SVInstanceBatch), 0, s.meshId, s.materialId, matrices.data(), matrices.size(), 1, 1};
    for (auto _ : state) {
        if (s.api->setInstanceBatch(s.owner, 0, &batch) != 1)
            state.SkipWithError("setInstanceBatch refused");
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_SetInstanceBatchTable)->Unit(benchmark::kMicrosecond);

void BM_SetStaticBatchDirect(benchmark::State& state)
{
    Setup s;
    auto* renderer = s.entity->getComponent<InstancedMeshRenderer>();
    const std::vector<SVMatrix4>& matrices = grid();
    for (auto _ : state) {
        InstancedMeshRenderer::StaticBatch batch;
        batch.mesh = s.mesh;
        batch.material = s.material;
        batch.instances.resize(matrices.size());
        std::memcpy(static_cast<void*>(batch.instances.data()), matrices.data(), matrices.size() * sizeof(SVMatrix4));
        if (!renderer->setStaticBatch(0, std::move(batch)))
            state.SkipWithError("setStaticBatch refused");
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_SetStaticBatchDirect)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
