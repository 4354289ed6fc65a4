/*
 * Steers one creature on two levels: a breadth-first route through the portals between visibility
 * cells, and a budgeted grid search that finds walkable ground to the next route point. `update`
 * runs each step in order: it binds the scene, asks doors to open, refreshes the route, picks a
 * steering point, then follows or rebuilds the path, and returns the x/z point to walk to. The
 * creature's own position as an answer means stand still. Route, path, search nodes and timers
 * persist between calls, so a search can spread over several updates. Positions are body centres,
 * about half the controller height above the floor.
 */
#include "Gameplay/Creatures/CreatureNavigation.h"

#include "Gameplay/Creatures/CreatureCells.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Visibility/VisibilityCell.h"
#include "Scene/Components/Visibility/VisibilityPortal.h"
#include "Scene/Entity.h"
#include "Scene/NavigationDoor.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Gameplay/Shared/GameplayMath.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace Solvarin {

namespace {

using Math::Vector2;
using Math::Vector3;

// Creature queries leave out layer 7 and the dead-character bit.
uint32_t queryMask(const CharacterController& controller)
{
    return controller.collisionMask & 0x7FFFFF7Fu;
}

uint64_t gridKey(int32_t gx, int32_t gz)
{
    // Each coordinate goes through uint32_t first, so a negative `gz` cannot sign-extend into the
    // upper half that holds `gx`: (1, -1) becomes 0x00000001FFFFFFFF.
    return (static_cast<uint64_t>(static_cast<uint32_t>(gx)) << 32) | static_cast<uint32_t>(gz);
}

Vector2 planar(const Vector3& p)
{
    // The result's second component is the world z; height is dropped.
    return {p.x, p.z};
}

// Straight steps come before diagonals. Nothing here stops a diagonal from cutting a corner; the
// `segment` test in `expand` decides that.
constexpr int32_t kNeighbours[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

} // namespace

bool CreatureNavigation::isExcluded(const std::string& cell) const
{
    // An empty name means the position lies in no known cell, and such a position is never
    // excluded.
    return !cell.empty() && std::find(excludedCells.begin(), excludedCells.end(), cell) != excludedCells.end();
}

const VisibilityPortal* CreatureNavigation::portalComponent(const Portal& portal) const
{
    Entity* entity = scene ? CreatureCells::entityNamed(*scene, portal.id) : nullptr;
    const auto* component = entity ? entity->getComponent<VisibilityPortal>() : nullptr;
    // The stored pointer is only compared, not read, until the lookup by id has shown that the
    // entity still carries this same component. A removed or replaced portal answers null.
    return component == portal.portal ? component : nullptr;
}

void CreatureNavigation::bind(
    Scene* owner, Entity* creature, const CharacterController* controller, const PhysicsWorld* world)
{
    // Comparing the UUID as well as the address catches a different scene allocated where the old
    // one was. For the same scene the call returns here, so cells, portals and door leaves are
    // gathered once, and the portals stay filtered by the radius and height of the controller
    // passed that first time.
    if (!owner || (owner == scene && owner->getUUID().value() == sceneId))
        return;
    scene = owner;
    sceneId = owner->getUUID().value();
    cells.clear();
    portals.clear();
    route.clear();
    path.clear();
    nodes.clear();
    goalCell.clear();
    routedFrom.clear();
    pendingDoor.clear();
    searching = blockedByDoor = false;
    repathTimer = checkTimer = 0.0f;
    routeIndex = pathIndex = 0;
    stuckArmed = fineGrid = false;
    stuckTime = 0.0f;
    doorByLeaf = CreatureCells::doorLeaves(*owner);
    const float r = controller ? controller->radius : 0.0f;
    const float h = controller ? controller->height : 0.0f;
    for (const auto& entity : owner->getEntities()) {
        if (!entity)
            continue;
        // Pointer and id are kept together so that later lookups can confirm the pointer before
        // they read through it.
        if (auto* cell = entity->getComponent<VisibilityCell>())
            cells.push_back({entity.get(), cell, entity->getUUIDString()});
        auto* portal = entity->getComponent<VisibilityPortal>();
        if (!portal || portal->cellA.empty() || portal->cellB.empty() || !controller || !world)
            continue;
        const Vector3 centre = entity->getTransform()->getWorldMatrix().transformPoint(portal->center);
        const Vector3 forward = entity->getTransform()->getRotation() * Vector3::Forward;
        PhysicsRaycastHit hit;
        // The floor is probed just beyond the doorway plane, at radius + 0.2 along its forward. A
        // normal with y below 0.6 is steeper than about 53 degrees and does not count as floor, so
        // the portal is left out.
        if (!world->raycast(centre + forward * (r + 0.2f), Vector3::Down, 8.0f, hit, queryMask(*controller), false,
                creature)
            || hit.normal.y < 0.6f)
            continue;
        const float floorY = hit.point.y;
        // Doorway sill above the floor, too narrow or too low for this creature.
        if ((centre.y - portal->size.y * 0.5f) - floorY > 0.65f || portal->size.x < 2.0f * r + 0.15f
            || portal->size.y < h + 0.1f)
            continue;
        Portal usable;
        usable.portal = portal;
        Entity* blocker = CreatureCells::entityNamed(*owner, portal->blockerEntity);
        // The door is remembered by id only if it is available now. With an empty `door`,
        // `portalAllowed` relies on the portal's own open flag.
        if (CreatureCells::availableDoor(blocker))
            usable.door = blocker->getUUIDString();
        usable.cellA = portal->cellA;
        usable.cellB = portal->cellB;
        // The walk point is lifted from the floor to body-centre height, to match the positions
        // `floor` produces. With a height of 1.8 it lies 0.945 above the hit.
        usable.position = {centre.x, floorY + h * 0.5f + 0.045f, centre.z};
        usable.forward = forward;
        usable.id = entity->getUUIDString();
        portals.push_back(std::move(usable));
    }
}

std::string CreatureNavigation::cellName(const Math::Vector3& position) const
{
    if (!scene)
        return {};
    const Cell* best = nullptr;
    const VisibilityCell* winner = nullptr;
    for (const Cell& entry : cells) {
        // Cells removed since the model was built are skipped, never read.
        Entity* entity = CreatureCells::entityNamed(*scene, entry.id);
        const auto* cell = entity == entry.entity && entity ? entity->getComponent<VisibilityCell>() : nullptr;
        if (!cell || cell != entry.cell || !CreatureCells::contains(*entity, *cell, position))
            continue;
        // Cells may overlap: the higher priority wins, then the smaller footprint, and on a full
        // tie the earlier entry stays.
        if (!winner || cell->priority > winner->priority
            || (cell->priority == winner->priority
                && CreatureCells::footprint(*cell) < CreatureCells::footprint(*winner))) {
            winner = cell;
            best = &entry;
        }
    }
    return best ? best->id : std::string {};
}

std::string CreatureNavigation::cellAt(const Math::Vector3& position) const
{
    return cellName(position);
}

Math::Vector3 CreatureNavigation::cellCentre(const std::string& id) const
{
    for (const Cell& entry : cells) {
        if (entry.id != id)
            continue;
        Entity* entity = scene ? CreatureCells::entityNamed(*scene, entry.id) : nullptr;
        const auto* cell = entity == entry.entity && entity ? entity->getComponent<VisibilityCell>() : nullptr;
        if (cell && cell == entry.cell)
            return entity->getTransform()->getWorldMatrix().transformPoint(cell->center);
    }
    // An unknown or removed cell yields the zero vector, which a caller cannot tell from a real
    // centre at the origin.
    return {};
}

bool CreatureNavigation::portalAllowed(const Portal& portal) const
{
    if (isExcluded(portal.cellA) || isExcluded(portal.cellB))
        return false;
    // An available door overrides the portal's open flag. A closed but unlocked door therefore
    // counts as passable, because `update` asks it to open on the way; only a lock closes the
    // route.
    if (NavigationDoor* door = scene ? CreatureCells::availableDoor(CreatureCells::entityNamed(*scene, portal.door))
                                     : nullptr)
        return !door->navigationLocked();
    const VisibilityPortal* component = portalComponent(portal);
    return component && component->open;
}

// Breadth-first over the cells, so the chain has the fewest portals, not the shortest walk. Equal
// `from` and `to` succeed with an empty chain; on failure `chain` is left untouched.
bool CreatureNavigation::routeBetween(const std::string& from, const std::string& to, std::vector<size_t>* chain) const
{
    struct Entry {
        std::string cell;
        int32_t parent;
        size_t portal;
    };
    std::vector<Entry> frontier {{from, -1, 0}};
    for (size_t next = 0; next < frontier.size(); ++next) {
        if (frontier[next].cell == to) {
            if (chain) {
                chain->clear();
                // Parents lead back to the start entry, whose parent is -1 and whose portal index
                // is a mere filler. With A to B through portal 2 and B to C through portal 5 this
                // collects 5, 2, and the reversal gives 2, 5.
                for (int32_t at = static_cast<int32_t>(next); frontier[at].parent >= 0; at = frontier[at].parent)
                    chain->push_back(frontier[at].portal);
                std::reverse(chain->begin(), chain->end());
            }
            return true;
        }
        // A copy, because `push_back` below may reallocate `frontier` and leave a reference
        // dangling.
        const std::string cell = frontier[next].cell;
        for (size_t i = 0; i < portals.size(); ++i) {
            const Portal& portal = portals[i];
            const std::string* other = nullptr;
            if (portal.cellA == cell)
                other = &portal.cellB;
            else if (portal.cellB == cell)
                other = &portal.cellA;
            if (!other || !portalAllowed(portal))
                continue;
            const bool reached = std::any_of(
                frontier.begin(), frontier.end(), [&](const Entry& entry) { return entry.cell == *other; });
            if (!reached)
                frontier.push_back({*other, static_cast<int32_t>(next), i});
        }
    }
    return false;
}

bool CreatureNavigation::floor(Entity* creature, const Math::Vector3& point, const CharacterController& controller,
    const PhysicsWorld& world, Math::Vector3& out) const
{
    // Exclusion is tested for the probe and again for the standing point, since the drop to the
    // floor can end in another cell. With no excluded cells both lookups are skipped.
    if (!excludedCells.empty() && isExcluded(cellName(point)))
        return false;
    const float h = controller.height;
    PhysicsRaycastHit hit;
    // The ray starts 0.65 above the point and ends half the height + 1.15 below it. For a body
    // centre with its feet on the floor, that accepts a drop of about 1.15 and a rise of up to
    // 0.65 above the centre.
    if (!world.raycast(point + Vector3::Up * 0.65f, Vector3::Down, h * 0.5f + 1.8f, hit, queryMask(controller), false,
            creature)
        || hit.normal.y < 0.6f)
        return false;
    out = hit.point + Vector3::Up * (h * 0.5f + controller.skinWidth + 0.025f);
    return excludedCells.empty() || !isExcluded(cellName(out));
}

// Tells whether the body can walk straight from `from` to `to`: first the floor is sampled along
// the line, then a capsule is swept for walls. It overwrites `m_hits` and widens the capsule by
// the current `clearance`.
bool CreatureNavigation::segment(Entity* creature, const Math::Vector3& from, const Math::Vector3& to,
    const CharacterController& controller, const PhysicsWorld& world)
{
    const float c = horizontalDistance(from, to);
    if (c < 0.05f)
        return std::abs(to.y - from.y) < 1.0f;
    const int32_t n = std::clamp(static_cast<int32_t>(std::ceil(c)), 1, kMaxSegmentSamples);
    // The allowed height change grows with the sample spacing, with a minimum of 0.85. A distance
    // of 3.4 gives four samples 0.85 apart and a tolerance of 0.935; a distance of 0.5 gives one
    // sample and the minimum.
    const float tolerance = std::max(c / static_cast<float>(n) * 1.1f, 0.85f);
    float y = from.y;
    Vector3 last = from;
    for (int32_t i = 1; i <= n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n);
        Vector3 probe = Vector3::Lerp(from, to, t);
        // On short segments the probe follows the floor found so far instead of the interpolated
        // height, so an inexact height in `to` does not spoil the samples.
        if (c <= 1.6f)
            probe.y = y;
        Vector3 standing;
        if (!floor(creature, probe, controller, world, standing) || std::abs(standing.y - y) > tolerance)
            return false;
        y = standing.y;
        last = standing;
    }
    const Vector3 travel = last - from;
    if (travel.lengthSquared() < 0.001f)
        return true;
    const float length = travel.length();
    const float so = controller.stepOffset;
    // The centre is raised and the height cut so that the capsule's bottom rises by step offset +
    // 0.06 while its top sinks by 0.02. With a step offset of 0.3 the bottom clears 0.36, so
    // ledges the controller can step over are not taken for walls.
    world.capsuleCastAll(from + Vector3::Up * ((so + 0.04f) * 0.5f), std::max(controller.radius + clearance, 0.08f),
        controller.height - so - 0.08f, travel / length, length, m_hits, queryMask(controller), false, creature);
    // Only walls facing the motion block; floors and slopes do not.
    return std::none_of(m_hits.begin(), m_hits.end(),
        [&](const PhysicsRaycastHit& hit) { return hit.normal.y < 0.6f && travel.dot(hit.normal) < -0.001f; });
}

