// `Health::applyDamage` on an entity with 8 enabled components whose `OnDamageImpact` reads the record,
// beside a bare function doing the same essential work inside the same `Scene::IterationScope`: copy
// the record into a stored record, raise a counter, lower the health and call `OnDamageImpact` on the
// same components through `Entity::notifyDamageImpact`. A bare loop of the eight calls alone is shown
// for scale.
//
// One pose-callback step of an 11-part powered rig on a 65-bone skeleton beside a bare function making the
// same ragdoll calls, per-bone matrix products and per-part quaternion blends from the same precomputed part
// offsets.
#include "Animation/Skeleton.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Quaternion.h"
#include "Gameplay/Damage/BallisticImpactContext.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Damage/SkeletalRigRuntime.h"
#include "Gameplay/Shared/GameplayMath.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

// Becomes the length of the integer sequence in `Target`, so the readers are `Reader<0>` to
// `Reader<7>`: eight distinct types rather than eight copies of one.
constexpr int kReaders = 8;

/// Reads the fields a damage reaction looks at.
template<int Kind> class Reader : public Component {
public:
    // The "Reader" prefix is relied on by `BM_BareNotifyLoop`, which picks out these components by
    // name; `Reader<3>` reports "Reader3". Changing it here alone would leave that loop with
    // nothing to call.
    std::string getTypeName() const override { return "Reader" + std::to_string(Kind); }
    // Inside the template `Reader` means `Reader<Kind>`, so each kind has its own type index.
    std::type_index getTypeIndex() const override { return std::type_index(typeid(Reader)); }
    uint64_t getFastTypeId() const override { return ComponentFastTypeId<Reader>(); }

    void OnDamageImpact(const BallisticImpactContext& impact) override
    {
        // The sum has no use of its own. Handing it and the region to `DoNotOptimize` forces the
        // compiler to keep the field reads, without which the body could shrink to nothing.
        float sum = impact.damage + impact.point.x + impact.direction.z + impact.energy;
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(impact.region);
    }
};

// The fold over the comma operator runs left to right, so the components are added in the order of
// the sequence, 0 first.
template<int... Kinds> void addReaders(Entity& entity, std::integer_sequence<int, Kinds...>)
{
    (entity.addComponent<Reader<Kinds>>(), ...);
}

/// A scene with one started entity: a health that never dies (its minimum holds) and eight readers.
struct Target {
    // The initializers build on one another: the scene creates the entity and the entity creates
    // the health. The declaration order therefore has to stay scene, entity, health.
    Scene scene {"DamageBench"};
    Entity* entity = scene.createEntity("Target");
    Health* health = entity->addComponent<Health>();
    BallisticImpactContext impact;

    Target()
    {
        addReaders(*entity, std::make_integer_sequence<int, kReaders>());
        // The same 50 is the floor in `BM_BareDamage`; change both together, or the two sides stop
        // doing like work.
        health->setMinimumHealth(50.0f);
        // No scene update runs in this benchmark, so the started state is set by hand.
        health->markStarted(true);
        impact.hitEntity = entity;
        impact.hitName = "Target";
        impact.damage = 1.0f;
        impact.region = DamageRegions::Torso;
    }
};

void BM_HealthApplyDamage(benchmark::State& state)
{
    Target t;
    for (auto _ : state)
        benchmark::DoNotOptimize(t.health->applyDamage(t.impact));
    // Reports how many hits were counted, to be read beside the bare benchmark's counter, which
    // rises by one per iteration.
    state.counters["revision"] = double(t.health->getDamageRevision());
}
BENCHMARK(BM_HealthApplyDamage);

void BM_BareDamage(benchmark::State& state)
{
    Target t;
    // A separate record, so that the copy made for each hit is a real one and the readers are
    // given the copy, not the source.
    BallisticImpactContext stored;
    uint64_t revision = 0;
    float current = 100.0f;
    for (auto _ : state) {
        // Opened anew for each hit, inside the timed loop, so that entering and leaving the scope
        // is part of the measured cost.
        Scene::IterationScope scope(t.scene);
        stored = t.impact;
        ++revision;
        // Falls 100, 99, 98 and so on to 50 after fifty iterations; from then on max(49, 50) keeps
        // it at 50, so nearly all of a long run measures the clamped case.
        current = std::max(current - t.impact.damage, 50.0f);
        t.entity->notifyDamageImpact(stored);
        benchmark::DoNotOptimize(current);
    }
    state.counters["revision"] = double(revision);
}
BENCHMARK(BM_BareDamage);

