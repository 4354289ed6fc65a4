/*
 * Simulates a wheeled or tracked vehicle as a Bullet action acting on one rigid body. In a step,
 * spheres swept down the suspensions find the ground, the gearbox picks gear and clutch, the
 * engine exchanges torque with wheel or track spins, and suspension and friction turn contacts and
 * spins into impulses on the chassis and the ground body. The order matters: friction is limited
 * by the suspension impulse of the same step, and both rely on the contacts found by the sweep.
 * Settings are copied at creation, input is stored until a step reads it, and state queries report
 * what the last step left.
 */
#include "Physics/Backend/Vehicle.h"

#include "Physics/Backend/BackendAccess.h"
#include "Physics/Backend/BulletConversions.h"

#include <BulletDynamics/Dynamics/btActionInterface.h>

#include <algorithm>
#include <cmath>

namespace Solvarin::PhysicsBackend {

/// A wheel's contact, suspension and spin as the last step left them. Outside the anonymous namespace
/// because `Vehicle::Impl` holds it.
struct VehicleWheelRuntime {
    bool contact = false;
    btVector3 point {0, 0, 0};
    btVector3 normal {0, 0, 0};
    // Set just for ground with inverse mass above zero; null otherwise, which the impulse code
    // treats as immovable. The sweep rewrites it before suspension and friction read it, so don't
    // rely on it between steps, when the body may be gone.
    btRigidBody* ground = nullptr;
    // Rolling direction in world space with steering applied, not yet flattened onto the ground;
    // friction does that per contact.
    btVector3 forward {0, 0, -1};
    float suspensionLength = 0.0f;
    // Total push along the contact normal in the last step (spring, anti-roll and hard stop).
    // Friction uses it as the normal load.
    float suspensionImpulse = 0.0f;
    float angle = 0.0f;
    // Radians per second, positive when rolling forward. For a wheel belonging to a track this
    // stays unused by friction; `wheelSpin` derives its speed from the track instead.
    float angularVelocity = 0.0f;
    float steerAngle = 0.0f;
    float longitudinalSlip = 0.0f;
    float lateralSlip = 0.0f;
};

// One driven member of the drivetrain: engine-side speed is ratio x sum(factor x spin).
// Outside the anonymous namespace because `Vehicle::Impl` holds it.
struct VehicleCoupling {
    // Points into the wheel array or the track spins of `Vehicle::Impl`, so the drivetrain can
    // write the new spin straight back. It stays valid because the wheel array is sized once, in
    // the constructor.
    float* spin;
    float inertia;
    float factor;
};

namespace {

// Radians per second in one rpm, so 3000 rpm is about 314 rad/s.
constexpr float kRpmToRadians = 2.0f * kPi / 60.0f;

// Normalises `v`, or returns `fallback` unchanged when `v` is too short to have a usable
// direction. The fallback must itself be of unit length.
btVector3 unitOr(const btVector3& v, const btVector3& fallback)
{
    const btScalar l2 = v.length2();
    return l2 > 1e-12f ? v / std::sqrt(l2) : fallback;
}

// Inverse mass a unit impulse along `dir` at `rel` (from the centre of mass) meets.
float inverseMassAlong(const btRigidBody* body, const btVector3& rel, const btVector3& dir)
{
    // A null or immovable body adds nothing, so callers can sum chassis and ground without testing
    // which kind of ground it is.
    if (!body || body->getInvMass() <= 0.0f) {
        return 0.0f;
    }
    // The second term is the share from rotation: an impulse off the centre of mass also spins the
    // body, so the contact point gives way more easily than the mass alone suggests.
    const btVector3 c = rel.cross(dir);
    return body->getInvMass() + c.dot(body->getInvInertiaTensorWorld() * c);
}

// The closest ground a wheel's sphere meets on its way down: ground steeper than the
// slope limit is passed through.
class WheelCast final : public btCollisionWorld::ConvexResultCallback {
public:
    WheelCast(const btVector3& up, float minNormalDot)
        : m_up(up)
        , m_minNormalDot(minNormalDot)
    {
    }

    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override
    {
        // One callback object is reused over a wheel's candidates. `m_closestHitFraction` carries
        // over from one to the next, so a later body counts only if it is hit earlier along the
        // sweep.
        const btCollisionObject* object = result.m_hitCollisionObject;
        btVector3 normal = normalInWorldSpace ? result.m_hitNormalLocal
                                              : object->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        // A degenerate normal is replaced by the up direction and so passes the slope test as flat
        // ground.
        normal = unitOr(normal, m_up);
        if (normal.dot(m_up) < m_minNormalDot) {
            // Returning the old fraction without storing anything leaves the sweep open for hits
            // further down, so a wall beside the wheel does not hide the floor under it.
            return m_closestHitFraction;
        }
        m_closestHitFraction = result.m_hitFraction;
        // Despite the member's name, Bullet reports this point in world space for convex sweeps.
        point = result.m_hitPointLocal;
        this->normal = normal;
        ground = object;
        return result.m_hitFraction;
    }

    btVector3 point {0, 0, 0};
    btVector3 normal {0, 1, 0};
    const btCollisionObject* ground = nullptr;

private:
    btVector3 m_up;
    float m_minNormalDot;
};

// The bodies near a vehicle's wheels that its sweeps may meet, gathered once per step: the
// chassis, sensors and layers outside the cast layer's mask are left out, as Bullet's own
// sweep would leave them.
class GroundCandidates final : public btBroadphaseAabbCallback {
public:
    GroundCandidates(const btCollisionObject* self, int group, int mask, std::vector<btCollisionObject*>& out)
        : m_self(self)
        , m_group(group)
        , m_mask(mask)
        , m_out(out)
    {
    }

