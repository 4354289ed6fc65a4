/*
 * Builds an Embree scene from the bake target and its chosen occluders, answers nearest-hit and
 * occlusion queries, and rebuilds the surface at a hit. A geometry id is also the index into
 * m_meshes, which lets the ids from intersect go straight to point. During traversal the alpha
 * filter calls back into point and the materials to decide whether a candidate stops the ray.
 * Meshes are added and the scene is committed in the constructor; queries afterwards only read.
 */
#include "Baker/SceneTrace.h"

#include "Baker/BakeDriver.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Solvarin::Baker {

namespace {

// The ray's own draw and the scene travel with the ray through Embree's context to the filter.
struct TraceContext {
    // Must stay the first member: Embree hands the filter a pointer to this field, and alphaFilter
    // casts it back to the whole TraceContext.
    RTCIntersectContext context;
    const BakeTraceScene* scene;
    float alpha;
};

// Mixes the ray's draw with the primitive, so each blended triangle gets its own independent threshold
// whatever order Embree visits the candidates in.
float alphaThreshold(float draw, uint32_t geometry, uint32_t primitive)
{
    // The factor lies just under 2^32, so a draw of up to 1 still fits the unsigned integer. The
    // hash has no other input, so one ray gets the same answer if the same triangle is offered
    // twice.
    uint32_t h = uint32_t(draw * 4294967040.0f) ^ (geometry * 0x9E3779B9u) ^ (primitive * 0x85EBCA6Bu);
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    // Keeps the top 24 bits, which a float holds exactly, so the result lies in [0, 1) and can
    // never round up to 1.
    return float(h >> 8) * (1.0f / 16777216.0f);
}

// Clearing a valid entry rejects that candidate and lets traversal go on behind it; leaving it set
// accepts the hit.
void alphaFilter(const RTCFilterFunctionNArguments* args)
{
    const auto* context = reinterpret_cast<const TraceContext*>(args->context);
    for (unsigned i = 0; i < args->N; ++i) {
        if (args->valid[i] == 0)
            continue;
        const uint32_t geometry = RTCHitN_geomID(args->hit, args->N, i);
        const uint32_t primitive = RTCHitN_primID(args->hit, args->N, i);
        const float u = RTCHitN_u(args->hit, args->N, i), v = RTCHitN_v(args->hit, args->N, i);
        const BakeTraceScene::Point p = context->scene->point(geometry, primitive, u, v);
        const float coverage = context->scene->material(p.material).alpha(p.uv);
        // With coverage 0.3, a threshold of 0.2 stops the ray and one of 0.45 lets it pass. Full
        // coverage skips the hash.
        if (coverage <= 0.0f || (coverage < 1.0f && alphaThreshold(context->alpha, geometry, primitive) >= coverage))
            args->valid[i] = 0;
    }
}

RTCRayHit toEmbree(const TraceRay& ray)
{
    RTCRayHit rh {};
    rh.ray.org_x = ray.org[0];
    rh.ray.org_y = ray.org[1];
    rh.ray.org_z = ray.org[2];
    rh.ray.dir_x = ray.dir[0];
    rh.ray.dir_y = ray.dir[1];
    rh.ray.dir_z = ray.dir[2];
    rh.ray.tnear = ray.tnear;
    rh.ray.tfar = ray.tfar;
    rh.ray.mask = 0xFFFFFFFFu;
    // Embree writes the hit only when it finds one, so intersect recognises a miss by this value
    // still being here.
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.primID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    return rh;
}

} // namespace

TraceMesh trace_mesh(const MeshContract& mesh)
{
    TraceMesh out;
    out.positions = mesh.positions;
    out.normals = mesh.normals;
    out.indices = mesh.indices;
    out.materialIds = mesh.materialIds;
    const size_t triangles = mesh.indices.size() / 3;
    out.cornerUVs.assign(triangles * 6, 0.0f);
    // The array size tells the layout: for a quad of 2 triangles and 4 vertices, 12 floats are per
    // corner and 8 are per vertex. An array that fits neither case leaves the UVs at zero.
    if (mesh.surfaceUVs.size() == triangles * 6) {
        out.cornerUVs = mesh.surfaceUVs;
    } else if (mesh.surfaceUVs.size() >= mesh.vertexCount * 2) {
        for (size_t c = 0; c < triangles * 3; ++c)
            for (size_t k = 0; k < 2; ++k)
                out.cornerUVs[c * 2 + k] = mesh.surfaceUVs[size_t(mesh.indices[c]) * 2 + k];
    }
    // Missing ids become material 0, so point can index this array with any primitive of the mesh.
    if (out.materialIds.size() < triangles)
        out.materialIds.resize(triangles, 0);
    return out;
}

