/*
 * Attaches wheeled and tracked vehicles to dynamic bodies that entities already have, feeds them
 * input and copies their state out. carSettings translates the fixed four-wheel car and
 * rigSettings a free rig into backend settings, and the created vehicle is stored by entity UUID
 * in the map for its kind. Input, sampling and reset first call getVehicleRigKind, whose non-zero
 * answer also proves that bridge, tables and backend exist. Cars and wheeled rigs share a map, so
 * the car methods accept both.
 */
#include "Core/Math/Finite.h"
#include "Physics/Backend/BackendWorld.h"
#include "Physics/PhysicsMath.h"
#include "Physics/PhysicsSceneBridge.h"
#include "Physics/PhysicsWorld.h"
#include "Physics/PhysicsWorldTables.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {

using namespace PhysicsBackend;

namespace {

// Clamp that takes a NaN as the lower bound.
float clampOr(float value, float low, float high)
{
    return std::isnan(value) ? low : std::clamp(value, low, high);
}

// Turns NaN and both infinities into 0, so a broken control value reads as a released control.
float finiteOrZero(float value)
{
    return std::isfinite(value) ? value : 0.0f;
}

std::vector<CurvePoint> curveOf(const std::vector<VehicleCurvePoint>& points)
{
    std::vector<CurvePoint> curve;
    curve.reserve(points.size());
    for (const VehicleCurvePoint& p : points)
        curve.push_back({p.x, p.y});
    return curve;
}

// The fixed four-wheel car: plain or tuned profile.
PhysicsBackend::VehicleSettings carSettings(const PhysicsWorld::VehicleSettings& in)
{
    // Wheels 0 and 1 are the front pair, 2 and 3 the rear pair. Fields not set here keep the
    // defaults of the backend settings.
    PhysicsBackend::VehicleSettings s;
    s.kind = VehicleKind::Wheeled;
    s.maxPitchRollAngle = 1.5079645f;
    s.engine.maxTorque = clampOr(in.engineTorque, 1.0f, 2000.0f);
    s.engine.minRpm = 950.0f;
    s.engine.maxRpm = 6500.0f;
    s.transmission.gearRatios = {3.18f, 1.83f, 1.26f, 0.93f, 0.74f};
    s.transmission.shiftUpRpm = 5800.0f;
    s.transmission.shiftDownRpm = 2200.0f;
    VehicleRigDifferential differential;
    // The single differential joins wheels 2 and 3, which makes the car rear-wheel drive.
    differential.leftWheel = 2;
    differential.rightWheel = 3;
    differential.ratio = 3.44f;
    s.differentials.push_back(differential);
    const float radius = clampOr(in.wheelRadius, 0.1f, 1.0f);
    const float width = clampOr(in.wheelWidth, 0.05f, 0.6f);
    // Minimum length is at least 0.01 and the maximum lies at least 0.01 above it, so the
    // suspension range cannot be empty or reversed: 0.3 and 0.2 become 0.3 and 0.31.
    const float minLength = std::isnan(in.suspensionMinLength) ? 0.01f : std::max(in.suspensionMinLength, 0.01f);
    const float maxLength
        = std::isnan(in.suspensionMaxLength) ? minLength + 0.01f : std::max(in.suspensionMaxLength, minLength + 0.01f);
    const float steer = finiteOrZero(in.maxSteerAngleDegrees) * kPhysicsDegreesToRadians;
    for (int i = 0; i < 4; ++i) {
        const bool front = i < 2;
        VehicleWheelSettings w;
        w.position = toVec(in.wheelPositions[size_t(i)]);
        w.radius = radius;
        w.width = width;
        w.suspensionMinLength = minLength;
        w.suspensionMaxLength = maxLength;
        w.suspensionFrequency = 2.2f;
        w.suspensionDamping = 0.65f;
        // Steering goes to the front wheels and the hand brake, below, to the rear ones.
        w.maxSteerAngle = front ? steer : 0.0f;
        w.maxBrakeTorque = 1800.0f;
        w.maxHandBrakeTorque = front ? 0.0f : 2800.0f;
        s.wheels.push_back(w);
    }
    s.antiRollBars = {{0, 1, 12000.0f}, {2, 3, 12000.0f}};
    // The tuned profile overwrites part of the plain one built above, so it must come after the
    // wheels have been added. Gear ratios, wheel sizes and suspension lengths are shared by both
    // profiles.
    if (in.tunedHandling) {
        s.engine.inertia = 0.42f;
        s.engine.normalizedTorque
            = {{0.0f, 0.32f}, {0.25f, 0.52f}, {0.45f, 0.83f}, {0.65f, 1.0f}, {0.85f, 0.95f}, {1.0f, 0.78f}};
        s.transmission.switchTime = 0.22f;
        s.transmission.clutchReleaseTime = 0.24f;
        for (int i = 0; i < 4; ++i) {
            const bool front = i < 2;
            VehicleWheelSettings& w = s.wheels[size_t(i)];
            w.suspensionFrequency = front ? 1.85f : 2.05f;
            w.suspensionDamping = 0.76f;
            w.maxBrakeTorque = front ? 1900.0f : 1250.0f;
            w.inertia = front ? 1.05f : 1.22f;
            w.longitudinalFriction
                = {{0.0f, 0.0f}, {0.04f, 0.85f}, {0.1f, 1.2f}, {0.25f, 1.08f}, {0.65f, 0.92f}, {1.0f, 0.84f}};
            // One lateral curve serves both axles, scaled per axle: its peak of 1.14 becomes about
            // 1.28 at the front and 1.19 at the rear.
            const float k = front ? 1.12f : 1.04f;
            w.lateralFriction = {{0.0f, 0.0f}, {3.0f, 0.78f * k}, {6.0f, 1.1f * k}, {10.0f, 1.14f * k},
                {18.0f, 1.01f * k}, {30.0f, 0.87f * k}, {90.0f, 0.72f * k}};
        }
        s.antiRollBars = {{0, 1, 8500.0f}, {2, 3, 6500.0f}};
    }
    // The cast sphere stays narrower than the wheel: a width of 0.2 gives a radius of 0.09, where
    // half the width would be 0.1.
    s.castRadius = 0.45f * width;
    s.castLayer = MovingLayer;
    s.maxSlopeAngle = 80.0f * kPhysicsDegreesToRadians;
    return s;
}

// The 64-bit parameter holds both signed indices and uint32_t ones without wrapping. The sign is
// tested before the cast, since -1 as size_t would be a huge number.
bool wheelIndexValid(int64_t index, size_t count)
{
    return index >= 0 && size_t(index) < count;
}

// Every wheel index of the rig must name one of its wheels: an index past the list would
// make the vehicle read outside it.
bool rigIndicesValid(const VehicleRigSettings& in)
{
    const size_t count = in.wheels.size();
    for (const VehicleRigDifferential& d : in.differentials) {
        // In a differential -1 is allowed and means no wheel on that side. Anti-roll bars get no
        // such exception and need two real wheels.
        if ((d.leftWheel != -1 && !wheelIndexValid(d.leftWheel, count))
            || (d.rightWheel != -1 && !wheelIndexValid(d.rightWheel, count)))
            return false;
    }
    for (const VehicleRigAntiRoll& bar : in.antiRollBars) {
        if (!wheelIndexValid(bar.leftWheel, count) || !wheelIndexValid(bar.rightWheel, count))
            return false;
    }
    // Tracks are checked for tracked rigs only, because rigSettings does not copy them for a
    // wheeled one.
    if (in.kind == 2) {
        for (const VehicleRigTrack& track : in.tracks) {
            if (!wheelIndexValid(track.drivenWheel, count))
                return false;
            for (uint32_t wheel : track.wheels) {
                if (!wheelIndexValid(wheel, count))
                    return false;
            }
        }
    }
    return true;
}

// Translates a rig whose kind and wheel indices createVehicleRig has already checked. Numbers pass
// through as given, apart from angles, which change from degrees to radians.
PhysicsBackend::VehicleSettings rigSettings(const VehicleRigSettings& in)
{
    PhysicsBackend::VehicleSettings s;
    s.kind = in.kind == 2 ? VehicleKind::Tracked : VehicleKind::Wheeled;
    s.maxPitchRollAngle = in.maxPitchRollDegrees * kPhysicsDegreesToRadians;
    const VehicleDriveSettings& drive = in.drive;
    s.engine.maxTorque = drive.maxTorque;
    s.engine.minRpm = drive.minRpm;
    s.engine.maxRpm = drive.maxRpm;
    s.engine.inertia = drive.engineInertia;
    s.engine.angularDamping = drive.engineAngularDamping;
    // An empty curve means the rig has none of its own, so the backend's default curve stays. The
    // wheel friction curves below follow the same rule.
    if (!drive.normalizedTorque.empty())
        s.engine.normalizedTorque = curveOf(drive.normalizedTorque);
    s.transmission.automatic = drive.automatic;
    s.transmission.gearRatios = drive.gearRatios;
    s.transmission.reverseGearRatios = drive.reverseGearRatios;
    s.transmission.shiftUpRpm = drive.shiftUpRpm;
    s.transmission.shiftDownRpm = drive.shiftDownRpm;
    s.transmission.switchTime = drive.switchTime;
    s.transmission.clutchReleaseTime = drive.clutchReleaseTime;
    s.transmission.switchLatency = drive.switchLatency;
    s.transmission.clutchStrength = drive.clutchStrength;
    // Differentials belong to wheeled rigs and tracks to tracked ones; the list that does not fit
    // the kind is dropped.
    if (in.kind == 1) {
        s.differentialLimitedSlipRatio = in.differentialLimitedSlipRatio;
        s.differentials = in.differentials;
    } else {
        s.tracks = in.tracks;
    }
    for (const VehicleRigWheel& rw : in.wheels) {
        VehicleWheelSettings w;
        w.position = toVec(rw.position);
        w.radius = rw.radius;
        w.width = rw.width;
        w.suspensionMinLength = rw.suspensionMinLength;
        w.suspensionMaxLength = rw.suspensionMaxLength;
        w.suspensionFrequency = rw.suspensionFrequency;
        w.suspensionDamping = rw.suspensionDamping;
        // Wheeled rigs have inertia, steering, brakes and friction curves per wheel. Wheels of a
        // tracked rig take just two plain friction values, and the other fields keep their
        // defaults.
        if (in.kind == 1) {
            w.inertia = rw.inertia;
            w.angularDamping = rw.angularDamping;
            w.maxSteerAngle = rw.maxSteerAngleDegrees * kPhysicsDegreesToRadians;
            w.maxBrakeTorque = rw.maxBrakeTorque;
            w.maxHandBrakeTorque = rw.maxHandBrakeTorque;
            if (!rw.longitudinalFrictionCurve.empty())
                w.longitudinalFriction = curveOf(rw.longitudinalFrictionCurve);
            if (!rw.lateralFrictionCurve.empty())
                w.lateralFriction = curveOf(rw.lateralFrictionCurve);
        } else {
            w.trackLongitudinalFriction = rw.longitudinalFriction;
            w.trackLateralFriction = rw.lateralFriction;
        }
        s.wheels.push_back(w);
    }
    s.antiRollBars = in.antiRollBars;
    s.castRadius = in.wheelCastRadius;
    s.castLayer = MovingLayer;
    s.maxSlopeAngle = 80.0f * kPhysicsDegreesToRadians;
    return s;
}

// Negative gears index the reverse ratios and positive ones the forward ratios, counted from 1,
// with 0 accepted as well. Five forward ratios and one reverse ratio allow -1 to 5.
bool gearInRange(const PhysicsBackend::VehicleSettings& s, int gear)
{
    return gear >= -int(s.transmission.reverseGearRatios.size()) && gear <= int(s.transmission.gearRatios.size());
}

} // namespace