    bool process(const btBroadphaseProxy* proxy) override
    {
        // Both directions must agree, as in Bullet's usual filter: the body's group must be in our
        // mask and our group in the body's mask.
        if (!(proxy->m_collisionFilterGroup & m_mask) || !(m_group & proxy->m_collisionFilterMask)) {
            return true;
        }
        auto* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
        if (object != m_self && !(object->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE)) {
            m_out.push_back(object);
        }
        return true;
    }

private:
    const btCollisionObject* m_self;
    int m_group;
    int m_mask;
    std::vector<btCollisionObject*>& m_out;
};

// Brings an angle into one positive turn so it does not lose precision over a long drive. `fmod`
// keeps the sign, hence the added turn: -0.5 becomes about 5.78.
float wrapAngle(float angle)
{
    angle = std::fmod(angle, 2.0f * kPi);
    return angle < 0.0f ? angle + 2.0f * kPi : angle;
}

} // namespace

// Piecewise linear lookup over points sorted by ascending x, held flat beyond both ends and 0 for
// an empty curve. With points (0, 1) and (2, 3), x = 0.5 gives 1 + 2 * 0.5 / 2 = 1.5.
float evaluateCurve(const std::vector<CurvePoint>& curve, float x)
{
    if (curve.empty()) {
        return 0.0f;
    }
    if (x <= curve.front().x) {
        return curve.front().y;
    }
    for (size_t i = 1; i < curve.size(); ++i) {
        const CurvePoint& a = curve[i - 1];
        const CurvePoint& b = curve[i];
        // The first segment whose end reaches x is taken, so where two points share an x, that
        // exact x yields the earlier point's y and anything above it continues from the later one.
        if (x <= b.x) {
            const float span = b.x - a.x;
            return span > 1e-12f ? a.y + (b.y - a.y) * (x - a.x) / span : b.y;
        }
    }
    return curve.back().y;
}

// Holds the vehicle's state and does the work of a step. Bullet keeps its raw address as an action
// and `couplings` points into its members, so it must stay at one address while registered.
struct Vehicle::Impl final : btActionInterface {
    BackendWorld& world;
    BodyId bodyId;
    VehicleSettings settings;
    VehicleInput input;
    // Parallel to `settings.wheels`: the same index means the same wheel in both, and neither
    // changes size after construction.
    std::vector<VehicleWheelRuntime> wheels;
    btSphereShape castShape;
    /// Radians per second.
    float engineSpeed = 0.0f;
    // Zero is neutral, positive values count forward gears from 1 and negative values reverse
    // gears from -1.
    int32_t gear = 0;
    int32_t targetGear = 0;
    // From 0 (open) to 1 (closed) when the automatic box drives it; it scales the clutch strength.
    float clutch = 0.0f;
    // Countdowns of the automatic box in seconds, run one after another: the gear change with the
    // clutch open, the clutch closing, then a pause before engine speed may cause another shift.
    float switchLeft = 0.0f;
    float releaseLeft = 0.0f;
    float latencyLeft = 0.0f;
    // Spin of the two tracks in radians per second, measured at the driven wheel and shared by the
    // wheels on that track.
    std::array<float, 2> trackSpin {0.0f, 0.0f};
    std::vector<VehicleCoupling> couplings;
    struct Sweep {
        btVector3 from;
        btVector3 to;
        btVector3 min;
        btVector3 max;
    };
    // This and the vectors below are scratch space refilled within a step and kept as members so
    // that their memory is reused.
    std::vector<Sweep> sweeps;
    std::vector<btCollisionObject*> candidates;
    std::vector<float> antiRoll;
    std::vector<float> differentialSpin;

    Impl(BackendWorld& backend, BodyId id, const VehicleSettings& vehicle)
        : world(backend)
        , bodyId(id)
        , settings(vehicle)
        , wheels(vehicle.wheels.size())
        , castShape(std::max(vehicle.castRadius, 0.001f))
    {
        // The smaller of the two limits is the idle speed, so swapped settings still give a valid
        // start. `updateDrivetrain` orders them the same way before clamping.
        engineSpeed = std::min(settings.engine.minRpm, settings.engine.maxRpm) * kRpmToRadians;
    }

    bool tracked() const { return settings.kind == VehicleKind::Tracked; }

    // Gear 2 reads entry 1 and gear -1 reads entry 0 of the reverse list. Reverse ratios are
    // returned with their stored sign, so that list decides the direction. Neutral or a gear
    // outside the lists gives 0, which leaves the engine uncoupled.
    float gearRatio() const
    {
        const auto& t = settings.transmission;
        if (gear > 0 && size_t(gear) <= t.gearRatios.size()) {
            return t.gearRatios[size_t(gear - 1)];
        }
        if (gear < 0 && size_t(-gear) <= t.reverseGearRatios.size()) {
            return t.reverseGearRatios[size_t(-gear - 1)];
        }
        return 0.0f;
    }

    float engineRpm() const { return engineSpeed / kRpmToRadians; }

    // Spin of a wheel as its surface speed over its radius (tracked wheels follow their track).
    float wheelSpin(size_t i) const
    {
        if (!tracked()) {
            return wheels[i].angularVelocity;
        }
        for (int t = 0; t < 2; ++t) {
            const VehicleRigTrack& track = settings.tracks[size_t(t)];
            if (std::find(track.wheels.begin(), track.wheels.end(), uint32_t(i)) != track.wheels.end()) {
                const float driven = settings.wheels[track.drivenWheel].radius;
                // Wheels on one track share its surface speed, not its spin. A track spin of 10
                // with a driven radius of 0.4 moves at 4 m/s, so a 0.2 m wheel turns at 20 rad/s.
                return trackSpin[size_t(t)] * driven / std::max(settings.wheels[i].radius, 1e-3f);
            }
        }
        return wheels[i].angularVelocity;
    }

