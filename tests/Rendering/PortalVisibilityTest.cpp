/*
 * Lays out small scenes of cells, portals and cubes and checks how `BuildPortalVisibility` classes
 * their entities: visible or hidden, resident or evictable, and at what texture quality. A test
 * builds its scene through `Rooms` or `TwoRooms`, edits the returned components, then passes a
 * camera position and six planes from `view` or `everywhere`. Position and planes are separate
 * inputs: the first picks the starting cells, the second does the culling. Answers come from the
 * result, keyed by UUID string, or from the JSON diagnostics. The last two tests flatten results
 * to text with `describe` and compare builds with and without a shared `PortalVisibilityCache`.
 */
#include "Rendering/Visibility/PortalVisibility.h"

#include "Core/Math/Quaternion.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Memory/GpuMemoryDiagnostics.h"
#include "Scene/Components/Meshes/InstancedMeshRenderer.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Components/Visibility/VisibilityCell.h"
#include "Scene/Components/Visibility/VisibilityPortal.h"
#include "Scene/Entity.h"
#include "Scene/NavigationDoor.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace Solvarin;
using Math::Vector3;
using Math::Vector4;

namespace {

/// Door components; an entity holds one component per type, so two doors need two types.
template<int N> class PortalTestDoor : public Component, public NavigationDoor {
public:
    std::string getTypeName() const override { return "PortalTestDoor" + std::to_string(N); }
    // The type index and the fast id are taken from the instantiation, so `PortalTestDoor<0>` and
    // `PortalTestDoor<1>` count as different component types and fit on one entity.
    std::type_index getTypeIndex() const override { return std::type_index(typeid(PortalTestDoor)); }
    uint64_t getFastTypeId() const override { return ComponentFastTypeId<PortalTestDoor>(); }
    uint32_t passageVisibility() const override { return word; }
    // The bits the door answers with. Left at 0 it does not even report a state, so it has no say
    // over an opening.
    uint32_t word = 0;
};

// Index 0 gets the first door type and any other index the second, so one entity can take two
// doors at most, in the order they are added.
void addDoor(Entity* entity, size_t index, uint32_t word)
{
    if (index == 0)
        entity->addComponent<PortalTestDoor<0>>()->word = word;
    else
        entity->addComponent<PortalTestDoor<1>>()->word = word;
}

constexpr uint32_t kReports = NavigationDoor::kPassageReportsState;
constexpr uint32_t kOpen = NavigationDoor::kPassageOpen;
constexpr uint32_t kDecisive = NavigationDoor::kPassageDecisive;

/// A 90-degree view from `eye` down -Z (`forward` -1) or +Z (`forward` 1), near 0.1, far 1000.
std::array<Vector4, 6> view(const Vector3& eye, float forward = -1.0f)
{
    // The side planes lean 45 degrees from the view direction, so the x or y part and the z part
    // of their unit normals are both sqrt(0.5).
    const float s = std::sqrt(0.5f), f = forward;
    // A point is inside a plane when x, y and z times the normal plus w is not negative. For an
    // eye at z 6 looking down -Z the near plane is (0, 0, -1, 5.9), which admits z up to 5.9, and
    // the far plane is (0, 0, 1, 994), which admits z down to -994.
    std::array<Vector4, 6> planes {Vector4 {s, 0.0f, f * s, 0.0f}, Vector4 {-s, 0.0f, f * s, 0.0f},
        Vector4 {0.0f, s, f * s, 0.0f}, Vector4 {0.0f, -s, f * s, 0.0f},
        Vector4 {0.0f, 0.0f, f, -(f * eye.z + 0.1f)}, Vector4 {0.0f, 0.0f, -f, f * eye.z + 1000.0f}};
    // The four side planes pass through the eye, so w is whatever makes the eye's own distance
    // zero. The near and far planes already have theirs.
    for (size_t i = 0; i < 4; ++i)
        planes[i].w = -(planes[i].x * eye.x + planes[i].y * eye.y + planes[i].z * eye.z);
    return planes;
}

/// Planes every point is inside of.
std::array<Vector4, 6> everywhere()
{
    std::array<Vector4, 6> planes;
    // With a zero normal and w 1 the distance is 1 for any point, so nothing is culled and a test
    // sees the effect of cells and portals alone.
    planes.fill({0.0f, 0.0f, 0.0f, 1.0f});
    return planes;
}

/// Rooms laid along -Z: a cell entity per room, portals between them, cubes inside.
struct Rooms {
    Scene scene {"Rooms"};

    // `position` is the centre and `size` the full extent: the default 8 x 3 x 8 at z 4 covers z 0
    // to 8.
    Entity* cell(const std::string& name, const Vector3& position, const Vector3& size = {8.0f, 3.0f, 8.0f})
    {
        Entity* entity = scene.createEntity(name);
        entity->getTransform()->setLocalPosition(position);
        entity->addComponent<VisibilityCell>()->size = size;
        return entity;
    }

    /// A 2 x 2.5 opening at `position` facing +Z: `back` lies behind it (cell A), `front` before it (cell B).
    VisibilityPortal* portal(const std::string& name, const Vector3& position, const Entity* back, const Entity* front)
    {
        Entity* entity = scene.createEntity(name);
        entity->getTransform()->setLocalPosition(position);
        auto* portal = entity->addComponent<VisibilityPortal>();
        // Automatic linking is turned off so that the two ids below are the only links. A null
        // cell leaves its id empty.
        portal->autoLink = false;
        portal->cellA = back ? back->getUUIDString() : "";
        portal->cellB = front ? front->getUUIDString() : "";
        return portal;
    }

