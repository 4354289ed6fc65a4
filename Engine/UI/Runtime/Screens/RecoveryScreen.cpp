// The game module's recovery service: what happens when the player dies, continue from the latest save or restart.
#include "UI/Runtime/Screens/RecoveryScreen.h"

#include "Assets/Project.h"
#include "Core/EnvironmentSwitches.h"
#include "Modules/Services/Interactions/FunMode.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "UI/Runtime/RuntimeScreen.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {

namespace {

// The reset record: full health, flags of 16 alone, everything else zero. The per-frame record in
// updateRecoveryService uses only bits 1, 2, 4 and 8, so the two never look alike.
SVRecoveryServiceInput recoveryResetRecord()
{
    SVRecoveryServiceInput input {};
    input.healthFraction = 1.0f;
    input.flags = 16;
    return input;
}

} // namespace

// Owner and service are cleared first, so every early return leaves the screen unbound and
// recoveryServiceLive answers false.
void RecoveryScreen::bindRecoveryService(Scene* scene)
{
    recovery.owner = 0;
    recovery.service = nullptr;
    const ProjectView view = RuntimeUISystem::openProject();
    if (!view.project || !scene)
        return;
    const auto& settings = view.project->settings.runtimePresentation;
    if (settings.recoveryService.empty() || settings.recoveryOwner.empty())
        return;
    for (const auto& entity : scene->getEntities())
        if (entity && entity->getUUIDString() == settings.recoveryOwner) {
            recovery.owner = handleFor(entity.get());
            break;
        }
    if (recovery.owner != 0)
        recovery.service = ModuleHost::projectService(recovery.owner, settings.recoveryService.c_str(), 1, 16);
}

bool RecoveryScreen::recoveryServiceLive() const
{
    // The owner is resolved again on each check, because the service pointer stays set when the
    // owner entity goes away.
    return recovery.service && ModuleHost::resolve(recovery.owner);
}

bool RecoveryScreen::callRecoveryService(const SVRecoveryServiceInput& input, SVRecoveryServiceOutput& output)
{
    const auto* table = static_cast<const SVRecoveryService*>(recovery.service);
    if (!table || !table->update)
        return false;
    Entity* owner = ModuleHost::resolve(recovery.owner);
    Scene* scene = owner ? owner->getScene() : nullptr;
    try {
        if (!scene)
            return table->update(ModuleHost::gameHostAPI(), recovery.owner, &input, &output) == 1;
        // Held across the call, so that entities the service removes or creates do not disturb the
        // scene while it runs.
        Scene::IterationScope iteration(*scene);
        return table->update(ModuleHost::gameHostAPI(), recovery.owner, &input, &output) == 1;
    } catch (...) {
        // Module exceptions end here as a plain failure. The output may be half written by then,
        // so a caller that reads it has to clear it.
        return false;
    }
}

std::optional<std::pair<float, bool>> RecoveryScreen::recoveryPlayerHealth(Scene* scene) const
{
    const auto health = RuntimeUISystem::gameplaySources().playerHealth;
    return health ? health(scene) : std::nullopt;
}

void RecoveryScreen::resetRecoveryService()
{
    if (!recoveryServiceLive())
        return;
    SVRecoveryServiceOutput ignored {};
    (void)callRecoveryService(recoveryResetRecord(), ignored);
}

// Rebinds on a scene change, sends the service one record of the player's state, then acts on its
// answer: bit 1 presents, bits 1 and 2 together take the cursor, and the action loads or restarts.
void RecoveryScreen::updateRecoveryService(Scene* scene)
{
    const bool modal = moduleModalShown();
    // An open modal blocks gameplay input unless recovery itself is presenting.
    const bool gameplayInput = scene && currentScreen == static_cast<int32_t>(RuntimeScreen::None)
        && !cinematicHoldsScreen() && !debugCameraActive() && (!modal || recoveryPresenting);
    // The reset goes out before binding, while the old service can still be reached;
    // bindRecoveryService overwrites it.
    if (!recovery.bound || scene != recovery.scene) {
        resetRecoveryService();
        recoveryPresenting = false;
        recoveryOwnsCursor = false;
        recovery.bound = true;
        recovery.scene = scene;
        bindRecoveryService(scene);
    }
    if (!recoveryServiceLive()) {
        recoveryPresenting = false;
        recoveryOwnsCursor = false;
        return;
    }
    // The front end shows no death: the service is held at its reset every frame.
    if (EnvironmentSwitches::valueOf("SOLVARIN_RUNTIME_FRONTEND").has_value()) {
        resetRecoveryService();
        recoveryPresenting = false;
        recoveryOwnsCursor = false;
        return;
    }
    const std::optional<std::pair<float, bool>> health = recoveryPlayerHealth(scene);
    const bool dead = health && health->second;
    // A death under another modal waits: the service is not told of it until that modal closes.
    if (modal && !recoveryPresenting && dead)
        return;
    SVRecoveryServiceInput input {};
    input.frameTime = frameDt;
    // Missing or non-finite health counts as full, and the rest is clamped: 1.3 becomes 1.0.
    input.healthFraction = health && std::isfinite(health->first) ? std::clamp(health->first, 0.0f, 1.0f) : 1.0f;
    const bool confirm = frameInput && frameInput->isUIConfirmDown();
    // A dead player with gameplay input and confirm held gives 1 + 2 + 4 = 7.
    input.flags = (dead ? 1u : 0u) | (gameplayInput ? 2u : 0u) | (confirm ? 4u : 0u)
        | (scene && FunMode::isActive(scene) ? 8u : 0u);
    input.locale = translations.turkish ? "tr" : "en";
    SVRecoveryServiceOutput output {};
    // A failed call counts as an empty answer, so nothing is presented and no action runs.
    if (!callRecoveryService(input, output))
        output = {};
    recoveryPresenting = (output.flags & 1u) != 0;
    // Flags of 2 alone do not take the cursor; it needs 3.
    recoveryOwnsCursor = (output.flags & 3u) == 3u;
    if (!recoveryPresenting)
        return;
    const auto restart = [this](std::string action) { queueRestart(std::move(action)); };
    // Reached only while presenting. Action 1 falls back to a plain restart when no save slot is
    // found.
    switch (output.action) {
    case 1:
        if (const std::optional<int> slot = RuntimeUISystem::latestSaveSlot())
            queueLoadSlot(*slot);
        else
            restart({});
        break;
    case 2:
        restart({});
        break;
    case 3:
        restart(FunMode::action());
        break;
    default:
        break;
    }
}

void RecoveryScreen::releaseRecoveryScene()
{
    // Only the pointer goes, so a later scene at the same address still counts as a change and is
    // bound anew.
    recovery.scene = nullptr;
}

void RecoveryScreen::forgetRecoveryService()
{
    resetRecoveryService();
    // This also clears `bound`, so the next update binds again even for the same scene.
    recovery = {};
}

} // namespace Solvarin
