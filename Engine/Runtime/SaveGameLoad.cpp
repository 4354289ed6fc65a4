// A pending load: a slot's scene rebuilt from the base scene, its runtime state and then its quests.
#include "Runtime/SaveGameSystem.h"

#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneSerializer.h"

#include <exception>

namespace Solvarin {

namespace {

// The slot's own file, else its backup; the backup's error wins when it has one.
bool readSlotOrBackup(const SaveGameSystem& saves, int index, LoadedSaveGame& save, std::string& error)
{
    if (saves.readSave(saves.slotPath(index), save, error))
        return true;
    std::string backupError;
    if (saves.readSave(saves.backupPath(index), save, backupError)) {
        save.metadata.fromBackup = true;
        error.clear();
        return true;
    }
    if (!backupError.empty())
        error = backupError;
    return false;
}

} // namespace

Scene* SaveGameSystem::loadSlot(int index, const std::string& baseScenePath, LoadedSaveGame& save, std::string& error) const
{
    error.clear();
    if (index < 0 || index > 2) {
        error = "Invalid save slot";
        return nullptr;
    }
    if (!readSlotOrBackup(*this, index, save, error))
        return nullptr;

    auto& manager = SceneManager::getInstance();
    Scene* scene = manager.createScene(save.metadata.sceneName.empty() ? "Loaded Game" : save.metadata.sceneName);
    scene->setActive(false);
    bool loaded = false;
    bool restored = false;
    try {
        loaded = SceneSerializer::LoadScene(scene, baseScenePath);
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
