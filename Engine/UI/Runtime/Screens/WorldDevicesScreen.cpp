/*
 * Takes a request to operate a device in the world, shows the screen for its kind and passes the
 * player's input to the device's component as events until one side ends it. RuntimeUISystem
 * stores the request; openPendingWorldDevice later consumes it, asks the component for its info
 * and calls openWorldDevice. From then on a failed event or a finished result leads to
 * closeWorldDevice, which undoes the camera focus, the session and the visible elements. The open
 * device is recorded both in openDevice and in WorldDeviceState, and the two must agree.
 * closeWorldDevice resets currentScreen to 0, so set it before a call that may close the device
 * and test it again afterwards.
 */
#include "UI/Runtime/RuntimeUISystemImpl.h"
#include "UI/Runtime/RuntimeUIElements.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Interactions/ModulePresentationSessions.h"
#include "Modules/Services/Interactions/WorldDeviceState.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/InputManager.h"
#include "Scene/Transform.h"
#include "UI/Document/Document.h"
#include "UI/Document/Element.h"
#include "UI/ModuleServices/ModuleUI.h"
#include "UI/Runtime/RuntimeScreen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Solvarin {

namespace {

// Handles are compared with WorldDeviceState through this conversion, so a match means the same
// entity and the same component.
WorldDeviceState::Target worldDevicesTarget(const SVComponentHandle& handle)
{
    return {handle.entity, handle.component};
}

// Device events: poll, press, code, close, save, turn, digit.
constexpr uint32_t kWorldDevicePoll = 1;
constexpr uint32_t kWorldDevicePress = 2;
// The text is the four typed digits, sent as one string by submitSafeCode.
constexpr uint32_t kWorldDeviceCode = 3;
// Sent with control -1, since closing concerns the device as a whole, and its result is ignored.
constexpr uint32_t kWorldDeviceClose = 4;
// The text gives the direction: "-" or "+".
constexpr uint32_t kWorldDeviceTurn = 6;
// The text is a single character from "0" to "9" for the selected control.
constexpr uint32_t kWorldDeviceDigit = 7;

// Both angles are in radians: 42 x pi / 180 is about 0.7330.
constexpr float kMachineFocusFieldOfView = 0.7330383f; // 42 degrees
constexpr float kWorldDialsFieldOfView = 0.5934119f;   // 34 degrees

// The twelve keypad positions' elements: digits 1 to 9, clear, 0, confirm.
const char* const kSafeKeyIds[12] = {"safe-key-1", "safe-key-2", "safe-key-3", "safe-key-4", "safe-key-5",
    "safe-key-6", "safe-key-7", "safe-key-8", "safe-key-9", "safe-clear", "safe-key-0", "safe-confirm"};


} // namespace

// True means the request was queued, not that a screen is open: openPendingWorldDevice repeats the
// checks and can still drop it. One request is held at a time, so a second one is refused until
// the first is taken or withdrawn. Kind 6 needs a view because its camera path ends at the pose
// given there.
bool RuntimeUISystem::openWorldDevice(
    const SVComponentHandle& handle, const SVWorldDeviceInfo& info, const SVWorldDeviceView* view)
{
    Impl* ui = m_implementation.get();
    if (!ui || !m_initialized || ui->currentScreen != 0 || !WorldDeviceState::requestedDevice().empty()
        || ui->worldDeviceOpen() || !WorldDeviceState::openDevice().empty() || ui->moduleModalShown()
        || !ui->hasWorldDeviceView(info.kind) || (info.kind == 6 && !view))
        return false;
    WorldDeviceState::requestDevice(worldDevicesTarget(handle));
    ui->pendingDeviceView = view ? *view : SVWorldDeviceView {};
    ui->pendingDeviceHasView = view != nullptr;
    return true;
}

bool RuntimeUISystem::closeWorldDevice(const SVComponentHandle& handle)
{
    Impl* ui = m_implementation.get();
    if (!ui)
        return false;
    const WorldDeviceState::Target target = worldDevicesTarget(handle);
    // A request that has not been opened yet is withdrawn without a close event, because the
    // component was never told that it opened. The empty test keeps an empty handle from matching
    // the empty request that stands for none.
    if (!target.empty() && WorldDeviceState::requestedDevice() == target) {
        WorldDeviceState::requestDevice({});
        ui->pendingDeviceView = {};
        ui->pendingDeviceHasView = false;
        return true;
    }
    if (ui->worldDeviceOpen() && worldDevicesTarget(ui->openDevice) == target) {
        ui->closeWorldDevice();
        return true;
    }
    return false;
}

// The host releases faulted, disabled and removed components in `WorldDeviceState`; the open device follows it.
void WorldDevicesScreen::checkWorldDevice()
{
    if (!worldDeviceOpen())
        return;
    // Either condition is enough: the shared record no longer names this device, or the handle no
    // longer resolves to a device.
    if (WorldDeviceState::openDevice() != worldDevicesTarget(openDevice) || !GameModules::device(openDevice, false))
        closeWorldDevice();
}

