// One first-person controller update of a player walking on a floor (no equipment
// policy, no visible body) beside the bare work it must do: the character
// controller's update with the same move input and speed, plus the camera's
// 0.12 m sphere cast issued directly. Then the same update with a module-style
// policy answering every entry (through the module crash guard), beside the bare
// work plus direct calls of the same entries with the same records.

#include "Gameplay/Player/FirstPersonController.h"
#include "Modules/Services/Actors/ModuleEquipmentPolicy.h"
#include "Modules/SDK/SolvarinFirstPerson.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"

#include <benchmark/benchmark.h>

using namespace Solvarin;

namespace {

constexpr float kStep = 1.0f / 60.0f;
// The player walks back to the start every so many updates, so it never leaves the floor.
constexpr int kWalkBack = 600;

// A floor, a player with a character controller and a camera parented to the player. `scene` must
// stay the first member, because the initializers after it create their entities in it. The
// pressed key lives in the shared InputManager, not in the scene, so two of these must not be
// alive at once.
struct WalkingPlayer {
    Scene scene {"First person"};
    Entity* player = scene.createEntity("Player");
    Entity* camera = scene.createEntity("Camera");
    CharacterController* body = player->addComponent<CharacterController>();

    WalkingPlayer()
    {
        Entity* floor = scene.createEntity("Floor");
        // With a height of 1 and its centre at -0.5, the floor has its top at y = 0.
        floor->getTransform()->setLocalPosition({0, -0.5f, 0});
        floor->addComponent<PhysicsCollider>()->setSize({200, 1, 200});
        player->getTransform()->setLocalPosition({0, 1.02f, 0});
        body->radius = 0.4f;
        body->useInput = false;
        camera->getTransform()->setParent(player->getTransform(), false);
        camera->getTransform()->setLocalPosition({0, 1.6f, 0});
        camera->addComponent<Camera>();
        // This step runs after the floor and the player have been placed, so physics sees the
        // finished layout before the first timed update.
        scene.getPhysicsWorld()->update(kStep, false);
        // Clearing first makes W the only key held, whatever was pressed before.
        InputManager::getInstance().clear();
        InputManager::getInstance().setKeyPressed(KeyCode::W, true);
    }
    // Releases W, so that the held key does not leak into the next benchmark in the process.
    ~WalkingPlayer() { InputManager::getInstance().clear(); }

    // Callers pass a counter that starts at 1, so the first return comes at update 600. At 5 m/s
    // and 1/60 s a step that is about 50 m of walking, half the way from the centre to the floor's
    // edge.
    void walkBack(int i)
    {
        if (i % kWalkBack == 0)
            player->getTransform()->setPosition({0, 1.02f, 0});
    }
    // The camera's 0.12 m cast, issued directly.
    bool castCamera() const
    {
        // The start point is the camera's local offset taken into world space, so the cast follows
        // the player. Its length of 0.05 m equals the `cameraDepthOffset` that timePlayerUpdate
        // sets, which keeps the two casts comparable.
        const Math::Matrix4x4& parent = player->getTransform()->getWorldMatrix();
        const Math::Vector3 from = parent.transformPoint({0, 1.6f, 0});
        PhysicsRaycastHit hit;
        return scene.getPhysicsWorld()->sphereCast(
            from, 0.12f, {0, 0, -1}, 0.05f, hit, 0x7FFFFFFFu, false, player);
    }
};

// Times one controller update a frame; `policy`, when set, answers the controller's service.
void timePlayerUpdate(
    benchmark::State& state, const std::shared_ptr<const FirstPersonController::EquipmentPolicy>& policy)
{
    // Switches shared state (the view mode and, with a policy, the static resolver) and puts it
    // back after the loop, since other benchmarks run in the same process.
    WalkingPlayer s;
    SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Game);
    // The resolver is installed before the service is named, so any later lookup already finds the
    // policy. The lambda holds `policy` by reference and must not outlive this call.
    if (policy)
        FirstPersonController::setEquipmentPolicyResolver(
            [&](const std::string&, Entity&) { return policy; });
    auto* fp = s.player->addComponent<FirstPersonController>();
    if (policy)
        fp->setEquipmentSelectionService("Bench.Hands");
    fp->hideLocalHead = false;
    fp->cameraDepthOffset = 0.05f; // a real camera cast each update
    // Creation and one update run by hand before the loop, so that first-frame work is not part of
    // the measurement.
    fp->OnCreate();
    fp->OnUpdate(kStep);
    int i = 0;
    for (auto _ : state) {
        s.walkBack(++i);
        fp->OnUpdate(kStep);
    }
    // The installed lambda refers to this function's parameter, so it has to be removed before
    // returning.
    if (policy)
        FirstPersonController::setEquipmentPolicyResolver(nullptr);
    SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Scene);
}

