/*
 * Exercises the texture loader's background streaming on a real GPU device: a request is queued, a
 * worker thread loads it, and the finished result waits until the test thread calls
 * processResidencyCompletions, which applies it to the target texture. Most tests swap the load
 * function for a gate, so they can freeze the worker, inspect the queue, then open the gate and
 * poll for the outcome. The rest write KTX2 files to a temporary folder and run the loader's own
 * load path. Since the worker runs concurrently, results are awaited through pollUntil and the
 * loader's counters and event history.
 */
#include "Rendering/Textures/TextureLoader.h"

#include "Assets/AssetDatabase.h"
#include "Assets/Images/HdrImage.h"
#include "Assets/Textures/Ktx2Writer.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoaderDetail.h"
#include "Rendering/Textures/TextureLoaderDiagnostics.h"
#include "Support/CapturedLog.h"
#include "Support/GPUTestContext.h"
#include "Support/HangGuard.h"
#include "Support/ResidencyLoadGate.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

using namespace Solvarin;
using GPUContext = Solvarin::GPU::Test::GPUTestContext;

namespace {

using LoadGate = Solvarin::Test::ResidencyLoadGate;

// Fixture for loads that go through the gate. Paths such as "cold.ktx2" are only names here, as no
// such file is written.
class TextureStreaming : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& ctx = GPUContext::get();
        if (!ctx.device)
            GTEST_SKIP() << "no GPU device";
        // The last argument turns on the worker; a loader built with false refuses residency
        // requests, as RefusedRequests checks.
        m_Loader = std::make_unique<TextureLoader>(ctx.device.get(), ctx.queue.get(), true);
        m_Gate = std::make_unique<LoadGate>();
        // Installed before any request is made, so the worker never picks up a job with the
        // ordinary load function.
        m_Loader->setResidencyLoadFunction(m_Gate->function());
    }

    void TearDown() override
    {
        // A test may end with the worker still held, so the gate opens before the loader is
        // destroyed. The gate is null when SetUp skipped, because TearDown runs even then.
        if (m_Gate)
            m_Gate->open();
        // Reset by hand because members are destroyed in reverse order: m_Gate would otherwise go
        // before the loader that still holds its load function.
        m_Loader.reset();
    }

    // A texture object with a path and, when `resident`, a 1x1 GPU texture at `quality`.
    static std::shared_ptr<Texture2D> texture(const std::string& path, bool resident, int quality = 3)
    {
        auto t = std::make_shared<Texture2D>();
        t->setPath(path);
        if (resident)
            t->handle = GPUContext::get().device->newTexture(
                GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA8Unorm, 1, 1, false));
        // -3 marks a texture with nothing resident. It lies below -2, the lowest quality a request
        // is clamped to, so it can't equal a requested target.
        t->residentQuality = resident ? quality : -3;
        return t;
    }

    // Occupies the worker with a held load of its own texture.
    void holdWorker()
    {
        m_Blocker = texture("blocker.ktx2", false);
        ASSERT_TRUE(m_Loader->requestResidency(m_Blocker, 1, false, false, false, false));
        // Waiting for the load to start, not just for the request to be accepted, ensures the
        // blocker has left the queue. Later checks then see only the test's own requests, and none
        // of those can start.
        ASSERT_TRUE(m_Gate->waitStarted(1));
    }

    // Returns the queued targets in queue order as non-owning pointers, meant only for identity
    // comparison.
    std::vector<const Texture2D*> queuedKeys() const
    {
        std::vector<const Texture2D*> keys;
        for (const auto& request : m_Loader->queuedResidencyRequests())
            keys.push_back(request.key);
        return keys;
    }

    std::unique_ptr<TextureLoader> m_Loader;
    std::unique_ptr<LoadGate> m_Gate;
    // Owned by the fixture because the loader doesn't keep targets alive. If it expired, its
    // completion would count as stale and not as applied.
    std::shared_ptr<Texture2D> m_Blocker;
};

