#pragma once

#include "Scene/Component.h"
#include "Core/Math/Vector3.h"

#include <cstdint>
#include <memory>
#include <string>

struct SVThirdPersonDriverSettings;

namespace Solvarin {

class ThirdPersonDriverHook;
struct ThirdPersonGripSettings;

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

    /// Copies a module driver's settings (validated by the host) into the tuning, with their lower bounds:
    /// a NaN takes the bound.
    void applyProjectSettings(const SVThirdPersonDriverSettings& settings);
    /// What the host accepts of a driver module: texts present and within 160 and 63 bytes, floats
    /// finite within 1,000,000 and ordered pitch limits, switches 0 or 1, look button 0 to 2, finite
    /// vectors.
    static bool acceptsProjectSettings(const SVThirdPersonDriverSettings& settings);
    /// Holds the module driver's hook; the controller calls the driver only through it, and never once
    /// the driver released it or is gone. An empty pointer releases it.
    void setDriverHook(std::weak_ptr<const ThirdPersonDriverHook> hook) { m_driverHook = std::move(hook); }
    /// The driver's hook while it is held and alive; else null.
    std::shared_ptr<const ThirdPersonDriverHook> driverHook() const { return m_driverHook.lock(); }

private:
    uint64_t m_ownerHandle = 0;
    uint64_t m_driverHandle = 0;
    std::weak_ptr<const ThirdPersonDriverHook> m_driverHook;
};

/// The weapon grip a module's grip provider describes, as the controller uses it. Move-assignable.
struct ThirdPersonGripSettings {
    /// `UUID` of the held prop entity; 0: none.
    uint64_t propId = 0;
    /// The bone the weapon follows.
    std::string weaponBone;
    /// The support arm chain: shoulder or upper arm, forearm, hand.
    std::string supportRootBone;
    std::string supportMiddleBone;
    std::string supportEndBone;
    /// Metres, in the weapon bone's frame.
    Math::Vector3 positionOffset;
    /// Euler degrees.
    Math::Vector3 rotationOffset;
    /// The support hand's target in the weapon's frame.
    Math::Vector3 supportTarget;
    /// 0 to 1; 0 turns the support pose off.
    float supportWeight = 0.0f;
};

/// What a module's third-person driver offers the controller it drives. The module floor implements it;
/// the controller holds it weakly, so a driver that is released or removed is never called.
class ThirdPersonDriverHook {
public:
    virtual ~ThirdPersonDriverHook() = default;
    /// The driver's grip now; null when it has none or is not usable (disabled, faulted, being removed).
    virtual const ThirdPersonGripSettings* grip() const = 0;
};

} // namespace Solvarin
