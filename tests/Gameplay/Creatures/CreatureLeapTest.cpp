// The creature leap: its refusals, direction and speed, landing and lift-off timeout, attack contacts,
// arc test, melee whoosh, gameplay noise, and the order in which the creature's frame drives it.

#include "Gameplay/Shared/CreatureRooms.h"
#include "FakeActorRulesHost.h"

#include "Animation/AnimationClip.h"
#include "Animation/Skeleton.h"
#include "Audio/AudioSystem.h"
#include "Gameplay/Creatures/CreatureLeap.h"
#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Player/ThirdPersonController.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace Solvarin {
namespace {

using Math::Vector3;
using Testing::FakeActorRulesHost;

// What the module side saw, in order.
std::vector<std::string> g_leapTrace;
// What the module answers when the creature's frame asks for a leap decision. It stays 0 unless a
// test sets it, and the frame test sets 1 to request a leap.
int32_t g_leapAnswer = 0;

// With a 0.3 s windup, 0.4 s landing and 4 m/s launch, the ticks below step just over a limit:
// 0.31 s ends the windup and 0.41 s ends the landing.
SVActorLeapSequence leapTestSequence()
{
    // Windup clip time and speed, windup duration, air clip time and span, launch speed, land clip time and
    // speed, land duration.
    return {{"Crouch", "Flight", "Land"}, {0.0f, 1.0f, 0.3f, 0.0f, 0.5f, 4.0f, 0.0f, 1.0f, 0.4f}, 0};
}
// Both sequences are equal, so whichever one a leap picks, its timings are the same. Behind them
// the tests lean on a range of 2 to 8 m, a rise of at most 1.5 m, a stop margin of 1 m, a lift-off
// timeout of 0.5 s and a contact window of 0.3 s after landing.
const SVActorLeapMotion kLeapMotion = {
    {leapTestSequence(), leapTestSequence()}, 2.0f, 8.0f, 1.5f, 1.0f, 0.5f, 0.3f, 0.6f};

// Supplies the leap motion through the driver, so releasing the module is how a test takes the
// motion away. The decision is traced before it is answered, which makes it the first entry of a
// frame that asks for it.
class LeapTestModule : public ActorDriverModule {
public:
    uint64_t ownerId() const override { return 1; }
    const SVActorLeapMotion* leapMotion() const override { return &kLeapMotion; }
    bool resynchronise() override { return false; }
    int32_t leapDecision(const EnemyLeapContext&) override
    {
        g_leapTrace.push_back("decision");
        return g_leapAnswer;
    }
};

// The component whose type name names the ground service.
class LeapTestDriver : public Component {
public:
    std::string getTypeName() const override { return "LeapTestDriver"; }
    std::type_index getTypeIndex() const override { return std::type_index(typeid(LeapTestDriver)); }
    uint64_t getFastTypeId() const override { return ComponentFastTypeId<LeapTestDriver>(); }
};

// This type is local to the test, so the code that calls the service reads and fills the event
// through its own declaration. Field order and sizes here must therefore match that layout.
struct LeapGroundEventView {
    uint32_t size, kind, surface;
    float point[3], normal[3], dt, intensity;
};
int32_t g_groundResult = 1;
// Writes both counts before it can refuse or throw. A debris count of 0 after such a call
// therefore shows that the caller dropped counts that were already filled in, not that it never
// received them.
int32_t leapTestGround(const SVHostAPI*, uint64_t, const LeapGroundEventView* event, uint32_t* counts)
{
    g_leapTrace.push_back("ground " + std::to_string(event->kind));
    counts[0] = 3;
    counts[1] = 4;
    // The exception leaves through the service's function pointer, so the caller has to catch it.
    // The landing must still count when that happens.
    if (g_groundResult == -1)
        throw 1;
    return g_groundResult;
}
// The header carries the table's own size and version 1, the same version under which SetUp
// publishes it. Like the event view, the table is read elsewhere through another declaration, so
// the callback must stay directly behind the header.
struct LeapTestGroundService {
    SVServiceTableHeader header;
    int32_t (*ground)(const SVHostAPI*, uint64_t, const LeapGroundEventView*, uint32_t*);
} const kLeapGround = {{sizeof(LeapTestGroundService), 1}, leapTestGround};

// One layer for landings (kind 1), whooshes (kind 2) and steps (kind 0).
int32_t leapTestMix(void*, const SVActorSoundInput* input, SVActorSoundMix* out)
{
    // The kind in the trace tells which sound was being mixed, since the same layer is returned
    // for each of them.
    g_leapTrace.push_back("mix " + std::to_string(input->kind));
    *out = {1, 1, {{"leap/layer.wav", 0.5f, 1.0f, 0.0f, 1.0f, 20.0f, 0}, {}}};
    return 1;
}
const SVActorMeleeSoundPolicy kLeapSounds {sizeof(SVActorMeleeSoundPolicy), 0, "Pouncer", nullptr, nullptr, leapTestMix};

// The swipe clip whooshes (index 0) at 0.2 s.
int32_t leapTestTiming(void*, const char* clip, uint32_t, SVActorMeleeTiming* out)
{
    *out = EnemyController::refusedMeleeTiming();
    // The clip in the mesh is named "Swipe", yet this compares with "swipe". The whoosh test
    // passes only because the name arrives here in lower case, so a new clip must be spelled in
    // lower case in this function.
    if (std::string(clip) == "swipe") {
        out->whooshTime = 0.2f;
        out->whooshIndex = 0;
    }
    return 1;
}
const SVActorLeapPolicy kLeapPolicy {sizeof(SVActorLeapPolicy), 0, "Pouncer", &kLeapMotion, nullptr, nullptr, leapTestTiming};

// Reports success with no files, so the voice step shows up in the trace without a file having to
// be chosen or mixed. The three callbacks after it can therefore simply refuse.
int32_t leapTestVoiceCount(const SVActorVoiceRequest*, uint32_t* count)
{
    g_leapTrace.push_back("voice");
    *count = 0;
    return 1;
}
int32_t leapTestVoiceFile(const SVActorVoiceRequest*, uint32_t, char*, uint64_t, uint64_t*) { return 0; }
int32_t leapTestVoiceChoose(const SVActorVoiceRequest*, uint64_t, int32_t, uint64_t, SVActorVoiceChoice*) { return 0; }
int32_t leapTestVoiceMix(const SVActorVoiceRequest*, const char*, SVActorVoiceMix*, float) { return 0; }
const SVActorVoiceRulesService kLeapVoice = {sizeof(SVActorVoiceRulesService), 1, leapTestVoiceCount, leapTestVoiceFile,
    leapTestVoiceChoose, leapTestVoiceMix};

// The driver source is a lambda without captures and cannot hold the fixture, so it reads the
// driver from here. The pointer leads into the running fixture and is set again by each SetUp.
const EnemyController* g_leapDriver = nullptr;

// Only the name is set, because the tests depend on finding clips by name and drive the playback
// time by hand.
std::shared_ptr<AnimationClip> leapClip(const std::string& name)
{
    auto clip = std::make_shared<AnimationClip>();
    clip->name = name;
    return clip;
}

// A pouncer on a floor, its hands at its origin, with the leap bound; a victim 3 m ahead.
class CreatureLeapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These globals outlive a fixture, so a trace or a callback result left by one test would
        // leak into the next without this reset.
        g_leapTrace.clear();
        g_leapAnswer = 0;
        g_groundResult = 1;
        g_leapDriver = &driver;
        // The source is shared by the whole process. The previous one is kept so that TearDown can
        // put it back.
        previousSource = CreatureLeap::installActorDriverSource([](const Entity*) { return g_leapDriver; });
        // The service goes by the driver component's type name, so this string and getTypeName()
        // of LeapTestDriver must stay equal.
        host.publish("LeapTestDriver", 1, &kLeapGround);
        previousAssets = audio.getProjectAssetsPath();
        audio.setProjectAssetsPath("/leap-assets");
        // The observer captures this fixture, and the audio system is a singleton that outlives
        // it. TearDown has to clear it before the requests vector is gone.
        audio.setRequestObserver([this](const AudioRequest& r) { requests.push_back(r); });

