/*
 * Runs the in-game document UI from start-up through the per-frame work to teardown, and gives the
 * UI its way to the rest of the engine through callbacks that others register. Those callbacks sit
 * in process-wide stores behind one mutex and are copied under it and called after it is released,
 * so a missing one yields an empty or failed result. Per-instance state lives in the
 * implementation object, which initialize fills, update advances, render draws and shutdown
 * empties. A scene load goes through prepareForSceneLoad, which also initializes, and
 * finishSceneLoad, while releaseSceneReferences drops what belonged to the old scene. Within a
 * frame, layOut may set the size ahead of render, which then has no second layout to do.
 */
#include "UI/Runtime/RuntimeUISystemImpl.h"

#include "Core/EnvironmentSwitches.h"
#include "Core/Time.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/RenderPassDescriptor.h"
#include "Rendering/Memory/GpuMemorySnapshot.h"
#include "Rendering/Renderer.h"
#include "Rendering/RendererQuality.h"
#include "Assets/Project.h"
#include "UI/Document/Document.h"
#include "UI/Document/Element.h"
#include "UI/Document/DocumentContext.h"
#include "UI/Document/DocumentFileInterface.h"
#include "UI/Document/RuntimeUIFonts.h"
#include "UI/ModuleServices/ModuleUI.h"
#include "UI/Runtime/RuntimeUISettingsFile.h"
#include "Scene/InputManager.h"
#include "Scene/SceneManager.h"

#include <cstdio>
#include <iostream>
#include <mutex>

