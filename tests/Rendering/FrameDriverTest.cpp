#include "Assets/Images/HdrImage.h"
#include "Core/Math/Quaternion.h"
#include "Core/Time.h"
#include "Gameplay/Damage/BallisticImpactContext.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Gameplay/Damage/Health.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Views/ModuleViews.h"
#include "Rendering/DebugRenderer.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Presentation/PresentationLayer.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Renderer.h"
#include "Rendering/RendererQuality.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Visibility/VisibilityCell.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Support/CapturedLog.h"
#include "Support/GpuGate.h"
#include "Support/HangGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>

using namespace Solvarin;
using Pool = Renderer::RenderTargetPool;

namespace {

size_t occurrences(const std::string& text, const std::string& needle)
{
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

/// A started renderer drawing a one-camera scene into a 32 x 18 surface.
class FrameDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogCapture quiet;
        ASSERT_TRUE(renderer.initialize(nullptr)) << quiet.errors();
        Entity* entity = scene.createEntity("Main Camera");
        camera = entity->addComponent<Camera>();
        entity->getTransform()->setLocalPosition({0.0f, 2.0f, 6.0f});
        layer = std::make_shared<RenderSurfaceLayer>();
        layer->setDrawableSize(32, 18);
        renderer.setMetalLayer(layer.get());
        prepare(Pool::Game);
    }

    void TearDown() override
    {
        renderer.getDevice()->setFaultInjector({});
        LogCapture quiet;
        renderer.shutdown();
    }

    void prepare(Pool pool)
    {
        renderer.renderTargets().setCurrent(pool);
        renderer.setViewportSize(32.0f, 18.0f, true);
    }

    void frame(RenderOptions options = RenderOptions::forGameView(false))
    {
        renderer.renderScene(&scene, camera, options, nullptr);
    }

    void drain()
    {
        for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot) {
            if (GPU::CommandBuffer* inFlight = renderer.frameDriver().getInFlightCommandBuffer(slot))
                inFlight->waitUntilCompleted();
        }
    }

    /// Fails every command buffer with `error` and `description` while `armed` is set.
    void injectFailures(GPU::CommandBufferError error, std::string description)
    {
        GPU::FaultInjector injector;
        injector.commandBufferFault = [this, error](const GPU::CommandBuffer&) {
            return armed.load() ? error : GPU::CommandBufferError::None;
        };
        injector.commandBufferFaultDescription = [description](const GPU::CommandBuffer&) { return description; };
        renderer.getDevice()->setFaultInjector(injector);
    }

    Renderer renderer;
    Scene scene {"Frame"};
    Camera* camera = nullptr;
    std::shared_ptr<RenderSurfaceLayer> layer;
    std::atomic<bool> armed {true};
};

TEST_F(FrameDriverTest, ViewsShareThreeSlotsInSubmissionOrder)
{
    const struct {
        Pool pool;
        RenderOptions options;
        const char* label;
    } views[] = {{Pool::Scene, RenderOptions::forSceneView(), "Solvarin Scene frame"},
        {Pool::Game, RenderOptions::forGameView(false), "Solvarin Game frame"},
        {Pool::Preview, RenderOptions::forPreview(), "Solvarin Preview frame"}};
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(views[i].label);
        prepare(views[i].pool);
        frame(views[i].options);
        EXPECT_EQ(renderer.frameDriver().getSubmittedFrameCount(), i + 1);
        ASSERT_NE(renderer.frameDriver().getInFlightCommandBuffer(i), nullptr);
        EXPECT_EQ(renderer.frameDriver().getInFlightCommandBuffer(i)->label(), views[i].label);
    }
    // The next display frame's scene view takes slot 0 again, after the buffer the last scene view committed.
    GPU::CommandBuffer* previousScene = renderer.frameDriver().getInFlightCommandBuffer(0);
    std::shared_ptr<GPU::CommandBuffer> keep = previousScene->shared_from_this();
    prepare(Pool::Scene);
    frame(RenderOptions::forSceneView());
    EXPECT_EQ(keep->status(), GPU::CommandBufferStatus::Completed);
    EXPECT_NE(renderer.frameDriver().getInFlightCommandBuffer(0), previousScene);
    EXPECT_EQ(renderer.frameDriver().getInFlightCommandBuffer(0)->label(), "Solvarin Scene frame");
    EXPECT_GE(renderer.frameDriver().getFrameStatistics().slotWaitMs, 0.0);
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().renderWidth, 24u)
        << "the scene view renders at 0.75";
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().outputWidth, 32u);
    drain();
    EXPECT_EQ(layer->presentationLayer()->presentationCount(), 4u);
}

