/*
 * Runs a component's presentation session through one function: phase 0 begins it, 1 ticks it and
 * 2 ends it. m_presentationActive remembers an open session. Permission is checked before a begin
 * or tick and again after the callback, which may itself have disabled or removed the component.
 */
#include "Modules/Components/GameComponent.h"

#include "Modules/Components/GameComponentCall.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <cmath>
#include <cstring>

namespace Solvarin {

namespace {

constexpr float kMaxSessionStep = 1000000.0f;

} // namespace

bool GameComponent::hasPresentation(const char* name) const
{
    return name && hasModuleInstance() && !m_instanceDestroyed && !isRemovalPending()
        && !m_type->presentationSessionName.empty() && m_type->presentationSessionName == name;
}

bool GameComponent::presentationAllowed() const
{
    Entity* entity = getEntity();
    return entity && !m_instanceDestroyed && !isRemovalPending() && isEnabled()
        && entity->isActiveInHierarchy() && ModuleHost::resolveWritable(handleFor(entity)) == entity;
}

bool GameComponent::presentation(int phase, uint64_t argument, float dt)
{
    Scene* scene = getEntity() ? getEntity()->getScene() : nullptr;
    if (!hasModuleInstance() || m_type->presentationSessionName.empty() || !scene || !ModuleHost::onOwnerThread()
        || m_inPresentationCallback || phase < 0 || phase > 2 || m_busy)
        return false;
    SVSessionStepFn callback = nullptr;
    if (phase == 2) {
        // Ending a closed session succeeds without a callback, so fault and the hooks can ask for
        // it unconditionally.
        if (!m_presentationActive)
            return true;
        callback = m_type->session.end;
    } else {
        if (!presentationAllowed())
            return false;
        if (phase == 1) {
            if (!m_presentationActive || !std::isfinite(dt) || dt < 0.0f || dt > kMaxSessionStep)
                return false;
            callback = m_type->session.tick;
        } else {
            if (m_presentationActive)
                return true;
            // Set before begin runs, so a begin that fails is still followed by an end.
            m_presentationActive = true;
            callback = m_type->session.begin;
        }
    }
    // Removals and creations the callback asks for wait until the component is no longer touched.
    const Scene::IterationScope bracket(*scene);
    m_inPresentationCallback = true;
    // Cleared before the end callback, so if that fails, the nested end below returns at once
    // instead of recursing.
    if (phase == 2)
        m_presentationActive = false;
    bool polledFault = false;
    const bool called = callGuarded("Presentation session callback failed", false, [&] {
        // A step's answer is not read: a session runs while the component can run it.
        if (callback)
            callback(m_instance, argument, dt);
        polledFault = m_type->descriptor.poll && m_type->descriptor.poll(m_instance) != 0;
    });
    if (called && polledFault)
        fault("Presentation session callback failed");
    // Must be cleared before the nested calls below, which would otherwise be refused.
    m_inPresentationCallback = false;
    if (!called || polledFault) {
        presentation(2, 0, 0.0f);
        return false;
    }
    const bool allowed = presentationAllowed();
    if (m_presentationActive && !allowed)
        presentation(2, 0, 0.0f);
    return phase == 2 || allowed;
}

} // namespace Solvarin
