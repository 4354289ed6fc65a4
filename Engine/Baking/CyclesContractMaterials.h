#pragma once

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Solvarin {

class Entity;
class Material;
class Mesh;
class MeshRenderer;

/// One static mesh renderer gathered for an offline bake, with its matrices
/// taken at gather time. Holds the mesh; points at the entity and renderer, so
/// the scene must not change while the record is used.
struct ExportRenderer {
    Entity* entity = nullptr;
    MeshRenderer* renderer = nullptr;
    std::shared_ptr<Mesh> mesh;
    /// The entity's world matrix.
    Math::Matrix4x4 world;
    /// `world.normalMatrix()`; only its upper 3x3 is applied.
    Math::Matrix4x4 normal;
};

/// World-space geometry of one atlas target or occluder group.
struct ExportMesh {
    std::vector<Math::Vector3> positions;
    /// Unit length, one per position.
    std::vector<Math::Vector3> normals;
    /// uv0, one per position.
    std::vector<Math::Vector2> surfaceUVs;
    /// Three per triangle, into `positions`.
    std::vector<uint32_t> indices;
    /// The corner's uv1 mapped into the atlas, one per index; atlas targets only.
    std::vector<Math::Vector2> atlasUVs;
    /// One per triangle; null where the renderer has no material for it.
    std::vector<std::shared_ptr<Material>> triangleMaterials;
};

/// Raised by `BuildMaterialContract`; the contract writer reports its message.
class CyclesContractError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// An index count meaning "to the end of the index list".
inline constexpr uint32_t kWholeIndexRange = 0xFFFFFFFFu;

/// [x, y, z] with the floats widened to double.
nlohmann::json Vec3Json(const Math::Vector3& v);
/// [x, y] with the floats widened to double.
nlohmann::json Vec2Json(float x, float y);

/// The contract's file name for a materialised copy of the texture at
/// `sourcePath`: the digest of the path, the file's size and its last-write
/// time (the path alone when the file cannot be examined), then
/// "_cycles_uv_v2.png". Materials sharing a file share its copy; an edited
/// file gets a new name, so the contract changes with it.
std::string MaterializedTextureName(const std::string& sourcePath);

/// The "materials" record of `material` (null: the 14-key "Solvarin Default"
/// record). Non-finite or impossible values are clamped to the baker's
/// defaults and ranges. Each texture the material has is written once as a PNG
/// under `contractFolder`/"textures" and named by its path relative to the
/// folder. Throws `CyclesContractError` when a texture cannot be decoded;
/// there is no fallback colour.
nlohmann::json BuildMaterialContract(const std::shared_ptr<Material>& material,
    const std::filesystem::path& contractFolder);

/// Appends every vertex of the renderer's mesh in world space, then each
/// usable triangle of the index range [indexStart, indexStart + indexCount)
/// (`kWholeIndexRange`: to the end) wound toward its vertex normals, with its
/// material. Degenerate, out-of-range or non-finite triangles are dropped
/// silently; with `withLightmapUVs` so are triangles whose uv1 or mapped atlas
/// corners collapse, and each kept corner's uv1 is mapped through
/// `scaleOffset` (the renderer's own lightmap scale-offset when absent) into
/// `mesh.atlasUVs`.
void AppendRendererTriangles(const ExportRenderer& renderer, ExportMesh& mesh, bool withLightmapUVs,
    uint32_t indexStart = 0, uint32_t indexCount = kWholeIndexRange,
    const std::optional<Math::Vector4>& scaleOffset = std::nullopt);

} // namespace Solvarin
