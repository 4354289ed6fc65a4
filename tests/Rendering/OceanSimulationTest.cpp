// The GPU ocean on the real GL layer: its spectrum and foam pattern, the evolution clock, the set-up failure
// and the asynchronous surface queries.
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/Water/OceanSimulation.h"
#include "Rendering/Water/WaveQueryState.h"

#include "Support/CapturedLog.h"
#include "Support/GPUTestContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace Solvarin;
using Solvarin::GPU::Test::GPUTest;

namespace {

// Folds in the bytes one at a time by xor and then multiply, so both a byte's value and its
// position affect the result. The expected values in the spectrum test belong to this seed and
// multiplier. Floats are hashed by their bit patterns, so a last-bit change in one sample shows.
uint64_t oceanHash(const void* data, size_t size)
{
    uint64_t hash = 1469598103934665603ull;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

// Lays `count` points one unit apart along x, starting at `x`. The results are sized to match the
// points up front, and the state is fresh, so no readiness or result time carries over from an
// earlier check.
std::shared_ptr<WaveQueryState> stateWith(size_t count, float x = 0.0f)
{
    auto state = std::make_shared<WaveQueryState>();
    for (size_t i = 0; i < count; ++i)
        state->points.push_back({x + float(i), 0.0f, -3.0f, 0.0f});
    state->results.assign(count, {});
    return state;
}

} // namespace

class OceanSimulationTest : public GPUTest {
protected:
    void SetUp() override
    {
        GPUTest::SetUp();
        // A skip raised in the base set-up only leaves that function, so it has to be tested here
        // before the device is used.
        if (IsSkipped())
            return;
        library = ctx.device->newDefaultLibrary();
        ASSERT_NE(library, nullptr);
    }

    /// One `update` on its own command buffer, committed and waited for.
    bool step(OceanSimulation& ocean, float time, float scale = 8.0f, float height = 6.0f,
        const std::vector<std::shared_ptr<WaveQueryState>>& states = {}, float waterHeight = 0.0f)
    {
        const GPU::Ref<GPU::CommandBuffer> commands = ctx.queue->commandBuffer();
        const bool result = ocean.update(ctx.device.get(), library.get(), commands.get(), time, scale, height);
        // The queries go on the same buffer after the update, so on the GPU they follow the
        // evolution for this `time`.
        if (!states.empty())
            ocean.querySurfacePoints(ctx.device.get(), library.get(), commands.get(), states, waterHeight);
        // The wait lets callers read `ready` and the results as soon as `step` returns; the buffer
        // is committed even when the update was refused.
        commands->commit();
        commands->waitUntilCompleted();
        return result;
    }

