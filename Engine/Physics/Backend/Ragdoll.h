#pragma once

#include "Physics/Backend/BackendMath.h"
#include "Physics/Backend/BodyId.h"
#include "Physics/Backend/BodySettings.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Solvarin::PhysicsBackend {

class BackendWorld;

/// One body of a ragdoll and the joint to its parent.
struct RagdollPartSettings {
    /// The body as created; its group and sub-group are set by the ragdoll.
    BodySettings body;
    /// Index of an earlier part, or -1 for a root without a joint.
    int32_t parent = -1;
    /// World-space joint anchor and axes at creation (unit, perpendicular).
    Vec3 jointPosition;
    Vec3 twistAxis {0.0f, 1.0f, 0.0f};
    Vec3 planeAxis {1.0f, 0.0f, 0.0f};
    /// Swing cone half angle and twist half range, radians.
    float swingLimit = 0.5f;
    float twistLimit = 0.5f;
    /// Torque the joint's friction can hold, newton metres.
    float frictionTorque = 0.0f;
};

struct RagdollSettings {
    std::vector<RagdollPartSettings> parts;
    /// Collision group of every part; parts are its sub-groups by index.
    uint32_t groupId = 0;
    /// Part pairs that never collide.
    std::vector<std::pair<uint32_t, uint32_t>> disabledPairs;
    /// Joint motors: spring damping ratio.
    float motorDamping = 0.85f;
    /// Solver iterations of the joints.
    int solverIterations = 10;
};

/// Capsule bodies joined by swing-twist limits with joint friction and position motors,
/// colliding with each other only where the pair table allows. Must be destroyed before
/// its world.
class Ragdoll {
public:
    /// Creates the bodies (awake) and joints. Null when a body cannot be created or a
    /// parent index is not an earlier part; nothing is left behind then.
    static std::unique_ptr<Ragdoll> create(BackendWorld& world, const RagdollSettings& settings);
    /// Removes the joints, the bodies and the pair table from the world.
    ~Ragdoll();
    Ragdoll(const Ragdoll&) = delete;
    Ragdoll& operator=(const Ragdoll&) = delete;

    size_t partCount() const;
    BodyId body(size_t part) const;
    int32_t parent(size_t part) const;
    /// Switches the part's joint motor on (it stays on) and aims it at `relative`, the
    /// child's rotation in its parent's frame, with a spring of `frequency` Hz. Nothing
    /// for a part without a joint.
    void driveJoint(size_t part, const Quat& relative, float frequency);
    /// Frequency of the part's motor; 0 while it is off.
    float motorFrequency(size_t part) const;

private:
    struct Impl;
    explicit Ragdoll(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace Solvarin::PhysicsBackend
