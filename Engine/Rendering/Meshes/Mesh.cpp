/*
 * Keeps a mesh's derived state in step with its CPU arrays and tracks live meshes in a
 * process-wide registry. The constructor and destructor enter and leave that registry, and its
 * single mutex also guards names and buffer handles. Replacing vertices, indices or skin weights
 * drops the GPU buffers they outdate and clears `uploaded`, while wireframe edges wait until they
 * are next requested. Normals must be computed before tangents, which are orthogonalised against
 * them. The calculations skip triangles with bad indices, whereas `validate` reports them.
 */
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Meshes/UndrawableMeshes.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace Solvarin {
namespace {

using Math::Vector3;

// Holds plain pointers without ownership; they stay valid under the mutex because `~Mesh` erases
// its own entry under the same lock.
struct LiveMeshRegistry {
    std::mutex mutex;
    std::unordered_set<const Mesh*> meshes;
    /// Live meshes whose lack of triangles was reported.
    std::unordered_set<const Mesh*> reported;
};

// Never destroyed: meshes owned by other statics may die after it would.
LiveMeshRegistry& liveMeshes()
{
    // A function-local static is initialised once, even with several threads arriving, and is
    // ready for meshes built during static initialisation.
    static LiveMeshRegistry* s_Registry = [] {
        auto* registry = new LiveMeshRegistry();
        registry->meshes.max_load_factor(1.0f);
        return registry;
    }();
    return *s_Registry;
}

void computeBounds(const std::vector<Vertex>& vertices, AABB& bounds)
{
    if (vertices.empty()) {
        bounds.min = Vector3(0.0f, 0.0f, 0.0f);
        bounds.max = Vector3(0.0f, 0.0f, 0.0f);
        return;
    }
    // Starts inverted so that the first position sets both corners; one vertex gives a box with
    // min equal to max.
    bounds.min = Vector3(FLT_MAX, FLT_MAX, FLT_MAX);
    bounds.max = Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const Vertex& v : vertices)
        bounds.expand(v.position);
}

// A triangle whose indices all name existing vertices; others are skipped so
// that bad index data never reads outside the vertex list.
bool triangleInRange(uint32_t a, uint32_t b, uint32_t c, size_t vertexCount)
{
    return a < vertexCount && b < vertexCount && c < vertexCount;
}

} // namespace

// `insert().second` is true only when the pointer was not yet in the set, so later calls for the
// same live mesh return false.
bool UndrawableMeshes::firstReport(const Mesh* mesh)
{
    LiveMeshRegistry& registry = liveMeshes();
    std::lock_guard lock(registry.mutex);
    return registry.reported.insert(mesh).second;
}

Mesh::Mesh()
{
    LiveMeshRegistry& registry = liveMeshes();
    std::lock_guard lock(registry.mutex);
    registry.meshes.insert(this);
}

Mesh::~Mesh()
{
    LiveMeshRegistry& registry = liveMeshes();
    std::lock_guard lock(registry.mutex);
    registry.meshes.erase(this);
    // A later mesh may be allocated at this address; a leftover entry would make its first report
    // look like a repeat.
    registry.reported.erase(this);
    vertexBuffer.reset();
    indexBuffer.reset();
    skinWeightBuffer.reset();
}

std::mutex& Mesh::liveMeshMutex()
{
    return liveMeshes().mutex;
}

// Creating or destroying a mesh inside `fn` would lock the mutex again, as would setters such as
// `setVertices`. The visiting order is unspecified.
void Mesh::forEachLiveMesh(const std::function<void(const Mesh&)>& fn)
{
    LiveMeshRegistry& registry = liveMeshes();
    std::lock_guard lock(registry.mutex);
    for (const Mesh* mesh : registry.meshes)
        fn(*mesh);
}

size_t Mesh::liveMeshCount()
{
    LiveMeshRegistry& registry = liveMeshes();
    std::lock_guard lock(registry.mutex);
    return registry.meshes.size();
}

void Mesh::setName(const std::string& name_)
{
    std::lock_guard lock(liveMeshMutex());
    name = name_;
}

void Mesh::setVertices(std::vector<Vertex> vertices_)
{
    std::lock_guard lock(liveMeshMutex());
    vertices = std::move(vertices_);

    // One uv1 coordinate beyond 0.0001 in size, on a single vertex, keeps the whole set. If every
    // vertex has uv1 like (0.00005, 0), all are overwritten with uv0.
    if (!hasExplicitLightmapUVs) {
        const bool anyLightmapUV = std::any_of(vertices.begin(), vertices.end(),
            [](const Vertex& v) { return std::fabs(v.uv1.x) > 1e-4f || std::fabs(v.uv1.y) > 1e-4f; });
        if (!anyLightmapUV)
            for (Vertex& v : vertices)
                v.uv1 = v.uv0;
    }

    computeBounds(vertices, bounds);
    vertexBuffer.reset();
    indexBuffer.reset();
    skinWeightBuffer.reset();
    uploaded = false;
    // The edge list depends on the vertex count too, since triangles with out-of-range indices are
    // left out.
    wireframeDirty = true;
}

