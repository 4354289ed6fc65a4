/*
 * New and persisting contacts go through one filter, which tries both orders of the pair and keeps
 * the lowest forbidden id that touched the agent. Nothing here clears that id, so it lasts as long
 * as the listener.
 */
#include "ForbiddenContactListener.h"

#include <algorithm>

namespace Solvarin::Spatial {

ForbiddenContactListener::ForbiddenContactListener(uint32_t agentId, const std::vector<uint32_t>& forbidden)
    : m_agentId(agentId)
    , m_forbidden(forbidden)
{
}

void ForbiddenContactListener::onContactAdded(const PhysicsBackend::ContactEvent& event)
{
    consider(event.userDataA, event.userDataB, event.penetrationDepth);
}

void ForbiddenContactListener::onContactPersisted(const PhysicsBackend::ContactEvent& event)
{
    consider(event.userDataA, event.userDataB, event.penetrationDepth);
}

void ForbiddenContactListener::consider(uint64_t userDataA, uint64_t userDataB, float penetrationDepth)
{
    // Speculative contacts (shapes still apart) do not count.
    if (!(penetrationDepth >= 0.0f)) {
        return;
    }
    considerOrdered(userDataA, userDataB);
    considerOrdered(userDataB, userDataA);
}

void ForbiddenContactListener::considerOrdered(uint64_t agent, uint64_t other)
{
    // Checked before narrowing, or 0x100000002 would pass for box 2.
    if (agent != m_agentId || other > 0xFFFFFFFFu) {
        return;
    }
    const uint32_t id = uint32_t(other);
    if (!std::binary_search(m_forbidden.begin(), m_forbidden.end(), id)) {
        return;
    }
    // Keeping the minimum makes the result independent of the order in which contacts arrive.
    if (m_contactEntity == 0 || id < m_contactEntity) {
        m_contactEntity = id;
    }
}

} // namespace Solvarin::Spatial
