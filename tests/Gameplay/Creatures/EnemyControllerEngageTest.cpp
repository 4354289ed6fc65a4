// Threaten, the attack frame (hand reach, closing in, the attack slot), the melee impact sound, getting up
// and the head look.

#include "Gameplay/Shared/CreatureRooms.h"
#include "FakeActorRulesHost.h"
#include "LookProfiles.h"

#include "Animation/AnimationClip.h"
#include "Audio/AudioSystem.h"
#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Damage/DamageModelAccess.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Damage/RegionalDamageRuntime.h"
#include "Gameplay/Creatures/LegacyActorProfiles.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace Solvarin {
namespace {

using Math::Vector3;
using Testing::FakeActorRulesHost;
using State = EnemyController::State;

// The module's animation rules, steered by the test.
struct Rules {
    // The flag word that engageState reports. The tests below set 4 for the hand reach, 16 for the
    // head look and 32 for an attack granted without asking.
    uint32_t bits = 0;
    uint32_t slotWord = 0;
    std::vector<uint32_t> commands;
    SVActorAttackMotion motion {{0, 0, -1}, 0.5f, 0.5f};
    // What engageMotion returns. It stays 1 in the tests below, so a motion refused there is
    // refused for its values and not for a failed call.
    int32_t motionResult = 1;
    SVActorLookProfile look {};
} g_rules;

int32_t engageAttach(const SVHostAPI*, uint64_t entity, SVComponentHandle* out)
{
    *out = {entity, 7};
    return 1;
}
int32_t engageState(const SVHostAPI*, uint64_t, uint64_t, SVActorAnimationState* out)
{
    *out = {g_rules.bits, 0.0f};
    return 1;
}
// Logs the code before answering, so the log keeps the order in which the driver asked. Only code
// 1 writes through the argument, as a uint32_t; other codes return 1 and leave it alone.
int32_t engageCommand(const SVHostAPI*, uint64_t, uint64_t, uint32_t code, void* argument)
{
    g_rules.commands.push_back(code);
    if (code == 1)
        *static_cast<uint32_t*>(argument) = g_rules.slotWord;
    return 1;
}
int32_t engageBlend(const SVHostAPI*, uint64_t, uint64_t, uint32_t, float*) { return 0; }
int32_t engageStart(const SVHostAPI*, uint64_t, uint64_t, const SVActorClipStartQuery*, float*) { return 0; }
int32_t engageBias(const SVHostAPI*, uint64_t, uint64_t, const char*, uint8_t, float*, float) { return 0; }
int32_t engageMotion(
    const SVHostAPI*, uint64_t, uint64_t, const SVActorAttackMotionInput*, SVActorAttackMotion* out)
{
    *out = g_rules.motion;
    return g_rules.motionResult;
}
int32_t engageFacing(const SVHostAPI*, uint64_t, uint64_t, float*, float) { return 0; }
const SVActorAnimationRulesService kEngageAnimation = {sizeof(SVActorAnimationRulesService), 1, engageAttach,
    engageState, engageCommand, engageBlend, engageStart, engageBias, engageMotion, engageFacing};
const SVActorLookProfile* engageLookProfile(const SVHostAPI*, uint64_t, uint64_t) { return &g_rules.look; }
const SVActorLookProfileService kEngageLook = {sizeof(SVActorLookProfileService), 2, engageLookProfile};

// The head look with its strength, weights and target heights filled in.
SVActorLookProfile validLook()
{
    SVActorLookProfile p = Testing::minimalLook();
    p.strengthBase = 0.6f;
    p.distancePad = 1.0f;
    // The three weights differ from each other, and so do the two heights below, so a test can
    // tell from the result which one the driver picked.
    p.idleWeight = 0.8f;
    p.threatenWeight = 0.5f;
    p.attackWeight = 0.25f;
    p.targetHeight = 1.6f;
    p.attackTargetHeight = 1.2f;
    return p;
}

// A creature facing -Z with a player 1.2 m ahead, in a scene with a physics world.
class EnemyEngage : public ::testing::Test {
protected:
    // Resets the shared rules first, since g_rules outlives a single test. The services are
    // published here but not bound, so a test runs without animation rules until it calls
    // bindRules.
    void SetUp() override
    {
        g_rules = {};
        g_rules.look = validLook();
        host.publish("Game.Anim", 1, &kEngageAnimation);
        host.publish("Game.Anim", 2, &kEngageLook);
        creature->addComponent<Health>();
        targetHealth = player->addComponent<Health>();
        targetHealth->setDestroyOnDeath(false);
        mesh = creature->addComponent<SkinnedMeshRenderer>();
        driver.bindDriverModule(creature, nullptr);
        driver.findDependencies();
        // Assigned after findDependencies so that these values stand whatever the search came up
        // with.
        driver.skinnedMesh = mesh;
        driver.skinnedMeshes = {mesh};
        driver.targetId = player->getUUID();
        driver.targetTransform = player->getTransform();
        driver.targetHealth = targetHealth;
        driver.attackDirection = Vector3::Forward;
        driver.attackTiming = EnemyController::refusedMeleeTiming();
    }