BakeTraceScene::BakeTraceScene(const BakeScene& scene, const std::vector<SurfaceMaterial>& materials)
    : m_materials(materials)
{
    m_device = rtcNewDevice(nullptr);
    if (!m_device)
        throw std::runtime_error("Embree could not create a device");
    m_scene = rtcNewScene(m_device);
    rtcSetSceneFlags(m_scene, RTC_SCENE_FLAG_COMPACT | RTC_SCENE_FLAG_ROBUST);
    rtcSetSceneBuildQuality(m_scene, RTC_BUILD_QUALITY_HIGH);
    // The target goes first because its position in m_meshes makes it geometry 0.
    addMesh(trace_mesh(scene.target));
    for (size_t index : scene.occluders)
        addMesh(trace_mesh(scene.contract.occluders[index]));
    // Rays may be traced only after this commit, which builds the acceleration structure over
    // everything attached.
    rtcCommitScene(m_scene);
}

BakeTraceScene::~BakeTraceScene()
{
    if (m_scene)
        rtcReleaseScene(m_scene);
    if (m_device)
        rtcReleaseDevice(m_device);
}

void BakeTraceScene::addMesh(TraceMesh mesh)
{
    const size_t vertices = mesh.positions.size() / 3, triangles = mesh.indices.size() / 3;
    // An empty mesh attaches nothing but keeps its slot, so geometry ids stay the mesh positions.
    if (vertices == 0 || triangles == 0) {
        m_meshes.push_back(std::move(mesh));
        return;
    }
    RTCGeometry geometry = rtcNewGeometry(m_device, RTC_GEOMETRY_TYPE_TRIANGLE);
    rtcSetGeometryBuildQuality(geometry, RTC_BUILD_QUALITY_HIGH);
    // Embree owns this buffer and the vertices are copied in, so m_meshes may reallocate freely as
    // meshes are added.
    auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(
        geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), vertices));
    std::copy(mesh.positions.begin(), mesh.positions.begin() + std::ptrdiff_t(vertices * 3), v);
    auto* ix = static_cast<uint32_t*>(rtcSetNewGeometryBuffer(
        geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(uint32_t), triangles));
    std::copy(mesh.indices.begin(), mesh.indices.begin() + std::ptrdiff_t(triangles * 3), ix);
    bool alpha = false;
    // The filter is set per geometry: a single material with alpha sends all candidates of this
    // mesh through it, while a mesh without one avoids the cost.
    for (uint32_t id : mesh.materialIds)
        alpha = alpha || (id < m_materials.size() && m_materials[id].hasAlpha());
    if (alpha) {
        rtcSetGeometryIntersectFilterFunction(geometry, alphaFilter);
        rtcSetGeometryOccludedFilterFunction(geometry, alphaFilter);
    }
    rtcCommitGeometry(geometry);
    // Uses the size before the push_back below, which makes the id equal to the slot this mesh is
    // about to get.
    rtcAttachGeometryByID(m_scene, geometry, unsigned(m_meshes.size()));
    // The scene holds its own reference after attaching, so only the local one is dropped.
    rtcReleaseGeometry(geometry);
    m_meshes.push_back(std::move(mesh));
}

TraceHit BakeTraceScene::intersect(const TraceRay& ray) const
{
    TraceContext context;
    rtcInitIntersectContext(&context.context);
    context.scene = this;
    context.alpha = ray.alpha;
    RTCRayHit rh = toEmbree(ray);
    rtcIntersect1(m_scene, &context.context, &rh);
    TraceHit hit;
    if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID)
        return hit;
    hit.hit = true;
    // Embree shortens tfar to the hit distance, measured in lengths of the ray direction.
    hit.t = rh.ray.tfar;
    hit.geometry = rh.hit.geomID;
    hit.primitive = rh.hit.primID;
    hit.u = rh.hit.u;
    hit.v = rh.hit.v;
    return hit;
}

bool BakeTraceScene::occluded(const TraceRay& ray) const
{
    TraceContext context;
    rtcInitIntersectContext(&context.context);
    context.scene = this;
    context.alpha = ray.alpha;
    RTCRay r = toEmbree(ray).ray;
    rtcOccluded1(m_scene, &context.context, &r);
    // Embree reports occlusion by setting tfar to minus infinity. A ray must therefore start with
    // a tfar that is not negative, or it would read as blocked.
    return r.tfar < 0.0f;
}