void WorldDevicesScreen::dropPendingWorldDevice()
{
    WorldDeviceState::requestDevice({});
    pendingDeviceView = {};
    pendingDeviceHasView = false;
}

void WorldDevicesScreen::openPendingWorldDevice(Scene*)
{
    const WorldDeviceState::Target request = WorldDeviceState::requestedDevice();
    if (request.empty())
        return;
    // The request is copied and cleared before anything can fail, so it is consumed whatever
    // happens next and a refused device is not retried every frame.
    const SVWorldDeviceView view = pendingDeviceView;
    const bool hasView = pendingDeviceHasView;
    WorldDeviceState::requestDevice({});
    pendingDeviceView = {};
    pendingDeviceHasView = false;
    if (currentScreen != 0)
        return;
    const SVComponentHandle handle {request.entity, request.component};
    GameComponent* device = GameModules::device(handle, false);
    SVWorldDeviceInfo info;
    // deviceInfo runs the component's own code, so the handle is resolved again afterwards; a
    // component that was removed or replaced meanwhile gives a different pointer and the request
    // ends here.
    if (!device || !device->deviceInfo(info) || GameModules::device(handle, false) != device)
        return;
    openWorldDevice(handle, info, hasView ? &view : nullptr);
}

// Asked when a request is made and again when it is opened, since the document can change in
// between. Kinds outside 1 to 7 are refused, so a new kind needs a case here as well as in
// openWorldDevice.
bool WorldDevicesScreen::hasWorldDeviceView(uint32_t kind) const
{
    switch (kind) {
    case 1:
    case 2:
    case 3:
    case 5:
        return element("safe-code") != nullptr;
    case 4:
        return element("radio-save") != nullptr;
    case 6:
        return true;
    case 7:
        return context != nullptr;
    default:
        return false;
    }
}

