/*
 * Runs the editor bridge's entity operations on a live scene and checks what they report back. A
 * test builds its entities through SceneCommands on the engine queue (performSync and its
 * variants), carries their UUID text out, calls the bridge with that text, then reads the rows,
 * the selection and the history state. "undoLabel" shows which step was recorded last, while an
 * unchanged "mutationSerial" or a false "canUndo" shows that a refused call left no trace. Work
 * done directly through SceneCommands adds no undo step, so a step found in the history comes from
 * the bridge call under test.
 */
#include "BridgeFixture.h"

#include "Scene/Component.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Components/Visibility/VisibilityPortal.h"
#include "Scene/Entity.h"
#include "Scene/NavigationDoor.h"
#include "Scene/Scene.h"
#include "Scene/SelectionSystem.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"

#include <functional>
#include <typeindex>
#include <vector>

using namespace Solvarin;

namespace {

/// A door component whose passage word and navigation answer the test chooses; one type per `Kind`, so an
/// entity can carry two.
template<int Kind> class TestDoor : public Component, public NavigationDoor {
public:
    // The number sets the two door types apart by name as well as by type.
    std::string getTypeName() const override { return "TestDoor" + std::to_string(Kind); }
    // Inside the template, TestDoor means the current instantiation, so TestDoor<0> and
    // TestDoor<1> give different type indexes. With a shared index, the entity could not tell its
    // two doors apart.
    std::type_index getTypeIndex() const override { return std::type_index(typeid(TestDoor)); }
    uint64_t getFastTypeId() const override { return ComponentFastTypeId<TestDoor>(); }
    uint32_t passageVisibility() const override { return word; }
    bool navigationAvailable() const override { return available; }
    // The passage word and the navigation answer are set independently, so a test can build a door
    // that reports a passage yet offers no navigation.
    uint32_t word = 0;
    bool available = false;
};

// Turns a JSON array of strings into a vector. An element that is not a string makes get throw,
// which fails the test that asked.
std::vector<std::string> strings(const nlohmann::json& array)
{
    std::vector<std::string> out;
    for (const auto& value : array)
        out.push_back(value.get<std::string>());
    return out;
}

} // namespace

