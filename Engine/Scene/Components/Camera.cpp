/*
 * Supplies a camera's view and projection matrices. Setters only mark the projection dirty when a
 * value really changes, and the next getProjectionMatrix call rebuilds it, so several changes cost
 * one rebuild. The view matrix is not cached: it is derived from the entity's transform on each
 * call and so follows movement without any notification.
 */
#include "Scene/Components/Camera.h"

#include "Core/Entity.h"
#include "Core/Transform.h"
#include "Scene/SceneManager.h"

#include <cmath>

namespace Solvarin {

Camera* Camera::s_MainCamera = nullptr;

Camera::~Camera()
{
    // Clears the shared pointer only if it names this camera, so that it does not dangle and
    // another main camera stays set.
    if (s_MainCamera == this)
        s_MainCamera = nullptr;
    SceneManager::cameraDestroyed(this);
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

// Const because it only refreshes the cached matrix and its flag. Both projections look down
// negative z and map near to depth 0 and far to 1. They divide by n - f, by the aspect ratio and
// by the tangent or size, so equal clip planes or a zero there give no finite matrix.
void Camera::updateProjectionMatrix() const
{
    Math::Matrix4x4 m = Math::Matrix4x4::Zero;
    const float n = m_nearClip, f = m_farClip;
    if (m_projectionType == ProjectionType::Perspective) {
        const float t = std::tan(m_fieldOfView * 0.5f);
        m(0, 0) = 1.0f / (m_aspectRatio * t);
        m(1, 1) = 1.0f / t;
        m(2, 2) = f / (n - f);
        m(2, 3) = n * f / (n - f);
        // Puts -z into w for the perspective divide. With n = 1 and f = 3, z = -3 gives 4.5 - 1.5
        // = 3 over w = 3, which is depth 1.
        m(3, 2) = -1.0f;
    } else {
        // Half the visible height: y = s lands on clip 1.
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
    if (!entity || !entity->getTransform())
        return Math::Matrix4x4::Identity;
    const Transform* t = entity->getTransform();
    // Unit scale keeps the entity's own scale from stretching the view.
    return Math::Matrix4x4::TRS(t->getPosition(), t->getRotation(), Math::Vector3::One).inversedAffine();
}

Math::Matrix4x4 Camera::getViewProjectionMatrix() const
{
    return getProjectionMatrix() * getViewMatrix();
}

} // namespace Solvarin