TEST_F(TextureStreaming, RefusedRequests)
{
    EXPECT_FALSE(m_Loader->requestResidency(nullptr, 1, false, false, false, false));
    for (const char* path : {"", "builtin://solid", "notes.txt", "mesh.obj"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(m_Loader->requestResidency(texture(path, false), 1, false, false, false, false));
    }
    TextureLoader sync(GPUContext::get().device.get(), GPUContext::get().queue.get(), false);
    const auto accepted = texture("a.ktx2", false);
    EXPECT_FALSE(sync.requestResidency(accepted, 1, false, false, false, false));
    sync.cancelResidencyRequest(accepted.get());
    EXPECT_EQ(sync.residencyEventCount("cancelled"), 0u);
    // Refused requests must leave no trace, so the pending count is still zero.
    EXPECT_EQ(m_Loader->getPendingResidencyChanges(), 0u);
}

TEST_F(TextureStreaming, CoalescingAndEquivalentTargets)
{
    holdWorker();
    // Unloaded: an equal target and a lower one keep the pending request; a higher one replaces it.
    const auto cold = texture("cold.ktx2", false);
    EXPECT_TRUE(m_Loader->requestResidency(cold, 2, false, false, false, false));
    const uint64_t first = m_Loader->queuedResidencyRequests().back().generation;
    EXPECT_FALSE(m_Loader->requestResidency(cold, 2, false, false, false, false));
    EXPECT_FALSE(m_Loader->requestResidency(cold, 0, false, false, false, false));
    // 9 is clamped to 3, the highest quality. That beats the pending 2, so the entry is replaced
    // in place: still one request, but with a newer generation.
    EXPECT_TRUE(m_Loader->requestResidency(cold, 9, false, false, false, false));
    auto queued = m_Loader->queuedResidencyRequests();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].quality, 3);
    EXPECT_GT(queued[0].generation, first);

    // Resident at quality 1: asking for 1 drops pending work for another quality and queues nothing.
    const auto warm = texture("warm.png", true, 1);
    EXPECT_FALSE(m_Loader->requestResidency(warm, 1, false, false, false, false));
    // -7 is clamped to -2, which differs from the resident quality 1 and is therefore queued.
    EXPECT_TRUE(m_Loader->requestResidency(warm, -7, false, false, false, false));
    EXPECT_EQ(m_Loader->queuedResidencyRequests().back().quality, -2);
    // Pending work includes the running load: blocker, cold and warm make 3. Asking for warm's
    // resident quality then cancels its entry and leaves 2, although that call returns false.
    EXPECT_EQ(m_Loader->getPendingResidencyChanges(), 3u);
    EXPECT_FALSE(m_Loader->requestResidency(warm, 1, false, false, false, false));
    EXPECT_EQ(m_Loader->getPendingResidencyChanges(), 2u);

    // The superseded generation of `cold` is dropped by the worker; only the newer one is applied.
    m_Gate->open();
    // A finished load stays pending until it is applied, so equal counts mean nothing is queued or
    // running any more. Here both reach 2, for blocker and cold.
    ASSERT_TRUE(pollUntil([&] { return m_Loader->getPendingResidencyChanges() == m_Loader->residencyCompletionCount(); }));
    std::vector<std::shared_ptr<GPU::Texture>> retired;
    // The first argument caps how many completions one call applies; with 0 the finished loads
    // stay where they are.
    EXPECT_EQ(m_Loader->processResidencyCompletions(0, &retired), 0u);
    ASSERT_TRUE(pollUntil([&] {
        m_Loader->processResidencyCompletions(8, &retired);
        return m_Loader->getPendingResidencyChanges() == 0;
    }));
    EXPECT_EQ(cold->residentQuality, 3);
    EXPECT_EQ(cold->width, 105u);
    EXPECT_EQ(m_Loader->residencyEventCount("started"), 2u) << "blocker and cold, once each";
    EXPECT_EQ(m_Loader->residencyEventCount("applied"), 2u);
    EXPECT_TRUE(retired.empty()) << "neither texture had a GPU texture to retire";
}

