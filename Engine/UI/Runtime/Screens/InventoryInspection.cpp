/*
 * Shows a scene entity close up in front of the main camera and runs the inspection screens for
 * pickups and inventory items on top of that. The entity itself is moved, not a copy: beginPreview
 * saves its local transform and active flag, rotatePreview turns and zooms it, and endPreview puts
 * everything back. There is one set of saved values, so a new preview first ends the running one.
 * Entities are held as handles and resolved again after calls that may remove them.
 */
#include "UI/Runtime/Screens/InventoryScreen.h"
#include "UI/Runtime/RuntimeUIElements.h"

#include "Core/Time.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Components/InventoryView.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/Services/Interactions/ModuleInteractionPresentation.h"
#include "Rendering/RendererQuality.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "UI/Document/Element.h"
#include "UI/Runtime/RuntimeScreen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace Solvarin {

namespace {

const std::string kInspectionGap = " <span class=\"control-gap\"></span> ";

// The text of a fixed-size field, up to its NUL (the whole field when it has none).
std::string inspectionField(const char* field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

// The main camera while its component is still there.
Camera* inspectionCamera()
{
    Camera* camera = Camera::s_MainCamera;
    return camera && !camera->isDestroyed() && !camera->isRemovalPending() ? camera : nullptr;
}

// Gives null for a zero handle, one that no longer resolves and an entity that is not live, so
// callers need a single test.
Entity* inspectionLive(uint64_t handle)
{
    Entity* entity = handle ? ModuleHost::resolve(handle) : nullptr;
    return entity && ModuleWorldDevices::live(entity) ? entity : nullptr;
}

} // namespace

// Places the entity at the given distance along the camera's forward vector. The target is worked
// out in world space first: a camera at (0, 1, 0) with forward (0, 0, 1) and distance 0.72 gives
// (0, 1, 0.72).
void InventoryScreen::placePreview(Transform& entity, const Transform& camera, float distance)
{
    const Transform* cameraParent = camera.getParent();
    const Math::Vector3 position = cameraParent
        ? cameraParent->getWorldMatrix().transformPoint(camera.getLocalPosition())
        : camera.getLocalPosition();
    const Math::Vector3 forward = camera.getRotation() * Math::Vector3::Forward;
    const Math::Vector3 target = position + forward * distance;
    // Only the local position can be set here, so the target is taken into the parent's space.
    // Under an unturned, unscaled parent at (5, 0, 0), the target (0, 1, 0.72) becomes (-5, 1,
    // 0.72).
    if (const Transform* parent = entity.getParent())
        entity.setLocalPosition(parent->getWorldMatrix().inversed().transformPoint(target));
    else
        entity.setLocalPosition(target);
    entity.markDirty();
}

bool InventoryScreen::beginPreview(Entity* entity, float)
{
    // The handle is taken before endPreview, which may switch an entity off, and resolved
    // afterwards. If the same entity is previewed again, it is thus restored first and its true
    // transform is saved below.
    const uint64_t handle = entity ? ModuleHost::handle(entity) : 0;
    endPreview();
    Entity* target = inspectionLive(handle);
    Camera* camera = inspectionCamera();
    Entity* cameraEntity = camera ? camera->getEntity() : nullptr;
    if (!target || !target->getTransform() || !cameraEntity || !cameraEntity->getTransform()
        || target->getScene() != cameraEntity->getScene() || !target->getScene())
        return false;
    Scene& scene = *target->getScene();
    Scene::IterationScope iteration(scene);
    // From here on endPreview has something to undo. The saved values must all be filled in before
    // setActive, because the failure path below restores from them.
    previewEntity = handle;
    previewCamera = ModuleHost::handle(cameraEntity);
    Transform& transform = *target->getTransform();
    savedPosition = transform.getLocalPosition();
    savedRotation = transform.getLocalRotation();
    savedScale = transform.getLocalScale();
    savedActive = target->isActive();
    target->setActive(true);
    // Activation may run code that removes the entity or the camera, so neither pointer is carried
    // across it.
    target = inspectionLive(previewEntity);
    cameraEntity = inspectionLive(previewCamera);
    if (!target || !cameraEntity || !target->getTransform() || !cameraEntity->getTransform()) {
        endPreview();
        return false;
    }
    PrewarmEntityTextures(target, 4.0f);
    // Both distances start equal, so the view opens without a zoom movement.
    previewDistance = previewTargetDistance = 0.72f;
    previewMinDistance = 0.3456f;
    previewMaxDistance = 1.26f;
    placePreview(*target->getTransform(), *cameraEntity->getTransform(), previewDistance);
    // Rotation by pi about Y, with the single-precision cosine of pi/2 as w.
    const Math::Quaternion halfTurn {0.0f, 1.0f, 0.0f, -4.371139e-08f};
    // The half turn points the entity's forward axis back at the camera instead of away from it.
    target->getTransform()->setRotation(cameraEntity->getTransform()->getRotation() * halfTurn);
    // Begun last, after every early return, and reset first in endPreview.
    modelPreviewSuppression.begin(scene);
    return true;
}

void InventoryScreen::rotatePreview(const InputManager& input)
{
    // The unscaled frame time keeps turning and zooming independent of the game's time scale.
    rotatePreview(input, Time::s_UnscaledDeltaTime);
}

void InventoryScreen::rotatePreview(const InputManager& input, float frameTime)
{
    if (!previewActive())
        return;
    Entity* target = inspectionLive(previewEntity);
    Entity* cameraEntity = inspectionLive(previewCamera);
    // If either entity is lost during the preview, ending it restores what still resolves and
    // clears the handles.
    if (!target || !cameraEntity || !target->getTransform() || !cameraEntity->getTransform()) {
        endPreview();
        return;
    }
    // A long frame counts as 0.05 seconds at most, so a hitch cannot throw the model round or jump
    // the zoom.
    const float dt = std::clamp(frameTime, 0.0f, 0.05f);
    const float wheel = input.getMouseScrollDelta();
    // The wheel reports movement, not a held state, so it is not scaled by time: a delta of 1
    // brings the target 0.085 closer.
    if (std::fabs(wheel) > 0.001f)
        previewTargetDistance += wheel * -0.085f;
    const float triggers = input.getLeftTrigger() - input.getRightTrigger();
    // Triggers are held, so they are scaled by time: a full right trigger moves the target closer
    // by 0.58 a second. Differences up to 0.08 are ignored.
    if (std::fabs(triggers) > 0.08f)
        previewTargetDistance += dt * triggers * 0.58f;
    previewTargetDistance = std::clamp(previewTargetDistance, previewMinDistance, previewMaxDistance);
    // Closes a share of the gap that depends on elapsed time, not on the number of frames. At dt =
    // 0.016 the share is 1 - exp(-0.224), about 0.2.
    previewDistance += (previewTargetDistance - previewDistance) * (1.0f - std::exp(-14.0f * dt));
    placePreview(*target->getTransform(), *cameraEntity->getTransform(), previewDistance);

    Math::Vector2 stick {0.0f, 0.0f};
    if (input.isGamepadConnected()) {
        stick = input.getRightStick();
        // The dead zone works on the stick's length, so the direction is kept. Lengths from 0.13
        // to 1 are spread over 0 to 1, which avoids a jump at the edge: 0.565 gives 0.435 / 0.87 =
        // 0.5. The test also keeps a zero length out of the division.
        const float m = std::sqrt(stick.x * stick.x + stick.y * stick.y);
        if (m <= 0.13f)
            stick = {0.0f, 0.0f};
        else
            stick = stick * (std::min((m - 0.13f) / 0.87f, 1.0f) / m);
    }
    // The power makes small deflections finer: 0.5 gives about 0.37, or 77 a second against 210 at
    // full deflection. pow works on the magnitude, so the sign is put back separately.
    const auto curve = [dt](float v) {
        if (v == 0.0f)
            return 0.0f;
        return (v > 0.0f ? 1.0f : -1.0f) * std::pow(std::fabs(v), 1.45f) * 210.0f * dt;
    };
    const Math::Vector2 mouse = input.getMouseDelta();
    // Mouse movement is already an amount per frame and is added without dt.
    const float yaw = curve(stick.x) + mouse.x;
    const float pitch = curve(stick.y) + mouse.y;
    if (std::fabs(yaw) <= 0.001f && std::fabs(pitch) <= 0.001f)
        return;
    // Each factor is a plain half-angle rotation about its axis (identity for a zero angle).
    const float halfYaw = yaw * 0.004f, halfPitch = pitch * -0.004f;
    // A yaw of 100 gives a half angle of 0.4, that is a turn of 0.8 radians.
    const Math::Quaternion yawTurn = halfYaw == 0.0f ? Math::Quaternion::Identity
                                                     : Math::Quaternion {0.0f, std::sin(halfYaw), 0.0f, std::cos(halfYaw)};
    const Math::Quaternion pitchTurn = halfPitch == 0.0f
        ? Math::Quaternion::Identity
        : Math::Quaternion {std::sin(halfPitch), 0.0f, 0.0f, std::cos(halfPitch)};
    const Math::Quaternion q = yawTurn * pitchTurn;
    target->getTransform()->rotate(q, false);
}

// May be called with no preview running; it then only sets the fields to their defaults.
void InventoryScreen::endPreview()
{
    modelPreviewSuppression.reset();
    if (previewEntity != 0) {
        // Resolves without asking whether the entity is live, so one that still resolves gets its
        // transform back in either case.
        Entity* target = ModuleHost::resolve(previewEntity);
        if (Transform* transform = target ? target->getTransform() : nullptr) {
            transform->setLocalPosition(savedPosition);
            transform->setLocalRotation(savedRotation);
            transform->setLocalScale(savedScale);
            transform->markDirty();
            target->setActive(savedActive);
        }
    }
    // A zero handle marks that no preview runs. Without it a second call would write the default
    // values below over the restored transform.
    previewEntity = 0;
    previewCamera = 0;
    savedPosition = {0.0f, 0.0f, 0.0f};
    savedRotation = Math::Quaternion::Identity;
    savedScale = {1.0f, 1.0f, 1.0f};
    savedActive = false;
}

bool InventoryScreen::collectibleResolves() const
{
    return GameModules::collectible(inspectedCollectible, true) != nullptr;
}

void InventoryScreen::showInspection(uint64_t entity, uint64_t component, uint64_t actor)
{
    const SVComponentHandle handle {entity, component};
    GameComponent* collectible = GameModules::collectible(handle, true);
    if (!collectible || !element("inspection"))
        return;
    // About 66 KB: kept off the stack. The first word is the collected flag (a pickup can be taken while it is
    // 0), the next three fields the kicker, title and description; a collected pickup is not inspected.
    auto info = std::make_unique<SVCollectibleInfo>();
    if (!collectible->describeCollectible(*info) || info->collected != 0)
        return;
    // State changes only from here on, after the collectible has been found, described and seen to
    // be uncollected.
    inspectedCollectible = handle;
    inspectingActor = actor;
    currentScreen = static_cast<int32_t>(RuntimeScreen::PickupInspection);
    beginPreview(collectible->getEntity(), 0.0f);
    setElementMarkup(element("inspection-kicker"),
        textMarkup(translations.localize(inspectionField(info->id, sizeof info->id))));
    setElementMarkup(element("inspection-title"),
        textMarkup(translations.localize(inspectionField(info->title, sizeof info->title))));
    setElementMarkup(element("inspection-description"),
        textMarkup(translations.localize(inspectionField(info->text, sizeof info->text))));
    const bool canTake = info->collected == 0;
    const bool pad = gamepadHints();
    const std::string confirm = playStationGlyphs() ? "X" : "A";
    const std::string cancel = playStationGlyphs() ? "O" : "B";
    std::string line = pad ? "RIGHT STICK ROTATE" + kInspectionGap + "TRIGGERS ZOOM"
                           : "MOUSE ROTATE" + kInspectionGap + "WHEEL ZOOM";
    if (canTake)
        line += kInspectionGap + keycapMarkup(pad ? confirm : "F", "TAKE");
    line += kInspectionGap + keycapMarkup(pad ? cancel : "ESC", "BACK");
    setElementMarkup(element("inspection-controls"), line);
    setElementClass(element("inspection"), "visible", true);
    setElementClass(element("prompt"), "visible", false);
    playClick(1.0f);
}

void InventoryScreen::closePickupInspection(bool take)
{
    const SVComponentHandle handle = inspectedCollectible;
    const uint64_t actor = inspectingActor;
    // Without a live actor there is nobody to take the item, so the request becomes a plain close.
    if (!inspectionLive(actor)) {
        take = false;
    } else if (take) {
        // The pickup may have been collected or lost while the screen was open, so it is described
        // afresh before the take goes ahead.
        GameComponent* collectible = GameModules::collectible(handle, true);
        auto info = std::make_unique<SVCollectibleInfo>();
        take = collectible && collectible->describeCollectible(*info) && info->collected == 0;
    }
    // Restores the entity's place and active state before completion, which then acts on it as it
    // was before the inspection.
    endPreview();
    inspectedCollectible = {};
    inspectingActor = 0;
    setElementClass(element("inspection"), "visible", false);
    currentScreen = static_cast<int32_t>(RuntimeScreen::None);
    if (take) {
        InteractionPresentation::clearFocus(actor, handle.entity);
        // Resolved once more after the focus has been cleared. The screen is already closed by
        // now, so the result of the completion changes nothing on it.
        if (GameComponent* collectible = GameModules::collectible(handle, true)) {
            SVInteractionResult result {};
            (void)collectible->completeCollectible(actor, result);
        }
    }
    playClick(1.0f);
}

void InventoryScreen::closeInventoryInspection()
{
    endPreview();
    setElementClass(element("inspection"), "visible", false);
    setElementClass(element("inventory"), "visible", true);
    currentScreen = static_cast<int32_t>(RuntimeScreen::Inventory);
    const int32_t count = static_cast<int32_t>(inventorySlots.size());
    // The item may have gone during the inspection, so the selection is fitted to the current
    // slots: slot 7 of 6 becomes 5, and no slots give -1.
    selectedSlot = count == 0 ? -1 : std::clamp(selectedSlot, 0, count - 1);
    refreshItemGrid(false);
    if (itemMode == InventoryItemMode::Moving) {
        updateInventoryControls();
    } else {
        updateItemDetails();
        // Ends any preview that updateItemDetails may have left, so the grid comes back with none
        // running.
        endPreview();
    }
    playClick(1.0f);
}

void InventoryScreen::pickupInspectionInput(Scene*, const ScreenKeys& keys)
{
    // Checked before any input, so a pickup that has vanished closes the screen and a confirm in
    // the same frame cannot take it.
    if (!collectibleResolves()) {
        closePickupInspection(false);
        return;
    }
    rotatePreview(keys.input);
    if (keys.confirm)
        closePickupInspection(true);
    else if (keys.cancel)
        closePickupInspection(false);
}

void InventoryScreen::inventoryInspectionInput(Scene*, const ScreenKeys& keys)
{
    rotatePreview(keys.input);
    // There is nothing to confirm here: a missing item, cancel and the inventory key all lead back
    // to the grid.
    if (inventoryInspectionItemGone() || keys.cancel || keys.input.isInventoryDown())
        closeInventoryInspection();
}

} // namespace Solvarin
