/*
 * Drives the runtime's delayed cuts from a queued entry to the finished limb and checks what is
 * left on the creature, in the scene and in the module. CutCreature supplies tube arms in a small
 * scene, and a cut is written straight into the runtime's pending list, so no impact has to be
 * judged first. Calling updatePendingDismemberments then ages that list and carries out what is
 * due. CutModule sits behind the runtime and keeps what it is told, for the tests to compare. Arms
 * are added before bind, and queue needs the runtime that bind creates.
 */
#include "Gameplay/Damage/RegionalDamageRuntime.h"

#include "SkinnedCylinder.h"

#include "Gameplay/Damage/Dismemberment.h"
#include "Gameplay/Damage/Health.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Core/Math/Quaternion.h"
#include "Support/GPUTestContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

struct Dismembered {
    uint32_t region, left, mask;
};

/// Records the cut callbacks and the values a part's component receives.
struct CutModule : RegionalDamageModule {
    std::vector<Dismembered> dismemberedCalls;
    // Values in the order they arrived. A refused field is not added, but those before it stay.
    std::vector<std::pair<std::string, SVValue>> written;
    std::string componentType;
    // Name of the field at which equipDetachedPart gives up, to play a component that rejects a
    // value.
    std::string refuseField;
    // Runs inside the callback, while the runtime is still walking its pending list, so a test can
    // change that list from within.
    std::function<void()> onDismembered;

    bool judgeImpact(const SVRegionalImpact&, SVRegionalImpactResult&) override { return false; }
    bool mobility(SVRegionalMobility&) override { return true; }
    void recover() override {}
    void update(float) override {}
    void dismembered(uint32_t region, uint32_t left, uint32_t mask) override
    {
        // Recorded before the hook runs, so the call is counted whatever the hook does to the
        // runtime.
        dismemberedCalls.push_back({region, left, mask});
        if (onDismembered)
            onDismembered();
    }
    bool classify(float, float, uint32_t&) override { return false; }
    bool impactSound(const SVRegionalImpactSound&) override { return false; }
    // Takes the values one at a time and stops at refuseField with false. Refusing "lifetime",
    // which comes last, therefore leaves "impulse" and the others readable although the part is
    // given up.
    bool equipDetachedPart(Entity*, const std::string& typeName,
        const std::vector<std::pair<std::string, SVValue>>& values) override
    {
        componentType = typeName;
        for (const auto& value : values) {
            if (value.first == refuseField)
                return false;
            written.push_back(value);
        }
        return true;
    }
};

// Height of the cut, given to both the skeleton and the tube so that the joint and the skinning
// border agree.
constexpr float kCut = 1.0f;

/// A creature with one skinned arm (a tube cut across at y = 1 by "LeftForeArm") and the runtime.
struct CutCreature {
    // Declaration order matters: entity is created from scene, and because members are destroyed
    // in reverse, the runtime goes before the scene that holds its entity.
    Scene scene {"Cuts"};
    Entity* entity = scene.createEntity("Zombie");
    CutModule* module = nullptr;
    std::unique_ptr<RegionalDamageRuntime> runtime;

    // Hangs one tube under the creature as its own child entity. The segment count sets how many
    // vertices it has, which decides the primary renderer, and the offset lets a test tell two
    // arms apart by position.
    SkinnedMeshRenderer* addArm(const char* name, uint32_t segments, const Math::Vector3& at = {})
    {
        Entity* child = scene.createEntity(name);
        child->getTransform()->setParent(entity->getTransform(), false);
        child->getTransform()->setLocalPosition(at);
        auto* renderer = child->addComponent<SkinnedMeshRenderer>();
        renderer->setSkeleton(TestMeshes::armSkeleton(kCut));
        renderer->setMesh(TestMeshes::skinnedCylinder(segments, 6, 2.0f, kCut));
        renderer->setMaterial(0, std::make_shared<Material>("Skin"));
        return renderer;
    }

    void bind()
    {
        auto fake = std::make_unique<CutModule>();
        // The raw pointer has to be taken before the move, which leaves fake empty. The runtime
        // holds the module from then on, so this pointer is good only as long as the runtime
        // lives.
        module = fake.get();
        runtime = std::make_unique<RegionalDamageRuntime>(entity, 7, std::move(fake), nullptr, nullptr, nullptr);
        runtime->detachedPartComponent = "SampleGame.Limb";
        runtime->bindDependencies();
    }

