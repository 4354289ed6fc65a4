/*
 * Checks how the editor bridge reads, writes and authors hand IK constraints, first on small
 * scenes built in code and then on a copy of the sample project. Writing settings adds a
 * constraint where there is none, and the record may land on an animator's entity above the mesh
 * that was addressed. Reads, the inspector flag and target authoring must all find that same
 * record. Target authoring turns a target entity plus offset into an entity of its own and points
 * the constraint at it.
 */
#include "BridgeFixture.h"

#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Animation/IKConstraint.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"
#include "Support/SampleCopy.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

using namespace Solvarin;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

class IKBridgeTest : public BridgeEditingTest {
protected:
    // The base fixture decides whether the engine started. If it didn't, the UUIDs stay empty,
    // which is why each test checks the flag before using them.
    void SetUp() override
    {
        BridgeEditingTest::SetUp();
        if (!started)
            return;
        bridge.performSync([&] {
            Entity* hero = scene()->createEntity("Hero");
            Entity* weapon = scene()->createEntity("Rifle");
            // The authoring test relies on this position when it works out the expected world
            // point.
            weapon->getTransform()->setPosition({1.0f, 2.0f, 3.0f});
            heroUuid = hero->getUUIDString();
            weaponUuid = weapon->getUUIDString();
        });
    }

    // Gives null when the entity has no constraint. The UUID must name an entity in the scene,
    // because the lookup result is dereferenced directly.
    IKConstraint* constraint(const std::string& uuid)
    {
        IKConstraint* found = nullptr;
        bridge.performSync([&] { found = SceneCommands::getEntityByUUID(scene(), uuid)->getComponent<IKConstraint>(); });
        return found;
    }
    size_t entityCount() { return bridge.getAllEntityInfo().size(); }

    std::string heroUuid;
    std::string weaponUuid;
};

TEST_F(IKBridgeTest, WritesAddTheConstraintAndClampWeights)
{
    if (!started)
        GTEST_SKIP();
    // Reading an entity without a constraint gives an empty object. Writing an empty object then
    // adds one with its default values, which the next checks read.
    EXPECT_EQ(bridge.getIKConstraintInfo(heroUuid), json::object());
    ASSERT_TRUE(bridge.setIKConstraintInfo(heroUuid, json::object()));
    const json fresh = bridge.getIKConstraintInfo(heroUuid);
    // Pins the number of keys reported, so a key added to or removed from the bridge's answer has
    // to be matched here.
    EXPECT_EQ(fresh.size(), 14u);
    EXPECT_EQ(fresh["root"], "");
    EXPECT_EQ(fresh["world"], true);
    EXPECT_EQ(fresh["weight"], 1.0);
    EXPECT_EQ(fresh["rightWeight"], 1.0);

    // The order of the rows matters. 1.7 is stored as 1 and -0.2 as 0; NaN is ignored, so the last
    // row expects the 0.25 left by the row before it.
    const struct {
        double weight;
        double stored;
    } weights[] = {{1.7, 1.0}, {-0.2, 0.0}, {0.25, 0.25}, {std::nan(""), 0.25}};
    for (const auto& w : weights) {
        SCOPED_TRACE(w.weight);
        ASSERT_TRUE(bridge.setIKConstraintInfo(heroUuid, {{"weight", w.weight}, {"rightWeight", w.weight}}));
        EXPECT_EQ(bridge.getIKConstraintInfo(heroUuid)["weight"], w.stored);
        EXPECT_EQ(bridge.getIKConstraintInfo(heroUuid)["rightWeight"], w.stored);
    }
    // A short position array is ignored; a bone key re-resolves the chain; keys not given stay.
    const uint64_t revision = constraint(heroUuid)->getDefinitionRevision();
    // One call mixes a bad key with good ones: the two-number target is dropped, yet the call
    // succeeds and the offset and root are still stored.
    ASSERT_TRUE(bridge.setIKConstraintInfo(heroUuid, {{"target", {1, 2}}, {"targetOffset", {0, 0.5, 1}}, {"root", "Shoulder"}}));
    const json info = bridge.getIKConstraintInfo(heroUuid);
    EXPECT_EQ(info["target"], json::array({0.0, 0.0, 0.0}));
    EXPECT_EQ(info["targetOffset"], json::array({0.0, 0.5, 1.0}));
    EXPECT_EQ(info["root"], "Shoulder");
    // Only a change of revision is required, not a particular step or direction.
    EXPECT_NE(constraint(heroUuid)->getDefinitionRevision(), revision);
    EXPECT_EQ(info["weight"], 0.25);

    // Settings must be a JSON object. The next line passes a valid empty object, so there it is
    // the unknown UUID that is refused.
    EXPECT_FALSE(bridge.setIKConstraintInfo(heroUuid, json::array()));
    EXPECT_FALSE(bridge.setIKConstraintInfo(kUnknownUuid, json::object()));
}

