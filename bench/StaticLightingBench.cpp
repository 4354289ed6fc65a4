// Static-lighting layout of 500 receivers that share 5 model meshes, beside the 5 bare lightmap UV atlas
// generations the layout needs when each model mesh unwraps once.
#include "Core/Log.h"
#include "Rendering/LightmapUVAtlas.h"
#include "Rendering/Mesh.h"
#include "Scene/Components/MeshRenderer.h"
#include "Scene/Components/ModelMeshReference.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

constexpr int kReceivers = 500;

const std::vector<std::shared_ptr<Mesh>>& modelMeshes()
{
    static const std::vector<std::shared_ptr<Mesh>> meshes {Mesh::CreateSphere(0.5f, 24, 12),
        Mesh::CreateCylinder(0.5f, 1.0f, 24), Mesh::CreateTorus(0.75f, 0.25f, 24, 12),
        Mesh::CreateCapsule(0.5f, 2.0f, 16), Mesh::CreateCone(0.5f, 1.0f, 24)};
    return meshes;
}

std::unique_ptr<Scene> makeScene()
{
    auto scene = std::make_unique<Scene>("Bench");
    scene->getSettings().staticLighting.atlasSize = 1024;
    scene->getSettings().staticLighting.maxAtlasCount = 64;
    for (int i = 0; i < kReceivers; ++i) {
        const size_t model = static_cast<size_t>(i) % modelMeshes().size();
        Entity* e = scene->createEntity("Prop " + std::to_string(i));
        e->getTransform()->setLocalPosition({float(i % 25) * 3.0f, 0.0f, float(i / 25) * 3.0f});
        auto* renderer = e->addComponent<MeshRenderer>();
        renderer->setMesh(modelMeshes()[model]);
        auto* ref = e->addComponent<ModelMeshReference>();
        ref->sourcePath = "Models/props.glb";
        ref->meshIndex = static_cast<int32_t>(model);
    }
    return scene;
}

void BM_LayoutOf500Receivers(benchmark::State& state)
{
    LogCapture quiet;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Scene> scene = makeScene();
        state.ResumeTiming();
        benchmark::DoNotOptimize(SceneCommands::buildStaticLightingLayout(scene.get(), ""));
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
}

void BM_FiveBareGenerations(benchmark::State& state)
{
    // The resolutions the layout settled on for each model mesh, as its planning would ask for them.
    LogCapture quiet;
    std::unique_ptr<Scene> scene = makeScene();
    SceneCommands::buildStaticLightingLayout(scene.get(), "");
    std::vector<uint32_t> resolutions;
    for (size_t m = 0; m < modelMeshes().size(); ++m)
        resolutions.push_back(
            scene->getEntities()[m]->getComponent<MeshRenderer>()->getStaticLighting().generatedLightmapInnerResolution);
    for (auto _ : state) {
        for (size_t m = 0; m < modelMeshes().size(); ++m) {
            LightmapUVAtlasOptions options;
            options.resolution = std::max(resolutions[m], 32u);
            options.padding = 4;
            options.blockAlign = true;
            benchmark::DoNotOptimize(GenerateLightmapUVAtlas(modelMeshes()[m], options));
        }
    }
}

} // namespace

BENCHMARK(BM_LayoutOf500Receivers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiveBareGenerations)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