    // Adds an entry as if an impact had already been judged. The defaults give damage 35 along +X
    // and a delay of 0.22 s, which a single 0.3 s update exceeds.
    void queue(const std::string& bone = "LeftForeArm", float delay = 0.22f, uint32_t mask = 0x4)
    {
        RegionalDamageRuntime::PendingDismemberment cut;
        cut.impact.region = 3;
        cut.impact.damage = 35.0f;
        cut.impact.point = {0.0f, 1.5f, 0.0f};
        cut.impact.direction = {1.0f, 0.0f, 0.0f};
        cut.regionMask = mask;
        cut.boneName = bone;
        cut.left = true;
        cut.delay = delay;
        runtime->pending.push_back(cut);
        // The mask is reserved together with the entry, since retiring the entry is expected to
        // release these bits again.
        runtime->severedMask |= mask;
    }

    std::vector<Entity*> parts() const
    {
        std::vector<Entity*> out;
        for (const auto& e : scene.getEntities())
            if (e->getName() == "Detached limb" && !e->isDestroyed())
                out.push_back(e.get());
        return out;
    }

    // Returns the first vector recorded under the name. A missing name marks the test as failed
    // but does not stop it, and yields a default vector, so a caller's own comparison may fail as
    // well.
    Math::Vector3 written(const std::string& name) const
    {
        for (const auto& [field, value] : module->written)
            if (field == name)
                return {value.vector[0], value.vector[1], value.vector[2]};
        ADD_FAILURE() << "no value " << name;
        return {};
    }
};

} // namespace

