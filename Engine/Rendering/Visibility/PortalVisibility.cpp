#include "Rendering/Visibility/PortalVisibility.h"

#include "Modules/Services/Views/LocalViewBody.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Memory/GpuMemoryDiagnostics.h"
#include "Scene/BoundsVersion.h"
#include "Scene/Components/Meshes/InstancedMeshRenderer.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Components/Visibility/VisibilityCell.h"
#include "Scene/Components/Visibility/VisibilityPortal.h"
#include "Scene/Entity.h"
#include "Scene/NavigationDoor.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

} // namespace

// The types `PortalVisibilityCache::State` holds live in a named namespace: the state is declared in the
// header, so its members' types may not be file-local.
namespace PortalVisibilityDetail {

/// A world box of an entity, when it has one.
struct WorldBox {
    Vector3 min, max;
};

enum class BoxSource { Box, NoBox, Skip };

} // namespace PortalVisibilityDetail

namespace {

using PortalVisibilityDetail::WorldBox;
using PortalVisibilityDetail::BoxSource;

/// `renderer`: the entity's mesh renderer, looked up by the caller (null without one).
BoxSource entityBox(const Entity& entity, const MeshRenderer* renderer, FirstPersonViewmodelCache* cache, WorldBox& box)
{
    const Transform* transform = entity.getTransform();
    if (renderer) {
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

} // namespace

namespace PortalVisibilityDetail {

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

} // namespace PortalVisibilityDetail

namespace {

using PortalVisibilityDetail::CellReach;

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

} // namespace

namespace PortalVisibilityDetail {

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

} // namespace PortalVisibilityDetail

namespace {

using PortalVisibilityDetail::CellGrid;

/// Per-cell answers of the portal walk and the preload, by cell index.
struct CellState {
    bool visible = false;
    /// Hops from the nearest visible cell; -1 when not resident.
    int32_t residentDistance = -1;
    std::optional<int32_t> level;
    std::vector<std::vector<Vector4>> frustums;
};

} // namespace

namespace PortalVisibilityDetail {

/// One listed entity with its cell and portal components, looked up once.
struct Listed {
    const Entity* entity;
    const VisibilityCell* cell;
    const VisibilityPortal* portal;
};

/// An entity that is neither a cell nor a portal, in list order, with what its box is read from.
struct EntityEntry {
    const Entity* entity;
    UUID id;
    const MeshRenderer* meshRenderer;
    /// A skinned or instanced renderer may answer: the box is read anew every build.
    bool boxFromOthers;
    /// A door component sits in the entity's hierarchy: the exemption is asked every build.
    bool doorCandidate;
};

/// A cell the entity's reference point or box may fall in.
struct Candidate {
    int32_t cell;
    bool centreInside;
    /// Member by centre or overlap (door masks aside).
    bool member;
    double overlap;
};

/// Where an entity stands: its box and the range of its candidate cells.
struct Placement {
    Vector3 reference;
    /// Box half extents widened for the view tests.
    Vector3 half;
    uint32_t firstCandidate = 0;
    uint32_t candidateCount = 0;
    /// The one cell the entry belongs to (door masks aside), `kNoMember` or `kManyMembers`.
    static constexpr int32_t kNoMember = -1;
    static constexpr int32_t kManyMembers = -2;
    int32_t single = kNoMember;
    bool placed = false;
    bool hasBox = false;
    /// Placed anew every build; its candidates live in the build's own list.
    bool perBuild = false;
};

/// A cell's box as membership reads it.
struct CellShape {
    Matrix4x4 inverseWorld;
    Vector3 center;
    Vector3 size;

    bool operator==(const CellShape& other) const
    {
        return std::memcmp(this, &other, sizeof(CellShape)) == 0;
    }
};
// Shapes and boxes are compared bit for bit, so they must hold no padding.
static_assert(sizeof(CellShape) == sizeof(Matrix4x4) + 2 * sizeof(Vector3));
static_assert(sizeof(WorldBox) == 2 * sizeof(Vector3) && sizeof(Vector3) == 3 * sizeof(float));

/// A mesh's bounds and skin flag as boxes were read from them.
struct MeshShape {
    const Mesh* mesh;
    Vector3 min, max;
    bool skinned;

    bool matches() const
    {
        return mesh->hasSkinWeights == skinned
            && std::memcmp(&mesh->bounds.min, &min, sizeof(Vector3)) == 0
            && std::memcmp(&mesh->bounds.max, &max, sizeof(Vector3)) == 0;
    }
};

} // namespace PortalVisibilityDetail

namespace {

using PortalVisibilityDetail::Listed;
using PortalVisibilityDetail::EntityEntry;
using PortalVisibilityDetail::Candidate;
using PortalVisibilityDetail::Placement;
using PortalVisibilityDetail::CellShape;
using PortalVisibilityDetail::MeshShape;

} // namespace

struct PortalVisibilityCache::State {
    // The entity list, while the scene's structure stands still.
    const Scene* scene = nullptr;
    UUID sceneId {0};
    uint64_t frameStateVersion = 0;
    size_t entityCount = 0;
    bool listValid = false;
    /// Moves whenever the list is read anew.
    uint64_t listGeneration = 0;
    std::vector<Listed> listed;
    /// The listed entities with a portal component.
    std::vector<Listed> portals;
    std::vector<EntityEntry> entries;
    /// The enabled cells in list order, with their UUID texts.
    std::vector<std::pair<const Entity*, const VisibilityCell*>> cells;
    std::vector<std::string> cellUuids;
    std::unordered_map<std::string, int32_t> cellByUuid;

    // Boxes and memberships, while no transform, mesh or cell box moved.
    bool placementValid = false;
    uint64_t placementList = 0;
    uint64_t boundsVersion = 0;
    std::vector<CellShape> cellShapes;
    std::vector<MeshShape> meshShapes;
    std::vector<CellReach> reaches;
    std::optional<CellGrid> grid;
    std::vector<Placement> placements;
    /// Entries placed anew every build.
    std::vector<uint32_t> perBuildEntries;
    std::vector<Candidate> candidates;
    std::vector<std::pair<BoxSource, WorldBox>> boxes;
    /// The last placement's boxes and candidates, while the new ones are made.
    std::vector<std::pair<BoxSource, WorldBox>> previousBoxes;
    std::vector<Candidate> previousCandidates;

    // Scratch reused from build to build.
    std::vector<Candidate> buildCandidates;
    std::vector<int32_t> nearScratch;
    std::vector<int32_t> allCells;

    // This build's members in order, with their classes.
    std::vector<UUID> frameIds;
    std::vector<uint8_t> frameFlags;
    std::vector<int32_t> frameQualities;
    std::vector<float> frameDelays;

    /// The members of the last result, shared by its sets; reused while the members stay the same.
    std::vector<UUID> memberIds;
    std::shared_ptr<const UUIDIndex> members;
};

PortalVisibilityCache::PortalVisibilityCache()
    : m_state(std::make_unique<State>())
{
}

PortalVisibilityCache::~PortalVisibilityCache() = default;

void PortalVisibilityCache::clear()
{
    m_state = std::make_unique<State>();
}

namespace {

using CacheState = PortalVisibilityCache::State;

/// Reads the scene's entity list anew unless its structure stood still since the last read.
void refreshList(CacheState& s, const Scene& scene)
{
    const uint64_t version = Component::frameStateVersion();
    if (s.listValid && s.scene == &scene && s.sceneId == scene.getUUID() && s.frameStateVersion == version
        && s.entityCount == scene.getEntities().size())
        return;
    s.scene = &scene;
    s.sceneId = scene.getUUID();
    s.frameStateVersion = version;
    s.entityCount = scene.getEntities().size();
    s.listValid = true;
    ++s.listGeneration;
    s.placementValid = false;
    s.listed.clear();
    s.portals.clear();
    s.entries.clear();
    s.cells.clear();
    s.cellUuids.clear();
    s.cellByUuid.clear();
    s.listed.reserve(scene.getEntities().size());
    DoorComponentTypes doorTypes;
    for (const auto& owned : scene.getEntities()) {
        if (!owned || !owned->isActiveInHierarchy())
            continue;
        const Entity* entity = owned.get();
        const auto* cell = entity->getComponent<VisibilityCell>();
        const auto* portal = entity->getComponent<VisibilityPortal>();
        s.listed.push_back({entity, cell, portal});
        if (portal)
            s.portals.push_back({entity, cell, portal});
        if (cell && cell->isEnabled()) {
            s.cellByUuid[entity->getUUIDString()] = static_cast<int32_t>(s.cells.size());
            s.cells.emplace_back(entity, cell);
            s.cellUuids.push_back(entity->getUUIDString());
        }
        if (cell || portal)
            continue;
        const auto* meshRenderer = entity->getComponent<MeshRenderer>();
        bool boxFromOthers = false;
        if (!meshRenderer) {
            const auto* skinned = entity->getComponent<SkinnedMeshRenderer>();
            const auto* instanced = entity->getComponent<InstancedMeshRenderer>();
            boxFromOthers = (skinned && skinned->isEnabled()) || (instanced && instanced->isEnabled());
        }
        s.entries.push_back(
            {entity, entity->getUUID(), meshRenderer, boxFromOthers, HasDoorInHierarchy(entity, &doorTypes)});
    }
}

/// The box of an entry, as `entityBox` finds it; mesh renderers' meshes are noted in `meshes` when given.
BoxSource entryBox(const EntityEntry& entry, FirstPersonViewmodelCache* cache, WorldBox& box,
    std::vector<MeshShape>* meshes)
{
    const MeshRenderer* renderer = entry.meshRenderer;
    if (!renderer)
        return entry.boxFromOthers ? entityBox(*entry.entity, nullptr, cache, box) : BoxSource::NoBox;
    const Mesh* mesh = renderer->getMesh().get();
    if (!renderer->isEnabled() || !mesh)
        return BoxSource::NoBox;
    if (meshes && (meshes->empty() || meshes->back().mesh != mesh))
        meshes->push_back({mesh, mesh->bounds.min, mesh->bounds.max, mesh->hasSkinWeights});
    return entityBox(*entry.entity, renderer, cache, box);
}

/// Where the entry stands, from its box, and which cells it may belong to: candidates go to the end of `out`.
void placeEntry(const EntityEntry& entry, BoxSource source, const WorldBox& box,
    const std::vector<PortalCellRuntime>& cells, const std::vector<CellReach>& reaches, CellGrid& grid,
    std::span<const int32_t> allCells, std::vector<int32_t>& nearScratch, bool measureAll, Placement& placement,
    std::vector<Candidate>& out)
{
    const bool perBuild = placement.perBuild;
    placement = {};
    placement.perBuild = perBuild;
    if (source == BoxSource::Skip)
        return;
    placement.placed = true;
    const bool hasBox = source == BoxSource::Box;
    placement.hasBox = hasBox;
    Vector3 reference;
    if (hasBox) {
        reference = (box.min + box.max) * 0.5f;
    } else if (const Transform* transform = entry.entity->getTransform()) {
        reference = transform->getPosition();
    }
    placement.reference = reference;
    const Vector3 boxSize = hasBox ? box.max - box.min : Vector3::Zero;
    const float reachOfBox = hasBox ? boxSize.length() * 0.5f : 0.0f;
    const Vector3 extents {std::fabs(boxSize.x) * 0.5f, std::fabs(boxSize.y) * 0.5f, std::fabs(boxSize.z) * 0.5f};
    placement.half = {std::max(extents.x, 0.001f) + kMembershipPad, std::max(extents.y, 0.001f) + kMembershipPad,
        std::max(extents.z, 0.001f) + kMembershipPad};

    // Exact tests only for the cells a coarse world test cannot rule out.
    std::span<const int32_t> nearCells;
    if (!grid.query(reference, extents, nearScratch, nearCells))
        nearCells = allCells;
    const size_t first = out.size();
    placement.firstCandidate = static_cast<uint32_t>(first);
    bool outsideAll = hasBox;
    const bool referenceFinite = std::isfinite(reference.x) && std::isfinite(reference.y) && std::isfinite(reference.z);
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
        const bool needOverlap = hasBox && (!inside || measureAll);
        out.push_back({i, inside, false, needOverlap ? overlapFraction(cells[i], box) : 0.0});
        if (inside)
            outsideAll = false;
    }
    const bool flat = hasBox && boxSize.y <= std::max(0.1f * std::min(boxSize.x, boxSize.z), 0.05f);
    const double threshold = flat ? 0.02 : 0.001;
    for (size_t k = first; k < out.size(); ++k) {
        Candidate& candidate = out[k];
        candidate.member = candidate.centreInside || (hasBox && candidate.overlap >= threshold)
            || (outsideAll && candidate.overlap > 0.0);
        if (candidate.member)
            placement.single = placement.single == Placement::kNoMember ? candidate.cell : Placement::kManyMembers;
    }
    placement.candidateCount = static_cast<uint32_t>(out.size() - first);
}

bool sameBox(const WorldBox& a, const WorldBox& b)
{
    return std::memcmp(&a, &b, sizeof(WorldBox)) == 0;
}

/// Places the entries: anew when the list, a transform, a mesh or a cell's box moved since the last build,
/// else only those whose box others answer for. An entry whose box stayed bit for bit where it was, among
/// unmoved cells, keeps its candidates. `measureAll`: overlaps of every candidate (the records show them).
void refreshPlacements(CacheState& s, const std::vector<PortalCellRuntime>& cells, FirstPersonViewmodelCache* cache,
    bool measureAll)
{
    const uint64_t boundsVersion = BoundsVersion::current();
    const bool sameList = s.placementValid && s.placementList == s.listGeneration;
    bool sameCells = sameList && s.cellShapes.size() == cells.size();
    for (size_t i = 0; sameCells && i < cells.size(); ++i)
        sameCells = CellShape {cells[i].inverseWorld, cells[i].cell->center, cells[i].cell->size} == s.cellShapes[i];
    bool unmoved = sameCells && s.boundsVersion == boundsVersion;
    // While the list and the versions stand still every renderer still holds the mesh noted.
    for (size_t m = 0; unmoved && m < s.meshShapes.size(); ++m)
        unmoved = s.meshShapes[m].matches();

    s.buildCandidates.clear();
    if (unmoved) {
        for (const uint32_t k : s.perBuildEntries) {
            Placement& placement = s.placements[k];
            WorldBox box;
            const BoxSource source = entryBox(s.entries[k], cache, box, nullptr);
            placeEntry(s.entries[k], source, box, cells, s.reaches, *s.grid, s.allCells, s.nearScratch, measureAll,
                placement, s.buildCandidates);
        }
        return;
    }

    s.placementValid = true;
    s.placementList = s.listGeneration;
    s.boundsVersion = boundsVersion;
    if (!sameCells) {
        s.cellShapes.clear();
        s.reaches.clear();
        s.allCells.clear();
        for (const PortalCellRuntime& cell : cells) {
            s.cellShapes.push_back({cell.inverseWorld, cell.cell->center, cell.cell->size});
            s.reaches.push_back(cellReach(cell));
            s.allCells.push_back(static_cast<int32_t>(s.allCells.size()));
        }
    }

    // Boxes first, in a short loop over the scattered entities (their reads overlap).
    std::swap(s.boxes, s.previousBoxes);
    s.boxes.resize(s.entries.size());
    s.meshShapes.clear();
    Vector3 typicalExtents;
    size_t boxCount = 0;
    constexpr size_t kPrefetchAhead = 8;
    for (size_t k = 0; k < s.entries.size(); ++k) {
        if (k + kPrefetchAhead < s.entries.size()) {
            const EntityEntry& ahead = s.entries[k + kPrefetchAhead];
            __builtin_prefetch(ahead.entity->getTransform());
            __builtin_prefetch(ahead.meshRenderer);
        }
        auto& [source, box] = s.boxes[k];
        source = entryBox(s.entries[k], cache, box, &s.meshShapes);
        if (source == BoxSource::Box) {
            const Vector3 size = box.max - box.min;
            typicalExtents += Vector3 {std::fabs(size.x), std::fabs(size.y), std::fabs(size.z)};
            ++boxCount;
        } else {
            // Without a box the entity stands at its position: that is what the next build compares.
            const Transform* transform = s.entries[k].entity->getTransform();
            box.min = box.max = transform ? transform->getPosition() : Vector3::Zero;
        }
    }
    // Entities up to twice the mean box size look in one bucket of the grid; unmoved cells keep theirs, which
    // answers for boxes of any size.
    if (!sameCells) {
        if (boxCount)
            typicalExtents = typicalExtents / static_cast<float>(boxCount);
        s.grid.emplace(s.reaches, typicalExtents);
    }

    std::swap(s.candidates, s.previousCandidates);
    s.candidates.clear();
    s.perBuildEntries.clear();
    s.placements.resize(s.entries.size());
    for (size_t k = 0; k < s.entries.size(); ++k) {
        const EntityEntry& entry = s.entries[k];
        const auto& [source, box] = s.boxes[k];
        const bool perBuild = entry.boxFromOthers
            || (entry.meshRenderer && entry.meshRenderer->getMesh() && entry.meshRenderer->getMesh()->hasSkinWeights);
        Placement& placement = s.placements[k];
        const bool keep = sameCells && !perBuild && !placement.perBuild && s.previousBoxes[k].first == source
            && sameBox(s.previousBoxes[k].second, box);
        if (keep) {
            const auto from = s.previousCandidates.begin() + placement.firstCandidate;
            placement.firstCandidate = static_cast<uint32_t>(s.candidates.size());
            s.candidates.insert(s.candidates.end(), from, from + placement.candidateCount);
            continue;
        }
        placement.perBuild = perBuild;
        if (perBuild)
            s.perBuildEntries.push_back(static_cast<uint32_t>(k));
        placeEntry(entry, source, box, cells, s.reaches, *s.grid, s.allCells, s.nearScratch, measureAll, placement,
            perBuild ? s.buildCandidates : s.candidates);
    }
    // Renderers sharing a mesh sit side by side as often as not; the list keeps one note of each mesh.
    std::sort(s.meshShapes.begin(), s.meshShapes.end(),
        [](const MeshShape& a, const MeshShape& b) { return a.mesh < b.mesh; });
    s.meshShapes.erase(std::unique(s.meshShapes.begin(), s.meshShapes.end(),
                           [](const MeshShape& a, const MeshShape& b) { return a.mesh == b.mesh; }),
        s.meshShapes.end());
}

} // namespace

PortalVisibilityResult BuildPortalVisibility(const Scene* scene, const Vector3& cameraPosition,
    const std::array<Vector4, 6>& frustumPlanes, FirstPersonViewmodelCache* cache,
    GpuMemoryDiagnostics* diagnostics, PortalVisibilityCache* reuse)
{
    PortalVisibilityResult result;
    if (diagnostics)
        diagnostics->residencyContext["portal_status"] = "no_active_cells";
    if (!scene)
        return result;

    // Records show every overlap, so a build with them keeps nothing.
    std::unique_ptr<PortalVisibilityCache::State> own;
    if (!reuse || diagnostics)
        own = std::make_unique<PortalVisibilityCache::State>();
    PortalVisibilityCache::State& kept = own ? *own : reuse->state();
    refreshList(kept, *scene);
    const std::vector<Listed>& listed = kept.listed;
    const std::unordered_map<std::string, int32_t>& cellByUuid = kept.cellByUuid;

    // Cells.
    std::vector<PortalCellRuntime> cells;
    cells.reserve(kept.cells.size());
    for (size_t i = 0; i < kept.cells.size(); ++i) {
        const auto& [entity, cell] = kept.cells[i];
        PortalCellRuntime runtime;
        runtime.entity = entity;
        runtime.cell = cell;
        runtime.world = worldMatrixOf(*entity);
        runtime.inverseWorld = runtime.world.inversedAffine();
        runtime.uuid = kept.cellUuids[i];
        runtime.worldCenter = runtime.world.transformPoint(cell->center);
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
    for (const Listed& item : kept.portals) {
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
    portals.reserve(kept.portals.size());
    for (const auto& [entity, cell, portal] : kept.portals) {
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
    refreshPlacements(kept, cells, cache, diagnostics != nullptr);
    std::vector<Candidate> merged;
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
    auto flagsOf = [](bool resident, bool streams, bool near, bool visible, bool doorExempt) {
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
        return flags;
    };
    // A box is seen when it lies inside every plane of one of the cell's narrowed views. The planes added last
    // (the farthest opening) cut the most, so the test starts there.
    auto seenIn = [](const CellState& cell, const Placement& placed) {
        return !placed.hasBox || cell.frustums.empty()
            || std::any_of(cell.frustums.begin(), cell.frustums.end(), [&](const std::vector<Vector4>& planes) {
                   return std::none_of(planes.rbegin(), planes.rend(),
                       [&](const Vector4& plane) { return boxOutside(plane, placed.reference, placed.half); });
               });
    };
    // What a member of one cell alone is, seen or not: most entities are such members.
    struct CellOutcome {
        int32_t quality;
        float unloadDelay;
        uint8_t seenFlags;
        uint8_t hiddenFlags;
        bool visible;
    };
    std::vector<CellOutcome> outcomes(cells.size());
    for (int32_t i = 0; i < cellCount; ++i) {
        const CellState& cell = state[i];
        const VisibilityCell& authored = *cells[i].cell;
        const bool resident = cell.residentDistance >= 0;
        const bool near = resident && cell.residentDistance < kNearDistance;
        const bool streams = authored.streamResources;
        outcomes[static_cast<size_t>(i)] = {cell.level ? std::max(kTextureResidencyCold, *cell.level) : kTextureResidencyCold,
            std::max(1.0f, authored.unloadDelay), flagsOf(resident, streams, near, true, false),
            flagsOf(resident, streams, near, false, false), cell.visible};
    }

    std::vector<UUID>& ids = kept.frameIds;
    std::vector<uint8_t>& memberFlags = kept.frameFlags;
    std::vector<int32_t>& qualities = kept.frameQualities;
    std::vector<float>& delays = kept.frameDelays;
    // Sized for every entry up front (a resize keeps the capacity of earlier builds), cut to the members after.
    // A UUID made without a value draws a random one: new slots take 0 instead.
    ids.resize(kept.entries.size(), UUID(0));
    memberFlags.resize((kept.entries.size() + 63) / 64 * 64);
    qualities.resize(kept.entries.size());
    delays.resize(kept.entries.size());
    size_t memberCount = 0;
    auto add = [&](UUID id, float unloadDelay, int32_t quality, uint8_t flags) {
        ids[memberCount] = id;
        delays[memberCount] = unloadDelay;
        qualities[memberCount] = quality;
        memberFlags[memberCount] = flags;
        ++memberCount;
    };

    for (size_t k = 0; k < kept.entries.size(); ++k) {
        const Placement& placed = kept.placements[k];
        if (!placed.placed)
            continue;
        const EntityEntry& entry = kept.entries[k];
        const Entity* entity = entry.entity;
        uint32_t doorMask = 0;
        if (!doorMasks.empty()) {
            const auto found = doorMasks.find(entity);
            doorMask = found == doorMasks.end() ? 0 : found->second;
        }
        if (!doorMask && !entry.doorCandidate && !diagnostics) {
            if (placed.single == Placement::kNoMember)
                continue;
            if (placed.single >= 0) {
                const CellOutcome& outcome = outcomes[static_cast<size_t>(placed.single)];
                const bool visible = outcome.visible && seenIn(state[placed.single], placed);
                add(entry.id, outcome.unloadDelay, outcome.quality, visible ? outcome.seenFlags : outcome.hiddenFlags);
                continue;
            }
        }

        const bool hasBox = placed.hasBox;
        const std::vector<Candidate>& pool = placed.perBuild ? kept.buildCandidates : kept.candidates;
        std::span<const Candidate> candidates(pool.data() + placed.firstCandidate, placed.candidateCount);
        // Door masks reach cells the coarse test dropped.
        if (doorMask) {
            merged.assign(candidates.begin(), candidates.end());
            for (int32_t i = 0; i < std::min(cellCount, 32); ++i) {
                if ((doorMask & (1u << i))
                    && std::none_of(merged.begin(), merged.end(), [i](const Candidate& c) { return c.cell == i; }))
                    merged.push_back({i, false, false, 0.0});
            }
            std::sort(merged.begin(), merged.end(), [](const Candidate& a, const Candidate& b) { return a.cell < b.cell; });
            candidates = merged;
        }

        int32_t quality = kTextureResidencyCold;
        bool streams = true, resident = false, near = false, visible = false, member = false;
        float unloadDelay = 1.0f;
        json memberships;
        if (diagnostics)
            memberships = json::array();
        for (const Candidate& candidate : candidates) {
            const int32_t i = candidate.cell;
            const bool forced = i < 32 && (doorMask & (1u << i));
            if (!forced && !candidate.member)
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
            if (cell.visible && !visible)
                visible = seenIn(cell, placed);
            if (diagnostics)
                memberships.push_back({{"cell_uuid", cells[i].uuid}, {"center_inside", candidate.centreInside},
                    {"overlap_fraction", candidate.overlap}, {"forced_blocker_membership", forced}});
        }

        // Only a hidden member looks at the exemption, and only door hierarchies can have it.
        const bool doorExempt = entry.doorCandidate && (diagnostics || (member && !visible))
            && IsDoorHierarchyEntity(entity, &doorTypes);
        if (diagnostics) {
            diagnostics->entities[entity->getUUIDString()] = {{"membership_evaluated", true},
                {"memberships", std::move(memberships)}, {"has_bounds", hasBox},
                {"belongs_to_visible_volume", visible}, {"belongs_to_resident_cell", resident},
                {"all_memberships_allow_streaming", streams}, {"belongs_to_any_cell", member},
                {"door_hierarchy_exemption", doorExempt}, {"unload_delay_seconds", unloadDelay}};
        }
        if (member)
            add(entry.id, unloadDelay, quality, flagsOf(resident, streams, near, visible, doorExempt));
    }

    // Every set holds members only: they share one index of the members and keep a bit each.
    ids.resize(memberCount);
    if (own) {
        // Nothing is kept: the list moves into the index.
        kept.members = std::make_shared<const UUIDIndex>(std::move(ids));
    } else if (!kept.members || kept.memberIds != ids) {
        kept.memberIds = ids;
        kept.members = std::make_shared<const UUIDIndex>(kept.memberIds);
    }
    const std::shared_ptr<const UUIDIndex>& members = kept.members;
    for (UUIDSet* set : {&result.nonResident, &result.keepResident, &result.preloadTail, &result.streamingDisabled,
             &result.streamingManaged, &result.textureOnlyHidden, &result.hiddenEntities, &result.evictionCandidates,
             &result.tailResident})
        *set = UUIDSet(members);
    result.hiddenTargetQuality = UUIDMap<int32_t>(members);
    result.unloadDelaySeconds = UUIDMap<float>(members);
    if (!members->repeats()) {
        // Positions are the classification order: each set takes 64 members per step. Eight flag bytes at a
        // time become eight bits of each flag's word: the multiply gathers bit 0 of every byte into the top byte.
        std::array<UUIDSet*, 8> byFlag {&result.nonResident, &result.keepResident, &result.preloadTail,
            &result.streamingDisabled, &result.textureOnlyHidden, &result.hiddenEntities, &result.evictionCandidates,
            &result.tailResident};
        // The bytes past the members read as no flags.
        std::fill(memberFlags.begin() + static_cast<std::ptrdiff_t>(memberCount), memberFlags.end(), uint8_t(0));
        constexpr uint64_t kLowBits = 0x0101010101010101ull;
        constexpr uint64_t kGather = 0x0102040810204080ull;
        for (size_t word = 0; word * 64 < memberCount; ++word) {
            const size_t first = word * 64;
            const size_t count = std::min<size_t>(64, memberCount - first);
            std::array<uint64_t, 8> bits {};
            for (size_t group = 0; group < 8; ++group) {
                uint64_t bytes;
                std::memcpy(&bytes, memberFlags.data() + first + group * 8, sizeof(bytes));
                if (!bytes)
                    continue;
                for (size_t f = 0; f < bits.size(); ++f)
                    bits[f] |= ((((bytes >> f) & kLowBits) * kGather) >> 56) << (group * 8);
            }
            for (size_t f = 0; f < bits.size(); ++f) {
                if (bits[f])
                    byFlag[f]->insertIndexedWord(word, bits[f]);
            }
            const uint64_t all = count == 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1;
            result.streamingManaged.insertIndexedWord(word, all & ~bits[3]);
            result.hiddenTargetQuality.assignIndexedWord(word, all, [&](size_t position) { return qualities[position]; });
            result.unloadDelaySeconds.assignIndexedWord(word, bits[0], [&](size_t position) { return delays[position]; });
        }
    } else {
        for (size_t k = 0; k < memberCount; ++k) {
            const size_t position = members->positionOf(k);
            const uint8_t flags = memberFlags[k];
            if (flags & kNonResident) {
                result.nonResident.insertIndexed(position);
                result.unloadDelaySeconds.assignIndexed(position, delays[k]);
            }
            if (flags & kKeepResident)
                result.keepResident.insertIndexed(position);
            if (flags & kPreloadTail)
                result.preloadTail.insertIndexed(position);
            if (flags & kStreamingDisabled)
                result.streamingDisabled.insertIndexed(position);
            else
                result.streamingManaged.insertIndexed(position);
            result.hiddenTargetQuality.assignIndexed(position, qualities[k]);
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
