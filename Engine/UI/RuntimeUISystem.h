#pragma once

#include "Rendering/GPU/Texture.h"
#include "UI/RuntimeUIAudioCues.h"
#include "UI/RuntimeUIDocument.h"
#include "UI/RuntimeUIFrame.h"

#include <cstdint>
#include <memory>

namespace Solvarin {

namespace GPU {
class CommandBuffer;
class Device;
class Texture;
} // namespace GPU

class GpuMemorySnapshot;
class Scene;

/// The in-game user interface: screens, HUD and their drawing into the game
/// view. Created and destroyed by the engine; scene execution thread only.
class RuntimeUISystem {
public:
    /// State of the document engine behind the UI.
    struct Impl {
        /// Screen shown (0 = none; any other value is a modal screen).
        int32_t currentScreen = 0;
        /// Updates since construction, and the scene of the last one (may be null).
        uint64_t updateCount = 0;
        Scene* lastScene = nullptr;
        uint64_t renderCount = 0;
        /// The size and pixel ratio the context was last laid out for.
        RuntimeUIContextSize contextSize;
        /// The document's Turkish table and the language in use.
        RuntimeUITranslations translations;
        RuntimeUIAudioCues cues;
        /// The one white texel untextured geometry samples.
        GPU::Ref<GPU::Texture> whiteTexture;
        /// What the render interface holds on the GPU, for the memory report.
        RuntimeUIGpuResources gpuResources;
    };
    using Implementation = Impl;

    /// Takes the implementation object; null makes a UI that never reports a modal screen.
    explicit RuntimeUISystem(std::unique_ptr<Implementation> implementation);
    /// Shuts down.
    ~RuntimeUISystem();
    RuntimeUISystem(const RuntimeUISystem&) = delete;
    RuntimeUISystem& operator=(const RuntimeUISystem&) = delete;

    /// Creates the drawing resources on `device`; false without a device.
    bool initialize(GPU::Device* device);
    bool isInitialized() const { return m_initialized; }
    /// Releases drawing resources; safe to call twice.
    void shutdown();
    /// False without an implementation; else a screen is open or a module
    /// document is modal (`ModuleUI::hasModal(0)`).
    bool isModalOpen() const;
    /// Gets ready for a scene file load on `device`; false when not initialised or no device.
    bool prepareForSceneLoad(GPU::Device* device);
    /// Forgets every pointer into the active scene before it is replaced.
    void releaseSceneReferences();
    /// Adds the UI's textures and buffers and its "runtime_ui" section; nothing before `initialize`.
    void collectGpuMemory(GpuMemorySnapshot& snapshot) const;
    /// Per-frame update; `scene` is null in edit mode.
    void update(Scene* scene);
    /// Draws into `target`; nothing without an initialised UI or a target.
    void render(GPU::CommandBuffer* commandBuffer, GPU::Texture* target, uint32_t width, uint32_t height);

    Implementation* getImplementation() const { return m_implementation.get(); }

private:
    std::unique_ptr<Implementation> m_implementation;
    bool m_initialized = false;
};

} // namespace Solvarin
