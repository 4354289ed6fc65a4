/*
 * Turns a camera's lens settings and its entity's transform into projection and view matrices, and
 * maps points between world and screen through their product. The projection is cached: a setter
 * that changes a value raises a dirty flag, and the next read rebuilds the matrix. The view is
 * worked out anew on each call, so it follows the transform with no flag to maintain. Creation and
 * destruction also keep the shared main camera pointer from naming a camera that is gone.
 */
#include "Scene/Components/Cameras/Camera.h"

#include "Scene/Entity.h"
#include "Scene/Transform.h"
#include "Scene/SceneManager.h"

#include <cmath>

namespace Solvarin {

Camera* Camera::s_MainCamera = nullptr;

Camera::~Camera()
{
    // Without OnDestroy the scene may be half torn down: drop the references
    // but do not search it for a replacement.
    if (s_MainCamera == this)
        s_MainCamera = nullptr;
    SceneManager::cameraDestroyed(this, false);
}

void Camera::OnCreate()
{
    if (!s_MainCamera)
        s_MainCamera = this;
}

void Camera::OnDestroy()
{
    // Flagged first so the replacement search cannot pick this camera again.
    markDestroyed();
    SceneManager::cameraDestroyed(this, true);
    // Checked after the handover because that may already have moved the main camera on; a
    // replacement must not be wiped.
    if (s_MainCamera == this)
        s_MainCamera = nullptr;
}

void Camera::setProjectionType(ProjectionType type)
{
    if (type != m_projectionType) {
        m_projectionType = type;
        m_projectionDirty = true;
    }
}

void Camera::setFieldOfView(float radians)
{
    if (radians != m_fieldOfView) {
        m_fieldOfView = radians;
        m_projectionDirty = true;
    }
}

void Camera::setOrthographicSize(float size)
{
    if (size != m_orthographicSize) {
        m_orthographicSize = size;
        m_projectionDirty = true;
    }
}

void Camera::setNearClip(float nearClip)
{
    if (nearClip != m_nearClip) {
        m_nearClip = nearClip;
        m_projectionDirty = true;
    }
}

void Camera::setFarClip(float farClip)
{
    if (farClip != m_farClip) {
        m_farClip = farClip;
        m_projectionDirty = true;
    }
}

void Camera::setAspectRatio(float aspect)
{
    if (aspect != m_aspectRatio) {
        m_aspectRatio = aspect;
        m_projectionDirty = true;
    }
}

const Math::Matrix4x4& Camera::getProjectionMatrix() const
{
    if (m_projectionDirty)
        updateProjectionMatrix();
    return m_projectionMatrix;
}

void Camera::updateProjectionMatrix() const
{
    Math::Matrix4x4 m = Math::Matrix4x4::Zero;
    const float n = m_nearClip, f = m_farClip;
    if (m_projectionType == ProjectionType::Perspective) {
        const float t = std::tan(m_fieldOfView * 0.5f);
        m(0, 0) = 1.0f / (m_aspectRatio * t);
        m(1, 1) = 1.0f / t;
        // With the -1 in the bottom row, w becomes -z. A point at z = -n gets depth (-f·n + n·f) /
        // (n - f) = 0, and one at z = -f gets f, which divided by w = f is 1.
        m(2, 2) = f / (n - f);
        m(2, 3) = n * f / (n - f);
        m(3, 2) = -1.0f;
    } else {
        // The size is half the visible height: at 5, y from -5 to 5 fills the view. No perspective
        // divide happens, as w stays 1.
        const float s = m_orthographicSize;
        m(0, 0) = 1.0f / (s * m_aspectRatio);
        m(1, 1) = 1.0f / s;
        m(2, 2) = 1.0f / (n - f);
        m(2, 3) = n / (n - f);
        m(3, 3) = 1.0f;
    }
    m_projectionMatrix = m;
    m_projectionDirty = false;
}

Math::Matrix4x4 Camera::getViewMatrix() const
{
    const Entity* entity = getEntity();
    const Transform* t = entity ? entity->getTransform() : nullptr;
    if (!t)
        return Math::Matrix4x4::Identity;
    const Math::Vector3 eye = t->getPosition();
    const Math::Quaternion rotation = t->getRotation();
    const Math::Vector3 forward = rotation * Math::Vector3::Forward;
    const Math::Vector3 up = rotation * Math::Vector3::Up;
    const Math::Vector3 f = ((eye + forward) - eye).normalized();
    // `up` is turned by the same rotation as `forward`, so the two stay perpendicular and this
    // cross product does not collapse when looking straight up or down.
    const Math::Vector3 s = f.cross(up).normalized();
    const Math::Vector3 u = s.cross(f);
    Math::Matrix4x4 m = Math::Matrix4x4::Identity;
    // The negated forward puts points ahead at negative z, which the projection rows rely on.
    const Math::Vector3 rows[3] = {s, u, -f};
    for (int r = 0; r < 3; ++r) {
        m(r, 0) = rows[r].x;
        m(r, 1) = rows[r].y;
        m(r, 2) = rows[r].z;
        // Moves the eye to the origin of view space.
        m(r, 3) = -rows[r].dot(eye);
    }
    return m;
}

Math::Matrix4x4 Camera::getViewProjectionMatrix() const
{
    return getProjectionMatrix() * getViewMatrix();
}

Math::Vector3 Camera::worldToScreenPoint(const Math::Vector3& world) const
{
    const Math::Vector4 c = getViewProjectionMatrix() * Math::Vector4(world, 1.0f);
    // A point with w = 0 cannot be divided and keeps its clip coordinates.
    const Math::Vector3 n = c.w == 0.0f ? c.xyz() : c.xyz() / c.w;
    // Flips y: a clip y of 1 (top) becomes 0, and -1 becomes 1.
    return {(n.x + 1.0f) * 0.5f, (1.0f - n.y) * 0.5f, n.z};
}

Math::Vector3 Camera::screenToWorldPoint(const Math::Vector3& screen) const
{
    const Math::Vector4 n {2.0f * screen.x - 1.0f, 2.0f * (1.0f - screen.y) - 1.0f, screen.z, 1.0f};
    const Math::Vector4 h = getViewProjectionMatrix().inversed() * n;
    if (h.w == 0.0f)
        return Math::Vector3::Zero;
    return h.xyz() / h.w;
}

} // namespace Solvarin
