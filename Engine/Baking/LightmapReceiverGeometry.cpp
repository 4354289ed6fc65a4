/*
 * Decides which entities count as static for lighting, measures the surface area of their meshes,
 * and checks, rescales and names their lightmap coordinates (`uv1`). Entity checks reduce each
 * component's type to bits and intersect them over the entity. The mesh functions walk indices in
 * threes, skip triangles that name missing vertices, and leave the input mesh unchanged. Identity
 * text is built from a flat set of fields read off the model reference, so a cache can compare
 * fields before writing a string. State that outlives a call is the per-type table, the two name
 * sets and the entries inside `LightmapUnwrapIdentities`.
 */
#include "Baking/LightmapReceiverGeometry.h"

#include "Core/Math/Matrix4x4.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/ModelMeshReference.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace Solvarin {

namespace {

// Holds each name in `staticComponentTypes()` too, so an entity that passes the automatic test
// also passes the hierarchy test. A name added only to the other list would end that.
const std::unordered_set<std::string>& staticHierarchyTypes()
{
    static const std::unordered_set<std::string> types {"Transform", "MeshRenderer", "ModelMeshReference",
        "PrimitiveMesh", "PhysicsCollider", "RadioSaveStation", "AudioAmbienceZone", "AudioReverbZone",
        "AudioSource", "Decal", "HLODProxy", "Light", "VisibilityCell", "VisibilityPortal"};
    return types;
}

const std::unordered_set<std::string>& staticComponentTypes()
{
    static const std::unordered_set<std::string> types {
        "Transform", "MeshRenderer", "ModelMeshReference", "PrimitiveMesh", "PhysicsCollider", "RadioSaveStation"};
    return types;
}

// `kKnown` tells a stored answer of "in neither list" (4) from a table slot not filled yet (0).
// Without it, types in neither list would be looked up by name every time.
constexpr uint8_t kKnown = 4, kHierarchy = 1, kAutomatic = 2;

/// Which of the two lists hold the component's type name, as `kHierarchy` and `kAutomatic` bits. A built-in
/// type's name follows from its fast type id (small and sequential), so both answers are kept per id in one
/// table that any thread may fill (each writes the same bits); module components and ids past the table are
/// looked up by name.
uint8_t typeLists(const Component& component)
{
    auto byName = [](const std::string& name) {
        return static_cast<uint8_t>(
            (staticHierarchyTypes().count(name) ? kHierarchy : 0) | (staticComponentTypes().count(name) ? kAutomatic : 0));
    };
    const uint64_t id = component.getFastTypeId();
    static std::array<std::atomic<uint8_t>, 512> known {};
    if (id >= known.size())
        return byName(component.getTypeName());
    // Relaxed order is enough: the byte is the whole answer and publishes no other data. A thread
    // that still reads 0 just repeats the lookup and stores the same value.
    uint8_t answers = known[id].load(std::memory_order_relaxed);
    if (!(answers & kKnown)) {
        answers = kKnown | byName(component.getTypeName());
        known[id].store(answers, std::memory_order_relaxed);
    }
    return answers;
}

/// The lists every component of the entity is in, exempt components aside; none for a skinned entity.
uint8_t entityLists(const Entity* entity, uint8_t wanted)
{
    // A skinned renderer rules the entity out before its components are walked, so an exempt
    // policy bit on that renderer cannot let it through.
    if (!entity || entity->getComponent<SkinnedMeshRenderer>())
        return 0;
    // Starts from the wanted bits and only loses some. An entity whose components are all exempt
    // therefore keeps every wanted bit and passes.
    uint8_t lists = wanted;
    for (const auto& component : entity->getComponents()) {
        if (!component || (component->componentPolicies() & 1u))
            continue;
        // The intersection also drops `kKnown`, since `wanted` holds list bits only. With both
        // lists wanted, `MeshRenderer` answers 7 and leaves 3, then `Light` answers 5 and leaves
        // 1: a hierarchy node, but not an automatic candidate.
        lists &= typeLists(*component);
        if (!lists)
            break;
    }
    return lists;
}

// Checks vertex numbers only. The caller must keep `i + 2` below the index count, as the loops
// here do.
bool validTriangle(const Mesh& mesh, size_t i)
{
    const size_t n = mesh.vertices.size();
    return mesh.indices[i] < n && mesh.indices[i + 1] < n && mesh.indices[i + 2] < n;
}

inline float areaOf(const Math::Vector3& a, const Math::Vector3& b, const Math::Vector3& c)
{
    return 0.5f * (b - a).cross(c - a).length();
}

// The absolute value makes winding irrelevant, so mirrored charts add area instead of cancelling
// it.
float uvArea(const Math::Vector2& a, const Math::Vector2& b, const Math::Vector2& c)
{
    return 0.5f * std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
}

struct UVTriangleBounds {
    Math::Vector2 a, b, c;
    float minU, maxU, minV, maxV;
};

// Separating-axis test: two triangles are apart if, along the normal of one of their six edges,
// their projected ranges do not overlap. Touching counts as apart, so neighbours sharing an edge
// pass. A zero-length edge projects every point to 0 and would report separation, which is why the
// caller drops triangles without area first.
bool separatedPair(const UVTriangleBounds& A, const UVTriangleBounds& B)
{
    const Math::Vector2 ca[3] = {A.a, A.b, A.c};
    const Math::Vector2 cb[3] = {B.a, B.b, B.c};
    const Math::Vector2* tris[2] = {ca, cb};
    for (const Math::Vector2* t : tris) {
        for (int e = 0; e < 3; ++e) {
            const float dx = t[(e + 1) % 3].x - t[e].x;
            const float dy = t[(e + 1) % 3].y - t[e].y;
            // Projections are not divided by the edge length, so they grow with it, and the
            // tolerance grows along for edges longer than 1.
            const float eps = std::max(std::sqrt(dx * dx + dy * dy), 1.0f) * 1e-7f;
            // Distance along the edge normal, times edge length. For a unit square cut along its
            // diagonal, the edge from (1,1) to (0,0) gives x - y: one half spans [0, 1], the other
            // [-1, 0], so they are apart.
            auto project = [&](const Math::Vector2& p) { return p.y * dx - p.x * dy; };
            float minA = FLT_MAX, maxA = -FLT_MAX, minB = FLT_MAX, maxB = -FLT_MAX;
            for (int i = 0; i < 3; ++i) {
                minA = std::min(minA, project(ca[i]));
                maxA = std::max(maxA, project(ca[i]));
                minB = std::min(minB, project(cb[i]));
                maxB = std::max(maxB, project(cb[i]));
            }
            if (maxA <= minB + eps || maxB <= minA + eps)
                return true;
        }
    }
    return false;
}

} // namespace