// Creates the tables on first use; the query methods test m_vehicles so that asking about a
// vehicle does not allocate them.
PhysicsWorld::VehicleTables& PhysicsWorld::vehicles()
{
    if (!m_vehicles)
        m_vehicles = std::make_unique<VehicleTables>();
    return *m_vehicles;
}

// Empties the tables but keeps them allocated, so ragdolls and vehicles can be created again
// afterwards.
void PhysicsWorld::releaseVehiclesAndRagdolls()
{
    if (m_ragdolls) {
        m_ragdolls->ragdolls.clear();
        m_ragdolls->projects.clear();
        // Must drop to zero together with the records, or the removed parts would go on counting
        // against the project part limit.
        m_ragdolls->projectParts = 0;
    }
    // These rules are keyed by the ids of bodies that belonged to the ragdolls just cleared.
    m_projectRigRules.clear();
    if (m_vehicles) {
        m_vehicles->wheeled.clear();
        m_vehicles->tracked.clear();
    }
}

// Puts the standard car on the entity's dynamic body. Returns true if the entity has a car or
// wheeled rig at the end, and the map is not touched until the backend has built the vehicle.
bool PhysicsWorld::createVehicle(Entity* entity, const VehicleSettings& settings)
{
    BackendWorld* backend = backendWorld();
    if (!entity || !backend || !m_bridge)
        return false;
    const UUID uuid = m_bridge->uuidOf(*entity);
    VehicleTables& tables = vehicles();
    // An entity may sit in one of the two maps at most, so a tracked vehicle has to be destroyed
    // before a car can take its place.
    if (tables.tracked.count(uuid))
        return false;
    // A repeated call succeeds but leaves the existing vehicle as it is; the new settings are not
    // applied. To change them, destroy the vehicle first.
    if (tables.wheeled.count(uuid))
        return true;
    for (const Math::Vector3& p : settings.wheelPositions) {
        if (!Math::finite(p))
            return false;
    }
    // The vehicle is bound to an existing body, so the entity needs a registered one, and static
    // or kinematic bodies are refused.
    const BodyRecord* record = recordOf(entity);
    if (!record || record->type != RigidbodyType::Dynamic)
        return false;
    std::unique_ptr<Vehicle> vehicle = Vehicle::create(*backend, BodyId(record->bodyId), carSettings(settings));
    if (!vehicle)
        return false;
    tables.wheeled[uuid] = {std::move(vehicle), true};
    return true;
}

