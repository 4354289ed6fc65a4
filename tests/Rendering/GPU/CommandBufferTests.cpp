/*
 * Drives command buffers through their whole life on a real device: create, record encoders, add
 * handlers, commit, wait, then read status, timing or pixels back. Most tests borrow the device
 * and queue in ctx, so whatever a test changes there has to be put back before it ends; the
 * device-destruction test makes its own. Handlers capture test locals by reference, which works
 * because each test waits, or destroys the device, before those locals go out of scope. Effects
 * are judged by handler order, texel values, weak pointers and the exact log text.
 */
#include "ColorPipeline.h"

#include "Core/Log.h"
#include "Rendering/GPU/Presentation/Drawable.h"
#include "Rendering/GPU/Presentation/PresentationLayer.h"

#include <mutex>
#include <thread>
#include <vector>

namespace Solvarin::GPU::Test {

class CommandBufferTest : public GPUTest { };

// Every third buffer clears a texture and the rest are empty, so buffers with and without encoders
// are mixed in one queue. Each of the two handlers on buffer i pushes its own number, i * 2 and
// then i * 2 + 1, which lets one list show both the order between buffers and the order within
// one.
TEST_F(CommandBufferTest, CompletionHandlersRunOnceEachInCommitOrder)
{
    std::mutex mutex;
    std::vector<int> calls;
    std::vector<Ref<CommandBuffer>> buffers;
    auto target = ctx.device->newTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 8, 8, false));
    for (int i = 0; i < 24; ++i) {
        auto cb = ctx.queue->commandBuffer();
        ASSERT_TRUE(cb);
        if (i % 3 == 0) {
            RenderPassDescriptor pass;
            pass.colorAttachments[0].texture = target;
            pass.colorAttachments[0].loadAction = LoadAction::Clear;
            cb->renderCommandEncoder(pass)->endEncoding();
        }
        // Some buffers have no handler: they must still not overtake earlier handlers.
        if (i % 4 != 1) {
            // i is captured by value because the handler may run after the loop has moved on; the
            // mutex and the list are shared by reference.
            cb->addCompletedHandler([&, i](CommandBuffer& done) {
                EXPECT_EQ(done.status(), CommandBufferStatus::Completed);
                std::lock_guard lock(mutex);
                calls.push_back(i * 2);
            });
            cb->addCompletedHandler([&, i](CommandBuffer&) {
                std::lock_guard lock(mutex);
                calls.push_back(i * 2 + 1);
            });
        }
        cb->commit();
        buffers.push_back(cb);
    }
    // Only the last buffer is waited for. Its return must mean that the handlers of all 24 have
    // run, since the list is compared before any other wait.
    buffers.back()->waitUntilCompleted();
    std::vector<int> expected;
    // Buffers 1, 5, 9 and so on have no handler, so the list starts 0, 1, 4, 5, 6, 7, 8, 9, 12:
    // the pairs 2, 3 and 10, 11 are absent.
    for (int i = 0; i < 24; ++i)
        if (i % 4 != 1) {
            expected.push_back(i * 2);
            expected.push_back(i * 2 + 1);
        }
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(calls, expected);
    }
    for (auto& cb : buffers) {
        cb->waitUntilCompleted();
        EXPECT_EQ(cb->status(), CommandBufferStatus::Completed);
        EXPECT_GT(cb->gpuStartTime(), 0.0);
        EXPECT_LE(cb->gpuStartTime(), cb->gpuEndTime());
    }
    for (size_t i = 1; i < buffers.size(); ++i)
        EXPECT_LT(buffers[i - 1]->commitIndex(), buffers[i]->commitIndex());
}

// Four threads create and commit on one queue at the same time. The interleaving is unpredictable,
// so the test compares commitIndex values instead of a fixed list: whichever thread wins a commit,
// completions must follow the index.
TEST_F(CommandBufferTest, BuffersCommittedFromSeveralThreadsCompleteInCommitOrder)
{
    std::mutex mutex;
    std::vector<uint64_t> completed;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                auto cb = ctx.queue->commandBuffer();
                cb->addCompletedHandler([&](CommandBuffer& done) {
                    std::lock_guard lock(mutex);
                    completed.push_back(done.commitIndex());
                });
                cb->commit();
                // Waiting just on the thread's 25th buffer lets the other 24 pile up, so the
                // threads really compete while work is pending.
                if (i == 24)
                    cb->waitUntilCompleted();
            }
        });
    for (auto& thread : threads)
        thread.join();
    // An empty buffer committed after the joins is last in the queue, so its completion puts all 4
    // * 25 = 100 earlier handlers behind it.
    auto last = ctx.queue->commandBuffer();
    last->commit();
    last->waitUntilCompleted();
    std::lock_guard lock(mutex);
    ASSERT_EQ(completed.size(), 100u);
    // Strictly less also rules out two buffers sharing an index.
    for (size_t i = 1; i < completed.size(); ++i)
        EXPECT_LT(completed[i - 1], completed[i]);
}

