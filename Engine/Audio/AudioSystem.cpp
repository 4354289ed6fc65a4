#include "Audio/AudioSystem.h"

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

} // namespace Solvarin
