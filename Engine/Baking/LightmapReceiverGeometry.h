#pragma once

// The static-lighting layout's receiver tests and records: light reach,
// surface areas, lightmap UV usability, UV normalisation, unwrap identity and
// the per-receiver candidate. Pure functions; engine queue.

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector3.h"
#include "Rendering/Lightmaps/LightmapUVAtlas.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Solvarin {

class Entity;
class Mesh;
class MeshRenderer;
class Transform;

/// Reach of one static light of bounded reach (world space).
struct StaticBakeInfluenceSphere {
    Math::Vector3 center;
    float radius = 0.0f;
};

/// Where the scene's static lights reach: everywhere when `unbounded` or when
/// there are no spheres, else inside any sphere.
struct StaticBakeInfluenceSet {
    bool unbounded = false;
    std::vector<StaticBakeInfluenceSphere> spheres;
};

/// Identity of one automatic unwrap; equal keys share one generator result
/// within a layout.
struct LightmapUnwrapCacheKey {
    std::string assetIdentity;
    /// Set only when `assetIdentity` is empty; compared by address.
    const Mesh* mesh = nullptr;
    int32_t resolution = 0;
    int32_t padding = 0;
    /// Density of a density-driven unwrap in millionths; 0 otherwise.
    int64_t texelDensityKey = 0;
    bool usesTexelDensity = false;
    bool operator==(const LightmapUnwrapCacheKey&) const = default;
};

struct LightmapUnwrapCacheKeyHash {
    size_t operator()(const LightmapUnwrapCacheKey& key) const noexcept;
};

/// One static receiver gathered by the layout. Plain value.
struct StaticLightingLayoutCandidate {
    /// Not owned.
    Entity* entity = nullptr;
    /// Not owned.
    MeshRenderer* renderer = nullptr;
    /// The mesh laid out: the renderer's, or its normalised copy.
    std::shared_ptr<Mesh> mesh;
    /// The mesh whose uv1 the receiver finally uses; empty until planned.
    std::shared_ptr<Mesh> lightmapMesh;
    std::string entityId;
    std::string assetIdentity;
    float worldSurfaceArea = 0.0f;
    float localSurfaceArea = 0.0f;
    float texelDensity = 0.0f;
    int32_t areaResolution = 0;
    int32_t triangleResolution = 0;
    /// 0 until planned.
    int32_t chartResolution = 0;
    bool needsUnwrap = false;
    uint8_t generateLightmapUVs = 0;
    /// Page sections of a multi-page unwrap, or the reused stored sections.
    std::vector<LightmapUVAtlasPageSection> sections;
    /// Visibility cell holding the receiver, "__global__" for none.
    std::string group;
};

/// Half the length of (b - a) x (c - a).
float TriangleArea(const Math::Vector3& a, const Math::Vector3& b, const Math::Vector3& c);
/// Summed area of the valid triangles (positions as stored).
float ComputeLocalSurfaceArea(const Mesh* mesh);
/// Summed area with every position taken through the transform's world matrix.
float ComputeWorldSurfaceArea(const Mesh* mesh, const Transform* transform);
/// The same under a given world matrix. Under an affine matrix the sum does not depend on its translation.
float ComputeWorldSurfaceArea(const Mesh* mesh, const Math::Matrix4x4& world);
/// True when the matrix's last row is (0, 0, 0, 1).
bool IsAffineSurfaceTransform(const Math::Matrix4x4& world);
/// True when `unbounded`, no spheres, or a sphere reaches the box (touching counts).
bool BoundsIntersectStaticBakeInfluence(
    const Math::Vector3& boundsMin, const Math::Vector3& boundsMax, const StaticBakeInfluenceSet& set);
/// True when two uv1 triangles of the mesh overlap by more than the tolerance.
bool HasOverlappingLightmapUVTriangles(const Mesh& mesh);
/// True when the mesh's uv1 can serve as lightmap UVs without an unwrap.
bool HasUsableLightmapUVs(const Mesh* mesh);
/// The mesh itself, or a new mesh whose uv1 fills the unit square; the source
/// is never changed. Null for null.
std::shared_ptr<Mesh> CreateNormalizedLightmapMesh(const std::shared_ptr<Mesh>& mesh);
/// "model:<guid or path>|mesh=..." of the entity's model mesh reference, or
/// empty when there is none.
std::string BuildLightmapUnwrapAssetIdentity(const Entity* entity);

/// `BuildLightmapUnwrapAssetIdentity` for the receivers of one layout: receivers whose model mesh references
/// agree in every field the identity reads share one text, written once. The first few distinct texts are
/// kept; a scene of many distinct references gets the rest written each time.
class LightmapUnwrapIdentities {
public:
    LightmapUnwrapIdentities();
    ~LightmapUnwrapIdentities();
    LightmapUnwrapIdentities(const LightmapUnwrapIdentities&) = delete;
    LightmapUnwrapIdentities& operator=(const LightmapUnwrapIdentities&) = delete;

    /// Valid until the next call.
    const std::string& of(const Entity* entity);

private:
    struct Entry;
    static constexpr size_t kEntries = 16;
    std::vector<std::unique_ptr<Entry>> m_entries;
    std::string m_unshared;
};
/// True when every component of the entity may belong to static geometry.
bool IsStaticLightingHierarchyNode(const Entity* entity);
/// True when the entity may be made static automatically.
bool IsAutomaticStaticLightingCandidate(const Entity* entity);

/// Both answers above for one entity.
struct StaticLightingNodeAnswers {
    bool hierarchyNode = false;
    bool automaticCandidate = false;
};
/// `IsStaticLightingHierarchyNode` and `IsAutomaticStaticLightingCandidate` in one pass over the components.
StaticLightingNodeAnswers ClassifyStaticLightingNode(const Entity* entity);

} // namespace Solvarin
