// The creature's voice lines through the voice rules, the voice occlusion by walls and the step sounds
// with the surface under the foot, seen through the audio facade's request observer.

#include "Gameplay/Shared/CreatureRooms.h"
#include "FakeActorRulesHost.h"

#include "Support/TempFolder.h"

#include "Animation/Skeleton.h"
#include "Audio/AudioSystem.h"
#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Damage/Health.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Solvarin {
namespace {

using Math::Vector3;
using Testing::FakeActorRulesHost;
using Role = EnemyController::VoiceRole;

// The module's voice rules, steered by the test; every call is counted.
struct VoiceModule {
    // The defaults form a legal answer: index 1 lies below count 2 and the file is one SetUp
    // writes to disk. A test therefore changes only the field it wants refused.
    uint32_t count = 2;
    int32_t index = 1;
    std::string file = "voices/cry.wav";
    int32_t mixResult = 1;
    SVActorVoicePolicy policy {};
    int calls = 0;
    std::vector<uint32_t> flags;
    std::vector<uint32_t> roles;
    std::vector<float> jitters;
} g_voice;

// Flags and roles are recorded in this slot alone, so each entry in those two lists stands for one
// voice that got as far as asking for the count.
int32_t voiceTestCount(const SVActorVoiceRequest* request, uint32_t* count)
{
    ++g_voice.calls;
    g_voice.flags.push_back(request->flags);
    g_voice.roles.push_back(request->role);
    *count = g_voice.count;
    return 1;
}
int32_t voiceTestFile(const SVActorVoiceRequest*, uint32_t, char* buffer, uint64_t capacity, uint64_t* length)
{
    ++g_voice.calls;
    // The buffer must also hold the terminating zero, and the reported length includes it:
    // "voices/cry.wav" has 14 characters, needs a capacity of 15 and reports 15.
    if (g_voice.file.size() + 1 > capacity)
        return 0;
    std::memcpy(buffer, g_voice.file.c_str(), g_voice.file.size() + 1);
    *length = g_voice.file.size() + 1;
    return 1;
}
// The index is handed out without comparing it with the count. This lets a test feed the
// controller an index that is negative or past the end and see whether the controller itself turns
// it down.
int32_t voiceTestChoose(const SVActorVoiceRequest*, uint64_t, int32_t, uint64_t, SVActorVoiceChoice* out)
{
    ++g_voice.calls;
    *out = {77, g_voice.index, 0};
    return 1;
}
// The mix is filled in even when the result is a refusal, so a silent voice in that case proves
// that the return value is obeyed, not that the numbers were unusable.
int32_t voiceTestMix(const SVActorVoiceRequest*, const char*, SVActorVoiceMix* out, float jitter)
{
    ++g_voice.calls;
    g_voice.jitters.push_back(jitter);
    *out = {0.8f, 1.0f, 1.0f, 30.0f, 0.0f};
    return g_voice.mixResult;
}
const SVActorVoiceRulesService kTestVoice = {
    sizeof(SVActorVoiceRulesService), 1, voiceTestCount, voiceTestFile, voiceTestChoose, voiceTestMix};
int32_t voiceTestPolicy(const char*, uint32_t, SVActorVoicePolicy* out)
{
    *out = g_voice.policy;
    return 1;
}
// This shares the id "Game.Voice" with the voice rules table. The version alone, 2 here and 1
// there, tells the host which of the two is wanted.
const SVActorVoicePolicyService kTestPolicy = {sizeof(SVActorVoicePolicyService), 2, voiceTestPolicy};

// One step layer; the input of the last step is kept.
SVActorSoundInput g_stepInput {};
// The input is copied by value because the pointer belongs to the caller. Each step overwrites the
// previous copy, so a test must read it before the next step.
int32_t voiceTestStepMix(void*, const SVActorSoundInput* input, SVActorSoundMix* out)
{
    g_stepInput = *input;
    *out = {1, 1, {{"voices/step.wav", 0.4f, 1.0f, 0.0f, 1.0f, 20.0f, 0}, {}}};
    return 1;
}

// A creature at the origin facing -Z, with voice rules and a sound file folder.
class EnemyVoice : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The module state is a global and outlives the fixture, so it is reset before every test.
        // The policy has to be set after this line, since the reset would blank it.
        g_voice = {};
        g_voice.policy = ActorVoicePolicyClient::defaults("mutant", false);
        host.publish("Game.Voice", 1, &kTestVoice);
        host.publish("Game.Voice", 2, &kTestPolicy);
        // Both sound files have to exist on disk, as a voice whose file is absent produces no
        // request. Their content is only a few bytes, because the tests look at requests and not
        // at decoded sound.
        std::filesystem::create_directories(assets / "voices");
        std::ofstream(assets / "voices" / "cry.wav") << "RIFF";
        std::ofstream(assets / "voices" / "step.wav") << "RIFF";
        // The audio system is a singleton, so the old assets path is kept here and put back in
        // TearDown, together with the observer and the listener.
        previousAssets = audio.getProjectAssetsPath();
        audio.setProjectAssetsPath(assets.string());
        // The observer captures the fixture by pointer. TearDown replaces it with an empty one
        // before the fixture is destroyed; otherwise a later request would write into a dead
        // vector.
        audio.setRequestObserver([this](const AudioRequest& r) { requests.push_back(r); });
        audio.updateListener({0, 0.7f, -5}, Vector3::Forward, Vector3::Up);
        creature->addComponent<Health>();
        driver.bindDriverModule(creature, nullptr);
        // The lookup runs once, after Health was added and the entity was bound. A component a
        // test adds later, such as the skinned mesh in the step test, is assigned to the driver by
        // hand.
        driver.findDependencies();
        driver.driverSettings.voiceRulesService = "Game.Voice";
        driver.driverSettings.voiceProfile = "mutant";
    }
    void TearDown() override
    {
        audio.setRequestObserver({});
        audio.setProjectAssetsPath(previousAssets);
        audio.updateListener({0, 0, 0}, Vector3::Forward, Vector3::Up);
    }

    // Resolves the policy again after the test changed it.
    void changePolicy(const SVActorVoicePolicy& policy)
    {
        g_voice.policy = policy;
        // A default-constructed client carries nothing over from the policy resolved earlier, so
        // the next use has to fetch the table's current answer.
        driver.voicePolicyClient = ActorVoicePolicyClient();
    }

    // Declared first so that it is installed before the driver is constructed and, as members are
    // destroyed in reverse order, is still installed when the driver goes away.
    FakeActorRulesHost host;
    AudioSystem& audio = AudioSystem::getInstance();
    // A folder of the test's own: ctest runs each test as its own process, side by side.
    TempFolder folder;
    // Initialised from folder, so it has to stay declared after it; creature depends on scene in
    // the same way.
    const std::filesystem::path assets = folder.path();
    std::string previousAssets;
    std::vector<AudioRequest> requests;
    Scene scene {"Voice"};
    Entity* creature = CreatureRooms::addCharacter(scene, "Zombie", {0, 0, 0}, false);
    EnemyController driver;
};