// Three surfaces, so that no view runs short of drawables and only the frame slots can hold a frame back.
// With the GPU holding one frame, the two after it go on, as their slots' last buffers are done, until three
// buffers are in flight; the next frame comes back to the held buffer's slot and waits until the GPU has
// finished that buffer.
TEST_F(FrameDriverTest, ThreeBuffersGoInFlightAndAFrameWaitsOnlyForItsOwnSlot)
{
    std::shared_ptr<RenderSurfaceLayer> layers[3] = {layer, std::make_shared<RenderSurfaceLayer>(),
        std::make_shared<RenderSurfaceLayer>()};
    for (const auto& surface : layers)
        surface->setDrawableSize(32, 18);
    // True once a frame into the surface has returned; a frame that waits for the held buffer gives up only
    // when the gate does, after HangGuard.
    auto frameEnds = [&](int surface) {
        renderer.setMetalLayer(layers[surface].get());
        auto done = std::async(std::launch::async, [&] { frame(); });
        return done.wait_for(HangGuard) == std::future_status::ready;
    };
    auto inFlight = [&](uint32_t slot) { return renderer.frameDriver().getInFlightCommandBuffer(slot); };
    // Every slot's buffers and every surface's drawables are made before the GPU falls behind, as making them
    // waits for it.
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(frameEnds(i % 3));
    drain();
    ASSERT_EQ(renderer.frameDriver().getSubmittedFrameCount(), 9u);

    GpuGate gate;
    renderer.getDevice()->setFaultInjector(gate.injector());
    EXPECT_TRUE(frameEnds(1)) << "the held frame";
    ASSERT_NE(inFlight(0), nullptr);
    const std::shared_ptr<GPU::CommandBuffer> held = inFlight(0)->shared_from_this();
    EXPECT_TRUE(frameEnds(2)) << "the frame after the held one waited for it";
    EXPECT_TRUE(frameEnds(0)) << "the third frame waited for the held one";
    std::set<const GPU::CommandBuffer*> buffers;
    for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot) {
        SCOPED_TRACE(slot);
        ASSERT_NE(inFlight(slot), nullptr);
        EXPECT_NE(inFlight(slot)->status(), GPU::CommandBufferStatus::Completed);
        buffers.insert(inFlight(slot));
    }
    EXPECT_EQ(buffers.size(), 3u) << "three buffers in flight at once";
    EXPECT_TRUE(gate.held());

    // The fourth takes the held buffer's slot: it returns only after the GPU has finished that buffer.
    renderer.setMetalLayer(layers[1].get());
    auto fourth = std::async(std::launch::async, [&] { frame(); });
    gate.open();
    ASSERT_EQ(fourth.wait_for(HangGuard), std::future_status::ready);
    EXPECT_EQ(held->status(), GPU::CommandBufferStatus::Completed);
    EXPECT_NE(inFlight(0), held.get());
    EXPECT_EQ(renderer.frameDriver().getSubmittedFrameCount(), 13u);
    drain();
    renderer.setMetalLayer(layer.get());
}

TEST_F(FrameDriverTest, FrameIndexGrowsOnlyWithTemporalHistoryAndTimingComesBack)
{
    frame(RenderOptions::forSceneView());
    EXPECT_EQ(renderer.frameDriver().getFrameIndex(), 0u);
    frame(RenderOptions::forGameView(false));
    EXPECT_EQ(renderer.frameDriver().getFrameIndex(), 1u);
    EXPECT_TRUE(renderer.frameDriver().viewTemporalState().previousFrameValid);
    drain();
    const GpuPassTimingRecord timing = renderer.frameDriver().getGpuPassTiming();
    EXPECT_TRUE(timing.available);
    EXPECT_EQ(timing.frameIndex, 0u) << "the game frame was timed with its index before the increment";
    EXPECT_GT(timing.gpuFrameTimeMs, 0.0f);
    // The timestamp queries of the passes come back too: the main scene pass ran between its two samples,
    // passes that did not run read 0.
    ASSERT_GT(renderer.getGpuTimestampFrequency(), 0.0);
    EXPECT_TRUE(timing.passTimesValid);
    EXPECT_GT(timing.mainSceneMs, 0.0f);
    EXPECT_LT(timing.mainSceneMs, timing.gpuFrameTimeMs + 1.0f);
    EXPECT_EQ(timing.bloomMs, 0.0f);
    frame(RenderOptions::forGameView(false));
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().gpuFrameTimeMs, timing.gpuFrameTimeMs);
    EXPECT_TRUE(renderer.frameDriver().getFrameStatistics().passTimingValid);
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().mainScenePassMs, timing.mainSceneMs);
}