    // Index of the first track listing the wheel, or -1 when none does; friction then treats the
    // wheel as turning on its own.
    int trackOf(size_t wheel) const
    {
        for (int t = 0; t < 2; ++t) {
            const auto& list = settings.tracks[size_t(t)].wheels;
            if (std::find(list.begin(), list.end(), uint32_t(wheel)) != list.end()) {
                return t;
            }
        }
        return -1;
    }

    // Bullet calls this once per internal sub-step, so `dt` is the length of that sub-step, not of
    // the rendered frame.
    void updateAction(btCollisionWorld*, btScalar dt) override { step(float(dt)); }
    void debugDraw(btIDebugDraw*) override {}

    void step(float dt)
    {
        btRigidBody* chassis = BackendAccess::rigidBody(world, bodyId);
        // A sleeping chassis skips everything, leaving wheel states, timers and spins as they
        // were. The negated test also rejects a NaN `dt`; later code divides by it.
        if (!chassis || !(dt > 0.0f) || !chassis->isActive()) {
            return;
        }
        // Wheel positions are given from the body's origin, which may differ from its centre of
        // mass. Impulse arms are measured from the centre of mass instead, so the two must not be
        // mixed.
        const btTransform origin = BackendAccess::originTransform(world, bodyId);
        const btMatrix3x3& basis = origin.getBasis();
        const btVector3 localUp = unitOr(toBt(settings.up), btVector3(0, 1, 0));
        const btVector3 up = basis * localUp;
        // The sweep goes first since it sets contacts and steered directions. The gearbox must
        // precede the drivetrain, which reads its gear and clutch, and suspension must precede
        // friction, which needs the load. Brakes change spins after friction, so the body feels
        // them through the slip of the next step.
        castWheels(*chassis, origin, up);
        updateTransmission(dt);
        updateDrivetrain(dt);
        applySuspension(*chassis, dt);
        applyFriction(*chassis);
        applyBrakesAndDamping(dt);
        for (size_t i = 0; i < wheels.size(); ++i) {
            wheels[i].angle = wrapAngle(wheels[i].angle + wheelSpin(i) * dt);
        }
        limitPitchRoll(*chassis, up, dt);
    }

    // Each wheel sweeps its sphere down its suspension (Bullet's convex sweep against every
    // candidate body); the broad phase is asked once for the whole vehicle.
    void castWheels(btRigidBody& chassis, const btTransform& origin, const btVector3& up)
    {
        btDiscreteDynamicsWorld& dynamics = BackendAccess::dynamicsWorld(world);
        const btVector3 localUp = unitOr(toBt(settings.up), btVector3(0, 1, 0));
        const float castRadius = castShape.getRadius();
        // Ground counts while its normal is within the slope angle of the vehicle's up direction:
        // a 60 degree limit needs a dot product of at least 0.5.
        const float minNormalDot = std::cos(settings.maxSlopeAngle);
        const btVector3 margin(castRadius, castRadius, castRadius);
        btVector3 boundsMin(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT);
        btVector3 boundsMax(-BT_LARGE_FLOAT, -BT_LARGE_FLOAT, -BT_LARGE_FLOAT);
        sweeps.resize(wheels.size());
        for (size_t i = 0; i < wheels.size(); ++i) {
            const VehicleWheelSettings& ws = settings.wheels[i];
            VehicleWheelRuntime& w = wheels[i];
            w.steerAngle = tracked() ? 0.0f : input.right * ws.maxSteerAngle;
            // A right turn rotates the rolling direction clockwise seen from above.
            const btVector3 localForward
                = unitOr(toBt(ws.forward), btVector3(0, 0, -1)).rotate(localUp, -w.steerAngle);
            w.forward = origin.getBasis() * localForward;
            const btVector3 attach = origin * toBt(ws.position);
            // The sphere's lowest point must end where the wheel's would at full extension. With a
            // maximum length of 0.5, radius 0.3 and cast radius 0.1, it travels 0.7 and its bottom
            // reaches 0.8 = 0.5 + 0.3. The floor keeps the sweep from having no length.
            const float length = std::max(ws.suspensionMaxLength + ws.radius - castRadius, 1e-3f);
            Sweep& sweep = sweeps[i];
            sweep.from = attach;
            sweep.to = attach - up * length;
            sweep.min = sweep.from;
            sweep.max = sweep.from;
            sweep.min.setMin(sweep.to);
            sweep.max.setMax(sweep.to);
            // The sweep's line is widened by the sphere's radius; without this, ground touched
            // only by the sphere's side would be missed.
            sweep.min -= margin;
            sweep.max += margin;
            boundsMin.setMin(sweep.min);
            boundsMax.setMax(sweep.max);
        }
        // These raw pointers hold for this call only, so the list is rebuilt before each use.
        candidates.clear();
        GroundCandidates gather(&chassis, 1 << std::min<int>(settings.castLayer, 15),
            BackendAccess::layerMask(world, settings.castLayer), candidates);
        dynamics.getBroadphase()->aabbTest(boundsMin, boundsMax, gather);
        for (size_t i = 0; i < wheels.size(); ++i) {
            const VehicleWheelSettings& ws = settings.wheels[i];
            VehicleWheelRuntime& w = wheels[i];
            const Sweep& sweep = sweeps[i];
            WheelCast cast(up, minNormalDot);
            const btTransform from(btQuaternion::getIdentity(), sweep.from);
            const btTransform to(btQuaternion::getIdentity(), sweep.to);
            for (btCollisionObject* object : candidates) {
                const btBroadphaseProxy* proxy = object->getBroadphaseHandle();
                // The gathered bodies come from a box around the whole vehicle, so this cheap test
                // drops those far from this particular wheel before the costly sweep.
                if (!TestAabbAgainstAabb2(sweep.min, sweep.max, proxy->m_aabbMin, proxy->m_aabbMax)) {
                    continue;
                }
                btCollisionWorld::objectQuerySingle(&castShape, from, to, object, object->getCollisionShape(),
                    object->getWorldTransform(), cast, 0.0f);
            }
            // The wheel starts as hanging free at full length, so the early exits below leave a
            // consistent state with no contact.
            w.contact = false;
            w.ground = nullptr;
            w.suspensionLength = ws.suspensionMaxLength;
            if (!cast.ground) {
                continue;
            }
            // Height from attachment to contact, less the wheel's radius, is the suspension
            // length. A contact 0.7 below the attachment with radius 0.3 gives 0.4. Ground above
            // that range gives a negative length, stored as 0.
            const float distance = (sweep.from - cast.point).dot(up);
            const float suspension = distance - ws.radius;
            if (suspension > ws.suspensionMaxLength) {
                continue;
            }
            w.contact = true;
            w.point = cast.point;
            w.normal = cast.normal;
            w.suspensionLength = std::max(suspension, 0.0f);
            btRigidBody* ground = const_cast<btRigidBody*>(btRigidBody::upcast(cast.ground));
            w.ground = ground && ground->getInvMass() > 0.0f ? ground : nullptr;
        }
    }

