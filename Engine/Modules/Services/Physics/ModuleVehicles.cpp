/*
 * Checks vehicle descriptions and driving inputs from game modules, then passes them to the
 * physics world, which holds the rigs. Creation copies the module's record into a local settings
 * object piece by piece, and the world sees it only if every piece passes. Driving slots check
 * their numbers first and then go through a shared frame that resolves the handle and requires a
 * ready entity. Sampling runs the other way: the world fills a buffer kept per thread, which is
 * then copied into the module's records. Removal alone skips the readiness test.
 */
#include "Modules/Services/Physics/ModuleVehicles.h"

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Physics/ModulePhysicsValues.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Physics/PhysicsWorld.h"
#include "Physics/VehicleRigSettings.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace Solvarin {

namespace {

using Modules::Host::finite;
using Modules::Physics::worldOf;
using Modules::Host::run;

// Wheel sets are kept as bits of a uint32_t in claim, so this cannot exceed 32 without widening
// that mask. It also caps differentials and anti-roll bars.
constexpr uint32_t kMaxWheels = 32;
constexpr uint32_t kMaxGears = 16;
constexpr uint32_t kMaxCurvePoints = 64;
constexpr float kMaxSteerDegrees = 89.9f;

// NaN and infinity both fail, as they do in finiteAbove, so callers can write `!positive(x)` and
// cover every bad value.
bool positive(float v) { return std::isfinite(v) && v > 0.0f; }
using Modules::Host::notNegative;
// False for NaN; infinities fail the finite bounds.
using Modules::Host::inRange;
bool finiteAbove(float v, float bound) { return std::isfinite(v) && v > bound; }

// Copies a curve whose x values strictly increase and whose values are finite and not negative. A
// normalised curve must also start at exactly x = 0 and end at exactly x = 1: x values 0, 0.5, 1
// pass, while 0, 0.5 fail at the end and 0, 0.5, 0.5 fail at the repeated point.
bool readCurve(const SVVehicleCurve& curve, bool normalised, std::vector<VehicleCurvePoint>& out)
{
    out.clear();
    // An empty curve is accepted, whatever its pointer, and leaves `out` empty. A single point is
    // refused below, because a curve needs two.
    if (curve.count == 0)
        return true;
    if (curve.count < 2 || curve.count > kMaxCurvePoints || !curve.points)
        return false;
    out.reserve(curve.count);
    for (uint32_t i = 0; i < curve.count; ++i) {
        const SVVehicleCurvePoint p = curve.points[i];
        // The comparison with out.back() is guarded by i > 0, as the vector is still empty for the
        // first point.
        if (!notNegative(p.x) || !notNegative(p.y) || (i > 0 && !(p.x > out.back().x))
            || (normalised && p.x > 1.0f))
            return false;
        out.push_back({p.x, p.y});
    }
    return !normalised || (out.front().x == 0.0f && out.back().x == 1.0f);
}

// Forward ratios must be above zero and reverse ratios below zero, so 3.5 is valid only in the
// first list and -3.5 only in the second. A null pointer is allowed when the count is 0.
bool readRatios(const float* ratios, uint32_t count, bool forward, std::vector<float>& out)
{
    out.clear();
    if (count != 0 && !ratios)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const float r = ratios[i];
        if (!std::isfinite(r) || (forward ? !(r > 0.0f) : !(r < 0.0f)))
            return false;
        out.push_back(r);
    }
    return true;
}

