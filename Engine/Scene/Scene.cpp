/*
 * Owns a scene's entities and drives them through creation, the frame phases, deferred
 * destruction, settings and document loading. While the iteration depth is above zero, new
 * entities wait in a pending list and removals are queued; the flush at depth zero settles them,
 * which keeps positions in the entity list valid during a walk. Frame phases run from cached
 * component lists that hold as long as the global frame-state version stands still, so a change to
 * entities, their order or their activity has to bump that version. The renderer, project and host
 * thread are reached through installed function pointers, which may be null.
 */
#include "Scene/Scene.h"

#include "Assets/Project.h"
#include "Core/Json/JsonErrorText.h"
#include "Core/Log.h"
#include "Physics/PhysicsWorld.h"
#include "Rendering/RendererQuality.h"
#include "Scene/PhysicsBridge.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Renderer.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Effects/VolumeEffect.h"
#include "Scene/Entity.h"
#include "Scene/SceneDocumentBridge.h"
#include "Scene/SceneManager.h"
#include "Scene/SceneRendererSource.h"
#include "Scene/SelectionSystem.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>

namespace Solvarin {
namespace {

/// Raises a depth counter and restores it on every exit; no flush.
class DepthRaise {
public:
    explicit DepthRaise(int32_t& depth)
        : m_depth(depth)
    {
        ++m_depth;
    }
    ~DepthRaise() { --m_depth; }
    DepthRaise(const DepthRaise&) = delete;
    DepthRaise& operator=(const DepthRaise&) = delete;

private:
    int32_t& m_depth;
};

// Constant initialisation means that a hook installed from another static object's constructor
// cannot be overwritten by later start-up of these variables.
constinit Scene::HostHooks s_hostHooks;
constinit Scene::ProjectSource s_projectSource = nullptr;
constinit Scene::RendererSource s_rendererSource = nullptr;

void bindToHost(Scene* scene)
{
    if (s_hostHooks.bind)
        s_hostHooks.bind(scene);
}

bool onOwnerThread()
{
    // Without an installed check, every thread counts as the owner.
    return !s_hostHooks.onOwnerThread || s_hostHooks.onOwnerThread();
}

} // namespace

void Scene::installHostHooks(const HostHooks& hooks)
{
    s_hostHooks = hooks;
}

void Scene::installProjectSource(ProjectSource source)
{
    s_projectSource = source;
}

std::shared_ptr<Project> Scene::currentProject()
{
    return s_projectSource ? s_projectSource() : nullptr;
}

void Scene::installRendererSource(RendererSource source)
{
    s_rendererSource = source;
}

Scene::RendererSource installedRendererSource()
{
    return s_rendererSource;
}

Scene::IterationScope::IterationScope(Scene& scene)
    : m_scene(scene)
{
    m_scene.beginIteration();
}

Scene::IterationScope::~IterationScope()
{
    // Unwinding too: deferred work requested before a throw is done now, not at
    // some later flush. Its own failure is logged, never thrown from here.
    try {
        m_scene.endIteration();
    } catch (const std::exception& e) {
        Log::error("Scene", std::string("Deferred scene work failed: ") + e.what());
    } catch (...) {
        Log::error("Scene", "Deferred scene work failed");
    }
}

Scene::Scene(const std::string& name)
    : m_name(name)
    , m_physicsWorld(std::make_unique<PhysicsWorld>(this, &scenePhysicsBridge()))
{
    m_uuidIndex.max_load_factor(1.0f);
    m_pendingDestroySet.max_load_factor(1.0f);
    m_destroyRequestSet.max_load_factor(1.0f);
    m_authoredBaseline.max_load_factor(1.0f);
    m_destroyedAuthored.max_load_factor(1.0f);
    m_physicsWorld->initialize();
    bindToHost(this);
    if (m_name != "ModelCache")
        Log::info("", "Scene created: " + m_name);
}

Scene::~Scene()
{
    // Entities go while the physics world is still initialised, so their OnDestroy hooks and
    // destructors can still reach it.
    destroyAllEntities();
    if (m_physicsWorld)
        m_physicsWorld->shutdown();
    if (m_name != "ModelCache")
        Log::info("", "Scene destroyed: " + m_name);
    // Entities are gone before the world is released.
    m_physicsWorld.reset();
    // Transforms of entities that named this scene without being in it outlive it.
    for (Transform* transform : m_captureQueue) {
        if (transform)
            transform->m_captureScene = nullptr;
    }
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

// The creation methods all end here. The result is null while the scene is being torn down. An
// entity made during an iteration is found by UUID at once, but joins the entity list only at the
// flush.
Entity* Scene::createEntityWithUUIDState(UUID uuid, const std::string& name, bool active)
{
    if (m_tearingDown)
        return nullptr;
    bindToHost(this);
    auto entity = std::make_unique<Entity>(uuid, name);
    Entity* raw = entity.get();
    // Activity is set before the entity gets its scene and before onSceneActivated, so an entity
    // requested as inactive does not pass through the scene as an active one.
    raw->setActive(active);
    raw->setScene(this);
    // A second entity with the same UUID takes the index entry over; the earlier one stays in the
    // scene but findEntity no longer returns it.
    m_uuidIndex[uuid] = raw;
    if (m_iterationDepth <= 0) {
        raw->m_listed = true;
        m_entities.push_back(std::move(entity));
    } else
        m_pendingCreates.push_back(std::move(entity));
    Component::bumpFrameStateVersion();
    if (m_active)
        raw->onSceneActivated();
    return raw;
}

Entity* Scene::createDeferredEntity(const std::string& name)
{
    // The raised depth sends the entity to the pending list even outside an iteration. Lowering it
    // again does not flush, so the entity waits there until the next flush.
    DepthRaise raise(m_iterationDepth);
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
    // The hooks of an entity already queued have been dealt with, so outside an iteration only the
    // deletion is left to do.
    if (outermost && m_pendingDestroySet.count(entity)) {
        flush();
        return;
    }
    // At depth 0 the call is its own iteration: deletion happens when it ends,
    // and a throwing hook still gives the depth back.
    std::optional<IterationScope> scope;
    if (outermost)
        scope.emplace(*this);
    // The subtree in post-order (children as listed when their parent is
    // reached), through an explicit stack so a deep hierarchy cannot exhaust
    // the call stack. A child already queued is passed over.
    struct Visit {
        Entity* entity;
        std::vector<Transform*> children;
        size_t next = 0;
    };
    std::vector<Visit> visits;
    auto enter = [&](Entity* e) {
        // Marked before its hooks run, so that a hook which destroys the same entity again returns
        // early instead of walking the subtree twice.
        m_pendingDestroySet.insert(e);
        Entity::invalidateLineage(e);
        Component::bumpFrameStateVersion();
        visits.push_back({e, {}, 0});
        // The child list is copied, so a hook that reparents entities during the walk cannot shift
        // the position held in `next`.
        if (Transform* transform = e->getTransform())
            visits.back().children = transform->getChildren();
    };
    // A later entity may have taken the UUID over; keep its entry.
    auto queue = [&](Entity* e) {
        if (auto it = m_uuidIndex.find(e->getUUID()); it != m_uuidIndex.end() && it->second == e)
            m_uuidIndex.erase(it);
        m_pendingDestroys.push_back(e);
    };

    // A throwing hook skips the hooks still due in the subtree, but every entity
    // entered leaves the UUID index and is queued: the flush deletes it either way.
    std::exception_ptr failure;
    try {
        enter(entity);
        while (!visits.empty()) {
            Visit& visit = visits.back();
            if (visit.next < visit.children.size()) {
                Transform* child = visit.children[visit.next++];
                Entity* childEntity = child ? child->getEntity() : nullptr;
                if (childEntity && !m_pendingDestroySet.count(childEntity))
                    enter(childEntity);
                // `enter` may reallocate `visits` and leave the `visit` reference dangling, so the
                // loop fetches it afresh before using it again.
                continue;
            }
            Entity* e = visit.entity;
            // Reached once the children are done. For A with children B and C, and D under B, the
            // hooks run in the order D, B, C, A, and the entities are deleted in that order too.
            e->setActive(false);
            SelectionSystem::removeEntity(e);
            // Only entities from the authored baseline are recorded; those spawned at run time
            // leave no entry.
            if (m_baselineCaptured && m_authoredBaseline.count(e->getUUID()))
                m_destroyedAuthored.insert(e->getUUID());
            e->OnDestroy();
            visits.pop_back();
            queue(e);
        }
    } catch (...) {
        failure = std::current_exception();
        // From the innermost visit outwards, which keeps children ahead of their parents in the
        // deletion order.
        for (auto it = visits.rbegin(); it != visits.rend(); ++it)
            queue(it->entity);
    }
    // In an outermost call the rethrow leaves through `scope`, so the queued entities are deleted
    // before the caller sees the exception.
    if (failure)
        std::rethrow_exception(failure);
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
    // The UUID is stored instead of the pointer, so an entity destroyed before the flush is simply
    // not found. Asking does not start a flush: outside an iteration the entity lives on until the
    // next one or the next beginFrame, though isPendingDestroy reports it from now on.
    m_destroyRequests.push_back(entity->getUUID());
    m_destroyRequestSet.insert(entity->getUUID());
    Entity::invalidateLineage(entity);
    Component::bumpFrameStateVersion();
    return true;
}

bool Scene::requestRemoveComponent(Entity* entity, Component* component)
{
    if (!entity || !component || m_tearingDown || entity->getScene() != this)
        return false;
    // The transform cannot be removed this way, and a component has to belong to the entity it is
    // named with.
    if (component->getEntity() != entity || component == entity->getTransform())
        return false;
    if (entity->isDestroyed() || isPendingDestroy(entity) || component->m_removalPending)
        return false;
    // Kept as two ids, so the flush can look both up again and pass over whatever has gone in the
    // meantime. The flag set below keeps a component from being queued twice.
    m_componentRemovals.push_back({entity->getUUID().value(), component->getInstanceId()});
    component->m_removalPending = true;
    Component::bumpFrameStateVersion();
    return true;
}

void Scene::destroyAllEntities()
{
    if (m_tearingDown)
        return;
    m_tearingDown = true;
    Component::bumpFrameStateVersion();
    // Restores the scene's state on every exit, including a throwing OnDestroy, so the scene can
    // be used again afterwards.
    struct TearDownGuard {
        Scene& scene;
        ~TearDownGuard()
        {
            if (s_hostHooks.forget)
                s_hostHooks.forget(&scene);
            --scene.m_iterationDepth;
            scene.m_tearingDown = false;
            Component::bumpFrameStateVersion();
        }
    } guard {*this};
    // With the depth raised, a hook that destroys another entity only queues it. Those queues are
    // emptied below without a flush, since the entities they name are deleted here anyway.
    ++m_iterationDepth;
    m_gameplayNoise.reset();

    // All OnDestroy hooks run before the first deletion, so a hook can still reach the other
    // entities.
    for (auto* list : {&m_entities, &m_pendingCreates}) {
        for (auto& entity : *list) {
            if (!entity)
                continue;
            SelectionSystem::removeEntity(entity.get());
            entity->OnDestroy();
        }
    }
    // Deleted one at a time from the back, so entities go in the reverse of their list order and
    // the list shrinks with each of them.
    for (auto* list : {&m_entities, &m_pendingCreates}) {
        while (!list->empty())
            list->pop_back();
    }
    m_uuidIndex.clear();
    m_pendingDestroys.clear();
    m_pendingDestroySet.clear();
    m_destroyRequests.clear();
    m_destroyRequestSet.clear();
    Entity::invalidateLineage();
    m_componentRemovals.clear();
    m_authoredBaseline.clear();
    m_destroyedAuthored.clear();
    m_baselineCaptured = false;
    m_settings.staticLightingDirty = false;
    m_settings.staticLightingBakeRequested = false;
}

// Iteration -----------------------------------------------------------------

void Scene::endIteration()
{
    if (m_iterationDepth > 0)
        --m_iterationDepth;
    // Only the outermost iteration flushes; a nested one leaves its deferred work to the scope
    // around it.
    if (m_iterationDepth == 0)
        flush();
}

void Scene::flush()
{
    // Most iteration brackets defer nothing: one test instead of four calls.
    if (m_componentRemovals.empty() && m_destroyRequests.empty() && m_pendingDestroys.empty()
        && m_pendingCreates.empty())
        return;
    // The order matters: destroy requests become pending destroys, which the third step deletes,
    // and only then do the new entities join. An entity created and destroyed within one iteration
    // therefore never enters the entity list. Component removals asked for by a hook during the
    // later steps wait for the next flush.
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
    // The queue is swapped out first, so a removal requested by a hook lands in a new queue and
    // does not disturb this loop.
    removals.swap(m_componentRemovals);
    DepthRaise raise(m_iterationDepth);
    for (const ComponentRemoval& removal : removals) {
        Entity* entity = findEntity(UUID(removal.entityUUID));
        if (!entity || entity->isDestroyed() || isPendingDestroy(entity))
            continue;
        for (const auto& component : entity->getComponents()) {
            if (component->getInstanceId() == removal.componentInstanceId) {
                entity->removeComponent(component.get());
                // The removal changes the component list being walked, so the loop must not go on
                // to its next element.
                break;
            }
        }
    }
}

void Scene::flushDestroyRequests()
{
    if (m_destroyRequests.empty())
        return;
    std::vector<UUID> requests;
    requests.swap(m_destroyRequests);
    // With the depth raised, destroyEntity runs the hooks and queues the subtree but deletes
    // nothing; flushPendingDestroys then deletes all requests together.
    DepthRaise raise(m_iterationDepth);
    for (UUID uuid : requests) {
        // Marks are lifted one by one, so isPendingDestroy still reports the entities whose turn
        // has not come.
        m_destroyRequestSet.erase(uuid);
        Entity::invalidateLineage();
        Component::bumpFrameStateVersion();
        if (Entity* entity = findEntity(uuid))
            destroyEntity(entity);
    }
}

void Scene::flushPendingDestroys()
{
    if (m_pendingDestroys.empty())
        return;
    // Ownership moves out of both lists before anything is deleted, so entity destructors meet
    // lists without null or dying entries. With B queued, a list of A, B, C is already A, C when B
    // is deleted.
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
    // The queue and its set are emptied before the deletions, so destroy calls made by a
    // destructor collect in a new queue.
    order.swap(m_pendingDestroys);
    m_pendingDestroySet.clear();
    Entity::invalidateLineage();
    Component::bumpFrameStateVersion();
    for (Entity* entity : order) {
        auto it = taken.find(entity);
        // Deletion follows the queue, children before parents, and not the unspecified order of
        // the map.
        if (it != taken.end())
            it->second.reset();
    }
}

void Scene::flushPendingCreates()
{
    if (m_pendingCreates.empty())
        return;
    // Makes the cached hook lists stale, so the next pass picks up the entities that join here.
    Component::bumpFrameStateVersion();
    for (auto& entity : m_pendingCreates) {
        if (entity) {
            entity->m_listed = true;
            m_entities.push_back(std::move(entity));
        }
    }
    m_pendingCreates.clear();
}

// Previous-matrix captures -------------------------------------------------

void Scene::queueCapture(Transform* transform)
{
    transform->m_captureScene = this;
    // The transform remembers its position in the queue, so it can be dropped later without a
    // search.
    transform->m_captureSlot = static_cast<uint32_t>(m_captureQueue.size());
    m_captureQueue.push_back(transform);
}

void Scene::dropCapture(uint32_t slot)
{
    if (slot >= m_captureQueue.size() || !m_captureQueue[slot])
        return;
    // Leaves a hole instead of erasing, because erasing would shift the slots other transforms
    // remember. Compaction waits for more than 64 holes that fill over half the queue: 65 holes in
    // 129 entries qualify, 65 in 130 do not. It is held off during a capture pass, whose loop
    // index it would upset.
    m_captureQueue[slot] = nullptr;
    ++m_captureHoles;
    // Entities made and destroyed without a captured frame (the editor) would
    // otherwise grow the queue.
    if (!m_capturing && m_captureHoles > 64 && m_captureHoles * 2 > m_captureQueue.size())
        compactCaptureQueue();
}

void Scene::compactCaptureQueue()
{
    size_t kept = 0;
    for (Transform* transform : m_captureQueue) {
        if (!transform)
            continue;
        transform->m_captureSlot = static_cast<uint32_t>(kept);
        // Compacts in place: the write position never passes the read position, and the order of
        // the remaining transforms is kept.
        m_captureQueue[kept++] = transform;
    }
    m_captureQueue.resize(kept);
    m_captureHoles = 0;
}

// Queries -------------------------------------------------------------------

bool Scene::isPendingDestroy(const Entity* entity) const
{
    // Covers both stages: entities whose destruction has begun, held by pointer, and those only
    // requested, held by UUID.
    if (m_pendingDestroySet.count(entity))
        return true;
    return entity && m_destroyRequestSet.count(entity->getUUID());
}

Entity* Scene::findEntity(UUID uuid) const
{
    // Entities still waiting to join the list are found too. One being destroyed leaves the index
    // after its OnDestroy hook, before it is deleted.
    auto it = m_uuidIndex.find(uuid);
    return it == m_uuidIndex.end() ? nullptr : it->second;
}

Entity* Scene::findEntityByName(const std::string& name) const
{
    // A linear search in which the first match wins, listed entities before pending ones. Unlike
    // the UUID index, it still finds an entity queued for deletion until the flush.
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
    // Pending creates are left out, so a root made during an iteration appears here only after the
    // flush.
    for (const auto& entity : m_entities) {
        if (entity && entity->getTransform() && !entity->getTransform()->getParent())
            roots.push_back(entity.get());
    }
    return roots;
}

std::optional<size_t> Scene::entityIndex(const Entity* entity) const
{
    for (size_t i = 0; i < m_entities.size(); ++i)
        if (entity && m_entities[i].get() == entity)
            return i;
    return std::nullopt;
}

bool Scene::moveEntity(Entity* entity, size_t index)
{
    const std::optional<size_t> from = entityIndex(entity);
    // Reordering during a walk would make it skip or repeat entities, so it is refused then.
    if (!from || m_iterationDepth > 0)
        return false;
    // `index` is the position the entity ends up at, limited to the last one. The list cannot be
    // empty here, since the entity was found in it.
    const size_t to = std::min(index, m_entities.size() - 1);
    const auto at = m_entities.begin();
    // Rotating moves one entity and keeps the order of the rest. In A, B, C, D, moving D to 1
    // gives A, D, B, C, and moving A to 2 gives B, C, A, D.
    if (to < *from)
        std::rotate(at + to, at + *from, at + *from + 1);
    else if (to > *from)
        std::rotate(at + *from, at + *from + 1, at + to + 1);
    // The per-frame hook lists hold entity positions.
    if (to != *from)
        Component::bumpFrameStateVersion();
    return true;
}

void Scene::snapshotEntities(std::vector<Entity*>& out) const
{
    // The pointers are not owned and hold only until a flush deletes their entities.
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
    // Set before the hooks run, so an entity created by one of them is activated by its creation
    // according to the new state. It waits in the pending list, so the loop below does not
    // activate it a second time.
    m_active = active;
    Component::bumpFrameStateVersion();
    IterationScope scope(*this);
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
}

// Authored baseline ---------------------------------------------------------

void Scene::captureRuntimeAuthoredBaseline()
{
    // The first call fixes the baseline; later calls change nothing until destroyAllEntities
    // clears it.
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
    // The baseline has to exist before the entity goes, or it would be taken without it. The UUID
    // is recorded as destroyed even when no such entity is present.
    captureRuntimeAuthoredBaseline();
    m_destroyedAuthored.insert(uuid);
    if (Entity* entity = findEntity(uuid))
        destroyEntity(entity);
}

// Phases --------------------------------------------------------------------

template<typename Filter, typename Fn> void Scene::sweep(Filter&& filter, Fn&& fn)
{
    // Creation during the walk lands in the pending creates and deletion waits
    // for the flush, so positions stay valid.
    const size_t count = m_entities.size();
    for (size_t i = 0; i < count && i < m_entities.size(); ++i) {
        Entity* entity = m_entities[i].get();
        if (entity && filter(entity))
            fn(entity);
    }
}

namespace {

bool ownActive(const Entity* e)
{
    return e->isActive();
}

bool ownActiveRuntime(const Entity* e)
{
    return e->isActive() && !e->isEditorOnly();
}

// For the passes over entities active in the hierarchy. The hierarchy is not
// walked here: each of those passes opens with the entity's lifecycle check,
// which refuses an entity under an inactive ancestor, and walking the chain
// twice per entity was a large part of a frame.
bool runtimeOnly(const Entity* e)
{
    return !e->isEditorOnly();
}

// The filter, first passing over entities whose pass of that hook would do nothing.
template<uint32_t Hook, typename Filter> auto wanting(Filter filter)
{
    return [filter](const Entity* e) { return e->wantsFrameHook(Hook) && filter(e); };
}

} // namespace

Scene::HookList* Scene::hookList(uint32_t hook)
{
    // `hook` has to be a single bit, whose position is the slot: 0b1000 uses list 3.
    HookList& list = m_hookLists[std::countr_zero(hook)];
    const uint64_t version = Component::frameStateVersion();
    if (list.version == version)
        return list.usable ? &list : nullptr;
    // An outer pass still reads it; this nested one walks the entities.
    if (list.users > 0)
        return nullptr;
    // Stamped before the scan, so giving up below is remembered as well: later passes go straight
    // to the entity walk until the version changes.
    list.version = version;
    list.components.clear();
    list.resume.clear();
    list.usable = false;
    // Render preparation and editor updates may run on entities that have not started. For the
    // other hooks, one entity that still has to start turns the whole pass over to the entity
    // walk.
    const bool startFirst = hook != Component::HookPrepareRender && hook != Component::HookEditorUpdate;
    for (size_t i = 0; i < m_entities.size(); ++i) {
        const Entity* e = m_entities[i].get();
        // What the pass refuses here does nothing in it.
        if (!e || e->isEditorOnly() || !e->permitsLifecycle(true))
            continue;
        if (startFirst && (!e->isStarted() || e->needsStart()))
            return nullptr;
        // One such entity sends the whole update pass, not just its own part, through the entity
        // walk.
        if (hook == Component::HookUpdate && (e->getLifecycleMask() & Component::EarlyUpdate))
            return nullptr;
        if (!(e->getFrameHooks() & hook))
            continue;
        const auto& components = e->getComponents();
        // Positions are stored as 32-bit numbers, so larger ones cannot use the list.
        if (i > UINT32_MAX || components.size() > UINT32_MAX)
            return nullptr;
        const auto count = static_cast<uint32_t>(components.size());
        for (uint32_t j = 0; j < count; ++j) {
            Component* c = components[j].get();
            if ((c->m_frameHooks & hook) && c->takesPart() && (!startFirst || c->m_started)) {
                list.components.push_back(c);
                // Entry k tells where components[k] came from, so a pass interrupted at k can be
                // resumed there. Both vectors have to grow together.
                list.resume.push_back({static_cast<uint32_t>(i), j, count});
            }
        }
    }
    list.usable = true;
    return &list;
}

constexpr size_t kHookPrefetchDistance = 32;

template<uint32_t Hook, typename Filter, typename EntityCall, typename ComponentCall>
void Scene::hookSweep(Filter filter, float dt, EntityCall&& entityCall, ComponentCall&& componentCall)
{
    HookList* list = hookList(Hook);
    if (!list) {
        sweep(wanting<Hook>(filter), entityCall);
        return;
    }
    // Marks the list as in use, also when a hook throws. hookList does not rebuild a list in use,
    // so the raw pointers read below survive a nested pass of the same hook.
    struct Use {
        HookList& list;
        explicit Use(HookList& l)
            : list(l)
        {
            ++list.users;
        }
        ~Use() { --list.users; }
    } use(*list);
    const uint64_t version = list->version;
    const size_t entityCount = m_entities.size();
    Component* const* components = list->components.data();
    const size_t callCount = list->components.size();
    for (size_t k = 0; k < callCount; ++k) {
        // The components lie scattered over the heap: ask for the ones a few
        // calls ahead while this one runs.
        if (k + kHookPrefetchDistance < callCount)
            __builtin_prefetch(components[k + kHookPrefetchDistance]);
        componentCall(components[k]);
        // An unchanged version proves that the remaining entries still describe what the entity
        // walk would call.
        if (Component::frameStateVersion() == version)
            continue;
        const HookResume call = list->resume[k];
        // The hook changed what later calls depend on (and may have rebuilt the
        // list): finish the pass the way the entity walk would.
        if (call.entityIndex < m_entities.size()) {
            // If the interrupted call was component 1 of 3 on entity 4, that entity continues at
            // component 2 and the walk below goes on from entity 5, so nothing already called is
            // called again.
            if (Entity* e = m_entities[call.entityIndex].get())
                e->continueFramePass(Hook, call.componentIndex + 1, call.componentCount, dt);
        }
        const auto accepts = wanting<Hook>(filter);
        for (size_t i = call.entityIndex + 1; i < entityCount && i < m_entities.size(); ++i) {
            Entity* e = m_entities[i].get();
            if (e && accepts(e))
                entityCall(e);
        }
        return;
    }
}

bool Scene::startPassIdle()
{
    const uint64_t version = Component::frameStateVersion();
    if (m_startIdleVersion == version)
        return m_startIdle;
    // The answer is kept for this version, so frames without changes skip the scan over the
    // entities.
    m_startIdleVersion = version;
    m_startIdle = std::none_of(m_entities.begin(), m_entities.end(), [](const std::unique_ptr<Entity>& e) {
        // An entity stands in the way when it is active, not editor-only, allowed to run, and
        // still to be created or started.
        return e && ownActiveRuntime(e.get()) && e->permitsLifecycle(true)
            && !(e->isCreated() && e->isStarted() && !e->needsStart());
    });
    return m_startIdle;
}

void Scene::OnCreate()
{
    IterationScope scope(*this);
    sweep(ownActive, [](Entity* e) { e->onSceneActivated(); });
}

void Scene::OnDestroy()
{
    IterationScope scope(*this);
    sweep(ownActive, [](Entity* e) { e->onSceneDeactivated(); });
}

void Scene::OnStart()
{
    if (!m_active)
        return;
    IterationScope scope(*this);
    // Taken before the first start hook, so entities those hooks spawn do not count as authored.
    captureRuntimeAuthoredBaseline();
    if (startPassIdle())
        return;
    sweep(ownActiveRuntime, [](Entity* e) { e->OnStart(); });
}

void Scene::OnUpdate(float dt)
{
    if (!m_active)
        return;
    // One scope spans all four passes. An entity created in OnUpdate therefore misses the later
    // passes of this frame, and one destroyed there stays allocated until the last of them has
    // finished.
    IterationScope scope(*this);
    hookSweep<Component::HookUpdate>(
        ownActiveRuntime, dt, [dt](Entity* e) { e->OnUpdate(dt); }, [dt](Component* c) { c->OnUpdate(dt); });
    hookSweep<Component::HookPostAnimation>(
        runtimeOnly, dt, [dt](Entity* e) { e->OnPostAnimation(dt); },
        [dt](Component* c) { c->OnPostAnimation(dt); });
    hookSweep<Component::HookLateUpdate>(
        runtimeOnly, dt, [dt](Entity* e) { e->OnLateUpdate(dt); },
        [dt](Component* c) { c->OnLateUpdate(dt); });
    hookSweep<Component::HookEndFrame>(
        runtimeOnly, dt, [dt](Entity* e) { e->OnEndFrame(dt); }, [dt](Component* c) { c->OnEndFrame(dt); });
}

void Scene::OnFixedUpdate(float dt)
{
    if (!m_active)
        return;
    IterationScope scope(*this);
    hookSweep<Component::HookFixedUpdate>(
        ownActiveRuntime, dt, [dt](Entity* e) { e->OnFixedUpdate(dt); },
        [dt](Component* c) { c->OnFixedUpdate(dt); });
}

void Scene::OnFixedPhysicsUpdate(float dt)
{
    if (!m_active || !m_physicsWorld)
        return;
    // No iteration is opened here; contact callbacks are bracketed by the physics bridge's
    // runContactBatch.
    m_physicsWorld->update(dt, true);
}

void Scene::prepareRenderData()
{
    // A call from a thread other than the owner returns without doing anything, since the hooks
    // and the deferred work are not synchronised.
    if (!m_active || m_tearingDown || !onOwnerThread())
        return;
    IterationScope scope(*this);
    hookSweep<Component::HookPrepareRender>(
        runtimeOnly, 0.0f, [](Entity* e) { e->prepareRenderData(); },
        [](Component* c) { c->OnPrepareRender(); });
}

void Scene::OnPresentationUpdate(float dt)
{
    if (!m_active || m_tearingDown || !onOwnerThread())
        return;
    IterationScope scope(*this);
    hookSweep<Component::HookPresentationUpdate>(
        runtimeOnly, dt, [dt](Entity* e) { e->OnPresentationUpdate(dt); },
        [dt](Component* c) { c->OnPresentationUpdate(dt); });
}

void Scene::OnEditorUpdate(float dt)
{
    if (!m_active)
        return;
    if (m_physicsWorld && !SceneManager::getInstance().isPlaying() && m_physicsWorld->isInitialized()) {
        // Physics bodies follow the edited scene only outside play mode, and are brought up to
        // date before the preview hooks run.
        m_physicsWorld->flushPending();
        m_physicsWorld->syncEditorBodies();
    }
    IterationScope scope(*this);
    // Built once: the names are compared with every component of every entity.
    static const std::string kPreviewTypes[] = {"SkinnedMeshRenderer", "BoneAttachment"};
    sweep(ownActive, [dt](Entity* e) {
        // Editor-only entities get their full editor update; others are limited to the preview
        // components below.
        if (e->isEditorOnly()) {
            e->OnEditorUpdate(dt);
            return;
        }
        // Skinned meshes and bone attachments preview their animation in the
        // editor; where no component overrides the hook the calls are empty.
        if (e->getFrameHooks() & Component::HookEditorUpdate) {
            for (const std::string& type : kPreviewTypes) {
                Component* c = e->getComponentByTypeName(type);
                if (c && c->isEnabled())
                    c->OnEditorUpdate(dt);
            }
        }
        if (auto* volume = e->getComponent<VolumeEffect>();
            volume && volume->isEnabled() && volume->previewInEditor)
            volume->advance(dt);
    });
}

void Scene::beginFrame()
{
    if (!m_active)
        return;
    if (m_iterationDepth == 0) {
        // New entities are not flushed here. Outside the idle editor they join when the scope
        // below closes, after the captures.
        flushComponentRemovals();
        flushDestroyRequests();
        flushPendingDestroys();
    }
    const SceneManager& manager = SceneManager::getInstance();
    if (manager.isEditorMode() && !manager.isPlaying())
        return;
    IterationScope scope(*this);
    // Only transforms dirtied or rebuilt since their last capture are queued: a
    // capture of any other would store the matrix it already holds. Captures
    // may queue ancestors they rebuild, so the size is read on every step.
    m_capturing = true;
    for (size_t i = 0; i < m_captureQueue.size(); ++i) {
        Transform* t = m_captureQueue[i];
        const Entity* e = t ? t->getEntity() : nullptr;
        // Only a listed, active entity's current transform is captured; entities still waiting to
        // join are passed over.
        if (e && e->m_listed && e->isActive() && e->getTransform() == t)
            t->capturePreviousWorldMatrix();
    }
    m_capturing = false;
    // Done after the loop, because closing the holes during it would move entries past the index.
    if (m_captureHoles > 0)
        compactCaptureQueue();
}

// Documents and settings ----------------------------------------------------

bool Scene::serialize(const std::string& path)
{
    bool saved = false;
    try {
        saved = SceneDocumentBridge::saveScene(this, path);
    } catch (const std::exception& e) {
        Log::error("Scene", e.what());
    } catch (...) {
    }
    // The scene takes over the path only after a successful save, so a failed one leaves the
    // earlier file path standing.
    if (saved)
        m_filePath = path;
    else
        Log::info("", "Scene serialization failed: " + path);
    return saved;
}

// Exceptions from the loader end here as false. `failure` is written only when loading fails, and
// is empty when the loader refused without throwing. The file path and settings are taken over
// only on success.
bool Scene::deserialize(const std::string& path, std::string* failure)
{
    bool loaded = false;
    std::string reason;
    try {
        loaded = SceneDocumentBridge::loadScene(this, path);
    } catch (const std::exception& e) {
        reason = jsonErrorText(e.what());
    } catch (...) {
        reason = "unknown error";
    }
    if (!loaded) {
        // The reader's error is told once: by the caller that takes it, else on this line.
        if (failure)
            *failure = reason;
        const std::string told = failure || reason.empty() ? std::string() : ": " + reason;
        Log::info("", "Scene deserialization failed: " + path + told);
        return false;
    }
    m_filePath = path;
    if (m_active)
        applySettings();
    return true;
}

SceneQualitySettings Scene::resolveQualitySettings() const
{
    // The scene's own values win when it overrides the project. Otherwise the project's default
    // profile is looked up by name, and without a project or a matching profile the scene's values
    // serve after all.
    if (m_settings.quality.overrideProject)
        return m_settings.quality;
    if (auto project = s_projectSource ? s_projectSource() : nullptr) {
        const ProjectSettings& settings = project->settings;
        for (const auto& profile : settings.renderProfiles) {
            if (profile.name == settings.defaultRenderProfile) {
                // The project file carries neither switch, so the profile's values are only defaults.
                SceneQualitySettings quality = profile.quality;
                quality.realtimeShadows = m_settings.quality.realtimeShadows;
                quality.upscaler = m_settings.quality.upscaler;
                return quality;
            }
        }
    }
    return m_settings.quality;
}

void Scene::applySettings()
{
    const SceneQualitySettings quality = resolveQualitySettings();

    for (const auto& entity : m_entities) {
        if (!entity)
            continue;
        Light* light = entity->getComponent<Light>();
        if (!light)
            continue;
        // Values outside 0 to 3 count as 3, so both -1 and 7 give 3.
        light->shadowQuality
            = (quality.shadowQuality < 0 || quality.shadowQuality > 3) ? 3 : quality.shadowQuality;
        if (!light->useCustomShadowResolution)
            light->shadowResolution = static_cast<uint32_t>(quality.shadowResolution);
        // Quality 0 gives 2 cascades, 1 gives 3, and everything else 4, which agrees with
        // out-of-range values counting as 3 above.
        if (light->type == Light::Type::Directional)
            light->cascadeCount = quality.shadowQuality == 0 ? 2 : quality.shadowQuality == 1 ? 3 : 4;
    }

    Renderer* renderer = s_rendererSource ? s_rendererSource() : nullptr;
    // The lights are already updated by now; without a renderer only the environment and renderer
    // quality are left out.
    if (!renderer)
        return;

    const SceneEnvironmentSettings& env = m_settings.environment;
    const std::string builtin = EnvironmentLighting::kBuiltinSky;
    // A refused sky keeps its text in the settings but is never loaded.
    const std::string& source = env.skyboxRefused()
        ? kNoPath
        : (env.skyboxPath.empty() || env.skyboxPath == builtin) ? env.cookedPath : env.skyboxPath;
    // An empty or built-in sky path falls back to the cooked path, so a built-in sky with a cooked
    // file still counts as custom. With both paths empty there is no source and the built-in sky
    // is used.
    const bool customSource = !source.empty() && source != builtin;
    EnvironmentStage& environment = renderer->environment();
    if (customSource) {
        // Settings can be applied repeatedly, so the map is loaded only when its source or cooked
        // path differs from what is in place. If loading fails, the environment is reset.
        if (source != environment.lighting().getSource()
            || env.cookedPath != environment.lighting().getCookedPath()) {
            if (!environment.loadEnvironmentMap(source, env.cookedPath))
                environment.reset();
        }
    } else if (environment.lighting().getSource() != builtin) {
        environment.reset();
    }

    // Runs whether or not a map was loaded, so changed lighting values take effect without a
    // reload.
    environment.lighting().apply(
        env, customSource || env.skyMode == 1, m_settings.postProcess.shadowDebugMode);

    environment.setColorGradingLUT(m_settings.postProcess.loadableColorGradingLUT());
    renderer->quality().apply(quality);
}

} // namespace Solvarin