    // Runs the automatic gearbox as a small state machine, in which a running gear change or
    // clutch release ends the call early. A manual box returns at once, leaving gear and clutch to
    // `setGear`.
    void updateTransmission(float dt)
    {
        const VehicleTransmissionSettings& t = settings.transmission;
        if (!t.automatic) {
            return;
        }
        const int forwardCount = int(t.gearRatios.size());
        const int reverseCount = int(t.reverseGearRatios.size());
        latencyLeft = std::max(latencyLeft - dt, 0.0f);
        if (switchLeft > 0.0f) {
            switchLeft -= dt;
            clutch = 0.0f;
            if (switchLeft <= 0.0f) {
                switchLeft = 0.0f;
                gear = targetGear;
                releaseLeft = t.clutchReleaseTime;
                // Without a release time the clutch closes at once; otherwise it stays open here
                // and the following steps close it.
                clutch = releaseLeft > 0.0f ? 0.0f : 1.0f;
            }
            return;
        }
        if (releaseLeft > 0.0f) {
            releaseLeft -= dt;
            // The clutch closes linearly: with 0.1 s left of 0.3 s it stands at 1 - 0.1 / 0.3 =
            // 0.67.
            clutch = releaseLeft > 0.0f ? std::clamp(1.0f - releaseLeft / t.clutchReleaseTime, 0.0f, 1.0f) : 1.0f;
            if (releaseLeft <= 0.0f) {
                releaseLeft = 0.0f;
                latencyLeft = t.switchLatency;
            }
            return;
        }
        int want = gear;
        const float rpm = engineRpm();
        // A change of direction is tested before the engine speed and ignores the latency, so the
        // driver need not wait for it.
        if (input.forward > 0.0f && gear <= 0 && forwardCount > 0) {
            want = 1;
        } else if (input.forward < 0.0f && gear >= 0 && reverseCount > 0) {
            want = -1;
        } else if (latencyLeft <= 0.0f && gear != 0) {
            const int count = gear > 0 ? forwardCount : reverseCount;
            // Shifts work on the gear's magnitude and restore its sign, so reverse goes from -1 to
            // -2 just as forward goes from 1 to 2. First gear never drops to neutral this way.
            const int magnitude = std::abs(gear);
            const int sign = gear > 0 ? 1 : -1;
            if (rpm > t.shiftUpRpm && magnitude < count) {
                want = sign * (magnitude + 1);
            } else if (rpm < t.shiftDownRpm && magnitude > 1) {
                want = sign * (magnitude - 1);
            }
        }
        if (want != gear) {
            // Leaving neutral has no old gear to disengage, so the gear engages at once and only
            // the clutch release is waited for.
            if (gear == 0) {
                gear = want;
                releaseLeft = t.clutchReleaseTime;
                clutch = 0.0f;
            } else {
                targetGear = want;
                // A positive `switchLeft` is what marks a shift as running, so even a switch time
                // of zero needs this tiny value to reach the branch that applies `targetGear`.
                switchLeft = std::max(t.switchTime, 1e-6f);
                clutch = 0.0f;
            }
            return;
        }
        // Without throttle the automatic box opens the clutch, so a parked car stays put.
        clutch = input.forward == 0.0f ? 0.0f : 1.0f;
    }