// Removes a car or a wheeled rig, as both live in this map. Tracked vehicles are left to
// destroyTrackedVehicle.
void PhysicsWorld::destroyVehicle(Entity* entity)
{
    if (entity && m_bridge && m_vehicles)
        m_vehicles->wheeled.erase(m_bridge->uuidOf(*entity));
}

void PhysicsWorld::destroyTrackedVehicle(Entity* entity)
{
    if (entity && m_bridge && m_vehicles)
        m_vehicles->tracked.erase(m_bridge->uuidOf(*entity));
}

// Returns 1 for wheeled, 2 for tracked and 0 for none. It also returns 0 for a null entity or when
// bridge, tables or backend are absent, so callers that got a non-zero kind use those pointers
// without testing them again.
int PhysicsWorld::getVehicleRigKind(Entity* entity) const
{
    if (!entity || !m_bridge || !m_vehicles || !backendWorld())
        return 0;
    const UUID uuid = m_bridge->uuidOf(*entity);
    if (m_vehicles->wheeled.count(uuid))
        return 1;
    return m_vehicles->tracked.count(uuid) ? 2 : 0;
}

bool PhysicsWorld::hasVehicleRigs() const
{
    return backendWorld() && m_vehicles && (!m_vehicles->wheeled.empty() || !m_vehicles->tracked.empty());
}

