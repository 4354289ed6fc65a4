// "SampleGame.Driver", on the "Car" body: makes it a four-wheeled vehicle with an automatic gearbox driving
// the rear axle ("Solvarin.Vehicles") as soon as the body takes one, holds the throttle at 1 and logs the
// speed and gear every 60 frames.
#include "Driver.h"

#include "HostedComponent.h"

#include <cstdio>

namespace SampleGame {
namespace {

// Each step looks the vehicle service up again, makes the vehicle if there is none yet, sends the
// input and, on report frames, reads the state back for the log. A failed creation is simply tried
// again on the next step, and once it succeeds the flag stays set for the life of the component.
constexpr uint64_t kReportEvery = 60;
constexpr uint32_t kWheels = 4;

const float kForwardGears[] = {2.66f, 1.78f, 1.3f, 1.0f, 0.74f};
const float kReverseGears[] = {-2.9f};
const SVVehicleCurvePoint kTorque[] = {{0.0f, 0.8f}, {1.0f, 1.0f}};
// The second number peaks at 1 for 0.1 and falls to 0.8 at 1. Every wheel uses this curve both
// lengthwise and sideways, with its length written as 3 there, so adding a point means changing
// both counts.
const SVVehicleCurvePoint kFriction[] = {{0.0f, 0.0f}, {0.1f, 1.0f}, {1.0f, 0.8f}};

struct Driver : HostedComponent {
    bool created = false;

    bool create() const
    {
        const auto* vehicles = service<SVVehiclesService>("Solvarin.Vehicles");
        if (!vehicles)
            return false;
        SVVehicleWheel wheels[kWheels] = {};
        for (uint32_t i = 0; i < kWheels; ++i) {
            SVVehicleWheel& w = wheels[i];
            // Front wheels (towards -Z, where the car faces) steer; the chassis is 1.8 x 0.6 x 4 m.
            w.position = {i % 2 == 0 ? -0.8f : 0.8f, -0.3f, i < 2 ? -1.3f : 1.3f};
            w.radius = 0.35f;
            w.width = 0.25f;
            w.suspensionMinLength = 0.1f;
            w.suspensionMaxLength = 0.4f;
            w.suspensionFrequency = 2.0f;
            w.suspensionDamping = 0.7f;
            w.inertia = 1.0f;
            w.angularDamping = 0.2f;
            w.maxSteerAngle = i < 2 ? 30.0f : 0.0f;
            w.maxBrakeTorque = 1500.0f;
            w.longitudinalFriction = {kFriction, 3, 0};
            w.lateralFriction = {kFriction, 3, 0};
        }
        // 2 and 3 are the rear wheels' indexes in the loop above, so reordering the wheels would
        // move the drive to others.
        const SVVehicleDifferential rear {2, 3, 3.42f, 0.5f, 1.4f, 1.0f};
        SVVehicleDescription d {};
        d.size = sizeof d;
        d.kind = SV_VEHICLE_WHEELED;
        SVVehicleDrive& drive = d.drive;
        drive.maxTorque = 500.0f;
        drive.minRPM = 1000.0f;
        drive.maxRPM = 6000.0f;
        drive.inertia = 0.5f;
        drive.angularDamping = 0.2f;
        // The gap between the shift points keeps the gearbox from hunting: first to second at 4000
        // lands near 4000 * 1.78 / 2.66 = 2677, still above 2000.
        drive.shiftUpRPM = 4000.0f;
        drive.shiftDownRPM = 2000.0f;
        drive.switchTime = 0.5f;
        drive.clutchReleaseTime = 0.3f;
        drive.switchLatency = 0.5f;
        drive.clutchStrength = 10.0f;
        drive.automatic = 1;
        drive.gearRatios = kForwardGears;
        drive.gearCount = 5;
        drive.reverseGearRatios = kReverseGears;
        drive.reverseGearCount = 1;
        drive.torqueCurve = {kTorque, 2, 0};
        d.wheels = wheels;
        d.wheelCount = kWheels;
        d.differentials = &rear;
        d.differentialCount = 1;
        d.maxPitchRollAngle = 85.0f;
        d.collisionRadius = 0.08f;
        d.differentialLimitedSlipRatio = 1.4f;
        return vehicles->createVehicle(entity, &d) == 1;
    }

    void step()
    {
        const auto* vehicles = service<SVVehiclesService>("Solvarin.Vehicles");
        if (!created)
            created = create();
        if (!created || !vehicles)
            return;
        // Sent on every step, before the report test returns early on most frames.
        vehicles->setWheeledInput(entity, 1.0f, 0.0f, 0.0f, 0.0f);
        SVVehicleState state {};
        size_t count = 0;
        // Counting from frame 0, the reports fall on frames 59, 119 and so on; on other frames the
        // vehicle is not sampled at all.
        if ((frame + 1) % kReportEvery != 0 || vehicles->sampleVehicle(entity, &state, nullptr, 0, &count) != 1)
            return;
        char line[96];
        std::snprintf(line, sizeof line, "Driver: speed %.3f gear %d", state.speed, state.currentGear);
        log(line);
    }
};

} // namespace

SVComponentDescriptor driverDescriptor()
{
    return hostedDescriptor<Driver>("SampleGame.Driver", "Driver");
}

} // namespace SampleGame