void WorldDevicesScreen::openWorldDevice(
    const SVComponentHandle& handle, const SVWorldDeviceInfo& info, const SVWorldDeviceView* view)
{
    if (currentScreen != 0 || worldDeviceOpen() || moduleModalShown() || !hasWorldDeviceView(info.kind))
        return;
    Entity* entity = ModuleHost::resolve(handle.entity);
    if (!ModuleWorldDevices::live(entity))
        return;
    // The camera is set up while no device is recorded as open, so a failed focus can return with
    // no device state to undo. This list and kind 6 must match the kinds for which
    // closeWorldDevice releases the focus.
    if (info.kind == 1 || info.kind == 2 || info.kind == 5) {
        beginMachineFocus(entity, {info.focusPoint[0], info.focusPoint[1], info.focusPoint[2]}, info.focusDistance,
            info.focusLookHeight, info.focusCameraHeight);
        if (!focusCamera())
            return;
    }
    if (info.kind == 6) {
        Camera* main = Camera::s_MainCamera;
        Entity* mainEntity = main ? main->getEntity() : nullptr;
        if (!view || !mainEntity || !mainEntity->getTransform())
            return;
        // The player's view is copied before beginMachineFocus, which moves the main camera over
        // to a new entity. The path starts from this pose.
        const Math::Vector3 startPosition = mainEntity->getTransform()->getPosition();
        const Math::Quaternion startRotation = mainEntity->getTransform()->getRotation();
        beginMachineFocus(entity, {info.focusPoint[0], info.focusPoint[1], info.focusPoint[2]}, info.focusDistance,
            info.focusLookHeight, info.focusCameraHeight);
        Camera* camera = focusCamera();
        if (!camera)
            return;
        openDevice = handle;
        openDeviceInfo = info;
        openDeviceComponentId = handle.component;
        WorldDeviceState::setOpenDevice(worldDevicesTarget(handle));
        deviceView = *view;
        pathElapsed = 0.0f;
        worldControlSelection = 0;
        worldControlCount = static_cast<int32_t>(info.optionCount);
        pathStart = startPosition;
        pathStartRotation = startRotation;
        pathTarget = {view->cameraPosition[0], view->cameraPosition[1], view->cameraPosition[2]};
        const Math::Vector3 look {view->lookTarget[0], view->lookTarget[1], view->lookTarget[2]};
        pathTargetRotation = Math::Quaternion::LookRotation(look - pathTarget, Math::Vector3::Up);
        Transform* transform = camera->getEntity()->getTransform();
        // Overwrites the pose beginMachineFocus chose, so the first frame matches the view the
        // player already had. Position and rotation then ease to the target, while field of view
        // and clip distances take their final values at once.
        transform->setPosition(pathStart);
        transform->setRotation(pathStartRotation);
        if (camera->getFieldOfView() != view->verticalFov)
            camera->setFieldOfView(view->verticalFov);
        if (camera->getNearClip() != view->nearClip)
            camera->setNearClip(view->nearClip);
        if (camera->getFarClip() != view->farClip)
            camera->setFarClip(view->farClip);
        // Set before the first poll: if that poll closes the device, closeWorldDevice puts the
        // screen back to 0, and a later assignment would leave a screen with no device behind it.
        currentScreen = static_cast<int32_t>(RuntimeScreen::PhysicalControls);
        updateWorldDevice();
        setElementClass(element("prompt"), "visible", false);
        return;
    }
    openDevice = handle;
    openDeviceInfo = info;
    openDeviceComponentId = handle.component;
    // From here on checkWorldDevice compares this record with openDevice, so both must be set
    // together.
    WorldDeviceState::setOpenDevice(worldDevicesTarget(handle));
    worldControlSelection = 0;
    worldControlCount = static_cast<int32_t>(info.optionCount);
    switch (info.kind) {
    case 1:
    case 3: {
        // Digits left from an earlier keypad are dropped before the display is drawn, so it starts
        // as four underscores.
        safeCode.clear();
        safeKeySelection = 0;
        updateSafeCodeDisplay(nullptr, nullptr);
        updateSafeKeySelection();
        // Looked up each time: a project document may add or replace the title.
        if (Element* title = document ? document->elementById("safe-title") : nullptr)
            (void)title->setInnerMarkup(textMarkup(translations.localize(info.label)));
        Element* root = element("safe-code");
        // Kinds 1 and 3 share the keypad; kind 1 is the one with a focus camera, and it alone gets
        // the extra class.
        setElementClass(root, "world-keypad", info.kind == 1);
        setElementClass(root, "visible", true);
        currentScreen = static_cast<int32_t>(RuntimeScreen::SafeCode);
        break;
    }
    case 4:
        // The save-station list is its own screen, opened without a cue; without it the device does not stay
        // open.
        showRadioSave(info);
        if (currentScreen != static_cast<int32_t>(RuntimeScreen::SaveStation))
            closeWorldDevice();
        return;
    case 5:
        // Narrows the 42 degree view that beginMachineFocus set to 34 degrees for the dials.
        if (Camera* camera = focusCamera())
            camera->setFieldOfView(kWorldDialsFieldOfView);
        currentScreen = static_cast<int32_t>(RuntimeScreen::WorldDials);
        updateWorldDevice();
        break;
    case 7: {
        SVComponentHandle session {};
        // The session found must belong to the very component being opened; another one on the
        // same entity is refused. On failure devicePresentationSession is still false, so
        // closeWorldDevice does not end a session that never began.
        if (!Modules::Interactions::findPresentationSession(handle.entity, handle.entity, "device.ui", session)
            || session.entity != handle.entity || session.component != handle.component
            || !Modules::Interactions::beginPresentationSession(handle.entity, session, 0)) {
            closeWorldDevice();
            return;
        }
        // Set before the poll, so that a device finishing at once also has its session ended. This
        // kind leaves currentScreen at 0, and the flag is what makes tickDevicePresentation run
        // it.
        devicePresentationSession = true;
        updateWorldDevice();
        setElementClass(element("prompt"), "visible", false);
        syncRuntimeCursorMode();
        return;
    }
    default:
        currentScreen = static_cast<int32_t>(RuntimeScreen::WorldDevice);
        updateWorldDevice();
        break;
    }
    setElementClass(element("prompt"), "visible", false);
    playClick(1.0f);
}

// The result is zeroed first, so callers read accepted and finished as 0 when no device is open or
// the handle no longer resolves. False covers those cases and a deviceAction that itself reports
// failure.
bool RuntimeUIState::sendWorldDeviceEvent(
    uint32_t kind, int32_t control, const char* text, SVWorldDeviceResult& result)
{
    std::memset(&result, 0, sizeof result);
    GameComponent* device = worldDeviceOpen() ? GameModules::device(openDevice, false) : nullptr;
    return device && device->deviceAction({kind, control, text}, result);
}

// The poll also tells the device which control is selected, so it follows a change of selection.
// It can close the device, so callers must not assume that one is still open afterwards.
void WorldDevicesScreen::updateWorldDevice()
{
    if (!worldDeviceOpen())
        return;
    SVWorldDeviceResult result;
    if (!sendWorldDeviceEvent(kWorldDevicePoll, worldControlSelection, "", result) || result.finished != 0)
        closeWorldDevice();
}

void WorldDevicesScreen::selectWorldControl(int control)
{
    worldControlSelection = control;
}

void WorldDevicesScreen::activateWorldControl(int control)
{
    if (currentScreen != static_cast<int32_t>(RuntimeScreen::WorldDevice))
        return;
    // Keeps the index within the controls: with 3 controls a request for 5 becomes 2, and with
    // none the upper bound is raised from -1 to 0.
    worldControlSelection = std::clamp(control, 0, std::max(worldControlCount - 1, 0));
    SVWorldDeviceResult result;
    if (sendWorldDeviceEvent(kWorldDevicePress, worldControlSelection, "", result)) {
        if (result.accepted != 0)
            playClick(1.0f);
        // The same result is reused for a poll after the press. Returning here keeps the screen
        // open; a failed press, a finished result or a failed poll falls through to the close.
        if (result.finished == 0 && sendWorldDeviceEvent(kWorldDevicePoll, worldControlSelection, "", result)
            && result.finished == 0)
            return;
    }
    closeWorldDevice();
}

