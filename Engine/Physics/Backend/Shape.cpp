/*
 * Validates shape parameters and turns them into Bullet collision shapes with volume, principal
 * mass frame and inertia per kilogram. Each factory function fills an Impl and passes it to
 * ShapeFactory::make(), which settles the collision pointer and caches the bounds; bad input
 * returns a null shape with a message instead. Hulls get their mass data from MassIntegral, simple
 * solids from formulas or Bullet. Wrappers and scaled meshes borrow another shape's Bullet object
 * and hold a reference to that shape so the pointer stays valid.
 */
#include "Physics/Backend/ShapeImpl.h"

#include "Physics/Backend/BulletConversions.h"
#include "Core/Math/Finite.h"

#include <LinearMath/btConvexHullComputer.h>

#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace Solvarin::PhysicsBackend {

namespace {

ShapeResult failure(const char* message)
{
    return {nullptr, message};
}

Aabb boundsOf(const btCollisionShape& shape, const btTransform& frame = btTransform::getIdentity())
{
    btVector3 min;
    btVector3 max;
    shape.getAabb(frame, min, max);
    return {fromBt(min), fromBt(max)};
}

// Covariance of a closed triangle surface about the origin, integrated as tetrahedra
// from the origin; gives volume, centroid and the inertia tensor of one kilogram.
struct MassIntegral {
    double volume = 0.0;
    // Volume integrals of x, y and z, and below of their pairwise products, kept in double because
    // signed contributions cancel.
    std::array<double, 3> first {0, 0, 0};
    std::array<std::array<double, 3>, 3> second {};

    // The tetrahedron's volume is signed, so parts outside the solid cancel and the origin need
    // not lie inside. All triangles must wind the same way. For the three unit axis points det is
    // 1: volume 1/6, each first moment 1/24, each diagonal second moment 1/60.
    void addTriangle(const btVector3& a, const btVector3& b, const btVector3& c)
    {
        const double det = double(a.dot(b.cross(c)));
        volume += det / 6.0;
        for (int i = 0; i < 3; ++i) {
            first[i] += det / 24.0 * (double(a[i]) + b[i] + c[i]);
            for (int j = 0; j < 3; ++j) {
                const double sum = 2.0 * (double(a[i]) * a[j] + double(b[i]) * b[j] + double(c[i]) * c[j])
                    + double(a[i]) * b[j] + double(a[j]) * b[i] + double(a[i]) * c[j] + double(a[j]) * c[i]
                    + double(b[i]) * c[j] + double(b[j]) * c[i];
                second[i][j] += det / 120.0 * sum;
            }
        }
    }

    // Principal frame and inertia per kilogram; false when there is no volume.
    bool finish(btTransform& frame, btVector3& inertia) const
    {
        // The negated test also catches NaN, and a surface wound inwards fails through its
        // negative volume.
        if (!(volume > 1e-12) || !std::isfinite(volume)) {
            return false;
        }
        const double com[3] = {first[0] / volume, first[1] / volume, first[2] / volume};
        double c[3][3];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                // Moves the second moments from the origin to the centroid and divides by volume,
                // giving the covariance.
                c[i][j] = (second[i][j] - volume * com[i] * com[j]) / volume;
            }
        }
        const double trace = c[0][0] + c[1][1] + c[2][2];
        btMatrix3x3 tensor;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                // Inertia is the trace on the diagonal minus the covariance. A unit cube has
                // covariance 1/12 per axis, trace 1/4, and so 1/6 about each axis.
                tensor[i][j] = btScalar((i == j ? trace : 0.0) - c[i][j]);
            }
        }
        btMatrix3x3 rotation;
        // Leaves the principal moments on the tensor's diagonal and the matching axes in
        // `rotation`, so inertia and frame belong together.
        tensor.diagonalize(rotation, btScalar(1e-7), 32);
        inertia = btVector3(tensor[0][0], tensor[1][1], tensor[2][2]);
        frame = btTransform(rotation, btVector3(btScalar(com[0]), btScalar(com[1]), btScalar(com[2])));
        return true;
    }
};

std::unique_ptr<Shape::Impl> makeImpl(Shape::Kind kind)
{
    auto impl = std::make_unique<Shape::Impl>();
    impl->kind = kind;
    return impl;
}