// The mesh enters by address, so equal geometry in two mesh objects hashes differently. Keys that
// compare equal must hash equal, so a field folded in here must also take part in the key's
// comparison.
size_t LightmapUnwrapCacheKeyHash::operator()(const LightmapUnwrapCacheKey& key) const noexcept
{
    uint64_t h = std::hash<std::string> {}(key.assetIdentity);
    auto fold = [&h](uint64_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    fold(std::hash<const Mesh*> {}(key.mesh));
    // Goes through `uint32_t` so that a negative value is not sign-extended over the upper 32
    // bits.
    fold(static_cast<uint32_t>(key.resolution));
    fold(static_cast<uint32_t>(key.padding));
    fold(static_cast<uint64_t>(key.texelDensityKey));
    fold(key.usesTexelDensity ? 1u : 0u);
    return static_cast<size_t>(h);
}

float TriangleArea(const Math::Vector3& a, const Math::Vector3& b, const Math::Vector3& c)
{
    return areaOf(a, b, c);
}

float ComputeLocalSurfaceArea(const Mesh* mesh)
{
    if (!mesh || mesh->indices.size() < 3)
        return 0.0f;
    float sum = 0.0f;
    for (size_t i = 0; i + 2 < mesh->indices.size(); i += 3) {
        if (!validTriangle(*mesh, i))
            continue;
        const float area = areaOf(mesh->vertices[mesh->indices[i]].position,
            mesh->vertices[mesh->indices[i + 1]].position, mesh->vertices[mesh->indices[i + 2]].position);
        // Non-finite positions are bad input: their triangles add nothing.
        if (std::isfinite(area))
            sum += area;
    }
    return sum;
}

// A null transform measures the mesh as if it stood at the identity.
float ComputeWorldSurfaceArea(const Mesh* mesh, const Transform* transform)
{
    if (!mesh || mesh->vertices.empty() || mesh->indices.size() < 3)
        return 0.0f;
    const Math::Matrix4x4 world = transform ? transform->getWorldMatrix() : Math::Matrix4x4::Identity;
    return ComputeWorldSurfaceArea(mesh, world);
}

// Takes one of two routes. Affine matrices need only the two edges of each triangle; others need
// whole points, because the divide by w differs per vertex. Scaling x and y by 2 turns a triangle
// with unit legs in that plane from area 0.5 into 2: the edges become (2,0,0) and (0,2,0), and
// half their cross product's length is 2.
float ComputeWorldSurfaceArea(const Mesh* mesh, const Math::Matrix4x4& world)
{
    if (!mesh || mesh->vertices.empty() || mesh->indices.size() < 3)
        return 0.0f;
    const float* m = world.m;
    const size_t vertexCount = mesh->vertices.size();
    const Vertex* vertices = mesh->vertices.data();
    const uint32_t* indices = mesh->indices.data();
    const size_t indexCount = mesh->indices.size();
    float sum = 0.0f;
    if (IsAffineSurfaceTransform(world)) {
        // A translation moves no area: the edges go through the linear part alone, so the sum is the
        // same wherever the receiver stands, and a far offset costs small triangles no precision.
        auto linear = [m](const Math::Vector3& e) {
            return Math::Vector3(m[0] * e.x + m[4] * e.y + m[8] * e.z, m[1] * e.x + m[5] * e.y + m[9] * e.z,
                m[2] * e.x + m[6] * e.y + m[10] * e.z);
        };
        for (size_t i = 0; i + 2 < indexCount; i += 3) {
            const uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
            if (a >= vertexCount || b >= vertexCount || c >= vertexCount)
                continue;
            const Math::Vector3& p = vertices[a].position;
            const Math::Vector3 u = linear(vertices[b].position - p);
            const Math::Vector3 v = linear(vertices[c].position - p);
            const float area = 0.5f * u.cross(v).length();
            if (std::isfinite(area))
                sum += area;
        }
        return sum;
    }
    // Projective: each vertex is taken to world space once, however many triangles share it.
    std::vector<Math::Vector3> points(vertexCount);
    for (size_t v = 0; v < vertexCount; ++v) {
        const Math::Vector3& p = vertices[v].position;
        const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
        const float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
        const float z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
        const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
        // The negated test also catches a NaN w. A w near zero leaves the point undivided, which
        // avoids a division by zero.
        points[v] = !(std::fabs(w) > 1e-8f) ? Math::Vector3(x, y, z) : Math::Vector3(x / w, y / w, z / w);
    }
    for (size_t i = 0; i + 2 < indexCount; i += 3) {
        const uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount)
            continue;
        const float area = areaOf(points[a], points[b], points[c]);
        if (std::isfinite(area))
            sum += area;
    }
    return sum;
}

