#include "Scene/SelectionSystem.h"

#include "Core/Math/Matrix4x4.h"
#include "Scene/Components/Camera.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {

std::vector<Entity*> SelectionSystem::s_selectedEntities;

void SelectionSystem::setSelection(const std::vector<Entity*>& entities)
{
    s_selectedEntities = entities;
}

void SelectionSystem::setSelectedEntity(Entity* entity)
{
    s_selectedEntities.clear();
    if (entity)
        s_selectedEntities.push_back(entity);
}

void SelectionSystem::toggleSelection(Entity* entity)
{
    if (!entity)
        return;
    auto it = std::find(s_selectedEntities.begin(), s_selectedEntities.end(), entity);
    if (it == s_selectedEntities.end())
        s_selectedEntities.push_back(entity);
    else
        s_selectedEntities.erase(it);
}

void SelectionSystem::removeEntity(Entity* entity)
{
    if (!entity)
        return;
    s_selectedEntities.erase(
        std::remove(s_selectedEntities.begin(), s_selectedEntities.end(), entity), s_selectedEntities.end());
}

Ray SelectionSystem::screenPointToRay(
    const Math::Vector2& point, const Math::Vector2& viewSize, Camera* camera)
{
    if (!camera || viewSize.x <= 0.0f || viewSize.y <= 0.0f)
        return {};
    const Math::Matrix4x4 inverse = camera->getViewProjectionMatrix().inversed();
    const float x = 2.0f * point.x / viewSize.x - 1.0f;
    const float y = 2.0f * point.y / viewSize.y - 1.0f;
    auto unproject = [&](float depth) {
        const Math::Vector4 r = inverse * Math::Vector4(x, y, depth, 1.0f);
        if (r.w != 0.0f)
            return Math::Vector3(r.x / r.w, r.y / r.w, r.z / r.w);
        return r.xyz();
    };
    const Math::Vector3 nearPoint = unproject(0.0f);
    const Math::Vector3 farPoint = unproject(1.0f);
    return {nearPoint, (farPoint - nearPoint).normalized()};
}

} // namespace Solvarin
