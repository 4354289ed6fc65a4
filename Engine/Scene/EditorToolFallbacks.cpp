// Weak stand-ins for the gizmo's press handling, so the engine links while it
// lands; the full definitions replace them. Delete this file once it is in.
#include "Scene/GizmoSystem.h"

namespace Solvarin {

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
