/*
 * Steps the impact screen through hand-picked times and checks the hit flash, the low-health
 * pulse, the choice of player and the use of a project's own service. What lasts between frames
 * lives in an ImpactScreenFeedback passed to every sampleImpactScreen call: the player, the last
 * damage revision seen, the flash level and the service. A sample must find the player before a
 * hit can flash, so tests sample once before the hit they measure. The last test covers
 * isLocalViewBody, which uses none of that state.
 */
#include "Modules/Services/Views/ImpactScreen.h"

#include "Gameplay/Damage/BallisticImpactContext.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Gameplay/Damage/Health.h"
#include "Modules/Services/Views/LocalViewBody.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include "Support/ModuleFixtures.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <limits>
#include <string>

using namespace Solvarin;

namespace {

/// A scene with one local player (first-person controller and health), sampled on the scene thread.
struct PlayerScene {
    // Members are built from top to bottom and destroyed in reverse. The scope therefore surrounds
    // the scene's whole life, and player and health can be initialised from the members above
    // them.
    ModuleHost::ExecutionScope scope;
    Scene scene {"Impact"};
    ImpactScreenFeedback feedback;
    Entity* player = addPlayer("Player");
    Health* health = player->getComponent<Health>();

    Entity* addPlayer(const std::string& name)
    {
        Entity* e = scene.createEntity(name);
        e->addComponent<FirstPersonController>();
        e->addComponent<Health>();
        return e;
    }

    // Without a target the hit goes to the first player's health.
    void hit(float damage, Health* target = nullptr)
    {
        BallisticImpactContext impact;
        impact.damage = damage;
        (target ? target : health)->applyDamage(impact);
    }