TEST(RegionalDamageDismemberment, AnEntryIsCarriedOutOnceItsDelayHasPassed)
{
    struct Case {
        const char* name;
        std::vector<float> steps;
        bool carriedOut;
        float delay = 0.22f;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // With a delay of 0.22, two steps reach 0.2 and a third reaches 0.3. The value 0.25 is exact
    // in binary, so that case tests equality itself, while 0.2500001f is a few float steps above
    // 0.25 and must still wait.
    const Case cases[] = {
        {"two 0.1 s updates", {0.1f, 0.1f}, false},
        {"three 0.1 s updates", {0.1f, 0.1f, 0.1f}, true},
        {"negative and NaN steps do not age", {0.2f, -1.0f, nan}, false},
        {"one long step", {0.3f}, true},
        {"elapsed reaching the delay exactly", {0.25f}, true, 0.25f},
        {"elapsed just short of the delay", {0.25f}, false, 0.2500001f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutCreature creature;
        creature.addArm("Body", 12);
        creature.bind();
        creature.queue("LeftForeArm", c.delay);
        for (const float step : c.steps)
            creature.runtime->updatePendingDismemberments(step);
        // Three views of the same event have to agree: the entry is gone, the module was told
        // once, and the reserved bits are free again. While the entry waits, 0x4 stays set.
        EXPECT_EQ(creature.runtime->pending.empty(), c.carriedOut);
        EXPECT_EQ(creature.module->dismemberedCalls.size(), c.carriedOut ? 1u : 0u);
        EXPECT_EQ(creature.runtime->severedMask, c.carriedOut ? 0u : 0x4u);
    }
}

TEST(RegionalDamageDismemberment, ACutCapsTheLiveMeshAndSpawnsALaunchedPart)
{
    CutCreature creature;
    SkinnedMeshRenderer* arm = creature.addArm("Body", 12);
    // Holding the original keeps it alive for the comparisons below. The cut is expected to give
    // the renderer another mesh object, not to edit this one, which could be shared and is needed
    // for the reset.
    const std::shared_ptr<Mesh> uncut = arm->mesh;
    creature.bind();
    creature.queue();
    creature.runtime->updatePendingDismemberments(0.3f);

    ASSERT_NE(arm->mesh, uncut);
    EXPECT_EQ(arm->mesh->name, "Arm_dismembered");
    // Repeats the split on the uncut mesh to get the expected counts independently of the runtime.
    // Index 2 is the bone that the queued name "LeftForeArm" refers to.
    const Dismemberment::Split split = Dismemberment::split(*uncut, *arm->skeleton, 2);
    const auto loops = Dismemberment::boundaryLoops(split.edgeUsage);
    ASSERT_EQ(loops.size(), 1u);
    const size_t n = loops[0].size();
    // The cap adds 39 indices, or 13 triangles, per point of the boundary loop. For this
    // 12-segment tube the loop has 24 points, so 936 indices follow the live ones. A change to the
    // cap's ring layout changes this factor here and for the part below.
    EXPECT_EQ(arm->mesh->indices.size(), split.liveIndices.size() + 39 * n);
    // Cap vertices need weights too, or the live mesh would no longer have one weight entry per
    // vertex.
    EXPECT_EQ(arm->mesh->skinWeights.size(), arm->mesh->vertices.size());
    // Slot 0 keeps the skin and the tissue is appended as slot 1, which is the slot the last
    // submesh, the cap, has to name.
    ASSERT_EQ(arm->materials.size(), 2u);
    ASSERT_TRUE(arm->materials[1]);
    EXPECT_EQ(arm->materials[1], creature.runtime->cutMaterial);
    EXPECT_EQ(arm->mesh->submeshes.back().materialIndex, 1u);
    ASSERT_EQ(creature.runtime->meshStates.size(), 1u);
    // The record keeps the uncut mesh, which resetTrauma hands back at the end of this test.
    EXPECT_EQ(creature.runtime->meshStates[0].uncutMesh, uncut);

    const Material& tissue = *creature.runtime->cutMaterial;
    EXPECT_EQ(tissue.name, "Cut tissue");
    EXPECT_FLOAT_EQ(tissue.roughness, 0.32f);
    EXPECT_FLOAT_EQ(tissue.clearcoat, 0.18f);
    EXPECT_FLOAT_EQ(tissue.ior, 1.34f);
    EXPECT_TRUE(tissue.twoSided);

    const std::vector<Entity*> parts = creature.parts();
    ASSERT_EQ(parts.size(), 1u);
    Entity* part = parts[0];
    EXPECT_TRUE(part->isTransient());
    auto* meshRenderer = part->getComponent<MeshRenderer>();
    ASSERT_TRUE(meshRenderer && meshRenderer->getMesh());
    EXPECT_EQ(meshRenderer->getMesh()->name, "Arm_detached_part");
    EXPECT_EQ(meshRenderer->getMesh()->indices.size(), split.detachedIndices.size() + 39 * n);
    // The part takes over the same slot list, so the slot numbers in its submeshes mean the same
    // materials as on the live arm.
    EXPECT_EQ(meshRenderer->getMaterials(), arm->materials);
    auto* collider = part->getComponent<PhysicsCollider>();
    ASSERT_TRUE(collider);
    EXPECT_EQ(collider->getShapeType(), PhysicsCollider::ShapeType::Mesh);
    EXPECT_EQ(collider->surfaceId, PhysicsCollider::SurfaceType::Flesh);
    EXPECT_EQ(collider->ignoredEntity, creature.entity->getUUID());
    EXPECT_FLOAT_EQ(collider->getFriction(), 0.72f);
    auto* body = part->getComponent<Rigidbody>();
    ASSERT_TRUE(body);
    EXPECT_EQ(body->getType(), RigidbodyType::Dynamic);
    EXPECT_FLOAT_EQ(body->getMass(), 3.6f);
    EXPECT_TRUE(body->getContinuousCollision());
    // The part sits on the centroid of the detached (upper) vertices.
    EXPECT_GT(part->getTransform()->getPosition().y, kCut);

    EXPECT_EQ(creature.module->componentType, "SampleGame.Limb");
    std::vector<std::string> names;
    for (const auto& [name, value] : creature.module->written)
        names.push_back(name);
    // The order is compared as well, because the checks below pick entries by position: 0 is the
    // impulse and 5 the lifetime.
    EXPECT_EQ(names, (std::vector<std::string> {"impulse", "worldPoint", "linear", "angular", "referencePoint",
                         "lifetime"}));
    EXPECT_EQ(creature.module->written[0].second.kind, 5u);
    EXPECT_EQ(creature.module->written[5].second.kind, 3u);
    EXPECT_DOUBLE_EQ(creature.module->written[5].second.number, 14.0);
    // The impact points along +X, so the whole impulse shows in x: 4 + 0.08 x 35 = 6.8.
    EXPECT_NEAR(creature.written("impulse").x, 4.0f + 0.08f * 35.0f, 1e-5f);
    ASSERT_EQ(creature.module->dismemberedCalls.size(), 1u);
    EXPECT_EQ(creature.module->dismemberedCalls[0].region, 3u);
    EXPECT_EQ(creature.module->dismemberedCalls[0].left, 1u);
    EXPECT_EQ(creature.module->dismemberedCalls[0].mask, 0x4u);

    // Resetting puts the very same mesh object back, not an equal copy, and forgets the record.
    creature.runtime->resetTrauma();
    EXPECT_EQ(arm->mesh, uncut);
    EXPECT_TRUE(creature.runtime->meshStates.empty());
}

TEST(RegionalDamageDismemberment, PrimaryRendererIsTheLargestAndIsCutFirst)
{
    struct Case {
        const char* name;
        uint32_t first, second;
        float expectedX;
    };
    // Clothing sits at x = 5: the part's position tells whose piece was placed first.
    const Case cases[] = {{"equal counts: the first", 12, 12, 0.0f}, {"the larger second", 8, 12, 5.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutCreature creature;
        SkinnedMeshRenderer* body = creature.addArm("Body", c.first);
        SkinnedMeshRenderer* clothing = creature.addArm("Clothing", c.second, {5.0f, 0.0f, 0.0f});
        // Counted before the cut, because afterwards both renderers point to other meshes.
        const size_t bodyVertices = body->mesh->vertices.size();
        const size_t clothingVertices = clothing->mesh->vertices.size();
        creature.bind();
        creature.queue();
        creature.runtime->updatePendingDismemberments(0.3f);
        const std::vector<Entity*> parts = creature.parts();
        ASSERT_EQ(parts.size(), 1u);
        // On equal counts the body, added first, is primary and the part lies near x = 0. With 8
        // against 12 segments the clothing wins although it was added later, and the part lies
        // near x = 5.
        EXPECT_NEAR(parts[0]->getTransform()->getPosition().x, c.expectedX, 0.05f);
        EXPECT_EQ(parts[0]->getComponents().size(), creature.parts()[0]->getComponents().size());
        // One part, both pieces in its mesh.
        const Mesh& merged = *parts[0]->getComponent<MeshRenderer>()->getMesh();
        EXPECT_GT(merged.vertices.size(), (bodyVertices + clothingVertices) / 2);
        EXPECT_GE(merged.submeshes.size(), 2u);
        float minX = 1e9f;
        float maxX = -1e9f;
        // Part vertices are stored relative to the part, so they are taken to the world before
        // comparing. An x below 0 then comes from the body's tube around 0 and an x above 5 from
        // the clothing's tube around 5, which proves that both pieces were merged.
        const Math::Matrix4x4 world = parts[0]->getTransform()->getWorldMatrix();
        for (const Vertex& v : merged.vertices) {
            minX = std::min(minX, world.transformPoint(v.position).x);
            maxX = std::max(maxX, world.transformPoint(v.position).x);
        }
        EXPECT_LT(minX, 0.0f);
        EXPECT_GT(maxX, 5.0f);
        // Two renderers were cut and recorded, yet the module hears of one cut, since the callback
        // belongs to the entry and not to the renderer.
        EXPECT_EQ(creature.runtime->meshStates.size(), 2u);
        EXPECT_EQ(creature.module->dismemberedCalls.size(), 1u);
    }
}

// Clothing driven by its own animator is still the creature's: the cut takes every skinned
// renderer of the subtree, not only those the creature's animator drives.
TEST(RegionalDamageDismemberment, RendererUnderANestedAnimatorIsCutToo)
{
    CutCreature creature;
    creature.entity->addComponent<Animator>();
    creature.addArm("Body", 12);
    SkinnedMeshRenderer* clothing = creature.addArm("Clothing", 12, {5.0f, 0.0f, 0.0f});
    // The second animator sits on a child of an entity that has one already, so the clothing lies
    // below both.
    clothing->getEntity()->addComponent<Animator>();
    creature.bind();
    creature.queue();
    creature.runtime->updatePendingDismemberments(0.3f);
    EXPECT_EQ(creature.runtime->meshStates.size(), 2u);
    EXPECT_EQ(clothing->mesh->name, "Arm_dismembered");
}

TEST(RegionalDamageDismemberment, RenderersThatCannotBeCutAreSkippedAndTheEntryIsRetired)
{
    struct Case {
        const char* name;
        std::string bone;
        // Damages the arm before the runtime is bound. The cut flag then says whether a cut is
        // still expected.
        std::function<void(SkinnedMeshRenderer&)> spoil;
        bool cut;
    };
    // The first four cases leave the renderer alone: no such bone, weights that do not cover the
    // vertices, a bone with no geometry beyond it, and no skeleton. The last two hold bad data
    // that must not prevent the cut.
    const Case cases[] = {
        {"a bone missing from the skeleton", "RightForeArm", [](SkinnedMeshRenderer&) {}, false},
        {"fewer skin weights than vertices", "LeftForeArm",
            [](SkinnedMeshRenderer& r) {
                std::vector<SkinWeight> w = r.mesh->skinWeights;
                w.pop_back();
                r.mesh->setSkinWeights(std::move(w));
            },
            false},
        {"nothing on the detached side", "LeftHand", [](SkinnedMeshRenderer&) {}, false},
        {"no skeleton", "LeftForeArm", [](SkinnedMeshRenderer& r) { r.setSkeleton(nullptr); }, false},
        {"indices past the end are left out", "LeftForeArm",
            [](SkinnedMeshRenderer& r) {
                std::vector<uint32_t> i = r.mesh->indices;
                // One extra triangle whose third corner lies far beyond the vertex array. It has
                // to be dropped by itself while the rest of the arm is cut as usual.
                i.insert(i.end(), {0, 1, 100000});
                r.mesh->setIndices(std::move(i));
            },
            true},
        {"NaN skinning matrices", "LeftForeArm",
            [](SkinnedMeshRenderer& r) {
                // A single NaN element is enough to spoil a transformed position, so the finite
                // check at the end of the loop would catch a matrix used as it is.
                for (Math::Matrix4x4& m : r.boneMatrices)
                    m[0] = std::numeric_limits<float>::quiet_NaN();
            },
            true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutCreature creature;
        SkinnedMeshRenderer* arm = creature.addArm("Body", 12);
        c.spoil(*arm);
        const std::shared_ptr<Mesh> before = arm->mesh;
        creature.bind();
        creature.queue(c.bone);
        creature.runtime->updatePendingDismemberments(0.3f);
        // The entry is retired even when nothing could be cut. Otherwise it would come up again on
        // each later update and keep its mask bits reserved.
        EXPECT_TRUE(creature.runtime->pending.empty());
        EXPECT_EQ(arm->mesh != before, c.cut);
        EXPECT_EQ(creature.parts().size(), c.cut ? 1u : 0u);
        EXPECT_EQ(creature.module->dismemberedCalls.size(), c.cut ? 1u : 0u);
        EXPECT_EQ(creature.runtime->meshStates.size(), c.cut ? 1u : 0u);
        for (const Vertex& v : arm->mesh->vertices)
            ASSERT_TRUE(std::isfinite(v.position.x) && std::isfinite(v.position.y)) << "finite positions";
    }
}

TEST(RegionalDamageDismemberment, PartSettingsAndLaunchValues)
{
    struct Case {
        const char* name;
        std::string bone;
        float damage;
        std::string component;
        // Field the module refuses, which makes the runtime give up a part it has already created.
        std::string refuse;
        size_t parts;
        float mass;
        float impulse;
    };
    // The impulse is 4 + 0.08 x damage with a ceiling of 10: damage 35 gives 6.8, damage 200 would
    // give 20 and is held at 10, and damage 0 leaves the base of 4. The mass follows the bone
    // name, 5.5 for the leg and 3.6 for the forearm.
    const Case cases[] = {
        {"a leg is heavier", "RightLeg", 35.0f, "SampleGame.Limb", "", 1, 5.5f, 6.8f},
        {"a forearm", "RightForeArm", 35.0f, "SampleGame.Limb", "", 1, 3.6f, 6.8f},
        {"damage 200 caps the impulse", "RightForeArm", 200.0f, "SampleGame.Limb", "", 1, 3.6f, 10.0f},
        {"damage 0 gives the least", "RightForeArm", 0.0f, "SampleGame.Limb", "", 1, 3.6f, 4.0f},
        {"no component type: cut, no part", "RightForeArm", 35.0f, "", "", 0, 0.0f, 0.0f},
        {"a refused lifetime destroys the part", "RightForeArm", 35.0f, "SampleGame.Limb", "lifetime", 0, 0.0f,
            6.8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutCreature creature;
        SkinnedMeshRenderer* arm = creature.addArm("Body", 12);
        // The rename is done on a copy, so the skeleton the arm was built with stays as it was.
        auto skeleton = std::make_shared<Skeleton>(*arm->skeleton);
        // The skeleton's bone carries a prefix that the queued name lacks, so the lookup has to
        // match the name behind "mixamorig:".
        skeleton->bones[2].name = "mixamorig:" + c.bone;
        arm->setSkeleton(skeleton);
        const std::shared_ptr<Mesh> uncut = arm->mesh;
        creature.bind();
        // Set after bind, which works because the runtime reads the component name when it carries
        // out the cut.
        creature.runtime->detachedPartComponent = c.component;
        creature.module->refuseField = c.refuse;
        creature.queue(c.bone);
        creature.runtime->pending[0].impact.damage = c.damage;
        creature.runtime->updatePendingDismemberments(0.3f);
        // The live mesh is cut in each of these cases, including those that end without a part.
        EXPECT_NE(arm->mesh, uncut);
        EXPECT_GT(arm->mesh->indices.size(), 0u);
        const std::vector<Entity*> parts = creature.parts();
        ASSERT_EQ(parts.size(), c.parts);
        if (c.parts) {
            EXPECT_FLOAT_EQ(parts[0]->getComponent<Rigidbody>()->getMass(), c.mass);
        }
        // Zero marks the case in which no values are written, where looking one up would itself
        // report a failure. In the refused case the impulse is still there, as it was written
        // before the lifetime.
        if (c.impulse > 0.0f) {
            EXPECT_NEAR(creature.written("impulse").length(), c.impulse, 1e-4f);
        }
        // The module is told about the cut whether or not a part survives.
        EXPECT_EQ(creature.module->dismemberedCalls.size(), 1u);
    }
}

TEST(RegionalDamageDismemberment, AnimatedVelocitiesAreLimitedBeforeTheyAreWritten)
{
    struct Case {
        const char* name;
        // Transform that takes the current bone matrices back to where they were one frame
        // earlier.
        Math::Matrix4x4 previous;
        Math::Vector3 linear;
        Math::Vector3 angular;
    };
    // The forearm moved by (3, 0, 4) in the last 0.1 s: (30, 0, 40) m/s, limited to 12.
    const Case cases[] = {
        {"a fast translation", Math::Matrix4x4::Translation({-3.0f, 0.0f, -4.0f}), {7.2f, 0.0f, 9.6f}, {}},
        {"no motion", Math::Matrix4x4(1.0f), {}, {}},
        // Turned by 1 rad about +Y in 0.1 s: 10 rad/s, under the limit of 18.
        {"a turn", Math::Matrix4x4::Rotation(Math::Quaternion::FromAxisAngle({0, 1, 0}, -1.0f)), {}, {0, 10, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutCreature creature;
        SkinnedMeshRenderer* arm = creature.addArm("Body", 12);
        // Starting from equal matrices means no motion. The loop then moves the forearm and the
        // bones after it, leaving the first two at rest.
        arm->previousBoneMatrices = arm->boneMatrices;
        for (size_t b = 2; b < arm->previousBoneMatrices.size(); ++b)
            arm->previousBoneMatrices[b] = c.previous * arm->boneMatrices[b];
        creature.bind();
        // Velocities are measured over the last frame's time, set by hand because update is
        // bypassed here. Dividing by the 0.3 s step passed below would turn the 10 rad/s of the
        // turn into 3.3.
        creature.runtime->lastDeltaTime = 0.1f;
        creature.queue();
        creature.runtime->updatePendingDismemberments(0.3f);
        const Math::Vector3 linear = creature.written("linear");
        EXPECT_LE(linear.length(), 12.0f + 1e-4f);
        // A turning bone can also carry the part's reference point along, so for the turn the
        // linear velocity is held only to the limit.
        if (c.angular.lengthSquared() == 0.0f) {
            EXPECT_NEAR(linear.x, c.linear.x, 1e-3f);
            EXPECT_NEAR(linear.y, c.linear.y, 1e-3f);
            EXPECT_NEAR(linear.z, c.linear.z, 1e-3f);
        }
        EXPECT_NEAR((creature.written("angular") - c.angular).length(), 0.0f, 1e-3f);
    }
}

TEST(RegionalDamageDismemberment, CutsQueuedDuringThePassWaitForTheNextUpdate)
{
    CutCreature creature;
    creature.addArm("Body", 12);
    creature.bind();
    creature.queue();
    // A corpse hit caused by the module callback queues another cut mid-walk.
    int queuedByCallback = 0;
    // The counter lets just the first callback queue anything. Growing the list by sixteen entries
    // can invalidate iterators into it, so the walk must not depend on those. Masks 0x10 to
    // 0x80000 are distinct bits and stay clear of the 0x4 being retired.
    creature.module->onDismembered = [&] {
        if (queuedByCallback++ == 0)
            for (int i = 0; i < 16; ++i)
                creature.queue("LeftHand", 0.01f, 0x10u << i);
    };
    creature.runtime->updatePendingDismemberments(0.3f);
    EXPECT_EQ(creature.module->dismemberedCalls.size(), 1u);
    ASSERT_EQ(creature.runtime->pending.size(), 16u);
    // The new entries have not been aged by the running 0.3 s step, which would have exceeded
    // their 0.01 s delay at once.
    EXPECT_FLOAT_EQ(creature.runtime->pending[0].elapsed, 0.0f);
    creature.runtime->updatePendingDismemberments(0.1f);
    // Nothing lies beyond "LeftHand" on this arm, so these sixteen are retired without cutting.
    EXPECT_TRUE(creature.runtime->pending.empty());
}

TEST(RegionalDamageDismemberment, ResetTraumaSkipsRenderersRemovedSinceTheCut)
{
    CutCreature creature;
    SkinnedMeshRenderer* body = creature.addArm("Body", 12);
    SkinnedMeshRenderer* clothing = creature.addArm("Clothing", 8);
    const std::shared_ptr<Mesh> bodyUncut = body->mesh;
    creature.bind();
    creature.queue();
    creature.runtime->updatePendingDismemberments(0.3f);
    ASSERT_EQ(creature.runtime->meshStates.size(), 2u);
    // The entity is fetched first because the clothing pointer must not be used once its component
    // is removed.
    Entity* clothingEntity = clothing->getEntity();
    clothingEntity->removeComponent(clothing);
    ASSERT_EQ(clothingEntity->getComponent<SkinnedMeshRenderer>(), nullptr);
    // A new renderer in its place (perhaps at the old address) is not the one the record names.
    auto* replacement = clothingEntity->addComponent<SkinnedMeshRenderer>();
    // A distinct mesh, so that a reset reaching the wrong renderer would show as a changed
    // pointer.
    const auto fresh = TestMeshes::skinnedCylinder(6, 3, 1.0f, kCut);
    replacement->setMesh(fresh);
    creature.runtime->resetTrauma();
    EXPECT_EQ(body->mesh, bodyUncut);
    EXPECT_EQ(replacement->mesh, fresh);
    // The record of the removed renderer is dropped too, not kept for a later reset.
    EXPECT_TRUE(creature.runtime->meshStates.empty());
}

TEST(RegionalDamageDismemberment, TraceLinesDescribeTheCut)
{
    CutCreature creature;
    SkinnedMeshRenderer* arm = creature.addArm("Body", 12);
    // Split before the update, while the renderer still has the uncut mesh.
    const Dismemberment::Split split = Dismemberment::split(*arm->mesh, *arm->skeleton, 2);
    creature.bind();
    creature.queue();
    // The variable is set after the runtime exists and cleared before the second creature, so the
    // trace has to follow its current value. Keeping the first answer for the whole process would
    // fail the silent half below.
    setenv("SOLVARIN_DISMEMBERMENT_TRACE", "1", 1);
    testing::internal::CaptureStderr();
    creature.runtime->updatePendingDismemberments(0.3f);
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("SOLVARIN_DISMEMBERMENT_TRACE");
    // A 12-segment tube cut between two rings: a zigzag of 24 weld ids.
    const std::string expected = "[CutTopology] boundary=24 degree1=0 degree2=24 degree3=0 degree4plus=0\n"
                                 "[Dismemberment] Arm bone=LeftForeArm live="
        + std::to_string(split.liveIndices.size()) + " detached=" + std::to_string(split.detachedIndices.size())
        + " loops=1 primary=1\n";
    // Searched for, not compared whole, so other output on stderr does not matter, but the two
    // lines must stand next to each other.
    EXPECT_NE(err.find(expected), std::string::npos) << err;

    testing::internal::CaptureStderr();
    CutCreature quiet;
    quiet.addArm("Body", 12);
    quiet.bind();
    quiet.queue();
    quiet.runtime->updatePendingDismemberments(0.3f);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("[Dismemberment]"), std::string::npos);
}

TEST(RegionalDamageDismemberment, AppendSurfaceStoresTheCapInTheMeshSpace)
{
    Dismemberment::Surface surface;
    surface.vertices.resize(3);
    surface.vertices[0].position = {0, 2, 0};
    surface.vertices[1].position = {1, 2, 0};
    surface.vertices[2].position = {0, 2, -1};
    surface.skinWeights.resize(3);
    // The corners hang on joint 1, the one that is shifted by 1 in y. Using joint 0, the identity,
    // would leave y at 2.
    for (SkinWeight& w : surface.skinWeights) {
        w.joints[0] = 1;
        w.weights[0] = 1.0f;
    }
    surface.indices = {0, 1, 2};
    surface.loopSize = 3;
    const std::vector<Math::Matrix4x4> skin = {Math::Matrix4x4(1.0f), Math::Matrix4x4::Translation({0, 1, 0})};

    struct Case {
        const char* name;
        uint32_t lastSlot;
        uint32_t slot;
        size_t submeshes;
    };
    // If the last submesh already uses slot 3, it grows to cover indices 0 to 5. If it uses slot
    // 0, a second one covers 3 to 5. Start plus count is 6 both times.
    const Case cases[] = {{"the same slot extends", 3, 3, 1}, {"another slot adds one", 0, 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh;
        mesh.setVertices(std::vector<Vertex>(3));
        mesh.setIndices({0, 1, 2});
        mesh.setSubmeshes({{0, 3, c.lastSlot}});
        mesh.setSkinWeights(std::vector<SkinWeight>(3));
        mesh.sourceVertexIndices = {0, 1, 2};
        RegionalDamageRuntime::appendSurface(
            mesh, surface, c.slot, Math::Matrix4x4::Translation({0, 0, 1}), &skin);
        ASSERT_EQ(mesh.vertices.size(), 6u);
        // The surface's own indices 0, 1, 2 are shifted by the three vertices already present.
        EXPECT_EQ(mesh.indices, (std::vector<uint32_t> {0, 1, 2, 3, 4, 5}));
        EXPECT_EQ(mesh.submeshes.size(), c.submeshes);
        EXPECT_EQ(mesh.submeshes.back().indexStart + mesh.submeshes.back().indexCount, 6u);
        EXPECT_EQ(mesh.skinWeights.size(), 6u);
        // Appended vertices do not come from the source mesh and get this value in place of an
        // index.
        EXPECT_EQ(mesh.sourceVertexIndices.back(), 0xFFFFFFFFu);
        // Out of the world through the mesh's translation and the vertex's skinning.
        EXPECT_NEAR(mesh.vertices[3].position.y, 1.0f, 1e-5f);
        EXPECT_NEAR(mesh.vertices[3].position.z, -1.0f, 1e-5f);
        EXPECT_NEAR(mesh.vertices[3].normal.y, 1.0f, 1e-5f);
        EXPECT_NEAR(mesh.bounds.max.y, 1.0f, 1e-5f);
    }
    Mesh untouched;
    // An empty surface must leave no trace, not even a submesh with zero indices, and needs no
    // skinning matrices.
    RegionalDamageRuntime::appendSurface(untouched, Dismemberment::Surface {}, 0, Math::Matrix4x4(1.0f), nullptr);
    EXPECT_TRUE(untouched.vertices.empty());
    EXPECT_TRUE(untouched.submeshes.empty());
}

TEST(RegionalDamageDismemberment, TheCutMaterialIsSharedWhileHeld)
{
    CutCreature first;
    first.bind();
    CutCreature second;
    second.bind();
    // Both runtimes are alive and hold the result, so the second call has to find the first one's
    // material and not build its own.
    first.runtime->ensureCutMaterials();
    second.runtime->ensureCutMaterials();
    ASSERT_TRUE(first.runtime->cutMaterial);
    EXPECT_EQ(first.runtime->cutMaterial, second.runtime->cutMaterial);
    // Without a texture loader it stays untextured.
    EXPECT_FALSE(first.runtime->cutMaterial->albedoTexture);
    EXPECT_FLOAT_EQ(first.runtime->cutMaterial->roughness, 0.32f);
}

TEST(RegionalDamageDismemberment, TheCutMaterialIsTexturedOnceALoaderIsReachable)
{
    auto& gpu = GPU::Test::GPUTestContext::get();
    if (!gpu.device)
        GTEST_SKIP() << "no GPU device";
    // A static can be used in the lambda below without a capture. It refers to a local loader, so
    // the source that returns it must be replaced before the test ends.
    static TextureLoader* s_loader = nullptr;
    TextureLoader loader(gpu.device.get(), gpu.queue.get(), false);
    s_loader = &loader;
    CutCreature creature;
    creature.bind();
    // First call without a loader: the material exists but has no textures. The second call must
    // add them and not take the material as finished.
    creature.runtime->ensureCutMaterials();
    ASSERT_FALSE(creature.runtime->cutMaterial->albedoTexture);
    const auto previous = RegionalDamageRuntime::setTextureLoaderSource([] { return s_loader; });
    creature.runtime->ensureCutMaterials();
    // Restored before the assertions, because a failing ASSERT leaves the test at once and would
    // leave later code with a loader that no longer exists.
    RegionalDamageRuntime::setTextureLoaderSource(previous);
    const Material& tissue = *creature.runtime->cutMaterial;
    // Pointers to the members are looped over, so the texture handles are not copied.
    for (const auto* texture : {&tissue.albedoTexture, &tissue.normalTexture, &tissue.ormTexture}) {
        ASSERT_TRUE(*texture);
        EXPECT_EQ((*texture)->width, 256u);
        EXPECT_EQ((*texture)->srgb, 0);
        // A full chain from 256 down to 1 halves eight times, which makes nine levels.
        EXPECT_EQ((*texture)->mipLevels, 9u);
    }
    // Once the textures are in place the constant goes from 0.32 to 1.
    EXPECT_FLOAT_EQ(tissue.roughness, 1.0f);
    // Lets go of the material while the loader still exists. The tissue reference must not be used
    // after this.
    creature.runtime->cutMaterial.reset();
}
