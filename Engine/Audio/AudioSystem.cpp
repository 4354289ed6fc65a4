#include "Audio/AudioSystem.h"

#include "Core/Entity.h"
#include "Core/Transform.h"
#include "Scene/Components/Camera.h"

#include <utility>

namespace Solvarin {

AudioSystem& AudioSystem::getInstance()
{
    static AudioSystem instance;
    return instance;
}

bool AudioSystem::initialize()
{
    m_lastError = "Audio backend disabled (SVDK_ENABLE_FMOD=0)";
    m_initialized = false;
    return false;
}

void AudioSystem::shutdown()
{
    m_studioBankCatalog.reset();
    m_initialized = false;
}

void AudioSystem::setProjectAssetsPath(const std::string& path)
{
    m_projectAssetsPath = path;
}

void AudioSystem::setStudioBankCatalog(std::shared_ptr<const ModuleAudioBanks::Catalog> catalog)
{
    m_studioBankCatalog = std::move(catalog);
}

void AudioSystem::updateListenerFromCamera(const Camera* camera)
{
    const Entity* entity = camera ? camera->getEntity() : nullptr;
    if (!entity || !entity->getTransform())
        return;
    m_listenerPosition = entity->getTransform()->getPosition();
    m_listenerRotation = entity->getTransform()->getRotation();
}

} // namespace Solvarin
