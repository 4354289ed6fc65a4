#pragma once

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Physics/Backend/VehicleRigParts.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Solvarin {

/// One point of a piecewise linear curve.
struct VehicleCurvePoint {
    float x = 0.0f;
    float y = 0.0f;
};

/// Engine and transmission of a vehicle rig.
struct VehicleDriveSettings {
    float maxTorque = 500.0f;
    float minRpm = 1000.0f;
    float maxRpm = 6000.0f;
    float engineInertia = 0.5f;
    float engineAngularDamping = 0.2f;
    float shiftUpRpm = 4000.0f;
    float shiftDownRpm = 2000.0f;
    float switchTime = 0.5f;
    float clutchReleaseTime = 0.3f;
    float switchLatency = 0.5f;
    float clutchStrength = 10.0f;
    bool automatic = true;
    /// Forward gears from first upwards; an empty list leaves the rig without them.
    std::vector<float> gearRatios;
    std::vector<float> reverseGearRatios;
    /// Rpm fraction to torque fraction; empty keeps the default curve.
    std::vector<VehicleCurvePoint> normalizedTorque;
};

struct VehicleRigWheel {
    /// Attachment point in body space.
    Math::Vector3 position;
    float radius = 0.3f;
    float width = 0.2f;
    float suspensionMinLength = 0.1f;
    float suspensionMaxLength = 0.4f;
    float suspensionFrequency = 2.0f;
    float suspensionDamping = 0.7f;
    float inertia = 1.0f;
    float angularDamping = 0.2f;
    float maxSteerAngleDegrees = 0.0f;
    float maxBrakeTorque = 1500.0f;
    float maxHandBrakeTorque = 0.0f;
    /// Tracked rigs: constant friction factors.
    float longitudinalFriction = 1.2f;
    float lateralFriction = 1.0f;
    /// Wheeled rigs: slip ratio, and slip angle in degrees, to friction factor; empty keeps the default.
    std::vector<VehicleCurvePoint> longitudinalFrictionCurve;
    std::vector<VehicleCurvePoint> lateralFrictionCurve;
};

/// Every tuning value of a wheeled (kind 1) or tracked (kind 2) vehicle of 2 to 32 wheels.
struct VehicleRigSettings {
    int32_t kind = 0;
    VehicleDriveSettings drive;
    std::vector<VehicleRigWheel> wheels;
    std::vector<VehicleRigDifferential> differentials;
    std::vector<VehicleRigAntiRoll> antiRollBars;
    /// Left track, right track.
    std::array<VehicleRigTrack, 2> tracks;
    float maxPitchRollDegrees = 85.0f;
    float wheelCastRadius = 0.08f;
    float differentialLimitedSlipRatio = 1.4f;
};

struct VehicleRigWheelState {
    Math::Vector3 position;
    Math::Vector3 contactPosition;
    Math::Vector3 contactNormal;
    Math::Quaternion rotation;
    float angle = 0.0f;
    float angularVelocity = 0.0f;
    float steerAngle = 0.0f;
    float suspensionLength = 0.0f;
    float suspensionImpulse = 0.0f;
    float longitudinalSlip = 0.0f;
    float lateralSlip = 0.0f;
    bool inContact = false;
};

/// A rig's state for presentation.
struct VehicleRigState {
    int32_t kind = 0;
    float engineRpm = 0.0f;
    float speed = 0.0f;
    float clutchFriction = 0.0f;
    int32_t gear = 0;
    uint32_t groundedWheels = 0;
    bool shifting = false;
    std::array<float, 2> trackSpeeds {0.0f, 0.0f};
    Math::Vector3 linearVelocity;
    Math::Vector3 angularVelocity;
    std::vector<VehicleRigWheelState> wheels;
};

} // namespace Solvarin
