#pragma once

#include "UI/Runtime/RuntimeUIState.h"

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Core/UUID.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Solvarin {

class Element;
class Entity;
class Material;
class Transform;

/// The front end: the title prompt, the main menu, the load-game list over the save slots, the ways from the
/// menu into play (new game, continue, load, restart), and the stage that presents the scene behind the menu.
struct FrontEndScreen : virtual RuntimeUIState {
    /// The main-menu selection; whether a save exists (continue needs one), whether a slot holds a file that
    /// does not read (load shows it as damaged), and the damage each slot's line last reported.
    int32_t mainMenuSelection = 0;
    bool hasSaveGame = false;
    bool hasDamagedSave = false;
    std::string reportedSaveDamage[3];
    /// A new game waiting for the textures in flight, with the element and markup its wait replaced.
    bool pendingNewGame = false;
    Element* newGameWaitElement = nullptr;
    std::string newGameWaitRml;
    /// The session action a restart starts with, and the load or restart the frame pass carries out.
    std::string pendingSessionAction;
    int32_t pendingLoadSlot = -1;
    bool pendingRestart = false;

    void enterFrontend() override;
    void updateFrontendTitle(float dt) override;
    void mainMenuInput(Scene* scene, const ScreenKeys& keys) override;
    void loadGameInput(Scene* scene, const ScreenKeys& keys) override;
    void selectMainMenuItem(int index) override;
    void activateMainMenuItem(int index) override;
    virtual void acknowledgeFrontendEntry();
    void refreshMainMenuSaveState() override;
    bool mainMenuSaveExists() const override { return hasSaveGame; }
    /// The entry is enabled: continue with a save, load with a save or a damaged slot, the others always.
    bool mainMenuEntryEnabled(size_t index) const;
    virtual void showLoadGame();
    void closeLoadGame() override;
    void queueLoadSlot(int slot) override;
    void queueRestart(std::string sessionAction) override;
    bool performPendingLoad(Scene* scene) override;
    bool performPendingRestart(Scene* scene) override;
    /// Starts the new game: plays the scene behind the menu on the first visit, else restarts.
    virtual void finishNewGameFromFrontend();
    void finishWaitingNewGame() override;
    void dropPendingRestart() override { pendingRestart = false; }
    void forgetFrontendSession() override;
    /// Texture-quality reloads the engine renderer's loader has queued; 0 without a renderer or loader.
    virtual size_t queuedTextureReloads() const;
    bool texturesInFlight() const override;
    void pumpTextureReloads(uint32_t budget) override;

    // The stage.
    /// The presentation stages the scene behind the front end.
    bool frontendPresentationActive = false;
    /// What the presentation moved, to be put back by `endFrontendPresentation`: the staged scene, the moved
    /// camera's entity, its local pose and field of view, and what the rain, the flame and the hidden player
    /// changed. Entities are kept by UUID, so one destroyed meanwhile is simply not restored.
    struct FrontendStage {
        Scene* scene = nullptr;
        std::string cameraEntity;
        float savedPosition[3] = {0, 0, 0};
        float savedRotation[4] = {0, 0, 0, 1};
        float savedFieldOfView = 0.0f;
        /// Presentation clock; the menu pose the camera sways about (only when the menu camera has a `Camera`).
        float clock = 0.0f;
        bool sway = false;
        Math::Vector3 basePosition {0, 0, 0};
        Math::Quaternion baseRotation {};
        /// The rain source, its saved volume and the second voice hiding the loop seam.
        UUID rain {0};
        UUID rainVoice {0};
        float rainSavedVolume = 0.0f;
        float crossfadeClock = 0.0f;
        bool crossfading = false;
        bool rainIsCurrent = true;
        bool rainEstablished = false;
        bool themePlaying = false;
        float themeClock = 0.0f;
        /// Module entity handles of the rain surface and the weather, and the weather's session.
        uint64_t rainSurface = 0;
        uint64_t weather = 0;
        bool weatherSessionFound = false;
        SVComponentHandle weatherSession {};
        /// The flame, its first material's saved emission and flag, its saved local position and scale.
        UUID flame {0};
        std::shared_ptr<Material> flameMaterial;
        Math::Vector3 savedEmission {0, 0, 0};
        float savedEmissionStrength = 0.0f;
        bool savedAppearanceFlag = false;
        Math::Vector3 savedFlamePosition {0, 0, 0};
        Math::Vector3 savedFlameScale {1, 1, 1};
        UUID candle {0};
        float flicker = 1.0f;
        /// Renderers hidden with the player (entity, saved `visibleInCamera`) and the animated renderers.
        std::vector<std::pair<UUID, bool>> hidden;
        std::vector<UUID> animated;
    } frontendStage;
    void updateFrontendPresentation(Scene* scene) override;
    void endFrontendPresentation() override;
    /// Puts back what the stage changed (weather, rain, flame, camera, hidden renderers) and destroys the
    /// entities it created.
    void restoreFrontendStage();
    /// Starts the rain, flame, hidden-player and animated parts of the stage; the per-frame step of an
    /// active stage (`dt` already clamped).
    void startFrontendStageExtras(Scene* scene);
    void tickFrontendStage(Scene* scene, float dt);
    /// Hides every `MeshRenderer` of the tree under `transform`, saving its `visibleInCamera`; null: nothing.
    void hideFrontendPlayerVisuals(Transform* transform);
    /// Adds each enabled `SkinnedMeshRenderer` with a clip under `transform` to the animated list.
    void collectFrontendTreeRenderers(Transform* transform);
    /// The second rain voice "Frontend Rain Seam Crossfade" at `entity`'s position (only with a rain source).
    void createFrontendRainCrossfadeVoice(Scene* scene, Entity* entity);
};

} // namespace Solvarin
