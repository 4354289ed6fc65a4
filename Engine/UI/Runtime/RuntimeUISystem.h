#pragma once

#include "Modules/Services/Interactions/ModuleWorldDevices.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Solvarin {

namespace GPU {
class CommandBuffer;
class Device;
class Texture;
} // namespace GPU

class AudioSystem;
enum class AudioBus : int32_t;
class Document;
class GpuMemorySnapshot;
class Project;
class Renderer;
class Scene;

/// The in-game user interface: screens, HUD and their drawing into the game
/// view. Created and destroyed by the engine; scene execution thread only.
class RuntimeUISystem : public ModuleWorldDevices::Screens {
public:
    /// The quest state the project HUD shows.
    struct QuestHUDView {
        bool active = false;
        std::string questId, questTitle, objectiveTitle, objectiveDescription;
        int32_t progress = 0, required = 1;
        std::vector<std::string> list;
    };
    /// The screens' state and steps (`RuntimeUISystemImpl.h`, internal to the runtime UI and its tests).
    struct Impl;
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
    /// Reads and writes of the audio bus volumes; installed by the engine (without them every bus reads 0 and
    /// writes are dropped).
    static void setBusVolumeHooks(std::function<float(AudioBus)> get, std::function<void(AudioBus, float)> set);
    static float busVolume(AudioBus bus);
    static void setBusVolume(AudioBus bus, float volume);
    /// Whether the engine's runtime debug camera is on, and how to leave it; installed by the engine.
    static void setDebugCameraHooks(std::function<bool()> active, std::function<void()> leave);
    static bool runtimeDebugCameraActive();
    static void leaveRuntimeDebugCamera();

    /// What the slot lists show of one save slot.
    struct SaveSlotView {
        /// The slot holds a readable save (its file or its backup).
        bool exists = false;
        bool fromBackup = false;
        double playTimeSeconds = 0.0;
        std::string savedAtUTC;
        std::string location;
        std::string sceneName;
        /// The slot has a file that does not read (nor does its backup): that file and why, for the damaged
        /// card and its one line. Empty when the slot reads or has no file.
        std::string damagedFile;
        std::string damage;
    };
    /// A load of one slot into a new inactive scene built from a base scene file.
    struct SaveSlotLoad {
        /// The new scene; null on failure.
        Scene* scene = nullptr;
        /// The failure was reading the slot and its backup (else building the scene).
        bool readFailed = false;
        /// The save read, but no base scene path was given, or the scene it was saved in is gone (`error` names it).
        bool noBaseScene = false;
        double playTimeSeconds = 0.0;
        std::string error;
    };
    /// The save slots, installed by the engine over its save system (without them no slot exists and every
    /// load fails to read).
    struct SaveSlots {
        std::function<SaveSlotView(int slot)> metadata;
        std::function<std::optional<int>()> latest;
        std::function<std::filesystem::path(int slot)> slotPath;
        std::function<std::filesystem::path(int slot)> backupPath;
        std::function<SaveSlotLoad(int slot, const std::string& baseScenePath)> load;
        /// A new inactive scene named `name` loaded from the file; null (nothing left behind) when it fails.
        std::function<Scene*(const std::string& path, const std::string& name)> loadScene;
        /// The quests back to their start for a new game.
        std::function<void()> restartQuests;
        /// Saves the scene into the slot with its location text and play time; false with `error` set.
        std::function<bool(int slot, Scene* scene, const std::string& location, double playTimeSeconds,
            std::string& error)>
            save;
    };
    static void setSaveSlots(SaveSlots slots);
    static SaveSlotView saveSlotMetadata(int slot);
    static std::optional<int> latestSaveSlot();
    static std::filesystem::path saveSlotPath(int slot, bool backup);
    static SaveSlotLoad loadSaveSlot(int slot, const std::string& baseScenePath);
    static Scene* loadSceneFile(const std::string& path, const std::string& name);
    static void restartQuests();
    /// `SaveSlots::save`; false with "No save system" without one.
    static bool saveSlot(int slot, Scene* scene, const std::string& location, double playTimeSeconds,
        std::string& error);

