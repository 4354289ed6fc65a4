#include "Rendering/Visibility/PortalVisibility.h"

#include "Modules/LocalViewBody.h"
#include "Rendering/Mesh.h"
#include "Rendering/GpuMemoryDiagnostics.h"
#include "Scene/Components/InstancedMeshRenderer.h"
#include "Scene/Components/MeshRenderer.h"
#include "Scene/Components/SkinnedMeshRenderer.h"
#include "Scene/Components/VisibilityCell.h"
#include "Scene/Components/VisibilityPortal.h"
#include "Scene/Entity.h"
#include "Scene/NavigationDoor.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <optional>

namespace Solvarin {

namespace {

using Math::Matrix4x4;
using Math::Vector3;
using Math::Vector4;
using json = nlohmann::json;

constexpr float kCameraCellMargin = 0.02f;
constexpr float kAutoLinkMargin = 0.03f;
constexpr float kMemberMargin = 0.02f;
/// The walk pushes at most this many states after the roots, and passes at most `kMaxHops` portals.
constexpr uint32_t kMaxTraversalSteps = 192;
constexpr int32_t kMaxHops = 24;
constexpr size_t kMaxPlaneListsPerCell = 4;
/// An opening whose four corners all lie this far outside one plane of the view is not looked through.
constexpr float kOpeningOutside = -0.015f;
/// A camera this close to an open portal's plane, and inside its opening widened by these margins, stands
/// in the doorway and starts from both sides.
constexpr float kDoorwayDepth = 0.55f;
constexpr float kDoorwayWidthMargin = 0.3f;
constexpr float kDoorwayHeightMargin = 0.35f;
constexpr float kMinEdgeLength = 1e-4f;
constexpr float kMinEdgeNormalSquared = 1e-6f;
constexpr float kMembershipPad = 0.015f;
/// Near cells lie fewer hops than this from a visible cell.
constexpr int32_t kNearDistance = 2;

Matrix4x4 worldMatrixOf(const Entity& entity)
{
    const Transform* transform = entity.getTransform();
    return transform ? transform->getWorldMatrix() : Matrix4x4::Identity;
}

bool insideCell(const PortalCellRuntime& cell, const Vector3& point, float margin)
{
    const Vector3 p = cell.inverseWorld.transformPoint(point);
    const Vector3& c = cell.cell->center;
    const Vector3& s = cell.cell->size;
    return std::fabs(p.x - c.x) <= s.x * 0.5f + margin && std::fabs(p.y - c.y) <= s.y * 0.5f + margin
        && std::fabs(p.z - c.z) <= s.z * 0.5f + margin;
}

float signedDistance(const Vector4& plane, const Vector3& p)
{
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}

/// True when the box (centre, half extents) lies entirely on the outer side of the plane.
bool boxOutside(const Vector4& plane, const Vector3& center, const Vector3& half)
{
    const float reach = std::fabs(plane.x) * half.x + std::fabs(plane.y) * half.y + std::fabs(plane.z) * half.z;
    return signedDistance(plane, center) < -reach;
}

json vec3Json(const Vector3& v)
{
    return json::array({v.x, v.y, v.z});
}

/// A world box of an entity, when it has one.
struct WorldBox {
    Vector3 min, max;
};

enum class BoxSource { Box, NoBox, Skip };

BoxSource entityBox(const Entity& entity, FirstPersonViewmodelCache* cache, WorldBox& box)
{
    const Transform* transform = entity.getTransform();
    if (const auto* renderer = entity.getComponent<MeshRenderer>()) {
        const Mesh* mesh = renderer->getMesh().get();
        if (!renderer->isEnabled() || !mesh)
            return BoxSource::NoBox;
        if (mesh->hasSkinWeights && (IsFirstPersonViewmodelEntity(&entity, cache) || isLocalViewBody(&entity)))
            return BoxSource::Skip;
        // A mesh without vertices keeps inverted bounds: no box.
        if (mesh->bounds.min.x > mesh->bounds.max.x)
            return BoxSource::NoBox;
        box = {mesh->bounds.min, mesh->bounds.max};
        if (transform)
            transform->getWorldMatrix().transformAABB(mesh->bounds.min, mesh->bounds.max, box.min, box.max);
        return BoxSource::Box;
    }
    if (const auto* skinned = entity.getComponent<SkinnedMeshRenderer>();
        skinned && skinned->isEnabled() && skinned->mesh) {
        skinned->getWorldBounds(box.min, box.max);
        return BoxSource::Box;
    }
    if (const auto* instanced = entity.getComponent<InstancedMeshRenderer>();
        instanced && instanced->isEnabled() && instanced->portalManaged) {
        return instanced->getStaticWorldBounds(worldMatrixOf(entity), box.min, box.max) ? BoxSource::Box
                                                                                         : BoxSource::NoBox;
    }
    return BoxSource::NoBox;
}

/// Fraction of the box's volume, taken in the cell's local axes, that lies inside the cell box.
double overlapFraction(const PortalCellRuntime& cell, const WorldBox& box)
{
    Vector3 lmin, lmax;
    cell.inverseWorld.transformAABB(box.min, box.max, lmin, lmax);
    const Vector3& c = cell.cell->center;
    const Vector3& s = cell.cell->size;
    double boxVolume = 1.0, shared = 1.0;
    for (int axis = 0; axis < 3; ++axis) {
        // A flat box (a decal, a plane) keeps a sliver of thickness, so it can still share volume.
        const double extent = std::max(static_cast<double>(lmax[axis]) - lmin[axis], 1e-4);
        const double mid = (static_cast<double>(lmin[axis]) + lmax[axis]) * 0.5;
        const double lo = mid - extent * 0.5, hi = mid + extent * 0.5;
        const double cellLo = static_cast<double>(c[axis]) - s[axis] * 0.5;
        const double cellHi = static_cast<double>(c[axis]) + s[axis] * 0.5;
        const double common = std::min(hi, cellHi) - std::max(lo, cellLo);
        if (common <= 0.0)
            return 0.0;
        boxVolume *= extent;
        shared *= common;
    }
    return shared / boxVolume;
}

/// Coarse test in world space: false only when the box (or, without one, the point) can neither overlap the
/// cell nor have its reference point inside it, so the exact tests may be skipped.
struct CellReach {
    Vector3 center;
    /// Radius of a ball holding the cell box grown by the membership margin.
    float radius = 0.0f;
    /// A box of half diagonal h can only reach the cell from within radius + spread x h.
    float spread = 0.0f;
    /// Tighter, per axis: a box of half extents e can only reach the cell when its centre lies within
    /// boxHalf + grow x e of `center`.
    Vector3 boxHalf;
    std::array<std::array<float, 3>, 3> grow {};
    bool usable = false;
    bool boxUsable = false;
    /// The cell's inverse only moves points: the inside test is one add per axis.
    bool translationOnly = false;
    Vector3 translation;
    /// The cell box's local centre and half size grown by the membership margin, as the inside test forms them.
    Vector3 localCenter;
    Vector3 insideLimit;

