#include "Scene/SceneManager.h"

#include "Scene/Scene.h"

#include <algorithm>

namespace Solvarin {

SceneManager& SceneManager::getInstance()
{
    static SceneManager instance;
    return instance;
}

Scene* SceneManager::createScene(const std::string& name)
{
    m_scenes.push_back(std::make_unique<Scene>(name));
    Scene* scene = m_scenes.back().get();
    if (m_scenes.size() == 1)
        setActiveScene(scene);
    return scene;
}

void SceneManager::destroyScene(Scene* scene)
{
    if (!scene)
        return;
    if (m_activeScene == scene)
        m_activeScene = nullptr;
    auto it
        = std::find_if(m_scenes.begin(), m_scenes.end(), [scene](const auto& s) { return s.get() == scene; });
    if (it != m_scenes.end())
        m_scenes.erase(it);
}

void SceneManager::setActiveScene(Scene* scene)
{
    if (scene == m_activeScene)
        return;
    if (m_activeScene)
        m_activeScene->setActive(false);
    m_activeScene = scene;
    if (scene)
        scene->setActive(true);
}

} // namespace Solvarin