void BM_BareNotifyLoop(benchmark::State& state)
{
    Target t;
    // Collected before timing starts, so the loop pays for neither the name test nor the search.
    // The pointers are borrowed from the entity and stay usable while `t` lives.
    std::vector<Component*> readers;
    for (const auto& c : t.entity->getComponents())
        if (c->getTypeName().rfind("Reader", 0) == 0)
            readers.push_back(c.get());
    for (auto _ : state)
        for (Component* c : readers)
            c->OnDamageImpact(t.impact);
}
BENCHMARK(BM_BareNotifyLoop);


constexpr float kFrame = 1.0f / 60.0f;
constexpr int kBones = 65;

// A module with neutral answers: an impact's strength comes back unchanged and no parameter is
// ever supplied, so the output value of `readParameter` is left as the caller had it.
struct NoModule : SkeletalRigModule {
    float impactStrength(float amount, float) override { return amount; }
    bool readParameter(const char*, double&) override { return false; }
    void corpseTaken() override {}
};

float strength(float amount, float) { return amount; }

// The first two names in each row are bones built by `skeleton()`, so renaming a bone there means
// renaming it here. The third number is the row of the part it hangs from, -1 for the root:
// LeftForeArm names row 3, LeftArm. Parents stand before their children.
const SVSkeletalRigPart kParts[] = {
    {"Hips", "Spine", -1, 0.9f, 12.0f, 30.0f, 20.0f, 0, 1, 0},
    {"Spine2", "Head", 0, 0.8f, 14.0f, 35.0f, 25.0f, 0, 1, 0},
    {"Head", "Head", 1, 1.2f, 5.0f, 40.0f, 30.0f, 0, 1, 0},
    {"LeftArm", "LeftForeArm", 1, 0.3f, 2.5f, 70.0f, 40.0f, 0, 1, -1},
    {"LeftForeArm", "LeftHand", 3, 0.28f, 1.8f, 60.0f, 35.0f, 0, 1, -1},
    {"RightArm", "RightForeArm", 1, 0.3f, 2.5f, 70.0f, 40.0f, 0, 1, 1},
    {"RightForeArm", "RightHand", 5, 0.28f, 1.8f, 60.0f, 35.0f, 0, 1, 1},
    {"LeftUpLeg", "LeftLeg", 0, 0.32f, 7.0f, 45.0f, 25.0f, 0, 1, -1},
    {"LeftLeg", "LeftFoot", 7, 0.28f, 4.0f, 40.0f, 20.0f, 0, 1, -1},
    {"RightUpLeg", "RightLeg", 0, 0.32f, 7.0f, 45.0f, 25.0f, 0, 1, 1},
    {"RightLeg", "RightFoot", 9, 0.28f, 4.0f, 40.0f, 20.0f, 0, 1, 1},
};

SVSkeletalRigProfile profile()
{
    SVSkeletalRigProfile p {};
    p.size = sizeof(SVSkeletalRigProfile);
    // Must equal the number of rows in `kParts`, since the profile carries only a bare pointer to
    // the table.
    p.partCount = 11;
    p.parts = kParts;
    p.ragdollDelay = 0.4f;
    p.heavyRagdollDelay = 0.1f;
    p.heavyEnergy = 2000.0f;
    p.poweredDelay = 0.05f;
    p.poweredRamp = 30.0f;
    p.followWeight = 0.8f;
    p.impulseBudget = 60.0f;
    p.impactStrength = &strength;
    return p;
}

