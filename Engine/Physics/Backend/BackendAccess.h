#pragma once

// Backend-internal: the Bullet objects behind a BackendWorld, for the vehicle and
// ragdoll code that runs inside its steps. Never included outside the backend.

#include "Physics/Backend/BackendWorld.h"

#include <btBulletDynamicsCommon.h>

namespace Solvarin::PhysicsBackend {

struct BackendAccess {
    static btDiscreteDynamicsWorld& dynamicsWorld(BackendWorld& world);
    /// The Bullet body of a live id (its transform is the centre-of-mass frame); null for a stale id.
    static btRigidBody* rigidBody(const BackendWorld& world, BodyId id);
    /// The pose of the body's shape origin; identity for a stale id.
    static btTransform originTransform(const BackendWorld& world, BodyId id);
    /// Origin-to-centre-of-mass frame of the body (identity when they coincide).
    static btTransform massFrame(const BackendWorld& world, BodyId id);
    /// Bullet collision mask of an object layer.
    static int layerMask(const BackendWorld& world, ObjectLayer layer);
};

} // namespace Solvarin::PhysicsBackend