// Fills the engine and gearbox settings. The scalars are written before the lists are checked, so
// a false result can leave `out` partly filled and the caller must discard it.
bool readDrive(const SVVehicleDrive& d, VehicleDriveSettings& out)
{
    // finiteAbove makes both pairs strict: maxRPM must exceed minRPM, and shiftUpRPM must exceed
    // shiftDownRPM.
    if (!positive(d.maxTorque) || !positive(d.minRPM) || !finiteAbove(d.maxRPM, d.minRPM)
        || !positive(d.inertia) || !notNegative(d.angularDamping) || !positive(d.shiftDownRPM)
        || !finiteAbove(d.shiftUpRPM, d.shiftDownRPM) || !notNegative(d.switchTime)
        || !notNegative(d.clutchReleaseTime) || !notNegative(d.switchLatency) || !positive(d.clutchStrength)
        || d.automatic > 1)
        return false;
    // An automatic gearbox needs a reverse gear and both shift points inside the engine's range:
    // minRPM <= shiftDownRPM < shiftUpRPM < maxRPM. With a range of 1000 to 6000, shifting at 2000
    // and 4000 passes, but shifting up at 6000 does not. A manual gearbox skips these tests.
    if (d.automatic == 1
        && (d.reverseGearCount == 0 || d.minRPM > d.shiftDownRPM || d.shiftUpRPM >= d.maxRPM))
        return false;
    // At least one forward gear is required. Reverse gears may be absent here, which only a manual
    // gearbox can reach.
    if (d.gearCount < 1 || d.gearCount > kMaxGears || d.reverseGearCount > kMaxGears || !d.gearRatios)
        return false;
    out.maxTorque = d.maxTorque;
    out.minRpm = d.minRPM;
    out.maxRpm = d.maxRPM;
    out.engineInertia = d.inertia;
    out.engineAngularDamping = d.angularDamping;
    out.shiftUpRpm = d.shiftUpRPM;
    out.shiftDownRpm = d.shiftDownRPM;
    out.switchTime = d.switchTime;
    out.clutchReleaseTime = d.clutchReleaseTime;
    out.switchLatency = d.switchLatency;
    out.clutchStrength = d.clutchStrength;
    out.automatic = d.automatic == 1;
    return readRatios(d.gearRatios, d.gearCount, true, out.gearRatios)
        && readRatios(d.reverseGearRatios, d.reverseGearCount, false, out.reverseGearRatios)
        && readCurve(d.torqueCurve, true, out.normalizedTorque);
}

bool readWheel(const SVVehicleWheel& w, float collisionRadius, VehicleRigWheel& out)
{
    // The wheel may not be smaller than the collision radius shared by the whole vehicle, and the
    // suspension needs real travel: lengths 0.3 to 0.5 pass, 0.3 to 0.3 fail.
    if (!finite({w.position.x, w.position.y, w.position.z}) || !positive(w.radius)
        || w.radius < collisionRadius || !positive(w.width) || !notNegative(w.suspensionMinLength)
        || !finiteAbove(w.suspensionMaxLength, w.suspensionMinLength) || !positive(w.suspensionFrequency)
        || !notNegative(w.suspensionDamping) || !positive(w.inertia) || !notNegative(w.angularDamping)
        || !inRange(w.maxSteerAngle, 0.0f, kMaxSteerDegrees) || !notNegative(w.maxBrakeTorque)
        || !notNegative(w.maxHandBrakeTorque) || !notNegative(w.trackLongitudinalFriction)
        || !notNegative(w.trackLateralFriction))
        return false;
    out.position = {w.position.x, w.position.y, w.position.z};
    out.radius = w.radius;
    out.width = w.width;
    out.suspensionMinLength = w.suspensionMinLength;
    out.suspensionMaxLength = w.suspensionMaxLength;
    out.suspensionFrequency = w.suspensionFrequency;
    out.suspensionDamping = w.suspensionDamping;
    out.inertia = w.inertia;
    out.angularDamping = w.angularDamping;
    out.maxSteerAngleDegrees = w.maxSteerAngle;
    out.maxBrakeTorque = w.maxBrakeTorque;
    out.maxHandBrakeTorque = w.maxHandBrakeTorque;
    out.longitudinalFriction = w.trackLongitudinalFriction;
    out.lateralFriction = w.trackLateralFriction;
    // Friction curves are not normalised, so their x may run past 1 and need not start at 0. The
    // scalar track frictions above are checked and copied for wheeled vehicles too.
    return readCurve(w.longitudinalFriction, false, out.longitudinalFrictionCurve)
        && readCurve(w.lateralFriction, false, out.lateralFrictionCurve);
}

