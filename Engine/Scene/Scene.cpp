#include "Scene/Scene.h"

#include "Core/Entity.h"
#include "Core/Transform.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/SelectionSystem.h"

#include <algorithm>
#include <cstdio>

namespace Solvarin {

Scene::Scene(const std::string& name)
    : m_name(name)
    , m_physicsWorld(std::make_unique<PhysicsWorld>(this))
{
    m_uuidIndex.max_load_factor(1.0f);
    m_pendingDestroySet.max_load_factor(1.0f);
    m_destroyRequestSet.max_load_factor(1.0f);
    m_authoredBaseline.max_load_factor(1.0f);
    m_destroyedAuthored.max_load_factor(1.0f);
    m_physicsWorld->initialize();
    if (m_name != "ModelCache")
        std::printf("Scene created: %s\n", m_name.c_str());
}

Scene::~Scene()
{
    destroyAllEntities();
    if (m_physicsWorld)
        m_physicsWorld->shutdown();
    if (m_name != "ModelCache")
        std::printf("Scene destroyed: %s\n", m_name.c_str());
    // Entities are gone before the world is released.
    m_physicsWorld.reset();
}

// Creation ------------------------------------------------------------------

Entity* Scene::createEntity(const std::string& name)
{
    return createEntityWithState(name, true);
}

Entity* Scene::createInactiveEntity(const std::string& name)
{
    return createEntityWithState(name, false);
}

Entity* Scene::createEntityWithUUID(UUID uuid, const std::string& name)
{
    return createEntityWithUUIDState(uuid, name, true);
}

Entity* Scene::createInactiveEntityWithUUID(UUID uuid, const std::string& name)
{
    return createEntityWithUUIDState(uuid, name, false);
}

Entity* Scene::createEntityWithState(const std::string& name, bool active)
{
    return createEntityWithUUIDState(UUID(), name, active);
}

Entity* Scene::createEntityWithUUIDState(UUID uuid, const std::string& name, bool active)
{
    if (m_tearingDown)
        return nullptr;
    auto entity = std::make_unique<Entity>(uuid, name);
    Entity* raw = entity.get();
    raw->setActive(active);
    raw->setScene(this);
    m_uuidIndex[uuid] = raw;
    if (m_iterationDepth <= 0)
        m_entities.push_back(std::move(entity));
    else
        m_pendingCreates.push_back(std::move(entity));
    if (m_active)
        raw->onSceneActivated();
    return raw;
}

Entity* Scene::createDeferredEntity(const std::string& name)
{
    struct DepthGuard {
        int32_t& depth;
        explicit DepthGuard(int32_t& d)
            : depth(d)
        {
            ++depth;
        }
        ~DepthGuard() { --depth; }
    } guard(m_iterationDepth);
    return createEntityWithState(name, true);
}

// Destruction ---------------------------------------------------------------

void Scene::destroyEntity(Entity* entity)
{
    if (!entity)
        return;
    const bool outermost = m_iterationDepth == 0;
    if (!outermost && m_pendingDestroySet.count(entity))
        return;
    if (outermost) {
        m_iterationDepth = 1;
        if (m_pendingDestroySet.count(entity)) {
            m_iterationDepth = 0;
            flush();
            return;
        }
    }
    m_pendingDestroySet.insert(entity);

    if (Transform* transform = entity->getTransform()) {
        const std::vector<Transform*> children = transform->getChildren();
        for (Transform* child : children) {
            if (child && child->getEntity())
                destroyEntity(child->getEntity());
        }
    }
    entity->setActive(false);
    SelectionSystem::removeEntity(entity);
    if (m_baselineCaptured && m_authoredBaseline.count(entity->getUUID()))
        m_destroyedAuthored.insert(entity->getUUID());
    entity->OnDestroy();
    // A later entity may have taken the UUID over; keep its entry.
    if (auto it = m_uuidIndex.find(entity->getUUID()); it != m_uuidIndex.end() && it->second == entity)
        m_uuidIndex.erase(it);
    m_pendingDestroys.push_back(entity);

    if (outermost)
        endIteration();
}

void Scene::destroyEntity(UUID uuid)
{
    if (Entity* entity = findEntity(uuid))
        destroyEntity(entity);
}

bool Scene::requestDestroyEntity(Entity* entity)
{
    if (!entity || entity->getScene() != this || entity->isDestroyed() || isPendingDestroy(entity))
        return false;
    m_destroyRequests.push_back(entity->getUUID());
    m_destroyRequestSet.insert(entity->getUUID());
    return true;
}

bool Scene::requestRemoveComponent(Entity* entity, Component* component)
{
    if (!entity || !component || m_tearingDown || entity->getScene() != this)
        return false;
    if (component->getEntity() != entity || component == entity->getTransform())
        return false;
    if (entity->isDestroyed() || isPendingDestroy(entity) || component->m_removalPending)
        return false;
    m_componentRemovals.push_back({entity->getUUID().value(), component->getInstanceId()});
    component->m_removalPending = true;
    return true;
}

void Scene::destroyAllEntities()
{
    if (m_tearingDown)
        return;
    m_tearingDown = true;
    ++m_iterationDepth;

    for (auto* list : {&m_entities, &m_pendingCreates}) {
        for (auto& entity : *list) {
            if (!entity)
                continue;
            SelectionSystem::removeEntity(entity.get());
            entity->OnDestroy();
        }
    }
    for (auto* list : {&m_entities, &m_pendingCreates}) {
        while (!list->empty())
            list->pop_back();
    }
    m_uuidIndex.clear();
    m_pendingDestroys.clear();
    m_pendingDestroySet.clear();
    m_destroyRequests.clear();
    m_destroyRequestSet.clear();
    m_componentRemovals.clear();
    m_authoredBaseline.clear();
    m_destroyedAuthored.clear();
    m_baselineCaptured = false;

    --m_iterationDepth;
    m_tearingDown = false;
}

// Iteration -----------------------------------------------------------------

void Scene::endIteration()
{
    if (m_iterationDepth > 0)
        --m_iterationDepth;
    if (m_iterationDepth == 0)
        flush();
}

void Scene::flush()
{
    flushComponentRemovals();
    flushDestroyRequests();
    flushPendingDestroys();
    flushPendingCreates();
}

void Scene::flushComponentRemovals()
{
    if (m_componentRemovals.empty())
        return;
    std::vector<ComponentRemoval> removals;
    removals.swap(m_componentRemovals);
    ++m_iterationDepth;
    for (const ComponentRemoval& removal : removals) {
        Entity* entity = findEntity(UUID(removal.entityUUID));
        if (!entity || entity->isDestroyed() || isPendingDestroy(entity))
            continue;
        for (const auto& component : entity->getComponents()) {
            if (component->getInstanceId() == removal.componentInstanceId) {
                entity->removeComponent(component.get());
                break;
            }
        }
    }
    --m_iterationDepth;
}

void Scene::flushDestroyRequests()
{
    if (m_destroyRequests.empty())
        return;
    std::vector<UUID> requests;
    requests.swap(m_destroyRequests);
    ++m_iterationDepth;
    for (UUID uuid : requests) {
        m_destroyRequestSet.erase(uuid);
        if (Entity* entity = findEntity(uuid))
            destroyEntity(entity);
    }
    --m_iterationDepth;
}

void Scene::flushPendingDestroys()
{
    if (m_pendingDestroys.empty())
        return;
    std::unordered_map<const Entity*, std::unique_ptr<Entity>> taken;
    for (auto* list : {&m_entities, &m_pendingCreates}) {
        for (auto& entity : *list) {
            if (entity && m_pendingDestroySet.count(entity.get())) {
                const Entity* key = entity.get();
                taken.emplace(key, std::move(entity));
            }
        }
        list->erase(std::remove(list->begin(), list->end(), nullptr), list->end());
    }
    std::vector<Entity*> order;
    order.swap(m_pendingDestroys);
    m_pendingDestroySet.clear();
    for (Entity* entity : order) {
        auto it = taken.find(entity);
        if (it != taken.end())
            it->second.reset();
    }
}

void Scene::flushPendingCreates()
{
    for (auto& entity : m_pendingCreates) {
        if (entity)
            m_entities.push_back(std::move(entity));
    }
    m_pendingCreates.clear();
}

// Queries -------------------------------------------------------------------

bool Scene::isPendingDestroy(const Entity* entity) const
{
    if (m_pendingDestroySet.count(entity))
        return true;
    return entity && m_destroyRequestSet.count(entity->getUUID());
}

Entity* Scene::findEntity(UUID uuid) const
{
    auto it = m_uuidIndex.find(uuid);
    return it == m_uuidIndex.end() ? nullptr : it->second;
}

Entity* Scene::findEntityByName(const std::string& name) const
{
    for (const auto* list : {&m_entities, &m_pendingCreates}) {
        for (const auto& entity : *list) {
            if (entity && entity->getName() == name)
                return entity.get();
        }
    }
    return nullptr;
}

std::vector<Entity*> Scene::findEntitiesWithTag(const std::string& tag) const
{
    std::vector<Entity*> result;
    for (const auto* list : {&m_entities, &m_pendingCreates}) {
        for (const auto& entity : *list) {
            if (entity && entity->getTag() == tag)
                result.push_back(entity.get());
        }
    }
    return result;
}

std::vector<Entity*> Scene::getRootEntities() const
{
    std::vector<Entity*> roots;
    for (const auto& entity : m_entities) {
        if (entity && entity->getTransform() && !entity->getTransform()->getParent())
            roots.push_back(entity.get());
    }
    return roots;
}

void Scene::snapshotEntities(std::vector<Entity*>& out) const
{
    out.clear();
    for (const auto* list : {&m_entities, &m_pendingCreates}) {
        for (const auto& entity : *list) {
            if (entity)
                out.push_back(entity.get());
        }
    }
}

// Activation ----------------------------------------------------------------

void Scene::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    beginIteration();
    const size_t count = m_entities.size();
    for (size_t i = 0; i < count && i < m_entities.size(); ++i) {
        Entity* entity = m_entities[i].get();
        if (!entity || !entity->isActive())
            continue;
        if (active)
            entity->onSceneActivated();
        else
            entity->onSceneDeactivated();
    }
    endIteration();
}

// Authored baseline ---------------------------------------------------------

void Scene::captureRuntimeAuthoredBaseline()
{
    if (m_baselineCaptured)
        return;
    m_authoredBaseline.clear();
    for (const auto& entity : m_entities) {
        if (entity && !entity->isTransient() && !entity->isEditorOnly())
            m_authoredBaseline.insert(entity->getUUID());
    }
    m_baselineCaptured = true;
}

void Scene::restoreDestroyedAuthoredEntity(UUID uuid)
{
    captureRuntimeAuthoredBaseline();
    m_destroyedAuthored.insert(uuid);
    if (Entity* entity = findEntity(uuid))
        destroyEntity(entity);
}

} // namespace Solvarin