// The history of one scene means nothing in another: the first frame of a new scene has no previous camera,
// so its velocity is still, even when its camera stands where the old one stood and turns no further than
// a camera cut allows. A cut does the same within a scene.
TEST_F(FrameDriverTest, ASceneChangeOrACameraCutStartsTheHistoryOver)
{
    Scene other {"Other"};
    Camera* otherCamera = other.createEntity("Main Camera")->addComponent<Camera>();
    const auto aim = [](Camera* c, float yaw) {
        c->getEntity()->getTransform()->setLocalPosition({0.0f, 2.0f, 6.0f});
        c->getEntity()->getTransform()->setLocalRotation(
            Math::Quaternion::FromAxisAngle(Math::Vector3(0.0f, 1.0f, 0.0f), yaw));
    };
    for (Scene* s : {&scene, &other})
        s->getSettings().postProcess.motionBlur = true;
    // Largest screen motion stored by the last frame, in UV units.
    const auto fastest = [&] {
        drain();
        const GPU::Ref<GPU::Texture>& velocity = renderer.renderTargets().record(Pool::Game).velocityTexture;
        EXPECT_TRUE(velocity);
        if (!velocity)
            return -1.0f;
        const uint32_t w = velocity->width(), h = velocity->height();
        std::vector<uint16_t> texels(size_t(w) * h * 2);
        EXPECT_TRUE(velocity->getBytes(texels.data(), w * 4, {{0, 0, 0}, {w, h, 1}}, 0));
        float most = 0.0f;
        for (uint16_t t : texels)
            most = std::max(most, std::fabs(HdrImage::halfToFloat(t)));
        return most;
    };
    const auto draw = [&](Scene& s, Camera* c) {
        renderer.renderScene(&s, c, RenderOptions::forGameView(false), nullptr);
    };

    aim(camera, 0.0f);
    draw(scene, camera);
    aim(camera, 0.17f);
    draw(scene, camera);
    ASSERT_GT(fastest(), 0.01f) << "a turn within one scene moves the picture";
    draw(scene, camera);
    ASSERT_LT(fastest(), 1e-3f) << "a still camera does not";

    aim(otherCamera, 0.34f);
    draw(other, otherCamera);
    EXPECT_LT(fastest(), 1e-3f) << "the new scene's first frame";
    aim(otherCamera, 0.17f);
    draw(other, otherCamera);
    EXPECT_GT(fastest(), 0.01f) << "its second frame has a history again";

    // Back to the first scene: a change again, though that scene was seen before.
    aim(camera, 0.34f);
    draw(scene, camera);
    EXPECT_LT(fastest(), 1e-3f) << "the old scene's first frame back";

    // Within one scene a turn past 30 degrees is a camera cut, which starts the history over too.
    aim(camera, 0.34f + 0.6f);
    draw(scene, camera);
    EXPECT_LT(fastest(), 1e-3f) << "a camera cut";
}