void setFrame(Shape::Impl& impl, const btTransform& frame)
{
    impl.massFrame = frame;
    // An exact comparison: a frame that is off by rounding counts as non-identity.
    impl.massFrameIsIdentity = frame.getOrigin().isZero() && frame.getBasis() == btMatrix3x3::getIdentity();
}

} // namespace

// Last step of every successful factory function. An Impl that owns no Bullet shape must arrive
// with `collision` already set, as offsetCenterOfMass() does.
struct ShapeFactory {
    static ShapeRef make(std::unique_ptr<Shape::Impl> impl)
    {
        if (impl->owned) {
            impl->collision = impl->owned.get();
        }
        // Taken from the Bullet shape, so margins are included and `collision` has to be set
        // first.
        impl->bounds = boundsOf(*impl->collision);
        return ShapeRef(new Shape(std::move(impl)));
    }
};

Shape::Shape(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

Shape::~Shape() = default;

ShapeResult Shape::box(const Vec3& halfExtents, float convexRadius)
{
    // Comparisons are phrased positively and negated, so zero and negative extents are refused
    // alike.
    if (!Math::finiteXyz(halfExtents) || !(halfExtents.x > 0.0f && halfExtents.y > 0.0f && halfExtents.z > 0.0f)) {
        return failure("Invalid box half extents");
    }
    auto impl = makeImpl(Kind::Box);
    // The rounding cannot exceed the smallest half extent: a radius of 0.2 on a box of (0.5, 0.1,
    // 1) becomes 0.1.
    const float radius = std::clamp(convexRadius, 0.0f, std::min({halfExtents.x, halfExtents.y, halfExtents.z}));
    auto shape = std::make_unique<btBoxShape>(toBt(halfExtents));
    // Bullet's box shrinks its core by the margin, so the outer size stays at halfExtents.
    shape->setMargin(radius);
    // A mass of 1 makes the result inertia per kilogram.
    shape->calculateLocalInertia(1.0f, impl->inertiaPerKg);
    impl->volume = 8.0f * halfExtents.x * halfExtents.y * halfExtents.z;
    impl->convexRadius = radius;
    impl->dimensions = halfExtents;
    impl->owned = std::move(shape);
    return {ShapeFactory::make(std::move(impl)), {}};
}

ShapeResult Shape::sphere(float radius)
{
    if (!std::isfinite(radius) || !(radius > 0.0f)) {
        return failure("Invalid sphere radius");
    }
    auto impl = makeImpl(Kind::Sphere);
    // Solid sphere: 2/5 of the squared radius per kilogram about any axis.
    const float i = 0.4f * radius * radius;
    impl->inertiaPerKg = btVector3(i, i, i);
    impl->volume = 4.0f / 3.0f * float(M_PI) * radius * radius * radius;
    impl->convexRadius = radius;
    // The radius sits in x, where scaled() reads it back.
    impl->dimensions = {radius, 0.0f, 0.0f};
    impl->owned = std::make_unique<btSphereShape>(radius);
    return {ShapeFactory::make(std::move(impl)), {}};
}

ShapeResult Shape::capsule(float halfHeight, float radius)
{
    if (!std::isfinite(radius) || !std::isfinite(halfHeight) || !(radius > 0.0f) || !(halfHeight > 0.0f)) {
        return failure("Invalid capsule dimensions");
    }
    auto impl = makeImpl(Kind::Capsule);
    // Solid cylinder plus two hemispheres, the caps moved out by the parallel-axis rule.
    const double r = radius;
    const double h = halfHeight;
    const double cylinder = M_PI * r * r * 2.0 * h;
    const double caps = 4.0 / 3.0 * M_PI * r * r * r;
    const double volume = cylinder + caps;
    const double axial = cylinder * r * r / 2.0 + caps * 0.4 * r * r;
    // Each cap's centroid lies 3r/8 beyond the cylinder's end, and 2 * h * 3r/8 gives the 0.75 * h
    // * r term. For r = h = 1, volume is about 10.47, side / volume 1.21 and axial / volume 0.46.
    const double side = cylinder * (r * r / 4.0 + h * h / 3.0)
        + caps * (0.4 * r * r + h * h + 0.75 * h * r);
    // Bullet's capsule stands along y, so the axial moment goes in the middle.
    impl->inertiaPerKg = btVector3(btScalar(side / volume), btScalar(axial / volume), btScalar(side / volume));
    impl->volume = float(volume);
    impl->convexRadius = radius;
    impl->dimensions = {halfHeight, radius, 0.0f};
    // Bullet expects the distance between the cap centres, without the caps themselves.
    impl->owned = std::make_unique<btCapsuleShape>(radius, 2.0f * halfHeight);
    return {ShapeFactory::make(std::move(impl)), {}};
}

ShapeResult Shape::convexHull(const std::vector<Vec3>& points, float maxConvexRadius)
{
    if (points.size() < 4) {
        return failure("Too few points to create a convex hull");
    }
    std::vector<float> coords;
    coords.reserve(points.size() * 3);
    for (const Vec3& p : points) {
        if (!Math::finiteXyz(p)) {
            return failure("Convex hull point is not finite");
        }
        coords.insert(coords.end(), {p.x, p.y, p.z});
    }
    // Mass properties come from the full hull, the collision geometry from the shrunk one.
    btConvexHullComputer computer;
    // A negative result signals failure. A solid needs at least four vertices and four faces,
    // which turns away flat or collinear input.
    if (computer.compute(coords.data(), int(3 * sizeof(float)), int(points.size()), 0.0f, 0.0f) < 0.0f
        || computer.vertices.size() < 4 || computer.faces.size() < 4) {
        return failure("Convex hull has no usable volume");
    }
    MassIntegral integral;
    for (int f = 0; f < computer.faces.size(); ++f) {
        const btConvexHullComputer::Edge* first = &computer.edges[computer.faces[f]];
        const btVector3& a = computer.vertices[first->getSourceVertex()];
        const btConvexHullComputer::Edge* edge = first->getNextEdgeOfFace();
        // Splits the face into a fan around its first vertex. A quad 0-1-2-3 gives (0, 1, 2) and
        // (0, 2, 3), and the walk ends at the edge leading back to 0.
        while (edge->getTargetVertex() != first->getSourceVertex()) {
            integral.addTriangle(a, computer.vertices[edge->getSourceVertex()],
                computer.vertices[edge->getTargetVertex()]);
            edge = edge->getNextEdgeOfFace();
        }
    }
    // A negative or non-finite request means no rounding.
    const float wanted = std::isfinite(maxConvexRadius) ? std::max(maxConvexRadius, 0.0f) : 0.0f;
    btScalar shrink = 0.0f;
    if (wanted > 0.0f) {
        // Overwrites the computer's vertices and faces, so the integral above has to be finished
        // by now. The 0.25 caps the shrink at a quarter of the hull's inner radius, and the
        // returned amount may be less than wanted.
        shrink = computer.compute(coords.data(), int(3 * sizeof(float)), int(points.size()), wanted, 0.25f);
        if (shrink < 0.0f || computer.vertices.size() < 4) {
            return failure("Convex hull has no usable volume");
        }
    }
    auto impl = makeImpl(Kind::ConvexHull);
    btTransform frame;
    if (!integral.finish(frame, impl->inertiaPerKg)) {
        return failure("Convex hull has no usable volume");
    }
    setFrame(*impl, frame);
    impl->volume = float(integral.volume);
    auto shape = std::make_unique<btConvexHullShape>();
    for (int i = 0; i < computer.vertices.size(); ++i) {
        // Passing false defers the bounds update, done once after the loop instead of per point.
        shape->addPoint(computer.vertices[i], false);
        impl->hullPoints.push_back(fromBt(computer.vertices[i]));
    }
    shape->recalcLocalAabb();
    // The margin gives back what shrinking removed, so the faces return to about their original
    // planes while edges become rounded.
    shape->setMargin(shrink);
    impl->convexRadius = shrink;
    impl->owned = std::move(shape);
    return {ShapeFactory::make(std::move(impl)), {}};
}

ShapeResult Shape::triangleMesh(
    const std::vector<Vec3>& vertices, const std::vector<uint32_t>& indices, uint32_t* removed)
{
    auto impl = makeImpl(Kind::TriangleMesh);
    uint32_t dropped = 0;
    std::set<std::array<uint32_t, 3>> seen;
    // The condition stops before an incomplete tail: with 7 indices it visits 0 and 3 but not 6.
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        std::array<uint32_t, 3> tri {indices[t], indices[t + 1], indices[t + 2]};
        // Range comes first, since the area test below reads the vertices. Repeated corners cannot
        // span an area.
        bool usable = tri[0] < vertices.size() && tri[1] < vertices.size() && tri[2] < vertices.size()
            && tri[0] != tri[1] && tri[1] != tri[2] && tri[0] != tri[2];
        if (usable) {
            const btVector3 a = toBt(vertices[tri[0]]);
            const btVector3 n = (toBt(vertices[tri[1]]) - a).cross(toBt(vertices[tri[2]]) - a);
            // Rejects zero area, and also coordinates whose cross product is NaN or overflows.
            usable = std::isfinite(n.length2()) && n.length2() > 0.0f;
        }
        if (usable) {
            // One winding of a triangle is one triangle whichever corner it starts at.
            std::array<uint32_t, 3> key = tri;
            // Rotating the smallest index to the front keeps the winding. (5, 2, 9) and (2, 9, 5)
            // share the key (2, 9, 5), while the reversed (9, 2, 5) gives (2, 5, 9) and stays as a
            // separate back face.
            std::rotate(key.begin(), std::min_element(key.begin(), key.end()), key.end());
            usable = seen.insert(key).second;
        }
        if (!usable) {
            ++dropped;
            continue;
        }
        impl->meshIndices.insert(impl->meshIndices.end(), {int(tri[0]), int(tri[1]), int(tri[2])});
    }
    // One or two leftover indices count as a single dropped triangle.
    dropped += uint32_t((indices.size() % 3) != 0);
    // Reported before the empty check, so the caller learns the count on failure too.
    if (removed) {
        *removed = dropped;
    }
    if (impl->meshIndices.empty()) {
        return failure("Triangle mesh has no usable triangles");
    }
    // Unused vertices are copied as well, so the kept indices need no remapping.
    for (const Vec3& v : vertices) {
        impl->meshVertices.insert(impl->meshVertices.end(), {v.x, v.y, v.z});
    }
    impl->triangles = uint32_t(impl->meshIndices.size() / 3);
    // Bullet stores only pointers into these two vectors. They live in Impl for that reason and
    // must not be resized from here on.
    impl->meshArray = std::make_unique<btTriangleIndexVertexArray>(int(impl->triangles),
        impl->meshIndices.data(), int(3 * sizeof(int)), int(vertices.size()), impl->meshVertices.data(),
        int(3 * sizeof(float)));
    impl->owned = std::make_unique<btBvhTriangleMeshShape>(impl->meshArray.get(), true);
    return {ShapeFactory::make(std::move(impl)), {}};
}

