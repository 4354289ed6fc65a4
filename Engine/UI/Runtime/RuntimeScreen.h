#pragma once

#include <cstdint>

namespace Solvarin {

/// The screen the runtime UI has open.
enum class RuntimeScreen : uint32_t {
    None = 0,
    MainMenu = 1,
    LoadGame = 2,
    Settings = 3,
    Pause = 4,
    ReturnToMenuConfirm = 5,
    PickupInspection = 6,
    DocumentInspection = 7,
    Inventory = 8,
    InventoryInspection = 9,
    QuickUse = 10,
    SafeCode = 11,
    ChessPuzzle = 12,
    WorldDials = 13,
    WorldDevice = 14,
    PhysicalControls = 15,
    Piano = 16,
    SaveStation = 17,
    DocumentReader = 18,
};

/// The screen's name as the enumeration spells it ("Pause"); "Unknown" outside it.
inline const char* runtimeScreenName(int32_t screen)
{
    static const char* const names[] = {"None", "MainMenu", "LoadGame", "Settings", "Pause", "ReturnToMenuConfirm",
        "PickupInspection", "DocumentInspection", "Inventory", "InventoryInspection", "QuickUse", "SafeCode",
        "ChessPuzzle", "WorldDials", "WorldDevice", "PhysicalControls", "Piano", "SaveStation", "DocumentReader"};
    return screen >= 0 && screen <= 18 ? names[screen] : "Unknown";
}

} // namespace Solvarin