// Marks a wheel in a set of at most 32; false when it was marked already.
bool claim(uint32_t& used, uint32_t wheel)
{
    // `wheel` must be below 32, or the shift is undefined. Both callers compare it with the wheel
    // count first, and readDescription has capped that at 32.
    const uint32_t bit = 1u << wheel;
    if (used & bit)
        return false;
    used |= bit;
    return true;
}

// A wheel can belong to one differential at most, and wheels that no differential names are
// allowed, unlike in readTracks.
bool readDifferentials(const SVVehicleDescription& d, std::vector<VehicleRigDifferential>& out)
{
    if (!d.differentials || d.differentialCount < 1 || d.differentialCount > kMaxWheels)
        return false;
    const int32_t wheels = int32_t(d.wheelCount);
    uint32_t used = 0;
    double torque = 0.0;
    for (uint32_t i = 0; i < d.differentialCount; ++i) {
        const SVVehicleDifferential& diff = d.differentials[i];
        for (const int32_t wheel : {diff.leftWheel, diff.rightWheel}) {
            // -1 means no wheel on that side, so it is not claimed. The range test runs before
            // claim because claim shifts by the index.
            if (wheel < -1 || wheel >= wheels || (wheel >= 0 && !claim(used, uint32_t(wheel))))
                return false;
        }
        // Equal indices that are real wheels have already failed in claim, so the equality test
        // here catches a differential with -1 on both sides.
        if (diff.leftWheel == diff.rightWheel || !positive(diff.differentialRatio)
            || !inRange(diff.leftRightSplit, 0.0f, 1.0f) || !finiteAbove(diff.limitedSlipRatio, 1.0f)
            || !inRange(diff.engineTorqueRatio, 0.0f, 1.0f))
            return false;
        torque += double(diff.engineTorqueRatio);
        out.push_back({diff.leftWheel, diff.rightWheel, diff.differentialRatio, diff.leftRightSplit,
            diff.limitedSlipRatio, diff.engineTorqueRatio});
    }
    // The engine's torque must be shared out completely, so the ratios have to sum to 1. The
    // tolerance absorbs float rounding: three ratios of 1/3 sum to about 1.00000003 and pass,
    // while 0.5 and 0.4 fail.
    return std::fabs(torque - 1.0) < 1e-7;
}

// Splits the wheels between the left and right track. Differentials belong to wheeled vehicles
// only, so any in the description refuse it.
bool readTracks(const SVVehicleDescription& d, std::array<VehicleRigTrack, 2>& out)
{
    if (d.differentialCount != 0)
        return false;
    // One mask serves both tracks, so a wheel listed twice is refused whether the repeat is on the
    // same track or the other one.
    uint32_t used = 0;
    const SVVehicleTrack* tracks[2] = {&d.leftTrack, &d.rightTrack};
    for (size_t t = 0; t < 2; ++t) {
        const SVVehicleTrack& track = *tracks[t];
        if (!track.wheels || track.wheelCount < 1 || track.wheelCount > d.wheelCount
            || track.drivenWheel >= d.wheelCount || !positive(track.inertia)
            || !notNegative(track.angularDamping) || !notNegative(track.maxBrakeTorque)
            || !positive(track.differentialRatio))
            return false;
        VehicleRigTrack& rig = out[t];
        rig.wheels.clear();
        bool driven = false;
        for (uint32_t i = 0; i < track.wheelCount; ++i) {
            const uint32_t wheel = track.wheels[i];
            if (wheel >= d.wheelCount || !claim(used, wheel))
                return false;
            // The driven wheel must be one of the track's own wheels; an index that is merely
            // valid for the vehicle is not enough.
            driven = driven || wheel == track.drivenWheel;
            rig.wheels.push_back(wheel);
        }
        if (!driven)
            return false;
        rig.drivenWheel = track.drivenWheel;
        rig.inertia = track.inertia;
        rig.angularDamping = track.angularDamping;
        rig.maxBrakeTorque = track.maxBrakeTorque;
        rig.differentialRatio = track.differentialRatio;
    }
    // Every wheel must lie on a track. For 6 wheels the full mask is (1 << 6) - 1 = 63, so leaving
    // out wheel 5 gives 31 and fails. 32 wheels need their own case because shifting a 32-bit
    // value by 32 is undefined.
    const uint32_t every = d.wheelCount == 32 ? ~0u : (1u << d.wheelCount) - 1u;
    return used == every;
}