void BM_FirstPersonUpdate(benchmark::State& state)
{
    // A null policy skips both the resolver and the service name, which leaves the controller on
    // its path without equipment.
    timePlayerUpdate(state, nullptr);
}
BENCHMARK(BM_FirstPersonUpdate);

void BM_BareCharacterAndCameraCast(benchmark::State& state)
{
    WalkingPlayer s;
    int i = 0;
    for (auto _ : state) {
        s.walkBack(++i);
        // Speed and input are written again on every pass, as part of the work a controller has to
        // do. 5.0 and forward 1.0 are also what fakeLocomotion hands back in the direct-call
        // benchmark.
        s.body->moveSpeed = 5.0f;
        s.body->moveInput = {0.0f, 1.0f};
        s.body->OnUpdate(kStep);
        benchmark::DoNotOptimize(s.castCamera());
    }
}
BENCHMARK(BM_BareCharacterAndCameraCast);

// A policy that answers every entry: valid records that leave the walk as it is.
uint64_t s_answers = 0;

// Returns the camera's own field of view, so answering does not alter the view.
int32_t fakeView(const SVPlayerEquipmentViewInput* in, SVPlayerEquipmentViewResult* out)
{
    *out = {12, in->cameraFov, 1.0f};
    return 1;
}
// Counting in a global gives the call an effect that the optimizer must keep; the benchmarks read
// the counter after their loops.
void fakeStep(const SVHostAPI*, uint64_t, uint32_t, float)
{
    ++s_answers;
}
void fakeFootstep(const SVHostAPI*, uint64_t, uint32_t, const SVPlayerFootstepSample* s)
{
    s_answers += s->grounded;
}
int32_t fakeHealthView(
    const SVHostAPI*, uint64_t, const SVPlayerHealthViewInput*, SVPlayerHealthViewSample* out)
{
    *out = {};
    return 1;
}
// Never reads its input, which is why the direct-call loop can pass null for it.
int32_t fakeCycle(
    const SVHostAPI*, uint64_t, const SVPlayerEquipmentCycleInput*, SVPlayerEquipmentCycleResult* out)
{
    *out = {};
    out->decision = 2;
    return 1;
}
// Hands the caller's own fire interval back unchanged.
int32_t fakeActions(
    const SVHostAPI*, uint64_t, const SVPlayerEquipmentActionInput* in, SVPlayerEquipmentActionResult* out)
{
    *out = {1, in->fireInterval};
    return 1;
}
int32_t fakeViewmodel(
    const SVHostAPI*, uint64_t, uint64_t, uint64_t, uint32_t, SVPlayerEquipmentViewmodelSample* out)
{
    *out = {0, 0.0f, 0.0f, 1.0f};
    return 1;
}
// Counts only forward movement, so the argument has to be computed and compared on each call.
void fakeMovement(const SVHostAPI*, uint64_t, uint64_t, uint64_t, int32_t, float, float y)
{
    s_answers += y > 0.0f;
}
int32_t fakeInitial(const SVHostAPI*, uint64_t, uint64_t, SVComponentHandle* out)
{
    *out = {0, 0};
    return 1;
}
// Does nothing; it is here to give the binding table's second entry an address.
void fakeDeath(const SVHostAPI*, uint64_t, uint64_t, uint64_t, uint32_t, float)
{
}
int32_t fakeEffect(const SVHostAPI*, uint64_t, const SVPlayerEffectSample* s)
{
    return s->kind != 0;
}
int32_t fakeShake(const SVFirstPersonShakeInput*, SVFirstPersonShakeSample* out)
{
    *out = {};
    return 1;
}
// Echoes pitch and yaw, so the focus answer does not turn the camera.
int32_t fakeFocus(const SVFirstPersonFocusInput* in, SVFirstPersonFocusSample* out)
{
    *out = {in->pitch, in->yaw, 0.0f};
    return 1;
}
// The built-in walk, as a module would answer it: forward at walking speed, standing.
int32_t fakeLocomotion(
    const SVHostAPI*, uint64_t, const SVFirstPersonLocomotionInput* in, SVFirstPersonLocomotionResult* out)
{
    *out = {44, in->moveX, in->moveY, in->walkSpeed, in->capsuleHeight, in->currentEyeHeight, 0.0f, 0.0f, 0,
        0, 0};
    return 1;
}
int32_t fakeTuning(const SVHostAPI*, uint64_t, SVPlayerEquipmentTuning* out)
{
    *out = {0.16f, 100.0f, 10.0f, ~0u, 0};
    return 1;
}

