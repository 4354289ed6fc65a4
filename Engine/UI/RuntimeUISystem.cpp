#include "UI/RuntimeUISystem.h"

#include "Core/EnvironmentSwitches.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/Memory/GpuMemorySnapshot.h"
#include "UI/ModuleUI.h"
#include "Scene/InputManager.h"
#include "Scene/SceneManager.h"

namespace Solvarin {

namespace {

// The signals to the player window live in the process-wide switch store, which every thread reads and
// writes under its lock; presence is the signal, "1" the text.
constexpr const char* kFrontendFrameReady = "SOLVARIN_RUNTIME_FRONTEND_FRAME_READY";
constexpr const char* kCursorFree = "SOLVARIN_RUNTIME_CURSOR_FREE";

void raise(const char* name)
{
    EnvironmentSwitches::setValue(name, std::string("1"));
}

void lower(const char* name)
{
    if (EnvironmentSwitches::valueOf(name))
        EnvironmentSwitches::setValue(name, std::nullopt);
}

} // namespace

RuntimeUISystem::RuntimeUISystem(std::unique_ptr<Implementation> implementation)
    : m_implementation(std::move(implementation))
{
    ModuleUI::install();
}

RuntimeUISystem::~RuntimeUISystem()
{
    shutdown();
}

bool RuntimeUISystem::initialize(GPU::Device* device)
{
    // The UI draws through the GPU layer; without a device there is nothing to draw with.
    if (!device || !m_implementation)
        return false;
    if (!m_implementation->whiteTexture) {
        auto white = device->newTexture(GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA8Unorm, 1, 1, false));
        if (white) {
            const uint8_t texel[4] = {255, 255, 255, 255};
            white->replaceRegion(GPU::Region::make2D(0, 0, 1, 1), 0, texel, 4);
            white->setLabel("UI white");
        }
        m_implementation->whiteTexture = white;
        m_implementation->gpuResources.whiteTexture = white.get();
    }
    m_initialized = true;
    return true;
}

void RuntimeUISystem::shutdown()
{
    if (m_initialized) {
        lower(kFrontendFrameReady);
        lower(kCursorFree);
    }
    m_initialized = false;
    if (m_implementation)
        m_implementation->lastScene = nullptr;
}

bool RuntimeUISystem::isModalOpen() const
{
    if (!m_implementation)
        return false;
    return m_implementation->currentScreen != 0 || ModuleUI::hasModal(0);
}

bool RuntimeUISystem::prepareForSceneLoad(GPU::Device* device)
{
    if (!m_initialized || !device)
        return false;
    // The next scene's front end has yet to draw.
    lower(kFrontendFrameReady);
    return true;
}

void RuntimeUISystem::releaseSceneReferences()
{
    if (m_implementation)
        m_implementation->lastScene = nullptr;
}

void RuntimeUISystem::collectGpuMemory(GpuMemorySnapshot& snapshot) const
{
    if (!m_initialized || !m_implementation)
        return;
    collectRuntimeUIGpuMemory(m_implementation->gpuResources, snapshot);
}

void RuntimeUISystem::update(Scene* scene)
{
    if (!m_implementation)
        return;
    ++m_implementation->updateCount;
    m_implementation->lastScene = scene;
    // Module documents take host input only while one of them is modal; gameplay UI shows while no
    // screen or modal document covers it.
    if (ModuleUI::hasModal())
        ModuleUI::processInput(InputManager::getInstance());
    ModuleUI::setGameplayVisibility(scene, scene && !isModalOpen());
    // A modal screen or document needs the pointer free of the game's capture.
    if (m_initialized) {
        if (isModalOpen())
            raise(kCursorFree);
        else
            lower(kCursorFree);
    }
}

void RuntimeUISystem::render(GPU::CommandBuffer* /*commandBuffer*/, GPU::Texture* target, uint32_t, uint32_t)
{
    if (!m_initialized || !target || !m_implementation)
        return;
    ++m_implementation->renderCount;
    m_implementation->contextSize.update(target->width(), target->height());
    // No document with a main menu is loaded yet, so the first frame drawn over an active scene while
    // the front end is pending ends the wait for it.
    FrontendFrameState frame;
    frame.activeScene = SceneManager::getInstance().getActiveScene() != nullptr;
    frame.screen = static_cast<RuntimeScreen>(m_implementation->currentScreen);
    runFrontendHandshake(frame);
}

} // namespace Solvarin