// The description as rig settings, in the order its checks run; false at the first rule it breaks.
bool readDescription(const SVVehicleDescription* d, VehicleRigSettings& out)
{
    // Size and counts are settled before any array is walked, so the loops below are bounded.
    // Anti-roll bars may be absent, and their pointer is then ignored.
    if (!d || d->size != sizeof(SVVehicleDescription)
        || (d->kind != SV_VEHICLE_WHEELED && d->kind != SV_VEHICLE_TRACKED) || !d->wheels || d->wheelCount < 2
        || d->wheelCount > kMaxWheels || d->antiRollBarCount > kMaxWheels
        || (d->antiRollBarCount != 0 && !d->antiRollBars))
        return false;
    if (!inRange(d->maxPitchRollAngle, 0.0f, 180.0f) || !positive(d->collisionRadius)
        || !finiteAbove(d->differentialLimitedSlipRatio, 1.0f))
        return false;
    out.kind = int32_t(d->kind);
    out.maxPitchRollDegrees = d->maxPitchRollAngle;
    out.wheelCastRadius = d->collisionRadius;
    out.differentialLimitedSlipRatio = d->differentialLimitedSlipRatio;
    if (!readDrive(d->drive, out.drive))
        return false;
    out.wheels.resize(d->wheelCount);
    for (uint32_t i = 0; i < d->wheelCount; ++i) {
        if (!readWheel(d->wheels[i], d->collisionRadius, out.wheels[i]))
            return false;
    }
    // A bar joins two different existing wheels. Unlike differentials and tracks, bars claim
    // nothing, so a wheel may appear in several.
    for (uint32_t i = 0; i < d->antiRollBarCount; ++i) {
        const SVVehicleAntiRollBar& bar = d->antiRollBars[i];
        if (bar.leftWheel >= d->wheelCount || bar.rightWheel >= d->wheelCount
            || bar.leftWheel == bar.rightWheel || !notNegative(bar.stiffness))
            return false;
        out.antiRollBars.push_back({int32_t(bar.leftWheel), int32_t(bar.rightWheel), bar.stiffness});
    }
    return d->kind == SV_VEHICLE_WHEELED ? readDifferentials(*d, out.differentials)
                                         : readTracks(*d, out.tracks);
}

// The slot frame of every slot that needs a ready vehicle entity: `body` runs on it and its world.
template <class Body>
int32_t onReady(uint64_t handle, Body&& body)
{
    return run<int32_t>(0, [&]() -> int32_t {
        Entity* entity = ModuleHost::resolveWritable(handle);
        if (!entity || !ModuleVehicles::ready(entity))
            return 0;
        // ready has already shown that the world is not null, which is why it is dereferenced
        // without a test. `body` returns a bool, reported to the module as 1 or 0.
        return body(*worldOf(entity), entity) ? 1 : 0;
    });
}

int32_t createVehicle(uint64_t handle, const SVVehicleDescription* description)
{
    return onReady(handle, [&](PhysicsWorld& world, Entity* entity) {
        VehicleRigSettings settings;
        // The checks run left to right: an entity that already has a rig is refused before the
        // description is read, and the world is asked to build only from settings that passed in
        // full.
        return world.getVehicleRigKind(entity) == 0 && readDescription(description, settings)
            && world.createVehicleRig(entity, settings);
    });
}

int32_t setWheeledInput(uint64_t handle, float forward, float right, float brake, float handBrake)
{
    if (!inRange(forward, -1.0f, 1.0f) || !inRange(right, -1.0f, 1.0f) || !inRange(brake, 0.0f, 1.0f)
        || !inRange(handBrake, 0.0f, 1.0f))
        return 0;
    return onReady(handle, [&](PhysicsWorld& world, Entity* entity) {
        // The kind is tested first, so a tracked rig or an entity without a rig returns 0 and
        // setVehicleInput is not called.
        return world.getVehicleRigKind(entity) == SV_VEHICLE_WHEELED
            && world.setVehicleInput(entity, forward, right, brake, handBrake);
    });
}

