/*
 * Drives the vehicle and gear services through an entity handle and checks their return codes
 * against the rig that PhysicsWorld reports. A Description supplies a valid record whose pointers
 * lead into its own vectors, and a test spoils one detail at a time. A VehicleWorld supplies the
 * floor and the built body such a record is attached to, then steps the simulation. The usual
 * order is build the world, create the rig, send input, run fixed steps, sample. Table-driven
 * tests that create rigs use a new world per row, so no rig or queued rebuild leaks from one row
 * into the next.
 */
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Physics/ModuleVehicles.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include "Support/NonFinite.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kNaN;
using Solvarin::Testing::kInf;
// Sixty steps make one simulated second, so run(120) covers 2 s and run(240) covers 4 s.
constexpr float kVehicleStep = 1.0f / 60.0f;

// Looks the service up by name and version on each call. Code that runs on another thread must
// take the reference beforehand, as the handle test does.
const SVVehiclesService& vehicles() { return SlotFrame::service<SVVehiclesService>("Solvarin.Vehicles", 1); }
const SVVehicleGearService& gears()
{
    return SlotFrame::service<SVVehicleGearService>("Solvarin.VehicleGear", 1);
}

/// A module's vehicle description with the arrays it points into; `bind` points the record at them.
struct Description {
    std::vector<SVVehicleWheel> wheels;
    std::vector<SVVehicleDifferential> differentials;
    std::vector<SVVehicleAntiRollBar> bars;
    // Five forward ratios and one reverse ratio give the rig gears -1 to 5, the range the gear
    // table in the input test probes.
    std::vector<float> forward {2.66f, 1.78f, 1.3f, 1.0f, 0.74f};
    std::vector<float> reverse {-2.9f};
    // The x values of a torque curve have to start at 0 and stay within 1. Friction curves may run
    // past 1, as the cases "torque curve beyond 1" and "friction curve beyond 1" show.
    std::vector<SVVehicleCurvePoint> torque {{0.0f, 0.8f}, {1.0f, 1.0f}};
    std::vector<SVVehicleCurvePoint> friction {{0.0f, 0.0f}, {0.1f, 1.0f}, {1.0f, 0.8f}};
    // Index 0 is the left track and index 1 the right, matching the order of the records in bind.
    std::array<std::vector<uint32_t>, 2> tracks;
    SVVehicleDescription d {};

    // Copying is disabled because d holds raw pointers into this object's vectors; a memberwise
    // copy would keep pointing at the source's arrays.
    Description(const Description&) = delete;
    Description& operator=(const Description&) = delete;

    // Fills in a record the service accepts for either kind, so that a test case can break one
    // rule and know which one caused the refusal. The kind has to be stored before setWheels runs,
    // because bind, called at its end, branches on it.
    explicit Description(uint32_t kind, uint32_t wheelCount = 4)
    {
        d.size = sizeof d;
        d.kind = kind;
        SVVehicleDrive& drive = d.drive;
        drive.maxTorque = kind == SV_VEHICLE_TRACKED ? 1500.0f : 500.0f;
        drive.minRPM = 1000.0f;
        drive.maxRPM = 6000.0f;
        drive.inertia = 0.5f;
        drive.angularDamping = 0.2f;
        drive.shiftUpRPM = 4000.0f;
        drive.shiftDownRPM = 2000.0f;
        drive.switchTime = 0.5f;
        drive.clutchReleaseTime = 0.3f;
        drive.switchLatency = 0.5f;
        drive.clutchStrength = 10.0f;
        // Wheeled rigs are manual, which leaves setTransmission usable on them. Tracked rigs are
        // automatic, so the tracked test can drive off without choosing a gear.
        drive.automatic = kind == SV_VEHICLE_TRACKED ? 1 : 0;
        d.maxPitchRollAngle = 85.0f;
        // Has to be above 0 and no larger than any wheel's radius. At 0.08 it is well below the
        // 0.35 given to the wheels, and the radius cases move one wheel onto and just under this
        // limit.
        d.collisionRadius = 0.08f;
        d.differentialLimitedSlipRatio = 1.4f;
        setWheels(wheelCount);
    }

    /// Left and right wheels in axles; wheeled rigs drive the last axle, tracked rigs put the
    /// left wheels on the left track and the right ones on the right.
    void setWheels(uint32_t count)
    {
        // The old wheels are dropped first, so a test can call this again after the constructor
        // did; edits made to single wheels before that are lost.
        wheels.clear();
        for (uint32_t i = 0; i < count; ++i) {
            SVVehicleWheel w {};
            const uint32_t axles = (count + 1) / 2;
            // Even indices sit on the left at x = -0.8, odd ones on the right. With 4 wheels there
            // are 2 axles: wheels 0 and 1 get z = -1.3, wheels 2 and 3 get z = -1.3 + 2.6 * 1 / 1
            // = 1.3. A single axle is placed at 0, since axles - 1 would otherwise divide by zero.
            w.position = {i % 2 == 0 ? -0.8f : 0.8f, -0.3f,
                axles == 1 ? 0.0f : -1.3f + 2.6f * float(i / 2) / float(axles - 1)};
            w.radius = 0.35f;
            w.width = 0.25f;
            w.suspensionMinLength = 0.1f;
            w.suspensionMaxLength = 0.4f;
            w.suspensionFrequency = 2.0f;
            w.suspensionDamping = 0.7f;
            w.inertia = 1.0f;
            w.angularDamping = 0.2f;
            // The first two wheels, which form the first axle, are the ones that steer.
            w.maxSteerAngle = i < 2 ? 30.0f : 0.0f;
            w.maxBrakeTorque = 1500.0f;
            w.trackLongitudinalFriction = 4.0f;
            w.trackLateralFriction = 2.0f;
            wheels.push_back(w);
        }
        differentials.clear();
        // Clearing the low bit rounds an odd count down to whole pairs: 4 gives wheels 2 and 3,
        // and 33 gives 30 and 31. One wheel gets no differential, as the same sum would yield -2
        // and -1. The last value is the torque ratio, 1.0 here because a lone differential takes
        // the full share.
        if (count >= 2)
            differentials.push_back(
                {int32_t(count & ~1u) - 2, int32_t(count & ~1u) - 1, 3.42f, 0.5f, 1.4f, 1.0f});
        for (auto& track : tracks)
            track.clear();
        // Alternating indices follow the left and right placement above: 4 wheels give {0, 2} on
        // the left and {1, 3} on the right.
        for (uint32_t i = 0; i < count; ++i)
            tracks[i % 2].push_back(i);
        bind();
    }

