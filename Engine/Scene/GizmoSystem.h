#pragma once

#include "Core/Math/Vector2.h"

#include <cstdint>
#include <vector>

namespace Solvarin {

class Camera;
class DebugDraw;
class Entity;

/// Handle mode of the transform gizmo.
enum class GizmoMode : int32_t { Translate = 0, Rotate = 1, Scale = 2 };
/// Axes the gizmo works in.
enum class GizmoSpace : int32_t { World = 0, Local = 1 };

/// The scene view's transform gizmo, selection boxes and collider outlines,
/// drawn through a `DebugDraw`. Created by the engine; scene execution thread only.
class GizmoSystem {
public:
    /// Takes the debug drawing target (not owned; may be null) and the mode and space to start with.
    void initialize(DebugDraw* debugDraw, GizmoMode mode, GizmoSpace space);
    DebugDraw* getDebugDraw() const { return m_debugDraw; }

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
    /// The current drag edits a collider.
    bool isColliderDrag() const { return m_colliderDrag; }
    /// The collider gizmo is on and the entity has a collider other than a mesh collider.
    bool isColliderEditTarget(Entity* entity) const;
    /// Grabs the handle under the cursor (view units, y up), if any.
    void handleMouseDown(const Math::Vector2& point, const Math::Vector2& viewSize, Entity* entity, Camera* camera);
    /// Moves the grabbed handle while dragging.
    void handleMouseDrag(const Math::Vector2& point, const Math::Vector2& viewSize, Entity* entity, Camera* camera);
    /// Ends the drag.
    void handleMouseUp();
    /// Clears the drag target and the collider-drag flag.
    void clearTransformHistory();

    /// Wire box around the entity (unit box in its world frame).
    void drawSelectionBox(Entity* entity);
    /// Three axis handles at the entity, sized to stay constant on screen.
    void drawGizmo(Entity* entity, Camera* camera, const Math::Vector2& viewportSize);
    /// Green wire box of each entity's `PhysicsCollider` in the entity's world
    /// frame; null entities and entities without a collider or transform are skipped.
    static void drawColliders(DebugDraw& draw, const std::vector<Entity*>& entities);

private:
    DebugDraw* m_debugDraw = nullptr;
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