// Forgets route, path and search but keeps the cells, portals and door leaves that `bind`
// gathered, so steering starts afresh without reading the scene again.
void CreatureNavigation::clearSteering()
{
    route.clear();
    path.clear();
    nodes.clear();
    routeIndex = pathIndex = 0;
    goalCell.clear();
    routedFrom.clear();
    pendingDoor.clear();
    searching = false;
    repathTimer = checkTimer = 0.0f;
    stuckTime = 0.0f;
    stuckArmed = fineGrid = false;
    blockedByDoor = false;
}

void CreatureNavigation::setExcludedCells(const std::vector<std::string>& list)
{
    // An unchanged list keeps the current path, so repeating the call costs no new search. The
    // comparison is ordered: the same names in another order count as a change.
    if (list == excludedCells)
        return;
    excludedCells = list;
    clearSteering();
    nodeIndex.clear();
    searchTarget = {};
    portalState = 0;
}

bool CreatureNavigation::inExcludedCell(Entity* creature, const Math::Vector3& position)
{
    Scene* owner = creature ? creature->getScene() : nullptr;
    const PhysicsWorld* world = owner ? owner->getPhysicsWorld() : nullptr;
    const auto* controller = creature ? creature->getComponent<CharacterController>() : nullptr;
    if (excludedCells.empty() || !world || !controller)
        return false;
    // The cells must be those of the creature's present scene before `cellName` can answer.
    bind(owner, creature, controller, world);
    return isExcluded(cellName(position));
}

