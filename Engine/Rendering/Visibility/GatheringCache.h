#pragma once

// What gathering keeps between views (Rendering/Visibility/GatheringCache.cpp).
#include "Rendering/Visibility/EntityClassification.h"
#include "Rendering/Visibility/PortalVisibility.h"

#include <cstdint>

namespace Solvarin {

class Scene;

/// The first-person viewmodel answers with the scene they belong to, and what portal visibility keeps
/// between frames. Owned by the `Renderer` (`gatheringCache()`); engine thread only.
class GatheringCache {
public:
    /// The renderer's first-person viewmodel cache (see `prepareForScene`).
    FirstPersonViewmodelCache& firstPersonViewmodelCache() { return m_viewmodelCache; }
    /// Called once per view before gathering: empties the viewmodel cache when `scene` is not the scene of
    /// the previous call (by address and scene UUID), and drops answers of entities that left the scene
    /// once the cache has grown well past the scene's entity count. Null counts as a scene of its own.
    void prepareForScene(const Scene* scene);
    /// Entity boxes and cell memberships portal visibility keeps between frames.
    PortalVisibilityCache& portalVisibilityCache() { return m_portalVisibility; }

private:
    FirstPersonViewmodelCache m_viewmodelCache;
    /// The scene of the last `prepareForScene` (compared, never dereferenced) and its UUID.
    const Scene* m_gatheredScene = nullptr;
    uint64_t m_gatheredSceneUUID = 0;
    bool m_hasGatheredScene = false;
    PortalVisibilityCache m_portalVisibility;
};

} // namespace Solvarin