namespace {

// The returned pointer is borrowed from the table and becomes unusable once the entry is erased,
// so it should not be kept beyond the call.
Vehicle* findIn(const std::unordered_map<UUID, PhysicsWorld::VehicleTables::Entry>& map, UUID uuid)
{
    const auto it = map.find(uuid);
    return it == map.end() ? nullptr : it->second.vehicle.get();
}

} // namespace

// Works for cars and wheeled rigs. Non-finite values count as 0; forward and right are then held
// to -1 to 1, and the two brakes to 0 to 1.
bool PhysicsWorld::setVehicleInput(Entity* entity, float forward, float right, float brake, float handBrake)
{
    if (getVehicleRigKind(entity) != 1)
        return false;
    Vehicle* vehicle = findIn(m_vehicles->wheeled, m_bridge->uuidOf(*entity));
    forward = finiteOrZero(forward);
    right = finiteOrZero(right);
    brake = finiteOrZero(brake);
    handBrake = finiteOrZero(handBrake);
    // Starts from the current input, so the track ratios, which this method does not set, keep
    // their values.
    VehicleInput input = vehicle->input();
    input.forward = std::clamp(forward, -1.0f, 1.0f);
    input.right = std::clamp(right, -1.0f, 1.0f);
    input.brake = std::clamp(brake, 0.0f, 1.0f);
    input.handBrake = std::clamp(handBrake, 0.0f, 1.0f);
    vehicle->setInput(input);
    // Released controls do not wake the body, so a parked car can stay asleep even when input is
    // sent each frame.
    if (std::fabs(forward) + std::fabs(right) + brake + handBrake > 0.001f)
        backendWorld()->activate(vehicle->body());
    return true;
}