// Each row starts from a working module and breaks one thing. A refusal must leave no audio
// request at all. Count 128 with index 127 passes while count 129 fails even with the legal index
// 1, so the count has its own upper limit besides the check of the index against it.
TEST_F(EnemyVoice, VoiceComesThroughTheRulesAndStopsAtTheFirstRefusal)
{
    struct Case {
        const char* name;
        void (*change)(VoiceModule&);
        bool heard;
    } const cases[] = {
        {"accepted", [](VoiceModule&) {}, true},
        {"count 0", [](VoiceModule& m) { m.count = 0; }, false},
        {"count 129", [](VoiceModule& m) { m.count = 129; }, false},
        {"count 128, last index", [](VoiceModule& m) { m.count = 128, m.index = 127; }, true},
        {"choice equal to the count", [](VoiceModule& m) { m.index = 2; }, false},
        {"negative choice", [](VoiceModule& m) { m.index = -1; }, false},
        {"file with ..", [](VoiceModule& m) { m.file = "voices/../cry.wav"; }, false},
        {"leading /", [](VoiceModule& m) { m.file = "/voices/cry.wav"; }, false},
        {"backslash", [](VoiceModule& m) { m.file = "voices\\cry.wav"; }, false},
        {"file not on disk", [](VoiceModule& m) { m.file = "voices/none.wav"; }, false},
        {"refused mix", [](VoiceModule& m) { m.mixResult = 0; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset below would also wipe the policy that SetUp chose, so it is carried across by
        // hand.
        const SVActorVoicePolicy policy = g_voice.policy;
        g_voice = {};
        g_voice.policy = policy;
        c.change(g_voice);
        requests.clear();
        driver.playCreatureVoice(Role::Pain);
        // This has to be an ASSERT, because the checks below read requests[0] and would run past
        // an empty vector.
        ASSERT_EQ(requests.size(), c.heard ? 1u : 0u);
        if (c.heard) {
            EXPECT_EQ(requests[0].kind, AudioRequestKind::Creature);
            EXPECT_EQ(requests[0].file, (assets / "voices" / "cry.wav").lexically_normal().string());
            // The character added at height 0 has its origin at 0.945 m, and the voice comes from
            // voiceHeight above that origin, not from the feet.
            EXPECT_NEAR(requests[0].position.y, 0.945f + policy.voiceHeight, 1e-4f);
            EXPECT_FLOAT_EQ(requests[0].volume, 0.8f);
        }
    }
    EXPECT_EQ(driver.lastVoiceChoice, 77u);
}

// Three voices in a row walk through the first three pattern values, -1, -0.45 and 0.35, each
// multiplied by pitchJitter. With 0.1 the module receives -0.1, -0.045 and 0.035.
TEST_F(EnemyVoice, FirstVoiceFlagAndJitterPattern)
{
    SVActorVoicePolicy policy = g_voice.policy;
    policy.pitchJitter = 0.1f;
    changePolicy(policy);
    driver.autonomous = true;
    for (int i = 0; i < 3; ++i)
        driver.playCreatureVoice(Role::Alert);
    EXPECT_EQ(g_voice.flags, (std::vector<uint32_t> {1u | 16u, 1u, 1u})) << "bit 4 only on the first voice";
    EXPECT_EQ(g_voice.roles, (std::vector<uint32_t> {1u, 1u, 1u}));
    ASSERT_EQ(g_voice.jitters.size(), 3u);
    EXPECT_FLOAT_EQ(g_voice.jitters[0], -0.1f);
    EXPECT_FLOAT_EQ(g_voice.jitters[1], -0.045f);
    EXPECT_FLOAT_EQ(g_voice.jitters[2], 0.035f);
    // The counter advances for alert voices too, despite its name, and it is what moves the jitter
    // pattern along.
    EXPECT_EQ(driver.idleVoiceCount, 3u);

    // Only the recorded flags are cleared. The driver keeps its count of 3, so the death voice is
    // no longer a first voice and 16 must not come back.
    g_voice.flags.clear();
    driver.autonomous = false;
    driver.voiceCooldown = 0.5f;
    driver.playCreatureVoice(Role::Death);
    // The single entry shows that the death voice still reached the module with half a second of
    // cooldown left. The value 1 has gone now that autonomous is off.
    EXPECT_EQ(g_voice.flags, (std::vector<uint32_t> {2u}));
}

// An idle voice can be stopped in two ways that differ in the counter. With idle voices switched
// off by the policy the count still advances, but when the listener is too far away it stays where
// it was. Neither way calls the voice module.
TEST_F(EnemyVoice, IdleVoiceIsGatedByFlagsAndDistance)
{
    SVActorVoicePolicy policy = g_voice.policy;
    // Distances are measured from the point the voice comes from, voiceHeight above the creature's
    // origin. Placing the listener relative to this point makes the boundary row exact.
    const Vector3 origin = creature->getTransform()->getPosition() + Vector3 {0, policy.voiceHeight, 0};
    struct Case {
        const char* name;
        uint32_t flags;
        float listenerDistance;
        bool heard, moduleCalled;
        uint32_t countAdvance;
    } const cases[] = {
        {"idle voices off: counted, no module call", 14u, 1.0f, false, false, 1},
        {"listener at exactly the distance", 15u, policy.idleVoiceDistance, true, true, 1},
        {"listener just beyond", 15u, policy.idleVoiceDistance + 0.01f, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        policy.voiceFlags = c.flags;
        changePolicy(policy);
        audio.updateListener(origin + Vector3 {0, 0, -c.listenerDistance}, Vector3::Forward, Vector3::Up);
        requests.clear();
        g_voice.calls = 0;
        // The driver is shared by all rows and its count keeps growing, so each row compares the
        // difference and not the total.
        const uint32_t before = driver.idleVoiceCount;
        driver.playCreatureVoice(Role::Idle);
        EXPECT_EQ(requests.size(), c.heard ? 1u : 0u);
        // The policy function does not add to calls, so the policy lookup that changePolicy brings
        // about cannot be mistaken for a voice reaching the module.
        EXPECT_EQ(g_voice.calls > 0, c.moduleCalled);
        EXPECT_EQ(driver.idleVoiceCount - before, c.countAdvance);
    }
}

// The new timer is the interval plus the jitter times a pattern value. The voice raises the count
// first, so a row starting at count 0 reads entry 1: 3 + 1 x -0.45 = 2.55. Starting at 6, the
// count becomes 7 and wraps to entry 0: 3 - 1 = 2.
TEST_F(EnemyVoice, IdleVoiceTimerComesFromThePolicy)
{
    // The view mode belongs to a singleton, so the end of the test sets it to Scene again for
    // whatever runs next in this process.
    SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Game);
    SVActorVoicePolicy policy = g_voice.policy;
    policy.voiceFlags = 14u; // idle voices off: an idle voice only advances the count
    policy.idleVoiceInterval = 3.0f;
    policy.idleVoiceJitter = 1.0f;
    changePolicy(policy);
    // The voice advances the count before the timer reads the pattern -1, -0.45, 0.35, 0.9, -0.2, 0.6, 0.
    struct Case {
        const char* name;
        const char* service;
        uint32_t count;
        float timer;
    } const cases[] = {
        {"built-in policy: 0.65 + 0.2 x -0.45", "", 0, 0.56f},
        {"module policy: 3 + 1 x -0.45", "Game.Voice", 0, 2.55f},
        {"last pattern value", "Game.Voice", 5, 3.0f},
        {"the pattern wraps after seven", "Game.Voice", 6, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        driver.driverSettings.voiceRulesService = c.service;
        driver.driverSettings.voiceProfile = c.service[0] ? "mutant" : "female";
        driver.state = EnemyController::State::Idle;
        // A timer at zero makes the idle voice due in the very next update.
        driver.idleVoiceTimer = 0.0f;
        driver.idleVoiceCount = c.count;
        driver.OnUpdate(0.016f);
        // The frame's 0.016 s does not show up in the result: the timer is set afresh, not counted
        // down, in the update that fires the voice.
        EXPECT_NEAR(driver.idleVoiceTimer, c.timer, 1e-5f);
        // The count rises by two per update, once for the voice and once for the timer's pattern
        // value.
        EXPECT_EQ(driver.idleVoiceCount, c.count + 2);
    }
    SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Scene);
}

// The target is occlusionMax times the share of blocked rays. The second wall spans x from -1.1 to
// 0.1, which covers the left and middle rays but not the right one, giving 0.82 x 2 / 3, about
// 0.547. The current value then eases toward the target exponentially.
TEST_F(EnemyVoice, OcclusionCountsBlockedRaysAndEases)
{
    // The listener 6 m ahead; a wall can cover the left ray only or the left and middle rays.
    audio.updateListener({0, 0.945f + 0.76f, -6}, Vector3::Forward, Vector3::Up);
    SVActorVoicePolicy policy = ActorVoicePolicyClient::defaults("female", false);
    // The expected values in the table are built on 0.82, so a changed default fails here with a
    // clear cause.
    ASSERT_FLOAT_EQ(policy.occlusionMax, 0.82f);
    struct Case {
        const char* name;
        Vector3 wallCentre, wallSize;
        bool wallIsTarget;
        float expected;
    } const cases[] = {
        {"clear", {20, 0, 0}, {1, 1, 1}, false, 0.0f},
        {"two of three blocked", {-0.5f, 1.5f, -3}, {1.2f, 3, 0.2f}, false, 0.82f * 2.0f / 3.0f},
        {"all three blocked", {0, 1.5f, -3}, {4, 3, 0.2f}, false, 0.82f},
        {"blocked only by the target", {0, 1.5f, -3}, {4, 3, 0.2f}, true, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row gets its own scene and controller, so neither a wall nor an eased value from
        // one row can reach the next.
        Scene room {"Occlusion"};
        Entity* self = CreatureRooms::addCharacter(room, "Zombie", {0, 0, 0}, false);
        Entity* wall = CreatureRooms::addBox(room, "Wall", c.wallCentre, c.wallSize);
        self->addComponent<Health>();
        EnemyController occluded;
        occluded.bindDriverModule(self, nullptr);
        occluded.findDependencies();
        // A wall registered as the creature's target must not muffle the voice, although it covers
        // all three rays.
        if (c.wallIsTarget)
            occluded.targetId = wall->getUUID();
        CreatureRooms::flush(room);
        // With a step of zero the probe still runs and sets the target, which separates measuring
        // from easing.
        occluded.updateCreatureOcclusion(0.0f, policy);
        EXPECT_NEAR(occluded.occlusionTarget, c.expected, 1e-4f);
        EXPECT_EQ(occluded.voiceOcclusion, 0.0f) << "no time passed, no easing";
        occluded.updateCreatureOcclusion(0.05f, policy);
        const float attack = c.expected * (1.0f - std::exp(-0.05f * policy.occlusionAttackRate));
        EXPECT_NEAR(occluded.voiceOcclusion, attack, 1e-4f) << "attack rate toward the target";
        // The first call set the timer to the full interval, and the second only took its 0.05 s
        // off.
        EXPECT_NEAR(occluded.occlusionTimer, policy.occlusionInterval - 0.05f, 1e-5f) << "no second probe yet";
    }

    // A listener within the near distance measures 0; a switched-off policy zeroes everything.
    audio.updateListener(creature->getTransform()->getPosition() + Vector3 {0, 0.76f, -0.2f}, Vector3::Forward,
        Vector3::Up);
    // Starting from 0.5 makes the fall visible, and the timer at zero forces a fresh measurement
    // in the next call.
    driver.occlusionTarget = driver.voiceOcclusion = 0.5f;
    driver.occlusionTimer = 0.0f;
    driver.updateCreatureOcclusion(0.1f, policy);
    EXPECT_EQ(driver.occlusionTarget, 0.0f);
    EXPECT_NEAR(driver.voiceOcclusion, 0.5f * std::exp(-0.1f * policy.occlusionReleaseRate), 1e-5f)
        << "release rate";
    // An interval of zero means switched off: the value drops straight to 0, with no release
    // easing.
    policy.occlusionInterval = 0.0f;
    driver.updateCreatureOcclusion(0.1f, policy);
    EXPECT_EQ(driver.voiceOcclusion, 0.0f);
    EXPECT_EQ(driver.occlusionTimer, 0.0f);
}

// Wood reports as 1, stone as 2 and no surface as 0. Wood in the floor's name or on a parent's
// collider beats the floor's own surface, so the search cannot stop at the collider that was hit.
TEST_F(EnemyVoice, StepSoundsBesideTheBodyWithTheSurfaceUnderTheFoot)
{
    const SVActorMeleeSoundPolicy sounds {sizeof(SVActorMeleeSoundPolicy), 0, "Zombie", nullptr, nullptr,
        voiceTestStepMix};
    SVActorPresentationProfile presentation {};
    presentation.mode = 2;
    struct Case {
        const char* name;
        const char* floorName;
        PhysicsCollider::SurfaceType floorSurface, parentSurface;
        bool surfaceWalk;
        uint32_t surface;
    } const cases[] = {
        {"stone", "Floor", PhysicsCollider::SurfaceType::Stone, PhysicsCollider::SurfaceType::Default, true, 2},
        {"named wood in any case", "OLD_wOOd_Planks", PhysicsCollider::SurfaceType::Metal,
            PhysicsCollider::SurfaceType::Default, true, 1},
        {"wood parent wins over the floor's own surface", "Floor", PhysicsCollider::SurfaceType::Stone,
            PhysicsCollider::SurfaceType::Wood, true, 1},
        {"surface walk off", "Wood", PhysicsCollider::SurfaceType::Wood, PhysicsCollider::SurfaceType::Default,
            false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene room {"Steps"};
        Entity* self = CreatureRooms::addCharacter(room, "Zombie", {0, 0, 0}, false);
        Entity* parent = room.createEntity("Deck");
        parent->addComponent<PhysicsCollider>()->surfaceId = c.parentSurface;
        // The parent's collider is a 0.1 m cube buried inside the floor box, so the cast from
        // above meets the floor first and reaches the parent only through the hierarchy.
        parent->getComponent<PhysicsCollider>()->setSize({0.1f, 0.1f, 0.1f});
        // The floor's top 0.5 m under the body's origin, within the downward cast.
        Entity* floor = CreatureRooms::addBox(room, c.floorName, {0, 0, 0}, {10, 1, 10});
        floor->getComponent<PhysicsCollider>()->surfaceId = c.floorSurface;
        floor->getTransform()->setParent(parent->getTransform(), false);
        self->addComponent<Health>();
        EnemyController stepper;
        stepper.bindDriverModule(self, nullptr);
        stepper.findDependencies();
        stepper.meleeSoundPolicy = &sounds;
        stepper.driverProfiles.presentation = c.surfaceWalk ? &presentation : nullptr;
        CreatureRooms::flush(room);
        requests.clear();
        stepper.playCrawlStep(true, false);
        stepper.playCrawlStep(false, false);
        // This is the input of the second step, as each step overwrites the last.
        EXPECT_EQ(g_stepInput.surface, c.surface);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].kind, AudioRequestKind::Positional);
        // Without a skeleton the steps sit 0.16 m either side of the body, 0.07 m above its origin.
        EXPECT_NEAR(requests[0].position.x, -0.16f, 1e-4f);
        EXPECT_NEAR(requests[1].position.x, 0.16f, 1e-4f);
        EXPECT_NEAR(requests[0].position.y, 0.945f + 0.07f, 1e-4f);
        EXPECT_EQ(stepper.stepSoundSequence, 2u);
    }

    // With a skinned mesh the steps sit 0.025 m above the rendered contact bones, matched by compact name.
    {
        auto* feet = creature->addComponent<SkinnedMeshRenderer>();
        auto skeleton = std::make_shared<Skeleton>();
        skeleton->addBone("Hips", -1, Math::Matrix4x4::Identity, Math::Matrix4x4::Identity);
        skeleton->addBone("LeftFoot", 0, Math::Matrix4x4::Identity, Math::Matrix4x4::Identity);
        skeleton->addBone("Right_Toe_Base", 0, Math::Matrix4x4::Identity, Math::Matrix4x4::Identity);
        feet->skeleton = skeleton;
        // The matrices follow the order in which the bones were added: hips, left, right. The
        // expected heights are -0.9 + 0.025 = -0.875 below the creature's origin.
        feet->boneMatrices = {Math::Matrix4x4::Identity, Math::Matrix4x4::Translation({-0.2f, -0.9f, 0.1f}),
            Math::Matrix4x4::Translation({0.2f, -0.9f, -0.1f})};
        driver.skinnedMesh = feet;
        driver.meleeSoundPolicy = &sounds;
        requests.clear();
        driver.playCrawlStep(true, false);
        driver.playCrawlStep(false, false);
        ASSERT_EQ(requests.size(), 2u);
        const Vector3 origin = creature->getTransform()->getPosition();
        EXPECT_NEAR((requests[0].position - (origin + Vector3 {-0.2f, -0.875f, 0.1f})).length(), 0.0f, 1e-4f);
        EXPECT_NEAR((requests[1].position - (origin + Vector3 {0.2f, -0.875f, -0.1f})).length(), 0.0f, 1e-4f);
        feet->setEnabled(false);
        requests.clear();
        driver.playCrawlStep(true, false);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_NEAR(requests[0].position.x, origin.x - 0.16f, 1e-4f) << "a disabled mesh: beside the body";
        driver.skinnedMesh = nullptr;
    }

    // Flags: running 2, crawling 4, both 6.
    driver.meleeSoundPolicy = &sounds;
    // The value 2 follows the run argument, as crawling with run set gives 2 + 4 = 6.
    const struct {
        EnemyController::LocomotionMode mode;
        bool run;
        uint32_t flags;
    } flagCases[] = {{EnemyController::LocomotionMode::Walk, false, 0},
        {EnemyController::LocomotionMode::Run, true, 2}, {EnemyController::LocomotionMode::Crawl, false, 4},
        {EnemyController::LocomotionMode::Crawl, true, 6}};
    for (const auto& c : flagCases) {
        driver.locomotionMode = c.mode;
        driver.playCrawlStep(true, c.run);
        EXPECT_EQ(g_stepInput.flags, c.flags);
        EXPECT_EQ(g_stepInput.kind, 0u);
        EXPECT_EQ(g_stepInput.surface, 0u) << "no physics walk without the profile flag";
    }
}

} // namespace
} // namespace Solvarin
