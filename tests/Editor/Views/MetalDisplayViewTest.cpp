/*
 * Runs MetalDisplayView in a real Qt application, from drawing into its layer up to the picture
 * the widget shows. Two tests use the GPU directly: they clear a drawable, present it, and check
 * the colour or the presented rate. Two more drive the view through a Coordinator, whose services
 * supply the scheduler, the bridge and a FramePump as display link; one uses a counting bridge,
 * the other the shared engine. Results arrive through the event loop, so these tests wait on
 * conditions and do not sleep. GPU and engine tests skip where the device or engine is not
 * available. The last test checks the key code table.
 */
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/Presentation/Drawable.h"
#include "Rendering/GPU/Presentation/PresentationLayer.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/RenderPassDescriptor.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Bridge/SolvarinEngineBridge.h"
#include "Support/GPUTestContext.h"
#include "Support/HangGuard.h"
#include "Support/Quietly.h"
#include "Views/FramePump.h"
#include "Views/HostKeyCodes.h"
#include "Views/MetalDisplayView.h"
#include "Views/QtScheduler.h"

#include "ViewTestApp.h"

#include <QApplication>

#include <atomic>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Solvarin;

namespace {

/// qWaitFor's limit: only a hang guard, the waits end on the condition.
const int kHangMs = int(std::chrono::milliseconds(HangGuard).count());

using Solvarin::Testing::viewTestApp;

// Replaces the engine with one that starts at once and records what the coordinator sends. The
// services hold it by reference, so it must outlive the coordinator.
struct CountingBridge : MetalViewBridge {
    int ticks = 0;
    int gamepads = 0;
    std::vector<std::string> resizes;
    std::vector<uint16_t> keys;
    std::vector<uint16_t> keyUps;
    bool initialize() override { return true; }
    void setLayer(RenderViewKind, std::shared_ptr<RenderSurfaceLayer>) override { }
    void clearLayer(RenderViewKind, const RenderSurfaceLayer*) override { }
    void resize(RenderViewKind, float w, float h) override
    {
        // Sizes are cut to whole numbers, so the expected strings below are built with the same
        // int cast.
        resizes.push_back(std::to_string(int(w)) + "x" + std::to_string(int(h)));
    }
    void setGamePresentationFrameRate(float) override { }
    bool tick(float) override { return ++ticks, true; }
    void handleGamepadState(const GamepadState&) override { ++gamepads; }
    void handleKeyDown(uint16_t code) override { keys.push_back(code); }
    void handleKeyUp(uint16_t code) override { keyUps.push_back(code); }
    void handleTextInput(const std::string&) override { }
};

/// The process-wide bridge, counting start attempts so that a test can tell a failed start from a slow one.
struct StartWatchingBridge : MetalViewBridge {
    // Bound when this object is created, so creating it already asks for the process-wide bridge.
    MetalViewBridge& shared = sharedBridgeForViews();
    int startAttempts = 0;
    // Counted before the call is forwarded, so a start that fails is counted as well.
    bool initialize() override { return ++startAttempts, shared.initialize(); }
    void setLayer(RenderViewKind kind, std::shared_ptr<RenderSurfaceLayer> layer) override { shared.setLayer(kind, std::move(layer)); }
    void clearLayer(RenderViewKind kind, const RenderSurfaceLayer* layer) override { shared.clearLayer(kind, layer); }
    void resize(RenderViewKind kind, float w, float h) override { shared.resize(kind, w, h); }
    void setGamePresentationFrameRate(float fps) override { shared.setGamePresentationFrameRate(fps); }
    bool tick(float dt) override { return shared.tick(dt); }
    void handleGamepadState(const GamepadState& state) override { shared.handleGamepadState(state); }
    void handleKeyDown(uint16_t code) override { shared.handleKeyDown(code); }
    void handleKeyUp(uint16_t code) override { shared.handleKeyUp(code); }
    void handleTextInput(const std::string& text) override { shared.handleTextInput(text); }
};

// Gives each test a fresh start: the application exists before any widget, and the initialised
// flag, shared by all coordinators, is cleared before and after so that no test inherits an engine
// start from another.
class MetalDisplayViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        viewTestApp();
        MetalView::Coordinator::resetEngineInitialized();
    }
    void TearDown() override { MetalView::Coordinator::resetEngineInitialized(); }

    // Builds services that point at the fixture's scheduler and the caller's bridge and own
    // neither. The pump takes over the display link's callback, so ticks do not depend on a
    // screen.
    MetalView::Services services(CountingBridge& bridge)
    {
        MetalView::Services s;
        s.scheduler = &scheduler;
        s.bridge = [&bridge]() -> MetalViewBridge& { return bridge; };
        s.displayLink = [](DisplayLink::Callback callback) {
            return std::unique_ptr<DisplayLink>(std::make_unique<FramePump>(std::move(callback)));
        };
        return s;
    }

    // A fixture member outlives the locals of the test body, so the coordinators created there can
    // hold its address.
    QtScheduler scheduler;
};