// A turn the device does not accept ends the screen, whereas activateWorldControl leaves it open
// after a refused press. Direction 0 counts as "+".
void WorldDevicesScreen::turnWorldDial(int direction)
{
    SVWorldDeviceResult result;
    if (!sendWorldDeviceEvent(kWorldDeviceTurn, worldControlSelection, direction < 0 ? "-" : "+", result)
        || result.accepted == 0 || result.finished != 0) {
        // closeWorldDevice already resets currentScreen, but it is skipped when no device is open,
        // so the lines below reset the state for that case too. The click plays on success and on
        // failure.
        if (worldDeviceOpen())
            closeWorldDevice();
        worldControlSelection = 0;
        currentScreen = 0;
    }
    playClick(1.0f);
}

void WorldDevicesScreen::enterWorldDigit(int digit)
{
    // Builds a one-character string after clamping, so 7 gives "7" and 12 gives "9".
    const char text[2] = {static_cast<char>('0' + std::clamp(digit, 0, 9)), '\0'};
    SVWorldDeviceResult result;
    if (sendWorldDeviceEvent(kWorldDeviceDigit, worldControlSelection, text, result) && result.accepted != 0
        && result.finished == 0) {
        // An accepted digit moves on to the next control and wraps at the end: with 3 controls, 2
        // goes to (2 + 1) % 3 = 0. The poll that follows reports the new selection.
        worldControlSelection = worldControlCount > 0 ? (worldControlSelection + 1) % worldControlCount : 0;
        updateWorldDevice();
    } else {
        if (worldDeviceOpen())
            closeWorldDevice();
        worldControlSelection = 0;
        currentScreen = 0;
    }
    playClick(1.0f);
}

void WorldDevicesScreen::closeWorldDials(bool)
{
    if (worldDeviceOpen())
        closeWorldDevice();
    worldControlSelection = 0;
    currentScreen = 0;
    playClick(1.0f);
}

void WorldDevicesScreen::closeWorldDevice()
{
    // Handle and kind are copied and the fields cleared before the component hears of the close,
    // so its code runs with openDevice already empty. The rest of the method must use these
    // copies.
    const SVComponentHandle handle = openDevice;
    const uint32_t kind = openDeviceInfo.kind;
    openDevice = {};
    openDeviceInfo = {};
    openDeviceComponentId = 0;
    // Cleared only while it still names this device, so a record that has since changed hands is
    // left alone.
    if (WorldDeviceState::openDevice() == worldDevicesTarget(handle))
        WorldDeviceState::setOpenDevice({});
    Entity* entity = ModuleHost::resolve(handle.entity);
    if (entity && !entity->isEditorOnly()) {
        // sendWorldDeviceEvent cannot be used here because openDevice is already empty, so the
        // component is found by its instance id. One that is gone, not live or without a device
        // gets no event, and the screen still closes.
        for (const auto& component : entity->getComponents()) {
            if (component->getInstanceId() != handle.component)
                continue;
            auto* game = dynamic_cast<GameComponent*>(component.get());
            if (game && game->isLive() && game->hasDevice()) {
                SVWorldDeviceResult ignored;
                (void)game->deviceAction({kWorldDeviceClose, -1, ""}, ignored);
            }
            break;
        }
    }
    if (devicePresentationSession) {
        devicePresentationSession = false;
        (void)Modules::Interactions::endPresentationSession(handle.entity, handle);
    }
    Element* keypad = element("safe-code");
    setElementClass(keypad, "world-keypad", false);
    setElementClass(keypad, "visible", false);
    setElementClass(element("radio-save"), "visible", false);
    radioSaveOverwritePending = false;
    radioSaveDeleteArmed = false;
    // Kinds 3, 4 and 7 never start a focus. This list must stay in step with the beginMachineFocus
    // calls in openWorldDevice.
    if (kind == 1 || kind == 2 || kind == 5 || kind == 6)
        releaseMachineFocus();
    currentScreen = 0;
}

// Machine focus.

Entity* WorldDevicesScreen::focusEntity() const
{
    // The entity is looked up by id on every call instead of being kept as a pointer, so one
    // destroyed elsewhere gives null rather than a dangling address.
    return focusScene && focusEntityId != UUID {} ? focusScene->findEntity(focusEntityId) : nullptr;
}

Camera* WorldDevicesScreen::focusCamera() const
{
    Entity* entity = focusEntity();
    return entity ? entity->getComponent<Camera>() : nullptr;
}

