/*
 * Checks what the UI sends to a project's recovery service and what it does with the answer. The
 * first group replaces the service with a scripted implementation that records its input, so
 * flags, health and locale can be compared exactly. The second group, built when a sample module
 * is configured, keeps the real calling path and swaps just the service table and the player's
 * state. There the scene, the owning entity and the table must outlive the calls, and the UI is
 * shut down before the scene or the module's library goes.
 */
#include "UI/Runtime/RuntimeUISystemImpl.h"

#include "Assets/Project.h"
#include "Core/EnvironmentSwitches.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/GPU/Device.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "UI/Runtime/RuntimeScreen.h"
#include "Support/RuntimeUITestFolders.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

using namespace Solvarin;

namespace {

/// A recovery service that answers from a script and records what it was sent.
struct RecoveryImpl : RuntimeUISystem::Impl {
    // The records are kept in call order. The answer is written even when result is not 1, so a
    // test can see that the UI ignores the output of a failed call.
    std::vector<SVRecoveryServiceInput> sent;
    SVRecoveryServiceOutput answer {};
    int32_t result = 1;
    bool dead = false;
    float health = 0.5f;
    // Any non-null pointer will do as the service, because callRecoveryService is overridden and
    // nothing reads a table through it. A null scene unbinds it.
    void bindRecoveryService(Scene* scene) override { recovery.service = scene ? this : nullptr; }
    bool recoveryServiceLive() const override { return recovery.service != nullptr; }
    bool callRecoveryService(const SVRecoveryServiceInput& input, SVRecoveryServiceOutput& output) override
    {
        sent.push_back(input);
        output = answer;
        return result == 1;
    }
    // Gives the health as a fraction, together with whether the player is dead. A living player's
    // value is passed on as set, out of range or not, since the clamping is what one test looks
    // at.
    std::optional<std::pair<float, bool>> recoveryPlayerHealth(Scene*) const override
    {
        return std::make_pair(dead ? 0.0f : health, dead);
    }
    void playClick(float) override {}
};

class RuntimeUIRecoveryTest : public ::testing::Test, public RuntimeUITestFolders {
protected:
    void SetUp() override
    {
        project = std::make_shared<Project>();
        project->projectFilePath = dir / "Game.sproj";
        project->settings.runtimePresentation.uiDocument = "UI/R.rml";
        std::filesystem::create_directories(dir.path() / "UI");
        std::ofstream(dir / "UI/R.rml") << R"(<rml><body id="root"><div id="prompt"></div></body></rml>)";
        std::ofstream(dir / "UI/tr.json") << "{}";
        RuntimeUISystem::setProjectSource([this] { return RuntimeUISystem::ProjectView {project, dir / "Assets"}; });
        testing::internal::CaptureStdout();
        ASSERT_TRUE(ui.initialize(device.get()));
        testing::internal::GetCapturedStdout();
        // The cast holds because the UI below is built with a RecoveryImpl.
        impl = static_cast<RecoveryImpl*>(ui.getImplementation());
    }
    void TearDown() override
    {
        ui.shutdown();
        RuntimeUISystem::setProjectSource(nullptr);
    }
    // One frame at 60 per second; the input is advanced after the UI has read it.
    void frame() { impl->frame(&scene, input, 1.0f / 60.0f, true), input.update(); }

