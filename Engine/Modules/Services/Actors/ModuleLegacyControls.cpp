// "Solvarin.LegacyPlayerControls" and "Solvarin.CharacterCapsules": a module takes over and gives back the
// player's control component and reshapes character capsules.
#include "Modules/Services/Actors/ModuleLegacyServices.h"

#include "Gameplay/Player/FirstPersonController.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/ModuleActorResolution.h"
#include "Modules/Services/Interactions/ModuleInteractionPresentation.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Entity.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace Solvarin {

namespace {

using Modules::Host::run;

// Serves twice: asDriver recognises a driver by this action, and clearControlInteraction invokes
// it. The two must keep using the same name.
constexpr const char* kClearAction = "interaction.clear";

// A control component: the first-person controller or a module interaction driver.
struct Control {
    // Set for either kind of control, and the empty state is null. In a filled value exactly one
    // of the two typed pointers below is set, to the same object. The pointers are not owned and
    // are meant for the current slot call only.
    Component* component = nullptr;
    FirstPersonController* firstPerson = nullptr;
    GameComponent* driver = nullptr;
    explicit operator bool() const { return component != nullptr; }
};

// A module component whose type declares the clear action.
GameComponent* asDriver(Component* component)
{
    // The cast gives null for a null component as well as for one that is no module component, so
    // callers need no test of their own.
    auto* game = dynamic_cast<GameComponent*>(component);
    return game && game->hasAction(kClearAction) ? game : nullptr;
}

FirstPersonController* firstPersonOf(const Entity& entity)
{
    FirstPersonController* controller = entity.getComponent<FirstPersonController>();
    // A controller waiting for removal is treated as absent, so a module cannot take hold of one
    // that is about to go.
    return controller && !controller->isRemovalPending() ? controller : nullptr;
}

// The component the handle names, when it is a control. A driver found so need not be the only one.
Control controlOf(const Modules::Host::Pair& pair, const SVComponentHandle& handle)
{
    // An unresolved pair or a component id of 0 names nothing and gives the empty Control.
    if (!pair || handle.component == 0)
        return {};
    for (const auto& component : pair.target->getComponents()) {
        if (!component || component->getInstanceId() != handle.component)
            continue;
        // The id has matched, so the search ends here: a component pending removal is not replaced
        // by another control on the same entity.
        if (component->isRemovalPending())
            return {};
        if (auto* firstPerson = dynamic_cast<FirstPersonController*>(component.get()))
            return {firstPerson, firstPerson, nullptr};
        GameComponent* driver = asDriver(component.get());
        // A component that exists but is neither kind of control gives the empty value, which the
        // slots answer with 0.
        return driver ? Control {driver, nullptr, driver} : Control {};
    }
    return {};
}

Control playerControl(uint64_t owner, const SVComponentHandle& handle)
{
    return controlOf(Modules::Host::resolveActorPair(owner, handle.entity), handle);
}

Control relaxedControl(uint64_t owner, const SVComponentHandle& handle)
{
    // Differs from playerControl only in how the entity pair is resolved; the component search and
    // its rules are the same.
    return controlOf(Modules::Host::resolveActorPairRelaxed(owner, handle.entity), handle);
}

int32_t findPlayerControl(
    uint64_t owner, uint64_t target, uint32_t kind, SVComponentHandle* out, int32_t* enabled)
{
    return run<int32_t>(
        0,
        [&] {
            const Modules::Host::Pair pair = Modules::Host::resolveActorPair(owner, target);
            if (!pair || !out || !enabled)
                return 0;
            // Stays null for an unknown kind, which then ends in the same 0 as a missing control.
            Component* control = nullptr;
            if (kind == SV_PLAYER_CONTROL_FIRST_PERSON)
                control = firstPersonOf(*pair.target);
            else if (kind == SV_PLAYER_CONTROL_DRIVER)
                control = ModuleWorldFacilities::interactionDriver(pair.target);
            // A disabled control is still found; its state is reported through enabled. This lets
            // a module remember the state before it takes over and restore it later with the
            // returned handle.
            if (!control)
                return 0;
            *out = {target, control->getInstanceId()};
            *enabled = control->isEnabled() ? 1 : 0;
            return 1;
        },
        out, enabled);
}

int32_t setPlayerControlEnabled(uint64_t owner, SVComponentHandle handle, uint32_t enabled)
{
    return run<int32_t>(0, [&] {
        const Control control = playerControl(owner, handle);
        if (!control || enabled > 1)
            return 0;
        // Calls nothing when the flag already has the value.
        control.component->setEnabled(enabled == 1);
        return 1;
    });
}

// A slot that only the first-person controller answers; a driver gives 0.
template<class Act> int32_t onFirstPerson(uint64_t owner, const SVComponentHandle& handle, Act&& act)
{
    // Shared body of the slots for first-person controllers: it resolves the handle strictly, runs
    // act and answers 1 whatever act did, since act's result is not looked at.
    return run<int32_t>(0, [&] {
        const Control control = playerControl(owner, handle);
        // Testing the typed pointer, not the Control itself, is what turns away drivers, for which
        // component is set but firstPerson is null.
        if (!control.firstPerson)
            return 0;
        act(*control.firstPerson);
        return 1;
    });
}

int32_t adoptCameraLook(uint64_t owner, SVComponentHandle handle)
{
    return onFirstPerson(owner, handle, [](FirstPersonController& c) { c.adoptCurrentCameraLook(); });
}

// Steps only with footsteps on and a policy that provides them; either way the call succeeded.
int32_t traversalFootstep(uint64_t owner, SVComponentHandle handle)
{
    return onFirstPerson(owner, handle, [](FirstPersonController& c) { c.playTraversalFootstep(); });
}

int32_t clearControlInteraction(uint64_t owner, SVComponentHandle handle)
{
    return run<int32_t>(0, [&] {
        const Control control = relaxedControl(owner, handle);
        // The reverse of onFirstPerson: a first-person handle has no driver and gives 0. For a
        // driver, the result of the action decides the answer.
        return control.driver && control.driver->invokeAction(kClearAction) ? 1 : 0;
    });
}

// Same effect as setPlayerControlEnabled, but through the relaxed resolution. Both accept either
// kind of control and only the values 0 and 1.
int32_t setPlayerControlEnabledRelaxed(uint64_t owner, SVComponentHandle handle, uint32_t enabled)
{
    return run<int32_t>(0, [&] {
        if (enabled > 1)
            return 0;
        const Control control = relaxedControl(owner, handle);
        if (!control)
            return 0;
        // Calls nothing when the flag already has the value.
        control.component->setEnabled(enabled == 1);
        return 1;
    });
}

int32_t adoptCameraLookRelaxed(uint64_t owner, SVComponentHandle handle)
{
    return run<int32_t>(0, [&] {
        const Modules::Host::Pair pair = Modules::Host::resolveActorPairRelaxed(owner, handle.entity);
        // Fetches the controller by type and compares its id afterwards, instead of searching
        // through controlOf. The handle of a driver on the same entity therefore fails the id test
        // and gives 0.
        FirstPersonController* controller = pair ? firstPersonOf(*pair.target) : nullptr;
        if (!controller || controller->getInstanceId() != handle.component)
            return 0;
        controller->adoptCurrentCameraLook();
        return 1;
    });
}

// ---- capsules ----

CharacterController* controllerOf(const Modules::Host::Pair& pair)
{
    // Null covers three cases alike: no pair, no controller, or one pending removal.
    CharacterController* controller = pair ? pair.target->getComponent<CharacterController>() : nullptr;
    return controller && !controller->isRemovalPending() ? controller : nullptr;
}

CharacterController* capsule(uint64_t owner, const SVComponentHandle& handle, bool relaxed)
{
    CharacterController* controller
        = controllerOf(relaxed ? Modules::Host::resolveActorPairRelaxed(owner, handle.entity)
                               : Modules::Host::resolveActorPair(owner, handle.entity));
    // The handle must name the controller the entity has now. If that component was replaced, the
    // old id no longer matches and the write is refused instead of reaching the new one.
    return controller && controller->getInstanceId() == handle.component ? controller : nullptr;
}

// Clears the velocity, the requested input and the override together with its active flag, so no
// earlier movement request is carried on. Size and enabled state are left alone.
void resetMotion(CharacterController& controller)
{
    controller.velocity = {};
    controller.moveInput = {};
    controller.moveOverride = {};
    controller.moveOverrideActive = false;
}

int32_t readCharacterCapsule(
    uint64_t owner, uint64_t target, SVComponentHandle* out, SVCharacterCapsule* record)
{
    return run<int32_t>(
        0,
        [&] {
            // Uses the strict resolution. The handle written below carries the instance id that
            // the write and reset slots compare again.
            CharacterController* controller = controllerOf(Modules::Host::resolveActorPair(owner, target));
            if (!controller || !out || !record)
                return 0;
            *out = {target, controller->getInstanceId()};
            *record = {controller->height, controller->radius, controller->isEnabled() ? 1u : 0u};
            return 1;
        },
        out, record);
}

bool usableCapsule(const SVCharacterCapsule& record)
{
    // Infinite and NaN sizes are refused, and the limits themselves are allowed: height 0.05 with
    // radius 0.01 passes, height 0.04 does not. An enabled value of 2 fails the whole record, so
    // no part of it is applied.
    return std::isfinite(record.height) && record.height >= 0.05f && std::isfinite(record.radius)
        && record.radius >= 0.01f && record.enabled <= 1;
}

int32_t capsuleWrite(
    uint64_t owner, const SVComponentHandle& handle, const SVCharacterCapsule* record, bool relaxed)
{
    return run<int32_t>(0, [&] {
        CharacterController* controller = capsule(owner, handle, relaxed);
        // All checks come before the first assignment, so a refused write leaves the capsule as it
        // was.
        if (!controller || !record || !usableCapsule(*record))
            return 0;
        controller->radius = std::max(record->radius, 0.01f);
        controller->height = std::max(record->height, 0.05f);
        // Only the relaxed write also stops the character; the strict one keeps its velocity and
        // input.
        if (relaxed)
            resetMotion(*controller);
        // Comes last so that a controller enabled by this write already has its new size and, on
        // the relaxed path, no leftover motion.
        controller->setEnabled(record->enabled == 1);
        return 1;
    });
}

int32_t writeCharacterCapsule(uint64_t owner, SVComponentHandle handle, const SVCharacterCapsule* record)
{
    return capsuleWrite(owner, handle, record, false);
}

int32_t writeCharacterCapsuleRelaxed(
    uint64_t owner, SVComponentHandle handle, const SVCharacterCapsule* record)
{
    return capsuleWrite(owner, handle, record, true);
}

int32_t resetCharacterMotion(uint64_t owner, SVComponentHandle handle)
{
    return run<int32_t>(0, [&] {
        // The reset has no strict form: it passes true and so takes the relaxed resolution.
        CharacterController* controller = capsule(owner, handle, true);
        if (!controller)
            return 0;
        resetMotion(*controller);
        return 1;
    });
}

// The version 1 table offers the first three slots; the four null entries belong to later versions
// and are filled in copies of this table.
const SVLegacyPlayerControlsService kControls {
    32, 1, findPlayerControl, setPlayerControlEnabled, adoptCameraLook, nullptr, nullptr, nullptr, nullptr};
const SVCharacterCapsulesService kCapsules {sizeof(SVCharacterCapsulesService), 1, readCharacterCapsule,
    writeCharacterCapsule, resetCharacterMotion, writeCharacterCapsuleRelaxed};

} // namespace