void WorldDevicesScreen::releaseMachineFocus()
{
    SceneManager& manager = SceneManager::getInstance();
    Camera* camera = focusCamera();
    // The override is withdrawn only while it is still this camera; one set by other code in the
    // meantime stays. In play mode the main camera is then chosen again, so it no longer points at
    // the entity destroyed below.
    if (camera && manager.getRuntimeCameraOverride() == camera) {
        manager.setRuntimeCameraOverride(nullptr);
        if (manager.isPlaying())
            Camera::s_MainCamera = manager.findPreferredCamera(manager.getActiveScene(), false);
    }
    focusSuppression.reset();
    // Looked up before the fields are cleared, because focusEntity reads them. The destruction
    // comes last, once nothing here refers to the entity.
    Entity* old = focusEntity();
    Scene* scene = focusScene;
    focusScene = nullptr;
    focusEntityId = {};
    focusActive = false;
    if (old && scene)
        scene->destroyEntity(old);
}

// Reports no result: on failure it returns with no focus set, so callers test focusCamera()
// afterwards.
void WorldDevicesScreen::beginMachineFocus(
    Entity* target, Math::Vector3 focusPoint, float focusDistance, float lookHeight, float cameraHeight)
{
    releaseMachineFocus();
    Scene* scene = target ? target->getScene() : nullptr;
    Camera* main = Camera::s_MainCamera;
    Entity* mainEntity = main ? main->getEntity() : nullptr;
    if (!scene || !mainEntity || !mainEntity->getTransform())
        return;
    const Transform& mainTransform = *mainEntity->getTransform();
    // The device is framed from the side on which the player stands. If the main camera is less
    // than 0.01 units from the focus point that side is ill-defined, so the camera's own backward
    // direction is used.
    Math::Vector3 d = mainTransform.getPosition() - focusPoint;
    if (d.lengthSquared() < 1e-4f)
        d = mainTransform.getRotation() * Math::Vector3::Back;
    const float squared = d.lengthSquared();
    const Math::Vector3 direction = squared > 0.0f ? d * (1.0f / std::sqrt(squared)) : d;

    Entity* entity = scene->createEntityWithState("Machine Focus Camera", true);
    if (!entity)
        return;
    entity->setTransient(true);
    Camera* camera = entity->addComponent<Camera>();
    camera->setFieldOfView(kMachineFocusFieldOfView);
    camera->setNearClip(0.025f);
    camera->setFarClip(20.0f);
    const Math::Vector3 up = Math::Vector3::Up;
    // For example, with the main camera at (0, 0, 5), the focus point at the origin, distance 2,
    // camera height 0.5 and look height 0.1, the direction is (0, 0, 1), the camera goes to (0,
    // 0.5, 2) and it looks at (0, 0.1, 0).
    const Math::Vector3 position = focusPoint + direction * focusDistance + up * cameraHeight;
    const Math::Vector3 look = focusPoint + up * lookHeight;
    const Math::Vector3 toward = look - position;
    const float towardSquared = toward.lengthSquared();
    Transform* transform = entity->getTransform();
    transform->setPosition(position);
    transform->setRotation(Math::Quaternion::LookRotation(
        towardSquared > 0.0f ? toward * (1.0f / std::sqrt(towardSquared)) : Math::Vector3::Zero, up));

    focusScene = scene;
    focusEntityId = entity->getUUID();
    // Paired with the reset in releaseMachineFocus, which also runs at the start of this method,
    // so suppressions do not pile up.
    focusSuppression.begin(*scene);
    focusActive = true;

    SceneManager& manager = SceneManager::getInstance();
    manager.setRuntimeCameraOverride(camera);
    if (manager.isPlaying()) {
        // The new camera becomes the main one only if it is enabled, active, in the active scene
        // and not about to be destroyed; otherwise the preferred camera is picked.
        const bool usable = camera->isEnabled() && entity->getScene() == manager.getActiveScene()
            && entity->isActiveInHierarchy() && !scene->isPendingDestroy(entity);
        Camera::s_MainCamera = usable ? camera : manager.findPreferredCamera(manager.getActiveScene(), false);
    }
}

// The polynomial 6t^5 - 15t^4 + 10t^3 starts and stops with zero speed and zero acceleration. It
// expects t from 0 to 1: 0.25 gives about 0.104, 0.5 gives 0.5 and 1 gives 1.
float RuntimeUIState::machineFocusEase(float t)
{
    return t * t * t * (t * (6.0f * t - 15.0f) + 10.0f);
}