// Fills the fixed four-wheel state, so a wheeled rig with another wheel count is refused before
// anything is written.
bool PhysicsWorld::sampleVehicle(Entity* entity, VehicleState& out) const
{
    if (getVehicleRigKind(entity) != 1)
        return false;
    const Vehicle* vehicle = findIn(m_vehicles->wheeled, m_bridge->uuidOf(*entity));
    if (vehicle->wheelCount() != 4)
        return false;
    const BackendWorld& backend = *backendWorld();
    const VehicleDriveState drive = vehicle->driveState();
    out.engineRpm = drive.engineRpm;
    out.gear = drive.gear;
    // A static body is reported as standing still instead of being asked for a velocity.
    out.speed = backend.isStatic(vehicle->body()) ? 0.0f : fromVec(backend.linearVelocity(vehicle->body())).length();
    out.groundedWheels = 0;
    out.slip = 0.0f;
    for (size_t i = 0; i < 4; ++i) {
        const VehicleWheelState w = vehicle->wheelState(i);
        out.wheelPositions[i] = fromVec(w.position);
        out.wheelRotations[i] = fromQuat(w.rotation);
        out.wheelAngle[i] = w.angle;
        out.wheelAngularVelocity[i] = w.angularVelocity;
        out.suspensionImpulse[i] = w.suspensionImpulse;
        // A wheel in the air still reports its pose and spin, written above, but adds nothing to
        // the grounded count or the slip.
        if (!w.inContact)
            continue;
        ++out.groundedWheels;
        // Lateral slip is converted from radians to degrees and reaches 1 at 14 degrees;
        // longitudinal slip reaches 1 at a ratio of 2. Values of 0.6 and 7 degrees give 0.3 and
        // 0.5, so the wheel's slip is 0.5. The car reports its worst wheel.
        const float slip = std::clamp(std::max(std::fabs(w.longitudinalSlip) * 0.5f,
                                          std::fabs(w.lateralSlip / kPhysicsDegreesToRadians) / 14.0f),
            0.0f, 1.0f);
        out.slip = std::max(out.slip, slip);
    }
    return true;
}

// Places the vehicle at rest in a new pose. Body, controls, drive train and scene are all reset,
// since any one left out would carry old motion or an old pose into the next step.
bool PhysicsWorld::resetVehicle(Entity* entity, const Math::Vector3& position, const Math::Quaternion& rotation)
{
    if (getVehicleRigKind(entity) != 1 || !Math::finite(position))
        return false;
    Vehicle* vehicle = findIn(m_vehicles->wheeled, m_bridge->uuidOf(*entity));
    // The same normalized rotation goes to the body and to the scene, so the two cannot differ. A
    // rotation that cannot be normalized becomes the identity.
    const Math::Quaternion unit = unitOrIdentity(rotation);
    BackendWorld& backend = *backendWorld();
    backend.setPose(vehicle->body(), toVec(position), {unit.x, unit.y, unit.z, unit.w}, true);
    backend.setVelocity(vehicle->body(), {}, {});
    VehicleInput input = vehicle->input();
    // Clears the four controls that setVehicleInput writes.
    input.forward = input.right = input.brake = input.handBrake = 0.0f;
    vehicle->setInput(input);
    vehicle->resetDrive(false);
    // Writes the pose to the entity as well, so that the scene matches the body at once.
    m_bridge->writeWorldPose(*entity, position, unit);
    return true;
}