const SVLegacyPlayerControlsService* ModuleWorldFacilities::playerControls()
{
    return &kControls;
}

const SVLegacyPlayerControlsService* ModuleWorldFacilities::playerControlsV2()
{
    static SVLegacyPlayerControlsService table {};
    static std::once_flag once;
    std::call_once(once, [] {
        table = kControls;
        // Version 2 fills three of the four null entries. The last one, adoptCameraLookRelaxed,
        // stays null in this table and is set only by version 3.
        table.size = 56;
        table.version = 2;
        table.traversalFootstep = traversalFootstep;
        table.clearControlInteraction = clearControlInteraction;
        table.setPlayerControlEnabledRelaxed = setPlayerControlEnabledRelaxed;
    });
    return &table;
}

const SVLegacyPlayerControlsService* ModuleWorldFacilities::playerControlsV3()
{
    static SVLegacyPlayerControlsService table {};
    static std::once_flag once;
    std::call_once(once, [] {
        // Calling playerControlsV2 makes sure the version 2 table is complete before it is copied,
        // whichever version is asked for first. Each function has its own once_flag, so the nested
        // call_once does not wait on itself.
        table = *playerControlsV2();
        table.size = sizeof(SVLegacyPlayerControlsService);
        table.version = 3;
        table.adoptCameraLookRelaxed = adoptCameraLookRelaxed;
    });
    return &table;
}

const SVCharacterCapsulesService* ModuleWorldFacilities::characterCapsules()
{
    return &kCapsules;
}

} // namespace Solvarin
