/*
 * Checks how texture memory limits, pressure levels and per-use decisions turn into load requests
 * and evictions. The first tests call the pure functions with tables of numbers. The fixture tests
 * then run whole passes in a fixed order: beginPass sets the time, the add calls merge uses per
 * texture, and finishPass sends requests to the loader and detaches textures nobody needs. The
 * timers live in the residency between passes, so the times given to successive passes decide the
 * results.
 */
#include "Rendering/Textures/TextureResidency.h"

#include "Rendering/GPU/Texture.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Rendering/Textures/TextureResidencyDiagnostics.h"
#include "Support/CapturedLog.h"
#include "Support/GPUTestContext.h"
#include "Support/RenderingTestHelpers.h"
#include "Support/ResidencyLoadGate.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <new>

using namespace Solvarin;
using GPUContext = Solvarin::GPU::Test::GPUTestContext;

namespace {

using Solvarin::Testing::kGiB;

TEST(TextureResidencyBudget, TargetsAndHardLimits)
{
    struct Case {
        uint64_t recommended, target, hard;
    };
    // The target is 0.275 of the recommended size, held between 1 and 3.25 GiB: 8 GiB gives 2.2, 2
    // GiB gives 0.55 and is raised to 1, 16 GiB gives 4.4 and is cut to 3.25. Zero falls back to
    // 1.5 GiB. The hard limit is 1.18 times the target, but neither exceeds a known recommended
    // size, so 0.5 GiB yields 0.5 for both. The nested casts repeat the truncation to whole bytes
    // at both steps, since the comparison is exact.
    const Case cases[] = {
        {0, kGiB * 3 / 2, uint64_t(double(kGiB * 3 / 2) * 1.18)},
        {8 * kGiB, uint64_t(double(8 * kGiB) * 0.275), uint64_t(double(uint64_t(double(8 * kGiB) * 0.275)) * 1.18)},
        {2 * kGiB, kGiB, uint64_t(double(kGiB) * 1.18)},
        {16 * kGiB, kGiB * 13 / 4, uint64_t(double(kGiB * 13 / 4) * 1.18)},
        {kGiB / 2, kGiB / 2, kGiB / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recommended);
        const TextureMemoryBudget budget = ComputeTextureMemoryBudget(c.recommended);
        EXPECT_EQ(budget.targetBytes, c.target);
        EXPECT_EQ(budget.hardBytes, c.hard);
    }
    EXPECT_NEAR(double(ComputeTextureMemoryBudget(8 * kGiB).targetBytes) / double(kGiB), 2.2, 1e-6);
}

TEST(TextureResidencyBudget, PressureLevelTransitions)
{
    const TextureMemoryBudget budget = ComputeTextureMemoryBudget(8 * kGiB);
    const auto at = [&](double times) { return uint64_t(double(budget.targetBytes) * times); };
    struct Case {
        uint8_t from;
        double times;
        uint8_t to;
    };
    // Levels rise and fall at different points so that a size near a limit does not flip them back
    // and forth. Level 1 starts above the target but ends only near 0.8 of it; level 2 starts
    // above the hard limit at 1.18 and ends near 1.05. Rising can skip a level, as 0 at 1.19 goes
    // to 2, while falling takes one step per sample: 2 at 0.5 gives 1, not 0.
    const Case cases[] = {
        {0, 0.5, 0}, {0, 0.9, 0}, {0, 1.001, 1}, {1, 0.9, 1}, {1, 0.81, 1}, {1, 0.79, 0}, {1, 1.1, 1},
        {2, 1.04, 1}, {2, 1.06, 2}, {2, 0.5, 1}, {0, 1.19, 2}, {1, 1.19, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " at " + std::to_string(c.times));
        EXPECT_EQ(NextTexturePressureLevel(c.from, at(c.times), budget), c.to);
    }
}

TEST(TextureResidencyBudget, PressureChecksEveryThirtyFramesAndLogsChanges)
{
    TextureResidency residency;
    int checks = 0;
    // The first call already checks, so 61 frames are the fewest that show three checks.
    for (int frame = 0; frame < 61; ++frame)
        checks += residency.beginPressureCheck() ? 1 : 0;
    EXPECT_EQ(checks, 3) << "frames 0, 30 and 60";

    const uint64_t recommended = 8 * kGiB;
    const uint64_t target = ComputeTextureMemoryBudget(recommended).targetBytes;
    CapturedLog::beginErrors();
    // Four samples give three log lines: the second sample leaves the level at 2 and logs nothing,
    // and the two low ones step down to 1 and then 0. The sizes are cut to whole MiB: the target
    // of 2.2 GiB is 2252.8 MiB and prints as 2252, and its double, 4505.6, prints as 4505.
    residency.applyPressureSample(target * 2, recommended);
    residency.applyPressureSample(target * 2, recommended);
    residency.applyPressureSample(target / 2, recommended);
    residency.applyPressureSample(target / 2, recommended);
    const std::string log = CapturedLog::endErrors();
    EXPECT_EQ(log,
        "[TextureResidency] pressure=2 allocatedMiB=4505 targetMiB=2252 hardMiB=2658\n"
        "[TextureResidency] pressure=1 allocatedMiB=1126 targetMiB=2252 hardMiB=2658\n"
        "[TextureResidency] pressure=0 allocatedMiB=1126 targetMiB=2252 hardMiB=2658\n");
    EXPECT_FALSE(residency.pressureActive);
}

TEST(TextureResidencyBudget, VisibleQuality)
{
    struct Case {
        int cap;
        uint32_t width, height;
        uint64_t target;
        bool pressure;
        int expected;
    };
    // The step up to 2 lies just above 2560 by 1440, and an upright view of 1440 by 2561 takes it
    // too. It also needs a large enough target: 3840 by 2160 falls to 1 at 1.5 GiB. Under pressure
    // a 1 GiB target lowers the result to 0, while 1.5 GiB keeps 1. The cap bounds the result in
    // the end.
    const Case cases[] = {
        {3, 3840, 2160, kGiB * 13 / 4, false, 2},
        {1, 3840, 2160, kGiB * 13 / 4, false, 1},
        {3, 2560, 1440, kGiB * 13 / 4, false, 1},
        {3, 1440, 2561, kGiB * 13 / 4, false, 2},
        {3, 3840, 2160, kGiB * 3 / 2, false, 1},
        {3, 1920, 1080, kGiB, true, 0},
        {3, 1920, 1080, kGiB * 3 / 2, true, 1},
        {0, 640, 480, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(ComputeVisibleTextureQuality(c.cap, c.width, c.height, c.target, c.pressure), c.expected);
    }
    // The pressure level sets an upper bound on the requested delay: 4, 1.75 and 0.65 seconds for
    // levels 0, 1 and 2. A shorter request, such as 0.5 at level 0, passes unchanged.
    EXPECT_FLOAT_EQ(TextureEvictionDelay(8.0f, 0), 4.0f);
    EXPECT_FLOAT_EQ(TextureEvictionDelay(8.0f, 1), 1.75f);
    EXPECT_FLOAT_EQ(TextureEvictionDelay(8.0f, 2), 0.65f);
    EXPECT_FLOAT_EQ(TextureEvictionDelay(0.5f, 0), 0.5f);
}

TEST(TextureResidencyDecision, FirstRuleThatHolds)
{
    // Visible quality 2, cap 3; every row differs from the one above by the input that decides it.
    TextureUseInputs base;
    base.enabled = base.active = base.visible = true;
    struct Case {
        const char* name;
        TextureUseInputs in;
        int quality;
        bool mayUnload;
    };
    // Each row works on its own copy of base, so a change made for one row can't leak into the
    // next.
    auto with = [&](auto change) {
        TextureUseInputs in = base;
        change(in);
        return in;
    };
    // Rows often set inputs of later rules as well, to prove which rule wins: prewarm beats both
    // inactive and eviction candidate, and inactive beats first person. The hidden target is cut
    // to the cap, so 5 becomes 3, while -1 stays. Hidden counts only for managed entities; an
    // unmanaged one that is in view still gets 3. Only the row outside the preload ring may
    // unload.
    const Case cases[] = {
        {"explicit_prewarm", with([](auto& in) { in.explicitPrewarm = true, in.active = false, in.evictionCandidate = true; }), 2, false},
        {"inactive_256_tail", with([](auto& in) { in.active = false, in.firstPersonVisible = true; }), -2, false},
        {"inactive_256_tail", with([](auto& in) { in.enabled = false; }), -2, false},
        {"first_person_visible", with([](auto& in) { in.firstPersonVisible = true, in.evictionCandidate = true; }), 3, false},
        {"cell_streaming_disabled", with([](auto& in) { in.streamingDisabled = true, in.evictionCandidate = true; }), 3, false},
        {"outside_preload_ring", with([](auto& in) { in.evictionCandidate = true, in.streamingManaged = true; }), -2, true},
        {"hidden_mip_tail", with([](auto& in) { in.hiddenOrTail = true, in.streamingManaged = true, in.hiddenTargetQuality = 5; }), 3, false},
        {"hidden_mip_tail", with([](auto& in) { in.hiddenOrTail = true, in.streamingManaged = true, in.hiddenTargetQuality = -1; }), -1, false},
        {"visible_or_visibility_grace", with([](auto& in) { in.streamingManaged = true, in.visible = false; }), 2, false},
        {"unmanaged_visible", with([](auto& in) { in.hiddenOrTail = true; }), 3, false},
        {"unmanaged_offscreen_256_tail", with([](auto& in) { in.visible = false; }), -2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextureUseDecision decision = DecideTextureUse(c.in, 2, 3);
        EXPECT_STREQ(decision.reason, c.name);
        EXPECT_EQ(decision.quality, c.quality);
        EXPECT_EQ(decision.mayUnload, c.mayUnload);
    }
}

TEST(TextureResidencyUses, MergeRules)
{
    TextureResidency residency;
    auto texture = std::make_shared<Texture2D>();
    residency.beginPass(1.0f);
    // The three uses ask for 0, 2 and 1. The second replaces the first along with its flags, and
    // the third is lower and changes nothing, so the result does not depend on the highest use
    // coming last.
    residency.addMaterialUse(texture, true, true, false, {0, false, "a"}, 4.0f);
    residency.addMaterialUse(texture, false, true, true, {2, false, "b"}, 4.0f);
    residency.addMaterialUse(texture, true, true, false, {1, false, "c"}, 4.0f);
    ASSERT_EQ(residency.requests().size(), 1u);
    RequestedTextureResidency request = residency.requests()[0];
    EXPECT_EQ(request.quality, 2);
    EXPECT_FALSE(request.srgb) << "the higher use's flags";
    EXPECT_TRUE(request.normalMap);
    EXPECT_TRUE(request.loadFlag);
    EXPECT_FALSE(request.lightingPriority);

    // A lightmap use of lower quality only raises the priority; one of higher quality clears the flags.
    residency.addLightmapUse(texture, 0);
    EXPECT_TRUE(residency.requests()[0].lightingPriority);
    EXPECT_EQ(residency.requests()[0].quality, 2);
    EXPECT_TRUE(residency.requests()[0].normalMap);
    residency.addLightmapUse(texture, 3);
    request = residency.requests()[0];
    EXPECT_EQ(request.quality, 3);
    EXPECT_FALSE(request.srgb || request.loadFlag || request.normalMap);
    // The last required time is the time given to beginPass, not a clock reading. A texture never
    // required reports a negative time, which the check on the other texture relies on.
    EXPECT_FLOAT_EQ(residency.lastRequiredTime(texture.get()), 1.0f);

    // A use that may unload neither requests nor marks the texture required.
    auto other = std::make_shared<Texture2D>();
    EXPECT_EQ(residency.addMaterialUse(other, true, true, false, {-2, true, "x"}, 4.0f), nullptr);
    EXPECT_EQ(residency.requests().size(), 1u);
    EXPECT_LT(residency.lastRequiredTime(other.get()), 0.0f);
}

// Requests and evictions against a loader whose worker is held on a first load, so every request made by a
// pass stays visible in the loader's queue and event history.
class TextureResidencyRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& ctx = GPUContext::get();
        if (!ctx.device)
            GTEST_SKIP() << "no GPU device";
        m_Loader = std::make_unique<TextureLoader>(ctx.device.get(), ctx.queue.get(), true);
        m_Loader->setResidencyLoadFunction(m_Gate.function());
        m_Blocker = texture("blocker.ktx2", false, 3);
        // Waiting until this load has started means the worker has already taken it from the
        // queue. From then on the queue holds only what a test asked for, though the event history
        // still has the blocker's entry.
        m_Loader->requestResidency(m_Blocker, 1, false, false, false, false);
        ASSERT_TRUE(m_Gate.waitStarted(1));
    }

    // The gate opens first so that the held load can finish; otherwise the loader would be
    // destroyed while its worker is still blocked. This also runs after a skipped SetUp, where the
    // loader is null and reset does nothing.
    void TearDown() override
    {
        m_Gate.open();
        m_Loader.reset();
    }

    // The handle tells whether the texture is resident, and the quality is set separately, so a
    // test can build one that has a quality but no handle. A single pixel is enough because no
    // test reads the contents.
    static std::shared_ptr<Texture2D> texture(const std::string& path, bool resident, int quality)
    {
        auto t = std::make_shared<Texture2D>();
        t->setPath(path);
        if (resident)
            t->handle = GPUContext::get().device->newTexture(
                GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA8Unorm, 1, 1, false));
        t->residentQuality = quality;
        return t;
    }