// `version` in each of these tables equals the table's index in the array inside fakePolicy, here
// 3. The two must be changed together. Entries set to nullptr are ones this policy does not
// provide.
const SVPlayerEquipmentViewTable kFakeView {
    .header = {.size = 40, .version = 3},
    .viewSample = &fakeView,
    .clipMap = nullptr,
    .graphMap = nullptr,
};
// `size` is in bytes: 16 is an 8-byte header and one function pointer, and kFakeBinding with its
// two pointers has 24.
const SVPlayerEquipmentStepTable kFakeStep {.header = {.size = 16, .version = 4}, .step = &fakeStep};
const SVPlayerFootstepTable kFakeFootstep {.header = {.size = 16, .version = 5}, .footstep = &fakeFootstep};
const SVPlayerHealthViewTable kFakeHealthView {.header = {.size = 16, .version = 6}, .healthView = &fakeHealthView};
const SVPlayerEquipmentCycleTable kFakeCycle {.header = {.size = 16, .version = 7}, .cycle = &fakeCycle};
const SVPlayerEquipmentActionsTable kFakeActions {.header = {.size = 16, .version = 8}, .actions = &fakeActions};
const SVPlayerViewmodelTable kFakeViewmodel {
    .header = {.size = 32, .version = 9},
    .viewmodel = &fakeViewmodel,
    .movement = &fakeMovement,
    .recoil = nullptr,
};
const SVPlayerEquipmentBindingTable kFakeBinding {
    .header = {.size = 24, .version = 11},
    .initial = &fakeInitial,
    .deathEquipment = &fakeDeath,
};
const SVPlayerEffectTable kFakeEffect {.header = {.size = 16, .version = 13}, .effect = &fakeEffect};
const SVFirstPersonCameraTable kFakeCamera {
    .header = {.size = 24, .version = 14},
    .environment = &fakeShake,
    .focus = &fakeFocus,
};
const SVFirstPersonLocomotionTable kFakeLocomotion {
    .header = {.size = 16, .version = 15},
    .locomotion = &fakeLocomotion,
};
const SVPlayerEquipmentTuningTable kFakeTuning {.header = {.size = 16, .version = 20}, .tuning = &fakeTuning};

