#pragma once

// Backend-internal: the Bullet side of a Shape.

#include "Physics/Backend/Shape.h"

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

namespace Solvarin::PhysicsBackend {

struct Shape::Impl {
    Shape::Kind kind = Shape::Kind::Box;
    /// Owned Bullet shape; null when `collision` belongs to `inner`.
    std::unique_ptr<btCollisionShape> owned;
    /// What bodies collide with.
    btCollisionShape* collision = nullptr;
    ShapeRef inner;
    /// Principal frame at the centre of mass, in the shape's frame.
    btTransform massFrame = btTransform::getIdentity();
    bool massFrameIsIdentity = true;
    /// Principal inertia of one kilogram.
    btVector3 inertiaPerKg {0, 0, 0};
    float volume = 0.0f;
    float convexRadius = 0.0f;
    std::vector<Vec3> hullPoints;
    Vec3 dimensions;
    Aabb bounds;
    uint32_t triangles = 0;
    // Triangle storage Bullet's mesh interface points into.
    std::vector<float> meshVertices;
    std::vector<int> meshIndices;
    std::unique_ptr<btTriangleIndexVertexArray> meshArray;
};

} // namespace Solvarin::PhysicsBackend