    // Has to run again after a vector is resized or reassigned, since its storage may move and the
    // counts in d go stale. Changing an element in place needs no new call. It overwrites the
    // pointers, counts, friction curves and track records, so a test that spoils one of those must
    // do it after the last bind.
    SVVehicleDescription* bind()
    {
        d.drive.gearRatios = forward.data();
        d.drive.gearCount = uint32_t(forward.size());
        d.drive.reverseGearRatios = reverse.data();
        d.drive.reverseGearCount = uint32_t(reverse.size());
        d.drive.torqueCurve = {torque.data(), uint32_t(torque.size()), 0};
        // The wheels share one friction array for both directions, so editing the friction vector
        // changes all of their curves at once.
        for (SVVehicleWheel& w : wheels) {
            w.longitudinalFriction = {friction.data(), uint32_t(friction.size()), 0};
            w.lateralFriction = w.longitudinalFriction;
        }
        d.wheels = wheels.data();
        d.wheelCount = uint32_t(wheels.size());
        d.antiRollBars = bars.data();
        d.antiRollBarCount = uint32_t(bars.size());
        // setWheels fills the differentials for both kinds, but a tracked description that
        // declares one is refused, so they are left out of the record here.
        if (d.kind == SV_VEHICLE_TRACKED) {
            d.differentials = nullptr;
            d.differentialCount = 0;
        } else {
            d.differentials = differentials.data();
            d.differentialCount = uint32_t(differentials.size());
        }
        // The third value is the driven wheel, which has to belong to its own track. Taking the
        // first entry gives wheel 0 on the left and wheel 1 on the right; an empty track falls
        // back to 0 rather than reading past its end.
        SVVehicleTrack* records[2] = {&d.leftTrack, &d.rightTrack};
        for (size_t t = 0; t < 2; ++t) {
            *records[t] = {tracks[t].data(), uint32_t(tracks[t].size()), tracks[t].empty() ? 0 : tracks[t][0],
                10.0f, 0.5f, 15000.0f, 6.0f};
        }
        return &d;
    }
};

/// A floor and a 1,500 kg box owner 1 m above it, its body built; the frame's owner and parent.
struct VehicleWorld : SlotFrame::Owner {
    // The slab is 1 high and centred at y = -0.5, which puts its top at 0 and the owner's centre 1
    // above it.
    VehicleWorld()
    {
        Entity* floor = scene.createEntity("Floor");
        floor->getTransform()->setLocalPosition({0, -0.5f, 0});
        floor->addComponent<PhysicsCollider>()->setSize({200, 1, 200});
        owner->getTransform()->setLocalPosition({0, 1.0f, 0});
        owner->addComponent<PhysicsCollider>()->setSize({1.8f, 0.6f, 4.0f});
        auto* body = owner->addComponent<Rigidbody>();
        body->setType(RigidbodyType::Dynamic);
        body->setMass(1500.0f);
        // The components only queue the body; flushing builds it now. createVehicle refuses an
        // owner whose body rebuild is still pending, so tests could not attach a rig without this.
        physics.flushPending();
    }

    // The constructor has already bound the record, so bind serves here to hand over its address.
    // The description is destroyed on return, so later steps must not depend on its arrays.
    int32_t create(uint32_t kind = SV_VEHICLE_WHEELED)
    {
        Description description(kind);
        return vehicles().createVehicle(handle, description.bind());
    }

    void run(int steps)
    {
        for (int i = 0; i < steps; ++i)
            physics.update(kVehicleStep, true);
    }

    // Uses the count-query form, with no wheel buffer and capacity 0, which still fills the state.
    // The check is EXPECT_EQ because ASSERT_EQ cannot be used in a function that returns a value.
    SVVehicleState sample()
    {
        SVVehicleState state {};
        size_t count = 0;
        EXPECT_EQ(vehicles().sampleVehicle(handle, &state, nullptr, 0, &count), 1);
        return state;
    }

    // Initialised after the Owner base, which provides the scene, and before the constructor body,
    // which already needs it to flush.
    PhysicsWorld& physics = *scene.getPhysicsWorld();
};

} // namespace

class ModuleVehiclesTest : public testing::Test {
protected:
    // gtest constructs a new fixture for each test, so the scope is open before the test body
    // starts and closes after the body's worlds are destroyed.
    ModuleHost::ExecutionScope executing;
};

