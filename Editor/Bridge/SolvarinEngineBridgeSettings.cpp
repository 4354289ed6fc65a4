// Project and scene settings through the bridge.
#include "Bridge/SolvarinEngineBridge.h"

#include "Assets/Project.h"
#include "Bridge/SettingsDictionaries.h"
#include "Core/Log.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Renderer.h"
#include "Runtime/Engine.h"
#include "Runtime/ProjectManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"

#include <nlohmann/json.hpp>

namespace Solvarin {

nlohmann::json SolvarinEngineBridge::getProjectSettings()
{
    // The project is looked up inside the callback, so the answer belongs to the project current
    // when the callback runs. With none open the caller gets an empty object, not null.
    return performSyncObject([]() -> nlohmann::json {
        const std::shared_ptr<Project> project = ProjectManager::getInstance().getCurrentProject();
        if (!project)
            return nlohmann::json::object();
        return SettingsDictionaries::projectSettingsDictionary(project->settings);
    });
}

// The project file, written at once; not the scene document, so no step.
void SolvarinEngineBridge::setProjectSettings(const nlohmann::json& settings)
{
    performAsync([settings] {
        const std::shared_ptr<Project> project = ProjectManager::getInstance().getCurrentProject();
        if (!project || !settings.is_object())
            return;
        // The dictionary is applied to a copy that starts from the current values, so a setting
        // the dictionary does not change keeps its value, and the project takes over the finished
        // result in one assignment.
        ProjectSettings copy = project->settings;
        SettingsDictionaries::applyProjectSettingsDictionary(settings, copy);
        project->settings = std::move(copy);
        // The edit stays in memory either way; say so when it did not reach the disk.
        if (!project->save())
            Log::error("SolvarinEngineBridge", "Failed to save project settings to " + project->projectFilePath);
    });
}

nlohmann::json SolvarinEngineBridge::getSceneSettings()
{
    return performSyncObject([this]() -> nlohmann::json {
        Scene* scene = SceneManager::getInstance().getActiveScene();
        if (!scene)
            return nlohmann::json::object();
        SceneSettings settings = scene->getSettings();
        if (Renderer* renderer = m_engine ? m_engine->getRenderer() : nullptr) {
            const EnvironmentLighting& lighting = renderer->environment().lighting();
            // A refused sky is not shown, but its text stays for the next save.
            const bool refused = settings.environment.skyboxRefused();
            // Taken before the reported values are copied into the same environment block.
            const std::string sky = settings.environment.skyboxPath;
            SettingsDictionaries::copyReportedEnvironment(lighting.settings(), settings.environment);
            const std::string& source = lighting.getSource();
            settings.environment.skyboxPath = refused ? sky : source.empty() ? std::string("Builtin Sky") : source;
            // This getter also writes: the merged values go back to the scene, so its settings
            // agree with the returned dictionary. Without a renderer the stored settings are
            // returned untouched.
            scene->setSettings(settings);
        }
        return SettingsDictionaries::sceneSettingsDictionary(settings);
    });
}

void SolvarinEngineBridge::setSceneSettings(const nlohmann::json& settings)
{
    performAsync([this, settings] {
        Scene* scene = SceneManager::getInstance().getActiveScene();
        if (!scene || !settings.is_object())
            return;
        // Opened only after the early returns, so a refused call leaves no transaction open; the
        // commit below stands under the same engine test.
        if (m_engine)
            m_engine->beginEditorSceneTransaction("Scene Settings");
        SceneSettings copy = scene->getSettings();
        SettingsDictionaries::applySceneSettingsDictionary(settings, copy);
        scene->setSettings(copy);
        // Runs after the new settings are stored and before the commit, so both fall inside the
        // one transaction.
        scene->applySettings();
        if (m_engine)
            m_engine->commitEditorSceneTransaction();
    });
}

} // namespace Solvarin