int32_t setTrackedInput(uint64_t handle, float forward, float leftRatio, float rightRatio, float brake)
{
    // The ratios are checked by magnitude, so either sign is allowed but values near zero are not:
    // -1 and 1 pass, 0 and 0.0005 fail.
    if (!inRange(forward, -1.0f, 1.0f) || !inRange(std::fabs(leftRatio), 0.001f, 1.0f)
        || !inRange(std::fabs(rightRatio), 0.001f, 1.0f) || !inRange(brake, 0.0f, 1.0f))
        return 0;
    return onReady(handle, [&](PhysicsWorld& world, Entity* entity) {
        return world.setTrackedRigInput(entity, forward, leftRatio, rightRatio, brake);
    });
}

int32_t setTransmission(uint64_t handle, int32_t gear, float clutch)
{
    if (!inRange(clutch, 0.0f, 1.0f))
        return 0;
    // Only the clutch is checked here. The gear goes to the world as given, and the world's answer
    // becomes the result; selectGear works the same way through a different world call.
    return onReady(handle, [&](PhysicsWorld& world, Entity* entity) {
        return world.setVehicleRigTransmission(entity, gear, clutch);
    });
}

int32_t selectGear(uint64_t handle, int32_t gear, float clutch)
{
    if (!inRange(clutch, 0.0f, 1.0f))
        return 0;
    return onReady(handle, [&](PhysicsWorld& world, Entity* entity) {
        return world.selectVehicleRigGear(entity, gear, clutch);
    });
}

// Copies the vehicle-wide values only. The wheels go through fillWheel, once the caller's array is
// known to be large enough.
void fillState(const VehicleRigState& in, SVVehicleState& out)
{
    out.kind = uint32_t(in.kind);
    out.wheelCount = uint32_t(in.wheels.size());
    out.engineRPM = in.engineRpm;
    out.speed = in.speed;
    out.clutchFriction = in.clutchFriction;
    out.currentGear = in.gear;
    out.wheelsInContact = in.groundedWheels;
    out.switchingGear = in.shifting ? 1 : 0;
    out.leftTrackSpeed = in.trackSpeeds[0];
    out.rightTrackSpeed = in.trackSpeeds[1];
    out.linearVelocity = Modules::Host::toRecord(in.linearVelocity);
    out.angularVelocity = Modules::Host::toRecord(in.angularVelocity);
}

void fillWheel(const VehicleRigWheelState& in, SVVehicleWheelState& out)
{
    out.position = Modules::Host::toRecord(in.position);
    out.rotation = {in.rotation.x, in.rotation.y, in.rotation.z, in.rotation.w};
    out.contactPosition = Modules::Host::toRecord(in.contactPosition);
    out.contactNormal = Modules::Host::toRecord(in.contactNormal);
    out.angle = in.angle;
    out.angularVelocity = in.angularVelocity;
    out.steerAngle = in.steerAngle;
    out.suspensionLength = in.suspensionLength;
    out.suspensionImpulse = in.suspensionImpulse;
    out.longitudinalSlip = in.longitudinalSlip;
    out.lateralSlip = in.lateralSlip;
    out.inContact = in.inContact ? 1 : 0;
}

// Returns 1 on success, 0 when the wheel array is too small and -1 when refused. With 4 wheels and
// room for 2, the result is 0, `state` is filled, count is 4 and no wheel is written. A null
// `wheels` with capacity 0 returns 1 with the state and count.
int32_t sampleVehicle(
    uint64_t handle, SVVehicleState* state, SVVehicleWheelState* wheels, size_t capacity, size_t* count)
{
    // Cleared before any check, so the refusals below leave a count of 0 instead of an old value.
    if (count)
        *count = 0;
    return run<int32_t>(
        -1,
        [&]() -> int32_t {
            if (!state || !count || (!wheels && capacity != 0))
                return -1;
            Entity* entity = ModuleHost::resolveWritable(handle);
            if (!entity || !ModuleVehicles::ready(entity))
                return -1;
            // This reference is to the thread's shared buffer, so the sample has to be copied out
            // before anything else on the thread samples a vehicle.
            VehicleRigState& sample = ModuleVehicles::scratch();
            if (!worldOf(entity)->sampleVehicleRig(entity, sample))
                return -1;
            fillState(sample, *state);
            *count = sample.wheels.size();
            if (!wheels)
                return 1;
            if (capacity < sample.wheels.size())
                return 0;
            for (size_t i = 0; i < sample.wheels.size(); ++i)
                fillWheel(sample.wheels[i], wheels[i]);
            return 1;
        },
        state);
}