TEST_F(IKBridgeTest, TargetAuthoringReusesItsEntityAndKeepsTheTargetPoint)
{
    if (!started)
        GTEST_SKIP();
    EXPECT_EQ(bridge.beginIKTargetAuthoring(heroUuid), ""); // no constraint yet
    ASSERT_TRUE(bridge.setIKConstraintInfo(heroUuid, {{"targetEntityUUID", weaponUuid}, {"targetOffset", {0, 0.1, 0.3}}}));
    const size_t before = entityCount();
    const std::string target = bridge.beginIKTargetAuthoring(heroUuid);
    ASSERT_FALSE(target.empty());
    EXPECT_EQ(entityCount(), before + 1);
    bridge.performSync([&] {
        Entity* made = SceneCommands::getEntityByUUID(scene(), target);
        // Inside the lambda a failed ASSERT leaves only the lambda, and the checks after
        // performSync still run.
        ASSERT_TRUE(made);
        EXPECT_EQ(made->getName(), "Rifle Support Hand Target");
        EXPECT_EQ(made->getParent()->getUUIDString(), weaponUuid);
        const Math::Vector3 local = made->getTransform()->getLocalPosition();
        EXPECT_NEAR(local.y, 0.1f, 1e-6f);
        EXPECT_NEAR(local.z, 0.3f, 1e-6f);
        // The parent stands at (1, 2, 3) and the local offset is (0, 0.1, 0.3), which gives (1,
        // 2.1, 3.3).
        const Math::Vector3 world = made->getTransform()->getPosition();
        EXPECT_NEAR(world.x, 1.0f, 1e-5f);
        EXPECT_NEAR(world.y, 2.1f, 1e-5f);
        EXPECT_NEAR(world.z, 3.3f, 1e-5f);
    });
    const json info = bridge.getIKConstraintInfo(heroUuid);
    EXPECT_EQ(info["targetEntityUUID"], target);
    // The offset now lives in the new entity's local position. Left in the constraint as well, it
    // would count twice and move the target point.
    EXPECT_EQ(info["targetOffset"], json::array({0.0, 0.0, 0.0}));
    // The constraint already points at an authored target, so a second call returns that entity
    // and the count stays the same.
    EXPECT_EQ(bridge.beginIKTargetAuthoring(heroUuid), target);
    EXPECT_EQ(entityCount(), before + 1);

    // The right hand needs a visual with a bone attachment: the target's parent has none.
    EXPECT_EQ(bridge.beginRightHandPoseAuthoring(heroUuid), "");
    // A refused call must leave no trace: no extra entity, and no right-hand chain in the
    // constraint.
    EXPECT_EQ(entityCount(), before + 1);
    EXPECT_EQ(bridge.getIKConstraintInfo(heroUuid)["rightRoot"], "");
}

TEST_F(IKBridgeTest, TheRecordGoesWhereTheRuntimeReadsItForTheRig)
{
    if (!started)
        GTEST_SKIP();
    // Model: the animator on the root, meshes on children (the importer's
    // layout); Solo: both on one entity; Loose: a mesh no animator drives;
    // Own: an animator whose entity has its own mesh drives only that one.
    struct Uuids {
        std::string model, body, solo, loose, own, ownChild;
    } ids;
    bridge.performSync([&] {
        // The returned pointer is used only within this block, as the parent of later entities and
        // to read UUIDs.
        const auto make = [&](const char* name, Entity* parent, bool animator, bool mesh) {
            Entity* entity = scene()->createEntity(name);
            if (parent)
                entity->getTransform()->setParent(parent->getTransform());
            if (animator)
                entity->addComponent<Animator>();
            if (mesh)
                entity->addComponent<SkinnedMeshRenderer>();
            return entity;
        };
        Entity* model = make("Model", nullptr, true, false);
        // An empty level between the animator and the mesh, so finding the animator from Body
        // means climbing past the direct parent.
        Entity* group = make("Group", model, false, false);
        ids.model = model->getUUIDString();
        ids.body = make("Body", group, false, true)->getUUIDString();
        ids.solo = make("Solo", nullptr, true, true)->getUUIDString();
        ids.loose = make("Loose", nullptr, false, true)->getUUIDString();
        Entity* own = make("Own", nullptr, true, true);
        ids.own = own->getUUIDString();
        ids.ownChild = make("Own Child", own, false, true)->getUUIDString();
    });
    EXPECT_EQ(bridge.getInspectorSnapshotForEntity(ids.body)["ikConstraint"], false);
    // The UUIDs are held by reference, so the table must come after the block that fills them.
    const struct {
        const char* name;
        const std::string& written;
        const std::string& holder;
    } cases[] = {{"model", ids.body, ids.model}, {"solo", ids.solo, ids.solo}, {"loose", ids.loose, ids.loose},
        {"own", ids.ownChild, ids.ownChild}, {"root", ids.model, ids.model}};
    // Each row writes its own root name. The last row addresses Model directly and replaces "Arm
    // model", written through Body in the first row, with "Arm root".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(bridge.setIKConstraintInfo(c.written, {{"root", std::string("Arm ") + c.name}}));
        ASSERT_TRUE(constraint(c.holder));
        EXPECT_EQ(constraint(c.holder)->root, std::string("Arm ") + c.name);
        // True only for the "model" row, where the mesh's entity must not get a constraint of its
        // own.
        if (c.written != c.holder) {
            EXPECT_FALSE(constraint(c.written));
        }
        EXPECT_EQ(bridge.getIKConstraintInfo(c.written)["root"], std::string("Arm ") + c.name);
        // The Hand IK section shows where its calls read: on the mesh's entity as on the record's.
        EXPECT_EQ(bridge.getInspectorSnapshotForEntity(c.written)["ikConstraint"], true);
        EXPECT_EQ(bridge.getInspectorSnapshotForEntity(c.holder)["ikConstraint"], true);
    }
    // The target authoring works on the same record.
    ASSERT_TRUE(bridge.setIKConstraintInfo(ids.body, {{"targetEntityUUID", weaponUuid}}));
    const std::string target = bridge.beginIKTargetAuthoring(ids.body);
    ASSERT_FALSE(target.empty());
    // Authoring was called with Body's UUID, yet the new target is stored in Model's constraint.
    EXPECT_EQ(constraint(ids.model)->targetEntityUUID, target);
}

