/*
 * Checks the volume effect pass from its bookkeeping up to finished pixels. The first tests need
 * no GPU: they fill the caches with fake entries, gather candidates from a scene and rank lights.
 * The next ones call the upload and self-shadow steps directly on a device, and the last ones
 * render whole frames and read the colour back. Two values tie the steps together: `frameSerial`,
 * against which the age of an entry is measured, and `residentBytes`, which must match the cached
 * entries. Tests that bypass `render` have to keep both up to date themselves.
 */
#include "Rendering/Passes/VolumeCandidates.h"
#include "Rendering/Volumes/VolumeRenderPassImpl.h"

#include "Assets/Volumes/VolumeAsset.h"
#include "Assets/Volumes/VolumeFormat.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/LightingSystem.h"
#include "Rendering/Memory/GpuMemorySnapshot.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Effects/VolumeEffect.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Support/GPUTestContext.h"
#include "Support/TempFolder.h"
#include "Support/VolumeEffectFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>

using namespace Solvarin;

namespace {

using Impl = VolumeRenderPass::Impl;

TEST(VolumeRenderPassBudget, FixedLimitsAndTheBlackBodySeam)
{
    // The defaults are 128 MiB resident and 16 MiB uploaded per frame. The upload test further
    // down is sized around the second figure.
    const VolumeRenderPass::Budget budget;
    EXPECT_EQ(budget.maxVolumes, 8u);
    EXPECT_EQ(budget.maxResidentBytes, 134217728u);
    EXPECT_EQ(budget.maxUploadBytesPerFrame, 16777216u);
    EXPECT_EQ(budget.resolutionScale, 1.0f);

    // Texel 1,023 is just below 6,600 K (low formulas), texel 1,024 just above (high formulas).
    const auto low = Impl::blackBodyTexel(1023), high = Impl::blackBodyTexel(1024);
    // The two texels on either side of the seam come from different formulas, so checking both
    // shows that the table has no visible jump there.
    EXPECT_EQ(low[0], 1.0f);
    EXPECT_EQ(high[0], 1.0f) << "the high-side red is clamped";
    EXPECT_NEAR(low[2], 0.978f, 0.004f);
    EXPECT_EQ(high[2], 1.0f);
    EXPECT_EQ(low[3], 1.0f);
    // 800 K is deep red: no blue, little green.
    const auto coldest = Impl::blackBodyTexel(0);
    EXPECT_EQ(coldest[2], 0.0f);
    EXPECT_LT(coldest[1], 0.2f);
}

// Fake cache entries: bytes and marks only.
std::shared_ptr<Impl::GPUFrame> volumeFakeFrame(uint64_t bytes, uint64_t lastUsed, const std::shared_ptr<VolumeAsset>& asset = {})
{
    auto frame = std::make_shared<Impl::GPUFrame>();
    frame->bytes = bytes;
    frame->lastUsed = lastUsed;
    // An entry without an asset is enough for `reserve`, which goes by marks and bytes, but
    // `maintainCaches` drops it as an orphan.
    frame->asset = asset;
    return frame;
}

std::shared_ptr<Impl::ShadowFrame> volumeFakeShadow(uint64_t bytes, uint64_t lastUsed, const std::shared_ptr<VolumeAsset>& asset = {})
{
    auto shadow = std::make_shared<Impl::ShadowFrame>();
    // The size is only a number here; no texture exists behind it, so tests can pick round
    // figures.
    shadow->bytes = bytes;
    shadow->lastUsed = lastUsed;
    shadow->asset = asset;
    return shadow;
}

TEST(VolumeRenderPassCaches, ReserveEvictsLeastRecentlyUsedButNothingOfThisFrame)
{
    VolumeRenderPass::Budget budget;
    budget.maxResidentBytes = 100;
    // Null device and library are fine because eviction only touches the maps and counters.
    Impl impl(nullptr, nullptr);
    // Entries marked 6 count as used by the current frame and are protected; lower marks may be
    // evicted.
    impl.frameSerial = 6;
    impl.frameCache["a"] = volumeFakeFrame(60, 5);
    impl.opticalDepthCache["s"] = volumeFakeShadow(40, 5);
    // Set by hand because the entries were inserted without an upload. It has to equal their sum,
    // 60 + 40.
    impl.residentBytes = 100;
    // 100 + 10 is over the limit of 100. Dropping the 40-byte entry leaves 60, and 70 fits, so
    // eviction stops there.
    EXPECT_TRUE(impl.reserve(10, budget));
    ASSERT_EQ(impl.opticalDepthCache.count("s"), 0u) << "equal marks evict the optical-depth entry";
    ASSERT_EQ(impl.frameCache.count("a"), 1u);
    EXPECT_EQ(impl.residentBytes, 60u);

    impl.frameCache["b"] = volumeFakeFrame(30, 3);
    impl.opticalDepthCache["t"] = volumeFakeShadow(10, 4);
    impl.residentBytes = 100;
    // Marks are compared across both caches: frame b has 3, shadow t has 4 and frame a has 5.
    // Dropping b leaves 70, and 70 + 20 fits.
    EXPECT_TRUE(impl.reserve(20, budget));
    EXPECT_EQ(impl.frameCache.count("b"), 0u) << "the older frame goes first";
    EXPECT_EQ(impl.opticalDepthCache.count("t"), 1u);

    // Everything left was used this frame: refused, nothing evicted.
    impl.frameCache["a"]->lastUsed = 6;
    impl.opticalDepthCache["t"]->lastUsed = 6;
    // Puts the counter back at the limit so that even one more byte does not fit.
    impl.residentBytes = 100;
    EXPECT_FALSE(impl.reserve(1, budget));
    EXPECT_EQ(impl.frameCache.size(), 1u);
    EXPECT_EQ(impl.opticalDepthCache.size(), 1u);
    EXPECT_EQ(impl.residentBytes, 100u);
    // A total of exactly the limit is allowed, so asking for nothing succeeds on a full cache.
    EXPECT_TRUE(impl.reserve(0, budget));
}

TEST(VolumeRenderPassCaches, MaintenanceExpiresEntriesAndTrimsAssetsNotDrawn)
{
    TempFolder dir;
    VolumeTestFiles::Effect spec;
    spec.frames = 1;
    std::string error;
    // A real asset is needed here, since trimming is judged by whether its decoded frame is gone.
    auto asset = VolumeAsset::load(VolumeTestFiles::write(dir.path().string(), "fx.svol", spec), error);
    ASSERT_TRUE(asset) << error;
    VolumeTestFiles::ManualPool pool;
    // The manual pool holds the decode until `drain`, so the pool must be set before the frame is
    // requested.
    asset->usePool(&pool.pool);
    asset->requestFrames({0});
    pool.drain();
    ASSERT_TRUE(asset->frame(0));

    Impl impl(nullptr, nullptr);
    // Ages are 200 minus the mark: 196 gives 4 and expires, 197 gives 3 and stays.
    impl.frameSerial = 200;
    impl.frameCache["old"] = volumeFakeFrame(10, 196, asset);
    impl.frameCache["recent"] = volumeFakeFrame(10, 197, asset);
    // Used in this very frame, so only the missing asset can be the reason for dropping it.
    impl.frameCache["orphan"] = volumeFakeFrame(10, 200);
    impl.opticalDepthCache["old"] = volumeFakeShadow(5, 196, asset);
    impl.opticalDepthCache["recent"] = volumeFakeShadow(5, 199, asset);
    // Three frames of 10 and two shadows of 5. After the call one of each is left, which gives 15.
    impl.residentBytes = 40;
    impl.residency[asset.get()] = {asset, 80}; // 120 frames ago: kept
    impl.maintainCaches(true);
    EXPECT_EQ(impl.frameCache.count("old"), 0u) << "4 frames unused";
    EXPECT_EQ(impl.frameCache.count("recent"), 1u);
    EXPECT_EQ(impl.frameCache.count("orphan"), 0u) << "its asset is gone";
    EXPECT_EQ(impl.opticalDepthCache.count("old"), 0u);
    EXPECT_EQ(impl.opticalDepthCache.count("recent"), 1u);
    EXPECT_EQ(impl.residentBytes, 15u);
    EXPECT_EQ(impl.residency.size(), 1u);
    EXPECT_TRUE(asset->frame(0));

    impl.frameSerial = 201; // 121 frames: trimmed
    impl.maintainCaches(true);
    EXPECT_TRUE(impl.residency.empty());
    // The local pointer keeps the asset object alive; trimming only releases its decoded frames.
    EXPECT_FALSE(asset->frame(0));
    EXPECT_EQ(asset->residentBytes(), 0u);
}

/// Effects with a camera at the origin looking down -z.
class VolumeCandidatesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VolumeTestFiles::Effect spec;
        spec.frames = 1;
        // With 8 voxels across a box 2 m wide, a voxel measures 0.25 m, which the step check below
        // relies on.
        spec.resolution[0] = spec.resolution[1] = spec.resolution[2] = 8;
        path = VolumeTestFiles::write(dir.path().string(), "fx.svol", spec);
        Entity* eye = scene.createEntity("Eye");
        camera = eye->addComponent<Camera>();
        camera->setAspectRatio(1.0f);
        // Keeps the far plane beyond the effects, so it cannot be what removes a candidate.
        camera->setFarClip(1000.0f);
        inputs.hasVolumes = true;
        // The matrices are read once, which is enough because no test moves the camera.
        inputs.view = camera->getViewMatrix();
        inputs.projection = camera->getProjectionMatrix();
        inputs.viewProjection = camera->getViewProjectionMatrix();
    }

    VolumeEffect* add(const std::string& name, const Math::Vector3& position)
    {
        Entity* e = scene.createEntity(name);
        e->getTransform()->setLocalPosition(position);
        auto* effect = e->addComponent<VolumeEffect>();
        // The effects share one file, so they differ only in what a test changes on them.
        effect->asset = path;
        // A large limit switches distance culling off in practice, unless a test lowers it.
        effect->maxDistance = 10000.0f;
        return effect;
    }

    // Keeps at most 8 candidates for a 64 x 64 view. It reads the scene afresh, so a test may
    // change effects and call it again.
    std::vector<VolumeCandidate> gather() { return GatherVolumeCandidates(scene, inputs, 8, 64, 64); }

    TempFolder dir;
    std::string path;
    Scene scene {"Candidates"};
    Camera* camera = nullptr;
    VolumeRenderInputs inputs;
};

