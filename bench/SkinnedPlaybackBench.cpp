// One skinned character's frame: the renderer's own playback (clip steps,
// root motion, hierarchy IK) and the same renderer driven by an animator.

#include "Animation/AnimationClip.h"
#include "Animation/AnimationLocalPose.h"
#include "Animation/Skeleton.h"
#include "Core/Time.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Animation/IKConstraint.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;
using Math::Matrix4x4;

namespace {

// Builds one synthetic walking character and times several ways of producing its pose.
// BM_OwnPlayback and BM_AnimatorDriven advance the components by kStep per iteration and read the
// renderer's bone matrices, while the two SamplePose benchmarks leave the components idle and
// sample the clip at a time they advance themselves. setUpCharacter gives them all the same kind
// of skeleton and clip, so a pair differs by the path taken and not by its data. The two stepping
// benchmarks also change the global fixed time step and put the saved value back at the end.
constexpr float kStep = 1.0f / 60.0f;

/// Hips and a spine of `spine` bones under a static Armature, two three-bone
/// legs; a one-second walk that moves the hips and bends every bone.
void setUpCharacter(SkinnedMeshRenderer& renderer, int spine)
{
    auto skeleton = std::make_shared<Skeleton>();
    std::vector<Matrix4x4> global;
    const auto add = [&](const std::string& name, int32_t parent, Math::Vector3 offset) {
        const Matrix4x4 local = Matrix4x4::Translation(offset);
        // A parent has to be added before its children, because its model-space matrix is read
        // from global here. The hips end up at y = 1.6 and the first spine bone at 1.7.
        global.push_back(parent >= 0 ? global[size_t(parent)] * local : local);
        return skeleton->addBone(name, parent, local, global.back().inversed());
    };
    add("Armature", -1, {0, 0, 0});
    const int32_t hips = add("mixamorig:Hips", 0, {0, 1.6f, 0});
    int32_t parent = hips;
    // Two bones precede the spine and six leg bones follow it, so the total is spine + 8: 12 bones
    // for an argument of 4, 68 for 60.
    for (int i = 0; i < spine; ++i)
        parent = add("mixamorig:Spine" + std::to_string(i), parent, {0, 0.1f, 0});
    for (const char* side : {"Left", "Right"}) {
        const int32_t up = add(std::string("mixamorig:") + side + "UpLeg", hips, {0.2f, 0, 0});
        // The knee is bent at rest. Both segments have length 1 (0.64 + 0.36), and their z offsets
        // cancel, which leaves the foot 1.6 below the hip joint, at y = 0.
        const int32_t leg = add(std::string("mixamorig:") + side + "Leg", up, {0, -0.8f, 0.6f});
        add(std::string("mixamorig:") + side + "Foot", leg, {0, -0.8f, -0.6f});
    }
    renderer.setSkeleton(skeleton);

    auto walk = std::make_shared<AnimationClip>();
    walk->ticksPerSecond = 30.0f;
    walk->durationTicks = 30.0f;
    for (const Bone& bone : skeleton->bones) {
        AnimationChannel channel;
        channel.boneName = bone.name;
        // Every position key repeats the bind translation, so only the rotations vary over the
        // clip.
        const Math::Vector3 t = bone.localBind.getTranslation();
        for (int k = 0; k <= 30; k += 5) {
            // The angle alternates between 0 and 0.25 radians: k = 5 gives 0.25, k = 10 gives 0.
            // The keys at 0 and 30 are therefore equal and the loop has no jump.
            const float a = 0.05f * float(k % 10);
            channel.positionKeys.push_back({float(k), t});
            channel.rotationKeys.push_back({float(k), Math::Quaternion::FromAxisAngle({1, 0, 0}, a)});
        }
        walk->addChannel(channel);
    }
    renderer.setAnimationClips({walk});
    renderer.playing = true;
    renderer.rootMotionEnabled = true;
    renderer.prewarmAnimationBuffers();
}

void BM_OwnPlayback(benchmark::State& state)
{
    // The step is a process-wide static shared by the benchmarks in this program, so it is saved
    // here and restored after the loop.
    const float saved = Time::s_FixedDeltaTime;
    Time::s_FixedDeltaTime = kStep;
    Entity character("Character");
    auto* renderer = character.addComponent<SkinnedMeshRenderer>();
    setUpCharacter(*renderer, int(state.range(0)));
    auto* constraint = character.addComponent<IKConstraint>();
    constraint->setBones("mixamorig:LeftUpLeg", "mixamorig:LeftLeg", "mixamorig:LeftFoot");
    // The target is about 1.26 from the resting hip joint at (0.2, 1.6, 0), well inside the leg's
    // full length of 2, so the solver has to bend the knee.
    constraint->target = {0.2f, 0.4f, 0.4f};
    for (auto _ : state) {
        renderer->OnUpdate(kStep);
        benchmark::DoNotOptimize(renderer->boneMatrices.data());
    }
    Time::s_FixedDeltaTime = saved;
}
BENCHMARK(BM_OwnPlayback)->Arg(4)->Arg(60);

void BM_AnimatorDriven(benchmark::State& state)
{
    const float saved = Time::s_FixedDeltaTime;
    Time::s_FixedDeltaTime = kStep;
    Entity character("Character");
    auto* renderer = character.addComponent<SkinnedMeshRenderer>();
    setUpCharacter(*renderer, int(state.range(0)));
    auto* animator = character.addComponent<Animator>();
    animator->setStates({{"Walk", 0, 1.0f, true, AnimatorState::ClipState, -1}});
    animator->OnCreate();
    for (auto _ : state) {
        // The animator goes first so that the renderer works from this step's pose and not the
        // previous one.
        animator->OnUpdate(kStep);
        renderer->OnUpdate(kStep);
        benchmark::DoNotOptimize(renderer->boneMatrices.data());
    }
    Time::s_FixedDeltaTime = saved;
}
BENCHMARK(BM_AnimatorDriven)->Arg(4)->Arg(60);

// A module's model-space pose of the 68-bone walk through "Solvarin.Animation" against the same
// sampling called directly, its matrices copied into an array of the table's layout.
constexpr int kWalkSpine = 60;

void BM_SamplePoseTable(benchmark::State& state)
{
    ModuleHost::ExecutionScope scope;
    Scene scene("Bench");
    Entity* character = scene.createEntity("Character");
    setUpCharacter(*character->addComponent<SkinnedMeshRenderer>(), kWalkSpine);
    const uint64_t handle = handleFor(character);
    const auto* api = static_cast<const SVAnimationService*>(ModuleHost::queryService("Solvarin.Animation", 1));
    // One matrix per bone: armature, hips, 60 spine bones and 6 leg bones.
    std::vector<SVMatrix4> matrices(68);
    size_t count = 0;
    float t = 0.0f;
    for (auto _ : state) {
        // The test comes before the addition, so t may reach or slightly pass 1.0 before it
        // returns to 0. BM_SamplePoseDirect steps through the same times.
        t = t < 1.0f ? t + kStep : 0.0f;
        if (api->samplePose(handle, 0, t, 1, SV_POSE_MODEL, matrices.data(), matrices.size(), &count) != 1)
            state.SkipWithError("samplePose refused");
        benchmark::DoNotOptimize(matrices.data());
    }
    // Runs while the scene is still alive, since the local Scene is destroyed only when the
    // function returns.
    ModuleHost::forgetScene(&scene);
}
BENCHMARK(BM_SamplePoseTable);

void BM_SamplePoseDirect(benchmark::State& state)
{
    Entity character("Character");
    auto* renderer = character.addComponent<SkinnedMeshRenderer>();
    setUpCharacter(*renderer, kWalkSpine);
    AnimationLocalPose pose;
    std::vector<Matrix4x4> global;
    std::vector<SVMatrix4> matrices(68);
    float t = 0.0f;
    for (auto _ : state) {
        t = t < 1.0f ? t + kStep : 0.0f;
        SampleLocalPose(*renderer->skeleton, renderer->clips[0].get(), t, true, pose);
        BuildGlobalPose(*renderer->skeleton, pose, global);
        // Copying raw bytes relies on both matrix types having the same size and layout, and on
        // global holding no more than the 68 matrices allocated above.
        std::memcpy(static_cast<void*>(matrices.data()), global.data(), global.size() * sizeof(SVMatrix4));
        benchmark::DoNotOptimize(matrices.data());
    }
}
BENCHMARK(BM_SamplePoseDirect);

} // namespace

BENCHMARK_MAIN();
