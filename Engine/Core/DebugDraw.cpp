/*
 * Breaks wire and solid shapes down into calls to the implementer's drawLine and drawTriangle,
 * keeping no state between calls. Boxes take their corners from one helper and index them through
 * fixed tables. Round shapes step an angle around a centre, in a plane spanned by two vectors
 * perpendicular to the shape's axis. Shapes that take an axis reject one of nearly zero length
 * before normalising it.
 */
#include "Core/DebugDraw.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Solvarin {

using Math::Vector3;
using Math::Vector4;

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kPi = 3.14159265358979323846f;

/// Angle of step i of n around a full circle.
float circleAngle(int i, int n)
{
    // Step n gives the full turn rather than 0, so a loop drawing from i to i + 1 closes on its
    // first point to within rounding. n must not be 0.
    return static_cast<float>(i) * kTwoPi / static_cast<float>(n);
}

/// Two unit vectors perpendicular to `axis` (unit) and to each other, from the reference axis that is not
/// nearly parallel to it.
void perpendicularPair(const Vector3& axis, Vector3& u, Vector3& w)
{
    // A reference parallel to the axis would give a zero cross product with no direction. Axis (0,
    // 1, 0) therefore takes X as its reference, giving u = (0, 0, -1) and w = (-1, 0, 0).
    const Vector3 reference = std::fabs(axis.y) < 0.9f ? Vector3 {0, 1, 0} : Vector3 {1, 0, 0};
    u = axis.cross(reference).normalized();
    w = axis.cross(u).normalized();
}

