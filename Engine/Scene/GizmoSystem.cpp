#include "Scene/GizmoSystem.h"

#include "Scene/Entity.h"
#include "Scene/Transform.h"
#include "Core/DebugDraw.h"
#include "Scene/Components/Camera.h"
#include "Scene/Components/PhysicsCollider.h"

#include <cmath>

namespace Solvarin {

void GizmoSystem::initialize(DebugDraw* debugDraw, GizmoMode mode, GizmoSpace space)
{
    m_debugDraw = debugDraw;
    m_mode = mode;
    m_space = space;
}

void GizmoSystem::clearTransformHistory()
{
    m_dragTarget = nullptr;
    m_colliderDrag = false;
}

void GizmoSystem::drawSelectionBox(Entity* entity)
{
    if (!m_debugDraw || !entity || !entity->getTransform())
        return;
    m_debugDraw->drawBox(entity->getTransform()->getWorldMatrix(), Math::Vector3::Zero,
        Math::Vector3::One, {1.0f, 0.6f, 0.1f, 1.0f});
}

void GizmoSystem::drawGizmo(Entity* entity, Camera* camera, const Math::Vector2& viewportSize)
{
    if (!m_enabled || !m_debugDraw || !entity || !entity->getTransform() || !camera
        || viewportSize.y <= 0.0f)
        return;
    const Math::Vector3 origin = entity->getTransform()->getPosition();
    // Scale with distance so the handles keep their size on screen.
    float length = 1.0f;
    if (const Entity* eye = camera->getEntity(); eye && eye->getTransform()) {
        const Math::Vector3 d = origin - eye->getTransform()->getPosition();
        length = std::max(0.1f, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) * 0.15f);
    }
    m_debugDraw->drawLine(origin, origin + Math::Vector3 {length, 0.0f, 0.0f}, {1.0f, 0.2f, 0.2f, 1.0f});
    m_debugDraw->drawLine(origin, origin + Math::Vector3 {0.0f, length, 0.0f}, {0.2f, 1.0f, 0.2f, 1.0f});
    m_debugDraw->drawLine(origin, origin + Math::Vector3 {0.0f, 0.0f, length}, {0.2f, 0.4f, 1.0f, 1.0f});
}

void GizmoSystem::drawColliders(DebugDraw& draw, const std::vector<Entity*>& entities)
{
    for (Entity* entity : entities) {
        const PhysicsCollider* collider = entity ? entity->getComponent<PhysicsCollider>() : nullptr;
        if (!collider || !entity->getTransform())
            continue;
        draw.drawBox(entity->getTransform()->getWorldMatrix(), collider->getCenter(), collider->getSize(),
            {0.3f, 1.0f, 0.3f, 1.0f});
    }
}

} // namespace Solvarin