// A light goes with its entity's visibility: a point light on a cube the camera has just turned away from
// stays gathered while the visibility grace keeps the cube, and goes with the cube once the grace has run
// out.
TEST_F(FrameDriverTest, ALightStaysWhileTheVisibilityGraceKeepsItsEntity)
{
    struct RestoreTime {
        float saved = Time::s_UnscaledTime;
        ~RestoreTime() { Time::s_UnscaledTime = saved; }
    } restoreTime;
    scene.createEntity("Room")->addComponent<VisibilityCell>()->size = {20.0f, 10.0f, 20.0f};
    Entity* cube = scene.createEntity("Lit Cube");
    cube->getTransform()->setLocalPosition({0.0f, 1.0f, 0.0f});
    cube->addComponent<MeshRenderer>()->setMesh(Mesh::CreateCube(0.5f));
    Light* lamp = cube->addComponent<Light>();
    lamp->type = Light::Type::Point;
    lamp->range = 3.0f;

    const float seen = 100.0f;
    Time::s_UnscaledTime = seen;
    frame();
    const FrameStatistics& statistics = renderer.frameDriver().getFrameStatistics();
    ASSERT_EQ(statistics.portalActive, 1u);
    ASSERT_EQ(statistics.lightCount, 1u) << "the camera looks at the cube";

    // Turned round, the cube lies behind the camera: portal visibility hides it from now on.
    camera->getEntity()->getTransform()->setLocalRotation(
        Math::Quaternion::FromAxisAngle(Math::Vector3(0.0f, 1.0f, 0.0f), 3.14159265f));
    const struct {
        float after;
        bool kept;
    } steps[] = {{0.25f, true}, {0.44f, true}, {0.45f, false}, {0.6f, false}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.after);
        Time::s_UnscaledTime = seen + step.after;
        frame();
        EXPECT_EQ(statistics.portalHiddenEntities, step.kept ? 0u : 1u);
        EXPECT_EQ(statistics.lightCount, step.kept ? 1u : 0u);
    }
}

// The frame-rate limit paces the game view only: the scene view and the preview present at once.
TEST_F(FrameDriverTest, OnlyTheGameViewIsPacedByTheFrameRateLimit)
{
    const struct {
        Pool pool;
        RenderOptions options;
        float framesPerSecond;
        double minimum;
        const char* label;
    } views[] = {{Pool::Scene, RenderOptions::forSceneView(), 30.0f, 0.0, "scene view"},
        {Pool::Preview, RenderOptions::forPreview(), 30.0f, 0.0, "preview"},
        {Pool::Game, RenderOptions::forGameView(false), 30.0f, 1.0 / 30.0, "game view"},
        {Pool::Game, RenderOptions::forGameView(true), 0.0f, 0.0, "game view without a limit"}};
    for (const auto& view : views) {
        SCOPED_TRACE(view.label);
        renderer.setGamePresentationFrameRate(view.framesPerSecond);
        prepare(view.pool);
        const uint64_t before = layer->presentationLayer()->presentationCount();
        frame(view.options);
        drain();
        ASSERT_EQ(layer->presentationLayer()->presentationCount(), before + 1);
        EXPECT_DOUBLE_EQ(layer->presentationLayer()->lastMinimumDuration(), view.minimum);
    }
}

TEST_F(FrameDriverTest, VictimOfRecoveryDrainsTheSlotsOnceAndResumes)
{
    injectFailures(GPU::CommandBufferError::Timeout,
        "Discarded (INNOCENT VICTIM of GPU error/recovery) (00000005:kIOGPUCommandBufferCallbackErrorInnocentVictim)");
    CapturedLog::beginErrors();
    frame();
    drain();
    armed = false;
    EXPECT_TRUE(renderer.frameDriver().isRecoveryPending());
    EXPECT_FALSE(renderer.frameDriver().isSubmissionStopped());
    frame();
    EXPECT_FALSE(renderer.frameDriver().isRecoveryPending());
    EXPECT_FALSE(renderer.frameDriver().viewTemporalState().historyValid);
    frame();
    drain();
    const std::string errors = CapturedLog::endErrors();
    EXPECT_EQ(occurrences(errors, "Metal command buffer was discarded by system GPU recovery; the editor will drain "
                                  "affected frames and resume: Discarded (INNOCENT VICTIM"),
        1u)
        << errors;
    EXPECT_EQ(occurrences(errors,
                  "Metal GPU recovery completed; editor rendering resumed with cleared temporal history\n"),
        1u)
        << errors;
    EXPECT_EQ(renderer.frameDriver().getSubmittedFrameCount(), 3u) << "the draining frame renders as usual";
}