    // Lists what the engine drives at this moment, with its share of the torque. An empty list
    // means nothing is connected, and the engine then runs free.
    void collectCouplings()
    {
        couplings.clear();
        if (tracked()) {
            const float ratios[2] = {input.leftRatio, input.rightRatio};
            for (int t = 0; t < 2; ++t) {
                const VehicleRigTrack& track = settings.tracks[size_t(t)];
                if (track.wheels.empty()) {
                    continue;
                }
                // The half makes the engine side see the average of both tracks. With a
                // differential ratio of 6 and both input ratios 1, each factor is 3, and two
                // tracks at 10 rad/s give 60. A negative input ratio drives that track backwards.
                couplings.push_back({&trackSpin[size_t(t)], std::max(track.inertia, 1e-3f),
                    0.5f * track.differentialRatio * ratios[t]});
            }
            return;
        }
        float totalShare = 0.0f;
        for (const VehicleRigDifferential& d : settings.differentials) {
            totalShare += std::max(d.engineTorqueRatio, 0.0f);
        }
        if (!(totalShare > 0.0f)) {
            return;
        }
        // A missing or out-of-range wheel counts as standing still, so it also pulls down its
        // differential's average.
        auto spinOf = [&](int32_t w) {
            return w >= 0 && size_t(w) < wheels.size() ? std::fabs(wheels[size_t(w)].angularVelocity) : 0.0f;
        };
        // Limited slip between the differentials: a differential spinning much faster than
        // the slowest one loses torque.
        float slowest = 1e30f;
        std::vector<float>& average = differentialSpin;
        average.assign(settings.differentials.size(), 0.0f);
        for (size_t k = 0; k < settings.differentials.size(); ++k) {
            const VehicleRigDifferential& d = settings.differentials[k];
            average[k] = 0.5f * (spinOf(d.leftWheel) + spinOf(d.rightWheel));
            slowest = std::min(slowest, average[k]);
        }
        for (size_t k = 0; k < settings.differentials.size(); ++k) {
            const VehicleRigDifferential& d = settings.differentials[k];
            // Torque ratios are normalised by their sum, so 1 and 3 give shares of 0.25 and 0.75.
            float share = std::max(d.engineTorqueRatio, 0.0f) / totalShare;
            const float lsr = settings.differentialLimitedSlipRatio;
            if (settings.differentials.size() > 1 && lsr > 0.0f && average[k] > 1.0f
                && average[k] > lsr * slowest) {
                // With a limit of 1.4 and averages of 20 and 10 rad/s, the faster differential
                // exceeds 14 and keeps 14 / 20 = 0.7 of its share. What it loses is not handed to
                // the other one. Speeds up to 1 rad/s are exempt, so a start from rest is not
                // throttled.
                share *= lsr * slowest / average[k];
            }
            const bool left = d.leftWheel >= 0 && size_t(d.leftWheel) < wheels.size();
            const bool right = d.rightWheel >= 0 && size_t(d.rightWheel) < wheels.size();
            // A split of 0.3 sends 0.3 left and 0.7 right; a differential with a single valid
            // wheel gives that wheel everything.
            float fl = left ? (right ? std::clamp(d.leftRightSplit, 0.0f, 1.0f) : 1.0f) : 0.0f;
            float fr = right ? (left ? 1.0f - fl : 1.0f) : 0.0f;
            if (left && right && d.limitedSlipRatio > 0.0f) {
                // The same limit between the two wheels of one differential: the faster wheel's
                // part shrinks in proportion to its excess, and the slower one's is unchanged.
                const float sl = spinOf(d.leftWheel);
                const float sr = spinOf(d.rightWheel);
                if (sl > 1.0f && sl > d.limitedSlipRatio * sr) {
                    fl *= d.limitedSlipRatio * sr / sl;
                } else if (sr > 1.0f && sr > d.limitedSlipRatio * sl) {
                    fr *= d.limitedSlipRatio * sl / sr;
                }
            }
            if (left && fl > 0.0f) {
                couplings.push_back({&wheels[size_t(d.leftWheel)].angularVelocity,
                    std::max(settings.wheels[size_t(d.leftWheel)].inertia, 1e-3f), share * d.ratio * fl});
            }
            if (right && fr > 0.0f) {
                couplings.push_back({&wheels[size_t(d.rightWheel)].angularVelocity,
                    std::max(settings.wheels[size_t(d.rightWheel)].inertia, 1e-3f), share * d.ratio * fr});
            }
        }
    }

    // Advances the engine and the members it drives by one step. Throttle is taken by magnitude,
    // because reversing comes from the gear ratio and not from the engine.
    void updateDrivetrain(float dt)
    {
        const VehicleEngineSettings& e = settings.engine;
        const float inertia = std::max(e.inertia, 1e-3f);
        const float throttle = std::clamp(std::fabs(input.forward), 0.0f, 1.0f);
        const float maxSpeed = std::max(e.maxRpm, e.minRpm) * kRpmToRadians;
        const float minSpeed = std::min(e.maxRpm, e.minRpm) * kRpmToRadians;
        const float fraction = e.maxRpm > 0.0f ? engineRpm() / e.maxRpm : 0.0f;
        // No torque is made at or above the top speed. Below it, the curve is read at the engine
        // speed as a fraction of maximum rpm.
        const float torque = engineSpeed < maxSpeed ? throttle * e.maxTorque * evaluateCurve(e.normalizedTorque, fraction)
                                                     : 0.0f;
        const float ratio = gearRatio();
        collectCouplings();
        if (ratio != 0.0f && clutch > 0.0f && !couplings.empty()) {
            // The clutch torque is solved implicitly: explicit coupling of the light engine to the
            // wheels through a large ratio would blow up at any usable step.
            float sideSpeed = 0.0f;
            float k = 1.0f / inertia;
            for (const VehicleCoupling& c : couplings) {
                sideSpeed += ratio * c.factor * *c.spin;
                // `k` is how fast a unit of clutch torque closes the speed gap: the engine's
                // inverse inertia plus those of the driven members seen through the gearing, hence
                // the squared ratios.
                k += ratio * ratio * c.factor * c.factor / c.inertia;
            }
            const float strength = settings.transmission.clutchStrength * clutch;
            const float slip = engineSpeed - sideSpeed;
            // The torque is chosen to match the slip left at the end of the step. With strength
            // 10, dt 0.01, k 83, slip 10 and no engine torque it is 100 / 9.3 = 10.75, leaving a
            // slip of 1.08. The plain product of 100 would overshoot to -73.
            const float clutchTorque = strength * (slip + dt * torque / inertia) / (1.0f + strength * dt * k);
            engineSpeed += dt * (torque - clutchTorque) / inertia;
            for (const VehicleCoupling& c : couplings) {
                *c.spin += dt * ratio * c.factor * clutchTorque / c.inertia;
            }
        } else {
            engineSpeed += dt * torque / inertia;
        }
        engineSpeed *= std::max(0.0f, 1.0f - e.angularDamping * dt);
        // The lower bound keeps the engine from stalling, even when a closed clutch ties it to
        // standing wheels.
        engineSpeed = std::clamp(engineSpeed, minSpeed, maxSpeed);
    }