/// The shipped sample in a folder of its own, opened in the editor's engine on its Inspectors scene.
class IKBridgeSampleTest : public ::testing::Test {
protected:
    // Skipping in SetUp keeps the test body from running, so the test here needs no check of its
    // own.
    void SetUp() override
    {
        quietly([&] { started = bridge.initialize(); });
        if (!started)
            GTEST_SKIP() << "the engine cannot start here";
        const fs::path project = folder.path() / "Sample";
        // Working on a copy keeps the test's edits away from the shipped sample.
        ASSERT_TRUE(copySampleProject(fs::path(SOLVARIN_FIXTURES_DIR) / ".." / ".." / "samples" / "SampleProject",
            project));
        // The results are kept in flags and asserted after the quiet block. The scene is loaded
        // only if the project opened, since && stops at the first false.
        bool opened = false, loaded = false;
        quietly([&] {
            opened = bridge.openProjectAtPath((project / "Project.sproj").string()).ok();
            loaded = opened && bridge.loadSceneAtPath((project / "Scenes" / "Inspectors.sscene").string());
        });
        ASSERT_TRUE(opened && loaded);
    }
    // Runs after a skipped SetUp too, hence the check. Shutdown comes before the fixture's
    // members, the temporary folder among them, are destroyed.
    void TearDown() override
    {
        if (started)
            quietly([&] { bridge.shutdown(); });
    }

    SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
    TempFolder folder;
    bool started = false;
};

// "Arm (1)", the mesh under Hero's animator: its Hand IK section shows the chain the runtime applies, the
// support-hand stage makes its target on that record, and no second constraint appears.
TEST_F(IKBridgeSampleTest, TheArmsHandIKSectionReadsAndAuthorsTheChainTheRuntimeApplies)
{
    std::string arm;
    for (const EntityInfoRow& row : bridge.getAllEntityInfo())
        if (row.name == "Arm (1)")
            arm = row.uuid;
    ASSERT_FALSE(arm.empty());
    EXPECT_EQ(bridge.getInspectorSnapshotForEntity(arm)["ikConstraint"], true);
    const json info = bridge.getIKConstraintInfo(arm);
    // Joining the three bone names lets one comparison cover the chain and its order; a missing
    // key would show up as an empty part.
    EXPECT_EQ(info.value("root", "") + "," + info.value("mid", "") + "," + info.value("end", ""),
        "Shoulder,Elbow,Hand");
    const std::string target = bridge.beginIKTargetAuthoring(arm);
    ASSERT_FALSE(target.empty()) << "Support-hand target could not be created.";
    // Written through the arm's UUID, but expected below on Hero's constraint.
    ASSERT_TRUE(bridge.setIKConstraintInfo(arm, {{"weight", 0.5}}));
    bridge.performSync([&] {
        std::vector<std::string> holders;
        for (const auto& entity : scene()->getEntities())
            if (entity && entity->getComponent<IKConstraint>())
                holders.push_back(entity->getName());
        // The one record, beside the animator that drives the arm, where the runtime's IK pass reads it.
        ASSERT_EQ(holders, std::vector<std::string> {"Hero"});
        // The assertion above has just shown that an entity with this name holds the constraint;
        // had it failed, the lambda would already have returned.
        Entity* hero = scene()->findEntityByName("Hero");
        EXPECT_TRUE(hero->getComponent<Animator>());
        EXPECT_EQ(hero->getComponent<IKConstraint>()->targetEntityUUID, target);
        EXPECT_FLOAT_EQ(hero->getComponent<IKConstraint>()->weight, 0.5f);
        // The name is built on Hero, which holds the constraint, and not on the arm that the call
        // was given.
        EXPECT_EQ(SceneCommands::getEntityByUUID(scene(), target)->getName(), "Hero Hand IK Target");
    });
}

} // namespace