    /// What the project HUD reads of gameplay, installed by the engine (without them: no quests, no health).
    struct GameplaySources {
        std::function<uint64_t()> questRevision;
        std::function<QuestHUDView()> questHUD;
        /// Moves the oldest quest notification out; false when none is pending.
        std::function<bool(std::string& heading, std::string& text)> consumeQuestNotification;
        /// The player's health in `scene` as {fraction 0 to 1, dead}; empty without one.
        std::function<std::optional<std::pair<float, bool>>(Scene* scene)> playerHealth;
    };
    static void setGameplaySources(GameplaySources sources);
    static GameplaySources gameplaySources();

    /// What the main menu's quit entry calls; installed by the host, which ends through its normal shutdown with
    /// status 0 (without one the entry does nothing). Engine thread.
    static void setQuitHandler(std::function<void()> handler);
    /// Calls the quit handler; false without one.
    static bool requestQuit();

    /// The UI with the engine's own screens.
    RuntimeUISystem();
    /// Takes the implementation object; null makes a UI that never reports a modal screen.
    explicit RuntimeUISystem(std::unique_ptr<Implementation> implementation);
    /// Shuts down.
    ~RuntimeUISystem() override;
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
    /// Queues a device request for the end of the frame: false unless initialized, with no screen open, no
    /// request pending, no device open, no module modal, a document that has the kind's screen, and a view
    /// for kind 6. The view is copied.
    bool openWorldDevice(const SVComponentHandle& handle, const SVWorldDeviceInfo& info,
        const SVWorldDeviceView* view) override;
    /// Drops a matching pending request, else closes the matching open device; false when neither matches
    /// or there is no implementation.
    bool closeWorldDevice(const SVComponentHandle& handle) override;
    /// Closes quick use when it targets the handle (component id not 0); true when it closed.
    bool closeProjectItemUse(const SVComponentHandle& handle);
    /// Per-frame update; `scene` is null in edit mode.
    void update(Scene* scene);
    /// Draws into `target`; nothing without an initialised UI or a target.
    void render(GPU::CommandBuffer* commandBuffer, GPU::Texture* target, uint32_t width, uint32_t height);
    /// Sizes and lays out the document as `render` does for a target of that size, drawing and signalling
    /// nothing: for hosts that read the layout without pictures. Nothing without an initialised UI.
    void layOut(uint32_t width, uint32_t height);

    /// Read-only views of the UI for hosts and tools; each is 0, false or null without an implementation.
    /// The screen shown (`RuntimeScreen`; 0 for none).
    int32_t currentScreen() const;
    /// The cursor state last exported to the host is free.
    bool cursorFree() const;
    /// The project document in use; null before `initialize` or when it did not load. Owned by the UI.
    Document* document() const;
    /// The density-independent pixel ratio the document was last laid out with.
    float pixelRatio() const;
    /// The save slots' play-time clock, in seconds.
    double playTime() const;
    /// Shows the document's text nodes in Turkish and marks Turkish as the language in use, leaving the
    /// settings and the module locale alone (the demo's still pictures).
    void showTurkishTexts();
    /// The main menu is shown over the front end's staged scene.
    bool frontEndStaged() const;
    /// Closes every screen and forgets the front end was entered, as at start, so the next update opens
    /// what the switches in force ask for (the frame benchmarks' sides).
    void restartScreens();
    /// Answers the title prompt and ends the menu's reveal, as a player who pressed a button long ago.
    void passFrontEndEntry();

    Implementation* getImplementation() const { return m_implementation.get(); }

private:
    std::unique_ptr<Implementation> m_implementation;
    bool m_initialized = false;
};

} // namespace Solvarin

