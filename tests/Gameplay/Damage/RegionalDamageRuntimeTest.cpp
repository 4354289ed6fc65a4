/*
 * Checks how the runtime notices damage, has it judged, and turns the answer into queued cuts,
 * sounds and resets. Creature joins a real Health to a runtime whose module is a fake with preset
 * answers. Damage goes into the health and raises its revision, and either update or the imitated
 * fire code picks that up and passes it to processImpact. Tests that need no health change call
 * processImpact themselves. The runtime remembers the last revision and health it saw, and the
 * once-only and healing checks depend on that.
 */
#include "Gameplay/Damage/RegionalDamageRuntime.h"

#include "Gameplay/Damage/Health.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

/// Answers as the test says and counts what the runtime asked.
struct FakeModule : RegionalDamageModule {
    // By default the answer has strength 1 and an empty mask, so it asks for no cut. Tests replace
    // it before the hit.
    SVRegionalImpactResult answer {1.0f, 0.5f, 0.0f, 0, nullptr, 0, 0};
    // A value of 1 means the judgement succeeded; any other makes judgeImpact return false.
    int judgeAnswer = 1;
    uint32_t classifyAnswer = 2;
    std::vector<SVRegionalImpact> judged;
    std::vector<SVRegionalImpactSound> sounds;
    int updates = 0;

    bool judgeImpact(const SVRegionalImpact& impact, SVRegionalImpactResult& out) override
    {
        judged.push_back(impact);
        // Filled in even when the call fails, so a test can show that a failed judgement is
        // ignored although its answer asks for a cut.
        out = answer;
        return judgeAnswer == 1;
    }
    bool mobility(SVRegionalMobility&) override { return true; }
    void recover() override {}
    void update(float) override { ++updates; }
    void dismembered(uint32_t, uint32_t, uint32_t) override {}
    bool classify(float, float, uint32_t& region) override
    {
        region = classifyAnswer;
        return true;
    }
    bool impactSound(const SVRegionalImpactSound& sound) override
    {
        sounds.push_back(sound);
        return true;
    }
};

struct Creature {
    Scene scene {"Creatures"};
    Entity* entity = scene.createEntity("Zombie");
    Health* health = entity->addComponent<Health>();
    // Handed to the runtime by address, so it is declared before the runtime and outlives it.
    // Tests write to it directly to play changes made by the module.
    SVRegionalDamageState state {0, {1, 1, 1, 1, 1, 1}, 1, 0, 0, {}, 0, 0, 0};
    FakeModule* module = nullptr;
    std::unique_ptr<RegionalDamageRuntime> runtime;

    Creature()
    {
        // Binding here, before any damage, makes the untouched health the starting point, so the
        // first hit counts as new.
        auto fake = std::make_unique<FakeModule>();
        module = fake.get();
        runtime = std::make_unique<RegionalDamageRuntime>(entity, 7, std::move(fake), &state, nullptr, nullptr);
        runtime->bindDependencies();
    }

    /// Damage through the health, as a damage source applies it.
    void hit(float amount, uint32_t region = 2, uint64_t impactId = 0)
    {
        BallisticImpactContext impact;
        impact.damage = amount;
        impact.region = region;
        impact.impactId = impactId;
        health->applyDamage(impact);
    }

    /// What the fire code does right after its own damage.
    void fireCodeProcesses()
    {
        if (health->getDamageRevision() == runtime->observedRevision)
            return;
        // Revision and health are stored before processing. Without that, the next update would
        // see the same revision as new and judge the hit a second time.
        runtime->observedRevision = health->getDamageRevision();
        runtime->observedHealth = health->getCurrentHealth();
        runtime->processImpact(health->getLastDamageInfo());
    }
};

// Lives at namespace scope so that the pointer its c_str gives to the case table stays valid.
const std::string kBone97(97, 'b');

} // namespace