        controller = creature->getComponent<CharacterController>();
        controller->gravity = 9.81f;
        controller->grounded = true;
        creature->addComponent<Health>();
        mesh = creature->addComponent<SkinnedMeshRenderer>();
        // The order matters: tests replace index 2 to take the landing clip away, and the whoosh
        // test plays index 3.
        mesh->clips = {leapClip("Crouch"), leapClip("Flight"), leapClip("Land"), leapClip("Swipe")};
        auto skeleton = std::make_shared<Skeleton>();
        for (const char* bone : {"Hips", "LeftHand", "RightHand", "LeftHandIndex1"})
            skeleton->addBone(bone, skeleton->bones.empty() ? -1 : 0, Math::Matrix4x4::Identity, Math::Matrix4x4::Identity);
        mesh->skeleton = skeleton;
        // One matrix per bone, all identity, puts both hands at the creature's origin. Contact
        // tests then depend on where the victim stands and not on a pose.
        mesh->boneMatrices.assign(skeleton->bones.size(), Math::Matrix4x4::Identity);
        driverComponent = creature->addComponent<LeapTestDriver>();
        driver.bindDriverModule(creature, std::make_unique<LeapTestModule>());
        driver.owner = driverComponent;
        driver.meleeSoundPolicy = &kLeapSounds;
        driver.leapPolicy = &kLeapPolicy;
        victimHealth = victim->addComponent<Health>();
        // The victim takes repeated blows and the tests keep reading its Health through a raw
        // pointer, so it must not be destroyed when its health runs out.
        victimHealth->setDestroyOnDeath(false);
        CreatureRooms::flush(scene);
        // Binding comes last, after the components, the driver's policies and the physics flush
        // are in place.
        leap.bind(creature);
    }
    void TearDown() override
    {
        CreatureLeap::installActorDriverSource(previousSource);
        audio.setRequestObserver({});
        audio.setProjectAssetsPath(previousAssets);
    }

    // Lifts off and comes down again after the windup.
    void flyAndLand()
    {
        // 0.31 s is just past the 0.3 s windup. No physics step runs here, so the helper plays the
        // ground contact itself: one tick off the ground, then one back on it, which is what
        // counts as a real landing.
        leap.tick(0.31f, false);
        ASSERT_EQ(leap.phase(), CreatureLeap::Airborne);
        controller->grounded = false;
        leap.tick(0.1f, false);
        controller->grounded = true;
        leap.tick(0.1f, false);
        ASSERT_EQ(leap.phase(), CreatureLeap::Landing);
    }
    size_t requestsOf(AudioRequestKind kind) const
    {
        size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const AudioRequest& r : requests)
            n += r.kind == kind;
        return n;
    }

