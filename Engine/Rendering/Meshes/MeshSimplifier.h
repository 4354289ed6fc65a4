#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Solvarin {

struct Vertex;

namespace MeshSimplifier {

/// Memory one simplification leaves for the next: a caller simplifying several meshes in a row
/// passes the same one, so later calls reuse the arrays the first one sized. Holds nothing of the
/// results; one thread at a time.
struct Scratch {
    std::shared_ptr<void> buffers;
};

} // namespace MeshSimplifier

/// What to simplify: an indexed triangle list over strided float arrays. The
/// arrays are borrowed for the call; every index must name a vertex below
/// `vertexCount`.
struct MeshSimplifyRequest {
    const uint32_t* indices = nullptr;
    /// A multiple of 3.
    size_t indexCount = 0;
    /// x, y, z of each vertex, `positionStride` bytes apart.
    const float* positions = nullptr;
    size_t vertexCount = 0;
    size_t positionStride = 12;
    /// `attributeCount` floats per vertex, `attributeStride` bytes apart; may
    /// be null when `attributeCount` is 0.
    const float* attributes = nullptr;
    size_t attributeStride = 0;
    /// One weight per attribute float: a change of 1 / weight in the value
    /// across a distance d costs about as much as a move by d.
    const float* attributeWeights = nullptr;
    size_t attributeCount = 0;
    /// Simplification stops at or just below this many indices.
    size_t targetIndexCount = 0;
    /// Largest error accepted, relative to the extent of all `vertexCount`
    /// positions (0.01 is 1 % of the mesh's size).
    float targetError = 0.01f;
    /// Vertices on the open border of the triangles given never move.
    bool lockBorder = false;
    /// Buffers to reuse, or null for the call's own.
    MeshSimplifier::Scratch* scratch = nullptr;

    /// A request over engine vertices: their positions, `attributeCount`
    /// floats per vertex from `attributes` with one weight each; target,
    /// error and border left to the caller.
    static MeshSimplifyRequest forVertices(const std::vector<Vertex>& vertices, const uint32_t* indices,
        size_t indexCount, const std::vector<float>& attributes, const float* weights, size_t attributeCount);
};

/// The simplified triangle list, indices into the request's vertices.
struct MeshSimplifyResult {
    std::vector<uint32_t> indices;
    /// Largest error of the collapses made, relative like `targetError`.
    float error = 0.0f;
    /// Adjacency entries looked at: grows with the mesh, however many
    /// triangles share one position (for tests and benchmarks).
    uint64_t adjacencySteps = 0;
};

namespace MeshSimplifier {

/// Edge-collapse simplification with attribute quadrics: each vertex carries
/// the area-weighted plane quadric of its triangles, an edge quadric along
/// borders and UV seams, and the quadric of its weighted attributes
/// interpolated linearly over each triangle. Edges collapse onto one of their
/// own vertices, cheapest first, while the combined error stays within
/// `targetError`; seams collapse on both sides at once and never open, and
/// collapses that would turn a triangle over are refused. An attribute of one
/// finite value at every vertex adds no error and is not weighed. The vertex
/// arrays are not changed. Runs on the caller's thread.
MeshSimplifyResult simplifyWithAttributes(const MeshSimplifyRequest& request);

} // namespace MeshSimplifier

} // namespace Solvarin