namespace Solvarin {

namespace {

// The signals to the player window live in the process-wide switch store, which every thread reads and
// writes under its lock; presence is the signal, "1" the text.
void lower(const char* name)
{
    // The store is written only when the switch is present, so lowering a signal that is already
    // down changes nothing.
    if (EnvironmentSwitches::valueOf(name))
        EnvironmentSwitches::setValue(name, std::nullopt);
}

// A new target size takes the context to it and its pixel ratio, laid out once.
void sizeContext(RuntimeUISystem::Impl& ui, uint64_t width, uint64_t height)
{
    // The size is recorded before the context is tested, so a size that arrives early is kept and
    // initialize builds the context with it.
    if (ui.contextSize.update(width, height) && ui.context) {
        // Ratio and dimensions both go in before the update, so a single layout pass sees the new
        // pair and never a mix of old and new.
        ui.context->setDensityIndependentPixelRatio(ui.contextSize.pixelRatio);
        ui.context->setDimensions(static_cast<int>(ui.contextSize.width), static_cast<int>(ui.contextSize.height));
        ui.context->update();
    }
}

// One mutex guards every callback store below. It is not recursive, so no callback may run while
// it is held. As a function-local static it is built on first use, which lets callbacks be
// registered during static initialization.
std::mutex& sourceMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Hands out a bare reference to the store: whoever reads or assigns through it must hold
// sourceMutex. The accessors that follow work the same way.
std::function<RuntimeUISystem::ProjectView()>& projectSource()
{
    static std::function<RuntimeUISystem::ProjectView()> source;
    return source;
}

std::function<Renderer*()>& rendererSource()
{
    static std::function<Renderer*()> source;
    return source;
}

std::function<AudioSystem*()>& audioSource()
{
    static std::function<AudioSystem*()> source;
    return source;
}

// Both halves are replaced in one assignment under the lock, but a reader copies just the half it
// calls.
struct BusVolumeHooks {
    std::function<float(AudioBus)> get;
    std::function<void(AudioBus, float)> set;
};

BusVolumeHooks& busVolumeHooks()
{
    static BusVolumeHooks hooks;
    return hooks;
}

struct DebugCameraHooks {
    std::function<bool()> active;
    std::function<void()> leave;
};

DebugCameraHooks& debugCameraHooks()
{
    static DebugCameraHooks hooks;
    return hooks;
}

RuntimeUISystem::SaveSlots& saveSlotHooks()
{
    static RuntimeUISystem::SaveSlots slots;
    return slots;
}

RuntimeUISystem::GameplaySources& gameplaySourceHooks()
{
    static RuntimeUISystem::GameplaySources sources;
    return sources;
}

std::function<void()>& quitHandlerHook()
{
    static std::function<void()> handler;
    return handler;
}

// A copy taken under the lock, called outside it.
template <class Source> Source sourceCopy(const Source& source)
{
    // The argument is only a reference to the store; the copying happens here, and the returned
    // value is complete before the guard lets go. A callback may therefore call one of the setters
    // without deadlock, and replacing it meanwhile does not disturb the copy being run.
    std::lock_guard lock(sourceMutex());
    return source;
}

} // namespace

void RuntimeUISystem::setProjectSource(std::function<ProjectView()> source)
{
    std::lock_guard lock(sourceMutex());
    projectSource() = std::move(source);
}

RuntimeUISystem::ProjectView RuntimeUISystem::openProject()
{
    // The inner block ends the lock before the source is called. With no source registered the
    // result is a default view, so callers test its project pointer before using it.
    std::function<ProjectView()> source;
    {
        std::lock_guard lock(sourceMutex());
        source = projectSource();
    }
    return source ? source() : ProjectView {};
}

void RuntimeUISystem::setRendererSource(std::function<Renderer*()> source)
{
    std::lock_guard lock(sourceMutex());
    rendererSource() = std::move(source);
}

// Null when no source is registered as well as when the source itself returns null, so each use
// checks the pointer.
Renderer* RuntimeUISystem::engineRenderer()
{
    const auto source = sourceCopy(rendererSource());
    return source ? source() : nullptr;
}

void RuntimeUISystem::setAudioSource(std::function<AudioSystem*()> source)
{
    std::lock_guard lock(sourceMutex());
    audioSource() = std::move(source);
}

AudioSystem* RuntimeUISystem::audioFacade()
{
    const auto source = sourceCopy(audioSource());
    return source ? source() : nullptr;
}

void RuntimeUISystem::setBusVolumeHooks(std::function<float(AudioBus)> get, std::function<void(AudioBus, float)> set)
{
    std::lock_guard lock(sourceMutex());
    busVolumeHooks() = {std::move(get), std::move(set)};
}

// Without a hook the volume reads 0, which looks the same as a bus turned all the way down.
float RuntimeUISystem::busVolume(AudioBus bus)
{
    const auto get = sourceCopy(busVolumeHooks().get);
    return get ? get(bus) : 0.0f;
}

void RuntimeUISystem::setBusVolume(AudioBus bus, float volume)
{
    const auto set = sourceCopy(busVolumeHooks().set);
    if (set)
        set(bus, volume);
}

void RuntimeUISystem::setDebugCameraHooks(std::function<bool()> active, std::function<void()> leave)
{
    std::lock_guard lock(sourceMutex());
    debugCameraHooks() = {std::move(active), std::move(leave)};
}

// With no hook registered the debug camera counts as inactive.
bool RuntimeUISystem::runtimeDebugCameraActive()
{
    const auto active = sourceCopy(debugCameraHooks().active);
    return active && active();
}

void RuntimeUISystem::leaveRuntimeDebugCamera()
{
    const auto leave = sourceCopy(debugCameraHooks().leave);
    if (leave)
        leave();
}

void RuntimeUISystem::setSaveSlots(SaveSlots slots)
{
    std::lock_guard lock(sourceMutex());
    saveSlotHooks() = std::move(slots);
}

// Slots run from 0 to 2. Slot 3 fails the upper bound and gives an empty view without reaching the
// hook, just as a missing hook does.
RuntimeUISystem::SaveSlotView RuntimeUISystem::saveSlotMetadata(int slot)
{
    const auto metadata = sourceCopy(saveSlotHooks().metadata);
    return metadata && slot >= 0 && slot <= 2 ? metadata(slot) : SaveSlotView {};
}

std::optional<int> RuntimeUISystem::latestSaveSlot()
{
    const auto latest = sourceCopy(saveSlotHooks().latest);
    return latest ? latest() : std::nullopt;
}

// The flag picks which of two hooks is copied; the range of 0 to 2 applies to both, and anything
// outside it gives an empty path.
std::filesystem::path RuntimeUISystem::saveSlotPath(int slot, bool backup)
{
    const auto path = sourceCopy(backup ? saveSlotHooks().backupPath : saveSlotHooks().slotPath);
    return path && slot >= 0 && slot <= 2 ? path(slot) : std::filesystem::path {};
}

RuntimeUISystem::SaveSlotLoad RuntimeUISystem::loadSaveSlot(int slot, const std::string& baseScenePath)
{
    const auto load = sourceCopy(saveSlotHooks().load);
    if (load)
        return load(slot, baseScenePath);
    // A missing save system is reported like a failed read, with an error text, so a caller needs
    // one failure path for both.
    SaveSlotLoad failed;
    failed.readFailed = true;
    failed.error = "No save system";
    return failed;
}

Scene* RuntimeUISystem::loadSceneFile(const std::string& path, const std::string& name)
{
    const auto load = sourceCopy(saveSlotHooks().loadScene);
    return load ? load(path, name) : nullptr;
}

void RuntimeUISystem::restartQuests()
{
    const auto restart = sourceCopy(saveSlotHooks().restartQuests);
    if (restart)
        restart();
}

// The error text is filled here only when no hook is registered; otherwise the result and the text
// are the hook's own.
bool RuntimeUISystem::saveSlot(
    int slot, Scene* scene, const std::string& location, double playTimeSeconds, std::string& error)
{
    const auto save = sourceCopy(saveSlotHooks().save);
    if (!save) {
        error = "No save system";
        return false;
    }
    return save(slot, scene, location, playTimeSeconds, error);
}

void RuntimeUISystem::setGameplaySources(GameplaySources sources)
{
    std::lock_guard lock(sourceMutex());
    gameplaySourceHooks() = std::move(sources);
}

// The caller gets its own copy of the whole set, so sources replaced later do not reach it until
// it asks again.
RuntimeUISystem::GameplaySources RuntimeUISystem::gameplaySources()
{
    return sourceCopy(gameplaySourceHooks());
}

void RuntimeUISystem::setQuitHandler(std::function<void()> handler)
{
    std::lock_guard lock(sourceMutex());
    quitHandlerHook() = std::move(handler);
}

// The result says whether a handler was there to take the request, not whether the program is
// closing.
bool RuntimeUISystem::requestQuit()
{
    const auto handler = sourceCopy(quitHandlerHook());
    if (!handler)
        return false;
    handler();
    return true;
}

// Looks only in the cache that initialize fills. An id that was never cached and one cached as
// null both come back as null.
Element* RuntimeUIState::element(const std::string& id) const
{
    const auto it = elements.find(id);
    return it == elements.end() ? nullptr : it->second;
}

std::string RuntimeUIState::resolveProjectAssetPath(const std::string& path) const
{
    return Solvarin::resolveProjectAssetPath(openProject().assetFolder, path);
}

// The project is fetched anew at each call, so the cues follow a project switch without any
// notification.
void RuntimeUIState::bindAudioCues()
{
    const ProjectView view = openProject();
    cues.bind(view.project, view.assetFolder);
}

void RuntimeUIState::playClick(float)
{
    // Binding comes first so that the cue is looked up in the project open now. The float argument
    // is unused.
    bindAudioCues();
    // Without a playback backend, obtaining the facade is all that playing the cue does.
    if (hasAudioCue(clickCue()))
        audioFacade();
}

RuntimeUISystem::RuntimeUISystem()
    : RuntimeUISystem(std::make_unique<Impl>())
{
}

// The implementation can be supplied from outside, and most methods guard against a null one.
// Installing the module UI here needs no device, so it is done before initialize.
RuntimeUISystem::RuntimeUISystem(std::unique_ptr<Implementation> implementation)
    : m_implementation(std::move(implementation))
{
    ModuleUI::install();
}

RuntimeUISystem::~RuntimeUISystem()
{
    shutdown();
}

// Returns true when the UI can run, which does not require a document: with no project document,
// or one that fails to load, the context still serves the module screens. Calling it again with
// the same document path is cheap and keeps all state.
bool RuntimeUISystem::initialize(GPU::Device* device)
{
    // The UI draws through the GPU layer; without a device there is nothing to draw with.
    if (!device || !m_implementation)
        return false;
    // The document path is built from the folder of the project file and stays empty without a
    // project. Two empty paths compare equal below, so repeated calls without a project also
    // return early.
    const ProjectView view = openProject();
    std::filesystem::path documentPath;
    if (view.project)
        documentPath = runtimeUIDocumentPath(
            std::filesystem::path(view.project->projectFilePath).parent_path(),
            view.project->settings.runtimePresentation.uiDocument);
    if (m_initialized) {
        if (documentPath == m_implementation->documentPath)
            return true;
        // Another document: every screen starts over.
        shutdown();
        // A fresh implementation also drops what shutdown leaves in place, such as the frame
        // counters and the context size; the size has to come in again through layOut or render.
        m_implementation = std::make_unique<Impl>();
    }
    Impl& ui = *m_implementation;
    ui.documentPath = documentPath;

    // The document and what it links are read inside the project folder and the UI asset folder only.
    const std::filesystem::path assetFolder = findRuntimeUIAssetFolder();
    std::vector<std::string> roots {assetFolder.string()};
    // Two levels up from the document, so that folders beside its own are readable too:
    // Game/UI/menu.rml admits Game.
    if (!documentPath.empty())
        roots.push_back(documentPath.parent_path().parent_path().string());
    if (view.project)
        roots.push_back(std::filesystem::path(view.project->projectFilePath).parent_path().string());
    ui.files = std::make_shared<DocumentFileInterface>(roots);
    // An implementation supplied from outside may already hold a render interface. That one is
    // kept, and only the folders it may take textures from are replaced.
    if (!ui.renderInterface) {
        // The engine's renderer owns the device and outlives its UI.
        GPU::Ref<GPU::Device> shared(GPU::Ref<GPU::Device>(), device);
        ui.renderInterface = std::make_unique<SolvarinUIRenderInterface>(shared, TextureConfinement {roots});
    } else {
        ui.renderInterface->setConfinement(TextureConfinement {roots});
    }
    ui.clockStart = std::chrono::steady_clock::now();
    // The context is handed the file interface by reference, so the files must exist first and
    // outlast it; shutdown releases them in that order.
    ui.context = std::make_shared<DocumentContext>(
        *ui.files, static_cast<int>(ui.contextSize.width), static_cast<int>(ui.contextSize.height), ui.contextSize.pixelRatio);
    ui.painter = std::make_unique<DocumentPainter>(*ui.renderInterface);
    // Image sizes come from the painter, so the hook is in place before the document loads. It
    // holds a raw pointer: whoever replaces the painter must set the hook again.
    ui.context->setImageSizeHook([painter = ui.painter.get()](const Element& image, float& width, float& height) {
        return painter->imageSize(image, width, height);
    });
    // Fonts are registered before the load so that the document's text finds its faces at the
    // first layout.
    registerRuntimeUIFonts(ui.context->fonts(), assetFolder);
    // A failed load is logged and leaves the document null, yet start-up goes on. Since the path
    // is already stored, later calls with the same path return early and do not try the load
    // again.
    if (!documentPath.empty()) {
        auto loaded = ui.context->loadDocument(documentPath.string());
        if (loaded)
            ui.document = *loaded;
        else
            std::fprintf(stderr, "[RuntimeUI] Could not load project document: %s\n", documentPath.string().c_str());
    }
    m_initialized = true;
    ModuleUI::bind(ui.context.get());
    ModuleWorldDevices::bind(this);
    // Everything below works on the document's elements; without one the caches stay empty and
    // element() answers null.
    if (!ui.document)
        return true;

    cacheProjectUIElements(ui.document, false, ui.projectElements);
    // The result is stored even when it is null, so a missing element costs one search here and
    // none later.
    for (const std::string& id : runtimeUIElementIds())
        ui.elements[id] = ui.document->elementById(id);
    // The hint lines are rewritten whenever the input device changes: looked up once.
    for (const auto& [id, markup] : Impl::inputHintTexts(0, 0, false))
        if (!ui.elements.count(id))
            ui.elements[id] = ui.document->elementById(id);
    // From here on ids are resolved through the cache filled above, not through the document, so
    // this part has to follow the loops. An id that neither loop cached gives null.
    ui.menuItems = buildMenuEntries(ui.element("runtime-main-menu"));
    // Entries are pushed even when null, which keeps positions fixed: resume is 0, settings 1 and
    // main menu 2, whatever the document contains.
    for (const char* id : {"pause-resume", "pause-settings", "pause-main-menu"})
        ui.pauseItems.push_back(ui.element(id));
    for (const char* id : {"pause-confirm-cancel", "pause-confirm-return"})
        ui.pauseConfirmItems.push_back(ui.element(id));
    // Tabs and pages are filled in step, so one index names a matching pair: index 2 is the audio
    // tab and the audio page.
    for (const char* name : {"display", "graphics", "audio", "controls", "accessibility"}) {
        ui.settingsTabs.push_back(ui.element(std::string("settings-tab-") + name));
        ui.settingsPages.push_back(ui.element(std::string("settings-page-") + name));
    }
    for (const auto& [name, id] : settingsValueIds())
        ui.settingsValueElements[name] = ui.element(id);
    ui.translations.load(documentPath, std::cerr);
    // Listeners are installed once the caches are complete, since they can then reach every
    // element collected above.
    ui.installListeners();
    ui.document->show(false, true);
    std::fputs("[RuntimeUI] RmlUi initialized\n", stdout);
    std::fflush(stdout);
    return true;
}

// Can be called repeatedly: once the initialized flag is down, only the device binding and the
// last scene are dealt with. The destructor relies on this after an explicit shutdown.
void RuntimeUISystem::shutdown()
{
    // The modules lose their way to the screens before any screen closes.
    if (ModuleWorldDevices::bound() == this)
        ModuleWorldDevices::bind(nullptr);
    if (m_initialized) {
        // The module UI was bound to the context, so it closes while that context still exists.
        ModuleUI::shutdown();
        if (m_implementation) {
            Impl& ui = *m_implementation;
            ui.shutdownUI();
            // These containers hold plain pointers into the document's elements. They are emptied
            // before the context goes, so none is left pointing at a destroyed element.
            ui.projectElements.clear();
            ui.elements.clear();
            ui.menuItems.clear();
            ui.pauseItems.clear();
            ui.pauseConfirmItems.clear();
            ui.settingsTabs.clear();
            ui.settingsPages.clear();
            ui.settingsValueElements.clear();
            ui.settingsElements.clear();
            ui.document = nullptr;
            // The painter was built on the render interface, so it gives up its resources and is
            // destroyed first; the interface goes last of all.
            if (ui.painter)
                ui.painter->release();
            ui.painter.reset();
            ui.context.reset();
            ui.clockStart.reset();
            // The elements that referred to them went with the context.
            while (!ui.listeners.empty())
                ui.listeners.pop_back();
            ui.files.reset();
            ui.renderInterface.reset();
        }
    }
    m_initialized = false;
    if (m_implementation)
        m_implementation->lastScene = nullptr;
}

// Screen 0 means that no screen is open, so any other number counts as modal, as does a modal of
// the module UI.
bool RuntimeUISystem::isModalOpen() const
{
    if (!m_implementation)
        return false;
    return m_implementation->currentScreen != 0 || ModuleUI::hasModal(0);
}

// The result tells whether a texture tier was read from the settings, not whether the UI is ready:
// it is also false when the settings name no tier. It stays true when there is no renderer to pass
// the tier to.
bool RuntimeUISystem::prepareForSceneLoad(GPU::Device* device)
{
    // Every load retries a UI that failed to start and picks up another project's document.
    if (!initialize(device))
        return false;
    m_implementation->endFrontendPresentation();
    // The next scene's front end has yet to draw.
    lower(kFrontendFrameReady);

    // With no project open, the settings path is asked for with an empty name.
    const ProjectView view = openProject();
    const TextureQualityPreload preload
        = readTextureQualityPreload(runtimeSettingsPath(view.project ? view.project->name : std::string()));
    switch (preload.outcome) {
    case TextureQualityPreload::Outcome::Tier:
        if (Renderer* renderer = engineRenderer())
            renderer->quality().beginTextureQualityPreload(preload.tier);
        std::printf("[TextureQuality] preload tier=%d\n", preload.tier);
        std::fflush(stdout);
        return true;
    // Unusable settings are logged and otherwise treated like absent ones, so the load continues
    // without a preload tier.
    case TextureQualityPreload::Outcome::Invalid:
        std::fprintf(stderr, "[TextureQuality] ignored invalid preload settings: %s\n", preload.error.c_str());
        return false;
    case TextureQualityPreload::Outcome::None:
        break;
    }
    return false;
}

void RuntimeUISystem::finishSceneLoad()
{
    if (!m_implementation)
        return;
    // Ends the preload without checking whether one was begun, so callers need not remember what
    // prepareForSceneLoad returned.
    if (Renderer* renderer = engineRenderer())
        renderer->quality().endTextureQualityPreload();
}

// Drops every pointer and id kept from the scene while leaving the document and context alive, so
// the UI can go on with the next scene without being initialized again.
void RuntimeUISystem::releaseSceneReferences()
{
    if (!m_implementation)
        return;
    Impl& ui = *m_implementation;
    ui.lastScene = nullptr;
    ui.shutdownUI();
    ui.chessBoard = {};
    ui.chessActor = 0;
    ui.runtimeScene = nullptr;
    // A later scene may take the address of this one: the player's inventory is looked up again.
    ui.playerInventory.scene = nullptr;
    ui.playerInventory.inventory = {};
    ui.playerInventory.player = 0;
    // The value -1 stands for no slot waiting. Clearing both requests keeps a load or restart
    // asked for in the old scene from being carried out in the next one.
    ui.pendingLoadSlot = -1;
    ui.pendingRestart = false;
    // Every screen hides with the scene it showed over.
    if (!ui.document)
        return;
    // Walks the whole tree with its own stack instead of recursion, so deep nesting costs no call
    // stack. Children are pushed whether or not their parent was visible, and the visiting order
    // does not matter.
    std::vector<Element*> stack {ui.document};
    while (!stack.empty()) {
        Element* element = stack.back();
        stack.pop_back();
        element->setClass("visible", false);
        for (size_t i = 0; i < element->childCount(); ++i)
            stack.push_back(element->child(i));
    }
}

// Gives 0, the same value as no open screen, when there is no implementation.
int32_t RuntimeUISystem::currentScreen() const
{
    return m_implementation ? m_implementation->currentScreen : 0;
}

bool RuntimeUISystem::cursorFree() const
{
    return m_implementation && m_implementation->cursorFree;
}

Document* RuntimeUISystem::document() const
{
    return m_implementation ? m_implementation->document : nullptr;
}

// Gives 0 when there is no implementation, so check it before dividing by it.
float RuntimeUISystem::pixelRatio() const
{
    return m_implementation ? m_implementation->contextSize.pixelRatio : 0.0f;
}

double RuntimeUISystem::playTime() const
{
    return m_implementation ? m_implementation->playTime : 0.0;
}

// Both conditions are needed: the main menu may be the current screen while the front end
// presentation is not active.
bool RuntimeUISystem::frontEndStaged() const
{
    return m_implementation && m_implementation->currentScreen == static_cast<int32_t>(RuntimeScreen::MainMenu)
        && m_implementation->frontendPresentationActive;
}

void RuntimeUISystem::restartScreens()
{
    if (m_implementation)
        m_implementation->shutdownUI();
}

void RuntimeUISystem::passFrontEndEntry()
{
    if (!m_implementation)
        return;
    // The entry is acknowledged first, so the clock value set next is the one that stays.
    m_implementation->acknowledgeFrontendEntry();
    m_implementation->frontendEntryClock = 1.0f;
}

void RuntimeUISystem::showTurkishTexts()
{
    if (!m_implementation)
        return;
    m_implementation->translations.translateTextNodes(m_implementation->document, true);
    m_implementation->translations.turkish = true;
}

// Leaves the snapshot untouched while no render interface exists.
void RuntimeUISystem::collectGpuMemory(GpuMemorySnapshot& snapshot) const
{
    if (!m_implementation || !m_implementation->renderInterface)
        return;
    collectRuntimeUIGpuMemory(m_implementation->renderInterface->gpuResources(), snapshot);
}

void RuntimeUISystem::update(Scene* scene)
{
    if (!m_implementation)
        return;
    Impl& ui = *m_implementation;
    ++ui.updateCount;
    ui.lastScene = scene;
    // The frame runs even before initialization succeeds; the flag is passed along so that the
    // implementation can tell the two cases apart.
    ui.frame(scene, InputManager::getInstance(), Time::s_UnscaledDeltaTime, m_initialized);
}

// Lets the size be settled before drawing. When render then meets a target of the same size,
// sizeContext finds no change and skips the layout.
void RuntimeUISystem::layOut(uint32_t width, uint32_t height)
{
    if (m_initialized && m_implementation && m_implementation->context)
        sizeContext(*m_implementation, width, height);
}

// The two size arguments are ignored; the size comes from the target itself, so layout and drawing
// cannot disagree with the texture being written.
void RuntimeUISystem::render(GPU::CommandBuffer* commandBuffer, GPU::Texture* target, uint32_t, uint32_t)
{
    // Without a pass to encode there is no frame: nothing is sized, drawn or signalled.
    if (!m_initialized || !target || !commandBuffer || !m_implementation || !m_implementation->context)
        return;
    ++m_implementation->renderCount;
    Impl& ui = *m_implementation;
    // Must come before the drawing below, which takes its viewport and frame size from the context
    // size set here.
    sizeContext(ui, target->width(), target->height());
    const auto screen = static_cast<RuntimeScreen>(ui.currentScreen);
    // The blur works on the command buffer and the target directly, so it is recorded before the
    // UI's pass is opened. The UI is then drawn sharp over the blurred scene.
    if (commandBuffer && ui.renderInterface
        && screenBlursBackground(screen, ui.settingsFromGameplay, ui.openDeviceComponentId))
        ui.renderInterface->blurBackground(commandBuffer, target);
    // The frame update laid the context out; only a new target size lays it out again here.
    if (commandBuffer && ui.context && ui.painter && ui.renderInterface) {
        GPU::RenderPassDescriptor pass;
        // Drawn over what the scene left in the target.
        pass.colorAttachments[0].texture = GPU::Ref<GPU::Texture>(GPU::Ref<GPU::Texture>(), target);
        // Loading keeps the scene, and the blur if there was one, beneath the UI; clearing here
        // would erase both.
        pass.colorAttachments[0].loadAction = GPU::LoadAction::Load;
        pass.colorAttachments[0].storeAction = GPU::StoreAction::Store;
        if (GPU::RenderCommandEncoder* encoder = commandBuffer->renderCommandEncoder(pass)) {
            encoder->setViewport({0, 0, static_cast<double>(ui.contextSize.width),
                static_cast<double>(ui.contextSize.height), 0, 1});
            // The interface needs the open encoder and the target's pixel format before the
            // painter issues any drawing. The frame is closed before the encoder, since it draws
            // through it.
            ui.renderInterface->beginFrame(commandBuffer, encoder, static_cast<int32_t>(ui.contextSize.width),
                static_cast<int32_t>(ui.contextSize.height), static_cast<uint32_t>(target->pixelFormat()));
            ui.painter->render(*ui.context);
            ui.renderInterface->endFrame();
            encoder->endEncoding();
        }
    }
    // A document without a main menu never enters the front end, so the first frame drawn over an
    // active scene while the front end is pending ends the wait for it.
    FrontendFrameState frame;
    // The handshake gets a snapshot of the state after drawing, with the screen number read at the
    // start of this call, so it judges the screen that the blur decision was based on.
    frame.documentHasMainMenu = ui.element("runtime-main-menu") != nullptr;
    frame.activeScene = SceneManager::getInstance().getActiveScene() != nullptr;
    frame.frontendEntered = ui.frontendEntered;
    frame.presentationActive = ui.frontendPresentationActive;
    frame.screen = screen;
    runFrontendHandshake(frame);
}

} // namespace Solvarin
