#pragma once

#include "UI/Runtime/RuntimeUIState.h"

#include <cstdint>
#include <string>

namespace Solvarin {

class Camera;
class Entity;

/// The world devices' screens: keypads, control panels, dials and physical controls, with the camera that
/// frames the device while it is open.
struct WorldDevicesScreen : virtual RuntimeUIState {
    int32_t worldControlSelection = 0;
    int32_t worldControlCount = 0;
    /// The pending request's camera path (zeros without one); the request itself is `WorldDeviceState`'s.
    SVWorldDeviceView pendingDeviceView {};
    bool pendingDeviceHasView = false;
    /// The document has what the kind's screen needs.
    virtual bool hasWorldDeviceView(uint32_t kind) const;
    /// Opens the screen of the kind for a request taken at the end of the frame.
    virtual void openWorldDevice(
        const SVComponentHandle& handle, const SVWorldDeviceInfo& info, const SVWorldDeviceView* view);

    // Machine focus: a runtime-only camera entity framing the device while it is open.
    Scene* focusScene = nullptr;
    UUID focusEntityId {};
    ViewmodelAccess::Suppression focusSuppression;
    bool focusActive = false;
    /// The focus camera's entity while it still exists in its scene; null otherwise.
    Entity* focusEntity() const;
    Camera* focusCamera() const;
    /// Releases any previous focus, then frames `focusPoint` from the main camera's side with a new camera.
    virtual void beginMachineFocus(
        Entity* target, Math::Vector3 focusPoint, float focusDistance, float lookHeight, float cameraHeight);
    /// Gives the view back to the preferred camera and destroys the focus entity.
    void releaseMachineFocus() override;
    void dropPendingWorldDevice() override;
    // The physical-controls camera path.
    SVWorldDeviceView deviceView {};
    float pathElapsed = 0.0f;
    Math::Vector3 pathStart, pathTarget;
    Math::Quaternion pathStartRotation, pathTargetRotation;
    /// Advances the camera path by the frame's unscaled time.
    virtual void updatePhysicalControlsFocus();
    /// Previous and next control with `count` controls (0 leaves the index unwrapped, -1 gives 0).
    static int32_t previousWorldControl(int32_t index, int32_t count);
    static int32_t nextWorldControl(int32_t index, int32_t count);
    // Keypad.
    std::string safeCode;
    void forgetSafeCode() override { safeCode.clear(); }
    int32_t safeKeySelection = 0;
    void updateSafeKeySelection();
    void submitSafeCode();
    /// The display's digits and underscores and the status line; either argument may be null.
    void updateSafeCodeDisplay(const char* message, const char* state);

    /// Closes the device once the host released it or it no longer resolves.
    void checkWorldDevice() override;
    /// A device panel a module presents: its session's frame; true when the frame ends here.
    bool tickDevicePresentation(Scene* scene, const InputManager& input, float dt) override;
    /// Takes the pending device request; opens it only when no screen is open (else it is dropped).
    void openPendingWorldDevice(Scene* scene) override;
    void safeCodeInput(Scene* scene, const ScreenKeys& keys) override;
    void worldDialsInput(Scene* scene, const ScreenKeys& keys) override;
    void worldDeviceInput(Scene* scene, const ScreenKeys& keys) override;
    void physicalControlsScreenInput(Scene* scene, const ScreenKeys& keys) override;
    void installKeypadListeners() override;
    void closeWorldDevice() override;
    virtual void closeSafeCode(bool);
    virtual void moveSafeKeySelection(int dx, int dy);
    virtual void appendSafeDigit(int digit);
    virtual void selectSafeKey(int position, bool playCue);
    virtual void eraseSafeDigit();
    virtual void activateSelectedSafeKey();
    virtual void closeWorldDials(bool);
    virtual void enterWorldDigit(int digit);
    virtual void selectWorldControl(int control);
    virtual void turnWorldDial(int direction);
    virtual void activateWorldControl(int control);
    /// Polls the open device; closes it when it is gone, the call fails or it asks to close.
    virtual void updateWorldDevice();
    virtual void physicalControlsInput(const InputManager& input);
};

} // namespace Solvarin