// Checks priority with the worker held, so nothing leaves the queue. Lighting requests come first,
// then textures with nothing resident, then upgrades, then downgrades, with request order kept
// inside a group. So cold passes upgrade and down, although both were requested earlier.
TEST_F(TextureStreaming, QueueOrder)
{
    holdWorker();
    const auto down = texture("down.ktx2", true, 2);
    const auto upgrade = texture("up.ktx2", true, 0);
    const auto cold = texture("cold.png", false);
    const auto light1 = texture("light1.exr", false);
    const auto light2 = texture("light2.hdr", true, 3);
    const auto down2 = texture("down2.ktx2", true, 1);
    EXPECT_TRUE(m_Loader->requestResidency(down, 0, false, false, false, false));
    EXPECT_TRUE(m_Loader->requestResidency(upgrade, 2, false, false, false, false));
    EXPECT_TRUE(m_Loader->requestResidency(cold, 1, false, false, false, false));
    // The last argument marks lighting work.
    EXPECT_TRUE(m_Loader->requestResidency(light1, 1, false, false, false, true));
    EXPECT_TRUE(m_Loader->requestResidency(down2, 0, false, false, false, false));
    // A lighting downgrade still goes ahead of ordinary work, behind earlier lighting work.
    EXPECT_TRUE(m_Loader->requestResidency(light2, 0, false, false, false, true));
    const std::vector<const Texture2D*> expected
        = {light1.get(), light2.get(), cold.get(), upgrade.get(), down.get(), down2.get()};
    EXPECT_EQ(queuedKeys(), expected);
}

TEST_F(TextureStreaming, CancelDuringLoadDiscardsAndKeepsTheTexture)
{
    const auto held = texture("held.ktx2", true, 3);
    const std::weak_ptr<GPU::Texture> before = held->handle;
    ASSERT_TRUE(m_Loader->requestResidency(held, 0, false, false, false, false));
    // The cancel has to hit a load that is already running; cancelled earlier, the request would
    // merely leave the queue and no finished result would need discarding.
    ASSERT_TRUE(m_Gate->waitStarted(1));
    m_Loader->cancelResidencyRequest(held.get());
    m_Loader->cancelResidencyRequest(held.get()); // nothing live: no second event
    EXPECT_EQ(m_Loader->residencyEventCount("cancelled"), 1u);
    m_Gate->open();
    ASSERT_TRUE(pollUntil([&] { return m_Loader->residencyEventCount("discarded_after_load") == 1; }));
    // The cancelled result never becomes a completion, so there is nothing to apply. Passing
    // nullptr means the caller doesn't collect retired textures.
    EXPECT_EQ(m_Loader->processResidencyCompletions(8, nullptr), 0u);
    EXPECT_EQ(held->handle, before.lock());
    EXPECT_EQ(held->residentQuality, 3);
}

TEST_F(TextureStreaming, QualityTierChangeClearsTheQueues)
{
    holdWorker();
    std::vector<std::shared_ptr<Texture2D>> textures;
    for (int i = 0; i < 3; ++i) {
        // All three share one path yet each request is accepted, because requests are keyed by
        // texture object and not by file.
        textures.push_back(texture("q.ktx2", false));
        EXPECT_TRUE(m_Loader->requestResidency(textures.back(), 1, false, false, false, false));
    }
    CapturedLog::beginErrors();
    m_Loader->setTextureQuality(0);
    EXPECT_EQ(CapturedLog::endErrors(), "[TextureQuality] tier=0 maxDimension=1024 queued=0\n");
    // The tier change also drops the blocker, whose load is still running, so pending falls from 4
    // to 0. That load can't be interrupted; its result is discarded once the gate opens.
    EXPECT_EQ(m_Loader->getPendingResidencyChanges(), 0u);
    EXPECT_TRUE(m_Loader->queuedResidencyRequests().empty());
    m_Gate->open();
    ASSERT_TRUE(pollUntil([&] { return m_Loader->residencyEventCount("discarded_after_load") == 1; }));
}

TEST_F(TextureStreaming, WorkerPausesAtTwelveFinishedLoads)
{
    m_Gate->open();
    std::vector<std::shared_ptr<Texture2D>> textures;
    for (int i = 0; i < 14; ++i) {
        textures.push_back(texture("t" + std::to_string(i) + ".ktx2", false));
        ASSERT_TRUE(m_Loader->requestResidency(textures.back(), 1, false, false, false, false));
    }
    ASSERT_TRUE(pollUntil([&] { return m_Loader->residencyCompletionCount() == 12; }));
    // The poll could catch the count at 12 on its way to 14. The pause gives a worker that ignores
    // the limit time to go past it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_Loader->residencyCompletionCount(), 12u);
    EXPECT_EQ(m_Loader->queuedResidencyRequests().size(), 2u);

    // Applying one completion takes the backlog from 12 to 11, so the worker resumes for exactly
    // one load: the queue drops from 2 to 1 and the backlog returns to 12.
    EXPECT_EQ(m_Loader->processResidencyCompletions(1, nullptr), 1u);
    ASSERT_TRUE(pollUntil([&] { return m_Loader->queuedResidencyRequests().size() == 1; }));
    ASSERT_TRUE(pollUntil([&] { return m_Loader->residencyCompletionCount() == 12; }));
    // Starts at 1 for the completion applied above. The loop is needed because the last request
    // can load only after a call has made room.
    uint32_t applied = 1;
    ASSERT_TRUE(pollUntil([&] {
        applied += m_Loader->processResidencyCompletions(20, nullptr);
        return applied == 14;
    }));
}