    // The qualities the pass asked the loader for (queued requests), front first.
    std::vector<int> queuedQualities() const
    {
        std::vector<int> qualities;
        for (const auto& request : m_Loader->queuedResidencyRequests())
            qualities.push_back(request.quality);
        return qualities;
    }

    // Runs one complete pass at the given time with a cap of 3. The uses must be added inside the
    // callback, after beginPass and before finishPass.
    TextureResidencyOutcome pass(float now, const std::function<void()>& uses, TextureResidencyDiagnostics* diagnostics = nullptr)
    {
        m_Residency.beginPass(now);
        uses();
        return m_Residency.finishPass(m_Loader.get(), 3, m_Deferred, diagnostics);
    }

    TextureResidency m_Residency;
    // Receives the GPU textures of detached entries, which keeps them alive after the handle is
    // cleared.
    std::vector<std::shared_ptr<GPU::Texture>> m_Deferred;
    std::unique_ptr<TextureLoader> m_Loader;
    std::shared_ptr<Texture2D> m_Blocker;
    // Members are destroyed in reverse order, so the gate would go before the loader that uses its
    // load function. TearDown avoids this by resetting the loader itself.
    Solvarin::Test::ResidencyLoadGate m_Gate {false};
};

TEST_F(TextureResidencyRequests, DowngradeWaitsForTheGraceAndRestartsOnANewLowerRequest)
{
    const auto held = texture("held.ktx2", true, 2);
    const auto use = [&](int quality) {
        // The quality is captured by value because it is a parameter that is gone by the time the
        // pass calls the inner function.
        return [&, quality] { m_Residency.addMaterialUse(held, true, false, false, {quality, false, "r"}, 4.0f); };
    };
    TextureResidencyDiagnostics diagnostics;
    EXPECT_EQ(pass(10.0f, use(2)).requestsSent, 0u) << "quality 2 is in effect";
    // The lower request starts a grace of four seconds at 11.0, and until it ends quality 2 stays
    // in effect. At 14.5 only 3.5 s have passed.
    EXPECT_EQ(pass(11.0f, use(0), &diagnostics).requestsSent, 0u);
    EXPECT_EQ(diagnostics.policy(held.get())["decision"], "downgrade_grace");
    EXPECT_EQ(diagnostics.policy(held.get())["effective_quality_after_grace"], 2);
    EXPECT_EQ(pass(14.5f, use(0)).requestsSent, 0u);
    // Counting starts again at 14.75, so 18.5 is 3.75 s in and sends nothing, although 7.5 s have
    // passed since the first lower request. At 18.75 exactly 4 s are reached and -1 is sent. These
    // times are multiples of a quarter and exact as floats, so the comparison at the edge is
    // reliable.
    EXPECT_EQ(pass(14.75f, use(-1)).requestsSent, 0u) << "a new lower request restarts the grace";
    EXPECT_EQ(pass(18.5f, use(-1)).requestsSent, 0u);
    const TextureResidencyOutcome sent = pass(18.75f, use(-1));
    EXPECT_EQ(sent.requestsSent, 1u);
    EXPECT_EQ(sent.requestsBelowCap, 1u);
    EXPECT_EQ(queuedQualities(), std::vector<int> {-1});
    pass(19.0f, use(-1));
    // The two events are the blocker from SetUp and the one request for this texture.
    EXPECT_EQ(m_Loader->residencyEventCount("queued"), 2u) << "the loader keeps the one pending request";
}

