#pragma once

#include "UI/Runtime/RuntimeUIState.h"

#include <string>

namespace Solvarin {

/// The save station (a world device of kind 4) and the list of the three save slots it shares with load game:
/// the slot cards, selecting, deleting and saving into a slot.
struct SaveStationScreen : virtual RuntimeUIState {
    void selectRadioSaveSlot(int slot) override;
    void deleteRadioSaveSlot() override;
    void showRadioSave(const SVWorldDeviceInfo& info) override;
    /// Saves into the selected slot, with the device's consent and an overwrite confirmation.
    void confirmRadioSaveSlot() override;
    void closeRadioSave() override;
    void updateSaveSlotDisplay() override;
    void saveStationInput(Scene* scene, const ScreenKeys& keys) override;
    /// "01" for slot 0.
    static std::string saveSlotNumber(int slot);
    /// Whole seconds as "H:MM:SS" with at least two digits each ("01:02:05"); negative counts as 0.
    static std::string formatSavePlayTime(double seconds);
    /// Removes the slot's temporary file, backup and file, in that order; false with `error` set.
    static bool deleteSaveSlotFiles(int slot, std::string& error);
};

} // namespace Solvarin