    Entity* cube(const std::string& name, const Vector3& position, float size = 0.5f)
    {
        Entity* entity = scene.createEntity(name);
        entity->getTransform()->setLocalPosition(position);
        // `size` is the edge length, so a cube of 0.5 reaches 0.25 from its centre on each side.
        entity->addComponent<MeshRenderer>()->setMesh(Mesh::CreateCube(size));
        return entity;
    }
};

/// Front room z in [0, 8], back room z in [-8, 0], one doorway between them at y 0 to 2.5.
struct TwoRooms : Rooms {
    // Members are initialised in this order, which matters twice: the portal needs both cells to
    // exist, and the diagnostics list the front room at index 0 and the back room at index 1.
    Entity* front = cell("Front", {0.0f, 1.5f, 4.0f});
    Entity* back = cell("Back", {0.0f, 1.5f, -4.0f});
    // The back room is cell A and the front room cell B, which fixes the direction a one-sided
    // door lets the view through.
    VisibilityPortal* door = portal("Door", {0.0f, 1.25f, 0.0f}, back, front);
    Entity* inFront = cube("In Front", {0.0f, 1.0f, 3.0f});
    Entity* through = cube("Through The Door", {0.0f, 1.0f, -4.0f});
    Entity* aside = cube("Aside", {3.5f, 1.0f, -2.0f});
};

// The cells the walk started from, in order. `at` throws if the build wrote no such entry, so a
// test using this also checks that the entry exists.
std::vector<std::string> roots(const GpuMemoryDiagnostics& diagnostics)
{
    return diagnostics.residencyContext.at("camera_root_cells").get<std::vector<std::string>>();
}

bool has(const UUIDSet& set, const Entity* entity)
{
    return set.count(entity->getUUIDString()) != 0;
}

TEST(PortalVisibility, WithoutUsableCellsOrCameraCellTheResultIsInactive)
{
    GpuMemoryDiagnostics diagnostics;
    // A null scene is answered like a scene without cells instead of being dereferenced.
    PortalVisibilityResult result = BuildPortalVisibility(nullptr, {}, everywhere(), nullptr, &diagnostics);
    EXPECT_FALSE(result.active);
    EXPECT_EQ(diagnostics.residencyContext.at("portal_status"), "no_active_cells");

    Rooms rooms;
    rooms.cube("Lonely", {0.0f, 0.0f, 0.0f});
    // A cell drops out in two ways, through its disabled component or through its inactive entity,
    // and neither is counted. Both lie around the camera, so either would be picked if it were
    // usable.
    Entity* disabled = rooms.cell("Disabled", {0.0f, 0.0f, 0.0f});
    disabled->getComponent<VisibilityCell>()->setEnabled(false);
    Entity* inactive = rooms.cell("Inactive", {0.0f, 0.0f, 0.0f});
    inactive->setActive(false);
    result = BuildPortalVisibility(&rooms.scene, {}, everywhere(), nullptr, &diagnostics);
    EXPECT_FALSE(result.active);
    EXPECT_EQ(result.cellCount, 0u);
    EXPECT_EQ(diagnostics.residencyContext.at("portal_status"), "no_active_cells");

    // A camera outside every cell keeps only the always-visible cells.
    Entity* shown = rooms.cell("Always", {20.0f, 0.0f, 0.0f});
    shown->getComponent<VisibilityCell>()->alwaysVisible = true;
    rooms.cell("Other", {40.0f, 0.0f, 0.0f});
    // Cleared so that the status and roots read below can only come from the next build.
    diagnostics = {};
    result = BuildPortalVisibility(&rooms.scene, {0.0f, 50.0f, 0.0f}, everywhere(), nullptr, &diagnostics);
    EXPECT_FALSE(result.active);
    EXPECT_EQ(result.cellCount, 2u);
    EXPECT_EQ(result.visibleCells, std::unordered_set<std::string>({shown->getUUIDString()}));
    EXPECT_EQ(diagnostics.residencyContext.at("portal_status"), "camera_outside_cells");
    EXPECT_TRUE(roots(diagnostics).empty());
}

TEST(PortalVisibility, PortalsNamingMissingCellsAreDroppedAndTwoCellsWithoutAPortalStayInactive)
{
    TwoRooms rooms;
    rooms.door->cellA = "00000000deadbeef";
    Entity* stray = rooms.scene.createEntity("Stray");
    // Moved 50 m away just below, so the portal has no cell near it to link to.
    stray->addComponent<VisibilityPortal>()->cellA = rooms.front->getUUIDString(); // no cell B, autoLink finds none
    stray->getTransform()->setLocalPosition({50.0f, 0.0f, 0.0f});
    GpuMemoryDiagnostics diagnostics;
    const PortalVisibilityResult result
        = BuildPortalVisibility(&rooms.scene, {0.0f, 1.6f, 6.0f}, everywhere(), nullptr, &diagnostics);
    EXPECT_FALSE(result.active);
    EXPECT_EQ(result.portalCount, 0u);
    // The camera stands in the front room, yet with two cells and no usable portal even that cell
    // is not reported visible. A single cell without portals behaves differently, as the next test
    // shows.
    EXPECT_TRUE(result.visibleCells.empty());
    EXPECT_TRUE(diagnostics.portals.empty());
    EXPECT_EQ(diagnostics.residencyContext.at("portal_status"), "graph_without_portals");

    // With links found from the cells beside it the door is usable again.
    rooms.door->autoLink = true;
    const PortalVisibilityResult linked
        = BuildPortalVisibility(&rooms.scene, {0.0f, 1.6f, 6.0f}, everywhere(), nullptr, &diagnostics);
    EXPECT_TRUE(linked.active);
    EXPECT_EQ(linked.portalCount, 1u);
    EXPECT_TRUE(linked.visibleCells.count(rooms.back->getUUIDString()));
}

TEST(PortalVisibility, OneCellWithoutPortalsClassifiesItsMembersAgainstTheView)
{
    Rooms rooms;
    // The room covers z -4 to 4 and the eye stands at z 2 looking down -Z, so the cube at z 3.5 is
    // in the same cell but behind the view.
    Entity* room = rooms.cell("Room", {0.0f, 1.5f, 0.0f});
    Entity* ahead = rooms.cube("Ahead", {0.0f, 1.0f, -2.0f});
    Entity* behind = rooms.cube("Behind", {0.0f, 1.0f, 3.5f});
    Entity* outside = rooms.cube("Outside", {30.0f, 1.0f, 0.0f});
    const PortalVisibilityResult result
        = BuildPortalVisibility(&rooms.scene, {0.0f, 1.6f, 2.0f}, view({0.0f, 1.6f, 2.0f}), nullptr, nullptr);
    ASSERT_TRUE(result.active);
    EXPECT_EQ(result.visibleCells, std::unordered_set<std::string>({room->getUUIDString()}));
    EXPECT_EQ(result.cellFrustums.at(room->getUUIDString()).size(), 1u);
    EXPECT_FALSE(has(result.hiddenEntities, ahead));
    EXPECT_TRUE(has(result.hiddenEntities, behind));
    // Hidden and evictable are separate: being out of view inside the camera's own cell hides an
    // entity but costs it no residency and leaves its quality at 0.
    EXPECT_FALSE(has(result.evictionCandidates, behind)); // its cell is resident
    for (const Entity* member : {ahead, behind}) {
        EXPECT_TRUE(has(result.keepResident, member));
        EXPECT_TRUE(has(result.streamingManaged, member));
        EXPECT_EQ(result.hiddenTargetQuality.at(member->getUUIDString()), 0);
    }
    // An entity in no cell gets no class at all. It is not hidden either, so portal visibility
    // leaves it to other culling.
    EXPECT_FALSE(has(result.keepResident, outside));
    EXPECT_FALSE(has(result.hiddenEntities, outside));
    EXPECT_FALSE(result.hiddenTargetQuality.count(outside->getUUIDString()));
}

TEST(PortalVisibility, CameraCellGoesToTheHighestPriorityAndTiesToTheLaterCell)
{
    struct Case {
        // `expected` is the index of the cell that must become the only root.
        int32_t first, second;
        int expected;
    };
    const Case cases[] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 1}, {-5, -5, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " vs " << c.second);
        Rooms rooms;
        // The cells cover x -4 to 4 and x -3 to 5, so the camera at x 0.5 is inside both and the
        // priority has to decide.
        Entity* cells[] = {rooms.cell("First", {0.0f, 0.0f, 0.0f}), rooms.cell("Second", {1.0f, 0.0f, 0.0f})};
        cells[0]->getComponent<VisibilityCell>()->priority = c.first;
        cells[1]->getComponent<VisibilityCell>()->priority = c.second;
        // Two cells without a portal would leave the result inactive. The portal is put 30 m off
        // so that it does not count as a doorway the camera stands in, which would add the second
        // cell as a root.
        rooms.portal("Between", {0.0f, 0.0f, 30.0f}, cells[0], cells[1]);
        GpuMemoryDiagnostics diagnostics;
        BuildPortalVisibility(&rooms.scene, {0.5f, 0.0f, 0.0f}, everywhere(), nullptr, &diagnostics);
        EXPECT_EQ(roots(diagnostics), std::vector<std::string>({cells[c.expected]->getUUIDString()}));
    }
}

