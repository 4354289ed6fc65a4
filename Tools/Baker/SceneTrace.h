#pragma once

#include "Baker/ContractReader.h"
#include "Baker/SurfaceInputs.h"

#include <embree3/rtcore.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Solvarin::Baker {

struct BakeScene;

/// One mesh as the tracer reads it back at a hit: material per triangle, vertex normals, corner UVs.
struct TraceMesh {
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<uint32_t> indices;
    /// Two floats per triangle corner.
    std::vector<float> cornerUVs;
    std::vector<uint32_t> materialIds;
};

/// A ray for `BakeTraceScene`; `alpha` is the path's draw that decides which blended surfaces it meets.
struct TraceRay {
    float org[3] {};
    float dir[3] {};
    float tnear = 0.0f;
    float tfar = 0.0f;
    float alpha = 0.0f;
};

struct TraceHit {
    bool hit = false;
    float t = 0.0f;
    uint32_t geometry = 0;
    uint32_t primitive = 0;
    /// Weights of the second and third corner (Embree's convention).
    float u = 0.0f, v = 0.0f;
};

/// The Embree scene of one bake: one triangle geometry per kept occluder and one for the target (always
/// geometry 0). Surfaces with alpha are resolved by an intersection filter, so neither kind of ray stops on a
/// cut-out texel and a blended surface stops a ray with the probability of its alpha.
class BakeTraceScene {
public:
    /// `materials` are the bake's surface inputs indexed by material id; they outlive the scene.
    BakeTraceScene(const BakeScene& scene, const std::vector<SurfaceMaterial>& materials);
    ~BakeTraceScene();
    BakeTraceScene(const BakeTraceScene&) = delete;
    BakeTraceScene& operator=(const BakeTraceScene&) = delete;

    TraceHit intersect(const TraceRay& ray) const;
    bool occluded(const TraceRay& ray) const;

    const TraceMesh& mesh(uint32_t geometry) const { return m_meshes[geometry]; }
    const SurfaceMaterial& material(uint32_t id) const { return m_materials[id]; }
    RTCScene embree() const { return m_scene; }

    /// Corner indices of a hit and its barycentric point as (w0, w1, w2).
    struct Point {
        float position[3];
        float geometricNormal[3];
        float shadingNormal[3];
        float uv[2];
        uint32_t material;
        /// Direction of increasing u on the surface (zero when the UVs are degenerate), and whether v
        /// increases along normal x tangent (+1) or against it (-1): the tangent frame of normal maps.
        float tangent[3];
        float bitangentSign;
    };
    Point point(uint32_t geometry, uint32_t primitive, float w1, float w2) const;

private:
    void addMesh(TraceMesh mesh);

    RTCDevice m_device = nullptr;
    RTCScene m_scene = nullptr;
    std::vector<TraceMesh> m_meshes;
    const std::vector<SurfaceMaterial>& m_materials;
};

/// The tracer's copy of a contract mesh (corner UVs from per-corner or per-vertex surface UVs).
TraceMesh trace_mesh(const MeshContract& mesh);

} // namespace Solvarin::Baker