TEST_F(CommandBufferTest, DestroyingADeviceFinishesCommittedWorkAndOutlivingObjectsStaySafe)
{
    // A private device, because the test destroys it and the one in ctx is still needed by other
    // tests.
    auto device = Device::createSystemDefaultDevice();
    ASSERT_TRUE(device);
    auto queue = device->newCommandQueue();
    auto texture = device->newTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 64, 64, false));
    // A plain int without a lock: it is read only after the device is gone, when no handler may
    // still be running.
    int handled = 0;
    for (int i = 0; i < 5; ++i) {
        auto cb = queue->commandBuffer();
        RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = texture;
        pass.colorAttachments[0].loadAction = LoadAction::Clear;
        cb->renderCommandEncoder(pass)->endEncoding();
        cb->addCompletedHandler([&](CommandBuffer&) { ++handled; });
        cb->commit();
    }
    // Nothing has waited on the five buffers, so destroying the device must itself finish them and
    // run their handlers before it returns.
    device.reset();
    EXPECT_EQ(handled, 5);
    // The queue and texture outlived their device: they refuse work and release quietly.
    EXPECT_FALSE(queue->commandBuffer());
    uint8_t texel[4];
    EXPECT_FALSE(texture->getBytes(texel, 4, Region::make2D(0, 0, 1, 1), 0));
    texture.reset();
}

TEST_F(CommandBufferTest, InjectedFaultFailsOnlyThatBufferAndStillRunsItsHandlers)
{
    // The injector picks its victim by label, so buffers with any other label run normally while
    // it is installed.
    ctx.device->setFaultInjector({[](const CommandBuffer& cb) {
                                      return cb.label() == "fail" ? CommandBufferError::PageFault
                                                                  : CommandBufferError::None;
                                  },
        {}});
    auto layer = PresentationLayer::create();
    layer->setDevice(ctx.device);
    layer->setDrawableSize(16, 16);

    // Records one frame: clear a drawable to the given red, then schedule its presentation. The
    // label must be set before commit, as the injector reads it, and the caller commits so that it
    // can add handlers first.
    auto encodeClear = [&](const std::string& label, double red) {
        auto cb = ctx.queue->commandBuffer(CommandBufferDescriptor {true, true});
        cb->setLabel(label);
        auto drawable = layer->nextDrawable();
        EXPECT_TRUE(drawable);
        RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = drawable->texture();
        pass.colorAttachments[0].loadAction = LoadAction::Clear;
        pass.colorAttachments[0].clearColor = {red, 0, 0, 1};
        auto* encoder = cb->renderCommandEncoder(pass);
        encoder->setLabel("Clear");
        encoder->endEncoding();
        cb->presentDrawable(drawable);
        return cb;
    };

    auto good = encodeClear("good", 1.0);
    good->commit();
    good->waitUntilCompleted();
    ASSERT_EQ(layer->presentationCount(), 1u);

    int handlerRuns = 0;
    // Cleared to red 0, so if this frame were shown by mistake, the red byte checked below would
    // be 0 and not 255.
    auto bad = encodeClear("fail", 0.0);
    bad->addCompletedHandler([&](CommandBuffer& cb) {
        ++handlerRuns;
        EXPECT_EQ(cb.status(), CommandBufferStatus::Error);
    });
    bad->commit();
    bad->waitUntilCompleted();
    EXPECT_EQ(handlerRuns, 1);
    EXPECT_EQ(bad->status(), CommandBufferStatus::Error);
    EXPECT_EQ(bad->error(), CommandBufferError::PageFault);
    EXPECT_FALSE(bad->errorDescription().empty());
    // The error is also traced to the encoder: the single pass is listed under its own label and
    // marked as faulted.
    ASSERT_EQ(bad->encoderInfos().size(), 1u);
    EXPECT_EQ(bad->encoderInfos()[0].label, "Clear");
    EXPECT_EQ(bad->encoderInfos()[0].errorState, CommandEncoderErrorState::Faulted);
    // The failed frame was not shown; the picture on screen is still the good one.
    EXPECT_EQ(layer->presentationCount(), 1u);
    auto image = layer->copyLastPresentedImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->bytes[2], 255); // BGRA: red

    // The device is shared, so the injector is removed here; the frames below and later tests then
    // run without it.
    ctx.device->setFaultInjector({});
    // Drawables of the failed buffer came back: three more frames still get drawables.
    for (int i = 0; i < 3; ++i) {
        auto next = encodeClear("after", 0.0);
        next->commit();
        next->waitUntilCompleted();
        EXPECT_EQ(next->status(), CommandBufferStatus::Completed);
    }
    // One good frame plus the three after the fault make 4; the failed one is never counted.
    EXPECT_EQ(layer->presentationCount(), 4u);
}