bool CreatureNavigation::canReachGoal(Entity* creature, const Math::Vector3& goal)
{
    Scene* owner = creature ? creature->getScene() : nullptr;
    const PhysicsWorld* world = owner ? owner->getPhysicsWorld() : nullptr;
    const auto* controller = creature ? creature->getComponent<CharacterController>() : nullptr;
    if (!world || !controller)
        return false;
    bind(owner, creature, controller, world);
    const std::string goalIn = cellName(goal);
    if (isExcluded(goalIn))
        return false;
    const std::string from = cellName(creature->getTransform()->getPosition());
    // With either position outside the known cells there is no graph to consult, so the goal
    // counts as reachable. The answer covers cells and portals only; no walk inside a cell is
    // tested.
    if (from.empty() || goalIn.empty() || from == goalIn)
        return true;
    return routeBetween(from, goalIn, nullptr);
}

// Looks at open and closed nodes alike and answers -1 when there are none. Ties keep the lower
// index, so the start node 0 wins unless another node is truly nearer the goal.
int32_t CreatureNavigation::lowestH() const
{
    int32_t best = -1;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (best < 0 || nodes[i].h < nodes[best].h)
            best = static_cast<int32_t>(i);
    }
    return best;
}

std::vector<Math::Vector3> CreatureNavigation::chainTo(int32_t node) const
{
    std::vector<Vector3> chain;
    // Stops before node 0, as the creature already stands at the start; node 0 itself gives an
    // empty chain. If 7 has parent 3 and 3 has parent 0, the result is the positions of 3, then 7.
    for (int32_t at = node; at > 0; at = nodes[at].parent)
        chain.push_back(nodes[at].position);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

void CreatureNavigation::beginSearch(Entity*, const Math::Vector3& start, const Math::Vector3& goal)
{
    searchOrigin = start;
    searchGoal = goal;
    nodes.clear();
    nodeIndex.clear();
    gridStep = fineGrid ? 0.1f : 1.0f;
    // Near a doorway the coarse grid steps over it: search on the fine grid laid through the doorway.
    const Portal* snap = nullptr;
    float nearest = 0.0f;
    for (const Portal& portal : portals) {
        if (isExcluded(portal.cellA) || isExcluded(portal.cellB))
            continue;
        const float fromStart = horizontalDistance(portal.position, start);
        if (fromStart < 4.5f && horizontalDistance(portal.position, goal) < 2.5f
            && std::abs(portal.position.y - start.y) < 1.2f && (!snap || fromStart < nearest)) {
            snap = &portal;
            nearest = fromStart;
        }
    }
    if (snap) {
        gridStep = 0.1f;
        // Moves the origin by at most 0.05 per axis so that a grid line passes exactly through the
        // doorway point. With the doorway at x = 10.03 and the start at 12.0, 19.7 steps round to
        // 20 and the origin becomes 12.03.
        searchOrigin.x = snap->position.x + std::round((start.x - snap->position.x) / 0.1f) * 0.1f;
        searchOrigin.z = snap->position.z + std::round((start.z - snap->position.z) / 0.1f) * 0.1f;
    }
    // The root keeps the real start position even when the origin was shifted, so the first
    // segments are tested from where the creature stands.
    nodes.push_back({0, 0, -1, start, 0.0f, horizontalDistance(start, goal), false});
    nodeIndex[gridKey(0, 0)] = 0;
    searching = true;
}

// Ends a search that ran out of open nodes or hit the node limit. It settles for the chain to the
// node nearest the goal; if that is the start itself the path stays empty. The short timer allows
// an early retry, but `update` walks a partial path to its end first.
void CreatureNavigation::endSearch()
{
    path.clear();
    pathIndex = 0;
    if (nodes.size() > 1) {
        const int32_t best = lowestH();
        if (best > 0)
            path = chainTo(best);
    }
    searching = false;
    repathTimer = 0.05f;
}

// Runs A* for at most `budget` nodes and leaves the rest for the next call. The cost `g` is the
// walked length in three dimensions, the estimate `h` the horizontal distance to the goal.
void CreatureNavigation::expand(
    Entity* creature, int budget, const CharacterController& controller, const PhysicsWorld& world)
{
    for (int step = 0; step < budget && searching; ++step) {
        int32_t pick = -1;
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (!nodes[i].closed && (pick < 0 || nodes[i].g + nodes[i].h < nodes[pick].g + nodes[pick].h))
                pick = static_cast<int32_t>(i);
        }
        if (pick < 0 || nodes.size() >= kMaxNodes) {
            endSearch();
            return;
        }
        nodes[pick].closed = true;
        ++expansions;
        // A copy, since adding neighbours to `nodes` may move its storage.
        const Node node = nodes[pick];
        // Close to the goal a direct walk is tried, because the goal rarely falls on a grid point.
        // The exact goal then ends the path.
        if (node.h < 1.4f && segment(creature, node.position, searchGoal, controller, world)) {
            path = chainTo(pick);
            path.push_back(searchGoal);
            pathIndex = 0;
            searching = false;
            repathTimer = 0.8f;
            return;
        }
        for (const auto& offset : kNeighbours) {
            const int32_t gx = node.gx + offset[0];
            const int32_t gz = node.gz + offset[1];
            if (gx < -kGridReach || gx > kGridReach || gz < -kGridReach || gz > kGridReach)
                continue;
            const uint64_t key = gridKey(gx, gz);
            const auto known = nodeIndex.find(key);
            // Closed squares are final, and so are those marked -1: a square that failed its floor
            // or segment test is not tried again in this search, even from another neighbour.
            if (known != nodeIndex.end() && (known->second < 0 || nodes[known->second].closed))
                continue;
            const Vector3 probe {searchOrigin.x + gridStep * static_cast<float>(gx), node.position.y,
                searchOrigin.z + gridStep * static_cast<float>(gz)};
            Vector3 standing;
            if (floor(creature, probe, controller, world, standing)
                && segment(creature, node.position, standing, controller, world)) {
                const float g = node.g + (standing - node.position).length();
                if (known == nodeIndex.end()) {
                    nodeIndex[key] = static_cast<int32_t>(nodes.size());
                    nodes.push_back({gx, gz, pick, standing, g, horizontalDistance(standing, searchGoal), false});
                } else if (nodes[known->second].g > g) {
                    // Only cost, parent and position change. The square keeps its x and z, and `h`
                    // is horizontal, so the estimate still holds.
                    Node& open = nodes[known->second];
                    open.g = g;
                    open.parent = pick;
                    open.position = standing;
                }
            } else if (known == nodeIndex.end()) {
                nodeIndex[key] = -1;
            }
        }
    }
}