TEST_F(TextureResidencyRequests, RequestOrder)
{
    const auto residentHigh = texture("r3.ktx2", true, 0);
    const auto residentLow = texture("r1.ktx2", true, 0);
    const auto cold = texture("cold.ktx2", false, -3);
    const auto lightmap = texture("light.exr", false, -3);
    // Both resident textures start at quality 0 and ask for more, so no downgrade grace holds them
    // back. Lighting comes first, then the texture with nothing loaded even though it asks only
    // for -1, then the resident ones from high to low quality.
    pass(1.0f, [&] {
        m_Residency.addMaterialUse(residentLow, true, false, false, {1, false, "r"}, 4.0f);
        m_Residency.addMaterialUse(residentHigh, true, false, false, {3, false, "r"}, 4.0f);
        m_Residency.addMaterialUse(cold, true, false, false, {-1, false, "r"}, 4.0f);
        m_Residency.addLightmapUse(lightmap, 0);
    });
    std::vector<const Texture2D*> queued;
    // The event history names the texture of each request, and the blocker's own entry has to be
    // left out.
    for (const auto& event : m_Loader->residencyEvents())
        if (std::string(event.event) == "queued" && event.texture != m_Blocker.get())
            queued.push_back(event.texture);
    const std::vector<const Texture2D*> expected = {lightmap.get(), cold.get(), residentHigh.get(), residentLow.get()};
    EXPECT_EQ(queued, expected);
}

