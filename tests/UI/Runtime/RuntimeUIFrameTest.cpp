/*
 * Checks the small pieces the runtime UI frame is built from without drawing anything: scaling,
 * context size, background blur, the front-end handshake and the GPU memory report. The first four
 * tests feed plain values to functions and compare the results, mostly from tables. The handshake
 * test works through environment switches that outlive a call, so it resets them around each case.
 * The memory test fills a resource list with objects from a no-op device and reads back the JSON
 * that a snapshot produces.
 */
#include "UI/Runtime/Frame/RuntimeUIFrame.h"

#include "Core/EnvironmentSwitches.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Memory/GpuMemorySnapshot.h"

#include <gtest/gtest.h>

#include <set>

using namespace Solvarin;
using Json = nlohmann::json;

TEST(RuntimeUIFrame, PixelRatioTable)
{
    // The expected ratio is the smaller of width / 1920 and height / 1080, held between 0.75 and
    // 3. So 2560x1080 gives min(1.33, 1) = 1, 1280x720 is raised from 0.67 to 0.75, and 7680x4320
    // is cut from 4 to 3. 1441x811 lies just above the lower limit, where the width still decides.
    struct Case {
        uint32_t width, height;
        float ratio;
    } cases[] = {
        {1920, 1080, 1.0f}, {3840, 2160, 2.0f}, {1280, 720, 0.75f}, {7680, 4320, 3.0f}, {2560, 1080, 1.0f},
        {1920, 1200, 1.0f}, {1440, 810, 0.75f}, {1441, 811, 1441.0f / 1920.0f}, {1, 1, 0.75f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(runtimeUIPixelRatio(c.width, c.height), c.ratio) << c.width << "x" << c.height;
}

TEST(RuntimeUIFrame, ContextResizesOnlyOnChange)
{
    RuntimeUIContextSize size;
    // False on the very first call shows that a new size object already stands at 1 x 1.
    EXPECT_FALSE(size.update(1, 1));
    EXPECT_FALSE(size.update(0, 0)); // limited to 1 x 1
    EXPECT_TRUE(size.update(1920, 1080));
    EXPECT_FALSE(size.update(1920, 1080));
    EXPECT_TRUE(size.update(1920, 1200));
    EXPECT_FLOAT_EQ(size.pixelRatio, 1.0f);
    // Widths beyond 32 bits are limited to 2^31 - 1 rather than wrapped. 2^33 on the next call
    // hits the same limit, so it counts as no change.
    EXPECT_TRUE(size.update(1ull << 40, 720));
    EXPECT_EQ(size.width, 2147483647u);
    EXPECT_FALSE(size.update(1ull << 33, 720));
}

TEST(RuntimeUIFrame, BlurOnlyBehindTheListedScreens)
{
    const std::set<RuntimeScreen> blurring = {RuntimeScreen::Pause, RuntimeScreen::ReturnToMenuConfirm,
        RuntimeScreen::Inventory, RuntimeScreen::ChessPuzzle, RuntimeScreen::Piano, RuntimeScreen::DocumentReader,
        RuntimeScreen::SafeCode};
    // Walks the screen values 0 to 18 so that a screen missing from the set is checked for not
    // blurring, Settings included.
    for (uint32_t value = 0; value <= 18; ++value) {
        const auto screen = static_cast<RuntimeScreen>(value);
        EXPECT_EQ(screenBlursBackground(screen, false, 0), blurring.count(screen) == 1) << value;
    }
    // The second argument turns blur on for Settings but not for QuickUse. A nonzero third
    // argument turns it off for SafeCode, while Pause keeps it.
    EXPECT_TRUE(screenBlursBackground(RuntimeScreen::Settings, true, 0));
    EXPECT_FALSE(screenBlursBackground(RuntimeScreen::SafeCode, false, 7));
    EXPECT_TRUE(screenBlursBackground(RuntimeScreen::Pause, false, 7));
    EXPECT_FALSE(screenBlursBackground(RuntimeScreen::QuickUse, true, 0));
}

TEST(RuntimeUIFrame, FrontendHandshake)
{
    constexpr const char* kFrontend = "SOLVARIN_RUNTIME_FRONTEND";
    constexpr const char* kReady = "SOLVARIN_RUNTIME_FRONTEND_FRAME_READY";
    // Ready is expected in two ways. A set front-end switch is used up when there is no menu but
    // there is a scene. With the switch unset, an entered and presenting menu on the main menu,
    // load game or settings screen also reports ready, even without a scene.
    struct Case {
        const char* name;
        bool frontendSet;
        FrontendFrameState frame;
        bool frontendAfter, readyAfter;
    } cases[] = {
        {"no menu, scene", true, {false, true}, false, true},
        {"no menu, no scene", true, {false, false}, true, false},
        {"menu in the document", true, {true, true}, true, false},
        {"not pending", false, {false, true}, false, false},
        {"main menu presented", false, {true, true, true, true, RuntimeScreen::MainMenu}, false, true},
        {"load game presented", false, {true, false, true, true, RuntimeScreen::LoadGame}, false, true},
        {"settings presented", false, {true, false, true, true, RuntimeScreen::Settings}, false, true},
        {"pause", false, {true, true, true, true, RuntimeScreen::Pause}, false, false},
        {"not presenting", false, {true, true, true, false, RuntimeScreen::MainMenu}, false, false},
        {"not entered", false, {true, true, false, true, RuntimeScreen::MainMenu}, false, false},
    };
    for (const auto& c : cases) {
        EnvironmentSwitches::setValue(kFrontend, c.frontendSet ? EnvironmentSwitches::Value("1") : std::nullopt);
        // Cleared for each case, or a ready value left by the case before would hide a handshake
        // that did nothing.
        EnvironmentSwitches::setValue(kReady, std::nullopt);
        runFrontendHandshake(c.frame);
        EXPECT_EQ(EnvironmentSwitches::valueOf(kFrontend).has_value(), c.frontendAfter) << c.name;
        EXPECT_EQ(EnvironmentSwitches::valueOf(kReady), c.readyAfter ? EnvironmentSwitches::Value("1") : std::nullopt)
            << c.name;
    }
    EnvironmentSwitches::setValue(kFrontend, std::nullopt);
    EnvironmentSwitches::setValue(kReady, std::nullopt);
}

TEST(RuntimeUIFrame, MemoryReportLabelsCategoriesAndCounts)
{
    auto device = GPU::Device::createNoopDevice();
    auto texture = [&](uint32_t side) {
        return device->newTexture(GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA8Unorm, side, side, false));
    };
    auto buffer = [&](size_t bytes) { return device->newBuffer(bytes, GPU::ResourceOptions::StorageModeShared); };
    // These references own the GPU objects. The resource list below takes raw pointers, so they
    // must stay in scope until the last snapshot is finished.
    auto white = texture(1), icon = texture(16), atlas = texture(32);
    auto v = buffer(256), i = buffer(256), pooled = buffer(2048), retired = buffer(512);

    RuntimeUIGpuResources resources;
    resources.whiteTexture = white.get();
    resources.textures = {{icon.get(), "Icons/key.png"}, {atlas.get(), "RmlUi generated texture / font atlas"}};
    resources.liveGeometry = {{v.get(), i.get()}};
    resources.bufferPool = {pooled.get()};
    resources.retiredBuffers = {retired.get()};
    resources.renderPipelines = 2;

    GpuMemorySnapshot snapshot(device.get());
    collectRuntimeUIGpuMemory(resources, snapshot);
    const Json report = snapshot.finish();
    // A multiset ignores the order of the report but still notices an entry listed twice.
    std::multiset<std::pair<std::string, std::string>> listed;
    for (const Json& entry : report["resources"])
        listed.emplace(entry["category"], entry["name"]);
    const std::multiset<std::pair<std::string, std::string>> expected = {
        {"runtime_ui/textures", "UI white"},
        {"runtime_ui/textures", "Icons/key.png"},
        {"runtime_ui/textures", "RmlUi generated texture / font atlas"},
        {"runtime_ui/geometry", "UI live vertices"},
        {"runtime_ui/geometry", "UI live indices"},
        {"runtime_ui/buffer_pool", "UI reusable buffer"},
        {"runtime_ui/pending_gpu", "UI buffer awaiting GPU completion"},
    };
    EXPECT_EQ(listed, expected); // no blur entry before a blurring screen made one
    // The counts differ from the entries above: the white texture is listed but not counted in
    // live_textures, and one live geometry stands for two buffers, vertices and indices.
    EXPECT_EQ(report["runtime_ui"], Json::parse(R"({"live_textures": 2, "live_geometry": 1, "pooled_buffers": 1,
        "retired_buffers": 1, "render_pipelines": 2})"));

    auto blur = texture(8);
    resources.blurTarget = blur.get();
    // A new snapshot is used because the first one is already finished. The same resource list now
    // has a blur target, which must add its own entry.
    GpuMemorySnapshot withBlur(device.get());
    collectRuntimeUIGpuMemory(resources, withBlur);
    const Json second = withBlur.finish();
    bool found = false;
    for (const Json& entry : second["resources"])
        found = found || entry["name"] == "UI background blur";
    EXPECT_TRUE(found);
}
