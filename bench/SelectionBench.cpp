// Viewport picking: `SelectionSystem::raycastAll` over 1,000 cube entities
// (a 10 × 10 × 10 grid, each turned and scaled differently) beside a bare
// Moller-Trumbore loop over the same 12,000 world-space triangles. Both
// answer the same 64 rays, cast from in front of the grid towards it.
#include "Core/Math/Matrix4x4.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SelectionSystem.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using namespace Solvarin;
using Math::Vector3;

namespace {

constexpr int kGrid = 10;
constexpr int kRays = 64;

struct Triangle {
    Vector3 v0, v1, v2;
};

struct World {
    Scene scene {"SelectionBench"};
    std::vector<Entity*> candidates;
    std::vector<Triangle> triangles;
    std::vector<Ray> rays;
};

// Nearest non-negative t over every triangle, both faces, as the picking test does.
[[gnu::noinline]] float bareNearest(const Ray& ray, const std::vector<Triangle>& triangles)
{
    float best = 3.4028235e38f;
    for (const Triangle& tri : triangles) {
        const Vector3 e1 = tri.v1 - tri.v0;
        const Vector3 e2 = tri.v2 - tri.v0;
        const Vector3 p = ray.direction.cross(e2);
        const float det = e1.dot(p);
        if (std::fabs(det) < 1e-7f)
            continue;
        const float inv = 1.0f / det;
        const Vector3 s = ray.origin - tri.v0;
        const float u = s.dot(p) * inv;
        if (u < 0.0f || u > 1.0f)
            continue;
        const Vector3 q = s.cross(e1);
        const float v = ray.direction.dot(q) * inv;
        if (v < 0.0f || u + v > 1.0f)
            continue;
        const float t = e2.dot(q) * inv;
        if (t >= 0.0f && t < best)
            best = t;
    }
    return best;
}

World& sharedWorld()
{
    static World* world = [] {
        auto* w = new World;
        std::mt19937 random(25);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int x = 0; x < kGrid; ++x) {
            for (int y = 0; y < kGrid; ++y) {
                for (int z = 0; z < kGrid; ++z) {
                    Entity* cube = SceneCommands::createCube(&w->scene, "Cube");
                    Transform* t = cube->getTransform();
                    t->setLocalPosition({x * 3.0f, y * 3.0f, -z * 3.0f});
                    t->setLocalRotation(Math::Quaternion::FromAxisAngle(
                        Vector3(unit(random), unit(random), unit(random) + 0.1f).normalized(),
                        unit(random) * 3.0f));
                    t->setLocalScale(
                        Vector3(0.8f, 0.8f, 0.8f) + Vector3(unit(random), unit(random), unit(random)));
                    w->candidates.push_back(cube);
                    const Mesh& mesh = *cube->getComponent<MeshRenderer>()->getMesh();
                    const Math::Matrix4x4& world = t->getWorldMatrix();
                    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3)
                        w->triangles.push_back({world.transformPoint(mesh.vertices[mesh.indices[i]].position),
                            world.transformPoint(mesh.vertices[mesh.indices[i + 1]].position),
                            world.transformPoint(mesh.vertices[mesh.indices[i + 2]].position)});
                }
            }
        }
        const Vector3 eye(13.5f, 13.5f, 30.0f);
        for (int r = 0; r < kRays; ++r) {
            const Vector3 target(unit(random) * 27.0f, unit(random) * 27.0f, -unit(random) * 27.0f);
            w->rays.push_back({eye, (target - eye).normalized()});
        }
        // Both sides must find the same nearest hits, or the comparison means nothing.
        int hits = 0;
        for (const Ray& ray : w->rays) {
            const RaycastHit hit = SelectionSystem::raycastAll(ray, w->candidates);
            const float bare = bareNearest(ray, w->triangles);
            if (hit.hit != (bare < 3.4028235e38f) || (hit.hit && std::fabs(hit.distance - bare) > 1e-3f)) {
                std::fprintf(stderr, "picking and the bare loop disagree: %g against %g\n",
                    static_cast<double>(hit.distance), static_cast<double>(bare));
                std::abort();
            }
            hits += hit.hit ? 1 : 0;
        }
        std::fprintf(stderr, "%d of %d rays hit a cube\n", hits, kRays);
        return w;
    }();
    return *world;
}

void BM_RaycastAll(benchmark::State& state)
{
    World& world = sharedWorld();
    for (auto _ : state) {
        for (const Ray& ray : world.rays) {
            RaycastHit hit = SelectionSystem::raycastAll(ray, world.candidates);
            benchmark::DoNotOptimize(hit);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRays);
}
BENCHMARK(BM_RaycastAll)->Unit(benchmark::kMicrosecond);

void BM_BareMollerTrumbore(benchmark::State& state)
{
    World& world = sharedWorld();
    for (auto _ : state) {
        for (const Ray& ray : world.rays) {
            float t = bareNearest(ray, world.triangles);
            benchmark::DoNotOptimize(t);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRays);
}
BENCHMARK(BM_BareMollerTrumbore)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
