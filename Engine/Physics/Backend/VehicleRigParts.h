#pragma once

// The differential, anti-roll bar and track records of a vehicle rig. They sit in the backend's floor so that
// the rig settings (one floor up) and the backend's vehicle use the very same records.

#include <cstdint>
#include <vector>

namespace Solvarin {

/// An open differential with a limited-slip ratio between its two wheels; the numbers keep the physics
/// library's defaults.
struct VehicleRigDifferential {
    /// Wheel indices; -1 for none.
    int32_t leftWheel = -1;
    int32_t rightWheel = -1;
    float ratio = 3.42f;
    /// Share of the torque that goes to the left wheel.
    float leftRightSplit = 0.5f;
    float limitedSlipRatio = 1.4f;
    /// Share of the engine torque this differential receives.
    float engineTorqueRatio = 1.0f;
};

/// An anti-roll bar between two wheels; the default pairs wheels 0 and 1, as the physics library's does.
struct VehicleRigAntiRoll {
    int32_t leftWheel = 0;
    int32_t rightWheel = 1;
    /// Newton metres per radian of roll.
    float stiffness = 1000.0f;
};

/// One track of a tracked rig.
struct VehicleRigTrack {
    /// Wheel indices of the track, in order.
    std::vector<uint32_t> wheels;
    /// The wheel through which the engine drives the track; its radius turns track spin into speed.
    uint32_t drivenWheel = 0;
    float inertia = 10.0f;
    float angularDamping = 0.5f;
    float maxBrakeTorque = 15000.0f;
    float differentialRatio = 6.0f;
};

} // namespace Solvarin
