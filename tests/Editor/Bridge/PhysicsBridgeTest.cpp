/*
 * Checks the bridge calls that read and write rigidbodies, colliders, health, character
 * controllers and bone attachments as JSON dictionaries. The usual round is to write a small
 * dictionary, read the full one back and compare a single key, which shows whether a value was
 * stored, clamped or ignored. Writes also touch shared state, namely the scene's dirty flag, its
 * undo labels and the physics world's pending rebuilds, so tests reset that state before measuring
 * it. Bone attachment tests add a posed skeleton and follow an authoring session from begin to
 * apply or cancel.
 */
#include "BridgeFixture.h"

#include "Animation/Skeleton.h"
#include "Gameplay/Damage/Health.h"
#include "Physics/PhysicsWorld.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Animation/BoneAttachment.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Support/JsonExpect.h"

#include <cmath>
#include <limits>
#include <memory>

using namespace Solvarin;
using nlohmann::json;

namespace {

/// The physics bridge on the fixture's scene, with one entity "Box" to edit.
class PhysicsBridgeTest : public BridgeEditingTest {
protected:
    void SetUp() override
    {
        BridgeEditingTest::SetUp();
        // The base SetUp may skip the test, and a return from there does not stop this method.
        // Without the check the code below would use a scene that may not exist.
        if (IsSkipped())
            return;
        bridge.performSync([&] {
            box = scene()->createEntity("Box");
            uuid = box->getUUID().toString();
        });
    }

    bool dirty() { return bridge.getEditorHistoryState()["dirty"].get<bool>(); }
    // Saves the scene into the fixture's folder, which clears the dirty flag. An ASSERT that fails
    // in here ends this helper but not the test that called it.
    void markClean()
    {
        ASSERT_TRUE(bridge.saveSceneAtPath((folder.path() / "s.sscene").string()));
        ASSERT_FALSE(dirty());
    }

