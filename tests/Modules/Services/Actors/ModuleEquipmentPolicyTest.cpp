/*
 * Builds a first-person equipment policy from fake module tables and checks what its callbacks
 * pass on, preset, zero or throw. The build helper gives buildEquipmentPolicy a lookup over the
 * tables map, so a test fills the map first, builds, and then calls the policy, whose calls land
 * in the fake entries. These record themselves in the shared s_calls, and some of them answer,
 * throw or raise SIGSEGV by its mode; SetUp resets it before each test. The last two tests take
 * the policy into a real controller and a real scene.
 */
#include "Modules/Services/Actors/ModuleEquipmentPolicy.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Host/ModuleCall.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinFirstPerson.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Support/ModuleQueryStubs.h"
#include "Support/TestModuleTypes.h"
#include "Support/ScopedPolicyResolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace Solvarin;

namespace {

using Policy = FirstPersonController::EquipmentPolicy;

// The fakes only compare this pointer and never dereference it, so an arbitrary nonzero address is
// enough to show that the host given to the builder reaches the entries.
const SVHostAPI* const kHost = reinterpret_cast<const SVHostAPI*>(0x5000);
constexpr uint64_t kOwner = 77;

// What the fake entries saw, and how they answer.
struct Calls {
    std::vector<std::string> seen;
    // Sticky: one call with a wrong host or owner turns it false, and it stays false until s_calls
    // is reset.
    bool hostAndOwner = true;
    enum class Mode { Answer, Throw, Crash } mode = Mode::Answer;