TEST_F(MetalDisplayViewTest, ShowsTheColourPresentedIntoItsSurface)
{
    auto& gpu = GPU::Test::GPUTestContext::get();
    if (!gpu.device)
        GTEST_SKIP() << "no GL 4.5 device";
    MetalDisplayView view;
    view.resize(320, 200);
    view.show();
    const auto layer = view.metalLayer();
    // The drawable is measured in device pixels, the widget in logical ones, hence the scale
    // factor.
    ASSERT_EQ(layer->drawableSize().width, uint32_t(320 * view.contentsScale()));
    layer->setDevice(gpu.device);

    auto drawable = layer->presentationLayer()->nextDrawable();
    ASSERT_TRUE(drawable);
    auto commandBuffer = gpu.queue->commandBuffer();
    GPU::RenderPassDescriptor pass;
    // Nothing is drawn: the clear on load alone fills the texture, so the pass can end as soon as
    // it has begun.
    pass.colorAttachments[0].texture = drawable->texture();
    pass.colorAttachments[0].loadAction = GPU::LoadAction::Clear;
    pass.colorAttachments[0].clearColor = {1.0, 0.5, 0.0, 1.0};
    commandBuffer->renderCommandEncoder(pass)->endEncoding();
    commandBuffer->presentDrawable(drawable);
    // The test gives up its own handle before the commit; the presentation scheduled on the
    // command buffer has to work without it.
    drawable.reset();
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();

    // Waiting for the GPU is not enough: the picture reaches the widget through the event loop,
    // which qWaitFor keeps running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.latestImage().isNull(); }, kHangMs));
    const QImage picture = view.grab().toImage();
    // Kept for a look: build/test-output/editor/metal_display_view.png.
    QDir().mkpath(SOLVARIN_BINARY_DIR "/test-output/editor");
    picture.save(SOLVARIN_BINARY_DIR "/test-output/editor/metal_display_view.png");
    ASSERT_EQ(picture.size(), QSize(320, 200) * view.contentsScale());
    // Two points just inside opposite corners and one in the centre, so a picture that is shifted
    // or too small does not pass.
    for (const QPoint at : {QPoint(1, 1), QPoint(160, 100), QPoint(318, 198)}) {
        const QColor colour = picture.pixelColor(at);
        EXPECT_EQ(colour.red(), 255);
        // 0.5 of 255 is 127.5, which may round either way.
        EXPECT_NEAR(colour.green(), 128, 1);
        EXPECT_EQ(colour.blue(), 0);
    }
}

// The rate the stats line shows: pictures that reached the view, per second of the view's clock.
TEST_F(MetalDisplayViewTest, CountsThePicturesPresentedOnItsClock)
{
    auto& gpu = GPU::Test::GPUTestContext::get();
    if (!gpu.device)
        GTEST_SKIP() << "no GL 4.5 device";
    MetalDisplayView view;
    view.resize(64, 48);
    view.show();
    const auto layer = view.metalLayer();
    layer->setDevice(gpu.device);
    // The test moves this clock by hand. Steps of 1/64 s are exact in binary, so the rates below
    // carry no rounding error from the times.
    std::atomic<double> now {10.0};
    view.setClock([&now] { return now.load(); });
    // A quarter second at 64 per second, each picture presented inline at its own time.
    for (int frame = 0; frame <= 16; ++frame) {
        now = 10.0 + frame / 64.0;
        auto drawable = layer->presentationLayer()->nextDrawable();
        ASSERT_TRUE(drawable);
        auto commandBuffer = gpu.queue->commandBuffer();
        GPU::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = drawable->texture();
        pass.colorAttachments[0].loadAction = GPU::LoadAction::Clear;
        commandBuffer->renderCommandEncoder(pass)->endEncoding();
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        // Presented by hand and not through the command buffer, so the picture counts at the time
        // set at the top of the loop.
        drawable->presentNow(0.0);
    }
    // 17 pictures make 16 intervals, and 16 / 0.25 s is 64.
    EXPECT_EQ(view.presentedFramesPerSecond(), 64);
    now = now + 0.125;
    EXPECT_EQ(view.presentedFramesPerSecond(), 43); // 16 intervals over 0.375 s, rounded
    now = now + 1.0;
    // The last picture is now 1.125 s old. Averaging over the whole time would still give about
    // 12, so 0 shows that old pictures stop counting.
    EXPECT_EQ(view.presentedFramesPerSecond(), 0);
}

