// Weak stand-ins for the gizmo's press handling and the selection's picking,
// so the engine links while those land; the full definitions replace them.
// Delete this file once both are in.
#include "Scene/GizmoSystem.h"
#include "Scene/SelectionSystem.h"

namespace Solvarin {

__attribute__((weak)) RaycastHit SelectionSystem::raycastAll(const Ray&, const std::vector<Entity*>&)
{
    return {};
}

__attribute__((weak)) bool GizmoSystem::isColliderEditTarget(Entity*) const
{
    return false;
}

__attribute__((weak)) void GizmoSystem::handleMouseDown(const Math::Vector2&, const Math::Vector2&, Entity*, Camera*)
{
}

__attribute__((weak)) void GizmoSystem::handleMouseDrag(const Math::Vector2&, const Math::Vector2&, Entity*, Camera*)
{
}

__attribute__((weak)) void GizmoSystem::handleMouseUp()
{
    m_dragging = false;
    m_dragTarget = nullptr;
    m_colliderDrag = false;
}

} // namespace Solvarin