// The creations share one signature, so a table of member pointers can drive them. The rows run in
// one scene with no clean-up between them, which works because each row's entity name differs from
// the others.
TEST_F(BridgeEditingTest, CreationOperationsUseTheirLabelsAndNames)
{
    using Op = void (SolvarinEngineBridge::*)();
    const struct {
        Op op;
        const char* label;
        const char* name;
    } rows[] = {
        {&SolvarinEngineBridge::createCube, "Create Cube", "Cube"},
        {&SolvarinEngineBridge::createSphere, "Create Sphere", "Sphere"},
        {&SolvarinEngineBridge::createPlane, "Create Plane", "Plane"},
        {&SolvarinEngineBridge::createCylinder, "Create Cylinder", "Cylinder"},
        {&SolvarinEngineBridge::createCone, "Create Cone", "Cone"},
        {&SolvarinEngineBridge::createTorus, "Create Torus", "Torus"},
        {&SolvarinEngineBridge::createCapsule, "Create Capsule", "Capsule"},
        {&SolvarinEngineBridge::createDirectionalLight, "Create Directional Light", "Directional Light"},
        {&SolvarinEngineBridge::createPointLight, "Create Point Light", "Point Light"},
        {&SolvarinEngineBridge::createSpotLight, "Create Spot Light", "Spot Light"},
        {&SolvarinEngineBridge::createDecal, "Create Decal", "Decal"},
        {&SolvarinEngineBridge::createCamera, "Create Camera", "Camera"},
        {&SolvarinEngineBridge::createEmpty, "Create Empty", "GameObject"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        quietly([&] { (bridge.*row.op)(); });
        // The label names the newest step, so it must be read before the next row creates
        // something.
        EXPECT_EQ(bridge.getEditorHistoryState()["undoLabel"], row.label);
        EXPECT_FALSE(rowNamed(row.name).is_null());
        // These creations leave the selection empty, unlike the proxy shapes and the visibility
        // cell in the tests below, which select what they make.
        EXPECT_EQ(bridge.getSelectedEntityUUID(), "");
    }
}

// Each row makes two proxies: one with nothing selected, which must stand at the origin, and one
// while the first is selected and moved, which must stand where the first one is.
TEST_F(BridgeEditingTest, ProxyShapesStandAtThePrimarySelectionAndBecomeTheSelection)
{
    // Shape names match by exact case: "Sphere" gives a sphere, but "sphere" falls back to the
    // box, as does an absent shape. "Box" belongs to the table so that the fallback and the named
    // choice are seen to agree.
    const struct {
        std::optional<std::string> shape;
        const char* name;
        PhysicsCollider::ShapeType type;
    } rows[] = {
        {std::string("Sphere"), "Sphere Collider Proxy", PhysicsCollider::ShapeType::Sphere},
        {std::string("Capsule"), "Capsule Collider Proxy", PhysicsCollider::ShapeType::Capsule},
        {std::string("Ramp"), "Ramp Collider Proxy", PhysicsCollider::ShapeType::Ramp},
        {std::string("sphere"), "Box Collider Proxy", PhysicsCollider::ShapeType::Box},
        {std::string("Box"), "Box Collider Proxy", PhysicsCollider::ShapeType::Box},
        {std::nullopt, "Box Collider Proxy", PhysicsCollider::ShapeType::Box},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shape.value_or("(absent)"));
        // The previous pass leaves its second proxy selected at (3, 4, 5). Without this call the
        // next "origin" proxy would be placed there instead.
        bridge.clearSelection();
        const std::string atOrigin = bridge.createPhysicsProxyWithShape(row.shape);
        ASSERT_FALSE(atOrigin.empty());
        EXPECT_EQ(bridge.getEditorHistoryState()["undoLabel"], std::string("Create ") + row.name);
        EXPECT_EQ(bridge.getEntityPositionByUUID(atOrigin), nlohmann::json::array({0.0, 0.0, 0.0}));

        // No select call is needed here: creating the first proxy already made it the selection,
        // so moving it moves the spot where the next one will stand.
        bridge.setEntityPositionByUUID(atOrigin, 3, 4, 5);
        const std::string placed = bridge.createPhysicsProxyWithShape(row.shape);
        EXPECT_EQ(bridge.getEntityPositionByUUID(placed), nlohmann::json::array({3.0, 4.0, 5.0}));
        // The new proxy replaces the first in the selection; it is not added beside it.
        EXPECT_EQ(bridge.getAllSelectedEntityUUIDs(), nlohmann::json::array({placed}));
        bridge.performSync([&] {
            Entity* entity = SceneCommands::getEntityByUUID(scene(), placed);
            // An ASSERT inside the lambda returns from the lambda only. It guards the lines below
            // it here, while the test goes on with the next row.
            ASSERT_NE(entity, nullptr);
            // A find from the back that may only start at 0 is a prefix test. The scene already
            // holds a proxy of this name by now, and a name changed to stay distinct still passes.
            EXPECT_EQ(entity->getName().rfind(row.name, 0), 0u);
            auto* collider = entity->getComponent<PhysicsCollider>();
            ASSERT_NE(collider, nullptr);
            EXPECT_EQ(collider->getShapeType(), row.type);
            // Only the capsule's height and the ramp's size are checked; the sphere and the box
            // are judged by their type alone.
            if (row.type == PhysicsCollider::ShapeType::Capsule) {
                EXPECT_FLOAT_EQ(collider->getHeight(), 2.0f);
            }
            if (row.type == PhysicsCollider::ShapeType::Ramp) {
                EXPECT_EQ(collider->getSize(), Math::Vector3(2.0f, 1.0f, 3.0f));
            }
        });
    }
}

