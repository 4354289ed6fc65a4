/*
 * Tests MetalView::Coordinator against fakes handed to it through MetalView::Services, with no
 * real view or display link. A test moves time with scheduler.advance, drives a frame by calling
 * link->callback, and then compares the ordered strings in bridge.calls. View kinds show up there
 * as numbers: 1 for Game, 2 for Preview, 0 for a default MetalView. Whether the engine has started
 * is shared between coordinators, so the fixture clears it around each test. The lambdas in
 * services() point back into the fixture, so a coordinator must not outlive it; the tests keep
 * theirs as locals of the test body.
 */
#include "Host/Scheduler.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Views/GameControllerSource.h"
#include "Views/MetalView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Solvarin;

namespace {

struct FakeBridge : MetalViewBridge {
    bool initializes = true;
    bool accepts = true;
    int initializeCalls = 0;
    std::vector<std::string> calls;
    std::vector<float> ticks;
    std::vector<GamepadState> gamepads;

    bool initialize() override
    {
        ++initializeCalls;
        calls.push_back("initialize");
        return initializes;
    }
    void setLayer(RenderViewKind kind, std::shared_ptr<RenderSurfaceLayer>) override
    {
        calls.push_back("set " + std::to_string(int(kind)));
    }
    void clearLayer(RenderViewKind kind, const RenderSurfaceLayer*) override
    {
        calls.push_back("clear " + std::to_string(int(kind)));
    }
    void resize(RenderViewKind kind, float width, float height) override
    {
        // The casts drop the fraction: std::to_string on a float would print 1600.000000, while
        // the expected strings hold whole pixels.
        calls.push_back("resize " + std::to_string(int(kind)) + " " + std::to_string(int(width)) + "x"
            + std::to_string(int(height)));
    }
    void setGamePresentationFrameRate(float fps) override { calls.push_back("rate " + std::to_string(int(fps))); }
    // A refused tick is still logged, so with accepts set to false a test can tell a frame that
    // was offered from one that was taken.
    bool tick(float dt) override
    {
        calls.push_back("tick");
        ticks.push_back(dt);
        return accepts;
    }
    void handleGamepadState(const GamepadState& state) override
    {
        calls.push_back("gamepad");
        gamepads.push_back(state);
    }
    void handleKeyDown(uint16_t) override { }
    void handleKeyUp(uint16_t) override { }
    void handleTextInput(const std::string&) override { }
};

struct FakeSurface : MetalViewSurface {
    // Stays empty until a test sets it, which is what holds back the engine start in the first
    // test.
    ViewSize size;
    double scale = 2.0;
    bool liveResize = false;
    RenderTargetResolution resolution = RenderTargetResolution::Native;
    std::shared_ptr<RenderSurfaceLayer> layer = std::make_shared<RenderSurfaceLayer>();

    ViewSize boundsSize() const override { return size; }
    ViewSize effectiveDrawableSize(ViewSize points) const override
    {
        // The member hides the free function of the same name, so the call must be qualified to
        // reach the real sizing code. With scale 2 and Native, 800 x 600 points become 1600 x 1200
        // pixels.
        return Solvarin::effectiveDrawableSize(points, resolution, false, scale);
    }
    std::shared_ptr<RenderSurfaceLayer> metalLayer() const override { return layer; }
    bool isInLiveResize() const override { return liveResize; }
};

struct FakeLink : DisplayLink {
    explicit FakeLink(Callback callback, std::vector<double>* rates)
        : callback(std::move(callback))
        , rates(rates)
    {
    }
    void setRate(double fps) override { rates->push_back(fps); }
    Callback callback;
    std::vector<double>* rates;
};

struct FakeControllers : GameControllerSource {
    std::optional<ControllerReading> reading;
    int refreshes = 0;
    void refresh() override { ++refreshes; }
    std::optional<ControllerReading> read() override { return reading; }
};

class CoordinatorTest : public ::testing::Test {
protected:
    // The started flag is static. Left set by one test, it would make the next coordinator skip
    // bridge.initialize.
    void SetUp() override { MetalView::Coordinator::resetEngineInitialized(); }
    void TearDown() override { MetalView::Coordinator::resetEngineInitialized(); }

    MetalView::Services services()
    {
        MetalView::Services s;
        s.scheduler = &scheduler;
        s.bridge = [this]() -> MetalViewBridge& { return bridge; };
        s.controllers = [this] {
            auto source = std::make_unique<FakeControllers>();
            // Keeps a plain pointer before ownership moves to the caller. It is valid only while
            // that caller keeps the source alive, and it stays null if no source was requested.
            // The same holds for link below.
            controllers = source.get();
            return std::unique_ptr<GameControllerSource>(std::move(source));
        };
        s.displayLink = [this](DisplayLink::Callback callback) {
            auto made = std::make_unique<FakeLink>(std::move(callback), &rates);
            link = made.get();
            return std::unique_ptr<DisplayLink>(std::move(made));
        };
        return s;
    }