    void note(const char* entry, const SVHostAPI* host, uint64_t owner)
    {
        seen.emplace_back(entry);
        hostAndOwner = hostAndOwner && host == kHost && owner == kOwner;
    }
    // The entry scribbles on its output first, as a faulty module would, then fails if told to.
    void fail(void* out, size_t size)
    {
        // The fill comes before the throw or crash, so a test that finds zeros afterwards knows
        // that they were written after the failure. The step entry has no output and passes null.
        if (out)
            std::memset(out, 0x7F, size);
        if (mode == Mode::Throw)
            throw std::runtime_error("module fault");
        if (mode == Mode::Crash)
            std::raise(SIGSEGV);
    }
} s_calls;

int32_t cycle(
    const SVHostAPI* h, uint64_t o, const SVPlayerEquipmentCycleInput* in, SVPlayerEquipmentCycleResult* out)
{
    // Noted before it can fail, so a call that throws or crashes still shows up in seen.
    s_calls.note("cycle", h, o);
    s_calls.fail(out, sizeof(*out));
    out->decision = 1;
    out->reserved = 0;
    // Echoes the body back as the entity, with 5 as the component: an input body of 40 returns
    // {40, 5}.
    out->component = {in->body, 5};
    return 1;
}

// Folds its arguments into the record so that a test can read them back: entity 3, component 4 and
// kind 2 give armed 7 and lookScale 2, beside a NaN aimBlend and an aimFov of 180.
int32_t viewmodel(const SVHostAPI* h, uint64_t o, uint64_t entity, uint64_t component, uint32_t kind,
    SVPlayerEquipmentViewmodelSample* out)
{
    s_calls.note("viewmodel", h, o);
    s_calls.fail(out, sizeof(*out));
    // A raw record the controller must test: the module's values pass through unchanged.
    *out = {static_cast<uint32_t>(entity + component), std::numeric_limits<float>::quiet_NaN(), 180.0f,
        static_cast<float>(kind)};
    return 1;
}

void policyStep(const SVHostAPI* h, uint64_t o, uint32_t, float)
{
    s_calls.note("step", h, o);
    s_calls.fail(nullptr, 0);
}

// The fov tells a test which table answered: 40 here, 30 from viewSample2. These entries receive
// no host or owner, so they write to seen directly instead of through note.
int32_t viewSample3(const SVPlayerEquipmentViewInput*, SVPlayerEquipmentViewResult* out)
{
    s_calls.seen.emplace_back("view 3");
    *out = {12, 40.0f, 0.5f};
    return 1;
}

int32_t viewSample2(const SVPlayerEquipmentViewInput*, SVPlayerEquipmentViewResult* out)
{
    s_calls.seen.emplace_back("view 2");
    *out = {12, 30.0f, 0.5f};
    return 1;
}

// Each map entry names its table in the idle slot and reports whether the presets reached it.
int32_t clipMap3(const SVPlayerEquipmentClipQuery*, SVPlayerEquipmentClipMap* out)
{
    // Reads the output before writing to it, since the presets can only be seen now. Only slot 0
    // is overwritten below, so slot 8 still holds the caller's -1 when the call returns.
    s_calls.seen.emplace_back(out->clips[8] == -1 && out->size == 0 ? "clips 3 preset" : "clips 3");
    out->size = 40;
    out->clips[0] = 3;
    return 1;
}

int32_t clipMap2(const SVPlayerEquipmentClipQuery*, SVPlayerEquipmentClipMap* out)
{
    s_calls.seen.emplace_back("clips 2");
    out->size = 40;
    out->clips[0] = 2;
    return 1;
}

int32_t graphMap3(const SVPlayerEquipmentGraphQuery*, SVPlayerEquipmentGraphMap* out)
{
    // Looks at one state slot and one parameter slot, as both arrays must arrive preset to -1. It
    // writes the size alone and leaves the presets in place.
    s_calls.seen.emplace_back(out->states[8] == -1 && out->parameters[3] == -1 ? "graph preset" : "graph");
    out->size = 56;
    return 1;
}

// The size in each header equals the least size the lookup is asked for under that version, such
// as 16 for version 7 and 32 for version 9. A new table here has to keep to that pairing.
const SVPlayerEquipmentCycleTable kCycle {.header = {.size = 16, .version = 7}, .cycle = &cycle};
const SVPlayerViewmodelTable kViewmodel {
    .header = {.size = 32, .version = 9},
    .viewmodel = &viewmodel,
    .movement = nullptr,
    .recoil = nullptr,
};
const SVPlayerEquipmentStepTable kStepTable {.header = {.size = 16, .version = 4}, .step = &policyStep};
const SVPlayerEquipmentViewTable kView3 {
    .header = {.size = 40, .version = 3},
    .viewSample = &viewSample3,
    .clipMap = nullptr,
    .graphMap = nullptr,
};
const SVPlayerEquipmentViewTable kView2 {
    .header = {.size = 32, .version = 2},
    .viewSample = &viewSample2,
    .clipMap = nullptr,
    .graphMap = nullptr,
};
// A table that is present but has no entries. It separates a missing version 3 table from a
// version 3 table with a null slot, and both have to fall back to version 2.
const SVPlayerEquipmentViewTable kView3Empty {
    .header = {.size = 40, .version = 3},
    .viewSample = nullptr,
    .clipMap = nullptr,
    .graphMap = nullptr,
};
const SVPlayerEquipmentViewTable kMaps3 {
    .header = {.size = 40, .version = 3},
    .viewSample = nullptr,
    .clipMap = &clipMap3,
    .graphMap = &graphMap3,
};
const SVPlayerEquipmentViewTable kMaps2 {
    .header = {.size = 32, .version = 2},
    .viewSample = nullptr,
    .clipMap = &clipMap2,
    .graphMap = nullptr,
};

struct EquipmentPolicyFromModule : ::testing::Test {
    // Keyed by table version. The lookup reads it during the build, so it must be filled before
    // build is called.
    std::map<uint32_t, const void*> tables;
    // Keeps the queries in the order they were made and is not cleared between two builds of one
    // test.
    std::vector<std::pair<uint32_t, uint64_t>> asked;

