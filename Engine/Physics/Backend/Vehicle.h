#pragma once

#include "Physics/Backend/BackendMath.h"
#include "Physics/Backend/BodyId.h"
#include "Physics/Backend/BodySettings.h"
#include "Physics/Backend/VehicleRigParts.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Solvarin::PhysicsBackend {

class BackendWorld;

/// One point of a piecewise linear curve; outside its points the curve holds the end values.
struct CurvePoint {
    float x = 0.0f;
    float y = 0.0f;
};

/// Value of a curve at x; 0 for an empty curve.
float evaluateCurve(const std::vector<CurvePoint>& curve, float x);

struct VehicleEngineSettings {
    float maxTorque = 500.0f;
    float minRpm = 1000.0f;
    float maxRpm = 6000.0f;
    float inertia = 0.5f;
    float angularDamping = 0.2f;
    /// Torque fraction over the rpm fraction of `maxRpm`.
    std::vector<CurvePoint> normalizedTorque {{0.0f, 0.8f}, {0.66f, 1.0f}, {1.0f, 0.8f}};
};

struct VehicleTransmissionSettings {
    bool automatic = true;
    /// Forward gears from first upwards; reverse ratios are negative.
    std::vector<float> gearRatios {2.66f, 1.78f, 1.3f, 1.0f, 0.74f};
    std::vector<float> reverseGearRatios {-2.90f};
    float switchTime = 0.5f;
    float clutchReleaseTime = 0.3f;
    float switchLatency = 0.5f;
    float shiftUpRpm = 4000.0f;
    float shiftDownRpm = 2000.0f;
    float clutchStrength = 10.0f;
};

struct VehicleWheelSettings {
    /// Attachment point in the body's (shape origin) frame.
    Vec3 position;
    /// Rolling direction in the body's frame.
    Vec3 forward {0.0f, 0.0f, -1.0f};
    float radius = 0.3f;
    float width = 0.1f;
    float suspensionMinLength = 0.3f;
    float suspensionMaxLength = 0.5f;
    /// Spring frequency (Hz) and damping ratio of the suspension.
    float suspensionFrequency = 1.5f;
    float suspensionDamping = 0.5f;
    // Wheeled vehicles.
    float inertia = 0.9f;
    float angularDamping = 0.2f;
    /// Radians.
    float maxSteerAngle = 70.0f * 3.14159265f / 180.0f;
    float maxBrakeTorque = 1500.0f;
    float maxHandBrakeTorque = 4000.0f;
    /// Friction factor over the slip ratio.
    std::vector<CurvePoint> longitudinalFriction {{0.0f, 0.0f}, {0.06f, 1.2f}, {0.2f, 1.0f}};
    /// Friction factor over the slip angle in degrees.
    std::vector<CurvePoint> lateralFriction {{0.0f, 0.0f}, {3.0f, 1.2f}, {20.0f, 1.0f}};
    // Tracked vehicles: constant friction factors.
    float trackLongitudinalFriction = 4.0f;
    float trackLateralFriction = 2.0f;
};

enum class VehicleKind : uint8_t { Wheeled, Tracked };

struct VehicleSettings {
    VehicleKind kind = VehicleKind::Wheeled;
    /// Up and forward of the body's frame.
    Vec3 up {0.0f, 1.0f, 0.0f};
    Vec3 forward {0.0f, 0.0f, -1.0f};
    /// Largest angle between the body's up and the world's up, radians.
    float maxPitchRollAngle = 3.14159265f;
    VehicleEngineSettings engine;
    VehicleTransmissionSettings transmission;
    std::vector<VehicleWheelSettings> wheels;
    /// Wheeled only.
    std::vector<VehicleRigDifferential> differentials;
    float differentialLimitedSlipRatio = 1.4f;
    std::vector<VehicleRigAntiRoll> antiRollBars;
    /// Tracked only: left and right.
    std::array<VehicleRigTrack, 2> tracks;
    /// Radius of the sphere cast of each wheel, and the layer whose mask it uses.
    float castRadius = 0.05f;
    ObjectLayer castLayer = MovingLayer;
    /// Ground steeper than this (against the body's up) gives no contact, radians.
    float maxSlopeAngle = 80.0f * 3.14159265f / 180.0f;
};

struct VehicleInput {
    /// -1..1 wheeled; tracked: any value, scaled by the track ratios.
    float forward = 0.0f;
    float right = 0.0f;
    float brake = 0.0f;
    float handBrake = 0.0f;
    float leftRatio = 1.0f;
    float rightRatio = 1.0f;
};

struct VehicleWheelState {
    Vec3 position;
    Quat rotation;
    Vec3 contactPosition;
    Vec3 contactNormal;
    float angle = 0.0f;
    float angularVelocity = 0.0f;
    float steerAngle = 0.0f;
    float suspensionLength = 0.0f;
    /// Suspension and up-travel stop impulse of the last step.
    float suspensionImpulse = 0.0f;
    float longitudinalSlip = 0.0f;
    /// Radians.
    float lateralSlip = 0.0f;
    bool inContact = false;
};

struct VehicleDriveState {
    float engineRpm = 0.0f;
    int32_t gear = 0;
    float clutchFriction = 0.0f;
    bool shifting = false;
    /// Track spin, radians per second (tracked only).
    std::array<float, 2> trackAngularVelocity {0.0f, 0.0f};
};

/// A vehicle constraint on one dynamic body of a backend world: sphere-cast wheels,
/// suspension, tyre friction, engine, transmission, differentials or tracks, anti-roll
/// bars and a pitch/roll limit, advanced inside every step of the world after the
/// bodies moved. Sleeps with its body; input wakes nothing by itself.
class Vehicle {
public:
    /// Null when the body is not a live dynamic body or the settings hold no wheel.
    /// The vehicle must be destroyed before its body and its world.
    static std::unique_ptr<Vehicle> create(BackendWorld& world, BodyId body, const VehicleSettings& settings);
    /// Leaves the world's steps.
    ~Vehicle();
    Vehicle(const Vehicle&) = delete;
    Vehicle& operator=(const Vehicle&) = delete;

    BodyId body() const;
    const VehicleSettings& settings() const;
    size_t wheelCount() const;

    void setInput(const VehicleInput& input);
    const VehicleInput& input() const;
    /// Gear (negative reverse) and clutch friction, kept until the automatic box changes them.
    void setGear(int32_t gear, float clutchFriction);
    VehicleDriveState driveState() const;
    /// Wheel state of the last step with its world transform at the body's current pose.
    VehicleWheelState wheelState(size_t index) const;
    /// Engine to its lowest rpm, gear 0, clutch 0, wheel steering and spin 0. A full rig reset
    /// (`rigReset`) also zeroes the gear-switch, clutch-release and latency timers, the track spin
    /// and each wheel's rotation angle; a car's reset leaves those as they are.
    void resetDrive(bool rigReset);

private:
    struct Impl;
    explicit Vehicle(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace Solvarin::PhysicsBackend