    // Call this after any check that is meant to run without rules. A failed ASSERT in here leaves
    // only this helper, not the calling test.
    void bindRules()
    {
        ASSERT_TRUE(driver.animationRules.bind(creature, "Game.Anim"));
        driver.boundAnimationRules = &driver.animationRules;
    }

    // The order matters: the scene must exist before the two initialisers that add entities to it,
    // and as members are destroyed in reverse, the driver goes before the scene and the host.
    FakeActorRulesHost host;
    Scene scene {"Engage"};
    Entity* creature = CreatureRooms::addCharacter(scene, "Zombie", {0, 0, 0}, false);
    Entity* player = CreatureRooms::addCharacter(scene, "Player", {0, 0, -1.2f});
    Health* targetHealth = nullptr;
    SkinnedMeshRenderer* mesh = nullptr;
    EnemyController driver;
};

// Each case steps to 2 ms before the expected end, where the state must still hold, then 4 ms
// further, where it must have changed. For the looping clip that means 2.048 s and then 2.052 s.
TEST_F(EnemyEngage, ThreatenLastsItsMinimumOrItsClip)
{
    // The humanoid's threaten time is 2.05 s; with motor flag 16 a 3 s clip at speed 1 sets the minimum.
    SVActorMotorProfile clipBound = LegacyActorMotor::profile(LegacyActorMotor::Kind::Humanoid);
    clipBound.flags |= 16u;
    struct Case {
        const char* name;
        bool looping, clipBound;
        float length, ends;
    } const cases[] = {
        {"looping: the threaten time", true, false, 1.0f, 2.05f},
        {"clip shorter than the time ends first", false, false, 1.0f, 0.98f},
        {"clip longer: the time", false, false, 4.0f, 2.05f},
        {"flag 16: the clip's own length", true, true, 3.0f, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        driver.applyProjectMotor(c.clipBound ? &clipBound : nullptr);
        driver.state = State::Threaten;
        // The cases share one driver and the previous case left its times past the end, so both
        // start again from zero.
        driver.stateTime = driver.clipTime = 0.0f;
        driver.clipLooping = c.looping;
        driver.clipLength = c.length;
        driver.clipSpeed = 1.0f;
        driver.attackHoldTimer = 0.0f;
        driver.updateThreaten(c.ends - 0.002f);
        EXPECT_EQ(driver.state, State::Threaten);
        driver.updateThreaten(0.004f);
        EXPECT_EQ(driver.state, State::Idle);
        EXPECT_FLOAT_EQ(driver.attackHoldTimer, 0.45f);
    }
    driver.applyProjectMotor(nullptr);
}

TEST_F(EnemyEngage, ThreatenTurnsTowardTheTarget)
{
    player->getTransform()->setLocalPosition({3, 0.945f, 0});
    driver.state = State::Threaten;
    driver.clipLength = 10.0f;
    // Thirty steps make half a second, well short of both the 2.05 s threaten time and the 10 s
    // clip, so the state does not end during the turn.
    for (int i = 0; i < 30; ++i)
        driver.updateThreaten(1.0f / 60.0f);
    const Vector3 facing = creature->getTransform()->forward();
    EXPECT_GT(facing.x, 0.0f) << "turned toward +X";
    EXPECT_GT(driver.yawErrorDegrees, 0.0f);
}

TEST_F(EnemyEngage, AttackSlotComesFromTheAnimationRules)
{
    // This has to come before bindRules: with nothing bound there is no one to ask, and the attack
    // is granted.
    EXPECT_TRUE(driver.grantAttack()) << "without rules";
    bindRules();
    struct Case {
        uint32_t bits, word;
        bool granted;
        std::vector<uint32_t> commands;
    } const cases[] = {
        {32, 0, true, {}},
        {0, 1, true, {1}},
        {0, 0, false, {1}},
        {0, 2, false, {1}},
    };
    // Bit 32 grants at once and sends no command. Otherwise command 1 is sent once and its answer
    // decides; the word 2 shows that being nonzero is not enough.
    for (const Case& c : cases) {
        g_rules.bits = c.bits;
        g_rules.slotWord = c.word;
        g_rules.commands.clear();
        EXPECT_EQ(driver.grantAttack(), c.granted) << c.bits << " " << c.word;
        EXPECT_EQ(g_rules.commands, c.commands);
    }
}

// Runs one chase step up to the decision to attack. Having attack clips counts before the slot
// does: in the first case the slot word would grant, yet the first command is 3 and the creature
// ends in Idle.
TEST_F(EnemyEngage, ChaseAttacksOnlyWithTheSlotAndCancelsARefusedRequest)
{
    CreatureRooms::addBox(scene, "Floor", {0, -0.5f, 0}, {30, 1, 30});
    CreatureRooms::flush(scene);
    bindRules();
    driver.driverSettings.loseRange = 13.0f;
    struct Case {
        const char* name;
        bool clips;
        uint32_t word;
        State state;
        uint32_t command;
    } const cases[] = {
        // Too close to walk on: without the attack it backs off in its idle clip.
        {"no attack clips: the request is cancelled", false, 1, State::Idle, 3},
        {"slot refused: no attack", true, 0, State::Idle, 1},
        {"slot granted: attack", true, 1, State::Attack, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        driver.state = State::Chase;
        driver.attackHoldTimer = 0.0f;
        driver.attackClips = c.clips ? std::vector<int32_t> {0} : std::vector<int32_t> {};
        g_rules.slotWord = c.word;
        g_rules.commands.clear();
        driver.updateLocomotion(1.0f / 60.0f);
        EXPECT_EQ(driver.state, c.state);
        ASSERT_FALSE(g_rules.commands.empty());
        // Only the first command is compared, so the driver may send more in the same step. The
        // ASSERT above is needed because front() on an empty vector is undefined.
        EXPECT_EQ(g_rules.commands.front(), c.command);
    }
}

TEST_F(EnemyEngage, HandReachRampsOverTheLungeAndFadesAfterTheHit)
{
    // Timing: lunge from 0.15, hit 0.3 to 0.5; the reach rises over 0.15 s and fades over 0.18 s after 0.5.
    bindRules();
    g_rules.bits = 4;
    driver.attackTraits.hands = 1;
    struct Case {
        float time;
        float weight;
    } const cases[] = {
        {0.15f, 0.0f},
        {0.225f, 0.5f * 0.76f},
        {0.3f, 0.76f},
        {0.5f, 0.76f},
        {0.59f, 0.5f * 0.76f},
        {0.68f, 0.0f},
    };
    // At 0.225 s half of the rise has passed, (0.225 - 0.15) / 0.15 = 0.5, which gives 0.38 out of
    // the full 0.76. At 0.59 s half of the fade has passed, 0.09 / 0.18, and the weight is 0.38
    // again.
    for (const Case& c : cases) {
        driver.stateTime = c.time;
        const EnemyController::HandReach reach = driver.attackHandReach();
        EXPECT_NEAR(reach.firstWeight, c.weight, 1e-4f) << c.time;
        EXPECT_EQ(reach.secondWeight, 0.0f) << c.time;
    }
    const Vector3 feet = player->getTransform()->getPosition();
    // The time is still 0.68 s here, where the weight is zero, yet the contact point is worked out
    // all the same.
    EXPECT_NEAR(driver.attackHandReach().first.y, feet.y + 1.24f, 1e-5f);

    // Which hands: bits 0 and 1, or alternating with the attack count; a lunge reaches less, to both sides.
    driver.stateTime = 0.4f;
    struct Hands {
        uint32_t hands, count;
        bool first, second;
    } const hands[] = {{2, 0, false, true}, {3, 0, true, true}, {0, 0, true, false}, {0, 1, false, true}};
    // The last two rows carry no hand bits, so the attack count chooses: count 0 takes the first
    // hand and count 1 the second.
    for (const Hands& h : hands) {
        driver.attackTraits.hands = h.hands;
        driver.attackCount = h.count;
        const EnemyController::HandReach reach = driver.attackHandReach();
        EXPECT_EQ(reach.firstWeight > 0.0f, h.first) << h.hands << " " << h.count;
        EXPECT_EQ(reach.secondWeight > 0.0f, h.second) << h.hands << " " << h.count;
    }
    driver.attackTraits.hands = 3;
    driver.attackVariant = 2;
    const EnemyController::HandReach lunge = driver.attackHandReach();
    EXPECT_NEAR(lunge.firstWeight, 0.58f, 1e-5f);
    EXPECT_NEAR((lunge.first - lunge.second).length(), 0.38f, 1e-4f);
    EXPECT_NEAR(lunge.first.y, feet.y + 1.3f, 1e-5f);

    // The second hand is checked because hands is still 3, so nothing but the missing flag
    // accounts for its zero.
    g_rules.bits = 0;
    EXPECT_EQ(driver.attackHandReach().secondWeight, 0.0f) << "rules without flag 4";
    driver.skinnedMesh = nullptr;
    g_rules.bits = 4;
    EXPECT_EQ(driver.attackHandReach().secondWeight, 0.0f) << "no mesh";
}

TEST_F(EnemyEngage, ClosingInSpeed)
{
    // Gap = horizontal distance - personal space (two 0.3 m radii + 0.38, at least 1.34): 2.0 - 1.34 = 0.66.
    auto* cc = creature->getComponent<CharacterController>();
    struct Case {
        const char* name;
        float distance, dt;
        float speed;
    } const cases[] = {
        {"capped at 0.92", 2.0f, 1.0f / 60.0f, 0.92f},
        {"the gap less the pad over dt", 1.39f, 0.5f, (0.05f - 0.025f) / 0.5f},
        {"a wider gap over a shorter dt", 1.44f, 0.1f, (0.1f - 0.025f) / 0.1f},
    };
    // The radii and 0.38 add up to 0.98, so the minimum of 1.34 applies. At 2.0 m, (0.66 - 0.025)
    // over 1/60 s would ask for about 38, so the cap holds. At 1.39 m the gap is 0.05, and 0.025
    // over 0.5 s gives 0.05.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player->getTransform()->setLocalPosition({0, 0.945f, -c.distance});
        driver.state = State::Attack;
        driver.stateTime = 0.2f;
        driver.clipLength = 0.0f;
        driver.updateAttack(c.dt);
        EXPECT_EQ(driver.state, State::Attack);
        EXPECT_NEAR(cc->moveSpeed, c.speed, 1e-3f);
        EXPECT_TRUE(cc->moveOverrideActive);
        EXPECT_LT(cc->moveOverride.z, 0.0f);
    }
    // Outside the lunge window the creature stands.
    driver.stateTime = 0.31f;
    driver.updateAttack(1.0f / 60.0f);
    EXPECT_FALSE(cc->moveOverrideActive);

    // Bound rules steer it; a rejected answer leaves it still along the attack direction.
    bindRules();
    driver.stateTime = 0.2f;
    player->getTransform()->setLocalPosition({0, 0.945f, -2.0f});
    driver.updateAttack(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(cc->moveSpeed, 0.5f);
    // The service still returns 1, so it is the share of 1.5 that makes the driver turn the answer
    // down. The speed then goes to zero and does not fall back to the 0.92 used without rules.
    g_rules.motion.share = 1.5f;
    driver.stateTime = 0.2f;
    driver.updateAttack(1.0f / 60.0f);
    EXPECT_EQ(cc->moveSpeed, 0.0f);
}

// A target that is dead ends the attack at the next update: the state falls back to Idle, the
// contact weight set beforehand is dropped and the hold timer starts at 0.6 s.
TEST_F(EnemyEngage, AbortedAttackDropsTheHands)
{
    mesh->setAttackContactTargets({}, {}, 1.0f, 1.0f);
    driver.state = State::Attack;
    targetHealth->restoreCurrentHealth(0.0f);
    ASSERT_TRUE(targetHealth->isDead());
    driver.updateAttack(1.0f / 60.0f);
    EXPECT_EQ(driver.state, State::Idle);
    EXPECT_EQ(mesh->attackTargetWeights[0], 0.0f);
    EXPECT_FLOAT_EQ(driver.attackHoldTimer, 0.6f);
}

// The sound mix answers one thud layer.
uint32_t g_jitterTenths = 1;
int32_t thudMix(void*, const SVActorSoundInput* input, SVActorSoundMix* out)
{
    if (input->kind != 3)
        return 0;
    *out = {1, 1, {{"creature/thud.wav", 1.0f, 1.0f, 0.1f * static_cast<float>(g_jitterTenths), 1.0f, 20.0f, 0}, {}}};
    return 1;
}

TEST_F(EnemyEngage, MeleeImpactPlaysTheMixAndAdvancesItsSequence)
{
    const std::filesystem::path assets = std::filesystem::temp_directory_path() / "melee72-impact-assets";
    std::filesystem::create_directories(assets / "creature");
    AudioSystem& audio = AudioSystem::getInstance();
    const std::string previous = audio.getProjectAssetsPath();
    // The audio system is a singleton, so its path is saved above and put back at the end;
    // otherwise later tests would resolve sounds in a deleted folder.
    audio.setProjectAssetsPath(assets.string());
    const SVActorMeleeSoundPolicy policy {sizeof(SVActorMeleeSoundPolicy), 0, "Zombie", nullptr, nullptr, thudMix};
    driver.meleeSoundPolicy = &policy;

    struct Case {
        const char* name;
        bool file;
        uint32_t jitter;
        uint32_t voices;
    } const cases[] = {
        {"no file: nothing counted", false, 1, 0},
        {"found, jittered", true, 1, 1},
        {"found, no jitter", true, 0, 0},
    };
    // The order of the cases matters: the file stays on disk once it is written, so the case
    // without one has to run first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Four bytes are no playable sound. The count below depends on the file being found, not
        // on its contents.
        if (c.file)
            std::ofstream(assets / "creature" / "thud.wav") << "RIFF";
        g_jitterTenths = c.jitter;
        driver.idleVoiceCount = 0;
        const uint64_t sequence = driver.impactSoundSequence;
        driver.playMeleeImpact({0, 1, -1});
        // The sequence moves on by one in all three cases, whereas the voice count rises only when
        // the file is found and the layer has jitter.
        EXPECT_EQ(driver.impactSoundSequence, sequence + 1);
        EXPECT_EQ(driver.idleVoiceCount, c.voices);
    }
    EXPECT_EQ(EnemyController::resolveEventAudioPath("creature/thud.wav"),
        (assets / "creature" / "thud.wav").lexically_normal().string());
    EXPECT_EQ(EnemyController::resolveEventAudioPath(""), "");

    // A hit plays it.
    CreatureRooms::flush(scene);
    // The last case left the jitter at 0, which would keep the voice count at zero even if the hit
    // did play its sound.
    g_jitterTenths = 1;
    driver.idleVoiceCount = 0;
    EXPECT_TRUE(driver.applyAttackHitAtPoint(player, player->getTransform()->getPosition()));
    EXPECT_EQ(driver.idleVoiceCount, 1u);

    driver.meleeSoundPolicy = nullptr;
    const uint64_t sequence = driver.impactSoundSequence;
    driver.playMeleeImpact({});
    EXPECT_EQ(driver.impactSoundSequence, sequence) << "no mix, no advance";
    audio.setProjectAssetsPath(previous);
    std::filesystem::remove_all(assets);
}

TEST_F(EnemyEngage, KnockdownCrawlsOnTheMeshAndGettingUpLastsTheGetUpClip)
{
    auto clip = [](const char* name, float seconds) {
        auto c = std::make_shared<AnimationClip>();
        c->name = name;
        c->durationTicks = seconds;
        // One tick per second lets durationTicks be read directly as seconds.
        c->ticksPerSecond = 1.0f;
        return c;
    };
    mesh->clips = {clip("crawl", 2.0f), clip("get up", 1.5f)};
    driver.crawlClip = 0;
    driver.getUpClip = 1;
    // The knockdown ends crawling on the mesh too.
    driver.state = State::Knockdown;
    driver.clipLength = 0.0f;
    // With a clip length of 0, one step of 0.39 s is enough to end the knockdown. The creature
    // goes on in Chase, and the mesh and the driver must then agree on the crawl clip and its 2 s
    // length.
    driver.updateKnockdown(0.39f);
    ASSERT_EQ(driver.state, State::Chase);
    EXPECT_EQ(mesh->clipIndex, 0);
    EXPECT_FLOAT_EQ(mesh->speed, 0.82f);
    EXPECT_FLOAT_EQ(driver.clipLength, 2.0f);
    driver.driverSettings.crawlRecoveryEnabled = true;
    driver.beginGettingUp();
    ASSERT_EQ(driver.state, State::GettingUp);
    EXPECT_FLOAT_EQ(driver.getUpDuration, 1.5f);
    // The duration came from the second clip, 1.5 s, so 1.49 s stays in the state and 1.51 s
    // leaves it.
    driver.updateGettingUp(1.49f);
    EXPECT_EQ(driver.state, State::GettingUp);
    driver.updateGettingUp(0.02f);
    EXPECT_EQ(driver.state, State::Idle);
}

// Counts what the creature tells the body damage module.
struct RecoveringModule : RegionalDamageModule {
    // Points at a counter in the test, because the module itself is moved into the runtime. It
    // must be set before recover runs, which writes through it.
    int* recovered = nullptr;
    bool judgeImpact(const SVRegionalImpact&, SVRegionalImpactResult&) override { return false; }
    bool mobility(SVRegionalMobility&) override { return true; }
    void recover() override { ++*recovered; }
    void update(float) override {}
    void dismembered(uint32_t, uint32_t, uint32_t) override {}
    bool classify(float, float, uint32_t&) override { return false; }
    bool impactSound(const SVRegionalImpactSound&) override { return false; }
};

// The resolver lambda captures nothing, so it reaches the test's runtime through this pointer.
RegionalDamageRuntime* s_regional = nullptr;

TEST_F(EnemyEngage, GettingUpEndsWithTheModuleRecoveringAndTheDamagePoseAgain)
{
    int recovered = 0;
    auto module = std::make_unique<RecoveringModule>();
    module->recovered = &recovered;
    SVRegionalDamageState damage {0, {1, 1, 1, 1, 1, 1}, 1, 0, 0, {}, 0, 0, 0};
    RegionalDamageRuntime runtime(creature, 7, std::move(module), &damage, nullptr, nullptr);
    runtime.persistentPoseActive = true;
    s_regional = &runtime;
    const DamageModelAccess::Resolver previous = DamageModelAccess::resolver();
    DamageModelAccess::installResolver([](const Entity*) { return s_regional; });

    driver.state = State::GettingUp;
    driver.getUpDuration = 0.0f;
    // A duration of 0 does not end the state at once: it holds at 0.19 s and is over at 0.21 s.
    // Neither the recovery nor the pose may come before that end.
    driver.updateGettingUp(0.19f);
    EXPECT_EQ(recovered, 0);
    EXPECT_FALSE(mesh->damageJointsSet);
    driver.updateGettingUp(0.02f);
    EXPECT_EQ(driver.state, State::Idle);
    EXPECT_EQ(recovered, 1);
    EXPECT_EQ(mesh->damageOwner, 7u) << "the persistent pose is on the mesh again";
    // The runtime is a local, so the earlier resolver is put back before it is destroyed.
    DamageModelAccess::installResolver(previous);
}

TEST_F(EnemyEngage, DamageTakenTurnsTheHitDirectionAndVoicesPainOncePerSpell)
{
    Health* own = creature->getComponent<Health>();
    // Loss is measured against lastHealth, so starting from the current value leaves this one
    // impact as the whole loss.
    driver.lastHealth = own->getCurrentHealth();
    BallisticImpactContext impact;
    impact.baseDamage = impact.damage = 10.0f;
    impact.direction = {1, -1, 0};
    own->applyDamage(impact);
    driver.updateHealthState();
    // The direction (1, -1, 0) loses its vertical part and comes out with length 1, so x is 1 and
    // not 0.71.
    EXPECT_NEAR(driver.hitDirection.x, 1.0f, 1e-5f);
    EXPECT_EQ(driver.hitDirection.y, 0.0f);
    EXPECT_FLOAT_EQ(driver.painVoiceTimer, 0.65f);

    // No direction recorded: away from the target, which stands at -Z.
    driver.painVoiceTimer = 0.3f;
    impact.direction = {};
    own->applyDamage(impact);
    driver.updateHealthState();
    EXPECT_NEAR(driver.hitDirection.z, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(driver.painVoiceTimer, 0.3f) << "no second pain voice within 0.65 s";

    // Health lost by no more than 0.001 is no hit.
    driver.hitDirection = {};
    driver.lastHealth = own->getCurrentHealth() + 0.001f;
    driver.updateHealthState();
    EXPECT_EQ(driver.hitDirection.z, 0.0f);
}

TEST_F(EnemyEngage, HeadLookWeightStateAndTarget)
{
    bindRules();
    g_rules.bits = 16;
    driver.driverSettings.loseRange = 10.0f;
    // Fades in over 2 m from lose range + 1 = 11 m.
    struct Case {
        float distance;
        State state;
        float weight, height;
    } const cases[] = {
        {11.0f, State::Chase, 0.0f, 1.6f},
        {10.0f, State::Chase, 0.5f * 0.8f, 1.6f},
        {9.0f, State::Chase, 0.8f, 1.6f},
        {1.2f, State::Threaten, 0.5f, 1.6f},
        {1.2f, State::Attack, 0.25f, 1.2f},
    };
    // At 10 m the fade is (11 - 10) / 2 = 0.5, which scales the idle weight 0.8 down to 0.4; at 9
    // m it is complete. Threaten and Attack bring their own weights, and Attack also aims lower,
    // at 0.945 + 1.2 = 2.145.
    for (const Case& c : cases) {
        player->getTransform()->setLocalPosition({0, 0.945f, -c.distance});
        driver.state = c.state;
        driver.updateHeadLook();
        ASSERT_TRUE(mesh->lookProfileSet);
        EXPECT_NEAR(mesh->lookWeight, c.weight, 1e-5f) << c.distance;
        if (c.weight > 0.0f) {
            EXPECT_NEAR(mesh->lookTarget.y, 0.945f + c.height, 1e-5f);
            EXPECT_FLOAT_EQ(mesh->lookSpeed, 1.0f) << "full strength without body damage";
        }
    }
    // Inactive: rules without flag 16, a dead creature, a hidden target.
    player->getTransform()->setLocalPosition({0, 0.945f, -1.2f});
    driver.state = State::Chase;
    // Each pass breaks one condition and keeps the other two intact: first the flag, then the
    // state, then autonomous.
    for (int i = 0; i < 3; ++i) {
        g_rules.bits = i == 0 ? 0 : 16;
        driver.state = i == 1 ? State::Dead : State::Chase;
        driver.autonomous = i == 2;
        driver.updateHeadLook();
        EXPECT_EQ(mesh->lookWeight, 0.0f) << i;
    }
    // Hands reach only in an attack; without rules the look goes.
    mesh->setAttackContactTargets({}, {}, 1.0f, 1.0f);
    driver.boundAnimationRules = nullptr;
    driver.updateHeadLook();
    EXPECT_EQ(mesh->attackTargetWeights[1], 0.0f);
    EXPECT_FALSE(mesh->lookProfileSet);
}

} // namespace
} // namespace Solvarin

namespace Solvarin {
namespace {

// The table fits 0.95 + 1.3 * lost / maximum, plus 0.06 for the head, 0.04 for a leg or 0.03 for
// an arm. Ten points off a leg give 0.95 + 0.13 + 0.04 = 1.12. Thirty off the head would give
// 1.40, but the result stops at 1.3.
TEST(EnemyHitReaction, IntensityByLossAndRegion)
{
    struct Case {
        float lost;
        DamageRegion region;
        float intensity;
    } const cases[] = {
        {0.0f, DamageRegions::Head, 1.01f},
        {0.0f, DamageRegions::Arm, 0.98f},
        {0.0f, DamageRegions::Leg, 0.99f},
        {0.0f, DamageRegions::Torso, 0.95000005f},
        {0.0f, DamageRegions::None, 0.95000005f},
        {10.0f, DamageRegions::Leg, 1.12f},
        {30.0f, DamageRegions::Head, 1.3f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(EnemyController::hitReactionIntensity(c.lost, 100.0f, c.region), c.intensity)
            << c.lost << " " << c.region;
    // The maximum counts as at least 1; nothing ends below 0.93.
    EXPECT_FLOAT_EQ(EnemyController::hitReactionIntensity(0.1f, 0.0f, DamageRegions::None), 1.08000005f);
    // A negative loss would give 0.95 - 0.13 = 0.82, so here the lower bound decides.
    EXPECT_FLOAT_EQ(EnemyController::hitReactionIntensity(-10.0f, 100.0f, DamageRegions::None), 0.93f);
}

} // namespace
} // namespace Solvarin