    ManualScheduler scheduler;
    FakeBridge bridge;
    FakeSurface surface;
    FakeControllers* controllers = nullptr;
    FakeLink* link = nullptr;
    std::vector<double> rates;
};

TEST_F(CoordinatorTest, TheFirstViewWithASizeStartsTheEngineAndASecondDoesNot)
{
    MetalView config;
    config.viewKind = RenderViewKind::Game;
    bool ready = false;
    config.onEngineReady = [&] { ready = true; };
    MetalView::Coordinator first(config, services());
    first.setSurface(&surface);
    first.queueEngineStart();
    scheduler.advance(0.35); // no size yet: retries every 0.1 s
    EXPECT_EQ(bridge.initializeCalls, 0);
    EXPECT_FALSE(first.isEngineInitialized());
    surface.size = {800, 600};
    // The retries up to 0.35 s found no size. This step runs to 0.45 s and so crosses the one due
    // at 0.4 s, which does.
    scheduler.advance(0.1);
    EXPECT_EQ(bridge.initializeCalls, 1);
    EXPECT_TRUE(first.isEngineInitialized());
    // The first resize is debounced too, so the log is complete only after a little more time.
    scheduler.advance(0.05);
    EXPECT_TRUE(ready);
    EXPECT_EQ(bridge.calls, (std::vector<std::string> {"initialize", "set 1", "rate 60", "resize 1 1600x1200"}));

    MetalView::Coordinator second(MetalView {}, services());
    FakeSurface other;
    other.size = {100, 100};
    second.setSurface(&other);
    // A size is present, but the shared flag is already up: this view counts as started without a
    // second bridge.initialize.
    second.initializeEngine();
    EXPECT_EQ(bridge.initializeCalls, 1);
    EXPECT_TRUE(second.isEngineInitialized());
}

TEST_F(CoordinatorTest, AFailedStartIsNotRetriedByThatViewAndIsReported)
{
    bridge.initializes = false;
    MetalView config;
    int failed = 0;
    bool ready = false;
    config.onEngineFailed = [&] { ++failed; };
    config.onEngineReady = [&] { ready = true; };
    MetalView::Coordinator coordinator(config, services());
    surface.size = {10, 10};
    coordinator.setSurface(&surface);
    coordinator.initializeEngine();
    // One second would cover ten of the 0.1 s retries, so a count still at 1 shows that none ran.
    scheduler.advance(1.0);
    EXPECT_EQ(bridge.initializeCalls, 1);
    EXPECT_EQ(failed, 1); // a headless run waits on this report, not on a frame that never comes
    EXPECT_FALSE(ready);
    EXPECT_FALSE(coordinator.hasBridge());
    EXPECT_FALSE(MetalView::Coordinator::engineInitialized());
}

TEST_F(CoordinatorTest, ResizesAreDebouncedAndSmallOnesDropped)
{
    MetalView::Coordinator coordinator(MetalView {}, services());
    surface.size = {800, 600};
    coordinator.setSurface(&surface);
    coordinator.initializeEngine();
    scheduler.advance(0.012);
    ASSERT_EQ(bridge.calls.back(), "resize 0 1600x1200");

    struct Row {
        ViewSize points;
        bool live;
        double wait;
        // The newest log entry after the wait. Where a resize is dropped or still pending, this is
        // the entry left by an earlier row.
        std::string last;
    };
    // The rows build on each other, because a resize is measured against the last size sent. At
    // scale 2, 801 points make 1602 pixels, 2 more than 1600 and just enough to go through. The
    // second and third rows place the normal delay above 11 ms and at most 12 ms.
    const Row rows[] = {
        {{800.5, 600.5}, false, 0.012, "resize 0 1600x1200"}, // 1601 x 1201: under 2 pixels
        {{801, 600}, false, 0.011, "resize 0 1600x1200"}, // not yet due
        {{801, 600}, false, 0.012, "resize 0 1602x1200"},
        {{900, 600}, true, 0.032, "resize 0 1602x1200"}, // a live resize waits 33 ms
        {{900, 600}, true, 0.033, "resize 0 1800x1200"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.last);
        surface.liveResize = row.live;
        coordinator.handleResize(row.points);
        scheduler.advance(row.wait);
        EXPECT_EQ(bridge.calls.back(), row.last);
    }
    // A newer resize replaces the pending one.
    coordinator.handleResize({1000, 600});
    coordinator.handleResize({1100, 600});
    // liveResize is still true from the last row, so this wait has to cover the 33 ms delay.
    scheduler.advance(0.1);
    EXPECT_EQ(bridge.calls.back(), "resize 0 2200x1200");
    EXPECT_EQ(std::count(bridge.calls.begin(), bridge.calls.end(), "resize 0 2000x1200"), 0);
}

TEST_F(CoordinatorTest, ALayerHandOverResetsTheSizeAndTeardownDetaches)
{
    // Held by pointer so the test can destroy it and then read what teardown logged.
    auto coordinator = std::make_unique<MetalView::Coordinator>(MetalView {}, services());
    surface.size = {100, 50};
    coordinator->setSurface(&surface);
    coordinator->initializeEngine();
    scheduler.advance(0.02);
    coordinator->applyMetalLayerIfNeeded(); // same layer: nothing
    surface.layer = std::make_shared<RenderSurfaceLayer>();
    coordinator->applyMetalLayerIfNeeded();
    EXPECT_EQ(coordinator->lastDrawableWidth(), 0.0f);
    // This is the size already sent, 200 x 100 pixels. It goes out again because the remembered
    // width was zeroed; otherwise it would count as a change under 2 pixels and be dropped.
    coordinator->handleResize({100, 50});
    scheduler.advance(0.02);
    EXPECT_EQ(bridge.calls.back(), "resize 0 200x100");
    coordinator.reset();
    EXPECT_EQ(bridge.calls.back(), "clear 0");
}

TEST_F(CoordinatorTest, ADrivingViewSendsTheGamepadEveryStepBeforeItsTick)
{
    MetalView config;
    config.drivesLoop = true;
    MetalView::Coordinator coordinator(config, services());
    surface.size = {320, 200};
    coordinator.setSurface(&surface);
    coordinator.initializeEngine();
    ASSERT_NE(link, nullptr);
    ASSERT_NE(controllers, nullptr);
    EXPECT_EQ(controllers->refreshes, 1);
    EXPECT_EQ(rates, (std::vector<double> {60}));
    // Drops the startup calls, so the list below holds the two frames alone.
    bridge.calls.clear();

    link->callback(1.0, 1.0 / 60.0);
    ControllerReading pad;
    pad.vendorName = "Wireless Controller";
    pad.productCategory = "DualSense";
    pad.buttonA = pad.padUp = true;
    controllers->reading = pad;
    // From here ticks are refused, so the second frame, at about 1.0167 s, must not move the
    // pacer's time.
    bridge.accepts = false;
    link->callback(1.0 + 1.0 / 60.0, 1.0 / 60.0);
    EXPECT_EQ(bridge.calls, (std::vector<std::string> {"gamepad", "tick", "gamepad", "tick"}));
    ASSERT_EQ(bridge.gamepads.size(), 2u);
    EXPECT_EQ(bridge.gamepads[0], GamepadState {}); // none: disconnected zeros
    // 1025 is 1024 + 1: the two held buttons set one bit each.
    EXPECT_EQ(bridge.gamepads[1].buttons, 1025u);
    EXPECT_EQ(bridge.gamepads[1].glyphStyle, 1u);
    // The refused tick kept the last accepted time.
    EXPECT_DOUBLE_EQ(coordinator.pacer().lastTime(), 1.0);

    // A new preferred rate resets the timing and re-applies the rate; the same one again does not.
    coordinator.setPreferredFrameRate(30);
    EXPECT_EQ(coordinator.pacer().lastTime(), 0.0);
    EXPECT_EQ(rates.back(), 30);
    const size_t rateChanges = rates.size();
    coordinator.setPreferredFrameRate(30);
    EXPECT_EQ(rates.size(), rateChanges);
}

TEST_F(CoordinatorTest, APreviewThatDoesNotDriveNeverTicksButGetsItsSurface)
{
    MetalView config;
    config.viewKind = RenderViewKind::Preview;
    MetalView::Coordinator coordinator(config, services());
    surface.size = {64, 64};
    coordinator.setSurface(&surface);
    coordinator.initializeEngine();
    scheduler.advance(0.02);
    // Called directly, since no display link was made. The exact list below also rules out a rate
    // call, which the Game view's start does make.
    coordinator.renderFrame(1.0, 1.0 / 60.0);
    EXPECT_EQ(link, nullptr);
    EXPECT_EQ(bridge.calls, (std::vector<std::string> {"initialize", "set 2", "resize 2 128x128"}));
    EXPECT_FALSE(coordinator.effectiveFrameRate().has_value());
}

} // namespace