void Mesh::setIndices(std::vector<uint32_t> indices_)
{
    std::lock_guard lock(liveMeshMutex());
    indices = std::move(indices_);
    indexBuffer.reset();
    uploaded = false;
    wireframeDirty = true;
}

void Mesh::setSubmeshes(std::vector<Submesh> submeshes_)
{
    submeshes = std::move(submeshes_);
}

// An empty vector removes skinning. The count is not compared with the vertices here; `validate`
// does that.
void Mesh::setSkinWeights(std::vector<SkinWeight> weights)
{
    std::lock_guard lock(liveMeshMutex());
    skinWeights = std::move(weights);
    hasSkinWeights = !skinWeights.empty();
    skinWeightBuffer.reset();
    uploaded = false;
}

// Takes the mutex itself, so code already holding `liveMeshMutex()` must not call it.
void Mesh::setVertexBuffer(std::shared_ptr<GPU::Buffer> buffer)
{
    std::lock_guard lock(liveMeshMutex());
    vertexBuffer = std::move(buffer);
}

void Mesh::setIndexBuffer(std::shared_ptr<GPU::Buffer> buffer)
{
    std::lock_guard lock(liveMeshMutex());
    indexBuffer = std::move(buffer);
}

void Mesh::setSkinWeightBuffer(std::shared_ptr<GPU::Buffer> buffer)
{
    std::lock_guard lock(liveMeshMutex());
    skinWeightBuffer = std::move(buffer);
}

// Needed after `vertices` is edited in place; `setVertices` already does this. Takes no lock.
void Mesh::calculateBounds()
{
    computeBounds(vertices, bounds);
}

void Mesh::calculateNormals()
{
    if (vertices.empty() || indices.empty())
        return;
    for (Vertex& v : vertices)
        v.normal = Vector3(0.0f, 0.0f, 0.0f);

    const size_t vertexCount = vertices.size();
    // Written as `k + 2 < size` so that short lists cannot underflow and leftovers are ignored: 7
    // indices give two triangles.
    for (size_t k = 0; k + 2 < indices.size(); k += 3) {
        const uint32_t i0 = indices[k], i1 = indices[k + 1], i2 = indices[k + 2];
        if (!triangleInRange(i0, i1, i2, vertexCount))
            continue;
        // The cross product's length is twice the triangle's area: a right triangle with legs of 2
        // adds a vector of length 4, one with legs of 1 adds length 1.
        const Vector3& p0 = vertices[i0].position;
        // Unnormalised: larger triangles weigh more.
        const Vector3 face = (vertices[i1].position - p0).cross(vertices[i2].position - p0);
        vertices[i0].normal += face;
        vertices[i1].normal += face;
        vertices[i2].normal += face;
    }
    for (Vertex& v : vertices)
        v.normal = v.normal.normalized();
    uploaded = false;
}

