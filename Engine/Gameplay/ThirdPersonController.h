#pragma once

#include "Scene/Component.h"
#include "Core/Math/Vector3.h"

#include <cstdint>
#include <string>

struct SVThirdPersonDriverSettings;

namespace Solvarin {

/// Third-person player character: orbit camera rig, look input, walk, run and
/// sprint, melee hits, weapon grips and voice. Holds the authored tuning that
/// the scene record carries; a controller with an owner or driver handle is
/// driven by a game module.
class ThirdPersonController : public Component {
    SOLVARIN_COMPONENT_TYPE(ThirdPersonController)

public:
    /// With (0, 0, null, true) the controller has the authored defaults and no
    /// module owner. Driver settings are taken over by the module's driver.
    explicit ThirdPersonController(uint64_t ownerHandle = 0, uint64_t driverHandle = 0,
        const SVThirdPersonDriverSettings* settings = nullptr, bool enabled = true);

    bool groupsInsetShadows() const override { return true; }

    uint64_t getOwnerHandle() const { return m_ownerHandle; }
    uint64_t getDriverHandle() const { return m_driverHandle; }
    /// True when created for a module's third-person driver.
    bool isModuleDriven() const { return m_ownerHandle != 0 || m_driverHandle != 0; }

    // Authored tuning, named as the record keys.
    std::string voiceRulesService;
    std::string voiceProfile;
    float mouseSensitivity = 0.0025f;
    bool invertY = false;
    bool requireLookButton = true;
    int32_t lookButton = 1;
    float minPitch = -35.0f;
    float maxPitch = 70.0f;
    float pivotHeight = 1.6f;
    float lookAhead = 0.15f;
    float shoulderOffset = 0.35f;
    float cameraDistance = 3.6f;
    float minDistance = 1.1f;
    float maxDistance = 6.5f;
    float zoomSpeed = 0.45f;
    float cameraCollisionRadius = 0.18f;
    float positionSmoothSpeed = 10.0f;
    float rotationSmoothSpeed = 12.0f;
    float cameraSmoothSpeed = 14.0f;
    float walkSpeed = 2.2f;
    float runSpeed = 4.4f;
    float sprintSpeed = 6.1f;
    bool enableSprint = true;
    bool driveCharacterController = true;
    float meleeHitDamage = 34.0f;
    float meleeHitRadius = 0.42f;
    float meleeHitForwardOffset = 0.34f;
    float meleeHitUpOffset = 0.02f;
    /// Physics layer mask of melee hits; -1 hits every layer.
    int32_t meleeHitMask = -1;
    bool meleeHitTriggers = false;
    Math::Vector3 weaponGripPositionOffset {0.06f, -0.14f, -0.1f};
    /// Degrees.
    Math::Vector3 weaponGripRotationOffset {-95.0f, 5.0f, -100.0f};
    Math::Vector3 weaponSupportHandOffset {0.2f, -0.02f, 0.02f};

    /// Present (zoomed) camera distance.
    float currentCameraDistance = 3.6f;

private:
    uint64_t m_ownerHandle = 0;
    uint64_t m_driverHandle = 0;
};

} // namespace Solvarin