// Compares exactly: a last row even slightly off 0, 0, 0, 1, or holding NaN, takes the slower
// projective route, which still applies the whole matrix.
bool IsAffineSurfaceTransform(const Math::Matrix4x4& world)
{
    const float* m = world.m;
    return m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f && m[15] == 1.0f;
}

bool BoundsIntersectStaticBakeInfluence(
    const Math::Vector3& boundsMin, const Math::Vector3& boundsMax, const StaticBakeInfluenceSet& set)
{
    // No spheres means no limit, not no influence: the answer is then true for any box.
    if (set.unbounded || set.spheres.empty())
        return true;
    for (const StaticBakeInfluenceSphere& sphere : set.spheres) {
        auto clampAxis = [](float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); };
        const Math::Vector3 closest(clampAxis(sphere.center.x, boundsMin.x, boundsMax.x),
            clampAxis(sphere.center.y, boundsMin.y, boundsMax.y), clampAxis(sphere.center.z, boundsMin.z, boundsMax.z));
        // Compares squared distances, and touching counts. For a box from 0 to 1 on each axis and
        // a sphere at (3, 0.5, 0.5) of radius 2, the closest point is (1, 0.5, 0.5) and 4 <= 4
        // holds.
        if ((sphere.center - closest).lengthSquared() <= sphere.radius * sphere.radius)
            return true;
    }
    return false;
}

