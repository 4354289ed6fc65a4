#pragma once

#include "Core/Math/Quaternion.h"
#include "Core/Math/Ray.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"
#include "Core/UUID.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace Solvarin {

class Camera;
class DebugDraw;
class Entity;
class MeshRenderer;

/// Handle mode of the transform gizmo.
enum class GizmoMode : int32_t { Translate = 0, Rotate = 1, Scale = 2 };
/// Axes the gizmo works in.
enum class GizmoSpace : int32_t { World = 0, Local = 1 };

/// The scene view's transform gizmo: translate, rotate and scale handles kept at a constant size on screen,
/// selection boxes and mesh wireframes, handle hit tests, handle drags that edit the entity's transform (or,
/// with collider editing, its collider), and the gizmo's own list of transform changes. Handle numbers: 1 to
/// 3 the X, Y, Z arrow, ring or cube; 4 to 6 the XY, YZ, XZ squares; 7 the view ring or the centre cube; 0
/// none. Created by the engine; scene execution thread only.
class GizmoSystem {
public:
    /// An entity's local transform.
    struct TransformSnapshot {
        Math::Vector3 position {};
        Math::Quaternion rotation = Math::Quaternion::Identity;
        Math::Vector3 scale = Math::Vector3::One;
    };
    /// One recorded drag: the entity's UUID text and its local transform before and after.
    struct TransformHistoryEntry {
        std::string entityId;
        TransformSnapshot before;
        TransformSnapshot after;
    };
    /// Entries the undo list keeps; the oldest goes first.
    static constexpr size_t kMaxHistoryEntries = 128;

    /// Takes the debug drawing target (not owned; may be null: nothing is drawn).
    void initialize(DebugDraw* debugDraw);
    /// The same, with the mode and space to start with.
    void initialize(DebugDraw* debugDraw, GizmoMode mode, GizmoSpace space);
    DebugDraw* getDebugDraw() const { return m_debugDraw; }
    void hideGizmoMesh() { }

