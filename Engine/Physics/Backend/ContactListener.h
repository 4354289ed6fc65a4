#pragma once

#include "Physics/Backend/BackendMath.h"
#include "Physics/Backend/BodyId.h"

#include <cstdint>

namespace Solvarin::PhysicsBackend {

/// The contact of one body pair as seen in an update; several manifolds of one pair
/// (compound or mesh parts) are reported as one event from the deepest point.
struct ContactEvent {
    BodyId bodyA;
    BodyId bodyB;
    uint64_t userDataA = 0;
    uint64_t userDataB = 0;
    /// Deepest penetration of the manifold in metres; negative for a speculative
    /// contact whose shapes are still apart.
    float penetrationDepth = 0.0f;
    /// World-space points of the deepest contact on A and on B.
    Vec3 pointOnA;
    Vec3 pointOnB;
    /// World-space normal from A towards B.
    Vec3 normal {0.0f, 1.0f, 0.0f};
    /// Linear velocities of A and B at the contact (zero for static bodies), so listeners
    /// need not look the bodies up again.
    Vec3 linearVelocityA;
    Vec3 linearVelocityB;
    /// Object layers of A and B.
    uint16_t layerA = 0;
    uint16_t layerB = 0;
    /// Either body is a sensor.
    bool sensor = false;
};

/// Per-world contact notifications. Called on the thread that runs the world's
/// update, after collision detection and before the solver; the world is not to be
/// changed from inside a notification.
class ContactListener {
public:
    virtual ~ContactListener() = default;
    /// A pair that had no manifold in the previous update now has one.
    virtual void onContactAdded(const ContactEvent& event) = 0;
    /// A pair keeps its manifold from the previous update.
    virtual void onContactPersisted(const ContactEvent& event) = 0;
    /// A pair lost its manifold; depth and user data are those of the last contact.
    virtual void onContactRemoved(const ContactEvent& event) { (void)event; }
};

} // namespace Solvarin::PhysicsBackend
