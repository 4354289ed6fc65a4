#pragma once

#include "UI/Runtime/RuntimeUIState.h"

#include <cstdint>
#include <vector>

namespace Solvarin {

class Element;

/// The menus over gameplay: the pause menu and its confirmation before returning to the main menu.
struct MenuScreens : virtual RuntimeUIState {
    /// Pause menu: 0 resume, 1 settings, 2 main menu; the confirmation: 0 cancel, 1 return.
    int32_t pauseSelection = 0;
    int32_t pauseConfirmSelection = 0;
    /// The rows of both, looked up at initialization (null where the document lacks one).
    std::vector<Element*> pauseItems, pauseConfirmItems;

    void openPauseMenu() override;
    virtual void closePauseMenu();
    void selectPauseItem(int index) override;
    virtual void activatePauseItem(int index);
    virtual void openReturnToMenuConfirmation();
    virtual void closeReturnToMenuConfirmation();
    virtual void selectPauseConfirmation(int index);
    virtual void returnToMainMenu();
    void pauseInput(Scene* scene, const ScreenKeys& keys) override;
    void returnToMenuConfirmInput(Scene* scene, const ScreenKeys& keys) override;
    void installMenuListeners() override;
};

} // namespace Solvarin