TEST(PortalVisibility, ACameraInTheDoorwayStartsFromBothCells)
{
    // The camera stands in the front room; the doorway (2 x 2.5, centre y 1.25) adds the back room.
    struct Case {
        Vector3 camera;
        bool both;
    };
    // The cases come in pairs on either side of one limit. Sideways it is the half width of 1 plus
    // 0.3; upwards it is the centre at 1.25 plus the half height of 1.25 plus 0.35, which makes
    // 2.85.
    const Case cases[] = {
        {{0.0f, 1.25f, 0.55f}, true},
        {{0.0f, 1.25f, 0.5625f}, false}, // just past the depth limit
        {{1.29f, 1.25f, 0.3f}, true},
        {{1.3125f, 1.25f, 0.3f}, false}, // just past the widened width (1.3)
        {{0.0f, 2.84f, 0.3f}, true},
        {{0.0f, 2.875f, 0.3f}, false}, // just past the widened height (2.85)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.camera.x << ", " << c.camera.y << ", " << c.camera.z);
        TwoRooms rooms;
        // At 4 m high the front room covers y -0.5 to 3.5, so even the highest camera stays inside
        // it and only the doorway rule can change the roots.
        rooms.front->getComponent<VisibilityCell>()->size = {8.0f, 4.0f, 8.0f};
        GpuMemoryDiagnostics diagnostics;
        BuildPortalVisibility(&rooms.scene, c.camera, everywhere(), nullptr, &diagnostics);
        const std::vector<std::string> both {rooms.front->getUUIDString(), rooms.back->getUUIDString()};
        // The comparison includes the order: the cell holding the camera comes first and the one
        // added by the doorway second.
        EXPECT_EQ(roots(diagnostics) == both, c.both);
        if (!c.both) {
            EXPECT_EQ(roots(diagnostics), std::vector<std::string>({rooms.front->getUUIDString()}));
        }
    }
    // A closed doorway starts nothing.
    TwoRooms rooms;
    rooms.door->open = false;
    GpuMemoryDiagnostics diagnostics;
    BuildPortalVisibility(&rooms.scene, {0.0f, 1.25f, 0.1f}, everywhere(), nullptr, &diagnostics);
    EXPECT_EQ(roots(diagnostics), std::vector<std::string>({rooms.front->getUUIDString()}));
}

TEST(PortalVisibility, TheCameraBoxMarginAndTheOpeningToleranceAreExact)
{
    // The camera cell's box grows by 0.02 on every side.
    for (const auto& [x, inside] : {std::pair {4.0195f, true}, std::pair {4.0205f, false}}) {
        // The room's half width is 4, so with the margin the box ends at 4.02; 4.0195 is in and
        // 4.0205 is out.
        SCOPED_TRACE(x);
        Rooms rooms;
        rooms.cell("Room", {0.0f, 0.0f, 0.0f});
        EXPECT_EQ(BuildPortalVisibility(&rooms.scene, {x, 0.0f, 0.0f}, everywhere(), nullptr, nullptr).active, inside);
    }
    // The opening (x from -1 to 1) is looked through until all its corners lie 0.015 outside one plane.
    for (const auto& [offset, entered] : {std::pair {0.0149f, true}, std::pair {0.0151f, false}}) {
        SCOPED_TRACE(offset);
        TwoRooms rooms;
        std::array<Vector4, 6> planes = everywhere();
        // Replaces one plane by x >= 1 + offset. The opening's nearest corners, at x 1, are then
        // exactly `offset` outside it, while the other planes still admit everything.
        planes[2] = {1.0f, 0.0f, 0.0f, -(1.0f + offset)};
        // The camera stays at z 6, away from the doorway, so the back room can only be entered by
        // looking through the opening.
        const PortalVisibilityResult r = BuildPortalVisibility(&rooms.scene, {0.0f, 1.6f, 6.0f}, planes, nullptr, nullptr);
        EXPECT_EQ(r.visibleCells.count(rooms.back->getUUIDString()) == 1, entered);
    }
}

TEST(PortalVisibility, OneSidedPortalsPassOnlyFromAToBWhilePreloadCrossesEitherWay)
{
    struct Case {
        bool twoSided, open, cameraInBack;
        bool otherVisible;
    };
    // From the front room the view would go from B to A, so a one-sided door blocks it even when
    // open. A closed door blocks it from either side.
    const Case cases[] = {
        {true, true, false, true},
        {true, true, true, true},
        {false, true, true, true}, // back is cell A
        {false, true, false, false},
        {true, false, false, false},
        {false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "twoSided " << c.twoSided << " open " << c.open << " in back "
                                        << c.cameraInBack);
        TwoRooms rooms;
        rooms.door->twoSided = c.twoSided;
        rooms.door->open = c.open;
        const Vector3 camera = c.cameraInBack ? Vector3 {0.0f, 1.6f, -6.0f} : Vector3 {0.0f, 1.6f, 6.0f};
        const Entity* other = c.cameraInBack ? rooms.front : rooms.back;
        GpuMemoryDiagnostics diagnostics;
        const PortalVisibilityResult result
            = BuildPortalVisibility(&rooms.scene, camera, everywhere(), nullptr, &diagnostics);
        ASSERT_TRUE(result.active);
        EXPECT_EQ(result.visibleCells.count(other->getUUIDString()) == 1, c.otherVisible);
        // Only crossings count as steps; the starting cell does not, so one room entered gives 1.
        EXPECT_EQ(result.traversalSteps, c.otherVisible ? 1u : 0u);
        // The record of the room the camera is not in, by creation order: the front room is 0 and
        // the back room 1.
        const nlohmann::json& record = diagnostics.cells[c.cameraInBack ? 0 : 1];
        EXPECT_EQ(record.at("resident"), true);
        // A cell in view is at distance 0. The unseen one is still resident at distance 1, because
        // the preload depth defaults to one hop and ignores both the closed state and the
        // direction.
        EXPECT_EQ(record.at("resident_graph_distance"), c.otherVisible ? 0 : 1);
        EXPECT_EQ(diagnostics.residencyContext.at("preload_follows_closed_portals"), true);
    }
}

TEST(PortalVisibility, TheViewNarrowsToTheOpening)
{
    TwoRooms rooms;
    const Vector3 eye {0.0f, 1.6f, 6.0f};
    PortalVisibilityResult result = BuildPortalVisibility(&rooms.scene, eye, view(eye), nullptr, nullptr);
    ASSERT_TRUE(result.active);
    // One plane list per path that reached the cell, and only one door leads here.
    const auto& frustums = result.cellFrustums.at(rooms.back->getUUIDString());
    ASSERT_EQ(frustums.size(), 1u);
    EXPECT_EQ(frustums[0].size(), 10u); // the view's six planes and one per edge of the opening
    EXPECT_FALSE(has(result.hiddenEntities, rooms.inFront));
    EXPECT_FALSE(has(result.hiddenEntities, rooms.through));
    // Seen from 6 m away, the half width of 1 widens to 8 / 6, about 1.33, at the cube's depth of
    // z -2. The cube begins at x 3.25, so it is in the back room and inside the original view but
    // outside the narrowed one.
    EXPECT_TRUE(has(result.hiddenEntities, rooms.aside));

    // Turned away, the opening is outside the view: the back room is not entered.
    const std::array<Vector4, 6> away = view(eye, 1.0f);
    result = BuildPortalVisibility(&rooms.scene, eye, away, nullptr, nullptr);
    EXPECT_EQ(result.visibleCells.count(rooms.back->getUUIDString()), 0u);
    // The cube was visible through the door above; with its cell not entered, it is hidden along
    // with the room.
    EXPECT_TRUE(has(result.hiddenEntities, rooms.through));
}

