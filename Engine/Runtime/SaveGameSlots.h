#pragma once

#include "UI/RuntimeUISystem.h"

namespace Solvarin {

/// The runtime UI's save slots over `SaveGameSystem`: metadata, the latest slot, the slot files and a load
/// that tells a failed read from a failed restore. The engine installs them with `RuntimeUISystem::setSaveSlots`.
RuntimeUISystem::SaveSlots saveGameSlotsForUI();

} // namespace Solvarin
