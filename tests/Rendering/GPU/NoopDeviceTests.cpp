/*
 * Runs command buffers, resources, pipelines and presentation on a device from
 * Device::createNoopDevice, which accepts and completes work without executing its commands. A
 * test records encoders into a command buffer from the fixture's queue, commits it, then waits or
 * drops the device before it checks statuses, handler results or presented frames. Handlers run
 * away from the committing thread, so what they write is read after that wait.
 * Device::currentAllocatedSize is the check on lifetimes: a test notes the total, lets its
 * resources go and compares.
 */
#include "ColorPipeline.h"

#include "Rendering/GPU/BlitCommandEncoder.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/ComputeCommandEncoder.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/CounterSampleBuffer.h"
#include "Rendering/GPU/DepthStencilState.h"
#include "Rendering/GPU/Presentation/Drawable.h"
#include "Rendering/GPU/Presentation/PresentationLayer.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/SamplerState.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// The no-op device needs no GL: these tests never skip.
namespace Solvarin::GPU::Test {

// GoogleTest builds a new fixture object for each test, so a fault injector or a dropped device in
// one test can't affect the next. The queue is initialised from the device and must stay declared
// after it.
class NoopDeviceTest : public ::testing::Test {
protected:
    Ref<Device> device = Device::createNoopDevice();
    Ref<CommandQueue> queue = device->newCommandQueue();

    // Returns null after recording a failure if the library can't be loaded. ASSERT macros need a
    // function returning void, so callers have to assert on the result themselves.
    Ref<Library> library()
    {
        std::string error;
        auto lib = device->newLibraryWithFile(SOLVARIN_BINARY_DIR "/tests/GPUTestShaders.metallib", &error);
        EXPECT_TRUE(lib) << error;
        return lib;
    }
};

// Four threads commit to one queue at once, and the completion handlers note what they saw. The
// order of those notes is then compared with the commit indices, which is how order across threads
// is checked without knowing how the threads interleaved.
TEST_F(NoopDeviceTest, CommandBuffersGoThroughTheirStatesAndCompleteInCommitOrderOffTheCommittingThread)
{
    ASSERT_TRUE(device && queue);
    auto target = device->newTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 8, 8, false));

    // What a completion handler observed at the time it ran. The checks wait until the main thread
    // has everything, so a failure is reported there and not from inside a handler.
    struct Record {
        uint64_t commitIndex = 0;
        bool scheduledFirst = false;
        bool onCommittingThread = false;
        CommandBufferStatus status = CommandBufferStatus::NotEnqueued;
    };
    // Guards completed, which is filled from handlers while the committing threads are still
    // running.
    std::mutex mutex;
    std::vector<Record> completed;
    // Sized up front so that each thread writes to its own slots without a lock: thread 2 at i = 3
    // writes slot 2 * 25 + 3 = 53. Growing the vector from the threads would be a data race.
    std::vector<Ref<CommandBuffer>> buffers(100);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Captured by value in the handlers, which run after this loop iteration and perhaps
            // after the thread itself has ended.
            const auto committer = std::this_thread::get_id();
            for (int i = 0; i < 25; ++i) {
                auto cb = queue->commandBuffer();
                // Some buffers carry work, some only handlers, some nothing at all.
                if (i % 3 == 0) {
                    RenderPassDescriptor pass;
                    pass.colorAttachments[0].texture = target;
                    pass.colorAttachments[0].loadAction = LoadAction::Clear;
                    cb->renderCommandEncoder(pass)->endEncoding();
                }
                // Shared by the two handlers, since both can run after this iteration's locals are
                // gone. The completion handler reads it to learn whether scheduling was reported
                // first.
                auto scheduled = std::make_shared<std::atomic<bool>>(false);
                cb->addScheduledHandler([scheduled](CommandBuffer&) { scheduled->store(true); });
                // Skips i = 1, 5, 9, 13, 17 and 21, so 19 of a thread's 25 buffers report
                // completion. Handlers have to be added before the commit, as later ones are
                // ignored.
                if (i % 4 != 1)
                    cb->addCompletedHandler([&, scheduled, committer](CommandBuffer& done) {
                        std::lock_guard lock(mutex);
                        completed.push_back({done.commitIndex(), scheduled->load(),
                            std::this_thread::get_id() == committer, done.status()});
                    });
                cb->commit();
                buffers[size_t(t * 25 + i)] = cb;
            }
        });
    for (auto& thread : threads)
        thread.join();
    for (auto& cb : buffers) {
        // The wait covers completion handlers as well: the count of records below holds only if
        // the handlers have run by the time it returns. It also keeps the mutex and vector,
        // captured by reference, alive long enough.
        cb->waitUntilCompleted();
        EXPECT_EQ(cb->status(), CommandBufferStatus::Completed);
        EXPECT_EQ(cb->error(), CommandBufferError::None);
        // Commit indices start above zero, so zero can mean a buffer that has no index yet.
        EXPECT_GT(cb->commitIndex(), 0u);
        EXPECT_GT(cb->gpuStartTime(), 0.0);
        EXPECT_LE(cb->gpuStartTime(), cb->gpuEndTime());
    }

    std::lock_guard lock(mutex);
    ASSERT_EQ(completed.size(), 76u); // 4 threads x the 19 of 25 buffers with a completion handler
    for (size_t i = 0; i < completed.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(completed[i].scheduledFirst);
        EXPECT_FALSE(completed[i].onCommittingThread);
        EXPECT_EQ(completed[i].status, CommandBufferStatus::Completed);
        if (i > 0) {
            // Strictly rising indices show both that completion followed commit order and that no
            // two buffers shared an index.
            EXPECT_LT(completed[i - 1].commitIndex, completed[i].commitIndex);
        }
    }
}