TEST_F(VolumeCandidatesTest, TheEightNearestInOrderOfDistance)
{
    // Box -1..1 x 0..2 x -1..1 in front of the camera: the near face lies 1 m before the entity.
    for (int i = 9; i >= 0; --i)
        add("fx" + std::to_string(i), {0.0f, -1.0f, -(6.0f + 3.0f * static_cast<float>(i))});
    const auto kept = gather();
    ASSERT_EQ(kept.size(), 8u);
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].effect->getEntity()->getName(), "fx" + std::to_string(i));
        EXPECT_NEAR(kept[i].distance, 5.0f + 3.0f * static_cast<float>(i), 1e-3f);
    }
    // The march step is three quarters of a voxel: 0.75 x 0.25 = 0.1875 m.
    EXPECT_NEAR(kept[0].step, 0.75f * 0.25f, 1e-5f);
}

TEST_F(VolumeCandidatesTest, CullingRules)
{
    VolumeEffect* far = add("far", {0.0f, -1.0f, -71.5f}); // box 70.5 m away
    // The distance limit is inclusive, so this one is kept while `far`, half a metre further, is
    // not.
    VolumeEffect* edge = add("edge", {0.0f, -1.0f, -71.0f}); // box exactly 70 m away
    far->maxDistance = edge->maxDistance = 70.0f;
    add("behind", {0.0f, -1.0f, 20.0f});
    // From here on the rejected effects stand 8 m ahead in plain view, so each is dropped only by
    // the rule it is named after.
    add("finished", {0.0f, -1.0f, -8.0f})->finished = true;
    add("disabled", {0.0f, -1.0f, -8.0f})->setEnabled(false);
    add("noAsset", {0.0f, -1.0f, -8.0f})->asset.clear();
    add("missing", {0.0f, -1.0f, -8.0f})->asset = dir / "missing.svol";
    VolumeEffect* child = add("child", {0.0f, -1.0f, -8.0f});
    Entity* parent = scene.createEntity("Parent");
    child->getEntity()->getTransform()->setParent(parent->getTransform(), true);
    parent->setActive(false);
    add("excluded", {0.0f, -1.0f, -8.0f});
    // A zero scale on one axis flattens the box, and its matrix cannot be inverted to march rays
    // inside it.
    add("flat", {0.0f, -1.0f, -8.0f})->getEntity()->getTransform()->setLocalScale({0.0f, 1.0f, 1.0f});
    VolumeEffect* around = add("around", {0.0f, -1.0f, 0.0f}); // the camera is inside its box
    // The inputs hold only a pointer to this set, so it must outlive the last `gather` call below.
    const std::unordered_set<std::string> excluded {"excluded"};
    inputs.excludedNames = &excluded;
    const auto kept = gather();
    std::set<std::string> names;
    for (const auto& c : kept)
        names.insert(c.effect->getEntity()->getName());
    EXPECT_EQ(names, (std::set<std::string> {"edge", "around"}));
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept[0].effect, around);
    // Inside the box the distance is 0, which sorts it first. Its scissor is the whole view,
    // because a box around the camera has no usable projected rectangle.
    EXPECT_EQ(kept[0].distance, 0.0f);
    EXPECT_EQ(kept[0].scissor.x, 0u);
    EXPECT_EQ(kept[0].scissor.width, 64u);
    EXPECT_EQ(kept[0].scissor.height, 64u);
    // A box in view gets its projected rectangle widened by a pixel.
    EXPECT_LT(kept[1].scissor.width, 64u);

    inputs.hasVolumes = true;
    // A NaN position must be dropped before sorting, as NaN distances would break the ordering.
    // The count stays at the two kept before.
    add("nan", {0.0f, -1.0f, -8.0f})->getEntity()->getTransform()->setLocalPosition({NAN, 0.0f, 0.0f});
    EXPECT_EQ(gather().size(), 2u) << "a non-finite matrix is skipped";
}

