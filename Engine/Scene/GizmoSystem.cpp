/*
 * Draws the translate, rotate and scale handles of an entity or its collider, picks them with the
 * mouse and turns drags into edits. `place` computes one pose and size that both drawing and
 * picking use, so what is seen is what can be grabbed. Handles share one numbering: 1 to 3 are the
 * axes, 4 to 6 the translate squares, 7 the view ring or the uniform scale box. Mouse down freezes
 * the starting pose, axis, plane and values; each drag step computes its result from that frozen
 * state, and mouse up records an undo entry and clears the drag. Undo and redo move entries
 * between two stacks and find the entity again by UUID.
 */
#include "Scene/GizmoSystem.h"

#include "Core/DebugDraw.h"
#include "Core/Math/AABB.h"
#include "Core/Math/Finite.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/UUID.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/SceneMath.h"
#include "Scene/SelectionSystem.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace Solvarin {

using Math::Quaternion;
using Math::Vector2;
using Math::Vector3;
using Math::Vector4;

namespace {

// Stands for "no hit yet" in the nearest-hit searches, and seeds the inverted box that
// `entityBounds` grows.
constexpr float kMaxFloat = 3.4028235e38f;
constexpr float kRadiansToDegrees = 57.29578f;
/// ln 2 / 100: the scale doubles every 100 pixels.
constexpr float kScalePerPixel = 0.0069314716f;
constexpr float kRotatePerPixel = 0.0075f;
constexpr float kMinScale = 0.01f;
/// Arrow, scale shaft and pick lengths in gizmo units.
constexpr float kArrowLength = 1.5f;
// Drawing, picking and the on-screen direction of a scale drag all read this length, so they
// change together.
constexpr float kScaleLength = 1.35f;
constexpr float kRingRadius = 1.2f;
// Relative to the axis rings: 1.45 * 1.2 = 1.74 gizmo units, which keeps the view ring outside the
// other three.
constexpr float kViewRingFactor = 1.45f;

const Vector4 kCentreSphereColor {0.86f, 0.9f, 0.98f, 1.0f};
const Vector4 kSquareColorXY {0.95f, 0.82f, 0.28f, 1.0f};
const Vector4 kSquareColorYZ {0.3f, 0.94f, 0.88f, 1.0f};
const Vector4 kSquareColorXZ {0.95f, 0.35f, 0.82f, 1.0f};
const Vector4 kViewRingColor {0.82f, 0.84f, 0.9f, 1.0f};
const Vector4 kScaleCentreColor {0.8f, 0.8f, 0.8f, 1.0f};
const Vector4 kScaleOutlineHighlight {1.0f, 1.0f, 0.75f, 1.0f};
const Vector4 kSelectionColor {1.0f, 0.85f, 0.2f, 1.0f};

/// Meshes up to this many triangles are outlined edge by edge.
constexpr size_t kMaxWireTriangles = 20000;

// The limit is on the squared length, so vectors up to 0.001 long come back unchanged. A zero
// vector therefore stays zero instead of becoming NaN, and callers test for that.
Vector3 normalizedIfLong(const Vector3& v)
{
    return v.lengthSquared() > 1e-6f ? v.normalized() : v;
}

Quaternion normalizedOrIdentity(const Quaternion& q)
{
    const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // The finite test has to be there as well: a NaN compares false with the limit and would
    // otherwise reach the division.
    if (!std::isfinite(n) || n <= 1e-12f)
        return Quaternion::Identity;
    const float k = 1.0f / std::sqrt(n);
    return {q.x * k, q.y * k, q.z * k, q.w * k};
}

/// X, Y and the forward (-Z) axis of a frame.
std::array<Vector3, 3> frameAxes(const Quaternion& q)
{
    // Index i belongs to handle i + 1 wherever these axes are drawn, picked or dragged.
    return {normalizedIfLong(q * Vector3 {1, 0, 0}), normalizedIfLong(q * Vector3 {0, 1, 0}),
        normalizedIfLong(q * Vector3::Forward)};
}

/// The parent's world matrix applied to the local position, or the local position at the root.
Vector3 worldPosition(const Transform& transform)
{
    if (const Transform* parent = transform.getParent())
        return parent->getWorldMatrix().transformPoint(transform.getLocalPosition());
    return transform.getLocalPosition();
}

// Null when either the camera or its entity is missing; callers then fall back to fixed view
// directions.
const Transform* cameraTransform(Camera* camera)
{
    const Entity* eye = camera ? camera->getEntity() : nullptr;
    return eye ? eye->getTransform() : nullptr;
}

/// The camera's world rotation applied to (0, 0, -1), or (0, 0, -1) without a camera entity.
Vector3 cameraForward(Camera* camera)
{
    const Transform* eye = cameraTransform(camera);
    return eye ? normalizedIfLong(eye->getRotation() * Vector3::Forward) : Vector3::Forward;
}

float component(const Vector3& v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// World pose of a collider without its scale; the code that needs a size applies the entity's
// scale itself.
struct ColliderGizmoPose {
    Vector3 position {};
    Quaternion rotation = Quaternion::Identity;
};

// The collider's centre is an offset in the entity's space, so it is scaled per axis, then
// rotated, then added to the entity's position. A centre of (1, 0, 0) on an unrotated entity of
// scale 2 lies 2 units along X. `setColliderWorldCenter` does the reverse. On false the pose is
// left untouched.
bool resolveColliderGizmoPose(Entity* entity, ColliderGizmoPose& pose)
{
    const Transform* transform = entity ? entity->getTransform() : nullptr;
    const PhysicsCollider* collider = entity ? entity->getComponent<PhysicsCollider>() : nullptr;
    if (!transform || !collider)
        return false;
    const Vector3 s = transform->getScale();
    const Quaternion r = transform->getRotation();
    const Vector3 c = collider->getCenter();
    pose.position = worldPosition(*transform) + r * Vector3 {c.x * s.x, c.y * s.y, c.z * s.z};
    const Quaternion local = Quaternion::FromEulerAngles(collider->getRotation() * kDegreesToRadians);
    // The collider's own rotation acts first and the entity's second; `dragRotate` relies on this
    // order when it takes the entity's rotation off again.
    pose.rotation = normalizedOrIdentity(r * local);
    return true;
}

/// The low back edge of a ramp of `size` in the pose: the point that stays put while it is scaled.
Vector3 rampAnchorOffset(const Quaternion& poseRotation, const Vector3& worldScale, const Vector3& size)
{
    // With scale 1 and a size of 2 in Y and 4 in Z the offset is (0, -1, -2) before rotation. The
    // absolute scale keeps it on the same side when the entity is mirrored.
    return poseRotation
        * Vector3 {0.0f, -0.5f * std::fabs(worldScale.y) * size.y, -0.5f * std::fabs(worldScale.z) * size.z};
}

// Fails for a ray nearly parallel to the plane and for a plane behind the ray's origin, leaving
// `hit` untouched. The comparisons are written negated so that a NaN fails them too.
bool intersectRayPlane(const Ray& ray, const Vector3& point, const Vector3& normal, Vector3& hit)
{
    const float den = ray.direction.dot(normal);
    if (!(std::fabs(den) >= 1e-6f))
        return false;
    const float t = (point - ray.origin).dot(normal) / den;
    if (!(t >= 0.0f))
        return false;
    hit = ray.origin + ray.direction * t;
    return true;
}

bool rayHitsPlanarHandle(
    const Ray& ray, const Vector3& origin, const Vector3& a, const Vector3& b, float scale, float& distance)
{
    Vector3 n = a.cross(b);
    n = n.lengthSquared() > 1e-6f ? n.normalized() : Vector3::Up;
    Vector3 p;
    if (!intersectRayPlane(ray, origin, n, p))
        return false;
    const float u = (p - origin).dot(a), v = (p - origin).dot(b);
    // The pick area reaches 0.05 units past the drawn square, which spans 0.34 to 0.56, on each
    // side.
    const float lo = 0.29f * scale, hi = 0.61f * scale;
    if (u < lo || u > hi || v < lo || v > hi)
        return false;
    distance = (p - ray.origin).length();
    return true;
}

/// Slab test; the entry distance is 0 from inside the box.
bool rayHitsBox(const Ray& ray, const AABB& box, float& distance)
{
    // Starting the entry at 0 does two jobs: an origin inside the box reports 0, and a box behind
    // the ray fails because its exit distance is negative.
    float tNear = 0.0f, tFar = kMaxFloat;
    for (int axis = 0; axis < 3; ++axis) {
        const float o = component(ray.origin, axis), d = component(ray.direction, axis);
        const float lo = component(box.min, axis), hi = component(box.max, axis);
        // A ray parallel to this pair of faces stays between them for its whole length or misses
        // the box. Deciding that here avoids a division by almost zero.
        if (std::fabs(d) < 1e-8f) {
            if (o < lo || o > hi)
                return false;
            continue;
        }
        const float t1 = (lo - o) / d, t2 = (hi - o) / d;
        tNear = std::max(tNear, std::min(t1, t2));
        tFar = std::min(tFar, std::max(t1, t2));
        if (tNear > tFar)
            return false;
    }
    distance = tNear;
    return true;
}

AABB cubeAround(const Vector3& center, float halfSize)
{
    const Vector3 h {halfSize, halfSize, halfSize};
    return {center - h, center + h};
}

/// World bounds: the mesh's local box through the world matrix, else a unit cube at the entity.
AABB entityBounds(Entity* entity)
{
    const Transform* transform = entity ? entity->getTransform() : nullptr;
    if (!transform)
        return {};
    const MeshRenderer* renderer = entity->getComponent<MeshRenderer>();
    if (renderer && renderer->getMesh()) {
        const AABB& local = renderer->getMesh()->bounds;
        const Math::Matrix4x4& world = transform->getWorldMatrix();
        // Starts inside out, so the first corner replaces both limits.
        AABB result {Vector3 {kMaxFloat, kMaxFloat, kMaxFloat}, Vector3 {-kMaxFloat, -kMaxFloat, -kMaxFloat}};
        // The three bits of i choose min or max per axis: i = 5 takes max X, min Y and max Z. All
        // eight corners are needed because a rotation can make any of them the outermost one.
        for (int i = 0; i < 8; ++i) {
            const Vector3 corner {(i & 1) ? local.max.x : local.min.x, (i & 2) ? local.max.y : local.min.y,
                (i & 4) ? local.max.z : local.min.z};
            result.expand(world.transformPoint(corner));
        }
        return result;
    }
    return cubeAround(worldPosition(*transform), 0.5f);
}

/// The selection outline around bounds: 2 % larger plus a centimetre.
void drawGrownBounds(DebugDraw& draw, const AABB& bounds, const Vector4& color)
{
    // A side of 2 becomes 2.05. The constant part gives a flat mesh's outline some thickness,
    // which the percentage alone could not.
    const Vector3 size = (bounds.max - bounds.min) * 1.02f + Vector3 {0.01f, 0.01f, 0.01f};
    draw.drawBox(bounds.center(), size, color);
}

void drawPlanarHandle(DebugDraw* draw, const Vector3& origin, const Vector3& a, const Vector3& b, float scale,
    const Vector4& color, bool highlighted)
{
    if (!draw)
        return;
    const float i = 0.34f * scale, o = 0.56f * scale;
    const Vector3 p1 = origin + a * i + b * i, p2 = origin + a * o + b * i, p3 = origin + a * o + b * o,
                  p4 = origin + a * i + b * o;
    // Six segments as point pairs: the first eight points are the outline, the last four the two
    // diagonals, which are sent only for a highlighted square.
    const Vector3 points[] = {p1, p2, p2, p3, p3, p4, p4, p1, p1, p3, p2, p4};
    draw->drawLineList(points, highlighted ? 12 : 8, color);
}

/// Nearest integer multiple of `step` (halves away from zero).
float roundToStep(float value, float step)
{
    // 0.37 with a step of 0.25 gives round(1.48) = 1 step, so 0.25. The step must not be 0; `snap`
    // checks that before calling.
    return step * std::round(value / step);
}

// Turns a world point into the collider's centre: relative to the entity, rotation removed, then
// divided by the scale.
void setColliderWorldCenter(Entity* entity, PhysicsCollider* collider, const Vector3& point)
{
    const Transform* transform = entity ? entity->getTransform() : nullptr;
    if (!collider || !transform)
        return;
    const Vector3 s = transform->getScale();
    const Vector3 local = transform->getRotation().inverse() * (point - worldPosition(*transform));
    Vector3 center = collider->getCenter();
    for (int axis = 0; axis < 3; ++axis) {
        // An axis scaled to almost nothing keeps its old centre, since dividing by it would throw
        // the collider far away.
        if (std::fabs(s[axis]) > 1e-6f)
            center[axis] = local[axis] / s[axis];
    }
    if (Math::finite(center))
        collider->setCenter(center);
}

} // namespace

// Setup and placement.

void GizmoSystem::initialize(DebugDraw* debugDraw)
{
    // Null is accepted here; the drawing methods return early without a debug drawer.
    m_debugDraw = debugDraw;
}

void GizmoSystem::initialize(DebugDraw* debugDraw, GizmoMode mode, GizmoSpace space)
{
    m_debugDraw = debugDraw;
    m_mode = mode;
    m_space = space;
}

// Mesh colliders are left out because they have no size or radius that `dragScale` could set; the
// gizmo then works on the entity itself.
bool GizmoSystem::isColliderEditTarget(Entity* entity) const
{
    if (!entity || !m_colliderEditEnabled)
        return false;
    const PhysicsCollider* collider = entity->getComponent<PhysicsCollider>();
    return collider && collider->getShapeType() != PhysicsCollider::ShapeType::Mesh;
}

// Finds the world size of one pixel at the gizmo and scales so that the translate arrow covers
// `m_gizmoSize` pixels at any distance. With an orthographic size of 5 and a view 1000 pixels
// high, a pixel is 0.01 units; a gizmo size of 90 gives scale 0.6 and an arrow of 0.9 units, which
// is 90 pixels.
float GizmoSystem::calculateGizmoScale(
    const Vector3& position, Camera* camera, const Vector2& viewportSize) const
{
    if (!camera || !camera->getEntity() || !(viewportSize.y > 0.0f))
        return 1.0f;
    float worldPerPixel = 0.0f;
    if (camera->getProjectionType() == Camera::ProjectionType::Orthographic) {
        worldPerPixel = 2.0f * camera->getOrthographicSize() / viewportSize.y;
    } else {
        const Transform* eye = cameraTransform(camera);
        const Vector3 eyePosition = eye ? eye->getPosition() : Vector3 {};
        // Depth is measured along the view direction and not as the distance to the eye, because
        // perspective size depends on depth alone. The near clip is the lower limit, so a pivot
        // beside or behind the camera does not give a zero or negative size.
        float depth = (position - eyePosition).dot(cameraForward(camera));
        depth = std::max(depth, camera->getNearClip());
        worldPerPixel = depth * 2.0f * std::tan(camera->getFieldOfView() * 0.5f) / viewportSize.y;
    }
    const float scale = worldPerPixel * m_gizmoSize / kArrowLength;
    // Also catches a NaN from a broken camera or position.
    return scale >= 1e-4f ? scale : 1e-4f;
}

// The entity must not be null; the callers check it. In collider editing the collider's pose
// replaces the entity's, and `onCollider` tells the drag code which of the two to write to.
GizmoSystem::Placement GizmoSystem::place(Entity* entity, Camera* camera, const Vector2& viewportSize) const
{
    Placement p;
    p.rotation = Quaternion::Identity;
    if (const Transform* transform = entity->getTransform()) {
        p.position = worldPosition(*transform);
        p.rotation = transform->getRotation();
    }
    ColliderGizmoPose pose;
    if (isColliderEditTarget(entity) && resolveColliderGizmoPose(entity, pose)) {
        p.position = pose.position;
        p.rotation = pose.rotation;
        p.onCollider = true;
    }
    // Scaling always uses the object's own axes, since a stored scale acts along those. `rotation`
    // keeps the real rotation even when the handles follow the world axes, because a rotate drag
    // starts from it.
    p.orientation
        = (m_space == GizmoSpace::Local || m_mode == GizmoMode::Scale) ? p.rotation : Quaternion::Identity;
    p.scale = calculateGizmoScale(p.position, camera, viewportSize);
    return p;
}

// Drawing.

void GizmoSystem::drawGizmo(Entity* entity, Camera* camera, const Vector2& viewportSize)
{
    if (!camera || !entity || !m_enabled || !m_debugDraw)
        return;
    const Placement p = place(entity, camera, viewportSize);
    switch (m_mode) {
    case GizmoMode::Translate:
        drawTranslateGizmo(p.position, p.orientation, p.scale, camera);
        break;
    case GizmoMode::Rotate:
        drawRotateGizmo(p.position, p.orientation, p.scale, camera);
        break;
    case GizmoMode::Scale:
        drawScaleGizmo(p.position, p.orientation, p.scale, camera);
        break;
    }
}

void GizmoSystem::drawTranslateGizmo(
    const Vector3& position, const Quaternion& orientation, float scale, Camera*)
{
    if (!m_debugDraw)
        return;
    m_debugDraw->drawSphere(position, 0.08f * scale, kCentreSphereColor, 16);
    const auto axes = frameAxes(orientation);
    const Vector4 colors[3] = {m_axisColorX, m_axisColorY, m_axisColorZ};
    for (int i = 0; i < 3; ++i) {
        const bool active = m_activeHandle == i + 1;
        drawArrow(position, axes[i], kArrowLength * scale, active ? m_highlightColor : colors[i], active);
    }
    struct Square {
        int a, b, handle;
        Vector4 color;
    };
    // Each row is two axis indices and a handle number. The tables in `hitTestTranslateGizmo` and
    // `handleMouseDown` must list the same pairs, or a grabbed square would move along other axes
    // than the ones it is drawn on.
    for (const Square& s :
        {Square {0, 1, 4, kSquareColorXY}, {1, 2, 5, kSquareColorYZ}, {0, 2, 6, kSquareColorXZ}}) {
        const bool active = m_activeHandle == s.handle;
        drawPlanarHandle(
            m_debugDraw, position, axes[s.a], axes[s.b], scale, active ? m_highlightColor : s.color, active);
    }
}

void GizmoSystem::drawRotateGizmo(
    const Vector3& position, const Quaternion& orientation, float scale, Camera* camera)
{
    if (!m_debugDraw)
        return;
    const float radius = kRingRadius * scale;
    // Points back towards the camera, the same axis that `handleMouseDown` turns about for handle
    // 7.
    const Vector3 viewNormal = cameraTransform(camera) ? -cameraForward(camera) : Vector3 {0, 0, 1};
    const bool viewActive = m_activeHandle == 7;
    drawCircle(position, viewNormal, kViewRingFactor * radius, viewActive ? m_highlightColor : kViewRingColor,
        viewActive);
    const auto axes = frameAxes(orientation);
    const Vector4 colors[3] = {m_axisColorX, m_axisColorY, m_axisColorZ};
    for (int i = 0; i < 3; ++i) {
        const bool active = m_activeHandle == i + 1;
        drawCircle(position, axes[i], radius, active ? m_highlightColor : colors[i], active);
    }
}

void GizmoSystem::drawScaleGizmo(const Vector3& position, const Quaternion& orientation, float scale, Camera*)
{
    if (!m_debugDraw)
        return;
    // The centre box is drawn with a half size of 1.5 * 0.15 = 0.225, exactly its pick size. The
    // end boxes are picked at 0.1875, a little larger than drawn.
    const float length = kScaleLength * scale, half = 0.15f * scale;
    const auto axes = frameAxes(orientation);
    const Vector4 colors[3] = {m_axisColorX, m_axisColorY, m_axisColorZ};
    for (int i = 0; i < 3; ++i) {
        const bool active = m_activeHandle == i + 1;
        const Vector4& color = active ? m_highlightColor : colors[i];
        const Vector3 end = position + axes[i] * length;
        m_debugDraw->drawSolidCylinder(position, end, length * (active ? 0.032f : 0.022f), color, 12);
        drawScaleBox(end, axes[i], half, color, active);
    }
    const bool centreActive = m_activeHandle == 7;
    drawScaleBox(
        position, {}, 1.5f * half, centreActive ? m_highlightColor : kScaleCentreColor, centreActive);
}

void GizmoSystem::drawArrow(
    const Vector3& start, const Vector3& direction, float length, const Vector4& color, bool highlighted)
{
    if (!m_debugDraw)
        return;
    const Vector3 d = direction.lengthSquared() > 1e-6f ? direction.normalized() : Vector3 {1, 0, 0};
    const Vector3 tip = start + d * length;
    // The cone takes 2/15 of the arrow, 0.2 units of a 1.5 unit arrow, and the shaft stops at its
    // base so that the total length stays `length`.
    const float cone = length * 0.13333334f;
    const Vector3 base = tip - d * cone;
    m_debugDraw->drawSolidCylinder(start, base, length * (highlighted ? 0.032f : 0.022f), color, 12);
    m_debugDraw->drawSolidCone(base, tip, cone * 0.44f, color, 16);
}

void GizmoSystem::drawCircle(
    const Vector3& center, const Vector3& normal, float radius, const Vector4& color, bool highlighted)
{
    if (!m_debugDraw)
        return;
    m_debugDraw->drawTorus(
        center, normal, radius, radius * (highlighted ? 0.04f : 0.027f), color, highlighted ? 64 : 48, 8);
}

// The direction is not used: the box stays aligned with the world axes, just like the cubes that
// the hit test builds with `cubeAround`.
void GizmoSystem::drawScaleBox(
    const Vector3& center, const Vector3&, float halfSize, const Vector4& color, bool highlighted)
{
    if (!m_debugDraw)
        return;
    const Vector3 size {2.0f * halfSize, 2.0f * halfSize, 2.0f * halfSize};
    m_debugDraw->drawSolidBox(center, size, color);
    m_debugDraw->drawBox(center, size, highlighted ? kScaleOutlineHighlight : color);
}

void GizmoSystem::drawSelectionBox(Entity* entity)
{
    if (!entity || !m_debugDraw)
        return;
    if (auto* renderer = entity->getComponent<MeshRenderer>(); renderer && renderer->getMesh()) {
        drawMeshWire(entity, renderer, kSelectionColor);
        return;
    }
    drawGrownBounds(*m_debugDraw, entityBounds(entity), kSelectionColor);
}

void GizmoSystem::drawMeshWire(Entity* entity, MeshRenderer* meshRenderer, const Vector4& color)
{
    if (!m_debugDraw || !entity || !meshRenderer)
        return;
    Mesh* mesh = meshRenderer->getMesh().get();
    if (!mesh || mesh->vertices.empty() || mesh->indices.empty())
        return;
    // Heavy meshes get only their bounds, which saves transforming and submitting every edge.
    if (mesh->indices.size() / 3 > kMaxWireTriangles) {
        drawGrownBounds(*m_debugDraw, entityBounds(entity), color);
        return;
    }
    const Transform* transform = entity->getTransform();
    const Math::Matrix4x4 world = transform ? transform->getWorldMatrix() : Math::Matrix4x4::Identity;
    const size_t vertexCount = mesh->vertices.size();
    const auto& edges = mesh->getWireframeEdges();
    std::vector<Vector3> points;
    points.reserve(edges.size() * 2);
    for (const auto& [a, b] : edges) {
        // An edge that refers to a vertex outside the list is skipped, so a broken index buffer
        // costs a line and not an invalid read.
        if (a >= vertexCount || b >= vertexCount)
            continue;
        points.push_back(world.transformPoint(mesh->vertices[a].position));
        points.push_back(world.transformPoint(mesh->vertices[b].position));
    }
    m_debugDraw->drawLineList(points.data(), points.size(), color);
}

// Hit tests.

int GizmoSystem::hitTestTranslateGizmo(
    const Ray& ray, const Vector3& position, const Quaternion& orientation, float scale) const
{
    const auto axes = frameAxes(orientation);
    int best = 0;
    // The pick radius doubles as the best distance so far: an arrow has to come inside it first,
    // and later arrows have to be closer still.
    float bestDistance = 0.15f * scale;
    for (int i = 0; i < 3; ++i) {
        const float d = rayToLineDistance(ray, position, position + axes[i] * (kArrowLength * scale));
        if (d < bestDistance) {
            best = i + 1;
            bestDistance = d;
        }
    }
    if (best != 0)
        return best;
    // Squares are tried only when no arrow was in reach, so an arrow wins even where a square lies
    // in front of it. Among squares the first one along the ray wins.
    float nearest = kMaxFloat;
    const int squares[3][3] = {{0, 1, 4}, {1, 2, 5}, {0, 2, 6}};
    for (const auto& s : squares) {
        float t = 0.0f;
        if (rayHitsPlanarHandle(ray, position, axes[s[0]], axes[s[1]], scale, t) && t < nearest) {
            best = s[2];
            nearest = t;
        }
    }
    return best;
}

int GizmoSystem::hitTestRotateGizmo(
    const Ray& ray, const Vector3& position, const Quaternion& orientation, float scale, Camera* camera) const
{
    const auto axes = frameAxes(orientation);
    const float radius = kRingRadius * scale;
    int best = 0;
    float bestDistance = 0.2f * scale;
    for (int i = 0; i < 3; ++i) {
        const float d = rayToCircleDistance(ray, position, axes[i], radius);
        if (d < bestDistance) {
            best = i + 1;
            bestDistance = d;
        }
    }
    // The view ring has to beat the closest axis ring, not just the pick radius. The sign of its
    // normal does not matter for the distance.
    if (rayToCircleDistance(ray, position, cameraForward(camera), kViewRingFactor * radius) < bestDistance)
        best = 7;
    return best;
}

int GizmoSystem::hitTestScaleGizmo(
    const Ray& ray, const Vector3& position, const Quaternion& orientation, float scale) const
{
    float entry = 0.0f;
    // Tested first and returned at once, so uniform scaling wins where the centre box overlaps a
    // shaft. End boxes come next, and the shafts count only when no box was hit.
    if (rayHitsBox(ray, cubeAround(position, 0.225f * scale), entry))
        return 7;
    const auto axes = frameAxes(orientation);
    int best = 0;
    float nearest = kMaxFloat;
    for (int i = 0; i < 3; ++i) {
        const Vector3 centre = position + axes[i] * (kScaleLength * scale);
        if (rayHitsBox(ray, cubeAround(centre, 0.1875f * scale), entry) && entry < nearest) {
            best = i + 1;
            nearest = entry;
        }
    }
    if (best != 0)
        return best;
    float bestDistance = 0.15f * scale;
    for (int i = 0; i < 3; ++i) {
        const float d = rayToLineDistance(ray, position, position + axes[i] * (kScaleLength * scale));
        if (d < bestDistance) {
            best = i + 1;
            bestDistance = d;
        }
    }
    return best;
}

// Shortest distance between the ray and the segment from the closest points of their two lines,
// with s limited to the segment and t kept in front of the ray's origin. The formula needs a ray
// direction of length 1. A ray from (0, 0, 5) along -Z passes a segment from (0, 0.1, 0) to (1.5,
// 0.1, 0) at s = 0, t = 5, distance 0.1.
float GizmoSystem::rayToLineDistance(const Ray& ray, const Vector3& start, const Vector3& end) const
{
    const Vector3 segment = end - start;
    const float length = segment.length();
    // A segment of zero length gets a zero direction, and the formula below then yields the
    // distance from the ray to that point.
    const Vector3 u = length > 0.0f ? segment / length : Vector3 {};
    const Vector3& v = ray.direction;
    const Vector3 w = start - ray.origin;
    const float b = u.dot(v);
    const float den = 1.0f - b * b;
    if (std::fabs(den) < 1e-6f)
        return w.length();
    const float d = u.dot(w), e = v.dot(w);
    const float s = std::clamp((b * e - d) / den, 0.0f, length);
    const float t = std::max((e - b * d) / den, 0.0f);
    return ((start + u * s) - (ray.origin + v * t)).length();
}

// Measured within the ring's plane: a ray crossing it 1.3 units from the centre of a 1.2 unit ring
// is 0.1 away. A ring seen edge-on or behind the ray reports the largest float, so it is never
// picked.
float GizmoSystem::rayToCircleDistance(
    const Ray& ray, const Vector3& center, const Vector3& normal, float radius) const
{
    const float den = ray.direction.dot(normal);
    if (std::fabs(den) < 1e-6f)
        return kMaxFloat;
    const float t = (center - ray.origin).dot(normal) / den;
    if (t < 0.0f)
        return kMaxFloat;
    return std::fabs((ray.origin + ray.direction * t - center).length() - radius);
}

// Dragging.

void GizmoSystem::handleMouseDown(
    const Vector2& cursor, const Vector2& viewportSize, Entity* entity, Camera* camera)
{
    if (!camera || !entity || !m_enabled)
        return;
    const Placement p = place(entity, camera, viewportSize);
    const Ray ray = SelectionSystem::screenPointToRay(cursor, viewportSize, camera);
    // A broken cursor or view size grabs nothing: selection hands back the zero ray for it, and a NaN or
    // zero ray would pass the box test.
    if (!Math::finite(ray.origin) || !Math::finite(ray.direction) || ray.direction.lengthSquared() == 0.0f)
        return;
    int handle = 0;
    switch (m_mode) {
    case GizmoMode::Translate:
        handle = hitTestTranslateGizmo(ray, p.position, p.orientation, p.scale);
        break;
    case GizmoMode::Rotate:
        handle = hitTestRotateGizmo(ray, p.position, p.orientation, p.scale, camera);
        break;
    case GizmoMode::Scale:
        handle = hitTestScaleGizmo(ray, p.position, p.orientation, p.scale);
        break;
    default:
        return;
    }
    if (handle == 0)
        return;

    // Drag state is written only from here on, so a click that misses every handle changes
    // nothing.
    m_dragging = true;
    // A copy of the mode, so that switching the mode during a drag does not change what the drag
    // does.
    m_dragMode = m_mode;
    m_dragEntity = entity;
    // Kept beside the pointer so that `handleMouseUp` can look the entity up by id and compare,
    // without following a pointer to an entity that was deleted meanwhile.
    m_dragEntityId = entity->getUUID();
    m_colliderDrag = p.onCollider;
    m_dragStartTransform = captureTransform(entity);
    m_activeHandle = handle;
    m_dragStartPivot = p.position;
    m_dragStartRotation = p.rotation;
    m_dragStartOrientation = p.orientation;
    m_dragStartGizmoScale = p.scale;
    m_dragStartMouse = cursor;
    // Must be cleared on every grab: `dragTranslate` takes a non-zero second axis as the sign of a
    // square handle, and one left from an earlier drag would add sideways movement.
    m_dragAxis = m_dragAxis2 = m_dragPlaneNormal = Vector3 {};
    m_dragPlaneValid = false;

    const auto axes = frameAxes(p.orientation);
    const Transform* eye = cameraTransform(camera);
    if (handle >= 1 && handle <= 3) {
        m_dragAxis = axes[handle - 1];
    } else if (handle >= 4 && handle <= 6) {
        static constexpr int kSquareAxes[3][2] = {{0, 1}, {1, 2}, {0, 2}};
        m_dragAxis = axes[kSquareAxes[handle - 4][0]];
        m_dragAxis2 = axes[kSquareAxes[handle - 4][1]];
    } else if (handle == 7 && m_mode == GizmoMode::Rotate) {
        m_dragAxis = eye ? -normalizedIfLong(eye->forward()) : Vector3 {0, 0, 1};
    }

    switch (m_mode) {
    case GizmoMode::Translate: {
        m_dragStartValue = p.position;
        const Vector3 f = eye ? normalizedIfLong(eye->forward()) : Vector3::Forward;
        Vector3 n;
        if (handle >= 4) {
            n = m_dragAxis.cross(m_dragAxis2);
            n = n.lengthSquared() > 1e-6f ? n.normalized() : f;
        } else {
            // The plane holds the axis and faces the camera as far as it can.
            const Vector3& a = m_dragAxis;
            const Vector3 up = eye ? normalizedIfLong(eye->up()) : Vector3::Up;
            // The double cross product is `toward` with its part along the axis removed. For the X
            // axis and a camera looking along -Z it gives (0, 0, -1), a plane that faces the
            // camera. When the camera looks straight along the axis the result is almost zero, and
            // the next candidate is tried.
            for (const Vector3& toward : {f, up, Vector3 {1, 0, 0}, Vector3 {0, 1, 0}}) {
                n = a.cross(toward).cross(a);
                if (n.lengthSquared() >= 1e-6f)
                    break;
            }
            n = normalizedIfLong(n);
        }
        m_dragPlaneNormal = n;
        m_dragPlaneValid = intersectRayPlane(ray, p.position, n, m_dragStartPoint);
        break;
    }
    case GizmoMode::Rotate:
        // The ring lies in this plane; the angle is later measured between the grabbed point and
        // the current one on it.
        m_dragPlaneNormal = m_dragAxis;
        m_dragPlaneValid = intersectRayPlane(ray, p.position, m_dragPlaneNormal, m_dragStartPoint);
        break;
    case GizmoMode::Scale:
        if (!m_colliderDrag) {
            const Transform* transform = entity->getTransform();
            m_dragStartValue = transform ? transform->getLocalScale() : Vector3::One;
        } else if (const PhysicsCollider* collider = entity->getComponent<PhysicsCollider>()) {
            using Shape = PhysicsCollider::ShapeType;
            const float r = collider->getRadius();
            // Shape sizes are laid out so that the handles fit them: for a capsule X and Z carry
            // the radius and Y the height.
            switch (collider->getShapeType()) {
            case Shape::Capsule:
                m_dragStartValue = {r, collider->getHeight(), r};
                break;
            case Shape::Sphere:
                m_dragStartValue = {r, r, r};
                break;
            default:
                m_dragStartValue = collider->getSize();
                break;
            }
            // For a ramp the start point and the plane flag have another use: they hold the world
            // position of the edge that must stay put and mark it as set, for the re-centring at
            // the end of `dragScale`.
            if (collider->getShapeType() == Shape::Ramp && entity->getTransform()) {
                m_dragStartPoint = p.position
                    + rampAnchorOffset(p.rotation, entity->getTransform()->getScale(), collider->getSize());
                m_dragPlaneValid = true;
            }
        }
        break;
    }
}

void GizmoSystem::handleMouseDrag(
    const Vector2& cursor, const Vector2& viewportSize, Entity* entity, Camera* camera)
{
    if (!camera || !entity || !m_dragging)
        return;
    // The collider can be removed during a drag. Ending the drag here is what lets `dragScale` and
    // `dragRotate` use the collider without a null check.
    if (m_colliderDrag && !entity->getComponent<PhysicsCollider>()) {
        handleMouseUp();
        return;
    }
    // A broken cursor position would turn every result into NaN.
    if (!std::isfinite(cursor.x) || !std::isfinite(cursor.y))
        return;
    // Measured from the mouse-down position, not from the last event, so rounding does not add up
    // over a drag and snapping acts on the whole movement.
    const Vector2 delta = cursor - m_dragStartMouse;
    const Ray ray = SelectionSystem::screenPointToRay(cursor, viewportSize, camera);
    switch (m_dragMode) {
    case GizmoMode::Scale:
        dragScale(delta, viewportSize, entity, camera);
        break;
    case GizmoMode::Rotate:
        dragRotate(ray, delta, entity);
        break;
    case GizmoMode::Translate:
        dragTranslate(ray, delta, viewportSize, entity, camera);
        break;
    }
}

// Projects the pivot and the tip of the grabbed handle to pixels and returns the direction and
// length between them. False for an empty view or when either point is not in front of the camera.
// A handle seen end-on still returns true with a tiny length, so callers also ask for more than 2
// pixels.
bool GizmoSystem::screenDirection(
    float handleLength, Camera* camera, const Vector2& viewportSize, Vector2& direction, float& length) const
{
    if (!camera || !(viewportSize.x > 0.0f) || !(viewportSize.y > 0.0f))
        return false;
    const Math::Matrix4x4 viewProjection = camera->getViewProjectionMatrix();
    auto project = [&](const Vector3& p, Vector2& screen) {
        const Vector4 clip = viewProjection * Vector4 {p.x, p.y, p.z, 1.0f};
        if (!(clip.w > 0.0f) || std::fabs(clip.w) < 1e-6f)
            return false;
        // Maps -1..1 to the view size: 0.5 on a view 1000 pixels wide lands on 750.
        screen = {(clip.x / clip.w * 0.5f + 0.5f) * viewportSize.x,
            (clip.y / clip.w * 0.5f + 0.5f) * viewportSize.y};
        return true;
    };
    Vector2 pivot, tip;
    if (!project(m_dragStartPivot, pivot)
        || !project(m_dragStartPivot + m_dragAxis * (m_dragStartGizmoScale * handleLength), tip))
        return false;
    const Vector2 v = tip - pivot;
    length = v.length();
    direction = length < 0.001f ? Vector2 {} : v / length;
    return true;
}

// Returns the value as it is when snapping is off or the step is too small to divide by.
float GizmoSystem::snap(float value, float step) const
{
    return m_snapEnabled && step > 1e-6f ? roundToStep(value, step) : value;
}

void GizmoSystem::dragScale(const Vector2& delta, const Vector2& viewportSize, Entity* entity, Camera* camera)
{
    const int handle = m_activeHandle;
    float x = delta.x + delta.y;
    if (handle == 7) {
        // Divides by the square root of 2, making the sum the distance along the screen diagonal:
        // a move of (100, 100) counts as about 141 pixels.
        x *= 0.70710677f;
    } else {
        Vector2 direction;
        float length = 0.0f;
        if (screenDirection(kScaleLength, camera, viewportSize, direction, length) && length > 2.0f)
            x = delta.dot(direction);
    }
    // The exponential keeps the factor above 0 and makes drags symmetric: 100 pixels double the
    // value, and the same way back halves it.
    const float factor = std::exp(x * kScalePerPixel);
    Vector3 value = m_dragStartValue;
    for (int axis = 0; axis < 3; ++axis) {
        if (handle != 7 && handle != axis + 1)
            continue;
        // The resulting size is snapped, not the factor, so dragged sizes land on multiples of the
        // step.
        value[axis] = snap(value[axis] * factor, m_scaleSnap);
    }
    // Snapping can round a small value to 0: 0.2 with a step of 0.5 does, and is lifted to
    // `kMinScale` here.
    for (int axis = 0; axis < 3; ++axis)
        value[axis] = std::max(value[axis], kMinScale);
    if (!Math::finite(value))
        return;

    if (!m_colliderDrag) {
        if (Transform* transform = entity->getTransform())
            transform->setLocalScale(value);
        return;
    }
    PhysicsCollider* collider = entity->getComponent<PhysicsCollider>();
    using Shape = PhysicsCollider::ShapeType;
    switch (collider->getShapeType()) {
    case Shape::Box:
    case Shape::Ramp:
        collider->setSize(value);
        break;
    case Shape::Sphere:
        // A sphere has one radius, so the value is read from the axis that was dragged; the other
        // two still hold the starting radius.
        collider->setRadius(handle == 2 ? value.y : (handle == 3 ? value.z : value.x));
        break;
    case Shape::Capsule:
        if (handle == 1 || handle == 7)
            collider->setRadius(value.x);
        if (handle == 2 || handle == 7)
            collider->setHeight(value.y);
        if (handle == 3)
            collider->setRadius(value.z);
        break;
    case Shape::Mesh:
        break;
    }
    // Runs after `setSize` because the offset depends on the new size. The centre is moved so that
    // the anchor stays where it was at mouse down: growing an unrotated ramp of scale 1 from 2 to
    // 4 in Z moves its centre 1 unit along +Z.
    ColliderGizmoPose pose;
    if (collider->getShapeType() == Shape::Ramp && m_dragPlaneValid
        && resolveColliderGizmoPose(entity, pose)) {
        const Vector3 offset
            = rampAnchorOffset(pose.rotation, entity->getTransform()->getScale(), collider->getSize());
        setColliderWorldCenter(entity, collider, m_dragStartPoint - offset);
    }
}

void GizmoSystem::dragRotate(const Ray& ray, const Vector2& delta, Entity* entity)
{
    float angle = (delta.x + delta.y) * kRotatePerPixel;
    Vector3 hit;
    if (m_dragPlaneValid && m_dragAxis.lengthSquared() > 1e-6f
        && intersectRayPlane(ray, m_dragStartPivot, m_dragPlaneNormal, hit)) {
        auto unitOrAxis
            = [&](const Vector3& v) { return v.lengthSquared() > 1e-6f ? v.normalized() : m_dragAxis; };
        const Vector3 s = unitOrAxis(m_dragStartPoint - m_dragStartPivot);
        const Vector3 c = unitOrAxis(hit - m_dragStartPivot);
        // Signed angle from the grabbed direction to the current one about the drag axis. About Z,
        // going from (1, 0, 0) to (0, 1, 0) gives atan2(1, 0), 90 degrees. Beyond half a turn the
        // sign flips, but the rotation is the same.
        angle = std::atan2(m_dragAxis.dot(s.cross(c)), std::clamp(s.dot(c), -1.0f, 1.0f));
    }
    angle = snap(angle, m_rotateSnap * kDegreesToRadians);
    const Vector3 axis = m_dragAxis.lengthSquared() > 0.0f ? m_dragAxis.normalized() : Vector3 {};
    // The turn is multiplied from the left because the drag axis is a world direction, and onto
    // the rotation at mouse down, so repeated drag events do not pile up.
    const Quaternion rotation
        = normalizedOrIdentity(Quaternion::FromAxisAngle(axis, angle) * m_dragStartRotation);
    if (!Math::finite(rotation))
        return;
    Transform* transform = entity->getTransform();
    if (!transform)
        return;
    if (!m_colliderDrag) {
        transform->setRotation(rotation);
        return;
    }
    // A collider stores its rotation relative to the entity and in degrees, so the entity's
    // rotation is taken off first.
    const Quaternion local = normalizedOrIdentity(transform->getRotation().inverse() * rotation);
    const Vector3 degrees = local.toEulerAngles() * kRadiansToDegrees;
    if (Math::finite(degrees))
        entity->getComponent<PhysicsCollider>()->setRotation(degrees);
}

void GizmoSystem::dragTranslate(
    const Ray& ray, const Vector2& delta, const Vector2& viewportSize, Entity* entity, Camera* camera)
{
    Vector3 move {};
    Vector3 hit;
    if (m_dragPlaneValid && intersectRayPlane(ray, m_dragStartPivot, m_dragPlaneNormal, hit)) {
        const Vector3 d = hit - m_dragStartPoint;
        // The distance moved is snapped, not the final position: starting at 0.1 with a step of
        // 0.5 leads to 0.6, not 0.5. A square handle snaps each of its two axes separately.
        move = m_dragAxis * snap(d.dot(m_dragAxis), m_translateSnap);
        if (m_dragAxis2.lengthSquared() > 1e-6f)
            move += m_dragAxis2 * snap(d.dot(m_dragAxis2), m_translateSnap);
    } else if (m_dragAxis.lengthSquared() > 1e-6f) {
        Vector2 direction;
        float length = 0.0f;
        if (screenDirection(kArrowLength, camera, viewportSize, direction, length) && length > 2.0f) {
            // Without a point on the plane, pixels along the handle are converted through its
            // known size: at scale 1 a 1.5 unit arrow that is 75 pixels long turns 50 pixels into
            // 1 unit. Requiring more than 2 pixels keeps a foreshortened handle from causing huge
            // jumps.
            const float along = delta.dot(direction) * (m_dragStartGizmoScale * kArrowLength / length);
            move = m_dragAxis * snap(along, m_translateSnap);
        }
    }
    const Vector3 target = m_dragStartValue + move;
    if (!Math::finite(target))
        return;
    if (m_colliderDrag) {
        setColliderWorldCenter(entity, entity->getComponent<PhysicsCollider>(), target);
        return;
    }
    Transform* transform = entity->getTransform();
    if (!transform)
        return;
    Vector3 local = target;
    // The target is a world position, while the transform stores one relative to its parent.
    if (const Transform* parent = transform->getParent())
        local = parent->getWorldMatrix().inversed().transformPoint(target);
    if (Math::finite(local))
        transform->setLocalPosition(local);
}

void GizmoSystem::handleMouseUp()
{
    // Recorded only while the dragged entity is still alive in the active scene, where undo looks for it.
    Scene* scene = SceneManager::getInstance().getActiveScene();
    // Collider drags are not recorded, because a history entry holds only the entity's transform.
    if (m_dragging && m_dragEntity && !m_colliderDrag && scene
        && scene->findEntity(m_dragEntityId) == m_dragEntity && !m_dragEntity->isDestroyed()) {
        const TransformSnapshot after = captureTransform(m_dragEntity);
        // A click without movement adds no entry and leaves the redo stack intact. A real change
        // clears redo, since those entries followed from a state that no longer exists.
        if (!snapshotsEqual(after, m_dragStartTransform)) {
            m_undoStack.push_back({m_dragEntity->getUUIDString(), m_dragStartTransform, after});
            while (m_undoStack.size() > kMaxHistoryEntries)
                m_undoStack.pop_front();
            m_redoStack.clear();
        }
    }
    m_dragEntity = nullptr;
    m_colliderDrag = false;
    m_dragging = false;
    m_activeHandle = 0;
}

// Transform history.

GizmoSystem::TransformSnapshot GizmoSystem::captureTransform(Entity* entity)
{
    TransformSnapshot snapshot;
    if (const Transform* transform = entity ? entity->getTransform() : nullptr) {
        snapshot.position = transform->getLocalPosition();
        snapshot.rotation = transform->getLocalRotation();
        snapshot.scale = transform->getLocalScale();
    }
    return snapshot;
}

bool GizmoSystem::snapshotsEqual(const TransformSnapshot& a, const TransformSnapshot& b)
{
    return a.position == b.position && a.rotation == b.rotation && a.scale == b.scale;
}

// Finds the entity by its UUID text in the active scene, so an entry can outlive its entity.
// False, with nothing changed, when the id does not parse or the entity is gone, destroyed or
// without a transform.
bool GizmoSystem::applyTransformSnapshot(const TransformHistoryEntry& entry, bool useBefore)
{
    Scene* scene = SceneManager::getInstance().getActiveScene();
    UUID id(0);
    if (!scene || !UUID::TryParse(entry.entityId, id))
        return false;
    Entity* entity = scene->findEntity(id);
    Transform* transform = entity && !entity->isDestroyed() ? entity->getTransform() : nullptr;
    if (!transform)
        return false;
    const TransformSnapshot& s = useBefore ? entry.before : entry.after;
    transform->setLocalPosition(s.position);
    transform->markDirty();
    transform->setLocalRotation(s.rotation);
    transform->setLocalScale(s.scale);
    transform->markDirty();
    return true;
}

// An entry that can no longer be applied is dropped and the next older one is tried, so one call
// undoes at most one change. False means that nothing was left to undo.
bool GizmoSystem::undoLastTransform()
{
    while (!m_undoStack.empty()) {
        TransformHistoryEntry entry = std::move(m_undoStack.back());
        m_undoStack.pop_back();
        if (applyTransformSnapshot(entry, true)) {
            m_redoStack.push_back(std::move(entry));
            return true;
        }
    }
    return false;
}

bool GizmoSystem::redoLastTransform()
{
    while (!m_redoStack.empty()) {
        TransformHistoryEntry entry = std::move(m_redoStack.back());
        m_redoStack.pop_back();
        if (applyTransformSnapshot(entry, false)) {
            // No size limit is needed here: redo entries come from the undo stack, and recording a
            // new drag clears them, so both stacks together stay within the limit.
            m_undoStack.push_back(std::move(entry));
            return true;
        }
    }
    return false;
}

void GizmoSystem::clearTransformHistory()
{
    // With the entity forgotten, the mouse-up of a drag still in progress records nothing into the
    // emptied history.
    m_dragEntity = nullptr;
    m_colliderDrag = false;
    m_undoStack.clear();
    m_redoStack.clear();
}

} // namespace Solvarin
