#pragma once

#include "Core/Component.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector4.h"

namespace Solvarin {

/// Lens, clip planes, viewport and clear settings of a view; the view comes
/// from its entity's transform. Depth maps to 0 at near and 1 at far.
class Camera : public Component {
    SOLVARIN_COMPONENT_TYPE(Camera)

public:
    enum class ProjectionType : int32_t { Perspective = 0, Orthographic = 1 };

    /// Camera the game view renders with; may be null. Not owning.
    static Camera* s_MainCamera;

    Camera() = default;
    /// Clears `s_MainCamera` and the scene manager's runtime override when they name this camera.
    ~Camera() override;

    ProjectionType getProjectionType() const { return m_projectionType; }
    float getFieldOfView() const { return m_fieldOfView; }
    float getOrthographicSize() const { return m_orthographicSize; }
    float getNearClip() const { return m_nearClip; }
    float getFarClip() const { return m_farClip; }
    float getAspectRatio() const { return m_aspectRatio; }
    const Math::Vector4& getViewport() const { return m_viewport; }
    const Math::Vector4& getClearColor() const { return m_clearColor; }
    bool getClearDepth() const { return m_clearDepth; }
    bool isEditorCamera() const { return m_editorCamera; }

    // Each setter marks the projection dirty only when the value changes.
    void setProjectionType(ProjectionType type);
    /// Vertical field of view in radians.
    void setFieldOfView(float radians);
    void setOrthographicSize(float size);
    void setNearClip(float nearClip);
    void setFarClip(float farClip);
    void setAspectRatio(float aspect);
    /// Normalized x, y, width, height; the projection is not affected.
    void setViewport(const Math::Vector4& viewport) { m_viewport = viewport; }
    void setClearColor(const Math::Vector4& color) { m_clearColor = color; }
    void setClearDepth(bool clear) { m_clearDepth = clear; }
    void setEditorCamera(bool editorCamera) { m_editorCamera = editorCamera; }

    bool isProjectionDirty() const { return m_projectionDirty; }
    /// Cached projection, rebuilt when dirty.
    const Math::Matrix4x4& getProjectionMatrix() const;
    void updateProjectionMatrix() const;
    /// Inverse of the entity's world placement (position and rotation); identity
    /// without an entity.
    Math::Matrix4x4 getViewMatrix() const;
    /// Projection · view.
    Math::Matrix4x4 getViewProjectionMatrix() const;

private:
    ProjectionType m_projectionType = ProjectionType::Perspective;
    float m_fieldOfView = 1.0471976f;
    float m_orthographicSize = 5.0f;
    float m_nearClip = 0.1f;
    float m_farClip = 1000.0f;
    float m_aspectRatio = 1.7777778f;
    Math::Vector4 m_viewport {0.0f, 0.0f, 1.0f, 1.0f};
    Math::Vector4 m_clearColor {0.1f, 0.1f, 0.15f, 1.0f};
    bool m_clearDepth = true;
    bool m_editorCamera = false;
    mutable Math::Matrix4x4 m_projectionMatrix;
    mutable bool m_projectionDirty = true;
};

} // namespace Solvarin