// Takes the weights of the second and third corner, as TraceHit stores them in u and v. The ids
// index the arrays unchecked and must come from a hit in this scene.
BakeTraceScene::Point BakeTraceScene::point(uint32_t geometry, uint32_t primitive, float w1, float w2) const
{
    const TraceMesh& m = m_meshes[geometry];
    const float w0 = 1.0f - w1 - w2;
    const float w[3] = {w0, w1, w2};
    Point p {};
    const uint32_t* corner = &m.indices[size_t(primitive) * 3];
    const float* a = &m.positions[size_t(corner[0]) * 3];
    const float* b = &m.positions[size_t(corner[1]) * 3];
    const float* c = &m.positions[size_t(corner[2]) * 3];
    const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    float ng[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const float ngLen = std::sqrt(ng[0] * ng[0] + ng[1] * ng[1] + ng[2] * ng[2]);
    for (int k = 0; k < 3; ++k) {
        p.position[k] = w0 * a[k] + w1 * b[k] + w2 * c[k];
        // A triangle without area has no normal of its own and gets +z, so later code still
        // receives a unit vector.
        p.geometricNormal[k] = ngLen > 0.0f ? ng[k] / ngLen : (k == 2 ? 1.0f : 0.0f);
        p.shadingNormal[k] = 0.0f;
    }
    // Vertex normals count only if the array covers every vertex. Otherwise the sum stays zero,
    // and the shading normal falls back to the geometric one below, as it does when the normals
    // cancel out.
    if (m.normals.size() >= m.positions.size()) {
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                p.shadingNormal[k] += w[j] * m.normals[size_t(corner[j]) * 3 + size_t(k)];
    }
    const float sn = std::sqrt(p.shadingNormal[0] * p.shadingNormal[0] + p.shadingNormal[1] * p.shadingNormal[1]
        + p.shadingNormal[2] * p.shadingNormal[2]);
    for (int k = 0; k < 3; ++k)
        p.shadingNormal[k] = sn > 0.0f ? p.shadingNormal[k] / sn : p.geometricNormal[k];
    // The geometric normal takes the side of the shading normal, which is the side the mesh was authored for.
    const float side = p.geometricNormal[0] * p.shadingNormal[0] + p.geometricNormal[1] * p.shadingNormal[1]
        + p.geometricNormal[2] * p.shadingNormal[2];
    if (side < 0.0f)
        for (float& x : p.geometricNormal)
            x = -x;
    for (int k = 0; k < 2; ++k)
        p.uv[k] = w0 * m.cornerUVs[size_t(primitive) * 6 + size_t(k)] + w1 * m.cornerUVs[size_t(primitive) * 6 + 2 + size_t(k)]
            + w2 * m.cornerUVs[size_t(primitive) * 6 + 4 + size_t(k)];
    p.material = m.materialIds[primitive];
    const float* uv = &m.cornerUVs[size_t(primitive) * 6];
    const float du1 = uv[2] - uv[0], dv1 = uv[3] - uv[1], du2 = uv[4] - uv[0], dv2 = uv[5] - uv[1];
    const float det = du1 * dv2 - du2 * dv1;
    p.bitangentSign = 1.0f;
    // Without usable UV area the tangent stays zero, which SurfaceMaterial::shadingNormal takes as
    // a sign to skip the normal map.
    if (std::abs(det) > 1e-20f) {
        float t[3], b[3];
        for (int k = 0; k < 3; ++k) {
            // Solves e1 = du1 * t + dv1 * b and e2 = du2 * t + dv2 * b for the directions of u and
            // v. UVs (0,0), (1,0), (0,1) give t = e1 and b = e2.
            t[k] = (e1[k] * dv2 - e2[k] * dv1) / det;
            b[k] = (e2[k] * du1 - e1[k] * du2) / det;
        }
        const float* n = p.shadingNormal;
        // Removes the part of t along the shading normal, so the tangent is perpendicular to it.
        const float nt = n[0] * t[0] + n[1] * t[1] + n[2] * t[2];
        for (int k = 0; k < 3; ++k)
            t[k] -= n[k] * nt;
        const float tl = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
        if (tl > 0.0f) {
            for (int k = 0; k < 3; ++k)
                p.tangent[k] = t[k] / tl;
            const float c[3] = {n[1] * t[2] - n[2] * t[1], n[2] * t[0] - n[0] * t[2], n[0] * t[1] - n[1] * t[0]};
            // Only the sign matters, so t and b need no normalising here. Mirrored UVs such as
            // (0,0), (1,0), (0,-1) turn b round and, with the normal along e1 x e2, give -1.
            p.bitangentSign = c[0] * b[0] + c[1] * b[1] + c[2] * b[2] < 0.0f ? -1.0f : 1.0f;
        }
    }
    return p;
}

} // namespace Solvarin::Baker
