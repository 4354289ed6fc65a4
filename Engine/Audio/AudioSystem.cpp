#include "Audio/AudioSystem.h"

#include "Core/Entity.h"
#include "Core/Transform.h"
#include "Scene/Components/Camera.h"

#include <cctype>
#include <utility>

namespace Solvarin {

AudioSystem& AudioSystem::getInstance()
{
    static AudioSystem instance;
    return instance;
}

const char* AudioSystem::audioBusToString(AudioBus bus)
{
    switch (bus) {
    case AudioBus::Master:
        return "Master";
    case AudioBus::Vocal:
        return "Vocal";
    case AudioBus::Music:
        return "Music";
    case AudioBus::Ambience:
        return "Ambience";
    case AudioBus::UI:
        return "UI";
    case AudioBus::SFX:
        break;
    }
    return "SFX";
}

AudioBus AudioSystem::audioBusFromString(const std::string& name)
{
    std::string lower = name;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "master")
        return AudioBus::Master;
    if (lower == "vocal" || lower == "voice")
        return AudioBus::Vocal;
    if (lower == "music")
        return AudioBus::Music;
    if (lower == "ambience" || lower == "ambient")
        return AudioBus::Ambience;
    if (lower == "ui")
        return AudioBus::UI;
    return AudioBus::SFX;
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
