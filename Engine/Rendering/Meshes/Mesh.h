#pragma once

#include "Core/Math/AABB.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Solvarin {

namespace GPU {
class Buffer;
}
class GpuMemorySnapshot;

/// One vertex, identical in CPU memory and in the GPU vertex buffer: twenty
/// floats, no padding.
struct Vertex {
    Math::Vector3 position;
    /// Unit normal, or zero when undefined.
    Math::Vector3 normal;
    /// Material texture coordinates.
    Math::Vector2 uv0;
    /// Lightmap texture coordinates.
    Math::Vector2 uv1;
    /// Unit tangent, direction of increasing u.
    Math::Vector3 tangent;
    /// Unit bitangent, direction of increasing v (stored, no handedness sign).
    Math::Vector3 bitangent;
    /// RGBA vertex colour.
    Math::Vector4 color;
};
static_assert(sizeof(Vertex) == 80, "Vertex must stay 80 bytes: shaders read it at fixed offsets");
static_assert(offsetof(Vertex, normal) == 12 && offsetof(Vertex, uv0) == 24 && offsetof(Vertex, uv1) == 32
    && offsetof(Vertex, tangent) == 40 && offsetof(Vertex, bitangent) == 52 && offsetof(Vertex, color) == 64);

/// Skinning record of one vertex, uploaded unchanged: four joints, four weights.
struct SkinWeight {
    uint32_t joints[4] = {0, 0, 0, 0};
    float weights[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(SkinWeight) == 32);

/// One index range drawn with one material slot.
struct Submesh {
    uint32_t indexStart = 0;
    uint32_t indexCount = 0;
    uint32_t materialIndex = 0;
};

/// Hash of an index pair for the wireframe edge set: (first << 32) | second.
struct EdgeHash {
    size_t operator()(const std::pair<uint32_t, uint32_t>& e) const noexcept
    {
        return static_cast<size_t>((static_cast<uint64_t>(e.first) << 32) | e.second);
    }
};

/// Triangle mesh: CPU arrays, local bounds, wireframe cache and the GPU
/// buffers the renderer makes from the arrays. Shared object
/// (std::shared_ptr); edited and drawn on the engine thread. Every live mesh
/// is listed in a process-wide registry guarded by the live-mesh mutex, which
/// also guards each mesh's name and buffer handles.
class Mesh {
public:
    /// Largest count a primitive factory accepts per segment, ring, side or
    /// subdivision argument; larger values (and negative values that wrapped
    /// around) are lowered to it.
    static constexpr uint32_t kMaxPrimitiveSegments = 1024;

    std::string name = "Mesh";
    std::vector<Vertex> vertices;
    /// Triangle list, three indices per triangle.
    std::vector<uint32_t> indices;
    std::vector<Submesh> submeshes;
    /// Cache filled by getWireframeEdges.
    std::vector<std::pair<uint32_t, uint32_t>> wireframeEdges;
    /// Empty, or one record per vertex.
    std::vector<SkinWeight> skinWeights;
    /// Empty, or per vertex the source-mesh vertex it came from (all bits set:
    /// no source). Copied with the mesh; nothing here reads it.
    std::vector<uint32_t> sourceVertexIndices;
    bool wireframeDirty = true;
    /// Local bounds; inverted (+FLT_MAX / -FLT_MAX) until vertices are set.
    AABB bounds {Math::Vector3(FLT_MAX, FLT_MAX, FLT_MAX), Math::Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX)};
    /// GPU copies of the arrays; written by the renderer's upload under the
    /// live-mesh mutex. Empty until uploaded.
    std::shared_ptr<GPU::Buffer> vertexBuffer;
    std::shared_ptr<GPU::Buffer> indexBuffer;
    std::shared_ptr<GPU::Buffer> skinWeightBuffer;
    /// The buffers match the arrays.
    bool uploaded = false;
    /// Ask the renderer to upload while it gathers the frame's draws.
    bool uploadOnDraw = false;
    bool doubleSided = false;
    /// skinWeights is not empty.
    bool hasSkinWeights = false;
    /// uv1 was authored or generated and must not be replaced by uv0.
    bool hasExplicitLightmapUVs = false;