    // Computes each touching wheel's push along the ground normal and applies it at once, so later
    // wheels already see the velocities changed by earlier ones.
    void applySuspension(btRigidBody& chassis, float dt)
    {
        antiRoll.assign(wheels.size(), 0.0f);
        for (const VehicleRigAntiRoll& bar : settings.antiRollBars) {
            if (bar.leftWheel < 0 || bar.rightWheel < 0 || size_t(bar.leftWheel) >= wheels.size()
                || size_t(bar.rightWheel) >= wheels.size()) {
                continue;
            }
            const VehicleWheelRuntime& l = wheels[size_t(bar.leftWheel)];
            const VehicleWheelRuntime& r = wheels[size_t(bar.rightWheel)];
            if (!l.contact || !r.contact) {
                continue;
            }
            // The more compressed side is pushed up and the other relieved by the same amount.
            // Lengths 0.4 left and 0.3 right with stiffness 1000 and dt 0.01 give 1: left gets -1,
            // right +1.
            const float impulse = (l.suspensionLength - r.suspensionLength) * bar.stiffness * dt;
            antiRoll[size_t(bar.leftWheel)] -= impulse;
            antiRoll[size_t(bar.rightWheel)] += impulse;
        }
        const btVector3 com = chassis.getCenterOfMassPosition();
        for (size_t i = 0; i < wheels.size(); ++i) {
            VehicleWheelRuntime& w = wheels[i];
            const VehicleWheelSettings& ws = settings.wheels[i];
            w.suspensionImpulse = 0.0f;
            if (!w.contact) {
                continue;
            }
            const btVector3 n = w.normal;
            const btVector3 rel = w.point - com;
            const btVector3 groundRel = w.ground ? w.point - w.ground->getCenterOfMassPosition() : btVector3(0, 0, 0);
            const float invMass = inverseMassAlong(&chassis, rel, n) + inverseMassAlong(w.ground, groundRel, n);
            if (!(invMass > 0.0f)) {
                continue;
            }
            // The mass the contact feels, including rotation and a movable ground, so a given
            // frequency behaves alike on light and heavy vehicles.
            const float mass = 1.0f / invMass;
            auto relativeSpeed = [&] {
                btVector3 v = chassis.getVelocityInLocalPoint(rel);
                if (w.ground) {
                    v -= w.ground->getVelocityInLocalPoint(groundRel);
                }
                return float(v.dot(n));
            };
            // Soft spring towards the full length with the given frequency and damping ratio.
            const float omega = 2.0f * kPi * std::max(ws.suspensionFrequency, 0.0f);
            const float stiffness = mass * omega * omega;
            const float damping = 2.0f * mass * std::max(ws.suspensionDamping, 0.0f) * omega;
            const float denominator = damping + dt * stiffness;
            float impulse = antiRoll[i];
            if (denominator > 0.0f) {
                // This implicit form of a damped spring stays stable with stiff settings. For mass
                // 250, frequency 1.5, damping 0.5, dt 1/60 and 0.1 m of compression at rest, gamma
                // is 0.022 and bias 8.15, giving an impulse of about 31, where stiffness times
                // compression times dt would give 37.
                const float gamma = 1.0f / (dt * denominator);
                const float bias = stiffness / denominator;
                const float error = w.suspensionLength - ws.suspensionMaxLength;
                impulse += -(relativeSpeed() + bias * error) / (invMass + gamma);
            }
            // Ground can push but not pull, so a fast rebound or a strong anti-roll share cannot
            // drag the chassis down.
            impulse = std::max(impulse, 0.0f);
            applyNormal(chassis, w, rel, groundRel, n * impulse);
            // Hard stop at the shortest length.
            if (w.suspensionLength < ws.suspensionMinLength) {
                const float error = w.suspensionLength - ws.suspensionMinLength;
                // The speed is read again because the spring has just changed it. A fifth of the
                // overshoot is recovered per step: 0.02 m too short at dt 0.01 asks for 0.4 m/s
                // upwards. Added to `impulse`, the stop also raises the tyre's load.
                const float stop = std::max(-(relativeSpeed() + 0.2f * error / dt) * mass, 0.0f);
                applyNormal(chassis, w, rel, groundRel, n * stop);
                impulse += stop;
                w.suspensionLength = ws.suspensionMinLength;
            }
            w.suspensionImpulse = impulse;
        }
    }

    // Applies an impulse to the chassis and its opposite to a movable ground body, for friction as
    // well as suspension. The ground is woken first so that a sleeping body reacts to the vehicle.
    static void applyNormal(btRigidBody& chassis, const VehicleWheelRuntime& w, const btVector3& rel,
        const btVector3& groundRel, const btVector3& impulse)
    {
        chassis.applyImpulse(impulse, rel);
        if (w.ground) {
            w.ground->activate();
            w.ground->applyImpulse(-impulse, groundRel);
        }
    }

