// StaticLightingStage::prepareScene: whether a frame may light a scene with its bake. Every baked file the
// bake's lighting needs is loaded before the frame decides how to light, so a file that cannot be read turns
// the whole scene to real-time lighting from its first frame instead of leaving some surfaces dark.
#include "Core/EnvironmentSwitches.h"
#include "Rendering/Lightmaps/StaticLightingStage.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"

#include <unordered_set>

namespace Solvarin {

bool StaticLightingStage::lightmapsReadable(const Scene& scene)
{
    std::unordered_set<std::string> seen;
    const auto readable = [&](const std::string& path) {
        return path.empty() || !seen.insert(path).second || loadNow(path);
    };
    for (const std::unique_ptr<Entity>& owned : scene.getEntities()) {
        const Entity* entity = owned.get();
        if (!entity || !entity->isActiveInHierarchy())
            continue;
        const MeshRenderer* renderer = entity->getComponent<MeshRenderer>();
        if (!renderer || !renderer->isEnabled())
            continue;
        // Skinned draws never sample a lightmap.
        if (const auto* skinned = entity->getComponent<SkinnedMeshRenderer>(); skinned && skinned->isEnabled())
            continue;
        const StaticLightingData& data = renderer->getRenderStaticLighting();
        if (data.staticGeometry && data.lightmapIndex >= 0 && !data.lightmap.empty()
            && (!readable(data.lightmap) || !readable(data.shadowmask)))
            return false;
        for (const StaticLightingSection& section : data.sections)
            if (!readable(section.lightmap) || !readable(section.shadowmask))
                return false;
    }
    return true;
}

bool StaticLightingStage::prepareScene(const Scene& scene)
{
    const SceneStaticLightingSettings& settings = scene.getSettings().staticLighting;
    using Switches = EnvironmentSwitches;
    BakeCheckKey key;
    key.scene = &scene;
    key.sceneName = scene.getName();
    key.generation = m_generation;
    key.enabled = settings.enabled;
    key.lastBakeHash = settings.lastBakeHash;
    key.probeVolume = settings.probeVolume;
    key.probeData = settings.loadableProbeDataPath();
    key.reflections = settings.localReflectionProbes;
    key.reflectionData = settings.loadableReflectionProbeDataPath();
    key.probesSwitchedOff = Switches::isOn(Switches::get(&Switches::disableProbeLighting));
    key.reflectionsSwitchedOff = Switches::isOn(Switches::get(&Switches::disableLocalReflectionProbes));
    if (!m_check || !(m_check->key == key)) {
        BakeCheck check;
        check.key = std::move(key);
        // Lightmaps are read only while the scene's static lighting is on: only then do draws sample them.
        check.usable = !settings.enabled || lightmapsReadable(scene);
        if (check.usable) {
            updateProbeVolume(settings);
            check.usable = m_probeVolume.failedProbeVolumePath.empty() && m_probeVolume.failedReflectionProbePath.empty();
        }
        if (!check.usable) {
            auto unbaked = std::make_shared<SceneStaticLightingSettings>(settings);
            unbaked->enabled = false;
            unbaked->lastBakeHash.clear();
            unbaked->probeVolume = false;
            unbaked->localReflectionProbes = false;
            check.unbaked = std::move(unbaked);
        }
        m_check = std::move(check);
    }
    const bool usable = m_check->usable;
    updateProbeVolume(usable ? settings : *m_check->unbaked);
    return usable;
}

} // namespace Solvarin