// Builds a vehicle from a free rig description. Unlike createVehicle it fails when the entity
// already has a vehicle of either kind, so a true result means that these settings are in use.
bool PhysicsWorld::createVehicleRig(Entity* entity, const VehicleRigSettings& settings)
{
    BackendWorld* backend = backendWorld();
    // A rig needs 2 to 32 wheels and kind 1 or 2. The index check belongs here because rigSettings
    // and sampleVehicleRig use the indices without testing them.
    if (!entity || !backend || !m_bridge || getVehicleRigKind(entity) != 0 || settings.wheels.size() < 2
        || settings.wheels.size() > 32 || (settings.kind != 1 && settings.kind != 2) || !rigIndicesValid(settings))
        return false;
    const BodyRecord* record = recordOf(entity);
    // The vehicle holds on to the current body id, so a body that is waiting to be rebuilt is
    // refused.
    if (!record || record->type != RigidbodyType::Dynamic || isBodyRebuildPending(entity))
        return false;
    std::unique_ptr<Vehicle> vehicle = Vehicle::create(*backend, BodyId(record->bodyId), rigSettings(settings));
    if (!vehicle)
        return false;
    // Reached after the backend has succeeded. The kind selects the map, and the false flag marks
    // the entry as a rig rather than the standard car.
    VehicleTables& tables = vehicles();
    (settings.kind == 1 ? tables.wheeled : tables.tracked)[m_bridge->uuidOf(*entity)] = {std::move(vehicle), false};
    return true;
}

namespace {

// Any kind other than 1 is looked up among the tracked vehicles, so callers must rule out 0 first.
// A kind fresh from getVehicleRigKind guarantees a non-null result.
Vehicle* rigOf(const PhysicsWorld::VehicleTables& tables, int kind, UUID uuid)
{
    return findIn(kind == 1 ? tables.wheeled : tables.tracked, uuid);
}

} // namespace

// Copies the full state of either kind of rig into out, whose wheel list is resized to fit. The
// same out object can be reused from frame to frame.
bool PhysicsWorld::sampleVehicleRig(Entity* entity, VehicleRigState& out) const
{
    const int kind = getVehicleRigKind(entity);
    if (kind == 0)
        return false;
    const Vehicle* vehicle = rigOf(*m_vehicles, kind, m_bridge->uuidOf(*entity));
    const BackendWorld& backend = *backendWorld();
    out.kind = kind;
    out.groundedWheels = 0;
    out.trackSpeeds = {0.0f, 0.0f};
    // Static bodies report zero velocity, and the speed below is taken from that zeroed vector.
    const bool moving = !backend.isStatic(vehicle->body());
    const BodyState body = backend.state(vehicle->body());
    out.linearVelocity = moving ? fromVec(body.linearVelocity) : Math::Vector3();
    out.angularVelocity = moving ? fromVec(body.angularVelocity) : Math::Vector3();
    const VehicleDriveState drive = vehicle->driveState();
    out.engineRpm = drive.engineRpm;
    out.speed = out.linearVelocity.length();
    out.gear = drive.gear;
    out.clutchFriction = drive.clutchFriction;
    out.shifting = drive.shifting;
    const PhysicsBackend::VehicleSettings& settings = vehicle->settings();
    if (kind == 2) {
        // Track speed is the track's angular velocity times the radius of its driven wheel: 10
        // with a radius of 0.3 gives 3.
        for (size_t t = 0; t < 2; ++t)
            out.trackSpeeds[t]
                = drive.trackAngularVelocity[t] * settings.wheels[settings.tracks[t].drivenWheel].radius;
    }
    out.wheels.resize(vehicle->wheelCount());
    for (size_t i = 0; i < out.wheels.size(); ++i) {
        const VehicleWheelState w = vehicle->wheelState(i);
        VehicleRigWheelState& entry = out.wheels[i];
        // Resets the entry before filling it. Contact and slip fields are written conditionally,
        // so values from an earlier sample would otherwise remain for a wheel that has left the
        // ground.
        entry = VehicleRigWheelState();
        entry.position = fromVec(w.position);
        entry.rotation = fromQuat(w.rotation);
        entry.angle = w.angle;
        entry.angularVelocity = w.angularVelocity;
        entry.steerAngle = w.steerAngle;
        entry.suspensionLength = w.suspensionLength;
        entry.suspensionImpulse = w.suspensionImpulse;
        entry.inContact = w.inContact;
        if (w.inContact) {
            entry.contactPosition = fromVec(w.contactPosition);
            entry.contactNormal = fromVec(w.contactNormal);
            ++out.groundedWheels;
        }
        // Slip is reported for wheeled rigs; on tracked ones these fields keep their default
        // values.
        if (kind == 1) {
            entry.longitudinalSlip = w.longitudinalSlip;
            entry.lateralSlip = w.lateralSlip;
        }
    }
    return true;
}

