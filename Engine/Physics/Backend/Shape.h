#pragma once

#include "Physics/Backend/BackendMath.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Solvarin::PhysicsBackend {

class Shape;
struct ShapeFactory;
/// Shapes are immutable once made and shared by any number of bodies.
using ShapeRef = std::shared_ptr<const Shape>;

/// A shape, or the reason none was made.
struct ShapeResult {
    ShapeRef shape;
    std::string error;
};

/// Collision shape of the backend. Every shape knows its own mass properties (volume,
/// centre of mass and inertia per kilogram), so bodies never take Bullet's bounding-box
/// estimates. Created only through the factories below; thread-safe to share. Visible
/// outside the runtime library because the physics world hands shapes out.
class __attribute__((visibility("default"))) Shape : public std::enable_shared_from_this<Shape> {
public:
    enum class Kind : uint8_t {
        Box,
        Sphere,
        Capsule,
        ConvexHull,
        TriangleMesh,
        RotatedTranslated,
        OffsetCenterOfMass,
        Scaled,
    };

    /// Solid box; `convexRadius` rounds its edges inside the given extents.
    static ShapeResult box(const Vec3& halfExtents, float convexRadius);
    static ShapeResult sphere(float radius);
    /// Capsule along local Y: `halfHeight` is half the cylinder part.
    static ShapeResult capsule(float halfHeight, float radius);
    /// Hull of the points, shrunk inwards by up to `maxConvexRadius` (never more than a
    /// quarter of its inner size) and rounded back out by the same radius, so the outer
    /// surface stays close to the points.
    static ShapeResult convexHull(const std::vector<Vec3>& points, float maxConvexRadius);
    /// Static triangle soup. Triangles with repeated indices, indices out of range, no
    /// area or duplicating an earlier triangle are removed and counted in `removed`.
    static ShapeResult triangleMesh(
        const std::vector<Vec3>& vertices, const std::vector<uint32_t>& indices, uint32_t* removed = nullptr);
    /// `inner` placed at `offset` with `rotation` in this shape's frame.
    static ShapeResult rotatedTranslated(const ShapeRef& inner, const Vec3& offset, const Quat& rotation);
    /// `inner` with its centre of mass moved by `offset`; the geometry stays.
    static ShapeResult offsetCenterOfMass(const ShapeRef& inner, const Vec3& offset);
    /// A copy of this shape under a per-axis scale (boxes, spheres at uniform scale, hulls
    /// and triangle meshes). Mirrored scales are taken by their magnitude for boxes.
    ShapeResult scaled(const Vec3& scale) const;

    ~Shape();
    Shape(const Shape&) = delete;
    Shape& operator=(const Shape&) = delete;

    Kind kind() const;
    /// Solid volume in cubic metres (0 for a triangle mesh).
    float volume() const;
    /// Centre of mass in the shape's frame.
    Vec3 centerOfMass() const;
    /// Bounds in the shape's own frame.
    Aabb localBounds() const;
    /// The radius the surface is rounded by (a hull's shrink, a box's rounding).
    float convexRadius() const;
    /// A hull's points after shrinking (empty for other kinds).
    const std::vector<Vec3>& hullPoints() const;
    /// Triangles kept in a triangle mesh.
    uint32_t triangleCount() const;
    /// For Box, Sphere and Capsule: their dimensions (half extents, radius in x, or half
    /// height in x and radius in y).
    Vec3 dimensions() const;

    struct Impl;
    /// Backend-internal.
    const Impl& impl() const { return *m_impl; }

private:
    friend struct ShapeFactory;
    explicit Shape(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace Solvarin::PhysicsBackend
