#pragma once

#include "Core/UUID.h"
#include "Scene/Component.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Solvarin {

class Scene;
class Transform;

/// Scene object: a named, tagged node owning at most one component per type,
/// always starting with a `Transform` through which it is parented. Created and
/// deleted by its scene; used only on the scene execution thread.
class Entity {
public:
    /// Name → entity of one scene.
    using NameRegistry = std::unordered_map<std::string, Entity*>;
    /// Tag → entities of one scene (several entities may share a tag).
    using TagRegistry = std::multimap<std::string, Entity*>;

    /// Random UUID; an empty name becomes "Entity". Attaches the transform.
    explicit Entity(const std::string& name);
    /// Given UUID; an empty name becomes "Entity". Attaches the transform.
    Entity(UUID uuid, const std::string& name);
    /// Runs the destruction pass if it has not run, leaves the registries,
    /// deletes the components last to first, then runs the destroyed hook.
    ~Entity();
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    /// Told of every entity as its destructor ends, so a higher floor can drop
    /// what it keeps for it (the module host forgets the entity's handle).
    using DestroyedHook = void (*)(Entity* entity);
    /// Installs the destroyed hook; null removes it. Any thread.
    static void setDestroyedHook(DestroyedHook hook);

    // Identity and plain fields.
    UUID getUUID() const { return m_uuid; }
    /// Cached 16-digit text form of the UUID.
    const std::string& getUUIDString() const { return m_uuidText; }
    const std::string& getName() const { return m_name; }
    /// Renames to `makeUniqueName(name)`; a taken name gets a " (N)" suffix.
    void setName(const std::string& name);
    const std::string& getTag() const { return m_tag; }
    void setTag(const std::string& tag);
    int32_t getLayer() const { return m_layer; }
    void setLayer(int32_t layer) { m_layer = layer; }
    bool isActive() const { return m_active; }
    bool isDestroyed() const { return m_destroyed; }
    bool isCreated() const { return m_created; }
    bool isStarted() const { return m_started; }
    bool needsStart() const { return m_needsStart; }
    /// Asks for a start pass on the next per-frame pass.
    void markNeedsStart()
    {
        m_needsStart = true;
        Component::bumpFrameStateVersion();
    }
    /// OR of `lifecyclePhases()` of all components.
    uint32_t getLifecycleMask() const { return m_lifecycleMask; }
    /// OR of `frameHooks()` of all components.
    uint32_t getFrameHooks() const { return m_frameHooks; }
    /// False when the per-frame pass of that `Component::Hook*` bit has nothing
    /// to do here: no component overrides the hook and no start is due.
    bool wantsFrameHook(uint32_t hook) const { return (m_frameHooks & hook) || !m_started || m_needsStart; }
    bool isEditorOnly() const { return m_editorOnly; }
    void setEditorOnly(bool editorOnly)
    {
        m_editorOnly = editorOnly;
        Component::bumpFrameStateVersion();
    }
    /// Made at run time: never written to scene documents, not in the authored baseline.
    bool isTransient() const { return m_transient; }
    void setTransient(bool transient) { m_transient = transient; }

    Scene* getScene() const { return m_scene; }
    /// Joins (unique name, registries) or leaves a scene; no-op when unchanged.
    void setScene(Scene* scene);
    /// The entity's transform; null only after `removeAllComponents`.
    Transform* getTransform() const { return m_transform; }
    /// Owner of the parent transform, or null for a root.
    Entity* getParent() const;
    /// Owners of the child transforms, in child order.
    std::vector<Entity*> getChildren() const;