TEST_F(NoopDeviceTest, StatusMovesForwardAndLateHandlersAreIgnored)
{
    auto cb = queue->commandBuffer();
    EXPECT_EQ(cb->status(), CommandBufferStatus::NotEnqueued);
    cb->waitUntilCompleted(); // never committed: returns at once
    cb->enqueue();
    EXPECT_EQ(cb->status(), CommandBufferStatus::Enqueued);
    // A plain int is enough, because it is read after waitUntilCompleted, when the handler has
    // finished.
    int completedRuns = 0;
    cb->addCompletedHandler([&](CommandBuffer&) { ++completedRuns; });
    cb->commit();
    // Another thread may have moved the buffer on by now, so an exact comparison with Committed
    // would fail at random. This relies on the enumerators being declared in the order the states
    // are passed through.
    EXPECT_GE(cb->status(), CommandBufferStatus::Committed);
    // Adds 100 and not 1, so that a late handler that did run would give 101 and couldn't be
    // mistaken for the first handler running twice.
    cb->addCompletedHandler([&](CommandBuffer&) { completedRuns += 100; }); // after commit: ignored
    cb->commit(); // twice: ignored
    cb->waitUntilScheduled();
    cb->waitUntilCompleted();
    EXPECT_EQ(cb->status(), CommandBufferStatus::Completed);
    EXPECT_EQ(completedRuns, 1);
    EXPECT_EQ(cb->blitCommandEncoder(), nullptr); // committed buffers take no more encoders
}

// Checks contents, zero filling and memory accounting for the three storage modes. Private buffers
// count towards the allocated size like the others but give the CPU no pointer.
TEST_F(NoopDeviceTest, BufferContentsRoundTripByStorageMode)
{
    const struct {
        const char* name;
        uint32_t options;
        bool cpuVisible;
    } cases[] = {
        {"shared", ResourceOptions::StorageModeShared, true},
        {"managed", ResourceOptions::StorageModeManaged, true},
        {"private", ResourceOptions::StorageModePrivate, false},
    };
    std::vector<uint8_t> initial(1000);
    // A pattern that wraps at 256: index 36 gives 255 and index 37 gives 262, stored as 6. Shifted
    // or truncated copies would therefore not compare equal.
    for (size_t i = 0; i < initial.size(); ++i)
        initial[i] = uint8_t(i * 7 + 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t before = device->currentAllocatedSize();
        {
            // The inner scope drops both buffers at its end, so that the total can be compared
            // with the earlier one.
            auto filled = device->newBuffer(initial.data(), initial.size(), c.options);
            auto empty = device->newBuffer(64, c.options);
            ASSERT_TRUE(filled && empty);
            EXPECT_EQ(filled->length(), initial.size());
            EXPECT_EQ(filled->storageMode(), storageModeOf(c.options));
            // The total grows by the exact lengths asked for, 1000 + 64 = 1064 bytes, with no
            // rounding up to a page or alignment.
            EXPECT_EQ(device->currentAllocatedSize(), before + initial.size() + 64);
            if (!c.cpuVisible) {
                EXPECT_EQ(filled->contents(), nullptr);
                // Leaves the scope too, so the buffers are released, and goes on to the next case
                // without the checks that need a CPU pointer.
                continue;
            }
            ASSERT_NE(filled->contents(), nullptr);
            EXPECT_TRUE(
                std::equal(initial.begin(), initial.end(), static_cast<uint8_t*>(filled->contents())));
            auto* bytes = static_cast<uint8_t*>(empty->contents());
            ASSERT_NE(bytes, nullptr);
            EXPECT_TRUE(std::all_of(bytes, bytes + 64, [](uint8_t b) { return b == 0; }));
            std::fill(bytes, bytes + 64, uint8_t(0xab));
            // Asks for the pointer again, to show that contents() leads to the same memory on a
            // second call.
            EXPECT_EQ(static_cast<uint8_t*>(empty->contents())[63], 0xab);
        }
        EXPECT_EQ(device->currentAllocatedSize(), before);
    }
    // A length of zero is refused with null and not turned into an empty buffer.
    EXPECT_EQ(device->newBuffer(0, ResourceOptions::StorageModeShared), nullptr);
}