Math::Vector2 CreatureNavigation::update(Entity* creature, const Math::Vector3& target, float dt, bool largeBody)
{
    Scene* owner = creature ? creature->getScene() : nullptr;
    const PhysicsWorld* worldPointer = owner ? owner->getPhysicsWorld() : nullptr;
    const auto* controllerPointer = creature ? creature->getComponent<CharacterController>() : nullptr;
    // Without a physics world or a controller nothing can be tested, so the target is returned as
    // it is.
    if (!worldPointer || !controllerPointer)
        return planar(target);
    const PhysicsWorld& world = *worldPointer;
    const CharacterController& controller = *controllerPointer;
    const Vector3 p = creature->getTransform()->getPosition();
    bind(owner, creature, &controller, &world);
    const float r = controller.radius;
    // Clearing `routedFrom` matters as much as clearing the route: it lets a new route be planned
    // from the cell the creature is already in.
    const auto dropRoute = [this] {
        route.clear();
        routeIndex = 0;
        routedFrom.clear();
    };

    if (!pendingDoor.empty()) {
        Entity* doorEntity = CreatureCells::entityNamed(*owner, pendingDoor);
        NavigationDoor* door = CreatureCells::availableDoor(doorEntity);
        const Vector3 at = doorEntity ? doorEntity->getTransform()->getPosition() : Vector3 {};
        // The request is repeated on each update while the door is available, unlocked, within 3
        // in height and within 3.2 horizontally (10.24 is 3.2 squared). Otherwise the door is
        // forgotten.
        if (door && !door->navigationLocked() && std::abs(p.y - at.y) <= 3.0f && horizontalDistanceSquared(p, at) <= 10.24f)
            door->requestNavigationOpen(creature);
        else
            pendingDoor.clear();
    }

    // `segment` reads this margin, so it must be set before the doorway tests below.
    clearance = 0.04f;
    Vector3 goal = target;

    // A fully open door may leave the doorway's walk point in its leaf's sweep: slide it sideways until a
    // straight pass through the doorway is walkable.
    for (Portal& portal : portals) {
        NavigationDoor* door = CreatureCells::availableDoor(CreatureCells::entityNamed(*owner, portal.door));
        if (!door || !portalAllowed(portal))
            continue;
        // A door that is not fully open loses its alignment, and the zeroed timer lets the first
        // test run as soon as it is fully open and the creature is within 8.
        if (!door->navigationFullyOpen()) {
            portal.aligned = false;
            portal.realignTimer = 0.0f;
            continue;
        }
        if (portal.aligned || horizontalDistance(portal.position, p) > 8.0f)
            continue;
        portal.realignTimer -= dt;
        if (portal.realignTimer > 0.0f)
            continue;
        portal.realignTimer = 0.2f;
        const VisibilityPortal* component = portalComponent(portal);
        Entity* portalEntity = CreatureCells::entityNamed(*owner, portal.id);
        if (!component || !portalEntity)
            continue;
        const Vector3 worldCentre = portalEntity->getTransform()->getWorldMatrix().transformPoint(component->center);
        const Vector3 centre {worldCentre.x, portal.position.y, worldCentre.z};
        const Vector3 side = Vector3::Up.cross(portal.forward).normalized();
        const float reach = r + 1.6f;
        // The largest sideways shift that keeps the body inside the opening. A width of 1.4 and a
        // radius of 0.4 leave 0.26, so the loop below tries offsets up to 0.25.
        const float limit = std::max(component->size.x * 0.5f - r - clearance, 0.0f);
        const auto passes = [&](const Vector3& at) {
            return segment(creature, at + portal.forward * reach, at - portal.forward * reach, controller, world);
        };
        std::optional<Vector3> found;
        if (passes(centre))
            found = centre;
        // Offsets grow in steps of 0.025, both sides at each step, so the smallest shift that
        // works is taken. If none does, the walk point stays and the test runs again after 0.2 of
        // accumulated dt.
        for (int k = 1; k <= 16 && !found; ++k) {
            const float s = 0.025f * static_cast<float>(k);
            if (s > limit + 1e-6f)
                break;
            for (const float sign : {1.0f, -1.0f}) {
                const Vector3 at = centre + side * (sign * s);
                if (passes(at)) {
                    found = at;
                    break;
                }
            }
        }
        if (!found)
            continue;
        // Route points were computed from the old doorway position, so a moved portal makes the
        // route stale.
        if (horizontalDistance(*found, portal.position) > 0.001f) {
            portal.position.x = found->x;
            portal.position.z = found->z;
            dropRoute();
        }
        portal.aligned = true;
    }

    // Folds the state of each portal into one number, so a lock or an open flag that changes drops
    // the route. States 2 and 3 give 2 * 131 + 3 = 265. A door merely swinging open stays at 2 and
    // leaves the route alone.
    uint64_t hash = 0;
    for (const Portal& portal : portals) {
        uint64_t v = 0;
        if (NavigationDoor* door = CreatureCells::availableDoor(CreatureCells::entityNamed(*owner, portal.door))) {
            v = door->navigationLocked() ? 1 : 2;
        } else {
            const VisibilityPortal* component = portalComponent(portal);
            v = component && component->open ? 3 : 4;
        }
        hash = hash * 131 + v;
    }
    if (hash != portalState) {
        portalState = hash;
        dropRoute();
    }

    // A goal inside a doorway is taken to the doorway's walk line.
    for (const Portal& portal : portals) {
        if (!portalAllowed(portal))
            continue;
        // `u` is the goal's signed distance along the doorway's forward; the projection removes
        // its sideways offset, which could lie too near the frame for the body.
        const float u = (goal - portal.position).dot(portal.forward);
        const Vector3 onLine = portal.position + portal.forward * u;
        if (std::abs(u) < r + 0.65f && horizontalDistance(goal, onLine) < r + 0.65f
            && std::abs(goal.y - portal.position.y) < 1.0f) {
            goal = onLine;
            break;
        }
    }

    const std::string creatureCell = cellName(p);
    const std::string targetCell = cellName(goal);
    if (targetCell != goalCell) {
        dropRoute();
        goalCell = targetCell;
    }
    // A new route is planned only when the last one is used up and did not start from this same
    // cell. That keeps a creature that stays in its cell from replanning on every update.
    if (routeIndex >= route.size() && !creatureCell.empty() && !targetCell.empty() && creatureCell != targetCell
        && creatureCell != routedFrom) {
        std::vector<size_t> chain;
        // With no open chain of portals the creature stands still. `routedFrom` is not set, so the
        // next update tries again.
        if (!routeBetween(creatureCell, targetCell, &chain))
            return planar(p);
        routedFrom = creatureCell;
        route.clear();
        std::string at = creatureCell;
        const float reach = r + 1.6f;
        for (const size_t index : chain) {
            const Portal& portal = portals[index];
            at = portal.cellA == at ? portal.cellB : portal.cellA;
            // The sign points along forward toward the cell being entered, whichever way the
            // portal faces. Each portal adds an approach point and an exit point: with a radius of
            // 0.4 they lie 2.0 before and 2.0 behind the doorway, so the creature crosses it
            // straight.
            const float s = (cellCentre(at) - portal.position).dot(portal.forward) >= 0.0f ? 1.0f : -1.0f;
            route.push_back(portal.position - portal.forward * (s * reach));
            route.push_back(portal.position + portal.forward * (s * reach));
        }
        routeIndex = 0;
    }

    while (routeIndex < route.size() && horizontalDistance(route[routeIndex], p) < 0.09f
        && std::abs(route[routeIndex].y - p.y) <= 1.2f)
        ++routeIndex;
    Vector3 steer = routeIndex < route.size() ? route[routeIndex] : goal;
    Vector3 standing;
    // When no floor is found the raw point is kept, and the tests that follow decide whether it
    // can be walked to.
    if (floor(creature, steer, controller, world, standing))
        steer = standing;

    blockedByDoor = false;
    const float toSteer = horizontalDistance(steer, p);
    // The minimum distance also keeps the division below away from zero.
    if (toSteer >= 0.1f && !doorByLeaf.empty()) {
        const Vector3 direction = Vector3 {steer.x - p.x, 0.0f, steer.z - p.z} / toSteer;
        world.capsuleCastAll(p + Vector3::Up * 0.08f, r + (largeBody ? 0.16f : 0.08f), controller.height, direction,
            std::min(toSteer, 2.4f), m_hits, queryMask(controller), false, creature);
        // `segment` refills `m_hits`, so it must not be called inside this loop.
        for (const PhysicsRaycastHit& hit : m_hits) {
            const auto leaf = hit.entity ? doorByLeaf.find(hit.entity->getUUIDString()) : doorByLeaf.end();
            if (leaf == doorByLeaf.end())
                continue;
            // A door into an excluded cell is never opened.
            const bool guardsExcluded = std::any_of(portals.begin(), portals.end(), [&](const Portal& portal) {
                return portal.door == leaf->second && (isExcluded(portal.cellA) || isExcluded(portal.cellB));
            });
            NavigationDoor* door = guardsExcluded
                ? nullptr
                : CreatureCells::availableDoor(CreatureCells::entityNamed(*owner, leaf->second));
            if (!door)
                continue;
            // An accepted request is remembered, so the block at the top keeps asking even when
            // the leaf no longer lies ahead.
            if (!door->navigationLocked() && door->requestNavigationOpen(creature))
                pendingDoor = leaf->second;
            if (!door->navigationFullyOpen() && hit.distance < (largeBody ? 0.65f : 0.4f))
                blockedByDoor = true;
        }
        // The creature waits in front of the moving leaf. Path and search are dropped with the
        // timer at zero, so the way is tested afresh once the leaf has cleared.
        if (blockedByDoor) {
            path.clear();
            pathIndex = 0;
            searching = false;
            repathTimer = 0.0f;
            return planar(p);
        }
    }

    // Stuck means staying within 0.25 of the anchor while the steering point is at least 1 away.
    // After 1.6 of accumulated dt, with no search running, the path is dropped and the next search
    // uses the fine grid; moving on restores the coarse one.
    if (stuckArmed && horizontalDistance(p, stuckAnchor) <= 0.25f && horizontalDistance(p, steer) >= 1.0f) {
        stuckTime += dt;
        if (stuckTime > 1.6f && !searching) {
            path.clear();
            pathIndex = 0;
            repathTimer = 0.0f;
            stuckTime = 0.0f;
            stuckAnchor = p;
            fineGrid = true;
        }
    } else {
        stuckAnchor = p;
        stuckTime = 0.0f;
        stuckArmed = true;
        fineGrid = false;
    }

    repathTimer = std::max(repathTimer - dt, 0.0f);
    checkTimer = std::max(checkTimer - dt, 0.0f);

    const float moved = horizontalDistanceSquared(steer, searchTarget);
    const float rise = std::abs(steer.y - searchTarget.y);
    // `moved` is squared: 1.44 stands for 1.2 and 16 for 4. A running search tolerates a steering
    // point that drifts up to 4, otherwise a moving target would restart it endlessly. A height
    // change above 1.2 always restarts it and discards the path.
    if ((moved > 1.44f || rise > 1.2f) && (moved > 16.0f || !searching || rise > 1.2f)) {
        searchTarget = steer;
        repathTimer = 0.0f;
        searching = false;
        if (rise > 1.2f) {
            path.clear();
            pathIndex = 0;
        }
    }
    // A remaining path is walked to its end before a new one is planned. The straight walk is
    // tried first, and the grid search starts only when it fails.
    if (repathTimer <= 0.0f && !searching && pathIndex >= path.size()) {
        repathTimer = 0.8f;
        if (segment(creature, p, steer, controller, world)) {
            path = {steer};
            pathIndex = 0;
        } else {
            path.clear();
            pathIndex = 0;
            beginSearch(creature, p, steer);
        }
    }
    if (searching)
        expand(creature, largeBody ? 8 : 4, controller, world);

    while (pathIndex < path.size()) {
        const Vector3& waypoint = path[pathIndex];
        // Intermediate waypoints count as reached within about 0.55, which rounds off corners; the
        // last one needs 0.06.
        const float reach = pathIndex + 1 == path.size() ? 0.06f : std::sqrt(0.3f);
        if (horizontalDistance(waypoint, p) < reach && std::abs(waypoint.y - p.y) < 1.0f)
            ++pathIndex;
        else
            break;
    }
    if (pathIndex < path.size()) {
        if (checkTimer <= 0.0f) {
            checkTimer = 0.25f;
            // The path may still lead to an older steering point. If its end is more than 1.2 away
            // and the direct way is walkable, the direct way replaces it.
            if ((path.back() - steer).length() > 1.2f && segment(creature, p, steer, controller, world)) {
                path = {steer};
                pathIndex = 0;
                return planar(steer);
            }
            // The next leg may have become blocked since it was planned. The creature then halts
            // for this update, and the zeroed timer lets the next one plan again.
            if (!segment(creature, p, path[pathIndex], controller, world)) {
                path.clear();
                pathIndex = 0;
                repathTimer = 0.0f;
                return planar(p);
            }
        }
        return planar(path[pathIndex]);
    }

    if (searching && nodes.size() > 1) {
        int32_t ahead = lowestH();
        if (ahead > 0) {
            // Climbs to the node whose parent is the start, which is the first step toward the
            // best node so far. The creature can thus set off before the search ends; the segment
            // test is needed because it may have moved since the search began.
            while (nodes[ahead].parent > 0)
                ahead = nodes[ahead].parent;
            const Vector3& first = nodes[ahead].position;
            if (horizontalDistance(first, p) > 0.25f && segment(creature, p, first, controller, world))
                return planar(first);
        }
    }
    return planar(p);
}

} // namespace Solvarin
