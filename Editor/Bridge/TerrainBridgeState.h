#pragma once

// The bridge's terrain and foliage state: strokes, per-terrain histories, the mask cache and the brush
// preview. Internal to the bridge; engine queue only.
#include "Bridge/MaterialBinding.h"
#include "Bridge/SolvarinEngineBridge.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector4.h"
#include "Core/Math/Vector3.h"
#include "Bridge/TerrainBrush.h"

#include <cmath>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Solvarin {

class Material;
class Mesh;
class Texture2D;

/// The point through the matrix, divided by w when |w| > 1e-8.
inline Math::Vector3 TransformTerrainPoint(const Math::Matrix4x4& m, const Math::Vector3& p)
{
    const Math::Vector4 r = m * Math::Vector4(p.x, p.y, p.z, 1.0f);
    if (std::fabs(r.w) > 1e-8f)
        return Math::Vector3(r.x / r.w, r.y / r.w, r.z / r.w);
    return Math::Vector3(r.x, r.y, r.z);
}

/// A plane terrain resolved for one call, its material already private to it.
struct TerrainPaintTarget {
    MaterialBinding binding;
    std::shared_ptr<Mesh> mesh;
    std::shared_ptr<Material> material;
};

/// Terrain UV of a cursor hit and its world point.
struct TerrainHit {
    float u = 0.0f;
    float v = 0.0f;
    Math::Vector3 world;
};

struct CursorTarget {
    TerrainPaintTarget target;
    std::string uuid;
    TerrainHit hit;
};

/// The entity as a plane terrain with a mesh and a (private) material; false otherwise.
bool ResolveTerrainPaintTarget(const std::string& uuid, TerrainPaintTarget& target);
/// Where the cursor ray meets the terrain's mesh (or its base plane) inside its bounds.
std::optional<TerrainHit> ScreenToTerrainUV(
    const TerrainPaintTarget& target, float x, float y, float screenWidth, float screenHeight);
/// The named terrain when the cursor is on it, else the plane terrain the cursor picks.
std::optional<CursorTarget> ResolveTerrainPaintTargetAtCursor(
    const std::string& uuid, float x, float y, float screenWidth, float screenHeight);

inline constexpr const char* kTerrainBrushPreviewName = "Terrain Brush Preview";
/// Undo and redo each keep at most this many strokes per terrain.
inline constexpr size_t kTerrainHistoryLimit = 24;

/// Snapshots of one terrain's control map, oldest first.
struct TerrainPaintHistory {
    std::string texturePath;
    int32_t width = 0;
    int32_t height = 0;
    std::deque<std::vector<uint8_t>> undo;
    std::deque<std::vector<uint8_t>> redo;
};

/// Snapshots of one terrain's vertex heights, oldest first.
struct TerrainSculptHistory {
    size_t vertexCount = 0;
    std::deque<std::vector<float>> undo;
    std::deque<std::vector<float>> redo;
};

/// The preview entity and the brush look its texture was built for (cleared values: none, -1, "").
struct TerrainBrushPreviewState {
    std::string entityUUID;
    std::shared_ptr<Texture2D> texture;
    int32_t sculptMode = -1;
    int32_t layer = -1;
    int32_t sculptTool = -1;
    float hardness = -1.0f;
    int32_t maskPreset = -1;
    std::string maskPath;
};

/// The stroke's default seed, also what a zero seed becomes.
inline constexpr uint32_t kFoliageDefaultSeed = 0x6D2B79F5u;

struct FoliagePaintStrokeState {
    bool active = false;
    bool erase = false;
    bool transactionOpen = false;
    bool hasLastCenter = false;
    std::string surfaceUUID;
    std::string modelPath;
    Math::Vector3 lastCenter {0.0f, 0.0f, 0.0f};
    uint32_t randomState = kFoliageDefaultSeed;
    /// UUID texts of the instances this stroke made, for its one undo step.
    std::vector<std::string> createdRoots;
};

/// A model's hidden template and visible container, found again by UUID (the container also by name).
struct FoliageTemplateEntry {
    std::string templateUUID;
    std::string containerUUID;
    std::string containerName;
    Math::Quaternion rotation = Math::Quaternion::Identity;
    Math::Vector3 scale {1.0f, 1.0f, 1.0f};
};

/// FNV-1a over the bytes of the text.
inline uint32_t Fnv1a32(const std::string& text)
{
    uint32_t hash = 2166136261u;
    for (const char c : text) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 16777619u;
    }
    return hash;
}

/// One xorshift32 step; the unit value of its low 24 bits.
inline float FoliageRandomDraw(uint32_t& state)
{
    uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return float(x & 0xFFFFFFu) / 16777216.0f;
}

/// FNV1a(surface) ^ FNV1a(model) ^ u32(|x| x 4093 + |y| x 8191), the surface left out when absent; 0 becomes
/// the default seed.
uint32_t FoliageStrokeSeed(const std::optional<std::string>& surfaceUUID, const std::string& modelPath, float x, float y);

struct SolvarinEngineBridge::TerrainState {
    FoliagePaintStrokeState foliage;
    std::unordered_map<std::string, FoliageTemplateEntry> foliageTemplates;
    TerrainPaintStrokeState paint;
    TerrainSculptStrokeState sculpt;
    std::unordered_map<std::string, TerrainPaintHistory> paintHistory;
    std::unordered_map<std::string, TerrainSculptHistory> sculptHistory;
    TerrainBrushMaskCache masks;
    TerrainBrushPreviewState preview;
};

/// Appends a copy unless the newest entry equals it; drops the oldest beyond the limit. Nothing for an empty
/// snapshot.
template<typename T> void AppendTerrainSnapshot(std::deque<std::vector<T>>& list, const std::vector<T>& snapshot)
{
    if (snapshot.empty() || (!list.empty() && list.back() == snapshot))
        return;
    list.push_back(snapshot);
    while (list.size() > kTerrainHistoryLimit)
        list.pop_front();
}

/// A new stroke: its "before" state goes onto the undo list, and the redo list is emptied.
template<typename T>
void PushTerrainUndoSnapshot(
    std::deque<std::vector<T>>& undo, std::deque<std::vector<T>>& redo, const std::vector<T>& snapshot)
{
    if (snapshot.empty())
        return;
    AppendTerrainSnapshot(undo, snapshot);
    redo.clear();
}

/// A history that belongs to another map (path or size) starts over.
inline void EnsureTerrainHistoryCompatible(TerrainPaintHistory& history, const TerrainPaintStrokeState& paint)
{
    if (history.texturePath == paint.texturePath && history.width == paint.width && history.height == paint.height)
        return;
    history.texturePath = paint.texturePath;
    history.width = paint.width;
    history.height = paint.height;
    history.undo.clear();
    history.redo.clear();
}

inline void EnsureTerrainSculptHistoryCompatible(TerrainSculptHistory& history, size_t vertexCount)
{
    if (history.vertexCount == vertexCount)
        return;
    history.vertexCount = vertexCount;
    history.undo.clear();
    history.redo.clear();
}

} // namespace Solvarin
