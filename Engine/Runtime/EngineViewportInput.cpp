/*
 * Feeds host keyboard and mouse events to the input state and the module UI, and runs mouse
 * editing in the scene view. A press goes to a running ramp fit first, then to the gizmo, and last
 * to entity picking. A gizmo press opens a history transaction that the release commits, so press,
 * drag and release must arrive in that order. The ramp fit instead collects two clicked points and
 * turns them into collider size, rotation and centre within one transaction.
 */
#include "Runtime/Engine.h"

#include "Core/Math/Finite.h"
#include "Core/Math/Quaternion.h"
#include "UI/ModuleServices/ModuleUI.h"
#include "Runtime/EditorGeometry.h"
#include "Runtime/HostKeyCodes.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Entity.h"
#include "Scene/GizmoSystem.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/SelectionSystem.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"

#include <cmath>
#include <limits>

namespace Solvarin {
namespace {

/// The view's pick ray; the zero ray for a view size that is not positive,
/// a point that is not finite, or no camera.
Ray pickRay(float x, float y, float width, float height, Camera* camera)
{
    return SelectionSystem::screenPointToRay({x, y}, {width, height}, camera);
}

bool editingSceneView()
{
    const SceneManager& manager = SceneManager::getInstance();
    return manager.getViewMode() == SceneManager::ViewMode::Scene && !manager.isPlaying();
}

// The first selected entity is the one the gizmo acts on, even when several are selected.
Entity* primarySelection()
{
    const auto& selection = SelectionSystem::s_selectedEntities;
    return selection.empty() ? nullptr : selection.front();
}

PhysicsCollider* rampCollider(Entity* entity)
{
    PhysicsCollider* collider = entity ? entity->getComponent<PhysicsCollider>() : nullptr;
    return collider && collider->getShapeType() == PhysicsCollider::ShapeType::Ramp ? collider : nullptr;
}

} // namespace

// Keys, text and plain mouse state ---------------------------------------------

void Engine::handleTextInput(const std::string& text)
{
    ModuleUI::textInput(text.c_str());
}

void Engine::handleKeyDown(unsigned short macKeyCode)
{
    // Stays unset until the lookup succeeds, so unmapped host codes must return before it is used.
    // A mapped key goes both to the polled input state and to the module UI.
    KeyCode key;
    if (!HostKeyCodes::toKeyCode(macKeyCode, key))
        return;
    InputManager::getInstance().setKeyPressed(key, true);
    ModuleUI::keyInput(key, true);
}

void Engine::handleKeyUp(unsigned short macKeyCode)
{
    KeyCode key;
    if (!HostKeyCodes::toKeyCode(macKeyCode, key))
        return;
    InputManager::getInstance().setKeyPressed(key, false);
    ModuleUI::keyInput(key, false);
}

void Engine::handleMouseMove(float dx, float dy)
{
    InputManager& input = InputManager::getInstance();
    // Setting the delta clears the gamepad flag once either component passes 0.001.
    input.setMouseDelta(input.getMouseDelta() + Math::Vector2(dx, dy));
}

void Engine::handleMousePosition(float x, float y)
{
    InputManager::getInstance().setMousePosition({x, y});
}

void Engine::handleMouseScroll(float delta)
{
    // Replaces the stored value, whereas mouse movement above is added up.
    InputManager::getInstance().setMouseScrollDelta(delta);
}

void Engine::handleMouseButton(int button, bool pressed)
{
    // Keeps the cast below within the three button values 0 to 2.
    if (button < 0 || button > 2)
        return;
    InputManager::getInstance().setMouseButtonPressed(static_cast<MouseButton>(button), pressed);
}

// Scene view -------------------------------------------------------------------

void Engine::handleMouseClick(float x, float y, float width, float height, bool additive)
{
    SceneManager& manager = SceneManager::getInstance();
    Scene* scene = manager.getActiveScene();
    Camera* camera = Camera::s_MainCamera;
    if (!editingSceneView() || !scene || !camera)
        return;

    // A running fit takes the whole press: the mouse-down flag stays unset, so the drag handler
    // ignores the movement, and the selection does not change.
    if (m_rampFitStage != 0) {
        Entity* entity
            = m_rampFitEntityUuid.empty() ? nullptr : SceneCommands::getEntityByUUID(scene, m_rampFitEntityUuid);
        // The entity may have been deleted or its collider given another shape since the fit
        // began, so both are checked on each click.
        if (!rampCollider(entity)) {
            cancelRampColliderFit();
            return;
        }
        const Ray ray = pickRay(x, y, width, height, camera);
        float best = std::numeric_limits<float>::max();
        Math::Vector3 point {0.0f, 0.0f, 0.0f};
        bool hit = false;
        EditorGeometry::RaycastRenderableHierarchy(entity, ray, best, point, hit);
        // A click beside the entity keeps the current stage, so the user can simply click again.
        if (!hit)
            return;
        if (m_rampFitStage == 1) {
            m_rampFitFirstPoint = point;
            m_rampFitStage = 2;
            return;
        }
        // Ends the fit on success. If the two points are too close, the fit stays at stage 2 with
        // this point as the new first one.
        fitRampCollider(entity, point);
        return;
    }

    m_viewportMouseDown = true;
    m_lastViewportMousePosition = {x, y};

    Entity* selected = primarySelection();
    // The zero ray of an unusable view would reach handles through the world
    // origin, so such a press never reaches the gizmo.
    const bool usableView = Math::finite({x, y}) && width > 0.0f && height > 0.0f;
    if (selected && m_gizmoSystem && m_gizmoSystem->isEnabled() && usableView) {
        // A transform entry holds just the pose, so collider edits need the whole-scene kind. The
        // transaction opens before the gizmo sees the press, so its before state cannot include
        // any change made by the gizmo.
        if (m_gizmoSystem->isColliderEditTarget(selected))
            beginEditorSceneTransaction("Edit Collider");
        else
            beginEditorTransformTransaction(selected, "Transform");
        m_gizmoSystem->handleMouseDown({x, y}, {width, height}, selected, camera);
        if (m_gizmoSystem->isDragging()) {
            InputManager::getInstance().setMouseDelta(Math::Vector2::Zero);
            return;
        }
        // The press hit no handle, so the prepared transaction is dropped and the press goes on to
        // picking.
        cancelEditorTransaction();
    }

    const Ray ray = pickRay(x, y, width, height, camera);
    RaycastHit hit;
    // The zero ray of an unusable view picks nothing.
    if (ray.direction.lengthSquared() > 0.0f) {
        std::vector<Entity*> candidates;
        candidates.reserve(scene->getEntities().size());
        for (const auto& entity : scene->getEntities())
            candidates.push_back(entity.get());
        hit = SelectionSystem::raycastAll(ray, candidates);
    }
    // A miss clears the selection even for an additive click, because this test comes first.
    if (!hit.hit || !hit.entity)
        SelectionSystem::s_selectedEntities.clear();
    else if (additive)
        SelectionSystem::toggleSelection(hit.entity);
    else
        SelectionSystem::setSelectedEntity(hit.entity);
}

void Engine::handleMouseDrag(float x, float y, float width, float height)
{
    if (!editingSceneView() || !m_viewportMouseDown)
        return;
    if (m_gizmoSystem && m_gizmoSystem->isDragging()) {
        // The gizmo uses the cursor position, so the delta is zeroed to keep the same movement
        // from being read a second time elsewhere.
        InputManager::getInstance().setMouseDelta(Math::Vector2::Zero);
        Entity* selected = primarySelection();
        // A NaN cursor must never reach a transform or collider.
        if (selected && Camera::s_MainCamera && Math::finite({x, y}) && width > 0.0f && height > 0.0f)
            m_gizmoSystem->handleMouseDrag({x, y}, {width, height}, selected, Camera::s_MainCamera);
    }
    m_lastViewportMousePosition = {x, y};
}

void Engine::handleMouseUp()
{
    // Cleared before the play check, so a button released during play does not leave the view
    // believing it is still held.
    m_viewportMouseDown = false;
    if (SceneManager::getInstance().isPlaying())
        return;
    if (m_gizmoSystem) {
        // Both flags are read before the gizmo handles the release, since that call ends the drag
        // they describe.
        const bool dragging = m_gizmoSystem->isDragging();
        const bool colliderDrag = m_gizmoSystem->isColliderDrag();
        m_gizmoSystem->handleMouseUp();
        if (dragging) {
            if (colliderDrag)
                commitEditorSceneTransaction();
            else
                commitEditorTransformTransaction(primarySelection());
            return;
        }
    }
    cancelEditorTransaction();
}

// Ramp fit -----------------------------------------------------------------------

bool Engine::beginRampColliderFit(Entity* entity)
{
    // Starts the two-click fit, which needs an entity with a ramp-shaped collider outside play.
    // Only the UUID is kept, and each click looks the entity up again.
    if (!entity || SceneManager::getInstance().isPlaying() || !rampCollider(entity))
        return false;
    m_rampFitEntityUuid = entity->getUUIDString();
    m_rampFitStage = 1;
    m_rampFitFirstPoint = {0.0f, 0.0f, 0.0f};
    return true;
}

void Engine::cancelRampColliderFit()
{
    m_rampFitEntityUuid.clear();
    m_rampFitStage = 0;
    m_rampFitFirstPoint = {0.0f, 0.0f, 0.0f};
}

// Derives the ramp from two points clicked in either order; the higher one becomes the top. From
// (0, 0, 0) to (3, 2, 4) the rise is 2, the run is 5 and the horizontal direction is (0.6, 0,
// 0.8).
void Engine::fitRampCollider(Entity* entity, const Math::Vector3& hitPoint)
{
    const Math::Vector3 first = m_rampFitFirstPoint;
    const bool hitIsTop = hitPoint.y >= first.y;
    const Math::Vector3 top = hitIsTop ? hitPoint : first;
    const Math::Vector3 bottom = hitIsTop ? first : hitPoint;
    const float rise = top.y - bottom.y;
    const float dx = top.x - bottom.x, dz = top.z - bottom.z;
    const float run = std::sqrt(dx * dx + dz * dz);
    // Too flat or too short: the new point becomes the first endpoint.
    if (!(rise >= 0.01f) || !(run >= 0.02f)) {
        // The negated comparisons above also send NaN lengths here. The limits keep the run well
        // away from zero, which matters because the direction is divided by it below.
        m_rampFitFirstPoint = hitPoint;
        return;
    }

    PhysicsCollider* collider = rampCollider(entity);
    Transform* transform = entity->getTransform();
    // Opened before the first setter and committed after the last, so size, rotation and centre
    // undo as one step. If the collider or transform is missing, the two documents match and
    // nothing is recorded.
    beginEditorSceneTransaction("Fit Ramp from Endpoints");
    if (collider && transform) {
        const Math::Vector3 s = transform->getScale();
        const Math::Vector3 d {dx / run, 0.0f, dz / run};
        const Math::Vector3 side = Math::Vector3::Up.cross(d).normalized();

        Math::Vector3 size = collider->getSize();
        float lo = 0.0f, hi = 0.0f;
        bool found = false;
        EditorGeometry::AccumulateRenderableProjection(entity, side, lo, hi, found);
        // The width comes from the extent of the visible geometry across the ramp, with a minimum
        // of 0.05. When no geometry is found, the collider keeps its current width.
        if (found)
            size.x = std::max(hi - lo, 0.05f) / std::max(std::fabs(s.x), 1e-6f);
        // Sizes are stored before the entity's scale is applied, so world lengths are divided by
        // it: a rise of 2 at scale 2 becomes 1. The absolute value handles mirrored scales, and
        // the small floor prevents division by zero.
        size.y = rise / std::max(std::fabs(s.y), 1e-6f);
        size.z = run / std::max(std::fabs(s.z), 1e-6f);
        collider->setSize(size);

        // The ramp rises toward its +Z; turn that onto the horizontal direction.
        const Math::Quaternion world = Math::Quaternion::FromEulerAngles({0.0f, std::atan2(dx, dz), 0.0f});
        // Takes out the entity's own rotation, because the collider's rotation is relative to it.
        // A heading of 37 degrees on an entity turned by 90 degrees becomes -53. The factor in the
        // next line converts radians to degrees.
        const Math::Quaternion local = (transform->getRotation().inverse() * world).normalized();
        collider->setRotation(local.toEulerAngles() * 57.29578f);

        // The centre is the midpoint of the two clicks, (1.5, 1, 2) in the example above,
        // converted from world space by the helper.
        EditorGeometry::SetColliderCenterWorld(entity, *collider, (first + hitPoint) * 0.5f);
    }
    commitEditorSceneTransaction();
    cancelRampColliderFit();
}

// Gizmo settings -------------------------------------------------------------------

void Engine::setGizmoMode(GizmoMode mode)
{
    // Kept here even without a gizmo system, because toggleGizmoMode picks the next mode from this
    // copy.
    m_gizmoMode = mode;
    if (m_gizmoSystem)
        m_gizmoSystem->setMode(mode);
}

void Engine::setGizmoSpace(GizmoSpace space)
{
    m_gizmoSpace = space;
    if (m_gizmoSystem)
        m_gizmoSystem->setSpace(space);
}

void Engine::setGizmoSnapEnabled(bool enabled)
{
    if (m_gizmoSystem)
        m_gizmoSystem->setSnapping(enabled);
}

void Engine::setColliderGizmoEnabled(bool enabled)
{
    if (m_gizmoSystem)
        m_gizmoSystem->setColliderGizmo(enabled);
}

// Cycles from translate to rotate to scale and back. Going through setGizmoMode keeps the stored
// mode and the gizmo system in step.
void Engine::toggleGizmoMode()
{
    switch (m_gizmoMode) {
    case GizmoMode::Translate:
        setGizmoMode(GizmoMode::Rotate);
        break;
    case GizmoMode::Rotate:
        setGizmoMode(GizmoMode::Scale);
        break;
    case GizmoMode::Scale:
        setGizmoMode(GizmoMode::Translate);
        break;
    default:
        break;
    }
}

void Engine::toggleGizmoSpace()
{
    setGizmoSpace(m_gizmoSpace == GizmoSpace::World ? GizmoSpace::Local : GizmoSpace::World);
}

} // namespace Solvarin
