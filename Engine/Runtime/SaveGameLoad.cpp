// A pending load: a slot's scene rebuilt from the base scene, its runtime state and then its quests.
#include "Runtime/SaveGameSystem.h"

#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneSerializer.h"

#include <exception>

namespace Solvarin {

bool SaveGameSystem::readSlot(int index, LoadedSaveGame& save, std::string& error) const
{
    error.clear();
    if (index < 0 || index > 2) {
        error = "Invalid save slot";
        return false;
    }
    if (readSave(slotPath(index), save, error))
        return true;
    std::string backupError;
    if (readSave(backupPath(index), save, backupError)) {
        save.metadata.fromBackup = true;
        error.clear();
        return true;
    }
    if (!backupError.empty())
        error = backupError;
    return false;
}

Scene* SaveGameSystem::loadSlot(int index, const std::string& baseScenePath, LoadedSaveGame& save, std::string& error) const
{
    return readSlot(index, save, error) ? restoreSlot(save, baseScenePath, error) : nullptr;
}

Scene* SaveGameSystem::restoreSlot(const LoadedSaveGame& save, const std::string& baseScenePath, std::string& error) const
{
    error.clear();
    auto& manager = SceneManager::getInstance();
    const std::string name = save.metadata.sceneName.empty() ? "Loaded Game" : save.metadata.sceneName;
    Scene* scene = manager.createScene(name);
    scene->setActive(false);
    bool loaded = false;
    bool restored = false;
    try {
        loaded = SceneSerializer::LoadScene(scene, baseScenePath);
        // The base file's own name would replace the save's.
        if (loaded)
            scene->setName(name);
        if (!loaded)
            error = "Base scene could not be loaded";
        else if (!SceneSerializer::ApplyRuntimeSaveState(scene, save.sceneSnapshot))
            error = "Save holds an unreadable scene snapshot";
        else
            // Quests last: a scene that failed leaves the quest state as it was.
            restored = restoreQuests(save, error);
    } catch (const std::exception&) {
        error = loaded ? "Save holds an unreadable scene snapshot" : "Base scene could not be loaded";
    }
    if (!restored) {
        manager.destroyScene(scene);
        return nullptr;
    }
    return scene;
}

} // namespace Solvarin