TEST(PortalVisibility, TheWalkStopsAfterTwentyFourHopsAndOneHundredNinetyTwoPushes)
{
    Rooms chain;
    std::vector<Entity*> cells;
    // Cells 8 m long placed 8 m apart touch end to end, and the portals sit on the shared faces at
    // z -4, -12 and so on.
    for (int i = 0; i < 30; ++i)
        cells.push_back(chain.cell("Cell " + std::to_string(i), {0.0f, 0.0f, -8.0f * float(i)}));
    for (int i = 0; i + 1 < 30; ++i)
        chain.portal("Portal " + std::to_string(i), {0.0f, 0.0f, -8.0f * float(i) - 4.0f}, cells[i + 1], cells[i]);
    PortalVisibilityResult result = BuildPortalVisibility(&chain.scene, {0.0f, 0.0f, 0.0f}, everywhere(), nullptr, nullptr);
    EXPECT_EQ(result.traversalSteps, 24u);
    // Twenty-four hops reach indices 1 to 24, and the camera's own cell makes 25; the remaining
    // five cells exist and are open but stay out of view.
    EXPECT_EQ(result.visibleCells.size(), 25u);
    EXPECT_TRUE(result.visibleCells.count(cells[24]->getUUIDString()));
    EXPECT_FALSE(result.visibleCells.count(cells[25]->getUUIDString()));

    // Every pair of six overlapping cells joined: paths multiply, the walk ends at 192 pushes, and a cell
    // reached along many paths keeps four plane lists.
    Rooms knot;
    std::vector<Entity*> nodes;
    for (int i = 0; i < 6; ++i)
        nodes.push_back(knot.cell("Node " + std::to_string(i), {0.0f, 0.0f, 0.0f}, {40.0f, 40.0f, 40.0f}));
    // Each pair is joined once, giving 15 portals. They stand 5 m from the camera, so the doorway
    // rule adds no further starting cells.
    for (int i = 0; i < 6; ++i)
        for (int j = i + 1; j < 6; ++j)
            knot.portal("Link", {0.0f, 0.0f, -5.0f}, nodes[i], nodes[j]);
    result = BuildPortalVisibility(&knot.scene, {0.0f, 0.0f, 0.0f}, everywhere(), nullptr, nullptr);
    // Reaching a cell again along another path is a new push, so only the cap ends the walk. All
    // six cells are reached long before it.
    EXPECT_EQ(result.traversalSteps, 192u);
    EXPECT_EQ(result.visibleCells.size(), 6u);
    for (const Entity* node : nodes)
        EXPECT_LE(result.cellFrustums.at(node->getUUIDString()).size(), 4u);
    // The upper bound alone would also hold for a cell reached once; this shows that the limit of
    // four is really filled.
    EXPECT_EQ(result.cellFrustums.at(nodes[0]->getUUIDString()).size(), 4u);
}

TEST(PortalVisibility, PreloadHopsAndTextureQualityDecideTheResidencyClasses)
{
    // Front (camera) - Back - Far - Beyond, all doors closed; Front preloads two hops.
    TwoRooms rooms;
    rooms.door->open = false;
    // Two hops cover Back and Far but leave Beyond out, so the three closed-off rooms fall into
    // different residency classes.
    rooms.front->getComponent<VisibilityCell>()->preloadDepth = 2;
    Entity* far = rooms.cell("Far", {0.0f, 1.5f, -12.0f});
    Entity* beyond = rooms.cell("Beyond", {0.0f, 1.5f, -20.0f});
    beyond->getComponent<VisibilityCell>()->unloadDelay = 30.0f;
    rooms.portal("Far Door", {0.0f, 1.25f, -8.0f}, far, rooms.back);
    rooms.portal("Beyond Door", {0.0f, 1.25f, -16.0f}, beyond, far);
    Entity* inFar = rooms.cube("In Far", {0.0f, 1.0f, -12.0f});
    Entity* inBeyond = rooms.cube("In Beyond", {0.0f, 1.0f, -20.0f});
    Entity* pinned = rooms.cube("Pinned", {2.0f, 1.0f, -20.0f});
    // This small cell lies inside Beyond and around the cube `pinned`, which therefore belongs to
    // both. The other cube in Beyond is 2 m away and belongs to Beyond alone.
    Entity* locked = rooms.cell("Locked", {2.0f, 1.0f, -20.0f}, {1.0f, 1.0f, 1.0f});
    locked->getComponent<VisibilityCell>()->streamResources = false;

    const PortalVisibilityResult r
        = BuildPortalVisibility(&rooms.scene, {0.0f, 1.6f, 2.5f}, everywhere(), nullptr, nullptr);
    ASSERT_TRUE(r.active);
    struct Expect {
        const Entity* entity;
        // `tail` and `keep` may both be set: a cube at the end of the preload range is kept, but
        // only with its low texture levels. `eviction` and `nonResident` go together for the cube
        // beyond the range.
        bool hidden, eviction, tail, keep, preloadTail, nonResident, disabled;
        int32_t quality;
    };
    // The cube `pinned` sits as far away as `inBeyond`, but one of its cells does not stream, and
    // that is enough to take it out of streaming and keep it resident although it is hidden.
    const Expect expectations[] = {
        {rooms.inFront, false, false, false, true, false, false, false, 0},
        // The door is 2.5 m away: the back room's hidden quality is 1.
        {rooms.through, true, false, false, true, false, false, false, 1},
        {inFar, true, false, true, true, true, false, false, kTextureResidencyCold},
        {inBeyond, true, true, false, false, false, true, false, kTextureResidencyCold},
        {pinned, true, false, false, true, false, false, true, kTextureResidencyCold},
    };
    for (const Expect& e : expectations) {
        SCOPED_TRACE(e.entity->getName());
        EXPECT_EQ(has(r.hiddenEntities, e.entity), e.hidden);
        EXPECT_EQ(has(r.evictionCandidates, e.entity), e.eviction);
        EXPECT_EQ(has(r.tailResident, e.entity), e.tail);
        EXPECT_EQ(has(r.keepResident, e.entity), e.keep);
        EXPECT_EQ(has(r.preloadTail, e.entity), e.preloadTail);
        EXPECT_EQ(has(r.nonResident, e.entity), e.nonResident);
        EXPECT_EQ(has(r.streamingDisabled, e.entity), e.disabled);
        // In these cases an entity is either managed by streaming or disabled for it; no entity is
        // in both sets or in neither.
        EXPECT_EQ(has(r.streamingManaged, e.entity), !e.disabled);
        EXPECT_EQ(r.hiddenTargetQuality.at(e.entity->getUUIDString()), e.quality);
    }
    EXPECT_EQ(r.unloadDelaySeconds.at(inBeyond->getUUIDString()), 30.0f);
    // The delay is recorded for the cube that may be unloaded and not for one that is kept.
    EXPECT_FALSE(r.unloadDelaySeconds.count(inFar->getUUIDString()));
}

TEST(PortalVisibility, TheCameraDistanceToTheDoorSetsTheNeighboursQuality)
{
    struct Case {
        float distance;
        int32_t quality;
    };
    // Both limits are inclusive: 3 m still gives 1 and 6 m still gives -1. The values just past
    // them add 1/16, which a float holds exactly.
    const Case cases[] = {{3.0f, 1}, {3.0625f, -1}, {6.0f, -1}, {6.0625f, kTextureResidencyCold}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        TwoRooms rooms;
        rooms.door->open = false;
        const PortalVisibilityResult r
            = BuildPortalVisibility(&rooms.scene, {0.0f, 1.25f, c.distance}, everywhere(), nullptr, nullptr);
        EXPECT_EQ(r.hiddenTargetQuality.at(rooms.through->getUUIDString()), c.quality);
        EXPECT_EQ(r.hiddenTargetQuality.at(rooms.inFront->getUUIDString()), 0);
    }
}