    /// base (or "Entity" when empty), else the first free base + " (N)", N = 1, 2, ...
    /// A name registered to `self` counts as free.
    static std::string makeUniqueName(const std::string& base, Entity* self, Scene* scene);
    /// The scene's name registry, created empty on first request.
    static NameRegistry& getNameRegistry(Scene* scene);
    /// The scene's tag registry, created empty on first request.
    static TagRegistry& getTagRegistry(Scene* scene);
    /// Entity of that name in the scene manager's active scene, or null.
    static Entity* Find(const std::string& name);
    /// First entity under that tag in the active scene, or null.
    static Entity* FindWithTag(const std::string& tag);
    /// Every entity under that tag in the active scene, in registry order.
    static std::vector<Entity*> FindAllWithTag(const std::string& tag);

    // Components.
    /// Attaches c unless a component of its type (by name, or by fast id) is
    /// present; then the existing one is returned and c is destroyed. Null for null.
    Component* attachComponent(std::unique_ptr<Component> c);
    /// The component of type T, constructed with its defaults when absent.
    template<typename T> T* addComponent();
    /// The component of type T or null. Module components are not found this way.
    template<typename T> T* getComponent() const;
    /// First component whose `getTypeName()` equals name, or null.
    Component* getComponentByTypeName(const std::string& name) const;
    /// Components in attach order; the transform first.
    const std::vector<std::unique_ptr<Component>>& getComponents() const { return m_components; }
    /// `OnDisable` (when enabled), `OnDestroy`, then deletion. Ignores null, foreign
    /// components and the transform. Not during a dispatch of this entity: use
    /// `Scene::requestRemoveComponent` there.
    void removeComponent(Component* c);
    void removeAllComponents() { removeAllComponentsInternal(true); }
    /// Leaves the entity without a transform.
    void removeAllComponentsInternal(bool dispatch);

    // Activation.
    /// Stores the flag; in an active scene enables / disables the components of
    /// the subtree whose hierarchy activity changed, in pre-order.
    void setActive(bool active);
    /// Own flag and every ancestor's flag set.
    bool isActiveInHierarchy() const;
    /// In a scene whose active flag is set.
    bool isSceneActive() const;
    /// False while the scene tears down, or when this entity or an ancestor is
    /// destroyed, pending destruction or (with requireActive) inactive. O(1)
    /// while nothing the answer depends on changes.
    bool permitsLifecycle(bool requireActive) const;
    /// Makes every entity ask its ancestors again. Called whenever an active or
    /// destroyed flag, a parent link, a transform, an entity's scene or a
    /// scene's pending destructions change: what the chain allows is cached per entity.
    static void invalidateLineage() { s_lineageVersion.fetch_add(1, std::memory_order_relaxed); }
    /// The same after a change to `changed` alone (its flags, its parent link,
    /// its transform, its scene, its pending destruction): only descendants
    /// inherit, so without children only its own cache is dropped. Null drops every cache.
    static void invalidateLineage(const Entity* changed);

    // Lifecycle dispatch (the scene's phases and the engine call these).
    void OnCreate();
    void onSceneActivated();
    void onSceneDeactivated();
    void OnStart();
    void OnUpdate(float dt);
    void OnFixedUpdate(float dt);
    void OnLateUpdate(float dt);
    void OnPostAnimation(float dt);
    void OnEndFrame(float dt);
    void OnPresentationUpdate(float dt);
    void OnBeforeAudioPresentationUpdate(float dt);
    void prepareRenderData();
    void OnEditorUpdate(float dt);
    /// The rest of this entity's per-frame pass of `hook` (one `Component::Hook*`
    /// bit) after a hook ran on component `next` - 1, with `count` the component
    /// count the pass began with. Scenes that made the first calls from their hook
    /// lists finish the pass with it.
    void continueFramePass(uint32_t hook, size_t next, size_t count, float dt);
    /// Destruction pass: `OnDisable` (when live), `OnDestroy` on every component,
    /// ragdolls released. Runs once.
    void OnDestroy();