void Mesh::calculateTangents()
{
    if (vertices.empty() || indices.empty())
        return;
    for (Vertex& v : vertices) {
        v.tangent = Vector3(0.0f, 0.0f, 0.0f);
        v.bitangent = Vector3(0.0f, 0.0f, 0.0f);
    }

    const size_t vertexCount = vertices.size();
    for (size_t k = 0; k + 2 < indices.size(); k += 3) {
        const uint32_t i0 = indices[k], i1 = indices[k + 1], i2 = indices[k + 2];
        if (!triangleInRange(i0, i1, i2, vertexCount))
            continue;
        Vertex& v0 = vertices[i0];
        Vertex& v1 = vertices[i1];
        Vertex& v2 = vertices[i2];
        const Vector3 e1 = v1.position - v0.position;
        const Vector3 e2 = v2.position - v0.position;
        const float du1 = v1.uv0.x - v0.uv0.x, dv1 = v1.uv0.y - v0.uv0.y;
        const float du2 = v2.uv0.x - v0.uv0.x, dv2 = v2.uv0.y - v0.uv0.y;
        const float det = du1 * dv2 - dv1 * du2;
        // A determinant near zero means the UVs collapse to a line or point, and dividing by it
        // would swamp the sums at shared vertices.
        if (std::fabs(det) <= 1e-8f)
            continue;
        const float r = 1.0f / det;
        // Solves e1 = du1·t + dv1·b and e2 = du2·t + dv2·b. With e1 (2,0,0), e2 (0,2,0) and UV
        // steps (1,0) and (0,1), det is 1, t is (2,0,0) and b is (0,2,0).
        const Vector3 t = (e1 * dv2 - e2 * dv1) * r;
        const Vector3 b = (e2 * du1 - e1 * du2) * r;
        v0.tangent += t;
        v1.tangent += t;
        v2.tangent += t;
        v0.bitangent += b;
        v1.bitangent += b;
        v2.bitangent += b;
    }

    for (Vertex& v : vertices) {
        const Vector3& n = v.normal;
        Vector3 t = v.tangent - n * n.dot(v.tangent);
        // Reached when no triangle gave a tangent, or the sum cancelled or ran along the normal. Y
        // is the reference axis unless the normal nearly matches it, where the cross product would
        // vanish; normal (0,0,1) gives tangent (1,0,0).
        if (t.lengthSquared() <= 1e-10f) {
            const Vector3 ref
                = std::fabs(n.y) < 0.999f ? Vector3(0.0f, 1.0f, 0.0f) : Vector3(1.0f, 0.0f, 0.0f);
            t = ref.cross(n);
        }
        t = t.normalized();
        // The accumulated bitangent is kept, so mirrored UVs retain their direction; `n.cross(t)`
        // only fills in a missing one.
        Vector3 b = v.bitangent;
        if (b.lengthSquared() <= 1e-10f)
            b = n.cross(t);
        v.tangent = t;
        v.bitangent = b.normalized();
    }
    uploaded = false;
}

const std::vector<std::pair<uint32_t, uint32_t>>& Mesh::getWireframeEdges()
{
    // Code that edits `indices` directly must set `wireframeDirty`, or the old edges are returned.
    // The reference is to the member, so a later rebuild changes its contents.
    if (!wireframeDirty)
        return wireframeEdges;
    wireframeEdges.clear();
    if (indices.empty()) {
        wireframeDirty = false;
        return wireframeEdges;
    }

    std::unordered_set<std::pair<uint32_t, uint32_t>, EdgeHash> edges;
    edges.max_load_factor(1.0f);
    // Each triangle adds at most three edges for its three indices, so the set never needs to
    // rehash.
    edges.reserve(indices.size());
    const size_t vertexCount = vertices.size();
    // Storing the smaller index first merges an edge shared in opposite directions: triangles
    // 0,1,2 and 0,2,3 insert six edges and keep five.
    auto addEdge = [&](uint32_t a, uint32_t b) { edges.insert({std::min(a, b), std::max(a, b)}); };
    for (size_t k = 0; k + 2 < indices.size(); k += 3) {
        const uint32_t a = indices[k], b = indices[k + 1], c = indices[k + 2];
        if (a == b || b == c || a == c || !triangleInRange(a, b, c, vertexCount))
            continue;
        addEdge(a, b);
        addEdge(b, c);
        addEdge(a, c);
    }
    wireframeEdges.assign(edges.begin(), edges.end());
    wireframeDirty = false;
    return wireframeEdges;
}

bool Mesh::validate(std::string* error) const
{
    auto fail = [&](std::string message) {
        if (error)
            *error = std::move(message);
        return false;
    };
    const size_t vertexCount = vertices.size();
    // Every consumer (drawing, cooking, bounds of triangles) reads whole triangles.
    if (indices.size() % 3 != 0)
        return fail("mesh '" + name + "': " + std::to_string(indices.size())
            + " indices are not a whole number of triangles");
    for (size_t k = 0; k < indices.size(); ++k)
        if (indices[k] >= vertexCount)
            return fail("mesh '" + name + "': index " + std::to_string(k) + " is "
                + std::to_string(indices[k]) + " but the mesh has " + std::to_string(vertexCount)
                + " vertices");
    for (size_t s = 0; s < submeshes.size(); ++s) {
        const Submesh& sub = submeshes[s];
        // Added in 64 bits: start 4294967295 with count 2 would wrap to 1 in 32 bits and pass the
        // check. An empty submesh starting exactly at the end is accepted.
        const uint64_t end = static_cast<uint64_t>(sub.indexStart) + sub.indexCount;
        if (end > indices.size())
            return fail("mesh '" + name + "': submesh " + std::to_string(s) + " covers indices "
                + std::to_string(sub.indexStart) + ".." + std::to_string(end) + " but the mesh has "
                + std::to_string(indices.size()) + " indices");
    }
    if (!skinWeights.empty() && skinWeights.size() != vertexCount)
        return fail("mesh '" + name + "': " + std::to_string(skinWeights.size()) + " skin weights for "
            + std::to_string(vertexCount) + " vertices");
    return true;
}

} // namespace Solvarin
