// Impact surface index queries beside a brute-force loop over every accepted triangle of the same meshes in
// world space: 10,000 triangles in 100 renderers, 1,000 segments, after the first queries built the per-mesh
// hierarchies.

#include "Core/Math/Quaternion.h"
#include "Modules/Services/Views/ImpactSurfaceIndex.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

constexpr int kRenderers = 100;
constexpr int kGrid = 5; // 5 x 10 quads of two triangles: 100 triangles a mesh
constexpr int kSegments = 1000;

// `direction` has unit length, so a ray parameter along it is also a distance.
struct Segment {
    Math::Vector3 origin;
    Math::Vector3 direction;
};

// Corners are stored in world space once, so the brute-force side stays right only while the
// entities keep their transforms.
struct Triangle {
    Math::Vector3 v0, v1, v2;
    Entity* entity;
};

/// A bumpy 2 x 1 m patch of 100 triangles.
std::shared_ptr<Mesh> patch(std::mt19937& random)
{
    // The generator is passed by reference and moves on, so each patch gets its own bumps.
    std::uniform_real_distribution<float> bump(-0.05f, 0.05f);
    std::vector<Vertex> vertices;
    for (int z = 0; z <= kGrid; ++z)
        for (int x = 0; x <= 2 * kGrid; ++x) {
            Vertex v;
            // x runs from 0 to 10 and z from 0 to 5, so dividing by 5 and shifting gives -1 to 1
            // and -0.5 to 0.5. The casts to float prevent integer division.
            v.position = {float(x) / kGrid - 1.0f, bump(random), float(z) / kGrid - 0.5f};
            vertices.push_back(v);
        }
    std::vector<uint32_t> indices;
    const uint32_t row = 2 * kGrid + 1;
    for (uint32_t z = 0; z < kGrid; ++z)
        for (uint32_t x = 0; x < 2 * kGrid; ++x) {
            // With 11 vertices a row, the quad at x = 0, z = 1 has a = 11, b = 12, c = 22 and d =
            // 23. Both triangles share the edge b-c and wind the same way, with `e1.cross(e2)`
            // towards +y.
            const uint32_t a = z * row + x, b = a + 1, c = a + row, d = c + 1;
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
    auto mesh = std::make_shared<Mesh>();
    mesh->setVertices(std::move(vertices));
    mesh->setIndices(std::move(indices));
    return mesh;
}

struct World {
    World()
    {
        std::mt19937 random(66);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        std::vector<Entity*> entities;
        for (int i = 0; i < kRenderers; ++i) {
            Entity* entity = scene.createEntity("Surface " + std::to_string(i));
            auto* renderer = entity->addComponent<MeshRenderer>();
            renderer->setMesh(patch(random));
            renderer->setMaterial(Material::CreatePlastic({0.5f, 0.5f, 0.5f}, 0.5f));
            // Ten columns by ten rows, 3 apart, which leaves gaps between the 2 x 1 patches:
            // renderer 37 lands at x = 21, z = 9.
            entity->getTransform()->setLocalPosition({float(i % 10) * 3.0f, unit(random), float(i / 10) * 3.0f});
            entity->getTransform()->setLocalRotation(
                Math::Quaternion::FromAxisAngle({unit(random), 1.0f, unit(random)}, unit(random)));
            entities.push_back(entity);
        }
        // A separate pass, after each transform is final, because the world matrix is baked into
        // the triangles here.
        for (Entity* entity : entities) {
            const Math::Matrix4x4& world = entity->getTransform()->getWorldMatrix();
            const Mesh& mesh = *entity->getComponent<MeshRenderer>()->getMesh();
            for (size_t at = 0; at + 2 < mesh.indices.size(); at += 3)
                triangles.push_back({world.transformPoint(mesh.vertices[mesh.indices[at]].position),
                    world.transformPoint(mesh.vertices[mesh.indices[at + 1]].position),
                    world.transformPoint(mesh.vertices[mesh.indices[at + 2]].position), entity});
        }
        // Aim points scattered around the patches, looking roughly up (away from the surfaces).
        for (int i = 0; i < kSegments; ++i) {
            Entity* aimed = entities[random() % entities.size()];
            // The offsets reach past the patch's half-size (1.2 against 1.0 and 0.6 against 0.5),
            // so some segments can miss.
            const Math::Vector3 origin = aimed->getTransform()->getPosition()
                + Math::Vector3 {unit(random) * 1.2f, unit(random) * 0.5f, unit(random) * 0.6f};
            // Each sideways part is at most 0.3 against 1 upwards, so the direction leans at most
            // about 23 degrees from vertical.
            const Math::Vector3 direction = Math::Vector3 {unit(random) * 0.3f, 1.0f, unit(random) * 0.3f}.normalized();
            segments.push_back({origin, direction});
        }
        // Must follow the placing of the entities. The queries after it are a warm-up whose
        // results are dropped.
        index.synchronize(scene);
        Math::Vector3 point, normal;
        for (const Segment& s : segments)
            index.query(scene, s.origin, s.direction, point, normal);
    }

    /// The nearest accepted hit of one segment over every triangle, with the index's rules.
    Entity* bruteForce(const Segment& s, Math::Vector3& point, Math::Vector3& normal) const
    {
        // The ray starts 0.75 ahead of the origin and runs backwards, so with a reach of 1.5 it
        // covers 0.75 on either side; a surface exactly at the origin has t = 0.75.
        const Math::Vector3 start = s.origin + s.direction * 0.75f, dir = -s.direction;
        // Both the reach and the nearest hit so far, so it only shrinks.
        float best = 1.5f;
        Entity* hit = nullptr;
        for (const Triangle& tri : triangles) {
            // Möller-Trumbore intersection: `det` nears zero when the ray is parallel to the
            // triangle or the triangle has no area.
            const Math::Vector3 e1 = tri.v1 - tri.v0, e2 = tri.v2 - tri.v0, p = dir.cross(e2);
            const float det = e1.dot(p);
            // The second limit scales with the lengths of `e1` and `p`, so small triangles aren't
            // rejected for their size: with both 0.2 long it is 4e-9.
            if (std::fabs(det) < 1e-20f || std::fabs(det) <= 1e-7f * std::sqrt(e1.lengthSquared() * p.lengthSquared()))
                continue;
            const Math::Vector3 q0 = start - tri.v0;
            // Dividing by the signed `det` accepts triangles facing either way.
            const float u = q0.dot(p) / det;
            if (u < 0.0f || u > 1.0f)
                continue;
            const Math::Vector3 q = q0.cross(e1);
            const float v = dir.dot(q) / det;
            if (v < 0.0f || u + v > 1.0f)
                continue;
            const float t = e2.dot(q) / det;
            // A hit at exactly `best` still passes, so on a tie the later triangle wins.
            if (t < 0.0f || t > best)
                continue;
            Math::Vector3 n = e1.cross(e2).normalized();
            // Turns the normal to the side `direction` points to, whatever the winding.
            if (n.dot(s.direction) < 0.0f)
                n = -n;
            // Drops surfaces whose normal is more than about 75.5 degrees from `direction`. This
            // comes before `best` is updated, so a rejected surface can't hide an accepted one
            // farther along the ray.
            if (n.dot(s.direction) < 0.25f)
                continue;
            best = t;
            point = start + dir * t;
            normal = n;
            hit = tri.entity;
        }
        // Null when nothing was accepted, in which case `point` and `normal` keep the caller's
        // values.
        return hit;
    }

    Scene scene {"Impact bench"};
    ImpactSurfaceIndex index;
    std::vector<Triangle> triangles;
    std::vector<Segment> segments;
};

World& world()
{
    // Built on the first call and shared by both benchmarks, so they see identical segments. It is
    // never deleted, so no scene teardown runs at exit.
    static World* made = new World();
    return *made;
}

void BM_IndexQueries(benchmark::State& state)
{
    // Fetched before the loop, which keeps the building of the world out of the timing.
    World& w = world();
    int hits = 0;
    for (auto _ : state) {
        Math::Vector3 point, normal;
        for (const Segment& s : w.segments)
            hits += w.index.query(w.scene, s.origin, s.direction, point, normal) != nullptr;
        benchmark::DoNotOptimize(point);
    }
    // `hits` adds up over the iterations, so the division gives the hits of one pass, comparable
    // with the other benchmark's counter.
    state.counters["hits"] = benchmark::Counter(double(hits) / double(state.iterations()));
    state.counters["triangles"] = double(w.triangles.size());
}
BENCHMARK(BM_IndexQueries)->Unit(benchmark::kMicrosecond);

void BM_BruteForce(benchmark::State& state)
{
    World& w = world();
    int hits = 0;
    for (auto _ : state) {
        Math::Vector3 point, normal;
        for (const Segment& s : w.segments)
            hits += w.bruteForce(s, point, normal) != nullptr;
        benchmark::DoNotOptimize(point);
    }
    state.counters["hits"] = benchmark::Counter(double(hits) / double(state.iterations()));
    state.counters["triangles"] = double(w.triangles.size());
}
BENCHMARK(BM_BruteForce)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