    // Events.
    /// `OnDamageImpact` on every enabled component, with no activity checks.
    void notifyDamageImpact(const BallisticImpactContext& context);
    using ContactHook = void (Component::*)(const PhysicsContact&);
    /// Calls hook on each component that takes part.
    void dispatchContact(const PhysicsContact& contact, ContactHook hook);
    void OnCollisionEnter(const PhysicsContact& contact);
    void OnCollisionStay(const PhysicsContact& contact);
    void OnCollisionExit(const PhysicsContact& contact);
    void OnTriggerEnter(const PhysicsContact& contact);
    void OnTriggerStay(const PhysicsContact& contact);
    void OnTriggerExit(const PhysicsContact& contact);

private:
    friend class Scene;

    void initialize();
    bool canDispatch(bool requireActive) const;
    void addTypedComponent(std::unique_ptr<Component> c, uint64_t fastId);
    void afterAttach(Component* c);
    void runDestructionPass();
    void leaveRegistries();
    void deleteComponents();
    template<typename Hook> void perFramePass(bool startFirst, uint32_t frameHook, Hook&& hook);
    /// The component loop of a per-frame pass from `first`; `checked` when
    /// `canDispatch` was asked after the last hook ran.
    template<typename Hook>
    void runFrameHooks(
        bool startFirst, uint32_t frameHook, size_t first, size_t count, bool checked, Hook&& hook);
    void eraseTagEntry(Scene* scene);
    void enableComponentsAfterActivation();
    /// Brings the lineage cache of this entity (and of its stale ancestors) up to date.
    void refreshLineage() const;
    /// The lineage flags from the parent's, or from a walk of the ancestors when
    /// the parent belongs to another scene; this entity's own state not included.
    void inheritLineage(const Entity* parent, bool& blocked, bool& inactive) const;

    // What every per-frame pass reads comes first, so a pass over thousands of
    // entities touches one cache line of each.
    bool m_active = true;
    bool m_destroyed = false;
    bool m_created = false;
    bool m_started = false;
    bool m_needsStart = true;
    bool m_editorOnly = false;
    bool m_transient = false;
    /// In its scene's entity list (not waiting in the pending creates).
    bool m_listed = false;
    uint32_t m_frameHooks = 0;
    uint32_t m_lifecycleMask = 0;
    Transform* m_transform = nullptr;
    Scene* m_scene = nullptr;
    /// The lineage cache: valid while `s_lineageVersion` equals m_lineageVersion.
    /// Blocked: this entity or an ancestor is destroyed or pending destruction;
    /// inactive: this entity or an ancestor has its active flag clear.
    mutable uint64_t m_lineageVersion = ~uint64_t(0);
    mutable bool m_lineageBlocked = false;
    mutable bool m_lineageInactive = false;
    std::vector<std::unique_ptr<Component>> m_components;
    UUID m_uuid;
    std::string m_uuidText;
    std::string m_name;
    std::string m_tag = "Untagged";
    /// This entity's entry in its scene's tag registry; kept so leaving is O(1)
    /// although thousands of entities share the default tag.
    std::optional<TagRegistry::iterator> m_tagEntry;
    int32_t m_layer = 0;
    std::unordered_map<std::string, Component*> m_componentsByName;
    std::vector<Component*> m_componentsByFastId;

    static std::unordered_map<Scene*, NameRegistry> s_NameRegistry;
    static std::unordered_map<Scene*, TagRegistry> s_TagRegistry;
    /// Never ~0, which marks an entity whose cache was never filled.
    static std::atomic<uint64_t> s_lineageVersion;
};

template<typename T> T* Entity::addComponent()
{
    const uint64_t id = ComponentFastTypeId<T>();
    if (id < m_componentsByFastId.size() && m_componentsByFastId[id])
        return static_cast<T*>(m_componentsByFastId[id]);
    auto component = std::make_unique<T>();
    T* raw = component.get();
    addTypedComponent(std::move(component), id);
    return raw;
}

template<typename T> T* Entity::getComponent() const
{
    const uint64_t id = ComponentFastTypeId<T>();
    if (id >= m_componentsByFastId.size())
        return nullptr;
    return static_cast<T*>(m_componentsByFastId[id]);
}

} // namespace Solvarin