    bool mayReach(const Vector3& reference, const Vector3& extents) const
    {
        for (int row = 0; row < 3; ++row) {
            const float limit = boxHalf[row] + grow[row][0] * extents.x + grow[row][1] * extents.y
                + grow[row][2] * extents.z;
            if (std::fabs(reference[row] - center[row]) > limit)
                return false;
        }
        return true;
    }
};

CellReach cellReach(const PortalCellRuntime& cell)
{
    CellReach reach;
    const Matrix4x4& inverse = cell.inverseWorld;
    reach.translationOnly = inverse[0] == 1.0f && inverse[5] == 1.0f && inverse[10] == 1.0f && inverse[15] == 1.0f
        && inverse[1] == 0.0f && inverse[2] == 0.0f && inverse[3] == 0.0f && inverse[4] == 0.0f && inverse[6] == 0.0f
        && inverse[7] == 0.0f && inverse[8] == 0.0f && inverse[9] == 0.0f && inverse[11] == 0.0f;
    reach.translation = {inverse[12], inverse[13], inverse[14]};
    const Vector3& s = cell.cell->size;
    reach.localCenter = cell.cell->center;
    reach.insideLimit = {s.x * 0.5f + kMemberMargin, s.y * 0.5f + kMemberMargin, s.z * 0.5f + kMemberMargin};
    // The inside test works through the inverse; its region is that inverse's own inverse applied to the box.
    if (!cell.inverseWorld.isAffine())
        return reach;
    const Matrix4x4 region = cell.inverseWorld.inversedAffine();
    const Vector3 half = cell.cell->size * 0.5f + Vector3 {kMemberMargin, kMemberMargin, kMemberMargin};
    reach.center = region.transformPointAffine(cell.cell->center);
    Vector3 absHalf;
    float regionNorm = 0.0f, inverseNorm = 0.0f;
    for (int row = 0; row < 3; ++row) {
        absHalf[row] = std::fabs(region(row, 0)) * half.x + std::fabs(region(row, 1)) * half.y
            + std::fabs(region(row, 2)) * half.z;
        for (int col = 0; col < 3; ++col) {
            regionNorm += region(row, col) * region(row, col);
            inverseNorm += cell.inverseWorld(row, col) * cell.inverseWorld(row, col);
        }
    }
    reach.radius = absHalf.length() * 1.0001f + 1e-4f;
    // The local bounds of a box of half diagonal h stay within |inverse|_F x h of its centre, which maps back
    // within |region|_F x that.
    reach.spread = std::sqrt(regionNorm) * std::sqrt(inverseNorm) * 1.0001f;
    // The local box of an entity box reaches |inverse| x e from its local centre; mapped back, |region| x that.
    // A flat box keeps a sliver of 1e-4 in the overlap test; the pads cover that and rounding.
    float largest = 0.0f;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k)
                sum += std::fabs(region(row, k)) * std::fabs(cell.inverseWorld(k, col));
            reach.grow[row][col] = sum * 1.001f;
            largest = std::max(largest, std::fabs(region(row, col)));
        }
    }
    const float centreScale = std::max({std::fabs(reach.center.x), std::fabs(reach.center.y), std::fabs(reach.center.z)});
    for (int row = 0; row < 3; ++row)
        reach.boxHalf[row] = absHalf[row] * 1.001f + largest * 1e-3f + centreScale * 1e-5f + 1e-3f;
    reach.usable = std::isfinite(reach.radius) && std::isfinite(reach.spread);
    reach.boxUsable = reach.usable && std::isfinite(reach.boxHalf.x) && std::isfinite(reach.boxHalf.y)
        && std::isfinite(reach.boxHalf.z);
    for (const auto& row : reach.grow)
        reach.boxUsable = reach.boxUsable && std::isfinite(row[0]) && std::isfinite(row[1]) && std::isfinite(row[2]);
    return reach;
}