TEST_F(TextureResidencyRequests, EvictionRules)
{
    const auto shared = texture("shared.ktx2", true, 1);
    const auto lonely = texture("lonely.ktx2", true, 1);
    const auto retained = texture("retained.ktx2", true, 1);
    const auto evicted = texture("evicted.ktx2", false, 1);
    const TextureUseDecision keep {1, false, "visible"}, drop {-2, true, "outside_preload_ring"};
    // This gives the retained texture a last required time of 0.0, the only one of the four to
    // enter the next pass with one.
    pass(0.0f, [&] { m_Residency.addMaterialUse(retained, true, false, false, keep, 4.0f); });

    TextureResidencyDiagnostics diagnostics;
    const TextureResidencyOutcome outcome = pass(1.0f, [&] {
        // A use that needs the texture blocks the eviction asked for by another use in the same
        // pass, here even though the drop was added first.
        m_Residency.addMaterialUse(shared, true, false, false, drop, 4.0f);
        m_Residency.addMaterialUse(shared, true, false, false, keep, 4.0f);
        // With no earlier required time there is nothing to wait for, so this texture goes in the
        // same pass.
        m_Residency.addMaterialUse(lonely, true, false, false, drop, 4.0f);
        m_Residency.addMaterialUse(retained, true, false, false, drop, 4.0f);
        m_Residency.addMaterialUse(evicted, true, false, false, drop, 4.0f);
    }, &diagnostics);
    const auto decision = [&](const std::shared_ptr<Texture2D>& t) {
        return diagnostics.policy(t.get())["eviction_decision"].get<std::string>();
    };
    EXPECT_EQ(decision(shared), "blocked_by_other_resident_user");
    EXPECT_EQ(decision(lonely), "detach_this_frame");
    EXPECT_EQ(decision(retained), "retention_timer");
    EXPECT_EQ(decision(evicted), "already_evicted");
    EXPECT_EQ(outcome.texturesDetached, 1u);
    EXPECT_TRUE(shared->handle);
    EXPECT_FALSE(lonely->handle);
    EXPECT_EQ(m_Deferred.size(), 1u) << "released after in-flight frames";
    // Required at 0.0 and kept for 4 s, the texture has 3 s left at 1.0 and none at 4.0, when the
    // next pass detaches it.
    EXPECT_EQ(diagnostics.policy(retained.get())["eviction_remaining_seconds"], 3.0f);

    pass(4.0f, [&] { m_Residency.addMaterialUse(retained, true, false, false, drop, 4.0f); });
    EXPECT_FALSE(retained->handle) << "the retention time ran out";
}