Math::Quaternion RuntimeUIState::machineFocusSlerp(
    const Math::Quaternion& from, Math::Quaternion to, float e)
{
    float dot = from.dot(to);
    // A quaternion and its negation are the same rotation; flipping one when the dot product is
    // negative makes the camera turn the shorter way round.
    if (dot < 0.0f) {
        to = {-to.x, -to.y, -to.z, -to.w};
        dot = -dot;
    }
    // Below about 3.6 degrees of rotation the sine used further down is close to zero and dividing
    // by it loses precision, so the components are blended linearly and scaled back to unit
    // length. A blend that cannot be normalised gives the identity.
    if (std::fabs(dot) > 0.9995f) {
        const Math::Quaternion mixed {from.x + (to.x - from.x) * e, from.y + (to.y - from.y) * e,
            from.z + (to.z - from.z) * e, from.w + (to.w - from.w) * e};
        const float squared = mixed.dot(mixed);
        if (!std::isfinite(squared) || squared <= 1e-12f)
            return Math::Quaternion::Identity;
        const float inverse = 1.0f / std::sqrt(squared);
        return {mixed.x * inverse, mixed.y * inverse, mixed.z * inverse, mixed.w * inverse};
    }
    const float angle = std::acos(std::min(dot, 1.0f));
    const float sine = std::sin(angle);
    // The weights keep the turning speed even over e. At e = 0.5 with an angle of 60 degrees both
    // are sin 30 / sin 60, about 0.577.
    const float a = std::sin((1.0f - e) * angle) / sine;
    const float b = std::sin(e * angle) / sine;
    return {from.x * a + to.x * b, from.y * a + to.y * b, from.z * a + to.z * b, from.w * a + to.w * b};
}

void WorldDevicesScreen::updatePhysicalControlsFocus()
{
    Entity* entity = focusEntity();
    if (!worldDeviceOpen() || !entity || !entity->getTransform())
        return;
    const float seconds = deviceView.transitionSeconds;
    // Elapsed time stops at the transition length, so the camera stays at the target once it
    // arrives. With 0.5 seconds and 0.25 elapsed, t is 0.5 and the camera is halfway; a transition
    // of 0 seconds gives t = 1 and jumps there on the first call.
    pathElapsed = std::min(pathElapsed + frameDt, seconds);
    const float t = seconds > 0.0f ? pathElapsed / seconds : 1.0f;
    const float e = machineFocusEase(t);
    Transform* transform = entity->getTransform();
    transform->setPosition(pathStart + (pathTarget - pathStart) * e);
    transform->setRotation(machineFocusSlerp(pathStartRotation, pathTargetRotation, e));
}

int32_t WorldDevicesScreen::previousWorldControl(int32_t index, int32_t count)
{
    // The count is added before the remainder because C++ keeps the sign of a negative operand:
    // from 0 with 4 controls, (0 + 4 - 1) % 4 is 3, while -1 % 4 would stay -1.
    return count == -1 ? 0 : count == 0 ? index - 1 : (index + count - 1) % count;
}

int32_t WorldDevicesScreen::nextWorldControl(int32_t index, int32_t count)
{
    return count == -1 ? 0 : count == 0 ? index + 1 : (index + 1) % count;
}

void WorldDevicesScreen::physicalControlsInput(const InputManager& input)
{
    if (!GameModules::device(openDevice, false) || input.isUICancelDown()) {
        closeWorldDevice();
        return;
    }
    // The first matching input wins, so at most one event is sent per call. Moving left or right
    // keeps the poll kind, which is how the device learns of the new selection.
    uint32_t kind = kWorldDevicePoll;
    const char* text = "";
    if (input.isUILeftDown() || input.isUITabLeftDown()) {
        worldControlSelection = previousWorldControl(worldControlSelection, worldControlCount);
    } else if (input.isUIRightDown() || input.isUITabRightDown()) {
        worldControlSelection = nextWorldControl(worldControlSelection, worldControlCount);
    } else if (input.isUIConfirmDown() || input.isMouseButtonDown(MouseButton::Left)) {
        kind = kWorldDevicePress;
    } else if (input.isUIDownDown() || input.isKeyDown(KeyCode::S)) {
        kind = kWorldDeviceTurn;
        text = "-";
    } else if (input.isUIUpDown() || input.isKeyDown(KeyCode::W)) {
        kind = kWorldDeviceTurn;
        text = "+";
    } else {
        // Without input no event goes to the device; just the camera path advances.
        updatePhysicalControlsFocus();
        return;
    }
    SVWorldDeviceResult result;
    // The accepted flag is not looked at here, so a refused press or turn leaves the screen open,
    // unlike on the dials screen.
    if (sendWorldDeviceEvent(kind, worldControlSelection, text, result) && result.finished == 0)
        updatePhysicalControlsFocus();
    else
        closeWorldDevice();
}

// Keypad.

void WorldDevicesScreen::moveSafeKeySelection(int dx, int dy)
{
    // Positions form 4 rows of 3 and wrap on both axes; adding the size and taking the remainder
    // again corrects negative steps. Moving up from position 1 gives row 3, column 1, which is
    // position 10, the 0 key.
    const int row = ((safeKeySelection / 3 + dy) % 4 + 4) % 4;
    const int column = ((safeKeySelection % 3 + dx) % 3 + 3) % 3;
    selectSafeKey(row * 3 + column, true);
}

void WorldDevicesScreen::selectSafeKey(int position, bool playCue)
{
    safeKeySelection = std::clamp(position, 0, 11);
    updateSafeKeySelection();
    if (playCue)
        playClick(1.0f);
}

void WorldDevicesScreen::updateSafeKeySelection()
{
    // Sets the class on every key, which also clears the one selected before.
    for (int i = 0; i < 12; ++i)
        setElementClass(element(kSafeKeyIds[i]), "selected", i == safeKeySelection);
}