bool HasOverlappingLightmapUVTriangles(const Mesh& mesh)
{
    std::vector<UVTriangleBounds> records;
    records.reserve(mesh.indices.size() / 3);
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        if (!validTriangle(mesh, i))
            continue;
        const Math::Vector2& a = mesh.vertices[mesh.indices[i]].uv1;
        const Math::Vector2& b = mesh.vertices[mesh.indices[i + 1]].uv1;
        const Math::Vector2& c = mesh.vertices[mesh.indices[i + 2]].uv1;
        // Negated so that a NaN area is dropped too. A NaN coordinate makes the area NaN, so none
        // reaches the sort below, whose comparison needs ordered keys.
        if (!(uvArea(a, b, c) > 1e-12f))
            continue;
        records.push_back({a, b, c, std::min({a.x, b.x, c.x}), std::max({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}),
            std::max({a.y, b.y, c.y})});
    }
    // With triangles sorted by left edge, the inner loop can stop at the first one starting at or
    // beyond A's right edge, as all later ones start no further left. Only pairs whose boxes
    // overlap in both axes get the costly separation test.
    std::sort(records.begin(), records.end(),
        [](const UVTriangleBounds& l, const UVTriangleBounds& r) { return l.minU < r.minU; });
    constexpr float tol = 1e-7f;
    for (size_t i = 0; i < records.size(); ++i) {
        const UVTriangleBounds& A = records[i];
        for (size_t j = i + 1; j < records.size() && records[j].minU < A.maxU - tol; ++j) {
            const UVTriangleBounds& B = records[j];
            if (B.minV < A.maxV - tol && A.minV < B.maxV - tol && !separatedPair(A, B))
                return true;
        }
    }
    return false;
}

bool HasUsableLightmapUVs(const Mesh* mesh)
{
    if (!mesh || mesh->vertices.empty() || mesh->indices.size() < 3)
        return false;
    float minU = FLT_MAX, maxU = -FLT_MAX, minV = FLT_MAX, maxV = -FLT_MAX;
    for (const Vertex& v : mesh->vertices) {
        minU = std::min(minU, v.uv1.x);
        maxU = std::max(maxU, v.uv1.x);
        minV = std::min(minV, v.uv1.y);
        maxV = std::max(maxV, v.uv1.y);
    }
    float areaSum = 0.0f;
    for (size_t i = 0; i + 2 < mesh->indices.size(); i += 3) {
        if (validTriangle(*mesh, i))
            areaSum += uvArea(mesh->vertices[mesh->indices[i]].uv1, mesh->vertices[mesh->indices[i + 1]].uv1,
                mesh->vertices[mesh->indices[i + 2]].uv1);
    }
    const float du = maxU - minU, dv = maxV - minV;
    // Written so that NaN coordinates fail every test.
    if (!(du * du + dv * dv > 1e-8f) || !(areaSum > 1e-7f))
        return false;
    // Triangles that do not overlap cannot cover more than their bounding box, so a clearly larger
    // sum proves overlap cheaply. Two charts that each fill the same 0.5 x 0.5 square sum to 0.5
    // over a box of 0.25, a ratio of 2. A ratio that passes proves nothing, hence the pairwise
    // test at the end.
    if (!(areaSum / std::max(du * dv, 1e-6f) <= 1.25f))
        return false;
    return !HasOverlappingLightmapUVTriangles(*mesh);
}

