/*
 * Ties an entity to its components: it files the entity's name and tag per scene, caches whether
 * its chain of ancestors is active or being destroyed, and passes lifecycle, frame and contact
 * events on to the components. A hook may attach components or deactivate or destroy the entity
 * while a loop runs. The loops therefore go by index up to a count taken beforehand and fetch each
 * pointer afresh, and most ask canDispatch again between hooks. Cached ancestor flags count only
 * while their version equals the shared one, so changes to activity, scene or destruction must
 * invalidate them.
 */
#include "Scene/Entity.h"

#include "Physics/PhysicsWorld.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string_view>
#include <utility>

namespace Solvarin {
namespace {

// Constant-initialized, so it is already null before any dynamic initializer could create or
// destroy an entity.
constinit std::atomic<Entity::DestroyedHook> s_destroyedHook {nullptr};

// `getParent` without the call: the lineage refresh walks chains with it.
inline const Entity* parentOf(const Entity* entity)
{
    const Transform* transform = entity->getTransform();
    const Transform* parent = transform ? transform->getParent() : nullptr;
    return parent ? parent->getEntity() : nullptr;
}

// Per scene: base name -> n such that every base + " (k)" with 0 < k < n is
// registered. Names only leave the registry through `forgetName`, which lowers
// the bound again, so a run of equal names costs one candidate each.
std::unordered_map<Scene*, std::unordered_map<std::string, uint64_t>> s_suffixFloors;

// Splits "base (n)" as `makeUniqueName` spells it (n > 0, decimal, no leading zero).
bool splitSuffix(std::string_view name, std::string_view& base, uint64_t& n)
{
    // The shortest accepted form, " (1)", has four characters.
    if (name.size() < 4 || name.back() != ')')
        return false;
    // The last group counts: "Door (2) (3)" splits into "Door (2)" and 3.
    const size_t open = name.rfind(" (");
    if (open == std::string_view::npos)
        return false;
    const std::string_view digits = name.substr(open + 2, name.size() - open - 3);
    // The largest 64-bit value has 20 digits. A leading zero is refused because std::to_string
    // never writes one, so "Door (01)" is an ordinary name.
    if (digits.empty() || digits.size() > 20 || digits.front() == '0')
        return false;
    uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, because unsigned overflow would wrap silently and yield a
        // wrong, small suffix.
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    base = name.substr(0, open);
    n = value;
    return true;
}

// Drops a registry entry and lowers the suffix floor its name held up.
void forgetName(Scene* scene, Entity::NameRegistry& names, Entity::NameRegistry::iterator it)
{
    std::string_view base;
    uint64_t n = 0;
    auto floors = s_suffixFloors.find(scene);
    if (floors != s_suffixFloors.end() && splitSuffix(it->first, base, n)) {
        // With a floor of 4 for "Door", forgetting "Door (2)" lowers the floor to 2, so the next
        // search finds the gap. Forgetting "Door (7)" changes nothing, as the floor makes no
        // promise about it.
        if (auto floor = floors->second.find(std::string(base));
            floor != floors->second.end() && floor->second > n)
            floor->second = n;
    }
    // Erased only after the split, because base is a view into the key of this entry.
    names.erase(it);
    // The floors go with the scene's last name, so no entry keyed by that scene pointer is left
    // behind.
    if (names.empty() && floors != s_suffixFloors.end())
        s_suffixFloors.erase(floors);
}

} // namespace

std::unordered_map<Scene*, Entity::NameRegistry> Entity::s_NameRegistry;
std::unordered_map<Scene*, Entity::TagRegistry> Entity::s_TagRegistry;
std::atomic<uint64_t> Entity::s_lineageVersion {0};

Entity::Entity(const std::string& name)
    : Entity(UUID(), name)
{
}

// An entity without a scene may share its name with others; the name is made unique only when
// setScene files it.
Entity::Entity(UUID uuid, const std::string& name)
    : m_uuid(uuid)
    , m_uuidText(uuid.toString())
    , m_name(name.empty() ? "Entity" : name)
{
    m_componentsByName.max_load_factor(1.0f);
    // The transform is the first component, and removeComponent refuses to take it away. It goes
    // only when all components are deleted.
    m_transform = addComponent<Transform>();
}

Entity::~Entity()
{
    // Skipped when OnDestroy has already run the pass, so components hear of their destruction
    // once. The pass comes first because its hooks may still need the scene, the name and the
    // other components.
    if (!m_destroyed)
        runDestructionPass();
    leaveRegistries();
    deleteComponents();
    // Loaded once into a local, so the pointer tested is the pointer called even if another thread
    // changes the hook. By now the entity has no components and no registry entries left.
    if (DestroyedHook hook = s_destroyedHook.load(std::memory_order_acquire))
        hook(this);
}

void Entity::setDestroyedHook(DestroyedHook hook)
{
    s_destroyedHook.store(hook, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// Names and tags

Entity::NameRegistry& Entity::getNameRegistry(Scene* scene)
{
    auto [it, inserted] = s_NameRegistry.try_emplace(scene);
    if (inserted)
        it->second.max_load_factor(1.0f);
    return it->second;
}

Entity::TagRegistry& Entity::getTagRegistry(Scene* scene)
{
    return s_TagRegistry[scene];
}

// Tries the plain name first and then rising suffixes: with "Door" and "Door (1)" taken by others,
// "Door" becomes "Door (2)". A name held by self counts as free. Nothing is registered here; the
// caller files the result. Without a scene there is nothing to be unique in, so the name is
// returned as it is.
std::string Entity::makeUniqueName(const std::string& base, Entity* self, Scene* scene)
{
    const std::string name = base.empty() ? std::string("Entity") : base;
    if (!scene)
        return name;
    const NameRegistry& names = getNameRegistry(scene);
    auto isFree = [&](const std::string& candidate) {
        auto it = names.find(candidate);
        return it == names.end() || it->second == self;
    };
    if (isFree(name))
        return name;
    // Every suffix below the floor is registered: of those only self's own name
    // can count as free, and the search starts at the floor.
    uint64_t& floor = s_suffixFloors[scene].try_emplace(name, 1).first->second;
    // When self is "Door (2)", the floor is 4 and "Door" is asked for again, a search from 4 would
    // hand out a new number. Returning the name it already holds keeps repeated renames stable.
    if (self && floor > 1) {
        std::string_view ownBase;
        uint64_t own = 0;
        const auto it = names.find(self->m_name);
        if (it != names.end() && it->second == self && splitSuffix(self->m_name, ownBase, own)
            && ownBase == name && own < floor)
            return self->m_name;
    }
    for (uint64_t n = floor;; ++n) {
        std::string candidate = name + " (" + std::to_string(n) + ")";
        if (isFree(candidate)) {
            // Set to n and not n + 1, because the candidate is not registered yet and only
            // registered suffixes may lie below the floor.
            floor = n;
            return candidate;
        }
    }
}

// Erasing through the stored entry removes just this entity, even when others carry the same tag.
// The scene must be the one the entry was filed under.
void Entity::eraseTagEntry(Scene* scene)
{
    if (!m_tagEntry)
        return;
    getTagRegistry(scene).erase(*m_tagEntry);
    m_tagEntry.reset();
}

void Entity::leaveRegistries()
{
    if (!m_scene)
        return;
    NameRegistry& names = getNameRegistry(m_scene);
    // The name is dropped only if it leads to this entity, so an entry that another entity holds
    // survives.
    if (auto it = names.find(m_name); it != names.end() && it->second == this)
        forgetName(m_scene, names, it);
    eraseTagEntry(m_scene);
}

void Entity::setScene(Scene* scene)
{
    if (scene == m_scene)
        return;
    // Must run before m_scene changes, since it finds the old registries through that member.
    leaveRegistries();
    m_scene = scene;
    // The cached flags depend on the scene too, because pending destructions are asked of the
    // entity's own scene.
    invalidateLineage(this);
    Component::bumpFrameStateVersion();
    if (m_transform)
        m_transform->refileCapture();
    if (!scene)
        return;
    // Joining can rename the entity: "Door" becomes "Door (1)" when the new scene already has a
    // "Door". The name is settled before it is filed, so no other entity's entry is overwritten.
    m_name = makeUniqueName(m_name, this, scene);
    getNameRegistry(scene)[m_name] = this;
    m_tagEntry = getTagRegistry(scene).emplace(m_tag, this);
}

void Entity::setName(const std::string& name)
{
    // Worked out while the old name is still registered, so the entity recognizes its own entry.
    // If the result is the current name, nothing needs to be filed again.
    std::string unique = makeUniqueName(name, this, m_scene);
    if (unique == m_name)
        return;
    if (m_scene) {
        NameRegistry& names = getNameRegistry(m_scene);
        // The old entry leaves through forgetName, not a plain erase, so that its suffix can be
        // given out again.
        if (auto it = names.find(m_name); it != names.end() && it->second == this)
            forgetName(m_scene, names, it);
    }
    m_name = std::move(unique);
    if (m_scene)
        getNameRegistry(m_scene)[m_name] = this;
    // Lookups cached against the frame state (such as a search by name that found nothing) look again.
    Component::bumpFrameStateVersion();
}

void Entity::setTag(const std::string& tag)
{
    if (tag == m_tag)
        return;
    if (m_scene)
        eraseTagEntry(m_scene);
    // The tag changes between leaving the old entry and making the new one, because the registry
    // is keyed by the text.
    m_tag = tag;
    if (m_scene)
        m_tagEntry = getTagRegistry(m_scene).emplace(m_tag, this);
}

// Searches the active scene only and needs the exact registered name, including a suffix such as "
// (1)".
Entity* Entity::Find(const std::string& name)
{
    Scene* scene = SceneManager::getInstance().getActiveScene();
    if (!scene)
        return nullptr;
    const NameRegistry& names = getNameRegistry(scene);
    auto it = names.find(name);
    return it == names.end() ? nullptr : it->second;
}

// When several entities share the tag, which one is returned is not defined; FindAllWithTag gives
// all of them.
Entity* Entity::FindWithTag(const std::string& tag)
{
    Scene* scene = SceneManager::getInstance().getActiveScene();
    if (!scene)
        return nullptr;
    const TagRegistry& tags = getTagRegistry(scene);
    auto it = tags.find(tag);
    return it == tags.end() ? nullptr : it->second;
}

std::vector<Entity*> Entity::FindAllWithTag(const std::string& tag)
{
    std::vector<Entity*> result;
    Scene* scene = SceneManager::getInstance().getActiveScene();
    if (!scene)
        return result;
    auto [first, last] = getTagRegistry(scene).equal_range(tag);
    for (auto it = first; it != last; ++it)
        result.push_back(it->second);
    return result;
}

// ---------------------------------------------------------------------------
// Hierarchy and predicates

Entity* Entity::getParent() const
{
    if (!m_transform || !m_transform->getParent())
        return nullptr;
    return m_transform->getParent()->getEntity();
}

std::vector<Entity*> Entity::getChildren() const
{
    std::vector<Entity*> children;
    if (!m_transform)
        return children;
    for (Transform* child : m_transform->getChildren()) {
        // Empty slots and transforms without an entity are left out, so callers get no null
        // pointers.
        if (child && child->getEntity())
            children.push_back(child->getEntity());
    }
    return children;
}

bool Entity::isActiveInHierarchy() const
{
    refreshLineage();
    return !m_lineageInactive;
}

bool Entity::isSceneActive() const
{
    return m_scene && m_scene->isActive();
}

// An entity is blocked when it or an ancestor is destroyed or waiting for destruction. With
// requireActive the whole chain must be active as well. Teardown is asked of the scene directly
// because the cached flags do not include it.
bool Entity::permitsLifecycle(bool requireActive) const
{
    if (m_scene && m_scene->isTearingDown())
        return false;
    refreshLineage();
    return !m_lineageBlocked && !(requireActive && m_lineageInactive);
}

void Entity::invalidateLineage(const Entity* changed)
{
    // Without children no other entity inherits these flags, so marking this one stale is enough
    // and the caches of all others stay valid. With children, or without a known entity, the
    // general invalidation is used.
    if (changed && (!changed->m_transform || changed->m_transform->getChildCount() == 0)) {
        changed->m_lineageVersion = ~uint64_t(0);
        return;
    }
    invalidateLineage();
}

// When both share a scene the parent's cached flags are copied, so they must be fresh already.
// refreshLineage sees to that by filling parents before children.
void Entity::inheritLineage(const Entity* parent, bool& blocked, bool& inactive) const
{
    blocked = false;
    inactive = false;
    if (!parent)
        return;
    if (parent->m_scene == m_scene) {
        blocked = parent->m_lineageBlocked;
        inactive = parent->m_lineageInactive;
        return;
    }
    // The parent's flags count another scene's pending destructions; this
    // entity's scene decides for its whole chain.
    const bool anyPending = m_scene && m_scene->hasPendingDestroys();
    for (const Entity* e = parent; e; e = parentOf(e)) {
        blocked = blocked || e->m_destroyed || (anyPending && m_scene->isPendingDestroy(e));
        inactive = inactive || !e->m_active;
    }
}

void Entity::refreshLineage() const
{
    const uint64_t version = s_lineageVersion.load(std::memory_order_relaxed);
    if (m_lineageVersion == version)
        return;
    // The stale entities from this one up to a fresh ancestor (or the top), then
    // filled top down, each from its parent: every entity of a chain is visited
    // once per change, and no recursion can exhaust the stack. Nothing below
    // calls out, so one scratch list per thread serves every refresh.
    thread_local std::vector<const Entity*> stale;
    stale.clear();
    for (const Entity* e = this;;) {
        stale.push_back(e);
        const Entity* parent = parentOf(e);
        // The walk also stops at a parent in another scene, because inheritLineage then examines
        // that chain itself and does not use the parent's cache.
        if (!parent || parent->m_scene != e->m_scene || parent->m_lineageVersion == version)
            break;
        e = parent;
    }
    // For a stale chain root, arm, hand asked at the hand, the list holds hand, arm, root. Going
    // backwards fills the root first, so each child copies flags that are already current.
    for (auto it = stale.rbegin(); it != stale.rend(); ++it) {
        const Entity* e = *it;
        bool blocked = false;
        bool inactive = false;
        e->inheritLineage(parentOf(e), blocked, inactive);
        // Usually nothing waits for destruction: skip the lookups then.
        const Scene* scene = e->m_scene;
        e->m_lineageBlocked = blocked || e->m_destroyed
            || (scene && scene->hasPendingDestroys() && scene->isPendingDestroy(e));
        e->m_lineageInactive = inactive || !e->m_active;
        e->m_lineageVersion = version;
    }
}

bool Entity::canDispatch(bool requireActive) const
{
    // permitsLifecycle covers the tearing-down test as well.
    return permitsLifecycle(requireActive);
}

// ---------------------------------------------------------------------------
// Components

Component* Entity::getComponentByTypeName(const std::string& name) const
{
    // Scanning the list also finds components that addTypedComponent attached, which are not
    // entered in the name map.
    for (const auto& c : m_components) {
        if (c->getTypeName() == name)
            return c.get();
    }
    return nullptr;
}

// Takes ownership and allows one component per type. If the type is already present, that
// component is returned and the one passed in is destroyed on return, so callers must go on with
// the returned pointer.
Component* Entity::attachComponent(std::unique_ptr<Component> c)
{
    if (!c)
        return nullptr;
    const std::string typeName = c->getTypeName();
    if (auto it = m_componentsByName.find(typeName); it != m_componentsByName.end() && it->second)
        return it->second;
    // The second test catches components from addTypedComponent, which are filed by fast id but
    // not by name.
    const uint64_t id = c->getFastTypeId();
    if (id != kNoFastTypeId && id < m_componentsByFastId.size() && m_componentsByFastId[id])
        return m_componentsByFastId[id];

    // Room is made before anything is filed, so the push_back below cannot fail on allocation
    // after the raw pointer has entered the name map. Doubling keeps repeated attaching cheap; a
    // capacity of 0 grows to 1.
    if (m_components.size() == m_components.capacity())
        m_components.reserve(std::max(m_components.capacity() * 2, m_components.size() + 1));
    if (id != kNoFastTypeId && id >= m_componentsByFastId.size())
        m_componentsByFastId.resize(id + 1, nullptr);

    Component* raw = c.get();
    raw->m_entity = this;
    m_componentsByName.try_emplace(typeName, raw);
    m_components.push_back(std::move(c));
    m_lifecycleMask |= raw->lifecyclePhases();
    // The hooks are stored with the component so that the frame loops can test a bit without
    // asking it again.
    raw->m_frameHooks = static_cast<uint16_t>(raw->frameHooks());
    m_frameHooks |= raw->m_frameHooks;
    if (id != kNoFastTypeId)
        m_componentsByFastId[id] = raw;
    raw->registerParameters();
    // Lets OnStart run again on an entity that has already started; components started earlier are
    // skipped there by their own flag.
    m_needsStart = true;
    Component::bumpFrameStateVersion();
    afterAttach(raw);
    return raw;
}

// Expects a non-null component of a type not yet attached and a real fast id, since it looks for
// neither duplicates nor a missing id.
void Entity::addTypedComponent(std::unique_ptr<Component> c, uint64_t fastId)
{
    Component* raw = c.get();
    raw->m_entity = this;
    if (fastId >= m_componentsByFastId.size())
        m_componentsByFastId.resize(fastId + 1, nullptr);
    m_componentsByFastId[fastId] = raw;
    m_components.push_back(std::move(c));
    m_lifecycleMask |= raw->lifecyclePhases();
    raw->m_frameHooks = static_cast<uint16_t>(raw->frameHooks());
    m_frameHooks |= raw->m_frameHooks;
    m_needsStart = true;
    Component::bumpFrameStateVersion();
    afterAttach(raw);
}

// Before the entity is created this does nothing, as OnCreate will reach the component. Afterwards
// a late component catches up at once: OnCreate, then OnEnable if the entity and scene are active.
// Its OnStart waits for the next pass that starts components.
void Entity::afterAttach(Component* c)
{
    if (!m_created)
        return;
    if (!canDispatch(false))
        return;
    c->OnCreate();
    // Asked again because OnCreate may have deactivated or destroyed the entity.
    if (!canDispatch(true))
        return;
    if (m_scene && m_scene->isActive() && c->takesPart())
        c->OnEnable();
}

void Entity::removeComponent(Component* c)
{
    if (!c || c == m_transform)
        return;
    auto it
        = std::find_if(m_components.begin(), m_components.end(), [c](const auto& p) { return p.get() == c; });
    if (it == m_components.end())
        return;
    // Both hooks run while the component is still listed and filed, so they can look it up like
    // any other.
    if (c->isEnabled())
        c->OnDisable();
    c->OnDestroy();
    m_componentsByName.erase(c->getTypeName());
    const uint64_t id = c->getFastTypeId();
    if (id < m_componentsByFastId.size())
        m_componentsByFastId[id] = nullptr;
    // Hooks may have attached components: find the slot again.
    it = std::find_if(m_components.begin(), m_components.end(), [c](const auto& p) { return p.get() == c; });
    // This frees the component, so c must not be used below this line.
    m_components.erase(it);
    Component::bumpFrameStateVersion();
    // The masks are built anew from the remaining components: clearing the removed one's bits
    // could drop a hook that another component still needs.
    m_lifecycleMask = 0;
    m_frameHooks = 0;
    for (const auto& other : m_components) {
        m_lifecycleMask |= other->lifecyclePhases();
        m_frameHooks |= other->m_frameHooks;
    }
}

void Entity::deleteComponents()
{
    // Asked while the transform still lists its children.
    invalidateLineage(this);
    // Freed from the back, so later components go before earlier ones and the transform, added
    // first, goes last.
    while (!m_components.empty())
        m_components.pop_back();
    m_lifecycleMask = 0;
    m_frameHooks = 0;
    m_componentsByName.clear();
    m_componentsByFastId.clear();
    m_transform = nullptr;
    Component::bumpFrameStateVersion();
}

void Entity::removeAllComponentsInternal(bool dispatch)
{
    // Without dispatch the components are freed with neither OnDisable nor OnDestroy.
    if (dispatch) {
        const size_t count = m_components.size();
        for (size_t i = 0; i < count && i < m_components.size(); ++i) {
            Component* c = m_components[i].get();
            if (c->isEnabled())
                c->OnDisable();
            c->OnDestroy();
        }
    }
    deleteComponents();
}

// ---------------------------------------------------------------------------
// Activation

void Entity::enableComponentsAfterActivation()
{
    // A component that a hook attaches lies beyond this count and has already been enabled by
    // afterAttach, so it is not enabled twice.
    const size_t count = m_components.size();
    for (size_t i = 0; i < count && i < m_components.size(); ++i) {
        if (!canDispatch(true))
            return;
        Component* c = m_components[i].get();
        if (c->takesPart())
            c->OnEnable();
    }
}

void Entity::setActive(bool active)
{
    if (active == m_active)
        return;
    // Without an active scene no hooks are due; the flag is only recorded, and onSceneActivated
    // reads it later.
    if (!m_scene || !m_scene->isActive()) {
        m_active = active;
        invalidateLineage(this);
        Component::bumpFrameStateVersion();
        return;
    }
    // The subtree in pre-order, through an explicit stack so a deep hierarchy
    // cannot exhaust the call stack.
    std::vector<std::pair<Entity*, bool>> subtree;
    std::vector<Entity*> pending {this};
    while (!pending.empty()) {
        Entity* e = pending.back();
        pending.pop_back();
        // The state is noted before the flag changes. An entity that is also inactive for another
        // reason reads false before and after, so it receives no hooks.
        subtree.emplace_back(e, e->isActiveInHierarchy());
        if (const Transform* transform = e->m_transform) {
            const std::vector<Transform*>& children = transform->getChildren();
            // Pushed in reverse so that the first child is popped first and siblings are handled
            // in their listed order.
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                if (*it && (*it)->getEntity())
                    pending.push_back((*it)->getEntity());
            }
        }
    }
    m_active = active;
    invalidateLineage(this);
    Component::bumpFrameStateVersion();

    for (auto [e, before] : subtree) {
        // A hook of an entity handled earlier may have destroyed this one.
        if (e->m_destroyed)
            continue;
        const bool now = e->isActiveInHierarchy();
        if (now && !before) {
            if (!e->canDispatch(true))
                continue;
            // Returns at once if the entity was created before, so only the first activation
            // creates its components while each one enables them.
            e->OnCreate();
            e->enableComponentsAfterActivation();
        } else if (before && !now) {
            // canDispatch would refuse here, as the entity is already inactive, so only
            // destruction stops this loop.
            const size_t count = e->m_components.size();
            for (size_t i = 0; i < count && i < e->m_components.size(); ++i) {
                if (e->m_destroyed)
                    break;
                Component* c = e->m_components[i].get();
                if (c->takesPart())
                    c->OnDisable();
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Lifecycle

void Entity::OnCreate()
{
    if (m_created || !canDispatch(false))
        return;
    // Set before the loop, so a hook that leads back here creates nothing twice, and components
    // attached by a hook get their OnCreate from afterAttach.
    m_created = true;
    Component::bumpFrameStateVersion();
    const size_t count = m_components.size();
    for (size_t i = 0; i < count && i < m_components.size(); ++i) {
        if (!canDispatch(false))
            return;
        Component* c = m_components[i].get();
        if (!c->m_removalPending)
            c->OnCreate();
    }
}

void Entity::onSceneActivated()
{
    if (!canDispatch(true))
        return;
    OnCreate();
    enableComponentsAfterActivation();
}

void Entity::onSceneDeactivated()
{
    if (!m_active)
        return;
    const size_t count = m_components.size();
    for (size_t i = 0; i < count && i < m_components.size(); ++i) {
        Component* c = m_components[i].get();
        if (c->isEnabled())
            c->OnDisable();
    }
}

// Creates the entity first if that has not happened yet, then starts each component that takes
// part and has not started. Calling it again is cheap and does nothing until a new component asks
// for a start.
void Entity::OnStart()
{
    // Created and started with no start due: every path below returns unchanged.
    if (m_created && m_started && !m_needsStart)
        return;
    if (!canDispatch(true))
        return;
    if (!m_created) {
        onSceneActivated();
        if (!canDispatch(true))
            return;
    }
    // Asked a second time because the hooks run by onSceneActivated may have led to a start
    // already.
    if (m_started && !m_needsStart)
        return;
    m_started = true;
    // Cleared before the loop, so a component attached by an OnStart hook sets it again and is
    // started by the next pass.
    m_needsStart = false;
    Component::bumpFrameStateVersion();

    const size_t count = m_components.size();
    const bool early = (m_lifecycleMask & Component::EarlyStart) != 0;
    auto startOne = [](Component* c) {
        if (c->takesPart() && !c->m_started) {
            // Marked before the call, so an OnStart that leads back here does not start the
            // component twice.
            c->m_started = true;
            Component::bumpFrameStateVersion();
            c->OnStart();
        }
    };
    // Early components start in a sweep of their own, so the others find them started regardless
    // of attach order.
    if (early) {
        for (size_t i = 0; i < count && i < m_components.size(); ++i) {
            if (!canDispatch(true))
                return;
            Component* c = m_components[i].get();
            if (c->lifecyclePhases() & Component::EarlyStart)
                startOne(c);
        }
    }
    for (size_t i = 0; i < count && i < m_components.size(); ++i) {
        if (!canDispatch(true))
            return;
        Component* c = m_components[i].get();
        if (early && (c->lifecyclePhases() & Component::EarlyStart))
            continue;
        startOne(c);
    }
}

// With startFirst, due starts run before the hook and unstarted components are skipped. Without
// it, as for editor updates and render preparation, components take part whether started or not.
template<typename Hook> void Entity::perFramePass(bool startFirst, uint32_t frameHook, Hook&& hook)
{
    // The hooks of the other components are empty: skip them, and the whole
    // pass when none is left and no start is due.
    if (!(m_frameHooks & frameHook) && (!startFirst || (m_started && !m_needsStart)))
        return;
    if (!canDispatch(true))
        return;
    if (startFirst && (!m_started || m_needsStart)) {
        OnStart();
        if (!canDispatch(true))
            return;
    }
    // The size is read after OnStart, so components attached during the start lie within the
    // count, though they are skipped until started themselves.
    runFrameHooks(startFirst, frameHook, 0, m_components.size(), true, hook);
}

// Visits the components from first up to count. A true checked means canDispatch has just agreed,
// which saves asking it again for the first hook.
template<typename Hook>
void Entity::runFrameHooks(
    bool startFirst, uint32_t frameHook, size_t first, size_t count, bool checked, Hook&& hook)
{
    // Only a hook can change what canDispatch sees, so it is asked again only after one ran.
    for (size_t i = first; i < count && i < m_components.size(); ++i) {
        Component* c = m_components[i].get();
        if (!(c->m_frameHooks & frameHook))
            continue;
        if (!checked && !canDispatch(true))
            return;
        checked = true;
        if (c->takesPart() && (!startFirst || c->m_started)) {
            hook(c);
            checked = false;
        }
    }
}

void Entity::OnUpdate(float dt)
{
    // The single filtered pass serves entities without early components; the others need the
    // ordered sweeps below.
    if (!(m_lifecycleMask & Component::EarlyUpdate)) {
        perFramePass(true, Component::HookUpdate, [dt](Component* c) { c->OnUpdate(dt); });
        return;
    }
    if (!canDispatch(true))
        return;
    if (!m_started || m_needsStart) {
        OnStart();
        if (!canDispatch(true))
            return;
    }
    const size_t count = m_components.size();
    // Sweep 0 updates the early components and sweep 1 all others, so each component is visited
    // twice but updated at most once.
    for (int sweep = 0; sweep < 2; ++sweep) {
        for (size_t i = 0; i < count && i < m_components.size(); ++i) {
            if (!canDispatch(true))
                return;
            Component* c = m_components[i].get();
            const bool isEarly = (c->lifecyclePhases() & Component::EarlyUpdate) != 0;
            if (isEarly != (sweep == 0))
                continue;
            if (c->takesPart() && c->m_started)
                c->OnUpdate(dt);
        }
    }
}

void Entity::OnFixedUpdate(float dt)
{
    perFramePass(true, Component::HookFixedUpdate, [dt](Component* c) { c->OnFixedUpdate(dt); });
}

void Entity::OnLateUpdate(float dt)
{
    perFramePass(true, Component::HookLateUpdate, [dt](Component* c) { c->OnLateUpdate(dt); });
}

void Entity::OnPostAnimation(float dt)
{
    perFramePass(true, Component::HookPostAnimation, [dt](Component* c) { c->OnPostAnimation(dt); });
}

void Entity::OnEndFrame(float dt)
{
    perFramePass(true, Component::HookEndFrame, [dt](Component* c) { c->OnEndFrame(dt); });
}

void Entity::OnPresentationUpdate(float dt)
{
    perFramePass(
        true, Component::HookPresentationUpdate, [dt](Component* c) { c->OnPresentationUpdate(dt); });
}

void Entity::prepareRenderData()
{
    perFramePass(false, Component::HookPrepareRender, [](Component* c) { c->OnPrepareRender(); });
}

void Entity::OnEditorUpdate(float dt)
{
    perFramePass(false, Component::HookEditorUpdate, [dt](Component* c) { c->OnEditorUpdate(dt); });
}

// Resumes a frame pass at component index next. No start is triggered here, but hooks that need a
// started component still skip the others. checked is false because the caller's work since the
// last test may have changed the entity. The startFirst values must match those of the full passes
// above; an unknown hook does nothing.
void Entity::continueFramePass(uint32_t hook, size_t next, size_t count, float dt)
{
    auto run
        = [&](bool startFirst, auto&& call) { runFrameHooks(startFirst, hook, next, count, false, call); };
    switch (hook) {
    case Component::HookUpdate:
        run(true, [dt](Component* c) { c->OnUpdate(dt); });
        break;
    case Component::HookFixedUpdate:
        run(true, [dt](Component* c) { c->OnFixedUpdate(dt); });
        break;
    case Component::HookLateUpdate:
        run(true, [dt](Component* c) { c->OnLateUpdate(dt); });
        break;
    case Component::HookPostAnimation:
        run(true, [dt](Component* c) { c->OnPostAnimation(dt); });
        break;
    case Component::HookEndFrame:
        run(true, [dt](Component* c) { c->OnEndFrame(dt); });
        break;
    case Component::HookPresentationUpdate:
        run(true, [dt](Component* c) { c->OnPresentationUpdate(dt); });
        break;
    case Component::HookPrepareRender:
        run(false, [](Component* c) { c->OnPrepareRender(); });
        break;
    case Component::HookEditorUpdate:
        run(false, [dt](Component* c) { c->OnEditorUpdate(dt); });
        break;
    default:
        break;
    }
}

void Entity::OnBeforeAudioPresentationUpdate(float dt)
{
    if (m_components.empty())
        return;
    const size_t count = m_components.size();
    for (size_t i = 0; i < count && i < m_components.size(); ++i) {
        if (!canDispatch(true))
            return;
        Component* c = m_components[i].get();
        if (c->takesPart())
            c->OnBeforeAudioPresentation(dt);
    }
    // A second loop, so that no component gets OnBeforeAudioUpdate until the first sweep over the
    // components is finished.
    for (size_t i = 0; i < count && i < m_components.size(); ++i) {
        if (!canDispatch(true))
            return;
        Component* c = m_components[i].get();
        if (c->takesPart())
            c->OnBeforeAudioUpdate(dt);
    }
}

void Entity::runDestructionPass()
{
    // Set before any hook runs, so canDispatch refuses further events and an OnDestroy called from
    // a hook returns at once.
    m_destroyed = true;
    invalidateLineage(this);
    Component::bumpFrameStateVersion();
    if (m_active && isSceneActive()) {
        const size_t count = m_components.size();
        for (size_t i = 0; i < count && i < m_components.size(); ++i) {
            Component* c = m_components[i].get();
            if (c->isEnabled())
                c->OnDisable();
        }
    }
    // Counted anew because the OnDisable hooks may have changed the list. OnDestroy is sent
    // whether or not a component is enabled.
    const size_t count = m_components.size();
    for (size_t i = 0; i < count && i < m_components.size(); ++i)
        m_components[i]->OnDestroy();
    // Ragdolls go after the hooks, so components can still reach them in OnDestroy.
    if (m_scene) {
        if (PhysicsWorld* world = m_scene->getPhysicsWorld()) {
            for (uint64_t id : world->ragdollsOf(this))
                world->destroyRagdoll(id);
        }
    }
}

void Entity::OnDestroy()
{
    // Repeated calls do nothing, and the destructor sees the same flag and skips the pass.
    if (m_destroyed)
        return;
    runDestructionPass();
}

// ---------------------------------------------------------------------------
// Events

void Entity::notifyDamageImpact(const BallisticImpactContext& context)
{
    // Goes by the component's enabled state alone and does not ask canDispatch, unlike the contact
    // events.
    const size_t count = m_components.size();
    for (size_t i = 0; i < count && i < m_components.size(); ++i) {
        Component* c = m_components[i].get();
        if (c->isEnabled())
            c->OnDamageImpact(context);
    }
}

// One loop serves all six contact events, with the hook given as a pointer to a Component member.
// canDispatch is asked before each component, so a handler that destroys or deactivates the entity
// ends the round for the rest.
void Entity::dispatchContact(const PhysicsContact& contact, ContactHook hook)
{
    if (!hook || !canDispatch(true))
        return;
    const size_t count = m_components.size();
    for (size_t i = 0; i < count && i < m_components.size(); ++i) {
        if (!canDispatch(true))
            return;
        Component* c = m_components[i].get();
        if (c->takesPart())
            (c->*hook)(contact);
    }
}

void Entity::OnCollisionEnter(const PhysicsContact& contact)
{
    dispatchContact(contact, &Component::OnCollisionEnter);
}
void Entity::OnCollisionStay(const PhysicsContact& contact)
{
    dispatchContact(contact, &Component::OnCollisionStay);
}
void Entity::OnCollisionExit(const PhysicsContact& contact)
{
    dispatchContact(contact, &Component::OnCollisionExit);
}
void Entity::OnTriggerEnter(const PhysicsContact& contact)
{
    dispatchContact(contact, &Component::OnTriggerEnter);
}
void Entity::OnTriggerStay(const PhysicsContact& contact)
{
    dispatchContact(contact, &Component::OnTriggerStay);
}
void Entity::OnTriggerExit(const PhysicsContact& contact)
{
    dispatchContact(contact, &Component::OnTriggerExit);
}

} // namespace Solvarin
