/*
 * Builds small scenes with made-up clips or animator states and checks which index
 * ThirdPersonController gives each animation role. ClipRig turns a list of ClipSpec into a
 * renderer's own clips and per-file sources, AnimatorRig does the same for an Animator's states
 * and parameters, and both finish with refreshAnimationTargets(), which fills the roles the tests
 * then read. The DefaultSources fixture adds a real project directory and swaps the import hook, a
 * piece of shared state it must put back. Throughout, -1 marks a role without a clip or state, and
 * an empty string a role without a parameter.
 */
#include "Animation/AnimationClip.h"
#include "Assets/Project.h"
#include "Runtime/ProjectManager.h"
#include "Serialization/SceneSerializerHooks.h"
#include "Animation/Skeleton.h"
#include "Gameplay/Creatures/CreatureLeap.h"
#include "Gameplay/Player/ThirdPersonController.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

struct ClipSpec {
    // Not explicit, and with defaults for all but the name, so that the tables below can write a
    // clip as {"Idle"} or {"Take 001", "Clips/walking.fbx"}. Both strings are copied, so a pointer
    // from a temporary path is enough.
    ClipSpec(const char* clipName, const char* file = "", float up = 0.0f, float side = 0.0f)
        : name(clipName)
        , source(file)
        , rise(up)
        , sideways(side)
    {
    }
    std::string name;
    /// The source file the clip came from; empty: one of the renderer's own clips.
    std::string source;
    /// Hips travel (rise, sideways) over the clip's 1 s, for the root-motion jump pick; none when both are 0.
    float rise = 0.0f;
    float sideways = 0.0f;
};

// Yields a clip of exactly one second, 25 ticks at 25 ticks per second, so travel in metres and
// speed in metres per second have the same number.
std::shared_ptr<AnimationClip> makeClip(const ClipSpec& spec)
{
    auto clip = std::make_shared<AnimationClip>();
    clip->name = spec.name;
    clip->durationTicks = 25.0f;
    clip->ticksPerSecond = 25.0f;
    // Clips without travel get no channel at all, which leaves their name and source file as the
    // only clue to their role.
    if (spec.rise != 0.0f || spec.sideways != 0.0f) {
        AnimationChannel hips;
        hips.boneName = "mixamorig:Hips";
        // The hips start at height 1, peak at tick 12 with half the sideways travel, and land at
        // height 1 again. For a rise of 0.5 and a sideways travel of 0.2 the keys are (0, 1, 0),
        // (0.1, 1.5, 0) and (0.2, 1, 0).
        hips.positionKeys = {{0.0f, {0, 1, 0}}, {12.0f, {spec.sideways * 0.5f, 1 + spec.rise, 0}},
            {25.0f, {spec.sideways, 1, 0}}};
        clip->addChannel(hips);
    }
    return clip;
}

// A character entity whose renderer carries `clips` (own clips first, then one source per file) under a
// plain controller.
struct ClipRig {
    // Members are initialised in the order they are declared, so the scene must come before the
    // entity and the entity before its renderer.
    Scene scene {"Clips"};
    Entity* hero = scene.createEntity("Hero");
    SkinnedMeshRenderer* mesh = hero->addComponent<SkinnedMeshRenderer>();
    ThirdPersonController* tp = nullptr;

    explicit ClipRig(const std::vector<ClipSpec>& clips, bool creature = false)
    {
        auto skeleton = std::make_shared<Skeleton>();
        // A single root bone (parent -1) is enough; its name equals the one makeClip() writes into
        // its channel, so the hips travel can be tied to this skeleton.
        skeleton->addBone("mixamorig:Hips", -1, Math::Matrix4x4(1.0f), Math::Matrix4x4(1.0f));
        mesh->setSkeleton(skeleton);
        std::vector<std::shared_ptr<AnimationClip>> own;
        std::vector<AnimationClipSource> sources;
        for (const ClipSpec& spec : clips) {
            // "<null>" stores a null pointer but still takes up a slot, so the clips after it keep
            // their positions: in {"<null>", "Idle"} the idle clip is index 1.
            if (spec.source.empty()) {
                own.push_back(spec.name == "<null>" ? nullptr : makeClip(spec));
                continue;
            }
            // Clips with the same path share one source, in order of first appearance. insert()
            // may move the vector's storage, so the iterator it returns replaces the old one.
            auto at = std::find_if(sources.begin(), sources.end(),
                [&](const AnimationClipSource& s) { return s.path == spec.source; });
            if (at == sources.end())
                at = sources.insert(sources.end(), AnimationClipSource {spec.source, {}, {}});
            at->clips.push_back(makeClip(spec));
        }
        mesh->setAnimationClips(own);
        mesh->setAnimationClipSources(sources);
        // The host sets creature mode before the controller is created.
        auto controller = std::make_unique<ThirdPersonController>();
        controller->creatureMode = creature;
        // The entity takes over the controller; tp is a plain pointer that stays usable as long as
        // the scene in this rig lives.
        tp = static_cast<ThirdPersonController*>(hero->attachComponent(std::move(controller)));
        tp->refreshAnimationTargets();
    }
};