// Puts one frame with a render, a compute and a blit encoder through commit and presentation. It
// then checks that the recorded commands had no effect on memory and that the frame's resources
// were given back.
TEST_F(NoopDeviceTest, EveryEncoderRecordsAndTheFrameIsPresented)
{
    auto lib = library();
    ASSERT_TRUE(lib);
    std::string error;
    RenderPipelineDescriptor rd;
    rd.vertexFunction = lib->newFunction("test_color_vertex");
    rd.fragmentFunction = lib->newFunction("test_color_fragment");
    rd.vertexDescriptor = colorVertexDescriptor();
    rd.colorAttachments[0].pixelFormat = PixelFormat::BGRA8Unorm;
    rd.depthAttachmentPixelFormat = PixelFormat::Depth32Float;
    auto renderPipeline = device->newRenderPipelineState(rd, &error);
    ASSERT_TRUE(renderPipeline) << error;
    auto computePipeline = device->newComputePipelineState(lib->newFunction("test_fill_kernel"), &error);
    ASSERT_TRUE(computePipeline) << error;
    // Made without compiling, but the kernel's declared group size is known.
    EXPECT_EQ(computePipeline->threadgroupSize().width, 8u);
    EXPECT_EQ(computePipeline->threadgroupSize().height, 8u);
    EXPECT_EQ(computePipeline->threadgroupSize().depth, 1u);

    // Taken after the pipelines and before the layer, so that the final comparison covers just
    // what the frame and the layer allocated.
    const uint64_t baseline = device->currentAllocatedSize();
    auto layer = PresentationLayer::create();
    layer->setDevice(device);
    layer->setDrawableSize(32, 16);
    {
        auto drawable = layer->nextDrawable();
        ASSERT_TRUE(drawable);
        auto depth = device->newTexture([] {
            auto d = TextureDescriptor::texture2D(PixelFormat::Depth32Float, 32, 16, false);
            d.usage = TextureUsage::RenderTarget;
            return d;
        }());
        auto mipped = device->newTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 16, 16, true));
        // The view starts at mip level 1 and spans two levels of the 16 texel texture, hence a
        // width of 16 / 2 = 8 and a level count of 2.
        auto view = mipped->newTextureView(PixelFormat::RGBA8Unorm_sRGB, TextureType::Type2D, {1, 2}, {0, 1});
        ASSERT_TRUE(depth && mipped && view);
        EXPECT_EQ(view->width(), 8u);
        EXPECT_EQ(view->mipmapLevelCount(), 2u);
        // One oversized triangle covers the whole of clip space: its long edge runs from (3, -1)
        // to (-1, 3) and passes through the corner (1, 1).
        const ColorVertex vertices[3] = {{-1, -1, 1, 0, 0, 1}, {3, -1, 1, 0, 0, 1}, {-1, 3, 1, 0, 0, 1}};
        auto vertexBuffer = device->newBuffer(vertices, sizeof(vertices), ResourceOptions::StorageModeShared);
        const uint16_t indices[3] = {0, 1, 2};
        auto indexBuffer = device->newBuffer(indices, sizeof(indices), ResourceOptions::StorageModePrivate);
        auto storage = device->newBuffer(256, ResourceOptions::StorageModeShared);
        auto sampler = device->newSamplerState({});
        DepthStencilDescriptor dsd;
        dsd.depthCompareFunction = CompareFunction::Less;
        dsd.depthWriteEnabled = true;
        auto depthState = device->newDepthStencilState(dsd);
        CounterSampleBufferDescriptor counterDesc;
        counterDesc.sampleCount = 4;
        auto counters = device->newCounterSampleBuffer(counterDesc, &error);
        ASSERT_TRUE(counters) << error;

        auto cb = queue->commandBuffer();
        RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = drawable->texture();
        pass.colorAttachments[0].loadAction = LoadAction::Clear;
        pass.depthAttachment.texture = depth;
        pass.depthAttachment.loadAction = LoadAction::Clear;
        auto* render = cb->renderCommandEncoder(pass);
        ASSERT_TRUE(render);
        EXPECT_EQ(render->width(), 32u);
        render->pushDebugGroup("Draw");
        render->setRenderPipelineState(renderPipeline);
        render->setDepthStencilState(depthState);
        render->setViewport({0, 0, 32, 16, 0, 1});
        render->setCullMode(CullMode::Back);
        render->setVertexBuffer(vertexBuffer, 0, 0);
        const Transform transform {{0, 0}, {1, 1}};
        render->setVertexBytes(&transform, sizeof(transform), 1);
        render->setFragmentTexture(view, 0);
        render->setFragmentSamplerState(sampler, 0);
        render->drawPrimitives(PrimitiveType::Triangle, 0, 3);
        render->drawIndexedPrimitives(PrimitiveType::Triangle, 3, IndexType::UInt16, indexBuffer, 0);
        render->popDebugGroup();
        render->sampleCountersInBuffer(counters, 0, true);
        render->endEncoding();

        auto* compute = cb->computeCommandEncoder();
        ASSERT_TRUE(compute);
        compute->setComputePipelineState(computePipeline);
        compute->setBuffer(storage, 0, 0);
        compute->setTexture(mipped, 0);
        compute->dispatchThreads({16, 16, 1}, computePipeline->threadgroupSize());
        compute->endEncoding();

        auto* blit = cb->blitCommandEncoder();
        ASSERT_TRUE(blit);
        blit->copyFromBuffer(vertexBuffer, 0, storage, 0, sizeof(vertices));
        blit->fillBuffer(storage, {128, 64}, 0xff);
        blit->generateMipmaps(mipped);
        blit->copyFromTexture(mipped, 0, 0, {}, {16, 16, 1}, storage, 0, 64, 0);
        blit->endEncoding();
        cb->presentDrawable(drawable);
        cb->commit();
        cb->waitUntilCompleted();
        EXPECT_EQ(cb->status(), CommandBufferStatus::Completed);

        // Commands do not run: buffer memory keeps what the CPU wrote, samples stay unwritten.
        EXPECT_EQ(static_cast<const uint8_t*>(storage->contents())[0], 0);
        const auto samples = counters->resolveCounterRange({0, 4});
        ASSERT_EQ(samples.size(), 4u);
        // Slot 0 was named by sampleCountersInBuffer, yet it still reads as the error value, since
        // the sample was recorded and not taken.
        EXPECT_EQ(samples[0], CounterErrorValue);
    }
    // The presented frame is the drawable's texture, which keeps no texels.
    EXPECT_EQ(layer->presentationCount(), 1u);
    const auto image = layer->copyLastPresentedImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 32u);
    EXPECT_EQ(image->height, 16u);
    // 32 * 16 texels of 4 bytes make 2048 bytes: the image has its full size even though there are
    // no texels behind it.
    EXPECT_EQ(image->bytes.size(), 32u * 16u * 4u);
    EXPECT_TRUE(std::all_of(image->bytes.begin(), image->bytes.end(), [](uint8_t b) { return b == 0; }));
    // Everything the frame made is released once the command buffer completed and we let go; the layer
    // still holds its drawable textures.
    layer->setDevice(nullptr);
    // The layer has to go before the comparison, or the drawable textures it holds would still be
    // counted.
    layer.reset();
    EXPECT_EQ(device->currentAllocatedSize(), baseline);
}