// The drain clears the history kept in every view's stored targets, not only in the view that drains: after a
// recovery drained by a scene view and a preview frame, no pool reports a history to build on.
TEST_F(FrameDriverTest, RecoveryClearsTheHistoryOfEveryPool)
{
    const struct {
        Pool pool;
        RenderOptions options;
    } views[] = {{Pool::Scene, RenderOptions::forSceneView()}, {Pool::Preview, RenderOptions::forPreview()},
        {Pool::Game, RenderOptions::forGameView(false)}};
    for (const auto& view : views) {
        prepare(view.pool);
        frame(view.options);
    }
    drain();
    for (Pool pool : {Pool::Scene, Pool::Game, Pool::Preview, Pool::Sensor}) {
        renderer.renderTargets().record(pool).metalFXHistoryValid = true;
        renderer.renderTargets().record(pool).cameraHistoryValid = true;
    }

    injectFailures(GPU::CommandBufferError::Timeout, "Discarded (victim of GPU error/recovery)");
    LogCapture quiet;
    prepare(Pool::Scene);
    frame(RenderOptions::forSceneView());
    drain();
    armed = false;
    ASSERT_TRUE(renderer.frameDriver().isRecoveryPending());
    frame(RenderOptions::forSceneView());
    ASSERT_FALSE(renderer.frameDriver().isRecoveryPending());
    prepare(Pool::Preview);
    frame(RenderOptions::forPreview());
    drain();
    for (Pool pool : {Pool::Scene, Pool::Game, Pool::Preview, Pool::Sensor}) {
        SCOPED_TRACE(int(pool));
        EXPECT_FALSE(renderer.renderTargets().record(pool).metalFXHistoryValid);
        EXPECT_FALSE(renderer.renderTargets().record(pool).cameraHistoryValid);
    }
}

TEST_F(FrameDriverTest, OtherFailuresStopSubmissionForGoodAndStoppedWins)
{
    injectFailures(GPU::CommandBufferError::PageFault, "");
    CapturedLog::beginErrors();
    frame();
    frame();
    drain();
    EXPECT_TRUE(renderer.frameDriver().isSubmissionStopped());
    const uint32_t submitted = renderer.frameDriver().getSubmittedFrameCount();
    const uint64_t calls = renderer.getFrameCount();
    armed = false;
    frame();
    const std::string errors = CapturedLog::endErrors();
    EXPECT_EQ(occurrences(errors,
                  "Metal command buffer failed; GPU submission has been stopped to prevent a recovery loop: "
                  "Injected fault\n"),
        1u)
        << errors;
    EXPECT_EQ(occurrences(errors, "Metal error code=3"), 1u) << errors;
    // The first encoder of the frame is the faulted one; the main pass is reported among the others.
    EXPECT_NE(errors.find("Metal encoder state=4 label="), std::string::npos) << errors;
    EXPECT_NE(errors.find(" label=Main Scene\n"), std::string::npos) << errors;
    EXPECT_EQ(renderer.frameDriver().getSubmittedFrameCount(), submitted);
    EXPECT_EQ(renderer.getFrameCount(), calls) << "a stopped renderer returns before anything";
}

TEST_F(FrameDriverTest, StoppedWinsOverAPendingRecovery)
{
    // The first buffer is held on the GPU thread until the second frame is under way, then reports a victim;
    // the second fails on its own. Both flags end up set before any frame could drain. The GL thread also makes
    // resources, so the second frame cannot commit while the first buffer is held: its first allocation (past
    // its recovery check) releases the hold, and so does its end when it needs nothing of that thread.
    std::atomic<const GPU::CommandBuffer*> first {nullptr};
    std::mutex holdMutex;
    std::condition_variable holdChanged;
    bool secondFrame = false;
    bool released = false;
    const auto release = [&] {
        {
            std::lock_guard lock(holdMutex);
            released = true;
        }
        holdChanged.notify_all();
    };
    GPU::FaultInjector injector;
    injector.commandBufferFault = [&](const GPU::CommandBuffer& commandBuffer) {
        const GPU::CommandBuffer* expected = nullptr;
        if (first.compare_exchange_strong(expected, &commandBuffer) || expected == &commandBuffer) {
            std::unique_lock lock(holdMutex);
            holdChanged.wait_for(lock, HangGuard, [&] { return released; });
            return GPU::CommandBufferError::Timeout;
        }
        return GPU::CommandBufferError::Internal;
    };
    injector.commandBufferFaultDescription = [&](const GPU::CommandBuffer& commandBuffer) {
        return std::string(&commandBuffer == first.load() ? "innocent victim" : "broken");
    };
    injector.failAllocation = [&](GPU::AllocationKind, size_t) {
        bool inSecondFrame = false;
        {
            std::lock_guard lock(holdMutex);
            inSecondFrame = secondFrame;
        }
        if (inSecondFrame)
            release();
        return false;
    };
    renderer.getDevice()->setFaultInjector(injector);
    {
        LogCapture quiet;
        frame();
        {
            std::lock_guard lock(holdMutex);
            secondFrame = true;
        }
        frame();
        release();
        drain();
    }
    ASSERT_TRUE(renderer.frameDriver().isSubmissionStopped());
    ASSERT_TRUE(renderer.frameDriver().isRecoveryPending());
    CapturedLog::beginErrors();
    frame();
    EXPECT_EQ(CapturedLog::endErrors(), "");
    EXPECT_TRUE(renderer.frameDriver().isRecoveryPending()) << "no drain ran";
    EXPECT_EQ(renderer.frameDriver().getSubmittedFrameCount(), 2u);
}