// A portal made while a door entity is selected stores that entity's UUID as its blocker, but only
// if one of the entity's doors says navigation is available. Otherwise the field stays empty.
TEST_F(BridgeEditingTest, APortalTakesTheUuidOfAnAvailableDoorOnly)
{
    // What one TestDoor is set to answer; a row lists up to two of them.
    struct Door {
        uint32_t word;
        bool available;
    };
    // The first row has a passage word of 0 and still blocks, so availability alone decides. The
    // third row puts an unavailable door first, so a search that stopped at the first door would
    // fail it.
    const struct {
        const char* name;
        std::vector<Door> doors;
        bool blocks;
    } rows[] = {
        {"available door", {{0, true}}, true},
        // The passage word alone makes no door that navigation can use.
        {"door that reports only its passage", {{NavigationDoor::kPassageReportsState | NavigationDoor::kPassageOpen, false}}, false},
        {"an available door after one that is not", {{NavigationDoor::kPassageReportsState, false}, {0, true}}, true},
        {"no door", {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Builds the door entity on the engine queue and hands back its UUID as text, which is
        // what the portal is compared with later.
        const std::string doorUuid = bridge.performSyncObject([&] {
            Entity* entity = SceneCommands::createEmpty(scene(), "Door");
            for (size_t i = 0; i < row.doors.size(); ++i) {
                // A generic lambda, because the two door types are unrelated classes and their
                // pointers cannot share one parameter type.
                auto set = [&](auto* component) {
                    component->word = row.doors[i].word;
                    component->available = row.doors[i].available;
                };
                // Index 0 gets TestDoor<0> and every later index TestDoor<1>, so a row may hold
                // two doors at most before a type repeats.
                if (i == 0)
                    set(entity->addComponent<TestDoor<0>>());
                else
                    set(entity->addComponent<TestDoor<1>>());
            }
            // The portal call takes no argument and finds its door through the selection, so the
            // entity must be selected before createVisibilityPortal runs.
            SelectionSystem::setSelectedEntity(entity);
            return nlohmann::json(entity->getUUIDString());
        });
        const std::string portal = bridge.createVisibilityPortal();
        ASSERT_FALSE(portal.empty());
        EXPECT_EQ(bridge.getEditorHistoryState()["undoLabel"], "Create Visibility Portal");
        bridge.performSync([&] {
            auto* component = SceneCommands::getEntityByUUID(scene(), portal)->getComponent<VisibilityPortal>();
            ASSERT_NE(component, nullptr);
            // A row that does not block expects an empty string, so a UUID left there by mistake
            // fails as well.
            EXPECT_EQ(component->blockerEntity, row.blocks ? doorUuid : std::string());
        });
    }
    // The last pass left another entity selected, so finding the cell in the selection shows that
    // creating it selected it.
    const std::string cell = bridge.createVisibilityCell();
    EXPECT_FALSE(cell.empty());
    EXPECT_EQ(bridge.getEditorHistoryState()["undoLabel"], "Create Visibility Cell");
    EXPECT_EQ(bridge.getSelectedEntityUUID(), cell);
}

// Unknown sources give an empty array and no history step; known ones give one new UUID for each
// source.
TEST_F(BridgeEditingTest, DuplicationOfUnknownUuidsRecordsNothing)
{
    // Taken before the call, so that equality afterwards proves nothing was counted as a change,
    // not merely that the undo list is empty.
    const std::string serial = history("mutationSerial");
    nlohmann::json copies;
    // Two kinds of bad input: a UUID that no entity has, and text that is no UUID at all. Neither
    // may stop the call or produce a copy.
    quietly([&] { copies = bridge.duplicateEntitiesByUUID({kUnknownUuid, "not a uuid"}); });
    EXPECT_EQ(copies, nlohmann::json::array());
    EXPECT_EQ(history("mutationSerial"), serial);
    // The history helper answers text, so the flag is compared with the word "false".
    EXPECT_EQ(history("canUndo"), "false");

    std::vector<std::string> sources;
    for (const char* name : {"A", "B", "C"})
        sources.push_back(bridge.performSyncObject([&] {
            return nlohmann::json(SceneCommands::createEmpty(scene(), name)->getUUIDString());
        }));
    copies = bridge.duplicateEntitiesByUUID(sources);
    ASSERT_EQ(copies.size(), 3u);
    for (const std::string& copy : strings(copies)) {
        // A copy that carried its source's UUID would make lookups by UUID ambiguous, so each copy
        // must have an identity of its own. The snapshot check then shows that the UUID belongs to
        // an entity in the scene.
        EXPECT_TRUE(std::find(sources.begin(), sources.end(), copy) == sources.end());
        EXPECT_FALSE(bridge.getEntityTransformSnapshot(copy).empty());
    }
    EXPECT_EQ(bridge.getEditorHistoryState()["undoLabel"], "Duplicate");
}

// An empty name and an absent one both give "Untitled", and the new scene starts with no entities
// and no undo or redo steps.
TEST_F(BridgeEditingTest, ANewSceneWithoutANameIsUntitledWithEmptyHistory)
{
    // Records a step and an entity first. Without them, the checks for an empty history and an
    // empty scene would pass even if nothing had been reset.
    bridge.createCube();
    EXPECT_TRUE(bridge.getEditorHistoryState()["canUndo"].get<bool>());
    ASSERT_TRUE(bridge.newSceneNamed(std::string()));
    EXPECT_EQ(bridge.performSyncObject([] { return nlohmann::json(scene()->getName()); }), "Untitled");
    const nlohmann::json state = bridge.getEditorHistoryState();
    EXPECT_FALSE(state["canUndo"].get<bool>());
    EXPECT_FALSE(state["canRedo"].get<bool>());
    // The serial starts again at 0 with the new scene and does not go on counting from the old
    // one.
    EXPECT_EQ(state["mutationSerial"], 0);
    // With nothing to undo the call answers false, and the old scene's cube does not come back.
    EXPECT_FALSE(bridge.undoEditorTransform());
    EXPECT_EQ(bridge.getAllEntityInfo(), nlohmann::json::array());
    ASSERT_TRUE(bridge.newSceneNamed(std::nullopt));
    EXPECT_EQ(bridge.performSyncObject([] { return nlohmann::json(scene()->getName()); }), "Untitled");
}

// Deleting clears the selection whatever the UUIDs name, but a history step is recorded only when
// an entity was removed.
TEST_F(BridgeEditingTest, DeletionClearsTheSelectionEvenForUnknownUuids)
{
    bridge.createCube();
    const std::string cube = rowNamed("Cube")["uuid"];
    bridge.selectEntityByUUID(cube);
    ASSERT_EQ(bridge.getSelectedEntityUUID(), cube);
    // The selected cube is not in the list, yet the selection is emptied. The cube stays, and the
    // newest step is still its creation.
    quietly([&] { bridge.deleteEntitiesByUUID({kUnknownUuid}); });
    EXPECT_EQ(bridge.getSelectedEntityUUID(), "");
    EXPECT_EQ(bridge.getEditorHistoryState()["undoLabel"], "Create Cube");

    // The unknown UUID in front must not stop the deletion of the cube behind it.
    quietly([&] { bridge.deleteEntitiesByUUID({kUnknownUuid, cube}); });
    EXPECT_TRUE(rowNamed("Cube").is_null());
    EXPECT_EQ(bridge.getEditorHistoryState()["undoLabel"], "Delete");
    EXPECT_TRUE(bridge.undoEditorTransform());
    // Undo restores the entity under its old UUID, so anything that refers to it by UUID finds it
    // again.
    EXPECT_EQ(rowNamed("Cube")["uuid"], cube);
}

// Listing order is part of what undo restores: an entity put back at the end of its siblings would
// fail here.
TEST_F(BridgeEditingTest, UndoingADeleteListsTheEntityAgainWhereItStoodAmongItsSiblings)
{
    bridge.performSync([] {
        Scene* s = scene();
        Entity* group = SceneCommands::createEmpty(s, "Group");
        for (const char* name : {"First", "Second", "Third"})
            SceneCommands::setParent(s, SceneCommands::createEmpty(s, name)->getUUIDString(), group->getUUIDString());
        // A root after the group makes a wrong place visible at the top level too. Without it, a
        // group put back last would look correct.
        SceneCommands::createEmpty(s, "Last");
    });
    // Reads the list afresh on each call, so the same lambda serves for the state before a
    // deletion and after its undo.
    auto names = [&] {
        std::vector<std::string> out;
        for (const EntityInfoRow& row : bridge.getAllEntityInfo())
            out.push_back(row.name);
        return out;
    };
    const std::vector<std::string> before = names();
    ASSERT_EQ(before, (std::vector<std::string> {"Group", "First", "Second", "Third", "Last"}));
    // Covers a middle child, a first child and a parent that still has its children. Each deletion
    // is undone before the next, so every pass starts from the same list.
    for (const char* name : {"Second", "First", "Group"}) {
        SCOPED_TRACE(name);
        quietly([&] { bridge.deleteEntitiesByUUID({rowNamed(name)["uuid"].get<std::string>()}); });
        ASSERT_TRUE(rowNamed(name).is_null());
        ASSERT_TRUE(bridge.undoEditorTransform());
        EXPECT_EQ(names(), before);
    }
}

// A missing file and an absent path both answer false and record no undo step, whatever the
// options hold.
TEST_F(BridgeEditingTest, ImportOfAMissingModelAnswersNoAndLeavesNoStep)
{
    // The first options value is JSON null, the second an object with a scale of 0; the missing
    // file must be reported in the same way for both.
    for (const nlohmann::json& options : {nlohmann::json(), nlohmann::json {{"scale", 0}, {"flipUVs", true}}}) {
        SCOPED_TRACE(options.dump());
        // Starts as true, so the false checked below can only come from the call.
        bool imported = true;
        quietly([&] { imported = bridge.importModelAtPath((folder.path() / "none.fbx").string(), options); });
        EXPECT_FALSE(imported);
    }
    EXPECT_FALSE(bridge.importModelAtPath(std::nullopt));
    EXPECT_FALSE(bridge.getEditorHistoryState()["canUndo"].get<bool>());
}

// Seven entities are made and five are listed, in the order the scene holds them.
TEST_F(BridgeEditingTest, RowsFollowSceneOrderAndLeaveOutGizmoAndEditorOnlyEntities)
{
    const std::string root = bridge.performSyncObject([] {
        Scene* s = scene();
        Entity* root = SceneCommands::createEmpty(s, "Root");
        Entity* child = SceneCommands::createEmpty(s, "Child");
        SceneCommands::setParent(s, child->getUUIDString(), root->getUUIDString());
        // The gizmo is left out by its exact name. "Editor Gizmo 2" is an ordinary entity and
        // stays in the list, so a prefix match would be wrong.
        SceneCommands::createEmpty(s, "Editor Gizmo");
        SceneCommands::createEmpty(s, "Editor Gizmo 2");
        SceneCommands::createEmpty(s, "Hidden")->setEditorOnly(true);
        Entity* hero = SceneCommands::createEmpty(s, "Hero");
        auto* skinned = hero->addComponent<SkinnedMeshRenderer>();
        // Three null clips are enough: the row reports the length of the clip list without needing
        // a loaded clip, so clipCount is 3 for Hero.
        skinned->setAnimationClips({nullptr, nullptr, nullptr});
        SceneCommands::createEmpty(s, "Animated")->addComponent<Animator>();
        return nlohmann::json(root->getUUIDString());
    });
    const nlohmann::json rows = bridge.getAllEntityInfo();
    std::vector<std::string> names;
    for (const auto& row : rows) {
        // The key count is fixed, so a key added to or dropped from the rows must be matched here.
        EXPECT_EQ(row.size(), 6u);
        names.push_back(row["name"]);
    }
    // The row indexes used below follow this order: 0 is Root, 1 Child, 3 Hero and 4 Animated.
    EXPECT_EQ(names, (std::vector<std::string> {"Root", "Child", "Editor Gizmo 2", "Hero", "Animated"}));
    EXPECT_EQ(rows[0]["parent"], "");
    EXPECT_EQ(rows[1]["parent"], root);
    EXPECT_EQ(rows[3]["skinned"], true);
    EXPECT_EQ(rows[3]["clipCount"], 3);
    EXPECT_EQ(rows[4]["animator"], true);
    // An animator without clips reports a count of 0; the key is still there.
    EXPECT_EQ(rows[4]["clipCount"], 0);
    EXPECT_EQ(rows[0]["skinned"], false);
    // The message boundary's moving conversion gives the same dictionaries as the copying one.
    EXPECT_EQ(entityRowsToJson(bridge.getAllEntityInfo()), rows);
}

// Selecting by a list drops the UUIDs that name no entity and keeps the order given.
TEST_F(BridgeEditingTest, SelectionKeepsExistingUuidsInOrder)
{
    std::vector<std::string> uuids;
    for (const char* name : {"A", "B", "C"})
        uuids.push_back(bridge.performSyncObject([&] {
            return nlohmann::json(SceneCommands::createEmpty(scene(), name)->getUUIDString());
        }));
    // The list is C, unknown, A. C comes first and is the primary selection, although A was
    // created before it.
    quietly([&] { bridge.setSelectionByUUID({uuids[2], kUnknownUuid, uuids[0]}); });
    EXPECT_EQ(bridge.getAllSelectedEntityUUIDs(), nlohmann::json::array({uuids[2], uuids[0]}));
    EXPECT_EQ(bridge.getSelectedEntityUUID(), uuids[2]);
    // Text that is no UUID leaves the selection as it was; it does not clear it.
    quietly([&] { bridge.selectEntityByUUID("zz-not-hex"); });
    EXPECT_EQ(bridge.getSelectedEntityUUID(), uuids[2]);
    bridge.selectEntityByUUID(uuids[1]);
    EXPECT_EQ(bridge.getAllSelectedEntityUUIDs(), nlohmann::json::array({uuids[1]}));
    // An empty list, by contrast, is a valid request and clears the selection.
    bridge.setSelectionByUUID({});
    EXPECT_EQ(bridge.getAllSelectedEntityUUIDs(), nlohmann::json::array());
    // Neither making the entities through SceneCommands nor changing the selection counts as an
    // undoable step.
    EXPECT_FALSE(bridge.getEditorHistoryState()["canUndo"].get<bool>());
}

// Builds the chain A, B, C from parent to child, then tries a move that would close a loop and
// some that are allowed.
TEST_F(BridgeEditingTest, ReparentingRefusesCyclesAndKeepsTheWorldPosition)
{
    const nlohmann::json ids = bridge.performSyncObject([] {
        Scene* s = scene();
        Entity* a = SceneCommands::createEmpty(s, "A");
        Entity* b = SceneCommands::createEmpty(s, "B");
        Entity* c = SceneCommands::createEmpty(s, "C");
        // The positions are set while all three are still roots, so each is a world position. Each
        // lies on its own axis, so a parent's offset leaking into C would show in x or y.
        a->getTransform()->setPosition({1, 0, 0});
        b->getTransform()->setPosition({0, 2, 0});
        c->getTransform()->setPosition({0, 0, 3});
        SceneCommands::setParent(s, b->getUUIDString(), a->getUUIDString());
        SceneCommands::setParent(s, c->getUUIDString(), b->getUUIDString());
        return nlohmann::json::array({a->getUUIDString(), b->getUUIDString(), c->getUUIDString()});
    });
    const std::string a = ids[0], b = ids[1], c = ids[2];
    const std::string serial = history("mutationSerial");
    bool moved = true;
    // A is an ancestor of C through B, so putting A under C would make a loop. The call must
    // answer false and leave the serial alone.
    quietly([&] { moved = bridge.setEntityParent(a, c); });
    EXPECT_FALSE(moved);
    EXPECT_EQ(history("mutationSerial"), serial);
    EXPECT_FALSE(bridge.setEntityParent(std::nullopt, a));

    // An empty parent makes C a root. It was placed at (0, 0, 3) before it had a parent and must
    // read the same again, with a small tolerance for rounding in the transforms.
    EXPECT_TRUE(bridge.setEntityParent(c, std::string()));
    EXPECT_EQ(rowNamed("C")["parent"], "");
    const nlohmann::json p = bridge.getEntityPositionByUUID(c);
    EXPECT_NEAR(p[0].get<double>(), 0.0, 1e-5);
    EXPECT_NEAR(p[1].get<double>(), 0.0, 1e-5);
    EXPECT_NEAR(p[2].get<double>(), 3.0, 1e-5);
    EXPECT_EQ(bridge.getEditorHistoryState()["undoLabel"], "Reparent");
    EXPECT_TRUE(bridge.setEntityParent(c, b));
    EXPECT_EQ(rowNamed("C")["parent"], b);
    // An absent parent means the same as an empty one: C becomes a root again.
    EXPECT_TRUE(bridge.setEntityParent(c, std::nullopt));
    EXPECT_EQ(rowNamed("C")["parent"], "");
}

// A name already taken is accepted, but the later entity is stored under a changed one.
TEST_F(BridgeEditingTest, RenamingTwoEntitiesToOneNameKeepsThemDistinct)
{
    const nlohmann::json ids = bridge.performSyncObject([] {
        return nlohmann::json::array({SceneCommands::createEmpty(scene(), "A")->getUUIDString(),
            SceneCommands::createEmpty(scene(), "B")->getUUIDString()});
    });
    EXPECT_TRUE(bridge.setEntityName(ids[0].get<std::string>(), std::string("Same")));
    // The answer is true although the stored name will differ from the one asked for, so a caller
    // has to read the row to learn the result.
    EXPECT_TRUE(bridge.setEntityName(ids[1].get<std::string>(), std::string("Same")));
    const nlohmann::json rows = bridge.getAllEntityInfo();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["name"], "Same");
    // Only the difference is checked, not how the name was changed.
    EXPECT_NE(rows[1]["name"], "Same");
    EXPECT_EQ(bridge.getEditorHistoryState()["undoLabel"], "Rename");
    bool renamed = true;
    quietly([&] { renamed = bridge.setEntityName(std::string(kUnknownUuid), std::string("X")); });
    EXPECT_FALSE(renamed);
    // An absent name is refused even for an entity that exists.
    EXPECT_FALSE(bridge.setEntityName(ids[0].get<std::string>(), std::nullopt));
    // With no entities to build from, the answer is an empty string, not a UUID.
    EXPECT_EQ(bridge.buildHLODFromSelection({}), "");
}

// The answer is the UUID of a new entity in the scene, so it must be found by lookup and carry the
// proxy's name.
TEST_F(BridgeEditingTest, HLODOfTheSelectionAnswersTheProxyUuid)
{
    const nlohmann::json ids = bridge.performSyncObject([] {
        return nlohmann::json::array({SceneCommands::createCube(scene(), "A")->getUUIDString(),
            SceneCommands::createCube(scene(), "B")->getUUIDString()});
    });
    const std::string proxy = bridge.buildHLODFromSelection(ids.get<std::vector<std::string>>());
    ASSERT_FALSE(proxy.empty());
    EXPECT_TRUE(bridge.performSyncBool([&] {
        Entity* entity = SceneCommands::getEntityByUUID(scene(), proxy);
        // A missing entity makes this false, so the check fails without touching a null pointer.
        return entity && entity->getName() == "HLOD_Proxy";
    }));
}