TEST(VolumeLightSelection, TheFourHeaviestLightsStrictlyInOrder)
{
    // Type and intensity go into the GPU record and position and range into the prepared light;
    // the two lists are matched by index.
    struct Row {
        float type, intensity;
        Math::Vector3 position;
        float range;
    };
    // The volume sits at the origin with a diagonal of 1.
    const Row rows[] = {
        {0, 1.0f, {}, 0.0f},                // 0: directional, weight 1
        {1, 8.0f, {2, 0, 0}, 10.0f},        // 1: point at 2 m, weight 2
        {1, 1000.0f, {20, 0, 0}, 18.0f},    // 2: beyond range + diagonal: skipped
        {2, 1.0f, {0.1f, 0, 0}, 5.0f},      // 3: spot at 0.1 m, weight 1 / 0.25 = 4
        {0, 1.0f, {}, 0.0f},                // 4: ties with 0, stays behind it
        {1, 1.0f, {0, 18.5f, 0}, 18.0f},    // 5: just inside range + diagonal, weight 1 / 342.25
        {0, 1.0f, {}, 0.0f},                // 6: not heavier than the fourth: dropped
        {0, 50.0f, {}, 0.0f},               // 7: has no record (the record list is shorter)
    };
    std::vector<PreparedLight> prepared;
    std::vector<LightGPUData> data;
    for (const Row& r : rows) {
        PreparedLight p;
        p.position = r.position;
        p.range = r.range;
        prepared.push_back(p);
        LightGPUData g;
        g.type = r.type;
        g.intensity = r.intensity;
        data.push_back(g);
    }
    // Removes the record of light 7, so its intensity of 50, the largest weight of all, must not
    // be read or chosen.
    data.pop_back();
    // The weights are 4, 2, 1 and 1. Lights 0, 4 and 6 tie at 1 and the lower indices win, because
    // a later light has to be strictly heavier to replace one.
    EXPECT_EQ(SelectVolumeLights({0, 0, 0}, 1.0f, prepared, data), (std::vector<size_t> {3, 1, 0, 4}));
    // Light 6 now loses its record and light 4 its intensity, so the faint light 5 moves into
    // fourth place.
    data.resize(6);
    data[4].intensity = 0.0f;
    EXPECT_EQ(SelectVolumeLights({0, 0, 0}, 1.0f, prepared, data), (std::vector<size_t> {3, 1, 0, 5}));
}