    void SetUp() override { s_calls = {}; }
    std::shared_ptr<const Policy> build()
    {
        return Modules::Actors::buildEquipmentPolicy(
            "Test.Hands", kOwner, kHost, [this](uint32_t version, uint64_t size) {
                asked.emplace_back(version, size);
                // Only the version selects a table; the size is recorded but not compared. An
                // unregistered version answers a null table.
                const auto it = tables.find(version);
                return Modules::Actors::EquipmentPolicyTable {
                    it == tables.end() ? nullptr : it->second, nullptr};
            });
    }
};

TEST_F(EquipmentPolicyFromModule, AsksEveryVersionWithItsLeastSize)
{
    EXPECT_EQ(build(), nullptr); // nothing registered: no policy at all
    const std::vector<std::pair<uint32_t, uint64_t>> expected {{2, 32}, {3, 40}, {4, 16}, {5, 16}, {6, 16},
        {7, 16}, {8, 16}, {9, 32}, {10, 32}, {11, 24}, {12, 16}, {13, 16}, {14, 24}, {15, 16}, {16, 16},
        {17, 16}, {18, 24}, {19, 32}, {20, 16}};
    // Compared before the second build, which would append its own queries to asked.
    EXPECT_EQ(asked, expected);

    tables = {{7, &kCycle}};
    const auto policy = build();
    ASSERT_NE(policy, nullptr);
    // One table is enough for a policy. The three entity and component callbacks are set as well,
    // although the cycle table has no slot for them.
    EXPECT_TRUE(policy->cycle && policy->resolveEntity && policy->componentLive && policy->entityHandle);
    EXPECT_FALSE(policy->viewmodel || policy->step || policy->footstep || policy->locomotion || policy->effect
        || policy->viewSample || policy->initial || policy->deathEquipment || policy->tuning);
}

TEST_F(EquipmentPolicyFromModule, EntriesGetHostAndOwnerFirstAndAnswerRawRecords)
{
    tables = {{7, &kCycle}, {9, &kViewmodel}, {4, &kStepTable}};
    const auto policy = build();
    ASSERT_NE(policy, nullptr);
    EXPECT_FALSE(policy->movement); // a null entry of a present table stays absent

    SVPlayerEquipmentCycleResult cycled {};
    EXPECT_EQ(policy->cycle({40, 0, 0.1f, 0}, cycled), 1);
    EXPECT_EQ(cycled.decision, 1u);
    EXPECT_EQ(cycled.component.entity, 40u);
    SVPlayerEquipmentViewmodelSample sample {};
    EXPECT_EQ(policy->viewmodel({3, 4}, 2, sample), 1);
    EXPECT_EQ(sample.armed, 7u);
    EXPECT_TRUE(std::isnan(sample.aimBlend));
    EXPECT_EQ(sample.aimFov, 180.0f);
    EXPECT_EQ(sample.lookScale, 2.0f);
    policy->step(2, 0.1f);
    EXPECT_EQ(s_calls.seen, (std::vector<std::string> {"cycle", "viewmodel", "step"}));
    // The test passed neither host nor owner to the policy, so the flag shows that the policy
    // itself put kHost and kOwner in front of the arguments in all three calls.
    EXPECT_TRUE(s_calls.hostAndOwner);
}

// The choice is made entry by entry, not table by table. Version 3 wins with 40 where it has the
// entry; where its slot is null, version 2 answers with 30 even though a version 3 table exists.
TEST_F(EquipmentPolicyFromModule, ViewEntryOfVersionThreeElseTwo)
{
    struct Case {
        const char* name;
        std::map<uint32_t, const void*> tables;
        float fov;
    };
    const Case cases[] = {
        {"both", {{2, &kView2}, {3, &kView3}}, 40.0f},
        {"only version 2", {{2, &kView2}}, 30.0f},
        {"version 3 without the entry", {{2, &kView2}, {3, &kView3Empty}}, 30.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tables = c.tables;
        const auto policy = build();
        ASSERT_TRUE(policy && policy->viewSample);
        SVPlayerEquipmentViewResult out {};
        EXPECT_EQ(policy->viewSample({28, 0, 55, 55, 55, 0, 0.4f}, out), 1);
        EXPECT_EQ(out.fov, c.fov);
    }
}

TEST_F(EquipmentPolicyFromModule, ClipMapOfVersionThreeElseTwoAndGraphMapOfThreeOnly)
{
    struct Case {
        const char* name;
        std::map<uint32_t, const void*> tables;
        // The version of the table expected to answer, because each fake clip map writes its own
        // version into slot 0.
        int32_t idle;
        bool graph;
    };
    const Case cases[] = {
        {"both", {{2, &kMaps2}, {3, &kMaps3}}, 3, true},
        {"only version 2", {{2, &kMaps2}}, 2, false},
        {"version 3 without the entries", {{2, &kMaps2}, {3, &kView3Empty}}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tables = c.tables;
        const auto policy = build();
        ASSERT_TRUE(policy && policy->clipMap);
        // Unlike the clip map, the graph map is absent in both cases that lack a version 3 entry,
        // and the policy is still built.
        EXPECT_EQ(bool(policy->graphMap), c.graph);
        // The caller's scribbles are zeroed, then every index is preset to -1.
        SVPlayerEquipmentClipMap clips {};
        std::memset(&clips, 0x7F, sizeof(clips));
        EXPECT_EQ(policy->clipMap({24, 0, 0, nullptr}, clips), 1);
        EXPECT_EQ(clips.clips[0], c.idle);
        EXPECT_EQ(clips.clips[8], -1);
        if (c.graph) {
            SVPlayerEquipmentGraphMap graph {};
            std::memset(&graph, 0x7F, sizeof(graph));
            EXPECT_EQ(policy->graphMap({32, 0, 0, 0, nullptr, nullptr}, graph), 1);
            EXPECT_EQ(s_calls.seen.back(), "graph preset");
            // Read from the end because seen keeps growing: the graph call came last and the clip
            // call just before it.
            EXPECT_EQ(s_calls.seen[s_calls.seen.size() - 2], "clips 3 preset");
        }
    }
}

TEST_F(EquipmentPolicyFromModule, ThrowsAndCrashesZeroOutputsAndReachTheControllerAsThrows)
{
    tables = {{7, &kCycle}, {9, &kViewmodel}, {4, &kStepTable}};
    const auto policy = build();
    ASSERT_NE(policy, nullptr);
    const SVPlayerEquipmentViewmodelSample zero {};

    s_calls.mode = Calls::Mode::Throw;
    // Starts as all ones, so zeros after the throw cannot be left over from the initial value.
    SVPlayerEquipmentViewmodelSample sample {1, 1, 1, 1};
    EXPECT_THROW(policy->viewmodel({1, 1}, 0, sample), std::exception);
    EXPECT_EQ(std::memcmp(&sample, &zero, sizeof(sample)), 0);
    s_calls.mode = Calls::Mode::Answer;
    EXPECT_EQ(policy->viewmodel({1, 1}, 0, sample), 1); // a throw does not end the service

    // The throwing half has already run by now, so a build without the guard still tests it.
    // Raising SIGSEGV unguarded would end the whole test process.
    if (!Modules::Host::detail::guarded())
        GTEST_SKIP() << "the crash guard is off in this build";
    s_calls.mode = Calls::Mode::Crash;
    SVPlayerEquipmentCycleResult cycled {7, 7, {7, 7}};
    // The guard turns the signal into an exception, so the caller handles a crash and a throw the
    // same way. The sevens in the output must be gone too.
    EXPECT_THROW(policy->cycle({40, 0, 0.1f, 0}, cycled), std::exception);
    EXPECT_EQ(cycled.decision, 0u);
    EXPECT_EQ(cycled.component.component, 0u);
    // After a crash the module is not called again, by any entry.
    s_calls.mode = Calls::Mode::Answer;
    // Emptied so that the final check proves that no entry was reached after the crash.
    s_calls.seen.clear();
    EXPECT_THROW(policy->step(2, 0.1f), std::exception);
    EXPECT_THROW(policy->viewmodel({1, 1}, 0, sample), std::exception);
    // Before this call the sample held the answered record, with armed at 1 + 1 = 2 and a NaN
    // blend. Zeros now mean that a refused call clears its output as well.
    EXPECT_EQ(std::memcmp(&sample, &zero, sizeof(sample)), 0);
    EXPECT_TRUE(s_calls.seen.empty());
}

// The controller applies its own tests to what the module answered, and a module fault keeps
// the meaning the controller gives a throw.
TEST_F(EquipmentPolicyFromModule, TheControllerTestsTheRawAnswers)
{
    tables = {{7, &kCycle}, {9, &kViewmodel}};
    const auto policy = build();
    // Returns this policy for any service name and entity. Declared before the scene, it is still
    // in place when the scene and its controller are destroyed.
    const Testing::ScopedPolicyResolver resolver([&](const std::string&, Entity&) { return policy; });
    Scene scene("Hands");
    Entity* player = scene.createEntity("Player");
    auto* fp = player->addComponent<FirstPersonController>();
    fp->setEquipmentSelectionService("Test.Hands");
    fp->findDependencies();

    SVPlayerEquipmentViewmodelSample sample {};
    ASSERT_TRUE(fp->sampleProjectViewmodel(2, sample)); // a NaN blend reads unarmed
    // The NaN makes the controller drop the module's record and report its own unarmed values,
    // armed 0 and lookScale 1, while the call still returns true.
    EXPECT_EQ(sample.armed, 0u);
    EXPECT_EQ(sample.lookScale, 1.0f);
    s_calls.mode = Calls::Mode::Throw;
    EXPECT_TRUE(fp->sampleProjectViewmodel(2, sample)); // a throw, too
    EXPECT_EQ(sample.lookScale, 1.0f);
    EXPECT_TRUE(fp->updateProjectEquipmentCycle(0.1f)); // a throw ends the cycle answered
    EXPECT_EQ(fp->activeProjectEquipment().component, 0u);
}

TEST_F(EquipmentPolicyFromModule, LiveEquipmentIsALoadedComponentWithoutARemovalRequest)
{
    tables = {{7, &kCycle}};
    const auto policy = build();
    ASSERT_NE(policy, nullptr);
    ModuleHost::ExecutionScope scope;
    Scene scene("Equipment");
    Entity* hands = scene.createEntity("Hands");
    auto type = std::make_shared<GameComponentType>();
    type->typeId = type->name = "test.Hands";
    // Its address is handed to createReturning as the instance. Being static, it outlives the
    // scene and the component attached there.
    static int instance = 0;
    type->descriptor.create = SolvarinTest::createReturning(&instance);
    GameComponent* loaded = SolvarinTest::attachGameComponent(hands, type);
    // Made from a record that names a type, with no type object behind it: it sits on the entity
    // like the loaded one but must not count as live.
    const Component* placeholder
        = hands->attachComponent(GameComponent::fromRecord({{"type", "test.Unloaded"}}));
    const auto live = [&](const Component* c) {
        return policy->componentLive({handleFor(hands), c->getInstanceId()});
    };
    EXPECT_TRUE(live(loaded));
    EXPECT_FALSE(live(placeholder));
    // A valid handle and instance id are not enough: the transform is on the same entity, yet it
    // is not live equipment.
    EXPECT_FALSE(live(hands->getTransform()));
    // The check below runs while this iteration is still open, so the removal request alone must
    // be enough to end liveness.
    Scene::IterationScope iteration(scene);
    ASSERT_TRUE(scene.requestRemoveComponent(hands, loaded));
    EXPECT_FALSE(live(loaded));
}

} // namespace