// Passes a fragment function as the vertex stage and a vertex function as the kernel. Both must
// give null and a message, even on a device that compiles nothing.
TEST_F(NoopDeviceTest, PipelinesAreCheckedForTheRightFunctionKinds)
{
    auto lib = library();
    ASSERT_TRUE(lib);
    std::string error;
    RenderPipelineDescriptor rd;
    rd.vertexFunction = lib->newFunction("test_color_fragment");
    EXPECT_FALSE(device->newRenderPipelineState(rd, &error));
    EXPECT_FALSE(error.empty());
    // Cleared so that the next check can't be met by the message of the first failure.
    error.clear();
    EXPECT_FALSE(device->newComputePipelineState(lib->newFunction("test_color_vertex"), &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(NoopDeviceTest, InjectedFaultsFailBuffersAndAllocations)
{
    auto layer = PresentationLayer::create();
    layer->setDevice(device);
    layer->setDrawableSize(4, 4);
    // The first callback picks a command buffer's error by its label, the second decides whether
    // an allocation fails. A 64 x 64 RGBA8 texture needs 16384 bytes and is refused, while the
    // layer's 4 x 4 drawables need 64 and pass.
    device->setFaultInjector({[](const CommandBuffer& cb) {
                                  return cb.label() == "fail" ? CommandBufferError::OutOfMemory
                                                              : CommandBufferError::None;
                              },
        [](AllocationKind kind, size_t size) { return kind == AllocationKind::Texture && size > 1024; }});
    const uint64_t before = device->currentAllocatedSize();
    EXPECT_EQ(
        device->newTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 64, 64, false)), nullptr);
    // A refused allocation must not stay in the total.
    EXPECT_EQ(device->currentAllocatedSize(), before);

    auto encode = [&](const std::string& label) {
        auto cb = queue->commandBuffer(CommandBufferDescriptor {true, true});
        // The injector matches on this label, so it has to be set before the commit.
        cb->setLabel(label);
        auto drawable = layer->nextDrawable(); // 64 bytes: under the failing size
        EXPECT_TRUE(drawable);
        RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = drawable->texture();
        pass.colorAttachments[0].loadAction = LoadAction::Clear;
        auto* render = cb->renderCommandEncoder(pass);
        render->setLabel("Clear");
        render->endEncoding();
        // Records no commands. It is there so that a second encoder follows the clearing one and
        // can be told apart from it in encoderInfos.
        auto* blit = cb->blitCommandEncoder();
        blit->setLabel("Copy");
        blit->endEncoding();
        cb->presentDrawable(drawable);
        return cb;
    };

    int handlerRuns = 0;
    auto bad = encode("fail");
    bad->addCompletedHandler([&](CommandBuffer& cb) {
        ++handlerRuns;
        EXPECT_EQ(cb.status(), CommandBufferStatus::Error);
    });
    bad->commit();
    bad->waitUntilCompleted();
    EXPECT_EQ(handlerRuns, 1);
    EXPECT_EQ(bad->status(), CommandBufferStatus::Error);
    EXPECT_EQ(bad->error(), CommandBufferError::OutOfMemory);
    EXPECT_FALSE(bad->errorDescription().empty());
    ASSERT_EQ(bad->encoderInfos().size(), 2u);
    EXPECT_EQ(bad->encoderInfos()[0].label, "Clear");
    // The error is pinned on the first encoder, and the one after it is marked as affected. The
    // infos keep encoding order and the labels set while encoding.
    EXPECT_EQ(bad->encoderInfos()[0].errorState, CommandEncoderErrorState::Faulted);
    EXPECT_EQ(bad->encoderInfos()[1].label, "Copy");
    EXPECT_EQ(bad->encoderInfos()[1].errorState, CommandEncoderErrorState::Affected);
    EXPECT_EQ(layer->presentationCount(), 0u); // the failed frame was not shown

    // Its drawable went back to the layer: a full ring of later frames still gets drawables.
    for (int i = 0; i < 3; ++i) {
        auto good = encode("good");
        good->commit();
        good->waitUntilCompleted();
        EXPECT_EQ(good->status(), CommandBufferStatus::Completed);
    }
    EXPECT_EQ(layer->presentationCount(), 3u);
}

// Commits twenty buffers without waiting for them and then drops the device. Releasing it has to
// finish the committed work first, since the handlers write to a local of this test.
TEST_F(NoopDeviceTest, CommittedWorkFinishesWhenTheDeviceGoesAway)
{
    auto buffer = device->newBuffer(16, ResourceOptions::StorageModeShared);
    std::atomic<int> handled {0};
    for (int i = 0; i < 20; ++i) {
        auto cb = queue->commandBuffer();
        cb->addCompletedHandler([&](CommandBuffer&) { ++handled; });
        cb->commit();
    }
    device.reset();
    // Checked straight after the reset with no other wait, so a device that went away before its
    // handlers ran would show a lower count.
    EXPECT_EQ(handled.load(), 20);
    // The queue and buffer outlived their device: no more work, but the memory stays valid until released.
    EXPECT_FALSE(queue->commandBuffer());
    ASSERT_NE(buffer->contents(), nullptr);
    // Touches the last of the 16 bytes, to show that the whole mapping is still valid.
    static_cast<uint8_t*>(buffer->contents())[15] = 1;
    // Released explicitly while the device is gone, so that this order of destruction is exercised
    // as well.
    buffer.reset();
}

} // namespace Solvarin::GPU::Test
