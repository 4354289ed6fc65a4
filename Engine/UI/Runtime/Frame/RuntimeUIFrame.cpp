/*
 * Works out the size and pixel ratio of the runtime UI, decides which screens blur what lies
 * behind them, signals through environment switches that the front end has a frame ready, and
 * lists the UI's GPU resources in a memory snapshot. The context size remembers the last clamped
 * size and tells its caller whether it changed. The other functions work from their arguments and
 * keep nothing between calls, apart from the switches the handshake sets.
 */
#include "UI/Runtime/Frame/RuntimeUIFrame.h"

#include "Core/EnvironmentSwitches.h"
#include "Rendering/Memory/GpuMemorySnapshot.h"

#include <algorithm>

namespace Solvarin {

namespace {

constexpr const char* kFrontend = "SOLVARIN_RUNTIME_FRONTEND";

// A side of 0 becomes 1, so later size calculations don't meet an empty target; the upper end is
// the largest signed 32-bit value.
uint32_t clampSide(uint64_t side)
{
    return static_cast<uint32_t>(std::clamp<uint64_t>(side, 1, 2147483647ull));
}

} // namespace

// The tighter side decides, so a layout made for 1920 by 1080 fits both ways: 3440 by 1440 gives
// min(1.33, 1.79) = 1.33. For 1280 by 720 the result 0.67 is raised to 0.75.
float runtimeUIPixelRatio(uint32_t width, uint32_t height)
{
    const float ratio = std::min(static_cast<float>(height) / 1080.0f, static_cast<float>(width) / 1920.0f);
    return std::clamp(ratio, 0.75f, 3.0f);
}

bool RuntimeUIContextSize::update(uint64_t targetWidth, uint64_t targetHeight)
{
    const uint32_t w = clampSide(targetWidth);
    const uint32_t h = clampSide(targetHeight);
    // Compared after clamping, so going from 0 by 0 to 1 by 1 is no change.
    if (w == width && h == height)
        return false;
    width = w;
    height = h;
    pixelRatio = runtimeUIPixelRatio(w, h);
    return true;
}

bool screenBlursBackground(RuntimeScreen screen, bool settingsFromGameplay, uint64_t openDeviceComponentId)
{
    switch (screen) {
    case RuntimeScreen::Pause:
    case RuntimeScreen::ReturnToMenuConfirm:
    case RuntimeScreen::Inventory:
    case RuntimeScreen::ChessPuzzle:
    case RuntimeScreen::Piano:
    case RuntimeScreen::DocumentReader:
        return true;
    case RuntimeScreen::Settings:
        return settingsFromGameplay;
    case RuntimeScreen::SafeCode:
        // Blurs only when no device component is open, that is, when the id is 0.
        return openDeviceComponentId == 0;
    default:
        return false;
    }
}

void runFrontendHandshake(const FrontendFrameState& frame)
{
    // A document without a main menu never enters the front end, so its first frame over a scene ends the wait.
    if (!frame.documentHasMainMenu && frame.activeScene && EnvironmentSwitches::valueOf(kFrontend)) {
        // Clearing the switch makes the condition above fail on later frames, so this branch runs
        // once per request.
        EnvironmentSwitches::setValue(kFrontend, std::nullopt);
        EnvironmentSwitches::setValue(kFrontendFrameReady, std::string("1"));
    }
    // Settings can also be opened from gameplay, so the screen alone proves nothing; the test
    // below also wants the front end entered and the presentation active.
    const bool frontendScreen = frame.screen == RuntimeScreen::MainMenu || frame.screen == RuntimeScreen::LoadGame
        || frame.screen == RuntimeScreen::Settings;
    if (frame.frontendEntered && frame.presentationActive && frontendScreen)
        EnvironmentSwitches::setValue(kFrontendFrameReady, std::string("1"));
}

void collectRuntimeUIGpuMemory(const RuntimeUIGpuResources& resources, GpuMemorySnapshot& snapshot)
{
    const auto none = GpuMemorySnapshot::Json::object();
    snapshot.texture(resources.whiteTexture, "runtime_ui/textures", "UI white", none);
    snapshot.texture(resources.blurTarget, "runtime_ui/textures", "UI background blur", none);
    for (const auto& entry : resources.textures)
        snapshot.texture(entry.texture, "runtime_ui/textures", entry.label, none);
    for (const auto& geometry : resources.liveGeometry) {
        snapshot.buffer(geometry.vertices, "runtime_ui/geometry", "UI live vertices", none);
        snapshot.buffer(geometry.indices, "runtime_ui/geometry", "UI live indices", none);
    }
    // Pooled buffers are ready for reuse, while retired ones still wait for the GPU, so they are
    // listed under separate categories.
    for (const GPU::Buffer* buffer : resources.bufferPool)
        snapshot.buffer(buffer, "runtime_ui/buffer_pool", "UI reusable buffer", none);
    for (const GPU::Buffer* buffer : resources.retiredBuffers)
        snapshot.buffer(buffer, "runtime_ui/pending_gpu", "UI buffer awaiting GPU completion", none);
    // These are counts, not bytes; live_textures leaves out the white texture and the blur target,
    // which are recorded singly above.
    snapshot.section("runtime_ui",
        {{"live_textures", resources.textures.size()}, {"live_geometry", resources.liveGeometry.size()},
            {"pooled_buffers", resources.bufferPool.size()}, {"retired_buffers", resources.retiredBuffers.size()},
            {"render_pipelines", resources.renderPipelines}});
}

} // namespace Solvarin
