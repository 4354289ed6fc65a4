#pragma once

#include "Rendering/GPU/Texture.h"
#include "UI/Document/DocumentPainter.h"
#include "UI/RuntimeUIAudioCues.h"
#include "UI/RuntimeUIDocument.h"
#include "UI/RuntimeUIFrame.h"
#include "UI/RuntimeUIRenderInterface.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Solvarin {

namespace GPU {
class CommandBuffer;
class Device;
class Texture;
} // namespace GPU

class AudioSystem;
class DocumentContext;
class DocumentFileInterface;
class Document;
class Element;
class GpuMemorySnapshot;
class Project;
class Renderer;
class Scene;

/// The in-game user interface: screens, HUD and their drawing into the game
/// view. Created and destroyed by the engine; scene execution thread only.
class RuntimeUISystem {
public:
    /// State of the document engine behind the UI.
    struct Impl {
        /// Screen shown (0 = none; any other value is a modal screen).
        int32_t currentScreen = 0;
        /// Settings was opened from the pause menu; the component id of the in-world device open (0: none).
        /// Both decide whether those screens blur the scene behind them.
        bool settingsFromGameplay = false;
        uint64_t openDeviceComponentId = 0;
        /// The front end has been entered, and its presentation stages the scene behind it; with a front-end
        /// screen up, each frame drawn tells the player a front-end frame is on screen. Cleared with the
        /// screens at shutdown and before a scene unloads.
        bool frontendEntered = false;
        bool frontendPresentationActive = false;
        /// Updates since construction, and the scene of the last one (may be null).
        uint64_t updateCount = 0;
        Scene* lastScene = nullptr;
        uint64_t renderCount = 0;
        /// The size and pixel ratio the context was last laid out for.
        RuntimeUIContextSize contextSize;
        /// The document's Turkish table and the language in use.
        RuntimeUITranslations translations;
        RuntimeUIAudioCues cues;

        /// The project document in use (empty: none) and what was made from it.
        std::filesystem::path documentPath;
        /// Draws through the GPU layer; outlives the context and the painter that release through it.
        std::unique_ptr<SolvarinUIRenderInterface> renderInterface;
        std::shared_ptr<DocumentFileInterface> files;
        std::shared_ptr<DocumentContext> context;
        std::unique_ptr<DocumentPainter> painter;
        Document* document = nullptr;
        /// The screen elements by id (null where the document lacks one).
        std::map<std::string, Element*> elements;
        std::vector<RuntimeMenuEntry> menuItems;
        std::vector<Element*> pauseItems, pauseConfirmItems, settingsTabs, settingsPages;
        std::map<std::string, Element*> settingsValueElements;
        std::map<std::string, Element*> projectElements;

        /// The element of `id`, null when the document lacks it.
        Element* element(const std::string& id) const;
        /// The file of a project-relative UI image; empty outside the asset folder.
        std::string resolveProjectAssetPath(const std::string& path) const;
        /// Brings the cues up to date with the open project.
        void bindAudioCues();
        /// Whether the cue's file is on disk or in the content pak.
        bool hasAudioCue(const RuntimeUIAudioCues::Sound& cue) const { return RuntimeUIAudioCues::hasCue(cue); }
        const RuntimeUIAudioCues::Sound& clickCue() const { return cues.click(); }
        /// The click every screen plays: binds the cues, then, when the click cue's file exists, obtains the
        /// audio facade (which has no playback here). The volume is accepted and not used.
        void playClick(float volume);
    };
    using Implementation = Impl;

    /// The open project (may be null) and the audio asset folder it set.
    struct ProjectView {
        std::shared_ptr<Project> project;
        std::string assetFolder;
    };
    /// Where the UI finds the open project; installed by the engine (nothing open without one).
    static void setProjectSource(std::function<ProjectView()> source);
    static ProjectView openProject();
    /// Where the UI finds the engine's renderer (null: none); installed by the engine.
    static void setRendererSource(std::function<Renderer*()> source);
    static Renderer* engineRenderer();
    /// How the UI obtains the audio facade to play a cue; installed by the engine (nothing without one).
    static void setAudioSource(std::function<AudioSystem*()> source);
    static AudioSystem* audioFacade();

    /// Takes the implementation object; null makes a UI that never reports a modal screen.
    explicit RuntimeUISystem(std::unique_ptr<Implementation> implementation);
    /// Shuts down.
    ~RuntimeUISystem();
    RuntimeUISystem(const RuntimeUISystem&) = delete;
    RuntimeUISystem& operator=(const RuntimeUISystem&) = delete;

    /// Starts the UI on `device` with the open project's document: false without a device. Again with the
    /// same document it does nothing; with another it starts over from fresh screen state.
    bool initialize(GPU::Device* device);
    bool isInitialized() const { return m_initialized; }
    /// Releases drawing resources; safe to call twice.
    void shutdown();
    /// False without an implementation; else a screen is open or a module
    /// document is modal (`ModuleUI::hasModal(0)`).
    bool isModalOpen() const;
    /// Gets ready for a scene file load on `device`: initializes (false when that fails), then reads
    /// "quality"."textureQuality" (2 when absent, clamped to 0..3) of the runtime settings file and starts the
    /// engine renderer's texture-quality preload at that tier, printing "[TextureQuality] preload tier=<n>".
    /// True only then; a file that is not JSON or a tier that is not a number prints "[TextureQuality]
    /// ignored invalid preload settings: <error>" on standard error, and no file, a root or "quality" that
    /// is not an object give false silently.
    bool prepareForSceneLoad(GPU::Device* device);
    /// After the load: ends the renderer's preload, so the scene's own quality decides the tier again.
    void finishSceneLoad();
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