// Each entry turns a service call into a bool that is true when the call was accepted, so
// SlotFrame::check can put the calls through the same handles. The arguments are valid for a
// manual wheeled rig, which leaves the handle to decide the outcome.
TEST_F(ModuleVehiclesTest, EverySlotRefusesHandlesItMayNotDrive)
{
    // The rig exists before the checks start, so a refusal cannot be put down to a missing rig.
    VehicleWorld w;
    ASSERT_EQ(w.create(), 1);
    // Taken here: the registry answers nothing on the frame's other thread.
    const SVVehiclesService& api = vehicles();
    const SVVehicleGearService& gear = gears();
    std::vector<uint8_t> state(sizeof(SVVehicleState));
    // Folds the three results into one bool: 0 and -1 both become false. A null state gives -1, so
    // the call without an output counts as refused.
    const auto sample = [&](uint64_t owner, SVVehicleState* out) {
        size_t count = 0;
        return api.sampleVehicle(owner, out, nullptr, 0, &count) == 1;
    };
    const std::vector<SlotFrame::Case> cases = {
        {"removeVehicle and createVehicle",
            [&](uint64_t owner, uint64_t) {
                Description d(SV_VEHICLE_WHEELED);
                // Removal and creation share one entry so that a success leaves a rig in place for
                // the entries that follow. If the removal is refused, && skips the creation and
                // the existing rig stays.
                return api.removeVehicle(owner) == 1 && api.createVehicle(owner, d.bind()) == 1;
            }},
        {"setWheeledInput",
            [&](uint64_t owner, uint64_t) { return api.setWheeledInput(owner, 0.5f, 0, 0, 0) == 1; }},
        {"setTransmission",
            [&](uint64_t owner, uint64_t) { return api.setTransmission(owner, 1, 1.0f) == 1; }},
        {"selectGear", [&](uint64_t owner, uint64_t) { return gear.selectGear(owner, 1, 1.0f) == 1; }},
        {"resetVehicle",
            [&](uint64_t owner, uint64_t) { return api.resetVehicle(owner, {0, 1, 0}, {0, 0, 0, 1}) == 1; }},
        {"sampleVehicle",
            [&](uint64_t owner, uint64_t) {
                return sample(owner, reinterpret_cast<SVVehicleState*>(state.data()));
            },
            false, false, &state, false, [&](uint64_t owner) { return sample(owner, nullptr); }},
    };
    SlotFrame::check(cases, w.world());
}