/// Corners c0..c7 of the box: the bottom ring (x0,z0), (x1,z0), (x1,z1), (x0,z1), then the top ring.
std::array<Vector3, 8> boxCorners(const Vector3& center, const Vector3& size)
{
    // Corner i + 4 lies directly above corner i, and the edge and face tables depend on this
    // numbering. Size (2, 2, 2) around the origin puts c0 at (-1, -1, -1) and c6 at (1, 1, 1).
    const Vector3 lo = center - size * 0.5f, hi = center + size * 0.5f;
    return {Vector3 {lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z},
        {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
}

constexpr int kBoxEdges[12][2]
    = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

} // namespace

void DebugDraw::drawBox(const Vector3& center, const Vector3& size, const Vector4& color)
{
    // Bottom ring, top ring, then the verticals: the same edge order as the transformed box.
    const auto c = boxCorners(center, size);
    for (const auto& edge : kBoxEdges)
        drawLine(c[edge[0]], c[edge[1]], color);
}

void DebugDraw::drawBox(
    const Math::Matrix4x4& world, const Vector3& center, const Vector3& size, const Vector4& color)
{
    // The corners are placed in local space and then moved one by one, so a rotation in `world`
    // turns the box instead of growing an axis-aligned one around it.
    auto c = boxCorners(center, size);
    for (Vector3& corner : c)
        corner = world.transformPoint(corner);
    for (const auto& edge : kBoxEdges)
        drawLine(c[edge[0]], c[edge[1]], color);
}

void DebugDraw::drawSolidBox(const Vector3& center, const Vector3& size, const Vector4& color)
{
    // Two triangles per side, in the order -Z, +Z, -Y, +Y, -X, +X. With a positive size, (b - a) x
    // (c - a) points out of the box for each triangle, so swapping two indices would turn that
    // triangle's face around.
    static constexpr int kFaces[12][3] = {{0, 5, 1}, {0, 4, 5}, {3, 2, 6}, {3, 6, 7}, {0, 1, 2}, {0, 2, 3},
        {4, 7, 6}, {4, 6, 5}, {0, 3, 7}, {0, 7, 4}, {1, 5, 6}, {1, 6, 2}};
    const auto c = boxCorners(center, size);
    for (const auto& face : kFaces)
        drawTriangle(c[face[0]], c[face[1]], c[face[2]], color);
}

void DebugDraw::drawSphere(const Vector3& center, float radius, const Vector4& color, int segments)
{
    if (segments < 1)
        return;
    for (int plane = 0; plane < 3; ++plane) {
        // The plane decides which two coordinates receive the cosine and sine. With 4 segments and
        // radius 1, point 1 in plane 0 is the centre plus (0, 1, 0).
        auto point = [&](int i) {
            const float a = circleAngle(i, segments);
            const float c = radius * std::cos(a), s = radius * std::sin(a);
            switch (plane) {
            case 0:
                return Vector3 {center.x + c, center.y + s, center.z};
            case 1:
                return Vector3 {center.x + c, center.y, center.z + s};
            default:
                return Vector3 {center.x, center.y + c, center.z + s};
            }
        };
        for (int i = 0; i < segments; ++i)
            drawLine(point(i), point(i + 1), color);
    }
}

void DebugDraw::drawCircle(
    const Vector3& center, const Vector3& normal, float radius, const Vector4& color, int segments)
{
    // The limit applies to the squared length, so a normal shorter than about 0.001 counts as
    // having no direction.
    if (radius <= 0.0f || normal.lengthSquared() <= 1e-6f)
        return;
    const int n = std::max(segments, 8);
    const Vector3 axis = normal.normalized();
    // Same reference choice as perpendicularPair, but the swapped cross product negates both
    // vectors. Using that helper here would shift each vertex by half a turn.
    const Vector3 reference = std::fabs(axis.y) < 0.9f ? Vector3 {0, 1, 0} : Vector3 {1, 0, 0};
    const Vector3 t = reference.cross(axis).normalized();
    const Vector3 s = axis.cross(t).normalized();
    auto point = [&](int i) {
        const float a = circleAngle(i, n);
        return center + (t * std::cos(a) + s * std::sin(a)) * radius;
    };
    for (int i = 0; i < n; ++i)
        drawLine(point(i), point(i + 1), color);
}

void DebugDraw::drawCapsule(const Vector3& center, const Vector3& axis, float radius, float height,
    const Vector4& color, int segments)
{
    if (radius <= 0.0f || axis.lengthSquared() <= 1e-6f)
        return;
    const Vector3 a = axis.normalized();
    // The round ends take one radius each from the total height. Height 4 with radius 1 leaves
    // half = 1, so the end centres sit at -1 and 1 and the tips at -2 and 2; height 2 leaves 0 and
    // becomes a sphere.
    const float half = std::max(height * 0.5f - radius, 0.0f);
    if (half <= 0.001f) {
        drawSphere(center, radius, color, segments);
        return;
    }
    const Vector3 top = center + a * half, bottom = center - a * half;
    // This is the basis drawCircle derives from the same axis, so the side line at t1 meets the
    // first vertex of each end circle.
    const Vector3 reference = std::fabs(a.y) < 0.9f ? Vector3 {0, 1, 0} : Vector3 {1, 0, 0};
    const Vector3 t1 = reference.cross(a).normalized();
    const Vector3 t2 = a.cross(t1).normalized();

    drawCircle(top, a, radius, color, segments);
    drawCircle(bottom, a, radius, color, segments);
    for (const Vector3& k : {t1, -t1, t2, -t2})
        drawLine(top + k * radius, bottom + k * radius, color);
    // An arc covers half a turn, so half the segments keep the spacing of the end circles: 16
    // segments give 8 arc steps, 22.5 degrees each in both.
    const int m = std::max(segments / 2, 6);
    for (const Vector3& t : {t1, t2}) {
        for (int j = 0; j < m; ++j) {
            // The angle runs from 0 to pi, from +t over the pole to -t. The bottom arc subtracts
            // the axis term so that it bulges the other way.
            const float p0 = static_cast<float>(j) * kPi / static_cast<float>(m);
            const float p1 = static_cast<float>(j + 1) * kPi / static_cast<float>(m);
            drawLine(top + (t * std::cos(p0) + a * std::sin(p0)) * radius,
                top + (t * std::cos(p1) + a * std::sin(p1)) * radius, color);
            drawLine(bottom + (t * std::cos(p0) - a * std::sin(p0)) * radius,
                bottom + (t * std::cos(p1) - a * std::sin(p1)) * radius, color);
        }
    }
}

void DebugDraw::drawSolidCylinder(
    const Vector3& base, const Vector3& top, float radius, const Vector4& color, int segments)
{
    const Vector3 along = top - base;
    if (radius <= 0.0f || along.lengthSquared() < 1e-8f)
        return;
    Vector3 u, w;
    perpendicularPair(along.normalized(), u, w);
    const int n = std::max(segments, 6);
    // Returns offsets rather than points, so the same values serve the base and the top and the
    // side edges stay parallel to the axis.
    auto ring = [&](int i) {
        const float a = circleAngle(i, n);
        return (u * std::cos(a) + w * std::sin(a)) * radius;
    };
    for (int i = 0; i < n; ++i) {
        const Vector3 p0 = ring(i), p1 = ring(i + 1);
        const Vector3 b0 = base + p0, b1 = base + p1, t0 = top + p0, t1 = top + p1;
        // Two triangles make the side quad of this slice; the next two fan the caps out from their
        // centres.
        drawTriangle(b0, t0, t1, color);
        drawTriangle(b0, t1, b1, color);
        drawTriangle(base, b1, b0, color);
        drawTriangle(top, t0, t1, color);
    }
}

void DebugDraw::drawSolidCone(
    const Vector3& base, const Vector3& tip, float radius, const Vector4& color, int segments)
{
    const Vector3 along = tip - base;
    if (radius <= 0.0f || along.lengthSquared() < 1e-8f)
        return;
    Vector3 u, w;
    perpendicularPair(along.normalized(), u, w);
    const int n = std::max(segments, 6);
    auto ring = [&](int i) {
        const float a = circleAngle(i, n);
        return base + (u * std::cos(a) + w * std::sin(a)) * radius;
    };
    for (int i = 0; i < n; ++i) {
        const Vector3 b0 = ring(i), b1 = ring(i + 1);
        // The side narrows to the shared tip, so one triangle covers it per slice.
        drawTriangle(b0, tip, b1, color);
        drawTriangle(base, b1, b0, color);
    }
}

void DebugDraw::drawTorus(const Vector3& center, const Vector3& axis, float majorRadius, float minorRadius,
    const Vector4& color, int majorSegments, int minorSegments)
{
    if (majorRadius <= 0.0f || minorRadius <= 0.0f || axis.lengthSquared() < 1e-8f)
        return;
    const Vector3 a = axis.normalized();
    Vector3 u, w;
    perpendicularPair(a, u, w);
    const int majorCount = std::max(majorSegments, 12), minorCount = std::max(minorSegments, 6);
    auto point = [&](int i, int j) {
        const float theta = circleAngle(i, majorCount), phi = circleAngle(j, minorCount);
        // `ring` points from the centre towards the middle of the tube, and phi then turns in the
        // plane of `ring` and the axis. Phi 0 lies majorRadius + minorRadius from the centre, phi
        // pi at their difference.
        const Vector3 ring = u * std::cos(theta) + w * std::sin(theta);
        return center + ring * majorRadius + (ring * std::cos(phi) + a * std::sin(phi)) * minorRadius;
    };
    for (int i = 0; i < majorCount; ++i) {
        for (int j = 0; j < minorCount; ++j) {
            const Vector3 p00 = point(i, j), p10 = point(i + 1, j), p11 = point(i + 1, j + 1),
                          p01 = point(i, j + 1);
            drawTriangle(p00, p10, p11, color);
            drawTriangle(p00, p11, p01, color);
        }
    }
}

void DebugDraw::drawLineList(const Vector3* points, size_t count, const Vector4& color)
{
    if (!points)
        return;
    // Comparing i + 1 avoids count - 1, which would wrap to a huge value for a count of 0. A count
    // of 5 draws 0-1 and 2-3.
    for (size_t i = 0; i + 1 < count; i += 2)
        drawLine(points[i], points[i + 1], color);
}

} // namespace Solvarin
