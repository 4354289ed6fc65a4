/*
 * Drives the hunt, voice and locomotion clients against the rules of a fixture module, from
 * project load through bind to the call itself. SetUp loads the project before it creates the
 * scene and creature, and a test binds a client by service name before using it; the voice policy
 * takes the name with each resolve instead. Beside plain success the tests cover unknown names, a
 * slot that crashes and a policy that falls back.
 */
#include "Support/ModuleFixtures.h"
#include "Support/TempFolder.h"

#include "Gameplay/Creatures/ActorVoicePolicyClient.h"
#include "Gameplay/Creatures/HuntClient.h"
#include "Gameplay/Creatures/LocomotionClient.h"
#include "Gameplay/Creatures/VoiceRulesClient.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleCall.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace Solvarin;
using namespace SolvarinTest;

namespace {

// The rules tables of the C fixture module, reached through the host's project services.
class ModuleActorRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(GameModules::loadProject(project.path().string(),
            nlohmann::json::array({fixtureModuleEntry(project.path(), "Rules", "ActorRules")}), error))
            << error;
        scene = std::make_unique<Scene>("Creatures");
        creature = scene->createEntity("Zombie");
    }
    // The host forgets the scene while its pointer is still valid, and the modules are cleared
    // last, once the scene is gone. The null test covers a SetUp that stopped at its first
    // assertion.
    void TearDown() override
    {
        if (scene)
            ModuleHost::forgetScene(scene.get());
        scene.reset();
        GameModules::clear();
    }

    // Declared first, so it is entered before SetUp runs and left only after the other members are
    // destroyed.
    ModuleHost::ExecutionScope thread;
    TempFolder project;
    std::unique_ptr<Scene> scene;
    Entity* creature = nullptr;
};

TEST_F(ModuleActorRules, HuntRulesTargetTheObservedPosition)
{
    HuntClient hunt;
    ASSERT_TRUE(hunt.bind(creature, "Rules.Hunt"));
    SVActorHuntInput input {};
    input.observedTarget = {3, 0, 4};
    EXPECT_TRUE(hunt.step(input));
    EXPECT_EQ(hunt.flags(), 0u);
    // The position alone raised no flag. With heard at 1 the flags become 4, and the observed
    // point (3, 0, 4) is the target.
    input.heard = 1;
    EXPECT_TRUE(hunt.step(input));
    EXPECT_EQ(hunt.flags(), 4u);
    EXPECT_EQ(hunt.state().target, Math::Vector3(3, 0, 4));
    Math::Vector3 travel;
    EXPECT_TRUE(hunt.travelTarget(creature->getUUID(), {0, 0, 0}, travel));
    EXPECT_EQ(travel, Math::Vector3(3, 0, 4));
    // Unknown identifiers stay unbound.
    HuntClient missing;
    EXPECT_FALSE(missing.bind(creature, "Rules.Missing"));
    EXPECT_FALSE(missing.bound());
}

TEST_F(ModuleActorRules, ACrashingSlotFailsAndIsNotCalledAgain)
{
    if (!Modules::Host::detail::guarded())
        GTEST_SKIP() << "the crash guard is off in this build";
    HuntClient hunt;
    ASSERT_TRUE(hunt.bind(creature, "Rules.Crash"));
    EXPECT_FALSE(hunt.step({}));
    // The depth must be back at 0, so that a crash inside the slot leaves no scene iteration open.
    EXPECT_EQ(scene->getIterationDepth(), 0);
    EXPECT_FALSE(hunt.step({}));
    // A fresh lookup does not hand the crashed table out again.
    HuntClient again;
    EXPECT_FALSE(again.bind(creature, "Rules.Crash"));
}

TEST_F(ModuleActorRules, VoiceFilesAndPolicy)
{
    VoiceRulesClient voice;
    ASSERT_TRUE(voice.bind(creature, "Rules.Voice"));
    uint32_t count = 0;
    EXPECT_TRUE(voice.count({}, count));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(voice.file({}, 0), "Voices/growl.ogg");
    // The count is 2, yet index 1 answers an empty string: an index below the count is no promise
    // of a name.
    EXPECT_EQ(voice.file({}, 1), "");
    ActorVoicePolicyClient policy;
    EXPECT_FLOAT_EQ(policy.resolve(creature, "Rules.Voice", "quiet", false).pitchJitter, 0.5f);
    EXPECT_TRUE(policy.fromModule());
    // The "broken" answer is not taken, so occlusionMax comes from outside the module. fromModule
    // describes the latest resolve, which is why it flips from true to false here.
    EXPECT_FLOAT_EQ(policy.resolve(creature, "Rules.Voice", "broken", false).occlusionMax, 0.82f);
    EXPECT_FALSE(policy.fromModule());
}

TEST_F(ModuleActorRules, LocomotionAttachesItsComponentOnTheCreature)
{
    LocomotionClient gait;
    ASSERT_TRUE(gait.bind(creature, "Rules.Gait"));
    EXPECT_TRUE(gait.valid());
    EXPECT_EQ(gait.getContactPhases(0, false), std::make_pair(0.16f, 0.66f));
    EXPECT_EQ(gait.getContactPhases(1, false), std::make_pair(0.0f, 0.0f));
    EXPECT_TRUE(gait.bindRig(nullptr));
    EXPECT_FALSE(gait.rigBindPending);
    LocomotionClient stranger;
    EXPECT_FALSE(stranger.bind(creature, "Rules.Stranger"));
    EXPECT_FALSE(stranger.valid());
}

} // namespace