/// Cells whose coarse reach may hold a box centre, by a uniform grid over the cells' reach boxes, so an entity
/// is tested against the few cells near it instead of every cell. Each cell is listed in the buckets its box,
/// grown by the reach of a typical entity box, overlaps: an entity no larger looks in its centre's bucket only.
/// Cells without a usable reach are listed for every entity.
class CellGrid {
public:
    /// `typicalExtents`: half extents up to which an entity looks in one bucket.
    CellGrid(const std::vector<CellReach>& reaches, const Vector3& typicalExtents)
        : m_typical(typicalExtents)
        , m_stamps(reaches.size(), 0)
    {
        std::vector<int32_t> placed;
        for (size_t i = 0; i < reaches.size(); ++i) {
            const CellReach& reach = reaches[i];
            const bool finite = reach.boxUsable && std::isfinite(reach.center.x) && std::isfinite(reach.center.y)
                && std::isfinite(reach.center.z);
            if (!finite) {
                m_always.push_back(static_cast<int32_t>(i));
                continue;
            }
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 3; ++col)
                    m_grow[row][col] = std::max(m_grow[row][col], reach.grow[row][col]);
            placed.push_back(static_cast<int32_t>(i));
        }
        if (placed.empty() || !std::isfinite(m_typical.x) || !std::isfinite(m_typical.y)
            || !std::isfinite(m_typical.z))
            return;
        m_typicalGrow = growOf(m_typical);
        Vector3 lo, hi, halves;
        for (size_t n = 0; n < placed.size(); ++n) {
            const CellReach& reach = reaches[static_cast<size_t>(placed[n])];
            const Vector3 half = (reach.boxHalf + m_typicalGrow) * 1.001f + Vector3 {1e-3f, 1e-3f, 1e-3f};
            lo = n == 0 ? reach.center - half : Vector3::Min(lo, reach.center - half);
            hi = n == 0 ? reach.center + half : Vector3::Max(hi, reach.center + half);
            halves += reach.boxHalf;
        }
        size_t buckets = 1;
        for (int axis = 0; axis < 3; ++axis) {
            const float bucket = std::max(halves[axis] / static_cast<float>(placed.size()), 1e-3f);
            const float extent = hi[axis] - lo[axis];
            m_dims[axis] = std::clamp(static_cast<int32_t>(std::ceil(extent / bucket)), 1, kMaxDim);
            m_origin[axis] = lo[axis];
            m_scale[axis] = extent > 0.0f ? static_cast<float>(m_dims[axis]) / extent : 0.0f;
            if (!std::isfinite(m_scale[axis]) || !std::isfinite(m_origin[axis]) || !std::isfinite(extent))
                return;
            buckets *= static_cast<size_t>(m_dims[axis]);
        }
        // A cell the grid cannot place is listed for every entity.
        std::erase_if(placed, [&](int32_t cell) {
            std::array<int32_t, 3> from {}, to {};
            const CellReach& reach = reaches[static_cast<size_t>(cell)];
            if (range(reach.center, reach.boxHalf + m_typicalGrow, from, to))
                return false;
            m_always.push_back(cell);
            return true;
        });
        std::sort(m_always.begin(), m_always.end());
        // Two passes fill the bucket lists in one array, each in cell order, the always-listed cells merged in.
        m_start.assign(buckets + 1, 0);
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<uint32_t> fill(m_start.begin(), m_start.end() - 1);
            size_t nextAlways = 0;
            auto add = [&](int32_t cell, const std::array<int32_t, 3>& from, const std::array<int32_t, 3>& to) {
                for (int32_t z = from[2]; z <= to[2]; ++z)
                    for (int32_t y = from[1]; y <= to[1]; ++y)
                        for (int32_t x = from[0]; x <= to[0]; ++x) {
                            const size_t index = bucketIndex(x, y, z);
                            if (pass == 0)
                                ++m_start[index + 1];
                            else
                                m_cells[fill[index]++] = cell;
                        }
            };
            const std::array<int32_t, 3> first {0, 0, 0};
            const std::array<int32_t, 3> last {m_dims[0] - 1, m_dims[1] - 1, m_dims[2] - 1};
            for (const int32_t cell : placed) {
                for (; nextAlways < m_always.size() && m_always[nextAlways] < cell; ++nextAlways)
                    add(m_always[nextAlways], first, last);
                const CellReach& reach = reaches[static_cast<size_t>(cell)];
                std::array<int32_t, 3> from {}, to {};
                range(reach.center, (reach.boxHalf + m_typicalGrow) * 1.001f + Vector3 {1e-3f, 1e-3f, 1e-3f}, from,
                    to);
                add(cell, from, to);
            }
            for (; nextAlways < m_always.size(); ++nextAlways)
                add(m_always[nextAlways], first, last);
            if (pass == 0) {
                for (size_t i = 1; i < m_start.size(); ++i)
                    m_start[i] += m_start[i - 1];
                m_cells.resize(m_start.back());
            }
        }
        m_placed = true;
    }

    /// The cells, in ascending order, whose reach may hold `reference` for a box of half extents `extents`;
    /// `scratch` holds them when they are gathered from several buckets. False when the grid cannot narrow the
    /// search (the caller tests every cell).
    bool query(const Vector3& reference, const Vector3& extents, std::vector<int32_t>& scratch,
        std::span<const int32_t>& out)
    {
        if (!m_placed || !std::isfinite(reference.x) || !std::isfinite(reference.y) || !std::isfinite(reference.z))
            return false;
        if (extents.x <= m_typical.x && extents.y <= m_typical.y && extents.z <= m_typical.z) {
            std::array<int32_t, 3> at {};
            for (int axis = 0; axis < 3; ++axis) {
                const float position = (reference[axis] - m_origin[axis]) * m_scale[axis];
                if (!(position >= 0.0f) || !(position < static_cast<float>(m_dims[axis]))) {
                    out = m_always;
                    return true;
                }
                at[axis] = std::min(static_cast<int32_t>(position), m_dims[axis] - 1);
            }
            const size_t index = bucketIndex(at[0], at[1], at[2]);
            out = std::span<const int32_t>(m_cells.data() + m_start[index], m_start[index + 1] - m_start[index]);
            return true;
        }
        const Vector3 grow = growOf(extents) * 1.001f + Vector3 {1e-3f, 1e-3f, 1e-3f};
        if (!std::isfinite(grow.x) || !std::isfinite(grow.y) || !std::isfinite(grow.z))
            return false;
        std::array<int32_t, 3> from {}, to {};
        if (!range(reference, grow, from, to)) {
            out = m_always;
            return true;
        }
        const int64_t visits = int64_t(to[0] - from[0] + 1) * (to[1] - from[1] + 1) * (to[2] - from[2] + 1);
        if (visits > kMaxVisits)
            return false;
        if (++m_epoch == 0) {
            std::fill(m_stamps.begin(), m_stamps.end(), 0);
            m_epoch = 1;
        }
        scratch.clear();
        for (int32_t z = from[2]; z <= to[2]; ++z)
            for (int32_t y = from[1]; y <= to[1]; ++y)
                for (int32_t x = from[0]; x <= to[0]; ++x) {
                    const size_t index = bucketIndex(x, y, z);
                    for (uint32_t k = m_start[index]; k < m_start[index + 1]; ++k) {
                        const int32_t cell = m_cells[k];
                        if (m_stamps[static_cast<size_t>(cell)] != m_epoch) {
                            m_stamps[static_cast<size_t>(cell)] = m_epoch;
                            scratch.push_back(cell);
                        }
                    }
                }
        std::sort(scratch.begin(), scratch.end());
        out = scratch;
        return true;
    }