    /// Empty mesh named "Mesh", entered in the live-mesh registry.
    Mesh();
    /// Leaves the registry and drops the GPU buffers.
    ~Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    /// The process-wide live-mesh mutex (not recursive). The renderer holds it
    /// while it writes buffer handles.
    static std::mutex& liveMeshMutex();
    /// Calls `fn` for every live mesh while holding the live-mesh mutex; `fn`
    /// must not call anything that takes it.
    static void forEachLiveMesh(const std::function<void(const Mesh&)>& fn);
    /// Number of live meshes.
    static size_t liveMeshCount();
    /// Lists the buffers of every live mesh under "mesh_buffers/outside_scene"; buffers an earlier reporter
    /// listed stay with it. Holds the live-mesh mutex.
    static void collectGpuMemory(GpuMemorySnapshot& snapshot);

    /// Renames the mesh under the live-mesh mutex.
    void setName(const std::string& name);
    /// Assigns the vertices, fills uv1 from uv0 when no lightmap UVs exist,
    /// recomputes the bounds and drops all three GPU buffers.
    void setVertices(std::vector<Vertex> vertices);
    /// Assigns the indices and drops the index buffer.
    void setIndices(std::vector<uint32_t> indices);
    /// Assigns the submesh list (no lock, no flag).
    void setSubmeshes(std::vector<Submesh> submeshes);
    /// Assigns the skin weights and drops the skin-weight buffer.
    void setSkinWeights(std::vector<SkinWeight> weights);
    /// Store a GPU buffer handle under the live-mesh mutex; nothing else.
    void setVertexBuffer(std::shared_ptr<GPU::Buffer> buffer);
    void setIndexBuffer(std::shared_ptr<GPU::Buffer> buffer);
    void setSkinWeightBuffer(std::shared_ptr<GPU::Buffer> buffer);

    /// Recomputes the bounds from the positions; (0,0,0)-(0,0,0) when empty.
    void calculateBounds();
    /// Area-weighted vertex normals. Triangles naming a vertex that does not
    /// exist are skipped.
    void calculateNormals();
    /// Tangent frame from uv0, orthogonalised against the normals. Triangles
    /// naming a vertex that does not exist are skipped.
    void calculateTangents();
    /// Unique edges of the non-degenerate triangles (rebuilt when dirty).
    /// Triangles naming a vertex that does not exist contribute nothing.
    const std::vector<std::pair<uint32_t, uint32_t>>& getWireframeEdges();

    /// Checks the arrays before they are drawn, uploaded or written: every
    /// index below the vertex count, every submesh inside the index list and
    /// the skin weights empty or one per vertex. False with a message naming
    /// the first problem in `error` (when given).
    bool validate(std::string* error = nullptr) const;

    /// Cube of edge `size`: 24 vertices, 36 indices.
    static std::shared_ptr<Mesh> CreateCube(float size);
    /// UV sphere; segments around Y (at least 3), rings pole to pole (at least 2).
    static std::shared_ptr<Mesh> CreateSphere(float radius, uint32_t segments, uint32_t rings);
    /// Grid in the XZ plane facing +Y; subdivision counts at least 1.
    static std::shared_ptr<Mesh> CreatePlane(
        float width, float depth, uint32_t subdivisionsX, uint32_t subdivisionsZ);
    /// Capped cylinder centred on the origin; segments at least 3.
    static std::shared_ptr<Mesh> CreateCylinder(float radius, float height, uint32_t segments);
    /// Cone with its base on y = 0 and apex at y = height; segments at least 3.
    static std::shared_ptr<Mesh> CreateCone(float radius, float height, uint32_t segments);
    /// Torus around Y; segments and sides at least 3.
    static std::shared_ptr<Mesh> CreateTorus(
        float majorRadius, float minorRadius, uint32_t segments, uint32_t sides);
    /// Capsule along Y; `height` includes the caps; at least 8 segments.
    static std::shared_ptr<Mesh> CreateCapsule(float radius, float height, uint32_t segments);
};

} // namespace Solvarin