// Returns the same pointer when there is nothing to rescale: null or empty mesh, a nearly flat
// extent, or coordinates already within 0.001 of the unit square. Callers must not assume they own
// a private copy.
std::shared_ptr<Mesh> CreateNormalizedLightmapMesh(const std::shared_ptr<Mesh>& mesh)
{
    if (!mesh || mesh->vertices.empty())
        return mesh;
    float minU = FLT_MAX, maxU = -FLT_MAX, minV = FLT_MAX, maxV = -FLT_MAX;
    for (const Vertex& v : mesh->vertices) {
        minU = std::min(minU, v.uv1.x);
        maxU = std::max(maxU, v.uv1.x);
        minV = std::min(minV, v.uv1.y);
        maxV = std::max(maxV, v.uv1.y);
    }
    const float extentU = maxU - minU, extentV = maxV - minV;
    if (!(extentU > 1e-6f) || !(extentV > 1e-6f))
        return mesh;
    if (minU >= -0.001f && minV >= -0.001f && maxU <= 1.001f && maxV <= 1.001f)
        return mesh;

    auto copy = std::make_shared<Mesh>();
    copy->setName(mesh->name);
    std::vector<Vertex> vertices = mesh->vertices;
    // U and V are stretched separately to fill 0 to 1, so proportions may change. With U from 0 to
    // 2, a u of 1.5 becomes 0.75.
    for (Vertex& v : vertices)
        v.uv1 = {(v.uv1.x - minU) / extentU, (v.uv1.y - minV) / extentV};
    copy->setIndices(mesh->indices);
    copy->setSubmeshes(mesh->submeshes);
    if (!mesh->skinWeights.empty())
        copy->setSkinWeights(mesh->skinWeights);
    // Still valid for the copy, because vertex count and order are unchanged.
    copy->sourceVertexIndices = mesh->sourceVertexIndices;
    copy->doubleSided = mesh->doubleSided;
    copy->hasExplicitLightmapUVs = mesh->hasExplicitLightmapUVs;
    // The vertices go in once, after the flags: storing them earlier could
    // let uv0 replace nearly-zero lightmap UVs before they are normalised.
    copy->setVertices(std::move(vertices));
    return copy;
}

/// What an asset identity is written from: every field of the model mesh reference it reads. Outside the
/// anonymous namespace because `LightmapUnwrapIdentities::Entry` holds one.
struct LightmapUnwrapIdentityFields {
    // This and `meshName` are views: whoever keeps the struct must keep the viewed strings alive.
    std::string_view source;
    int32_t meshIndex = 0;
    int32_t materialIndex = 0;
    std::string_view meshName;
    bool skinned = false;
    bool merged = false;
    // The raw bits of the scale, so comparison and written text agree exactly and no float
    // formatting is involved.
    uint32_t scaleBits = 0;
    bool flipUVs = false;
    bool onlyLOD0 = false;
    bool mergeStatic = false;
    bool hierarchy = false;
    // Equal fields are answered with an already written identity. A new field must therefore be a
    // member here, filled in `identityFields` and written in `writeIdentity`, or different imports
    // would share one text.
    bool operator==(const LightmapUnwrapIdentityFields&) const = default;
};

