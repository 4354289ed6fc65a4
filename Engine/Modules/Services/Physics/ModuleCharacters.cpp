/*
 * Maps a flat character record onto an entity's character controller and back, and lets a module
 * steer, push or remove that controller. Configuring adds the controller if needed and turns its
 * own input off, which is what the move slot requires before it accepts a direction. The other
 * slots go through one lookup that treats a controller awaiting removal as absent. Settings are
 * copied through two parallel tables of member pointers.
 */
#include "Modules/Services/Physics/ModuleBodies.h"

#include "Modules/Services/Physics/ModuleBodyTargets.h"
#include "Modules/Host/ModuleSlot.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Solvarin {

namespace {

using namespace Modules::Physics;
using Modules::Host::run;

// The fourteen settings in record order.
constexpr std::array kSettings {&SVCharacterDescription::radius, &SVCharacterDescription::height,
    &SVCharacterDescription::skinWidth, &SVCharacterDescription::moveSpeed,
    &SVCharacterDescription::acceleration, &SVCharacterDescription::airAcceleration,
    &SVCharacterDescription::jumpSpeed, &SVCharacterDescription::gravity,
    &SVCharacterDescription::maxFallSpeed, &SVCharacterDescription::groundSnapSpeed,
    &SVCharacterDescription::stepOffset, &SVCharacterDescription::slopeLimit,
    &SVCharacterDescription::slopeSlideSpeed, &SVCharacterDescription::groundCheckDistance};

// Entry i here must name the same setting as entry i of `kSettings`, since both copy loops pair
// them by index. Swapping two entries in one table would still compile, as all are floats, and
// would silently exchange the values.
constexpr std::array kFields {&CharacterController::radius, &CharacterController::height,
    &CharacterController::skinWidth, &CharacterController::moveSpeed, &CharacterController::acceleration,
    &CharacterController::airAcceleration, &CharacterController::jumpSpeed, &CharacterController::gravity,
    &CharacterController::maxFallSpeed, &CharacterController::groundSnapSpeed,
    &CharacterController::stepOffset, &CharacterController::slopeLimit, &CharacterController::slopeSlideSpeed,
    &CharacterController::groundCheckDistance};

bool validCharacter(const SVCharacterDescription& d)
{
    if (d.structSize != sizeof(SVCharacterDescription) || d.flags >= 32)
        return false;
    // Rejects NaN, infinity and negative numbers in every setting, so the comparisons below deal
    // with finite values only.
    for (const auto field : kSettings) {
        if (!notNegative(d.*field))
            return false;
    }
    // The radius must be strictly larger than the skin, and the height at least two radii: radius
    // 0.3 with height 1.8 passes, with height 0.5 it fails. A slope limit of exactly 90 is
    // refused.
    return d.radius >= 0.01f && d.radius > d.skinWidth && d.height >= 0.05f
        && static_cast<double>(d.height) >= 2.0 * static_cast<double>(d.radius)
        && std::isfinite(d.height * d.height) && d.slopeLimit < 90.0f;
}

// The entity's controller when it is a live target's and not pending removal.
CharacterController* motor(uint64_t entity)
{
    Entity* resolved = liveTarget(entity);
    auto* controller = resolved ? resolved->getComponent<CharacterController>() : nullptr;
    return controller && !pendingRemoval(controller) ? controller : nullptr;
}

uint32_t configureCharacterSlot(uint64_t entity, const SVCharacterDescription* description)
{
    return run<uint32_t>(0, [&]() -> uint32_t {
        Entity* resolved = liveTarget(entity);
        if (!resolved || !description || !validCharacter(*description))
            return 0;
        const SVCharacterDescription& d = *description;
        auto* controller = resolved->getComponent<CharacterController>();
        const auto* body = resolved->getComponent<Rigidbody>();
        // A missing controller is fine and gets added below, but one being removed blocks the
        // call. An existing rigid body must be kinematic with gravity off, so a dynamic body has
        // to be reconfigured or removed first.
        if (pendingRemoval(controller)
            || (body
                && (pendingRemoval(body) || body->getType() != RigidbodyType::Kinematic
                    || body->getUseGravity())))
            return 0;
        if (!controller)
            controller = resolved->addComponent<CharacterController>();
        // `moveCharacterSlot` refuses a controller whose `useInput` is set, so this hands steering
        // over to the module.
        controller->useInput = false;
        for (size_t i = 0; i < kFields.size(); ++i) {
            // Indices 0 and 1 are radius and height, with the same minimums that `validCharacter`
            // demands; this relies on those two staying first in the tables.
            const float floor = i == 0 ? 0.01f : i == 1 ? 0.05f : 0.0f;
            controller->*kFields[i] = std::max(d.*kSettings[i], floor);
        }
        controller->collisionMask = d.collisionMask;
        controller->useGravity = (d.flags & 2u) != 0;
        controller->enableStep = (d.flags & 4u) != 0;
        controller->enableSlopeLimit = (d.flags & 8u) != 0;
        controller->snapToGround = (d.flags & 16u) != 0;
        const bool enabled = (d.flags & 1u) != 0;
        if (controller->isEnabled() != enabled)
            controller->setEnabled(enabled);
        return 1;
    });
}

uint32_t describeCharacterSlot(uint64_t entity, SVCharacterDescription* out)
{
    return run<uint32_t>(
        0,
        [&]() -> uint32_t {
            // `motor` does not test the enabled state, so a disabled controller is still
            // described, with flag 1 clear.
            const CharacterController* controller = out ? motor(entity) : nullptr;
            if (!controller)
                return 0;
            SVCharacterDescription d {};
            d.structSize = sizeof(SVCharacterDescription);
            d.flags = (controller->isEnabled() ? 1u : 0u) | (controller->useGravity ? 2u : 0u)
                | (controller->enableStep ? 4u : 0u) | (controller->enableSlopeLimit ? 8u : 0u)
                | (controller->snapToGround ? 16u : 0u);
            d.collisionMask = controller->collisionMask & 0x7FFFFFFFu;
            // Reads through the same index pairing that configuring wrote with, so each setting
            // returns to its own record field.
            for (size_t i = 0; i < kFields.size(); ++i)
                d.*kSettings[i] = controller->*kFields[i];
            *out = d;
            return 1;
        },
        out);
}

uint32_t characterStateSlot(uint64_t entity, SVCharacterState* out)
{
    return run<uint32_t>(
        0,
        [&]() -> uint32_t {
            const CharacterController* controller = out ? motor(entity) : nullptr;
            if (!controller)
                return 0;
            *out = SVCharacterState {toRecord(controller->velocity), toRecord(controller->groundNormal),
                controller->grounded ? 1u : 0u, controller->isEnabled() ? 1u : 0u,
                controller->useInput ? 1u : 0u};
            return 1;
        },
        out);
}

uint32_t moveCharacterSlot(uint64_t entity, SVVec3 direction, uint32_t jump)
{
    return run<uint32_t>(0, [&]() -> uint32_t {
        CharacterController* controller = motor(entity);
        // A controller that takes its own input cannot be steered from here, and a `jump` other
        // than 0 or 1 is refused before anything is written.
        if (!controller || controller->useInput || !finiteVector(direction) || jump > 1)
            return 0;
        controller->moveOverride = toVector(direction);
        controller->moveOverrideActive = true;
        // The request is only ever raised here: a later call with `jump` 0 does not withdraw one
        // that is still waiting.
        if (jump == 1)
            controller->jumpRequested = true;
        return 1;
    });
}

uint32_t setCharacterVelocitySlot(uint64_t entity, SVVec3 velocity)
{
    return run<uint32_t>(0, [&]() -> uint32_t {
        CharacterController* controller = motor(entity);
        if (!controller || !finiteVector(velocity))
            return 0;
        // Replaces the whole velocity, it does not add to it. Unlike the move slot, this one also
        // works while `useInput` is set.
        controller->velocity = toVector(velocity);
        return 1;
    });
}

uint32_t removeCharacterSlot(uint64_t entity)
{
    return run<uint32_t>(0, [&]() -> uint32_t {
        CharacterController* controller = motor(entity);
        // With no usable controller the owner stays null and the slot returns 0. That covers a
        // repeated call too, because `motor` no longer returns a controller whose removal is
        // pending.
        Entity* owner = controller ? controller->getEntity() : nullptr;
        return owner && owner->getScene()->requestRemoveComponent(owner, controller) ? 1 : 0;
    });
}

const SVCharactersService kCharacters {sizeof(SVCharactersService), 1, configureCharacterSlot,
    describeCharacterSlot, characterStateSlot, moveCharacterSlot, setCharacterVelocitySlot,
    removeCharacterSlot};

} // namespace

const SVCharactersService* ModulePhysicsComponents::characters()
{
    return &kCharacters;
}

} // namespace Solvarin
