/*
 * Ties the cached viewmodel answers to one scene and bounds how many of them pile up.
 */
#include "Rendering/Visibility/GatheringCache.h"

#include "Core/UUID.h"
#include "Rendering/Renderer.h"
#include "Scene/Scene.h"

#include <iterator>

namespace Solvarin {

GatheringCache& Renderer::gatheringCache()
{
    return m_gathering.get();
}

void GatheringCache::prepareForScene(const Scene* scene)
{
    const uint64_t sceneUUID = scene ? scene->getUUID().value() : 0;
    // A new scene can be allocated at a destroyed one's address, so the UUID is compared too. The
    // flag makes the first call record its scene even when that is null.
    if (!m_hasGatheredScene || scene != m_gatheredScene || sceneUUID != m_gatheredSceneUUID) {
        m_viewmodelCache.clear();
        m_gatheredScene = scene;
        m_gatheredSceneUUID = sceneUUID;
        m_hasGatheredScene = true;
        return;
    }
    // Answers stay for the scene's lifetime, so entities spawned and destroyed all along would pile up.
    const size_t entityCount = scene ? scene->getEntities().size() : 0;
    // With 100 entities the sweep waits for more than 264 answers, sparing most views a lookup per
    // answer.
    if (m_viewmodelCache.size() <= 2 * entityCount + 64)
        return;
    for (auto it = m_viewmodelCache.begin(); it != m_viewmodelCache.end();) {
        const bool live = scene && scene->findEntity(it->first);
        it = live ? std::next(it) : m_viewmodelCache.erase(it);
    }
}

} // namespace Solvarin
