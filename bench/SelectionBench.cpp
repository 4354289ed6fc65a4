// Viewport picking: `SelectionSystem::raycastAll` over 1,000 cube entities
// (a 10 × 10 × 10 grid, each turned and scaled differently) beside a bare
// loop that tests each cube's world bounds and then runs Moller-Trumbore over
// that cube's 12 world-space triangles, as picking does. Both answer the same
// 64 rays, cast from in front of the grid towards it.
#include "Core/Math/Matrix4x4.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SelectionSystem.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

using namespace Solvarin;
using Math::Vector3;

namespace {

// Times the same rays against the same cubes twice, through the selection system and through a
// plain loop over flattened triangles. The shared world is built once and holds the cubes in both
// forms, made from the same transforms. While building it, every ray is run through both sides,
// and the process aborts if they disagree, so neither benchmark reports a time for unequal work.
// After that the benchmarks only cast rays against it.
constexpr int kGrid = 10;
constexpr int kRays = 64;

struct Triangle {
    // Corners in world space, stored by value, so the bare loop needs no index lookup or matrix.
    Vector3 v0, v1, v2;
};

/// One cube: its world bounds and its world triangles.
struct BareCube {
    Vector3 lo, hi;
    std::vector<Triangle> triangles;
};

struct World {
    Scene scene {"SelectionBench"};
    // Points at entities that the scene above holds. Entry i is the same cube as entry i of cubes.
    std::vector<Entity*> candidates;
    std::vector<BareCube> cubes;
    std::vector<Ray> rays;
};

// The slab test: the ray meets the box at some t >= 0.
bool meetsBox(const Ray& ray, const Vector3& lo, const Vector3& hi)
{
    // The stretch of the ray still inside all slabs seen so far. Starting at 0 cuts off what lies
    // behind the origin.
    float near = 0.0f, far = 3.4028235e38f;
    for (int a = 0; a < 3; ++a) {
        // A direction component of zero gives an infinite inverse. With the origin strictly
        // between the two planes, t0 and t1 become opposite infinities and the axis sets no limit;
        // strictly outside, they share a sign and the box is rejected.
        const float inv = 1.0f / ray.direction[a];
        float t0 = (lo[a] - ray.origin[a]) * inv, t1 = (hi[a] - ray.origin[a]) * inv;
        // A ray that runs towards the negative side meets the high plane first. From z = 30 along
        // -z, a box from -1 to 1 gives 31 and 29, which must be swapped.
        if (t0 > t1)
            std::swap(t0, t1);
        near = std::max(near, t0);
        far = std::min(far, t1);
        if (near > far)
            return false;
    }
    return true;
}

// Nearest non-negative t over the triangles of every cube whose bounds the ray meets, both faces, as the
// picking test does.
[[gnu::noinline]] float bareNearest(const Ray& ray, const std::vector<BareCube>& cubes)
{
    // Returned unchanged when nothing is hit; the check in sharedWorld reads this value as a miss.
    float best = 3.4028235e38f;
    for (const BareCube& cube : cubes) {
        // The bounds only reject cubes the ray misses. A box farther away than the best hit so far
        // still has its triangles tested.
        if (!meetsBox(ray, cube.lo, cube.hi))
            continue;
        for (const Triangle& tri : cube.triangles) {
            const Vector3 e1 = tri.v1 - tri.v0;
            const Vector3 e2 = tri.v2 - tri.v0;
            const Vector3 p = ray.direction.cross(e2);
            const float det = e1.dot(p);
            // The ray is nearly parallel to the triangle, or the triangle has almost no area, and
            // the division below would blow up. Taking the absolute value keeps back faces in.
            if (std::fabs(det) < 1e-7f)
                continue;
            const float inv = 1.0f / det;
            const Vector3 s = ray.origin - tri.v0;
            const float u = s.dot(p) * inv;
            if (u < 0.0f || u > 1.0f)
                continue;
            const Vector3 q = s.cross(e1);
            const float v = ray.direction.dot(q) * inv;
            // With u already at least 0, this one sum also bounds v from above: u = 0.7 and v =
            // 0.5 give 1.2, past the edge from v1 to v2.
            if (v < 0.0f || u + v > 1.0f)
                continue;
            const float t = e2.dot(q) * inv;
            if (t >= 0.0f && t < best)
                best = t;
        }
    }
    return best;
}

World& sharedWorld()
{
    // The lambda runs on the first call only. The world is not deleted, so it stays valid until
    // the process ends.
    static World* world = [] {
        auto* w = new World;
        // The fixed seed gives every run of one build the same cubes and rays, so that runs can be
        // compared.
        std::mt19937 random(25);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int x = 0; x < kGrid; ++x) {
            for (int y = 0; y < kGrid; ++y) {
                for (int z = 0; z < kGrid; ++z) {
                    Entity* cube = SceneCommands::createCube(&w->scene, "Cube");
                    Transform* t = cube->getTransform();
                    t->setLocalPosition({x * 3.0f, y * 3.0f, -z * 3.0f});
                    // The added 0.1 keeps the axis from having zero length, which could not be
                    // normalized.
                    t->setLocalRotation(Math::Quaternion::FromAxisAngle(
                        Vector3(unit(random), unit(random), unit(random) + 0.1f).normalized(),
                        unit(random) * 3.0f));
                    // Each axis is scaled on its own, by 0.8 to 1.8.
                    t->setLocalScale(
                        Vector3(0.8f, 0.8f, 0.8f) + Vector3(unit(random), unit(random), unit(random)));
                    w->candidates.push_back(cube);
                    const Mesh& mesh = *cube->getComponent<MeshRenderer>()->getMesh();
                    // Read after position, rotation and scale are set, since the triangles below
                    // are baked with it once.
                    const Math::Matrix4x4& world = t->getWorldMatrix();
                    BareCube bare;
                    // Taken from the selection system itself, so both sides start from the same
                    // boxes.
                    const AABB bounds = SelectionSystem::getEntityBounds(cube);
                    bare.lo = bounds.min;
                    bare.hi = bounds.max;
                    // Written as i + 2 < size because size - 2 would wrap around for an empty
                    // list; leftover indices that form no whole triangle are skipped.
                    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3)
                        bare.triangles.push_back(
                            {world.transformPoint(mesh.vertices[mesh.indices[i]].position),
                                world.transformPoint(mesh.vertices[mesh.indices[i + 1]].position),
                                world.transformPoint(mesh.vertices[mesh.indices[i + 2]].position)});
                    w->cubes.push_back(std::move(bare));
                }
            }
        }
        // Centred on the grid, whose cube positions run from 0 to 27 in x and y, and 30 in front
        // of its first layer at z = 0.
        const Vector3 eye(13.5f, 13.5f, 30.0f);
        for (int r = 0; r < kRays; ++r) {
            // Targets lie within the volume the grid spans, but a ray can still pass between
            // cubes, hence the hit count below.
            const Vector3 target(unit(random) * 27.0f, unit(random) * 27.0f, -unit(random) * 27.0f);
            // The unit length makes the bare loop's t a distance, which the check below compares
            // with the hit distance.
            w->rays.push_back({eye, (target - eye).normalized()});
        }
        // Both sides must find the same nearest hits, or the comparison means nothing.
        int hits = 0;
        for (const Ray& ray : w->rays) {
            const RaycastHit hit = SelectionSystem::raycastAll(ray, w->candidates);
            const float bare = bareNearest(ray, w->cubes);
            // Fails if only one side reports a hit, or if both do and their distances differ by
            // more than 0.001. The distance is ignored when both miss.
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
    // Fetched before the loop, so building and checking the world is not timed.
    World& world = sharedWorld();
    for (auto _ : state) {
        for (const Ray& ray : world.rays) {
            RaycastHit hit = SelectionSystem::raycastAll(ray, world.candidates);
            benchmark::DoNotOptimize(hit);
        }
    }
    // Counts rays as items, so the rate reads as rays per second, while the time per iteration
    // covers all 64.
    state.SetItemsProcessed(state.iterations() * kRays);
}
BENCHMARK(BM_RaycastAll)->Unit(benchmark::kMicrosecond);

void BM_BareMollerTrumbore(benchmark::State& state)
{
    World& world = sharedWorld();
    for (auto _ : state) {
        for (const Ray& ray : world.rays) {
            float t = bareNearest(ray, world.cubes);
            benchmark::DoNotOptimize(t);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRays);
}
BENCHMARK(BM_BareMollerTrumbore)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
