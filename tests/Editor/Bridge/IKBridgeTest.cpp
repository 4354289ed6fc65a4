#include "BridgeFixture.h"

#include "Scene/Components/Animation/IKConstraint.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"

#include <cmath>
#include <limits>

using namespace Solvarin;
using json = nlohmann::json;

namespace {

class IKBridgeTest : public BridgeEditingTest {
protected:
    void SetUp() override
    {
        BridgeEditingTest::SetUp();
        if (!started)
            return;
        bridge.performSync([&] {
            Entity* hero = scene()->createEntity("Hero");
            Entity* weapon = scene()->createEntity("Rifle");
            weapon->getTransform()->setPosition({1.0f, 2.0f, 3.0f});
            heroUuid = hero->getUUIDString();
            weaponUuid = weapon->getUUIDString();
        });
    }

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
    EXPECT_EQ(bridge.getIKConstraintInfo(heroUuid), json::object());
    ASSERT_TRUE(bridge.setIKConstraintInfo(heroUuid, json::object()));
    const json fresh = bridge.getIKConstraintInfo(heroUuid);
    EXPECT_EQ(fresh.size(), 14u);
    EXPECT_EQ(fresh["root"], "");
    EXPECT_EQ(fresh["world"], true);
    EXPECT_EQ(fresh["weight"], 1.0);
    EXPECT_EQ(fresh["rightWeight"], 1.0);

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
    ASSERT_TRUE(bridge.setIKConstraintInfo(heroUuid, {{"target", {1, 2}}, {"targetOffset", {0, 0.5, 1}}, {"root", "Shoulder"}}));
    const json info = bridge.getIKConstraintInfo(heroUuid);
    EXPECT_EQ(info["target"], json::array({0.0, 0.0, 0.0}));
    EXPECT_EQ(info["targetOffset"], json::array({0.0, 0.5, 1.0}));
    EXPECT_EQ(info["root"], "Shoulder");
    EXPECT_NE(constraint(heroUuid)->getDefinitionRevision(), revision);
    EXPECT_EQ(info["weight"], 0.25);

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
        ASSERT_TRUE(made);
        EXPECT_EQ(made->getName(), "Rifle Support Hand Target");
        EXPECT_EQ(made->getParent()->getUUIDString(), weaponUuid);
        const Math::Vector3 local = made->getTransform()->getLocalPosition();
        EXPECT_NEAR(local.y, 0.1f, 1e-6f);
        EXPECT_NEAR(local.z, 0.3f, 1e-6f);
        const Math::Vector3 world = made->getTransform()->getPosition();
        EXPECT_NEAR(world.x, 1.0f, 1e-5f);
        EXPECT_NEAR(world.y, 2.1f, 1e-5f);
        EXPECT_NEAR(world.z, 3.3f, 1e-5f);
    });
    const json info = bridge.getIKConstraintInfo(heroUuid);
    EXPECT_EQ(info["targetEntityUUID"], target);
    EXPECT_EQ(info["targetOffset"], json::array({0.0, 0.0, 0.0}));
    EXPECT_EQ(bridge.beginIKTargetAuthoring(heroUuid), target);
    EXPECT_EQ(entityCount(), before + 1);

    // The right hand needs a visual with a bone attachment: the target's parent has none.
    EXPECT_EQ(bridge.beginRightHandPoseAuthoring(heroUuid), "");
    EXPECT_EQ(entityCount(), before + 1);
    EXPECT_EQ(bridge.getIKConstraintInfo(heroUuid)["rightRoot"], "");
}

} // namespace