private:
    static constexpr int32_t kMaxDim = 32;
    static constexpr int64_t kMaxVisits = 64;

    Vector3 growOf(const Vector3& extents) const
    {
        Vector3 grow;
        for (int row = 0; row < 3; ++row)
            grow[row] = m_grow[row][0] * extents.x + m_grow[row][1] * extents.y + m_grow[row][2] * extents.z;
        return grow;
    }

    size_t bucketIndex(int32_t x, int32_t y, int32_t z) const
    {
        return (static_cast<size_t>(z) * static_cast<size_t>(m_dims[1]) + static_cast<size_t>(y))
            * static_cast<size_t>(m_dims[0])
            + static_cast<size_t>(x);
    }

    /// Buckets overlapping the box of half extents `half` around `center`, clamped to the grid; false when it
    /// misses the grid.
    bool range(const Vector3& center, const Vector3& half, std::array<int32_t, 3>& from,
        std::array<int32_t, 3>& to) const
    {
        for (int axis = 0; axis < 3; ++axis) {
            // Truncation floors every value the clamps keep (those in [0, dims)).
            const float low = (center[axis] - half[axis] - m_origin[axis]) * m_scale[axis];
            const float high = (center[axis] + half[axis] - m_origin[axis]) * m_scale[axis];
            if (!(high >= 0.0f) || !(low < static_cast<float>(m_dims[axis])))
                return false;
            from[axis] = low < 0.0f ? 0 : static_cast<int32_t>(low);
            to[axis] = high >= static_cast<float>(m_dims[axis]) ? m_dims[axis] - 1 : static_cast<int32_t>(high);
        }
        return true;
    }

    Vector3 m_typical;
    Vector3 m_typicalGrow;
    Vector3 m_origin;
    Vector3 m_scale;
    std::array<int32_t, 3> m_dims {1, 1, 1};
    std::array<std::array<float, 3>, 3> m_grow {};
    bool m_placed = false;
    std::vector<uint32_t> m_start;
    std::vector<int32_t> m_cells;
    std::vector<int32_t> m_always;
    std::vector<uint32_t> m_stamps;
    uint32_t m_epoch = 0;
};

/// Per-cell answers of the portal walk and the preload, by cell index.
struct CellState {
    bool visible = false;
    /// Hops from the nearest visible cell; -1 when not resident.
    int32_t residentDistance = -1;
    std::optional<int32_t> level;
    std::vector<std::vector<Vector4>> frustums;
};

} // namespace

