// Static-lighting layout of 500 receivers that share 5 model meshes, beside the 5 bare lightmap UV atlas
// generations the layout needs when each model mesh unwraps once; and the processor bake of one 256 x 256
// atlas, beside the same rays cast through the scene's physics world and beside a bare loop meeting the same
// rays with the same boxes (a ray that starts inside a box hits it at once, as the engine's ray does).
#include "Baking/ProbeVolumeBake.h"
#include "Baking/ProcessorLightmapBake.h"
#include "Baking/StaticLightingBakeResults.h"
#include "Baking/StaticLightingLayout.h"
#include "Core/Log.h"
#include "Physics/PhysicsWorld.h"
#include "Rendering/Lightmaps/LightmapUVAtlas.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/ModelMeshReference.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"
#include "Serialization/StaticLighting/StaticLightingManifest.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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
    // Every line the layout prints is captured, one capture per layout: a capture kept across all
    // iterations would grow by every layout's lines and charge each layout for fresh memory.
    std::optional<LogCapture> quiet;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Scene> scene = makeScene();
        quiet.emplace();
        state.ResumeTiming();
        benchmark::DoNotOptimize(SceneCommands::buildStaticLightingLayout(scene.get(), ""));
        state.PauseTiming();
        quiet.reset();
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

// A 10 x 10 m floor quad filling atlas 0 on a slab collider, five crates on it and a static sun.
constexpr float kFloor = 10.0f;
const Math::Vector3 kCrates[] = {{-3, 1, -3}, {3, 1, -3}, {0, 1, 0}, {-3, 1, 3}, {3, 1, 3}};

std::shared_ptr<Mesh> floorQuad()
{
    auto mesh = std::make_shared<Mesh>();
    const float h = kFloor * 0.5f;
    std::vector<Vertex> v(4);
    const float xs[4] = {-h, h, h, -h}, zs[4] = {-h, -h, h, h};
    for (int i = 0; i < 4; ++i) {
        v[i].position = {xs[i], 0.0f, zs[i]};
        v[i].normal = {0.0f, 1.0f, 0.0f};
        v[i].uv0 = v[i].uv1 = {(xs[i] + h) / kFloor, (zs[i] + h) / kFloor};
    }
    mesh->hasExplicitLightmapUVs = true;
    mesh->setVertices(std::move(v));
    mesh->setIndices({0, 2, 1, 0, 3, 2});
    return mesh;
}

struct BakeScene {
    Scene scene {"Bake"};
    SceneSettings settings;
    StaticLightingCandidateMap candidates;
    std::vector<BakedDirectLight> lights;

    BakeScene()
    {
        Entity* floor = scene.createEntity("Floor");
        auto* renderer = floor->addComponent<MeshRenderer>();
        renderer->setMesh(floorQuad());
        renderer->setMaterial(Material::CreateDefault());
        StaticLightingData data;
        data.staticGeometry = true;
        data.lightmapIndex = 0;
        renderer->setStaticLighting(data);
        auto* slab = floor->addComponent<PhysicsCollider>();
        slab->setSize({kFloor, 0.2f, kFloor});
        slab->setCenter({0.0f, -0.1f, 0.0f});
        for (const Math::Vector3& p : kCrates) {
            Entity* crate = scene.createEntity("Crate");
            crate->getTransform()->setLocalPosition(p);
            crate->addComponent<PhysicsCollider>()->setSize({2, 2, 2});
        }
        Entity* sun = scene.createEntity("Sun");
        sun->getTransform()->setLocalEulerAngles({-0.9f, 0.4f, 0.0f});
        auto* light = sun->addComponent<Light>();
        light->mobility = 0;
        light->contributeToStaticBake = true;
        settings.staticLighting.samplesPerTexel = 64;
        settings.staticLighting.indirectBounces = 2;
        settings.staticLighting.bakeDirectLighting = true;
        PrepareBakePhysics(&scene);
        int32_t renderers = 0;
        candidates = CollectStaticLightingBakeCandidates(&scene, 1, renderers);
        lights = CollectBakedDirectLights(&scene);
    }

    void bake()
    {
        StaticLightingAtlasRecord atlas;
        atlas.index = 0;
        atlas.width = atlas.height = 256;
        StaticLightmapBakeResult result;
        BakeAtlasOnProcessor(&scene, atlas, candidates, lights, {}, settings, result);
        benchmark::DoNotOptimize(result.bakedTexelCount);
    }
};

