/*
 * Fills two tables of callbacks through which the runtime UI reaches saves, scenes, quests and
 * player health. The lambdas capture nothing and fetch the singletons when called, so the tables
 * hold no game state of their own. Results are copied into the UI's view types. Loading a slot
 * passes through three steps, reading the save, choosing its base scene and restoring it, and the
 * result records which step stopped it.
 */
#include "Runtime/SaveGameSlots.h"

#include "Runtime/SaveGameSystem.h"
#include "Core/Json/JsonErrorText.h"
#include "Core/Log.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Damage/HealthAccess.h"
#include "Gameplay/Quests/QuestSystem.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneSerializer.h"

#include <exception>

namespace Solvarin {

// The runtime UI's save slots over the save system.
RuntimeUISystem::SaveSlots saveGameSlotsForUI()
{
    RuntimeUISystem::SaveSlots slots;
    slots.metadata = [](int slot) {
        const SaveSlotMetadata data = SaveGameSystem::getInstance().getSlotMetadata(slot);
        RuntimeUISystem::SaveSlotView view;
        view.exists = data.valid;
        view.fromBackup = data.fromBackup;
        view.playTimeSeconds = data.playTimeSeconds;
        view.savedAtUTC = data.savedAtUTC;
        view.location = data.location;
        view.sceneName = data.sceneName;
        view.damagedFile = data.damagedFile.string();
        view.damage = data.damage;
        return view;
    };
    slots.latest = [] { return SaveGameSystem::getInstance().latestSlot(); };
    slots.slotPath = [](int slot) { return SaveGameSystem::getInstance().slotPath(slot); };
    slots.backupPath = [](int slot) { return SaveGameSystem::getInstance().backupPath(slot); };
    slots.load = [](int slot, const std::string& base) {
        RuntimeUISystem::SaveSlotLoad result;
        LoadedSaveGame save;
        const SaveGameSystem& saves = SaveGameSystem::getInstance();
        // Failures stay distinguishable: `readFailed` for an unreadable slot, `noBaseScene` for a
        // missing base scene, and a null `scene` with neither flag when the restore itself failed.
        if (!saves.readSlot(slot, save, result.error)) {
            result.readFailed = true;
            return result;
        }
        // Set before the scene steps, so the play time is filled in even when one of them fails.
        result.playTimeSeconds = save.metadata.playTimeSeconds;
        // `base` is the fallback for a save that names no scene, or when no project is open. If it
        // is empty too, the path comes back empty with no error text; a named scene that is gone
        // does set the error.
        const std::string scenePath = saves.baseScenePath(save, base, result.error);
        if (scenePath.empty()) {
            result.noBaseScene = true;
            return result;
        }
        result.scene = saves.restoreSlot(save, scenePath, result.error);
        return result;
    };
    slots.loadScene = [](const std::string& path, const std::string& name) -> Scene* {
        SceneManager& scenes = SceneManager::getInstance();
        Scene* scene = scenes.createScene(name);
        // Made inactive before loading, so a partly read scene is not an active one. Nothing here
        // activates it afterwards; that is left to the caller.
        scene->setActive(false);
        bool loaded = false;
        try {
            loaded = SceneSerializer::LoadScene(scene, path);
        } catch (const std::exception& e) {
            // The restart itself says nothing: the one line with the file and the reader's reason.
            Log::error("SaveGame", "New game scene could not be loaded: " + path + ": " + jsonErrorText(e.what()));
        }
        // Reached both when the loader returns false and when it throws. The scene was already
        // created in the manager, so it has to be destroyed there.
        if (!loaded) {
            scenes.destroyScene(scene);
            return nullptr;
        }
        // The file's own name would replace it; its path is what a save of the new game names.
        scene->setName(name);
        scene->setFilePath(path);
        return scene;
    };
    slots.restartQuests = [] { QuestSystem::getInstance().restartRuntime(); };
    slots.save = [](int slot, Scene* scene, const std::string& location, double playTime, std::string& error) {
        // Receives the slot's metadata for `saveSlot` and is then dropped; the caller gets just
        // the return value and `error`.
        SaveSlotMetadata written;
        return SaveGameSystem::getInstance().saveSlot(slot, scene, location, playTime, written, error);
    };
    return slots;
}

RuntimeUISystem::GameplaySources gameplaySourcesForUI()
{
    RuntimeUISystem::GameplaySources sources;
    sources.questRevision = [] { return static_cast<uint64_t>(QuestSystem::getInstance().getRevision()); };
    sources.questHUD = [] {
        const QuestHUDState state = QuestSystem::getInstance().getHUDState();
        RuntimeUISystem::QuestHUDView view;
        view.active = state.active;
        view.questId = state.questId;
        view.questTitle = state.questTitle;
        view.objectiveTitle = state.objectiveTitle;
        view.objectiveDescription = state.objectiveDescription;
        view.progress = state.progress;
        view.required = state.requiredCount;
        view.list = state.mapLocations;
        return view;
    };
    sources.consumeQuestNotification = [](std::string& heading, std::string& text) {
        QuestNotification notification;
        // On false, `heading` and `text` keep what the caller had in them.
        if (!QuestSystem::getInstance().consumeNotification(notification))
            return false;
        heading = std::move(notification.heading);
        text = std::move(notification.text);
        return true;
    };
    sources.playerHealth = [](Scene* scene) -> std::optional<std::pair<float, bool>> {
        if (!scene)
            return std::nullopt;
        Health* found = nullptr;
        for (const auto& entity : scene->getEntities()) {
            Health* health = entity ? HealthAccess::direct(entity.get()) : nullptr;
            if (!health)
                continue;
            // An entity with both health and a first-person controller wins and ends the search.
            // With a crate listed before the player, the crate is held as a fallback until the
            // player replaces it.
            if (entity->getComponent<FirstPersonController>()) {
                found = health;
                break;
            }
            // Without such a player, the first entity with health stands in; later ones do not
            // replace it.
            if (!found)
                found = health;
        }
        if (!found)
            return std::nullopt;
        const float maximum = found->getMaxHealth();
        // 30 of 120 gives 0.25. A maximum of 0.001 or less reports 1.0, which avoids dividing by
        // zero. The fraction is not clamped here, and death is reported separately.
        const float fraction = maximum > 0.001f ? found->getCurrentHealth() / maximum : 1.0f;
        return std::make_pair(fraction, found->isDead());
    };
    return sources;
}

} // namespace Solvarin