/// The pass on the shared device with the engine's shader library.
class VolumeRenderPassGpuTest : public GPU::Test::GPUTest {
protected:
    void SetUp() override
    {
        GPUTest::SetUp();
        // A skip inside the base SetUp only returns from that function, so it has to be checked
        // again before the device is used.
        if (IsSkipped())
            return;
        library = ctx.device->newDefaultLibrary();
        ASSERT_NE(library, nullptr);
        pass = std::make_unique<VolumeRenderPass>(ctx.device, library);
        // Called here because these tests use the upload steps directly, without a `render` call
        // first.
        ASSERT_TRUE(pass->impl().initialize()) << pass->error();
    }

    void TearDown() override
    {
        // The device is shared between tests, so a fault injector left behind would make later
        // allocations fail. After a skip there may be no device.
        if (ctx.device)
            ctx.device->setFaultInjector(GPU::FaultInjector {});
    }

    /// A frame of whole filled brick slabs (plus the slab their border touches) over a 128 x 128 grid.
    std::shared_ptr<VolumeAsset> slabAsset(const std::string& name, std::vector<uint32_t> slabs)
    {
        // A grid of 128 x 128 x 96 voxels in bricks of 8 has 16 x 16 = 256 bricks per slab and 12
        // slabs. Each entry of `slabs` makes one frame with that many slabs filled from the
        // bottom.
        VolumeTestFiles::Effect spec;
        spec.frames = static_cast<uint32_t>(slabs.size());
        spec.resolution[0] = spec.resolution[1] = 128;
        spec.resolution[2] = 96;
        // The list is captured by value, so the field function owns its copy.
        spec.field = [slabs](uint32_t f, float, float, float w) -> std::array<float, 3> {
            return {w * 12.0f < static_cast<float>(slabs[f]) ? 0.25f : 0.0f, 0.0f, 0.0f};
        };
        std::string error;
        auto asset = VolumeAsset::load(VolumeTestFiles::write(dir.path().string(), name, spec), error);
        EXPECT_TRUE(asset) << error;
        if (asset) {
            asset->usePool(&pool.pool);
            std::vector<uint32_t> all;
            for (uint32_t i = 0; i < spec.frames; ++i)
                all.push_back(i);
            // All frames are decoded up front, so an upload that returns nothing cannot be blamed
            // on a pending decode.
            asset->requestFrames(all);
            pool.drain();
        }
        return asset;
    }

    /// What `render` does first to the caches: a new frame serial and fresh statistics.
    void nextFrame()
    {
        pass->impl().stats = {};
        // Entries touched earlier now count as used by a past frame, and the upload budget starts
        // again from zero.
        ++pass->impl().frameSerial;
    }

    TempFolder dir;
    VolumeTestFiles::ManualPool pool;
    GPU::Ref<GPU::Library> library;
    std::unique_ptr<VolumeRenderPass> pass;
};

TEST_F(VolumeRenderPassGpuTest, AFailedFirstInitialisationStaysFailed)
{
    std::string error;
    // A library holding only the vertex function makes initialisation fail at the lookup of the
    // others.
    auto partial = GPU::Library::fromSources({{"vfx_volume_vertex", GPU::FunctionType::Vertex,
                                                  library->newFunction("vfx_volume_vertex")->source()}},
        &error);
    ASSERT_TRUE(partial) << error;
    VolumeRenderPass broken(ctx.device, partial);
    EXPECT_EQ(broken.error(), "Volume shader functions are missing");
    // Asking again must not succeed or build part of the pipelines; the first error is final for
    // this pass.
    EXPECT_FALSE(broken.impl().initialize());
    EXPECT_FALSE(broken.impl().volumePipeline);
    EXPECT_FALSE(broken.hasCachedFrames());
}