ShapeResult Shape::rotatedTranslated(const ShapeRef& inner, const Vec3& offset, const Quat& rotation)
{
    if (!inner || !Math::finiteXyz(offset)) {
        return failure("Invalid rotated-translated shape");
    }
    // Bullet applies the rotation first, then the offset.
    const btTransform place(btQuaternion(rotation.x, rotation.y, rotation.z, rotation.w), toBt(offset));
    auto impl = makeImpl(Kind::RotatedTranslated);
    const Impl& in = inner->impl();
    auto compound = std::make_unique<btCompoundShape>(false, 1);
    compound->addChildShape(place, in.collision);
    // The mass frame moves with the shape: a centre at (0, 1, 0) with offset (2, 0, 0) and no
    // rotation lands at (2, 1, 0). Inertia is stated in that frame, so it carries over unchanged.
    setFrame(*impl, place * in.massFrame);
    impl->inertiaPerKg = in.inertiaPerKg;
    impl->volume = in.volume;
    impl->convexRadius = in.convexRadius;
    // The compound holds a raw pointer to the child's Bullet shape; this reference keeps it alive.
    impl->inner = inner;
    impl->owned = std::move(compound);
    return {ShapeFactory::make(std::move(impl)), {}};
}

ShapeResult Shape::offsetCenterOfMass(const ShapeRef& inner, const Vec3& offset)
{
    if (!inner || !Math::finiteXyz(offset)) {
        return failure("Invalid centre-of-mass offset");
    }
    auto impl = makeImpl(Kind::OffsetCenterOfMass);
    const Impl& in = inner->impl();
    btTransform frame = in.massFrame;
    // Only the mass frame shifts; the collision geometry, its bounds and the inertia values stay
    // those of the inner shape.
    frame.setOrigin(frame.getOrigin() + toBt(offset));
    setFrame(*impl, frame);
    impl->inertiaPerKg = in.inertiaPerKg;
    impl->volume = in.volume;
    impl->convexRadius = in.convexRadius;
    // Borrowed, not owned: `owned` stays empty, so make() keeps this pointer, and `inner` below
    // keeps its owner alive.
    impl->collision = in.collision;
    impl->inner = inner;
    return {ShapeFactory::make(std::move(impl)), {}};
}