    // Set in SetUp for work inside performSync; the bridge calls take the UUID instead.
    Entity* box = nullptr;
    std::string uuid;
};

/// The physics components' float fields round-trip within this.
constexpr double kPhysicsTolerance = 1e-4;

// One table row: the dictionary to write, the key to read back and the value expected there. For
// ignored input the expected value is the component's default, or what an earlier row left when
// the component is not recreated.
struct WriteCase {
    const char* name;
    json write;
    const char* key;
    json expected;
};

TEST_F(PhysicsBridgeTest, MissingComponentsReadEmptyAndWritesNeedAnEntity)
{
    // A missing component reads as an empty object, so callers can tell it from a default one,
    // which has all its keys.
    EXPECT_EQ(bridge.getRigidbodyInfo(uuid), json::object());
    EXPECT_EQ(bridge.getColliderInfo(uuid), json::object());
    EXPECT_EQ(bridge.getHealthInfo(uuid), json::object());
    EXPECT_EQ(bridge.getCharacterControllerInfo(uuid), json::object());
    EXPECT_EQ(bridge.getBoneAttachmentInfo(uuid), json::object());

    using Set = bool (SolvarinEngineBridge::*)(const std::string&, const json&);
    using Get = json (SolvarinEngineBridge::*)(const std::string&);
    // Member pointers let one loop cover the five component kinds. The last column is the number
    // of keys in a default component's dictionary, so a key added to the bridge has to be counted
    // here too.
    const struct {
        const char* name;
        Set set;
        Get get;
        size_t keys;
    } components[] = {
        {"rigidbody", &SolvarinEngineBridge::setRigidbodyInfo, &SolvarinEngineBridge::getRigidbodyInfo, 7},
        {"collider", &SolvarinEngineBridge::setColliderInfo, &SolvarinEngineBridge::getColliderInfo, 14},
        {"health", &SolvarinEngineBridge::setHealthInfo, &SolvarinEngineBridge::getHealthInfo, 3},
        {"character", &SolvarinEngineBridge::setCharacterControllerInfo,
            &SolvarinEngineBridge::getCharacterControllerInfo, 20},
        {"bone", &SolvarinEngineBridge::setBoneAttachmentInfo, &SolvarinEngineBridge::getBoneAttachmentInfo, 10}};
    for (const auto& c : components) {
        SCOPED_TRACE(c.name);
        // An unknown entity is refused after the dirty mark; an empty write adds a default component.
        markClean();
        EXPECT_FALSE((bridge.*c.set)(kUnknownUuid, json::object()));
        EXPECT_TRUE(dirty());
        // A value that is not an object is refused even for a known entity.
        EXPECT_FALSE((bridge.*c.set)(uuid, json::array()));
        // An empty object holds no values but still creates the component, which the key count on
        // the next line confirms.
        EXPECT_TRUE((bridge.*c.set)(uuid, json::object()));
        EXPECT_EQ((bridge.*c.get)(uuid).size(), c.keys);
        EXPECT_EQ((bridge.*c.get)(kUnknownUuid), json::object());
    }
}

TEST_F(PhysicsBridgeTest, RigidbodyWritesAreClampedAndIgnoreOtherKinds)
{
    // Three outcomes appear here. A number out of range is clamped, as mass 0 becomes 0.01. A
    // wrong kind, an unknown name or an infinite number is ignored and the default stays. A number
    // given for a flag is converted, so gravity 0 reads as false, while text leaves it true.
    const WriteCase cases[] = {
        {"lower-case static", {{"type", "static"}}, "type", "Dynamic"},
        {"kinematic", {{"type", "Kinematic"}}, "type", "Kinematic"},
        {"zero mass", {{"mass", 0}}, "mass", 0.01},
        {"mass as text", {{"mass", "heavy"}}, "mass", 1.0},
        {"mass as a dictionary", {{"mass", {{"value", 3}}}}, "mass", 1.0},
        {"mass not finite", {{"mass", std::numeric_limits<double>::infinity()}}, "mass", 1.0},
        {"negative damping", {{"linearDamping", -1}}, "linearDamping", 0.0},
        {"gravity as a number", {{"useGravity", 0}}, "useGravity", false},
        {"gravity as text", {{"useGravity", "no"}}, "useGravity", true},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the body first makes each row start from defaults; otherwise an ignored write
        // would show the value of the row before.
        bridge.removeRigidbody(uuid);
        ASSERT_TRUE(bridge.setRigidbodyInfo(uuid, c.write));
        expectJsonNear(bridge.getRigidbodyInfo(uuid)[c.key], c.expected, kPhysicsTolerance);
    }
}

TEST_F(PhysicsBridgeTest, ColliderWritesAreClampedAndIgnoreOtherKinds)
{
    // A size needs at least three numbers: two are ignored and leave {1, 1, 1}, while the fourth
    // of four is dropped. A zero side is raised to 0.001. Layers are held between 0 and 31, so 40
    // becomes 31 and -3 becomes 0. An unknown shape or combine name leaves the default.
    const WriteCase cases[] = {
        {"unknown shape", {{"shape", "Cylinder"}}, "shape", "Box"},
        {"capsule", {{"shape", "Capsule"}}, "shape", "Capsule"},
        {"flat size", {{"size", {0, 2, 3}}}, "size", {0.001, 2, 3}},
        {"two-element size", {{"size", {5, 5}}}, "size", {1, 1, 1}},
        {"four-element size", {{"size", {4, 5, 6, 7}}}, "size", {4, 5, 6}},
        {"size of text", {{"size", {"a", "b", "c"}}}, "size", {1, 1, 1}},
        {"layer past 31", {{"layer", 40}}, "layer", 31},
        {"negative layer", {{"layer", -3}}, "layer", 0},
        {"radius not finite", {{"radius", std::nan("")}}, "radius", 0.5},
        {"unknown combine", {{"frictionCombine", "max"}}, "frictionCombine", "Average"},
        {"surface", {{"surface", "WetGrass"}}, "surface", "WetGrass"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts the row with a fresh collider, for the same reason as in the rigidbody test.
        bridge.removeCollider(uuid);
        ASSERT_TRUE(bridge.setColliderInfo(uuid, c.write));
        expectJsonNear(bridge.getColliderInfo(uuid)[c.key], c.expected, kPhysicsTolerance);
    }
}

TEST_F(PhysicsBridgeTest, OnlyBodyValuesQueueARebuild)
{
    // The collider is created before the cases, so they measure a change to an existing body and
    // not the creation of one.
    ASSERT_TRUE(bridge.setColliderInfo(uuid, json::object()));
    const struct {
        json write;
        bool rebuild;
    } cases[] = {{{{"surface", "Metal"}}, false}, {{{"friction", 0.9}}, true}, {{{"layer", 3}}, true}};
    // The surface name can change without a new body, but friction and layer are part of the body
    // and need the rebuild.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.write.dump());
        // Clears requests left by the creation or the previous row; a leftover one would make the
        // surface case look like a rebuild.
        bridge.performSync([&] { scene()->getPhysicsWorld()->flushPending(); });
        ASSERT_TRUE(bridge.setColliderInfo(uuid, c.write));
        bool pending = false;
        bridge.performSync([&] { pending = scene()->getPhysicsWorld()->isBodyRebuildPending(box); });
        EXPECT_EQ(pending, c.rebuild);
    }
}

TEST_F(PhysicsBridgeTest, MasksKeepEveryBitThroughAReadAndWriteBack)
{
    // A new controller holds all 32 bits and says so.
    ASSERT_TRUE(bridge.setCharacterControllerInfo(uuid, json::object()));
    // 4294967295 is 0xFFFFFFFF read as unsigned. Passing the mask through a signed 32-bit number
    // would give -1 instead.
    EXPECT_EQ(bridge.getCharacterControllerInfo(uuid)["collisionMask"], 4294967295u);

    using Get = json (SolvarinEngineBridge::*)(const std::string&);
    using Set = bool (SolvarinEngineBridge::*)(const std::string&, const json&);
    const struct {
        const char* key;
        Get get;
        Set set;
    } kinds[] = {{"mask", &SolvarinEngineBridge::getColliderInfo, &SolvarinEngineBridge::setColliderInfo},
        {"collisionMask", &SolvarinEngineBridge::getCharacterControllerInfo,
            &SolvarinEngineBridge::setCharacterControllerInfo}};
    for (const auto& kind : kinds) {
        // The three masks cover a full set, the top and bottom bits together, and everything
        // except the top bit. The top bit is the one that a signed or float conversion would
        // damage.
        for (const uint32_t mask : {0xFFFFFFFFu, 0x80000001u, 0x7FFFFFFFu}) {
            SCOPED_TRACE(std::string(kind.key) + " " + std::to_string(mask));
            ASSERT_TRUE((bridge.*kind.set)(uuid, {{kind.key, mask}}));
            const json read = (bridge.*kind.get)(uuid);
            EXPECT_EQ(read[kind.key], mask);
            // Writes the whole dictionary back just as it was read, as an inspector would, so the
            // mask must survive next to the other keys.
            ASSERT_TRUE((bridge.*kind.set)(uuid, read));
            EXPECT_EQ((bridge.*kind.get)(uuid)[kind.key], mask);
        }
    }
}

TEST_F(PhysicsBridgeTest, HealthAppliesTheMaximumFirst)
{
    // With maximum 50 and current 80 the current value ends at 50. With maximum 150 it stays 80. A
    // maximum of -5 is raised to 0 and takes the current value down with it. Text for the current
    // value is ignored, which leaves the default of 100.
    const struct {
        const char* name;
        json write;
        double max, current;
    } cases[] = {
        {"lowered maximum", {{"max", 50}, {"current", 80}}, 50, 50},
        {"raised maximum", {{"current", 80}, {"max", 150}}, 150, 80},
        {"negative maximum", {{"max", -5}}, 0, 0},
        {"current as text", {{"current", "full"}}, 100, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a new Health, so a lowered maximum does not carry over into the
        // next one.
        bridge.removeHealth(uuid);
        ASSERT_TRUE(bridge.setHealthInfo(uuid, c.write));
        const json health = bridge.getHealthInfo(uuid);
        EXPECT_DOUBLE_EQ(health["max"].get<double>(), c.max);
        EXPECT_DOUBLE_EQ(health["current"].get<double>(), c.current);
    }
    bridge.removeHealth(uuid);
    EXPECT_EQ(bridge.getHealthInfo(uuid), json::object());
}

// "current" is set as play sets it: on a started health, 0 kills it, and with destroy-on-death the scene
// destroys the entity once every key is applied; a dead health stays dead when a later write raises it.
TEST_F(PhysicsBridgeTest, HealthCurrentFollowsTheDeathRuleOfPlay)
{
    // Death needs a started health, and destruction also needs the destroy flag. The last row has
    // that flag but is not started, so a current value of 0 neither kills nor destroys.
    const struct {
        const char* name;
        bool started;
        bool destroyOnDeath;
        bool dead;
        bool destroyed;
    } cases[] = {
        {"started, destroy on death", true, true, true, true},
        {"started, kept on death", true, false, true, false},
        {"not started", false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string id;
        UUID entityId;
        bridge.performSync([&] {
            // Each case gets its own entity, because the first one is destroyed by the write.
            Entity* entity = scene()->createEntity(c.name);
            auto* health = entity->addComponent<Health>();
            health->setDestroyOnDeath(c.destroyOnDeath);
            health->markStarted(c.started);
            entityId = entity->getUUID();
            id = entityId.toString();
        });
        // The flag is sent in the same dictionary as the zero, and the entity must remain until
        // the keys have been applied.
        ASSERT_TRUE(bridge.setHealthInfo(id, {{"max", 100}, {"current", 0}, {"destroyOnDeath", c.destroyOnDeath}}));
        Health* health = nullptr;
        bridge.performSync([&] {
            // Looks the entity up again by its id instead of keeping the pointer from above, which
            // would dangle once the scene has destroyed it.
            Entity* entity = scene()->findEntity(entityId);
            health = entity ? entity->getComponent<Health>() : nullptr;
        });
        EXPECT_EQ(health == nullptr, c.destroyed);
        EXPECT_EQ(bridge.getHealthInfo(id).empty(), c.destroyed);
        // The destroyed case ends here, as there is no health left to raise.
        if (!health)
            continue;
        EXPECT_EQ(health->isDead(), c.dead);
        // The second write lifts the value to 50, so the number and the dead state are shown to be
        // separate.
        ASSERT_TRUE(bridge.setHealthInfo(id, {{"max", 100}, {"current", 50}, {"destroyOnDeath", c.destroyOnDeath}}));
        EXPECT_DOUBLE_EQ(bridge.getHealthInfo(id)["current"].get<double>(), 50);
        EXPECT_EQ(health->isDead(), c.dead) << "a write that raises the health does not revive it";
    }
}

TEST_F(PhysicsBridgeTest, CharacterControllerFloorsAndLeavesTheBodyKinematic)
{
    // The body starts as Dynamic so that the change to Kinematic at the end can be seen.
    ASSERT_TRUE(bridge.setRigidbodyInfo(uuid, {{"type", "Dynamic"}}));
    // A radius or height of 0 is raised to 0.01 or 0.05, and a negative gravity is raised to 0
    // without its sign being flipped. Text leaves gravity at its default of 20.
    const WriteCase cases[] = {
        {"radius", {{"radius", 0}}, "radius", 0.01},
        {"height", {{"height", 0}}, "height", 0.05},
        {"gravity", {{"gravity", -9.8}}, "gravity", 0.0},
        {"gravity as text", {{"gravity", "down"}}, "gravity", 20.0},
        {"input as a number", {{"useInput", 0}}, "useInput", false},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The controller is recreated for each row so that ignored input reads as the default.
        bridge.removeCharacterController(uuid);
        ASSERT_TRUE(bridge.setCharacterControllerInfo(uuid, c.write));
        expectJsonNear(bridge.getCharacterControllerInfo(uuid)[c.key], c.expected, kPhysicsTolerance);
    }
    // The controller created on the live entity takes the body over.
    const json body = bridge.getRigidbodyInfo(uuid);
    EXPECT_EQ(body["type"], "Kinematic");
    EXPECT_EQ(body["useGravity"], false);
}

TEST_F(PhysicsBridgeTest, FitTakesTheMeshBoundsByShape)
{
    EXPECT_FALSE(bridge.fitColliderToMeshBounds(uuid)); // no collider
    ASSERT_TRUE(bridge.setColliderInfo(uuid, {{"shape", "Capsule"}}));
    // Remembers the label left by the collider write. If the refused fit opened a step, its own
    // label would replace this one.
    const std::string before = history("undoLabel");
    EXPECT_FALSE(bridge.fitColliderToMeshBounds(uuid)); // no mesh: no step
    EXPECT_EQ(history("undoLabel"), before);

    // These bounds are 2 wide, 3 high and 4 deep with their middle at (0, 1.5, 0). The three sides
    // differ, so a fit that mixes up axes gives a wrong number.
    bridge.performSync([&] {
        auto mesh = std::make_shared<Mesh>();
        mesh->bounds.min = {-1, 0, -2};
        mesh->bounds.max = {1, 3, 2};
        box->addComponent<MeshRenderer>()->setMesh(mesh);
    });
    // The capsule takes its height from the 3 units of Y and its radius from half the wider
    // horizontal side, 4 / 2 = 2. The sphere takes half the largest side, also 2, and the box
    // takes the three sides as they are. For a mesh shape just the centre is compared.
    const struct {
        const char* shape;
        const char* key;
        json expected;
    } cases[] = {{"Capsule", "height", 3.0}, {"Capsule", "radius", 2.0}, {"Sphere", "radius", 2.0},
        {"Box", "size", {2, 3, 4}}, {"Mesh", "center", {0, 1.5, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.shape) + " " + c.key);
        // The centre is first moved to (9, 9, 9), so a fit that left it alone would fail the
        // centre check below.
        ASSERT_TRUE(bridge.setColliderInfo(uuid, {{"shape", c.shape}, {"center", {9, 9, 9}}}));
        ASSERT_TRUE(bridge.fitColliderToMeshBounds(uuid));
        const json collider = bridge.getColliderInfo(uuid);
        expectJsonNear(collider[c.key], c.expected, kPhysicsTolerance);
        expectJsonNear(collider["center"], {0, 1.5, 0}, kPhysicsTolerance);
        // The label is compared with its quotes, because history returns it as JSON text.
        EXPECT_EQ(history("undoLabel"), "\"Fit Collider to Mesh\"");
    }
}

/// "Hero" at the origin with a two-bone skeleton whose "Hand" sits one unit up, and its child "Rifle"
/// attached to that hand.
class BoneAttachmentBridgeTest : public PhysicsBridgeTest {
protected:
    // Needs the base SetUp first, since that creates the box which becomes the rifle here.
    void SetUp() override
    {
        PhysicsBridgeTest::SetUp();
        if (IsSkipped())
            return;
        bridge.performSync([&] {
            Entity* hero = scene()->createEntity("Hero");
            auto skeleton = std::make_shared<Skeleton>();
            const Math::Matrix4x4 up = Math::Matrix4x4::Translation({0, 1, 0});
            // The parent index -1 marks the root, and the 0 on the next line makes the hand a
            // child of the hips.
            skeleton->addBone("Hips", -1, Math::Matrix4x4::Identity, Math::Matrix4x4::Identity);
            skeleton->addBone("Hand", 0, up, up.inversed());
            renderer = hero->addComponent<SkinnedMeshRenderer>();
            renderer->setSkeleton(skeleton);
            // One matrix per bone, left at identity, keeps the skeleton in its bind pose, and the
            // hand therefore stays at (0, 1, 0). Positions expected by the tests are worked out
            // from that point.
            renderer->boneMatrices.assign(2, Math::Matrix4x4::Identity);
            box->setName("Rifle");
            // The rifle has no source named on it; the hero it hangs under is what the bridge
            // reports as the resolved source.
            box->getTransform()->setParent(hero->getTransform());
            bone = box->addComponent<BoneAttachment>();
            bone->boneName = "Hand";
            // This offset is the value that a cancel has to bring back.
            bone->positionOffset = {0, 0.5f, 0};
        });
    }

    json offsets() { return bridge.getBoneAttachmentInfo(uuid); }

    // Kept so that a test can take the bone matrices away in the middle of a session.
    SkinnedMeshRenderer* renderer = nullptr;
    BoneAttachment* bone = nullptr;
};

TEST_F(BoneAttachmentBridgeTest, BeginKeepsTheFirstBackupAndCancelRestoresIt)
{
    const json read = offsets();
    EXPECT_EQ(read["resolvedSource"], "Hero");
    EXPECT_EQ(read["editorAuthoring"], false);

    ASSERT_TRUE(bridge.beginBoneAttachmentAuthoring(uuid));
    EXPECT_TRUE(offsets()["editorAuthoring"].get<bool>());
    // Changes the offset during the session, so a second backup taken now would hold (0, 2, 0) and
    // the cancel would restore the wrong value.
    ASSERT_TRUE(bridge.setBoneAttachmentInfo(uuid, {{"positionOffset", {0, 2, 0}}}));
    EXPECT_FALSE(bridge.beginBoneAttachmentAuthoring(uuid)); // the backup of the first begin stays
    bridge.cancelBoneAttachmentAuthoring(uuid);
    const json restored = offsets();
    expectJsonNear(restored["positionOffset"], {0, 0.5, 0}, kPhysicsTolerance);
    EXPECT_EQ(restored["editorAuthoring"], false);
    // Cancel also puts the entity back on the bone: the hand at height 1 plus the restored offset
    // of 0.5 gives 1.5.
    expectJsonNear(bridge.getEntityPositionByUUID(uuid), {0, 1.5, 0}, kPhysicsTolerance);
}

TEST_F(BoneAttachmentBridgeTest, ApplyTakesThePoseRelativeToTheBone)
{
    // The offset is the pose seen from the hand at (0, 1, 0): a rifle at (1, 3, 0) gives (1, 2,
    // 0). In the turned cases it sits on the hand, so the position offset is zero and just the
    // quarter turn about Y remains, with its sign kept.
    const struct {
        const char* name;
        Math::Vector3 position, rotation;
        json positionOffset, rotationOffset;
    } cases[] = {
        {"moved", {1, 3, 0}, {0, 0, 0}, {1, 2, 0}, {0, 0, 0}},
        {"turned a quarter up", {0, 1, 0}, {0, 90, 0}, {0, 0, 0}, {0, 90, 0}},
        {"turned a quarter down", {0, 1, 0}, {0, -90, 0}, {0, 0, 0}, {0, -90, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(bridge.beginBoneAttachmentAuthoring(uuid));
        bridge.setEntityPositionByUUID(uuid, c.position.x, c.position.y, c.position.z);
        bridge.setEntityRotationByUUID(uuid, c.rotation.x, c.rotation.y, c.rotation.z);
        // Saves after the moves, so the dirty flag checked below can come from the apply alone.
        markClean();
        ASSERT_TRUE(bridge.applyBoneAttachmentAuthoring(uuid));
        EXPECT_TRUE(dirty());
        const json read = offsets();
        expectJsonNear(read["positionOffset"], c.positionOffset, kPhysicsTolerance);
        expectJsonNear(read["rotationOffset"], c.rotationOffset, kPhysicsTolerance);
        // Apply closes the session; the begin of the next row would otherwise be refused.
        EXPECT_EQ(read["editorAuthoring"], false);
    }
}

TEST_F(BoneAttachmentBridgeTest, ApplyWithTheBoneGoneKeepsAuthoring)
{
    ASSERT_TRUE(bridge.beginBoneAttachmentAuthoring(uuid));
    // With no matrices the bone has no pose to measure against. Apply must fail and leave the
    // session open, so the user's edit can still be cancelled.
    bridge.performSync([&] { renderer->boneMatrices.clear(); });
    EXPECT_FALSE(bridge.applyBoneAttachmentAuthoring(uuid));
    EXPECT_TRUE(offsets()["editorAuthoring"].get<bool>());

    // A bone that matches nothing refuses the begin and leaves the flag clear.
    bridge.cancelBoneAttachmentAuthoring(uuid);
    // The write accepts a name that the skeleton lacks; the bone is looked for when authoring
    // begins.
    ASSERT_TRUE(bridge.setBoneAttachmentInfo(uuid, {{"boneName", "Tail"}}));
    EXPECT_FALSE(bridge.beginBoneAttachmentAuthoring(uuid));
    EXPECT_EQ(offsets()["editorAuthoring"], false);
}

TEST_F(BoneAttachmentBridgeTest, WritesTakeWholeOffsetsAndClampStabilities)
{
    // The rows share one attachment without a reset, so an ignored write shows the earlier value:
    // 0.5 from SetUp for the short offset, and 0 from the row before for the text stability.
    // Stabilities are held between 0 and 1. Keys that just report state are accepted without
    // effect, so a write cannot open an authoring session.
    const WriteCase cases[] = {
        {"short offset", {{"positionOffset", {1, 2}}}, "positionOffset", {0, 0.5, 0}},
        {"long offset", {{"scaleOffset", {2, 3, 4, 5}}}, "scaleOffset", {2, 3, 4}},
        {"stability above one", {{"positionStability", 1.5}}, "positionStability", 1.0},
        {"stability below zero", {{"rotationStability", -1}}, "rotationStability", 0.0},
        {"stability as text", {{"rotationStability", "calm"}}, "rotationStability", 0.0},
        {"bone as a number", {{"boneName", 7}}, "boneName", "Hand"},
        {"read-only keys", {{"editorAuthoring", true}, {"resolvedSource", "Other"}}, "editorAuthoring", false},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(bridge.setBoneAttachmentInfo(uuid, c.write));
        expectJsonNear(offsets()[c.key], c.expected, kPhysicsTolerance);
    }
}

} // namespace
