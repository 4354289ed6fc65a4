/*
 * Checks which forget hooks ModuleHost::forgetScene calls, in what order and with which arguments,
 * for a bound scene, for a scene without a scope and for null. The fixture swaps a recorder into
 * each step before a test and restores the installed hooks after it. The recorders share one
 * static list, which the tests clear whenever they start a new measurement.
 */
#include "Modules/Host/ModuleHost.h"

#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Solvarin;
using Step = ModuleHost::SceneForgetStep;

namespace {

struct Call {
    Step step;
    // Kept for comparing addresses only; an entry can outlive the scene it points to.
    const Scene* scene;
    uint64_t uuid;
    bool bound;
};
std::vector<Call> s_forgetCalls;

template <Step S>
void record(Scene* scene, uint64_t uuid)
{
    // Whether the scene is bound is sampled during the call, since it changes partway through
    // forgetScene. The null check comes first, so a null scene is recorded as not bound.
    s_forgetCalls.push_back({S, scene, uuid, scene && ModuleHost::isSceneBound(scene)});
}

// What the services installed, put back after each test.
ModuleHost::SceneForget s_installed[size_t(Step::Count)] {};

// Each setSceneForget call returns the hook it replaces, which lands in the slot TearDown restores
// from.
template <size_t... I>
void installRecorders(std::index_sequence<I...>)
{
    ((s_installed[I] = ModuleHost::setSceneForget(Step(I), &record<Step(I)>)), ...);
}

} // namespace

class SceneForgetTest : public testing::Test {
protected:
    void SetUp() override
    {
        installRecorders(std::make_index_sequence<size_t(Step::Count)>());
        s_forgetCalls.clear();
    }
    void TearDown() override
    {
        for (size_t i = 0; i < size_t(Step::Count); ++i)
            ModuleHost::setSceneForget(Step(i), s_installed[i]);
    }

    std::vector<Step> steps() const
    {
        std::vector<Step> out;
        for (const Call& call : s_forgetCalls)
            out.push_back(call.step);
        return out;
    }

    // Lives as long as the fixture object, so it is still there when TearDown restores the hooks.
    ModuleHost::ExecutionScope scope;
};

TEST_F(SceneForgetTest, ServicesForgetInOrderAndExtensionsAfterTheScopeLeft)
{
    Scene scene("Forget");
    ModuleHost::bindScene(&scene);
    ASSERT_TRUE(ModuleHost::isSceneBound(&scene));
    // Drops anything recorded during binding, so the list holds only what forgetScene triggers.
    s_forgetCalls.clear();
    ModuleHost::forgetScene(&scene);
    EXPECT_EQ(steps(),
        (std::vector<Step> {Step::Views, Step::Presentation, Step::ActorSensors, Step::CreatureDrivers,
            Step::ParameterChannels, Step::Saves, Step::RenderData, Step::Scenes, Step::RenderExtensions}));
    for (const Call& call : s_forgetCalls) {
        SCOPED_TRACE(int(call.step));
        EXPECT_EQ(call.scene, &scene);
        EXPECT_EQ(call.uuid, scene.getUUID().value());
        // The scene is still bound for the first eight steps and no longer bound when
        // RenderExtensions runs.
        EXPECT_EQ(call.bound, call.step != Step::RenderExtensions);
    }
    // Without a scope the render extensions have nothing to forget.
    s_forgetCalls.clear();
    ModuleHost::forgetScene(&scene);
    EXPECT_EQ(steps().size(), size_t(Step::Count) - 1);
}

TEST_F(SceneForgetTest, ANullSceneStillReachesTheSceneFreeServices)
{
    ModuleHost::forgetScene(nullptr);
    // ParameterChannels, RenderData and RenderExtensions are absent: with no scene those three
    // steps are skipped, and the rest keep their relative order.
    EXPECT_EQ(steps(),
        (std::vector<Step> {Step::Views, Step::Presentation, Step::ActorSensors, Step::CreatureDrivers,
            Step::Saves, Step::Scenes}));
    for (const Call& call : s_forgetCalls) {
        EXPECT_EQ(call.scene, nullptr);
        EXPECT_EQ(call.uuid, 0u);
    }
}