TEST_F(VolumeRenderPassGpuTest, UploadsStayWithinTheFrameBudget)
{
    // 4 slabs fill 5 x 256 bricks (10,240,000 payload bytes), 3 slabs 4 x 256 (8,192,000), 8 slabs 9 x 256
    // plus the index: the first upload of a frame goes whatever its size.
    auto asset = slabAsset("slabs.svol", {4, 3, 9});
    ASSERT_TRUE(asset);
    ASSERT_TRUE(asset->frame(0) && asset->frame(1) && asset->frame(2));
    const uint64_t sizes[3] = {asset->frame(0)->payload.size(), asset->frame(1)->payload.size(),
        asset->frame(2)->payload.size()};
    // These three checks state what the test depends on: the first frame fits in 16 MiB, the first
    // two together do not, and the third alone does not. If the file format changes its sizes,
    // they fail before the budget checks mislead.
    ASSERT_LT(sizes[0], 16u << 20);
    ASSERT_GT(sizes[0] + sizes[1], 16u << 20);
    ASSERT_GT(sizes[2], 16u << 20);
    Impl& impl = pass->impl();
    auto commands = ctx.queue->commandBuffer();
    nextFrame();
    EXPECT_TRUE(impl.upload(*commands, asset, 0, pass->budget()));
    // 10,240,000 + 8,192,000 = 18,432,000 bytes, which is over 16,777,216.
    EXPECT_FALSE(impl.upload(*commands, asset, 1, pass->budget())) << "deferred to the next frame";
    EXPECT_EQ(impl.stats.uploadedBytes, sizes[0]);
    EXPECT_TRUE(impl.upload(*commands, asset, 0, pass->budget())) << "a cached frame streams nothing";
    EXPECT_EQ(impl.stats.uploadedBytes, sizes[0]);
    nextFrame();
    // Without this exception a frame larger than the budget could not be uploaded at all and its
    // effect would stay invisible.
    EXPECT_TRUE(impl.upload(*commands, asset, 2, pass->budget())) << "a first upload streams at any size";
    EXPECT_EQ(impl.stats.uploadedBytes, sizes[2]);
    nextFrame();
    auto streamed = impl.upload(*commands, asset, 1, pass->budget());
    ASSERT_TRUE(streamed);
    EXPECT_EQ(streamed->atlas->pixelFormat(), GPU::PixelFormat::RGBA16Float);
    // A brick is stored with a border of one voxel on each side, 10 voxels wide, and 16 of them
    // lie side by side. At 8 bytes a voxel a brick takes 8,000 bytes, which gives the payload
    // sizes above.
    EXPECT_EQ(streamed->atlas->width(), 160u);
    EXPECT_EQ(streamed->pageTable->pixelFormat(), GPU::PixelFormat::R32Uint);
    // One page table entry stands for one brick, so the depth is 96 / 8 = 12.
    EXPECT_EQ(streamed->pageTable->depth(), 12u);
    // The three uploads add up to well under 128 MiB, so none of them was evicted and the counter
    // is their sum.
    EXPECT_EQ(impl.residentBytes, streamed->bytes + impl.frameCache.at(Impl::frameKey(*asset, 0))->bytes
            + impl.frameCache.at(Impl::frameKey(*asset, 2))->bytes);
    commands->commit();
    // The GPU must finish before the page table is read back on the CPU.
    commands->waitUntilCompleted();

    // The page table reads back as streamed: the first brick names slot 1 with a full mask.
    uint32_t entry = 0;
    ASSERT_TRUE(streamed->pageTable->getBytes(&entry, 4, 4, GPU::Region {{0, 0, 0}, {1, 1, 1}}, 0, 0));
    // The low 24 bits hold the slot and the mask sits in the high 8 bits, so it is cut off here.
    EXPECT_EQ(entry & 0xffffffu, 1u);

    // A failed allocation leaves the frame unstreamed with the error text.
    ctx.device->setFaultInjector(GPU::FaultInjector {{}, [](GPU::AllocationKind, size_t) { return true; }});
    // Frame 0 is still cached and would be returned without allocating, so the cache is emptied,
    // and the byte counter with it.
    impl.frameCache.clear();
    impl.residentBytes = 0;
    nextFrame();
    auto more = ctx.queue->commandBuffer();
    EXPECT_FALSE(impl.upload(*more, asset, 0, pass->budget()));
    EXPECT_EQ(pass->error(), "Cannot allocate sparse volume textures");
    EXPECT_TRUE(impl.frameCache.empty());
    more->commit();
    more->waitUntilCompleted();
}

