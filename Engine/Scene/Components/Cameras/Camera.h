#pragma once

#include "Scene/Component.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"

#include <cstdint>

namespace Solvarin {

/// Lens, clip planes, viewport and clear settings of a view; the view comes
/// from its entity's transform. Depth maps to 0 at near and 1 at far.
class Camera : public Component {
    SOLVARIN_COMPONENT_TYPE(Camera)

public:
    enum class ProjectionType : int32_t { Perspective = 0, Orthographic = 1 };

    /// Camera the game view renders with; may be null. Not owning.
    static Camera* s_MainCamera;

    /// Slot a game module's camera filter is copied into by the module view
    /// services; all zero when none is applied. The camera never reads it. The
    /// handles are kept as raw bytes so the scene layer needs no module types.
    struct ModuleFilterSlot {
        /// The module's 72-byte filter record, size and version words included.
        uint8_t filter[72] {};
        /// Component handles of the filter's source and of its optional holder (16 bytes each).
        uint64_t source[2] {};
        uint64_t holder[2] {};
        /// Drawn from a process-wide counter when applied; never 0 then.
        uint64_t revision = 0;
        /// Always zero in the slot; the active word of a state read back is computed.
        uint64_t reserved = 0;
        bool isApplied() const { return revision != 0; }
    };
    static_assert(sizeof(ModuleFilterSlot) == 120, "module filter slot layout");

    Camera() = default;
    /// Clears `s_MainCamera` and the runtime override when they name this camera.
    ~Camera() override;

    /// Becomes the main camera when there is none.
    void OnCreate() override;
    /// Hides this camera from searches, hands the runtime override (and in the
    /// game view the main camera) to the preferred game camera, and clears
    /// `s_MainCamera` when it still names this camera.
    void OnDestroy() override;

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
    /// Look-at view from the entity's world position and rotation (scale
    /// ignored); identity without an entity.
    Math::Matrix4x4 getViewMatrix() const;
    /// Projection · view.
    Math::Matrix4x4 getViewProjectionMatrix() const;
    /// World point to (x, y) in 0..1 across the whole view (y down) and z the
    /// 0..1 depth. The viewport rectangle is not applied.
    Math::Vector3 worldToScreenPoint(const Math::Vector3& world) const;
    /// Inverse of `worldToScreenPoint`; (0, 0, 0) when the point has no finite
    /// preimage (w = 0).
    Math::Vector3 screenToWorldPoint(const Math::Vector3& screen) const;

    ModuleFilterSlot& getModuleFilter() { return m_moduleFilter; }
    const ModuleFilterSlot& getModuleFilter() const { return m_moduleFilter; }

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
    ModuleFilterSlot m_moduleFilter;
    mutable Math::Matrix4x4 m_projectionMatrix;
    mutable bool m_projectionDirty = true;
};

} // namespace Solvarin
