/*
 * Manages the first-person player's equipment policy and module locomotion, and finds its eye
 * height, controller and camera. The policy is looked up by service name on first use and cached
 * per controller; refreshActiveEquipment stores its answer in m_armed, which then selects the
 * field of view. Module locomotion overwrites the public fields until a null call puts the
 * authored values back.
 */
#include "Gameplay/FirstPersonController.h"

#include "Scene/Components/Camera.h"
#include "Scene/Components/CharacterController.h"
#include "Scene/Entity.h"
#include "Scene/PhysicsBridge.h"

#include <algorithm>

namespace Solvarin {
namespace {

// The physics debug drawing marks a character's eye point; the scene floor cannot see this controller.
bool characterEyeHeight(const Entity& character, float& eyeHeight)
{
    const FirstPersonController* found = character.getComponent<FirstPersonController>();
    std::vector<const Entity*> stack;
    for (Entity* child : character.getChildren())
        stack.push_back(child);
    // Searches all descendants only when the character itself has no controller. The stack is
    // taken from the back, so of two siblings the last one and its subtree come first.
    while (!found && !stack.empty()) {
        const Entity* current = stack.back();
        stack.pop_back();
        found = current->getComponent<FirstPersonController>();
        for (Entity* child : current->getChildren())
            stack.push_back(child);
    }
    // The first controller found decides: if it has useEyeHeight off, the search does not go on
    // and the output stays untouched.
    if (!found || !found->useEyeHeight)
        return false;
    eyeHeight = found->eyeHeight;
    return true;
}

// The variable exists so that its initialiser registers the lookup during static initialisation.
[[maybe_unused]] const bool s_eyeLookupInstalled = [] {
    setCharacterEyeLookup(characterEyeHeight);
    return true;
}();

FirstPersonController::PolicyResolver& policyResolver()
{
    // Built on first use, so it exists even if another file's static initialiser sets the
    // resolver.
    static FirstPersonController::PolicyResolver resolver;
    return resolver;
}

} // namespace

void FirstPersonController::setEquipmentPolicyResolver(PolicyResolver resolver)
{
    policyResolver() = std::move(resolver);
}

const FirstPersonEquipmentPolicy* FirstPersonController::equipmentPolicy()
{
    if (!m_policyResolved) {
        // Set before the lookup so that a null result is cached too. A resolver installed later is
        // therefore not asked until the service name changes.
        m_policyResolved = true;
        const auto& resolver = policyResolver();
        m_policy = resolver && !m_equipmentSelectionService.empty() ? resolver(m_equipmentSelectionService)
                                                                    : nullptr;
    }
    return m_policy;
}

void FirstPersonController::setEquipmentSelectionService(const std::string& name)
{
    if (name == m_equipmentSelectionService)
        return;
    // The old policy's presentation goes with it.
    m_armed = false;
    m_equipmentSelectionService = name;
    // The next equipmentPolicy call looks up the new name; m_armed stays false until
    // refreshActiveEquipment runs.
    m_policy = nullptr;
    m_policyResolved = false;
}

void FirstPersonController::refreshActiveEquipment()
{
    const FirstPersonEquipmentPolicy* policy = equipmentPolicy();
    // A policy may leave this operation empty, and calling an empty std::function throws, so that
    // case counts as unarmed.
    m_armed = policy && policy->armed && policy->armed(*this);
}

std::pair<bool, float> FirstPersonController::sampleEquipmentView(
    bool /*immediate*/, const SVPlayerEquipmentViewmodelSample* /*sample*/)
{
    return {m_armed, m_armed ? armedCameraFov : cameraFov};
}

void FirstPersonController::resetHealthPresentation()
{
    damageFlash = 0.0f;
    lowHealthWeight = 0.0f;
}

void FirstPersonController::setProjectLocomotion(
    uint64_t owner, const SVFirstPersonLocomotionSettings* settings)
{
    if (!settings) {
        // Owner 0 means no module values are in force. Restoring now would overwrite the fields
        // with a record that was never filled, so callers must pass a nonzero owner when they
        // apply settings.
        if (m_locomotionOwner == 0)
            return;
        const auto& a = m_authoredLocomotion;
        walkSpeed = a.walkSpeed;
        sprintMultiplier = a.sprintMultiplier;
        crouchHeight = a.crouchHeight;
        crouchEyeHeight = a.crouchEyeHeight;
        crouchSpeed = a.crouchSpeed;
        crouchMovementSpeed = a.crouchMovementSpeed;
        crouchTransitionDuration = a.crouchTransitionDuration;
        standingHeight = a.standingHeight;
        enableSprint = a.enableSprint != 0;
        enableCrouch = a.enableCrouch != 0;
        driveCharacterController = a.driveCharacterController != 0;
        standingHeightExplicit = m_authoredStandingHeightExplicit;
        m_locomotionOwner = 0;
        m_moduleStandingHeight = false;
        return;
    }
    // Saves only when no module is in force. With an authored walk speed of 5, one module setting
    // 3 and a second setting 4, the null call still returns 5.
    if (m_locomotionOwner == 0) {
        // Values match the record's fields by position, so this order must follow its declaration.
        m_authoredLocomotion = {walkSpeed, sprintMultiplier, crouchHeight, crouchEyeHeight, crouchSpeed,
            crouchMovementSpeed, crouchTransitionDuration, standingHeight, enableSprint ? 1u : 0u,
            enableCrouch ? 1u : 0u, driveCharacterController ? 1u : 0u};
        m_authoredStandingHeightExplicit = standingHeightExplicit;
    }
    m_locomotionOwner = owner;
    walkSpeed = std::max(settings->walkSpeed, 0.0f);
    // The floor of 1 keeps sprinting from being slower than walking: 0.8 becomes 1.
    sprintMultiplier = std::max(settings->sprintMultiplier, 1.0f);
    crouchHeight = std::max(settings->crouchHeight, 0.2f);
    crouchEyeHeight = std::max(settings->crouchEyeHeight, 0.2f);
    crouchSpeed = std::max(settings->crouchSpeed, 0.0f);
    crouchMovementSpeed = std::max(settings->crouchMovementSpeed, 0.1f);
    crouchTransitionDuration = std::clamp(settings->crouchTransitionDuration, 0.15f, 1.5f);
    // Zero or less means the module supplies no height; standingHeight and its explicit flag then
    // stay as they are.
    m_moduleStandingHeight = settings->standingHeight > 0.0f;
    if (m_moduleStandingHeight) {
        standingHeight = settings->standingHeight;
        standingHeightExplicit = true;
    }
    enableSprint = settings->enableSprint != 0;
    enableCrouch = settings->enableCrouch != 0;
    driveCharacterController = settings->driveCharacterController != 0;
}

CharacterController* FirstPersonController::drivenCharacterController() const
{
    const Entity* entity = getEntity();
    if (!entity || !driveCharacterController)
        return nullptr;
    CharacterController* controller = entity->getComponent<CharacterController>();
    // A controller awaiting removal counts as absent, so callers do not move it.
    return controller && !controller->isRemovalPending() ? controller : nullptr;
}

Camera* FirstPersonController::camera() const
{
    const Entity* entity = getEntity();
    if (!entity)
        return nullptr;
    if (Camera* own = entity->getComponent<Camera>())
        return own;
    // Looks at direct children only; a camera deeper in the hierarchy is not found.
    for (const Entity* child : entity->getChildren()) {
        if (Camera* camera = child->getComponent<Camera>())
            return camera;
    }
    return nullptr;
}

} // namespace Solvarin