TEST_F(TextureResidencyRequests, StateDiesWithItsTexture)
{
    // Two texture objects built in turn at one address: the second must not inherit the first's timers.
    alignas(Texture2D) static unsigned char storage[sizeof(Texture2D)];
    // The deleter runs only the destructor, since the storage is static and must not be freed. The
    // first object has to be gone before the second is built in the same place.
    const auto at = [](const std::string& path) {
        auto* object = new (storage) Texture2D();
        object->setPath(path);
        object->handle = GPUContext::get().device->newTexture(
            GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA8Unorm, 1, 1, false));
        object->residentQuality = 1;
        return std::shared_ptr<Texture2D>(object, [](Texture2D* t) { t->~Texture2D(); });
    };
    auto first = at("first.ktx2");
    pass(0.0f, [&] { m_Residency.addMaterialUse(first, true, false, false, {1, false, "r"}, 4.0f); });
    EXPECT_EQ(m_Residency.trackedTextureCount(), 1u);
    // Destroying the texture drops its state at once, with no further pass needed.
    first.reset();
    EXPECT_EQ(m_Residency.trackedTextureCount(), 0u);

    auto second = at("second.ktx2");
    // Had the address carried over the required time of 0.0, the texture would be kept for 3 more
    // seconds instead of being detached at 1.0.
    const TextureResidencyOutcome outcome
        = pass(1.0f, [&] { m_Residency.addMaterialUse(second, true, false, false, {-2, true, "r"}, 4.0f); });
    EXPECT_EQ(outcome.texturesDetached, 1u) << "no last-required time of its own";
    EXPECT_LT(m_Residency.lastRequiredTime(second.get()), 0.0f);
    second.reset();
}

TEST_F(TextureResidencyRequests, WithoutALoaderTheSetsAndEvictionsStillRun)
{
    const auto lonely = texture("lonely.ktx2", true, 1);
    const auto wanted = texture("wanted.ktx2", false, -3);
    // The pass helper hands over the fixture's loader, so the steps are called directly here to
    // give finishPass a null one.
    m_Residency.beginPass(1.0f);
    m_Residency.addMaterialUse(lonely, true, false, false, {-2, true, "r"}, 4.0f);
    m_Residency.addMaterialUse(wanted, true, false, false, {1, false, "r"}, 4.0f);
    const TextureResidencyOutcome outcome = m_Residency.finishPass(nullptr, 3, m_Deferred, nullptr);
    EXPECT_EQ(outcome.requestsSent, 0u);
    EXPECT_EQ(outcome.texturesDetached, 1u);
    // The wanted texture still counts as below the cap, since 1 is less than 3, although nothing
    // was sent for it.
    EXPECT_EQ(outcome.requestsBelowCap, 1u);
    EXPECT_TRUE(m_Loader->queuedResidencyRequests().empty());
}

} // namespace