/// The 16 humanoid bones, then 49 finger and toe bones hanging from the hands, feet and head.
std::shared_ptr<Skeleton> skeleton()
{
    // `at` is the joint's position in model space, not relative to its parent; the relative offset
    // is worked out when the bone is added.
    struct Bone {
        std::string name;
        int parent;
        Math::Vector3 at;
    };
    std::vector<Bone> bones {{"Hips", -1, {0, 1.0f, 0}}, {"Spine", 0, {0, 1.12f, 0}}, {"Spine2", 1, {0, 1.38f, 0}},
        {"Head", 2, {0, 1.6f, 0}}, {"LeftArm", 2, {-0.2f, 1.45f, 0}}, {"LeftForeArm", 4, {-0.48f, 1.45f, 0}},
        {"LeftHand", 5, {-0.74f, 1.45f, 0}}, {"RightArm", 2, {0.2f, 1.45f, 0}}, {"RightForeArm", 7, {0.48f, 1.45f, 0}},
        {"RightHand", 8, {0.74f, 1.45f, 0}}, {"LeftUpLeg", 0, {-0.1f, 0.95f, 0}}, {"LeftLeg", 10, {-0.1f, 0.5f, 0}},
        {"LeftFoot", 11, {-0.1f, 0.08f, 0}}, {"RightUpLeg", 0, {0.1f, 0.95f, 0}}, {"RightLeg", 13, {0.1f, 0.5f, 0}},
        {"RightFoot", 14, {0.1f, 0.08f, 0}}};
    // Indices into the list above: left hand, right hand, left foot, right foot, head. Reordering
    // the named bones would hang the extra ones elsewhere.
    const int ends[] = {6, 9, 12, 15, 3};
    // Adds bones until there are 65, so `i` runs from 0 to 48. Parents are always one of the five
    // ends, never another extra bone, so these chains are one bone long.
    for (int i = 0; static_cast<int>(bones.size()) < kBones; ++i) {
        const int parent = ends[i % 5];
        // Spreads the extras on a small grid so that they do not coincide: `i` = 48 hangs from
        // bone 15, offset by 0.06 in x, -0.02 in y and 0.06 in z.
        const Math::Vector3 at = bones[parent].at + Math::Vector3(0.01f * float(i % 7), -0.02f, 0.01f * float(i / 7));
        bones.push_back({"Extra" + std::to_string(i), parent, at});
    }
    auto s = std::make_shared<Skeleton>();
    for (const Bone& b : bones) {
        const Math::Vector3 parentAt = b.parent >= 0 ? bones[b.parent].at : Math::Vector3::Zero;
        // The bind pose has no rotation, so translations suffice. The local one is the difference
        // of two model positions, for LeftForeArm -0.48 - (-0.2) = -0.28 in x, and the inverse
        // bind simply moves the joint back to the origin.
        s->addBone(b.name, b.parent, Math::Matrix4x4::Translation(b.at - parentAt), Math::Matrix4x4::Translation(-b.at));
    }
    return s;
}

/// A living creature whose rig runs a powered reaction that never ramps out.
struct PoweredCreature {
    Scene scene {"Damage"};
    Entity* entity = scene.createEntity("Zombie");
    SkinnedMeshRenderer* renderer = nullptr;
    std::unique_ptr<SkeletalRigRuntime> rig;
    SVSkeletalRigProfile rigProfile = profile();

    PoweredCreature()
    {
        entity->addComponent<Health>();
        renderer = entity->addComponent<SkinnedMeshRenderer>();
        renderer->setSkeleton(skeleton());
        // One identity per bone means that no vertex is moved from the bind pose, which gives the
        // rig a defined pose to start from.
        renderer->boneMatrices.assign(renderer->skeleton->bones.size(), Math::Matrix4x4(1.0f));
        rig = std::make_unique<SkeletalRigRuntime>(rigProfile, std::make_unique<NoModule>());
        rig->entity = entity;
        // The order matters: the rig gets its entity, updates once, takes the hit and then makes a
        // pose step. Both benchmarks check `powered` afterwards to see that this sequence did
        // start the reaction.
        rig->OnUpdate(kFrame);
        BallisticImpactContext hit;
        hit.damage = 10.0f;
        hit.point = {0, 1.3f, 0};
        hit.direction = {0, 0, -1};
        rig->intakeImpact(hit);
        rig->poseStep(kFrame);
    }
};

// Takes the rotation from the matrix axes, with the negated z column as the forward direction and
// the y column as up. An identity matrix thus passes forward (0, 0, -1) and up (0, 1, 0).
Math::Quaternion orientation(const Math::Matrix4x4& m)
{
    const Math::Vector4 z = m.column(2);
    const Math::Vector4 y = m.column(1);
    return Math::Quaternion::LookRotation({-z.x, -z.y, -z.z}, {y.x, y.y, y.z}).normalized();
}