    GPU::Ref<GPU::Library> library;
};

TEST(OceanSpectrum, TheSeededSpectrumAndFoamPatternAreTheSameEveryRun)
{
    const std::vector<float> spectrum = OceanSimulation::makeSpectrum(8.0f, 6.0f);
    const std::vector<uint8_t> foam = OceanSimulation::makeFoamPattern();
    ASSERT_EQ(spectrum.size() * sizeof(float), OceanSimulation::kSpectrumBytes);
    ASSERT_EQ(foam.size(), size_t(512) * 1024);
    EXPECT_EQ(oceanHash(spectrum.data(), spectrum.size() * sizeof(float)), 17226609593581317956ull) << "spectrum";
    EXPECT_EQ(oceanHash(foam.data(), foam.size()), 6426767171201693406ull) << "foam";

    // The Nyquist row and column and the constant term carry nothing; each cascade keeps to its band.
    const auto cell = [&](uint32_t c, uint32_t j, uint32_t k) {
        // Values are pairs of floats ordered by cascade, row, then column: cascade 1, row 0,
        // column 1 starts at float (128 * 128 + 1) * 2 = 32770. The length of the pair is zero
        // only when both parts are.
        const float* v = spectrum.data() + ((size_t(c) * 128 + j) * 128 + k) * 2;
        return std::hypot(v[0], v[1]);
    };
    for (uint32_t c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(cell(c, 64, 3), 0.0f);
        EXPECT_EQ(cell(c, 5, 64), 0.0f);
        EXPECT_EQ(cell(c, 0, 0), 0.0f);
    }
    // Cascade 0 (409.6 m tile) index 1 is a 409.6 m wave: in its band; cascade 1's index 1 (93.84 m) is not.
    EXPECT_GT(cell(0, 0, 1), 0.0f);
    EXPECT_EQ(cell(1, 0, 1), 0.0f);

    const std::vector<float> flat = OceanSimulation::makeSpectrum(8.0f, 0.0f);
    EXPECT_TRUE(std::all_of(flat.begin(), flat.end(), [](float v) { return v == 0.0f; })) << "height 0 is flat";
}

TEST_F(OceanSimulationTest, InvalidParametersAreRefusedAndTheClockClampsItsSteps)
{
    OceanSimulation ocean;
    // Only the first pair names its type; the bare braces after it convert to the same type.
    for (const auto& [scale, height] : {std::pair {0.0f, 6.0f}, {-1.0f, 6.0f}, {NAN, 6.0f}, {8.0f, -0.5f},
             {8.0f, INFINITY}}) {
        SCOPED_TRACE(std::to_string(scale) + " " + std::to_string(height));
        EXPECT_FALSE(step(ocean, 1.0f, scale, height));
    }
    EXPECT_FALSE(ocean.initialised()) << "refused before any set-up";
    EXPECT_FALSE(ocean.update(nullptr, library.get(), nullptr, 1.0f, 8.0f, 6.0f));

    ASSERT_TRUE(step(ocean, 1.0f, 8.0f, 0.0f)) << "height 0 succeeds";
    EXPECT_TRUE(ocean.ready());
    // There is no earlier time to subtract on the first evolution, so the step is a fixed 1/60
    // whatever time is passed in.
    EXPECT_FLOAT_EQ(ocean.step(), 1.0f / 60.0f) << "the first evolution";
    EXPECT_FLOAT_EQ(ocean.patchSizes()[0], 409.6f);
    EXPECT_FLOAT_EQ(ocean.patchSizes()[2], 3.1885426f * 8.0f);

    // The rows run in order on one simulation, so each step is measured from the row before. From
    // 1.5 to 1.52 gives 0.02, from 1.52 to 3.0 would be 1.48 and is held at 0.05, and going back
    // to 2.0 gives 0 yet still counts as an evolution. The first row comes 0.5 s after the height
    // 0 call, but the new height restarts the step at 1/60.
    const struct {
        const char* name;
        float time;
        float height;
        bool advanced;
        float step;
    } steps[] = {
        {"height change restarts", 1.5f, 6.0f, true, 1.0f / 60.0f},
        {"same time evolves nothing", 1.5f, 6.0f, false, 1.0f / 60.0f},
        {"small step", 1.52f, 6.0f, true, 0.02f},
        {"long step clamps", 3.0f, 6.0f, true, 0.05f},
        {"just past the clamp", 3.0500002f, 6.0f, true, 0.05f},
        {"backwards gives 0", 2.0f, 6.0f, true, 0.0f},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_TRUE(step(ocean, s.time, 8.0f, s.height));
        // An update at an unchanged time still returns true; `advanced` alone tells whether
        // anything evolved, and `step` keeps its last value.
        EXPECT_EQ(ocean.advanced(), s.advanced);
        EXPECT_NEAR(ocean.step(), s.step, 1e-6f);
        // Clamping shortens the step only. The stored time is the one passed in, so the next
        // difference starts there.
        EXPECT_EQ(ocean.lastTime(), s.time);
    }
    EXPECT_NE(ocean.displacement(), nullptr);
    EXPECT_NE(ocean.displacement(), ocean.previousDisplacement()) << "the pair alternates";
    EXPECT_FALSE(step(ocean, NAN)) << "a time that is not finite";
}

TEST_F(OceanSimulationTest, AFailedSetUpIsReportedOnceAndIsFinal)
{
    OceanSimulation ocean;
    CapturedLog::beginErrors();
    // The test library has no ocean kernels.
    const GPU::Ref<GPU::CommandBuffer> commands = ctx.queue->commandBuffer();
    EXPECT_FALSE(ocean.update(ctx.device.get(), ctx.library.get(), commands.get(), 1.0f, 8.0f, 6.0f));
    EXPECT_FALSE(ocean.update(ctx.device.get(), library.get(), commands.get(), 2.0f, 8.0f, 6.0f))
        << "not retried with a good library";
    commands->commit();
    commands->waitUntilCompleted();
    const std::string errors = CapturedLog::endErrors();
    EXPECT_EQ(errors, "[Ocean] FFT initialization failed; using geometric fallback\n");
    // `initialised` says the set-up was attempted, `ready` that it worked; a failed set-up leaves
    // them at true and false.
    EXPECT_TRUE(ocean.initialised());
    EXPECT_FALSE(ocean.ready());

    // A kernel that does not compile: its build error comes first, once.
    std::string error;
    // The bad shader text gets through library creation. The undeclared name is only met when the
    // kernel is built during the first update, which is why `broken` must not be null here.
    const GPU::Ref<GPU::Library> broken = GPU::Library::fromSources(
        {{"ocean_evolve", GPU::FunctionType::Kernel, "#version 450\nlayout(local_size_x = 8) in;\nvoid main() { oops; }\n"}},
        &error);
    ASSERT_NE(broken, nullptr) << error;
    OceanSimulation failing;
    CapturedLog::beginErrors();
    for (float time : {1.0f, 2.0f}) {
        const GPU::Ref<GPU::CommandBuffer> frame = ctx.queue->commandBuffer();
        EXPECT_FALSE(failing.update(ctx.device.get(), broken.get(), frame.get(), time, 8.0f, 6.0f));
        frame->commit();
        frame->waitUntilCompleted();
    }
    const std::string lines = CapturedLog::endErrors();
    EXPECT_EQ(lines.rfind("[Ocean] ", 0), 0u) << lines;
    const std::string fallback = "[Ocean] FFT initialization failed; using geometric fallback\n";
    EXPECT_GT(lines.size(), fallback.size() + 8) << "the build error's line comes before";
    EXPECT_TRUE(lines.ends_with(fallback)) << lines;
    // `find` gives the first occurrence; meeting it at the very end rules out an earlier copy.
    EXPECT_EQ(lines.find(fallback), lines.size() - fallback.size()) << "once, not on the second call";
}

TEST_F(OceanSimulationTest, QueryBatchesServeFourStatesAndDropStaleOrFailedResults)
{
    OceanSimulation ocean;
    const auto batch = [&](const std::vector<std::shared_ptr<WaveQueryState>>& states, float time) {
        return step(ocean, time, 8.0f, 6.0f, states, 2.0f);
    };
    // Not evolved yet: nothing is encoded.
    auto early = stateWith(4);
    ocean.querySurfacePoints(ctx.device.get(), library.get(), nullptr, {early}, 0.0f);
    EXPECT_EQ(ocean.querySlots().size(), 0u);

    std::vector<std::shared_ptr<WaveQueryState>> states {
        stateWith(128), stateWith(129), stateWith(128, 200.0f), stateWith(128), stateWith(1)};
    ASSERT_TRUE(batch(states, 1.0f));
    EXPECT_TRUE(states[0]->ready);
    EXPECT_FALSE(states[1]->ready) << "129 points are skipped";
    EXPECT_TRUE(states[2]->ready);
    EXPECT_TRUE(states[3]->ready);
    EXPECT_FALSE(states[4]->ready) << "only the first four states are looked at";
    EXPECT_EQ(states[0]->resultTime, 1.0f);
    // A 6 m sea over water height 2: heights near 2, unit-length normals, something moves.
    bool moved = false;
    for (const auto& r : states[2]->results) {
        // The first value of a result is the height; the third and fourth are two parts of the
        // normal, so their squares cannot sum past 1.
        EXPECT_NEAR(r[0], 2.0f, 6.0f);
        EXPECT_LE(r[2] * r[2] + r[3] * r[3], 1.0f);
        moved = moved || r[0] != 2.0f;
    }
    EXPECT_TRUE(moved);

    auto next = stateWith(2);
    ASSERT_TRUE(batch({next}, 1.02f));
    EXPECT_FALSE(next->ready) << "within 1/30 s of the last batch";
    // The interval counts from the batch served at 1.0, not from the refused attempt at 1.02: this
    // time is about 0.034 after the first but only 0.014 after the second.
    ASSERT_TRUE(batch({next}, 1.0 + 1.0f / 30.0f + 0.001f));
    EXPECT_TRUE(next->ready);

    // A raised serial (a reset while in flight) and a newer result both keep the state as it is.
    auto reset = stateWith(2);
    auto newer = stateWith(2);
    newer->resultTime = 50.0f;
    // `step` would commit straight away, so the buffer is driven by hand to get the reset in
    // between encoding and completion.
    const GPU::Ref<GPU::CommandBuffer> commands = ctx.queue->commandBuffer();
    ASSERT_TRUE(ocean.update(ctx.device.get(), library.get(), commands.get(), 1.2f, 8.0f, 6.0f));
    ocean.querySurfacePoints(ctx.device.get(), library.get(), commands.get(), {reset, newer}, 0.0f);
    {
        // The completion works on the same state, so the reset is made with the state's mutex
        // held.
        std::lock_guard lock(reset->mutex);
        reset->invalidate();
    }
    commands->commit();
    commands->waitUntilCompleted();
    EXPECT_FALSE(reset->ready);
    EXPECT_FALSE(newer->ready);
    EXPECT_EQ(newer->resultTime, 50.0f);

    // A failed command buffer's results are dropped and its slot freed.
    GPU::FaultInjector faults;
    faults.commandBufferFault = [](const GPU::CommandBuffer&) { return GPU::CommandBufferError::Internal; };
    ctx.device->setFaultInjector(faults);
    auto failed = stateWith(3);
    batch({failed}, 1.4f);
    ctx.device->setFaultInjector({});
    EXPECT_FALSE(failed->ready);
    // A slot left busy would be lost to later batches, and there are at most three of them.
    for (const auto& slot : ocean.querySlots())
        EXPECT_FALSE(slot->busy.load());
}

TEST_F(OceanSimulationTest, AtMostThreeBatchesAreInFlight)
{
    OceanSimulation ocean;
    ASSERT_TRUE(step(ocean, 1.0f));
    // Hold the completions back by leaving the command buffers uncommitted.
    std::vector<GPU::Ref<GPU::CommandBuffer>> held;
    std::vector<std::shared_ptr<WaveQueryState>> states;
    // The times are a whole second apart, so the 1/30 s interval refuses none of them and the slot
    // limit alone can stop the fourth.
    for (int i = 0; i < 4; ++i) {
        held.push_back(ctx.queue->commandBuffer());
        states.push_back(stateWith(1));
        ASSERT_TRUE(ocean.update(ctx.device.get(), library.get(), held.back().get(), 2.0f + float(i), 8.0f, 6.0f));
        ocean.querySurfacePoints(ctx.device.get(), library.get(), held.back().get(), {states.back()}, 0.0f);
    }
    EXPECT_EQ(ocean.querySlots().size(), 3u);
    // The third batch ran at time 4 and the fourth at 5; a batch that is turned away leaves the
    // last query time as it was.
    EXPECT_EQ(ocean.lastQueryTime(), 4.0f) << "the fourth batch found no free slot";
    for (const auto& commands : held) {
        commands->commit();
        commands->waitUntilCompleted();
    }
    EXPECT_TRUE(states[2]->ready);
    EXPECT_FALSE(states[3]->ready);
}