    void applyFriction(btRigidBody& chassis)
    {
        const btVector3 com = chassis.getCenterOfMassPosition();
        for (size_t i = 0; i < wheels.size(); ++i) {
            VehicleWheelRuntime& w = wheels[i];
            const VehicleWheelSettings& ws = settings.wheels[i];
            w.longitudinalSlip = 0.0f;
            w.lateralSlip = 0.0f;
            if (!w.contact) {
                continue;
            }
            const btVector3 n = w.normal;
            // Friction acts in the contact plane, so the part of the rolling direction along the
            // normal is removed. A wheel pointing straight into the ground has no direction left
            // and is skipped.
            btVector3 forward = w.forward - n * w.forward.dot(n);
            if (forward.length2() < 1e-8f) {
                continue;
            }
            forward.normalize();
            const btVector3 right = forward.cross(n);
            const btVector3 rel = w.point - com;
            const btVector3 groundRel = w.ground ? w.point - w.ground->getCenterOfMassPosition() : btVector3(0, 0, 0);
            auto velocity = [&] {
                btVector3 v = chassis.getVelocityInLocalPoint(rel);
                if (w.ground) {
                    v -= w.ground->getVelocityInLocalPoint(groundRel);
                }
                return v;
            };
            const int track = tracked() ? trackOf(i) : -1;
            const float radius = track >= 0 ? settings.wheels[settings.tracks[size_t(track)].drivenWheel].radius
                                            : ws.radius;
            // A reference, so the friction below slows the real spin. Wheels of one track share
            // it, and each sees what the earlier ones left.
            float& spin = track >= 0 ? trackSpin[size_t(track)] : w.angularVelocity;
            const float wheelInertia = track >= 0 ? std::max(settings.tracks[size_t(track)].inertia, 1e-3f)
                                                  : std::max(ws.inertia, 1e-3f);
            btVector3 v = velocity();
            const float vLong = v.dot(forward);
            const float vLat = v.dot(right);
            const float slip = spin * radius - vLong;
            // Slip relative to travel speed, positive when driving: a surface speed of 3 over 2
            // m/s gives 0.5. The floor of 0.1 avoids dividing by zero at standstill.
            w.longitudinalSlip = slip / std::max(std::fabs(vLong), 0.1f);
            w.lateralSlip = std::fabs(vLong) + std::fabs(vLat) > 0.1f ? std::atan2(vLat, std::fabs(vLong)) : 0.0f;
            const float normal = w.suspensionImpulse;
            if (!(normal > 0.0f)) {
                continue;
            }
            float muLong;
            float muLat;
            if (track >= 0) {
                muLong = ws.trackLongitudinalFriction;
                muLat = ws.trackLateralFriction;
            } else {
                muLong = evaluateCurve(ws.longitudinalFriction, std::fabs(w.longitudinalSlip));
                // The lateral curve is indexed in degrees, the longitudinal one by the plain slip
                // ratio.
                muLat = evaluateCurve(ws.lateralFriction, std::fabs(w.lateralSlip) * 180.0f / kPi);
                // Barely moving, the tyre grips with its best friction rather than none.
                if (std::fabs(vLong) < 0.5f && std::fabs(vLat) < 0.5f) {
                    muLong = std::max(muLong, peak(ws.longitudinalFriction));
                    muLat = std::max(muLat, peak(ws.lateralFriction));
                }
            }
            // Longitudinal: the tyre and the body meet at the contact; the wheel's inertia
            // takes part, so drive and brake torque reach the body through it.
            const float invLong = inverseMassAlong(&chassis, rel, forward)
                + inverseMassAlong(w.ground, groundRel, forward) + radius * radius / wheelInertia;
            // Unclamped, this impulse would bring the slip exactly to zero, because `invLong` adds
            // up how much a unit impulse changes the body's, the ground's and the wheel's surface
            // speed.
            float impulse = std::clamp(slip / invLong, -muLong * normal, muLong * normal);
            applyNormal(chassis, w, rel, groundRel, forward * impulse);
            spin -= impulse * radius / wheelInertia;
            // Lateral: stop the sideways slide within the friction limit.
            const float invLat
                = inverseMassAlong(&chassis, rel, right) + inverseMassAlong(w.ground, groundRel, right);
            if (invLat > 0.0f) {
                // The longitudinal impulse may have turned the chassis, so the sideways speed is
                // measured afresh.
                v = velocity();
                const float lateral = std::clamp(-v.dot(right) / invLat, -muLat * normal, muLat * normal);
                applyNormal(chassis, w, rel, groundRel, right * lateral);
            }
        }
    }

    static float peak(const std::vector<CurvePoint>& curve)
    {
        float best = 0.0f;
        for (const CurvePoint& p : curve) {
            best = std::max(best, p.y);
        }
        return best;
    }

    // Takes off at most the speed the torque can remove and stops at zero, so brakes never reverse
    // a wheel. A change of 3 turns 10 into 7, -10 into -7 and 2 into 0.
    static void brakeSpin(float& spin, float torque, float inertia, float dt)
    {
        const float change = torque * dt / std::max(inertia, 1e-3f);
        spin = std::fabs(spin) <= change ? 0.0f : spin - std::copysign(change, spin);
    }

    void applyBrakesAndDamping(float dt)
    {
        const float brake = std::clamp(input.brake, 0.0f, 1.0f);
        if (tracked()) {
            for (int t = 0; t < 2; ++t) {
                const VehicleRigTrack& track = settings.tracks[size_t(t)];
                float& spin = trackSpin[size_t(t)];
                brakeSpin(spin, brake * track.maxBrakeTorque, track.inertia, dt);
                // The factor is floored at zero, so heavy damping or a long step stops the track
                // without flipping its direction.
                spin *= std::max(0.0f, 1.0f - track.angularDamping * dt);
            }
            return;
        }
        const float handBrake = std::clamp(input.handBrake, 0.0f, 1.0f);
        for (size_t i = 0; i < wheels.size(); ++i) {
            const VehicleWheelSettings& ws = settings.wheels[i];
            float& spin = wheels[i].angularVelocity;
            brakeSpin(spin, brake * ws.maxBrakeTorque + handBrake * ws.maxHandBrakeTorque, ws.inertia, dt);
            spin *= std::max(0.0f, 1.0f - ws.angularDamping * dt);
        }
    }