TEST_F(VolumeRenderPassGpuTest, SelfShadowVolumesAreCachedPerFrameAndRecord)
{
    // One slab of density at the bottom of a 128 x 128 x 96 grid, lit straight from above (+z).
    auto asset = slabAsset("shadow.svol", {1});
    Impl& impl = pass->impl();
    auto commands = ctx.queue->commandBuffer();
    nextFrame();
    auto frame = impl.upload(*commands, asset, 0, pass->budget());
    ASSERT_TRUE(frame);
    // 48 floats laid out as the shader reads them: two matrices at 0 and 16, the grid and atlas
    // sizes at 32, the light and march settings at 40.
    float record[48] = {};
    const Math::Matrix4x4 identity;
    std::memcpy(record, identity.m, 64);
    std::memcpy(record + 16, identity.m, 64);
    const float sizes[8] = {128, 128, 96, 0, float(frame->header.atlasBricksX), float(frame->header.atlasBricksY),
        float(frame->header.atlasBricksZ), 0};
    std::memcpy(record + 32, sizes, 32);
    const float light[8] = {0, 0, 1, 0, 10, 0, 0, 8}; // directional towards +z; density scale 10, 8 steps
    std::memcpy(record + 40, light, 32);
    const auto* bytes = reinterpret_cast<const uint8_t*>(record);
    auto shadow = impl.opticalDepth(*commands, *frame, bytes, pass->budget());
    ASSERT_TRUE(shadow);
    EXPECT_EQ(shadow->texture->pixelFormat(), GPU::PixelFormat::R32Float);
    // The shadow volume has the same depth in voxels as the density grid.
    EXPECT_EQ(shadow->texture->depth(), 96u);
    // The comparison is of pointers: an equal record must return the existing entry and not a
    // second copy.
    EXPECT_EQ(impl.opticalDepth(*commands, *frame, bytes, pass->budget()), shadow) << "the same record shares it";
    // Element 44 is the density scale. Changing it has to miss the cache, or the volume would keep
    // shadows made for the old density.
    record[44] = 20.0f;
    EXPECT_NE(impl.opticalDepth(*commands, *frame, bytes, pass->budget()), shadow) << "a new setting, a new entry";
    EXPECT_EQ(impl.opticalDepthCache.size(), 2u);
    commands->commit();
    // `shadow` still refers to the entry made with density scale 10, and that is the one read
    // below.
    commands->waitUntilCompleted();
    // Under the slab (z 0..7) the light crosses density; above it nothing.
    float below = -1.0f, above = -1.0f;
    ASSERT_TRUE(shadow->texture->getBytes(&below, 4, 4, GPU::Region {{64, 64, 2}, {1, 1, 1}}, 0, 0));
    ASSERT_TRUE(shadow->texture->getBytes(&above, 4, 4, GPU::Region {{64, 64, 40}, {1, 1, 1}}, 0, 0));
    EXPECT_GT(below, 0.01f);
    EXPECT_EQ(above, 0.0f);
}

TEST_F(VolumeRenderPassGpuTest, ResourcesAndTheirMemoryEntries)
{
    Impl& impl = pass->impl();
    ASSERT_TRUE(impl.blackBodyLut);
    EXPECT_EQ(impl.blackBodyLut->width(), 2048u);
    EXPECT_EQ(impl.blackBodyLut->pixelFormat(), GPU::PixelFormat::RGBA32Float);
    std::array<float, 4> texels[2];
    // Two texels of 16 bytes each, starting at 1,023, so the read covers both sides of the seam.
    // The format stores 32-bit floats, which allows an exact comparison.
    ASSERT_TRUE(impl.blackBodyLut->getBytes(texels, 32, 32, GPU::Region {{1023, 0, 0}, {2, 1, 1}}, 0, 0));
    EXPECT_EQ(texels[0], Impl::blackBodyTexel(1023));
    EXPECT_EQ(texels[1], Impl::blackBodyTexel(1024));
    EXPECT_TRUE(impl.shadowCachePipeline);
    // Six layers, one for each face of a cube.
    EXPECT_EQ(impl.fallbackPointShadows->arrayLength(), 6u);
    EXPECT_EQ(impl.fallbackShadowBuffer->length(), 112u);

    auto asset = slabAsset("one.svol", {1});
    auto commands = ctx.queue->commandBuffer();
    nextFrame();
    // Uploaded before the snapshot is taken, since the atlas and page table entries exist only for
    // cached frames.
    ASSERT_TRUE(impl.upload(*commands, asset, 0, pass->budget()));
    commands->commit();
    commands->waitUntilCompleted();
    GpuMemorySnapshot snapshot(ctx.device.get());
    pass->collectGpuMemory(snapshot);
    const nlohmann::json report = snapshot.finish();
    std::set<std::string> names;
    for (const auto& entry : report["resources"])
        names.insert(entry["category"].get<std::string>() + "/" + entry["name"].get<std::string>());
    const std::string key = Impl::frameKey(*asset, 0);
    for (const std::string& expected : std::vector<std::string> {"volume_assets/Blackbody LUT", "volume_assets/Fallback atlas",
             "volume_assets/Fallback cube", "volume_assets/Fallback shadow", "volume_assets/" + key + " atlas",
             "volume_assets/" + key + " pages"})
        EXPECT_EQ(names.count(expected), 1u) << expected;
    EXPECT_TRUE(pass->hasCachedFrames());
}