void WorldDevicesScreen::appendSafeDigit(int digit)
{
    // A fifth digit is ignored without a sound, so the code never grows beyond four characters
    // through this method.
    if (digit < 0 || digit > 9 || currentScreen != static_cast<int32_t>(RuntimeScreen::SafeCode)
        || safeCode.size() >= 4)
        return;
    safeCode.push_back(static_cast<char>('0' + digit));
    updateSafeCodeDisplay(nullptr, nullptr);
    playClick(1.0f);
}

void WorldDevicesScreen::eraseSafeDigit()
{
    if (currentScreen != static_cast<int32_t>(RuntimeScreen::SafeCode) || safeCode.empty())
        return;
    safeCode.pop_back();
    updateSafeCodeDisplay(nullptr, nullptr);
    playClick(1.0f);
}

void WorldDevicesScreen::activateSelectedSafeKey()
{
    // Follows the order of kSafeKeyIds: positions 0 to 8 are digits 1 to 9, then clear, 0 and
    // confirm. Changing that table means changing this chain and the positions in
    // installKeypadListeners.
    if (safeKeySelection <= 8) {
        appendSafeDigit(safeKeySelection + 1);
    } else if (safeKeySelection == 9) {
        safeCode.clear();
        updateSafeCodeDisplay(nullptr, nullptr);
        playClick(1.0f);
    } else if (safeKeySelection == 10) {
        appendSafeDigit(0);
    } else {
        submitSafeCode();
    }
}

void WorldDevicesScreen::submitSafeCode()
{
    if (!worldDeviceOpen()) {
        closeSafeCode(false);
        return;
    }
    // A short code never reaches the device. The digits typed so far are kept, so the player can
    // go on from there.
    if (safeCode.size() != 4) {
        updateSafeCodeDisplay("FOUR DIGITS REQUIRED", "denied");
        playClick(1.0f);
        return;
    }
    SVWorldDeviceResult result;
    if (!sendWorldDeviceEvent(kWorldDeviceCode, worldControlSelection, safeCode.c_str(), result)) {
        closeSafeCode(false);
        return;
    }
    // Accepted and finished are separate answers: an accepted code shows its message and leaves
    // the keypad open unless the device also reports finished. An empty message falls back to the
    // built-in text.
    if (result.accepted != 0) {
        updateSafeCodeDisplay(result.message[0] ? result.message : "ACCESS GRANTED", "granted");
        if (result.finished != 0)
            closeSafeCode(true);
        return;
    }
    // Cleared before the display is redrawn, so the refusal appears over four empty places and the
    // next digit starts a new code.
    safeCode.clear();
    updateSafeCodeDisplay(result.message[0] ? result.message : "ACCESS DENIED", "denied");
    playClick(1.0f);
}

void WorldDevicesScreen::updateSafeCodeDisplay(const char* message, const char* state)
{
    // A null state becomes an empty mode, which matches neither class, so an earlier "denied" or
    // "granted" look is removed.
    const std::string_view mode = state ? state : "";
    if (Element* display = element("safe-code-display")) {
        std::string digits;
        for (size_t i = 0; i < 4; ++i) {
            if (i > 0)
                digits += "  ";
            // Places not typed yet show an underscore: the code "12" is drawn as "1  2  _  _".
            digits += i < safeCode.size() ? safeCode[i] : '_';
        }
        if (display->innerMarkup() != digits)
            (void)display->setInnerMarkup(digits);
        display->setClass("denied", mode == "denied");
        display->setClass("granted", mode == "granted");
    }
    if (Element* status = element("safe-status")) {
        std::string text = message ? message : "ENTER FOUR DIGITS";
        if (translations.turkish && !text.empty())
            text = translations.localize(text);
        // Module text is markup-escaped like every other module text.
        (void)status->setInnerMarkup(textMarkup(text));
        status->setClass("denied", mode == "denied");
        status->setClass("granted", mode == "granted");
    }
}

void WorldDevicesScreen::closeSafeCode(bool)
{
    // The keypad is also hidden below because this can be called with no device open, when
    // closeWorldDevice is skipped. closeWorldDevice leaves safeCode alone, so the digits are
    // dropped here.
    if (worldDeviceOpen())
        closeWorldDevice();
    Element* keypad = element("safe-code");
    setElementClass(keypad, "world-keypad", false);
    setElementClass(keypad, "visible", false);
    safeCode.clear();
    currentScreen = 0;
    playClick(1.0f);
}