TEST_F(FrameDriverTest, MissingDepthEndsTheFrameWithoutPresentingOrCounting)
{
    frame();
    drain();
    const uint32_t submitted = renderer.frameDriver().getSubmittedFrameCount();
    const uint32_t index = renderer.frameDriver().getFrameIndex();
    const uint64_t presented = layer->presentationLayer()->presentationCount();
    // Every 4-byte-per-texel target of a new 40 x 20 size fails, the depth target among them; the RGBA16F
    // scene colour and the drawables (of another size) are made.
    GPU::FaultInjector injector;
    injector.failAllocation = [](GPU::AllocationKind kind, size_t bytes) {
        return kind == GPU::AllocationKind::Texture && bytes == 40u * 20u * 4u;
    };
    renderer.getDevice()->setFaultInjector(injector);
    renderer.setViewportSize(40.0f, 20.0f, true);
    layer->setDrawableSize(48, 24);
    CapturedLog::beginErrors();
    for (int i = 0; i < 4; ++i)
        frame();
    const std::string errors = CapturedLog::endErrors();
    EXPECT_EQ(occurrences(errors, "Failed to create depth texture!\n"), 4u) << errors;
    EXPECT_EQ(renderer.frameDriver().getSubmittedFrameCount(), submitted);
    EXPECT_EQ(renderer.frameDriver().getFrameIndex(), index);
    EXPECT_EQ(renderer.frameDriver().getInFlightCommandBuffer(submitted % Renderer::kFrameSlots), nullptr);
    EXPECT_EQ(layer->presentationLayer()->presentationCount(), presented);
    EXPECT_NE(layer->presentationLayer()->nextDrawable(), nullptr)
        << "the four given-up frames handed their drawables back";
}

TEST_F(FrameDriverTest, MissingMsaaColourOrCommandBufferSkipsTheFrame)
{
    frame();
    drain();
    const uint32_t submitted = renderer.frameDriver().getSubmittedFrameCount();
    const uint64_t presented = layer->presentationLayer()->presentationCount();
    SceneQualitySettings quality = renderer.quality().settings();
    quality.msaaSamples = 4;
    renderer.quality().apply(quality);
    ASSERT_EQ(renderer.quality().settings().msaaSamples, 4);
    // Every four-sample target of the 32 x 18 view fails (4 or 8 bytes a texel); one-sample targets are made.
    GPU::FaultInjector injector;
    injector.failAllocation = [](GPU::AllocationKind kind, size_t bytes) {
        return kind == GPU::AllocationKind::Texture && (bytes == 32u * 18u * 4u * 4u || bytes == 32u * 18u * 8u * 4u);
    };
    renderer.getDevice()->setFaultInjector(injector);
    CapturedLog::beginErrors();
    frame();
    std::string errors = CapturedLog::endErrors();
    EXPECT_EQ(occurrences(errors, "MSAA color target missing, skipping frame\n"), 1u) << errors;
    EXPECT_EQ(occurrences(errors, "Render targets missing"), 0u) << errors;
    EXPECT_EQ(renderer.frameDriver().getSubmittedFrameCount(), submitted);

    renderer.getDevice()->setFaultInjector({});
    quality.msaaSamples = 1;
    renderer.quality().apply(quality);
    GPU::FaultInjector noBuffers;
    noBuffers.failCommandBuffer = [] { return true; };
    renderer.getDevice()->setFaultInjector(noBuffers);
    CapturedLog::beginErrors();
    frame();
    frame();
    errors = CapturedLog::endErrors();
    renderer.getDevice()->setFaultInjector({});
    EXPECT_EQ(occurrences(errors, "Metal command buffer creation failed; skipping frame\n"), 2u) << errors;
    EXPECT_EQ(renderer.frameDriver().getSubmittedFrameCount(), submitted);
    EXPECT_EQ(layer->presentationLayer()->presentationCount(), presented);

    frame();
    drain();
    EXPECT_EQ(renderer.frameDriver().getSubmittedFrameCount(), submitted + 1)
        << "frames resume once buffers can be made";
    EXPECT_EQ(layer->presentationLayer()->presentationCount(), presented + 1);
}