int32_t resetVehicle(uint64_t handle, SVVec3 position, SVQuaternion rotation)
{
    if (!finite({position.x, position.y, position.z, rotation.x, rotation.y, rotation.z, rotation.w}))
        return 0;
    // The rotation need not be unit length, since it is normalised here: (0, 0, 0, 2) has squared
    // length 4 and becomes (0, 0, 0, 1). A length that usableLength rejects refuses the call.
    const float squared = rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z
        + rotation.w * rotation.w;
    if (!Modules::Host::usableLength(squared))
        return 0;
    const float length = std::sqrt(squared);
    Math::Quaternion unit(rotation.x / length, rotation.y / length, rotation.z / length, rotation.w / length);
    // If the division still yields a value that is not finite, the vehicle is reset to the
    // identity rotation and the call goes on.
    if (!finite({unit.x, unit.y, unit.z, unit.w}))
        unit = Math::Quaternion::Identity;
    return onReady(handle, [&](PhysicsWorld& world, Entity* entity) {
        return world.resetVehicleRig(entity, {position.x, position.y, position.z}, unit);
    });
}

// Readiness is not asked, so a rig goes even after its body was disabled.
int32_t removeVehicle(uint64_t handle)
{
    return run<int32_t>(0, [&]() -> int32_t {
        Entity* entity = ModuleHost::resolveWritable(handle);
        PhysicsWorld* world = worldOf(entity);
        if (!world)
            return 0;
        // Each kind has its own destroy call, so a new kind needs a case here or its rigs would be
        // reported as 0 and stay.
        switch (world->getVehicleRigKind(entity)) {
        case SV_VEHICLE_WHEELED:
            world->destroyVehicle(entity);
            return 1;
        case SV_VEHICLE_TRACKED:
            world->destroyTrackedVehicle(entity);
            return 1;
        default:
            return 0;
        }
    });
}

// The slots are matched by position, so their order must follow the service struct. selectGear is
// published through its own table below.
const SVVehiclesService kVehiclesTable {sizeof(SVVehiclesService), 1, createVehicle, setWheeledInput,
    setTrackedInput, setTransmission, sampleVehicle, resetVehicle, removeVehicle};
const SVVehicleGearService gearTable {sizeof(SVVehicleGearService), 1, selectGear};

} // namespace

const SVVehiclesService* ModuleVehicles::api() { return &kVehiclesTable; }

const SVVehicleGearService* ModuleVehicles::gearAPI() { return &gearTable; }

bool ModuleVehicles::ready(Entity* entity)
{
    // worldOf accepts null and returns null, so a null entity leaves at the next test before it is
    // dereferenced.
    PhysicsWorld* world = worldOf(entity);
    if (!world || !entity->isActiveInHierarchy())
        return false;
    const Rigidbody* body = entity->getComponent<Rigidbody>();
    const PhysicsCollider* collider = entity->getComponent<PhysicsCollider>();
    if (!body || !body->isEnabled() || body->isDestroyed() || body->getType() != RigidbodyType::Dynamic
        || !collider || !collider->isEnabled() || collider->isDestroyed() || collider->isTrigger()
        || entity->getComponent<CharacterController>())
        return false;
    // A body record is what `getBodyMotion` needs to succeed; its motion is not read here.
    return !world->isBodyRebuildPending(entity) && world->findBody(entity->getUUID());
}

// Each thread has one buffer that lives as long as the thread. Every call on that thread returns
// the same object, so a later sample overwrites the earlier one.
VehicleRigState& ModuleVehicles::scratch()
{
    thread_local VehicleRigState state;
    return state;
}

} // namespace Solvarin