TEST(PortalVisibility, BlockerDoorsDecideTheOpeningAndKeepTheirHierarchyInBothRooms)
{
    struct Case {
        std::vector<uint32_t> words;
        bool open;
    };
    // The words are added as doors to one entity, and their order counts: without a decisive door
    // the first reporting one wins, and a decisive one overrides an earlier plain one.
    const Case cases[] = {
        {{}, true}, // no door: the authored state
        {{kOpen}, true}, // reports no state: no say
        {{kReports}, false},
        {{kReports | kOpen}, true},
        {{kReports, kReports | kOpen}, false}, // the first candidate decides
        {{kReports, kReports | kOpen | kDecisive}, true}, // unless a later one is decisive
        {{kReports | kDecisive, kReports | kOpen | kDecisive}, false}, // the first decisive one ends the walk
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.size());
        TwoRooms rooms;
        // The name binds the first listed entity that carries it.
        Entity* blocker = rooms.scene.createEntity("Door Leaf");
        for (size_t i = 0; i < c.words.size(); ++i)
            addDoor(blocker, i, c.words[i]);
        // A second entity with the same name, whose door says open and decisive. If the name bound
        // to this one, the cases that expect a closed door would fail.
        addDoor(rooms.scene.createEntity("Door Leaf"), 0, kReports | kOpen | kDecisive);
        rooms.door->blockerEntity = "Door Leaf";
        GpuMemoryDiagnostics diagnostics;
        const PortalVisibilityResult r
            = BuildPortalVisibility(&rooms.scene, {0.0f, 1.6f, 6.0f}, everywhere(), nullptr, &diagnostics);
        EXPECT_EQ(diagnostics.portals.at(0).at("resolved_open"), c.open);
        // The door's answer changes only the resolved state; the portal's own setting is still
        // reported as it was authored.
        EXPECT_EQ(diagnostics.portals.at(0).at("authored_open"), true);
        EXPECT_EQ(r.visibleCells.count(rooms.back->getUUIDString()) == 1, c.open);
    }

    // A piece of the door's hierarchy far from both rooms still belongs to both.
    TwoRooms rooms;
    Entity* leaf = rooms.scene.createEntity("Leaf");
    addDoor(leaf, 0, kReports);
    // The blocker can be given by UUID as well as by name.
    rooms.door->blockerEntity = leaf->getUUIDString();
    Entity* handle = rooms.cube("Handle", {40.0f, 0.0f, 0.0f});
    // The parent stands at the origin, so the handle stays at x 40, far outside both rooms, and
    // only the hierarchy can make it a member.
    handle->getTransform()->setParent(leaf->getTransform());
    GpuMemoryDiagnostics diagnostics;
    const PortalVisibilityResult r
        = BuildPortalVisibility(&rooms.scene, {0.0f, 1.6f, 6.0f}, everywhere(), nullptr, &diagnostics);
    const nlohmann::json& record = diagnostics.entities.at(handle->getUUIDString());
    ASSERT_EQ(record.at("memberships").size(), 2u);
    for (const nlohmann::json& membership : record.at("memberships"))
        EXPECT_EQ(membership.at("forced_blocker_membership"), true);
    EXPECT_EQ(record.at("door_hierarchy_exemption"), true);
    EXPECT_FALSE(has(r.hiddenEntities, handle)); // the front room is visible, and has no plane list in its way
}

