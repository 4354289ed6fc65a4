#pragma once

#include "Core/Math/Vector2.h"

#include <cstdint>

namespace Solvarin {

class Camera;
class DebugRenderer;
class Entity;

/// Handle mode of the transform gizmo.
enum class GizmoMode : int32_t { Translate = 0, Rotate = 1, Scale = 2 };
/// Axes the gizmo works in.
enum class GizmoSpace : int32_t { World = 0, Local = 1 };

/// The scene view's transform gizmo and selection boxes, drawn through the
/// debug line renderer. Created by the engine; scene execution thread only.
class GizmoSystem {
public:
    /// Takes the debug renderer (not owned; may be null) and the mode and space to start with.
    void initialize(DebugRenderer* debugRenderer, GizmoMode mode, GizmoSpace space);
    DebugRenderer* getDebugRenderer() const { return m_debugRenderer; }

    GizmoMode getMode() const { return m_mode; }
    void setMode(GizmoMode mode) { m_mode = mode; }
    GizmoSpace getSpace() const { return m_space; }
    void setSpace(GizmoSpace space) { m_space = space; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isColliderGizmo() const { return m_colliderGizmo; }
    void setColliderGizmo(bool on) { m_colliderGizmo = on; }
    bool isSnapping() const { return m_snapping; }
    void setSnapping(bool on) { m_snapping = on; }
    /// A handle drag is in progress.
    bool isDragging() const { return m_dragging; }
    Entity* getDragTarget() const { return m_dragTarget; }
    /// Clears the drag target and the collider-drag flag.
    void clearTransformHistory();

    /// Wire box around the entity (unit box in its world frame).
    void drawSelectionBox(Entity* entity);
    /// Three axis handles at the entity, sized to stay constant on screen.
    void drawGizmo(Entity* entity, Camera* camera, const Math::Vector2& viewportSize);

private:
    DebugRenderer* m_debugRenderer = nullptr;
    GizmoMode m_mode = GizmoMode::Translate;
    GizmoSpace m_space = GizmoSpace::World;
    bool m_enabled = true;
    bool m_colliderGizmo = false;
    bool m_snapping = false;
    bool m_dragging = false;
    bool m_colliderDrag = false;
    Entity* m_dragTarget = nullptr;
};

} // namespace Solvarin