    std::shared_ptr<Project> project;
    GPU::Ref<GPU::Device> device = GPU::Device::createNoopDevice();
    RuntimeUISystem ui {std::make_unique<RecoveryImpl>()};
    RecoveryImpl* impl = nullptr;
    InputManager input;
    Scene scene {"Played"};
};

TEST_F(RuntimeUIRecoveryTest, FrontEndSendsTheResetRecordEveryFrameAndNeverPresents)
{
    EnvironmentSwitches::setValue("SOLVARIN_RUNTIME_FRONTEND", std::string("1"));
    // The service asks to be presented, so the last check shows that the front end overrides the
    // answer. The reset record is flag 16 alone, with no time, full health and no locale.
    impl->answer = {1, 1};
    for (int i = 0; i < 3; ++i)
        frame();
    ASSERT_EQ(impl->sent.size(), 3u);
    for (const SVRecoveryServiceInput& sent : impl->sent) {
        EXPECT_EQ(sent.flags, 16u);
        EXPECT_EQ(sent.frameTime, 0.0f);
        EXPECT_EQ(sent.healthFraction, 1.0f);
        EXPECT_EQ(sent.locale, nullptr);
    }
    EXPECT_FALSE(impl->recoveryPresenting);
}

TEST_F(RuntimeUIRecoveryTest, AnswersPresentRestartAndContinue)
{
    impl->dead = true;
    // Owns-cursor without presenting counts as neither.
    impl->answer = {2, 2};
    frame();
    ASSERT_EQ(impl->sent.size(), 1u);
    // Flag 1 is sent for the dead player and flag 2 for running gameplay. In the answer the bits
    // mean something else: 1 presents and 2 owns the cursor, so an answer of 2 alone changes
    // nothing, and its action is dropped too.
    EXPECT_EQ(impl->sent[0].flags, 1u | 2u);
    EXPECT_STREQ(impl->sent[0].locale, "en");
    EXPECT_FALSE(impl->recoveryPresenting);
    EXPECT_FALSE(impl->recoveryOwnsCursor);
    EXPECT_FALSE(impl->cursorFree);
    EXPECT_FALSE(impl->pendingRestart);

    // A result other than 1 is an all-zero answer.
    impl->answer = {3, 2};
    // The script still writes its answer of 3, but the failed result makes the UI treat it as
    // zero.
    impl->result = 0;
    frame();
    EXPECT_FALSE(impl->recoveryPresenting);
    impl->result = 1;

    // Continue without a save restarts; the restart is carried out on the same frame.
    impl->answer = {3, 1};
    impl->recoveryPresenting = false;
    // Called directly and not through frame(), which would go on to carry out the restart, leaving
    // no pending flag to check. The slot of -1 shows that no save is being loaded.
    impl->updateRecoveryService(&scene);
    EXPECT_TRUE(impl->recoveryPresenting);
    EXPECT_TRUE(impl->recoveryOwnsCursor);
    EXPECT_TRUE(impl->pendingRestart);
    EXPECT_EQ(impl->pendingLoadSlot, -1);
}

TEST_F(RuntimeUIRecoveryTest, ALivingPlayersHealthIsSentClampedWithOnlyTheGameplayFlag)
{
    // Values outside 0 to 1 go to the nearest end, so 1.5 is sent as 1 and -0.5 as 0. NaN is
    // neither above nor below a bound, so a clamp made of comparisons can let it through; it has
    // to arrive as full health.
    const struct {
        float health;
        float sent;
    } cases[] = {{0.5f, 0.5f}, {1.5f, 1.0f}, {-0.5f, 0.0f}, {std::nanf(""), 1.0f}, {INFINITY, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.health);
        impl->health = c.health;
        // Emptied for each case, so the single record checked is this case's own.
        impl->sent.clear();
        frame();
        ASSERT_EQ(impl->sent.size(), 1u);
        EXPECT_EQ(impl->sent[0].healthFraction, c.sent);
        EXPECT_EQ(impl->sent[0].flags, 2u);
    }
    // Under an open screen no flag is set.
    impl->sent.clear();
    // The service is still called under the pause screen, but without the gameplay flag it can
    // tell that the game is not running.
    impl->currentScreen = static_cast<int32_t>(RuntimeScreen::Pause);
    impl->updateRecoveryService(&scene);
    ASSERT_EQ(impl->sent.size(), 1u);
    EXPECT_EQ(impl->sent[0].flags, 0u);
}

#ifdef SOLVARIN_SAMPLE_MODULE
/// The real calling path (the owner's scene iteration, the result and exception rules) over a table given by
/// the test: the sample module's own, or one that throws.
struct ModuleRecoveryImpl : RuntimeUISystem::Impl {
    // Set by the test before the first call and only borrowed: the table must live as long as the
    // UI may call it.
    const void* table = nullptr;
    uint64_t owner = 0;
    // Binds the test's table and owner in place of looking a service up. callRecoveryService is
    // not overridden here, so the real call runs on them.
    void bindRecoveryService(Scene* scene) override
    {
        recovery.owner = scene ? owner : 0;
        recovery.service = scene ? table : nullptr;
    }
    std::optional<std::pair<float, bool>> recoveryPlayerHealth(Scene*) const override
    {
        return std::make_pair(0.0f, true);
    }
    void playClick(float) override {}
};

// Fills in a full answer before it throws, so a caller that kept the half-finished output would
// present and take the action.
int32_t recoveryTestThrows(const SVHostAPI*, uint64_t, const SVRecoveryServiceInput*, SVRecoveryServiceOutput* output)
{
    output->flags = 3;
    output->action = 2;
    throw std::runtime_error("the service gave up");
}

// Finds the sample's recovery table by its id in the catalog the module exports. A missing symbol,
// catalog or entry list gives null. The table belongs to the library, so it must not be used after
// dlclose.
const void* recoveryTestSampleTable(void* library)
{
    const auto query = reinterpret_cast<SVModuleQueryFn>(dlsym(library, "solvarin_module_services_query"));
    const SVModuleCatalog* catalog = query ? query(1) : nullptr;
    const auto* entries = catalog ? static_cast<const SVProjectServiceDescriptor*>(catalog->entries) : nullptr;
    for (uint32_t i = 0; entries && i < catalog->count; ++i)
        if (std::strcmp(entries[i].id, "SampleGame.Recovery") == 0)
            return entries[i].table;
    return nullptr;
}

/// A UI over a one-document project whose recovery service is the table a test gives.
struct ModuleRecoveryRig {
    // Declared first and so destroyed last: the project's files are there for as long as the UI
    // is.
    RuntimeUITestFolders folders;
    std::shared_ptr<Project> project = std::make_shared<Project>();
    GPU::Ref<GPU::Device> device = GPU::Device::createNoopDevice();
    RuntimeUISystem ui {std::make_unique<ModuleRecoveryImpl>()};
    ModuleRecoveryImpl* impl = nullptr;

