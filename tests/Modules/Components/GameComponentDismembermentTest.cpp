/*
 * Sends one pending cut through the regional damage runtime of a component whose module type is
 * built from plain callback functions. The callbacks work on a single stack object that supplies
 * the damage state and settings and records what the dismemberment report carried. The component
 * is attached to a parent entity while the skinned mesh hangs on its child; the test binds the
 * runtime's dependencies, queues the cut and advances the runtime. The renderer's mesh, the
 * recorded report and the scene's entity list then show the outcome.
 */
#include "Gameplay/Damage/DamageModelAccess.h"
#include "Gameplay/Damage/RegionalDamageRuntime.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Components/Reflection/ModuleReflection.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Support/ModuleQueryStubs.h"
#include "Support/ModuleTestHelpers.h"
#include "Support/TestModuleTypes.h"

#include "Gameplay/Damage/SkinnedCylinder.h"

#include <gtest/gtest.h>

using namespace Solvarin;

namespace {

struct Limbless {
    SVRegionalDamageState state {0, {1, 1, 1, 1, 1, 1}, 1, 0, 0, {}, 0, 0, 0};
    SVRegionalDamageSettings settings {1, 1, {0.24f, 0.58f}, 1.0f, 0, "game.unloadedPart"};
    int dismemberedCalls = 0;
    bool observed = false;
    uint32_t mask = 0;
};

// The cast holds only because the type's create callback is set up to hand out the address of a
// Limbless; any other instance behind these callbacks would be misread.
Limbless& limbless(void* instance) { return *static_cast<Limbless*>(instance); }

SVRegionalDamageState* limblessState(void* i) { return &limbless(i).state; }
int limblessSettings(void* i, SVRegionalDamageSettings* out)
{
    *out = limbless(i).settings;
    return 1;
}
int limblessJudge(void*, const SVRegionalImpact*, SVRegionalImpactResult*) { return 0; }
void limblessMobility(void*, SVRegionalMobility*) {}
void limblessRecover(void*) {}
void limblessUpdate(void*, float) {}
void limblessDismembered(void* i, uint32_t, uint32_t, uint32_t mask)
{
    ++limbless(i).dismemberedCalls;
    // Sampled inside the callback because the flag is down again once the update returns. The test
    // checks both sides: true here, false afterwards.
    limbless(i).observed = ModuleReflection::busy();
    limbless(i).mask = mask;
}
uint32_t limblessClassify(float, float) { return 2; }
int limblessSound(void*, const SVRegionalImpactSound*) { return 1; }

using Solvarin::Testing::moduleFn;

} // namespace

TEST(GameComponentDismemberment, TheCutIsReportedObservedAndAPartWithoutItsComponentIsDestroyed)
{
    Scene scene("Cuts");
    Entity* entity = scene.createEntity("Creature");
    Entity* body = scene.createEntity("Body");
    body->getTransform()->setParent(entity->getTransform(), false);
    auto* renderer = body->addComponent<SkinnedMeshRenderer>();
    renderer->setSkeleton(TestMeshes::armSkeleton(1.0f));
    renderer->setMesh(TestMeshes::skinnedCylinder(12, 6, 2.0f, 1.0f));

    Limbless instance;
    auto type = std::make_shared<GameComponentType>();
    type->typeId = "game.creature";
    type->name = "game.creature";
    type->descriptor.create = SolvarinTest::createReturning(&instance);
    // The instance lives on the test's stack, so destroy is a dummy and must not free it.
    type->descriptor.destroy = SolvarinTest::dummy<SVInstanceFn>();
    type->regionalDamage = {sizeof(SVRegionalDamageProvider), 0, "game.creature", &limblessState,
        &limblessSettings, &limblessJudge, &limblessMobility, &limblessRecover, &limblessUpdate,
        &limblessDismembered, &limblessClassify, &limblessSound};
    GameComponent* component = SolvarinTest::attachGameComponent(entity, type);
    RegionalDamageRuntime* runtime = DamageModelAccess::direct(entity);
    ASSERT_EQ(runtime, component->regionalDamage());
    ASSERT_NE(runtime, nullptr);
    // Made when the component was created, before any cut.
    EXPECT_TRUE(runtime->cutMaterial);
    runtime->bindDependencies();

    RegionalDamageRuntime::PendingDismemberment cut;
    // One region bit, 1 << 3. The same 0x8 has to come out again as the mask of the dismemberment
    // callback.
    cut.regionMask = 0x8;
    cut.boneName = "LeftForeArm";
    runtime->pending.push_back(cut);
    // Taken before the update, because a successful cut shows as the renderer holding a different
    // mesh afterwards.
    const auto uncut = renderer->mesh;
    runtime->updatePendingDismemberments(0.3f);

    EXPECT_NE(renderer->mesh, uncut);
    EXPECT_EQ(instance.dismemberedCalls, 1);
    EXPECT_TRUE(instance.observed);
    EXPECT_EQ(instance.mask, 0x8u);
    EXPECT_FALSE(ModuleReflection::busy());
    // "game.unloadedPart" is no loaded type: the part cannot be equipped and is gone at once.
    for (const auto& e : scene.getEntities())
        EXPECT_TRUE(e->getName() != "Detached limb" || e->isDestroyed()) << "a part was left behind";
}
