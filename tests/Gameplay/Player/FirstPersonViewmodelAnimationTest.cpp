/*
 * Checks how the first-person arms pick their clips and animator states. The first tests call the
 * name mapping directly on made-up clips and states. The others run whole controller frames in a
 * small scene whose equipment policy is faked: move sets what the policy reports as motion, frame
 * sets its action answer and updates the controller, and the test then reads vm() and the mesh.
 * Meshes and animators are added before the first frame, which binds them; after that, a changed
 * policy answer is picked up by refreshAnimationTargets or by a frame that binds again.
 */
#include "Gameplay/Player/FirstPersonViewmodelAnimation.h"

#include "Animation/AnimationClip.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "Support/TestSteps.h"
#include "Support/ScopedPolicyResolver.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Solvarin;
using VM = FirstPersonViewmodelAnimation;

namespace {

using Solvarin::Testing::kFrameStep;

// Clips named as listed ("" for a missing clip), each `seconds` long.
VM::Clips clipsNamed(const std::vector<std::string>& names, float seconds = 1.0f)
{
    // An empty name still takes a place in the list, as a null pointer, so the indexes expected by
    // the tests count missing clips too.
    VM::Clips clips;
    for (const std::string& name : names) {
        if (name.empty()) {
            clips.push_back(nullptr);
            continue;
        }
        auto clip = std::make_shared<AnimationClip>();
        clip->name = name;
        clip->ticksPerSecond = 25.0f;
        // At 25 ticks per second the length in seconds comes back out: 0.103 s is stored as 2.575
        // ticks.
        clip->durationTicks = seconds * 25.0f;
        clips.push_back(clip);
    }
    return clips;
}

// Give all nine values, in the order noted in the Case struct below. A value left out stays 0,
// which reads as the first clip and not as an empty slot, and the list must not be longer than
// Slots.
VM::Slots slots(std::initializer_list<int32_t> values)
{
    VM::Slots s {};
    std::copy(values.begin(), values.end(), s.begin());
    return s;
}

TEST(ViewmodelClipNames, RolesByNameTokens)
{
    struct Case {
        const char* name;
        std::vector<std::string> clips;
        // idle, walk, run, left strafe, right strafe, left strafe walk, right strafe walk, fire, reload
        VM::Slots expected;
    };
    // Each slot holds an index into the row's list, or -1 when nothing fits. In the row "strafe
    // and strafe walk apart", walk takes clip 1 because "walking" is tried before "walk"; the
    // right side has a clip for both of its slots, 0 and 1, while the left side has only clip 2
    // and uses it twice.
    const Case cases[] = {
        {"an action token keeps a clip off walk", {"Rifle_Walk", "Walk_Forward"},
            slots({-1, 1, -1, -1, -1, -1, -1, -1, -1})},
        {"a direction token keeps a clip off every slot", {"Walking", "Walk_Back"},
            slots({-1, 0, -1, -1, -1, -1, -1, -1, -1})},
        {"walking before walk", {"Walk", "Walking"}, slots({-1, 1, -1, -1, -1, -1, -1, -1, -1})},
        // Walk takes it too, as the last resort of any "walk".
        {"one strafe walk fills both left slots", {"Strafe_Left_Walk"}, slots({-1, 0, -1, 0, -1, 0, -1, -1, -1})},
        {"strafe and strafe walk apart", {"Right_Strafe", "Right_Strafe_Walking", "Left_Strafe_Walk"},
            slots({-1, 1, -1, 2, 0, 2, 1, -1, -1})},
        {"idle prefers no action token, then stand, then any", {"Pistol_Idle", "Standing"},
            slots({1, -1, -1, -1, -1, -1, -1, -1, -1})},
        {"any idle as the last resort", {"Pistol_Idle"}, slots({0, -1, -1, -1, -1, -1, -1, -1, -1})},
        {"run falls back to any sprint", {"Sprint_Fwd", "Run_Left"}, slots({-1, -1, 0, -1, -1, -1, -1, -1, -1})},
        {"running before run", {"Run", "Running"}, slots({-1, -1, 1, -1, -1, -1, -1, -1, -1})},
        {"fire and reload are never named", {"Fire", "Reload", "Shoot"}, slots({-1, -1, -1, -1, -1, -1, -1, -1, -1})},
        {"missing clips are skipped", {"", "IDLE"}, slots({1, -1, -1, -1, -1, -1, -1, -1, -1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VM::mapClipsByName(clipsNamed(c.clips)), c.expected);
    }
}

TEST(ViewmodelClipNames, EmptyTokensAreIgnored)
{
    const VM::Clips clips = clipsNamed({"", "Idle", "Walk"});
    // The first list is what a name must contain, the second what it must not. Every string
    // contains the empty one, so if empty tokens counted, the second list would rule out all
    // clips; ignoring them leaves "Walk" at index 2.
    EXPECT_EQ(VM::FindClipIndexFiltered(clips, {"", "walk"}, {"", "idle"}), 2);
    // With nothing left in either list every clip passes, and the first one that exists is at
    // index 1.
    EXPECT_EQ(VM::FindClipIndexFiltered(clips, {""}, {""}), 1);
    // Here an empty list of tokens finds nothing, the opposite of the filtered search above.
    EXPECT_EQ(VM::FindClipIndexAny(clips, {""}), -1);
    EXPECT_EQ(VM::FindClipIndexAny(clips, {"", "WALK"}), -1) << "tokens are lower case";
    EXPECT_EQ(VM::FindClipIndexAny(clips, {"walk"}), 2);
}

TEST(ViewmodelStateNames, RolesByNameTokens)
{
    struct Case {
        const char* name;
        std::vector<std::string> states;
        VM::Slots expected;
    };
    // States follow stricter rules than clips. A lone strafe walk leaves the walk slot at -1 here,
    // whereas the clip mapping above gives it that slot as a last resort.
    const Case cases[] = {
        {"plain locomotion", {"Idle", "Walk", "Run"}, slots({0, 1, 2, -1, -1, -1, -1, -1, -1})},
        {"weapon states are unusable", {"Rifle_Idle", "Stand", "Aim_Walk", "Walk"},
            slots({1, 3, -1, -1, -1, -1, -1, -1, -1})},
        {"direction words keep walk and run", {"Walk_Back", "Turn_Run", "Sprint"},
            slots({-1, -1, 2, -1, -1, -1, -1, -1, -1})},
        {"first free state wins", {"Idle_A", "Idle_B"}, slots({0, -1, -1, -1, -1, -1, -1, -1, -1})},
        {"strafe walks fill empty strafes", {"Left_Strafe_Walk", "Strafe_Right_Walk"},
            slots({-1, -1, -1, 0, 1, 0, 1, -1, -1})},
        {"strafes fill empty strafe walks", {"StrafeLeft", "StrafeRight"}, slots({-1, -1, -1, 0, 1, 0, 1, -1, -1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<AnimatorState> states;
        // Each state's clip index is its position plus 10, so a mapping that returned clip indexes
        // in place of state positions could not match the expected slots.
        for (const std::string& n : c.states)
            states.push_back(AnimatorState {n, int32_t(states.size()) + 10});
        EXPECT_EQ(VM::mapStatesByName(states), c.expected);
    }
}

// A player with a camera child and a viewmodel child; locomotion and actions come from the policy.
struct Viewmodel : ::testing::Test {
    // The start-up policy lookup comes back when the test ends.
    Testing::ScopedPolicyResolver resolver {nullptr};
    // Declared before the scene and so destroyed after it, because the controller in the scene
    // only points at this object. Tests replace its callbacks between frames, and the controller
    // meets the new ones through the same pointer.
    FirstPersonController::EquipmentPolicy policy;
    Scene scene {"Viewmodel"};
    Entity* player = scene.createEntity("Player");
    Entity* cameraEntity = scene.createEntity("Camera");
    Entity* arms = scene.createEntity("FPS Viewmodel Arms");
    FirstPersonController* fp = nullptr;
    InputManager& input = InputManager::getInstance();
    // What the faked locomotion policy answers each frame. The leading 44 is the struct's size in
    // bytes, eleven fields of four.
    SVFirstPersonLocomotionResult motion {44, 0, 0, 0, 2.0f, 1.6f, 0, 0, 0, 0, 0};
    // Bit 1 asks for fire and bit 2 for reload, so 3 asks for both.
    uint32_t answerActions = 0;

    void SetUp() override
    {
        // The input and scene managers are shared by the whole process, so both are put in a known
        // state here and again in TearDown; a button left down would leak into the next test.
        input.clear();
        SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Game);
        player->addComponent<CharacterController>();
        cameraEntity->getTransform()->setParent(player->getTransform(), false);
        cameraEntity->addComponent<Camera>();
        arms->getTransform()->setParent(cameraEntity->getTransform(), false);
        policy.locomotion = [this](const SVFirstPersonLocomotionInput&, SVFirstPersonLocomotionResult& out) {
            out = motion;
            return 1;
        };
        policy.actions = [this](const SVPlayerEquipmentActionInput&, SVPlayerEquipmentActionResult& out) {
            out = {answerActions, 0.0f};
            return 1;
        };
        // The returned pointer uses the aliasing constructor with an empty owner: it points at the
        // fixture's policy but never deletes it. The resolver is in place before the controller is
        // added, and it answers the same for any service name.
        FirstPersonController::setEquipmentPolicyResolver([this](const std::string&, Entity&) {
            return std::shared_ptr<const FirstPersonController::EquipmentPolicy>(std::shared_ptr<void>(), &policy);
        });
        fp = player->addComponent<FirstPersonController>();
        fp->setEquipmentSelectionService("Test.Policy");
    }
    void TearDown() override
    {
        input.clear();
        SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Scene);
    }
    SkinnedMeshRenderer* armsMesh(const std::vector<std::string>& names, float seconds = 1.0f)
    {
        auto* mesh = arms->addComponent<SkinnedMeshRenderer>();
        mesh->setAnimationClips(clipsNamed(names, seconds));
        return mesh;
    }
    void move(float x, float y, bool sprinting = false)
    {
        // The motion stays in force for all later frames until the next call.
        motion.moveX = x;
        motion.moveY = y;
        motion.sprinting = sprinting ? 1u : 0u;
    }
    // One frame; `actions` is what the policy answers while fire is held.
    void frame(uint32_t actions = 0)
    {
        // The answer and the button are set before OnUpdate so that the controller sees them in
        // this very frame. The input manager moves on only afterwards.
        answerActions = actions;
        input.setMouseButtonPressed(MouseButton::Left, actions != 0);
        fp->OnUpdate(kFrameStep);
        input.update();
    }
    VM& vm() { return fp->viewmodelAnimation(); }
};

TEST_F(Viewmodel, IdleWalkStrafeAndRunChooseTheirClips)
{
    SkinnedMeshRenderer* mesh = armsMesh({"Idle", "Walk", "Run", "Strafe_Left", "Strafe_Right_Walk"});
    // The first frame binds the mesh, so the rows below test the choice of clip and nothing else.
    frame();
    struct Case {
        const char* name;
        float x, y;
        bool sprinting;
        int32_t role, clip;
    };
    // Roles count from 1 where slots count from 0: idle is slot 0 and role 1, and role 0 means
    // nothing plays. Sideways motion wins over sprinting, and since no plain right strafe exists,
    // its slot holds the strafe walk, clip 4. The move (0.07, 0.07) has a length of about 0.099
    // and counts as still.
    const Case cases[] = {
        {"still", 0, 0, false, 1, 0},
        {"forward", 0, 1, false, 2, 1},
        {"forward sprinting", 0, 1, true, 3, 2},
        {"left", -1, 0, false, 4, 3},
        {"right sprinting takes the strafe walk", 1, 0, true, 5, 4},
        {"diagonal is not sideways", 0.6f, 0.5f, false, 2, 1},
        {"barely moving is still", 0.07f, 0.07f, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        move(c.x, c.y, c.sprinting);
        frame();
        EXPECT_EQ(vm().role(), c.role);
        EXPECT_EQ(mesh->clipIndex, c.clip);
        EXPECT_TRUE(mesh->playing);
        EXPECT_TRUE(mesh->looping);
    }
}

TEST_F(Viewmodel, WalkingBackwardsReversesUntilAnAction)
{
    SkinnedMeshRenderer* mesh = armsMesh({"Idle", "Walking", "Shoot"});
    // Fire is never mapped by name, so the policy has to put "Shoot" into slot 7. The 40 is the
    // size of the answer: four bytes for itself and nine indexes of four.
    policy.clipMap = [](const SVPlayerEquipmentClipQuery&, SVPlayerEquipmentClipMap& out) {
        out = {40, {0, 1, -1, -1, -1, -1, -1, 2, -1}};
        return 1;
    };
    frame();
    move(0, -0.5f);
    frame();
    EXPECT_EQ(mesh->clipIndex, 1);
    EXPECT_TRUE(vm().reversed());
    // Backwards is the walk clip played at a negative speed; there is no separate clip for it.
    EXPECT_LT(mesh->speed, 0.0f);
    // Just sideways of the limit is no longer backwards.
    move(0.6501f, -0.5f);
    frame();
    EXPECT_FALSE(vm().reversed());
    move(0, -0.5f);
    frame();
    ASSERT_TRUE(vm().reversed());
    // The shot arrives while the playback is reversed. It must turn the speed positive again, or
    // the fire clip would run from its end to its start.
    frame(1);
    EXPECT_FALSE(vm().reversed());
    EXPECT_GT(mesh->speed, 0.0f);
    EXPECT_EQ(vm().role(), VM::kFireRole);
    EXPECT_EQ(mesh->clipIndex, 2);
    EXPECT_FALSE(mesh->looping);
    // Still walking backwards while the shot plays: the playback stays forward.
    frame();
    EXPECT_FALSE(vm().reversed());
    EXPECT_EQ(vm().role(), VM::kFireRole);
}

TEST_F(Viewmodel, AOneShotPlaysOutThenLocomotionReturns)
{
    // Long enough that one frame lands within the last 0.005 s.
    constexpr float kLength = 0.103f;
    SkinnedMeshRenderer* mesh = armsMesh({"Idle", "Fire", "Reload"}, kLength);
    policy.clipMap = [](const SVPlayerEquipmentClipQuery&, SVPlayerEquipmentClipMap& out) {
        out = {40, {0, -1, -1, -1, -1, -1, -1, 1, 2}};
        return 1;
    };
    frame();
    frame(1);
    ASSERT_EQ(vm().role(), VM::kFireRole);
    EXPECT_FLOAT_EQ(vm().clipLength(), kLength);
    // A second shot while the first plays does not restart it.
    mesh->time = 0.05f;
    // The 0.05 written into the mesh is a marker: it stays exactly there unless the clip is
    // started over.
    frame(1);
    EXPECT_EQ(mesh->time, 0.05f);
    // Held until the time reaches the length less 0.005 s.
    while (vm().clipTime() + kFrameStep < kLength - 0.005f) {
        // The loop condition looks one frame ahead, so the frame run here still ends before the
        // margin. The assertion also ends the test should the role drop early.
        frame();
        ASSERT_EQ(vm().role(), VM::kFireRole);
    }
    // Proves that the coming frame ends inside the margin and not past the clip's end. Without
    // this the release below could just as well come from the clip having run out.
    ASSERT_LT(vm().clipTime() + kFrameStep, kLength);
    frame();
    EXPECT_EQ(vm().role(), 1);
    EXPECT_EQ(mesh->clipIndex, 0);
    EXPECT_TRUE(mesh->looping);
    // Reload before fire when both come at once.
    frame(3);
    EXPECT_EQ(vm().role(), VM::kReloadRole);
    EXPECT_EQ(mesh->clipIndex, 2);
}

TEST_F(Viewmodel, ClipMapAnswersAreTestedWhole)
{
    armsMesh({"Idle", "", "Walk", "Reload"});
    // The two outcomes differ in every slot that is filled: the policy swaps idle and walk and
    // adds reload, which names alone never give.
    const VM::Slots byName = slots({0, 2, -1, -1, -1, -1, -1, -1, -1});
    const VM::Slots mapped = slots({2, 0, -1, -1, -1, -1, -1, -1, 3});
    struct Case {
        const char* name;
        int32_t returned;
        uint32_t size;
        int32_t reload;
        bool throws;
        bool accepted;
    };
    // An answer counts only if it returns 1, reports size 40 and has indexes that are -1 or name
    // an existing clip. One bad field rejects all of it: with reload at 4, the good indexes for
    // idle and walk are dropped too and the names decide.
    const Case cases[] = {
        {"accepted", 1, 40, 3, false, true},
        {"returns 2", 2, 40, 3, false, false},
        {"size 36", 1, 36, 3, false, false},
        {"index at the clip count", 1, 40, 4, false, false},
        {"index names a missing clip", 1, 40, 1, false, false},
        {"index -2", 1, 40, -2, false, false},
        {"throws", 1, 40, 3, true, false},
    };
    // The callback reads the row through this pointer, so one callback serves all rows. It must be
    // set before each refresh.
    const Case* current = nullptr;
    policy.clipMap = [&](const SVPlayerEquipmentClipQuery& in, SVPlayerEquipmentClipMap& out) {
        EXPECT_EQ(in.size, 24u);
        EXPECT_EQ(in.clipCount, 4u);
        EXPECT_STREQ(in.clipNames[2], "Walk");
        EXPECT_EQ(in.clipNames[1], nullptr);
        // The slots arrive filled with -1, so a policy needs to write only those it maps.
        for (int32_t i : out.clips)
            EXPECT_EQ(i, -1) << "preset";
        // The exception must end inside the controller: the refresh returns normally and falls
        // back to the names.
        if (current->throws)
            throw std::runtime_error("module fault");
        out.size = current->size;
        out.clips[0] = 2;
        out.clips[1] = 0;
        out.clips[8] = current->reload;
        return current->returned;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        current = &c;
        fp->refreshAnimationTargets();
        EXPECT_EQ(vm().clipSlots(), c.accepted ? mapped : byName);
    }
    // The callback refers to locals of this test, while the fixture and its controller live on
    // until after the body ends, so it is removed here.
    policy.clipMap = nullptr;
}

TEST_F(Viewmodel, AnArmedViewmodelWithoutAClipMapPlaysNothing)
{
    SkinnedMeshRenderer* mesh = armsMesh({"Idle", "Walk"});
    // Starts on clip 1 so that an untouched mesh can be told from one set to idle, which is clip
    // 0.
    mesh->clipIndex = 1;
    // Answering the viewmodel query is what makes the arms count as armed. The names would fit
    // here, but an armed viewmodel leaves its slots empty unless a clip map fills them.
    policy.viewmodel = [](SVComponentHandle, uint32_t, SVPlayerEquipmentViewmodelSample& s) {
        s = {1, 0.0f, 60.0f, 1.0f};
        return 1;
    };
    frame();
    frame();
    EXPECT_EQ(vm().clipSlots(), slots({-1, -1, -1, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(vm().role(), 0);
    EXPECT_EQ(mesh->clipIndex, 1);
    // Put away: the names map again and idle plays.
    policy.viewmodel = nullptr;
    frame();
    EXPECT_EQ(vm().role(), 1);
    EXPECT_EQ(mesh->clipIndex, 0);
}

TEST_F(Viewmodel, OnlyMeshesNamedAsTheViewmodelPlay)
{
    arms->setName("Arms");
    SkinnedMeshRenderer* mesh = armsMesh({"Idle"});
    // No clip has the index -1, so the check below shows that the mesh was never touched.
    mesh->clipIndex = -1;
    frame();
    EXPECT_TRUE(vm().meshes().empty());
    EXPECT_EQ(mesh->clipIndex, -1);
    // Searched again each frame until one turns up.
    arms->setName("fps VIEWMODEL arms");
    frame();
    EXPECT_EQ(vm().meshes().size(), 1u);
    EXPECT_EQ(mesh->clipIndex, 0);
}

// The arms animator: states by name unless the graph map answers.
struct ViewmodelAnimator : Viewmodel {
    Animator* animator = nullptr;
    SkinnedMeshRenderer* mesh = nullptr;

    // Call this before the first frame. The clips A to D carry no role in their names, so whatever
    // plays was chosen through a state. The remainder by 4 keeps each state's clip index within
    // those four clips.
    void build(const std::vector<std::string>& stateNames, const std::vector<std::string>& parameterNames)
    {
        mesh = armsMesh({"A", "B", "C", "D"}, 0.5f);
        animator = arms->addComponent<Animator>();
        std::vector<AnimatorState> states;
        for (const std::string& n : stateNames)
            states.push_back(AnimatorState {n, int32_t(states.size() % 4)});
        std::vector<AnimatorParameter> parameters;
        for (const std::string& n : parameterNames)
            parameters.push_back(AnimatorParameter {n});
        animator->replaceDefinition(states, parameters, {}, {}, 0, 0.25f, true, false, true, false);
    }
};

TEST_F(ViewmodelAnimator, StatesSwitchByRoleWithAShortBlend)
{
    build({"Idle", "Walk", "Run"}, {});
    frame();
    EXPECT_EQ(animator->stateIndex, 0);
    move(0, 1);
    frame();
    // The index changes at the start of the blend and not at its end, so it already reads 1 while
    // the cross-fade is running.
    EXPECT_EQ(animator->stateIndex, 1);
    EXPECT_TRUE(animator->isCrossFading());
    EXPECT_EQ(animator->getNextStateIndex(), 1);
    EXPECT_FLOAT_EQ(animator->getCrossFadeDuration(), 0.05f);
    EXPECT_EQ(vm().clipIndex(), 1) << "the state's clip";
    EXPECT_TRUE(mesh->playing);
    // Backwards reverses the primary mesh.
    move(0, -1);
    frame();
    EXPECT_LT(mesh->speed, 0.0f);
}

TEST_F(ViewmodelAnimator, ASpeedParameterLeavesLocomotionToTheAnimator)
{
    // A parameter bound as the speed switches the controller from choosing states to writing
    // numbers: 0 for still, 1 for walking and 2 for sprinting.
    build({"Idle", "Walk", "Run"}, {"Speed", "IsMoving"});
    frame();
    EXPECT_EQ(vm().parameterNames()[0], "Speed");
    EXPECT_EQ(vm().parameterNames()[1], "IsMoving");
    struct Case {
        float y;
        bool sprinting;
        float speed;
    };
    for (const Case c : {Case {1, false, 1}, Case {1, true, 2}, Case {0, false, 0}}) {
        move(0, c.y, c.sprinting);
        frame();
        EXPECT_EQ(animator->stateIndex, 0) << "never switched by the controller";
        // The fallback of -1 is none of the expected speeds, so a missing parameter fails too.
        EXPECT_EQ(animator->GetParameterFloat("Speed", -1), c.speed);
    }
}

TEST_F(ViewmodelAnimator, GraphMapAnswersAreTestedWhole)
{
    // None of these names holds a role token, so a filled slot can only come from the graph map.
    build({"Rest", "Go", "Bang"}, {"Pace", "Pull"});
    struct Case {
        const char* name;
        uint32_t size;
        int32_t state, parameter;
        bool accepted;
    };
    // The graph has three states and two parameters, so 2 and 1 are the last valid indexes. Each
    // bad row breaks one field, and that is enough to lose the valid ones as well: with parameter
    // 2 the fire state stays -1.
    const Case cases[] = {
        {"accepted", 56, 2, 1, true},
        {"size 40", 40, 2, 1, false},
        {"state at the count", 56, 3, 1, false},
        {"parameter at the count", 56, 2, 2, false},
        {"parameter -3", 56, 2, -3, false},
    };
    const Case* current = nullptr;
    policy.graphMap = [&](const SVPlayerEquipmentGraphQuery& in, SVPlayerEquipmentGraphMap& out) {
        EXPECT_EQ(in.size, 32u);
        EXPECT_EQ(in.stateCount, 3u);
        EXPECT_EQ(in.parameterCount, 2u);
        EXPECT_STREQ(in.stateNames[1], "Go");
        EXPECT_STREQ(in.parameterNames[1], "Pull");
        out.size = current->size;
        out.states[0] = 0;
        out.states[VM::Fire] = current->state;
        out.parameters[2] = current->parameter;
        return 1;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        current = &c;
        fp->refreshAnimationTargets();
        EXPECT_EQ(vm().stateSlots()[VM::Fire], c.accepted ? 2 : -1);
        EXPECT_EQ(vm().parameterNames()[2], c.accepted ? "Pull" : "");
        EXPECT_EQ(vm().parameterNames()[0], "") << "mapped names only, else \"Pace\" holds no token";
        // True for the refused rows as well, so a rejected answer does not bring the names back.
        EXPECT_TRUE(vm().graphMapped());
    }
    // A named fire trigger fires the animator instead of switching to the fire state.
    current = &cases[0];
    fp->refreshAnimationTargets();
    frame(1);
    EXPECT_NE(animator->stateIndex, 2);
    // Parameter 1 is "Pull", which the accepted answer names as the fire trigger.
    EXPECT_TRUE(animator->parameters[1].triggerSet);
    // Dropped before the locals it refers to go out of scope.
    policy.graphMap = nullptr;
}

TEST_F(ViewmodelAnimator, ANewGraphRevisionRebinds)
{
    build({"Idle"}, {});
    frame();
    ASSERT_EQ(vm().stateSlots()[VM::Walk], -1);
    animator->states.push_back(AnimatorState {"Walk", 1});
    // The state was pushed straight into the list, so this call is what tells the controller that
    // the graph changed. The next frame then binds again without an explicit refresh.
    animator->invalidateDefinition();
    frame();
    EXPECT_EQ(vm().stateSlots()[VM::Walk], 1);
    move(0, 1);
    frame();
    EXPECT_EQ(animator->stateIndex, 1);
}

TEST_F(Viewmodel, LifecycleStepsForgetAndRestore)
{
    SkinnedMeshRenderer* mesh = armsMesh({"Idle", "Walk"});
    frame();
    // The viewmodel mesh is the visible body when nothing is named like one.
    EXPECT_EQ(fp->resolveCharacterVisualTransform(), arms->getTransform());
    // Crouching lowers its legs by half the lost height.
    motion.crouchWeight = 0.5f;
    // The policy reports a capsule 0.6 m below standing height, and half of that is the 0.3 m foot
    // lift expected below.
    motion.capsuleHeight = fp->standingHeight - 0.6f;
    frame();
    EXPECT_FLOAT_EQ(mesh->crouchWeight, 0.5f);
    EXPECT_FLOAT_EQ(mesh->crouchFootLift, 0.3f);
    // A new service binds the targets again on the next frame.
    fp->setEquipmentSelectionService("Other.Policy");
    // Changing the service only drops the binding; the next frame restores it.
    EXPECT_FALSE(vm().targetsBound());
    frame();
    EXPECT_TRUE(vm().targetsBound());
    // Binding equipment starts the clip state over.
    ASSERT_EQ(vm().role(), 1);
    // Role 0 and clip -1 mean that nothing is chosen yet, so the next frame picks a clip afresh.
    fp->applyProjectWeaponBinding({0, 0});
    EXPECT_EQ(vm().role(), 0);
    EXPECT_EQ(vm().clipIndex(), -1);
    // Destroyed while walking backwards: the mesh plays forward again.
    move(0, -1);
    frame();
    ASSERT_LT(mesh->speed, 0.0f);
    // The mesh outlives the controller, so the negative speed must be undone here or the mesh
    // would keep playing in reverse.
    fp->OnDestroy();
    EXPECT_GT(mesh->speed, 0.0f);
}

} // namespace