bool WorldDevicesScreen::tickDevicePresentation(Scene* scene, const InputManager& input, float dt)
{
    if (!devicePresentationSession)
        return false;
    // A copy, because closeWorldDevice empties openDevice while the calls below still need the
    // handle.
    const SVComponentHandle session = openDevice;
    // Read once before anything can close the device; the end of the method needs to know whether
    // a modal was up when the frame began.
    const bool modal = ModuleUI::hasModal(session.entity);
    // Cancel ends the device only while its modal is shown. Otherwise the session is advanced with
    // a step limited to 0.1 seconds, so a 0.5 second frame counts as 0.1.
    if (modal && input.isUICancelDown()) {
        closeWorldDevice();
        playClick(1.0f);
    } else if (!Modules::Interactions::tickPresentationSession(
                   session.entity, session, std::clamp(dt, 0.0f, 0.1f))) {
        // The session tick returned false, so the device is closed along with it. The branch after
        // this one reads the flag again, so a device closed during the tick is not polled.
        closeWorldDevice();
    } else if (devicePresentationSession) {
        SVWorldDeviceResult result;
        if (!sendWorldDeviceEvent(1, worldControlSelection, "", result) || result.finished != 0)
            closeWorldDevice();
    }
    // The frame ends here just when a modal was up and the session closed during this call;
    // cursor, gameplay visibility and HUD are then updated at once.
    if (!modal || devicePresentationSession)
        return false;
    syncRuntimeCursorMode();
    ModuleUI::setGameplayVisibility(scene, false);
    updateProjectHUD(false, false);
    return true;
}

void WorldDevicesScreen::safeCodeInput(Scene*, const ScreenKeys& keys)
{
    if (keys.cancel) {
        closeSafeCode(false);
    } else if (keys.left) {
        moveSafeKeySelection(-1, 0);
    } else if (keys.right) {
        moveSafeKeySelection(1, 0);
    } else if (keys.up) {
        moveSafeKeySelection(0, -1);
    } else if (keys.down) {
        moveSafeKeySelection(0, 1);
    } else if (keys.digit >= 0) {
        appendSafeDigit(keys.digit);
        // Moves the selection to confirm, so after typing a code the confirm key submits it. No
        // cue is asked for, because appendSafeDigit plays its own click.
        selectSafeKey(11, false);
    } else if (keys.erase) {
        eraseSafeDigit();
    } else if (keys.confirm) {
        activateSelectedSafeKey();
    }
}

void WorldDevicesScreen::worldDialsInput(Scene*, const ScreenKeys& keys)
{
    if (keys.cancel) {
        closeWorldDials(false);
    } else if (keys.digit >= 0) {
        enterWorldDigit(keys.digit);
    } else if (keys.tabLeft || keys.left) {
        // Selecting only stores the index; the poll after it is what informs the device.
        selectWorldControl(previousWorldControl(worldControlSelection, worldControlCount));
        updateWorldDevice();
        playClick(1.0f);
    } else if (keys.tabRight || keys.right) {
        selectWorldControl(nextWorldControl(worldControlSelection, worldControlCount));
        updateWorldDevice();
        playClick(1.0f);
    } else if (keys.up || keys.input.isKeyDown(KeyCode::W) || keys.confirm) {
        // Confirm turns the dial the same way as up.
        turnWorldDial(1);
    } else if (keys.down || keys.input.isKeyDown(KeyCode::S)) {
        turnWorldDial(-1);
    }
}

void WorldDevicesScreen::worldDeviceInput(Scene*, const ScreenKeys& keys)
{
    if (keys.cancel) {
        closeWorldDevice();
        return;
    }
    if (keys.left || keys.input.isKeyDown(KeyCode::A))
        selectWorldControl(previousWorldControl(worldControlSelection, worldControlCount));
    else if (keys.right || keys.input.isKeyDown(KeyCode::D))
        selectWorldControl(nextWorldControl(worldControlSelection, worldControlCount));
    else if (keys.confirm)
        activateWorldControl(worldControlSelection);
    // The press above may have closed the device, so the screen is tested again. While it is open
    // the device is polled on every call, with or without input.
    if (currentScreen == static_cast<int32_t>(RuntimeScreen::WorldDevice))
        updateWorldDevice();
}

void WorldDevicesScreen::physicalControlsScreenInput(Scene*, const ScreenKeys& keys)
{
    physicalControlsInput(keys.input);
}

// Clicks go through the same methods as the keys, so both obey the same limits. The handlers
// capture this, so the screen must outlive the listeners.
void WorldDevicesScreen::installKeypadListeners()
{
    // Keypad keys: digit 0 sits at position 10, digits 1 to 9 at positions 0 to 8.
    for (int digit = 0; digit <= 9; ++digit)
        listen(element("safe-key-" + std::to_string(digit)), "click", [this, digit](Event&) {
            // Selected without a cue, since appendSafeDigit clicks when it takes the digit; with
            // four digits already entered the selection moves silently.
            selectSafeKey(digit == 0 ? 10 : digit - 1, false);
            appendSafeDigit(digit);
        });
    listen(element("safe-clear"), "click", [this](Event&) {
        selectSafeKey(9, false);
        safeCode.clear();
        updateSafeCodeDisplay(nullptr, nullptr);
        playClick(1.0f);
    });
    listen(element("safe-confirm"), "click", [this](Event&) {
        selectSafeKey(11, false);
        submitSafeCode();
    });
}

} // namespace Solvarin
