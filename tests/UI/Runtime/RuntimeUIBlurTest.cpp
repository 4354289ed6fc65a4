/*
 * Renders real frames on a GPU device and reads the pixels back to check when the runtime UI blurs
 * the scene behind it, and how often drawing lays the document context out. The fixture starts the
 * UI without a project, so a change in the target's pixels comes from the blur. The tests write
 * the screen state straight into the implementation, render into a small texture, wait for the GPU
 * and then compare bytes or update counts. They are skipped along with the base fixture when it
 * skips.
 */
#include "UI/Runtime/RuntimeUISystemImpl.h"

#include "Rendering/GPU/CommandBuffer.h"
#include "UI/Document/DocumentContext.h"
#include "UI/Runtime/Frame/RuntimeUIRenderInterface.h"
#include "Support/GPUTestContext.h"

#include <gtest/gtest.h>

#include <vector>

namespace Solvarin {
namespace {

// Sixteen pixels put the edge in the middle and leave columns 0 and 15 far enough away that the
// blur does not change them.
constexpr uint32_t kWidth = 16;
constexpr uint32_t kHeight = 4;

class RuntimeUIBlurTest : public GPU::Test::GPUTest {
protected:
    void SetUp() override
    {
        GPUTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so without this check the
        // code below would go on to use the device.
        if (IsSkipped())
            return;
        // No project: the UI starts without a document, so its pass draws nothing over the target.
        RuntimeUISystem::setProjectSource(nullptr);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(ui.initialize(ctx.device.get()));
        testing::internal::GetCapturedStdout();
    }

    /// Black left half, white right half: a sharp vertical edge between x = 7 and x = 8.
    GPU::Ref<GPU::Texture> edgeTarget()
    {
        auto desc = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA8Unorm, kWidth, kHeight, false);
        desc.usage = GPU::TextureUsage::RenderTarget | GPU::TextureUsage::ShaderRead;
        auto texture = ctx.device->newTexture(desc);
        // Starting from 255 makes the right half white and the alpha opaque; the loop clears just
        // the three colour bytes on the left. For x = 2, y = 1 the offset is (16 + 2) * 4 = 72, so
        // bytes 72 to 74 become 0 and byte 75 stays 255.
        std::vector<uint8_t> bytes(kWidth * kHeight * 4, 255);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth / 2; ++x)
                for (int c = 0; c < 3; ++c)
                    bytes[(y * kWidth + x) * 4 + c] = 0;
        texture->replaceRegion(GPU::Region::make2D(0, 0, kWidth, kHeight), 0, bytes.data(), kWidth * 4);
        return texture;
    }

    static std::vector<uint8_t> bytesOf(const GPU::Ref<GPU::Texture>& texture)
    {
        std::vector<uint8_t> out(kWidth * kHeight * 4);
        EXPECT_TRUE(texture->getBytes(out.data(), kWidth * 4, GPU::Region::make2D(0, 0, kWidth, kHeight), 0));
        return out;
    }

    // The wait must come before the read-back, because committed GPU work runs asynchronously and
    // the bytes could otherwise be read before the frame is drawn.
    std::vector<uint8_t> renderFrame(const GPU::Ref<GPU::Texture>& target)
    {
        auto cb = ctx.queue->commandBuffer();
        ui.render(cb.get(), target.get(), kWidth, kHeight);
        cb->commit();
        cb->waitUntilCompleted();
        return bytesOf(target);
    }

    RuntimeUISystem ui {std::make_unique<RuntimeUISystem::Impl>()};
};