TEST_F(TextureStreaming, FailedAndStaleCompletions)
{
    m_Gate->open();
    const auto failing = texture("fail.ktx2", true, 3);
    auto gone = texture("gone.ktx2", false);
    const auto before = failing->handle;
    ASSERT_TRUE(m_Loader->requestResidency(failing, 0, false, false, false, false));
    // Waiting for each load in turn keeps the two outcomes distinct and makes sure gone has
    // finished loading before its owner lets go.
    ASSERT_TRUE(pollUntil([&] { return m_Loader->residencyCompletionCount() == 1; }));
    ASSERT_TRUE(m_Loader->requestResidency(gone, 0, false, false, false, false));
    ASSERT_TRUE(pollUntil([&] { return m_Loader->residencyCompletionCount() == 2; }));
    const std::weak_ptr<Texture2D> goneWeak = gone;
    // This was the last owner, as the expired check confirms: neither the queue nor a waiting
    // completion holds a strong reference to the target.
    gone.reset();
    ASSERT_TRUE(goneWeak.expired());

    // The return value counts only applied textures, so a failed load and an expired target both
    // add nothing.
    EXPECT_EQ(m_Loader->processResidencyCompletions(8, nullptr), 0u);
    EXPECT_EQ(m_Loader->residencyEventCount("failed_awaiting_apply"), 1u);
    EXPECT_EQ(m_Loader->residencyEventCount("load_failed"), 1u);
    EXPECT_EQ(m_Loader->residencyEventCount("completion_stale_or_target_expired"), 1u);
    EXPECT_EQ(failing->handle, before);
    EXPECT_EQ(m_Loader->getPendingResidencyChanges(), 0u) << "a failure frees the slot for a fresh request";
    EXPECT_TRUE(m_Loader->requestResidency(failing, 0, false, false, false, false));
}

TEST_F(TextureStreaming, EventHistoryKeepsTheNewest128AndCountsAll)
{
    holdWorker();
    const auto flip = texture("flip.ktx2", true, 3);
    // Targets alternate between 0 and 1 while quality 3 is resident, so each differs from the
    // pending one and is accepted. For a resident texture even the step from 1 down to 0 replaces
    // the request, unlike the unloaded case in CoalescingAndEquivalentTargets.
    for (int i = 0; i < 128; ++i)
        ASSERT_TRUE(m_Loader->requestResidency(flip, i % 2, false, false, false, false));
    // blocker "queued" + "started" + 128 "queued": the first event went out.
    const auto events = m_Loader->residencyEvents();
    ASSERT_EQ(events.size(), 128u);
    EXPECT_STREQ(events.front().event, "queued");
    EXPECT_EQ(events.front().texture, flip.get());
    // Counters outlive the history: 1 blocker request plus 128 for flip gives 129, though the
    // blocker's own entry is no longer among the kept events.
    EXPECT_EQ(m_Loader->residencyEventCount("queued"), 129u);
    EXPECT_EQ(m_Loader->residencyEventCount("started"), 1u);
}

