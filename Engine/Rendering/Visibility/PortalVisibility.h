#pragma once

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"
#include "Core/UUIDSet.h"
#include "Rendering/Visibility/EntityClassification.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Solvarin {

class Entity;
class Scene;
class VisibilityCell;
class VisibilityPortal;
struct GpuMemoryDiagnostics;

/// Texture quality of cells and entities that nothing keeps warm (the loader's mip tail).
constexpr int32_t kTextureResidencyCold = -2;

/// What portal visibility decides for one view. Entity sets and maps are keyed by the entity's UUID (its
/// canonical text finds the same entry), cell sets and maps by the cell entity's UUID text. Returned by value;
/// the caller owns it for the frame and may drop entries of `hiddenEntities` and `evictionCandidates`
/// (visibility grace). While `active` is false every set is to be ignored: without visibility cells nothing
/// is culled by portals.
struct PortalVisibilityResult {
    /// The portal traversal ran.
    bool active = false;
    uint32_t cellCount = 0;
    uint32_t portalCount = 0;
    /// Member entities hidden by portal culling.
    UUIDSet hiddenEntities;
    /// Hidden entities none of whose cells is resident and all of whose cells stream.
    UUIDSet evictionCandidates;
    /// Member entities all of whose cells stream.
    UUIDSet streamingManaged;
    /// Member entities with a cell that does not stream.
    UUIDSet streamingDisabled;
    /// Hidden, streaming entities whose resident cells all lie two or more preload hops away.
    UUIDSet tailResident;
    /// Entities outside every visible volume kept drawn because they belong to a door hierarchy.
    UUIDSet textureOnlyHidden;
    /// Texture quality per member entity (1, 0, -1 or `kTextureResidencyCold`).
    UUIDMap<int32_t> hiddenTargetQuality;
    /// Member entities with a resident cell or a cell that does not stream.
    UUIDSet keepResident;
    /// Streaming entities whose resident cells all lie two or more preload hops away.
    UUIDSet preloadTail;
    /// Streaming entities none of whose cells is resident.
    UUIDSet nonResident;
    /// Seconds before the resources of `nonResident` and `evictionCandidates` entities may be unloaded.
    UUIDMap<float> unloadDelaySeconds;
    /// Cells reached by the traversal plus the always-visible cells.
    std::unordered_set<std::string> visibleCells;
    /// Up to four narrowed plane lists per visible cell, one per traversal path that reached it.
    std::unordered_map<std::string, std::vector<std::vector<Math::Vector4>>> cellFrustums;
    /// States pushed by portal steps (at most 192).
    uint32_t traversalSteps = 0;
};

/// One visibility cell of the frame; its index in the frame's cell list names it everywhere else.
struct PortalCellRuntime {
    const Entity* entity = nullptr;
    const VisibilityCell* cell = nullptr;
    Math::Matrix4x4 world;
    /// Affine inverse (identity for a singular frame), or the full inverse of a projective matrix.
    Math::Matrix4x4 inverseWorld;
    std::string uuid;
    Math::Vector3 worldCenter;
};

/// One usable portal of the frame.
struct PortalRuntime {
    const Entity* entity = nullptr;
    const VisibilityPortal* portal = nullptr;
    /// Cell indices; -1 while unresolved.
    int32_t cellA = -1;
    int32_t cellB = -1;
    /// Lower left, upper left, upper right, lower right of the rectangle, in world space.
    std::array<Math::Vector3, 4> corners {};
    Math::Vector3 worldCenter;
    /// Unit local +Z in world space; zero for a degenerate frame.
    Math::Vector3 worldNormal;
    bool resolvedOpen = false;
};

/// One entry of the portal walk: a cell reached through `depth` portals, the view narrowed to get there,
/// and the cells passed (start and this one included).
struct TraverseState {
    int32_t cell = -1;
    int32_t depth = 0;
    std::vector<Math::Vector4> planes;
    std::vector<int32_t> path;
};

/// What portal visibility keeps from one build to the next: the scene's entity list, and each entity's world
/// box and the cells it belongs to. The list is re-read when the scene's structure moves
/// (`Component::frameStateVersion`), the boxes and memberships when a transform, a renderer's mesh, a mesh's
/// bounds or a cell's box changed; skinned and instanced renderers are placed anew every build. Owned by the
/// caller (the renderer keeps one); scene thread only.
class PortalVisibilityCache {
public:
    PortalVisibilityCache();
    ~PortalVisibilityCache();
    PortalVisibilityCache(const PortalVisibilityCache&) = delete;
    PortalVisibilityCache& operator=(const PortalVisibilityCache&) = delete;

    /// Forgets everything kept; the next build reads the scene afresh.
    void clear();

    /// The build's own data.
    struct State;
    State& state() { return *m_state; }

private:
    std::unique_ptr<State> m_state;
};

/// Portal culling and residency classes for one view: finds the camera's cells, walks open portals while
/// narrowing the frustum to each opening, preloads cells a few hops on (through closed portals too), and sorts
/// every renderable entity into the result's sets. `scene` may be null (inactive result); `cache` may be null;
/// `diagnostics` is filled only when given. Reads the scene; keeps what it may reuse in `reuse` when given
/// (a build with diagnostics neither reads nor fills it), else keeps nothing between calls.
PortalVisibilityResult BuildPortalVisibility(const Scene* scene, const Math::Vector3& cameraPosition,
    const std::array<Math::Vector4, 6>& frustumPlanes, FirstPersonViewmodelCache* cache,
    GpuMemoryDiagnostics* diagnostics, PortalVisibilityCache* reuse = nullptr);

/// Box test of gathering and instancing against inward-pointing planes (nx, ny, nz, w): false when the box
/// (`center`, full `size`) lies entirely on the outer side of some plane. Half extents are at least 0.001 and
/// padded by max(0.5 % of the largest half extent, 0.02), so boxes grazing a plane count as inside.
bool IsAABBInFrustum(
    std::span<const Math::Vector4> planes, const Math::Vector3& center, const Math::Vector3& size);

} // namespace Solvarin
