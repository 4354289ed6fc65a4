#pragma once

#include "Core/Math/Vector2.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Solvarin {

class Mesh;

/// One brush call's settings, clamped.
struct TerrainBrushParams {
    int32_t layer = 0;
    /// World units, at least 0.01.
    float radius = 0.01f;
    /// 0..1: share of the radius painted at full weight.
    float hardness = 0.0f;
    float strength = 0.0f;
    /// 0.05..1: dab spacing as a fraction of the radius.
    float spacing = 0.05f;
    int32_t maskPreset = 0;
    std::string maskPath;
    bool autoNormalize = true;
    bool invert = false;
};

/// The record with the clamps applied; nil mask path reads as "".
TerrainBrushParams MakeTerrainBrushParams(int32_t layer, float radius, float hardness, float strength, float spacing,
    int32_t maskPreset, const std::optional<std::string>& maskPath, bool autoNormalize, bool invert);

/// A custom brush mask: one grey byte per texel, rows as stored in the file.
struct TerrainBrushMaskImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
    bool valid = false;
};

/// Keyed by the lexically normal mask path; entries are never refreshed, so a file that failed stays invalid.
using TerrainBrushMaskCache = std::unordered_map<std::string, TerrainBrushMaskImage>;

/// Mask kinds: 0 soft disc, 1 hard disc, 2 noisy splat, 3 soft square, 4 custom alpha.
struct TerrainBrushMaskSampler {
    int32_t kind = 0;
    /// The footprint is max(|dx|, |dy|) <= 1 instead of the disc.
    bool square = false;
    /// Owned by the cache; valid while the cache is unchanged.
    const TerrainBrushMaskImage* image = nullptr;
};

/// Fills the sampler, decoding a custom mask into the cache on its first use.
void ConfigureTerrainBrushMaskSampler(
    TerrainBrushMaskSampler& sampler, const TerrainBrushParams& params, TerrainBrushMaskCache& cache);

/// The mask value in [0, 1] at mask coordinates (mu, mv) and brush-local (dx, dy).
float SampleTerrainBrushMask(const TerrainBrushMaskSampler& sampler, float mu, float mv, float dx, float dy, float h);

/// The footprint distance of (dx, dy), or nothing when the position lies outside the footprint.
std::optional<float> TerrainBrushFootprint(const TerrainBrushMaskSampler& sampler, float dx, float dy);

/// Fades from the hard core (d <= hardness) to 0 at the rim.
float TerrainBrushFalloff(float d, float hardness);

/// The noisy splat's per-cell value in [0, 1].
float TerrainBrushNoise(float mu, float mv);

/// A control map held in memory with its stroke state.
struct TerrainPaintStrokeState {
    bool active = false;
    bool dirty = false;
    bool uploadPending = false;
    std::string entityUUID;
    std::string texturePath;
    int32_t width = 0;
    int32_t height = 0;
    /// RGBA8 rows, row 0 the v = 1 edge.
    std::vector<uint8_t> pixels;
    float lastU = 0.0f;
    float lastV = 0.0f;
    bool hasLastUV = false;
    double lastUploadTimeSeconds = 0.0;
};

/// Paints one dab at terrain UV (u, v) with the brush's UV radius on each axis; marks the state dirty.
void ApplyBrushSample(TerrainPaintStrokeState& state, Math::Vector2 uvRadius, float u, float v,
    const TerrainBrushParams& params, const TerrainBrushMaskSampler& sampler);

/// The number of dabs a drag from the state's last UV to (u, v) paints: the distance in texels over the
/// spacing times the smaller texel radius (at least half a texel), at least 1.
int TerrainPaintStrokeDabs(const TerrainPaintStrokeState& state, Math::Vector2 uvRadius, float u, float v, float spacing);

/// "builtin://terrain/brush_preview/<layer>_<hardness x 1000>_<kind>_<mask path hash>", the preview texture's
/// cache key.
std::string TerrainBrushPreviewTextureName(const TerrainBrushParams& params);

enum class TerrainSculptToolCpp : int32_t { Raise = 0, Smooth = 1, Flatten = 2 };

/// 1 Smooth, 2 Flatten, anything else Raise.
TerrainSculptToolCpp MapTerrainSculptTool(int32_t tool);

struct TerrainSculptStrokeState {
    bool active = false;
    std::string entityUUID;
    float lastU = 0.0f;
    float lastV = 0.0f;
    bool hasLastUV = false;
    float flattenHeight = 0.0f;
    bool hasFlattenHeight = false;
};

/// The row length when the vertices form rows of equal uv0.y (the vertex count a multiple of it), else 0.
uint32_t TerrainSculptRowLength(const Mesh& mesh);

/// One sculpt dab on a grid mesh with local brush radii (rx, rz): reads a copy of the vertices, writes the
/// other and hands it to `Mesh::setVertices`. False (nothing changed) when the mesh is no grid of 2 x 2 or more.
/// Normals and tangents are the caller's.
bool ApplyTerrainSculptHeights(Mesh& mesh, Math::Vector2 localRadius, float u, float v,
    const TerrainBrushParams& params, const TerrainBrushMaskSampler& sampler, TerrainSculptToolCpp tool,
    TerrainSculptStrokeState& state, bool first);

} // namespace Solvarin