TEST_F(CommandBufferTest, BufferKeepsReleasedResourcesAliveUntilItCompletes)
{
    auto target = ctx.device->newTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 4, 4, false));
    auto cb = ctx.queue->commandBuffer();
    {
        // The scope drops the test's handle to scratch before the commit, so from then on just the
        // recorded commands can keep the texture alive.
        auto scratch
            = ctx.device->newTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 4, 4, false));
        RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = scratch;
        pass.colorAttachments[0].loadAction = LoadAction::Clear;
        pass.colorAttachments[0].clearColor = {0, 1, 0, 1};
        cb->renderCommandEncoder(pass)->endEncoding();
        auto* blit = cb->blitCommandEncoder();
        blit->copyFromTexture(scratch, target);
        blit->endEncoding();
    }
    cb->commit();
    cb->waitUntilCompleted();
    EXPECT_EQ(cb->status(), CommandBufferStatus::Completed);
    // Green can reach target only through scratch, so the value proves that the clear and the copy
    // both ran on a live texture, in the order recorded.
    EXPECT_EQ(readTexel(target, 3, 3), (std::array<uint8_t, 4> {0, 255, 0, 255}));
}

TEST_F(CommandBufferTest, CompletionReleasesWhatTheCommandsHeldWhileTheBufferLives)
{
    auto target = ctx.device->newTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 4, 4, false));
    std::weak_ptr<Texture> watched;
    auto cb = ctx.queue->commandBuffer();
    {
        auto scratch
            = ctx.device->newTexture(TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 4, 4, false));
        // A weak pointer watches scratch without owning it, so it expires as soon as the buffer
        // lets go.
        watched = scratch;
        auto* blit = cb->blitCommandEncoder();
        blit->copyFromTexture(scratch, target);
        blit->endEncoding();
    }
    EXPECT_FALSE(watched.expired());
    cb->commit();
    cb->waitUntilCompleted();
    // cb is still held here, so the release comes from completion and not from the buffer's
    // destruction. It must also have happened by the time the wait returns.
    EXPECT_TRUE(watched.expired());
    // The next buffer of the queue records and runs normally.
    cb.reset();
    auto next = ctx.queue->commandBuffer();
    RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].loadAction = LoadAction::Clear;
    pass.colorAttachments[0].clearColor = {0, 0, 1, 1};
    next->renderCommandEncoder(pass)->endEncoding();
    next->commit();
    next->waitUntilCompleted();
    EXPECT_EQ(next->status(), CommandBufferStatus::Completed);
    EXPECT_EQ(readTexel(target, 1, 1), (std::array<uint8_t, 4> {0, 0, 255, 255}));
}

// Each mistake must leave the buffer usable, return null where an encoder was asked for, and log
// exactly one line.
TEST_F(CommandBufferTest, MisuseIsLoggedAndHarmless)
{
    LogCapture log;
    auto cb = ctx.queue->commandBuffer();
    cb->setLabel("Misused");
    // Left open on purpose: one buffer can have one open encoder at a time, so the compute request
    // is refused until endEncoding.
    auto* blit = cb->blitCommandEncoder();
    EXPECT_EQ(cb->computeCommandEncoder(), nullptr); // another encoder is open
    blit->endEncoding();
    cb->commit();
    cb->commit();
    cb->waitUntilCompleted();
    EXPECT_EQ(cb->status(), CommandBufferStatus::Completed);
    EXPECT_EQ(cb->blitCommandEncoder(), nullptr);
    // A buffer that is never committed can never complete, so a wait that really blocked would
    // hang the test.
    auto never = ctx.queue->commandBuffer();
    never->setLabel("Never");
    never->waitUntilCompleted(); // returns at once
    EXPECT_EQ(never->status(), CommandBufferStatus::NotEnqueued);
    // Comparing the full text checks the wording, the order and the absence of any further error.
    EXPECT_EQ(log.errors(),
        "[GPU] Cannot open a compute encoder while another is open in 'Misused'\n"
        "[GPU] Command buffer 'Misused' committed twice\n"
        "[GPU] Cannot open a blit encoder on committed command buffer 'Misused'\n"
        "[GPU] waitUntilCompleted on uncommitted command buffer 'Never'\n");
    EXPECT_EQ(log.info(), "");
}

} // namespace Solvarin::GPU::Test
