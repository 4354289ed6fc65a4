/*
 * Checks how clip names become enemy animation roles and how the controller then plays those
 * roles. The mapping tests hand lowercased names and a profile to EnemyClips and compare slot
 * indices, where an index is the clip's position in the list and -1 means no clip. The playback
 * tests share a fixture holding a scene, a creature with a skinned mesh and a driver. They call
 * giveClips first, because state changes and attack picks work on the mapping it builds, and then
 * read the driver's fields directly.
 */
#include "Animation/AnimationClip.h"
#include "Gameplay/Creatures/EnemyController.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Solvarin {
namespace {

// Takes the list by value, so the table rows keep their mixed-case names while resolve gets
// lowercase ones.
std::vector<std::string> lowered(std::vector<std::string> names)
{
    for (std::string& name : names)
        name = EnemyClips::lower(name);
    return names;
}

TEST(EnemyClipMapping, RolesResolveByTokensAndNames)
{
    struct Case {
        const char* name;
        std::vector<std::string> clips;
        EnemyClipProfile profile;
        EnemyClipSlots expected;
    };
    // With this profile a role is filled only by name: the run and death clips in its row stay
    // unused, and idle does not fall back to the walk.
    EnemyClipProfile namedOnly;
    namedOnly.flags = 1;
    namedOnly.walk = "Shamble";
    // "Bite" and "bite" differ only in case, so both land on clip 1 and the expected attack list
    // holds it once. The unknown idle name does not block the token search, which still finds
    // "Idle" at 0.
    EnemyClipProfile missing;
    missing.idle = "Nowhere";
    missing.attacks[0] = "Absent";
    missing.attacks[1] = "Bite";
    missing.attacks[2] = "bite";

    // Derives hit from the reaction list instead of taking it as an argument: {5, 4} gives 5, an
    // empty list gives -1.
    const auto slots = [](int idle, int walk, int run, std::vector<int32_t> attacks, std::vector<int32_t> reactions,
                           int getUp, int dead) {
        EnemyClipSlots s;
        s.idle = idle;
        s.walk = walk;
        s.run = run;
        s.attacks = std::move(attacks);
        s.hitReactions = std::move(reactions);
        s.hit = s.hitReactions.empty() ? -1 : s.hitReactions.front();
        s.getUp = getUp;
        s.dead = dead;
        return s;
    };
    // Expected numbers are positions in the row's own clip list. In the first row the left
    // reaction sits at 5 and the gut reaction at 4, yet 5 comes first, so reactions are ordered by
    // preference and not by position.
    const Case cases[] = {
        {"humanoid set: left reaction before gut, dying is no dead clip",
            {"Standing Idle", "Standing Walk Forward", "Standing Run Forward", "Standing Melee Attack Horizontal",
                "Standing React Large Gut", "Standing React Large Left", "Getting Up", "Dying"},
            {}, slots(0, 1, 2, {3}, {5, 4}, 6, -1)},
        {"turning and crouching idles are refused", {"Idle_Turn", "Crouch Idle"}, {}, slots(-1, -1, -1, {}, {}, -1, -1)},
        {"a backward walk needs standing and forward", {"WalkBack"}, {}, slots(-1, -1, -1, {}, {}, -1, -1)},
        {"standing forward walk back is a walk", {"Standing WalkBack Forward"}, {}, slots(0, 0, 0, {}, {}, -1, -1)},
        {"run and idle fall back to the walk", {"Walk", "Death"}, {}, slots(0, 0, 0, {}, {}, -1, 1)},
        {"named only: no run, no idle fallback", {"Shamble", "Standing Run Forward", "Death"}, namedOnly,
            slots(-1, 0, -1, {}, {}, -1, -1)},
        {"missing profile clips are ignored, duplicates appended once", {"Idle", "BITE"}, missing,
            slots(0, -1, -1, {1}, {}, -1, -1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EnemyClipSlots got = EnemyClips::resolve(lowered(c.clips), c.profile);
        EXPECT_EQ(got.idle, c.expected.idle);
        EXPECT_EQ(got.walk, c.expected.walk);
        EXPECT_EQ(got.run, c.expected.run);
        EXPECT_EQ(got.attacks, c.expected.attacks);
        EXPECT_EQ(got.hitReactions, c.expected.hitReactions);
        EXPECT_EQ(got.hit, c.expected.hit);
        EXPECT_EQ(got.getUp, c.expected.getUp);
        EXPECT_EQ(got.dead, c.expected.dead);
    }
}

TEST(EnemyClipMapping, TokenRules)
{
    EXPECT_FALSE(EnemyClips::containsAnyToken("walk", {}));
    EXPECT_FALSE(EnemyClips::containsAnyToken("walk", {""}));
    // One matching token is enough, and it may sit anywhere in the name: "al" is found inside
    // "walk".
    EXPECT_TRUE(EnemyClips::containsAnyToken("walk", {"", "al"}));
    // A required token longer than the name fails.
    EXPECT_EQ(EnemyClips::findPrimaryLocomotionClipIndex({"run"}, {"running"}, {}), -1);
    EXPECT_EQ(EnemyClips::findPrimaryLocomotionClipIndex({"run"}, {"", "run"}, {""}), 0);
}

TEST(EnemyClipMapping, DefaultBlendTimes)
{
    // The flags are ranked: the first one set decides and later ones are ignored, so all three
    // together still give 0.07. With none set the result is 0.1.
    EXPECT_FLOAT_EQ(EnemyClips::defaultBlendTime(true, true, true), 0.07f);
    EXPECT_FLOAT_EQ(EnemyClips::defaultBlendTime(false, true, true), 0.09f);
    EXPECT_FLOAT_EQ(EnemyClips::defaultBlendTime(false, false, true), 0.24f);
    EXPECT_FLOAT_EQ(EnemyClips::defaultBlendTime(false, false, false), 0.1f);
}

// A creature whose mesh carries the named clips.
class EnemyClipPlayback : public ::testing::Test {
protected:
    void SetUp() override { driver.bindDriverModule(creature, nullptr); }
    // Each clip lasts one second (30 ticks at 30 per second). Mapping comes last because it needs
    // the clips already on the mesh.
    void giveClips(const std::vector<std::string>& names)
    {
        std::vector<std::shared_ptr<AnimationClip>> clips;
        for (const std::string& name : names) {
            auto clip = std::make_shared<AnimationClip>();
            clip->name = name;
            clip->durationTicks = 30.0f;
            clip->ticksPerSecond = 30.0f;
            clips.push_back(clip);
        }
        mesh->clips = clips;
        driver.findDependencies();
        driver.resolveClipMapping();
    }

    // Members initialise in declaration order: the entity needs the scene and the mesh needs the
    // entity, so these lines cannot be reordered.
    Scene scene {"Creatures"};
    Entity* creature = scene.createEntity("Zombie");
    SkinnedMeshRenderer* mesh = creature->addComponent<SkinnedMeshRenderer>();
    EnemyController driver;
};

TEST_F(EnemyClipPlayback, AttackPicksNeverRepeatOnATie)
{
    giveClips({"Standing Idle", "Standing Melee Attack A", "Claw"});
    // Set by hand so that exactly two clips compete. With two candidates, no repeat means strict
    // alternation over the 12 picks.
    driver.attackClips = {1, 2};
    int32_t previous = -1;
    for (int i = 0; i < 12; ++i) {
        const int32_t pick = driver.chooseAttackClip();
        EXPECT_NE(pick, previous);
        previous = pick;
    }
    EXPECT_EQ(driver.attackCount, 12u);
}

TEST_F(EnemyClipPlayback, FirstPickFollowsTheSeed)
{
    giveClips({"A", "B", "C"});
    driver.attackClips = {0, 1, 2};
    // Xorshift maps zero to zero, so a zero seed has to be replaced by a nonzero start value
    // before the first step.
    driver.attackPickSeed = 0;
    uint32_t seed = 2135587861u;
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    // The pick uses the seed after it has advanced, and that same value is stored for the next
    // call.
    EXPECT_EQ(driver.chooseAttackClip(), static_cast<int32_t>(seed % 3));
    EXPECT_EQ(driver.attackPickSeed, seed);
}

TEST_F(EnemyClipPlayback, StateClipsSpeedsAndKeptPlaybackTime)
{
    giveClips({"Standing Idle", "Standing Walk Forward"});
    // No clip here is a run, so the run role falls back to the walk at index 1 and plays at normal
    // speed.
    driver.playStateClip(EnemyController::State::Chase, false, false);
    EXPECT_EQ(driver.currentClip, 1);
    EXPECT_FLOAT_EQ(driver.clipSpeed, 1.0f);
    EXPECT_EQ(driver.state, EnemyController::State::Chase);

    // Returning to the clip already playing without restart keeps its time.
    driver.clipTime = 0.4f;
    mesh->time = 0.4f;
    driver.playClip(1, true, 1.0f, false);
    EXPECT_FLOAT_EQ(driver.clipTime, 0.4f);
    EXPECT_FLOAT_EQ(mesh->time, 0.4f);
    driver.playClip(1, true, 1.0f, true);
    EXPECT_FLOAT_EQ(driver.clipTime, 0.0f);

    // Named-only with no run clip: chase walks at 1.08.
    EnemyController walker;
    walker.bindDriverModule(creature, nullptr);
    walker.findDependencies();
    walker.resolveClipMapping();
    // Mapping has just filled the run slot with the walk clip, so it is cleared by hand to reach
    // the branch that speeds up the walk.
    walker.runClip = -1;
    walker.playStateClip(EnemyController::State::Chase, false, true);
    EXPECT_FLOAT_EQ(walker.clipSpeed, 1.08f);
}

TEST_F(EnemyClipPlayback, DeadWithoutClipStopsTheMeshes)
{
    giveClips({"Standing Idle"});
    driver.playStateClip(EnemyController::State::Idle, true, true);
    // A leftover event clip, set so that the reset to -1 on death is visible.
    driver.eventClip = 0;
    driver.playStateClip(EnemyController::State::Dead, true, true);
    EXPECT_FALSE(mesh->playing);
    EXPECT_EQ(driver.eventClip, -1);
    EXPECT_EQ(driver.state, EnemyController::State::Dead);
}

TEST_F(EnemyClipPlayback, WindowEventsAndUnfoundSounds)
{
    giveClips({"Idle"});
    struct Case {
        const char* tag;
        bool opensFromClosed;
    };
    // Part of a tag is not enough: "attack_window_open_late" contains "window_open" but leaves the
    // window closed.
    const Case cases[] = {{"HitBox_On", true}, {"melee_window_open", true}, {"attack_window_open_late", false},
        {"damage_window_close", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        // The first two rows open the window, which would otherwise still be open when the later
        // rows run.
        driver.hitWindowOpen = false;
        AnimationEvent event;
        event.eventTag = c.tag;
        driver.dispatchClipEvent(event);
        EXPECT_EQ(driver.hitWindowOpen, c.opensFromClosed);
    }
    AnimationEvent sound;
    sound.payload = "no/such/sound.wav";
    const uint32_t before = driver.idleVoiceCount;
    driver.dispatchClipEvent(sound);
    EXPECT_EQ(driver.idleVoiceCount, before);
}

} // namespace
} // namespace Solvarin
