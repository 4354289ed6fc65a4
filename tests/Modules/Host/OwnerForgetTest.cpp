/*
 * Destroys an entity while a recorder stands in for each service's forget hook, then compares the
 * recorded steps and handles with one expected list. The hooks belong to ModuleHost and outlast
 * the test, so the installed ones are saved on the way in and put back afterwards.
 */
#include "Modules/Host/ModuleHost.h"

#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Modules/Services/Interactions/ModuleNativeActions.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace Solvarin;
using OwnerStep = ModuleHost::OwnerForgetStep;

namespace {

std::vector<std::pair<OwnerStep, uint64_t>> s_ownerForgetCalls;

// A hook is given only the handle, so the step is baked in as a template argument and each step
// gets a recorder of its own.
template <OwnerStep S>
void recordOwnerForget(uint64_t handle)
{
    s_ownerForgetCalls.emplace_back(S, handle);
}

// What the services installed, put back after the test.
ModuleHost::OwnerForget s_ownerForgetsInstalled[size_t(OwnerStep::Count)] {};

// The step must be a compile-time constant, hence the index sequence instead of a loop. Running
// this twice without restoring would overwrite the saved hooks with the recorders.
template <size_t... I>
void installOwnerRecorders(std::index_sequence<I...>)
{
    ((s_ownerForgetsInstalled[I]
         = ModuleHost::setOwnerForget(OwnerStep(I), &recordOwnerForget<OwnerStep(I)>)),
        ...);
}

} // namespace

// A retired handle reaches every service that keeps records per owner, one after the other in a fixed order,
// the native actions among them.
TEST(OwnerForget, ARetiredHandleReachesEveryOwnerInOrder)
{
    ModuleHost::ExecutionScope scope;
    Scene scene("Owners");
    Entity* entity = scene.createEntity("Owner");
    // Taken while the entity still exists, because the expected list needs it after the entity is
    // gone.
    const uint64_t handle = ModuleHost::handle(entity);
    ASSERT_NE(handle, 0u);
    EXPECT_NE(ModuleHost::setOwnerForget(OwnerStep::NativeActions, nullptr), nullptr)
        << "the native actions forget from the start";
    // The check above took the hook out. It has to be back before the recorders go in, or a null
    // would be saved and later restored.
    ModuleHost::setOwnerForget(OwnerStep::NativeActions, &Modules::Interactions::forgetNativeActions);

    installOwnerRecorders(std::make_index_sequence<size_t(OwnerStep::Count)>());
    s_ownerForgetCalls.clear();
    scene.destroyEntity(entity);
    for (size_t i = 0; i < size_t(OwnerStep::Count); ++i)
        ModuleHost::setOwnerForget(OwnerStep(i), s_ownerForgetsInstalled[i]);

    const std::vector<std::pair<OwnerStep, uint64_t>> expected {{OwnerStep::CreatureDrivers, handle},
        {OwnerStep::ActorSensors, handle}, {OwnerStep::Audio, handle}, {OwnerStep::WaterDisplacers, handle},
        {OwnerStep::EntityParameters, handle}, {OwnerStep::NativeActions, handle},
        {OwnerStep::WaveQueries, handle}, {OwnerStep::UI, handle}, {OwnerStep::Input, handle},
        {OwnerStep::RenderResources, handle}, {OwnerStep::RenderData, handle}, {OwnerStep::Prefabs, handle},
        {OwnerStep::MaterialPipelines, handle}};
    // Comparing whole lists also catches a step that is called twice or left out.
    EXPECT_EQ(s_ownerForgetCalls, expected);
}