TEST_F(MetalDisplayViewTest, ResizesDriveTheHandOffAndThePumpTicks)
{
    CountingBridge bridge;
    MetalView config;
    config.isActive = true;
    config.drivesLoop = true;
    MetalView::Coordinator coordinator(config, services(bridge));
    // Declared after the bridge and the coordinator, so the view is destroyed before both.
    std::unique_ptr<MetalDisplayView> view(makeMetalDisplayView(config, coordinator));
    view->resize(320, 200);
    view->show();
    // The engine start happens while events are processed after show, so it has to be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator.isEngineInitialized(); }, kHangMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bridge.ticks >= 3; }, kHangMs));
    // Each tick comes with exactly one gamepad state.
    EXPECT_EQ(bridge.gamepads, bridge.ticks);
    const double scale = view->contentsScale();
    ASSERT_FALSE(bridge.resizes.empty());
    EXPECT_EQ(bridge.resizes.back(), std::to_string(int(320 * scale)) + "x" + std::to_string(int(200 * scale)));

    view->resize(400, 300);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return bridge.resizes.back() == std::to_string(int(400 * scale)) + "x" + std::to_string(int(300 * scale)); },
        kHangMs));
    view->setRenderTargetResolution(RenderTargetResolution::Hd1080);
    // The target keeps the view's shape: 400x300 is 4:3, so a height of 1080 gives a width of
    // 1440.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bridge.resizes.back() == "1440x1080"; }, kHangMs));

    // keyClick sends both a press and a release, so each mapped key appears once in either list: W
    // as 13, Shift as 56.
    QTest::keyClick(view.get(), Qt::Key_W);
    QTest::keyClick(view.get(), Qt::Key_F12); // no host key code: nothing is sent
    QTest::keyClick(view.get(), Qt::Key_CapsLock); // a lock, not a key: nothing either
    QTest::keyClick(view.get(), Qt::Key_Shift);
    EXPECT_EQ(bridge.keys, (std::vector<uint16_t> {13, 56}));
    EXPECT_EQ(bridge.keyUps, (std::vector<uint16_t> {13, 56}));
    // Takes both objects, so it runs while the view and the coordinator are still alive.
    dismantleMetalDisplayView(*view, coordinator);
}

// The whole path: the shared bridge starts the engine, the pump ticks it, and the widget shows its frames.
TEST_F(MetalDisplayViewTest, ShowsTheEnginesGameView)
{
    MetalView config;
    config.viewKind = RenderViewKind::Game;
    config.drivesLoop = true;
    StartWatchingBridge bridge;
    MetalView::Services services;
    services.scheduler = &scheduler;
    services.bridge = [&bridge]() -> MetalViewBridge& { return bridge; };
    services.displayLink = [](DisplayLink::Callback callback) {
        return std::unique_ptr<DisplayLink>(std::make_unique<FramePump>(std::move(callback)));
    };
    // Held by pointer so that the test can destroy it before the engine shuts down, without
    // waiting for the end of the scope.
    auto coordinator = std::make_unique<MetalView::Coordinator>(config, services);
    std::unique_ptr<MetalDisplayView> view(makeMetalDisplayView(config, *coordinator));
    view->resize(320, 200);
    bool started = false;
    quietly([&] {
        view->show();
        // A start that fails is not retried by this view: wait for the first attempt, however long it takes.
        started = QTest::qWaitFor([&] { return bridge.startAttempts > 0; }, kHangMs)
            && coordinator->isEngineInitialized();
    });
    if (!started)
        GTEST_SKIP() << "the engine cannot start here";
    SolvarinEngineBridge::shared().setViewMode(1);
    bool shown = false;
    // The result leaves the lambda through a variable, because an ASSERT inside it would return
    // from the lambda and not from the test.
    quietly([&] { shown = QTest::qWaitFor([&] { return !view->latestImage().isNull(); }, kHangMs); });
    ASSERT_TRUE(shown);
    const QImage picture = view->grab().toImage();
    QDir().mkpath(SOLVARIN_BINARY_DIR "/test-output/editor");
    picture.save(SOLVARIN_BINARY_DIR "/test-output/editor/metal_display_view_game.png");
    // The sky: the picture is neither black nor one flat colour.
    EXPECT_NE(picture.pixelColor(160, 20), QColor(Qt::black));
    // Compares a point near the top with one near the bottom of the 200 rows; a cleared but
    // undrawn frame would have the same colour at both.
    EXPECT_NE(picture.pixelColor(160, 20), picture.pixelColor(160, 190));
    dismantleMetalDisplayView(*view, *coordinator);
    // The order matters: the view is detached first because it outlives the coordinator here, and
    // the engine shuts down only after the coordinator is gone.
    coordinator.reset();
    quietly([] { SolvarinEngineBridge::shared().shutdown(); });
}

TEST(HostKeyCodesTest, QtKeysMapToTheHostCodesOrToNothing)
{
    struct Row {
        int key;
        std::optional<uint16_t> code;
    };
    // Code 0 is a real key, A, so a key without a code has to be nullopt and cannot be 0.
    const Row rows[] = {{Qt::Key_A, 0}, {Qt::Key_W, 13}, {Qt::Key_Return, 36}, {Qt::Key_Space, 49},
        {Qt::Key_Shift, 56}, {Qt::Key_Control, 59}, {Qt::Key_Meta, 55}, {Qt::Key_F4, 118}, {Qt::Key_Up, 126},
        {Qt::Key_F12, std::nullopt}, {Qt::Key_Print, std::nullopt}, {Qt::Key_CapsLock, std::nullopt}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(macKeyCodeForQtKey(row.key), row.code);
    }
}

} // namespace