TEST(RegionalDamageRuntime, ARevisionIsProcessedOnceWhoeverSeesItFirst)
{
    // Both orders run the same four steps. Whoever comes first judges the hit, and the later calls
    // must find its revision already seen.
    for (const bool fireCodeFirst : {true, false}) {
        SCOPED_TRACE(fireCodeFirst ? "fire code first" : "update first");
        Creature c;
        c.hit(10.0f);
        if (fireCodeFirst)
            c.fireCodeProcesses();
        c.runtime->update(1.0f / 60.0f);
        c.fireCodeProcesses();
        c.runtime->update(1.0f / 60.0f);
        ASSERT_EQ(c.module->judged.size(), 1u);
        EXPECT_FLOAT_EQ(c.module->judged[0].amount, 10.0f);
        EXPECT_FLOAT_EQ(c.module->judged[0].maxHealth, 100.0f);
    }
}

TEST(RegionalDamageRuntime, DamageBeforeBindingIsNotReplayed)
{
    Creature c;
    c.hit(10.0f);
    // Binding again takes the present revision as seen, so the earlier 10 points of damage are not
    // judged afterwards.
    c.runtime->bindDependencies();
    c.runtime->update(0.1f);
    EXPECT_TRUE(c.module->judged.empty());
}

TEST(RegionalDamageRuntime, JudgedCutsAreQueuedOnceAndOverlappingMasksAreNot)
{
    struct Case {
        const char* name;
        std::function<void(Creature&)> before;
        uint32_t mask;
        const char* bone;
        float delay;
        float strength;
        bool queued;
        size_t sounds;
    };
    // Masks are compared bit by bit: 0x6 and 0x4 share a bit and block the cut, 0x2 and 0x4 share
    // none. Bits already severed in the module's state block it too. A refused cut still makes its
    // sound, while strength 4.5 drops the whole impact, sound included; 4 is still accepted.
    const Case cases[] = {
        {"a fresh mask", [](Creature&) {}, 0x4, "LeftArm", 0.22f, 1.0f, true, 1},
        {"a mask overlapping a queued one", [](Creature& c) { c.runtime->severedMask = 0x6; }, 0x4, "LeftArm", 0.22f,
            1.0f, false, 1},
        {"a mask the module already severed", [](Creature& c) { c.state.severedMask = 0x4; }, 0x4, "LeftArm",
            0.22f, 1.0f, false, 1},
        {"a disjoint mask", [](Creature& c) { c.runtime->severedMask = 0x2; }, 0x4, "LeftArm", 0.22f, 1.0f, true, 1},
        {"mask 0x1000000", [](Creature&) {}, 0x1000000, "LeftArm", 0.22f, 1.0f, false, 1},
        {"a 97-character bone", [](Creature&) {}, 0x4, kBone97.c_str(), 0.22f, 1.0f, false, 1},
        {"delay 0", [](Creature&) {}, 0x4, "LeftArm", 0.0f, 1.0f, false, 1},
        {"delay 5", [](Creature&) {}, 0x4, "LeftArm", 5.0f, 1.0f, true, 1},
        {"strength 4.5 drops the impact", [](Creature&) {}, 0x4, "LeftArm", 0.22f, 4.5f, false, 0},
        {"strength 4", [](Creature&) {}, 0x4, "LeftArm", 0.22f, 4.0f, true, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Creature c;
        k.before(c);
        // Read after the case's setup, since a refused cut must leave exactly these bits and an
        // accepted one adds its own.
        const uint32_t maskBefore = c.runtime->severedMask;
        c.module->answer = {k.strength, 0.5f, k.delay, k.mask, k.bone, 1, 0};
        c.hit(25.0f, 3);
        c.fireCodeProcesses();
        EXPECT_EQ(c.runtime->pending.size(), k.queued ? 1u : 0u);
        EXPECT_EQ(c.runtime->severedMask, k.queued ? (maskBefore | k.mask) : maskBefore);
        EXPECT_EQ(c.module->sounds.size(), k.sounds);
        if (k.queued) {
            EXPECT_EQ(c.runtime->pending[0].boneName, k.bone);
            EXPECT_TRUE(c.runtime->pending[0].spawnDetachedPart);
            EXPECT_FLOAT_EQ(c.runtime->pending[0].delay, k.delay);
        }
    }
}

TEST(RegionalDamageRuntime, AFailedJudgeDropsTheImpact)
{
    Creature c;
    c.module->judgeAnswer = 0;
    // A complete request for a cut, so the empty queue below can only come from the failed
    // judgement.
    c.module->answer = {1.0f, 0.5f, 0.22f, 0x4, "LeftArm", 1, 0};
    c.hit(25.0f, 3);
    EXPECT_FALSE(c.runtime->processImpact(c.health->getLastDamageInfo()));
    EXPECT_TRUE(c.runtime->pending.empty());
    EXPECT_TRUE(c.module->sounds.empty());
}

TEST(RegionalDamageRuntime, SoundsAreAtLeastTheCooldownApartAndOncePerImpactId)
{
    struct Case {
        const char* name;
        uint64_t firstId;
        uint64_t secondId;
        float wait;
        size_t sounds;
    };
    // The cooldown lies between 0.034 and 0.036 s. A repeated id stays silent even after 0.5 s,
    // when the cooldown is long over, but id 0 means no id, so two such impacts do not count as
    // one.
    const Case cases[] = {
        {"two impacts at once", 1, 2, 0.0f, 1},
        {"two impacts 0.034 s apart", 1, 2, 0.034f, 1},
        {"two impacts 0.036 s apart", 1, 2, 0.036f, 2},
        {"the same impact id later", 5, 5, 0.5f, 1},
        {"two impacts without ids later", 0, 0, 0.5f, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Creature c;
        BallisticImpactContext impact;
        impact.damage = 5.0f;
        impact.impactId = k.firstId;
        // Called directly, leaving the health untouched, so the updates in between have no damage
        // to process.
        c.runtime->processImpact(impact);
        // Two updates, so the cooldown is consumed step by step.
        c.runtime->update(k.wait / 2);
        c.runtime->update(k.wait / 2);
        impact.impactId = k.secondId;
        c.runtime->processImpact(impact);
        EXPECT_EQ(c.module->sounds.size(), k.sounds);
    }
}

TEST(RegionalDamageRuntime, RegionalDamageOffGivesAPlainReactionAndOneSound)
{
    Creature c;
    // With the regional part off, the module is not asked to judge and processImpact returns
    // false, but the sound is still sent.
    c.runtime->regionalEnabled = false;
    BallisticImpactContext impact;
    impact.damage = 50.0f;
    impact.intensity = 1.0f;
    impact.impactId = 3;
    EXPECT_FALSE(c.runtime->processImpact(impact));
    EXPECT_TRUE(c.module->judged.empty());
    ASSERT_EQ(c.module->sounds.size(), 1u);
    // gain 1 x (50 / 100) x intensity 1 x (0.72 + 0.28 x transfer 1)
    EXPECT_FLOAT_EQ(c.module->sounds[0].loudness, 0.5f);
    EXPECT_EQ(c.module->sounds[0].impactId, 3u);
}

TEST(RegionalDamageRuntime, HealingByMoreThanAHundredthResetsTrauma)
{
    struct Case {
        float healedTo;
        bool reset;
    };
    // The hit takes the health from 100 to 20. A rise of 0.005 stays under the 0.01 threshold and
    // 0.02 goes over it.
    for (const Case k : {Case {20.005f, false}, Case {20.02f, true}}) {
        SCOPED_TRACE(k.healedTo);
        Creature c;
        c.module->answer = {1.0f, 0.5f, 0.22f, 0x4, "LeftArm", 0, 0};
        c.hit(80.0f, 3);
        // Records 20 as the last seen health and queues the cut. The two short updates add up to
        // 0.02 s, well under the 0.22 s delay, so the entry can only vanish through the reset.
        c.runtime->update(0.01f);
        ASSERT_EQ(c.runtime->pending.size(), 1u);
        // Worn values that a reset has to bring back to 1 and 0; without a reset they must survive
        // the update.
        c.state.integrity[2] = 0.25f;
        c.state.mobilityLoss = 0.5f;
        c.health->restoreCurrentHealth(k.healedTo);
        c.runtime->update(0.01f);
        EXPECT_EQ(c.runtime->pending.empty(), k.reset);
        EXPECT_EQ(c.runtime->severedMask, k.reset ? 0u : 0x4u);
        EXPECT_FLOAT_EQ(c.state.integrity[2], k.reset ? 1.0f : 0.25f);
        EXPECT_FLOAT_EQ(c.state.mobilityLoss, k.reset ? 0.0f : 0.5f);
    }
}

TEST(RegionalDamageRuntime, SideAndPelvisComeFromTheHitName)
{
    struct Case {
        const char* hitName;
        uint32_t region;
        Math::Vector3 point;
        uint32_t left;
        uint32_t pelvis;
    };
    // A side in the name wins over the point: "LeftForeArm" is left at x = 5 and "RightForeArm" is
    // not at x = -5. A name without a side falls back to the point, where negative x is left. The
    // pelvis flag needs region 2 as well as the name, so "Pelvis" with region 4 does not set it.
    const Case cases[] = {
        {"mixamorig:LeftForeArm", 3, {5, 1, 0}, 1, 0},
        {"mixamorig:RightForeArm", 3, {-5, 1, 0}, 0, 0},
        {"Zombie_Hips", 2, {5, 1, 0}, 0, 1},
        {"Pelvis", 4, {-5, 1, 0}, 1, 0},
        {"", 2, {-0.5f, 1, 0}, 1, 0},
        {"", 2, {0.5f, 1, 0}, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.hitName);
        Creature c;
        BallisticImpactContext impact;
        impact.damage = 5.0f;
        impact.region = k.region;
        impact.hitName = k.hitName;
        impact.point = k.point;
        c.runtime->processImpact(impact);
        ASSERT_EQ(c.module->judged.size(), 1u);
        EXPECT_EQ(c.module->judged[0].left, k.left);
        EXPECT_EQ(c.module->judged[0].pelvis, k.pelvis);
    }
}

TEST(RegionalDamageRuntime, BodyPointAndClassification)
{
    Creature c;
    auto* renderer = c.entity->addComponent<SkinnedMeshRenderer>();
    renderer->setMesh(Mesh::CreateCube(1.0f));
    renderer->boundsPadding = 0.0f;
    // Makes the measurement use the mesh's own bounds, which are replaced further down.
    renderer->dynamicBoundsValid = false;
    // The renderer was added after the constructor had bound the runtime, so it has to be
    // collected now.
    c.runtime->bindDependencies();
    float height = 0.0f;
    float lateral = 0.0f;
    // The cube spans -0.5 to 0.5. Height is (0 + 0.5) / 1 = 0.5 and lateral distance is 0.25 / 0.5
    // = 0.5 of the half width.
    ASSERT_TRUE(c.runtime->getNormalizedBodyPoint({0.25f, 0.0f, 0.0f}, height, lateral));
    EXPECT_FLOAT_EQ(height, 0.5f);
    EXPECT_FLOAT_EQ(lateral, 0.5f);
    EXPECT_EQ(c.runtime->classifyImpact({0, 0, 0}), 2u);
    c.module->classifyAnswer = 7;
    // A region the runtime does not accept becomes 0, even though the module reported success.
    EXPECT_EQ(c.runtime->classifyImpact({0, 0, 0}), 0u);
    // A body narrower than a centimetre measures its lateral distance in half centimetres.
    renderer->mesh->bounds = {{-0.002f, -0.5f, -0.5f}, {0.002f, 0.5f, 0.5f}};
    ASSERT_TRUE(c.runtime->getNormalizedBodyPoint({0.001f, 0.0f, 0.0f}, height, lateral));
    // The half width of 0.002 is raised to 0.005, so the result is 0.2 and not 0.5.
    EXPECT_NEAR(lateral, 0.001f / 0.005f, 1e-4f);
}

TEST(RegionalDamageRuntime, ARemovedRendererIsNotReachedAgain)
{
    Creature c;
    auto* renderer = c.entity->addComponent<SkinnedMeshRenderer>();
    c.runtime->bindDependencies();
    ASSERT_EQ(c.runtime->renderers.size(), 1u);
    // The runtime had collected this renderer and is not told of its removal. The next impact has
    // to notice, and drop the entry without using it.
    c.entity->removeComponent(renderer);
    BallisticImpactContext impact;
    impact.damage = 5.0f;
    c.runtime->processImpact(impact);
    EXPECT_TRUE(c.runtime->renderers.empty());
}

TEST(RegionalDamageRuntime, ARemovedHealthIsNotReadAgain)
{
    Creature c;
    // The health pointer must not be used from here on, by the test or by the runtime.
    c.entity->removeComponent(c.health);
    EXPECT_FALSE(c.runtime->healthUsable());
    c.runtime->update(0.1f);
    // Without a usable health, update returns before it reaches the module.
    EXPECT_EQ(c.module->updates, 0);
}
