#pragma once

#include "UI/Runtime/RuntimeScreen.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Solvarin {

class GpuMemorySnapshot;

namespace GPU {
class Buffer;
class Texture;
} // namespace GPU

/// The UI's density-independent pixel ratio for a target: the smaller of
/// height / 1080 and width / 1920, clamped to 0.75 ... 3.0.
float runtimeUIPixelRatio(uint32_t width, uint32_t height);

/// The size the UI context was last laid out for; it starts at 1 x 1 and 1.0.
struct RuntimeUIContextSize {
    uint32_t width = 1;
    uint32_t height = 1;
    float pixelRatio = 1.0f;

    /// Takes a target's size (each side limited to 1 ... 2^31 - 1); true when
    /// it differs, which is when the context is resized and laid out again.
    bool update(uint64_t targetWidth, uint64_t targetHeight);
};

/// Whether `screen` blurs the scene behind it. Settings blurs only when
/// opened from the pause menu, the safe code only while no in-world device is open.
bool screenBlursBackground(RuntimeScreen screen, bool settingsFromGameplay, uint64_t openDeviceComponentId);

/// What the front-end handshake needs to know of the frame just drawn.
struct FrontendFrameState {
    bool documentHasMainMenu = false;
    bool activeScene = false;
    bool frontendEntered = false;
    bool presentationActive = false;
    RuntimeScreen screen = RuntimeScreen::None;
};

/// Tells the player window that a front-end frame is on screen, through the
/// process's switch store (run after the UI pass has been encoded).
void runFrontendHandshake(const FrontendFrameState& frame);

/// The switch-store name of that signal; its presence is the signal, "1" its text.
inline constexpr const char* kFrontendFrameReady = "SOLVARIN_RUNTIME_FRONTEND_FRAME_READY";

/// The GPU resources of the UI's render interface, as its memory report lists them.
struct RuntimeUIGpuResources {
    struct LabelledTexture {
        const GPU::Texture* texture = nullptr;
        std::string label;
    };
    struct Geometry {
        const GPU::Buffer* vertices = nullptr;
        const GPU::Buffer* indices = nullptr;
    };
    const GPU::Texture* whiteTexture = nullptr;
    const GPU::Texture* blurTarget = nullptr;
    std::vector<LabelledTexture> textures;
    std::vector<Geometry> liveGeometry;
    std::vector<const GPU::Buffer*> bufferPool;
    std::vector<const GPU::Buffer*> retiredBuffers;
    /// Pipelines built, failed ones included.
    uint64_t renderPipelines = 0;
};

/// Adds the resources under the "runtime_ui/..." categories, then the
/// "runtime_ui" section of counts.
void collectRuntimeUIGpuMemory(const RuntimeUIGpuResources& resources, GpuMemorySnapshot& snapshot);

} // namespace Solvarin
