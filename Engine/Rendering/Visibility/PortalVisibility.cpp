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
    bool usable = false;
};

CellReach cellReach(const PortalCellRuntime& cell)
{
    CellReach reach;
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
    reach.usable = std::isfinite(reach.radius) && std::isfinite(reach.spread);
    return reach;
}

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
    result.hiddenEntities.reserve(listed.size());
    result.evictionCandidates.reserve(listed.size());
    result.streamingManaged.reserve(listed.size());
    result.keepResident.reserve(listed.size());
    result.nonResident.reserve(listed.size());
    result.unloadDelaySeconds.reserve(listed.size());
    result.hiddenTargetQuality.reserve(listed.size());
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
        for (const PortalRuntime& portal : portals) {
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
        for (const PortalRuntime& portal : portals) {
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
    std::vector<int32_t> candidates;
    candidates.reserve(cells.size());
    std::vector<uint8_t> centreInside(cells.size());
    std::vector<double> overlaps(cells.size());

    for (const auto& [entity, ownCell, ownPortal] : listed) {
        if (ownCell || ownPortal)
            continue;
        WorldBox box;
        const BoxSource source = entityBox(*entity, cache, box);
        if (source == BoxSource::Skip)
            continue;
        const bool hasBox = source == BoxSource::Box;
        Vector3 reference;
        if (hasBox) {
            reference = (box.min + box.max) * 0.5f;
        } else if (const Transform* transform = entity->getTransform()) {
            reference = transform->getPosition();
        }
        const Vector3 boxSize = hasBox ? box.max - box.min : Vector3::Zero;
        const float reachOfBox = hasBox ? boxSize.length() * 0.5f : 0.0f;

        // Exact tests only for the cells a coarse world test cannot rule out.
        candidates.clear();
        bool outsideAll = hasBox;
        for (int32_t i = 0; i < cellCount; ++i) {
            const CellReach& reach = reaches[i];
            if (reach.usable) {
                const float limit = reach.radius + reach.spread * reachOfBox;
                if ((reference - reach.center).lengthSquared() > limit * limit) {
                    centreInside[i] = 0;
                    overlaps[i] = 0.0;
                    continue;
                }
            }
            centreInside[i] = insideCell(cells[i], reference, kMemberMargin) ? 1 : 0;
            overlaps[i] = hasBox ? overlapFraction(cells[i], box) : 0.0;
            if (centreInside[i])
                outsideAll = false;
            candidates.push_back(i);
        }
        const bool doorExempt = IsDoorHierarchyEntity(entity);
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
                if ((doorMask & (1u << i)) && std::find(candidates.begin(), candidates.end(), i) == candidates.end())
                    candidates.push_back(i);
            }
            std::sort(candidates.begin(), candidates.end());
        }

        int32_t quality = kTextureResidencyCold;
        bool streams = true, resident = false, near = false, visible = false, member = false;
        float unloadDelay = 1.0f;
        json memberships = diagnostics ? json::array() : json();
        const Vector3 half = {std::max(std::fabs(boxSize.x) * 0.5f, 0.001f) + kMembershipPad,
            std::max(std::fabs(boxSize.y) * 0.5f, 0.001f) + kMembershipPad,
            std::max(std::fabs(boxSize.z) * 0.5f, 0.001f) + kMembershipPad};
        for (int32_t i : candidates) {
            const bool forced = i < 32 && (doorMask & (1u << i));
            const bool isMember = forced || centreInside[i] || (hasBox && overlaps[i] >= threshold)
                || (outsideAll && overlaps[i] > 0.0);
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
                memberships.push_back({{"cell_uuid", cells[i].uuid}, {"center_inside", centreInside[i] != 0},
                    {"overlap_fraction", overlaps[i]}, {"forced_blocker_membership", forced}});
        }

        if (diagnostics) {
            diagnostics->entities[entity->getUUIDString()] = {{"membership_evaluated", true},
                {"memberships", std::move(memberships)}, {"has_bounds", hasBox},
                {"belongs_to_visible_volume", visible}, {"belongs_to_resident_cell", resident},
                {"all_memberships_allow_streaming", streams}, {"belongs_to_any_cell", member},
                {"door_hierarchy_exemption", doorExempt}, {"unload_delay_seconds", unloadDelay}};
        }
        if (!member)
            continue;

        const std::string& uuid = entity->getUUIDString();
        if (!resident && streams) {
            result.nonResident.insert(uuid);
            result.unloadDelaySeconds[uuid] = unloadDelay;
            result.streamingManaged.insert(uuid);
        } else {
            result.keepResident.insert(uuid);
            if (resident && !near && streams)
                result.preloadTail.insert(uuid);
            if (streams)
                result.streamingManaged.insert(uuid);
            else
                result.streamingDisabled.insert(uuid);
        }
        result.hiddenTargetQuality[uuid] = quality;
        if (visible)
            continue;
        if (doorExempt) {
            result.textureOnlyHidden.insert(uuid);
            continue;
        }
        result.hiddenEntities.insert(uuid);
        // Its unload delay was written with `nonResident` above.
        if (!resident && streams)
            result.evictionCandidates.insert(uuid);
        if (resident && streams && !near)
            result.tailResident.insert(uuid);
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