TEST_F(RuntimeUIBlurTest, OnlyTheScreensThatAskForItBlurTheSceneBehind)
{
    struct Case {
        RuntimeScreen screen;
        bool settingsFromGameplay;
        uint64_t openDevice;
        bool blurs;
    };
    // Two screens appear on both sides: Settings blurs when it was opened from gameplay, and
    // SafeCode blurs when no device component is open (id 0).
    const Case cases[] = {
        {RuntimeScreen::None, false, 0, false},
        {RuntimeScreen::MainMenu, false, 0, false},
        {RuntimeScreen::Settings, false, 0, false},
        {RuntimeScreen::SafeCode, false, 3, false},
        {RuntimeScreen::Pause, false, 0, true},
        {RuntimeScreen::Settings, true, 0, true},
        {RuntimeScreen::SafeCode, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.screen));
        RuntimeUISystem::Impl& impl = *ui.getImplementation();
        impl.currentScreen = static_cast<int32_t>(c.screen);
        impl.settingsFromGameplay = c.settingsFromGameplay;
        impl.openDeviceComponentId = c.openDevice;
        // Each case gets a fresh target, since a blurred one would no longer hold a sharp edge for
        // the next case.
        auto target = edgeTarget();
        const std::vector<uint8_t> before = bytesOf(target);
        const std::vector<uint8_t> after = renderFrame(target);
        if (!c.blurs) {
            EXPECT_EQ(after, before);
            continue;
        }
        for (uint32_t y = 0; y < kHeight; ++y) {
            const uint8_t* row = after.data() + y * kWidth * 4;
            // Taps two pixels apart weighted 1-2-1: one white tap of four at x = 7, three at x = 8.
            EXPECT_NEAR(row[7 * 4], 64, 1);
            // At x = 8 the taps fall on 6, 8 and 10, giving (0 + 2 * 255 + 255) / 4 = 191.25; at x
            // = 7 they fall on 5, 7 and 9, giving 255 / 4 = 63.75. The tolerance of 1 covers
            // rounding.
            EXPECT_NEAR(row[8 * 4], 191, 1);
            // Far from the edge every tap is the same colour.
            EXPECT_EQ(row[0], 0);
            EXPECT_EQ(row[15 * 4], 255);
            EXPECT_EQ(row[7 * 4 + 3], 255);
        }
    }
    // The scratch texture follows the target's size.
    ASSERT_TRUE(ui.getImplementation()->renderInterface->blurTarget());
    EXPECT_EQ(ui.getImplementation()->renderInterface->blurTarget()->width(), kWidth);
}

// The frame update lays the context out every frame; drawing lays it out again only for a new target size.
TEST_F(RuntimeUIBlurTest, DrawingUpdatesTheContextOnlyWhenTheTargetSizeChanges)
{
    ASSERT_TRUE(ui.getImplementation()->context);
    const DocumentContext& context = *ui.getImplementation()->context;
    // This target is half as wide and its pixels are never filled, because the test reads the
    // update count and not the image.
    auto narrow = [&] {
        auto desc = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA8Unorm, kWidth / 2, kHeight, false);
        desc.usage = GPU::TextureUsage::RenderTarget | GPU::TextureUsage::ShaderRead;
        return ctx.device->newTexture(desc);
    }();
    auto wide = edgeTarget();
    struct Step {
        const GPU::Ref<GPU::Texture>* target;
        uint64_t updates;
    };
    // Counting from here leaves out updates made while the UI was starting.
    const uint64_t start = context.updateCount();
    // Going back to the wide target counts as a third update, so a size drawn earlier is not
    // remembered once another has been used.
    for (const Step& step : {Step {&wide, 1}, Step {&wide, 1}, Step {&wide, 1}, Step {&narrow, 2}, Step {&narrow, 2},
             Step {&wide, 3}}) {
        auto cb = ctx.queue->commandBuffer();
        // The width and height arguments stay the same in each step, so the extra updates follow
        // from the size of the target texture itself.
        ui.render(cb.get(), step.target->get(), kWidth, kHeight);
        cb->commit();
        cb->waitUntilCompleted();
        EXPECT_EQ(context.updateCount() - start, step.updates) << (*step.target)->width();
    }
}

} // namespace
} // namespace Solvarin