ShapeResult Shape::scaled(const Vec3& scale) const
{
    // Zero would flatten the shape; negative factors pass as mirroring.
    if (!Math::finiteXyz(scale) || scale.x == 0.0f || scale.y == 0.0f || scale.z == 0.0f) {
        return failure("Invalid shape scale");
    }
    const Impl& d = *m_impl;
    switch (d.kind) {
    case Kind::Box:
        // Mirroring a box changes nothing, so magnitudes suffice. The radius follows the smallest
        // factor to stay within the thinnest side.
        return box({d.dimensions.x * std::fabs(scale.x), d.dimensions.y * std::fabs(scale.y),
                       d.dimensions.z * std::fabs(scale.z)},
            d.convexRadius * std::min({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)}));
    case Kind::Sphere:
        // Magnitudes are compared, so (-2, 2, 2) is still uniform.
        if (std::fabs(scale.x) != std::fabs(scale.y) || std::fabs(scale.x) != std::fabs(scale.z)) {
            return failure("A sphere takes only a uniform scale");
        }
        return sphere(d.dimensions.x * std::fabs(scale.x));
    case Kind::ConvexHull: {
        std::vector<Vec3> points;
        points.reserve(d.hullPoints.size());
        for (const Vec3& p : d.hullPoints) {
            // Signs are kept here to mirror the points. The hull is computed afresh from them, so
            // no winding needs flipping.
            points.push_back({p.x * scale.x, p.y * scale.y, p.z * scale.z});
        }
        return convexHull(points, 0.0f);
    }
    case Kind::TriangleMesh: {
        auto impl = makeImpl(Kind::Scaled);
        // The cast holds because triangleMesh() is what creates this kind, and it builds a
        // btBvhTriangleMeshShape.
        auto* bvh = static_cast<btBvhTriangleMeshShape*>(d.collision);
        impl->owned = std::make_unique<btScaledBvhTriangleMeshShape>(bvh, toBt(scale));
        impl->triangles = d.triangles;
        // The scaled mesh points into this one's storage.
        impl->inner = shared_from_this();
        return {ShapeFactory::make(std::move(impl)), {}};
    }
    // Capsules end up here, as do meshes that are already scaled, so a mesh cannot be scaled twice
    // in a row.
    default:
        return failure("Shape cannot be scaled");
    }
}

Shape::Kind Shape::kind() const
{
    return m_impl->kind;
}

float Shape::volume() const
{
    return m_impl->volume;
}

Vec3 Shape::centerOfMass() const
{
    return fromBt(m_impl->massFrame.getOrigin());
}

Aabb Shape::localBounds() const
{
    return m_impl->bounds;
}

float Shape::convexRadius() const
{
    // The radius in effect after clamping or shrinking, which can be smaller than the one
    // requested.
    return m_impl->convexRadius;
}

const std::vector<Vec3>& Shape::hullPoints() const
{
    // Filled only by convexHull(). The reference is valid as long as the shape lives.
    return m_impl->hullPoints;
}

uint32_t Shape::triangleCount() const
{
    return m_impl->triangles;
}

Vec3 Shape::dimensions() const
{
    // The meaning depends on the kind: half extents for a box, radius in x for a sphere, half
    // height and radius in x and y for a capsule.
    return m_impl->dimensions;
}

} // namespace Solvarin::PhysicsBackend