namespace {

/// The fields of the entity's model mesh reference; false when it has none or no source.
bool identityFields(const Entity* entity, LightmapUnwrapIdentityFields& fields)
{
    const ModelMeshReference* ref = entity ? entity->getComponent<ModelMeshReference>() : nullptr;
    if (!ref || (ref->sourceGuid.empty() && ref->sourcePath.empty()))
        return false;
    const ModelImportSettings& o = ref->importOptions;
    // The GUID wins over the path when both are set.
    fields.source = ref->sourceGuid.empty() ? ref->sourcePath : ref->sourceGuid;
    fields.meshIndex = ref->meshIndex;
    fields.materialIndex = ref->materialIndex;
    fields.meshName = ref->meshName;
    fields.skinned = ref->skinned;
    fields.merged = ref->merged;
    std::memcpy(&fields.scaleBits, &o.scale, sizeof fields.scaleBits);
    fields.flipUVs = o.flipUVs;
    fields.onlyLOD0 = o.onlyLOD0;
    fields.mergeStatic = o.mergeStaticMeshes;
    fields.hierarchy = o.preserveNodeHierarchy;
    return true;
}

// A scale of 1 is written as its bit pattern, `|scale=1065353216`. A new label or number must fit
// in the spare 160 characters, since `text` and `bit` do not check for room.
std::string writeIdentity(const LightmapUnwrapIdentityFields& f)
{
    // Written in place after one allocation. The fixed labels and numbers take at most 133 characters.
    std::string identity(f.source.size() + f.meshName.size() + 160, '\0');
    char* const begin = identity.data();
    char* out = begin;
    auto text = [&](std::string_view part) {
        std::memcpy(out, part.data(), part.size());
        out += part.size();
    };
    auto number = [&](std::string_view label, auto value) {
        text(label);
        out = std::to_chars(out, out + 24, value).ptr;
    };
    auto bit = [&](std::string_view label, bool value) {
        text(label);
        *out++ = value ? '1' : '0';
    };
    text("model:");
    text(f.source);
    number("|mesh=", f.meshIndex);
    number("|material=", f.materialIndex);
    text("|name=");
    text(f.meshName);
    bit("|skinned=", f.skinned);
    bit("|merged=", f.merged);
    number("|scale=", f.scaleBits);
    bit("|flipUVs=", f.flipUVs);
    bit("|onlyLOD0=", f.onlyLOD0);
    bit("|mergeStatic=", f.mergeStatic);
    bit("|hierarchy=", f.hierarchy);
    // Cuts the unused zero characters, which would otherwise count in the string's length and
    // comparisons.
    identity.resize(static_cast<size_t>(out - begin));
    return identity;
}

} // namespace

std::string BuildLightmapUnwrapAssetIdentity(const Entity* entity)
{
    LightmapUnwrapIdentityFields fields;
    return identityFields(entity, fields) ? writeIdentity(fields) : std::string();
}

// `fields` views strings in the same object, so copying or moving an entry could leave the views
// pointing at the old one. Entries are held by pointer, so growth of the list does not move them.
struct LightmapUnwrapIdentities::Entry {
    /// The fields, viewing `source` and `meshName` below.
    LightmapUnwrapIdentityFields fields;
    std::string source;
    std::string meshName;
    std::string identity;
};

// Defined here, where `Entry` is complete, because destroying the `unique_ptr` list needs the full
// type.
LightmapUnwrapIdentities::LightmapUnwrapIdentities() = default;
LightmapUnwrapIdentities::~LightmapUnwrapIdentities() = default;

// Searches the stored entries by field and writes text only on a miss. A reference to a stored
// entry outlasts later calls, but one to `m_unshared` (no source, or the list is full) holds only
// until the next call that writes it. Nothing here locks, so concurrent calls on one object need
// outside synchronisation.
const std::string& LightmapUnwrapIdentities::of(const Entity* entity)
{
    LightmapUnwrapIdentityFields fields;
    if (!identityFields(entity, fields)) {
        m_unshared.clear();
        return m_unshared;
    }
    for (const std::unique_ptr<Entry>& entry : m_entries)
        if (entry->fields == fields)
            return entry->identity;
    if (m_entries.size() >= kEntries) {
        m_unshared = writeIdentity(fields);
        return m_unshared;
    }
    auto entry = std::make_unique<Entry>();
    entry->source = fields.source;
    entry->meshName = fields.meshName;
    entry->fields = fields;
    // The copied fields still view the component's strings. Both views are turned to the entry's
    // own copies, so the entry stays comparable after the component changes or goes away.
    entry->fields.source = entry->source;
    entry->fields.meshName = entry->meshName;
    entry->identity = writeIdentity(fields);
    m_entries.push_back(std::move(entry));
    return m_entries.back()->identity;
}

bool IsStaticLightingHierarchyNode(const Entity* entity)
{
    return entityLists(entity, kHierarchy) != 0;
}

bool IsAutomaticStaticLightingCandidate(const Entity* entity)
{
    return entityLists(entity, kAutomatic) != 0;
}

// Gets both answers from one walk over the components, and they match those of the two single
// checks above.
StaticLightingNodeAnswers ClassifyStaticLightingNode(const Entity* entity)
{
    const uint8_t lists = entityLists(entity, kHierarchy | kAutomatic);
    return {(lists & kHierarchy) != 0, (lists & kAutomatic) != 0};
}

} // namespace Solvarin
