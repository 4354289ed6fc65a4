// A pending load: a slot's scene rebuilt from the base scene, its runtime state and then its quests.
#include "Runtime/SaveGameSystem.h"

#include "Assets/PakArchive.h"
#include "Assets/Project.h"
#include "Core/Json/JsonErrorText.h"
#include "Runtime/ProjectManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneSerializer.h"

#include <cstdio>
#include <exception>
#include <filesystem>

#include <nlohmann/json.hpp>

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
    // A backup that is not there has nothing to say: the slot file's reason stands. Either way the line
    // names the file it speaks of, as the load list's line does.
    std::error_code ec;
    std::filesystem::path failed = slotPath(index);
    if (!backupError.empty()
        && std::filesystem::exists(std::filesystem::symlink_status(backupPath(index), ec))) {
        error = backupError;
        failed = backupPath(index);
    }
    if (const std::string damage = saveFileDamage(failed, error); !damage.empty())
        error = "Cannot read " + failed.string() + ": " + damage;
    return false;
}

std::string SaveGameSystem::baseScenePath(
    const LoadedSaveGame& save, const std::string& startupScenePath, std::string& error) const
{
    error.clear();
    const auto project = ProjectManager::getInstance().getCurrentProject();
    const std::string& saved = save.metadata.scenePath;
    if (saved.empty() || !project) {
        if (saved.empty() && !startupScenePath.empty()) {
            std::printf("[SaveGame] Save names no scene file; continuing in the startup scene %s\n",
                startupScenePath.c_str());
            std::fflush(stdout);
        }
        return startupScenePath;
    }
    // The reader let through only a relative path without "." or ".." parts, so it stays in the project. A
    // cooked build keeps its scenes in the content pak.
    const std::filesystem::path file = std::filesystem::path(project->rootPath) / saved;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec) && !PakArchive::contains(file)) {
        error = "Saved scene " + saved + " is gone";
        return {};
    }
    return file.lexically_normal().string();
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
    // A readable snapshot that restores nothing was taken in another scene.
    const std::string mismatch = "Save's scene snapshot does not match scene " + baseScenePath;
    try {
        loaded = SceneSerializer::LoadScene(scene, baseScenePath);
        // The base file's own name would replace the save's; its path is what the next save names.
        if (loaded) {
            scene->setName(name);
            scene->setFilePath(baseScenePath);
        }
        if (!loaded)
            error = "Base scene could not be loaded";
        else if (!SceneSerializer::ApplyRuntimeSaveState(scene, save.sceneSnapshot))
            error = mismatch;
        else
            // Quests last: a scene that failed leaves the quest state as it was.
            restored = restoreQuests(save, error);
    } catch (const std::exception& e) {
        // A base scene the reader stopped in is named with the reader's reason.
        if (!loaded)
            error = "Base scene could not be loaded: " + baseScenePath + ": " + jsonErrorText(e.what());
        else if (dynamic_cast<const nlohmann::json::parse_error*>(&e))
            error = "Save holds an unreadable scene snapshot";
        else
            error = mismatch;
    }
    if (!restored) {
        manager.destroyScene(scene);
        return nullptr;
    }
    return scene;
}

} // namespace Solvarin
