#pragma once

// The runtime UI's implementation behind `RuntimeUISystem`: the shared state with every screen family's unit.
// Internal: included by `RuntimeUISystem.cpp` and the runtime UI's tests only.

#include "UI/Runtime/RuntimeUISystem.h"

#include "UI/Runtime/RuntimeUIState.h"
#include "UI/Runtime/Screens/ChessScreen.h"
#include "UI/Runtime/Screens/FrontEndScreen.h"
#include "UI/Runtime/Screens/InventoryScreen.h"
#include "UI/Runtime/Screens/MenuScreens.h"
#include "UI/Runtime/Screens/PianoScreen.h"
#include "UI/Runtime/Screens/RecoveryScreen.h"
#include "UI/Runtime/Screens/ProjectHUDScreen.h"
#include "UI/Runtime/Screens/WorldDevicesScreen.h"
#include "UI/Runtime/Screens/SaveStationScreen.h"
#include "UI/Runtime/Screens/SettingsScreen.h"

namespace Solvarin {

/// Every screen over the one shared state.
struct RuntimeUISystem::Impl : ChessScreen, PianoScreen, RecoveryScreen, ProjectHUDScreen, WorldDevicesScreen,
                               SaveStationScreen, SettingsScreen, InventoryScreen, FrontEndScreen,
                               MenuScreens {
};

} // namespace Solvarin