public:
    // These members are public because the lambdas in the case tables reach them through a
    // CreatureLeapTest reference, which a class derived from the fixture may not do with protected
    // members.
    FakeActorRulesHost host;
    AudioSystem& audio = AudioSystem::getInstance();
    std::string previousAssets;
    std::vector<AudioRequest> requests;
    CreatureLeap::ActorDriverSource previousSource = nullptr;
    // Members are built in declaration order, so the scene has to stand above the floor, creature
    // and victim that are added to it.
    Scene scene {"Leap"};
    Entity* floor = CreatureRooms::addBox(scene, "Floor", {0, -0.5f, 0}, {40, 1, 40});
    Entity* creature = CreatureRooms::addCharacter(scene, "Pouncer", {0, 0, 0}, false);
    Entity* victim = CreatureRooms::addCharacter(scene, "Player", {0, 0, -3});
    CharacterController* controller = nullptr;
    SkinnedMeshRenderer* mesh = nullptr;
    LeapTestDriver* driverComponent = nullptr;
    Health* victimHealth = nullptr;
    EnemyController driver;
    CreatureLeap leap;
};

// Each refused start must leave the phase at Idle, so that a failed attempt does not block the
// next one. Clip names are matched exactly: "land" does not stand in for "Land".
TEST_F(CreatureLeapTest, StartNeedsGroundIdleAndTheSequenceClips)
{
    struct Case {
        const char* name;
        void (*arrange)(CreatureLeapTest&);
        bool started;
    } const cases[] = {
        {"ready", [](CreatureLeapTest&) {}, true},
        {"no landing clip", [](CreatureLeapTest& t) { t.mesh->clips[2] = leapClip("Landing"); }, false},
        {"landing clip in another case", [](CreatureLeapTest& t) { t.mesh->clips[2] = leapClip("land"); }, false},
        {"in the air", [](CreatureLeapTest& t) { t.controller->grounded = false; }, false},
        {"no leap motion", [](CreatureLeapTest& t) { t.driver.releaseDriverModule(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes whatever the previous case arranged. Ground contact, landing clip and module are
        // all restored before the next arrangement, so each case differs from a ready creature in
        // one point.
        leap.cancel();
        controller->grounded = true;
        mesh->clips[2] = leapClip("Land");
        driver.bindDriverModule(creature, std::make_unique<LeapTestModule>());
        c.arrange(*this);
        EXPECT_EQ(leap.start(false, Vector3::Forward, 3.0f, nullptr, 10.0f, {}), c.started);
        EXPECT_EQ(leap.phase(), c.started ? CreatureLeap::Windup : CreatureLeap::Idle);
    }
    EXPECT_FALSE(leap.start(false, Vector3::Forward, 3.0f, nullptr, 10.0f, {})) << "a leap already runs";
}

// The direction loses its height before it is normalised: {2, 1, 0} becomes {1, 0, 0} and gives
// {3, 0, 0} at speed 3. {0, 5, 0} has nothing left after that and falls back to forward. With a
// target the speed is also capped: 8 / 9.81 is about 0.815 s of flight, and 2 m in that time is
// 2.4525 m/s, so a request of 10 is cut down while 1 stays.
TEST_F(CreatureLeapTest, LaunchVelocityFollowsDirectionAndTheTargetCap)
{
    struct Case {
        const char* name;
        Vector3 direction;
        float speed;
        bool target;
        Vector3 velocity;
    } const cases[] = {
        {"straight up leaps forward", {0, 5, 0}, 3.0f, false, Vector3::Forward * 3.0f},
        {"flattened and normalised", {2, 1, 0}, 3.0f, false, {3, 0, 0}},
        {"negative speed is none", {1, 0, 0}, -2.0f, false, {0, 0, 0}},
        // (3 m - 1 m stop margin) over the attack flight time 2 x 4 / 9.81 s.
        {"capped short of the target", {0, 0, -1}, 10.0f, true, {0, 0, -2.4525f}},
        {"a slow leap keeps its speed", {0, 0, -1}, 1.0f, true, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case ended in the air, and a start is accepted only from Idle.
        leap.cancel();
        controller->grounded = true;
        ASSERT_TRUE(leap.start(true, c.direction, c.speed, c.target ? victim : nullptr, 10.0f, {}));
        EXPECT_EQ(controller->velocity.lengthSquared(), 0.0f) << "held still through the windup";
        // 0.29 s is still inside the 0.3 s windup, and the next 0.02 s brings the total to 0.31 s
        // and launches.
        leap.tick(0.29f, false);
        EXPECT_EQ(leap.phase(), CreatureLeap::Windup);
        leap.tick(0.02f, false);
        ASSERT_EQ(leap.phase(), CreatureLeap::Airborne);
        EXPECT_NEAR(controller->velocity.x, c.velocity.x, 1e-3f);
        // The leap sets only the horizontal velocity itself. The rise is handed to the character
        // controller as a jump request with the sequence's launch speed of 4.
        EXPECT_NEAR(controller->velocity.y, 0.0f, 1e-6f);
        EXPECT_NEAR(controller->velocity.z, c.velocity.z, 1e-3f);
        EXPECT_TRUE(controller->jumpRequested);
        EXPECT_FLOAT_EQ(controller->jumpSpeed, 4.0f);
    }
}

TEST_F(CreatureLeapTest, LandingHasEffectsButTheLiftOffTimeoutLandsQuietly)
{
    // Lift-off replaces the controller's jump speed with the leap's own, so the original is read
    // before the first leap to check that landing restores it.
    const float jumpSpeed = controller->jumpSpeed;
    struct Case {
        const char* name;
        bool leavesGround;
        int32_t groundResult;
        uint64_t landings;
        uint32_t debris;
    } const cases[] = {
        {"left the ground", true, 1, 1, 3},
        {"ground callback refuses", true, 2, 1, 0},
        {"ground callback throws", true, -1, 1, 0},
        {"never left the ground", false, 1, 0, 3},
    };
    // The leap's landing count runs on across the cases, so the expected total is summed: 1, 2, 3
    // and, after the quiet landing, still 3.
    uint64_t landings = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_groundResult = c.groundResult;
        requests.clear();
        const uint64_t noises = scene.getGameplayNoise().publishCount;
        ASSERT_TRUE(leap.start(false, Vector3::Forward, 2.0f, nullptr, 10.0f, {}));
        leap.tick(0.31f, false);
        if (c.leavesGround) {
            controller->grounded = false;
            leap.tick(0.1f, false);
            controller->grounded = true;
            leap.tick(0.1f, false);
        } else {
            // Exactly 0.5 s in the air is not yet a timeout, and 0.01 s more is. The 0.01 s by
            // which the earlier tick overshot the windup is not carried into this time, or the
            // leap would have landed here already.
            leap.tick(0.5f, false);
            EXPECT_EQ(leap.phase(), CreatureLeap::Airborne) << "not past the timeout yet";
            leap.tick(0.01f, false);
        }
        EXPECT_EQ(leap.phase(), CreatureLeap::Landing);
        EXPECT_FLOAT_EQ(controller->jumpSpeed, jumpSpeed) << "given back on landing";
        leap.finishFrame(0.016f);
        landings += c.landings;
        EXPECT_EQ(leap.landingCount(), landings);
        // A ground callback that refuses or throws costs the debris but not the sound or the
        // noise. The timeout case has neither, yet expects 3 debris after a case that left 0, so
        // that count comes from a ground event earlier in the same leap.
        EXPECT_EQ(requestsOf(AudioRequestKind::Ground), c.landings);
        EXPECT_EQ(scene.getGameplayNoise().publishCount - noises, c.landings);
        EXPECT_EQ(leap.debrisCount(), c.debris);
        leap.tick(0.41f, false);
        EXPECT_EQ(leap.phase(), CreatureLeap::Idle) << "the landing ends after its duration";
    }
}

TEST_F(CreatureLeapTest, AttackContactsHitEachVictimOncePerLeap)
{
    // Brings the victim from 3 m to 0.6 m ahead, within reach of the hands at the creature's
    // origin.
    victim->getTransform()->setLocalPosition({0, 0.945f, -0.6f});
    CreatureRooms::flush(scene);
    const float before = victimHealth->getCurrentHealth();
    ASSERT_TRUE(leap.start(true, {0, 0, -1}, 2.0f, victim, 24.0f, {}));
    flyAndLand();
    leap.finishFrame(0.016f);
    leap.finishFrame(0.016f);
    EXPECT_FLOAT_EQ(victimHealth->getCurrentHealth(), before - 24.0f) << "two hands, two frames, one blow";

    // The next leap may hit again; past the contact window it does not.
    leap.tick(0.41f, false);
    ASSERT_TRUE(leap.start(true, {0, 0, -1}, 2.0f, victim, 24.0f, {}));
    flyAndLand();
    // The landing lasts 0.4 s but contacts count only for its first 0.3 s. At 0.31 s the creature
    // is still landing and can no longer hurt the victim.
    leap.tick(0.31f, false);
    ASSERT_EQ(leap.phase(), CreatureLeap::Landing);
    leap.finishFrame(0.016f);
    EXPECT_FLOAT_EQ(victimHealth->getCurrentHealth(), before - 24.0f);
    // Completes the landing, 0.31 + 0.1 = 0.41 s, so that the next start finds the leap idle.
    leap.tick(0.1f, false);
    ASSERT_TRUE(leap.start(true, {0, 0, -1}, 2.0f, victim, 24.0f, {}));
    flyAndLand();
    leap.finishFrame(0.016f);
    // Three leaps have run and two of them hit, 24 each.
    EXPECT_FLOAT_EQ(victimHealth->getCurrentHealth(), before - 48.0f);

    // A victim destroyed mid-leap is never reached.
    leap.tick(0.41f, false);
    ASSERT_TRUE(leap.start(true, {0, 0, -1}, 2.0f, victim, 24.0f, {}));
    flyAndLand();
    // The running leap was started with this entity as its target, so finishing the frame must
    // cope with a target that no longer exists.
    scene.destroyEntity(victim);
    EXPECT_NO_FATAL_FAILURE(leap.finishFrame(0.016f));
}

TEST_F(CreatureLeapTest, ArcIsBlockedByWallsButNotByCreatures)
{
    const auto anywhere = [](const Vector3&) { return true; };
    // The goal keeps the creature's own height and lies 5 m ahead, inside the 2 to 8 m range, so
    // in the table the obstacle alone decides.
    const Vector3 goal = creature->getTransform()->getPosition() + Vector3 {0, 0, -5};
    struct Case {
        const char* name;
        bool wall, creatureInTheWay;
        bool accepted;
    } const cases[] = {
        {"clear", false, false, true},
        {"a wall across the arc", true, false, false},
        {"another creature across the arc", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The wall reaches 3 m up. A launch at 4 m/s under 9.81 rises only 16 / 19.62, about 0.8
        // m, so the arc cannot pass over it.
        Entity* wall = c.wall ? CreatureRooms::addBox(scene, "Wall", {0, 1.5f, -2.5f}, {4, 3, 0.2f}) : nullptr;
        Entity* other = nullptr;
        if (c.creatureInTheWay) {
            other = CreatureRooms::addCharacter(scene, "Other", {0, 0, -2.5f});
            other->addComponent<Health>();
        }
        // Moves the victim far to the side, since at 3 m ahead it would stand in the arc as a
        // second obstacle.
        victim->getTransform()->setLocalPosition({30, 0.945f, 0});
        CreatureRooms::flush(scene);
        EXPECT_EQ(leap.canLeapTo(goal, anywhere, 4.0f), c.accepted);
        if (wall)
            scene.destroyEntity(wall);
        if (other)
            scene.destroyEntity(other);
        // Takes the destroyed obstacle out of the physics world before the next case tests the
        // same arc.
        CreatureRooms::flush(scene);
    }
    const struct {
        const char* name;
        Vector3 goal;
    } bounds[] = {
        {"nearer than the minimum", {0, 0.945f, -1.9f}},
        {"farther than the maximum", {0, 0.945f, -8.1f}},
        {"too high", {0, 0.945f + 1.6f, -5}},
    };
    // Each goal misses one limit by 0.1 m: 1.9 against 2, 8.1 against 8 and a rise of 1.6 against
    // 1.5.
    for (const auto& b : bounds)
        EXPECT_FALSE(leap.canLeapTo(b.goal, anywhere, 4.0f)) << b.name;
    EXPECT_FALSE(leap.canLeapTo(goal, {}, 4.0f)) << "an empty filter";
    // The filter turns down points from z = -2 onwards, while the goal lies at -5. One refused
    // point is enough to refuse the whole leap.
    EXPECT_FALSE(leap.canLeapTo(goal, [](const Vector3& p) { return p.z > -2.0f; }, 4.0f)) << "a refused sample";
}

TEST_F(CreatureLeapTest, MeleeWhooshRearmsOnlyWhenTheClipWentBackBeyondTheSlack)
{
    mesh->currentClip = mesh->clips[3];
    mesh->clipIndex = 3;
    const struct {
        float time;
        size_t whooshes;
    } frames[] = {
        {0.0f, 0}, {0.19f, 0}, {0.21f, 1}, {0.3f, 1},
        {0.26f, 1}, // back by 0.04: the same cycle
        {0.24f, 1}, {0.1f, 1}, // back by more than 0.05: re-armed, not yet due
        {0.2f, 2},
    };
    // The step back is measured from the previous frame, not from the furthest time reached. From
    // 0.3 to 0.26 to 0.24 the single steps are 0.04 and 0.02, under the slack of 0.05, although
    // together they make 0.06. The drop from 0.24 to 0.1 re-arms, and 0.2 then fires because the
    // whoosh time itself counts as due.
    for (const auto& f : frames) {
        mesh->time = f.time;
        leap.finishFrame(0.016f);
        EXPECT_EQ(requestsOf(AudioRequestKind::Positional), f.whooshes) << "at " << f.time;
    }
}

TEST_F(CreatureLeapTest, NoiseNeedsAKindFromOneToFourAndALoudness)
{
    GameplayNoiseBuffer& ring = scene.getGameplayNoise();
    const struct {
        uint32_t kind;
        float loudness;
        bool written;
    } cases[] = {{0, 5, false}, {5, 5, false}, {1, 0, false}, {1, 5, true}, {4, 2, true}};
    for (const auto& c : cases) {
        const uint64_t before = ring.publishCount;
        CreatureLeap::publishNoise(creature, c.kind, {1, 2, 3}, c.loudness);
        ASSERT_EQ(ring.publishCount - before, c.written ? 1u : 0u) << c.kind << " " << c.loudness;
        if (c.written) {
            // The count has already moved on, so the newest record is one behind it, wrapped to
            // the ring's capacity.
            const GameplayNoise& noise = ring.records[(ring.publishCount - 1) % GameplayNoiseBuffer::kCapacity];
            // Callers number the kinds from 1, with 0 meaning none, while the record stores them
            // from 0: kind 4 is stored as 3.
            EXPECT_EQ(noise.kind, c.kind - 1);
            EXPECT_EQ(noise.loudness, c.loudness);
            EXPECT_EQ(noise.source, creature->getUUIDString());
        }
    }
    // Assigning through the reference clears the scene's own ring, so sequences start at 1 again.
    // With 96 slots, publication 97 lands in slot (97 - 1) % 96 = 0, and slot 1 still holds number
    // 2.
    ring = GameplayNoiseBuffer {};
    for (int i = 1; i <= 97; ++i)
        CreatureLeap::publishNoise(creature, 1, {static_cast<float>(i), 0, 0}, 1.0f);
    EXPECT_EQ(ring.records[0].sequence, 97u) << "the 97th overwrites the first slot";
    EXPECT_EQ(ring.records[0].position.x, 97.0f);
    EXPECT_EQ(ring.records[1].sequence, 2u);
}

TEST_F(CreatureLeapTest, CreatureFrameAsksCanLeapThenStartsThenTicks)
{
    // The view mode belongs to a singleton, so it is switched back to Scene at the end of the
    // test.
    SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Game);
    // The service must be published and named in the driver's settings before OnCreate runs.
    host.publish("Game.Voice", 1, &kLeapVoice);
    driver.driverSettings.voiceRulesService = "Game.Voice";
    victim->addComponent<ThirdPersonController>();
    victim->getTransform()->setLocalPosition({0, 0.945f, -5});
    driver.OnCreate();
    driver.leapEnabled = 1;
    driver.leapSpeed = 4.5f;
    driver.leapDamageScale = 1.5f;
    driver.leapCooldown = 4.0f;
    struct Case {
        const char* name;
        bool wall;
        std::vector<std::string> trace;
        bool leaping;
    } const cases[] = {
        {"blocked arc: no start", true, {"decision"}, false},
        {"clear: start, attack voice, tick", false, {"decision", "ground 1", "voice", "ground 2"}, true},
    };
    // The blocked case has to come first, because the clear case leaves the driver in a running
    // leap. The leap examined here is the driver's own, not the one the fixture bound.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* wall = c.wall ? CreatureRooms::addBox(scene, "Wall", {0, 1.5f, -2.5f}, {4, 3, 0.2f}) : nullptr;
        CreatureRooms::flush(scene);
        controller->grounded = true;
        g_leapAnswer = 0;
        // A first frame with answer 0 gets start-up work out of the way. The trace is cleared
        // after it, so the expected list holds one frame's calls only.
        driver.OnUpdate(0.016f);
        g_leapAnswer = 1;
        g_leapTrace.clear();
        controller->grounded = true;
        driver.OnUpdate(0.016f);
        // The module is asked even when the wall blocks the arc, and its answer of 1 is then not
        // enough to start. On a clear arc the ground event of the start and the voice come before
        // the event of the tick.
        EXPECT_EQ(g_leapTrace, c.trace);
        EXPECT_EQ(driver.leap.active(), c.leaping);
        if (c.leaping) {
            // The full 4 s shows that the frame which starts the cooldown does not also run it
            // down by 0.016 s.
            EXPECT_FLOAT_EQ(driver.leapCooldownRemaining, 4.0f);
            EXPECT_TRUE(driver.leap.attacking());
        }
        if (wall)
            scene.destroyEntity(wall);
    }
    SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Scene);
}

TEST_F(CreatureLeapTest, ThirdPersonCreatureLeapsAtItsPlayableProfilesSpeed)
{
    // The standing leap speed of the driver's playable profile, not the built-in profile's 0.
    static SVActorPlayableProfile profile {};
    // Five different values make a mix-up visible: the launch speed must come out as 1.25, which
    // only the first slot holds. The profile is static so that the lambda without captures can
    // return its address.
    profile.values[0] = 1.25f;
    profile.values[1] = 2.35f;
    profile.values[2] = 3.7f;
    profile.values[3] = 5.2f;
    profile.values[4] = 77.0f;
    const auto previousProfile = CreatureLeap::installPlayableProfileSource(
        [](const Entity*) -> const SVActorPlayableProfile* { return &profile; });
    SceneManager& manager = SceneManager::getInstance();
    CreatureRooms::startPlayedScene("ThirdPersonLeap");
    InputManager& input = InputManager::getInstance();
    input.clear();
    auto* tp = creature->addComponent<ThirdPersonController>();
    // Set before OnCreate, so the controller is already in creature mode when it is created.
    tp->creatureMode = true;
    tp->OnCreate();
    // The key is down for one frame only. The input state is advanced after that frame and the key
    // released, so a single press has to be enough to begin the windup.
    input.setKeyPressed(KeyCode::Space, true);
    tp->OnUpdate(1.0f / 60.0f);
    input.update();
    input.setKeyPressed(KeyCode::Space, false);
    EXPECT_EQ(tp->actorProfile, &profile);
    ASSERT_EQ(tp->leap->phase(), CreatureLeap::Windup);
    // Thirty frames of 1/60 s give half a second, which covers the 0.3 s windup and still ends the
    // loop if no launch comes.
    for (int i = 0; i < 30 && tp->leap->phase() == CreatureLeap::Windup; ++i) {
        tp->OnUpdate(1.0f / 60.0f);
        input.update();
    }
    ASSERT_EQ(tp->leap->phase(), CreatureLeap::Airborne) << "no launch within half a second";
    // Compares the horizontal speed without its direction, because the profile decides how fast
    // the leap is and not where it goes.
    EXPECT_NEAR(std::hypot(controller->velocity.x, controller->velocity.z), 1.25f, 1e-3f);
    input.clear();
    // Play mode, scenes and input are process-wide. They are wound down while the test's profile
    // source is still installed, and the earlier source returns last.
    manager.exitPlayMode();
    manager.destroyAllScenes();
    CreatureLeap::installPlayableProfileSource(previousProfile);
}

} // namespace
} // namespace Solvarin