TEST(PortalVisibility, MembershipFollowsTheCentreAndTheOverlap)
{
    // Cells side by side along x: Left x in [-4, 0], Right x in [0, 4].
    struct Case {
        const char* name;
        Vector3 position;
        Vector3 scale;
        std::vector<int> members;
    };
    // Boxes are 1 m wide unless scaled, so the overlap follows from the centre. At x -0.49 the box
    // reaches 0.01 into Right, which is enough for a tall box but not for a flat one; at -0.47 it
    // reaches 0.03, which is enough for both. The box at 4.4995 begins at 3.9995 and counts with
    // only 0.0005 inside. The plank is 21 m long and begins at -0.5, so it crosses Right and ends
    // in Left.
    const Case cases[] = {
        {"inside", {-2.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, {0}},
        {"straddling", {-0.2f, 1.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, {0, 1}},
        // 0.01 of a tall box pokes into Right: above 0.001, a member.
        {"tall sliver", {-0.49f, 1.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, {0, 1}},
        // the same sliver of a flat box stays below its 0.02.
        {"flat sliver", {-0.49f, 1.0f, 0.0f}, {1.0f, 0.02f, 1.0f}, {0}},
        {"flat share", {-0.47f, 1.0f, 0.0f}, {1.0f, 0.02f, 1.0f}, {0, 1}},
        // a box of no thickness at all shares volume too.
        {"paper share", {-0.47f, 1.0f, 0.0f}, {1.0f, 0.0f, 1.0f}, {0, 1}},
        // centred outside every cell: any overlap counts.
        {"mostly outside", {4.4995f, 1.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, {1}},
        // a long plank centred far outside reaches back into both.
        {"long plank", {10.0f, 1.0f, 0.0f}, {21.0f, 0.2f, 0.2f}, {0, 1}},
        {"far away", {40.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rooms rooms;
        Entity* cells[] = {rooms.cell("Left", {-2.0f, 1.5f, 0.0f}, {4.0f, 3.0f, 8.0f}),
            rooms.cell("Right", {2.0f, 1.5f, 0.0f}, {4.0f, 3.0f, 8.0f})};
        rooms.portal("Gap", {0.0f, 1.25f, 0.0f}, cells[0], cells[1])->autoLink = false;
        // An edge of 1 m makes the scale set below equal to the box's size in metres.
        Entity* box = rooms.cube("Box", c.position, 1.0f);
        box->getTransform()->setLocalScale(c.scale);
        GpuMemoryDiagnostics diagnostics;
        BuildPortalVisibility(&rooms.scene, {-2.0f, 1.5f, 0.0f}, everywhere(), nullptr, &diagnostics);
        std::vector<int> members;
        for (const nlohmann::json& membership : diagnostics.entities.at(box->getUUIDString()).at("memberships"))
            members.push_back(membership.at("cell_uuid") == cells[0]->getUUIDString() ? 0 : 1);
        EXPECT_EQ(members, c.members);
    }
}

TEST(PortalVisibility, ARotatedCellOwnsBoxesOnlyItsOwnAxesReach)
{
    // A 2 m cell turned 45 degrees about Y is a diamond reaching x = 1.414; the 1 m cube at x = 2.014 misses
    // it in the world, yet its box in the cell's axes overlaps a corner of the cell by 4 %.
    Rooms rooms;
    Entity* cell = rooms.cell("Diamond", {0.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 2.0f});
    cell->getTransform()->setLocalRotation(Math::Quaternion::FromAxisAngle(Math::Vector3::UnitY, 0.785398163f));
    // The cube begins at x 1.514, a clear 0.1 past the tip of the diamond.
    Entity* box = rooms.cube("Corner Box", {2.014f, 0.0f, 0.0f}, 1.0f);
    GpuMemoryDiagnostics diagnostics;
    BuildPortalVisibility(&rooms.scene, {0.0f, 0.0f, 0.0f}, everywhere(), nullptr, &diagnostics);
    const nlohmann::json& memberships = diagnostics.entities.at(box->getUUIDString()).at("memberships");
    ASSERT_EQ(memberships.size(), 1u);
    EXPECT_EQ(memberships[0].at("center_inside"), false);
    // Along each horizontal axis of the cell the centre lies at 2.014 * 0.7071 = 1.424 and the
    // turned cube's box reaches 0.707 either way, so it begins at 0.717. The cell ends at 1,
    // leaving 0.283 of 1.414, or a fifth, on both axes; 0.2 * 0.2 = 0.04.
    EXPECT_NEAR(memberships[0].at("overlap_fraction").get<double>(), 0.04, 0.002);

    // A cell of zero scale tests points as if its frame were the world's.
    Rooms flat;
    Entity* squashed = flat.cell("Squashed", {100.0f, 0.0f, 0.0f});
    // A zero scale has no inverse to take a point into the cell's axes. The cell's position of x
    // 100 then has no effect, so the camera and the cube near the world origin are found inside
    // its 8 x 3 x 8 box.
    squashed->getTransform()->setLocalScale({0.0f, 0.0f, 0.0f});
    Entity* origin = flat.cube("At Origin", {0.0f, 0.0f, 0.0f});
    const PortalVisibilityResult r = BuildPortalVisibility(&flat.scene, {1.0f, 0.0f, 1.0f}, everywhere(), nullptr, nullptr);
    EXPECT_TRUE(r.active);
    EXPECT_TRUE(has(r.keepResident, origin));
}

TEST(PortalVisibility, NoCellIsMissedAmongManyTurnedAndScaledCells)
{
    // Cells on a 6 x 6 grid, each turned and scaled its own way, and boxes from small to far larger than a
    // cell. Every cell holding a box's centre is among its memberships; a box centred outside every cell
    // lists every cell its bounds reach in that cell's axes.
    Rooms rooms;
    // The seed is fixed, but how the distribution maps its numbers is up to the standard library.
    // The test therefore works out its expectations from the cells and boxes as placed and holds
    // no fixed results.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Entity*> cells;
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 6; ++column) {
            Entity* cell = rooms.cell("Cell", {7.0f * column, 1.5f * (row % 2), -7.0f * row},
                {4.0f + 4.0f * unit(random), 3.0f, 4.0f + 4.0f * unit(random)});
            cell->getTransform()->setLocalRotation(Math::Quaternion::FromAxisAngle(Vector3::UnitY, 3.0f * unit(random)));
            cell->getTransform()->setLocalScale({0.8f + 0.6f * unit(random), 1.0f, 0.8f + 0.6f * unit(random)});
            cells.push_back(cell);
        }
    // One door is enough to make the graph active; membership does not depend on which cells are
    // joined.
    rooms.portal("Door", {3.5f, 1.25f, 0.0f}, cells[1], cells[0]);
    std::vector<Entity*> boxes;
    // The 300 m boxes reach over the whole grid and the 0.2 m ones often miss all cells, so both a
    // long list and an empty one occur.
    const float sizes[] = {0.2f, 1.0f, 1.0f, 1.0f, 6.0f, 300.0f};
    for (int i = 0; i < 400; ++i) {
        Entity* box = rooms.cube("Box", {-6.0f + 48.0f * unit(random), 3.0f * unit(random), 6.0f - 48.0f * unit(random)},
            sizes[i % 6]);
        // These indices all have a 6 m cube, so the plank measures 24 x 0.3 x 1.2 m.
        if (i % 12 == 4)
            box->getTransform()->setLocalScale({4.0f, 0.05f, 0.2f}); // a long, flat plank
        boxes.push_back(box);
    }
    GpuMemoryDiagnostics diagnostics;
    const PortalVisibilityResult r = BuildPortalVisibility(&rooms.scene, {0.0f, 1.0f, 0.0f}, everywhere(), nullptr, &diagnostics);
    ASSERT_TRUE(r.active);
    for (const Entity* box : boxes) {
        const Math::Matrix4x4& world = box->getTransform()->getWorldMatrix();
        const auto& mesh = box->getComponent<MeshRenderer>()->getMesh();
        Vector3 min, max;
        // The box is reduced to its world-axis bounds first and then taken into the cell's axes,
        // so the reach found below is that of the bounds and may be larger than that of the cube
        // itself.
        world.transformAABB(mesh->bounds.min, mesh->bounds.max, min, max);
        const Vector3 centre = (min + max) * 0.5f;
        std::vector<std::string> inside, reached;
        for (const Entity* cell : cells) {
            const Math::Matrix4x4 inverse = cell->getTransform()->getWorldMatrix().inversedAffine();
            const Vector3 local = inverse.transformPoint(centre);
            const Vector3 half = cell->getComponent<VisibilityCell>()->size * 0.5f;
            // The same 0.02 margin that the camera test uses. Half sizes are compared in the
            // cell's own units, since the inverse matrix already takes out its scale.
            if (std::fabs(local.x) <= half.x + 0.02f && std::fabs(local.y) <= half.y + 0.02f
                && std::fabs(local.z) <= half.z + 0.02f)
                inside.push_back(cell->getUUIDString());
            Vector3 lmin, lmax;
            inverse.transformAABB(min, max, lmin, lmax);
            // Touching faces do not count as reaching, hence the strict comparisons.
            if (lmin.x < half.x && lmax.x > -half.x && lmin.y < half.y && lmax.y > -half.y && lmin.z < half.z
                && lmax.z > -half.z)
                reached.push_back(cell->getUUIDString());
        }
        std::vector<std::string> listed;
        for (const nlohmann::json& membership : diagnostics.entities.at(box->getUUIDString()).at("memberships"))
            listed.push_back(membership.at("cell_uuid").get<std::string>());
        const auto holds = [&listed](const std::string& uuid) {
            return std::find(listed.begin(), listed.end(), uuid) != listed.end();
        };
        SCOPED_TRACE(box->getTransform()->getLocalScale().x);
        for (const std::string& uuid : inside)
            EXPECT_TRUE(holds(uuid)) << "centre inside " << uuid;
        // For a box centred in some cell a small overlap with another may rightly be dropped, so
        // the full list is demanded only when the centre is in none.
        if (inside.empty()) {
            for (const std::string& uuid : reached)
                EXPECT_TRUE(holds(uuid)) << "reached " << uuid;
        }
        // Membership and residency must agree: a box in at least one cell is either kept or not
        // resident, and a box in no cell is neither.
        EXPECT_EQ(has(r.keepResident, box) || has(r.nonResident, box), !listed.empty());
    }
}

TEST(PortalVisibility, ViewmodelsAreNeverMembersAndInstancedRenderersUseTheirStaticBounds)
{
    TwoRooms rooms;
    // With the door closed, anything classified in the back room must come out hidden, so an
    // entity that is not hidden was left out of the classification.
    rooms.door->open = false;
    // A skinned viewmodel mesh in the back room is left alone; a plain one named alike is classified.
    auto skinnedMesh = Mesh::CreateCube(0.5f);
    std::vector<SkinWeight> weights(skinnedMesh->vertices.size());
    // One full weight per vertex makes the mesh a skinned one.
    for (SkinWeight& w : weights)
        w.weights[0] = 1.0f;
    skinnedMesh->setSkinWeights(weights);
    Entity* arms = rooms.cube("FPS Arms", {0.0f, 1.0f, -4.0f});
    arms->getComponent<MeshRenderer>()->setMesh(skinnedMesh);
    Entity* plain = rooms.cube("Viewmodel Stand", {0.0f, 1.0f, -4.0f});

    Entity* grass = rooms.scene.createEntity("Grass");
    auto* instanced = grass->addComponent<InstancedMeshRenderer>();
    instanced->portalManaged = true;
    InstancedMeshRenderer::StaticBatch batch;
    batch.mesh = Mesh::CreateCube(1.0f);
    batch.instances = {Math::Matrix4x4::Translation({0.0f, 1.0f, -4.0f})};
    instanced->setStaticBatches({batch});
    // Placed in the front room, its instances lie in the back room.
    grass->getTransform()->setLocalPosition({0.0f, 0.0f, 8.0f});
    instanced->worldSpace = true;

    FirstPersonViewmodelCache cache;
    const PortalVisibilityResult r
        = BuildPortalVisibility(&rooms.scene, {0.0f, 1.6f, 6.0f}, everywhere(), &cache, nullptr);
    EXPECT_FALSE(r.hiddenTargetQuality.count(arms->getUUIDString()));
    EXPECT_FALSE(has(r.hiddenEntities, arms));
    EXPECT_TRUE(has(r.hiddenEntities, plain));
    EXPECT_TRUE(has(r.hiddenEntities, grass));
    // The build fills the cache it is given; `at` would throw if it had written no entry for the
    // arms.
    EXPECT_TRUE(cache.at(arms->getUUID()));

    Math::Vector3 min, max;
    EXPECT_TRUE(instanced->getStaticWorldBounds(Math::Matrix4x4::Translation({5.0f, 0.0f, 0.0f}), min, max));
    // The 1 m cube is centred at (0, 1, -4), so its lower corner is half a metre below that on
    // each axis.
    EXPECT_EQ(min, Vector3(-0.5f, 0.5f, -4.5f)); // world-space instances ignore the matrix
    instanced->worldSpace = false;
    EXPECT_TRUE(instanced->getStaticWorldBounds(Math::Matrix4x4::Translation({5.0f, 0.0f, 0.0f}), min, max));
    // Now the matrix applies and shifts x by 5: 5 + 0.5 = 5.5, with y and z unchanged.
    EXPECT_EQ(max, Vector3(5.5f, 1.5f, -3.5f));
    instanced->setStaticBatches({});
    // Without batches there are no bounds, and the call says so through its return value.
    EXPECT_FALSE(instanced->getStaticWorldBounds(Math::Matrix4x4::Identity, min, max));
}

TEST(PortalVisibility, DiagnosticsDescribeCellsPortalsAndMembers)
{
    TwoRooms rooms;
    rooms.door->blockerEntity = "Nobody";
    GpuMemoryDiagnostics d;
    BuildPortalVisibility(&rooms.scene, {0.0f, 1.6f, 6.0f}, everywhere(), nullptr, &d);
    EXPECT_EQ(d.residencyContext.at("portal_status"), "active");
    ASSERT_EQ(d.cells.size(), 2u);
    // Cells are listed in the order they were created. The values below that `TwoRooms` does not
    // set are the component's defaults, so changing a default changes this test.
    const nlohmann::json& front = d.cells[0];
    EXPECT_EQ(front.at("uuid"), rooms.front->getUUIDString());
    EXPECT_EQ(front.at("name"), "Front");
    EXPECT_EQ(front.at("center_world"), nlohmann::json::array({0.0f, 1.5f, 4.0f}));
    EXPECT_EQ(front.at("size_local"), nlohmann::json::array({8.0f, 3.0f, 8.0f}));
    EXPECT_EQ(front.at("stream_resources"), true);
    EXPECT_EQ(front.at("preload_depth"), 1u);
    EXPECT_EQ(front.at("unload_delay_seconds"), 8.0f);
    EXPECT_EQ(front.at("priority"), 0);
    EXPECT_EQ(front.at("always_visible"), false);
    EXPECT_EQ(front.at("visible"), true);
    EXPECT_EQ(front.at("resident_graph_distance"), 0u);
    EXPECT_EQ(front.at("hidden_texture_quality"), 0);

    ASSERT_EQ(d.portals.size(), 1u);
    const nlohmann::json& door = d.portals[0];
    EXPECT_EQ(door.at("name"), "Door");
    EXPECT_EQ(door.at("cell_a"), rooms.back->getUUIDString());
    EXPECT_EQ(door.at("cell_b"), rooms.front->getUUIDString());
    EXPECT_EQ(door.at("two_sided"), true);
    EXPECT_EQ(door.at("resolved_open"), true); // an unbound blocker leaves the authored state
    EXPECT_EQ(door.at("blocker"), "Nobody");
    // Measured to the centre of the opening: the camera is 1.6 - 1.25 = 0.35 above it and 6 m in
    // front, about 6.01 in all.
    EXPECT_NEAR(door.at("camera_distance").get<double>(), std::hypot(0.35, 6.0), 1e-5);

    const nlohmann::json& member = d.entities.at(rooms.through->getUUIDString());
    EXPECT_EQ(member.at("membership_evaluated"), true);
    EXPECT_EQ(member.at("has_bounds"), true);
    EXPECT_EQ(member.at("belongs_to_visible_volume"), true);
    EXPECT_EQ(member.at("belongs_to_resident_cell"), true);
    EXPECT_EQ(member.at("all_memberships_allow_streaming"), true);
    EXPECT_EQ(member.at("belongs_to_any_cell"), true);
    EXPECT_EQ(member.at("door_hierarchy_exemption"), false);
    EXPECT_EQ(member.at("unload_delay_seconds"), 8.0f);
    // The whole list is compared, so an extra membership or an extra field fails as well as a
    // wrong value.
    EXPECT_EQ(member.at("memberships"),
        nlohmann::json::array({{{"cell_uuid", rooms.back->getUUIDString()}, {"center_inside", true},
            {"overlap_fraction", 1.0}, {"forced_blocker_membership", false}}}));
    // Cells and portals are not members of anything.
    EXPECT_FALSE(d.entities.contains(rooms.front->getUUIDString()));
    EXPECT_FALSE(d.entities.contains(rooms.door->getEntity()->getUUIDString()));
}

/// Every class the result gives each entity of the scene, one line per entity, and the visible cells.
std::string describe(const PortalVisibilityResult& r, const Scene& scene)
{
    // Only the sets named here are compared by the tests that keep state between builds. A class
    // added to the result has to be added here too; plane lists and step counts are not part of
    // the text.
    const std::pair<const char*, const UUIDSet*> sets[] = {{"hidden", &r.hiddenEntities},
        {"evict", &r.evictionCandidates}, {"managed", &r.streamingManaged}, {"disabled", &r.streamingDisabled},
        {"tail", &r.tailResident}, {"textureOnly", &r.textureOnlyHidden}, {"keep", &r.keepResident},
        {"preloadTail", &r.preloadTail}, {"nonResident", &r.nonResident}};
    // The visible cells go in by number, not by id.
    std::string out = "cells " + std::to_string(r.visibleCells.size()) + "/" + std::to_string(r.cellCount) + "\n";
    // Follows the scene's own order, so two texts line up only when they describe the same scene
    // in the same state.
    for (const auto& entity : scene.getEntities()) {
        const std::string& id = entity->getUUIDString();
        out += entity->getName() + ":";
        for (const auto& [name, set] : sets) {
            if (set->count(id))
                out += std::string(" ") + name;
        }
        // A null pointer means no entry, which is different from a quality of 0: the first adds
        // nothing to the line, the second adds " q0".
        if (const int32_t* quality = r.hiddenTargetQuality.get(id))
            out += " q" + std::to_string(*quality);
        if (const float* delay = r.unloadDelaySeconds.get(id))
            out += " d" + std::to_string(*delay);
        out += "\n";
    }
    return out;
}

/// The lines of `actual` that `expected` does not have at the same place (all of them past its end).
std::string changedLines(const std::string& actual, const std::string& expected)
{
    std::string out;
    size_t a = 0, e = 0;
    while (a < actual.size()) {
        // Once the expected text is used up, its end stays at `e` and the remaining lines of
        // `actual` are all reported.
        const size_t aEnd = actual.find('\n', a), eEnd = e < expected.size() ? expected.find('\n', e) : e;
        const std::string line = actual.substr(a, aEnd - a);
        // Lines are matched by position, so one extra line in the middle marks those after it as
        // changed too. Lines that only `expected` has at its end are not seen here; the caller
        // compares the sizes for that.
        if (e >= expected.size() || line != expected.substr(e, eEnd - e))
            out += line + "\n";
        a = aEnd == std::string::npos ? actual.size() : aEnd + 1;
        e = eEnd == std::string::npos || e >= expected.size() ? expected.size() : eEnd + 1;
    }
    return out;
}

TEST(PortalVisibility, KeptStateFollowsEveryChangeThatMovesAResult)
{
    // Each change lands between two builds that share what they keep: the second must match a build that
    // keeps nothing, and must differ from the first.
    struct Scenery : TwoRooms {
        Entity* rig = scene.createEntity("Rig");
        Entity* onRig = cube("On The Rig", {3.5f, 1.0f, -6.0f});
        Entity* arms = cube("FPS Arms", {-2.0f, 1.0f, -4.0f});
        Entity* marker = cube("Marker", {-3.5f, 1.0f, -6.0f});
        Scenery()
        {
            // The rig stands at the origin, so parenting does not move the cube; moving the rig
            // later by 9 m takes it from z -6 to z 3.
            onRig->getTransform()->setParent(rig->getTransform());
            // With its renderer off the cube has no box to test, and its cell follows from its
            // position alone.
            marker->getComponent<MeshRenderer>()->setEnabled(false); // placed by its position
        }
    };
    const std::pair<const char*, std::function<void(Scenery&)>> changes[] = {
        {"an entity moves to the other room", [](Scenery& s) { s.aside->getTransform()->setLocalPosition({3.5f, 1.0f, 3.0f}); }},
        {"an entity without a box moves", [](Scenery& s) { s.marker->getTransform()->setLocalPosition({-3.5f, 1.0f, 3.0f}); }},
        {"its parent moves", [](Scenery& s) { s.rig->getTransform()->setLocalPosition({0.0f, 0.0f, 9.0f}); }},
        {"a cell moves", [](Scenery& s) { s.back->getTransform()->setLocalPosition({0.0f, 1.5f, -20.0f}); }},
        {"a cell's box is edited", [](Scenery& s) { s.back->getComponent<VisibilityCell>()->center = {0.0f, 0.0f, -3.0f}; }},
        {"a renderer gets another mesh", [](Scenery& s) { s.aside->getComponent<MeshRenderer>()->setMesh(Mesh::CreateCube(6.0f)); }},
        {"a mesh grows in place", [](Scenery& s) {
            // The renderer still points at the same mesh object, so comparing mesh pointers would
            // not notice this change; the contents have to be tracked.
            s.aside->getComponent<MeshRenderer>()->getMesh()->setVertices(Mesh::CreateCube(6.0f)->vertices); }},
        {"a mesh gains skin weights", [](Scenery& s) {
            // The name alone does not make a viewmodel. Gaining weights turns this entity into
            // one, so it must drop out of the classification it had before.
            const auto& mesh = s.arms->getComponent<MeshRenderer>()->getMesh();
            std::vector<SkinWeight> weights(mesh->vertices.size());
            for (SkinWeight& w : weights)
                w.weights[0] = 1.0f;
            mesh->setSkinWeights(weights); }},
        {"a renderer is disabled", [](Scenery& s) { s.aside->getComponent<MeshRenderer>()->setEnabled(false); }},
        {"an entity is deactivated", [](Scenery& s) { s.aside->setActive(false); }},
        {"an entity is destroyed", [](Scenery& s) { s.scene.destroyEntity(s.aside); }},
        {"an entity is made", [](Scenery& s) { s.cube("Late", {-3.5f, 1.0f, -2.0f}); }},
        {"a door joins its hierarchy", [](Scenery& s) { addDoor(s.rig, 0, kReports); }},
        {"a cell is disabled", [](Scenery& s) { s.back->getComponent<VisibilityCell>()->setEnabled(false); }},
    };
    const Vector3 eye {0.0f, 1.6f, 6.0f};
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        Scenery rooms;
        // A new scene and a new cache for each change, so no change can profit from state left by
        // another.
        PortalVisibilityCache kept;
        const std::string before = describe(
            BuildPortalVisibility(&rooms.scene, eye, view(eye), nullptr, nullptr, &kept), rooms.scene);
        // Building again without a change must give the same answer from the kept state before the
        // change is applied.
        ASSERT_EQ(before, describe(BuildPortalVisibility(&rooms.scene, eye, view(eye), nullptr, nullptr, &kept), rooms.scene));
        // `before` was already turned to text, so it still describes the scene before the change,
        // even where an entity is destroyed here.
        change(rooms);
        const std::string fresh
            = describe(BuildPortalVisibility(&rooms.scene, eye, view(eye), nullptr, nullptr), rooms.scene);
        // If the change made no difference, a cache that ignored it would pass the next check
        // unnoticed.
        EXPECT_NE(fresh, before);
        EXPECT_EQ(describe(BuildPortalVisibility(&rooms.scene, eye, view(eye), nullptr, nullptr, &kept), rooms.scene),
            fresh);
    }
}

TEST(PortalVisibility, KeptStateMatchesAFreshBuildWhileBoxesAndCellsMove)
{
    // Turned cells and many boxes; between builds a few boxes move, the camera walks, and now and then a
    // cell turns. Unmoved boxes keep their memberships, moved ones are placed anew.
    Rooms rooms;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Entity*> cells, boxes;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            // The cells touch at 8 m spacing, and each is turned by up to 0.3 radians, so
            // neighbours overlap a little at their corners.
            Entity* cell = rooms.cell("Cell", {8.0f * column, 1.5f, -8.0f * row});
            cell->getTransform()->setLocalRotation(Math::Quaternion::FromAxisAngle(Vector3::UnitY, 0.3f * unit(random)));
            cells.push_back(cell);
        }
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column + 1 < 4; ++column)
            rooms.portal("Door", {8.0f * column + 4.0f, 1.25f, -8.0f * row}, cells[row * 4 + column + 1],
                     cells[row * 4 + column])
                ->getEntity()
                ->getTransform()
                ->setLocalRotation(Math::Quaternion::FromAxisAngle(Vector3::UnitY, 1.5707964f));
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row + 1 < 4; ++row)
            rooms.portal("Door", {8.0f * column, 1.25f, -8.0f * row - 4.0f}, cells[(row + 1) * 4 + column],
                cells[row * 4 + column]);
    const float sizes[] = {0.3f, 1.0f, 2.5f, 9.0f};
    for (int i = 0; i < 300; ++i)
        boxes.push_back(rooms.cube("Box " + std::to_string(i),
            {-4.0f + 32.0f * unit(random), 3.0f * unit(random), 4.0f - 32.0f * unit(random)}, sizes[i % 4]));

    // One cache lives through all the frames, so whatever a frame leaves wrong in it would show in
    // a later one.
    PortalVisibilityCache kept;
    for (int frame = 0; frame < 8; ++frame) {
        SCOPED_TRACE(frame);
        for (int moved = 0; moved < 6; ++moved)
            boxes[static_cast<size_t>(unit(random) * 299.0f)]->getTransform()->setLocalPosition(
                {-4.0f + 32.0f * unit(random), 3.0f * unit(random), 4.0f - 32.0f * unit(random)});
        // Happens on frames 2 and 5. On the others only boxes and the camera move, so memberships
        // of boxes that stayed put can be reused.
        if (frame % 3 == 2)
            cells[static_cast<size_t>(unit(random) * 15.0f)]->getTransform()->setLocalRotation(
                Math::Quaternion::FromAxisAngle(Vector3::UnitY, 0.3f * unit(random)));
        // The camera goes from (1, 2) to (15, -19) in x and z, passing through several cells, so
        // the starting cell changes between builds as well.
        const Vector3 eye {1.0f + 2.0f * static_cast<float>(frame), 1.6f, 2.0f - 3.0f * static_cast<float>(frame)};
        // Built without a cache after this frame's moves, it is the reference for both kept
        // builds.
        const std::string fresh = describe(BuildPortalVisibility(&rooms.scene, eye, view(eye), nullptr, nullptr), rooms.scene);
        // A second build over the unchanged scene answers alike.
        for (int build = 0; build < 2; ++build) {
            const std::string again
                = describe(BuildPortalVisibility(&rooms.scene, eye, view(eye), nullptr, nullptr, &kept), rooms.scene);
            // Printing only the lines that differ keeps a failure readable with more than 300
            // entities in the text.
            EXPECT_EQ(changedLines(again, fresh), "");
            // Catches lines missing at the end of `again`, which `changedLines` does not report.
            EXPECT_EQ(again.size(), fresh.size());
        }
    }
}

} // namespace