// Builds the policy with buildEquipmentPolicy, so that the timed calls go through the module path
// rather than straight to the functions above. The lambda answers a version number with the table
// at that index, so version 15 gives kFakeLocomotion, while 10 and 12 give null. The tables are
// namespace constants, so the pointers stay valid after the lambda's local array is gone.
std::shared_ptr<const FirstPersonController::EquipmentPolicy> fakePolicy(uint64_t owner)
{
    return Modules::Actors::buildEquipmentPolicy("Bench.Hands", owner, nullptr, [](uint32_t version, uint64_t) {
        const void* tables[21] = {nullptr, nullptr, nullptr, &kFakeView, &kFakeStep, &kFakeFootstep,
            &kFakeHealthView, &kFakeCycle, &kFakeActions, &kFakeViewmodel, nullptr, &kFakeBinding, nullptr,
            &kFakeEffect, &kFakeCamera, &kFakeLocomotion, nullptr, nullptr, nullptr, nullptr, &kFakeTuning};
        // The bound matches the array's 21 slots; without it a higher version would read past the
        // end.
        return Modules::Actors::EquipmentPolicyTable {version < 21 ? tables[version] : nullptr, nullptr};
    });
}

void BM_FirstPersonUpdateWithPolicy(benchmark::State& state)
{
    // The temporary shared_ptr lives until the call returns, which covers the whole time the
    // resolver refers to it.
    timePlayerUpdate(state, fakePolicy(1));
    benchmark::DoNotOptimize(s_answers);
}
BENCHMARK(BM_FirstPersonUpdateWithPolicy);

// The bare work plus the entries the controller's frame calls, each once with its record.
void BM_BareWithDirectPolicyCalls(benchmark::State& state)
{
    WalkingPlayer s;
    int i = 0;
    // Data flows through the frame as in a real update: the locomotion answer drives the body, the
    // moved body supplies the footstep's grounded flag, and the same motion goes to the movement
    // entry.
    for (auto _ : state) {
        s.walkBack(++i);
        SVPlayerEquipmentCycleResult cycled {};
        benchmark::DoNotOptimize(fakeCycle(nullptr, 1, nullptr, &cycled));
        fakeStep(nullptr, 1, 2, kStep);
        SVPlayerEquipmentViewmodelSample sample {};
        benchmark::DoNotOptimize(fakeViewmodel(nullptr, 1, 0, 0, 1, &sample));
        // Only fields that matter to the answer are filled. `moveX` stays 0 from the braces, so
        // the result is forward 1 at speed 5, the same walk as in the benchmark without policy
        // calls.
        SVFirstPersonLocomotionInput in {};
        in.size = sizeof(in);
        in.moveY = 1.0f;
        in.walkSpeed = 5.0f;
        in.capsuleHeight = 2.0f;
        in.currentEyeHeight = 1.6f;
        SVFirstPersonLocomotionResult motion {};
        benchmark::DoNotOptimize(fakeLocomotion(nullptr, 1, &in, &motion));
        s.body->moveSpeed = motion.speed;
        s.body->moveInput = {motion.moveX, motion.moveY};
        s.body->OnUpdate(kStep);
        SVPlayerFootstepSample step {};
        // Read after the body's update, so the flag describes this step and not the one before.
        step.grounded = s.body->grounded ? 1 : 0;
        fakeFootstep(nullptr, 1, 1, &step);
        SVPlayerHealthViewInput healthIn {};
        healthIn.kind = 1;
        SVPlayerHealthViewSample healthOut {};
        benchmark::DoNotOptimize(fakeHealthView(nullptr, 1, &healthIn, &healthOut));
        const SVPlayerEquipmentViewInput viewIn {28, 0, 55.0f, 55.0f, 55.0f, 0.0f, 0.4f};
        SVPlayerEquipmentViewResult viewOut {};
        benchmark::DoNotOptimize(fakeView(&viewIn, &viewOut));
        fakeMovement(nullptr, 1, 0, 0, 0, motion.moveX, motion.moveY);
        benchmark::DoNotOptimize(s.castCamera());
        const SVPlayerEffectSample effect {44, 2, {}, kStep, {}};
        benchmark::DoNotOptimize(fakeEffect(nullptr, 1, &effect));
    }
    // Making the counter observable keeps the increments in fakeStep, fakeFootstep and
    // fakeMovement from being dropped.
    benchmark::DoNotOptimize(s_answers);
}
BENCHMARK(BM_BareWithDirectPolicyCalls);

} // namespace

BENCHMARK_MAIN();