void BM_RigPoseStep(benchmark::State& state)
{
    PoweredCreature creature;
    if (!creature.rig->powered) {
        state.SkipWithError("no powered reaction");
        return;
    }
    for (auto _ : state) {
        // Put back before each step so that the reaction's clock does not add up over the
        // iterations and every step is measured at the same point of the reaction.
        creature.rig->poweredTime = 0.0f;
        creature.rig->poseStep(kFrame);
        benchmark::DoNotOptimize(creature.renderer->boneMatrices.data());
    }
}
BENCHMARK(BM_RigPoseStep);

// The same ragdoll calls and arithmetic written out over the rig's own precomputed tables.
void BM_RigPoseStepBare(benchmark::State& state)
{
    PoweredCreature creature;
    if (!creature.rig->powered) {
        state.SkipWithError("no powered reaction");
        return;
    }
    const SkeletalRigRuntime& rig = *creature.rig;
    PhysicsWorld& world = *creature.scene.getPhysicsWorld();
    const Skeleton& bones = *creature.renderer->skeleton;
    const size_t boneCount = bones.bones.size();
    const size_t partCount = rig.partBone.size();
    // Allocated once outside the timed loop. `parts` alone starts empty, because
    // `getRagdollTransforms` fills it.
    std::vector<Math::Matrix4x4> bindWorld(boneCount), inverseOffset(partCount), animated(boneCount),
        targets(partCount), parts, final(partCount), skin(boneCount);
    for (size_t j = 0; j < boneCount; ++j)
        bindWorld[j] = bones.bones[j].inverseBind.inversed();
    for (size_t i = 0; i < partCount; ++i)
        inverseOffset[i] = rig.partOffset[i].inversed();
    const Math::Matrix4x4 rootInverse = bones.globalInverse.inversed();
    for (auto _ : state) {
        const Math::Matrix4x4& entityWorld = creature.entity->getTransform()->getWorldMatrix();
        const Math::Matrix4x4 root = entityWorld * rootInverse;
        for (size_t j = 0; j < boneCount; ++j)
            animated[j] = root * creature.renderer->boneMatrices[j] * bindWorld[j];
        for (size_t i = 0; i < partCount; ++i)
            targets[i] = animated[rig.partBone[i]] * inverseOffset[i];
        // The targets have to be handed over before the transforms are read back, as in a driven
        // step.
        world.driveRagdollPose(rig.ragdollId, targets, kFrame, 0.0f);
        world.getRagdollTransforms(rig.ragdollId, parts);
        for (size_t i = 0; i < partCount; ++i) {
            const Math::Matrix4x4& b = animated[rig.partBone[i]];
            const Math::Matrix4x4 q = parts[i] * rig.partOffset[i];
            const Math::Quaternion qa = orientation(b);
            const Math::Quaternion qp = orientation(q);
            // 0.8 is the profile's `followWeight`, written out here and again for the position;
            // all three have to agree for the comparison to hold. A body 0.1 away from its
            // animated bone pulls the result 0.08 towards itself.
            const Math::Quaternion blend = slerpShortest(qa, qp, 0.8f);
            const Math::Vector3 d = q.getTranslation() - b.getTranslation();
            final[i] = Math::Matrix4x4::TRS(b.getTranslation() + d * 0.8f, blend, Math::Vector3::One);
        }
        const Math::Matrix4x4 toMesh = bones.globalInverse * entityWorld.inversed();
        for (size_t j = 0; j < boneCount; ++j) {
            // Each bone follows the part it is assigned to, so the entry must be a valid part
            // index. Cancelling the part bone's animated matrix leaves the bone's pose relative to
            // it, which then rides on the blended matrix. For the part's own bone the product
            // reduces to `final[k]`.
            const int k = rig.bonePart[j];
            skin[j] = toMesh * (final[k] * animated[rig.partBone[k]].inversed() * animated[j])
                * bones.bones[j].inverseBind;
        }
        creature.renderer->applyBoneMatrices(skin);
        benchmark::DoNotOptimize(creature.renderer->boneMatrices.data());
    }
}
BENCHMARK(BM_RigPoseStepBare);

} // namespace

BENCHMARK_MAIN();
