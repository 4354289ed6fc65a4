#pragma once

#include "UI/Runtime/RuntimeUISystem.h"

namespace Solvarin {

/// The runtime UI's save slots over `SaveGameSystem`: metadata, the latest slot, the slot files and a load
/// that tells a failed read from a failed restore. The engine installs them with `RuntimeUISystem::setSaveSlots`.
RuntimeUISystem::SaveSlots saveGameSlotsForUI();
/// What the project HUD reads of gameplay: the quest system's HUD state and notifications, and the health of the
/// scene's first first-person player (else its first entity with a health).
RuntimeUISystem::GameplaySources gameplaySourcesForUI();

} // namespace Solvarin