// Each row starts from an accepted description and changes one thing, with neighbouring rows
// placed on both sides of many limits. A refused row must leave no rig behind; an accepted one
// must also survive a few steps.
TEST_F(ModuleVehiclesTest, DescriptionsAreCheckedRuleByRule)
{
    struct Case {
        const char* name;
        uint32_t kind;
        // Runs on a description that is already bound. An edit that resizes a vector has to call
        // bind itself, while an edit to a pointer or count in d must not be followed by one.
        std::function<void(Description&)> edit;
        bool accepted;
    };
    // Static storage lets the lambdas below use these arrays without capturing them.
    static const SVVehicleCurvePoint lateTorque[] = {{0.1f, 0.8f}, {1.0f, 1.0f}};
    static const SVVehicleCurvePoint flat[] = {{0.0f, 0.0f}, {0.0f, 1.0f}};
    static const SVVehicleCurvePoint nanCurve[] = {{0.0f, kNaN}, {1.0f, 1.0f}};
    static const SVVehicleCurvePoint beyondOne[] = {{0.0f, 0.8f}, {1.5f, 1.0f}};
    const uint32_t wheeled = SV_VEHICLE_WHEELED;
    const uint32_t tracked = SV_VEHICLE_TRACKED;
    const Case cases[] = {
        {"wheeled", wheeled, [](Description&) {}, true},
        {"tracked", tracked, [](Description&) {}, true},
        {"2 wheels", wheeled, [](Description& v) { v.setWheels(2); }, true},
        {"32 wheels", wheeled, [](Description& v) { v.setWheels(32); }, true},
        {"1 wheel", wheeled, [](Description& v) { v.setWheels(1); }, false},
        {"33 wheels", wheeled, [](Description& v) { v.setWheels(33); }, false},
        {"32 tracked wheels", tracked, [](Description& v) { v.setWheels(32); }, true},
        {"size 231", wheeled, [](Description& v) { v.d.size = 231; }, false},
        {"size 0", wheeled, [](Description& v) { v.d.size = 0; }, false},
        {"kind 0", wheeled, [](Description& v) { v.d.kind = 0; }, false},
        {"kind 3", wheeled, [](Description& v) { v.d.kind = 3; }, false},
        {"wheels null", wheeled, [](Description& v) { v.d.wheels = nullptr; }, false},
        {"33 anti-roll bars", wheeled,
            [](Description& v) {
                // Each bar names two different wheels in range with a positive stiffness, which
                // leaves the count of 33 as the thing being tested.
                v.bars.assign(33, {0, 1, 100.0f});
                v.bind();
            },
            false},
        {"anti-roll bars null", wheeled,
            [](Description& v) {
                // No bind afterwards: it would put the vector's pointer and its count of 0 back
                // and undo the edit.
                v.d.antiRollBars = nullptr;
                v.d.antiRollBarCount = 1;
            },
            false},
        {"anti-roll bar", wheeled,
            [](Description& v) {
                // Zero stiffness is allowed, and the two wheels need not share an axle: 0 and 3
                // lie on different ones.
                v.bars = {{0, 3, 0.0f}};
                v.bind();
            },
            true},
        {"anti-roll bar wheel 4 of 4", wheeled,
            [](Description& v) {
                // Four wheels have indices 0 to 3, so 4 is the first one out of range.
                v.bars = {{0, 4, 100.0f}};
                v.bind();
            },
            false},
        {"anti-roll bar wheels equal", wheeled,
            [](Description& v) {
                v.bars = {{1, 1, 100.0f}};
                v.bind();
            },
            false},
        {"anti-roll bar stiffness -1", tracked,
            [](Description& v) {
                v.bars = {{0, 1, -1.0f}};
                v.bind();
            },
            false},
        {"pitch-roll 180", wheeled, [](Description& v) { v.d.maxPitchRollAngle = 180.0f; }, true},
        {"pitch-roll 180.01", wheeled, [](Description& v) { v.d.maxPitchRollAngle = 180.01f; }, false},
        {"collision radius 0", wheeled, [](Description& v) { v.d.collisionRadius = 0.0f; }, false},
        {"limited slip 1", wheeled, [](Description& v) { v.d.differentialLimitedSlipRatio = 1.0f; }, false},
        {"NaN torque", wheeled, [](Description& v) { v.d.drive.maxTorque = kNaN; }, false},
        {"infinite torque", wheeled, [](Description& v) { v.d.drive.maxTorque = kInf; }, false},
        {"max rpm equal to min", wheeled, [](Description& v) { v.d.drive.maxRPM = 1000.0f; }, false},
        {"shift up equal to shift down", wheeled, [](Description& v) { v.d.drive.shiftUpRPM = 2000.0f; },
            false},
        {"clutch strength 0", wheeled, [](Description& v) { v.d.drive.clutchStrength = 0.0f; }, false},
        {"switch time -0", wheeled, [](Description& v) { v.d.drive.switchTime = -0.0f; }, true},
        {"automatic 2", wheeled, [](Description& v) { v.d.drive.automatic = 2; }, false},
        {"automatic", wheeled, [](Description& v) { v.d.drive.automatic = 1; }, true},
        {"automatic without reverse", wheeled,
            [](Description& v) {
                // The manual case below has no reverse gear either and is accepted, so it is the
                // automatic gearbox that makes a reverse ratio necessary.
                v.reverse.clear();
                v.bind();
                v.d.drive.automatic = 1;
            },
            false},
        {"manual without reverse", wheeled,
            [](Description& v) {
                v.reverse.clear();
                v.bind();
            },
            true},
        {"automatic shifting down below min rpm", wheeled,
            [](Description& v) {
                v.d.drive.automatic = 1;
                // 900 lies below the minimum of 1000 but still below the shift-up point of 4000,
                // so the order of the two shift points stays intact.
                v.d.drive.shiftDownRPM = 900.0f;
            },
            false},
        {"automatic shifting up at max rpm", wheeled,
            [](Description& v) {
                v.d.drive.automatic = 1;
                // Equal to the maximum of 6000, which is already too high: an automatic gearbox
                // has to shift up below it.
                v.d.drive.shiftUpRPM = 6000.0f;
            },
            false},
        {"no forward gear", wheeled,
            [](Description& v) {
                v.forward.clear();
                v.bind();
            },
            false},
        {"17 forward gears", wheeled,
            [](Description& v) {
                // One more than the accepted 16; the ratios are non-zero, so the count alone is at
                // fault.
                v.forward.assign(17, 1.0f);
                v.bind();
            },
            false},
        {"16 forward gears", wheeled,
            [](Description& v) {
                v.forward.assign(16, 1.0f);
                v.bind();
            },
            true},
        {"forward ratio 0", wheeled, [](Description& v) { v.forward[2] = 0.0f; }, false},
        {"reverse ratio 0", wheeled, [](Description& v) { v.reverse[0] = -0.0f; }, false},
        {"reverse ratios null", wheeled, [](Description& v) { v.d.drive.reverseGearRatios = nullptr; },
            false},
        {"torque curve from 0.1", wheeled,
            [](Description& v) { v.d.drive.torqueCurve = {lateTorque, 2, 0}; },
            false},
        {"torque curve beyond 1", wheeled,
            [](Description& v) { v.d.drive.torqueCurve = {beyondOne, 2, 0}; },
            false},
        {"torque curve of one point", wheeled, [](Description& v) { v.d.drive.torqueCurve.count = 1; },
            false},
        {"torque curve empty", wheeled,
            [](Description& v) { v.d.drive.torqueCurve = {nullptr, 0, 0}; },
            true},
        {"torque curve null", wheeled, [](Description& v) { v.d.drive.torqueCurve.points = nullptr; }, false},
        {"friction curve beyond 1", wheeled,
            [](Description& v) { v.wheels[1].lateralFriction = {beyondOne, 2, 0}; },
            true},
        {"friction curve x 0, 0", wheeled,
            [](Description& v) { v.wheels[3].longitudinalFriction = {flat, 2, 0}; },
            false},
        {"friction curve NaN", wheeled,
            [](Description& v) { v.wheels[0].lateralFriction = {nanCurve, 2, 0}; },
            false},
        {"friction curve of 65 points", wheeled,
            [](Description& v) {
                // The x values run from 0 to 64 in rising order, which a friction curve may do, so
                // the 65 points are what gets refused. The next case, with one point fewer,
                // passes.
                v.friction.clear();
                for (int i = 0; i < 65; ++i)
                    v.friction.push_back({float(i), 1.0f});
                v.bind();
            },
            false},
        {"friction curve of 64 points", wheeled,
            [](Description& v) {
                v.friction.clear();
                for (int i = 0; i < 64; ++i)
                    v.friction.push_back({float(i), 1.0f});
                v.bind();
            },
            true},
        {"steer 89.9", wheeled, [](Description& v) { v.wheels[0].maxSteerAngle = 89.9f; }, true},
        {"steer 90", wheeled, [](Description& v) { v.wheels[0].maxSteerAngle = 90.0f; }, false},
        {"steer -1", wheeled, [](Description& v) { v.wheels[0].maxSteerAngle = -1.0f; }, false},
        {"radius equal to collision radius", wheeled, [](Description& v) { v.wheels[2].radius = 0.08f; },
            true},
        {"radius below collision radius", wheeled, [](Description& v) { v.wheels[2].radius = 0.0799f; },
            false},
        {"suspension max equal to min", wheeled,
            [](Description& v) { v.wheels[1].suspensionMaxLength = 0.1f; }, false},
        {"wheel position NaN", wheeled, [](Description& v) { v.wheels[3].position.y = kNaN; }, false},
        {"wheel inertia infinite", wheeled, [](Description& v) { v.wheels[3].inertia = kInf; }, false},
        {"track friction -1", tracked, [](Description& v) { v.wheels[1].trackLateralFriction = -1.0f; },
            false},
        {"differentials null", wheeled, [](Description& v) { v.d.differentials = nullptr; }, false},
        {"no differential", wheeled, [](Description& v) { v.d.differentialCount = 0; }, false},
        {"torque ratios 0.5 and 0.5", wheeled,
            [](Description& v) {
                // The torque ratios add up to 1 and each wheel appears once. The next case reaches
                // only 0.9 and is refused.
                v.differentials = {{0, 1, 3.42f, 0.5f, 1.4f, 0.5f}, {2, 3, 3.42f, 0.5f, 1.4f, 0.5f}};
                v.bind();
            },
            true},
        {"torque ratios 0.5 and 0.4", wheeled,
            [](Description& v) {
                v.differentials = {{0, 1, 3.42f, 0.5f, 1.4f, 0.5f}, {2, 3, 3.42f, 0.5f, 1.4f, 0.4f}};
                v.bind();
            },
            false},
        {"wheel in two differentials", wheeled,
            [](Description& v) {
                // The ratios still add up to 1, but wheel 1 belongs to both differentials.
                v.differentials = {{0, 1, 3.42f, 0.5f, 1.4f, 0.5f}, {1, 3, 3.42f, 0.5f, 1.4f, 0.5f}};
                v.bind();
            },
            false},
        {"differential wheels -1 and -1", wheeled,
            [](Description& v) { v.differentials[0].leftWheel = v.differentials[0].rightWheel = -1; }, false},
        {"differential wheels -1 and 3", wheeled, [](Description& v) { v.differentials[0].leftWheel = -1; },
            true},
        {"differential wheel -2", wheeled, [](Description& v) { v.differentials[0].leftWheel = -2; }, false},
        {"differential wheel 4 of 4", wheeled, [](Description& v) { v.differentials[0].rightWheel = 4; },
            false},
        {"differential split 1.01", wheeled,
            [](Description& v) { v.differentials[0].leftRightSplit = 1.01f; }, false},
        {"differential limited slip 1", wheeled,
            [](Description& v) { v.differentials[0].limitedSlipRatio = 1.0f; }, false},
        {"tracked with a differential", tracked, [](Description& v) { v.d.differentialCount = 1; }, false},
        {"tracked wheel in no track", tracked,
            [](Description& v) {
                // The right track shrinks from {1, 3} to {1}, leaving wheel 3 unassigned. Together
                // with the next case this fixes the rule that a tracked wheel belongs to exactly
                // one track.
                v.tracks[1].pop_back();
                v.bind();
            },
            false},
        {"tracked wheel on both tracks", tracked,
            [](Description& v) {
                v.tracks[1].push_back(0);
                v.bind();
            },
            false},
        {"track wheel 4 of 4", tracked,
            [](Description& v) {
                // The right track becomes {1, 4}, so an index is out of range and wheel 3 is on no
                // track. Its driven wheel, 1, remains valid.
                v.tracks[1].back() = 4;
                v.bind();
            },
            false},
        {"driven wheel off its track", tracked, [](Description& v) { v.d.leftTrack.drivenWheel = 1; }, false},
        {"track wheels null", tracked, [](Description& v) { v.d.rightTrack.wheels = nullptr; }, false},
        {"track inertia 0", tracked, [](Description& v) { v.d.rightTrack.inertia = 0.0f; }, false},
        {"track with more wheels than the vehicle", tracked,
            [](Description& v) { v.d.leftTrack.wheelCount = 5; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VehicleWorld w;
        Description v(c.kind);
        c.edit(v);
        // Passes &v.d and not v.bind(), which would restore the pointers and counts that some
        // edits have just spoiled.
        EXPECT_EQ(vehicles().createVehicle(w.handle, &v.d), c.accepted ? 1 : 0);
        // Reads the rig from the physics world itself; 0 stands for no rig, so a refusal that
        // still left one behind would show up.
        EXPECT_EQ(w.physics.getVehicleRigKind(w.owner), c.accepted ? int(c.kind) : 0);
        if (c.accepted) {
            // A few steps show that the accepted limits, such as 32 wheels or an empty torque
            // curve, also give a rig that can be simulated.
            w.run(3);
            EXPECT_EQ(w.sample().wheelCount, v.d.wheelCount);
        }
    }
    VehicleWorld w;
    EXPECT_EQ(vehicles().createVehicle(w.handle, nullptr), 0);
}

// The description is valid throughout, so each refusal comes from the state the edit put the owner
// in.
TEST_F(ModuleVehiclesTest, OnlyAReadyBodyWithoutARigTakesOne)
{
    struct Case {
        const char* name;
        // Returns void, which is what allows the last case to use ASSERT_EQ inside its lambda.
        std::function<void(VehicleWorld&)> edit;
    };
    const Case cases[] = {
        {"kinematic body",
            [](VehicleWorld& w) { w.owner->getComponent<Rigidbody>()->setType(RigidbodyType::Kinematic); }},
        {"trigger collider",
            [](VehicleWorld& w) { w.owner->getComponent<PhysicsCollider>()->setTrigger(true); }},
        {"disabled collider",
            [](VehicleWorld& w) { w.owner->getComponent<PhysicsCollider>()->setEnabled(false); }},
        {"disabled body", [](VehicleWorld& w) { w.owner->getComponent<Rigidbody>()->setEnabled(false); }},
        {"inactive parent", [](VehicleWorld& w) { w.parent->setActive(false); }},
        {"character controller", [](VehicleWorld& w) { w.owner->addComponent<CharacterController>(); }},
        {"rebuild pending", [](VehicleWorld& w) { w.physics.queueBodyRebuild(w.owner); }},
        {"a rig already", [](VehicleWorld& w) { ASSERT_EQ(w.create(SV_VEHICLE_TRACKED), 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VehicleWorld w;
        c.edit(w);
        // The other edits are flushed so that the create call meets their settled result and not a
        // pending rebuild. The one named case needs its rebuild to stay queued, as that is what it
        // tests.
        if (std::string_view(c.name) != "rebuild pending")
            w.physics.flushPending();
        // For "a rig already" this is the tracked kind, while the create call below asks for a
        // wheeled one. Comparing with the earlier value therefore also shows that a refused call
        // does not replace the existing rig.
        const int before = w.physics.getVehicleRigKind(w.owner);
        EXPECT_EQ(w.create(), 0);
        EXPECT_EQ(w.physics.getVehicleRigKind(w.owner), before);
    }
}

TEST_F(ModuleVehiclesTest, InputAndGearsDriveTheWheeledRig)
{
    VehicleWorld w;
    ASSERT_EQ(w.create(), 1);
    const SVVehiclesService& api = vehicles();
    struct Input {
        float forward, right, brake, handBrake;
        int32_t accepted;
    };
    // Forward and right take -1 to 1, the two brakes 0 to 1, ends included. Negative zero counts
    // as zero for a brake, and NaN or infinity is refused.
    const Input inputs[] = {
        {1.0f, -1.0f, 1.0f, 1.0f, 1},
        {-1.0f, 1.0f, -0.0f, 0.0f, 1},
        {1.0001f, 0, 0, 0, 0},
        {0, -1.0001f, 0, 0, 0},
        {0, 0, -0.001f, 0, 0},
        {0, 0, 0, 1.001f, 0},
        {kNaN, 0, 0, 0, 0},
        {0, 0, kInf, 0, 0},
    };
    for (const Input& in : inputs) {
        SCOPED_TRACE(
            testing::Message() << in.forward << " " << in.right << " " << in.brake << " " << in.handBrake);
        EXPECT_EQ(api.setWheeledInput(w.handle, in.forward, in.right, in.brake, in.handBrake), in.accepted);
    }
    // The values are in range for a tracked rig, so the refusal comes from the rig's kind.
    EXPECT_EQ(api.setTrackedInput(w.handle, 1.0f, 1.0f, 1.0f, 0.0f), 0) << "a wheeled rig";

    // One reverse and five forward gears.
    struct Gear {
        int32_t gear;
        float clutch;
        int32_t accepted;
    };
    // The lowest gear is minus the number of reverse ratios and the highest is the number of
    // forward ones, so -2 and 6 fall just outside. The clutch takes 0 to 1.
    const Gear gearCases[] = {{-1, 0.0f, 1}, {-2, 1.0f, 0}, {5, 1.0f, 1}, {6, 1.0f, 0}, {0, 1.01f, 0},
        {0, -0.01f, 0}, {0, kNaN, 0}};
    for (const Gear& g : gearCases) {
        SCOPED_TRACE(testing::Message() << "gear " << g.gear << " clutch " << g.clutch);
        EXPECT_EQ(api.setTransmission(w.handle, g.gear, g.clutch), g.accepted);
        // On a manual rig both services have to give the same answer for the same gear and clutch.
        EXPECT_EQ(gears().selectGear(w.handle, g.gear, g.clutch), g.accepted);
    }
    // 0.75 is exact in binary, so the sampled value can be compared for equality, and it differs
    // from the clutch values accepted above.
    ASSERT_EQ(api.setTransmission(w.handle, 1, 0.75f), 1);
    SVVehicleState state = w.sample();
    EXPECT_EQ(state.currentGear, 1);
    EXPECT_EQ(state.clutchFriction, 0.75f);

    // The drive-off test needs the clutch back at 1.0. Gear and throttle are then set once for the
    // 120 steps that follow.
    ASSERT_EQ(api.setTransmission(w.handle, 1, 1.0f), 1);
    ASSERT_EQ(api.setWheeledInput(w.handle, 1.0f, 0.0f, 0.0f, 0.0f), 1);
    w.run(120);
    state = w.sample();
    EXPECT_GT(state.speed, 1.0f);
    EXPECT_EQ(state.wheelsInContact, 4u);
    EXPECT_EQ(state.kind, uint32_t(SV_VEHICLE_WHEELED));

    // An automatic rig takes gears only through the gear service.
    VehicleWorld automatic;
    Description d(SV_VEHICLE_WHEELED);
    // Changes a plain value after binding, so the pointers still hold and no new bind is needed.
    d.d.drive.automatic = 1;
    ASSERT_EQ(api.createVehicle(automatic.handle, &d.d), 1);
    EXPECT_EQ(api.setTransmission(automatic.handle, 2, 1.0f), 0);
    EXPECT_EQ(gears().selectGear(automatic.handle, 2, 1.0f), 1);
    // Sampled without a step in between, so the chosen gear has to show at once.
    EXPECT_EQ(automatic.sample().currentGear, 2);
}

TEST_F(ModuleVehiclesTest, TrackedInputRatiosNeedAMagnitudeAndDriveTheTracks)
{
    VehicleWorld w;
    ASSERT_EQ(w.create(SV_VEHICLE_TRACKED), 1);
    const SVVehiclesService& api = vehicles();
    struct Input {
        float forward, left, right, brake;
        int32_t accepted;
    };
    // Each track ratio needs a magnitude from 0.001 to 1, and either sign will do: 0.001 with
    // -0.001 passes, 0.0009 and -0.0 do not. Forward and brake may be 0, but neither may go above
    // 1.
    const Input inputs[] = {
        {0, 0.0f, 1.0f, 0, 0},
        {0, 1.0f, -0.0f, 0, 0},
        {0, 0.0009f, 1.0f, 0, 0},
        {0, 0.001f, -0.001f, 0, 1},
        {0, -0.5f, 1.0f, 0, 1},
        {0, 1.0f, -1.0001f, 0, 0},
        {1.0001f, 1.0f, 1.0f, 0, 0},
        {0, 1.0f, 1.0f, 1.0001f, 0},
        {0, kNaN, 1.0f, 0, 0},
    };
    for (const Input& in : inputs) {
        SCOPED_TRACE(
            testing::Message() << in.forward << " " << in.left << " " << in.right << " " << in.brake);
        EXPECT_EQ(api.setTrackedInput(w.handle, in.forward, in.left, in.right, in.brake), in.accepted);
    }
    EXPECT_EQ(api.setWheeledInput(w.handle, 1.0f, 0.0f, 0.0f, 0.0f), 0) << "a tracked rig";
    // Equal ratios of 1 drive both tracks the same way, replacing the opposed ratios of the last
    // accepted row.
    ASSERT_EQ(api.setTrackedInput(w.handle, 1.0f, 1.0f, 1.0f, 0.0f), 1);
    w.run(240);
    const SVVehicleState state = w.sample();
    EXPECT_EQ(state.kind, uint32_t(SV_VEHICLE_TRACKED));
    EXPECT_GT(state.speed, 1.0f);
    EXPECT_GT(state.leftTrackSpeed, 0.5f);
}

// The result is 1 on success, 0 when the buffer is too small and -1 when the arguments or the rig
// are missing. The rows pin down what each result does to the state, the count and the wheel
// buffer.
TEST_F(ModuleVehiclesTest, SamplingAnswersTheCountAndFillsOnlyBuffersThatHoldEveryWheel)
{
    VehicleWorld w;
    ASSERT_EQ(w.create(), 1);
    w.run(30);
    VehicleRigState rig;
    // Read straight from the physics world as the reference. No step follows for this world, so
    // the service's values can be compared for exact equality.
    ASSERT_TRUE(w.physics.sampleVehicleRig(w.owner, rig));

    struct Case {
        const char* name;
        bool withState;
        bool withCount;
        bool withWheels;
        // Counted in wheels, not bytes. A non-zero capacity without a buffer is an error, while 0
        // without one is the plain count query.
        size_t capacity;
        int32_t result;
    };
    const Case cases[] = {
        {"count query", true, true, false, 0, 1},
        {"capacity 3 of 4", true, true, true, 3, 0},
        {"capacity 4", true, true, true, 4, 1},
        {"capacity 5", true, true, true, 5, 1},
        {"no wheels but a capacity", true, true, false, 2, -1},
        {"no state", false, true, true, 4, -1},
        {"no count", true, false, true, 4, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVVehicleState state;
        // A non-zero pattern tells bytes the call cleared apart from bytes it never wrote. The
        // count of 99 and the wheel pattern serve the same end.
        std::memset(&state, 0xAB, sizeof state);
        size_t count = 99;
        // One element more than the rig's 4 wheels, so a write past the last wheel is caught even
        // when the capacity is given as 5.
        std::vector<SVVehicleWheelState> wheels(5);
        std::memset(static_cast<void*>(wheels.data()), 0xCD, wheels.size() * sizeof(SVVehicleWheelState));
        const std::vector<SVVehicleWheelState> untouched = wheels;
        const int32_t result = vehicles().sampleVehicle(w.handle, c.withState ? &state : nullptr,
            c.withWheels ? wheels.data() : nullptr, c.capacity, c.withCount ? &count : nullptr);
        EXPECT_EQ(result, c.result);
        if (c.withCount) {
            // A buffer that is too small still gets the real count of 4, so a caller can size it
            // and ask again.
            EXPECT_EQ(count, result == -1 ? 0u : 4u);
        }
        // On an error the whole state is zeroed, so none of the 0xAB pattern may be left.
        if (c.withState && result == -1) {
            const std::vector<uint8_t> bytes(
                reinterpret_cast<uint8_t*>(&state), reinterpret_cast<uint8_t*>(&state) + sizeof state);
            EXPECT_TRUE(SlotFrame::zeroed(&bytes));
        }
        // Result 0 is included: a short wheel buffer does not stop the state from being filled.
        if (result != -1) {
            EXPECT_EQ(state.wheelCount, 4u);
            EXPECT_EQ(state.engineRPM, rig.engineRpm);
            EXPECT_EQ(state.speed, rig.speed);
            EXPECT_EQ(state.wheelsInContact, rig.groundedWheels);
            EXPECT_EQ(state.linearVelocity.y, rig.linearVelocity.y);
        }
        const bool written = result == 1 && c.withWheels;
        for (size_t i = 0; i < wheels.size(); ++i) {
            SCOPED_TRACE(i);
            // With capacity 3 not even the first three wheels are written: the buffer is filled
            // completely or left alone. Index 4 lies beyond the rig's wheels and stays untouched
            // in every row.
            if (!written || i == 4) {
                EXPECT_EQ(std::memcmp(&wheels[i], &untouched[i], sizeof wheels[i]), 0);
                continue;
            }
            EXPECT_EQ(wheels[i].position.x, rig.wheels[i].position.x);
            EXPECT_EQ(wheels[i].rotation.w, rig.wheels[i].rotation.w);
            EXPECT_EQ(wheels[i].contactNormal.y, rig.wheels[i].contactNormal.y);
            EXPECT_EQ(wheels[i].suspensionLength, rig.wheels[i].suspensionLength);
            EXPECT_EQ(wheels[i].lateralSlip, rig.wheels[i].lateralSlip);
            EXPECT_EQ(wheels[i].inContact, rig.wheels[i].inContact ? 1u : 0u);
        }
    }

    VehicleWorld bare;
    SVVehicleState state;
    size_t count = 99;
    // Sampling answers -1 for an owner without a rig, where removeVehicle answers 0, and it still
    // sets the count to 0.
    EXPECT_EQ(vehicles().sampleVehicle(bare.handle, &state, nullptr, 0, &count), -1) << "no rig";
    EXPECT_EQ(count, 0u);
}

TEST_F(ModuleVehiclesTest, ResetNormalisesTheRotationAndRefusesDegenerateOnes)
{
    struct Case {
        const char* name;
        SVVec3 position;
        SVQuaternion rotation;
        int32_t accepted;
        // Compared for accepted rows only; refused ones leave it at its default.
        Math::Quaternion placed;
    };
    // (0, 2, 0, 2) has length sqrt(8), about 2.828, and 2 / 2.828 = 0.7071 = sqrt(0.5), so y and w
    // both become h: a quarter turn about y.
    const float h = std::sqrt(0.5f);
    // The squared length decides. 2e-6 squared is 4e-12 and passes, 5e-7 squared is 2.5e-13 and is
    // too small to normalise, and 3e19 squared is 9e38, which overflows a float to infinity.
    const Case cases[] = {
        {"rotation (0, 0, 0, 2)", {3, 2, 1}, {0, 0, 0, 2}, 1, Math::Quaternion::Identity},
        {"rotation (0, 2, 0, 2)", {0, 1, 0}, {0, 2, 0, 2}, 1, {0, h, 0, h}},
        {"rotation of squared length 4e-12", {0, 1, 0}, {0, 0, 0, 2e-6f}, 1, Math::Quaternion::Identity},
        {"rotation (0, 0, 0, 0)", {0, 1, 0}, {0, 0, 0, 0}, 0, {}},
        {"rotation of squared length 2.5e-13", {0, 1, 0}, {0, 0, 0, 5e-7f}, 0, {}},
        {"rotation NaN", {0, 1, 0}, {kNaN, 0, 0, 1}, 0, {}},
        {"rotation of infinite squared length", {0, 1, 0}, {0, 0, 0, 3e19f}, 0, {}},
        {"position infinite", {kInf, 1, 0}, {0, 0, 0, 1}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VehicleWorld w;
        ASSERT_EQ(w.create(), 1);
        ASSERT_EQ(vehicles().setTransmission(w.handle, 1, 1.0f), 1);
        ASSERT_EQ(vehicles().setWheeledInput(w.handle, 1.0f, 0.0f, 0.0f, 0.0f), 1);
        // One second of full throttle in first gear gives the rig a speed and a gear, so an
        // accepted reset has something to clear.
        w.run(60);
        EXPECT_EQ(vehicles().resetVehicle(w.handle, c.position, c.rotation), c.accepted);
        const SVVehicleState state = w.sample();
        if (!c.accepted) {
            // The rig has to be still moving, which shows that a refused reset did not stop it.
            EXPECT_GT(state.speed, 0.1f);
            continue;
        }
        // No step runs between the reset and the sample, so the speed is exactly 0 and not merely
        // small. The gear set to 1 earlier has to be back at 0.
        EXPECT_EQ(state.speed, 0.0f);
        EXPECT_EQ(state.currentGear, 0);
        const Math::Vector3 at = w.owner->getTransform()->getPosition();
        EXPECT_NEAR(at.x, c.position.x, 1e-5f);
        EXPECT_NEAR(at.y, c.position.y, 1e-5f);
        const Math::Quaternion turned = w.owner->getTransform()->getRotation();
        // The accepted rotations have x = z = 0, so y and w carry the whole turn.
        EXPECT_NEAR(turned.y, c.placed.y, 1e-6f);
        EXPECT_NEAR(turned.w, c.placed.w, 1e-6f);
    }
}

TEST_F(ModuleVehiclesTest, RemovalTakesEitherKindAndNeedsNoReadyBody)
{
    for (const uint32_t kind : {uint32_t(SV_VEHICLE_WHEELED), uint32_t(SV_VEHICLE_TRACKED)}) {
        SCOPED_TRACE(kind);
        VehicleWorld w;
        EXPECT_EQ(vehicles().removeVehicle(w.handle), 0) << "no rig";
        ASSERT_EQ(w.create(kind), 1);
        // A queued rebuild makes the body unready; the rig still goes.
        w.owner->getComponent<Rigidbody>()->setMass(1400.0f);
        // Guards the premise: if changing the mass queued no rebuild, the checks below would prove
        // nothing about an unready body.
        ASSERT_TRUE(w.physics.isBodyRebuildPending(w.owner));
        // Gear 0 and clutch 1.0 are in range, so for the manual wheeled rig the pending rebuild is
        // what causes the refusal. Removal in the same state goes through.
        EXPECT_EQ(vehicles().setTransmission(w.handle, 0, 1.0f), 0);
        EXPECT_EQ(vehicles().removeVehicle(w.handle), 1);
        EXPECT_EQ(w.physics.getVehicleRigKind(w.owner), 0);
        EXPECT_EQ(vehicles().removeVehicle(w.handle), 0);
        // Creation, unlike removal, needs a ready body, so the queued rebuild has to be finished
        // first.
        w.physics.flushPending();
        EXPECT_EQ(w.create(kind), 1) << "a second rig after removal";
    }
}
