#include "UI/RuntimeUISystem.h"

#include "Modules/ModuleUI.h"

namespace Solvarin {

RuntimeUISystem::RuntimeUISystem(std::unique_ptr<Implementation> implementation)
    : m_implementation(std::move(implementation))
{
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
    m_initialized = true;
    return true;
}

void RuntimeUISystem::shutdown()
{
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
    return m_initialized && device != nullptr;
}

void RuntimeUISystem::releaseSceneReferences()
{
    if (m_implementation)
        m_implementation->lastScene = nullptr;
}

void RuntimeUISystem::collectGpuMemory(RuntimeGpuMemory& snapshot) const
{
    snapshot = RuntimeGpuMemory {};
}

void RuntimeUISystem::update(Scene* scene)
{
    if (!m_implementation)
        return;
    ++m_implementation->updateCount;
    m_implementation->lastScene = scene;
}

void RuntimeUISystem::render(GPU::CommandBuffer* /*commandBuffer*/, GPU::Texture* target, uint32_t, uint32_t)
{
    if (!m_initialized || !target || !m_implementation)
        return;
    ++m_implementation->renderCount;
}

} // namespace Solvarin
