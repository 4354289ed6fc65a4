#pragma once

#include "Physics/Backend/ContactListener.h"

#include <cstdint>
#include <vector>

namespace Solvarin::Spatial {

/// Records the smallest forbidden box id that touched the agent. Owned by one World;
/// runs inside that world's update on the caller's thread.
class ForbiddenContactListener final : public PhysicsBackend::ContactListener {
public:
    /// `forbidden` must be sorted and outlive the listener.
    ForbiddenContactListener(uint32_t agentId, const std::vector<uint32_t>& forbidden);

    void onContactAdded(const PhysicsBackend::ContactEvent& event) override;
    void onContactPersisted(const PhysicsBackend::ContactEvent& event) override;

    /// Applies the contact rule to one touching pair (also used by overlap checks).
    void consider(uint64_t userDataA, uint64_t userDataB, float penetrationDepth);
    /// Recorded forbidden id, 0 when none.
    uint32_t contactEntity() const { return m_contactEntity; }

private:
    void considerOrdered(uint64_t agent, uint64_t other);

    uint32_t m_agentId;
    const std::vector<uint32_t>& m_forbidden;
    uint32_t m_contactEntity = 0;
};

} // namespace Solvarin::Spatial