// Real loads through the worker's private loader.
class TextureStreamingFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& ctx = GPUContext::get();
        if (!ctx.device)
            GTEST_SKIP() << "no GPU device";
        m_Loader = std::make_unique<TextureLoader>(ctx.device.get(), ctx.queue.get(), true);
    }

    // Writes a one-texel-high, half-float RGBA texture filled with 1.0, with its full mip chain,
    // and returns its path. A width of 32 gives levels of 32, 16, 8, 4, 2 and 1 texels.
    std::string writeLightmap(const std::string& name, uint32_t w)
    {
        Ktx2WriteDescription desc;
        desc.vkFormat = Ktx2VkFormat::Rgba16Sfloat;
        desc.width = w;
        desc.height = 1;
        std::vector<std::vector<uint8_t>> levels;
        for (uint32_t l = 0; l < FullMipChainLevels(w, 1); ++l) {
            std::vector<uint16_t> half(size_t(std::max(w >> l, 1u)) * 4, HdrImage::floatToHalf(1.0f));
            const auto* bytes = reinterpret_cast<const uint8_t*>(half.data());
            // Copies the level as bytes, two per half float, so the 2048-texel level takes 2048 *
            // 4 * 2 = 16384 bytes. The copy matters because half dies with each iteration.
            levels.emplace_back(bytes, bytes + half.size() * 2);
        }
        const std::string path = (m_Temp.path() / name).string();
        std::string error;
        EXPECT_TRUE(Ktx2Writer::write(path, desc, levels, &error)) << error;
        return path;
    }

    // Applies completions until nothing is pending and returns how many took effect. A failed load
    // also ends the wait but adds nothing, so callers tell success from failure by the count.
    uint32_t drain()
    {
        uint32_t applied = 0;
        pollUntil([&] {
            applied += m_Loader->processResidencyCompletions(8, &m_Retired);
            return m_Loader->getPendingResidencyChanges() == 0;
        });
        return applied;
    }

    // Declared before the loader so that it is destroyed after it; the folder object outlives any
    // load still reading from it.
    TempFolder m_Temp;
    std::unique_ptr<TextureLoader> m_Loader;
    std::vector<std::shared_ptr<GPU::Texture>> m_Retired;
};

TEST_F(TextureStreamingFiles, StreamsMipsAndKeepsDataWhenTheSourceVanishes)
{
    const std::string path = writeLightmap("lightmap.ktx2", 2048);
    const auto texture = m_Loader->loadTexture(path, false, false, false);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->width, 2048u);

    ASSERT_TRUE(m_Loader->requestResidency(texture, -2, false, false, false, true));
    EXPECT_EQ(drain(), 1u);
    // Quality -2 skips the three largest mips here: 2048 >> 3 = 256, which matches
    // firstResidentMip.
    EXPECT_EQ(texture->width, 256u);
    EXPECT_EQ(texture->firstResidentMip, 3u);
    EXPECT_EQ(texture->residentQuality, -2);
    EXPECT_EQ(m_Retired.size(), 1u) << "the 2048 texel texture waits for in-flight frames";

    // Raising the quality means reading the file again, so with the source gone the request is
    // still accepted but its load fails. The texture must then keep the 256-texel data it has.
    std::filesystem::remove(path);
    const auto handle = texture->handle;
    CapturedLog::beginErrors();
    ASSERT_TRUE(m_Loader->requestResidency(texture, 3, false, false, false, false));
    EXPECT_EQ(drain(), 0u);
    CapturedLog::endErrors();
    EXPECT_EQ(m_Loader->residencyEventCount("load_failed"), 1u);
    EXPECT_EQ(texture->handle, handle);
    EXPECT_EQ(texture->width, 256u);
}