// Sets drive and brake for a tracked vehicle, with one ratio per track for turning. Non-finite
// values become 0, but unlike setVehicleInput no range is enforced here.
bool PhysicsWorld::setTrackedRigInput(Entity* entity, float forward, float leftRatio, float rightRatio, float brake)
{
    if (getVehicleRigKind(entity) != 2)
        return false;
    Vehicle* vehicle = findIn(m_vehicles->tracked, m_bridge->uuidOf(*entity));
    VehicleInput input = vehicle->input();
    input.forward = finiteOrZero(forward);
    input.leftRatio = finiteOrZero(leftRatio);
    input.rightRatio = finiteOrZero(rightRatio);
    input.brake = finiteOrZero(brake);
    vehicle->setInput(input);
    // Ratios alone do not wake a sleeping body; it takes some drive or brake input.
    if (std::fabs(input.forward) + input.brake > 0.001f)
        backendWorld()->activate(vehicle->body());
    return true;
}

// Sets gear and clutch by hand on a rig with a manual transmission. Automatic ones are refused
// here, while selectVehicleRigGear accepts them.
bool PhysicsWorld::setVehicleRigTransmission(Entity* entity, int gear, float clutchFriction)
{
    const int kind = getVehicleRigKind(entity);
    if (kind == 0 || !std::isfinite(clutchFriction))
        return false;
    Vehicle* vehicle = rigOf(*m_vehicles, kind, m_bridge->uuidOf(*entity));
    // The gear must have a ratio in the vehicle's own settings, or be 0.
    if (vehicle->settings().transmission.automatic || !gearInRange(vehicle->settings(), gear))
        return false;
    vehicle->setGear(gear, clutchFriction);
    return true;
}

bool PhysicsWorld::selectVehicleRigGear(Entity* entity, int gear, float clutchFriction)
{
    const int kind = getVehicleRigKind(entity);
    // Written as a positive range test so that NaN fails too. The clutch must lie within 0 to 1
    // here, whereas setVehicleRigTransmission asks just for a finite value.
    if (kind == 0 || !(clutchFriction >= 0.0f && clutchFriction <= 1.0f))
        return false;
    Vehicle* vehicle = rigOf(*m_vehicles, kind, m_bridge->uuidOf(*entity));
    if (!gearInRange(vehicle->settings(), gear))
        return false;
    vehicle->setGear(gear, clutchFriction);
    return true;
}

// Counterpart of resetVehicle for both kinds of rig, with the same order of steps: pose, velocity,
// input, drive train, then the scene.
bool PhysicsWorld::resetVehicleRig(Entity* entity, const Math::Vector3& position, const Math::Quaternion& rotation)
{
    const int kind = getVehicleRigKind(entity);
    if (kind == 0 || !Math::finite(position))
        return false;
    Vehicle* vehicle = rigOf(*m_vehicles, kind, m_bridge->uuidOf(*entity));
    const Math::Quaternion unit = unitOrIdentity(rotation);
    BackendWorld& backend = *backendWorld();
    backend.setPose(vehicle->body(), toVec(position), {unit.x, unit.y, unit.z, unit.w}, true);
    backend.setVelocity(vehicle->body(), {}, {});
    // A fresh input puts all controls back to their defaults, including the track ratios, which
    // resetVehicle leaves alone.
    VehicleInput input;
    vehicle->setInput(input);
    vehicle->resetDrive(true);
    m_bridge->writeWorldPose(*entity, position, unit);
    return true;
}

} // namespace Solvarin