PortalVisibilityResult BuildPortalVisibility(const Scene* scene, const Vector3& cameraPosition,
    const std::array<Vector4, 6>& frustumPlanes, FirstPersonViewmodelCache* cache,
    GpuMemoryDiagnostics* diagnostics)
{
    PortalVisibilityResult result;
    if (diagnostics)
        diagnostics->residencyContext["portal_status"] = "no_active_cells";
    if (!scene)
        return result;

    // The listed entities with their cell and portal components, looked up once.
    struct Listed {
        const Entity* entity;
        const VisibilityCell* cell;
        const VisibilityPortal* portal;
    };
    std::vector<Listed> listed;
    listed.reserve(scene->getEntities().size());
    for (const auto& owned : scene->getEntities()) {
        if (owned && owned->isActiveInHierarchy())
            listed.push_back({owned.get(), owned->getComponent<VisibilityCell>(), owned->getComponent<VisibilityPortal>()});
    }
    // Cells.
    std::vector<PortalCellRuntime> cells;
    std::unordered_map<std::string, int32_t> cellByUuid;
    for (const auto& [entity, cell, portal] : listed) {
        if (!cell || !cell->isEnabled())
            continue;
        PortalCellRuntime runtime;
        runtime.entity = entity;
        runtime.cell = cell;
        runtime.world = worldMatrixOf(*entity);
        runtime.inverseWorld = runtime.world.inversedAffine();
        runtime.uuid = entity->getUUIDString();
        runtime.worldCenter = runtime.world.transformPoint(cell->center);
        cellByUuid[runtime.uuid] = static_cast<int32_t>(cells.size());
        cells.push_back(std::move(runtime));
    }
    // A scene without cells (most of them) allocates nothing for the result.
    if (cells.empty())
        return result;
    result.visibleCells.reserve(16);
    result.cellFrustums.reserve(16);
    result.cellCount = static_cast<uint32_t>(cells.size());
    const auto cellCount = static_cast<int32_t>(cells.size());
    std::vector<CellState> state(cells.size());

    // Blockers: the first listed entity whose UUID text or name equals the string.
    std::unordered_map<std::string, const Entity*> blockers;
    for (const Listed& item : listed) {
        if (item.portal && item.portal->isEnabled() && !item.portal->blockerEntity.empty())
            blockers.emplace(item.portal->blockerEntity, nullptr);
    }
    if (!blockers.empty()) {
        for (const auto& [entity, cell, portal] : listed) {
            for (const std::string* key : {&entity->getUUIDString(), &entity->getName()}) {
                const auto found = blockers.find(*key);
                if (found != blockers.end() && !found->second)
                    found->second = entity;
            }
        }
    }
    auto blockerOf = [&blockers](const VisibilityPortal& portal) -> const Entity* {
        if (portal.blockerEntity.empty())
            return nullptr;
        const auto found = blockers.find(portal.blockerEntity);
        return found == blockers.end() ? nullptr : found->second;
    };

    // Camera cell: the last of the highest priority among the boxes holding the camera.
    int32_t cameraCell = -1;
    int32_t bestPriority = std::numeric_limits<int32_t>::min();
    for (int32_t i = 0; i < cellCount; ++i) {
        const VisibilityCell& cell = *cells[i].cell;
        if (insideCell(cells[i], cameraPosition, kCameraCellMargin) && cell.priority >= bestPriority) {
            bestPriority = cell.priority;
            cameraCell = i;
        }
        if (cell.alwaysVisible) {
            state[i].visible = true;
            result.visibleCells.insert(cells[i].uuid);
        }
    }

    // Portals.
    std::vector<PortalRuntime> portals;
    portals.reserve(16);
    for (const auto& [entity, cell, portal] : listed) {
        if (!portal || !portal->isEnabled())
            continue;
        PortalRuntime runtime;
        runtime.entity = entity;
        runtime.portal = portal;
        const Matrix4x4 world = worldMatrixOf(*entity);
        const Vector3& c = portal->center;
        const float hw = portal->size.x * 0.5f, hh = portal->size.y * 0.5f;
        runtime.corners = {world.transformPoint({c.x - hw, c.y - hh, c.z}),
            world.transformPoint({c.x - hw, c.y + hh, c.z}), world.transformPoint({c.x + hw, c.y + hh, c.z}),
            world.transformPoint({c.x + hw, c.y - hh, c.z})};
        runtime.worldCenter = world.transformPoint(c);
        const Vector3 normal = world.transformDirection(Vector3::UnitZ);
        const float length = normal.length();
        runtime.worldNormal = length > 0.0f ? normal / length : Vector3::Zero;

        runtime.resolvedOpen = portal->open;
        if (portal->open) {
            if (const Entity* blocker = blockerOf(*portal)) {
                std::optional<uint32_t> decision;
                for (const auto& component : blocker->getComponents()) {
                    const auto* door = dynamic_cast<const NavigationDoor*>(component.get());
                    if (!door)
                        continue;
                    const uint32_t word = door->passageVisibility();
                    if (!(word & NavigationDoor::kPassageReportsState))
                        continue;
                    if (word & NavigationDoor::kPassageDecisive) {
                        decision = word;
                        break;
                    }
                    if (!decision)
                        decision = word;
                }
                if (decision)
                    runtime.resolvedOpen = (*decision & NavigationDoor::kPassageOpen) != 0;
            }
        }

        auto lookup = [&cellByUuid](const std::string& uuid) {
            if (uuid.empty())
                return -1;
            const auto found = cellByUuid.find(uuid);
            return found == cellByUuid.end() ? -1 : found->second;
        };
        runtime.cellA = lookup(portal->cellA);
        runtime.cellB = lookup(portal->cellB);
        if (portal->autoLink && (runtime.cellA < 0 || runtime.cellB < 0)) {
            auto firstHolding = [&cells, cellCount](const Vector3& point) {
                for (int32_t i = 0; i < cellCount; ++i) {
                    if (insideCell(cells[i], point, kAutoLinkMargin))
                        return i;
                }
                return -1;
            };
            const Vector3 offset = runtime.worldNormal * portal->autoLinkDistance;
            if (runtime.cellA < 0)
                runtime.cellA = firstHolding(runtime.worldCenter - offset);
            if (runtime.cellB < 0)
                runtime.cellB = firstHolding(runtime.worldCenter + offset);
        }
        if (runtime.cellA < 0 || runtime.cellB < 0 || runtime.cellA == runtime.cellB)
            continue;
        portals.push_back(runtime);
    }
    result.portalCount = static_cast<uint32_t>(portals.size());

    // Root cells: the camera cell, then both sides of every open portal the camera stands in.
    std::vector<int32_t> roots;
    auto addRoot = [&roots](int32_t cell) {
        if (std::find(roots.begin(), roots.end(), cell) == roots.end())
            roots.push_back(cell);
    };
    if (cameraCell >= 0)
        roots.push_back(cameraCell);
    for (const PortalRuntime& portal : portals) {
        if (!portal.resolvedOpen)
            continue;
        const Vector3 d = cameraPosition - portal.worldCenter;
        const Vector3 widthEdge = portal.corners[3] - portal.corners[0];
        const Vector3 heightEdge = portal.corners[1] - portal.corners[0];
        const float width = widthEdge.length(), height = heightEdge.length();
        if (std::fabs(d.dot(portal.worldNormal)) > kDoorwayDepth || width <= kMinEdgeLength
            || height <= kMinEdgeLength)
            continue;
        if (std::fabs(d.dot(widthEdge / width)) > width * 0.5f + kDoorwayWidthMargin
            || std::fabs(d.dot(heightEdge / height)) > height * 0.5f + kDoorwayHeightMargin)
            continue;
        addRoot(portal.cellA);
        addRoot(portal.cellB);
    }

    if (diagnostics) {
        json rootList = json::array();
        for (int32_t root : roots)
            rootList.push_back(cells[root].uuid);
        diagnostics->residencyContext["camera_root_cells"] = std::move(rootList);
        diagnostics->residencyContext["portal_status"] = roots.empty() ? "camera_outside_cells" : "graph_without_portals";
        for (const PortalCellRuntime& cell : cells) {
            diagnostics->cells.push_back({{"uuid", cell.uuid}, {"name", cell.entity->getName()},
                {"center_world", vec3Json(cell.worldCenter)}, {"size_local", vec3Json(cell.cell->size)},
                {"stream_resources", cell.cell->streamResources}, {"preload_depth", cell.cell->preloadDepth},
                {"unload_delay_seconds", cell.cell->unloadDelay}, {"priority", cell.cell->priority},
                {"always_visible", cell.cell->alwaysVisible}});
        }
        for (const PortalRuntime& portal : portals) {
            diagnostics->portals.push_back({{"uuid", portal.entity->getUUIDString()},
                {"name", portal.entity->getName()}, {"cell_a", cells[portal.cellA].uuid},
                {"cell_b", cells[portal.cellB].uuid}, {"authored_open", portal.portal->open},
                {"resolved_open", portal.resolvedOpen}, {"two_sided", portal.portal->twoSided},
                {"blocker", portal.portal->blockerEntity},
                {"camera_distance", (cameraPosition - portal.worldCenter).length()}});
        }
    }

    if (roots.empty())
        return result;
    if (cells.size() >= 2 && portals.empty()) {
        result.visibleCells.clear();
        return result;
    }

    // Portals touching each cell, in portal order, so a step looks only at its own cell's portals.
    std::vector<std::vector<uint32_t>> portalsOfCell(cells.size());
    for (uint32_t p = 0; p < portals.size(); ++p) {
        portalsOfCell[static_cast<size_t>(portals[p].cellA)].push_back(p);
        portalsOfCell[static_cast<size_t>(portals[p].cellB)].push_back(p);
    }

    // The walk: depth first through open portals, narrowing the view to each opening.
    std::vector<TraverseState> stack;
    stack.reserve(roots.size() + 8);
    for (int32_t root : roots)
        stack.push_back({root, 0, std::vector<Vector4>(frustumPlanes.begin(), frustumPlanes.end()), {root}});
    while (!stack.empty() && result.traversalSteps < kMaxTraversalSteps) {
        TraverseState current = std::move(stack.back());
        stack.pop_back();
        if (current.cell < 0 || current.cell >= cellCount)
            continue;
        CellState& reached = state[current.cell];
        if (!reached.visible) {
            reached.visible = true;
            result.visibleCells.insert(cells[current.cell].uuid);
        }
        if (reached.frustums.size() < kMaxPlaneListsPerCell)
            reached.frustums.push_back(current.planes);
        if (current.depth >= kMaxHops)
            continue;
        for (const uint32_t p : portalsOfCell[static_cast<size_t>(current.cell)]) {
            const PortalRuntime& portal = portals[p];
            int32_t next = -1;
            if (current.cell == portal.cellA)
                next = portal.cellB;
            else if (current.cell == portal.cellB && portal.portal->twoSided)
                next = portal.cellA;
            if (next < 0 || !portal.resolvedOpen
                || std::find(current.path.begin(), current.path.end(), next) != current.path.end())
                continue;
            const bool openingOutside = std::any_of(current.planes.begin(), current.planes.end(),
                [&portal](const Vector4& plane) {
                    return std::all_of(portal.corners.begin(), portal.corners.end(),
                        [&plane](const Vector3& corner) { return signedDistance(plane, corner) < kOpeningOutside; });
                });
            if (openingOutside)
                continue;

            TraverseState child;
            child.cell = next;
            child.depth = current.depth + 1;
            child.planes.reserve(current.planes.size() + 4);
            child.planes = current.planes;
            for (size_t i = 0; i < 4; ++i) {
                const Vector3& a = portal.corners[i];
                const Vector3& b = portal.corners[(i + 1) % 4];
                Vector3 n = (b - a).cross(cameraPosition - a);
                if (n.lengthSquared() < kMinEdgeNormalSquared)
                    continue;
                n = n.normalized();
                Vector4 plane {n.x, n.y, n.z, -n.dot(a)};
                if (n.dot(portal.worldCenter) < n.dot(a))
                    plane = {-n.x, -n.y, -n.z, n.dot(a)};
                child.planes.push_back(plane);
            }
            child.path.reserve(current.path.size() + 1);
            child.path = current.path;
            child.path.push_back(next);
            stack.push_back(std::move(child));
            if (++result.traversalSteps >= kMaxTraversalSteps)
                break;
        }
    }
    for (int32_t i = 0; i < cellCount; ++i) {
        if (!state[i].frustums.empty())
            result.cellFrustums[cells[i].uuid] = state[i].frustums;
    }

    // Preload: breadth first from every visible cell, through any portal, open or closed, either way.
    struct PreloadEntry {
        int32_t cell, budget, distance;
    };
    std::deque<PreloadEntry> queue;
    for (int32_t i = 0; i < cellCount; ++i) {
        if (state[i].visible) {
            state[i].residentDistance = 0;
            queue.push_back({i, static_cast<int32_t>(cells[i].cell->preloadDepth), 0});
        }
    }
    while (!queue.empty()) {
        const PreloadEntry entry = queue.front();
        queue.pop_front();
        if (entry.budget <= 0)
            continue;
        for (const uint32_t p : portalsOfCell[static_cast<size_t>(entry.cell)]) {
            const PortalRuntime& portal = portals[p];
            int32_t other = -1;
            if (portal.cellA == entry.cell)
                other = portal.cellB;
            else if (portal.cellB == entry.cell)
                other = portal.cellA;
            if (other < 0)
                continue;
            int32_t& distance = state[other].residentDistance;
            if (distance >= 0) {
                distance = std::min(distance, entry.distance + 1);
                continue;
            }
            distance = entry.distance + 1;
            queue.push_back({other, entry.budget - 1, distance});
        }
    }

    // Texture quality levels: root cells 0; a resident neighbour of a root by the camera's distance to the
    // portal between them.
    for (int32_t root : roots)
        state[root].level = 0;
    auto isRoot = [&roots](int32_t cell) { return std::find(roots.begin(), roots.end(), cell) != roots.end(); };
    for (const PortalRuntime& portal : portals) {
        if (!isRoot(portal.cellA) && !isRoot(portal.cellB))
            continue;
        const int32_t other = !isRoot(portal.cellA) ? portal.cellA : portal.cellB;
        if (state[other].residentDistance < 0)
            continue;
        const float distance = (cameraPosition - portal.worldCenter).length();
        const int32_t q = distance <= 3.0f ? 1 : (distance <= 6.0f ? -1 : kTextureResidencyCold);
        state[other].level = std::max(state[other].level.value_or(q), q);
    }

    if (diagnostics) {
        diagnostics->residencyContext["portal_status"] = "active";
        diagnostics->residencyContext["preload_follows_closed_portals"] = true;
        for (int32_t i = 0; i < cellCount; ++i) {
            json& record = diagnostics->cells[static_cast<size_t>(i)];
            record["visible"] = state[i].visible;
            record["resident"] = state[i].residentDistance >= 0;
            record["resident_graph_distance"] = state[i].residentDistance >= 0
                ? json(static_cast<uint32_t>(state[i].residentDistance))
                : json(nullptr);
            record["hidden_texture_quality"] = state[i].level.value_or(kTextureResidencyCold);
        }
    }

    // Door hierarchies belong to both cells of their portal.
    std::unordered_map<const Entity*, uint32_t> doorMasks;
    for (const PortalRuntime& portal : portals) {
        const Entity* blocker = blockerOf(*portal.portal);
        if (!blocker)
            continue;
        uint32_t bits = 0;
        if (portal.cellA < 32)
            bits |= 1u << portal.cellA;
        if (portal.cellB < 32)
            bits |= 1u << portal.cellB;
        if (!bits)
            continue;
        std::vector<const Entity*> pending {blocker};
        while (!pending.empty()) {
            const Entity* entity = pending.back();
            pending.pop_back();
            doorMasks[entity] |= bits;
            if (const Transform* transform = entity->getTransform()) {
                for (const Transform* child : transform->getChildren()) {
                    if (child && child->getEntity())
                        pending.push_back(child->getEntity());
                }
            }
        }
    }

    // Membership and classification of every other entity.
    std::vector<CellReach> reaches;
    reaches.reserve(cells.size());
    for (const PortalCellRuntime& cell : cells)
        reaches.push_back(cellReach(cell));
    std::vector<int32_t> nearScratch, allCells(cells.size());
    nearScratch.reserve(cells.size());
    for (int32_t i = 0; i < cellCount; ++i)
        allCells[static_cast<size_t>(i)] = i;
    struct Candidate {
        int32_t cell;
        bool centreInside;
        double overlap;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(cells.size());
    DoorComponentTypes doorTypes;

    // What each member entity is, gathered first so every set is sized once before it is filled.
    enum : uint8_t {
        kNonResident = 1u << 0,
        kKeepResident = 1u << 1,
        kPreloadTail = 1u << 2,
        kStreamingDisabled = 1u << 3,
        kTextureOnlyHidden = 1u << 4,
        kHidden = 1u << 5,
        kEvictionCandidate = 1u << 6,
        kTailResident = 1u << 7,
    };
    struct Classified {
        UUID id;
        float unloadDelay;
        int32_t quality;
        uint8_t flags;
    };
    std::vector<Classified> classified;
    classified.reserve(listed.size());

    // Boxes first, in a short loop over the scattered entities (their reads overlap), then the membership
    // tests over the gathered boxes.
    struct Placed {
        const Entity* entity;
        WorldBox box;
        Vector3 reference;
        UUID id;
        bool hasBox;
        bool doorExempt;
    };
    std::vector<Placed> placedEntities;
    placedEntities.reserve(listed.size());
    Vector3 typicalExtents;
    size_t boxes = 0;
    constexpr size_t kPrefetchAhead = 8;
    for (size_t index = 0; index < listed.size(); ++index) {
        if (index + kPrefetchAhead < listed.size()) {
            // The next entities' transform, renderer and component list, while this one is worked on.
            const Entity* ahead = listed[index + kPrefetchAhead].entity;
            __builtin_prefetch(ahead->getTransform());
            __builtin_prefetch(ahead->getComponent<MeshRenderer>());
            __builtin_prefetch(ahead->getComponents().data());
        }
        const auto& [entity, ownCell, ownPortal] = listed[index];
        if (ownCell || ownPortal)
            continue;
        Placed placed {entity, {}, {}, entity->getUUID(), false, false};
        const BoxSource source = entityBox(*entity, cache, placed.box);
        if (source == BoxSource::Skip)
            continue;
        placed.hasBox = source == BoxSource::Box;
        if (placed.hasBox) {
            placed.reference = (placed.box.min + placed.box.max) * 0.5f;
            const Vector3 size = placed.box.max - placed.box.min;
            typicalExtents += Vector3 {std::fabs(size.x), std::fabs(size.y), std::fabs(size.z)};
            ++boxes;
        } else if (const Transform* transform = entity->getTransform()) {
            placed.reference = transform->getPosition();
        }
        placed.doorExempt = IsDoorHierarchyEntity(entity, &doorTypes);
        placedEntities.push_back(placed);
    }

    // Entities up to twice the mean box size look in one bucket of the grid.
    if (boxes)
        typicalExtents = typicalExtents / static_cast<float>(boxes);
    CellGrid grid(reaches, typicalExtents);

    for (const Placed& placed : placedEntities) {
        const Entity* entity = placed.entity;
        const WorldBox& box = placed.box;
        const bool hasBox = placed.hasBox;
        const Vector3& reference = placed.reference;
        const Vector3 boxSize = hasBox ? box.max - box.min : Vector3::Zero;
        const float reachOfBox = hasBox ? boxSize.length() * 0.5f : 0.0f;

        // Exact tests only for the cells a coarse world test cannot rule out.
        const Vector3 extents {std::fabs(boxSize.x) * 0.5f, std::fabs(boxSize.y) * 0.5f, std::fabs(boxSize.z) * 0.5f};
        std::span<const int32_t> nearCells;
        if (!grid.query(reference, extents, nearScratch, nearCells))
            nearCells = allCells;
        candidates.clear();
        bool outsideAll = hasBox;
        const bool referenceFinite
            = std::isfinite(reference.x) && std::isfinite(reference.y) && std::isfinite(reference.z);
        for (const int32_t i : nearCells) {
            const CellReach& reach = reaches[static_cast<size_t>(i)];
            if (reach.usable) {
                const float limit = reach.radius + reach.spread * reachOfBox;
                if ((reference - reach.center).lengthSquared() > limit * limit)
                    continue;
            }
            if (reach.boxUsable && !reach.mayReach(reference, extents))
                continue;
            // With a finite point, adding the translation is exactly what the full transform computes.
            bool inside;
            if (reach.translationOnly && referenceFinite) {
                const Vector3 p = reference + reach.translation;
                const Vector3& c = reach.localCenter;
                const Vector3& limit = reach.insideLimit;
                inside = std::fabs(p.x - c.x) <= limit.x && std::fabs(p.y - c.y) <= limit.y
                    && std::fabs(p.z - c.z) <= limit.z;
            } else {
                inside = insideCell(cells[i], reference, kMemberMargin);
            }
            // A centre inside makes the entity a member whatever the overlap; only the record shows it then.
            const bool needOverlap = hasBox && (!inside || diagnostics);
            candidates.push_back({i, inside, needOverlap ? overlapFraction(cells[i], box) : 0.0});
            if (inside)
                outsideAll = false;
        }
        const bool flat = hasBox
            && boxSize.y <= std::max(0.1f * std::min(boxSize.x, boxSize.z), 0.05f);
        const double threshold = flat ? 0.02 : 0.001;
        uint32_t doorMask = 0;
        if (!doorMasks.empty()) {
            const auto found = doorMasks.find(entity);
            doorMask = found == doorMasks.end() ? 0 : found->second;
        }
        // Door masks reach cells the coarse test dropped.
        if (doorMask) {
            for (int32_t i = 0; i < std::min(cellCount, 32); ++i) {
                if ((doorMask & (1u << i))
                    && std::none_of(candidates.begin(), candidates.end(), [i](const Candidate& c) { return c.cell == i; }))
                    candidates.push_back({i, false, 0.0});
            }
            std::sort(candidates.begin(), candidates.end(),
                [](const Candidate& a, const Candidate& b) { return a.cell < b.cell; });
        }

        int32_t quality = kTextureResidencyCold;
        bool streams = true, resident = false, near = false, visible = false, member = false;
        float unloadDelay = 1.0f;
        json memberships;
        if (diagnostics)
            memberships = json::array();
        const Vector3 half = {std::max(extents.x, 0.001f) + kMembershipPad, std::max(extents.y, 0.001f) + kMembershipPad,
            std::max(extents.z, 0.001f) + kMembershipPad};
        for (const Candidate& candidate : candidates) {
            const int32_t i = candidate.cell;
            const bool forced = i < 32 && (doorMask & (1u << i));
            const bool isMember = forced || candidate.centreInside || (hasBox && candidate.overlap >= threshold)
                || (outsideAll && candidate.overlap > 0.0);
            if (!isMember)
                continue;
            member = true;
            const CellState& cell = state[i];
            const VisibilityCell& authored = *cells[i].cell;
            if (cell.level)
                quality = std::max(quality, *cell.level);
            streams = streams && authored.streamResources;
            unloadDelay = std::max(unloadDelay, authored.unloadDelay);
            if (cell.residentDistance >= 0) {
                resident = true;
                near = near || cell.residentDistance < kNearDistance;
            }
            if (cell.visible && !visible) {
                visible = !hasBox || cell.frustums.empty()
                    || std::any_of(cell.frustums.begin(), cell.frustums.end(),
                        [&](const std::vector<Vector4>& planes) {
                            return std::none_of(planes.begin(), planes.end(),
                                [&](const Vector4& plane) { return boxOutside(plane, reference, half); });
                        });
            }
            if (diagnostics)
                memberships.push_back({{"cell_uuid", cells[i].uuid}, {"center_inside", candidate.centreInside},
                    {"overlap_fraction", candidate.overlap}, {"forced_blocker_membership", forced}});
        }

        const bool doorExempt = placed.doorExempt;
        if (diagnostics) {
            diagnostics->entities[entity->getUUIDString()] = {{"membership_evaluated", true},
                {"memberships", std::move(memberships)}, {"has_bounds", hasBox},
                {"belongs_to_visible_volume", visible}, {"belongs_to_resident_cell", resident},
                {"all_memberships_allow_streaming", streams}, {"belongs_to_any_cell", member},
                {"door_hierarchy_exemption", doorExempt}, {"unload_delay_seconds", unloadDelay}};
        }
        if (!member)
            continue;

        uint8_t flags = 0;
        if (!resident && streams) {
            flags |= kNonResident;
        } else {
            flags |= kKeepResident;
            if (resident && !near && streams)
                flags |= kPreloadTail;
            if (!streams)
                flags |= kStreamingDisabled;
        }
        if (!visible) {
            if (doorExempt) {
                flags |= kTextureOnlyHidden;
            } else {
                flags |= kHidden;
                if (!resident && streams)
                    flags |= kEvictionCandidate;
                if (resident && streams && !near)
                    flags |= kTailResident;
            }
        }
        classified.push_back({placed.id, unloadDelay, quality, flags});
    }

    // Every set holds members only: they share one index of the members and keep a bit each.
    std::vector<UUID> memberIds;
    memberIds.reserve(classified.size());
    for (const Classified& entry : classified)
        memberIds.push_back(entry.id);
    const auto members = std::make_shared<const UUIDIndex>(std::move(memberIds));
    for (UUIDSet* set : {&result.nonResident, &result.keepResident, &result.preloadTail, &result.streamingDisabled,
             &result.streamingManaged, &result.textureOnlyHidden, &result.hiddenEntities, &result.evictionCandidates,
             &result.tailResident})
        *set = UUIDSet(members);
    result.hiddenTargetQuality = UUIDMap<int32_t>(members);
    result.unloadDelaySeconds = UUIDMap<float>(members);
    if (!members->repeats()) {
        // Positions are the classification order: each set takes 64 members per step.
        std::array<UUIDSet*, 8> byFlag {&result.nonResident, &result.keepResident, &result.preloadTail,
            &result.streamingDisabled, &result.textureOnlyHidden, &result.hiddenEntities, &result.evictionCandidates,
            &result.tailResident};
        for (size_t word = 0; word * 64 < classified.size(); ++word) {
            const size_t first = word * 64;
            const size_t count = std::min<size_t>(64, classified.size() - first);
            std::array<uint64_t, 8> bits {};
            for (size_t b = 0; b < count; ++b) {
                const uint8_t flags = classified[first + b].flags;
                for (size_t f = 0; f < bits.size(); ++f)
                    bits[f] |= static_cast<uint64_t>((flags >> f) & 1u) << b;
            }
            for (size_t f = 0; f < bits.size(); ++f) {
                if (bits[f])
                    byFlag[f]->insertIndexedWord(word, bits[f]);
            }
            const uint64_t all = count == 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1;
            result.streamingManaged.insertIndexedWord(word, all & ~bits[3]);
            result.hiddenTargetQuality.assignIndexedWord(
                word, all, [&](size_t position) { return classified[position].quality; });
            result.unloadDelaySeconds.assignIndexedWord(
                word, bits[0], [&](size_t position) { return classified[position].unloadDelay; });
        }
    } else {
        for (size_t k = 0; k < classified.size(); ++k) {
            const Classified& entry = classified[k];
            const size_t position = members->positionOf(k);
            const uint8_t flags = entry.flags;
            if (flags & kNonResident) {
                result.nonResident.insertIndexed(position);
                result.unloadDelaySeconds.assignIndexed(position, entry.unloadDelay);
            }
            if (flags & kKeepResident)
                result.keepResident.insertIndexed(position);
            if (flags & kPreloadTail)
                result.preloadTail.insertIndexed(position);
            if (flags & kStreamingDisabled)
                result.streamingDisabled.insertIndexed(position);
            else
                result.streamingManaged.insertIndexed(position);
            result.hiddenTargetQuality.assignIndexed(position, entry.quality);
            if (flags & kTextureOnlyHidden)
                result.textureOnlyHidden.insertIndexed(position);
            if (flags & kHidden)
                result.hiddenEntities.insertIndexed(position);
            if (flags & kEvictionCandidate)
                result.evictionCandidates.insertIndexed(position);
            if (flags & kTailResident)
                result.tailResident.insertIndexed(position);
        }
    }

    result.active = true;
    return result;
}

bool IsAABBInFrustum(
    std::span<const Math::Vector4> planes, const Math::Vector3& center, const Math::Vector3& size)
{
    Math::Vector3 half {std::max(std::fabs(size.x) * 0.5f, 0.001f),
        std::max(std::fabs(size.y) * 0.5f, 0.001f), std::max(std::fabs(size.z) * 0.5f, 0.001f)};
    const float pad = std::max(0.005f * std::max({half.x, half.y, half.z}), 0.02f);
    half += Math::Vector3 {pad, pad, pad};
    for (const Math::Vector4& plane : planes) {
        const float distance = plane.x * center.x + plane.y * center.y + plane.z * center.z + plane.w;
        const float reach
            = std::fabs(plane.x) * half.x + std::fabs(plane.y) * half.y + std::fabs(plane.z) * half.z;
        if (distance < -reach)
            return false;
    }
    return true;
}

} // namespace Solvarin
