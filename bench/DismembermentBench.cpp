// The split, boundary loops and caps of a 20,000-vertex skinned cylinder cut across, beside a bare
// pass doing the work a split must do: every vertex and index visited once, one ordered-map lookup
// per vertex for the welding, three hash-map updates per triangle for the edge usage, and the
// vertices and indices copied into two lists.

#include "Animation/Skeleton.h"
#include "Gameplay/Damage/Dismemberment.h"
#include "Rendering/Meshes/Mesh.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <unordered_map>

using namespace Solvarin;

namespace {

// 200 around × 100 along, the arm bone's joint halfway up.
constexpr uint32_t kSegments = 199;
// With 200 vertices per ring this makes 20,000 vertices, and the 99 bands of 199 quads between the
// rings make 39,402 triangles.
constexpr uint32_t kRings = 100;

// An open tube around the y axis, from y = 0 to y = 2, skinned to the last two bones of a
// three-bone chain. The first bone, Hips, carries no vertex.
struct Arm {
    std::shared_ptr<Skeleton> skeleton = std::make_shared<Skeleton>();
    Mesh mesh;

    Arm()
    {
        // Bones are numbered in the order they are added, and both the joint indices below and the
        // bone passed to `split` depend on it: 1 is LeftArm, 2 is LeftForeArm.
        skeleton->addBone("Hips", -1, Math::Matrix4x4(1.0f), Math::Matrix4x4(1.0f));
        skeleton->addBone("LeftArm", 0, Math::Matrix4x4(1.0f), Math::Matrix4x4(1.0f));
        skeleton->addBone("LeftForeArm", 1, Math::Matrix4x4(1.0f), Math::Matrix4x4(1.0f));
        std::vector<Vertex> vertices;
        std::vector<SkinWeight> weights;
        for (uint32_t r = 0; r < kRings; ++r) {
            const float y = 2.0f * static_cast<float>(r) / static_cast<float>(kRings - 1);
            // Runs one past the last segment, so each ring ends with a second vertex at the seam,
            // with u = 1 instead of 0.
            for (uint32_t s = 0; s <= kSegments; ++s) {
                // The modulo sends that last vertex back to angle 0 exactly. Its position is then
                // identical to the first one's, with no rounding gap, and the two can be welded.
                const float a = 6.28318530718f * static_cast<float>(s % kSegments) / static_cast<float>(kSegments);
                Vertex v;
                v.position = {0.1f * std::cos(a), y, -0.1f * std::sin(a)};
                v.uv0 = {static_cast<float>(s) / kSegments, y / 2.0f};
                vertices.push_back(v);
                SkinWeight w;
                // No ring lies exactly at y = 1: ring 49 is at about 0.99 and ring 50 at about
                // 1.01. The first fifty rings belong to joint 1 and the rest to joint 2, so only
                // the triangles of the band between them touch both joints.
                w.joints[0] = y >= 1.0f ? 2u : 1u;
                w.weights[0] = 1.0f;
                weights.push_back(w);
            }
        }
        std::vector<uint32_t> indices;
        const uint32_t perRing = kSegments + 1;
        for (uint32_t r = 0; r + 1 < kRings; ++r)
            for (uint32_t s = 0; s < kSegments; ++s) {
                const uint32_t a = r * perRing + s;
                // Two triangles that share the diagonal from `a + 1` to `a + perRing`; the first
                // quad gives 0, 1, 200 and 1, 201, 200.
                indices.insert(indices.end(), {a, a + 1, a + perRing, a + 1, a + perRing + 1, a + perRing});
            }
        mesh.setVertices(std::move(vertices));
        mesh.setIndices(std::move(indices));
        mesh.setSkinWeights(std::move(weights));
    }
};

void BM_SplitLoopsAndCaps(benchmark::State& state)
{
    Arm arm;
    std::vector<Math::Vector3> positions;
    // `buildSurface` takes the positions as a list of their own, so they are copied out before
    // timing starts.
    for (const Vertex& v : arm.mesh.vertices)
        positions.push_back(v.position);
    size_t capIndices = 0;
    for (auto _ : state) {
        // Bone 2 is LeftForeArm, so the cut runs where the weights change over. The split's edge
        // usage is what `boundaryLoops` then turns into the outlines to be capped.
        const Dismemberment::Split split = Dismemberment::split(arm.mesh, *arm.skeleton, 2);
        const auto loops = Dismemberment::boundaryLoops(split.edgeUsage);
        for (const auto& loop : loops) {
            const Dismemberment::Surface cap = Dismemberment::buildSurface(
                loop, positions, arm.mesh.skinWeights, {0, 1, 0}, {0, 1, 0});
            // Overwritten for each loop, so the reported counter is the size of the last cap and
            // not a total.
            capIndices = cap.indices.size();
            benchmark::DoNotOptimize(cap.vertices.data());
        }
        benchmark::DoNotOptimize(split.liveIndices.data());
    }
    state.counters["vertices"] = static_cast<double>(arm.mesh.vertices.size());
    state.counters["capIndices"] = static_cast<double>(capIndices);
}
BENCHMARK(BM_SplitLoopsAndCaps)->Unit(benchmark::kMicrosecond);

void BM_BareSplitPass(benchmark::State& state)
{
    Arm arm;
    const Mesh& mesh = arm.mesh;
    for (auto _ : state) {
        std::map<std::array<int64_t, 3>, uint32_t> welds;
        std::vector<uint32_t> weld(mesh.vertices.size());
        for (size_t v = 0; v < mesh.vertices.size(); ++v) {
            const Math::Vector3& p = mesh.vertices[v].position;
            // Rounds to a grid of 0.00001, so 0.1 becomes 10000. `try_emplace` keeps an existing
            // entry, so each vertex receives the index of the first one at its place: seam vertex
            // 199 is welded to vertex 0.
            weld[v] = welds.try_emplace({std::llround(p.x * 100000.0), std::llround(p.y * 100000.0),
                                            std::llround(p.z * 100000.0)},
                               static_cast<uint32_t>(v))
                          .first->second;
        }
        std::unordered_map<uint64_t, uint8_t> usage;
        std::vector<uint32_t> first;
        std::vector<uint32_t> second;
        std::vector<Vertex> firstVertices(mesh.vertices);
        std::vector<Vertex> secondVertices(mesh.vertices);
        first.reserve(mesh.indices.size());
        second.reserve(mesh.indices.size());
        for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
            const uint32_t t[3] = {mesh.indices[i], mesh.indices[i + 1], mesh.indices[i + 2]};
            // Stands in for a real choice of side by alternating: triangle 0 gets bit 2 and goes
            // to `second`, triangle 1 gets bit 1 and goes to `first`.
            const uint8_t bit = (i / 3) & 1 ? 1 : 2;
            for (int e = 0; e < 3; ++e) {
                const uint32_t a = weld[t[e]];
                const uint32_t b = weld[t[(e + 1) % 3]];
                // The smaller index goes in the upper half, so an edge has the same key in
                // whichever direction it is walked: 1 to 200 and 200 to 1 both give (1 << 32) |
                // 200. An edge used by both sides ends up with the value 3.
                usage[(uint64_t(std::min(a, b)) << 32) | std::max(a, b)] |= bit;
            }
            std::vector<uint32_t>& list = bit == 2 ? second : first;
            list.insert(list.end(), t, t + 3);
        }
        benchmark::DoNotOptimize(usage.size());
        benchmark::DoNotOptimize(first.data());
        benchmark::DoNotOptimize(second.data());
        benchmark::DoNotOptimize(firstVertices.data());
        benchmark::DoNotOptimize(secondVertices.data());
    }
}
BENCHMARK(BM_BareSplitPass)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