TEST(ThirdPersonClipMapping, FileStems)
{
    // Both kinds of slash end the folder part, whatever the platform, and the stem comes back in
    // lower case.
    EXPECT_EQ(ThirdPersonController::FileStem("C:\\Clips\\Idle.FBX"), "idle");
    // The leading dot counts as the start of an extension here, unlike in std::filesystem, where
    // the stem of ".fbx" is ".fbx".
    EXPECT_EQ(ThirdPersonController::FileStem(".fbx"), "");
    // Only a dot after the last slash starts the extension; cutting at the first dot would leave
    // "anims".
    EXPECT_EQ(ThirdPersonController::FileStem("anims.v2/run"), "run");
    EXPECT_EQ(ThirdPersonController::FileStem("Clips/Left Strafe.fbx"), "left strafe");
    // Only ASCII letters are lower-cased: UTF-8 names stay as they are.
    EXPECT_EQ(ThirdPersonController::FileStem("Ä/Gehen\xC3\x84.fbx"), "gehen\xC3\x84");
}

TEST(ThirdPersonClipMapping, RolesFromNamesAndSourceStems)
{
    using Role = int32_t ThirdPersonController::*;
    // The role is a pointer to a member, so one table can name different index fields and the loop
    // reads them with ->*.
    struct Expect {
        Role role;
        int32_t index;
    };
    // Only the roles listed in expect are checked; the others may hold whatever the search gave
    // them.
    struct Case {
        const char* name;
        std::vector<ClipSpec> clips;
        std::vector<Expect> expect;
    };
    using TP = ThirdPersonController;
    // An index counts through the renderer's own clips first and then the sources' clips, so
    // walking.fbx's clip after one own clip is 1. Earlier, more specific searches win over list
    // order: "Walk Left" at 0 loses the walk to "Walking" at 1 and gets it only when alone.
    // Matches are by substring, which is why "Stairs Idle" at 0 beats "Fall" at 1 for the fall
    // role.
    const Case cases[] = {
        {"a nameless clip from walking.fbx walks", {{"Idle", ""}, {"Take 001", "Clips/walking.fbx"}},
            {{&TP::idleClipIndex, 0}, {&TP::walkClipIndex, 1}, {&TP::armedWalkClipIndex, 1},
                {&TP::walkBackClipIndex, 1}, {&TP::runClipIndex, -1}}},
        {"the first 90 degree turn serves both turn roles", {{"Left Turn 90"}, {"Left Turn"}},
            {{&TP::turnLeftClipIndex, 0}, {&TP::turnLeft90ClipIndex, 0}, {&TP::turnRightClipIndex, -1}}},
        {"a plain turn fills the 90 degree role", {{"Right Turn"}}, {{&TP::turnRight90ClipIndex, 0}}},
        {"rifle idle is the primary attack, not the armed idle", {{"Rifle Idle"}},
            {{&TP::primaryAttackClipIndex, 0}, {&TP::armedIdleClipIndex, -1}}},
        {"a walk with a direction walks only without another walk", {{"Walk Left"}, {"Walking"}},
            {{&TP::walkClipIndex, 1}}},
        {"the directional walk is the last resort", {{"Walk Left"}}, {{&TP::walkClipIndex, 0}}},
        {"stairs idle holds 'air' and falls", {{"Stairs Idle"}, {"Fall"}}, {{&TP::fallClipIndex, 0}}},
        {"strafes back the diagonals", {{"Left Strafe Walking"}, {"Right Strafe"}},
            {{&TP::strafeLeftWalkClipIndex, 0}, {&TP::backLeftClipIndex, 0}, {&TP::backRightClipIndex, 1},
                {&TP::strafeRightClipIndex, 1}, {&TP::armedStrafeRightClipIndex, 1}}},
        {"running and sprint", {{"Running"}, {"Sprint"}},
            {{&TP::runClipIndex, 0}, {&TP::armedRunClipIndex, 0}, {&TP::sprintClipIndex, 1}}},
        {"a null clip is never chosen", {{"<null>"}, {"Idle"}}, {{&TP::idleClipIndex, 1}}},
        {"a melee swing is the primary attack",
            {{"Idle"}, {"Standing Melee Attack Horizontal"}, {"Standing Melee Attack Downward"}},
            {{&TP::primaryAttackClipIndex, 1}}},
        {"jumps follow the one jump clip", {{"Jump"}},
            {{&TP::jumpClipIndex, 0}, {&TP::jumpInPlaceClipIndex, 0}, {&TP::runningJumpClipIndex, 0},
                {&TP::standingJumpClipIndex, 0}, {&TP::fallClipIndex, 0}}},
        {"a rising hips channel scoring 0.43 is the jump", {{"Idle"}, {"Take 002", "", 0.5f, 0.2f}},
            {{&TP::jumpClipIndex, 1}, {&TP::jumpInPlaceClipIndex, 1}, {&TP::fallClipIndex, 1}}},
        {"a rise of 0.1 scores below 0.12", {{"Take 002", "", 0.1f, 0.0f}}, {{&TP::jumpClipIndex, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new scene and controller, so no role can be left over from the case
        // before.
        ClipRig rig(c.clips);
        for (const Expect& e : c.expect)
            EXPECT_EQ(rig.tp->*e.role, e.index) << "role at offset " << &(rig.tp->*e.role) - &rig.tp->idleClipIndex;
    }
}

TEST(ThirdPersonClipMapping, MeleeListsAndCreatureProfiles)
{
    ClipRig armed({{"Standing Melee Attack Downward"}, {"Standing Melee Combo Attack Ver. 1"},
        {"Standing Melee Attack Horizontal"}, {"Swiping"}});
    // The eleven searches' order, each clip once; swiping counts only for creatures.
    EXPECT_EQ(armed.tp->meleeAttackClips, (std::vector<int32_t> {1, 2, 0}));
    EXPECT_EQ(armed.tp->comboIndex, 0);

    ClipRig beast({{"Idle"}, {"Punch"}, {"Swiping"}}, true);
    // For a creature the swipe at 2 comes before the punch at 1: the list follows the order of the
    // searches, not the order of the clips.
    EXPECT_EQ(beast.tp->meleeAttackClips, (std::vector<int32_t> {2, 1}));

    // A profile names the roles outright: a walk name that matches nothing leaves the walk unset while the
    // armed walk keeps the token result; an attack named twice is listed once with the first speed.
    static SVActorPlayableProfile profile {};
    // Slot 0 feeds the idle role and slot 1 the walk role, as the checks below show; slot 2 is
    // null to cover a profile that leaves a name out.
    profile.names[0] = "idle";
    profile.names[1] = "Shamble";
    profile.names[2] = nullptr;
    // The first two entries differ only in case and both match the clip "Bite", so the 3.0 speed
    // is expected to be dropped.
    profile.clips[0] = {"Bite", 1.5f, 0};
    profile.clips[1] = {"BITE", 3.0f, 0};
    profile.clips[2] = {"Claw", 0.7f, 0};
    // The lambda captures nothing and can still hand out the profile because that is static. The
    // source installed before is returned and kept for restoring.
    const auto previous = CreatureLeap::installPlayableProfileSource(
        [](const Entity*) -> const SVActorPlayableProfile* { return &profile; });
    ClipRig driven({{"Idle"}, {"Walking"}, {"Claw"}, {"Bite"}}, true);
    // The refresh inside ClipRig's constructor has already read the profile, so the shared source
    // can be put back before the checks, and a failing one cannot leave it installed.
    CreatureLeap::installPlayableProfileSource(previous);
    // The controller keeps the address itself, so a profile has to outlive the controllers that
    // use it.
    EXPECT_EQ(driven.tp->actorProfile, &profile);
    EXPECT_EQ(driven.tp->idleClipIndex, 0);
    EXPECT_EQ(driven.tp->walkClipIndex, -1);
    EXPECT_EQ(driven.tp->armedWalkClipIndex, 1);
    EXPECT_EQ(driven.tp->runClipIndex, -1);
    // The list follows the profile's order, Bite at 3 and then Claw at 2, and the speeds run
    // parallel to it. The first entry is also the primary attack.
    EXPECT_EQ(driven.tp->meleeAttackClips, (std::vector<int32_t> {3, 2}));
    EXPECT_FLOAT_EQ(driven.tp->meleeAttackSpeeds[0], 1.5f);
    EXPECT_FLOAT_EQ(driven.tp->meleeAttackSpeeds[1], 0.7f);
    EXPECT_EQ(driven.tp->primaryAttackClipIndex, 3);
}

// The default locomotion files beside the model's one-clip sources, inside the project's assets only; the
// import is faked (one clip named after the file), so the test needs no model files.
struct DefaultSources : ::testing::Test {
    // The two folders are siblings, so a relative path can climb out of the project and reach the
    // second one.
    std::filesystem::path root = std::filesystem::temp_directory_path() / "tp_default_sources";
    std::filesystem::path outside = std::filesystem::temp_directory_path() / "tp_default_outside";
    decltype(SceneImportHooks::importAnimationClipsForSkeleton) previous = nullptr;
    // Static because the import hook's lambda captures nothing and so has no fixture object to
    // write to.
    static inline std::vector<std::string> s_imported;

    void SetUp() override
    {
        // An interrupted run may have left files behind; remove_all() on a missing folder does
        // nothing.
        std::filesystem::remove_all(root);
        std::filesystem::remove_all(outside);
        ASSERT_TRUE(ProjectManager::getInstance().createProject(root.string(), "Defaults"));
        // The text file and the glTF are there to be passed over: neither appears in an expected
        // import list. The upper-case extension of Idle.FBX is deliberate variety too, as a source
        // names that file.
        for (const char* name : {"Idle.FBX", "walking.fbx", "running.fbx", "jump.fbx", "left turn 90.fbx",
                 "notes.txt", "Rig.glb"})
            touch(assets() / "Anims" / name);
        // These have the same names as files that are imported inside the project, so only their
        // location can keep them from being picked up.
        for (const char* name : {"walking.fbx", "running.fbx"})
            touch(outside / name);
        s_imported.clear();
        previous = SceneSerializerHooks::imports().importAnimationClipsForSkeleton;
        SceneSerializerHooks::imports().importAnimationClipsForSkeleton
            = [](const std::string& path, const Skeleton&, const ModelImportSettings&) {
                  // Records just the file name, in call order, which lets the test compare order
                  // and repeats without depending on the temporary folder.
                  s_imported.push_back(std::filesystem::path(path).filename().string());
                  auto clip = std::make_shared<AnimationClip>();
                  // "walking.fbx" gives a clip called "walking", so the role search can match it
                  // by name.
                  clip->name = ThirdPersonController::FileStem(path);
                  return std::vector<std::shared_ptr<AnimationClip>> {clip};
              };
    }
    void TearDown() override
    {
        // The hook table is shared by the whole process and must go back to the real import. The
        // project is closed before its folder is deleted.
        SceneSerializerHooks::imports().importAnimationClipsForSkeleton = previous;
        ProjectManager::getInstance().closeProject();
        std::filesystem::remove_all(root);
        std::filesystem::remove_all(outside);
    }
    // Needs an open project, since the current project is dereferenced; it is usable from
    // createProject() in SetUp() until closeProject() in TearDown().
    std::filesystem::path assets() const { return ProjectManager::getInstance().getCurrentProject()->assetsPath; }
    static void touch(const std::filesystem::path& path)
    {
        std::filesystem::create_directories(path.parent_path());
        // One byte of text is enough, because the files only have to exist; their content is never
        // parsed by the faked import.
        std::ofstream(path) << "x";
    }
};

TEST_F(DefaultSources, OneClipSourcesBringInTheirNeighboursOnce)
{
    struct Case {
        const char* name;
        std::vector<ClipSpec> clips;
        bool creature;
        std::vector<std::string> imported;
    };
    const std::string anims = (assets() / "Anims").string();
    // In the first case walking.fbx is already a source, given by absolute path, and is not
    // imported again, which leaves three files. In the fourth, two clips from one file are no
    // longer a one-clip source, so nothing is added. The expected order, running before jump
    // before left turn, is not alphabetical and so does not come from a sorted folder listing.
    const Case cases[] = {
        {"two one-clip sources, relative and absolute",
            {{"Idle", "Anims/Idle.FBX"}, {"Walk", (assets() / "Anims/walking.fbx").c_str()}}, false,
            {"running.fbx", "jump.fbx", "left turn 90.fbx"}},
        {"a source outside the project's assets", {{"Walk", (outside / "walking.fbx").c_str()}}, false, {}},
        {"a source climbing out of the assets", {{"Walk", "../../tp_default_outside/walking.fbx"}}, false, {}},
        {"more clips than sources", {{"A", "Anims/Idle.FBX"}, {"B", "Anims/Idle.FBX"}}, false, {}},
        {"a glTF with one clip", {{"Take", "Anims/Rig.glb"}}, false,
            {"walking.fbx", "running.fbx", "jump.fbx", "left turn 90.fbx"}},
        {"creature mode", {{"Idle", "Anims/Idle.FBX"}}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must happen before the rig is built, because the imports run inside its constructor.
        s_imported.clear();
        ClipRig rig(c.clips, c.creature);
        EXPECT_EQ(s_imported, c.imported);
        // A set, since clips from the same file form one source. The first case expects 2 + 3 = 5
        // sources, the one with two clips from Idle.FBX 1 + 0 = 1.
        std::set<std::string> files;
        for (const ClipSpec& clip : c.clips)
            files.insert(clip.source);
        EXPECT_EQ(rig.mesh->animationSources.size(), files.size() + c.imported.size());
    }
    // The roles see the new clips: walking.fbx's clip walks, running.fbx's runs.
    ClipRig rig({{"Idle", "Anims/Idle.FBX"}}, false);
    // Only that a clip was found matters here, not its index; the idle clip, though, must stay at
    // 0, so new sources may not shift the clips already there.
    EXPECT_GE(rig.tp->runClipIndex, 0);
    EXPECT_GE(rig.tp->walkClipIndex, 0);
    EXPECT_GE(rig.tp->jumpClipIndex, 0);
    EXPECT_EQ(rig.tp->idleClipIndex, 0);
}

} // namespace

namespace {

// An animator on the character with `states` (state i plays clip 10 + i) and `parameters`.
struct AnimatorRig {
    Scene scene {"Roles"};
    Entity* hero = scene.createEntity("Hero");
    Animator* animator = hero->addComponent<Animator>();
    ThirdPersonController* tp = nullptr;

    AnimatorRig(const std::vector<const char*>& states, const std::vector<const char*>& parameters)
    {
        std::vector<AnimatorState> list;
        for (size_t i = 0; i < states.size(); ++i) {
            AnimatorState state;
            state.name = states[i];
            // The offset of 10 keeps clip numbers apart from state numbers, so mixing up the two
            // shows as a failure.
            state.clipIndex = static_cast<int32_t>(10 + i);
            list.push_back(state);
        }
        animator->states = list;
        for (const char* name : parameters) {
            AnimatorParameter parameter;
            parameter.name = name;
            animator->parameters.push_back(parameter);
        }
        // The controller is added after the animator is filled, so its first look at the states
        // and parameters already finds them.
        tp = hero->addComponent<ThirdPersonController>();
        tp->refreshAnimationTargets();
    }
    int32_t role(ThirdPersonController::AnimatorStateRole r) const { return tp->stateRoleIndex[static_cast<int>(r)]; }
    int32_t clip(ThirdPersonController::AnimatorStateRole r) const { return tp->stateRoleClip[static_cast<int>(r)]; }
};

TEST(ThirdPersonAnimatorRoles, StatesByNameThenFilledFromNeighbours)
{
    using R = ThirdPersonController::AnimatorStateRole;
    struct Expect {
        R role;
        int32_t state;
    };
    struct Case {
        const char* name;
        std::vector<const char*> states;
        std::vector<Expect> expect;
    };
    // Filling goes one way only: a walk state also serves the backward roles, even ArmedRunBack,
    // but never Run or Sprint. An idle state serves ArmedIdle, while "Rifle Idle" does not fill
    // the plain Idle. "Shoot" at 0 has no weapon word, so Fire takes "Rifle Shoot" at 1.
    const Case cases[] = {
        {"idle and walk only", {"Idle", "Walk"},
            {{R::Idle, 0}, {R::Walk, 1}, {R::ArmedIdle, 0}, {R::ArmedWalk, 1}, {R::WalkBack, 1},
                {R::ArmedWalkBack, 1}, {R::ArmedRunBack, 1}, {R::Run, -1}, {R::ArmedRun, -1}, {R::Sprint, -1}}},
        {"rifle idle is armed", {"Rifle Idle"}, {{R::ArmedIdle, 0}, {R::Idle, -1}}},
        {"walk left strafes", {"Walk Left"}, {{R::StrafeLeft, 0}, {R::Walk, -1}, {R::StrafeLeftWalk, 0}}},
        {"turn left turns only", {"Turn Left"}, {{R::TurnLeft, 0}, {R::TurnLeft90, 0}, {R::StrafeLeft, -1}}},
        {"shoot needs a weapon word", {"Shoot", "Rifle Shoot"}, {{R::Fire, 1}}},
        {"stairs holds 'air'", {"Stairs"}, {{R::Fall, 0}}},
        // The diagonal reads the strafe walk before the strafe walk is filled from the strafe.
        {"back left from a strafe walk only", {"Left Strafe"}, {{R::BackLeft, -1}, {R::StrafeLeftWalk, 0}}},
        {"sprint from run", {"Run"}, {{R::Sprint, 0}, {R::ArmedRun, 0}}},
        {"no states", {}, {{R::Idle, -1}, {R::Fall, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnimatorRig rig(c.states, {});
        for (const Expect& e : c.expect) {
            EXPECT_EQ(rig.role(e.role), e.state) << "role " << static_cast<int>(e.role);
            // The clip has to follow the state: state 1 expects clip 11, and a role without a
            // state expects -1 rather than 9.
            EXPECT_EQ(rig.clip(e.role), e.state < 0 ? -1 : 10 + e.state) << "role " << static_cast<int>(e.role);
        }
    }
}

TEST(ThirdPersonAnimatorRoles, ParametersByNameOncePerRefresh)
{
    AnimatorRig rig({}, {"Speed", "IsGrounded", "Jump", "MoveX"});
    EXPECT_EQ(rig.tp->speedParameter, "Speed");
    EXPECT_EQ(rig.tp->groundedParameter, "IsGrounded");
    EXPECT_EQ(rig.tp->jumpParameter, "Jump");
    // One parameter may serve two roles: "MoveX" is taken for both moving and strafing, while no
    // name fits forward, which stays empty.
    EXPECT_EQ(rig.tp->movingParameter, "MoveX");
    EXPECT_EQ(rig.tp->strafeParameter, "MoveX");
    EXPECT_EQ(rig.tp->forwardParameter, "");

    // With no "Speed" to prefer, "Move" is accepted as the speed parameter and serves as the
    // moving parameter as well.
    AnimatorRig exact({}, {"Move"});
    EXPECT_EQ(exact.tp->speedParameter, "Move");
    EXPECT_EQ(exact.tp->movingParameter, "Move");

    // Resolved once: new parameters count only after the next refresh.
    AnimatorParameter turn;
    turn.name = "Turn";
    rig.animator->parameters.push_back(turn);
    // Calling the resolver directly changes nothing, since the names were already looked up; only
    // refreshAnimationTargets() makes it search again.
    rig.tp->resolveAnimatorParameters();
    EXPECT_EQ(rig.tp->turnParameter, "");
    rig.tp->refreshAnimationTargets();
    EXPECT_EQ(rig.tp->turnParameter, "Turn");
}

} // namespace