/// One effect in front of a camera, drawn into a 64 x 64 RGBA16Float view over a plain background.
class VolumeRenderViewTest : public VolumeRenderPassGpuTest {
protected:
    GPU::Ref<GPU::Texture> colour, depth;
    Scene scene {"Volume view"};
    VolumeRenderInputs inputs;

    // Replaces both textures and clears them. Tests call it again between draws because the pass
    // can blend into the colour in place, which would carry one result into the next.
    void makeTargets(GPU::PixelFormat format)
    {
        auto desc = GPU::TextureDescriptor::texture2D(format, 64, 64, false);
        desc.usage = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::RenderTarget;
        colour = ctx.device->newTexture(desc);
        auto depthDesc = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::Depth32Float, 64, 64, false);
        depthDesc.usage = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::RenderTarget;
        depth = ctx.device->newTexture(depthDesc);
        GPU::RenderPassDescriptor clear;
        clear.colorAttachments[0].texture = colour;
        clear.colorAttachments[0].loadAction = GPU::LoadAction::Clear;
        // `change` measures against these same numbers, so the two must be edited together.
        clear.colorAttachments[0].clearColor = {0.1, 0.2, 0.4, 1.0};
        clear.depthAttachment.texture = depth;
        clear.depthAttachment.loadAction = GPU::LoadAction::Clear;
        // The far end of the depth range, so no scene surface hides the effect.
        clear.depthAttachment.clearDepth = 1.0;
        auto commands = ctx.queue->commandBuffer();
        // A pass with no draws still carries out its clears.
        commands->renderCommandEncoder(clear)->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
    }

    VolumeEffect* addEffect(const std::string& name, bool flame)
    {
        VolumeTestFiles::Effect spec;
        spec.frames = 1;
        spec.field = [flame](uint32_t, float u, float v, float w) -> std::array<float, 3> {
            const float du = u - 0.5f, dv = v - 0.5f, dw = w - 0.5f;
            // A ball of radius 0.4 in a unit box (0.4 x 0.4 = 0.16), which leaves empty space
            // towards the faces.
            const bool inside = du * du + dv * dv + dw * dw < 0.16f;
            // Smoke fills only the first channel; a flame has the same density and adds the other
            // two.
            return {inside ? 0.6f : 0.0f, inside && flame ? 1.0f : 0.0f, inside && flame ? 0.8f : 0.0f};
        };
        Entity* entity = scene.createEntity(name);
        auto* effect = entity->addComponent<VolumeEffect>();
        effect->asset = VolumeTestFiles::write(dir.path().string(), name + ".svol", spec);
        effect->raySteps = 64;
        // The box -1..1 x 0..2 x -1..1 centred 4 m in front of the camera.
        entity->getTransform()->setLocalPosition({0.0f, -1.0f, -4.0f});
        auto asset = effect->getAsset();
        EXPECT_TRUE(asset) << effect->getAssetError();
        // Set before the first render, so the frame decodes when `draw` drains the pool and at no
        // other time.
        asset->usePool(&pool.pool);
        return effect;
    }

    /// Renders frames until the effect is drawn (its frame must decode first); the colour it returns.
    GPU::Ref<GPU::Texture> draw()
    {
        // The camera is found by name and reused, so several draws in one test share the same
        // view.
        Entity* eye = scene.findEntityByName("Eye");
        if (!eye) {
            eye = scene.createEntity("Eye");
            auto* camera = eye->addComponent<Camera>();
            camera->setAspectRatio(1.0f);
        }
        auto* camera = eye->getComponent<Camera>();
        inputs.hasVolumes = true;
        inputs.view = camera->getViewMatrix();
        inputs.projection = inputs.secondaryProjection = camera->getProjectionMatrix();
        inputs.viewProjection = camera->getViewProjectionMatrix();
        GPU::Ref<GPU::Texture> out;
        // The first render can only ask for the frame. Draining the pool then decodes it, and a
        // later render draws it; four tries leave some room.
        for (int step = 0; step < 4; ++step) {
            auto commands = ctx.queue->commandBuffer();
            out = pass->render(commands.get(), &scene, colour, depth, inputs);
            commands->commit();
            commands->waitUntilCompleted();
            if (pass->stats().drawnVolumes > 0)
                return out;
            pool.drain();
        }
        ADD_FAILURE() << "the effect was not drawn after 4 frames";
        return out;
    }

    static std::array<float, 4> pixel(const GPU::Ref<GPU::Texture>& texture, uint32_t x, uint32_t y)
    {
        std::array<uint16_t, 4> half {};
        // Reads 8 bytes, four half floats, so it only suits RGBA16Float textures.
        EXPECT_TRUE(texture->getBytes(half.data(), 8, GPU::Region::make2D(x, y, 1, 1), 0));
        return {VolumeFormat::halfToFloat(half[0]), VolumeFormat::halfToFloat(half[1]),
            VolumeFormat::halfToFloat(half[2]), VolumeFormat::halfToFloat(half[3])};
    }

    static float change(const std::array<float, 4>& p)
    {
        // Sums the differences in red, green and blue, so darkening in one channel does not cancel
        // brightening in another.
        return std::fabs(p[0] - 0.1f) + std::fabs(p[1] - 0.2f) + std::fabs(p[2] - 0.4f);
    }
};