    // Turns the chassis back once its up direction leans further than the allowed angle.
    // `settings.up` serves here as the world's up, without the body's rotation.
    void limitPitchRoll(btRigidBody& chassis, const btVector3& up, float dt)
    {
        const btVector3 worldUp = unitOr(toBt(settings.up), btVector3(0, 1, 0));
        const float cosine = std::clamp(float(up.dot(worldUp)), -1.0f, 1.0f);
        const float angle = std::acos(cosine);
        if (!(angle > settings.maxPitchRollAngle)) {
            return;
        }
        // Rotating about up x worldUp turns the body's up back towards the world's.
        btVector3 axis = up.cross(worldUp);
        if (axis.length2() < 1e-10f) {
            // Upside down, the two directions are opposite and their cross product vanishes, so
            // the chassis's own X axis is used to start the turn.
            axis = chassis.getWorldTransform().getBasis().getColumn(0);
        }
        axis.normalize();
        const float invInertia = axis.dot(chassis.getInvInertiaTensorWorld() * axis);
        if (!(invInertia > 0.0f)) {
            return;
        }
        // A fifth of the excess is to be recovered per step: 0.1 rad too far at dt 0.02 asks for 1
        // rad/s. A chassis already righting itself faster is left alone.
        const float wanted = 0.2f * (angle - settings.maxPitchRollAngle) / dt;
        const float current = chassis.getAngularVelocity().dot(axis);
        if (current < wanted) {
            chassis.applyTorqueImpulse(axis * ((wanted - current) / invInertia));
        }
    }
};

Vehicle::Vehicle(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

// Returns null for a missing, immovable or kinematic body and for settings without wheels. The
// world holds only a raw pointer to the action, so it must outlive the vehicle, whose destructor
// unregisters it.
std::unique_ptr<Vehicle> Vehicle::create(BackendWorld& world, BodyId body, const VehicleSettings& settings)
{
    btRigidBody* rigid = BackendAccess::rigidBody(world, body);
    if (!rigid || rigid->getInvMass() <= 0.0f || rigid->isStaticOrKinematicObject() || settings.wheels.empty()) {
        return nullptr;
    }
    std::unique_ptr<Vehicle> vehicle(new Vehicle(std::make_unique<Impl>(world, body, settings)));
    BackendAccess::dynamicsWorld(world).addAction(vehicle->m_impl.get());
    return vehicle;
}

Vehicle::~Vehicle()
{
    BackendAccess::dynamicsWorld(m_impl->world).removeAction(m_impl.get());
}

BodyId Vehicle::body() const
{
    return m_impl->bodyId;
}

const VehicleSettings& Vehicle::settings() const
{
    return m_impl->settings;
}

size_t Vehicle::wheelCount() const
{
    return m_impl->wheels.size();
}

// Takes effect at the next step and does not wake the chassis, so input for a sleeping body has no
// effect until something wakes it.
void Vehicle::setInput(const VehicleInput& input)
{
    m_impl->input = input;
}

const VehicleInput& Vehicle::input() const
{
    return m_impl->input;
}

void Vehicle::setGear(int32_t gear, float clutchFriction)
{
    m_impl->gear = gear;
    // Setting the target too makes an automatic shift already under way end in this gear.
    m_impl->targetGear = gear;
    m_impl->clutch = clutchFriction;
}

VehicleDriveState Vehicle::driveState() const
{
    const Impl& d = *m_impl;
    VehicleDriveState state;
    state.engineRpm = d.engineRpm();
    state.gear = d.gear;
    state.clutchFriction = d.clutch;
    // Covers the gear change itself, not the clutch release that follows it.
    state.shifting = d.switchLeft > 0.0f;
    state.trackAngularVelocity = d.trackSpin;
    return state;
}

// Combines the body's current transform with the wheel values of the last step. An index out of
// range gives a default state.
VehicleWheelState Vehicle::wheelState(size_t index) const
{
    const Impl& d = *m_impl;
    VehicleWheelState state;
    if (index >= d.wheels.size()) {
        return state;
    }
    const VehicleWheelRuntime& w = d.wheels[index];
    const VehicleWheelSettings& ws = d.settings.wheels[index];
    const btTransform origin = BackendAccess::originTransform(d.world, d.bodyId);
    const btVector3 localUp = unitOr(toBt(d.settings.up), btVector3(0, 1, 0));
    const btVector3 localForward = unitOr(toBt(ws.forward), btVector3(0, 0, -1));
    const btVector3 axle = unitOr(localUp.cross(localForward), btVector3(-1, 0, 0));
    const btQuaternion steer(localUp, -w.steerAngle);
    const btQuaternion spin(axle, w.angle);
    // Applied from right to left: the wheel rolls about its axle, is steered about the up axis,
    // then follows the body. The steering sign matches `castWheels`, so the wheel points where its
    // friction acts.
    const btQuaternion rotation = (origin.getRotation() * steer * spin).normalized();
    const btVector3 center = origin * (toBt(ws.position) - localUp * w.suspensionLength);
    state.position = fromBt(center);
    state.rotation = {rotation.x(), rotation.y(), rotation.z(), rotation.w()};
    state.inContact = w.contact;
    if (w.contact) {
        state.contactPosition = fromBt(w.point);
        state.contactNormal = fromBt(w.normal);
    }
    state.angle = w.angle;
    state.angularVelocity = d.wheelSpin(index);
    state.steerAngle = w.steerAngle;
    state.suspensionLength = w.suspensionLength;
    state.suspensionImpulse = w.suspensionImpulse;
    state.longitudinalSlip = d.tracked() ? 0.0f : w.longitudinalSlip;
    state.lateralSlip = d.tracked() ? 0.0f : w.lateralSlip;
    return state;
}

// Returns engine, gear and wheel spins to their starting values. The shift timers, track spins and
// wheel angles are cleared only with `rigReset`; otherwise they carry on.
void Vehicle::resetDrive(bool rigReset)
{
    Impl& d = *m_impl;
    d.engineSpeed = std::min(d.settings.engine.minRpm, d.settings.engine.maxRpm) * kRpmToRadians;
    d.gear = 0;
    d.targetGear = 0;
    d.clutch = 0.0f;
    if (rigReset) {
        d.switchLeft = 0.0f;
        d.releaseLeft = 0.0f;
        d.latencyLeft = 0.0f;
        d.trackSpin = {0.0f, 0.0f};
    }
    for (VehicleWheelRuntime& w : d.wheels) {
        if (rigReset)
            w.angle = 0.0f;
        w.angularVelocity = 0.0f;
        w.steerAngle = 0.0f;
    }
}

} // namespace Solvarin::PhysicsBackend