// The rays one bake casts, recorded once.
const std::vector<BakeRay>& raysOfOneBake()
{
    static const std::vector<BakeRay> rays = [] {
        BakeScene s;
        std::vector<BakeRay> log;
        SetBakeRayLog(&log);
        s.bake();
        SetBakeRayLog(nullptr);
        return log;
    }();
    return rays;
}

void BM_ProcessorBake256(benchmark::State& state)
{
    BakeScene s;
    for (auto _ : state)
        s.bake();
    state.counters["rays"] = static_cast<double>(raysOfOneBake().size());
}

/// One axis-aligned box of the bake scene's colliders.
struct BareBox {
    Math::Vector3 centre, half;
};

// The colliders' boxes: the slab under the floor and the five crates.
const std::vector<BareBox>& bakeBoxes()
{
    static const std::vector<BareBox> boxes = [] {
        std::vector<BareBox> b {{{0.0f, -0.1f, 0.0f}, {kFloor * 0.5f, 0.1f, kFloor * 0.5f}}};
        for (const Math::Vector3& p : kCrates)
            b.push_back({p, {1.0f, 1.0f, 1.0f}});
        return b;
    }();
    return boxes;
}

// The nearest box the ray meets within its length: 0 when it starts inside one (strictly), as the engine's
// ray answers; negative for none.
[[gnu::noinline]] float bareNearestBox(const BakeRay& ray, const std::vector<BareBox>& boxes)
{
    float best = -1.0f;
    for (const BareBox& box : boxes) {
        const Math::Vector3 o = ray.origin - box.centre;
        if (std::fabs(o.x) < box.half.x && std::fabs(o.y) < box.half.y && std::fabs(o.z) < box.half.z)
            return 0.0f;
        float near = 0.0f, far = ray.maxDistance;
        for (int a = 0; a < 3; ++a) {
            const float inv = 1.0f / ray.direction[a];
            float t0 = (-box.half[a] - o[a]) * inv, t1 = (box.half[a] - o[a]) * inv;
            if (t0 > t1)
                std::swap(t0, t1);
            near = std::max(near, t0);
            far = std::min(far, t1);
        }
        if (near <= far && (best < 0.0f || near < best))
            best = near;
    }
    return best;
}

// The bake's own rays against the same boxes in a bare loop. Bare Bullet is no floor here: its convex ray
// cast misses rays that start a few millimetres from a box (115,895 hits against the engine's 142,842),
// where the physics world meets boxes exactly.
void BM_BareRayBoxLoopOfOneBake(benchmark::State& state)
{
    const std::vector<BakeRay>& rays = raysOfOneBake();
    const std::vector<BareBox>& boxes = bakeBoxes();
    // Both sides must hit the same rays, or the comparison means nothing.
    static const bool same = [&] {
        BakeScene s;
        for (const BakeRay& ray : rays) {
            PhysicsRaycastHit hit;
            const bool engine = s.scene.getPhysicsWorld()->raycast(
                ray.origin, ray.direction, ray.maxDistance, hit, 0xFFFFFFFFu, false, nullptr);
            if (engine != (bareNearestBox(ray, boxes) >= 0.0f))
                return false;
        }
        return true;
    }();
    if (!same) {
        state.SkipWithError("the bare loop and the physics world hit different rays");
        return;
    }
    for (auto _ : state) {
        int hits = 0;
        for (const BakeRay& ray : rays)
            hits += bareNearestBox(ray, boxes) >= 0.0f ? 1 : 0;
        benchmark::DoNotOptimize(hits);
        state.counters["hits"] = hits;
    }
    state.counters["rays"] = static_cast<double>(rays.size());
}

// The same rays through the bake scene's own physics world, as the bake casts them: the share of the
// bake's time that its ray queries take, beside the bare loop above.
void BM_WorldRaysOfOneBake(benchmark::State& state)
{
    BakeScene s;
    const std::vector<BakeRay>& rays = raysOfOneBake();
    for (auto _ : state) {
        int hits = 0;
        for (const BakeRay& ray : rays) {
            PhysicsRaycastHit hit;
            hits += s.scene.getPhysicsWorld()->raycast(
                        ray.origin, ray.direction, ray.maxDistance, hit, 0xFFFFFFFFu, false, nullptr)
                ? 1
                : 0;
        }
        benchmark::DoNotOptimize(hits);
        state.counters["hits"] = hits;
    }
    state.counters["rays"] = static_cast<double>(rays.size());
}

} // namespace

BENCHMARK(BM_LayoutOf500Receivers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiveBareGenerations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessorBake256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareRayBoxLoopOfOneBake)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorldRaysOfOneBake)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