    ModuleRecoveryRig()
    {
        project->projectFilePath = folders.dir / "Game.sproj";
        project->settings.runtimePresentation.uiDocument = "UI/R.rml";
        std::filesystem::create_directories(folders.dir.path() / "UI");
        std::ofstream(folders.dir / "UI/R.rml") << R"(<rml><body id="root"><div id="prompt"></div></body></rml>)";
        std::ofstream(folders.dir / "UI/tr.json") << "{}";
        RuntimeUISystem::setProjectSource(
            [this] { return RuntimeUISystem::ProjectView {project, folders.dir / "Assets"}; });
        testing::internal::CaptureStdout();
        // The result is kept until the captured output has been released. It is then checked with
        // EXPECT, because an ASSERT cannot return from a constructor.
        const bool initialized = ui.initialize(device.get());
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(initialized);
        impl = static_cast<ModuleRecoveryImpl*>(ui.getImplementation());
    }
    // The source's lambda captures this rig, so it must not outlive it.
    ~ModuleRecoveryRig() { RuntimeUISystem::setProjectSource(nullptr); }

    /// A player in `scene` owns the service `table`, read with `input`.
    Entity* bind(Scene& scene, InputManager& input, const void* table)
    {
        Entity* player = scene.createEntity("Player");
        impl->owner = ModuleHost::handle(player);
        impl->table = table;
        // The tests call updateRecoveryService without going through frame(), so the input it
        // reads is set by hand. The pointer is borrowed until finish.
        impl->frameInput = &input;
        return player;
    }
    // To be called while the scene and the input are still alive: it drops the borrowed input,
    // shuts the UI down and then forgets the module state kept for the scene.
    void finish(Scene& scene)
    {
        impl->frameInput = nullptr;
        ui.shutdown();
        ModuleHost::forgetScene(&scene);
    }
};

// The sample module's recovery service, called through the UI for a dead player, presents with the cursor and
// turns confirm into a continue, which without a save restarts; a service that throws after writing its answer
// counts as no answer, and the next call goes on.
TEST(RuntimeUIModuleRecoveryTest, TheSampleServicePresentsAndAThrowingOneIsNoAnswer)
{
    void* library = dlopen(SOLVARIN_SAMPLE_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const void* sample = recoveryTestSampleTable(library);
    ASSERT_NE(sample, nullptr);
    const SVRecoveryService throwing {sizeof(SVRecoveryService), 1, &recoveryTestThrows};
    {
        // The inner block destroys the rig, the scene and the execution scope before dlclose,
        // since they may still refer to the sample's code or table.
        ModuleRecoveryRig rig;
        auto* impl = rig.impl;
        ModuleHost::ExecutionScope execution;
        Scene scene {"Played"};
        InputManager input;
        rig.bind(scene, input, sample);
        ASSERT_NE(impl->owner, 0u);
        impl->updateRecoveryService(&scene);
        EXPECT_TRUE(impl->recoveryPresenting);
        EXPECT_TRUE(impl->recoveryOwnsCursor);
        EXPECT_FALSE(impl->pendingRestart);
        // The same service and the same dead player as in the call before: the key press alone
        // turns presenting into a restart.
        input.setKeyPressed(KeyCode::Enter, true);
        impl->updateRecoveryService(&scene);
        EXPECT_TRUE(impl->pendingRestart);
        EXPECT_EQ(impl->pendingLoadSlot, -1);

        impl->pendingRestart = false;
        impl->table = &throwing;
        // Drops the binding to the sample, so the next update binds the throwing table set above.
        impl->recovery = {};
        impl->updateRecoveryService(&scene);
        EXPECT_FALSE(impl->recoveryPresenting);
        EXPECT_FALSE(impl->recoveryOwnsCursor);
        EXPECT_FALSE(impl->pendingRestart);
        // The call is made inside a scene iteration. A depth of 0 shows that the exception did not
        // leave it open, which would hold back later changes to the scene.
        EXPECT_EQ(scene.getIterationDepth(), 0);
        impl->updateRecoveryService(&scene);
        EXPECT_FALSE(impl->recoveryPresenting);
        rig.finish(scene);
    }
    dlclose(library);
}

// What the recording service saw: its calls and the depth of the test's scene iteration during the last.
Scene* s_recoveryScene = nullptr;
// The service is a plain function with no room for test state, so it records into these statics.
// The test resets the count and sets the scene before its first call.
int s_recoveryCalls = 0;
int32_t s_recoveryDepth = -1;

// Asks to be presented, without the cursor and with no action. A depth of -1 means that no scene
// was set.
int32_t recoveryTestRecords(const SVHostAPI*, uint64_t, const SVRecoveryServiceInput*, SVRecoveryServiceOutput* output)
{
    ++s_recoveryCalls;
    s_recoveryDepth = s_recoveryScene ? s_recoveryScene->getIterationDepth() : -1;
    output->flags = 1;
    return 1;
}

// The service runs inside its owner's scene iteration, so what it does to the scene waits for the iteration's
// end; once the owner is gone the service is no longer called.
TEST(RuntimeUIModuleRecoveryTest, TheServiceRunsInItsOwnersIterationAndNotAfterTheOwnerIsGone)
{
    const SVRecoveryService recording {sizeof(SVRecoveryService), 1, &recoveryTestRecords};
    ModuleRecoveryRig rig;
    auto* impl = rig.impl;
    ModuleHost::ExecutionScope execution;
    Scene scene {"Played"};
    InputManager input;
    Entity* player = rig.bind(scene, input, &recording);
    s_recoveryScene = &scene;
    s_recoveryCalls = 0;
    impl->updateRecoveryService(&scene);
    EXPECT_EQ(s_recoveryCalls, 1);
    // Exactly one iteration is open during the call, the owner's own.
    EXPECT_EQ(s_recoveryDepth, 1);
    EXPECT_TRUE(impl->recoveryPresenting);
    // Outside an iteration the entity goes at once. The table is still bound and valid, so it is
    // the missing owner that has to stop the call, and the presentation must end with it.
    scene.destroyEntity(player);
    impl->updateRecoveryService(&scene);
    EXPECT_EQ(s_recoveryCalls, 1) << "the owner is gone";
    EXPECT_FALSE(impl->recoveryPresenting);
    // Cleared before the scene goes out of scope, so the static does not keep the address of a
    // dead object.
    s_recoveryScene = nullptr;
    rig.finish(scene);
}
#endif

} // namespace