    // The step comes first here, whereas sampleImpactScreen takes the time first. The default step
    // of 0 reads the current values without letting the flash decay.
    ImpactScreenSample sample(float step = 0.0f, float time = 0.0f)
    {
        return sampleImpactScreen(scene, time, step, feedback);
    }
};

TEST(ImpactScreen, AHitFlashesOnceFoundWithItsStrengthAndDecays)
{
    PlayerScene s;
    // The hits in this test add up to 161 points, so a maximum of 1000 keeps health high enough
    // that no low-health pulse mixes into the intensity.
    s.health->setMaxHealth(1000.0f);
    s.health->restoreCurrentHealth(1000.0f);
    // Damage before the player was found makes no flash.
    s.hit(50.0f);
    EXPECT_EQ(s.sample().intensity, 0.0f);
    // The early hit is recorded as seen although it made no flash, so it cannot flash on a later
    // sample either.
    EXPECT_EQ(s.feedback.state.damageRevisionSeen, 1u);

    struct Case {
        float damage;
        float strength;
    };
    // The cases share one scene, so each needs the flash before it to have run out. Strength is
    // not proportional to damage: 1 point gives 0.68 and 10 points give 0.73.
    for (const Case c : {Case {10.0f, 0.73f}, Case {100.0f, 0.92f}, Case {1.0f, 0.68f}}) {
        SCOPED_TRACE(c.damage);
        s.hit(c.damage);
        const ImpactScreenSample flash = s.sample();
        EXPECT_NEAR(flash.intensity, c.strength, 1e-5f);
        EXPECT_EQ(flash.pulse, 0.0f);
        // The revision counts hits. The 50-point hit made it 1, so the first case expects 2 / 997,
        // about 0.002.
        EXPECT_NEAR(flash.variation, float(s.health->getDamageRevision()) / 997.0f, 1e-6f);
        // One step of 0.05 leaves (0.33 / 0.38)^1.45 of the strength; 0.38 s of steps leave nothing.
        EXPECT_NEAR(s.sample(0.05f).intensity, c.strength * std::pow(0.33f / 0.38f, 1.45f), 1e-4f);
        // The level starts at 0.38 and has already lost 0.05. Six more steps take it from 0.33 to
        // 0.03, which is still visible, and the last step of 0.03 brings it to zero.
        for (int i = 0; i < 6; ++i)
            s.sample(0.05f);
        EXPECT_GT(s.sample(0.0f).intensity, 0.0f);
        EXPECT_LT(s.sample(0.03f).intensity, 1e-6f);
    }
}

TEST(ImpactScreen, StepsAreClampedToAFiftiethOfASecondAndNeverBackwards)
{
    struct Case {
        float step;
        float level;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The sample that notices the hit sets the level to 0.38 and applies its step at once. A step
    // of 0.2 is cut to 0.05 and leaves 0.33, 0.01 leaves 0.37, and a negative or NaN step takes
    // nothing off.
    for (const Case c : {Case {0.2f, 0.33f}, Case {-1.0f, 0.38f}, Case {0.01f, 0.37f}, Case {nan, 0.38f}}) {
        SCOPED_TRACE(c.step);
        PlayerScene s;
        s.sample();
        s.hit(10.0f);
        s.sample(c.step, c.step);
        EXPECT_NEAR(s.feedback.state.flashLevel, c.level, 1e-6f);
    }
}

TEST(ImpactScreen, LowHealthBeatsFasterAndMaximumZeroIsFullHealth)
{
    PlayerScene s;
    s.sample();
    // Full health: no pulse, and the intensity is only the (absent) hit term.
    EXPECT_EQ(s.sample(0.0f, 0.7f).pulse, 0.0f);
    EXPECT_EQ(s.sample(0.0f, 0.7f).intensity, 0.0f);
    // 24 %: danger 0.5 and 92 beats a minute; on the first beat's centre the beat is full.
    s.health->restoreCurrentHealth(24.0f);
    // At 92 beats a minute a period lasts 60 / 92, about 0.652 s, and the beat's centre lies a
    // tenth of the way in, near 0.065 s. The sample below is taken five whole periods later, at
    // about 3.33 s, to show that the beat repeats.
    const float firstBeat = 0.1f * 60.0f / 92.0f;
    const ImpactScreenSample beat = s.sample(0.0f, firstBeat + 5.0f * 60.0f / 92.0f);
    // Danger scales both the steady glow of 0.18 and the beat's 0.34, giving 0.5 * 0.52 = 0.26.
    // The pulse is built the same way: 0.5 * 0.06 = 0.03.
    EXPECT_NEAR(beat.intensity, 0.5f * (0.18f + 0.34f), 1e-4f);
    EXPECT_NEAR(beat.pulse, 0.5f * (0.014f + 0.046f), 1e-4f);
    // Between beats only the base glow remains.
    const ImpactScreenSample rest = s.sample(0.0f, 0.6f * 60.0f / 92.0f);
    EXPECT_NEAR(rest.intensity, 0.5f * 0.18f, 1e-3f);
    // A maximum of zero gives no usable health fraction and counts as full health, so there is no
    // pulse even at the centre of a beat.
    s.health->setMaxHealth(0.0f);
    EXPECT_EQ(s.sample(0.0f, firstBeat).pulse, 0.0f);
}

TEST(ImpactScreen, ThePlayerIsReplacedWhenItStopsQualifying)
{
    PlayerScene s;
    Entity* second = s.addPlayer("Second");
    Health* secondHealth = second->getComponent<Health>();
    s.sample();
    EXPECT_EQ(ModuleHost::resolve(s.feedback.player), s.player);
    // A player needs both the controller and the health to qualify. Losing the controller makes
    // the next sample move on to the second entity.
    s.player->removeComponent(s.player->getComponent<FirstPersonController>());
    s.sample();
    EXPECT_EQ(ModuleHost::resolve(s.feedback.player), second);
    EXPECT_EQ(s.feedback.health, secondHealth->getInstanceId());
    // The newly found player's earlier damage does not flash; its next hit does.
    s.hit(10.0f, secondHealth);
    EXPECT_NEAR(s.sample().intensity, 0.73f, 1e-5f);
    // Now the first entity lacks a controller and the second lacks health, so nobody qualifies and
    // the stored player id falls back to 0.
    second->removeComponent(secondHealth);
    EXPECT_EQ(s.sample().intensity, 0.0f);
    EXPECT_EQ(s.feedback.player, 0u);
    // Another scene resets the record.
    Scene other("Other");
    // A level is planted so that the reset can be seen. The other scene has no player, so the zero
    // afterwards cannot come from a new hit.
    s.feedback.state.flashLevel = 0.3f;
    sampleImpactScreen(other, 0.0f, 0.0f, s.feedback);
    EXPECT_EQ(s.feedback.sceneKey, other.getUUID().value());
    EXPECT_EQ(s.feedback.state.flashLevel, 0.0f);
}

// A project service whose answer each case chooses.
struct ServiceAnswer {
    // A result of 1 accepts the answer. The case table fills these fields by position, so their
    // order matters.
    int32_t result = 1;
    float flashLevel = 0.2f;
    float output = 0.5f;
    uint32_t seenInitialised = 0;
};
// The service callback receives no context pointer, so the chosen answer and what the callback saw
// pass through this global.
ServiceAnswer s_answer;

int32_t serviceSample(
    const SVImpactScreenInput* input, SVImpactScreenState* state, SVImpactScreenOutput* output)
{
    // Read before the next line overwrites it, so it tells whether the caller handed back the
    // state from an earlier frame.
    s_answer.seenInitialised = state->initialised;
    state->initialised = 1;
    state->flashLevel = s_answer.flashLevel;
    state->flashStrength = 0.5f;
    state->damageRevisionSeen = input->damageRevision;
    *output = {s_answer.output, 0.25f, 0.125f};
    return s_answer.result;
}

const SVImpactScreenService s_service {{16, 1}, &serviceSample};

TEST(ImpactScreen, AProjectServiceAnswersOnlyWithinRange)
{
    // The call returns the lookup that was installed before, which is put back at the end so that
    // later tests do not meet this stub. The shared_ptr stays empty because s_service is a global
    // and needs nothing to keep it alive.
    const auto installed
        = setImpactScreenServiceLookup([](uint64_t, const char* name, std::shared_ptr<const void>&) {
              return std::string(name) == "Project.Impact" ? &s_service : nullptr;
          });
    struct Case {
        const char* name;
        ServiceAnswer answer;
        bool accepted;
    };
    const Case cases[] = {
        {"valid", {}, true},
        {"result 2", {2}, false},
        {"negative flash level", {1, -1.0f}, false},
        {"output above 1", {1, 0.2f, 1.5f}, false},
        {"output not a number", {1, 0.2f, std::numeric_limits<float>::quiet_NaN()}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerScene s;
        s.player->getComponent<FirstPersonController>()->impactScreenService = "Project.Impact";
        s_answer = c.answer;
        const ImpactScreenSample out = s.sample();
        // The service is remembered even when its answer is refused.
        EXPECT_EQ(s.feedback.service, &s_service);
        if (c.accepted) {
            EXPECT_EQ(out.intensity, 0.5f);
            EXPECT_EQ(out.pulse, 0.25f);
            EXPECT_EQ(out.variation, 0.125f);
            EXPECT_EQ(s.feedback.state.flashLevel, 0.2f);
            // The stored state goes back to the service next frame.
            s.sample();
            EXPECT_EQ(s_answer.seenInitialised, 1u);
        } else {
            // A refusal drops the whole answer. The callback wrote initialised = 1 and a flash
            // level into the state, yet neither remains in the feedback, and a bad output discards
            // a valid state along with it.
            EXPECT_EQ(out.intensity, 0.0f);
            EXPECT_EQ(out.pulse, 0.0f);
            EXPECT_EQ(out.variation, 0.0f);
            EXPECT_EQ(s.feedback.state.flashLevel, 0.0f);
            EXPECT_EQ(s.feedback.state.initialised, 0u);
        }
    }
    setImpactScreenServiceLookup(installed);
}

TEST(ImpactScreen, AViewKeepsTheModuleOfItsProjectServiceLoaded)
{
    TempFolder project;
    const nlohmann::json module = SolvarinTest::fixtureModuleEntry(project.path(), "Fixture");
    const std::string library = (project.path() / module["binary"].get<std::string>()).string();
    // RTLD_NOLOAD yields a handle only if the library is already loaded. That handle counts as a
    // reference, so it is closed at once; otherwise the probe itself would keep the library
    // mapped.
    auto mapped = [&] {
        void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (handle)
            dlclose(handle);
        return handle != nullptr;
    };
    std::string error;
    {
        ModuleHost::ExecutionScope scope;
        ASSERT_TRUE(GameModules::loadProject(project.path().string(), nlohmann::json::array({module}), error))
            << error;
    }
    PlayerScene s;
    s.player->getComponent<FirstPersonController>()->impactScreenService = "Fixture.Echo";
    // Sampling looks up the service by name and stores it in the feedback together with what keeps
    // its module loaded.
    s.sample();
    ASSERT_NE(s.feedback.service, nullptr);
    // The host's hold and the entities go first, so the feedback is the one holder left when the
    // library is found still mapped. Clearing the feedback then unloads it.
    GameModules::clear();
    s.scene.destroyAllEntities();
    EXPECT_TRUE(mapped());
    s.feedback = {};
    EXPECT_FALSE(mapped());
}

TEST(ImpactScreen, LocalViewBodyReachesElevenAncestorsUp)
{
    Scene scene("Body");
    EXPECT_FALSE(isLocalViewBody(nullptr));
    Entity* root = scene.createEntity("Player");
    // A disabled controller still marks its entity as the player's body.
    root->addComponent<FirstPersonController>()->setEnabled(false);
    Entity* bone = root;
    // Each pass hangs one more bone on the chain, so the new bone is depth steps below the
    // controller. At 11 the controller is still found; at 12 it is out of reach.
    for (int depth = 1; depth <= 12; ++depth) {
        Entity* child = scene.createEntity("Bone");
        child->getTransform()->setParent(bone->getTransform());
        bone = child;
        EXPECT_EQ(isLocalViewBody(bone), depth <= 11) << depth;
    }
}

} // namespace