TEST_F(FrameDriverTest, MissingTargetsAndCameraGiveUpWithTheirLines)
{
    // A device that makes no texture: the shadow atlas cannot grow (reported once, the size is remembered)
    // and the frame has no scene colour.
    GPU::FaultInjector injector;
    injector.failAllocation = [](GPU::AllocationKind kind, size_t) { return kind == GPU::AllocationKind::Texture; };
    renderer.getDevice()->setFaultInjector(injector);
    renderer.setViewportSize(44.0f, 22.0f, true);
    CapturedLog::beginErrors();
    frame();
    EXPECT_EQ(CapturedLog::endErrors(),
        "Failed to create shadow atlas texture\nWarning: ShadowRenderPass failed to upsize atlas\n"
        "Render targets missing, skipping frame\n");
    CapturedLog::beginErrors();
    frame();
    EXPECT_EQ(CapturedLog::endErrors(), "Render targets missing, skipping frame\n");
    EXPECT_EQ(renderer.frameDriver().getSubmittedFrameCount(), 0u);
    EXPECT_EQ(renderer.quality().getShadowAtlasSize(), 1024u);
    renderer.getDevice()->setFaultInjector({});

    Scene empty("No camera");
    Camera* mainCamera = Camera::s_MainCamera;
    Camera::s_MainCamera = nullptr;
    CapturedLog::beginErrors();
    renderer.renderScene(&empty, nullptr, RenderOptions::defaults(), nullptr);
    renderer.renderScene(&empty, nullptr, RenderOptions::defaults(), nullptr);
    const std::string errors = CapturedLog::endErrors();
    Camera::s_MainCamera = mainCamera;
    EXPECT_LE(occurrences(errors, "No main camera found!\n"), 1u) << "once per process";
    EXPECT_EQ(errors.find("skipping"), std::string::npos);
    EXPECT_EQ(renderer.frameDriver().getSubmittedFrameCount(), 0u);
}

TEST_F(FrameDriverTest, ImpactFeedbackAndTheCameraFilterReachTheFrameFeatures)
{
    constexpr uint32_t kImpactPulse = 1u << 6;
    constexpr uint32_t kViewFilter = 1u << 20;
    ModuleHost::ExecutionScope scope;
    Entity* player = scene.createEntity("Player");
    player->addComponent<FirstPersonController>();
    Health* health = player->addComponent<Health>();
    frame();
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().featureMask & (kImpactPulse | kViewFilter), 0u);

    BallisticImpactContext impact;
    impact.damage = 10.0f;
    health->applyDamage(impact);
    frame();
    EXPECT_NE(renderer.frameDriver().getFrameStatistics().featureMask & kImpactPulse, 0u);
    // Each view keeps its own record: the scene view finds the player now and does not flash.
    prepare(Pool::Scene);
    frame(RenderOptions::forSceneView());
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().featureMask & kImpactPulse, 0u);

    prepare(Pool::Game);
    SVCameraFilterState filter {};
    filter.filter = ModuleViews::defaultFilter();
    filter.filter.enabled = 1;
    filter.source = {handleFor(player), health->getInstanceId()};
    filter.revision = 1;
    std::memcpy(static_cast<void*>(&camera->getModuleFilter()), &filter, sizeof(filter));
    frame();
    EXPECT_NE(renderer.frameDriver().getFrameStatistics().featureMask & kViewFilter, 0u);
    health->setEnabled(false);
    frame();
    EXPECT_EQ(renderer.frameDriver().getFrameStatistics().featureMask & kViewFilter, 0u);
    drain();
}

} // namespace
