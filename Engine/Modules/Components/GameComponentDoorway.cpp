// The doorway of a module component as creature navigation and the renderer's portal visibility see it:
// the cached passage state and the navigation questions, all answered through the doorway role.
#include "Modules/Components/GameComponent.h"

#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Entity.h"

namespace Solvarin {
namespace {

constexpr const char* kVisibilityParameter = "doorway.visibility_open";
// An open fraction at or below this counts as closed for visibility.
constexpr float kVisibilityOpenFraction = 0.002f;

} // namespace

bool GameComponent::hasDoorway() const
{
    return hasModuleInstance() && !m_instanceDestroyed && m_type->doorway.describe
        && m_type->doorway.request;
}

// Asks the module once and keeps the answer, so that passageVisibility can be answered from the
// cache. A failed description only marks the cache invalid; the old state stays in it and must not
// be read without testing valid.
void GameComponent::refreshDoorway()
{
    if (!hasDoorway())
        return;
    SVDoorwayState state {};
    m_doorwayCache.valid = describeDoorway(state);
    if (!m_doorwayCache.valid)
        return;
    m_doorwayCache.state = state;
    float parameter = 0.0f;
    // The module's parameter decides only if it is exactly 0 or 1. With 0.5, or no parameter, the
    // open fraction decides: 0.002 is closed and 0.01 is open.
    if (readParameter(kVisibilityParameter, parameter) && (parameter == 0.0f || parameter == 1.0f))
        m_doorwayCache.visibilityOpen = parameter == 1.0f;
    else
        m_doorwayCache.visibilityOpen = state.openFraction > kVisibilityOpenFraction;
}

uint32_t GameComponent::passageVisibility() const
{
    if (!hasDoorway())
        return 0;
    const bool open
        = m_doorwayCache.valid && m_doorwayCache.visibilityOpen && isEnabled() && !isRemovalPending();
    // A closed doorway still sets the reporting bit, which sets it apart from the 0 of a component
    // without a doorway.
    return kPassageReportsState | (open ? kPassageOpen : 0u);
}

bool GameComponent::actsAsDoor() const
{
    return hasDoorway();
}

bool GameComponent::navigationAvailable() const
{
    Entity* entity = getEntity();
    return entity && GameModules::doorway({handleFor(entity), getInstanceId()}) == this;
}

// A doorway that cannot be described counts as locked. The questions below fail the same way,
// towards closed: not fully open, fraction 0, no leaves.
bool GameComponent::navigationLocked()
{
    SVDoorwayState state {};
    return !describeDoorway(state) || state.locked != 0;
}

bool GameComponent::navigationFullyOpen()
{
    SVDoorwayState state {};
    return describeDoorway(state) && state.fullyOpen != 0;
}

float GameComponent::navigationOpenFraction()
{
    SVDoorwayState state {};
    return describeDoorway(state) ? state.openFraction : 0.0f;
}

std::pair<Entity*, Entity*> GameComponent::navigationLeaves()
{
    SVDoorwayState state {};
    if (!describeDoorway(state))
        return {nullptr, nullptr};
    return {ModuleHost::resolveWritable(state.firstLeaf), ModuleHost::resolveWritable(state.secondLeaf)};
}

bool GameComponent::requestNavigationOpen(Entity* opener)
{
    // A request without an opener is sent with handle 0.
    return requestDoorway(opener ? handleFor(opener) : 0);
}

} // namespace Solvarin