TEST_F(TextureStreamingFiles, WorkerLoadsWaitForTheAssetRegistry)
{
    const std::string path = writeLightmap("registry.ktx2", 1024);
    const auto texture = m_Loader->loadTexture(path, false, false, false);
    ASSERT_TRUE(texture);
    {
        // Held by the test thread to the end of this block. The worker can mark the load as
        // started but can't finish it until the lock is released.
        const auto registry = AssetDatabase::getInstance().lock();
        ASSERT_TRUE(m_Loader->requestResidency(texture, -2, false, false, false, false));
        ASSERT_TRUE(pollUntil([&] { return m_Loader->residencyEventCount("started") == 1; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(m_Loader->residencyCompletionCount(), 0u) << "the load must not read the registry now";
    }
    ASSERT_TRUE(pollUntil([&] { return m_Loader->residencyCompletionCount() == 1; }));
    EXPECT_EQ(drain(), 1u);
    EXPECT_EQ(texture->residentQuality, -2);
}

TEST_F(TextureStreamingFiles, EnsureResidentLoadsSynchronously)
{
    const std::string path = writeLightmap("ensure.ktx2", 32);
    auto empty = std::make_shared<Texture2D>();
    EXPECT_FALSE(m_Loader->ensureResident(nullptr, false, false, false));
    EXPECT_FALSE(m_Loader->ensureResident(empty, false, false, false));
    empty->setPath(path);
    EXPECT_TRUE(m_Loader->ensureResident(empty, false, false, false));
    EXPECT_TRUE(empty->handle);
    EXPECT_EQ(empty->width, 32u);
    // Pointer equality shows that ensureResident filled the caller's object and registered that
    // same object in the cache, so a later load of the path finds it.
    EXPECT_EQ(m_Loader->loadTexture(path, false, false, false), empty) << "cached under its load key";
    EXPECT_TRUE(m_Loader->ensureResident(empty, false, false, false));
}

TEST_F(TextureStreaming, DiagnosticsSection)
{
    // A loader without a worker gives the baseline: no active load and empty arrays, not null, for
    // the lists.
    TextureLoader sync(GPUContext::get().device.get(), GPUContext::get().queue.get(), false);
    const nlohmann::json idle = CollectTextureLoaderDiagnostics(sync).section;
    EXPECT_EQ(idle["async_enabled"], false);
    EXPECT_EQ(idle["quality"], 2);
    EXPECT_TRUE(idle["active"].is_null());
    for (const char* list : {"queued", "completed", "desired", "quality_reload_queue", "weak_cache", "recent_events"})
        EXPECT_EQ(idle[list], nlohmann::json::array()) << list;
    EXPECT_EQ(idle["event_history_capacity"], 128);

    // One running load, one failed completion, one successful completion and one queued request.
    const auto failing = texture("fail.ktx2", true, 3);
    ASSERT_TRUE(m_Loader->requestResidency(failing, 0, false, false, false, false));
    ASSERT_TRUE(m_Gate->waitStarted(1));
    nlohmann::json running = CollectTextureLoaderDiagnostics(*m_Loader).section;
    ASSERT_TRUE(running["active"].is_object());
    EXPECT_GT(running["active"]["started_at"].get<double>(), 0.0);
    EXPECT_EQ(running["active"]["completed_at"], 0.0);
    EXPECT_EQ(running["active"]["source_path"], "fail.ktx2");
    m_Gate->open();
    const auto loaded = texture("ok.ktx2", false);
    // Requested after the failing load, so the completions arrive in that order: index 0 is the
    // failure without a replacement, index 1 the success.
    ASSERT_TRUE(m_Loader->requestResidency(loaded, 1, false, false, false, false));
    ASSERT_TRUE(pollUntil([&] { return m_Loader->residencyCompletionCount() == 2; }));

    // Kept in a named variable because section below is a reference into it.
    const TextureLoaderGpuMemoryDiagnostics diagnostics = CollectTextureLoaderDiagnostics(*m_Loader);
    const nlohmann::json& section = diagnostics.section;
    EXPECT_TRUE(section["active"].is_null());
    ASSERT_EQ(section["completed"].size(), 2u);
    EXPECT_EQ(section["completed"][0]["replacement_object_identity"], 0u);
    EXPECT_NE(section["completed"][1]["replacement_object_identity"], 0u);
    EXPECT_EQ(section["completed"][1]["current_generation"], true);
    ASSERT_EQ(diagnostics.references.size(), 1u) << "a failed load references nothing";
    EXPECT_EQ(diagnostics.references[0].second["kind"], "residency_completion_replacement");
    EXPECT_EQ(diagnostics.references[0].second["target_object_identity"], uint64_t(uintptr_t(loaded.get())));
    // Both targets remain listed as desired, since neither completion has been processed yet.
    EXPECT_EQ(section["desired"].size(), 2u);
    EXPECT_EQ(section["event_counts"]["queued"], 2u);
    for (const auto& event : section["recent_events"])
        EXPECT_GE(event["age_seconds"].get<double>(), 0.0);
    EXPECT_EQ(section["completed"][0].size(), 12u) << "eleven request keys and the replacement";

    {
        // The loader caches adopted textures by weak reference. Once this block ends, the entry
        // for "gone" remains but is expired, with identity 0. It is the only entry, so the
        // streamed targets above did not enter this cache.
        auto dropped = m_Loader->createSolidTexture(1, 1, 1, 1, false);
        m_Loader->adoptLoadedTexture(dropped, m_Loader->createSolidTexture(0, 0, 0, 1, false), "gone.png", "gone", nullptr);
    }
    const nlohmann::json cache = CollectTextureLoaderDiagnostics(*m_Loader).section["weak_cache"];
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache[0], (nlohmann::json {{"key", "gone"}, {"object_identity", 0u}, {"expired", true}}));
}

} // namespace
