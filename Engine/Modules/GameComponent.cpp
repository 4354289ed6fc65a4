#include "Modules/GameComponent.h"

#include <cstdio>
#include <exception>

namespace Solvarin {

GameComponent::GameComponent(std::shared_ptr<const GameComponentType> type)
    : m_type(std::move(type))
{
}

std::string GameComponent::getTypeName() const
{
    return m_type ? m_type->name : std::string();
}

uint32_t GameComponent::lifecyclePhases() const
{
    return m_type ? m_type->lifecyclePhases : 0u;
}

void GameComponent::fault(const std::string& message)
{
    if (m_faulted)
        return;
    m_faulted = true;
    m_faultMessage = message;
    std::fprintf(stderr, "[GameModules] Component %s faulted: %s\n", getTypeName().c_str(), message.c_str());
}

void GameComponent::registerParameters()
{
    if (!m_type || m_faulted)
        return;
    for (const auto& binding : m_type->parameterBindings) {
        bool ok = false;
        try {
            ok = binding && binding(*this);
        } catch (const std::exception& e) {
            fault(e.what());
            return;
        } catch (...) {
            fault("parameter binding raised an unknown error");
            return;
        }
        if (!ok) {
            fault("parameter binding could not be registered");
            return;
        }
    }
}

GameComponentType::Callback GameComponent::beforeAudioPresentationCallback() const
{
    if (!m_type || m_faulted)
        return {};
    return m_type->beforeAudioPresentation;
}

bool GameComponent::update(const GameComponentType::Callback& callback, float dt)
{
    if (m_faulted || !callback)
        return false;
    try {
        callback(*this, dt);
    } catch (const std::exception& e) {
        fault(e.what());
        return false;
    } catch (...) {
        fault("callback raised an unknown error");
        return false;
    }
    return true;
}

} // namespace Solvarin