TEST_F(VolumeRenderViewTest, AnEffectDarkensItsBoxAndFlameWarmsIt)
{
    makeTargets(GPU::PixelFormat::RGBA16Float);
    VolumeEffect* smoke = addEffect("smoke", false);
    // Without emission the smoke can only absorb and scatter, which gives a baseline for the
    // flame.
    smoke->emissionStrength = 0.0f;
    const auto out = draw();
    EXPECT_EQ(out, colour) << "an RGBA16Float render target is composited in place";
    EXPECT_EQ(pass->stats().visibleVolumes, 1u);
    EXPECT_EQ(pass->stats().pendingFrames, 0u);
    EXPECT_GT(pass->stats().residentBytes, 0u);
    // The middle pixel looks through the ball, while pixel (2, 2) lies outside the projected box.
    const auto centre = pixel(out, 32, 32), corner = pixel(out, 2, 2);
    EXPECT_GT(change(centre), 0.05f);
    EXPECT_LT(change(corner), 0.002f) << "outside the projected box the background stays";
    // Red minus blue serves as the measure of warmth; for the bare background it is 0.1 - 0.4 =
    // -0.3.
    const float smokeWarmth = centre[0] - centre[2];

    makeTargets(GPU::PixelFormat::RGBA16Float);
    // Switched off so that the flame alone is measured.
    smoke->setEnabled(false);
    addEffect("flame", true);
    const auto flameCentre = pixel(draw(), 32, 32);
    EXPECT_GT(flameCentre[0] - flameCentre[2], smokeWarmth + 0.1f) << "the flame frame is warmer";

    // The smoke-only frame at zero density changes nothing.
    makeTargets(GPU::PixelFormat::RGBA16Float);
    scene.findEntityByName("flame")->getComponent<VolumeEffect>()->setEnabled(false);
    smoke->setEnabled(true);
    // The effect still counts as drawn, which `draw` waits for, so this tests its blending and not
    // its absence.
    smoke->densityScale = 0.0f;
    const auto clear = pixel(draw(), 32, 32);
    EXPECT_LT(change(clear), 0.002f);
}

TEST_F(VolumeRenderViewTest, NearerEffectsLieOverFartherOnes)
{
    makeTargets(GPU::PixelFormat::RGBA16Float);
    // Dense grey smoke 3 m behind a flame: drawn first, so the flame stays in front.
    VolumeEffect* smoke = addEffect("smoke", false);
    // Nearly opaque, so if it were drawn after the flame it would hide it and the warmth check
    // would fail.
    smoke->densityScale = 200.0f;
    smoke->getEntity()->getTransform()->setLocalPosition({0.0f, -1.0f, -7.0f});
    addEffect("flame", true);
    const auto centre = pixel(draw(), 32, 32);
    // Both must be drawn in the same frame, or the order would not be tested.
    EXPECT_EQ(pass->stats().drawnVolumes, 2u);
    EXPECT_GT(centre[0] - centre[2], 0.3f);
}

TEST_F(VolumeRenderViewTest, WithoutASnapshotThePassReturnsItsOwnComposite)
{
    // An 8-bit target is not composited in place, unlike the RGBA16Float one in the tests above.
    makeTargets(GPU::PixelFormat::RGBA8Unorm);
    addEffect("smoke", false);
    const auto out = draw();
    ASSERT_TRUE(out);
    EXPECT_NE(out, colour);
    // The result is the pass's own texture and not a new one made for the caller.
    EXPECT_EQ(out, pass->impl().targets[0].snapshot);
    EXPECT_EQ(out->label(), "VFX refraction background snapshot");

    GpuMemorySnapshot snapshot(ctx.device.get());
    pass->collectGpuMemory(snapshot);
    std::set<std::string> targets;
    const nlohmann::json report = snapshot.finish();
    for (const auto& entry : report["resources"])
        if (entry["category"] == "volume_targets")
            targets.insert(entry["name"].get<std::string>());
    EXPECT_EQ(targets, (std::set<std::string> {"Volume pool 0", "Heat pool 0", "Composite pool 0"}));

    makeTargets(GPU::PixelFormat::RGBA16Float);
    // The format would now allow compositing in place, so the upscaled flag alone makes the pass
    // return another texture.
    inputs.upscaled = true;
    EXPECT_NE(draw(), colour) << "an upscaled colour is not copied";

    // A view without candidates leaves the colour alone, and the caches expire after 4 frames.
    inputs.hasVolumes = false;
    // Each render advances the frame serial by one, so after four of them the last used entry has
    // reached the age of 4 at which it expires.
    for (int i = 0; i < 4; ++i) {
        auto commands = ctx.queue->commandBuffer();
        // With nothing to draw the input comes straight back, even though `upscaled` is still set.
        EXPECT_EQ(pass->render(commands.get(), &scene, colour, depth, inputs), colour);
        commands->commit();
        commands->waitUntilCompleted();
    }
    EXPECT_TRUE(pass->impl().frameCache.empty());
    EXPECT_EQ(pass->stats().residentBytes, 0u);
}

} // namespace