    // Settings.
    GizmoMode getMode() const { return m_mode; }
    void setMode(GizmoMode mode) { m_mode = mode; }
    GizmoSpace getSpace() const { return m_space; }
    void setSpace(GizmoSpace space) { m_space = space; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    /// Collider editing: the gizmo sits on the entity's collider and drags edit it.
    bool isColliderGizmo() const { return m_colliderEditEnabled; }
    void setColliderGizmo(bool on) { m_colliderEditEnabled = on; }
    bool isSnapping() const { return m_snapEnabled; }
    void setSnapping(bool on) { m_snapEnabled = on; }
    float getGizmoSize() const { return m_gizmoSize; }
    void setGizmoSize(float pixels) { m_gizmoSize = pixels; }
    float getTranslateSnap() const { return m_translateSnap; }
    void setTranslateSnap(float units) { m_translateSnap = units; }
    float getRotateSnap() const { return m_rotateSnap; }
    void setRotateSnap(float degrees) { m_rotateSnap = degrees; }
    float getScaleSnap() const { return m_scaleSnap; }
    void setScaleSnap(float step) { m_scaleSnap = step; }

    // Drag state.
    bool isDragging() const { return m_dragging; }
    /// The current drag edits a collider.
    bool isColliderDrag() const { return m_colliderDrag; }
    int getActiveHandle() const { return m_activeHandle; }
    Entity* getDragEntity() const { return m_dragEntity; }

    /// Non-null, collider editing on and a collider whose shape is not a mesh: a drag edits the collider.
    bool isColliderEditTarget(Entity* entity) const;
    /// World units per gizmo unit: 1 without a camera, its entity or a viewport height; otherwise the size
    /// that makes `gizmoSize` pixels of 1.5 units, never below 1e-4.
    float calculateGizmoScale(
        const Math::Vector3& position, Camera* camera, const Math::Vector2& viewportSize) const;

    // Drawing.
    void drawGizmo(Entity* entity, Camera* camera, const Math::Vector2& viewportSize);
    void drawTranslateGizmo(
        const Math::Vector3& position, const Math::Quaternion& orientation, float scale, Camera* camera);
    void drawRotateGizmo(
        const Math::Vector3& position, const Math::Quaternion& orientation, float scale, Camera* camera);
    void drawScaleGizmo(
        const Math::Vector3& position, const Math::Quaternion& orientation, float scale, Camera* camera);
    /// Solid shaft and cone of total length `length`.
    void drawArrow(const Math::Vector3& start, const Math::Vector3& direction, float length,
        const Math::Vector4& color, bool highlighted);
    /// A ring as a torus around `normal`.
    void drawCircle(const Math::Vector3& center, const Math::Vector3& normal, float radius,
        const Math::Vector4& color, bool highlighted);
    /// World-aligned solid cube of half-size `halfSize` with a wire outline; `direction` is not used.
    void drawScaleBox(const Math::Vector3& center, const Math::Vector3& direction, float halfSize,
        const Math::Vector4& color, bool highlighted);
    /// Mesh wireframe, or a slightly grown bounds box for entities without a mesh.
    void drawSelectionBox(Entity* entity);
    void drawMeshWire(Entity* entity, MeshRenderer* meshRenderer, const Math::Vector4& color);

    // Hit tests: the handle number under the ray, 0 for none; ties go to the lower number.
    int hitTestTranslateGizmo(const Ray& ray, const Math::Vector3& position,
        const Math::Quaternion& orientation, float scale) const;
    int hitTestRotateGizmo(const Ray& ray, const Math::Vector3& position, const Math::Quaternion& orientation,
        float scale, Camera* camera) const;
    int hitTestScaleGizmo(const Ray& ray, const Math::Vector3& position, const Math::Quaternion& orientation,
        float scale) const;
    /// Distance between the ray and the segment start-end.
    float rayToLineDistance(const Ray& ray, const Math::Vector3& start, const Math::Vector3& end) const;
    /// Distance from the ray's crossing of the circle's plane to the circle; the largest float when the ray
    /// runs along the plane or the plane lies behind it.
    float rayToCircleDistance(
        const Ray& ray, const Math::Vector3& center, const Math::Vector3& normal, float radius) const;

    // Dragging (cursor and viewport in pixels).
    void handleMouseDown(
        const Math::Vector2& cursor, const Math::Vector2& viewportSize, Entity* entity, Camera* camera);
    void handleMouseDrag(
        const Math::Vector2& cursor, const Math::Vector2& viewportSize, Entity* entity, Camera* camera);
    /// Ends the drag; an entity drag that changed the transform is recorded when the entity is still in the
    /// active scene.
    void handleMouseUp();

    // Transform history.
    static TransformSnapshot captureTransform(Entity* entity);
    static bool snapshotsEqual(const TransformSnapshot& a, const TransformSnapshot& b);
    /// Applies the entry's before (or after) snapshot to its entity in the active scene; false without one.
    static bool applyTransformSnapshot(const TransformHistoryEntry& entry, bool useBefore);
    /// Undoes the newest entry whose entity still exists, dropping the ones whose entity is gone.
    bool undoLastTransform();
    bool redoLastTransform();
    /// Ends any drag target and empties both lists.
    void clearTransformHistory();
    const std::deque<TransformHistoryEntry>& getUndoStack() const { return m_undoStack; }
    const std::deque<TransformHistoryEntry>& getRedoStack() const { return m_redoStack; }

    const Math::Vector4& getHighlightColor() const { return m_highlightColor; }

private:
    struct Placement {
        Math::Vector3 position;
        Math::Quaternion rotation;
        Math::Quaternion orientation;
        float scale = 1.0f;
        bool onCollider = false;
    };
    Placement place(Entity* entity, Camera* camera, const Math::Vector2& viewportSize) const;
    /// The handle's tip direction on screen in pixels (unit, or zero when shorter than 0.001); false when
    /// the projection is unusable.
    bool screenDirection(float handleLength, Camera* camera, const Math::Vector2& viewportSize,
        Math::Vector2& direction, float& length) const;
    void dragScale(
        const Math::Vector2& delta, const Math::Vector2& viewportSize, Entity* entity, Camera* camera);
    void dragRotate(const Ray& ray, const Math::Vector2& delta, Entity* entity);
    void dragTranslate(const Ray& ray, const Math::Vector2& delta, const Math::Vector2& viewportSize,
        Entity* entity, Camera* camera);
    float snap(float value, float step) const;

    DebugDraw* m_debugDraw = nullptr;
    GizmoMode m_mode = GizmoMode::Translate;
    GizmoSpace m_space = GizmoSpace::World;
    bool m_enabled = true;
    bool m_colliderEditEnabled = false;
    float m_gizmoSize = 100.0f;
    bool m_snapEnabled = false;
    float m_translateSnap = 0.5f;
    float m_rotateSnap = 15.0f;
    float m_scaleSnap = 0.1f;

    bool m_dragging = false;
    /// The mode the press was made in; later steps follow it even when the mode changes mid-drag.
    GizmoMode m_dragMode = GizmoMode::Translate;
    int m_activeHandle = 0;
    Math::Vector3 m_dragStartPivot {};
    Math::Vector3 m_dragStartValue {};
    Math::Quaternion m_dragStartRotation = Math::Quaternion::Identity;
    Math::Quaternion m_dragStartOrientation = Math::Quaternion::Identity;
    Math::Vector3 m_dragAxis {};
    Math::Vector3 m_dragAxis2 {};
    Math::Vector3 m_dragPlaneNormal {};
    Math::Vector3 m_dragStartPoint {};
    Math::Vector2 m_dragStartMouse {};
    float m_dragStartGizmoScale = 1.0f;
    bool m_dragPlaneValid = false;
    Entity* m_dragEntity = nullptr;
    UUID m_dragEntityId {0};
    bool m_colliderDrag = false;
    TransformSnapshot m_dragStartTransform;
    std::deque<TransformHistoryEntry> m_undoStack;
    std::deque<TransformHistoryEntry> m_redoStack;

    Math::Vector4 m_axisColorX {1.0f, 0.2f, 0.2f, 1.0f};
    Math::Vector4 m_axisColorY {0.2f, 1.0f, 0.2f, 1.0f};
    Math::Vector4 m_axisColorZ {0.2f, 0.4f, 1.0f, 1.0f};
    Math::Vector4 m_highlightColor {1.0f, 1.0f, 0.0f, 1.0f};
};

} // namespace Solvarin
