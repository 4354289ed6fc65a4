/*
 * Checks raw collision geometry, cooks it into a backend shape, and hands out scaled versions of
 * that shape. Cooking runs the cheap checks on counts and indices first, then rejects unusable
 * coordinates while it gathers the bounds, and only then builds the hull or triangle mesh. The
 * first failed check sets the error text and returns null, so a mesh comes into being only once
 * its shape exists. Scaling later relies on the stored bounds to keep the result inside the
 * coordinate limit that cooking enforces.
 */
#include "Physics/CollisionMesh.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {

namespace {

constexpr size_t kMaxVertices = 262144;
// Three indices for each of 262144 triangles.
constexpr size_t kMaxIndices = 786432;

Math::Vector3 cross(const Math::Vector3& a, const Math::Vector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Sums in double, so squares and products of large float coordinates lose less precision before
// they are compared with the tiny thresholds below.
double dot(const Math::Vector3& a, const Math::Vector3& b)
{
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

// Volume of the largest tetrahedron found greedily (farthest point from a
// point, from a line, from a plane). It never exceeds the hull's volume and is
// zero exactly when all points are coplanar, which is what the check needs.
double spannedVolume(const std::vector<Math::Vector3>& points)
{
    const Math::Vector3& a = points[0];
    size_t bi = 0;
    // Starts below zero so that the first distance wins even when it is 0. With identical points
    // the later products are all zero and the volume comes out as 0. The strict comparison keeps
    // the first of equally far points.
    double best = -1.0;
    for (size_t i = 1; i < points.size(); ++i) {
        const Math::Vector3 d = points[i] - a;
        if (dot(d, d) > best) {
            best = dot(d, d);
            bi = i;
        }
    }
    const Math::Vector3 ab = points[bi] - a;
    size_t ci = 0;
    best = -1.0;
    for (size_t i = 0; i < points.size(); ++i) {
        // The cross product's length is |ab| times the distance from the line, and |ab| is fixed
        // here, so the largest product marks the farthest point.
        const Math::Vector3 c = cross(ab, points[i] - a);
        if (dot(c, c) > best) {
            best = dot(c, c);
            ci = i;
        }
    }
    // A sixth of |normal · (p - a)| is the volume of the tetrahedron over a, b, c and p. For the
    // origin and the three unit axis points the normal is (0, 0, 1), the third axis point gives 1,
    // and the result is 1/6.
    const Math::Vector3 normal = cross(ab, points[ci] - a);
    double volume = 0.0;
    for (const Math::Vector3& p : points)
        volume = std::max(volume, std::fabs(dot(normal, p - a)) / 6.0);
    return volume;
}

} // namespace

std::shared_ptr<const CollisionMesh> CollisionMesh::cook(
    Kind kind, std::vector<Math::Vector3> vertices, std::vector<uint32_t> indices, std::string& error)
{
    error.clear();
    if (kind != Kind::TriangleMesh && kind != Kind::ConvexHull) {
        error = "Unknown collision geometry kind";
        return nullptr;
    }
    // This also guarantees that vertices[0] exists when it seeds the bounds below.
    if (vertices.size() < 3 || vertices.size() > kMaxVertices || indices.size() > kMaxIndices) {
        error = "Collision geometry exceeds vertex/index limits";
        return nullptr;
    }
    if (kind == Kind::ConvexHull && (vertices.size() < 4 || vertices.size() > 4096 || !indices.empty())) {
        error = "Convex hull requires 4..4096 points and no indices";
        return nullptr;
    }
    if (kind == Kind::TriangleMesh && (indices.size() < 3 || indices.size() % 3 != 0)) {
        error = "Triangle indices must form complete triangles";
        return nullptr;
    }

    Math::Vector3 boundsMin = vertices[0];
    Math::Vector3 boundsMax = vertices[0];
    for (const Math::Vector3& v : vertices) {
        for (float c : {v.x, v.y, v.z}) {
            if (!std::isfinite(c) || std::fabs(c) > 1e6f) {
                error = "Collision coordinates must be finite and within +/-1e6";
                return nullptr;
            }
        }
        boundsMin = {std::min(boundsMin.x, v.x), std::min(boundsMin.y, v.y), std::min(boundsMin.z, v.z)};
        boundsMax = {std::max(boundsMax.x, v.x), std::max(boundsMax.y, v.y), std::max(boundsMax.z, v.z)};
    }

    std::vector<PhysicsBackend::Vec3> points;
    points.reserve(vertices.size());
    for (const Math::Vector3& v : vertices)
        points.push_back({v.x, v.y, v.z});
    PhysicsBackend::ShapeRef shape;
    if (kind == Kind::ConvexHull) {
        // Flat or collinear point sets are refused here, before the backend is asked to build a
        // hull from them.
        const double volume = spannedVolume(vertices);
        if (!std::isfinite(volume) || volume <= 1e-12) {
            error = "Convex hull has no usable volume";
            return nullptr;
        }
        PhysicsBackend::ShapeResult hull = PhysicsBackend::Shape::convexHull(points, 0.0f);
        if (!hull.shape) {
            error = hull.error;
            return nullptr;
        }
        // The built hull is measured as well, because its volume comes from the backend and not
        // from the input points.
        if (!std::isfinite(hull.shape->volume()) || hull.shape->volume() <= 1e-12f) {
            error = "Convex hull has no usable volume";
            return nullptr;
        }
        shape = hull.shape;
    } else {
        for (size_t t = 0; t < indices.size(); t += 3) {
            const uint32_t i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
            // The range tests must pass before the indices are used to read vertices below. A
            // repeated index would collapse the triangle to a line or a point.
            if (i0 >= vertices.size() || i1 >= vertices.size() || i2 >= vertices.size() || i0 == i1
                || i1 == i2 || i0 == i2) {
                error = "Invalid triangle vertex index";
                return nullptr;
            }
            const Math::Vector3 n = cross(vertices[i1] - vertices[i0], vertices[i2] - vertices[i0]);
            // This is four times the squared area, so the limit of 1e-20 refuses areas up to about
            // 5e-11. It also catches three distinct indices whose points coincide or lie on one
            // line.
            const double lengthSq = dot(n, n);
            if (!std::isfinite(lengthSq) || lengthSq <= 1e-20) {
                error = "Degenerate triangle rejected";
                return nullptr;
            }
        }
        uint32_t removed = 0;
        PhysicsBackend::ShapeResult mesh = PhysicsBackend::Shape::triangleMesh(points, indices, &removed);
        // Any dropped triangle would leave the stored indices out of step with the shape, so the
        // whole mesh is refused. This is tested before the null shape, so its message takes
        // precedence.
        if (removed != 0) {
            error = "Backend sanitization would drop collision triangles";
            return nullptr;
        }
        if (!mesh.shape) {
            error = mesh.error;
            return nullptr;
        }
        shape = mesh.shape;
    }

    // The constructor is private, which rules out std::make_shared. The object stays mutable only
    // until its fields are filled, then leaves as a pointer to const.
    std::shared_ptr<CollisionMesh> mesh(new CollisionMesh());
    mesh->m_kind = kind;
    mesh->m_vertices = std::move(vertices);
    mesh->m_indices = std::move(indices);
    mesh->m_boundsMin = boundsMin;
    mesh->m_boundsMax = boundsMax;
    mesh->m_shape = std::move(shape);
    return mesh;
}

PhysicsBackend::ShapeRef CollisionMesh::scaledShape(const Math::Vector3& scale) const
{
    if (!m_shape)
        return nullptr;
    // Scaling works about the origin, so the coordinate farthest from it on each axis decides the
    // limit, not the box's width. Bounds of -2..5 reach 5, which allows a scale up to 200000.
    const float reach[3] = {std::max(std::fabs(m_boundsMin.x), std::fabs(m_boundsMax.x)),
        std::max(std::fabs(m_boundsMin.y), std::fabs(m_boundsMax.y)),
        std::max(std::fabs(m_boundsMin.z), std::fabs(m_boundsMax.z))};
    const float axes[3] = {scale.x, scale.y, scale.z};
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(axes[i]) || axes[i] < 0.001f || axes[i] * reach[i] > 1e6f)
            return nullptr;
    }
    if (scale == Math::Vector3(1.0f, 1.0f, 1.0f))
        return m_shape;
    return m_shape->scaled({scale.x, scale.y, scale.z}).shape;
}

} // namespace Solvarin
