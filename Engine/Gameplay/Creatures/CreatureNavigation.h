#pragma once

#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "Physics/PhysicsRaycastHit.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Solvarin {

class CharacterController;
class Entity;
class PhysicsWorld;
class Scene;
class VisibilityCell;
class VisibilityPortal;

/// Steers a creature without a navigation mesh: a breadth-first route of doorway waypoints over the scene's
/// visibility cells and portals, straight walkability tests (floor rays and capsule casts) and, where the
/// way is blocked, an A* search on a square grid spread over frames. Excluded cells are never entered.
/// One per creature, kept between calls. Scene execution thread only.
class CreatureNavigation {
public:
    /// Grid points a search may hold at most.
    static constexpr size_t kMaxNodes = 385;
    /// Grid coordinates run from -kGridReach to kGridReach on each axis.
    static constexpr int32_t kGridReach = 48;
    /// Samples of one segment test at most.
    static constexpr int32_t kMaxSegmentSamples = 24;

    /// A visibility cell of the model; the pointers are re-checked through `id` before use.
    struct Cell {
        Entity* entity = nullptr;
        VisibilityCell* cell = nullptr;
        std::string id;
    };
    /// A doorway the creature fits through.
    struct Portal {
        VisibilityPortal* portal = nullptr;
        /// `UUID` text of the blocker entity when it carries an available door, else empty.
        std::string door;
        std::string cellA;
        std::string cellB;
        /// Walk point of the doorway (on its floor, at the creature's centre height).
        Math::Vector3 position;
        /// The portal entity's world forward.
        Math::Vector3 forward;
        bool aligned = false;
        float realignTimer = 0.0f;
        /// `UUID` text of the portal entity.
        std::string id;
    };
    /// One grid point of a search.
    struct Node {
        int32_t gx = 0;
        int32_t gz = 0;
        /// Node index, -1 for the start.
        int32_t parent = -1;
        /// Floor point.
        Math::Vector3 position;
        float g = 0.0f;
        /// Horizontal distance to the search goal.
        float h = 0.0f;
        bool closed = false;
    };

    /// The point to steer to next, as (x, z); the target's (x, z) without creature, scene, physics world or
    /// character controller, the creature's own when it should hold still. `largeBody` widens the door
    /// probe and doubles the search expansions per call.
    Math::Vector2 update(Entity* creature, const Math::Vector3& target, float dt, bool largeBody);
    /// Builds the cell, portal and door model when the scene differs from the one it was built for.
    void bind(Scene* scene, Entity* creature, const CharacterController* controller, const PhysicsWorld* world);
    /// `UUID` text of the cell containing the position (active or not), empty when none.
    std::string cellAt(const Math::Vector3& position) const;
    /// Replaces the excluded cells and resets all planning state; the same list again changes nothing.
    void setExcludedCells(const std::vector<std::string>& cells);
    const std::vector<std::string>& getExcludedCells() const { return excludedCells; }
    /// Whether the cell (a `UUID` text) is excluded; never for the empty text.
    bool isExcluded(const std::string& cell) const;
    /// Whether the position lies in an excluded cell of the creature's scene (binding the model first);
    /// false without excluded cells, scene, physics world or character controller.
    bool inExcludedCell(Entity* creature, const Math::Vector3& position);
    /// Whether a route from the creature's cell to the goal's exists over allowed portals.
    bool canReachGoal(Entity* creature, const Math::Vector3& goal);
    /// Forgets route, path and search progress (the model, the excluded cells and the portal state stay).
    void clearSteering();

    /// Whether the creature can walk straight between the points.
    bool segment(Entity* creature, const Math::Vector3& from, const Math::Vector3& to,
        const CharacterController& controller, const PhysicsWorld& world);
    /// The standing point below the point; false over no walkable floor or in an excluded cell.
    bool floor(Entity* creature, const Math::Vector3& point, const CharacterController& controller,
        const PhysicsWorld& world, Math::Vector3& out) const;
    /// Whether the creature may pass the portal now.
    bool portalAllowed(const Portal& portal) const;

    std::vector<Cell> cells;
    std::vector<Portal> portals;
    std::vector<std::string> excludedCells;
    std::unordered_map<std::string, std::string> doorByLeaf;
    std::string pendingDoor;
    Scene* scene = nullptr;
    uint64_t sceneId = 0;
    std::string goalCell;
    std::string routedFrom;
    std::vector<Math::Vector3> route;
    std::vector<Math::Vector3> path;
    uint64_t routeIndex = 0;
    uint64_t pathIndex = 0;
    Math::Vector3 searchTarget;
    Math::Vector3 searchOrigin;
    Math::Vector3 searchGoal;
    float gridStep = 1.0f;
    float repathTimer = 0.0f;
    float checkTimer = 0.0f;
    bool blockedByDoor = false;
    float clearance = 0.04f;
    bool searching = false;
    bool stuckArmed = false;
    bool fineGrid = false;
    float stuckTime = 0.0f;
    Math::Vector3 stuckAnchor;
    std::vector<Node> nodes;
    std::unordered_map<uint64_t, int32_t> nodeIndex;
    uint64_t expansions = 0;
    uint64_t portalState = 0;

private:
    /// Starts an A* search from start to goal.
    void beginSearch(Entity* creature, const Math::Vector3& start, const Math::Vector3& goal);
    /// Runs up to `budget` expansions of the running search.
    void expand(Entity* creature, int budget, const CharacterController& controller, const PhysicsWorld& world);
    void endSearch();
    /// The node's chain from the start (start left out).
    std::vector<Math::Vector3> chainTo(int32_t node) const;
    int32_t lowestH() const;
    const VisibilityPortal* portalComponent(const Portal& portal) const;
    /// Cell lookup with the rules of this model (no active test).
    std::string cellName(const Math::Vector3& position) const;
    Math::Vector3 cellCentre(const std::string& cell) const;
    /// Breadth-first over allowed portals from one cell to another: the portals of the chain in order, and
    /// whether the goal was reached.
    bool routeBetween(const std::string& from, const std::string& to, std::vector<size_t>* chain) const;

    // Scratch of the capsule casts.
    std::vector<PhysicsRaycastHit> m_hits;
};

} // namespace Solvarin
